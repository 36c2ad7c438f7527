// Stand-in for the print view until printing is built: the window the
// browser shows in its content pane while it prints. It holds the print list
// (a child the browser lends it) along its bottom and, when the shown
// picture is printed, a reference to that picture. It prints nothing.
#pragma once

#include <windows.h>

#include "atl/atl.h"

class CImage;

class CPrintViewStandIn : public ATL::CWindowImpl<CPrintViewStandIn> {
 public:
  DECLARE_WND_CLASS_EX(L"QuillmartenPrintView", CS_HREDRAW | CS_VREDRAW, COLOR_BTNFACE)

  CPrintViewStandIn() = default;
  ~CPrintViewStandIn() override;
  CPrintViewStandIn(const CPrintViewStandIn&) = delete;
  CPrintViewStandIn& operator=(const CPrintViewStandIn&) = delete;

  // The height the view needs above the print list's least height.
  static constexpr int kSettingsHeight = 120;
  static constexpr int kListHeight = 100;
  int GetRequiredHeight() const { return kSettingsHeight + kListHeight; }

  // The print list window shown along the bottom (not owned).
  HWND printList = nullptr;
  // The picture printed instead of the list; the view holds a reference.
  void SetImage(CImage* image);
  CImage* GetImage() const { return image_; }
  // Places the print list below the settings band.
  void RecalcLayout();

  BEGIN_MSG_MAP(CPrintViewStandIn)
  MESSAGE_HANDLER(WM_SIZE, OnSize)
  END_MSG_MAP()

 private:
  LRESULT OnSize(UINT, WPARAM, LPARAM, BOOL&) {
    RecalcLayout();
    return 0;
  }
  CImage* image_ = nullptr;
};
