// The plain frame pane's window: see plain_frame.h.
#include "app/core/plain_frame.h"

#include "ui/skin/skin_wnd.h"
#include "ui/skin/wide_string_list.h"

namespace {
const wchar_t kClassName[] = L"QuillmartenPlainFrame";
// The menu bar: title keys (texts that are no key come back unchanged).
const wchar_t* const kMenuTitles[] = {L"&File"};

// The class is registered on the first call only, and a later `proc` is ignored. A failure is kept
// too: the atom then stays 0 and each CreateFrame returns false.
ATOM RegisterPlainFrameClass(WNDPROC proc) {
  static const ATOM atom = [proc] {
    WNDCLASSW wc = {};
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = kClassName;
    return RegisterClassW(&wc);
  }();
  return atom;
}
}  // namespace

CPlainFrame::~CPlainFrame() {
  if (window_ && IsWindow(window_)) {
    // Cuts the link first, because DestroyWindow sends messages to WindowProc while the derived
    // part of the object, with its Paint, is already gone. The IsWindow test covers a window that
    // went down earlier with its parent.
    SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
    DestroyWindow(window_);
  }
}

LRESULT CALLBACK CPlainFrame::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // Null until WM_NCCREATE has stored the pointer that CreateFrame passes as its last argument,
  // and again once the destructor has cleared it; hence the tests of `frame` below.
  auto* frame = reinterpret_cast<CPlainFrame*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  switch (message) {
    case WM_NCCREATE:
      SetWindowLongPtrW(window, GWLP_USERDATA,
                        LONG_PTR(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams));
      break;
    case WM_ERASEBKGND:
      // Claims the erasing as done, since WM_PAINT fills the whole client area itself; a separate
      // erase would flicker.
      return 1;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(window, &ps);
      RECT client;
      GetClientRect(window, &client);
      HBRUSH brush = CreateSolidBrush(frame ? frame->backgroundColor : RGB(0, 0, 0));
      FillRect(dc, &client, brush);
      DeleteObject(brush);
      if (frame) frame->Paint(dc, client);
      EndPaint(window, &ps);
      return 0;
    }
    case WM_TIMER:  // a kind's timer: paint again (a picture still decoding)
      InvalidateRect(window, nullptr, FALSE);
      return 0;
    case WM_CLOSE:
      if (frame) frame->OnCloseRequest();
      // Does not go on to DefWindowProcW, which would destroy the pane at once without regard to
      // CanClose.
      return 0;
    case WM_LBUTTONDOWN:
      SetFocus(window);
      return 0;
    case WM_COMMAND: {
      // Commands sent to the frame's own window, as the application sends
      // them to the browser, reach its message map.
      LRESULT result = 0;
      if (frame && frame->ProcessWindowMessage(window, message, wParam, lParam, result, 0)) return result;
      break;
    }
    default:
      break;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

bool CPlainFrame::CreateFrame(HWND parent, const RECT& rect, const wchar_t* name, DWORD style, DWORD exStyle,
                                UINT id) {
  if (!RegisterPlainFrameClass(WindowProc)) return false;
  // For a child window the menu argument carries the control id, not a menu.
  window_ = CreateWindowExW(exStyle, kClassName, name, style, rect.left, rect.top, rect.right - rect.left,
                            rect.bottom - rect.top, parent, reinterpret_cast<HMENU>(UINT_PTR(id)),
                            GetModuleHandleW(nullptr), this);
  return window_ != nullptr;
}

bool CPlainFrame::CreateInSkinWindow(HWND skinWindow) {
  RECT client;
  GetClientRect(skinWindow, &client);
  return CreateFrame(skinWindow, client, L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0, 0);
}

void CPlainFrame::SetBounds(const RECT& rect) {
  if (window_) MoveWindow(window_, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, TRUE);
}

// Gives screen coordinates, while SetBounds takes those of the parent's client area. Without a
// window `rect` is left untouched.
void CPlainFrame::GetBounds(RECT* rect) {
  if (window_) GetWindowRect(window_, rect);
}

void CPlainFrame::Focus(bool set) {
  if (set && window_) SetFocus(window_);
}

HMENU CPlainFrame::CreateMenuBar() {
  HMENU bar = CreateMenu();
  HMENU file = CreatePopupMenu();
  AppendMenuW(file, MF_STRING, kCmdClose, L"&Close");
  // With MF_OWNERDRAW the last argument is kept as item data and not copied as text, so it must
  // outlive the menu; kMenuTitles is static for that.
  AppendMenuW(bar, MF_OWNERDRAW | MF_POPUP, UINT_PTR(file), kMenuTitles[0]);
  return bar;
}

bool CPlainFrame::GetMenuTitles(CWideStringList* titles) {
  for (const wchar_t* title : kMenuTitles) titles->Add(title);
  return true;
}

bool CPlainFrame::ApplySkinColors(COLORREF background) {
  // Stored even when there is no window yet; the first paint then uses it.
  backgroundColor = background;
  Repaint();
  return true;
}

void CPlainFrame::ReloadTexts() { Repaint(); }

void CPlainFrame::Repaint() {
  if (window_) InvalidateRect(window_, nullptr, TRUE);
}

COLORREF CPlainFrame::TextColor() const {
  // The sum runs from 0 to 765, and 384 is about half. A grey of 128 gives exactly 384 and so
  // light text, a grey of 129 gives 387 and dark text.
  int light = GetRValue(backgroundColor) + GetGValue(backgroundColor) + GetBValue(backgroundColor);
  return light > 384 ? RGB(20, 20, 20) : RGB(230, 230, 230);
}

bool CPlainFrame::ProcessWindowMessage(HWND, UINT message, WPARAM wParam, LPARAM, LRESULT& result, DWORD) {
  if (message == WM_COMMAND && LOWORD(wParam) == kCmdClose) {
    OnCloseRequest();
    result = 0;
    return true;
  }
  return false;
}

// CanClose is asked first and may refuse. The close is posted to the skinned window rather than
// sent, so the frame is not torn down inside its own message handler.
void CPlainFrame::OnCloseRequest() {
  if (!CanClose() || !owner || !owner->m_hWnd) return;
  PostMessageW(owner->m_hWnd, WM_CLOSE, 0, 0);
}
