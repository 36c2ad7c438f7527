// The rendering document's own state: construction with the shared text
// DC, the layout reset on changes, the screen, animation and drawing words.
#include <cmath>

#include "rendered_document.h"

CRenderedTextSubtitle::CRenderedTextSubtitle(CCritSec* lock) : ISubPicProviderImpl(lock) {
  AddSharedTextDCUser();
}

CRenderedTextSubtitle::~CRenderedTextSubtitle() {
  ResetLayout();
  ReleaseSharedTextDCUser();
}

void CRenderedTextSubtitle::OnChanged() {
  // An edit makes assembled subtitles and their places stale, but the screen geometry still holds,
  // so it is kept here, unlike in ResetLayout.
  subtitleCache.clear();
  layoutAllocator.Clear();
}

void CRenderedTextSubtitle::Copy(const CSimpleTextSubtitle& source) {
  CSimpleTextSubtitle::Copy(source);
  const auto* rendered = dynamic_cast<const CRenderedTextSubtitle*>(&source);
  screenSize = rendered ? rendered->screenSize : SIZE{0, 0};
}

void CRenderedTextSubtitle::Empty() {
  ResetLayout();
  CSimpleTextSubtitle::Empty();
}

void CRenderedTextSubtitle::ResetLayout() {
  subtitleCache.clear();
  layoutAllocator.Clear();
  screenSize = SIZE{0, 0};
  videoRect = RECT{0, 0, 0, 0};
}

bool CRenderedTextSubtitle::SetScreen(int width, int height, const RECT& video) {
  ResetLayout();
  screenSize = SIZE{width * 8, height * 8};
  videoRect = RECT{video.left * 8, video.top * 8, video.right * 8, video.bottom * 8};
  layoutAllocator.Clear();
  return true;
}

// Returns s before animationStart and d from the end on. In between, d is weighted by the elapsed
// fraction raised to animationAccel. An animationEnd of 0 stands for the entry's whole duration:
// 20 to 40 at 500 of 1000 ms gives 30, or 34.14 with an acceleration of 0.5.
double CRenderedTextSubtitle::Animate(double d, double s, bool animate) const {
  if (std::fabs(d - s) < 0.0001 || !animate) return d;
  const int end = animationEnd != 0 ? animationEnd : entryDuration;
  if (timeInEntry < animationStart) return s;
  if (timeInEntry < end) {
    // The two tests above leave timeInEntry at or after animationStart and before end, so the
    // divisor is positive.
    const double u = double(timeInEntry - animationStart) / (end - animationStart);
    const double k = std::pow(u, animationAccel);
    return s * (1 - k) + d * k;
  }
  return d;
}

void CRenderedTextSubtitle::AddDrawingWord(CSubtitle* subtitle, const std::wstring& text, const STSStyle& style) {
  if (!subtitle || text.empty() || drawingLevel == 0) return;
  // Each level halves the scale: level 1 divides by 1, level 3 by 4. The mask keeps the shift
  // count within 0 to 31 for out-of-range levels.
  const double n = double(uint32_t(1) << ((drawingLevel - 1) & 31));
  subtitle->words.emplace_back(new CPolygon(style, text, karaokeType, karaokeStart, karaokeEnd,
                                            subtitle->scaleX / n, subtitle->scaleY / n, drawingBaseline));
  // The next word's karaoke span begins where this one ended.
  karaokeStart = karaokeEnd;
}
