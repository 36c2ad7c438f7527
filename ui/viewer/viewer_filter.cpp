// CImageFrame: the message filter (accelerators, toolbar hover and tooltips,
// the mouse in full screen), the idle handler (busy animation, command
// states), the timers (1 the slide show's step, 2 hiding the cursor and the
// toolbar strip in full screen), full screen and the slide show.
//
// Full screen: entering starts timer 2; each tick with the mouse still over
// the picture hides the cursor and the strip, and a mouse move shows the
// cursor again (the strip too when the mouse reaches the bottom band).
// Leaving stops timer 2 and always shows the cursor.
#include <algorithm>
#include <cstdlib>

#include "app/application.h"
#include "app/core/frame_base.h"
#include "app/items/item_list.h"
#include "imaging/image.h"
#include "ui/dialogs/dialog_requests.h"
#include "ui/skin/skin_wnd.h"
#include "ui/viewer/viewer_frame.h"

namespace {
constexpr UINT_PTR kSlideTimer = 1;
constexpr UINT_PTR kAutoHideTimer = 2;
constexpr UINT_PTR kBusyTimer = 3;
constexpr UINT kAutoHidePeriod = 2000;
// The position of the last mouse move acted on, shared by all viewers (UI
// thread only): showing the cursor makes the system repeat a move at the
// same place, which must not restart the hiding.
LPARAM g_lastMouseMove = 0;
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
  bool pane = msg->hwnd && (msg->hwnd == imageView.GetHwnd() || msg->hwnd == playerView.GetHwnd());
  if (msg->message == WM_MOUSEMOVE && pane && owner && owner->IsFullScreen() && msg->lParam != g_lastMouseMove) {
    OnFullScreenMouseMove(msg->hwnd, msg->lParam);
  }
  return FALSE;
}

void CImageFrame::OnFullScreenMouseMove(HWND pane, LPARAM position) {
  SetCursorVisible(true);
  SetViewerTimer(m_hWnd, kAutoHideTimer, kAutoHidePeriod);
  RECT frame;
  GetWindowRect(m_hWnd, &frame);
  POINT cursor;
  GetCursorPos(&cursor);
  if (pane == imageView.GetHwnd() && clientPane == pane && cursor.y > frame.bottom - StripHeight()) {
    toolbarPoppedUp = true;
    RecalcLayout();
  }
  // Near the bottom the player's control bar comes back and stays while the
  // cursor is on it.
  if (clientPane && clientPane == playerView.GetHwnd() && cursor.y > frame.bottom - FullScreenBarHeight()) {
    playerView.SetControlBarVisible(true);
    SetCursorVisible(true);
    SetViewerTimer(m_hWnd, kAutoHideTimer, 0);
  }
  g_lastMouseMove = position;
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

// ---------------------------------------------------------------------------
// Timers

void CImageFrame::OnTimer(UINT_PTR id) {
  switch (id) {
    case kSlideTimer:
      OnSlideTimer();
      break;
    case kAutoHideTimer:
      OnAutoHideTimer();
      break;
    case kBusyTimer:
      OnBusyTimer();
      break;
    default:
      break;
  }
}

void CImageFrame::OnSlideTimer() {
  // The show waits while the viewer is in the background or its menu is open.
  if (currentIndex == -1 || !items || !owner || GetActiveWindow() != owner->m_hWnd || contextMenuOpen) return;
  if (clientPane && clientPane == playerView.GetHwnd() && playerPlaying && playerPlaying()) return;
  int last = items->GetCount() - 1;
  int before = currentIndex;
  UINT step = 0;
  switch (slideOrder) {
    case 0:
      step = currentIndex < last ? ViewerCmd::kNext : slideLoop ? ViewerCmd::kFirst : 0;
      break;
    case 1:
      step = currentIndex > 0 ? ViewerCmd::kPrevious : slideLoop ? ViewerCmd::kLast : 0;
      break;
    case 2:
      step = ViewerCmd::kRandom;
      break;
    default:
      return;
  }
  if (!step) {
    StopSlideShow();
    return;
  }
  SendMessageW(m_hWnd, WM_COMMAND, step, 0);
  // Files that are not pictures at the end of the list: the step did not
  // move, so the show has reached its last picture.
  if (slideOrder != 2 && !slideLoop && currentIndex == before) StopSlideShow();
}

void CImageFrame::OnAutoHideTimer() {
  RECT frame;
  GetWindowRect(m_hWnd, &frame);
  POINT cursor;
  GetCursorPos(&cursor);
  if (!PtInRect(&frame, cursor) || GetCapture()) return;
  if (clientPane && clientPane == playerView.GetHwnd()) {
    // The player's control bar stays while the cursor is on it.
    if (cursor.y > frame.bottom - FullScreenBarHeight()) return;
    if (playerView.controlBarVisible) playerView.SetControlBarVisible(false);
    SetCursorVisible(false);
    return;
  }
  if (clientPane != imageView.GetHwnd()) return;
  // Not while the user works with the mouse, nor over the strip.
  if (imageView.handDragging || contextMenuOpen || imageView.IsMarqueeEnabled()) return;
  if (cursor.y > frame.bottom - StripHeight()) return;
  SetCursorVisible(false);
  toolbarPoppedUp = false;
  RecalcLayout();
}

void CImageFrame::SetCursorTimer(bool on) {
  if (on) {
    SetViewerTimer(m_hWnd, kAutoHideTimer, kAutoHidePeriod);
  } else {
    SetCursorVisible(true);
    SetViewerTimer(m_hWnd, kAutoHideTimer, 0);
  }
}

void CImageFrame::SetCursorVisible(bool visible) {
  // The system keeps a display count: move it by one per change only.
  if (visible && !cursorShown) ShowCursor(TRUE);
  if (!visible && cursorShown) ShowCursor(FALSE);
  cursorShown = visible;
}

// ---------------------------------------------------------------------------
// Full screen

void CImageFrame::SetFullScreen(bool on) {
  if (!on && slideShowRunning) StopSlideShow();
  if (!owner || !owner->m_hWnd || owner->IsFullScreen() == on) return;
  layoutEnabled = false;
  if (on) {
    toolbarPoppedUp = true;
    SetCursorTimer(true);
  } else {
    toolbarPoppedUp = false;
    SetCursorTimer(false);
    // The player's bar, hidden while the mouse rested in full screen, is
    // back in the window (it lays the video out again when it was hidden).
    if (clientPane && clientPane == playerView.GetHwnd()) playerView.SetControlBarVisible(true);
  }
  owner->SetFullScreen(on);
  layoutEnabled = true;
  RecalcLayout();
  owner->RedrawFrame();
}

void CImageFrame::OnViewActivate() {
  if (!owner || !owner->m_hWnd || !owner->IsFullScreen()) return;
  SetForegroundWindow(m_hWnd);
  LONG_PTR style = GetWindowLongPtrW(owner->m_hWnd, GWL_STYLE);
  style &= ~LONG_PTR(WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX);
  SetWindowLongPtrW(owner->m_hWnd, GWL_STYLE, style);
  RECT rect;
  GetWindowRect(m_hWnd, &rect);
  SetWindowPos(owner->m_hWnd, HWND_TOPMOST, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
               SWP_SHOWWINDOW | SWP_FRAMECHANGED);
}

// ---------------------------------------------------------------------------
// Slide show

void CImageFrame::OnSlideShow() {
  if (slideShowRunning) {
    StopSlideShow();
    if (fullScreenBySlideShow) SetFullScreen(false);
    return;
  }
  // The viewer's dialog offers the second and fourth play choices and does
  // not use the one taken.
  const bool offer[4] = {false, true, false, true};
  SlideShowChoice choice;
  if (RunSlideShowDialog(GetActiveWindow(), offer, choice) != IDOK) return;
  slideOrder = choice.order;
  slideInterval = int(choice.interval * 1000);
  slideLoop = choice.repeat == 1;
  SendMessageW(m_hWnd, WM_COMMAND, ViewerCmd::kZoomShrinkToFit, 0);
  fullScreenBySlideShow = !(owner && owner->IsFullScreen());
  if (choice.fullScreen == 1) SetFullScreen(true);
  StartSlideShow();
}

void CImageFrame::OnOptions() {
  FrameBusyGuard busy(*this);
  ShowOptionsDialogRequest(GetActiveWindow(), 0);
  const AppSettings& settings = theApp.Settings();
  SetFullScreen(settings.viewerFullscreen);
  slideOrder = settings.slideShowSequence;
  slideInterval = settings.slideShowDelay;
  slideLoop = settings.slideShowRepeat;
  // A running show takes the new interval at once.
  if (slideShowRunning) {
    StopSlideShow();
    StartSlideShow();
  }
}

void CImageFrame::StartSlideShow() {
  if (slideOrder == 2 && items) {
    // A single file whose folder is not listed yet has no count: the
    // positions stay as they are.
    int count = theApp.CountViewableItems(items);
    if (count > 0) {
      currentPosition = std::rand() % count;
      nextRandomPosition = std::rand() % count;
    }
  }
  SetViewerTimer(m_hWnd, kSlideTimer, UINT(std::max(slideInterval, 1)));
  slideShowRunning = true;
  theApp.EnableScreenSaver(false);
}

void CImageFrame::StopSlideShow() {
  SetViewerTimer(m_hWnd, kSlideTimer, 0);
  slideShowRunning = false;
  nextRandomPosition = -1;
  theApp.EnableScreenSaver(true);
}
