// WM_ITEMSCHANGED: how the application core tells the browser and the viewers
// that an item list, a file or a location changed.
//
// The message carries a CItemsChangeInfo by pointer in wParam (lParam 0) and
// is always sent with SendMessageTimeout, abort-if-hung, 7000 ms, so a hung
// window holds the sender no longer than that.
//
// The windows are reached through CItemsChangeWindows, which the frames
// register with the application object (CApplication::SetItemsChangeWindows);
// with none registered there is no browser and no viewer.
#pragma once

#include <windows.h>

#include <cstdint>

class CImageViewBase;
class CItems;

constexpr UINT WM_ITEMSCHANGED = WM_USER + 3;
constexpr UINT kItemsChangedTimeoutMs = 7000;

enum ItemsChangeCode : int32_t {
  kItemsEntryAdded = 2,      // tag entry added
  kItemsEntryRemoved = 3,    // tag entry or file removed
  kItemsFileRenamed = 4,
  kItemsListRenamed = 5,
  kItemsLocationChanged = 6,
  kItemsFileModified = 7,
  kItemsListReloaded = 8,
  kItemsListEmptied = 10,
  kItemsListReplaced = 11,
};

struct CItemsChangeInfo {
  int32_t code = 0;             // ItemsChangeCode
  int32_t kind = -1;            // location kind; -1 none
  INT_PTR location = -1;        // tag folder key, or (code 6) the list itself; -1 none
  INT_PTR entry = -1;           // tag item id, or the value the remover was given
  CItems* list = nullptr;       // the list concerned
  const wchar_t* path = nullptr;  // file or folder path
  int32_t index = -1;           // position of a tag entry
};

// Who receives the message, and in what order.
enum class ItemsChangeDelivery {
  kBrowserThenViewers,          // browser, then every viewer
  kBrowserThenViewersReversed,  // browser, then every viewer from the last
  kViewersThenBrowser,          // every viewer, then the browser
  kViewersOnly,                 // every viewer
  kBrowserOnly,                 // the browser alone
  kListViewersOnly,             // the viewers showing info.list
};

// What the change processing needs of the browser and the viewers. The
// frames implement it; tests give their own.
class CItemsChangeWindows {
 public:
  virtual ~CItemsChangeWindows() = default;
  // The browser's window that receives WM_ITEMSCHANGED; null when no browser.
  virtual HWND BrowserWindow() = 0;
  virtual int ViewerCount() = 0;
  virtual HWND ViewerWindow(int viewer) = 0;
  // The item list a viewer shows (not referenced), or null.
  virtual CItems* ViewerItems(int viewer) = 0;
  // The image views of the browser and of a viewer (not owned), or null;
  // RedrawImageView repaints these and no other view.
  virtual CImageViewBase* BrowserImageView() { return nullptr; }
  virtual CImageViewBase* ViewerImageView(int viewer) {
    (void)viewer;
    return nullptr;
  }
  // The browser's items view inserts a file of a shown location; false when
  // there is no items view.
  virtual bool InsertIntoItemsView(const wchar_t* path, int32_t kind, INT_PTR key, int32_t itemId) = 0;
  // One of the items view's lists received an entry at `index`.
  virtual void ItemInsertedIntoList(CItems* list, int32_t index) = 0;
  // A batch of many changes begins: the items view stops redrawing and the
  // browser's update flag is cleared.
  virtual void BeginBatchUpdate() = 0;
  // A batch ends; `outermost` when no other batch is still open (the items
  // view draws again and the browser shows its focus item).
  virtual void EndBatchUpdate(bool outermost) = 0;
  // The browser's print list gives a renamed file its new name.
  virtual void RenameInPrintList(const wchar_t* oldPath, const wchar_t* newPath) = 0;
};
