// CImageView: the object, the images it holds and its message map.
#include "ui/viewer/image_view.h"

#include <commctrl.h>

#include "app/application.h"
#include "imaging/image.h"

namespace {
const wchar_t kClassName[] = L"ImageWindow";
ViewTimerHook g_timerHook = nullptr;

// Registers the class on the first call only. The atom is kept for the life of the process, so
// `proc` is ignored later, and a failed registration (0) is not tried again: Create then keeps
// returning null.
ATOM RegisterViewClass(WNDPROC proc) {
  static const ATOM atom = [proc] {
    WNDCLASSW wc = {};
    wc.style = CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS | CS_OWNDC;
    wc.lpfnWndProc = proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = kClassName;
    return RegisterClassW(&wc);
  }();
  return atom;
}
}  // namespace

ViewTimerHook SetViewTimerHook(ViewTimerHook hook) {
  ViewTimerHook old = g_timerHook;
  g_timerHook = hook;
  return old;
}

CImageView::CImageView() = default;

CImageView::~CImageView() {
  // The window goes first, while the object is still whole: WM_DESTROY runs OnDestroy, which gives
  // the pictures back.
  if (m_hWnd && IsWindow(m_hWnd)) DestroyWindow(m_hWnd);
  FreeMarqueeMask();
  FreeRenderCache();
  FreeFitSurface();
  StopDraft(true);
}

HWND CImageView::Create(HWND parent, const RECT& rect, DWORD style, UINT id) {
  if (!RegisterViewClass(WindowProc)) return nullptr;
  controlId = id;
  // `this` travels as the creation parameter. WindowProc stores the handle at WM_NCCREATE, so
  // m_hWnd is already valid in WM_CREATE and the return value is not needed.
  CreateWindowExW(0, kClassName, L"", style, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
                  parent, reinterpret_cast<HMENU>(UINT_PTR(id)), GetModuleHandleW(nullptr), this);
  return m_hWnd;
}

LRESULT CALLBACK CImageView::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* view = reinterpret_cast<CImageView*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (message == WM_NCCREATE) {
    view = static_cast<CImageView*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
    SetWindowLongPtrW(window, GWLP_USERDATA, LONG_PTR(view));
    view->m_hWnd = window;
  }
  // Messages that arrive before WM_NCCREATE find no view and get the default handling.
  if (view) {
    LRESULT result = 0;
    if (view->ProcessWindowMessage(window, message, wParam, lParam, result, 0)) return result;
    // The window's last message: unlinking both sides here keeps the destructor from destroying
    // the window a second time.
    if (message == WM_NCDESTROY) {
      SetWindowLongPtrW(window, GWLP_USERDATA, 0);
      view->m_hWnd = nullptr;
    }
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

void SetViewerTimer(HWND window, UINT_PTR id, UINT period) {
  if (!window) return;
  // A hook replaces the system timers wholly; it sees a stop as period 0.
  if (g_timerHook) {
    g_timerHook(window, id, period);
  } else if (period) {
    SetTimer(window, id, period, nullptr);
  } else {
    KillTimer(window, id);
  }
}

void CImageView::StartTimer(UINT_PTR id, UINT period) { SetViewerTimer(m_hWnd, id, period); }

void CImageView::StopTimer(UINT_PTR id) { SetViewerTimer(m_hWnd, id, 0); }

void CImageView::Notify(int code) {
  HWND parent = m_hWnd ? GetParent(m_hWnd) : nullptr;
  if (!parent) return;
  NMMOUSE record = {};
  record.hdr.idFrom = controlId;
  record.hdr.code = UINT(code);
  // Other codes leave hwndFrom null, so a parent tells the sender by idFrom.
  if (code == kViewLayoutChanged) record.hdr.hwndFrom = m_hWnd;
  SendMessageW(parent, WM_NOTIFY, controlId, LPARAM(&record));
}

// ---------------------------------------------------------------------------
// CSkinCtrl

void CImageView::SetBounds(const RECT& rect) {
  if (m_hWnd) {
    SetWindowPos(m_hWnd, nullptr, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
  }
}

void CImageView::GetBounds(RECT* rect) {
  // These are screen coordinates, while SetBounds takes the parent's client coordinates for a
  // child window. Without a window the rectangle is left untouched.
  if (m_hWnd) GetWindowRect(m_hWnd, rect);
}

void CImageView::Focus(bool set) {
  if (set && m_hWnd) SetFocus(m_hWnd);
}

bool CImageView::ApplySkinColors(COLORREF colour) {
  if (colour != background) background = colour;
  if (m_hWnd) {
    InvalidateRect(m_hWnd, nullptr, TRUE);
    UpdateWindow(m_hWnd);
  }
  return true;
}

void CImageView::ReloadTexts() {
  if (m_hWnd) {
    InvalidateRect(m_hWnd, nullptr, TRUE);
    UpdateWindow(m_hWnd);
  }
}

// ---------------------------------------------------------------------------
// Images

CImage* CImageView::GetDisplayedFrame() const { return m_image ? m_image->GetFrame(m_frameIndex) : nullptr; }

void CImageView::SetDisplayedImage(CImage* image) {
  CImage* old = m_image;
  // Holding the old picture's lock waits for any drawing of its rows to end. The order is picture
  // lock first, then registry lock; taking them the other way round elsewhere could deadlock. No
  // reference changes hands here, so the caller must still release the old picture.
  if (old) EnterCriticalSection(&old->lock);
  {
    // The decoder's notices read the view's image under the registry lock.
    CriticalSectionLock hold(theApp.ImageViewLock());
    m_image = image;
    m_firstRow = 0;
    m_rowsReady = 0;
  }
  rowsDrawn = 0;
  // The fitted bitmap still shows the old picture.
  fitValid = false;
  if (old) LeaveCriticalSection(&old->lock);
}

void CImageView::ReleaseSlot(CImage*& slot) {
  CImage* image = slot;
  // Emptied before the release, so the slot does not keep a pointer to a picture already given
  // back.
  slot = nullptr;
  if (image) theApp.ReleaseImage(image);
}

void CImageView::SetImage(CImage* image, bool keepPrevious, bool keepZoomFlag) {
  // The view already holds a reference to this picture, so the one handed over is surplus.
  // Display, zoom and the other slots stay as they are, and both flags are ignored.
  if (image && image == m_image) {
    theApp.ReleaseImage(image);
    return;
  }
  // Kept in a local because ClearDisplay drops the view's pointer without releasing the picture.
  CImage* old = m_image;
  if (!image) {
    ClearDisplay(false);
    UpdateDisplay(false);
    FreeFitSurface();  // an empty view holds no client-sized bitmap
    ReleaseSlot(old);
    ReleaseSlot(preloadImage);
    ReleaseSlot(previousImage);
    return;
  }
  SetDisplayedImage(nullptr);
  // An unfinished or edited picture is not kept as the previous one: `old` becomes null, and with
  // keepPrevious the slot then stays empty.
  if (old && (!old->complete || old->modified)) {
    theApp.ReleaseImage(old);
    old = nullptr;
  }
  // A caller that wants to show the preloaded picture with the slot's own reference has to fetch
  // it with TakePreloadImage first.
  ReleaseSlot(preloadImage);
  ReleaseSlot(previousImage);

  // Saved now because ClearDisplay(false) sets the scroll position to 0.
  int savedX = scrollX, savedY = scrollY;
  double savedZoom = zoom;
  ClearDisplay(false);
  AttachImage(image, false);
  // A decode that failed before the picture was ours told no view: the
  // owner hears of it all the same.
  if (m_hWnd && !image->loading && !image->ready && !image->cancelled) SendNotifyMessageW(m_hWnd, WM_IMAGEFAILED, 0, 0);
  // Has to follow AttachImage, whose ClearDisplay would cancel a draft started earlier.
  StartDraft(image);
  keepZoom = keepZoomFlag;
  if (keepZoom) {
    scrollX = savedX;
    scrollY = savedY;
    zoom = savedZoom;
  }
  UpdateDisplay(true);
  // Called for its side effect, with the result unused: now that the layout is known, it drops a
  // draft the window does not need.
  DraftPending();  // a picture whose size is known may need no draft
  if (keepPrevious) {
    previousImage = old;
  } else if (old) {
    theApp.ReleaseImage(old);
  }
}

void CImageView::ReplaceImage(CImage* image) {
  CImage* old = m_image;
  // Passing true keeps the marquee and the scroll position for the new picture. Unlike SetImage,
  // this leaves the preload, previous and undo slots alone.
  ClearDisplay(true);
  if (old) theApp.ReleaseImage(old);
  AttachImage(image, true);
  UpdateDisplay(false);
}

void CImageView::AttachImage(CImage* image, bool keepMarquee) {
  ClearDisplay(keepMarquee);
  SetDisplayedImage(image);
  {
    CriticalSectionLock hold(theApp.ImageViewLock());
    m_frameIndex = 0;
  }
  // Only a wholly decoded picture starts its animation here.
  if (image && image->complete) StartAnimation();
}

void CImageView::ClearDisplay(bool keepMarquee) {
  if (!keepMarquee) EnableMarquee(false);
  painted = false;
  StopTimer(kTimerAnimation);
  animating = false;
  // Takes the picture off the view without releasing it: a caller must have saved m_image
  // beforehand, as SetImage and ReplaceImage do, or the reference is lost.
  SetDisplayedImage(nullptr);
  // Cancels the draft but does not wait for its thread, so switching pictures is not held up.
  StopDraft(false);
  if (!keepMarquee) scrollX = scrollY = 0;
  displayWidth = displayHeight = 0;
  {
    CriticalSectionLock hold(theApp.ImageViewLock());
    m_frameIndex = 0;
  }
  scrollable = false;
  offsetX = offsetY = 0;
}

void CImageView::SetUndoImage(CImage* image) {
  ReleaseSlot(undoImage);
  undoImage = image;
}

CImage* CImageView::TakeUndoImage() {
  // The reference passes to the caller, who must release the picture or hand it on.
  CImage* image = undoImage;
  undoImage = nullptr;
  return image;
}

void CImageView::ClearUndoImage() { ReleaseSlot(undoImage); }

void CImageView::SetPreloadImage(CImage* image) {
  // Null just empties the slot.
  ReleaseSlot(preloadImage);
  preloadImage = image;
}

CImage* CImageView::TakePreloadImage() {
  CImage* image = preloadImage;
  preloadImage = nullptr;
  return image;
}

void CImageView::OnDestroy() {
  painted = false;
  StopTimer(kTimerRows);
  StopTimer(kTimerAnimation);
  StopTimer(kTimerRepaint);
  StopTimer(kTimerAnts);
  antsTimerOn = false;
  animating = false;
  // The same order as elsewhere: remember the picture, take it off the view, then release it.
  CImage* image = m_image;
  SetDisplayedImage(nullptr);
  // Waits until the draft thread has ended, since that thread posts its result to this window.
  StopDraft(true);
  ReleaseSlot(image);
  ReleaseSlot(editOriginal);
  ReleaseSlot(preloadImage);
  ReleaseSlot(previousImage);
  ReleaseSlot(undoImage);
  FreeRenderCache();
  FreeFitSurface();
  FreeMarqueeMask();
  displayWidth = displayHeight = 0;
  {
    CriticalSectionLock hold(theApp.ImageViewLock());
    m_frameIndex = 0;
  }
  offsetX = offsetY = 0;
  scrollable = false;
}

// ---------------------------------------------------------------------------
// Message map

bool CImageView::ProcessWindowMessage(HWND, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result, DWORD) {
  // Returning true ends the message with `result`; false lets WindowProc go on to the default
  // handling. WM_NCDESTROY must stay unhandled here, or WindowProc would skip its unlinking.
  result = 0;
  switch (message) {
    case WM_CREATE:
      painted = false;
      rowsDrawn = 0;
      windowDC = GetDC(m_hWnd);  // CS_OWNDC: kept for the window's life
      return true;
    case WM_DESTROY:
      OnDestroy();
      return true;
    case WM_PAINT:
      OnPaint();
      return true;
    case WM_KEYDOWN:
      OnKeyDown(wParam, lParam);
      return true;
    case WM_CHAR:
      return true;
    case WM_SETCURSOR:
      if (OnSetCursor()) {
        result = TRUE;
        return true;
      }
      // The default handling then sets the class's arrow or the parent's cursor.
      return false;
    case WM_ERASEBKGND:
      // Claims the background as erased, which avoids a flash of it before WM_PAINT draws.
      result = 1;
      return true;
    case WM_TIMER:
      switch (wParam) {
        case kTimerAnimation:
          OnAnimationTimer();
          break;
        case kTimerRows:
          OnRowsTimer();
          break;
        case kTimerRepaint:
          FlushRepaint();
          {
            // Another thread may have queued a rectangle since the flush, so the test is made
            // under the lock; the timer runs on while anything is waiting.
            CriticalSectionLock hold(viewLock);
            if (IsRectEmpty(&dirty)) StopTimer(kTimerRepaint);
          }
          break;
        case kTimerAnts:
          OnAntsTimer();
          break;
        default:
          return false;
      }
      return true;
    case WM_SIZE:
      // Stored first, because the parent may read it while handling the notice. A client area of
      // 800 x 600 arrives as 0x02580320: low word 0x0320 = 800, high word 0x0258 = 600.
      client = {0, 0, LOWORD(lParam), HIWORD(lParam)};
      if (m_image) Notify(kViewLayoutChanged);
      UpdateDisplay(false);
      return true;
    case WM_LBUTTONDOWN:
      OnLButtonDown();
      return true;
    case WM_LBUTTONUP:
      Notify(kViewButtonUp);
      return true;
    case WM_LBUTTONDBLCLK:
      OnLButtonDblClk();
      return true;
    case WM_HSCROLL:
      OnScroll(SB_HORZ, LOWORD(wParam));
      return true;
    case WM_VSCROLL:
      OnScroll(SB_VERT, LOWORD(wParam));
      return true;
    case WM_VIEW_BEGINPREVIEW:
      BeginEditPreview();
      return true;
    case WM_VIEW_ENDPREVIEW:
      EndEditPreview(wParam != 0);
      return true;
    case WM_VIEW_STARTREPAINT:
      StartTimer(kTimerRepaint, 10);
      return true;
    case WM_VIEW_DRAFT:
      // The pointer serves only for comparison with the current draft. The picture it names may be
      // gone by now, so it must not be read through.
      OnDraftReady(reinterpret_cast<const CImage*>(lParam));
      return true;
    case WM_IMAGECREATED:
    case WM_IMAGEDECODED:
    case WM_IMAGEFAILED:
      OnDecodeMessage(message);
      return true;
    case WM_KEYUP:
      if (HWND parent = GetParent(m_hWnd)) result = SendMessageW(parent, WM_KEYUP, wParam, lParam);
      return true;
    case WM_COMMAND:
    case WM_NOTIFY:
    case WM_PARENTNOTIFY:
    case WM_DRAWITEM:
    case WM_MEASUREITEM:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORLISTBOX:
      // Notifications of child windows go on to the owner.
      if (HWND parent = GetParent(m_hWnd)) result = SendMessageW(parent, message, wParam, lParam);
      // The parent's answer goes back to the child; for the WM_CTLCOLOR messages it is the brush
      // to paint with. Without a parent it stays 0.
      return true;
    default:
      return false;
  }
}
