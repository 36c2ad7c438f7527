// CItemsPane: the browser's right-hand pane around its items view. A skinned
// header strip runs across the top with the location's icon, the browser's
// address edit in a skin frame and three windowless skin buttons (sort,
// filter, drop-down); the items view fills the rest. A pane without an
// address edit has no header at all.
//
// What the pane sends its parent: WM_COMMAND 254, 255 and 256 for a click of
// the sort, filter and drop-down button (the drop-down button reports when it
// is pressed, not released); WM_NOTIFY code 3 when an address was chosen in
// the history drop-down (the edit then holds it); and, unchanged, whatever
// its children send (commands, notifications, owner drawing, scrolling and
// control colours), answering with the parent's result.
//
// The drop-down (ShowDropDown) runs a modal loop on the thread's queue until
// it closes: either the address history as a pop-up path list under the
// edit, or, when the browser handed the pane a window (its explorer tree in
// compact mode), that window borrowed from its parent, bordered, and given
// back with its style afterwards. Tests answer the loop through the modal
// seam ("ItemsPaneDropDown"): answered, the drop-down opens and closes at
// once.
//
// Everything runs on the user-interface thread.
#pragma once

#include <windows.h>

#include <memory>

#include "atl/atl.h"
#include "ui/items/items.h"
#include "ui/skin/skin_button.h"
#include "ui/skin/skin_ctrl.h"

class CSkinEdit;
class CItemsViewCtrl;
class CWideStringList;

class CItemsPane : public WTL::CMessageFilter, public CSkinCtrl {
 public:
  enum : UINT { kSortCommand = 254, kFilterCommand = 255, kDropDownCommand = 256 };
  enum : int { kAddressChosen = 3 };
  enum : int { kSortButton = 0, kFilterButton = 1, kDropDownButton = 2, kButtonCount = 3 };

  CItemsPane();
  ~CItemsPane() override;
  CItemsPane(const CItemsPane&) = delete;
  CItemsPane& operator=(const CItemsPane&) = delete;

  // A child window of `parent` with the given style and control id.
  HWND Create(HWND parent, const RECT& rect, DWORD style, UINT id);
  HWND m_hWnd = nullptr;

  // The browser's address edit (not owned; a child of the pane); null takes
  // the header away.
  void SetEdit(CSkinEdit* edit);
  CSkinEdit* GetEdit() const { return edit_; }
  // The items view window below the header (not owned).
  void SetView(HWND view);
  // Takes ownership of the icon (null allowed) and repaints it.
  void SetIcon(HICON icon);
  HICON GetIcon() const { return icon_; }
  // With a window: the drop-down button shows it instead of the address
  // history; it is hidden meanwhile. With null: shown again and forgotten.
  void SetDropDownWindow(HWND window);
  HWND GetDropDownWindow() const { return dropDownWindow_; }
  // The window the tree drop-down borrows the window into and whose parent
  // must stay in front; null: the child of the top-level window that holds
  // the pane.
  HWND frameWindow = nullptr;
  // Opens the drop-down and returns when it has closed.
  void ShowDropDown();
  void UpdateLayout();
  void GetIconRect(RECT* rect);
  RECT GetHeaderRect() const;
  const CSkinButton& GetButton(int index) const { return buttons_[index]; }
  // The recently used addresses the history drop-down lists (the pane's
  // own list, one reference held); ReplaceAddressHistory copies a list in.
  CFileItems* AddressHistory() const { return history_; }
  void ReplaceAddressHistory(const CWideStringList& addresses);
  // The history's list while it is dropped down, else null.
  CItemsViewCtrl* GetDropDownList() const { return dropDownList_.get(); }
  HWND GetTooltip() const { return tooltip_; }

  // CMessageFilter: relays to the tooltip and feeds the buttons.
  BOOL PreTranslateMessage(MSG* message) override;

  // CSkinCtrl
  void SetBounds(const RECT& rect) override;
  void GetBounds(RECT* rect) override;
  void Focus(bool set) override;
  void FillMenus() override {}
  bool CreateInSkinWindow(HWND) override { return false; }
  HMENU CreateMenuBar() override { return nullptr; }
  void ReservedHook(WPARAM, LPARAM, void*) override {}
  bool GetMenuTitles(CWideStringList*) override { return false; }
  bool ApplySkinColors(COLORREF background) override;
  void ReloadTexts() override;
  HWND GetHwnd() override { return m_hWnd; }
  // Painting (off screen), window messages, the buttons' clicks, then what
  // goes on to the parent.
  bool ProcessWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result,
                            DWORD mapId) override;

  // Draws the header into dc (the pane's client coordinates).
  void DoPaint(HDC dc, const RECT& paint);

 private:
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  void OnPaint(HDC given);
  void OnCreate();
  void OnDestroy();
  void OnSize(int width, int height);
  bool OnButtonNotify(const NMHDR* header);
  int HeaderHeight() const;
  void PaintHeader(HDC dc, const RECT& paint, const RECT& header);
  void UpdateTooltip(int hotBefore);
  int HotButton() const;
  HWND FrameWindow() const;
  void RunTreeDropDown(const RECT& monitor);
  void RunHistoryDropDown(const RECT& monitor);
  CItemsViewCtrl* MakeHistoryList();
  void PutFocusPathIntoEdit();
  void StepHistoryFocus(bool down);

  RECT client_{};
  CSkinButton buttons_[kButtonCount];
  HWND tooltip_ = nullptr;
  CSkinEdit* edit_ = nullptr;     // the browser's
  HICON icon_ = nullptr;          // ours
  HWND view_ = nullptr;           // the browser's
  CFileItems* history_ = nullptr;  // one reference, ours
  std::unique_ptr<CItemsViewCtrl> dropDownList_;
  HWND dropDownWindow_ = nullptr;  // the browser's
};
