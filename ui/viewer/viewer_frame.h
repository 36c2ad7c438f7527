// CImageFrame: the viewer window, one per open viewer, the single pane of
// its own skinned top-level window. It shows the current item of an item
// list in its image view, with a painted toolbar strip along its bottom
// edge, menus rebuilt each time the menu bar is entered, accelerators, a
// message filter and an idle handler.
//
// Item list: one reference held. A single opened file shows at once; its
// folder is listed by a worker thread (ListFolderThread) that stores the list
// in the frame and posts WM_FOLDERLISTED; WM_DESTROY stops and joins it.
//
// Layout: viewer_frame.cpp (object, creation and teardown, message map,
// accelerators, frame interface), viewer_items.cpp (item list and current
// item), viewer_commands.cpp (navigation, zoom, clipboard), viewer_toolbar.cpp
// (toolbar strip and layout), viewer_menus.cpp (menus and command states),
// viewer_filter.cpp (message filter, idle handler, timers, full screen and
// the slide show), viewer_title.cpp (title, zoom box and slider, navigator),
// viewer_compare.cpp (the compare view), viewer_editing.cpp
// (the confirmation bar, save and undo).
#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/core/frame_base.h"
#include "atl/atl.h"
#include "player/view/player_view.h"
#include "ui/skin/edit_controls.h"
#include "ui/skin/skin_button.h"
#include "ui/skin/slider.h"
#include "ui/skin/splitter.h"
#include "ui/viewer/confirm_bar.h"
#include "ui/viewer/image_view.h"
#include "ui/viewer/navigator.h"

class CItems;
struct CItemsChangeInfo;

// The viewer's control ids and messages.
constexpr UINT kViewerImageViewId = 126;
constexpr UINT kViewerPlayerViewId = 110;
constexpr UINT kViewerSliderId = 113;
constexpr UINT kViewerZoomBoxId = 9999;
constexpr UINT kViewerNavigatorId = 10013;
constexpr UINT WM_FOLDERLISTED = WM_USER + 103;
// The adjustment dialogs' compare check box: wParam the picture to compare
// with (shown beside the main view), or null to close the compare view.
constexpr UINT WM_COMPAREIMAGE = WM_USER + 264;
constexpr int kViewerButtonCount = 24;

// Command ids of the viewer (WM_COMMAND).
struct ViewerCmd {
  enum : UINT {
    kMarqueeOk = 1201,
    kMarqueeCancel = 1192,
    kFirst = 182,
    kLast = 183,
    kNext = 32792,
    kPrevious = 202,
    kRandom = 239,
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
    kCopy = 57634,
    kCut = 57635,
    kExit = 57665,
    kRefresh = 59395,
    kEscape = 211,
    kFullScreen = 208,
    kMarquee = 195,
    kTab = 212,
    kNextPage = 200,
    kPreviousPage = 203,
    kStopAnimation = 32858,
    kToolbar = 59392,
    kSlideShow = 207,
    kOptions = 201,
    kUndo = 57643,
    kSave = 57603,
    kSaveAs = 57604,
    kMarqueeOptions = 61696,
    kDiscard = 61697,
    kNavigator = 233,
    kMarqueeCancelMenu = 108,
    kMarqueeOptionsMenu = 109,
    kCropSelectionAs = 349,
  };
};

class CImageFrame : public CFrameBase, public WTL::CMessageFilter, public WTL::CIdleHandler {
 public:
  CImageFrame();
  ~CImageFrame() override;
  CImageFrame(const CImageFrame&) = delete;
  CImageFrame& operator=(const CImageFrame&) = delete;

  // CSkinCtrl.
  void SetBounds(const RECT& rect) override;
  void GetBounds(RECT* rect) override;
  void Focus(bool set) override;
  void FillMenus() override;
  bool CreateInSkinWindow(HWND) override { return false; }
  HMENU CreateMenuBar() override;
  void ReservedHook(WPARAM, LPARAM, void*) override {}
  bool GetMenuTitles(CWideStringList* titles) override;
  bool ApplySkinColors(COLORREF background) override;
  void ReloadTexts() override;
  HWND GetHwnd() override { return m_hWnd; }
  bool ProcessWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result,
                            DWORD mapId) override;

  // CFrameBase (what the application core calls).
  bool CreateFrame(HWND parent, const RECT& rect, const wchar_t* name, DWORD style, DWORD exStyle, UINT id) override;
  void OpenFile(const wchar_t* path) override;
  void SetItemList(CItems* items, int index) override;
  void ShowImage(CImage* image, int keepZoom) override;
  void ShowCurrentItem(bool reload) override;
  CItems* GetFirstItems() override { return items; }
  void SetFullScreen(bool on) override;
  void RepaintImageView() override;

  // The frame interface shared with the browser.
  bool IsBrowser() const { return false; }
  CImage* GetImage() const { return imageView.GetImage(); }
  CImage* GetDisplayedFrame() const { return imageView.GetDisplayedFrame(); }
  CItems* FindItems(int) const { return items; }
  CItems* LockItems(int* index);
  void GetItemPath(wchar_t* buffer, int length, int index);
  int CollectItemLists(std::vector<CItems*>& lists);
  int GetItemsType() const;
  int GetViewableCount() const { return viewableCount; }
  CImageView* GetImageView() { return &imageView; }
  bool IsPreloadEnabled() const;
  // The picture shown next, decoded while this one is looked at
  // (viewer_items.cpp).
  void PreloadNextImage();
  void DropPreloadedImage();
  bool ConfirmItemAction(int) const { return true; }
  void RefreshPrintItems() {}
  // The compare view (viewer_compare.cpp): a second image view beside the
  // main one in a split window; the picture is handed with no reference
  // (the view takes its own).
  void ShowCompareView(bool show);
  int SetCompareImage(CImage* image);
  CImageView* GetCompareView() const { return compareView.get(); }
  HWND GetCompareSplitter() const { return compareSplit ? compareSplit->m_hWnd : nullptr; }
  void GetSelectedIndices(std::vector<int>& indices) const;
  bool IsSavePromptEnabled() const;
  // Shows the folder of a path with the file as current item (the frame
  // interface's open-path operation); false when the folder cannot be listed.
  bool OpenPathInFolder(const wchar_t* path);
  void OpenPath(const wchar_t* path) override { OpenPathInFolder(path); }
  void UpdateCommandUI() {}
  void RefreshItemInfo() { UpdateTitle(); }
  void SelectFile(const wchar_t*) {}

  // CMessageFilter, CIdleHandler (viewer_filter.cpp).
  BOOL PreTranslateMessage(MSG* msg) override;
  BOOL OnIdle() override;

  // Item list and current item (viewer_items.cpp).
  void ShowFile(const wchar_t* path);
  void HideImageView();
  void CloseItems();
  void FitWindowToImage(CImage* image);
  int CurrentIndex() const { return currentIndex; }
  int CurrentPosition() const { return currentPosition; }
  // Waits for the folder-listing thread (printing, returning to the browser).
  void WaitForListing();

  // Title, zoom box, zoom slider and navigator (viewer_title.cpp).
  void UpdateTitle();
  std::wstring FormatTitle();
  void SyncZoomBox();
  void OnZoomBoxChange();
  void OnHScroll(LPARAM id);
  // The slider's 100 positions and the zoom factors they stand for.
  static double SliderPositionToZoom(int position);
  static int ZoomToSliderPosition(double zoom);
  // Shows and syncs the navigator (forced, or allowed and the picture does
  // not fit the view) or hides it.
  void UpdateNavigator(bool force);
  void KeepNavigatorInside();
  void OnViewNavigator();
  int FullScreenBarHeight() const;  // the player's full-screen control bar
  int StripHeight() const;

  // Navigation and zoom (viewer_commands.cpp).
  int NormalizePosition();
  void GoFirst();
  void GoNext();
  void GoLast();
  void GoPrevious();
  void GoRandom();
  void GetRequestedImageSize(int* width, int* height, double* factor);

  // Toolbar strip (viewer_toolbar.cpp).
  bool IsToolbarVisible() const;
  void RecalcLayout();
  void SetupToolbarButtons();
  void EnableBusyAnimation(bool on);
  bool IsImageLoading() const;

  // Command states (viewer_menus.cpp, viewer_frame.cpp).
  void UpdateCommandStates();
  void UIEnable(UINT id, bool enable);
  void UISetCheck(UINT id, bool check);
  bool IsCommandEnabled(UINT id) const;
  bool IsCommandChecked(UINT id) const;
  bool IsFocusInFrame() const;
  void SetCursorVisible(bool visible);

  // The confirmation bar, save and undo (viewer_editing.cpp). Layout codes:
  // 1 OK and Cancel, 3 the marquee's, 4 Save and Discard, others none.
  void ShowConfirmButtons(int layout);
  void SetConfirmLayout(ConfirmLayout layout);
  // Save and Discard while the shown picture is modified, else none.
  void ShowEditedLayout();
  ConfirmLayout GetConfirmLayout() const { return confirmLayout; }
  void OnEditUndo();
  void OnFileSave();
  void OnFileSaveAs();
  void OnDiscardEdits();
  // The image menu's pixel commands (rotate, flip, colour, size).
  void OnImageEdit(UINT id);
  // The marquee and the crop.
  void OnMarqueeCommand(UINT id);
  void OnMarqueeOptionsButton();
  void OnCropImage();
  void OnCropToNewFile();
  // Before the viewer leaves an edited picture: true when it may go on
  // (saved, not to be saved, nothing to save), false to stay.
  bool PromptSaveImage();

  // The context menu (viewer_context_menu.cpp): WM_CONTEXTMENU, lParam the
  // screen point; BuildContextMenu fills the popup for the present state.
  LRESULT OnContextMenu(LPARAM position);
  void BuildContextMenu(HMENU menu);

  // Sort and filter commands (viewer_sort_filter.cpp): 266 to 272 and 273
  // to 279; other ids do nothing.
  void OnSortCommand(UINT id);
  void OnFilterCommand(UINT id);
  // 163 and 61440 to 61450: the shown file in an external editor
  // (viewer_shared_commands.cpp); 209 (Ctrl+Tab): the next window.
  void OnEditWithEditor(UINT id);
  void OnSwitchWindow();
  void ReloadKeepingCurrent(CItems* list);
  // File, page and window commands (viewer_file_commands.cpp).
  bool OnFileCommand(UINT id);
  void OnPrint();
  // Opens the browser at the current item (its home folder without a list)
  // and closes the viewer.
  void ReturnToBrowser();
  void OnRename();
  void OnOpenNewViewer();
  void OnGoToPage();
  bool OnMouseWheel(WPARAM wParam);
  void OnFrameKeyDown(WPARAM key);
  std::wstring CurrentPath();
  // Seam: the go-to-page dialog (page counted from 1); false when cancelled.
  static bool (*goToPageRunner)(HWND owner, int* page, int pageCount);

  // Full screen and the slide show (viewer_filter.cpp).
  void SetCursorTimer(bool on);
  void StartSlideShow();
  void StopSlideShow();

  // State read by the tests and the other parts of the viewer.
  HWND m_hWnd = nullptr;
  CImageView imageView;
  CVideoView playerView;  // the pane of video and audio items
  CSkinButton buttons[kViewerButtonCount];
  CSkinSlider zoomSlider;
  CDoubleEdit zoomBox;
  CSkinImageStrip busyAnimation;
  CNetvigatorCtrl navigator;
  HACCEL accelerators = nullptr;
  HMENU popups[8] = {};
  bool layoutEnabled = true;
  bool toolbarPoppedUp = true;
  bool slideShowRunning = false;
  int slideOrder = 0;      // 0 forward, 1 backward, 2 random
  int slideInterval = 0;   // timer 1's period, ms
  bool slideLoop = false;  // start again at the other end
  bool fullScreenBySlideShow = false;  // stopping the show leaves full screen
  bool contextMenuOpen = false;
  // Whether the player view is playing media: a playing item holds the
  // slide show until it ends. The player view plays nothing yet; tests
  // answer for it.
  std::function<bool()> playerPlaying;
  int direction = 0;  // 0 forward, 1 backward
  int nextRandomPosition = -1;
  bool zoomCommandRunning = false;
  bool cursorShown = true;
  std::vector<int> separators;
  int actionButtonStart = 0;
  int busyRightEdge = -1;
  HWND tooltip = nullptr;
  HFONT fonts[2] = {};
  HWND clientPane = nullptr;

 private:
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  static DWORD WINAPI ListFolderThread(void* frame);

  // Creation and teardown (viewer_frame.cpp).
  LRESULT OnCreate();
  void OnDestroy();
  void OnActivate(WPARAM wParam);
  void OnSizing(WPARAM edge, RECT* rect);
  void OnOptionsChanged(WPARAM what);
  void OnSize(WPARAM type);
  bool OnAppCommand(LPARAM lParam);
  bool OnCommand(UINT id, UINT code);
  // Sort and filter, editors, languages and skins, window and help.
  bool OnFramesSharedCommand(UINT id);
  bool OnNotify(NMHDR* header, LRESULT& result);
  void RegisterCommandStates();
  void BuildAccelerators(std::vector<ACCEL>& table);

  // Items (viewer_items.cpp).
  void OnItemsChanged(const CItemsChangeInfo* info);
  void OnDeviceChange(WPARAM event, LPARAM header);
  void OnRefresh();
  void OnDecodeMessage(UINT message);
  bool IsShowingPicture() const;
  void PlayInPlayerView(const wchar_t* path);

  // Commands (viewer_commands.cpp).
  void OnNavigate(UINT id);
  void OnZoomCommand(UINT id);
  bool OnCopyImage();
  void OnMarqueeButton(UINT id);
  void OnViewDoubleClick();
  void OnViewLayoutChanged();
  void OnEscape();

  // Timers, full screen and the slide show (viewer_filter.cpp).
  void OnTimer(UINT_PTR id);
  void OnSlideTimer();
  void OnAutoHideTimer();
  void OnFullScreenMouseMove(HWND pane, LPARAM position);
  void OnViewActivate();
  void OnSlideShow();
  void OnOptions();

  // Toolbar (viewer_toolbar.cpp).
  void PlaceZoomBox(RECT* out, bool show);
  RECT BusyAnimationRect(const RECT& strip) const;
  void DrawToolbar(HDC dc, const RECT& paint);
  void OnPaint();
  void OnToolbarButton(UINT id);
  void OnBusyTimer();
  void ShowTooltip(const wchar_t* text);
  void HideTooltip();
  void RelayToolbarMouse(MSG* msg);

  // Menus (viewer_menus.cpp).
  void FillPopups();

  // The navigator (viewer_title.cpp).
  void SetNavigatorView();
  static void OnNavigatorDrag(void* frame);

  // Confirmation bar (viewer_editing.cpp).
  ConfirmButtons ConfirmBar();
  void PlaceConfirmBar();
  void OnClose();

  CItems* items = nullptr;  // one reference
  std::atomic<int> viewableCount{0};
  std::atomic<int> currentIndex{-1};
  std::atomic<int> currentPosition{-1};
  wchar_t pendingPath[MAX_PATH] = {};
  HANDLE listingThread = nullptr;
  std::atomic<bool> stopListing{false};
  std::vector<UINT> registeredCommands;
  std::vector<std::pair<UINT, int>> commandStates;  // bit 1 disabled, bit 2 checked
  CSkinButton* fullScreenButton = nullptr;          // owned by the skinned window
  std::unique_ptr<CSplitterXWindow> compareSplit;
  std::unique_ptr<CImageView> compareView;
  ConfirmLayout confirmLayout = ConfirmLayout::kNone;
  wchar_t playerFile[MAX_PATH] = {};  // the file the player view shows
};

// The skin's button record of that name (its index), -1 when none. Named
// apart from the skin tests' helper of the same job: a test program links both.
int ViewerSkinButtonIndex(const char* name);
constexpr int kViewerZoomSliderIndex = 3;  // "VIEWER_ZOOM_SLIDER"

// The frame factory's viewer.
CFrameBase* NewViewerFrame();
