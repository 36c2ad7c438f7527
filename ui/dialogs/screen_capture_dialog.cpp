/*
 * Lets the user point at a window on the screen and leaves its handle in pickedWindow. Pressing
 * the camera enters PickWindow, which pumps messages itself until the button is released, the pick
 * is stopped or the mouse capture is lost. The frame is drawn by inverting pixels, so drawing it
 * again removes it. PickWindow and EndPick must therefore pair their InvertWindowFrame calls,
 * using pickedWindow to know which window was framed last.
 */
#include "ui/dialogs/screen_capture_dialog.h"

#include <mutex>

#include "app/application.h"
#include "ui/dialogs/dialog_texts.h"

namespace {

const DialogText kTexts[] = {{0, L"ID_SCREENCAPTUREDLG"},
                             {CScreenCaptureDialog::kInstructions, L"ID_SCREENCAPTUREDLG_1"},
                             {IDOK, L"ID_OK"},
                             {IDCANCEL, L"ID_CANCEL"}};

constexpr int kPickCursor = 360;
constexpr int kEmptyIcon = 371;
constexpr int kCameraIcon = 373;

// The pick cursor, loaded once for the process and never destroyed.
HCURSOR PickCursor() {
  static std::once_flag loaded;
  static HCURSOR cursor = nullptr;
  std::call_once(loaded, [] {
    cursor = ::LoadCursorW(ATL::AtlResourceInstance(), MAKEINTRESOURCEW(kPickCursor));
    // The system cross stands in when the program's own cursor cannot be loaded.
    if (!cursor) cursor = ::LoadCursorW(nullptr, IDC_CROSS);
  });
  return cursor;
}

// Loaded without sharing, so each icon belongs to the caller, and the destructor destroys it.
HICON LoadOwnIcon(int id) {
  return HICON(::LoadImageW(ATL::AtlResourceInstance(), MAKEINTRESOURCEW(id), IMAGE_ICON, 0, 0, LR_DEFAULTSIZE));
}

// Widened before multiplying: 50000 x 50000 is 2500000000, more than a 32-bit int holds.
int64_t Area(const RECT& r) { return int64_t(r.right - r.left) * (r.bottom - r.top); }

void RedrawScreen() { ::RedrawWindow(nullptr, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN); }

}  // namespace

CScreenCaptureDialog::CScreenCaptureDialog() {
  idleIcon_ = LoadOwnIcon(kCameraIcon);
  draggingIcon_ = LoadOwnIcon(kEmptyIcon);
  // Loads the cursor ahead of the first drag.
  PickCursor();
}

CScreenCaptureDialog::~CScreenCaptureDialog() {
  if (idleIcon_) ::DestroyIcon(idleIcon_);
  if (draggingIcon_) ::DestroyIcon(draggingIcon_);
}

LRESULT CScreenCaptureDialog::OnInitDialog(UINT, WPARAM, LPARAM, BOOL& handled) {
  SetDialogTexts(m_hWnd, kTexts);
  ShowCamera(idleIcon_);
  handled = FALSE;
  return TRUE;
}

void CScreenCaptureDialog::ShowCamera(HICON icon) {
  ::SendDlgItemMessageW(m_hWnd, kCamera, STM_SETICON, WPARAM(icon), 0);
}

HWND CScreenCaptureDialog::WindowFromScreenPoint(POINT point) {
  HWND found = ::WindowFromPoint(point);
  if (!found || !::GetParent(found)) return found;
  // Controls can overlap (a button inside a group box): the smallest
  // visible one under the point wins.
  HWND parent = ::GetParent(found);
  RECT best;
  ::GetWindowRect(found, &best);
  // Goes down the stacking order from the window found. With a 200 x 100 group box on top of an 80
  // x 25 button, 2000 is less than 20000 and the button wins. Among equal areas the earlier window
  // stays.
  for (HWND next = ::GetWindow(found, GW_HWNDNEXT); next; next = ::GetWindow(next, GW_HWNDNEXT)) {
    RECT r;
    ::GetWindowRect(next, &r);
    if (::PtInRect(&r, point) && ::GetParent(next) == parent && ::IsWindowVisible(next) && Area(r) < Area(best)) {
      found = next;
      best = r;
    }
  }
  return found;
}

void CScreenCaptureDialog::InvertWindowFrame(HWND window) {
  // The window can close between drawing its frame and removing it.
  if (!::IsWindow(window)) return;
  RECT r;
  ::GetWindowRect(window, &r);
  // This context covers the title bar and borders too and starts at the window's top left corner,
  // hence the rectangle from 0, 0.
  HDC dc = ::GetWindowDC(window);
  if (!dc) return;
  // Inverts what is on the screen whatever the pen's colour, which is why a second pass restores
  // it.
  int oldRop = ::SetROP2(dc, R2_NOT);
  HPEN pen = ::CreatePen(PS_INSIDEFRAME, 3 * ::GetSystemMetrics(SM_CXBORDER), RGB(0, 0, 0));
  // The old objects are kept so they can be selected back; the pen must be out of the context
  // before it is deleted.
  HGDIOBJ oldPen = ::SelectObject(dc, pen);
  // Without the empty brush the inside would be inverted along with the frame.
  HGDIOBJ oldBrush = ::SelectObject(dc, ::GetStockObject(NULL_BRUSH));
  ::Rectangle(dc, 0, 0, r.right - r.left, r.bottom - r.top);
  ::SelectObject(dc, oldBrush);
  ::SelectObject(dc, oldPen);
  ::SetROP2(dc, oldRop);
  ::ReleaseDC(window, dc);
  ::DeleteObject(pen);
}

LRESULT CScreenCaptureDialog::OnCameraPressed(WORD, WORD, HWND, BOOL&) {
  PickWindow();
  return 0;
}

// With `ended` false the last frame is still on the screen and is inverted away here; pickedWindow
// itself is kept.
void CScreenCaptureDialog::EndPick(bool ended) {
  ::ReleaseCapture();
  ShowCamera(idleIcon_);
  if (pickedWindow && !ended) InvertWindowFrame(pickedWindow);
  RedrawScreen();
}

void CScreenCaptureDialog::PickWindow() {
  ::SetCapture(m_hWnd);
  ShowCamera(draggingIcon_);
  ::SetCursor(PickCursor());
  MSG msg;
  // The capture is tested before each wait, so losing it ends the loop.
  while (::GetCapture() == m_hWnd && ::GetMessageW(&msg, nullptr, 0, 0)) {
    if (msg.message == WM_LBUTTONUP) {
      ::ReleaseCapture();
      ShowCamera(idleIcon_);
      if (pickedWindow) {
        // The frame comes off before the dialog ends, so that it does not get into the caller's
        // picture. Without a pick the dialog stays open.
        InvertWindowFrame(pickedWindow);
        EndDialog(IDOK);
      }
      RedrawScreen();
      return;
    }
    if (msg.message == WM_RBUTTONDOWN || (msg.message == WM_KEYDOWN && msg.wParam == VK_ESCAPE)) {
      // The window framed last stays picked: OK captures it.
      EndPick(false);
      return;
    }
    if (msg.message == WM_MOUSEMOVE) {
      POINT point;
      ::GetCursorPos(&point);
      HWND under = WindowFromScreenPoint(point);
      // Over the dialog itself the last frame stays where it is. An unchanged window is skipped
      // because inverting it again would erase its frame.
      if (under == m_hWnd || ::IsChild(m_hWnd, under) || under == pickedWindow) continue;
      if (pickedWindow) InvertWindowFrame(pickedWindow);
      if (under) InvertWindowFrame(under);
      pickedWindow = under;
      continue;
    }
    ::DispatchMessageW(&msg);
  }
  // Another window took the capture: the pick ends as by Escape.
  EndPick(false);
}
