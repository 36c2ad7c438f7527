// The view's window: creation, the message map and the CSkinCtrl side.
#include "player_view.h"

#include "key_provider.h"
#include "player_shared.h"
#include <evcode.h>

namespace {

const wchar_t kClassName[] = L"QuillmartenVideoView";

VideoViewTimerHook g_timerHook = nullptr;

ATOM RegisterViewClass(WNDPROC proc) {
  static const ATOM atom = [proc] {
    WNDCLASSW wc = {};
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
  if (m_hWnd && IsWindow(m_hWnd)) DestroyWindow(m_hWnd);
  TearDownGraph();
}

HWND CVideoView::Create(HWND parent, DWORD style, UINT id) {
  RegisterViewClass(&CVideoView::WindowProc);
  CreateWindowExW(0, kClassName, L"", style, 0, 0, 0, 0, parent, reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)),
                  GetModuleHandleW(nullptr), this);
  return m_hWnd;
}

LRESULT CALLBACK CVideoView::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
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
  if (message == WM_NCDESTROY && view) {
    SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    view->seekSlider.owner = nullptr;
    view->volumeSlider.owner = nullptr;
    view->m_hWnd = nullptr;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

bool CVideoView::ProcessWindowMessage(HWND, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result, DWORD) {
  if (message == GraphNotifyMessage()) {
    OnGraphNotify();
    return true;
  }
  switch (message) {
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case kCmdPlay: StartPlayback(); return true;
        case kCmdPause: PausePlayback(); return true;
        case kCmdPlayPause: {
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
        default: return false;  // 522 (saving the frame) comes with frame capture
      }
    case WM_TIMER:
      OnTimer(wParam);
      return true;
    case WM_HSCROLL:
      OnHScroll(lParam);
      return true;
    case WM_ERASEBKGND:
      result = 1;
      return false;
    case WM_DESTROY:
      OnDestroy();
      return false;
    default:
      return false;
  }
}

void CVideoView::OnDestroy() {
  CloseCurrentMedia();
  playlist.RemoveAll();
  seekSlider.SetPos(0);
}

void CVideoView::SendCommand(UINT command) {
  if (m_hWnd) SendMessageW(m_hWnd, WM_COMMAND, command, 0);
}

void CVideoView::StartTimers() {
  if (Headless || !m_hWnd) return;
  for (auto [id, period] : {std::pair<UINT_PTR, UINT>{kTimerSlider, 40}, {kTimerText, 500}}) {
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
  if (m_hWnd) GetWindowRect(m_hWnd, rect);
}

void CVideoView::Focus(bool set) {
  if (set && m_hWnd) SetFocus(m_hWnd);
}

bool CVideoView::ApplySkinColors(COLORREF) {
  if (m_hWnd) InvalidateRect(m_hWnd, nullptr, TRUE);
  return true;
}

void CVideoView::ReloadTexts() {
  if (m_hWnd) InvalidateRect(m_hWnd, nullptr, TRUE);
}

// Graph events are drained here; what each event does comes with the
// control bar's event handling. The end of a frame step gives the sound
// back.
void CVideoView::OnGraphNotify() {
  if (!mediaEvent) return;
  long code = 0;
  LONG_PTR p1 = 0, p2 = 0;
  while (mediaEvent && SUCCEEDED(mediaEvent->GetEvent(&code, &p1, &p2, 0))) {
    if (code == EC_STEP_COMPLETE && stepActive) {
      stepActive = false;
      if (basicAudio) basicAudio->put_Volume(volumeBeforeStep);
    }
    mediaEvent->FreeEventParams(code, p1, p2);
  }
}

// Video in the whole client area; the control bar's share comes with the bar.
void CVideoView::UpdateVideoLayout() {
  if (Headless || !m_hWnd || GetLoadState() != Loaded) return;
  RECT client;
  GetClientRect(m_hWnd, &client);
  if (presenter) {
    presenter->SetWindowAndVideoRects(client, client);
    presenter->SetVideoAngle(Vector3{0, 0, 0}, true);
  } else if (videoWindow) {
    videoWindow->SetWindowPosition(0, 0, client.right, client.bottom);
  }
}
