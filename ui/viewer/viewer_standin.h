// Stand-in for the image viewer: a plainly drawn pane that shows the opened
// picture fitted into its window (decoded through the image cache) under its
// file name, until the viewer itself replaces this. Its save-question hook
// (CanQuit) always lets the program quit: the stand-in edits nothing.
#pragma once

#include <string>

#include "app/core/standin_frame.h"

class CImage;
class CItems;

class CImageFrame : public CStandInFrame {
 public:
  ~CImageFrame() override;

  void OpenFile(const wchar_t* path) override;
  void SetItemList(CItems* list, int index) override;
  void ShowImage(CImage* image, int flags) override;
  void ShowCurrentItem(bool reload) override;
  CItems* GetFirstItems() override { return list_; }
  void RepaintImageView() override;
  void SetFullScreen(bool on) override;

  const std::wstring& Path() const { return path_; }

 protected:
  void Paint(HDC dc, const RECT& client) override;

 private:
  void Show(CImage* image);

  std::wstring path_;
  CImage* image_ = nullptr;  // one reference
  CItems* list_ = nullptr;   // one reference
  int index_ = -1;
};

CFrameBase* NewViewerStandIn();
