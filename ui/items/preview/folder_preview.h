// The two preview pop-ups of the browser. Both are disabled pop-ups (they
// never take the focus, never activate and get no mouse input) made as
// superclasses of the list-view class, whose client area one child covers:
// an items view showing one row of a folder's first thumbnails
// (CFolderPreviewCtrl), or an image view showing one picture large near the
// top of the monitor, away from the cursor (CItemPreviewCtrl). When to show
// and hide them is their owners' business.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include "atl/atl.h"
#include "atl/atl_ctrls.h"
#include "ui/browser/itemsview/items_view.h"

class CItems;

using CPreviewWinTraits = ATL::CWinTraits<WS_POPUP | WS_DISABLED | WS_BORDER | WS_SYSMENU, 0>;

// The folder preview's arithmetic, free of windows.
namespace folder_preview {
// Columns: the items of the first list, at most `limit` (at least one).
int Columns(int itemCount, int limit);
// Width = columns x cell width + columns + 5, height = cell height + 6.
SIZE WindowSize(int columns, int cellWidth, int cellHeight);
// The browser's thumbnail size settings, each capped at 150.
SIZE ThumbnailSize(int width, int height);
}  // namespace folder_preview

// The work of the folder preview, shared by every class made from the template.
class CFolderPreviewCore {
 public:
  CItemsViewCtrl& View() { return m_view; }
  void CalcWindowSize(int* width, int* height);
  void UpdateWindowSize();
  void ApplyThumbnailSize();
  void SetFolderItems(CItems* list);
  void Clear();
  void Hide();
  void ShowAt(int x, int y);
  void ApplyBkColor();

 protected:
  int OnCreate();
  void OnDestroy() { m_view.RemoveAllItems(); }
  void OnSize(int width, int height);
  void OnEraseBackground(HDC dc);
  HWND m_popup = nullptr;
  CItemsViewCtrl m_view;
};

template <class T, class TBase = WTL::CListViewCtrlT<ATL::CWindow>, class TWinTraits = CPreviewWinTraits>
class CFolderPreviewCtrlImpl : public ATL::CWindowImpl<T, TBase, TWinTraits>, public CFolderPreviewCore {
 public:
  static ATL::CWndClassInfo& GetWndClassInfo() {
    static ATL::CWndClassInfo wc = {
        {sizeof(WNDCLASSEXW), 0, nullptr, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, L"FolderPreviewCtrl",
         nullptr},
        WC_LISTVIEWW, nullptr, IDC_ARROW, TRUE, 0, {0}};
    return wc;
  }

  BEGIN_MSG_MAP(CFolderPreviewCtrlImpl)
  MESSAGE_HANDLER(WM_CREATE, OnCreateMessage)
  MESSAGE_HANDLER(WM_DESTROY, OnDestroyMessage)
  MESSAGE_HANDLER(WM_SIZE, OnSizeMessage)
  MESSAGE_HANDLER(WM_PAINT, OnPaintMessage)
  MESSAGE_HANDLER(WM_ERASEBKGND, OnEraseMessage)
  END_MSG_MAP()

  LRESULT OnCreateMessage(UINT message, WPARAM wParam, LPARAM lParam, BOOL&) {
    // The list-view class sets itself up first; its client area stays covered.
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
  LRESULT OnPaintMessage(UINT, WPARAM, LPARAM, BOOL&) {
    this->ValidateRect(nullptr);
    return 0;
  }
  LRESULT OnEraseMessage(UINT, WPARAM wParam, LPARAM, BOOL&) {
    OnEraseBackground(reinterpret_cast<HDC>(wParam));
    return 1;
  }
};

class CFolderPreviewCtrl : public CFolderPreviewCtrlImpl<CFolderPreviewCtrl> {};
