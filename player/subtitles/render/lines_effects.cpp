// The fading masks of the banner and scroll effects: a clip mask over the
// whole surface (or the drawing clip the subtitle has) whose edges are
// weighted in 14-bit fixed point, from 0 at the outer edge to 0x4000.
#include <algorithm>
#include <cwchar>

#include "lines.h"

namespace {

// b * weight >> 14, the weight held to 0..0x4000 (values from files can
// push it outside).
inline BYTE Faded(BYTE b, int64_t weight) { return BYTE((b * std::clamp<int64_t>(weight, 0, 0x4000)) >> 14); }

void FadeBannerEdges(std::vector<BYTE>& mask, int w, int h, int f) {
  if (f <= 0) return;
  const int64_t step = 0x4000 / f;
  for (int y = 0; y < h; ++y) {
    BYTE* row = mask.data() + size_t(y) * w;
    int64_t weight = 0;
    for (int x = 0, n = std::min(f, w); x < n; ++x, weight += step) row[x] = Faded(row[x], weight);
    int x = w - f;
    weight = 0x4000;
    if (x < 0) {
      weight = 0x4000 + int64_t(x) * step;
      x = 0;
    }
    for (; x < w; ++x, weight -= step) row[x] = Faded(row[x], weight);
  }
}

void FadeScrollEdges(std::vector<BYTE>& mask, int w, int h, int f, int64_t top, int64_t bottom) {
  if (f <= 0) return;
  auto scaleRow = [&](int64_t y, int64_t weight) {
    BYTE* row = mask.data() + size_t(y) * w;
    for (int x = 0; x < w; ++x) row[x] = Faded(row[x], weight);
  };
  int64_t step = 0x4000 / f, weight = 0;
  const int64_t end = std::min<int64_t>(top + f, h);
  if (top < 0) {
    weight = -top * step;
    top = 0;
  }
  if (top < h) {
    for (int64_t y = 0; y < top; ++y) scaleRow(y, 0);
    for (int64_t y = top; y < end; ++y, weight += step) scaleRow(y, weight);
  }
  step = -0x4000 / f;
  weight = 0x4000;
  int64_t start = bottom - f;
  if (start < 0) {
    weight = 0x4000 - start * step;
    start = 0;
  }
  bottom = std::min<int64_t>(bottom, h);
  if (start < h) {
    for (int64_t y = start; y < bottom; ++y, weight += step) scaleRow(y, weight);
    for (int64_t y = std::max(start, bottom); y < h; ++y) scaleRow(y, 0);
  }
}

}  // namespace

void CSubtitle::BuildEffectClipper(int width, int height) {
  const SubtitleEffect* banner = effects[BannerEffect].get();
  const SubtitleEffect* scroll = effects[ScrollEffect].get();
  const bool useBanner = banner && banner->param[2] != 0;
  if (!useBanner && !(scroll && scroll->param[4] != 0)) return;
  const int w = width >> 3, h = height >> 3;
  if (!clipper) {
    wchar_t drawing[128];
    swprintf(drawing, 128, L"m %d %d l %d %d %d %d %d %d", 0, 0, w, 0, w, h, 0, h);
    clipper.reset(new CClipper(drawing, w, h, 1.0, 1.0, false));
  }
  std::vector<BYTE>& mask = clipper->alphaMask;
  const int mw = int(clipper->maskSize.cx), mh = int(clipper->maskSize.cy);
  // The fades walk the surface's rows and columns; a drawing clip's own mask
  // has that size too.
  if (mask.empty() || mw != w || mh != h) return;
  if (useBanner)
    FadeBannerEdges(mask, w, h, banner->param[2]);
  else
    FadeScrollEdges(mask, w, h, scroll->param[4], scroll->param[0] >> 3, scroll->param[1] >> 3);
}
