/*
 * Gives the skin tests a registered skin host, a bitmap whose pixels can be read directly,
 * reference blending, message pumping and real mouse input. A host replaces the registered one
 * until its destructor puts that back, so nested hosts must end in reverse order. GDI writes to a
 * surface in batches, so GdiFlush has to come before its pixels are read. The mouse functions only
 * inject input; a window of the test's thread sees it once TestLoop pumps.
 */
#include "skin_test_support.h"

#include <cstring>

#include "app/skin/skin_elements.h"
#include "sheet_source.h"
#include "support/qmtest.h"
#include "ui/skin/skin_wnd.h"

TestSkinHost::TestSkinHost(const std::wstring& skinFile) {
  if (!skinFile.empty()) {
    std::wstring path = qmtest::Widen(QM_BUILT_SKINS) + L"\\" + skinFile;
    // A failed load leaves `loaded` false, and GetSkin then returns null; the host is registered
    // either way.
    loaded = LoadSkinFile(path, skin, PngSheetSource());
  }
  previous_ = SetSkinHost(this);
}

TestSkinHost::~TestSkinHost() { SetSkinHost(previous_); }

std::wstring TestSkinHost::GetLocalizedMenuText(const wchar_t* key) {
  auto it = menuTexts.find(key);
  return it == menuTexts.end() ? std::wstring(key) : it->second;
}

bool TestSkinHost::OnFrameDestroyed(CSkinWnd* window) {
  destroyed.push_back(window);
  if (onDestroyed) onDestroyed(window);
  return true;
}

namespace {
int FindIn(const char* const* table, int count, const char* name) {
  for (int i = 0; i < count; i++) {
    if (table[i] && std::strcmp(table[i], name) == 0) return i;
  }
  return -1;
}
}  // namespace

int SkinButtonIndex(const char* name) { return FindIn(kSkinButtonElements, kSkinButtonCount, name); }
int SkinBkgndIndex(const char* name) { return FindIn(kSkinBkgndElements, kSkinBkgndCount, name); }

// ---------------------------------------------------------------------------
Surface::Surface(int width, int height) : width_(width), height_(height) {
  BITMAPINFO bi = {};
  bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
  bi.bmiHeader.biWidth = width;
  // The negative height puts the top row first in memory. At 32 bits the rows have no padding, so
  // `at` and `Copy` can treat the pixels as one run.
  bi.bmiHeader.biHeight = -height;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  dc_ = CreateCompatibleDC(nullptr);
  bitmap_ = CreateDIBSection(dc_, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  pixels_ = static_cast<uint32_t*>(bits);
  old_ = SelectObject(dc_, bitmap_);
}

Surface::~Surface() {
  // A bitmap cannot be deleted while selected, so the old one goes back first. The pixel memory
  // belongs to the bitmap and ends with it.
  SelectObject(dc_, old_);
  DeleteObject(bitmap_);
  DeleteDC(dc_);
}

void Surface::FillPattern() {
  // Drawing still batched would otherwise land on top of the pattern. Pixel (2, 3) gets red 74,
  // green 159 and blue 97.
  GdiFlush();
  for (int y = 0; y < height_; y++)
    for (int x = 0; x < width_; x++) at(x, y) = 0xFF000000u | uint32_t((x * 37) & 0xFF) << 16 | uint32_t((y * 53) & 0xFF) << 8 | uint32_t((x * y + 91) & 0xFF);
}

bool Surface::SavePng(const std::wstring& path) {
  GdiFlush();
  return qmtest::WritePng(path, width_, height_, reinterpret_cast<const unsigned char*>(pixels_), width_ * 4);
}

uint32_t SheetPixel(const Skin& skin, int x, int y) {
  const uint8_t* p = skin.image.image()->GetPixel32(x, y, true);
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

uint32_t BlendOver(uint32_t dst, uint32_t src) {
  uint32_t alpha = src >> 24;
  uint32_t out = 0;
  // The source is already multiplied by its alpha and is added whole; the 127 rounds the division.
  // Source 100 at alpha 128 over 200 gives 100 + (200 * 127 + 127) / 255 = 200. The cap keeps a
  // channel from carrying into the next.
  for (int shift = 0; shift < 32; shift += 8) {
    uint32_t s = (src >> shift) & 0xFF, d = (dst >> shift) & 0xFF;
    uint32_t v = s + (d * (255 - alpha) + 127) / 255;
    out |= (v > 255 ? 255 : v) << shift;
  }
  return out;
}

// ---------------------------------------------------------------------------
TestLoop::TestLoop() { WTL::AtlAppModule()->AddMessageLoop(&loop); }
TestLoop::~TestLoop() {
  Pump();
  WTL::AtlAppModule()->RemoveMessageLoop();
}

void TestLoop::Pump() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    // WM_QUIT is swallowed, so a window that posts one does not end the pump.
    if (msg.message == WM_QUIT) continue;
    if (!loop.PreTranslateMessage(&msg)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
}

bool TestLoop::PumpUntil(const std::function<bool()>& cond, int timeoutMs) {
  DWORD start = GetTickCount();
  for (;;) {
    Pump();
    if (cond()) return true;
    // The unsigned difference stays right when the tick count wraps.
    if (int(GetTickCount() - start) > timeoutMs) return false;
    // Wakes on new input or after 10 ms, so a condition that changes without a message is still
    // noticed.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
  }
}

namespace {
void SendMouse(DWORD flags, int x = 0, int y = 0) {
  INPUT input = {};
  input.type = INPUT_MOUSE;
  if (flags & MOUSEEVENTF_ABSOLUTE) {
    int w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
    // Absolute input runs from 0 to 65535 across the primary screen, rounded here to the nearest
    // step: at a width of 1920, x 1919 gives 65535 and x 960 gives 32785.
    input.mi.dx = LONG((int64_t(x) * 65535 + (w - 1) / 2) / (w - 1));
    input.mi.dy = LONG((int64_t(y) * 65535 + (h - 1) / 2) / (h - 1));
  }
  input.mi.dwFlags = flags;
  SendInput(1, &input, sizeof(input));
}
}  // namespace

void MouseMoveTo(int x, int y) { SendMouse(MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE, x, y); }
void MouseDown() { SendMouse(MOUSEEVENTF_LEFTDOWN); }
void MouseUp() { SendMouse(MOUSEEVENTF_LEFTUP); }

// ---------------------------------------------------------------------------
namespace {
bool GrabWindow(HWND window, std::vector<uint32_t>& pixels, int& width, int& height) {
  RECT r;
  if (!GetWindowRect(window, &r)) return false;
  width = r.right - r.left;
  height = r.bottom - r.top;
  if (width <= 0 || height <= 0) return false;
  Surface surface(width, height);
  HDC dc = GetWindowDC(window);
  bool ok = BitBlt(surface.dc(), 0, 0, width, height, dc, 0, 0, SRCCOPY) != FALSE;
  ReleaseDC(window, dc);
  GdiFlush();
  pixels = surface.Copy();
  return ok;
}
}  // namespace

bool CaptureWholeWindow(HWND window, const std::wstring& pngPath) {
  std::vector<uint32_t> pixels;
  int width = 0, height = 0;
  if (!GrabWindow(window, pixels, width, height)) return false;
  return qmtest::WritePng(pngPath, width, height, reinterpret_cast<const unsigned char*>(pixels.data()), width * 4);
}

uint32_t WindowPixel(HWND window, int x, int y) {
  std::vector<uint32_t> pixels;
  int width = 0, height = 0;
  // Rgb clears the top byte of a real pixel, so this failure value cannot be mistaken for one.
  if (!GrabWindow(window, pixels, width, height) || x < 0 || y < 0 || x >= width || y >= height) return 0xFFFFFFFF;
  return Rgb(pixels[size_t(y) * size_t(width) + size_t(x)]);
}

std::wstring ArtefactPath(const std::wstring& name) { return qmtest::Widen(QM_TEST_ARTEFACTS) + L"\\" + name; }
