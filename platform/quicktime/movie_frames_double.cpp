/*
 * Draws numbered frames into a 32-bit memory bitmap: a background chosen by the frame number and
 * an eight-pixel yellow bar that moves seven pixels a frame and wraps. ExpectedPixel works out the
 * same picture without drawing, so its bar formula must stay equal to DrawFrame's.
 */
#include "movie_frames_double.h"

namespace qm::quicktime {

namespace {

// The two remainders repeat together only every 40 frames, so nearby frames differ. Frame 9 gives
// 0x200000 + 0x40 + 0x4000 = 0x204040.
uint32_t Background(int n) { return 0x200000u * uint32_t(n % 8) + 0x40 + uint32_t(n % 5) * 0x1000; }
constexpr uint32_t kBar = 0xFFFF00;

struct BitfieldsInfo {
  BITMAPINFOHEADER header;
  // BI_BITFIELDS makes GDI read the colour masks directly after the header.
  DWORD masks[3];
};

}  // namespace

MovieFramesDouble::MovieFramesDouble(int width, int height) : width_(width), height_(height) {
  HDC screen = GetDC(nullptr);
  dc_ = CreateCompatibleDC(screen);
  ReleaseDC(nullptr, screen);
  BitfieldsInfo info{};
  info.header.biSize = sizeof(info.header);
  info.header.biWidth = width;
  info.header.biHeight = -height;  // top-down rows
  info.header.biPlanes = 1;
  info.header.biBitCount = 32;
  info.header.biCompression = BI_BITFIELDS;
  info.masks[0] = 0x00FF0000;
  info.masks[1] = 0x0000FF00;
  info.masks[2] = 0x000000FF;
  if (dc_) section_ = CreateDIBSection(dc_, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS, &bits_, nullptr, 0);
  if (section_) previous_ = SelectObject(dc_, section_);
}

MovieFramesDouble::~MovieFramesDouble() {
  // A bitmap cannot be deleted while selected into a DC, so the old one goes back first.
  if (previous_) SelectObject(dc_, previous_);
  if (section_) DeleteObject(section_);
  if (dc_) DeleteDC(dc_);
}

BITMAP MovieFramesDouble::Describe() const {
  BITMAP bm{};
  if (section_) GetObjectW(section_, sizeof(bm), &bm);
  return bm;
}

uint32_t MovieFramesDouble::ExpectedPixel(int width, int n, int x, int) {
  // For width 100, frame 14 gives 98 % 92 = 6, so the bar covers columns 6 to 13.
  const int barLeft = (n * 7) % (width > 8 ? width - 8 : 1);
  return x >= barLeft && x < barLeft + 8 ? kBar : Background(n);
}

void MovieFramesDouble::DrawFrame(int n) {
  if (!section_) return;
  auto fill = [this](int left, int right, uint32_t rgb) {
    const RECT area{left, 0, right, height_};
    HBRUSH brush = CreateSolidBrush(RGB(rgb >> 16, (rgb >> 8) & 0xFF, rgb & 0xFF));
    FillRect(dc_, &area, brush);
    DeleteObject(brush);
  };
  fill(0, width_, Background(n));
  const int barLeft = (n * 7) % (width_ > 8 ? width_ - 8 : 1);
  fill(barLeft, barLeft + 8, kBar);
  // GDI may batch drawing; the flush completes it before the bits are read directly.
  GdiFlush();
}

}  // namespace qm::quicktime
