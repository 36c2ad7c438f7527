/*
 * Collects log text and shows it in a read-only edit control inside a window that stays hidden
 * until asked for. Print and PrintLine only add to a pending string under a lock and post a
 * message; the window's own handler later moves the string into the control, so writers need not
 * wait for the display. CreateWindowUnder has to come first, because text printed while there is
 * no window is dropped.
 */
#include "views/log_dialog.h"

#include <cstdarg>

#include "core/text.h"
#include "core/translation.h"
#include "tool/burn_settings.h"

CLogDlg g_logDlg;

namespace {
constexpr wchar_t kClassName[] = L"QuillmartenBurnLog";
constexpr UINT kTextPending = WM_APP + 1;
constexpr int kEditId = 100;

std::wstring Format(const wchar_t* format, va_list args) {
  wchar_t text[CLogDlg::kMaxText + 1];
  wlcore::FormatStringV(text, sizeof text, format, args);
  return text;
}
}  // namespace

CLogDlg::~CLogDlg() {
  // DestroyWindow runs the WM_DESTROY handler before it returns, and that handler takes lock_, so
  // the lock must not be held here.
  HWND window = window_;
  if (window && IsWindow(window)) DestroyWindow(window);
}

void CLogDlg::Print(const wchar_t* format, ...) {
  // Checked before formatting, so a switched-off log costs almost nothing.
  if (!g_globalSettings.Log || !window_) return;
  va_list args;
  va_start(args, format);
  std::wstring text = Format(format, args);
  va_end(args);
  Append(text);
}

void CLogDlg::PrintLine(const wchar_t* format, ...) {
  if (!g_globalSettings.Log || !window_) return;
  va_list args;
  va_start(args, format);
  std::wstring text = Format(format, args);
  va_end(args);
  // An edit control breaks lines only at the pair of carriage return and line feed.
  Append(text + L"\r\n");
}

void CLogDlg::Append(const std::wstring& text) {
  std::lock_guard<std::mutex> hold(lock_);
  HWND window = window_;
  if (!window) return;
  // Text already pending means a message is under way. Three calls before the window gets its turn
  // thus post one message, which fetches all three texts.
  const bool told = !pending_.empty();
  pending_ += text;
  if (!told) PostMessageW(window, kTextPending, 0, 0);
}

void CLogDlg::MovePendingIntoWindow() {
  std::wstring text;
  {
    std::lock_guard<std::mutex> hold(lock_);
    // Swapping keeps the lock short; the slow calls to the control run without it.
    text.swap(pending_);
  }
  if (text.empty() || !edit_) return;
  const int end = GetWindowTextLengthW(edit_);
  // An empty selection at the end turns the replacement into an append. FALSE keeps it out of the
  // undo buffer.
  SendMessageW(edit_, EM_SETSEL, end, end);
  SendMessageW(edit_, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text.c_str()));
}

std::wstring CLogDlg::Text() {
  MovePendingIntoWindow();
  if (!edit_) return std::wstring();
  // One extra character leaves room for the terminator, which the returned length leaves out: 5
  // characters need a buffer of 6 and are cut back to 5.
  std::wstring text(size_t(GetWindowTextLengthW(edit_)) + 1, L'\0');
  text.resize(size_t(GetWindowTextW(edit_, text.data(), int(text.size()))));
  return text;
}

void CLogDlg::CreateWindowUnder(HWND owner) {
  if (window_ && IsWindow(window_)) return;
  // Registered once per program run; a failure is remembered as well and not tried again.
  static const ATOM registered = [] {
    WNDCLASSEXW c{sizeof c};
    c.lpfnWndProc = WindowProc;
    c.hInstance = GetModuleHandleW(nullptr);
    c.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    c.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    c.lpszClassName = kClassName;
    return RegisterClassExW(&c);
  }();
  if (!registered) return;
  // Hidden until the user asks; a size that shows a tool's whole lines.
  CreateWindowExW(WS_EX_TOOLWINDOW, kClassName, GetTranslation(293), WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                  CW_USEDEFAULT, 640, 360, owner, nullptr, GetModuleHandleW(nullptr), this);
}

void CLogDlg::Show() {
  HWND window = window_;
  if (!window) return;
  MovePendingIntoWindow();
  ShowWindow(window, SW_SHOWNORMAL);
  SetForegroundWindow(window);
}

LRESULT CALLBACK CLogDlg::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // `this` arrives with WM_NCCREATE and window_ is set here, before WM_CREATE needs it. Messages
  // that come earlier find no object and get the default handling.
  if (message == WM_NCCREATE) {
    auto* self = static_cast<CLogDlg*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    self->window_ = window;
  }
  auto* self = reinterpret_cast<CLogDlg*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  return self ? self->OnMessage(message, wParam, lParam) : DefWindowProcW(window, message, wParam, lParam);
}

LRESULT CLogDlg::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  HWND window = window_;
  switch (message) {
    case WM_CREATE: {
      edit_ = CreateWindowExW(WS_EX_CLIENTEDGE, L"EDIT", L"",
                              WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_HSCROLL | ES_MULTILINE | ES_READONLY |
                                  ES_AUTOVSCROLL | ES_AUTOHSCROLL,
                              0, 0, 0, 0, window, reinterpret_cast<HMENU>(INT_PTR(kEditId)),
                              GetModuleHandleW(nullptr), nullptr);
      // Returning -1 makes Windows destroy the window again and the creation fail.
      if (!edit_) return -1;
      // A long burn writes far more than an edit control's default 32 K.
      SendMessageW(edit_, EM_SETLIMITTEXT, 0, 0);
      SendMessageW(edit_, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(ANSI_FIXED_FONT)), FALSE);
      return 0;
    }
    case WM_SIZE:
      // The control is created with no size and gets its real one here.
      if (edit_) MoveWindow(edit_, 0, 0, LOWORD(lParam), HIWORD(lParam), TRUE);
      return 0;
    case kTextPending:
      MovePendingIntoWindow();
      return 0;
    case WM_CLOSE:
      // Closing only hides the window, so the text stays and logging goes on.
      ShowWindow(window, SW_HIDE);
      return 0;
    case WM_DESTROY: {
      std::lock_guard<std::mutex> hold(lock_);
      window_ = nullptr;
      edit_ = nullptr;
      // Leftover text would make Append believe a message was under way, and a later window would
      // never be told.
      pending_.clear();
      return 0;
    }
  }
  return DefWindowProcW(window, message, wParam, lParam);
}
