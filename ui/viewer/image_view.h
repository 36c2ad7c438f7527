// CImageView: the picture control of the viewer window, the browser's
// preview and the other picture panes. It shows one page or animation frame
// of one CImage at a zoom, centred or scrolled, paints it while a decoder
// thread still fills it (the cached thumbnail or, for a big JPEG, a quick
// eighth-size decode first, then the rows as they arrive), steps pages and animation frames, scrolls by hand, keys and scroll
// messages, and keeps an optional marquee selection in image coordinates.
//
// References: the view holds one reference on each of the shown, previous,
// preload and undo pictures and gives every picture it drops back with
// CApplication::ReleaseImage.
//
// Threads: everything runs on the user-interface thread except QueueRepaint
// (any thread, under the view lock) and the decoder's rows-ready count
// (m_rowsReady, written by the application's decode callback). The shown
// image and frame index change under the application's image-view lock, and
// every drawing of image rows holds the image's own lock.
//
// Layout: image_view.cpp (object, images, message map), image_view_layout.cpp
// (zoom and scrolling), image_view_paint.cpp (painting, progressive display,
// pages, animation), image_view_input.cpp (mouse and keys),
// image_view_marquee.cpp (the marquee).
#pragma once

#include <windows.h>

#include <memory>

#include "app/pictures/image_cache.h"
#include "atl/atl_handles.h"
#include "ui/skin/skin_ctrl.h"

class CImage;

// Notification codes the view sends its parent (WM_NOTIFY, idFrom = its id).
enum ImageViewNotify {
  kViewLayoutChanged = 1,
  kViewFrameComplete = 2,
  kViewScrolled = 3,
  kViewDoubleClick = -3,  // NM_DBLCLK
  kViewButtonDown = -98,
  kViewButtonUp = -97,
};

// Zoom modes.
enum ImageZoomMode {
  kZoomCustom = 0,
  kZoomActualSize = 1,
  kZoomFitOnScreen = 2,
  kZoomFitWidth = 3,
  kZoomShrinkToFit = 4,
  kZoomEnlargeToFit = 5,
};

// View flags (SetViewFlags).
enum ImageViewFlag {
  kViewPopupPreview = 1,  // top-left, no background, parent shown when ready
  kViewShadowFrame = 2,   // the skin's shadow frame around shrunk pictures
  kViewMarqueeNoSnap = 4, // a moved marquee does not snap to the edges
};

// Messages the view takes.
constexpr UINT WM_VIEW_BEGINPREVIEW = WM_USER + 102;
constexpr UINT WM_VIEW_ENDPREVIEW = WM_USER + 103;
// QueueRepaint on another thread asks the view's own thread for timer 3.
constexpr UINT WM_VIEW_STARTREPAINT = WM_USER + 121;
// The draft of a big JPEG (lParam) is decoded (image_view_draft.cpp).
constexpr UINT WM_VIEW_DRAFT = WM_USER + 122;
// The command a double click inside the marquee sends ("ID_IMAGE_CROP").
constexpr UINT kCmdImageCrop = 348;

// Timers of the view's window.
enum ImageViewTimer : UINT_PTR { kTimerAnimation = 1, kTimerRows = 2, kTimerRepaint = 3, kTimerAnts = 4 };

// How the view starts and stops its timers: SetTimer/KillTimer unless a test
// drives them (period 0 kills).
using ViewTimerHook = void (*)(HWND window, UINT_PTR id, UINT period);
ViewTimerHook SetViewTimerHook(ViewTimerHook hook);
// Starts (period > 0) or stops (0) a timer of a viewer window; the image
// view and the viewer window both go through it.
void SetViewerTimer(HWND window, UINT_PTR id, UINT period);

// The zoom limits (the viewer's zoom box uses the same range).
constexpr double kMinZoom = 0.01;
constexpr double kMaxZoom = 32.0;

// The layout arithmetic, free of windows: the zoom a mode gives a picture of
// nw x nh in an area of aw x ah (`current` for mode 0).
double ComputeFitZoomFor(int mode, double current, int aw, int ah, int nw, int nh);
// The next step in and out from a zoom (snapping to 1.0 in [0.9, 1.1)).
double ZoomInStep(double zoom);
double ZoomOutStep(double zoom, int nw, int nh);

class CImageView : public CSkinCtrl, public CImageViewBase {
 public:
  CImageView();
  ~CImageView() override;
  CImageView(const CImageView&) = delete;
  CImageView& operator=(const CImageView&) = delete;

  // Creates the window ("ImageWindow") as a child with a control id.
  HWND Create(HWND parent, const RECT& rect, DWORD style, UINT id);

  // CSkinCtrl.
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
  bool ProcessWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result,
                            DWORD mapId) override;

  // CImageViewBase: any thread.
  void QueueRepaint(const RECT& rect) override;

  // Images (each handed over with one reference).
  void SetImage(CImage* image, bool keepPrevious, bool keepZoom);
  CImage* GetImage() const { return m_image; }
  CImage* GetDisplayedFrame() const;
  void ReplaceImage(CImage* image);
  void ClearDisplay(bool keepMarquee);
  void AttachImage(CImage* image, bool keepMarquee);
  void SetUndoImage(CImage* image);
  CImage* TakeUndoImage();
  void ClearUndoImage();
  bool HasUndoImage() const { return undoImage != nullptr; }
  // The preload slot: the picture shown next, decoded in advance.
  void SetPreloadImage(CImage* image);
  CImage* TakePreloadImage();
  CImage* PreloadImage() const { return preloadImage; }
  CImage* PreviousImage() const { return previousImage; }
  // During an edit's live preview: the picture held aside (the dialog's
  // source) while the view shows its copy.
  CImage* EditSource() const { return editOriginal; }
  // The eighth-size decode shown while a big JPEG decodes (null when none).
  CImage* DraftImage() const { return draftImage.get(); }
  // Whether the real decoder of the picture is held back for its draft.
  bool HoldsDecoder() const;

  // Zoom and scrolling (image_view_layout.cpp).
  void SetZoom(int mode, double factor, const POINT* center);
  void SetZoomFactor(double factor) { SetZoom(kZoomCustom, factor, nullptr); }
  void ZoomActualSize() { SetZoom(kZoomActualSize, 1.0, nullptr); }
  void ZoomFitOnScreen() { SetZoom(kZoomFitOnScreen, 1.0, nullptr); }
  void ZoomFitWidth() { SetZoom(kZoomFitWidth, 1.0, nullptr); }
  void ZoomShrinkToFit() { SetZoom(kZoomShrinkToFit, 1.0, nullptr); }
  void ZoomEnlargeToFit() { SetZoom(kZoomEnlargeToFit, 1.0, nullptr); }
  void ZoomToHundredPercent() { SetZoom(kZoomCustom, 1.0, nullptr); }
  void ZoomIn();
  void ZoomOut();
  void GetZoom(int* width, int* height, double* factor) const;
  double ComputeFitZoom(CImage* image, int mode) const;
  void ScrollTo(int x, int y, bool notify);
  void ScrollBy(int dx, int dy);
  void ImageToClient(POINT& point) const;
  void ClientToImage(POINT& point) const;

  // Painting (image_view_paint.cpp).
  void UpdateDisplay(bool forceRender);
  int SetViewFlags(int flags, int mask);
  void SetBackgroundColor(COLORREF colour, bool redraw);
  void SetFrameIndex(int index);
  void NextFrame(bool wrap);
  void PreviousFrame(bool wrap);
  void StartAnimation();
  void StopAnimation();
  void FlushRepaint();
  void ShowParentWhenLoaded();
  // Display updates off: neither layout nor painting (the owner resizes).
  void EnableUpdates(bool on) { updatesOn = on; }
  // Set by the frames' studio command as by the marquee: Page Down then
  // scrolls the view itself.
  void SetStudioFlag() { marqueeUsed = true; }
  bool StudioFlag() const { return marqueeUsed; }

  // Marquee (image_view_marquee.cpp).
  void EnableMarquee(bool enable, const POINT* topLeft = nullptr, const POINT* bottomRight = nullptr);
  bool IsMarqueeEnabled() const { return marqueeOn; }
  bool HasMarquee() const;
  void SetMarqueeRect(int left, int top, int right, int bottom, bool constrain);
  void SetMarqueeAspect(bool constrain, int aspectX, int aspectY);
  bool IsMarqueeConstrained() const { return marqueeConstrain; }
  int MarqueeAspectX() const { return marqueeAspectX; }
  int MarqueeAspectY() const { return marqueeAspectY; }
  void MoveMarquee(int left, int top, int width, int height);
  void ClearMarquee();
  void EraseMarquee(bool update);
  // The hit code of an image point (0 inside, 1-8 edges and corners, 9 none).
  int HitTestMarquee(POINT point) const;

  // State the owners read and set directly.
  HWND notifyWindow = nullptr;
  COLORREF background = 0;
  int zoomMode = kZoomActualSize;
  double zoom = 1.0;
  RECT marquee{};
  bool marqueeOn = false;
  bool handDragging = false;
  int viewFlags = 0;

  // Layout results (read by the owners and the tests).
  int displayWidth = 0, displayHeight = 0;
  int scrollX = 0, scrollY = 0;
  int maxScrollX = 0, maxScrollY = 0;
  int offsetX = 0, offsetY = 0;
  RECT client{};
  bool scrollable = false;
  bool painted = false;
  bool animating = false;
  bool keepZoom = false;
  int anchorX = -1, anchorY = -1;
  // Rows of the current frame already on screen (progressive display).
  int rowsDrawn = 0;

 private:
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  void StartTimer(UINT_PTR id, UINT period);
  void StopTimer(UINT_PTR id);
  void Notify(int code);
  void SetDisplayedImage(CImage* image);
  void ReleaseSlot(CImage*& slot);
  void OnDestroy();

  // Layout.
  void CalcLayout(int bw, int bh, int nw, int nh);
  void SetMapping(HDC dc, int bw, int bh) const;
  static void ResetMapping(HDC dc);
  bool FrameSizes(CImage* frame, int* bw, int* bh, int* nw, int* nh) const;

  // Painting.
  void OnPaint();
  void DrawImage(HDC dc, CImage* frame, const RECT& clip);
  void DrawScaledBitmap(HDC dc, CImage* image, const RECT& picture, const RECT& clip);
  void FillBackground(CImage* frame, HDC dc);
  bool DrawCachedThumbnail(HDC dc, CImage* frame);
  // The draft (image_view_draft.cpp).
  void StartDraft(CImage* image);
  void StopDraft(bool wait);
  void OnDraftReady(const CImage* which);
  // Whether rows wait for the draft still under way; a draft the real rows
  // come before (or have already covered) gives way here.
  bool DraftPending();
  bool DraftWanted(CImage* frame) const;
  void OpenDecoderGate();
  bool DrawDraft(HDC dc, CImage* frame, const RECT& clip);
  void DrawRows(int first, int count, bool notify);
  void OnRowsTimer();
  void OnAnimationTimer();
  void OnDecodeMessage(UINT message);
  void BeginEditPreview();
  void EndEditPreview(bool keep);
  void FreeRenderCache();
  void BuildRenderCache();
  CImage* FitSurface(int width, int height);
  void FreeFitSurface();
  int StretchModeFor(int bw, int bh) const;
  static bool IsMetafile(CImage* image);

  // Input.
  void OnLButtonDown();
  void OnLButtonDblClk();
  void OnKeyDown(WPARAM key, LPARAM lParam);
  void OnScroll(int bar, int code);
  bool OnSetCursor();
  void HandDrag();
  void ArrowScroll(WPARAM firstKey);

  // Marquee.
  void DrawMarquee();
  void ShadeOutsideMarquee();
  void BuildMarqueeMask();
  void FreeMarqueeMask();
  void BlitMarqueeMask(HDC dc, int phase);
  void DrawMarqueeAnts();
  void RedrawMarqueeCache();
  void InvalidateMarqueeArea();
  void DragNewMarquee(POINT start);
  void DragMarquee(int hit, POINT start);
  void NudgeMarquee(WPARAM key);
  void OnAntsTimer();

  HDC windowDC = nullptr;
  CImage* editOriginal = nullptr;
  CImage* renderCache = nullptr;
  // A scaled picture that fits the client, rendered outside marquee mode:
  // the client-sized bitmap is kept while the client size holds (a new
  // picture is rendered into the same bitmap), and while the frame and its
  // layout hold a repaint copies it instead of stretching the picture again.
  // Anything that changes the pixels (a new picture, the repaint queue)
  // drops the content.
  struct FitLayout {
    CImage* frame = nullptr;
    int frameIndex = 0, clientWidth = 0, clientHeight = 0;
    int offsetX = 0, offsetY = 0, displayWidth = 0, displayHeight = 0, scrollX = 0, scrollY = 0;
    int viewFlags = 0, zoomMode = 0;
    COLORREF background = 0;
    bool halftone = false;
    bool operator==(const FitLayout&) const = default;
  };
  FitLayout CurrentFitLayout(CImage* frame) const;
  CImage* fitSurface = nullptr;
  FitLayout fitLayout;
  bool fitValid = false;
  HDC maskDC = nullptr;
  HGDIOBJ maskOld = nullptr;
  int antsPhase = 0;
  int antsDrawnPhase = -1;
  bool antsTimerOn = false;
  bool marqueeConstrain = false;
  int marqueeAspectX = 0, marqueeAspectY = 0;
  bool marqueeUsed = false;  // Page Down scrolls once marquee mode was on
  RECT dirty{};
  ATL::CComAutoCriticalSection viewLock;
  CImage* previousImage = nullptr;
  CImage* preloadImage = nullptr;
  CImage* undoImage = nullptr;
  std::shared_ptr<CImage> draftImage;  // shared with its decoding thread
  HANDLE draftThread = nullptr;
  ATL::CHandle decoderGate;  // m_decoderGate's event
  bool updatesOn = true;
  UINT controlId = 0;
};
