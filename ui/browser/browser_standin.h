// Stand-in for the browser: a plainly drawn pane that shows the path it was
// asked to open and the first names in that folder, so that a folder opens
// a skinned window until the browser itself replaces this.
#pragma once

#include <string>

#include "app/core/standin_frame.h"

class CMainFrame : public CStandInFrame {
 public:
  void OpenPath(const wchar_t* path) override;
  const std::wstring& Path() const { return path_; }

 protected:
  void Paint(HDC dc, const RECT& client) override;

 private:
  std::wstring path_;
};

CFrameBase* NewBrowserStandIn();
