/*
 * Builds and tears down the small window tree that the pane is tested in, and feeds queued steps
 * to a drop-down while its message loop runs. The recording windows share one window class, whose
 * procedure finds its object through the window's user data and logs what arrives. SetUp has to
 * run before MakeWindows, which pumps loop_, and MakeWindows before RunDropDown, which needs
 * frame_ and pane_. Each WM_APP takes one step off the deque, so a step that wants a successor
 * must post the next message itself.
 */
#include "pane_test_support.h"

#include <commctrl.h>

#include "app/application.h"

namespace {
constexpr UINT_PTR kWatchdogTimer = 99;
constexpr UINT kWatchdogMs = 5000;
}  // namespace

RecorderWindow::RecorderWindow(HWND parent, DWORD style, const RECT& rect, UINT id) {
  // The static initialiser registers the class once per process, however many windows are made.
  static ATOM atom = [] {
    WNDCLASSW wc = {};
    wc.lpfnWndProc = Proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = L"ItemsPaneTestRecorder";
    return RegisterClassW(&wc);
  }();
  (void)atom;
  window_ = CreateWindowExW(0, L"ItemsPaneTestRecorder", L"", style, rect.left, rect.top, rect.right - rect.left,
                            rect.bottom - rect.top, parent, reinterpret_cast<HMENU>(UINT_PTR(id)),
                            GetModuleHandleW(nullptr), nullptr);
  // The pointer is attached after CreateWindowExW returns, so messages sent during creation find
  // null and go unrecorded to DefWindowProcW.
  SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

RecorderWindow::~RecorderWindow() {
  if (window_ && IsWindow(window_)) {
    // Clearing the pointer first keeps the messages sent by DestroyWindow out of an object that is
    // being destroyed.
    SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
    DestroyWindow(window_);
  }
}

LRESULT CALLBACK RecorderWindow::Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* self = reinterpret_cast<RecorderWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (self) {
    switch (message) {
      case WM_COMMAND:
        self->commands.push_back(LOWORD(wParam));
        return self->commandAnswer;
      case WM_NOTIFY: {
        const auto* header = reinterpret_cast<const NMHDR*>(lParam);
        self->notices.push_back({header->hwndFrom, header->idFrom, header->code});
        return 0;
      }
      case WM_LBUTTONDOWN:
        self->leftPresses++;
        return 0;
      case WM_RBUTTONDOWN:
        self->rightPresses++;
        return 0;
      case WM_APP:
        if (!self->script.empty()) {
          // The step is moved out and removed before it runs, so a nested loop inside it cannot
          // take the same step again.
          std::function<void()> step = std::move(self->script.front());
          self->script.pop_front();
          step();
        }
        return 0;
      case WM_TIMER:
        if (wParam == kWatchdogTimer) {
          KillTimer(window, kWatchdogTimer);
          self->watchdogFired = true;
          PostMessageW(window, WM_KEYDOWN, VK_ESCAPE, 0);
          return 0;
        }
        break;
      default:
        break;
    }
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

void ItemsPaneFixture::SetUp() {
  // Parsed once for the whole run; a failure is remembered and fails every later SetUp as well.
  static bool language = theApp.ParseLanguageFile((std::wstring(QM_APP_DIR) + L"\\language.xml").c_str());
  ASSERT_TRUE(language);
  // The program has the common controls loaded (tooltips among them).
  INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_WIN95_CLASSES};
  InitCommonControlsEx(&controls);
  loop_ = std::make_unique<TestLoop>();
  skin_ = std::make_unique<TestSkinHost>();
  ASSERT_TRUE(skin_->loaded);
}

void ItemsPaneFixture::MakeWindows(int x, int y, int width, int height) {
  top_ = std::make_unique<RecorderWindow>(nullptr, WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN,
                                          RECT{x, y, x + width, y + height});
  frame_ = std::make_unique<RecorderWindow>(top_->hwnd(), WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN,
                                            RECT{0, 0, width, height}, 1);
  pane_ = std::make_unique<CItemsPane>();
  ASSERT_TRUE(pane_->Create(frame_->hwnd(), RECT{0, 0, width, height},
                            WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 10019));
  RECT none = {0, 0, 10, 10};
  ASSERT_TRUE(edit_.Create(pane_->m_hWnd, none, L"", WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL, 0, 10015));
  view_ = std::make_unique<RecorderWindow>(pane_->m_hWnd, WS_CHILD | WS_VISIBLE, none, 10003);
  SetForegroundWindow(top_->hwnd());
  loop_->Pump();
}

void ItemsPaneFixture::TearDown() {
  pane_.reset();
  // The view's window is a child of the pane's and may be gone by now; the IsWindow check in the
  // destructor covers that.
  view_.reset();
  frame_.reset();
  top_.reset();
  skin_.reset();
  loop_.reset();
}

void ItemsPaneFixture::RunDropDown(std::vector<std::function<void()>> steps) {
  for (auto& step : steps) frame_->script.push_back(std::move(step));
  SetTimer(frame_->hwnd(), kWatchdogTimer, kWatchdogMs, nullptr);
  // Posted before the drop-down opens, so the first step waits in the queue until a loop fetches
  // it.
  Next();
  pane_->ShowDropDown();
  KillTimer(frame_->hwnd(), kWatchdogTimer);
}
