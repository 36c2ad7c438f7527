// The screen layout allocator: places taken by subtitles of the current
// segment, so that subtitles of one layer do not overlap.
#include <algorithm>

#include "lines.h"

void CScreenLayoutAllocator::KeepForSegment(int segment, const std::vector<int>& entries) {
  std::vector<PlacedRect> kept;
  for (PlacedRect& p : placed) {
    if (std::abs(int64_t(p.segment) - segment) <= 1 && std::find(entries.begin(), entries.end(), p.entry) != entries.end()) {
      p.segment = segment;
      kept.push_back(p);
    }
  }
  placed.swap(kept);
}

RECT CScreenLayoutAllocator::PlaceSubtitle(const CSubtitle& s, int segment, int entry, int layer, int) {
  for (const PlacedRect& p : placed) {
    if (p.segment == segment && p.entry == entry)
      return RECT{p.rect.left, p.rect.top + s.topBorder, p.rect.right, p.rect.bottom - s.bottomBorder};
  }
  RECT r{s.rect.left, s.rect.top - s.topBorder, s.rect.right, s.rect.bottom + s.bottomBorder};
  const bool up = s.alignment <= 3;
  // Every move takes r strictly past one placed edge in one direction, so
  // the passes end.
  for (bool moved = true; moved;) {
    moved = false;
    for (const PlacedRect& p : placed) {
      RECT both;
      if (p.layer != layer || !IntersectRect(&both, &r, &p.rect)) continue;
      const LONG shift = up ? p.rect.top - r.bottom : p.rect.bottom - r.top;
      r.top += shift;
      r.bottom += shift;
      moved = true;
    }
  }
  placed.push_back(PlacedRect{r, segment, entry, layer});
  return RECT{r.left, r.top + s.topBorder, r.right, r.bottom - s.bottomBorder};
}
