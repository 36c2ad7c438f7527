// CMainFrame: the hover previews of the items views. Resting the mouse on a
// folder shows a row of its first thumbnails beside the cursor; on a picture
// (or a video with a cached thumbnail), the picture large near the top of
// the monitor. Each mode has its own switch for either; the Ctrl key turns
// them on or off while held, as the settings say.
#include <windows.h>
#include <shlobj.h>
#include <shlwapi.h>

#include "app/application.h"
#include "app/items/file_kinds.h"
#include "app/items/item_list.h"
#include "imaging/image.h"
#include "imaging/image_format.h"
#include "ui/browser/main_frame.h"
#include "ui/skin/skin_wnd.h"

namespace {
// The high bit tells that the key is down; the low bit is only its toggle state and is masked off.
bool CtrlKeyDown() { return (GetKeyState(VK_CONTROL) & 0x8000) != 0; }
bool CursorPosition(POINT* point) { return GetCursorPos(point) != FALSE; }
}  // namespace

// OnItemHover reads the key and the cursor only through these two pointers, so assigning others
// changes the input it works from.
bool (*CMainFrame::ctrlKeyHook)() = CtrlKeyDown;
bool (*CMainFrame::cursorHook)(POINT*) = CursorPosition;

// Creates only the popup that does not exist yet, so each active hover can call it.
void CMainFrame::CreatePreviewPopups() {
  HWND top = owner && owner->m_hWnd ? owner->m_hWnd : m_hWnd;
  if (!folderPopup.m_hWnd) folderPopup.Create(top, nullptr, nullptr);
  if (!itemPopup.m_hWnd) itemPopup.Create(top, nullptr, nullptr);
}

// The index must be reset with the popup: if it were kept, the next hover on that item would only
// move the emptied popup instead of filling it.
void CMainFrame::HideFolderPreview() {
  folderTree.HideFolderPreview();
  if (folderPopup.m_hWnd) folderPopup.Clear();
  folderPreviewIndex = -1;
}

// The popup goes 10 pixels right of and below the cursor, or to the other side where it would
// cross the monitor's edge. With a right edge at 1920, x = 1700 and width 300 reach 2000, so left
// becomes 1400.
void CMainFrame::PlaceFolderPreview(int x, int y) {
  int width = 0, height = 0;
  folderPopup.CalcWindowSize(&width, &height);
  MONITORINFO info = {sizeof(info)};
  HWND top = owner && owner->m_hWnd ? owner->m_hWnd : m_hWnd;
  GetMonitorInfoW(MonitorFromWindow(top, MONITOR_DEFAULTTOPRIMARY), &info);
  const RECT& monitor = info.rcMonitor;
  int left = x + 10, topY = y + 10;
  if (x - monitor.left + width > monitor.right - monitor.left) left = x - width;
  if (y - monitor.top + height > monitor.bottom - monitor.top) topY = y - height;
  folderPopup.ShowAt(left, topY);
}

// Settles first which item each popup stands for, in folderPreviewIndex and itemPreviewIndex, and
// shows or hides the popups from these two at the end. An index below 0 turns both off.
void CMainFrame::OnItemHover(UINT sender, int index) {
  CItemsViewCtrl& view = sender == kBrowserPrintListId ? printListView : itemsView;
  const AppSettings& settings = theApp.Settings();
  // The inequality is an exclusive or: with previews on and the Ctrl option set, holding Ctrl
  // gives true != true and turns them off; with previews off it turns them on.
  bool active = index >= 0 && itemsView.GetScrollSpeed() == 0 &&
                settings.imagePreviewActivate != (settings.imagePreviewCtrlActivate && ctrlKeyHook());
  if (!active) {
    folderPreviewIndex = itemPreviewIndex = -1;
  } else {
    CreatePreviewPopups();
    bool full = IsFullMode();
    int local = index;
    CItems* list = view.Lists().LockItemsAt(local, nullptr);
    wchar_t path[MAX_PATH] = {};
    if (list) list->GetItemPath(path, MAX_PATH, local);
    POINT cursor = {};
    cursorHook(&cursor);
    // Still the same folder: the popup only follows the cursor and the thumbnails are not fetched
    // again.
    if (folderPreviewIndex == index) {
      PlaceFolderPreview(cursor.x, cursor.y);
    } else if (full ? settings.explorerFolderPreviewFull : settings.explorerFolderPreviewCompact) {
      folderPreviewIndex = -1;
      LPITEMIDLIST idList = nullptr;
      SFGAOF attributes = SFGAO_FOLDER;
      if (path[0] && SUCCEEDED(SHParseDisplayName(path, nullptr, &idList, SFGAO_FOLDER, &attributes)) &&
          (attributes & SFGAO_FOLDER)) {
        CItems* first = theApp.GetPreviewItems(kFolderItems, settings.folderPreviewThumbnails, idList, nullptr);
        if (first && first->GetCount() > 0) {
          folderPopup.Clear();
          folderPopup.SetFolderItems(first);
          folderPopup.UpdateWindowSize();
          folderPreviewIndex = index;
          PlaceFolderPreview(cursor.x, cursor.y);
        }
        // Released on both paths, as a list can come back and still be empty.
        if (first) theApp.ItemsCache().Release(first);
      }
      if (idList) CoTaskMemFree(idList);
    }
    // A folder preview rules out a picture, and an item already shown is not opened again.
    if (folderPreviewIndex < 0 && itemPreviewIndex != index && list &&
        (full ? settings.explorerImagePreviewFull : settings.explorerImagePreviewCompact)) {
      CImage* image = nullptr;
      if (GetImageFormatFromPath(path) != kFormatNone) {
        itemPopup.UpdateMonitorInfo();
        image = theApp.OpenItemImage(list, local, itemPopup.MaxWidth(), itemPopup.MaxHeight(), 0.0, false, false, true);
      } else if (IsVideoFile(path)) {
        image = theApp.GetCachedThumbnail(path, 0, 0, RGB(255, 255, 255), false);
      }
      if (image) {
        itemPopup.ShowItem(image);  // takes the reference
        itemPreviewIndex = index;
      }
    }
    if (list) theApp.ItemsCache().Release(list);
  }
  if (folderPopup.m_hWnd) {
    if (folderPreviewIndex < 0 || itemPreviewIndex >= 0) {
      folderPopup.Clear();
    } else {
      // Shown without activation, so the keyboard focus stays where it is.
      ShowWindow(folderPopup.m_hWnd, SW_SHOWNOACTIVATE);
    }
  }
  if (itemPopup.m_hWnd && itemPreviewIndex < 0) itemPopup.HidePreview();
}
