/*
 * Puts an image view inside a real top-level window and records what it does, so tests can check
 * it from outside. A global test environment first replaces the timer and sleep hooks; from then
 * on the view's timer requests land in one shared log, which each new host clears. Messages the
 * view sends its parent arrive in the host's window procedure and are sorted into the host's
 * vectors. Messages are handled only while a test pumps, so results have to be read after Show,
 * Pump or PumpUntil. The rest reads pixels back from the screen and builds patterned pictures to
 * compare them with.
 */
#include "view_test_support.h"

#include <gtest/gtest.h>

#include "app/application.h"
#include "imaging/image.h"
#include "seams/seams.h"
#include "support/fixture_checks.h"
#include "support/qmtest.h"

namespace viewtest {

std::wstring Fixture(const char* name) { return qmtest::FixturePath("ui/viewer", name); }

TimerLog& Timers() {
  static TimerLog log;
  return log;
}

namespace {
// A start with period 50 and another with 100 leave running and byWindow at 100 and starts at 2; a
// stop, period 0, erases the first two but keeps the count. running is keyed by id alone, so the
// latest call from whichever window decides it; byWindow keeps windows with equal ids apart.
void RecordTimer(HWND window, UINT_PTR id, UINT period) {
  TimerLog& log = Timers();
  log.calls.push_back({id, period});
  if (period) {
    log.running[id] = period;
    log.byWindow[{window, id}] = period;
    log.starts[{window, id}]++;
  } else {
    log.running.erase(id);
    log.byWindow.erase({window, id});
  }
}

const wchar_t kHostClass[] = L"ViewTestHost";

// Every test of this program drives the view's timers and sleeps for nothing.
struct Seams : ::testing::Environment {
  void SetUp() override {
    SetViewTimerHook(RecordTimer);
    qm::seams::SetSleepHook([](uint32_t) {});
  }
};
// The initializer runs before main, which registers the environment in time for the first test.
// GoogleTest owns the object and deletes it.
const auto* const g_seams = ::testing::AddGlobalTestEnvironment(new Seams);
}  // namespace

ViewHost::ViewHost(int width, int height) {
  // Cleared before the view exists, so timers requested during its creation are counted. A second
  // host alive at the same time would wipe the first one's log.
  Timers() = TimerLog{};
  // A class name can be registered only once per process, hence the static: later hosts reuse the
  // first registration.
  static ATOM atom = [] {
    WNDCLASSW wc = {};
    wc.lpfnWndProc = Proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = kHostClass;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    return RegisterClassW(&wc);
  }();
  (void)atom;
  RECT outer = {0, 0, width, height};
  AdjustWindowRectEx(&outer, WS_POPUP, FALSE, WS_EX_TOPMOST);
  // Topmost because Capture copies from the screen, where a covering window would end up in the
  // shot. The last argument hands this host to Proc.
  window = CreateWindowExW(WS_EX_TOPMOST, kHostClass, L"view test", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0,
                           outer.right - outer.left, outer.bottom - outer.top, nullptr, nullptr,
                           GetModuleHandleW(nullptr), this);
  view.notifyWindow = window;
  RECT rect = {0, 0, width, height};
  view.Create(window, rect, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 126);
  theApp.RegisterImageView(&view);
  SetForegroundWindow(window);
  Pump();
}

ViewHost::~ViewHost() {
  // Destroying the window also destroys the view's child window, and Proc still reaches this host
  // during that, so it has to happen here, while the members are alive.
  theApp.UnregisterImageView(&view);
  DestroyWindow(window);
  Pump();
  theApp.ReleaseImage(nullptr);
}

LRESULT CALLBACK ViewHost::Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // Messages that arrive before this one find no host and get default handling. This one goes on
  // to DefWindowProcW too, whose result lets the creation continue.
  if (message == WM_NCCREATE) {
    SetWindowLongPtrW(window, GWLP_USERDATA, LONG_PTR(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams));
  }
  auto* host = reinterpret_cast<ViewHost*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (host) {
    switch (message) {
      case WM_NOTIFY:
        host->notifications.push_back(int(reinterpret_cast<NMHDR*>(lParam)->code));
        return 0;
      case WM_COMMAND:
        host->commands.push_back(LOWORD(wParam));
        return 0;
      case WM_KEYDOWN:
        host->keys.push_back(wParam);
        return 0;
      case WM_IMAGECREATED:
      case WM_IMAGEDECODED:
      case WM_IMAGEFAILED:
        host->passedOn.push_back(message);
        return 0;
      default:
        break;
    }
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

int ViewHost::Count(int code) const {
  int n = 0;
  for (int c : notifications) n += c == code;
  return n;
}

void ViewHost::Pump() {
  // A queue that never empties (a window painting without validating) ends
  // the pump after 2 s.
  ULONGLONG start = GetTickCount64();
  MSG msg;
  while (GetTickCount64() - start < 2000 && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

bool ViewHost::PumpUntil(const std::function<bool()>& done) {
  ULONGLONG start = GetTickCount64();
  for (;;) {
    Pump();
    if (done()) return true;
    if (GetTickCount64() - start > 60000) return false;
    // Wakes on new input or after 10 ms, so a condition that another thread changes without
    // posting a message is still noticed.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
  }
}

// Returns null when the fixture is not available. Nothing is pumped here, so messages posted by
// the decoder stay queued; after 30 s the image is returned even if its thread is still running.
CImage* ViewHost::Open(const char* name) {
  if (!qmtest::FixtureMade("ui/viewer", name)) return nullptr;
  CImage* image = theApp.OpenImage(Fixture(name).c_str(), -1, -1, 0.0, false, false, true);
  if (image && image->decodeThread) WaitForSingleObject(image->decodeThread, 30000);
  return image;
}

void ViewHost::Show(const char* name, int zoomMode) {
  // Without its picture a test of the view would pass on an empty view.
  if (!qmtest::FixtureMade("ui/viewer", name)) return;
  view.zoomMode = zoomMode;
  // Shown while it decodes, so that the decode messages reach the view.
  CImage* image = theApp.OpenImage(Fixture(name).c_str(), -1, -1, 0.0, false, false, true);
  HANDLE thread = image ? image->decodeThread : nullptr;
  view.SetImage(image, false, false);
  if (thread) WaitForSingleObject(thread, 30000);
  Pump();
  // The rows timer, as the system would have run it.
  for (int i = 0; i < 100 && Timers().Running(kTimerRows); i++) SendMessageW(view.GetHwnd(), WM_TIMER, kTimerRows, 0);
  Pump();
}

Shot Capture(HWND window) {
  // What was drawn reaches the screen when the thread next waits for messages.
  for (int round = 0; round < 6; round++) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    // With no input each round waits its full 20 ms, about 120 ms for all six.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
  }
  Shot shot;
  RECT client;
  GetClientRect(window, &client);
  shot.width = client.right;
  shot.height = client.bottom;
  POINT origin = {0, 0};
  ClientToScreen(window, &origin);
  BITMAPINFO info = {};
  // The negative height puts the top row first, and 32-bit rows need no padding, as Shot::At
  // expects: at width 400, pixel (200, 1) starts at byte (400 + 200) * 4 = 2400.
  info.bmiHeader = {sizeof(BITMAPINFOHEADER), shot.width, -shot.height, 1, 32, BI_RGB};
  void* bits = nullptr;
  HDC screen = GetDC(nullptr);
  HBITMAP dib = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HDC memory = CreateCompatibleDC(screen);
  HGDIOBJ old = SelectObject(memory, dib);
  GdiFlush();
  BitBlt(memory, 0, 0, shot.width, shot.height, screen, origin.x, origin.y, SRCCOPY);
  // GDI may batch the copy; it has to be finished before the bits are read directly.
  GdiFlush();
  // Copied out now, because deleting the bitmap frees its bits.
  shot.bgra.assign(static_cast<unsigned char*>(bits), static_cast<unsigned char*>(bits) + size_t(shot.width) * shot.height * 4);
  SelectObject(memory, old);
  DeleteDC(memory);
  DeleteObject(dib);
  ReleaseDC(nullptr, screen);
  return shot;
}

void Keep(HWND window, const std::string& name) {
#ifdef QM_TEST_ARTEFACTS
  qmtest::CaptureWindowToPng(window, qmtest::Widen(QM_TEST_ARTEFACTS) + L"\\" + qmtest::Widen(name) + L".png");
#else
  (void)window, (void)name;
#endif
}

// The suffix is added to the full name, so "e.png" reads "e.png.rgb".
std::vector<unsigned char> ReadRgb(const char* name) {
  return qmtest::ReadFileBytes(Fixture((std::string(name) + ".rgb").c_str()));
}

// At (40, 100) this gives red 280 & 255 = 24, green 300 & 255 = 44 and blue 128 | 36 = 164. Green
// differs between rows until it repeats after 256, and blue stays within 128 to 191, so no pixel
// is black.
COLORREF PatternAt(int x, int y) { return RGB((x * 7) & 0xFF, (y * 3) & 0xFF, 0x80 | (y & 0x3F)); }

CImage* MakeLoadingImage(int width, int height, bool topDown, int rows, bool alpha) {
  auto* image = new CImage;
  image->Create(width, height, alpha ? 32 : 24, 0);
  image->fullWidth = width;
  image->fullHeight = height;
  image->topDown = topDown ? 1 : 0;
  for (int y = 0; y < height; y++) {
    unsigned char* row = image->GetScanLine(y, true);
    for (int x = 0; x < width; x++) {
      COLORREF c = PatternAt(x, y);
      unsigned char* p = row + x * (alpha ? 4 : 3);
      p[0] = GetBValue(c);
      p[1] = GetGValue(c);
      p[2] = GetRValue(c);
      if (alpha) p[3] = 255;
    }
  }
  image->hasAlpha = alpha ? 1 : 0;
  // Every row was filled above, so a view that draws beyond this count shows pattern there, not
  // blank rows.
  image->rowsDecoded = rows;
  image->loading = 1;
  image->complete = 0;
  return image;
}

CImage* MakeCompleteImage(int width, int height) {
  CImage* image = MakeLoadingImage(width, height, true, height, false);
  image->loading = 0;
  image->complete = 1;
  return image;
}

COLORREF ImagePixel(const CImage* image, int x, int y) {
  const uint8_t* row = image->GetScanLine(y, true);
  if (image->bitsPerPixel >= 24) {
    const uint8_t* p = row + size_t(x) * (image->bitsPerPixel / 8);
    return RGB(p[2], p[1], p[0]);
  }
  // Depths below 24 other than 8 are read as one bit per pixel, leftmost pixel in the highest bit:
  // x = 10 is byte 1, shifted right by 5.
  int index = image->bitsPerPixel == 8 ? row[x] : (row[x / 8] >> (7 - x % 8)) & 1;
  const RgbaColor& c = image->palette[index];
  return RGB(c.red, c.green, c.blue);
}

}  // namespace viewtest
