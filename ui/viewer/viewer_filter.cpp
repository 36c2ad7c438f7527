// CImageFrame: the message filter (accelerators, toolbar hover and tooltips,
// the mouse in full screen) and the idle handler (busy animation, command
// states).
#include "app/application.h"
#include "imaging/image.h"
#include "ui/skin/skin_wnd.h"
#include "ui/viewer/viewer_frame.h"

namespace {
constexpr UINT_PTR kAutoHideTimer = 2;
LPARAM g_lastMouseMove = 0;  // shared by all viewers, UI thread only
}  // namespace

BOOL CImageFrame::PreTranslateMessage(MSG* msg) {
  if (!m_hWnd) return FALSE;
  if (tooltip) SendMessageW(tooltip, TTM_RELAYEVENT, 0, LPARAM(msg));
  if (IsFocusInFrame()) {
    if (accelerators && TranslateAcceleratorW(m_hWnd, accelerators, msg)) return TRUE;
    if (msg->message >= WM_MOUSEFIRST && msg->message <= WM_MOUSELAST && msg->hwnd == m_hWnd) {
      RelayToolbarMouse(msg);
    }
  }
  if (msg->message == WM_MOUSEMOVE && msg->hwnd == imageView.GetHwnd() && owner && owner->IsFullScreen() &&
      msg->lParam != g_lastMouseMove) {
    SetCursorVisible(true);
    SetTimer(m_hWnd, kAutoHideTimer, 2000, nullptr);
    RECT frame;
    GetWindowRect(m_hWnd, &frame);
    POINT cursor;
    GetCursorPos(&cursor);
    if (cursor.y > frame.bottom - StripHeight() && !toolbarPoppedUp) {
      toolbarPoppedUp = true;
      RecalcLayout();
    }
    g_lastMouseMove = msg->lParam;
  }
  return FALSE;
}

BOOL CImageFrame::OnIdle() {
  if (!m_hWnd) return FALSE;
  bool loading = IsImageLoading();
  if (loading && !busyAnimation.animating) {
    EnableBusyAnimation(true);
  } else if (!loading && busyAnimation.animating) {
    EnableBusyAnimation(false);
  }
  UpdateCommandStates();
  return FALSE;
}
