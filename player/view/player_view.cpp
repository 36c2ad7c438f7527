// The view's window: creation, the message map and the CSkinCtrl side.
#include "player_view.h"

#include <commctrl.h>
#include <windowsx.h>

#include "frame_capture.h"
#include "key_provider.h"
#include "player_shared.h"

namespace {

const wchar_t kClassName[] = L"QuillmartenVideoView";
const wchar_t kPictureClassName[] = L"QuillmartenVideoPicture";

VideoViewTimerHook g_timerHook = nullptr;

ATOM RegisterViewClass(WNDPROC proc) {
  // The static's initializer runs once, so the first call registers the class and later calls
  // return the same atom, whatever proc they pass.
  static const ATOM atom = [proc] {
    WNDCLASSW wc = {};
    // Windows sends WM_LBUTTONDBLCLK only to classes with this style.
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    wc.lpszClassName = kClassName;
    return RegisterClassW(&wc);
  }();
  return atom;
}

}  // namespace

// Returns the hook it replaces so a caller can put it back; null returns the view to SetTimer and
// KillTimer.
VideoViewTimerHook SetVideoViewTimerHook(VideoViewTimerHook hook) {
  VideoViewTimerHook old = g_timerHook;
  g_timerHook = hook;
  return old;
}

CVideoView::CVideoView() {
  seekSlider.notifyValue = kSeekSliderId;
  volumeSlider.notifyValue = kVolumeSliderId;
  volumeSlider.maximum = 100;
  volumeSlider.position = static_cast<uint64_t>(TheSharedPlayerAudio().volume.load());
}

CVideoView::~CVideoView() {
  // Destroying the window sends WM_DESTROY, and OnDestroy closes the media while the members still
  // exist. The teardown after it also covers a view that had no window.
  if (m_hWnd && IsWindow(m_hWnd)) DestroyWindow(m_hWnd);
  TearDownGraph();
}

HWND CVideoView::Create(HWND parent, DWORD style, UINT id) {
  RegisterViewClass(&CVideoView::WindowProc);
  // The returned handle is not needed: WindowProc stores it in m_hWnd at WM_NCCREATE, so handlers
  // that run inside this call, such as OnCreate, can already use it.
  CreateWindowExW(0, kClassName, L"", style, 0, 0, 0, 0, parent, reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)),
                  GetModuleHandleW(nullptr), this);
  return m_hWnd;
}

LRESULT CALLBACK CVideoView::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // Null for messages that arrive before WM_NCCREATE; those go straight to DefWindowProcW.
  auto* view = reinterpret_cast<CVideoView*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (message == WM_NCCREATE) {
    view = static_cast<CVideoView*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
    SetWindowLongPtrW(window, GWLP_USERDATA, LONG_PTR(view));
    view->m_hWnd = window;
    view->seekSlider.owner = window;
    view->volumeSlider.owner = window;
  }
  LRESULT result = 0;
  if (view && view->ProcessWindowMessage(window, message, wParam, lParam, result, 0)) return result;
  // The last message a window gets: the view drops the handle here, so its destructor will not
  // destroy the window again and later calls find m_hWnd null.
  if (message == WM_NCDESTROY && view) {
    SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    view->seekSlider.owner = nullptr;
    view->volumeSlider.owner = nullptr;
    view->m_hWnd = nullptr;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

bool CVideoView::ProcessWindowMessage(HWND, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result, DWORD) {
  // The number is assigned at run time by RegisterWindowMessageW, so it cannot be a case label
  // below.
  if (message == GraphNotifyMessage()) {
    result = OnGraphNotify();
    return true;
  }
  const POINT point = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
  switch (message) {
    case WM_PAINT:
      OnPaint(nullptr);
      return true;
    case WM_PRINTCLIENT:
      OnPaint(reinterpret_cast<HDC>(wParam));
      return true;
    case WM_CREATE:
      OnCreate();
      // False lets DefWindowProcW see the message as well; WM_DESTROY does the same.
      return false;
    case WM_SIZE:
      UpdateVideoLayout();
      return true;
    case WM_LBUTTONDOWN:
      mouseState = 0;
      return true;
    case WM_LBUTTONUP:
      OnLButtonUp(point);
      return true;
    case WM_LBUTTONDBLCLK:
      OnLButtonDblClk(point);
      return true;
    case WM_MOUSEMOVE:
      OnMouseMove(point);
      return true;
    case WM_NOTIFY: {
      const auto* header = reinterpret_cast<const NMHDR*>(lParam);
      // OnCreate gives each button its index as id, so 0..10 are buttons, while the slider ids 11
      // and 12 fail this test.
      if (header && header->code == NM_CLICK && header->idFrom < kBarButtonCount) {
        OnBarButtonClick(static_cast<UINT>(header->idFrom));
        return true;
      }
      return false;
    }
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case kCmdPlay: StartPlayback(); return true;
        case kCmdPause: PausePlayback(); return true;
        case kCmdPlayPause: {
          // The state is read once for both tests. A value that is none of the three, such as the
          // -1 UpdateVideoLayout checks for, leaves the command without effect.
          int state = QueryGraphState();
          if (state == State_Running) PausePlayback();
          else if (state == State_Stopped || state == State_Paused) StartPlayback();
          return true;
        }
        case kCmdStop: StopPlayback(); return true;
        case kCmdFrameStep: StepOneFrame(); return true;
        case kCmdRateDown: ChangeRate(-1); return true;
        case kCmdRateUp: ChangeRate(+1); return true;
        case kCmdAutoPlay: ToggleAutoPlay(); return true;
        case kCmdRepeat: ToggleRepeat(); return true;
        case kCmdMute: ToggleMute(); return true;
        case kCmdVolumeUp: VolumeUp(); return true;
        case kCmdVolumeDown: VolumeDown(); return true;
        case kCmdSaveFrame: SaveCurrentFrame(*this); return true;
        case kCmdSubtitleNext: NextSubtitle(); return true;
        case kCmdSubtitleShow: ShowSubtitles(!subtitlesShown); return true;
        default: return false;
      }
    case WM_TIMER:
      OnTimer(wParam);
      return true;
    case WM_HSCROLL:
      OnHScroll(lParam);
      return true;
    case WM_ERASEBKGND:
      // Reports the background as erased: OnPaint fills the update rectangle itself, and a
      // separate erase would flicker.
      result = 1;
      return true;
    case WM_DESTROY:
      OnDestroy();
      return false;
    default:
      return false;
  }
}

HWND CVideoView::PictureWindow() {
  // The window is kept for later graphs and made again if it has been destroyed.
  if (m_pictureWindow && IsWindow(m_pictureWindow)) return m_pictureWindow;
  static const ATOM atom = [] {
    WNDCLASSW wc = {};
    wc.lpfnWndProc = &CVideoView::PictureWindowProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    wc.lpszClassName = kPictureClassName;
    return RegisterClassW(&wc);
  }();
  // Starts without a size and hidden; UpdateVideoLayout places and shows it once there is a
  // presenter.
  m_pictureWindow = atom ? CreateWindowExW(0, kPictureClassName, L"", WS_CHILD | WS_CLIPSIBLINGS, 0, 0, 0, 0, m_hWnd,
                                           nullptr, GetModuleHandleW(nullptr), this)
                         : nullptr;
  return m_pictureWindow;
}

LRESULT CALLBACK CVideoView::PictureWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* view = reinterpret_cast<CVideoView*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  switch (message) {
    case WM_NCCREATE:
      SetWindowLongPtrW(window, GWLP_USERDATA,
                        LONG_PTR(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams));
      break;
    case WM_NCDESTROY:
      // The comparison keeps a dying window from clearing the handle of a newer one.
      if (view && view->m_pictureWindow == window) view->m_pictureWindow = nullptr;
      break;
    case WM_NCHITTEST:
      // Clicks, the cursor and the wheel belong to the view (DVD menus, the
      // full-screen cursor).
      return HTTRANSPARENT;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      // The pair draws nothing but validates the update region; without it Windows would keep
      // sending WM_PAINT. The presenter then draws the picture.
      BeginPaint(window, &ps);
      EndPaint(window, &ps);
      if (view && view->presenter) view->presenter->Paint(false);
      return 0;
    }
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

// Runs at WM_DESTROY, when m_hWnd and its child windows are still valid, so closing the media can
// still use them.
void CVideoView::OnDestroy() {
  CloseCurrentMedia();
  playlist.RemoveAll();
  seekSlider.SetPos(0);
  HideTooltip();
  if (WTL::CAppModule* module = WTL::AtlAppModule()) {
    // The message loop holds a pointer to this view from OnCreate; left there, it would be called
    // after the view is gone.
    if (WTL::CMessageLoop* loop = module->GetMessageLoop()) loop->RemoveMessageFilter(this);
  }
  if (font) DeleteObject(font);
  font = nullptr;
}

void CVideoView::SendCommand(UINT command) {
  // SendMessageW returns after the command has been carried out, and runs it on the window's own
  // thread.
  if (m_hWnd) SendMessageW(m_hWnd, WM_COMMAND, command, 0);
}

void CVideoView::StartTimers() {
  if (Headless || !m_hWnd) return;
  for (auto [id, period] : {std::pair<UINT_PTR, UINT>{kTimerSlider, 40}, {kTimerText, 500}}) {
    // A hook replaces the system timer entirely; StopTimers reports a kill to it as period 0.
    if (g_timerHook) g_timerHook(m_hWnd, id, period);
    else SetTimer(m_hWnd, id, period, nullptr);
  }
}

void CVideoView::StopTimers() {
  if (Headless || !m_hWnd) return;
  for (UINT_PTR id : {kTimerSlider, kTimerText}) {
    if (g_timerHook) g_timerHook(m_hWnd, id, 0);
    else KillTimer(m_hWnd, id);
  }
}

void CVideoView::SetBounds(const RECT& rect) {
  if (m_hWnd) MoveWindow(m_hWnd, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, TRUE);
}

void CVideoView::GetBounds(RECT* rect) {
  // The result is in screen coordinates; without a window the caller's rectangle stays as it was.
  if (m_hWnd) GetWindowRect(m_hWnd, rect);
}

void CVideoView::Focus(bool set) {
  if (set && m_hWnd) SetFocus(m_hWnd);
}

// The colour passed is not used: PaintControlBar reads the text colour from the current skin at
// each paint, so a repaint is enough.
bool CVideoView::ApplySkinColors(COLORREF) {
  if (m_hWnd) InvalidateRect(m_hWnd, nullptr, TRUE);
  return true;
}

void CVideoView::ReloadTexts() {
  if (m_hWnd) InvalidateRect(m_hWnd, nullptr, TRUE);
}
