// CMainFrame: the object, its window, the pane interface of its skinned
// window, the client-area layout, the minimum sizes, the painted bars and
// the teardown.
#include "ui/browser/main_frame.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "app/application.h"
#include "app/items/item_list.h"
#include "app/items/search_state.h"
#include "ui/browser/browser_skin.h"
#include "ui/browser/itemsview/text_filler.h"
#include "burn/project/views/disc_view.h"
#include "ui/dialogs/find_dialog.h"
#include "ui/dialogs/options_sheet.h"
#include "ui/dialogs/twain_client.h"
#include "ui/print/print_view.h"
#include "ui/items/items.h"
#include "ui/skin/skin_host.h"
#include "ui/skin/skin_wnd.h"

namespace {
const wchar_t kClassName[] = L"mainframe";

// Full mode 500 x 400, compact mode 250 x 500.
constexpr SIZE kFullMinimum = {500, 400};
constexpr SIZE kCompactMinimum = {250, 500};

// The status bar's buttons in the order the layout places them.
constexpr int kStatusButtons[] = {26, 27, 30, 29, 28, 31};
}  // namespace

namespace {
// "Use current location" of the options: the folder selected in the
// browser's tree, empty when the selection is no folder (a tag).
bool SelectedTreeFolderOfBrowser(wchar_t* path) {
  // The cast gives null when the application's main frame is missing or is no browser. The caller
  // then gets false, meaning no answer, which differs from true with an empty path: a browser
  // whose selection is no folder.
  auto* browser = dynamic_cast<CMainFrame*>(theApp.GetMainFrame());
  if (!browser) return false;
  // Emptied before the tree is asked, so that a browser without a tree window still answers with
  // an empty path. The second clearing below drops whatever a failed GetSelectedFolderPath may
  // have left.
  path[0] = 0;
  if (browser->folderTree.m_hWnd && !browser->folderTree.GetSelectedFolderPath(path)) path[0] = 0;
  return true;
}
}  // namespace

// No window exists yet, so the buttons get nothing but their ids here; InitButtons adds owner and
// skin data later. The query handed over is a plain function that looks up the main frame at each
// call, so it keeps no pointer to this object.
CMainFrame::CMainFrame() : zoomSlider(false) {
  for (int i = 0; i < kBrowserButtonCount; i++) buttons[i].id = UINT(i);
  SetSelectedTreeFolderQuery(SelectedTreeFolderOfBrowser);
}

CMainFrame::~CMainFrame() {
  if (m_hWnd && IsWindow(m_hWnd)) {
    // Cutting the link first makes WindowProc find no frame, so the messages sent by DestroyWindow
    // go to DefWindowProcW instead of handlers of an object already being destroyed. After a
    // normal close WM_NCDESTROY has cleared m_hWnd and this block is skipped.
    SetWindowLongPtrW(m_hWnd, GWLP_USERDATA, 0);
    DestroyWindow(m_hWnd);
  }
  if (accelerators) DestroyAcceleratorTable(accelerators);
  HideTooltip();
}

CFrameBase* NewBrowserFrame() { return new CMainFrame; }

// Ties window and object together: CreateFrame passes `this` as the creation parameter,
// WM_NCCREATE stores it in the window's user data, and later messages read it back. A message that
// arrives before WM_NCCREATE finds null and gets the default handling.
LRESULT CALLBACK CMainFrame::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* frame = reinterpret_cast<CMainFrame*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (message == WM_NCCREATE) {
    frame = static_cast<CMainFrame*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
    SetWindowLongPtrW(window, GWLP_USERDATA, LONG_PTR(frame));
    // Set here rather than from the result of CreateWindowExW, because WM_CREATE runs inside that
    // call and its handlers already need the window handle.
    frame->m_hWnd = window;
  }
  if (frame) {
    LRESULT result = 0;
    if (frame->ProcessWindowMessage(window, message, wParam, lParam, result, 0)) return result;
    // The last message a window receives. This is reached when ProcessWindowMessage returns false
    // for it, so the message map must leave WM_NCDESTROY unhandled, or m_hWnd would keep a dead
    // handle.
    if (message == WM_NCDESTROY) {
      SetWindowLongPtrW(window, GWLP_USERDATA, 0);
      frame->m_hWnd = nullptr;
    }
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

bool CMainFrame::CreateFrame(HWND parent, const RECT& rect, const wchar_t* name, DWORD style, DWORD exStyle,
                             UINT id) {
  // Registered once per process by the static's initializer; further frames reuse the class. A
  // failed registration is remembered as 0 as well, so later calls return false without trying
  // again.
  static const ATOM atom = [] {
    WNDCLASSW wc = {};
    wc.lpfnWndProc = WindowProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = kClassName;
    return RegisterClassW(&wc);
  }();
  if (!atom) return false;
  // The returned handle is not needed: WindowProc sets m_hWnd during the call and clears it again
  // if creation is broken off in WM_CREATE. The final return tests that member.
  CreateWindowExW(exStyle, kClassName, name, style, rect.left, rect.top, Width(rect), Height(rect), parent,
                  reinterpret_cast<HMENU>(UINT_PTR(id)), GetModuleHandleW(nullptr), this);
  std::vector<ACCEL> table;
  BuildAccelerators(table);
  if (accelerators) DestroyAcceleratorTable(accelerators);
  accelerators = CreateAcceleratorTableW(table.data(), int(table.size()));
  return m_hWnd != nullptr;
}

// ---------------------------------------------------------------------------
// CSkinCtrl

bool CMainFrame::CreateInSkinWindow(HWND parent) {
  RECT rect;
  GetWindowRect(parent, &rect);
  if (!CreateFrame(parent, rect, L"MainFrame", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0,
                   kBrowserFrameId)) {
    return false;
  }
  // Must come before UpdateLayout: it runs InitButtons, which loads the skin data that PlaceButton
  // reads, and a button without a state image would get an empty rectangle. The argument is
  // ignored.
  ApplySkinColors(0);
  UpdateLayout();
  return true;
}

void CMainFrame::SetBounds(const RECT& rect) {
  if (m_hWnd) SetWindowPos(m_hWnd, nullptr, rect.left, rect.top, Width(rect), Height(rect), SWP_NOZORDER);
}

// Answers in screen coordinates, whereas SetBounds takes client coordinates of the parent, since
// this is a child window; the result cannot be passed straight back. Without a window the
// rectangle stays untouched.
void CMainFrame::GetBounds(RECT* rect) {
  if (m_hWnd) GetWindowRect(m_hWnd, rect);
}

void CMainFrame::Focus(bool set) {
  // Losing the focus needs no work. On gaining it the items view is asked before the tree, and
  // when neither is the active pane the focus stays where it is.
  if (!set) return;
  if (itemsView.m_hWnd && itemsView.IsActive()) {
    SetFocus(itemsView.m_hWnd);
  } else if (folderTree.m_hWnd && folderTree.IsActivePane()) {
    SetFocus(folderTree.m_hWnd);
  }
}

// Takes its colours from the settings and the current skin, not from the parameter. Colour members
// are set even for panes without a window, so a pane created later has them; calls that need a
// window are guarded by its handle.
bool CMainFrame::ApplySkinColors(COLORREF) {
  const AppSettings& settings = theApp.Settings();
  const SkinValues& values = theApp.GetSkin().records.values;
  InitButtons();
  itemsView.colorInsertMark = settings.thumbnailPaneInsertMarkColor;
  itemsView.SetSelectionColor(settings.thumbnailPaneSelectionColor);
  itemsView.colorText = values.itemsText;
  itemsView.colorText2 = values.itemsText2;
  itemsView.colorBackground = values.itemsBk;
  if (itemsView.m_hWnd) itemsView.Refresh(true);
  printListView.colorInsertMark = settings.thumbnailPaneInsertMarkColor;
  printListView.SetSelectionColor(settings.thumbnailPaneSelectionColor);
  printListView.colorText = values.itemsText;
  printListView.colorText2 = values.itemsText2;
  printListView.colorBackground = values.trayBk;
  if (printListView.m_hWnd) printListView.Refresh(true);
  propertiesList.colorListLabel = values.propertiesTitle;
  propertiesList.colorText = values.propertiesText;
  propertiesList.colorSeparator = values.propertiesHorzLine;
  propertiesList.ApplySkinColors(values.propertiesBk);
  previewView.ApplySkinColors(settings.explorerPreviewBackgroundColor);
  if (playerView.GetHwnd()) playerView.ApplySkinColors(settings.skinClr);
  if (folderTree.m_hWnd) {
    TreeView_SetBkColor(folderTree.m_hWnd, values.folderBk);
    TreeView_SetTextColor(folderTree.m_hWnd, values.folderText);
  }
  if (IsPrintViewOpen()) {
    printView->ApplySkinColors(settings.skinClr);
  } else if (IsDiscViewOpen()) {
    if (HWND tree = discView->TreeView()) {
      TreeView_SetBkColor(tree, values.folderBk);
      TreeView_SetTextColor(tree, values.folderText);
    }
    if (HWND list = discView->ListView()) {
      ListView_SetBkColor(list, values.folderBk);
      ListView_SetTextBkColor(list, values.folderBk);
      ListView_SetTextColor(list, values.folderText);
      InvalidateRect(list, nullptr, TRUE);
    }
  }
  // The folder previews take the new background; a shown one goes.
  folderTree.FolderPreview().ApplyBkColor();
  HideFolderPreview();
  if (folderPopup.m_hWnd) folderPopup.ApplyBkColor();
  if (m_hWnd) InvalidateRect(m_hWnd, nullptr, TRUE);
  theApp.ReloadFileTypeImageList();
  return true;
}

void CMainFrame::ReloadTexts() {
  if (!m_hWnd) return;
  if (IsPrintViewOpen()) printView->ReloadTexts();
  InvalidateRect(m_hWnd, nullptr, TRUE);
  if (HWND parent = GetParent(m_hWnd)) UpdateWindow(parent);
  UpdatePropertiesPane();
}

void CMainFrame::InitButtons() {
  const SkinRecords& skin = theApp.GetSkin().records;
  for (int i = 0; i < kBrowserButtonCount; i++) {
    buttons[i].id = UINT(i);
    // May run before the window exists; owner and notification target are then left for the next
    // call, which CreateInSkinWindow makes through ApplySkinColors.
    if (m_hWnd) {
      buttons[i].owner = m_hWnd;
      buttons[i].notifyWindow = m_hWnd;
    }
    // The skin record depends on the mode, so a mode switch needs this method again. A negative
    // index means the skin has no record for the button here, and it keeps the data it had.
    int index = BrowserButtonSkinIndex(i, IsFullMode());
    if (index >= 0) buttons[i].SetInfo(skin.buttons[index], false);
    buttons[i].caption = theApp.GetLocalizedLabel(BrowserButtonTooltipKey(i));
  }
  SetupConfirmButtons(ConfirmBar());
}

// ---------------------------------------------------------------------------
// Layout

bool CMainFrame::IsFullMode() const { return (theApp.Settings().style & 1) != 0; }

bool CMainFrame::IsToolbarVisible() const {
  // In full screen the pop-up state alone decides and the mode's setting is ignored, so the strip
  // can come and go without changing what is saved.
  if (owner && owner->IsFullScreen()) return toolbarPoppedUp != 0;
  const AppSettings& settings = theApp.Settings();
  return IsFullMode() ? settings.explorerShowToolbar : settings.explorerCompactShowToolbar;
}

bool CMainFrame::IsStatusBarVisible() const {
  const AppSettings& settings = theApp.Settings();
  return IsFullMode() ? settings.explorerShowStatusBar : settings.explorerCompactShowStatusBar;
}

int CMainFrame::ToolbarHeight() const {
  return IsToolbarVisible() ? Height(theApp.GetSkin().records.images[kSkinToolbarBackground].rect) : 0;
}

// Zero for a hidden bar, as ToolbarHeight is for the strip, which lets UpdateLayout subtract both
// heights without testing visibility.
int CMainFrame::StatusBarHeight() const {
  return IsStatusBarVisible() ? Height(theApp.GetSkin().records.images[kSkinStatusBackground].rect) : 0;
}

void CMainFrame::UpdateLayout() {
  // SetFullScreen clears layoutEnabled while the owner changes size, so that the sizes in between
  // cause no layout.
  if (!layoutEnabled || !m_hWnd) return;
  RECT client;
  GetClientRect(m_hWnd, &client);
  LayoutToolbar();
  if (IsStatusBarVisible()) {
    RECT status = client;
    status.top = client.bottom - StatusBarHeight();
    const CSkinSliderInfo& slider = theApp.GetSkin().records.sliders[kSkinMainZoomSlider];
    RECT& at = zoomSlider.rect;
    // With anchor 3 the skin's left value is the distance from the bar's right edge to the
    // slider's left edge. A bar ending at 1000 with left 150 and width 120 gives 850 to 970.
    at.left = slider.align == 3 ? status.right - slider.position.left : status.left + slider.position.left;
    at.right = at.left + Width(slider.position);
    at.top = status.top + slider.position.top;
    at.bottom = at.top + Height(slider.position);
    for (int index : kStatusButtons) PlaceButton(buttons[index], status);
  } else {
    // Without a bar the rectangles are emptied, or the controls would keep their places from the
    // last layout that had one.
    for (int index : kStatusButtons) buttons[index].rect = {};
    zoomSlider.rect = {};
  }
  if (clientWindow) {
    // The pane gets what the bars leave: 600 high with a strip of 40 and a bar of 24 gives 536
    // from y 40. A frame of 50 would give -14, which is raised to 0.
    int top = ToolbarHeight();
    int height = Height(client) - top - StatusBarHeight();
    SetWindowPos(clientWindow, nullptr, client.left, client.top + top, Width(client), std::max(height, 0),
                 SWP_NOZORDER | SWP_NOACTIVATE);
  }
  InvalidateRect(m_hWnd, nullptr, TRUE);
  if (HWND parent = GetParent(m_hWnd)) UpdateWindow(parent);
}

// A button from its skin offsets inside a bar: x from the left, or from the
// right edge with anchor 3; y from the bar's top; the size of its state image.
void CMainFrame::PlaceButton(CSkinButton& button, const RECT& bar) {
  // A state outside the range uses image 0, which keeps the index into stateRects valid.
  int state = button.state >= 0 && button.state < kSkinButtonStates ? button.state : 0;
  const RECT& image = button.stateRects[state];
  if (IsRectEmpty(&image)) {
    button.rect = {};
    return;
  }
  // With anchor 3, a bar ending at 800, x 60 and an image 24 wide, the button spans 740 to 764: x
  // reaches to its left edge, not its right one.
  int left = button.align == 3 ? bar.right - button.x : bar.left + button.x;
  button.rect = {left, bar.top + button.y, left + Width(image), bar.top + button.y + Height(image)};
}

// Corrects the proposed rectangle on the side being dragged, so the opposite side stays put. In
// full mode, dragging the left edge to give 300 to 700 is 400 wide, and left becomes 700 - 500 =
// 200. Width and height are checked separately, so a corner drag can have both corrected.
void CMainFrame::OnSizing(WPARAM edge, RECT* rect) const {
  SIZE minimum = IsFullMode() ? kFullMinimum : kCompactMinimum;
  if (Width(*rect) < minimum.cx) {
    if (edge == WMSZ_LEFT || edge == WMSZ_TOPLEFT || edge == WMSZ_BOTTOMLEFT) {
      rect->left = rect->right - minimum.cx;
    } else {
      rect->right = rect->left + minimum.cx;
    }
  }
  if (Height(*rect) < minimum.cy) {
    if (edge == WMSZ_TOP || edge == WMSZ_TOPLEFT || edge == WMSZ_TOPRIGHT) {
      rect->top = rect->bottom - minimum.cy;
    } else {
      rect->bottom = rect->top + minimum.cy;
    }
  }
}

void CMainFrame::SetStatusText(const wchar_t* text) {
  // Null keeps the present text and just repaints. The text is stored before the visibility test,
  // so a bar shown later has the latest one.
  if (text) statusText = text;
  if (!m_hWnd || !IsStatusBarVisible()) return;
  RECT client;
  GetClientRect(m_hWnd, &client);
  client.top = client.bottom - StatusBarHeight();
  InvalidateRect(m_hWnd, &client, TRUE);
  if (owner && owner->m_hWnd) UpdateWindow(owner->m_hWnd);
}

// The number of items, and of the selected ones when any is selected.
void CMainFrame::UpdateStatusText() {
  int selected = itemsView.m_hWnd ? itemsView.GetSelectedCount() : 0;
  int count = itemsView.GetItemCount();
  std::wstring text;
  // The total is passed first and the selected number second: 3 of 12 selected hands over "12",
  // "3". The language text's placeholders depend on that order.
  if (selected > 0) {
    text = FillLanguageText(theApp.GetLocalizedText(L"ID_THUMBNAIL_PANE_SELECT"),
                            {std::to_wstring(count), std::to_wstring(selected)});
  } else {
    text = FillLanguageText(theApp.GetLocalizedText(L"ID_THUMBNAIL_NUM_ITEMS"), {std::to_wstring(count)});
  }
  SetStatusText(text.c_str());
}

// ---------------------------------------------------------------------------
// Teardown

void CMainFrame::OnDestroy() {
  // Tears down from the outside in: callbacks and background work first, then extra views and
  // popups, then the thumbnail jobs, and only then the lists those used. The panes' windows must
  // still exist, since SaveLayoutSettings reads splitters and view styles from them.
  ForgetItemsViewCallbacks();
  StopPreloading();
  ShowCompareView(false);
  if (findDialog) SetSearchRunningSource(nullptr, nullptr);
  if (findDialog && findDialog->m_hWnd) findDialog->DestroyWindow();
  if (IsPrintViewOpen()) printView->DestroyWindow();
  if (folderPopup.m_hWnd) folderPopup.DestroyWindow();
  if (itemPopup.m_hWnd) itemPopup.DestroyWindow();
  if (IsDiscViewOpen()) DestroyWindow(discView->m_hWnd);
  modelessDialog = nullptr;
  TraceLine(L"browser-closed", nullptr);
  // Fills the settings in memory; SaveSettings at the end writes them when no viewer is left, so
  // this has to come before it.
  SaveLayoutSettings();
  // The thumbnail workers stop before the views go.
  itemsView.StopThumbnailWork();
  printListView.StopThumbnailWork();
  theApp.UnregisterImageView(&previewView);
  theApp.Settings().explorerMPAutoPlay = playerView.autoPlay;
  theApp.Settings().explorerMPRepeat = playerView.repeat;
  ClearView();
  if (printListView.m_hWnd) printListView.RemoveAllItems();
  // The frame's own references on its lists are given up after the views have been emptied. Search
  // results go back through the items cache, while the print items are released directly.
  if (searchResults) {
    theApp.ItemsCache().Release(searchResults);
    searchResults = nullptr;
  }
  if (printItems) {
    printItems->Release();
    printItems = nullptr;
  }
  if (WTL::CAppModule* module = WTL::AtlAppModule()) {
    if (WTL::CMessageLoop* loop = module->GetMessageLoop()) {
      // The loop holds plain pointers to this frame for both roles; left registered, it would call
      // into a deleted object on its next message or idle pass.
      loop->RemoveMessageFilter(this);
      loop->RemoveIdleHandler(this);
    }
  }
  if (folderTree.m_hWnd) folderTree.RemoveAllDrives();
  theApp.Settings().explorerMPAutoPlay = playerView.autoPlay;
  theApp.Settings().explorerMPRepeat = playerView.repeat;
  if (font) {
    DeleteObject(font);
    font = nullptr;
  }
  // The last window saves the settings; the tray keeps the program running.
  if (theApp.GetViewerCount() == 0) {
    theApp.SaveSettings();
    if (!theApp.IsTrayIconFlagSet()) PostQuitMessage(0);
  }
}

void CMainFrame::SaveLayoutSettings() {
  // A frame whose layout was never completed, or whose owner window is gone, must not overwrite
  // the saved layout.
  if (!layoutReady || !owner || !owner->m_hWnd) return;
  AppSettings& settings = theApp.Settings();
  bool full = IsFullMode();
  // A maximized, minimized or full-screen rectangle is not the size to restore, so the last normal
  // one stays in the settings.
  if (!IsZoomed(owner->m_hWnd) && !IsIconic(owner->m_hWnd) && !owner->IsFullScreen()) {
    RECT rect;
    GetWindowRect(owner->m_hWnd, &rect);
    (full ? settings.explorerRect : settings.explorerCompactRect) = rect;
  }
  // Mode -1 means both panes are shown. With one pane hidden the stored position is kept, ready
  // for when the pane returns.
  if (innerSplit.m_hWnd && innerSplit.GetSinglePaneMode() == -1) {
    (full ? settings.explorerRightPaneSplitterPos : settings.explorerCompactRightPaneSplitterPos) =
        innerSplit.GetSplitterPos();
  }
  if (full && outerSplit.m_hWnd && outerSplit.GetSinglePaneMode() == -1) {
    settings.explorerMainPaneSplitterPos = outerSplit.GetSplitterPos();
  }
  // Which panes the mode shows (compact mode never shows the left one).
  if (innerSplit.m_hWnd) {
    (full ? settings.explorerShowTopPanel : settings.explorerCompactShowTopPanel) =
        innerSplit.GetSinglePaneMode() == -1;
  }
  if (full && outerSplit.m_hWnd) settings.explorerShowLeftPanel = outerSplit.GetSinglePaneMode() == -1;
  // The names under the thumbnails, as the items view shows them now.
  if (itemsView.m_hWnd) {
    (full ? settings.explorerShowCaption : settings.explorerCompactShowCaption) = (itemsView.GetViewStyle() & 1) != 0;
  }
  theApp.SaveAddressHistory(addressHistory);
}

// ---------------------------------------------------------------------------
// Frame services the application core calls

void CMainFrame::ReloadSelectedFolder() {
  if (!folderTree.m_hWnd) return;
  UpdateTitle();
}

CItems* CMainFrame::GetFirstItems() { return itemsView.GetFirstItems(); }

void CMainFrame::SetFullScreen(bool on) {
  if (!owner || !owner->m_hWnd) return;
  // Layout is held back while the owner changes its window, then done once at the end. Entering
  // sets toolbarPoppedUp to 1, so the strip starts out visible, as IsToolbarVisible reads that
  // value alone in full screen.
  layoutEnabled = false;
  if (on) {
    toolbarPoppedUp = 1;
  } else if (owner->IsFullScreen()) {
    toolbarPoppedUp = 0;
  }
  owner->SetFullScreen(on);
  layoutEnabled = true;
  UpdateLayout();
  if (!on) UpdateTitle();
}

void CMainFrame::ShowSearchResults() {
  HTREEITEM node = folderTree.m_hWnd ? folderTree.SearchResultsNode() : nullptr;
  // Selecting is skipped when the node is selected already, and nothing happens when the tree has
  // no such node.
  if (node && folderTree.GetSelectedItem() != node) folderTree.SelectItem(node);
}

void CMainFrame::InsertIntoPrintList(const wchar_t* path) {
  if (!printListView.m_hWnd) return;
  // The first file handed over while the print view is closed starts a new
  // list: the old one's files are not printed again.
  if (!printView && !printListHandedOver) {
    // Handing over a, b and c with the print view closed clears the old list at a; the flag then
    // makes b and c join it. With the print view open, files are simply added.
    printListView.SelectAll();
    printListView.DeleteSelectedItems();
    printListHandedOver = true;
  }
  printListView.InsertItem(path, kPrintItems, nullptr, nullptr, -1, true);
}
