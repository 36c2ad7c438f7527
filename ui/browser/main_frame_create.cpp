// CMainFrame: WM_CREATE (every pane made in a fixed order, wired to the
// others and to the application, the settings and skin values applied, the
// saved mode entered) and the switch between full and compact mode.
#include <windows.h>
#include <shlobj.h>

#include "app/application.h"
#include "app/items/item_list.h"
#include "app/tags/tag_catalog.h"
#include "ui/browser/browser_skin.h"
#include "ui/browser/main_frame.h"
#include "ui/items/items.h"
#include "ui/skin/scroll_bar.h"
#include "ui/skin/skin_wnd.h"

namespace {
constexpr DWORD kPaneStyle = 0x56000000;    // child, visible, clipping siblings and children
constexpr DWORD kHiddenStyle = 0x46000000;  // the same, hidden
constexpr DWORD kTreeStyle = 0x560106AF;
constexpr int kGroupElement = 23;            // "GROUP"
constexpr int kPropertiesGroupElement = 24;  // "PROPERTIES_GROUP"

// The commands whose states the menus and the toolbar follow, in the order
// they are registered.
const UINT kStateCommands[] = {
    1201,  1192,  473,   474,   32792, 202,   59392, 59393, 154,   530,   531,   532,   185,   57607, 155,   197,
    168,   57603, 57604, 196,   205,   208,   224,   226,   225,   222,   230,   172,   228,   10008, 200,   203,
    156,   414,   291,   57635, 57634, 57637, 57643, 150,   234,   235,   161,   475,   477,   476,   478,   288,
    289,   470,   471,   469,   472,   164,   282,   165,   166,   468,   464,   467,   167,   163,   348,   417,
    418,   419,   207,   195,   193,   213,   294,   295,   266,   267,   268,   269,   270,   271,   272,   274,
    275,   276,   277,   278,   279,   32820, 32821, 32822, 32823, 500,   503,   501,   507,   508,   504,   520,
    521,   522,   524,   525,   523,   173,   479,   480,   481,   482,   176};

void ReleaseToApplication(CItems* list, void*) { theApp.ReleaseItems(list); }

template <class Split>
void ConfigureSplit(Split& split, const SkinValues& values) {
  split.SetSplitterExtendedStyle(32);
  split.barWidth = values.splitterBar;
  split.barColor = values.splitterBarColor;
  split.barEdge = values.splitterBarEdge;
  split.barEdgeColor = values.splitterBarEdgeColor;
  split.minimum[0] = 100;
  split.minimum[1] = 100;
}

void SetPaneFrame(CSkinBkgnd& frame, const char* name) {
  int index = SkinBkgndIndex(name);
  if (index >= 0) frame.SetPos(theApp.GetSkin().records.backgrounds[index]);
}
}  // namespace

LRESULT CMainFrame::OnCreate() {
  const AppSettings& settings = theApp.Settings();
  const SkinRecords& skin = theApp.GetSkin().records;
  // 1. Message filter and idle handler.
  if (WTL::CAppModule* module = WTL::AtlAppModule()) {
    if (WTL::CMessageLoop* loop = module->GetMessageLoop()) {
      loop->AddMessageFilter(this);
      loop->AddIdleHandler(this);
    }
  }
  // 2. The product name as window text and title.
  SetWindowTextW(m_hWnd, L"Quillmarten");
  if (owner && owner->m_hWnd) owner->SetTitle(L"Quillmarten", true);
  // 3. The busy animation.
  busyAnimation.SetInfo(skin.animation);
  busyAnimation.animating = false;
  // 4. The mode button of the caption.
  if (owner && owner->m_hWnd) {
    auto button = std::make_unique<CSkinButton>();
    int look = SkinButtonElementIndex("MAIN_COMPACT_MODE_BTN");
    if (look >= 0) button->SetInfo(skin.buttons[look], false);
    button->id = 1;
    button->owner = owner->m_hWnd;
    button->notifyWindow = m_hWnd;
    button->caption = theApp.GetLocalizedLabel(L"ID_FILE_MODE_COMPACT");
    modeButton = owner->AddExtraButton(std::move(button));
  }
  // 5. The message font.
  NONCLIENTMETRICSW metrics = {};
  metrics.cbSize = sizeof(metrics);
  if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0)) {
    font = CreateFontIndirectW(&metrics.lfMessageFont);
  }
  // 6 to 8. The split windows.
  RECT client;
  GetClientRect(m_hWnd, &client);
  ConfigureSplit(outerSplit, skin.values);
  outerSplit.Create(m_hWnd, client, L"", kPaneStyle, 0);
  clientWindow = outerSplit.m_hWnd;
  ConfigureSplit(innerSplit, skin.values);
  innerSplit.Create(outerSplit.m_hWnd, client, L"", kPaneStyle, 0);
  // 9. The left pane.
  RECT none = {0, 0, 0, 0};
  leftPane.Create(outerSplit.m_hWnd, none, L"", kPaneStyle, 0, kBrowserLeftPaneId);
  // 10. The 32 buttons.
  for (int i = 0; i < kBrowserButtonCount; i++) {
    buttons[i].id = UINT(i);
    buttons[i].owner = m_hWnd;
    buttons[i].notifyWindow = m_hWnd;
  }
  InitButtons();
  // 11. The thumbnail-size slider.
  zoomSlider.owner = m_hWnd;
  zoomSlider.notifyValue = kBrowserSliderId;
  zoomSlider.maximum = 99;
  if (kSkinMainZoomSlider >= 0) zoomSlider.SetPieces(skin.sliders[kSkinMainZoomSlider].pieces, false);
  // 12. The preview view.
  if (settings.explorerViewerShowShadow) previewView.SetViewFlags(kViewShadowFrame, 0);
  previewView.notifyWindow = m_hWnd;
  previewView.Create(innerSplit.m_hWnd, none, kPaneStyle, kBrowserPreviewId);
  previewView.SetMarqueeAspect(settings.marqueeDimensions, int(settings.marqueeWidth * 1000),
                               int(settings.marqueeHeight * 1000));
  previewView.SetBackgroundColor(settings.explorerPreviewBackgroundColor, true);
  previewView.SetZoom(kZoomShrinkToFit, 1.0, nullptr);
  previewZoomMode = kZoomShrinkToFit;
  // 13. The address history.
  theApp.LoadAddressHistory(addressHistory);
  // 14, 15. The items pane and its address bar.
  itemsPane.Create(innerSplit.m_hWnd, none, kPaneStyle, kBrowserItemsPaneId);
  itemsPane.frameWindow = m_hWnd;
  addressBar.Create(itemsPane.m_hWnd, none, L"", kPaneStyle, 0, kBrowserAddressBarId);
  addressBar.owner = m_hWnd;
  if (addressBar.m_hWnd && font) SendMessageW(addressBar.m_hWnd, WM_SETFONT, WPARAM(font), TRUE);
  itemsPane.SetEdit(&addressBar);
  // 16, 17. The items view.
  itemsView.notifyWindow = m_hWnd;
  itemsView.groupHeaderElement = kGroupElement;
  itemsView.releaseCallback = ReleaseToApplication;
  itemsView.colorBackground = skin.values.itemsBk;
  itemsView.bufferRule = -2;
  itemsView.colorInsertMark = settings.thumbnailPaneInsertMarkColor;
  itemsView.SetSelectionColor(settings.thumbnailPaneSelectionColor);
  itemsView.layout.firstGroupedList = 1;
  itemsView.SetViewStyle(settings.explorerThumbnailShadow ? 0x14000 : 0x10000, 0);
  itemsView.Create(itemsPane.m_hWnd, none, kBrowserItemsViewId);
  InstallItemsViewCallbacks();
  if (itemsView.m_hWnd) SetWindowTextW(itemsView.m_hWnd, L"ItemsView");
  // 18. The scroll bar's extra button; the group captions 10 pixels higher.
  if (itemsView.m_hWnd) {
    SkinScrollBarButtonDesc extra = {};
    extra.mask = kDescStyle | kDescPlacement | kDescSize;
    extra.style = kButtonSmoothScroll;
    extra.placement = kButtonAtStart;
    extra.size = 80;
    InsertSkinScrollBarButton(itemsView.m_hWnd, SB_VERT, -1, &extra);
  }
  itemsView.layout.groupHeaderHeight += 10;
  // 19. The inner split window's panes.
  innerSplit.SetSplitterPanes(previewView.GetHwnd(), itemsPane.m_hWnd, false);
  SetPaneFrame(innerSplit.paneFrames[1], "MAIN_ITEMS_BK");
  innerSplit.paneFrames[1].hasFill = true;
  innerSplit.paneFrames[1].fillColor = settings.explorerPreviewBackgroundColor;
  innerSplit.SetSplitterRect(nullptr, true);
  // 20. The folder tree.
  folderTree.Create(leftPane.m_hWnd, none, L"Folders", kTreeStyle, 0, kBrowserTreeId);
  if (folderTree.m_hWnd && font) SendMessageW(folderTree.m_hWnd, WM_SETFONT, WPARAM(font), TRUE);
  // Collections the folder picker adds show here too.
  if (folderTree.m_hWnd) folderTree.ShowMirroredCollections(true);
  // 21. The properties list.
  propertiesList.SetViewMode(IVM_DETAILS);
  itemsView.layout.detailsHeaderHeight = 20;
  for (int width : {80, 999}) {
    auto column = std::make_unique<CItemsViewColumn>();
    column->width = width;
    propertiesList.columns.push_back(std::move(column));
  }
  propertiesList.groupHeaderElement = kPropertiesGroupElement;
  propertiesList.colorBackground = skin.values.trayBk;
  propertiesList.layout.vSpacing = 1;
  propertiesList.layout.firstGroupedList = 1;
  propertiesList.layout.gap = 10;
  propertiesList.layout.marginLeft = propertiesList.layout.marginTop = 3;
  propertiesList.layout.marginRight = propertiesList.layout.marginBottom = 3;
  propertiesList.colorInsertMark = settings.thumbnailPaneInsertMarkColor;
  propertiesList.SetSelectionColor(settings.thumbnailPaneSelectionColor);
  propertiesList.notifyWindow = m_hWnd;
  propertiesList.releaseCallback = ReleaseToApplication;
  propertiesList.SetViewStyle(0x178, 0);
  propertiesList.bufferRule = 0;
  propertiesList.Create(leftPane.m_hWnd, none, kBrowserPropertiesId);
  if (propertiesList.m_hWnd) {
    SetWindowTextW(propertiesList.m_hWnd, L"PropertiesMain");
    ShowWindow(propertiesList.m_hWnd, SW_HIDE);
  }
  propertiesList.layout.groupHeaderHeight += 2;
  // 22. The print list view.
  printListView.SetViewMode(IVM_THUMBNAILS);
  printListView.notifyWindow = m_hWnd;
  printListView.colorBackground = skin.values.trayBk;
  printListView.layout.boxWidth = settings.explorerThumbnailWidth;
  printListView.layout.boxHeight = settings.explorerThumbnailHeight;
  printListView.layout.hSpacing = printListView.layout.vSpacing = 1;
  printListView.layout.marginLeft = printListView.layout.marginTop = 5;
  printListView.layout.marginRight = printListView.layout.marginBottom = 5;
  printListView.colorInsertMark = settings.thumbnailPaneInsertMarkColor;
  printListView.SetSelectionColor(settings.thumbnailPaneSelectionColor);
  printListView.bufferRule = -1;
  printListView.releaseCallback = ReleaseToApplication;
  printListView.SetViewStyle(settings.explorerThumbnailShadow ? 0x195000 : 0x191000, 0);
  printListView.Create(m_hWnd, none, kBrowserPrintListId);
  if (printListView.m_hWnd) ShowWindow(printListView.m_hWnd, SW_HIDE);
  // 23. The panes' contents.
  leftPane.SetHostedWindow(folderTree.m_hWnd);
  if (leftPane.m_hWnd) {
    RECT area;
    leftPane.GetClientRect(&area);
    SendMessageW(leftPane.m_hWnd, WM_SIZE, 0, MAKELPARAM(area.right, area.bottom));
  }
  itemsPane.SetView(itemsView.m_hWnd);
  // 24, 25. Status text, colours, decoding progress for the preview.
  UpdateStatusText();
  itemsView.colorText = skin.values.itemsText;
  itemsView.colorText2 = skin.values.itemsText2;
  itemsView.colorBackground = skin.values.itemsBk;
  if (itemsView.m_hWnd) itemsView.Refresh(true);
  theApp.RegisterImageView(&previewView);
  // 26. The search results and the print list; the tree's roots.
  searchResults = static_cast<CSearchResultItems*>(theApp.ItemsCache().NewSearchResults());
  // In the cache, so that the find dialog's results (changes by search
  // number) reach it.
  if (searchResults) theApp.ItemsCache().Append(searchResults);
  printItems = new CPrintItems;
  if (printListView.m_hWnd) printListView.AddItems(printItems);
  InsertTreeRoots();
  // 29. The player view, hidden until a video plays.
  playerView.autoPlay = theApp.Settings().explorerMPAutoPlay;
  playerView.repeat = theApp.Settings().explorerMPRepeat;
  playerView.Create(innerSplit.m_hWnd, kHiddenStyle, kBrowserPlayerId);
  // 30. The outer split window's panes.
  SetPaneFrame(outerSplit.paneFrames[0], "MAIN_LEFT_PANEL_BK");
  SetPaneFrame(outerSplit.paneFrames[1], "MAIN_RIGHT_PANEL_BK");
  outerSplit.SetSplitterPanes(leftPane.m_hWnd, innerSplit.m_hWnd, false);
  outerSplit.SetSplitterRect(nullptr, true);
  // 31. The saved mode, entered from the other one without saving a layout.
  layoutReady = false;
  uint32_t before = theApp.Settings().style;
  theApp.ModifyStyle(~before, 1);
  SendMessageW(m_hWnd, WM_COMMAND, (before & 1) ? BrowserCmd::kModeFull : BrowserCmd::kModeCompact, 0);
  layoutReady = true;
  UpdateLayout();
  // 32. The command states.
  for (UINT id : kStateCommands) AddUpdateUICommand(id, 1);
  // 33. The items view's mode.
  SetViewMode(settings.explorerMode < IVM_THUMBNAILS || settings.explorerMode > IVM_TILES ? IVM_THUMBNAILS
                                                                                   : settings.explorerMode);
  // 34. The focus in the items view.
  if (itemsView.m_hWnd) SetFocus(itemsView.m_hWnd);
  return 0;
}

// The tree's roots: one per tag catalogue in the application's order, the
// desktop, then the search results.
void CMainFrame::InsertTreeRoots() {
  if (!folderTree.m_hWnd) return;
  for (CTagCatalog* catalog : theApp.TagCatalogs()) {
    if (catalog) folderTree.InsertTagCatalogItem(catalog);
  }
  HTREEITEM desktop = nullptr;
  folderTree.InsertSpecialFolderItem(&desktop, CSIDL_DESKTOP, false);
  folderTree.InsertSearchResultsItem();
  if (desktop) folderTree.Expand(desktop, TVE_EXPAND);
}

void CMainFrame::AddUpdateUICommand(UINT id, int type) {
  registeredCommands.push_back(id);
  UIAddUpdateElement(WORD(id), WORD(type));
  if (owner && owner->m_hWnd) owner->UIAddUpdateElement(WORD(id), WORD(type));
}

// ---------------------------------------------------------------------------
// Full and compact mode

void CMainFrame::OnSwitchMode(UINT id) {
  bool full = IsFullMode();
  if (id == BrowserCmd::kModeToggle) id = full ? BrowserCmd::kModeCompact : BrowserCmd::kModeFull;
  if (id == BrowserCmd::kModeFull && !full) {
    EnterFullMode();
  } else if (id == BrowserCmd::kModeCompact && full) {
    if (!CloseSpecialViewForCompactMode()) return;
    EnterCompactMode();
  } else {
    return;
  }
  modeSwitches++;
  // The folder tree's hover preview follows the mode's setting.
  const AppSettings& settings = theApp.Settings();
  folderTree.SetHoverPreview(IsFullMode() ? settings.explorerFolderPreviewFull : settings.explorerFolderPreviewCompact);
  UpdateLayout();
  if (owner && owner->m_hWnd) SendMessageW(owner->m_hWnd, WM_SIZE, SIZE_RESTORED, 0);
}

void CMainFrame::EnterFullMode() {
  SaveLayoutSettings();
  CloseFoldersWindowNow();
  if (modeButton) {
    int look = SkinButtonElementIndex("MAIN_COMPACT_MODE_BTN");
    if (look >= 0) modeButton->SetInfo(theApp.GetSkin().records.buttons[look], true);
    modeButton->caption = theApp.GetLocalizedLabel(L"ID_FILE_MODE_COMPACT");
  }
  theApp.ModifyStyle(1, 1);
  ApplyModeLayout(true);
}

void CMainFrame::EnterCompactMode() {
  SaveLayoutSettings();
  if (modeButton) {
    int look = SkinButtonElementIndex("MAIN_FULL_MODE_BTN");
    if (look >= 0) modeButton->SetInfo(theApp.GetSkin().records.buttons[look], true);
    modeButton->caption = theApp.GetLocalizedLabel(L"ID_FILE_MODE_FULL");
  }
  theApp.ModifyStyle(0, 1);
  ApplyModeLayout(false);
}

// The mode's own settings: fonts, thumbnail size, window rectangle and
// topmost state, which panes show, the bars' positions, the address bar,
// the button looks; compact mode hides the folder tree.
void CMainFrame::ApplyModeLayout(bool full) {
  const AppSettings& settings = theApp.Settings();
  itemsView.CreateFonts(full ? 0 : -1);
  ApplyThumbnailSize(false);
  if (owner && owner->m_hWnd && layoutReady) {
    RECT rect;
    theApp.GetMainFrameRect(&rect);
    HWND order = full || !settings.explorerAlwaysOnTop ? HWND_NOTOPMOST : HWND_TOPMOST;
    SetWindowPos(owner->m_hWnd, order, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
                 SWP_SHOWWINDOW);
  }
  bool leftShown = full && settings.explorerShowLeftPanel;
  outerSplit.SetSinglePaneMode(leftShown ? -1 : 1);
  bool topShown = full ? settings.explorerShowTopPanel : settings.explorerCompactShowTopPanel;
  innerSplit.SetSinglePaneMode(topShown ? -1 : 1);
  innerSplit.SetSplitterPos(0, full ? settings.explorerRightPaneSplitterPos : settings.explorerCompactRightPaneSplitterPos,
                            true);
  ShowAddressBar(full ? settings.explorerShowAddressBar : settings.explorerCompactShowAddressBar);
  SetShowCaptions(full ? settings.explorerShowCaption : settings.explorerCompactShowCaption);
  // Compact mode drops the tree down from the items pane (unless the left
  // pane showed the properties instead); full mode takes it back.
  if (full) {
    outerSplit.SetSplitterPos(0, settings.explorerMainPaneSplitterPos, true);
    itemsPane.SetDropDownWindow(nullptr);
  } else if (folderTree.m_hWnd && (GetWindowLongW(folderTree.m_hWnd, GWL_STYLE) & WS_VISIBLE)) {
    itemsPane.SetDropDownWindow(folderTree.m_hWnd);
  }
  if (kSkinMainZoomSlider >= 0) {
    int slider = full ? kSkinMainZoomSlider : SkinSliderIndex("MAIN_COMPACT_ZOOM_SLIDER");
    if (slider >= 0) zoomSlider.SetPieces(theApp.GetSkin().records.sliders[slider].pieces, false);
  }
  InitButtons();
}
