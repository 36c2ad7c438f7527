/*
 * Plays a pane inside a skinned window: a test sets the public fields, the window calls the
 * overrides, and the test then reads the fields and the shared log to see what was asked and in
 * what order. CreateInSkinWindow makes the child window and ties it to the object through
 * GWLP_USERDATA, which ChildProc reads back to reach the fields. Until then window_ is null, and
 * SetBounds and GetBounds touch no window.
 */
#include "test_pane.h"

#include "ui/skin/wide_string_list.h"

TestPane::~TestPane() {
  Log(L"deleted");
  // Destroying the skin window destroys its children too, so the handle may already be dead;
  // IsWindow catches that case.
  if (window_ && IsWindow(window_)) DestroyWindow(window_);
}

void TestPane::SetBounds(const RECT& rect) {
  bounds = rect;
  Log(L"SetBounds");
  if (window_) MoveWindow(window_, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, TRUE);
}

void TestPane::GetBounds(RECT* rect) {
  if (window_) GetWindowRect(window_, rect);
}

void TestPane::Focus(bool set) {
  Log(set ? L"Focus(true)" : L"Focus(false)");
}

LRESULT CALLBACK TestPane::ChildProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // Null for messages that arrive inside CreateWindowExW, since the pointer is stored only after
  // that call returns; hence the checks on pane below.
  auto* pane = reinterpret_cast<TestPane*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (message == WM_CLOSE && pane) {
    pane->closeRequests++;
    // Posted, not sent, so this handler returns before the skin window deals with its own
    // WM_CLOSE. Returning 0 keeps DefWindowProcW from destroying the child.
    if (!pane->refuseClose && pane->skinWindow) PostMessageW(pane->skinWindow, WM_CLOSE, 0, 0);
    return 0;
  }
  if (message == WM_PAINT) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(window, &ps);
    RECT r;
    GetClientRect(window, &r);
    HBRUSH brush = CreateSolidBrush(pane ? pane->background : 0);
    FillRect(dc, &r, brush);
    DeleteObject(brush);
    EndPaint(window, &ps);
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

bool TestPane::CreateInSkinWindow(HWND skin) {
  // A static initialiser runs once, so further panes reuse the registered class.
  static const ATOM atom = [] {
    WNDCLASSW wc = {};
    wc.lpfnWndProc = ChildProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"qmTestPane";
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    return RegisterClassW(&wc);
  }();
  (void)atom;
  skinWindow = skin;
  window_ = CreateWindowExW(0, L"qmTestPane", name_.c_str(), WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, skin, nullptr,
                            GetModuleHandleW(nullptr), nullptr);
  SetWindowLongPtrW(window_, GWLP_USERDATA, LONG_PTR(this));
  Log(L"CreateInSkinWindow");
  return window_ != nullptr;
}

HMENU TestPane::CreateMenuBar() {
  Log(L"CreateMenuBar");
  if (menuKeys.empty()) return nullptr;
  HMENU menu = CreateMenu();
  for (size_t i = 0; i < menuKeys.size(); i++) {
    HMENU popup = CreatePopupMenu();
    AppendMenuW(popup, MF_STRING, 1000 + i, L"item");
    // For an owner-drawn item the last argument is kept as item data, so the menu holds raw
    // pointers into menuKeys; that vector must not change while the menu lives.
    AppendMenuW(menu, MF_OWNERDRAW | MF_POPUP, UINT_PTR(popup), reinterpret_cast<const wchar_t*>(menuKeys[i].c_str()));
  }
  return menu;
}

bool TestPane::GetMenuTitles(CWideStringList* titles) {
  if (menuKeys.empty()) return false;
  for (const std::wstring& key : menuKeys) titles->Add(key.c_str());
  return true;
}

bool TestPane::ApplySkinColors(COLORREF colour) {
  background = colour;
  Log(L"ApplySkinColors");
  return true;
}

bool TestPane::ProcessWindowMessage(HWND, UINT message, WPARAM, LPARAM, LRESULT& result, DWORD) {
  if (message >= WM_USER || message == WM_CREATE || message == WM_DESTROY || message == WM_CONTEXTMENU ||
      message == WM_COMMAND)
    Log(L"message " + std::to_wstring(message));
  if (handles && message == handles) {
    result = handledResult;
    return true;
  }
  return false;
}
