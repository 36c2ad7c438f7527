// CItemPreviewCtrl: one picture shown large in a disabled pop-up near the
// top of the monitor, on the side away from the cursor (see folder_preview.h).
#pragma once

#include <windows.h>
#include <commctrl.h>

#include "atl/atl.h"
#include "atl/atl_ctrls.h"
#include "ui/items/preview/folder_preview.h"
#include "ui/viewer/image_view.h"

class CImage;

namespace item_preview {
// The largest preview box on a monitor: (the larger of its sides) / 2 - 20.
int BoxSide(int monitorWidth, int monitorHeight);
// Where a preview of `size` goes on `monitor` for a cursor at `cursorX`:
// 20 pixels in from the right edge when the cursor is in the monitor's left
// half, else 20 in from the left edge; 20 below the top.
POINT Position(const RECT& monitor, SIZE size, int cursorX);
}  // namespace item_preview

class CItemPreviewCore {
 public:
  CImageView& View() { return m_view; }
  void UpdateMonitorInfo();
  void ShowItem(CImage* image);
  void HidePreview();
  int MaxWidth() const { return m_maxWidth; }
  int MaxHeight() const { return m_maxHeight; }
  int MonitorWidth() const { return m_monitorWidth; }
  int MonitorHeight() const { return m_monitorHeight; }
  // The cursor's screen position (a seam for tests).
  static void SetCursorSource(bool (*source)(POINT*));

 protected:
  int OnCreate();
  void OnDestroy();
  void OnSize(int width, int height);
  // The size the picture will have: waits at most 100 ms for its decoder.
  SIZE WantedSize(CImage* image);
  HWND m_popup = nullptr;
  CImageView m_view;
  int m_maxWidth = 0;
  int m_maxHeight = 0;
  int m_monitorWidth = 0;
  int m_monitorHeight = 0;
  MONITORINFOEXW m_monitor = {};
};

template <class T, class TBase = WTL::CListViewCtrlT<ATL::CWindow>, class TWinTraits = CPreviewWinTraits>
class CItemPreviewCtrlImpl : public ATL::CWindowImpl<T, TBase, TWinTraits>, public CItemPreviewCore {
 public:
  static ATL::CWndClassInfo& GetWndClassInfo() {
    static ATL::CWndClassInfo wc = {
        {sizeof(WNDCLASSEXW), 0, nullptr, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, L"ItemPreviewCtrl",
         nullptr},
        WC_LISTVIEWW, nullptr, IDC_ARROW, TRUE, 0, {0}};
    return wc;
  }

  BEGIN_MSG_MAP(CItemPreviewCtrlImpl)
  MESSAGE_HANDLER(WM_CREATE, OnCreateMessage)
  MESSAGE_HANDLER(WM_DESTROY, OnDestroyMessage)
  MESSAGE_HANDLER(WM_SIZE, OnSizeMessage)
  MESSAGE_HANDLER(WM_ERASEBKGND, OnEraseMessage)
  END_MSG_MAP()

  LRESULT OnCreateMessage(UINT message, WPARAM wParam, LPARAM lParam, BOOL&) {
    this->DefWindowProc(message, wParam, lParam);
    m_popup = this->m_hWnd;
    return OnCreate();
  }
  LRESULT OnDestroyMessage(UINT, WPARAM, LPARAM, BOOL&) {
    OnDestroy();
    return 0;
  }
  LRESULT OnSizeMessage(UINT, WPARAM, LPARAM lParam, BOOL&) {
    OnSize(LOWORD(lParam), HIWORD(lParam));
    return 0;
  }
  // The list-view class erases as usual.
  LRESULT OnEraseMessage(UINT, WPARAM, LPARAM, BOOL& handled) {
    handled = FALSE;
    return 1;
  }
};

class CItemPreviewCtrl : public CItemPreviewCtrlImpl<CItemPreviewCtrl> {};
