// CMainFrame: the context menus of the preview, the items view and the print
// list, built on the spot (every entry is an ordinary command of the
// browser), and the items view's answers on column resizing, the start of a
// drag, drops on the main view and search-result tooltips.
#include <windows.h>
#include <shlwapi.h>

#include "app/application.h"
#include "app/items/item_list.h"
#include "imaging/image.h"
#include "ui/browser/main_frame.h"
#include "ui/viewer/frame_context_menu.h"

namespace {
// Fills popup menus for right clicks, tracks them, destroys them and only then sends the chosen
// command id to the browser window. OnItemsViewRequest is the entry for notifications from the
// items view and the print list, and passes them to the handler for the control id and code; the
// preview's menu starts from OnContextMenu instead. The views also ask questions through plain
// function callbacks, which InstallItemsViewCallbacks sets. The tooltip callback gets its browser
// as user data, while the drop callback finds it through g_browser, so that pointer has to be
// cleared through ForgetItemsViewCallbacks before the browser goes away.
CMainFrame* g_browser = nullptr;  // the browser whose views ask the callbacks below

void AppendRotateItems(HMENU menu) {
  AppendLabelItem(menu, 475, L"ID_IMAGE_ROTATECANVAS_180");
  AppendLabelItem(menu, 476, L"ID_IMAGE_ROTATECANVAS_90CW");
  AppendLabelItem(menu, 477, L"ID_IMAGE_ROTATECANVAS_90CCW");
  AppendLabelItem(menu, 478, L"ID_IMAGE_ROTATECANVAS_ARBITRARY");
  AppendMenuSeparator(menu);
  AppendLabelItem(menu, 288, L"ID_IMAGE_ROTATECANVAS_FLIPHORIZONTAL");
  AppendLabelItem(menu, 289, L"ID_IMAGE_ROTATECANVAS_FLIPVERTICAL");
}

// The returned menu belongs to the caller, which must attach it to a parent or destroy it;
// AppendEmptySpaceItems attaches it at once.
HMENU SortSubmenu() {
  HMENU menu = CreatePopupMenu();
  AppendLabelItem(menu, 266, L"ID_SORTBY_NAME");
  AppendLabelItem(menu, 267, L"ID_SORTBY_SIZE");
  AppendLabelItem(menu, 268, L"ID_SORTBY_TYPE");
  AppendLabelItem(menu, 269, L"ID_SORTBY_MODIFIED");
  AppendLabelItem(menu, 270, L"ID_SORTBY_CUSTOM");
  AppendMenuSeparator(menu);
  AppendLabelItem(menu, 271, L"ID_SORTBY_ASCENDING");
  AppendLabelItem(menu, 272, L"ID_SORTBY_DESCENDING");
  return menu;
}

HMENU FilterSubmenu() {
  HMENU menu = CreatePopupMenu();
  AppendLabelItem(menu, 273, L"ID_FILTER_ALL");
  AppendMenuSeparator(menu);
  AppendLabelItem(menu, 274, L"ID_FILTER_IMAGE");
  AppendLabelItem(menu, 275, L"ID_FILTER_VIDEO");
  AppendLabelItem(menu, 276, L"ID_FILTER_AUDIO");
  AppendLabelItem(menu, 277, L"ID_FILTER_DOCUMENT");
  AppendMenuTextItem(menu, 278, L"ID_FILTER_FOLDER");
  AppendLabelItem(menu, 279, L"ID_FILTER_OTHERS");
  return menu;
}

// Returns a string by value. The c_str() pointers taken from it below stay valid just until the
// end of the full statement, which covers the AppendSubmenu call; don't keep such a pointer in a
// variable.
std::wstring Label(const wchar_t* key) { return theApp.GetLocalizedLabel(key); }

// Right click on empty space of the items view.
void AppendEmptySpaceItems(HMENU menu, int kind) {
  // Kinds without a case, such as kZipItems, add nothing, so the caller then tracks an empty menu.
  switch (kind) {
    case kFolderItems: {
      HMENU view = CreatePopupMenu();
      AppendLabelItem(view, 530, L"ID_VIEW_THUMBNAILS");
      AppendLabelItem(view, 531, L"ID_VIEW_TILES");
      AppendLabelItem(view, 532, L"ID_VIEW_DETAILS");
      AppendSubmenu(menu, view, Label(L"ID_VIEW").c_str());
      AppendSubmenu(menu, SortSubmenu(), Label(L"ID_SORTBY").c_str());
      AppendSubmenu(menu, FilterSubmenu(), Label(L"ID_FILTER").c_str());
      AppendMenuSeparator(menu);
      AppendLabelItem(menu, 57637, L"ID_EDIT_PASTE");
      AppendLabelItem(menu, 59395, L"ID_VIEW_REFRESH");
      AppendMenuSeparator(menu);
      AppendLabelItem(menu, 32848, L"ID_FILE_NEW_FOLDER");
      AppendMenuSeparator(menu);
      AppendLabelItem(menu, 230, L"ID_VIEW_SHOWSUBFOLDER");
      AppendLabelItem(menu, 294, L"ID_TOOLS_IMAGE_PREVIEW");
      AppendMenuSeparator(menu);
      AppendLabelItem(menu, 484, L"ID_REVEAL_IN_EXPLORER");
      break;
    }
    case kTagItems:
      AppendLabelItem(menu, 57637, L"ID_EDIT_PASTE");
      AppendLabelItem(menu, 59395, L"ID_VIEW_REFRESH");
      break;
    case kSearchItems:
      AppendLabelItem(menu, 237, L"ID_CLEAR");
      break;
    default:
      break;
  }
}

// Right click on an item; `rotate` is attached here (and then owned by the
// menu) for the kinds that offer it.
bool AppendItemEntries(HMENU menu, int kind, HMENU rotate) {
  // Zip and tag items get short menus and return false before `rotate` is touched, which leaves
  // that menu for the caller to destroy.
  if (kind == kZipItems) {
    AppendLabelItem(menu, 150, L"ID_EDIT_EXTRACT");
    return false;
  }
  if (kind == kTagItems) {
    AppendLabelItem(menu, 106, L"ID_DELETE");
    AppendLabelItem(menu, 228, L"ID_JUMPTOTARGETFOLDER");
    return false;
  }
  AppendLabelItem(menu, 168, L"ID_FILE_OPEN_NEW_VIEWER");
  AppendMenuSeparator(menu);
  if (kind == kFolderItems || kind == kSearchItems) {
    AppendLabelItem(menu, 235, L"ID_EDIT_MOVETOFOLDER");
    AppendLabelItem(menu, 234, L"ID_EDIT_COPYTOFOLDER");
    AppendMenuSeparator(menu);
  }
  AppendLabelItem(menu, 57635, L"ID_EDIT_CUT");
  AppendLabelItem(menu, 57634, L"ID_EDIT_COPY");
  AppendLabelItem(menu, 57637, L"ID_EDIT_PASTE");
  AppendMenuSeparator(menu);
  AppendLabelItem(menu, 106, L"ID_FILE_DELETE");
  AppendLabelItem(menu, 32798, L"ID_FILE_RENAME");
  AppendMenuSeparator(menu);
  // Tells the caller who owns `rotate`: true means destroying `menu` also destroys it, false means
  // it is still a separate handle.
  bool attached = false;
  if (rotate) {
    AppendSubmenu(menu, rotate, Label(L"ID_IMAGE_ROTATECANVAS").c_str());
    attached = true;
  }
  HMENU wallpaper = CreatePopupMenu();
  AppendMenuTextItem(wallpaper, 32820, L"ID_TOOLS_WALLPAPER_CENTER");
  AppendMenuTextItem(wallpaper, 32821, L"ID_TOOLS_WALLPAPER_TILE");
  AppendMenuTextItem(wallpaper, 32822, L"ID_TOOLS_WALLPAPER_STRETCH");
  AppendSubmenu(menu, wallpaper, theApp.GetLocalizedMenuText(L"ID_TOOLS_WALLPAPER").c_str());
  AppendLabelItem(menu, 193, L"ID_TOOLS_CONVERT");
  AppendMenuSeparator(menu);
  if (kind == kSearchItems) AppendLabelItem(menu, 228, L"ID_JUMPTOTARGETFOLDER");
  AppendLabelItem(menu, 484, L"ID_REVEAL_IN_EXPLORER");
  return attached;
}

POINT MessagePoint() {
  DWORD position = GetMessagePos();
  // The two halves are signed 16-bit screen coordinates, negative on monitors left of or above the
  // primary one. Through short, 0xFF9C becomes -100; without the cast it would be 65436 and the
  // menu would open in the wrong place.
  return {short(LOWORD(position)), short(HIWORD(position))};
}

bool AskDragOver(CItemsViewCtrl* view, void*) { return CMainFrame::AcceptsDragOver(view); }
bool AskTooltip(int index, wchar_t* buffer, int size, void* user) {
  return CMainFrame::GetSearchItemTooltip(index, buffer, size, static_cast<CMainFrame*>(user));
}
}  // namespace

// There is one g_browser for the process, so if a second browser installs its callbacks, drop
// questions from both are answered from the second one's state.
void CMainFrame::InstallItemsViewCallbacks() {
  g_browser = this;
  itemsView.tooltipCallback = AskTooltip;
  itemsView.callbackUser = this;
  itemsView.dropPermission = AskDragOver;
  printListView.dropPermission = AskDragOver;
}

void CMainFrame::ForgetItemsViewCallbacks() {
  // Clears the pointer only if it is still this browser's, so that a browser installed later keeps
  // its registration.
  if (g_browser == this) g_browser = nullptr;
}

// False means the click was not on the preview or no image is loaded, and the message stays
// unhandled. A failed menu creation still counts as handled.
bool CMainFrame::OnContextMenu(HWND window, LPARAM position) {
  if (!GetImage() || !previewView.GetHwnd() || window != previewView.GetHwnd()) return false;
  HMENU menu = CreatePopupMenu();
  if (!menu) return true;
  BuildPreviewContextMenu(menu);
  POINT screen = {short(LOWORD(position)), short(HIWORD(position))};
  UINT command = TrackContextMenu(menu, m_hWnd, screen);
  DestroyMenu(menu);
  SendChosenCommand(m_hWnd, command);
  return true;
}

void CMainFrame::BuildPreviewContextMenu(HMENU menu) {
  // While the marquee is on, its commands replace the zoom and page entries altogether.
  if (previewView.IsMarqueeEnabled()) {
    AppendLabelItem(menu, 348, L"ID_IMAGE_CROP");
    AppendLabelItem(menu, 349, L"ID_IMAGE_SAVE_SELECTION_AS");
    AppendMenuSeparator(menu);
    AppendLabelItem(menu, 109, L"ID_TOOLS_MARQUEE_OPTIONS");
    AppendLabelItem(menu, 108, L"ID_TOOLS_MARQUEE_CANCEL");
    return;
  }
  AppendLabelItem(menu, 32783, L"ID_ZOOM_ZOOMIN");
  AppendLabelItem(menu, 32784, L"ID_ZOOM_ZOOMOUT");
  AppendLabelItem(menu, 32785, L"ID_ZOOM_ZOOMACTUAL");
  AppendLabelItem(menu, 32788, L"ID_ZOOM_SHRINKTOFIT");
  CImage* image = GetImage();
  if (image && image->GetFrameCount() > 1) {
    AppendMenuSeparator(menu);
    AppendLabelItem(menu, 200, L"ID_VIEW_NEXTPAGE");
    AppendLabelItem(menu, 203, L"ID_VIEW_PREVIOUSPAGE");
  }
  AppendMenuSeparator(menu);
  AppendLabelItem(menu, 118, L"ID_VIEW_HIDEPREVIEWPANE");
}

void CMainFrame::OnPrintListContextMenu(int item) {
  // A negative index is a click on empty space, for which the print list has no menu.
  if (item < 0) return;
  HMENU menu = CreatePopupMenu();
  if (!menu) return;
  AppendLabelItem(menu, 196, L"ID_FILE_DELETE");
  AppendLabelItem(menu, 228, L"ID_JUMPTOTARGETFOLDER");
  UpdateCommandUI();
  UINT command = TrackContextMenu(menu, m_hWnd, MessagePoint());
  DestroyMenu(menu);
  SendChosenCommand(m_hWnd, command);
}

void CMainFrame::OnItemsContextMenu(int item) {
  UpdateCommandStates();
  int kind = GetItemsType();
  HMENU rotate = nullptr;
  // Built before it is known whether the menu will take it: empty space and tag items leave it
  // unattached, and the end of this method cleans it up.
  if (kind != kZipItems) {
    rotate = CreatePopupMenu();
    AppendRotateItems(rotate);
  }
  HMENU menu = CreatePopupMenu();
  bool attached = false;
  if (item < 0) {
    AppendEmptySpaceItems(menu, kind);
  } else {
    attached = AppendItemEntries(menu, kind, rotate);
    // Marks the focused item, not `item`, for as long as the menu is open; the -1 after tracking
    // removes the mark.
    if (kind != kZipItems && kind != kTagItems) itemsView.SetDropHighlight(itemsView.GetFocusItem());
  }
  UpdateCommandUI();
  UINT command = TrackContextMenu(menu, m_hWnd, MessagePoint());
  if (item >= 0) itemsView.SetDropHighlight(-1);
  DestroyMenu(menu);
  // DestroyMenu also destroys attached submenus, so an attached `rotate` is already gone here and
  // must not be destroyed again, while an unattached one would leak.
  if (rotate && !attached) DestroyMenu(rotate);
  SendChosenCommand(m_hWnd, command);
}

void CMainFrame::OnItemsColumnResized() {
  AppSettings& s = theApp.Settings();
  // Full and compact mode keep separate widths; the pointers choose which three settings the loop
  // writes.
  int32_t* widths[3] = {&s.explorerListHeader1, &s.explorerListHeader2, &s.explorerListHeader3};
  if (!IsFullMode()) {
    widths[0] = &s.explorerListHeaderCompact1;
    widths[1] = &s.explorerListHeaderCompact2;
    widths[2] = &s.explorerListHeaderCompact3;
  }
  // Bounded on both sides: with two columns the third setting keeps its old value, with five only
  // the first three are saved.
  for (size_t i = 0; i < itemsView.columns.size() && i < 3; i++) *widths[i] = itemsView.columns[i]->width;
}

// A dragged file must not stay open in the player.
void CMainFrame::OnItemsBeginDrag() {
  // Without a graph, or when its state reads -1, the player and its playlist are left as they are.
  if (!playerView.GetGraph() || playerView.QueryGraphState() == -1) return;
  playerView.CloseCurrentMedia();
  playerView.playlist.RemoveAll();
}

bool CMainFrame::AcceptsDragOver(CItemsViewCtrl* view) {
  CMainFrame* browser = g_browser;
  if (!browser) return true;
  // Refuses only the items view, and only while a drag is armed in the print list; the print list
  // itself still accepts. With no browser registered, everything is accepted.
  return !(view == &browser->itemsView && browser->printListView.IsDragArmed());
}

bool CMainFrame::GetSearchItemTooltip(int index, wchar_t* buffer, int length, CMainFrame* browser) {
  // The length check also protects the UINT cast further down, where a negative value would become
  // a huge size.
  if (!browser || !buffer || length <= 0 || browser->GetItemsType() != kSearchItems) return false;
  wchar_t path[MAX_PATH] = {};
  if (!browser->itemsView.Lists().GetItemPathAt(path, MAX_PATH, index)) return false;
  // Shortens the path with an ellipsis to fit; the length includes the terminator, so 80 leaves
  // room for 79 characters. If that fails, lstrcpynW cuts the path off at the same limit and still
  // terminates it.
  if (!PathCompactPathExW(buffer, path, UINT(length), 0)) lstrcpynW(buffer, path, length);
  return true;
}

bool CMainFrame::OnItemsViewRequest(const NMHDR* header) {
  UINT id = UINT(header->idFrom);
  // The code arrives unsigned although notification codes are negative, NM_RCLICK being -5;
  // casting both sides to int makes the comparisons and case labels match.
  int code = int(header->code);
  // The cast is harmless for other controls' notifications because the fields beyond the header
  // are read only after the id and code have matched.
  const auto* record = reinterpret_cast<const NMITEMSVIEW*>(header);
  if (id == kBrowserPrintListId && code == int(NM_RCLICK)) {
    OnPrintListContextMenu(record->item);
    return true;
  }
  // Print list notifications other than a right click also end here and are reported as unhandled.
  if (id != kBrowserItemsViewId) return false;
  switch (code) {
    case int(NM_RCLICK):
      OnItemsContextMenu(record->item);
      return true;
    case IVN_COLUMNCLICK:
      OnItemsHeaderClick(record->second);
      return true;
    case IVN_COLUMNRESIZED:
      OnItemsColumnResized();
      return true;
    case IVN_BEGINDRAG:
      OnItemsBeginDrag();
      return true;
    default:
      return false;
  }
}
