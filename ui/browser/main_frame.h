// CMainFrame: the browser window, the single pane of its skinned top-level
// window. It owns every pane of the browser: the folder tree and the
// properties list in the left pane, the preview (image view or player) above
// the items pane with its address bar and items view, the print list view,
// and the two split windows that arrange them; it paints a toolbar strip
// along its top and a status bar along its bottom from the skin.
//
//   frame client area: toolbar strip | outer split window | status bar
//   outer split window: left pane (folder tree, properties list) | inner split
//   inner split window: preview area (top) / items pane (bottom)
//   items pane: address bar above the items view
//
// Layout: main_frame.cpp (object, window, pane interface, layout, sizing,
// destruction), main_frame_create.cpp (WM_CREATE and the mode switch),
// main_frame_map.cpp (the message map), main_frame_interface.cpp (the frame
// interface shared with the viewer), main_frame_open.cpp (item activation and
// opening in viewers), main_frame_navigate.cpp (tree selection, address bar,
// back, forward, up, title), main_frame_save.cpp (the confirmation bar, save
// and undo).
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <memory>
#include <string>
#include <vector>

#include "app/core/frame_base.h"
#include "atl/atl.h"
#include "atl/atl_frame.h"
#include "player/view/player_view.h"
#include "ui/browser/address_edit.h"
#include "ui/browser/itemspane/items_pane.h"
#include "ui/browser/itemsview/items_view.h"
#include "ui/browser/subfolder_preloader.h"
#include "ui/items/explorertree/explorer_tree.h"
#include "ui/items/preview/folder_preview.h"
#include "ui/items/preview/item_preview.h"
#include "ui/skin/skin_button.h"
#include "ui/skin/slider.h"
#include "ui/skin/splitter.h"
#include "ui/skin/tags_container.h"
#include "ui/skin/wide_string_list.h"
#include "ui/viewer/confirm_bar.h"
#include "ui/viewer/image_view.h"

class CDiscRecordViewCtrl;
class CFindDialog;
class CItems;
class CPrintViewCtrl;
class CPrintItems;
class CSearchResultItems;
class CTagCatalog;
struct CItemsChangeInfo;

// Control ids of the browser's panes (also the idFrom of their notifications).
enum BrowserPaneId : UINT {
  kBrowserFrameId = 10000,
  kBrowserTreeId = 10002,
  kBrowserItemsViewId = 10003,
  kBrowserPrintListId = 10006,
  kBrowserPropertiesId = 10014,
  kBrowserAddressBarId = 10015,
  kBrowserLeftPaneId = 10016,
  kBrowserItemsPaneId = 10019,
  kBrowserPreviewId = 126,
  kBrowserPlayerId = 110,
  kBrowserSliderId = 112,
};
constexpr int kBrowserButtonCount = 32;

class CTwain;
struct IWiaDevMgr;
struct TW_IMAGEINFO;

// Command ids the browser handles itself (WM_COMMAND).
struct BrowserCmd {
  enum : UINT {
    kModeFull = 473,
    kModeCompact = 474,
    kModeToggle = 483,
    kOpenViewer = 185,
    kOpenNewViewer = 168,
    kNextImage = 32792,
    kPreviousImage = 202,
    kNextPage = 200,
    kPreviousPage = 203,
    kBack = 417,
    kForward = 418,
    kUp = 419,
    kRefresh = 59395,
    kFind = 57636,
    kExit = 57665,
    kHelp = 57670,
    kSave = 57603,
    kPrint = 57607,
    kCopy = 57634,
    kCut = 57635,
    kPaste = 57637,
    kEmail = 197,
    kEscape = 211,
    kArrangeFirst = 479,
    kArrangeLast = 482,
    kImageAdjust = 478,
    kFullScreen = 208,
    kAlwaysOnTop = 291,
    kImagePreview = 294,
    kFolderPreview = 295,
    kTab = 212,
    kNoEffect = 177,
    kSelectAll = 57642,
    kInvertSelection = 151,
    kRename = 205,
    kRenameSelected = 32798,
    kBatchRename = 213,
    kDelete = 196,
    kExtract = 150,
    kGotoAddressBar = 214,
    kGotoFavorites = 215,
    kGotoHome = 217,
    kNewFolder = 32848,
    kReveal = 484,
    kImport = 159,
    kTwainSelectSource = 152,
    kTwainAcquire = 220,
    kWiaAcquire = 161,
    kAcquire = 415,
    kAcquireClipboard = 344,
    kScreenCapture = 178,
    kOutputSettings = 188,
    kJumpToFolder = 228,
    kConvert = 193,
    kViewThumbnails = 530,
    kViewTiles = 531,
    kViewDetails = 532,
    kCropSquare = 347,
    kRecordDisc = 155,
    kShowTopPane = 222,
    kShowTopPaneButton = 118,
    kViewFoldersPane = 225,
    kViewPropertiesPane = 224,
    kViewLeftPane = 226,
    kViewStatusBar = 59393,
    kViewToolbar = 59392,
    kViewToolbarButton = 128,
    kViewAddressBar = 154,
    kClearPrintList = 157,
    kConfirmOk = 1201,
    kConfirmCancel = 1192,
    kZoomDialog = 32782,
    kZoomIn = 32783,
    kZoomOut = 32784,
    kZoom100 = 32785,
    kZoomActual = 32786,
    kZoomFitOnScreen = 32787,
    kZoomShrinkToFit = 32788,
    kZoomEnlargeToFit = 32789,
    kZoomFitWidth = 32790,
    kZoomCustom = 32791,
    kBrowseForFolder = 414,
    kStudio = 262,
  };
};

// Notification codes of the address bar and the items pane.
constexpr int kAddressEnter = 100;
constexpr int kAddressEscape = 101;
constexpr int kItemsPaneGo = 3;
// Code 1149 from the folder tree: play the DVD folder of its context item.
constexpr UINT kTreePlayDvdFolder = 1149;

// What a message of the map did; tests read the last entry that ran.
enum class BrowserRoute {
  kNone,
  kPaint,
  kEraseBackground,
  kWindowMessage,
  kSwitchToFull,
  kSystemMoveSize,
  kHScrollSlider,
  kHScrollOther,
  kImageAdjustment,
  kArrangeViewers,
  kFolderTree,
  kItemsViewFocus,
  kItemsViewSelection,
  kItemsViewActivate,
  kToolbarButton,
  kReflected,
};

// A drive's root folder that holds a DVD ("VIDEO_TS" below it).
bool IsDvdRoot(const wchar_t* path);

class CMainFrame : public CFrameBase,
                   public WTL::CMessageFilter,
                   public WTL::CIdleHandler,
                   public WTL::CDynamicUpdateUI<CMainFrame> {
 public:
  BEGIN_UPDATE_UI_MAP(CMainFrame)
  END_UPDATE_UI_MAP()

  CMainFrame();
  ~CMainFrame() override;
  CMainFrame(const CMainFrame&) = delete;
  CMainFrame& operator=(const CMainFrame&) = delete;

  // --- CSkinCtrl ---
  void SetBounds(const RECT& rect) override;
  void GetBounds(RECT* rect) override;
  void Focus(bool set) override;
  void FillMenus() override;
  bool CreateInSkinWindow(HWND parent) override;
  HMENU CreateMenuBar() override;
  void ReservedHook(WPARAM, LPARAM, void*) override {}
  bool GetMenuTitles(CWideStringList* titles) override;
  bool ApplySkinColors(COLORREF background) override;
  void ReloadTexts() override;
  HWND GetHwnd() override { return m_hWnd; }
  bool ProcessWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result,
                            DWORD mapId) override;

  // --- CFrameBase (what the application core calls) ---
  bool CreateFrame(HWND parent, const RECT& rect, const wchar_t* name, DWORD style, DWORD exStyle, UINT id) override;
  void OpenPath(const wchar_t* path) override { OpenLocation(path); }
  void ReloadSelectedFolder() override;
  CItems* GetFirstItems() override;
  void SetFullScreen(bool on) override;
  void SetPrintListRedraw(bool on) override;
  void InsertIntoPrintList(const wchar_t* path) override;
  void ShowSearchResults() override;
  void RestartThumbnails() override {
    itemsView.StartThumbnailThread();
    printListView.StartThumbnailThread();
  }
  // The find dialog's search is running.
  bool IsSearchRunning();

  // --- CMessageFilter, CIdleHandler ---
  BOOL PreTranslateMessage(MSG* msg) override;
  BOOL OnIdle() override;

  // --- The frame interface shared with the viewer (main_frame_interface.cpp) ---
  bool IsBrowser() const { return true; }
  CImage* GetImage() const { return previewView.GetImage(); }
  CImage* GetDisplayedFrame() const { return previewView.GetDisplayedFrame(); }
  CItems* FindItems(int index);
  CItems* LockItems(int* index);
  void GetItemPath(wchar_t* buffer, int length, int index);
  int CollectItemLists(std::vector<CItems*>& lists);
  int GetItemsType();
  int GetViewableCount();
  CImageView* GetImageView() { return &previewView; }
  bool IsPreloadEnabled() const;
  // The picture after the previewed one, decoded in advance (preview_preload.cpp).
  void OnImageViewShown();
  void PreloadNextImage();
  void DropPreloadedImage();
  bool ShowPreviewImage(CImage* image, bool keepZoom);
  bool ConfirmItemAction(int) const { return true; }
  void RefreshPrintItems();
  void PreviewItem(CItemsViewCtrl* view, int index, bool askToSave);
  void GetSelectedIndices(std::vector<int>& indices);
  bool IsSavePromptEnabled() const { return true; }
  // Shows a folder, or the folder of a file with that file focused and
  // selected; false when the file is in neither the shown lists nor its folder.
  bool OpenLocation(const wchar_t* path);
  void UpdateCommandUI() { UpdateCommandStates(); }
  // The application's batches of file changes (BeginUpdate, EndUpdate): while
  // one runs, a focus moved by the changes is not shown; its end shows the
  // item that has the focus then, once.
  void BeginChangeBatch();
  void EndChangeBatch();
  bool RefreshItemInfo() { return UpdatePropertiesPane(); }
  void SelectFile(const wchar_t* path);
  void GetZoom(int* width, int* height, double* factor) const { previewView.GetZoom(width, height, factor); }

  // --- Layout (main_frame.cpp) ---
  void UpdateLayout();
  void OnSizing(WPARAM edge, RECT* rect) const;
  bool IsFullMode() const;
  bool IsToolbarVisible() const;
  bool IsStatusBarVisible() const;
  int ToolbarHeight() const;
  int StatusBarHeight() const;
  bool UpdatePropertiesPane();
  void SetStatusText(const wchar_t* text);
  void UpdateStatusText();

  // --- Hover previews (main_frame_hover.cpp) ---
  void HideFolderPreview();
  void PlaceFolderPreview(int x, int y);
  void OnItemHover(UINT sender, int index);
  void CreatePreviewPopups();
  // Seams: the Ctrl key's state and the cursor's screen position.
  static bool (*ctrlKeyHook)();
  static bool (*cursorHook)(POINT* point);

  // --- Compare view of the adjustment dialogs (main_frame_compare.cpp) ---
  void ShowCompareView(bool show);
  // The picture is the caller's; the compare view takes its own reference.
  int SetCompareImage(CImage* image);
  // 1288: a picture shows the compare view with it, null closes it.
  void OnCompareImage(CImage* image);

  // --- Confirmation bar, save and undo (main_frame_save.cpp) ---
  // Layout codes: 2 OK and Cancel, 4 the marquee's, 5 Save and Discard.
  void ShowConfirmButtons(int layout);
  void SetConfirmLayout(ConfirmLayout layout);
  ConfirmLayout GetConfirmLayout() const { return confirmLayout; }
  void PlaceConfirmBar();
  void PlaceRecorderSelector();
  // Asks (Yes, No) to save an edited preview; true when it saved.
  bool PromptSaveImage();
  bool OnEditingCommand(UINT id);

  // --- Menus and command states (main_frame_menus.cpp, main_frame_states.cpp) ---
  void UpdateCommandStates();
  void EnableCommand(UINT command, bool enabled);
  void CheckCommand(UINT command, bool checked, bool forceUpdate);
  bool IsCommandEnabled(UINT command) const;
  bool IsCommandChecked(UINT command) const;
  // The button that shows a command's state; null when none does.
  CSkinButton* FindCommandButton(UINT command);
  void OnToolbarButton(int id);

  // --- Keys, filter, idle time (main_frame_filter.cpp) ---
  bool BuildAccelerators(std::vector<ACCEL>& table);
  bool AddAccelerator(BYTE flags, WORD key, WORD command, std::vector<ACCEL>& table);
  void OnEscape();
  void OnTabFocus(bool& handled);
  void OnSelectAll(bool invert);
  void OnRename();
  bool IsBusy();
  void EnableBusyAnimation(bool on);
  void ShowTooltip(const wchar_t* text);
  void HideTooltip();

  // --- Toolbar strip and status bar (main_frame_toolbar.cpp) ---
  void LayoutToolbar();
  void GetToolbarRect(RECT* rect) const;
  // The status text's rectangle; null (rect untouched) without a status bar.
  RECT* GetStatusTextRect(RECT* rect) const;
  void GetBusyAnimationRect(RECT* rect) const;
  void DoPaint(HDC dc, const RECT& paint);

  // --- File and edit commands (main_frame_commands.cpp) ---
  // Handles a command of the file and edit menus; false also for those that
  // leave the command to the rest of the map after their work.
  bool OnFileCommand(UINT id, LRESULT& result);
  void ForwardClipboardCommand(UINT id);
  bool OnRenameSelected();
  void OnFind();
  void OnDelete();
  void OnExtract();
  void OnGoTo(UINT id);
  // Shows or hides the address bar: the items pane has a header only with it.
  void ShowAddressBar(bool show);
  void OnNewFolder();
  void OnRevealInExplorer();
  void OnImportFromRemovableDrive();
  void OnRefresh();
  void OnJumpToTargetFolder();
  void OnCropSquare();
  void ReleaseFileForDelete(const std::wstring& path);
  // Seams: how a path is shown in the system's file manager (the parameters
  // of explorer.exe) and how a drive's type is read.
  using RevealFn = bool (*)(const wchar_t* parameters);
  static RevealFn revealHook;
  static UINT (*driveTypeHook)(const wchar_t* root);

  // --- Modes, full screen, window switches (main_frame_modes.cpp) ---
  void SetAlwaysOnTop(bool on);
  void SetImagePreviewSetting(bool on);
  void SetFolderPreviewSetting(bool on);
  // Before compact mode: asks to close an open print or disc view; false
  // when the user keeps it (no switch).
  bool CloseSpecialViewForCompactMode();
  // 414: a folder chosen in the folder dialog is shown.
  void OnBrowseForFolder();

  // --- Options changes and the strip's pop-down (main_frame_options.cpp) ---
  void OnOptionsChanged(WPARAM code);
  void ReloadLeftPaneTabs();
  void RedrawSkinWindow();
  void StartToolbarPopDown();
  void OnToolbarPopDownTimer();

  // --- Thumbnail size (main_frame_thumbsize.cpp) ---
  static double SizeFactorFromSliderPos(int position);
  static int SliderPosFromFactor(double factor);
  // From the slider into the mode's settings and the items view, or (not
  // from the slider) the slider set from the mode's settings.
  void ApplyThumbnailSize(bool fromSlider);
  // Buttons 26 and 27: the slider ten steps down or up.
  void StepThumbnailSize(bool larger);

  // --- Mode (main_frame_create.cpp) ---
  void OnSwitchMode(UINT id);
  void AddUpdateUICommand(UINT id, int type);

  // --- Panes, bars and view modes (main_frame_panes.cpp) ---
  bool OnPaneCommand(UINT id);
  // 10000 shows the folder tree in the left pane, 10001 the properties list.
  void OnShowLeftPaneTab(UINT id);
  bool IsPropertiesPaneShown() const;
  void OnViewTopPane();
  void SetShowCaptions(bool show);
  // 1 thumbnails, 2 details (with the mode's column widths), 3 tiles.
  void SetViewMode(int mode);
  bool OnItemsViewNotice(UINT id, const NMHDR* header);
  // Right clicks, header clicks, column resizing and drag starts of the
  // items views (main_frame_context.cpp).
  bool OnItemsViewRequest(const NMHDR* header);
  // The end of an in-place label edit (main_frame_label_edit.cpp): 1 keeps
  // the editor open.
  LRESULT OnLabelEditEnd(HWND editor, bool accepted);
  LRESULT RenameFromLabel(HWND editor);
  static std::wstring RenameTarget(const wchar_t* oldPath, const std::wstring& name);
  // --- Reactions to changes of items, drives and folders (main_frame_changes.cpp) ---
  LRESULT OnDeviceChange(WPARAM event, LPARAM data);
  void OnDriveArrived(int drive);
  void OnDriveRemoved(int drive);
  void OnDriveMediaChanged(int drive);
  // Notices 1138 to 1148 of the folder tree and the file operations; false
  // for any other code.
  bool OnChangeNotice(NMHDR* header, LRESULT& result);
  bool IsFocusInTree() const;
  // The first folder below `folder` (itself first, then its subfolders depth
  // first) that holds a picture; `pattern` is the listing's wildcard.
  static bool FindFolderWithPictures(const wchar_t* folder, const wchar_t* pattern, wchar_t* found);
  // Seam: the import dialog offered for a new drive (IDOK imports).
  static INT_PTR (*importOfferHook)(HWND owner, int drive, const wchar_t* folder);
  // The preview's zoom or size changed (main_frame_properties.cpp).
  void OnPreviewLayoutChanged();
  void OnRenameRequest();
  void StopPlayer();
  void ClosePlayerMedia();

  // --- Tag folders and the preview before an adjustment (main_frame_tags.cpp) ---
  // Shows a tag folder (null catalogue: the first one) and focuses the items
  // view's first item; false when there is no catalogue or no such folder.
  bool SelectTagFolder(int32_t folderId, CTagCatalog* catalog);
  CTagCatalog* FirstTagCatalog();
  LRESULT OnBeginAdjustment();

  // --- Close and the remaining commands (main_frame_close.cpp) ---
  // The slide show and the options.
  bool OnRemainingCommand(UINT id);
  void OnClose();
  void OnSlideShow();
  CFrameBase* OpenSubfolderPictures(bool fullScreen);

  // --- Activation and opening (main_frame_open.cpp) ---
  void ActivateItem(CItemsViewCtrl* pane, int index, bool openFolders);
  void OpenItem(CItemsViewCtrl* pane, int index, const wchar_t* path, LPCITEMIDLIST idList, bool open);
  void OpenSelectedInViewers(bool newViewer);
  // Pauses the player when it has media loaded (its graph answers a state
  // query), before a viewer takes the screen.
  void PausePlayerIfLoaded();
  // Compact mode's floating folders window gave the tree back; closing it
  // at once takes the tree back before anything else is laid out.
  void OnFoldersWindowClosed();
  void CloseFoldersWindowNow();
  CFrameBase* OpenFocusedItemInViewer(bool fullScreen, COLORREF background, bool newViewer);
  bool IsPrintOrDiscViewOpen() const { return IsPrintViewOpen() || IsDiscViewOpen(); }
  // The print list view has the active look (shown and focused last).
  bool PrintListActive();

  // --- Content pane (main_frame_content.cpp) ---
  // 0 the image preview, 1 the player, 2 the print view and 3 the disc view
  // (these two toggle).
  void ShowContentView(int kind);
  bool IsPrintViewOpen() const override;
  bool IsDiscViewOpen() const;
  // Print, record disc, the preview's zoom and the player's transport.
  bool OnContentCommand(UINT id);
  void OnZoomCommand(UINT id);
  // Seam: whether a printer is there (without one the system's wizard to add
  // one starts and the print view does not open).
  static bool (*ensurePrinterHook)(HWND owner);

  // --- Context menus and items-view answers (main_frame_context.cpp) ---
  // WM_CONTEXTMENU: the preview's menu when `window` is the preview showing a
  // picture; false (not handled) otherwise.
  bool OnContextMenu(HWND window, LPARAM position);
  void BuildPreviewContextMenu(HMENU menu);
  // NM_RCLICK of the items view and the print list (item -1: empty space).
  void OnItemsContextMenu(int item);
  void OnPrintListContextMenu(int item);
  void OnItemsColumnResized();
  void OnItemsBeginDrag();
  // The callbacks the items views ask (installed at creation).
  void InstallItemsViewCallbacks();
  void ForgetItemsViewCallbacks();
  static bool AcceptsDragOver(CItemsViewCtrl* view);
  static bool GetSearchItemTooltip(int index, wchar_t* buffer, int length, CMainFrame* browser);

  // --- Sort, filter and move up (main_frame_sort.cpp) ---
  void OnSortCommand(UINT id);
  void OnFilterCommand(UINT id);
  void OnItemsHeaderClick(int column);
  // 254 and 255: the items pane's sort and filter drop-downs.
  void OnItemsPaneButton(UINT id);
  // 236: the selected files of a folder list into its parent folder.
  void OnMoveToParentFolder();
  // The folder a move up goes to; empty at a root (nothing to do).
  static std::wstring ParentFolderForMove(const std::wstring& folder);
  bool OnFramesSharedCommand(UINT id);
  // 163 and 61440 to 61450 (main_frame_shared_commands.cpp); 209: Ctrl+Tab.
  void OnEditWithEditor(UINT id);
  void OnSwitchWindow();

  // --- Subfolder groups (main_frame_preload.cpp) ---
  void StartPreloadingTreeItems(HTREEITEM node);
  void StopPreloading();
  // At idle time: the lists opened meanwhile join the items view.
  void AddPreloadedItems();
  // 230: the subfolders' groups on or off.
  void OnShowSubfolders();
  CSubfolderPreloader subfolderPreloader;

  // --- Navigation (main_frame_navigate.cpp) ---
  void UpdateTitle();
  std::wstring FormatTitle(const wchar_t* name) const;
  void SetTitle(const wchar_t* text);
  void UpdateAddressBar();
  void ClearView();
  void AddTagSubfolderItems(int tagFolderId, CTagCatalog* catalog);

  // --- State read by the tests and the application core ---
  HWND m_hWnd = nullptr;
  HWND clientWindow = nullptr;
  HACCEL accelerators = nullptr;
  HFONT font = nullptr;
  int previewZoomMode = kZoomShrinkToFit;
  CItemsViewCtrl propertiesList;
  CAddressEdit addressBar;
  CTagsContainer leftPane;
  CSplitterXWindowT<true> outerSplit;
  CSplitterXWindowT<false> innerSplit;
  CExplorerTreeViewCtrl folderTree;
  CItemsPane itemsPane;
  CItemsViewCtrl itemsView;
  CSearchResultItems* searchResults = nullptr;
  CPrintItems* printItems = nullptr;
  CItemsViewCtrl printListView;
  CVideoView playerView;
  CImageView previewView;
  CSkinButton buttons[kBrowserButtonCount];
  CSkinSlider zoomSlider;
  CSkinImageStrip busyAnimation;
  CSkinButton* modeButton = nullptr;  // owned by the skinned window
  std::wstring statusText;
  CWideStringList addressHistory;
  bool layoutEnabled = true;
  int toolbarPoppedUp = 1;
  int browseDirection = 0;
  bool layoutReady = false;
  bool openingItem = false;
  bool hasLocation = false;
  wchar_t lastActivatedPath[MAX_PATH] = {};
  bool updating = false;          // a batch of file changes runs (the update flag cleared)
  bool focusChangeDeferred = false;  // the focus moved during that batch
  int modeSwitches = 0;  // mode switches carried out (tests)
  BrowserRoute lastRoute = BrowserRoute::kNone;
  std::vector<UINT> registeredCommands;
  HMENU popups[8] = {};        // File, Edit, View, Image, Play, Tools, Window, Help (owned by the bar)
  HWND tooltip = nullptr;
  HWND modelessDialog = nullptr;
  std::unique_ptr<CFindDialog> findDialog;
  std::unique_ptr<CPrintViewCtrl> printView;  // while the print view is shown
  // Files were put on the print list while the print view was closed (a
  // print hand-over): opening it keeps them instead of the selection.
  bool printListHandedOver = false;
  std::unique_ptr<CDiscRecordViewCtrl> discView;  // while the disc view is shown
  int savedBarPosition = -1;  // the content pane's bar before the print or disc view  // made at the first find, kept for the browser's life
  int contextGroup = -1;
  std::unique_ptr<CSplitterXWindow> compareSplit;  // while the compare view is shown
  std::unique_ptr<CImageView> compareView;
  CFolderPreviewCtrl folderPopup;  // the hovered folder's first thumbnails
  CItemPreviewCtrl itemPopup;      // the hovered picture, large
  int folderPreviewIndex = -1;     // the item whose folder popup shows
  int itemPreviewIndex = -1;       // the item whose picture popup shows  // the list of the items view's last right click; -1 none
  std::vector<int> separators;  // x of each separator drawn in the strip
  int leftButtonsEnd = 0;
  bool buttonStatesChanged = false;
  ConfirmLayout confirmLayout = ConfirmLayout::kNone;

  // --- Acquisition and capture (main_frame_acquire.cpp) ---
  void OnTwainSelectSource();
  void OnTwainAcquire();
  void OnAcquire();
  void OnWiaAcquire();
  void OnAcquireClipboard();
  void OnScreenCapture();
  void OnOutputSettings();
  // Writes the clipboard's picture as a new file in `folder` (the output
  // folder when null); false when the clipboard holds no usable bitmap.
  bool PasteImageFile(const wchar_t* folder);
  // PasteImageFile when the clipboard holds a bitmap; false, silently, when not.
  bool PasteClipboardImage(const wchar_t* folder);
  // The TWAIN client's image callback: each delivered bitmap becomes a file.
  static void OnTwainImage(HANDLE image, TW_IMAGEINFO* info);
  // Seams: the WIA device manager's creation, the transfer of the chosen
  // items (each marshalled into a stream the callee releases) and the
  // capture dialog's choice (the picked window, none for the screen).
  using WiaManagerFactory = HRESULT (*)(IWiaDevMgr** manager);
  using WiaTransferFn = void (*)(HWND owner, std::vector<IStream*>& items);
  static WiaManagerFactory wiaManagerHook;
  static WiaTransferFn wiaTransferHook;
  static INT_PTR (*captureChoiceHook)(HWND owner, HWND* picked);
  std::unique_ptr<CTwain> twain;  // made by the first TWAIN command, kept for the browser's life
  // A file just written that the items view does not list yet: focused and
  // selected when it arrives (its folder's listing or the change notice).
  std::wstring pendingFocusPath;
  void FocusPendingFile();

 private:
  bool EnsureTwain();
  void ShowAcquiredFile(const std::wstring& path);
  std::wstring CaptureToFile(HWND target);
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

  // Creation and teardown.
  LRESULT OnCreate();
  void OnDestroy();
  void SaveLayoutSettings();
  void EnterFullMode();
  void EnterCompactMode();
  void ApplyModeLayout(bool full);
  void InsertTreeRoots();
  void OnPaint();
  void InitButtons();
  static void PlaceButton(CSkinButton& button, const RECT& bar);
  RECT SeparatorRect(int x, const RECT& strip) const;
  static int Width(const RECT& r) { return r.right - r.left; }
  static int Height(const RECT& r) { return r.bottom - r.top; }

  // Content pane parts.
  void ClosePrintView();
  void CloseDiscView();
  void RestoreContentSplit();
  void HidePreviewAndPlayer();
  void PrepareSpecialView();
  void OpenPrintView();
  void OpenDiscView();

  // Filter and idle parts.
  bool IsOwnWindow(HWND window) const;
  void RelayToolbarMouse(const MSG& msg);
  void OnTimer(UINT_PTR id);

  // The focus item's place among a view's viewable items, kept until the
  // focus or the view's lists change.
  struct ViewableMemo {
    bool valid = false;
    int focus = -1, items = 0, lists = 0;
    CItems* first = nullptr;
    int position = 0, count = 0;
  };
  ViewableMemo itemsViewable, printViewable;
  void ViewablePosition(CItemsViewCtrl& view, int* position, int* count);

  // Message map parts.
  bool OnCommand(UINT id, UINT code, LRESULT& result);
  bool OnNotify(NMHDR* header, LRESULT& result);
  bool OnAppCommand(LPARAM lParam);
  void OnItemsEntryAdded(const CItemsChangeInfo& info, bool shown);
  void OnItemsChanged(const CItemsChangeInfo* info);
  ConfirmButtons ConfirmBar();

  // Activation handlers.
  void OnOpenInViewer(UINT id);
  void OnStepImage(bool next);
  void OnFocusItemChanged(const NMHDR* header);
  void OnPrintListFocusChanged(const NMHDR* header);
  void OnItemActivated(const NMHDR* header);
  void OnItemDoubleClick(UINT id);
  LRESULT OnOpenDvdFolder();

  // Navigation handlers.
  void OnTreeSelChanged(const NMTREEVIEWW* info);
  void OnAddressEnter();
  void OnAddressCancel();
  void OnAddressGo();
  void OnGoBackForwardUp(UINT id);
};

// The frame factory's browser.
CFrameBase* NewBrowserFrame();
