#include "ui/browser/folders_window.h"

#include <commctrl.h>

#include "app/application.h"
#include "ui/browser/main_frame.h"
#include "ui/skin/skin_ctrl.h"
#include "ui/skin/skin_wnd.h"

namespace {

constexpr int kWindowWidth = 260;

// The window's one pane: the browser's tree while it is lent. The window
// owns the pane; deleting it gives the tree back.
class CFoldersPane : public CSkinCtrl {
 public:
  explicit CFoldersPane(CMainFrame& browser)
      : browser_(browser), tree_(browser.folderTree.m_hWnd), home_(::GetParent(tree_)) {
    style_ = GetWindowLongW(tree_, GWL_STYLE);
    GetWindowRect(tree_, &place_);
    MapWindowPoints(nullptr, home_, reinterpret_cast<POINT*>(&place_), 2);
  }
  ~CFoldersPane() override { GiveBack(); }
  CFoldersPane(const CFoldersPane&) = delete;
  CFoldersPane& operator=(const CFoldersPane&) = delete;

  void SetBounds(const RECT& r) override {
    if (lent_) SetWindowPos(tree_, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_NOZORDER | SWP_NOACTIVATE);
  }
  void GetBounds(RECT* r) override { GetWindowRect(tree_, r); }
  void Focus(bool set) override {
    if (set && lent_) SetFocus(tree_);
  }
  void FillMenus() override {}
  bool CreateInSkinWindow(HWND skinWindow) override {
    SetParent(tree_, skinWindow);
    SetWindowLongW(tree_, GWL_STYLE, style_ | WS_VISIBLE);
    SetWindowSubclass(tree_, TreeWhileLent, 0, 0);
    lent_ = true;
    return true;
  }
  HMENU CreateMenuBar() override { return nullptr; }
  void ReservedHook(WPARAM, LPARAM, void*) override {}
  bool GetMenuTitles(CWideStringList*) override { return false; }
  bool ApplySkinColors(COLORREF) override {
    InvalidateRect(tree_, nullptr, TRUE);
    return true;
  }
  void ReloadTexts() override {}
  HWND GetHwnd() override { return lent_ ? tree_ : nullptr; }
  // What the tree tells its parent goes on to the browser, as it does from
  // the left pane.
  bool ProcessWindowMessage(HWND, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result, DWORD) override {
    switch (message) {
      case WM_NOTIFY:
      case WM_COMMAND:
      case WM_DRAWITEM:
      case WM_MEASUREITEM:
      case WM_CTLCOLOREDIT:
        result = SendMessageW(browser_.m_hWnd, message, wParam, lParam);
        return true;
      default:
        return false;
    }
  }

 private:
  // The window's close box asks its pane's window to close, which is the
  // lent tree: a tree takes WM_CLOSE as "destroy yourself", and the browser
  // would lose its tree. The window closes instead, and gives it back.
  static LRESULT CALLBACK TreeWhileLent(HWND tree, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR) {
    if (message == WM_CLOSE) {
      PostMessageW(GetParent(tree), WM_CLOSE, 0, 0);
      return 0;
    }
    return DefSubclassProc(tree, message, wParam, lParam);
  }

  void GiveBack() {
    if (!lent_) return;
    lent_ = false;
    if (!IsWindow(tree_)) return;
    RemoveWindowSubclass(tree_, TreeWhileLent, 0);
    if (!IsWindow(home_)) return;
    ShowWindow(tree_, SW_HIDE);
    SetParent(tree_, home_);
    SetWindowLongW(tree_, GWL_STYLE, style_ & ~WS_VISIBLE);
    SetWindowPos(tree_, nullptr, place_.left, place_.top, place_.right - place_.left, place_.bottom - place_.top,
                 SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    if (style_ & WS_VISIBLE) ShowWindow(tree_, SW_SHOWNA);
    browser_.OnFoldersWindowClosed();
  }

  CMainFrame& browser_;
  HWND tree_;
  HWND home_;
  LONG style_ = 0;
  RECT place_{};
  bool lent_ = false;
};

}  // namespace

RECT FoldersWindowPlace(const RECT& browser, const RECT& area, int width) {
  if (browser.left - width >= area.left) return {browser.left - width, browser.top, browser.left, browser.bottom};
  return {browser.right, browser.top, browser.right + width, browser.bottom};
}

CSkinWnd* OpenFoldersWindow(CMainFrame& browser) {
  if (!browser.folderTree.m_hWnd || !browser.owner || !browser.owner->m_hWnd) return nullptr;
  RECT frame, area;
  GetWindowRect(browser.owner->m_hWnd, &frame);
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
  RECT place = FoldersWindowPlace(frame, area, kWindowWidth);
  std::wstring title = theApp.GetLocalizedLabel(L"ID_MAINFRAME_FOLDERTITLE");
  return theApp.OpenFoldersWindow(new CFoldersPane(browser), browser.owner->m_hWnd, place, title.c_str());
}
