/*
 * Builds the windows and the scripted mouse that drive skinned scroll bars without real input.
 * Each window's user data points back to its ScrollTestWindow, so the shared window procedure can
 * append what it receives to that object's message list. The mouse helpers set one shared cursor
 * point before sending a message, so the polled cursor and the message agree. The bars read that
 * point only while a TestCursor is alive.
 */
#include "scroll_test_support.h"

#include "ui/skin/scroll_bar.h"
#include "ui/skin/scroll_hooks.h"

// Shared by all test windows: the latest WM_NCDESTROY overwrites them, so a test relying on
// ncDestroySeen must clear it first.
WNDPROC ScrollTestWindow::procAtNcDestroy = nullptr;
HANDLE ScrollTestWindow::propertyAtNcDestroy = nullptr;
bool ScrollTestWindow::ncDestroySeen = false;

namespace {
POINT g_cursor = {0, 0};

bool ReadTestCursor(POINT* p) {
  *p = g_cursor;
  return true;
}

LRESULT CALLBACK RecordingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // Null until the constructor stores the pointer after CreateWindowExW returns, so messages sent
  // during creation go unrecorded.
  auto* self = reinterpret_cast<ScrollTestWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  switch (message) {
    case WM_HSCROLL:
    case WM_VSCROLL:
    case WM_COMMAND:
      if (self) self->messages.push_back({message, wParam, lParam, 0, 0});
      return 0;
    case WM_NOTIFY:
      if (self) {
        auto* hdr = reinterpret_cast<NMHDR*>(lParam);
        // Stays 0 unless the sender carries the bar property. Only then is lParam read as the
        // longer structure; an ordinary control may send a bare NMHDR, and the cast would read
        // past its end.
        UINT command = 0;
        // A skinned child's inserted button (its own controls notify it, not us).
        bool fromBar = hdr->code == UINT(-2) && hdr->hwndFrom != window && GetPropW(hdr->hwndFrom, kScrollBarProperty);
        if (fromBar) command = reinterpret_cast<NMSKINSCROLLBUTTON*>(lParam)->commandId;
        self->messages.push_back({message, wParam, lParam, hdr->code, command});
      }
      return 0;
    case WM_NCRBUTTONDOWN:
    case WM_NCRBUTTONUP:
    case WM_NCMBUTTONDOWN:
    case WM_NCMBUTTONUP:
    case WM_CONTEXTMENU:
      // Recorded but still passed on: DefWindowProcW hands a child's WM_CONTEXTMENU to its parent,
      // so a parent test window records it too.
      if (self) self->messages.push_back({message, wParam, lParam, 0, 0});
      break;
    case WM_NCDESTROY:
      ScrollTestWindow::ncDestroySeen = true;
      // Read now because the handle is no longer valid once DestroyWindow returns.
      ScrollTestWindow::procAtNcDestroy = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(window, GWLP_WNDPROC));
      ScrollTestWindow::propertyAtNcDestroy = GetPropW(window, kScrollBarProperty);
      break;
    default:
      break;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}
}  // namespace

namespace {
void RegisterTestClass() {
  // The static initializer registers the class once per process; registering the same name again
  // would fail.
  static const ATOM atom = [] {
    WNDCLASSW wc = {};
    wc.lpfnWndProc = RecordingProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"qmScrollTest";
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = HBRUSH(COLOR_WINDOW + 1);
    wc.style = CS_DBLCLKS;
    return RegisterClassW(&wc);
  }();
  (void)atom;
}
}  // namespace

ScrollTestWindow::ScrollTestWindow(int x, int y, int width, int height, DWORD extraStyle, DWORD exStyle) {
  RegisterTestClass();
  hwnd = CreateWindowExW(exStyle | WS_EX_TOPMOST, L"qmScrollTest", L"", WS_POPUP | WS_VISIBLE | WS_HSCROLL | WS_VSCROLL | extraStyle,
                         x, y, width, height, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  SetWindowLongPtrW(hwnd, GWLP_USERDATA, LONG_PTR(this));
}

ScrollTestWindow::ScrollTestWindow(HWND parent, int x, int y, int width, int height) {
  RegisterTestClass();
  // For a child window the menu argument is its control id, here 77.
  hwnd = CreateWindowExW(0, L"qmScrollTest", L"", WS_CHILD | WS_VISIBLE | WS_HSCROLL | WS_VSCROLL, x, y, width, height,
                         parent, HMENU(77), GetModuleHandleW(nullptr), nullptr);
  SetWindowLongPtrW(hwnd, GWLP_USERDATA, LONG_PTR(this));
}

int ScrollTestWindow::Count(UINT message) const {
  int n = 0;
  for (const auto& m : messages) n += m.message == message;
  return n;
}

ScrollTestWindow::~ScrollTestWindow() {
  if (hwnd && IsWindow(hwnd)) {
    // Stops recording into this object while it is being destroyed; the static WM_NCDESTROY fields
    // are still written.
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
    DestroyWindow(hwnd);
  }
}

bool ScrollTestWindow::AttachSkinned() {
  // Style and size are applied only if attaching succeeded, and one failure makes the result
  // false.
  return AttachSkinScrollBars(hwnd) && SetSkinScrollBarStyle(hwnd, SB_BOTH, kBarStyleHover) &&
         SetSkinScrollBarSize(hwnd, SB_BOTH, 15, 15);
}

std::vector<RecordedMessage> ScrollTestWindow::Scrolls() const {
  std::vector<RecordedMessage> out;
  for (const auto& m : messages) {
    if (m.message == WM_HSCROLL || m.message == WM_VSCROLL) out.push_back(m);
  }
  return out;
}

HooksInstalled::HooksInstalled() { ok = InstallScrollBarHooks() != FALSE; }
HooksInstalled::~HooksInstalled() { RemoveScrollBarHooks(); }

TestCursor::TestCursor() { SetScrollBarCursorSource(ReadTestCursor); }
TestCursor::~TestCursor() { SetScrollBarCursorSource(nullptr); }
void TestCursor::Set(int x, int y) { g_cursor = {x, y}; }

POINT WindowToScreen(HWND window, int x, int y) {
  RECT wr;
  GetWindowRect(window, &wr);
  return {wr.left + x, wr.top + y};
}

// Takes x and y from the window's top-left corner, frame included: in a window at (60, 60), (232,
// 20) becomes screen point (292, 80). The hit-test result travels as wParam, as in real non-client
// mouse messages.
void PressAt(HWND window, int x, int y, UINT message) {
  POINT p = WindowToScreen(window, x, y);
  TestCursor::Set(p.x, p.y);
  LRESULT hit = SendMessageW(window, WM_NCHITTEST, 0, MAKELPARAM(p.x, p.y));
  SendMessageW(window, message, WPARAM(hit), MAKELPARAM(p.x, p.y));
}

void MoveTo(HWND window, int x, int y) {
  POINT p = WindowToScreen(window, x, y);
  TestCursor::Set(p.x, p.y);
  // WM_MOUSEMOVE carries client coordinates, unlike the screen coordinates in PressAt; over a bar
  // they can lie outside the client area.
  POINT client = p;
  ScreenToClient(window, &client);
  SendMessageW(window, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(client.x, client.y));
}

void ReleaseAt(HWND window, int x, int y) {
  POINT p = WindowToScreen(window, x, y);
  TestCursor::Set(p.x, p.y);
  POINT client = p;
  ScreenToClient(window, &client);
  // wParam is 0 because the left button is no longer down.
  SendMessageW(window, WM_LBUTTONUP, 0, MAKELPARAM(client.x, client.y));
}
