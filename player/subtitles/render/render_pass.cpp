// Rendering one moment: the segment's entries in layer and read order, each
// assembled (or taken from the cache), moved, faded or scrolled by its
// effects, placed clear of the others on its layer, and drawn in shadow,
// border and fill passes over all its lines.
#include <algorithm>
#include <new>
#include <vector>

#include "rendered_document.h"

namespace {

struct EntryRecord {
  int entry, layer, readOrder;
};

// The moment's transparency of a fade effect.
int FadeAt(const SubtitleEffect& e, int time, int duration) {
  // With t0 and t3 both -1, t1 is the fade-in length and t2 the fade-out length counted back from
  // the end. For t1 = 200, t2 = 300 and a duration of 5000, the times become 0, 200, 4700, 5000;
  // at time 100 the result is halfway between p0 and p1.
  int t0 = e.t[0], t1 = e.t[1], t2 = e.t[2], t3 = e.t[3];
  if (t0 == -1 && t3 == -1) {
    t0 = 0;
    t3 = duration;
    t2 = duration - t2;
  }
  const int p0 = e.param[0], p1 = e.param[1], p2 = e.param[2];
  if (time < t0) return p0;
  // Reached only with time >= t0, so passing this test means t1 > t0 and the divisor is positive;
  // an empty ramp is skipped. The same holds for t2 and t3 below.
  if (time < t1) {
    const double u = double(time - t0) / (double(t1) - t0);
    return int((1 - u) * p0 + u * p1);
  }
  if (time < t2) return p1;
  if (time < t3) {
    const double u = double(time - t2) / (double(t3) - t2);
    return int((1 - u) * p1 + u * p2);
  }
  return p2;
}

// Pixels travelled: 8 x time / ms-per-pixel; a zero rate does not move.
int64_t Travel(int time, int msPerPixel) { return msPerPixel == 0 ? 0 : 8 * int64_t(time) / msPerPixel; }

void Intersect(RECT& clip, const RECT& region) {
  RECT both;
  if (!IntersectRect(&both, &clip, &region)) both = RECT{0, 0, 0, 0};
  clip = both;
}

}  // namespace

STDMETHODIMP CRenderedTextSubtitle::RenderSubPicture(SubPicSurfaceDesc& d, REFERENCE_TIME time, double fps,
                                                     RECT& bounds) {
  try {
    // Layout coordinates are in 1/8 pixel and the surface's in pixels, hence the factor 8; the
    // screen is set up again only when size or video rectangle changed.
    const RECT video8{d.videoRect.left * 8, d.videoRect.top * 8, d.videoRect.right * 8, d.videoRect.bottom * 8};
    if (d.width * 8 != screenSize.cx || d.height * 8 != screenSize.cy || !EqualRect(&video8, &videoRect))
      SetScreen(d.width, d.height, d.videoRect);

    // REFERENCE_TIME counts 100 ns units, so this gives milliseconds, clamped before the narrowing
    // to int.
    const int t = int(std::clamp<int64_t>(time / 10000, INT32_MIN, INT32_MAX));
    int32_t segmentIndex = -1;
    const STSSpan* segment = FindSegmentAt(t, fps, &segmentIndex);
    if (!segment) return S_FALSE;

    // Keeps cached entries within about 30 seconds of t. At t = 100000 one that ended at 70000
    // goes and one starting at 130000 stays. The 64-bit sums cannot overflow near the clamped
    // limits.
    for (auto it = subtitleCache.begin(); it != subtitleCache.end();) {
      if (it->first >= GetEntryCount()) return E_INVALIDARG;
      if (EntryEndMs(it->first, fps) <= int64_t(t) - 30000 || EntryStartMs(it->first, fps) > int64_t(t) + 30000)
        it = subtitleCache.erase(it);
      else
        ++it;
    }
    layoutAllocator.KeepForSegment(segmentIndex, segment->entries);

    std::vector<EntryRecord> records;
    for (int32_t e : segment->entries) {
      const STSEntry& entry = GetEntry(e);
      records.push_back(EntryRecord{e, entry.layer, entry.readOrder});
    }
    // Lower layers are drawn first, so higher ones blend over them; the stable sort keeps segment
    // order for equal keys.
    std::stable_sort(records.begin(), records.end(), [](const EntryRecord& a, const EntryRecord& b) {
      return a.layer != b.layer ? a.layer < b.layer : a.readOrder < b.readOrder;
    });
    RECT drawn{0, 0, 0, 0};
    if (records.empty()) {
      bounds = drawn;
      return S_FALSE;
    }
    for (const EntryRecord& rec : records) UnionInto(drawn, RenderEntry(d, rec.entry, rec.layer, segmentIndex, t, fps));
    bounds = drawn;
    return IsRectEmpty(&drawn) ? S_FALSE : S_OK;
  } catch (const CSubtitleError& e) {
    return e.hr;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

RECT CRenderedTextSubtitle::RenderEntry(const SubPicSurfaceDesc& d, int entry, int layer, int segmentIndex, int t,
                                        double fps) {
  // timeInEntry and entryDuration are members that the effects below read, so they must be set for
  // each entry first.
  const int start = EntryStartMs(entry, fps);
  timeInEntry = t - start;
  entryDuration = EntryEndMs(entry, fps) - start;
  CSubtitle* s = AssembleSubtitle(entry);
  if (!s) return RECT{0, 0, 0, 0};

  // Effects change these copies, leaving the subtitle's own rectangles intact for the next moment.
  RECT clip = s->clipRect, r = s->rect;
  const int width = r.right - r.left, height = r.bottom - r.top;
  bool positioned = false, originSet = false;
  POINT origin{0, 0};
  int fade = 0;
  const int a = s->alignment;
  if (const SubtitleEffect* e = s->effects[MoveEffect].get()) {
    int ta = std::min(e->t[0], e->t[1]), tb = std::max(e->t[0], e->t[1]);
    // Without a positive time the move spans the whole entry.
    if (ta <= 0 && tb <= 0) ta = 0, tb = entryDuration;
    int x = e->param[2], y = e->param[3];
    // x and y already hold the end point, which stands once tb is reached. Between the times they
    // are interpolated: from 80 to 240 over 0 to 1000 ms, x is 120 at 250 ms.
    if (timeInEntry <= ta || (e->param[0] == e->param[2] && e->param[1] == e->param[3])) {
      x = e->param[0];
      y = e->param[1];
    } else if (timeInEntry < tb) {
      const double u = double(timeInEntry - ta) / (double(tb) - ta);
      x = int((1 - u) * e->param[0] + u * e->param[2]);
      y = int((1 - u) * e->param[1] + u * e->param[3]);
    }
    // The move point is the anchor: alignments 1-3 put it at the bottom, 4-6 the middle, 7-9 the
    // top. This turns it into the top left corner, rounding odd halves up.
    if (a <= 3) y -= height;
    else if (a <= 6) y -= (height + 1) / 2;
    if (a % 3 == 0) x -= width;
    else if (a % 3 == 2) x -= (width + 1) / 2;
    r = RECT{x, y, x + width, y + height};
    if (s->relativeTo == 1) OffsetRect(&r, videoRect.left, videoRect.top);
    positioned = true;
  }
  if (const SubtitleEffect* e = s->effects[OriginEffect].get()) {
    origin = POINT{e->param[0], e->param[1]};
    originSet = true;
  }
  if (const SubtitleEffect* e = s->effects[FadeEffect].get()) fade = FadeAt(*e, timeInEntry, entryDuration);
  if (const SubtitleEffect* e = s->effects[BannerEffect].get()) {
    const bool inVideo = s->relativeTo == 1;
    const int left = inVideo ? videoRect.left : 0, right = inVideo ? videoRect.right : screenSize.cx;
    const int64_t k = Travel(timeInEntry, e->param[0]);
    // A nonzero param[1] enters from the left edge, otherwise from the right. With right = 5120
    // and 10 ms per pixel, k is 800 after one second and x is 4320.
    const int x = int(e->param[1] ? left - width + k : right - k);
    r.left = x;
    r.right = x + width;
    // The clip is in whole pixels, unlike r, so the edges are shifted down by 3.
    Intersect(clip, RECT{left >> 3, clip.top, right >> 3, clip.bottom});
    positioned = true;
  }
  if (const SubtitleEffect* e = s->effects[ScrollEffect].get()) {
    const int64_t k = Travel(timeInEntry, e->param[2]);
    // Downward scrolling starts with the bottom edge at param[0], upward with the top edge at
    // param[1]; both start just outside the region.
    const int y = int(e->param[3] ? e->param[0] + k - height : e->param[1] - k);
    r.top = y;
    r.bottom = y + height;
    RECT region{0, (e->param[0] + 4) >> 3, d.width, (e->param[1] + 4) >> 3};
    if (s->relativeTo == 1) {
      OffsetRect(&r, 0, videoRect.top);
      region.top += videoRect.top >> 3;
      region.bottom += videoRect.top >> 3;
    }
    Intersect(clip, region);
    positioned = true;
  }
  // Only entries without a position, origin or animation of their own are moved clear of others.
  if (!positioned && !originSet && !s->isAnimated)
    r = layoutAllocator.PlaceSubtitle(*s, segmentIndex, entry, layer, collisionOrder);

  // Taken after placement, so the anchor follows the final rectangle.
  const int ax = a % 3 == 1 ? r.left : a % 3 == 2 ? (r.left + r.right) / 2 : r.right;
  const int ay = a <= 3 ? r.bottom : a <= 6 ? (r.top + r.bottom) / 2 : r.top;
  if (!originSet) origin = POINT{ax, ay};

  const BYTE* clipMask = s->clipper && !s->clipper->alphaMask.empty() ? s->clipper->alphaMask.data() : nullptr;
  std::vector<RECT> clips;
  if (s->inverseClip) {
    // The side bands cover only the clip's rows, so the four do not overlap and no pixel is
    // blended twice in a pass.
    clips = {RECT{0, 0, d.width, clip.top}, RECT{0, clip.top, clip.left, clip.bottom},
             RECT{clip.right, clip.top, d.width, clip.bottom}, RECT{0, clip.bottom, d.width, d.height}};
  } else {
    clips = {clip};
  }
  using Pass = RECT (CLine::*)(const SubPicSurfaceDesc&, const RECT&, const BYTE*, int, int, int, int, int, int);
  RECT drawn{0, 0, 0, 0};
  // Each pass covers all lines before the next begins, so a line's shadow or border cannot cover a
  // neighbour's fill.
  for (Pass pass : {&CLine::DrawShadowPass, &CLine::DrawBorderPass, &CLine::DrawFillPass}) {
    int y = r.top;
    for (const auto& line : s->lines) {
      // Each line is aligned by its own width: centred on ax = 1000, a width of 301 starts at 850.
      const int left = a % 3 == 1 ? ax : a % 3 == 2 ? ax - line->width / 2 : ax - line->width;
      for (const RECT& c : clips)
        UnionInto(drawn, ((*line).*pass)(d, c, clipMask, left, y, origin.x, origin.y, timeInEntry, fade));
      y += line->ascent + line->descent;
    }
  }
  return drawn;
}
