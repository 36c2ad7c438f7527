// FilterQuantize: two-pass median-cut colour selection with Floyd-Steinberg
// error diffusion, after the well-known two-pass quantizer of the IJG JPEG
// library, applied to pixels in blue, green, red byte order.
//
// Histogram: 32 x 64 x 32 cells of uint16 indexed by (B >> 3, G >> 2, R >> 3),
// counts saturating at 65535. After the palette is chosen the same cells hold
// the nearest palette entry + 1 (0 = not yet known), filled lazily in blocks
// of 4 x 8 x 4 cells. Distances weigh blue 1, green 3, red 2.
#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "imaging/depth_filters.h"

namespace {

constexpr int kBCells = 32, kGCells = 64, kRCells = 32;
constexpr int kBShift = 3, kGShift = 2, kRShift = 3;
// The weights multiply a channel difference before it is squared, so one step of green counts 9,
// one of red 4 and one of blue 1.
constexpr int kBScale = 1, kGScale = 3, kRScale = 2;
// A block of the nearest-colour cache: 4 x 8 x 4 cells, 32 values on each side.
constexpr int kBlockB = 4, kBlockG = 8, kBlockR = 4;

// Bounds are inclusive cell indices, not channel values. The volume and colorCount members hold
// only after ShrinkBox has run on the box, so it must follow each change of the bounds.
struct Box {
  int bmin, bmax, gmin, gmax, rmin, rmax;
  int64_t volume;
  int64_t colorCount;  // non-empty cells
};

// Apply uses one object in two roles, first for pixel counts and then as the nearest-colour cache.
// Clear must come between them, or leftover counts would be read as palette entries.
class Histogram {
 public:
  Histogram() : cells_(size_t(kBCells) * kGCells * kRCells, 0) {}
  uint16_t& at(int b, int g, int r) { return cells_[(size_t(b) * kGCells + g) * kRCells + r]; }
  void Clear() { std::fill(cells_.begin(), cells_.end(), 0); }

 private:
  std::vector<uint16_t> cells_;
};

// Pulls each side in to the outermost plane that holds a counted cell, then recomputes volume and
// colorCount. Each axis is scanned within the bounds already tightened for the axes before it. A
// box with no counted cells keeps its bounds.
void ShrinkBox(Histogram& h, Box& box) {
  auto anyInB = [&](int b) {
    for (int g = box.gmin; g <= box.gmax; ++g)
      for (int r = box.rmin; r <= box.rmax; ++r)
        if (h.at(b, g, r)) return true;
    return false;
  };
  auto anyInG = [&](int g) {
    for (int b = box.bmin; b <= box.bmax; ++b)
      for (int r = box.rmin; r <= box.rmax; ++r)
        if (h.at(b, g, r)) return true;
    return false;
  };
  auto anyInR = [&](int r) {
    for (int b = box.bmin; b <= box.bmax; ++b)
      for (int g = box.gmin; g <= box.gmax; ++g)
        if (h.at(b, g, r)) return true;
    return false;
  };
  if (box.bmax > box.bmin) {
    for (int b = box.bmin; b <= box.bmax; ++b)
      if (anyInB(b)) { box.bmin = b; break; }
    for (int b = box.bmax; b >= box.bmin; --b)
      if (anyInB(b)) { box.bmax = b; break; }
  }
  if (box.gmax > box.gmin) {
    for (int g = box.gmin; g <= box.gmax; ++g)
      if (anyInG(g)) { box.gmin = g; break; }
    for (int g = box.gmax; g >= box.gmin; --g)
      if (anyInG(g)) { box.gmax = g; break; }
  }
  if (box.rmax > box.rmin) {
    for (int r = box.rmin; r <= box.rmax; ++r)
      if (anyInR(r)) { box.rmin = r; break; }
    for (int r = box.rmax; r >= box.rmin; --r)
      if (anyInR(r)) { box.rmax = r; break; }
  }
  // Extents run between the centres of the end cells, so a side one cell wide measures 0. The full
  // cube gives 31 * 8 * 1 = 248 for blue, 63 * 4 * 3 = 756 for green and 31 * 8 * 2 = 496 for red.
  int64_t db = int64_t(box.bmax - box.bmin) * (1 << kBShift) * kBScale;
  int64_t dg = int64_t(box.gmax - box.gmin) * (1 << kGShift) * kGScale;
  int64_t dr = int64_t(box.rmax - box.rmin) * (1 << kRShift) * kRScale;
  // This is the squared diagonal, not a product of sides: a box that is flat on one or two axes
  // still has a volume and can be split, and only a single cell gives 0.
  box.volume = db * db + dg * dg + dr * dr;
  int64_t count = 0;
  for (int b = box.bmin; b <= box.bmax; ++b)
    for (int g = box.gmin; g <= box.gmax; ++g)
      for (int r = box.rmin; r <= box.rmax; ++r)
        if (h.at(b, g, r)) ++count;
  box.colorCount = count;
}

// Ties go to the box made first (strict comparisons); boxes of volume 0 never qualify.
Box* BiggestColorCount(std::vector<Box>& boxes) {
  Box* which = nullptr;
  int64_t most = 0;
  for (Box& b : boxes)
    if (b.colorCount > most && b.volume > 0) { which = &b; most = b.colorCount; }
  return which;
}

Box* BiggestVolume(std::vector<Box>& boxes) {
  Box* which = nullptr;
  int64_t most = 0;
  for (Box& b : boxes)
    if (b.volume > most) { which = &b; most = b.volume; }
  return which;
}

// Starts from the whole colour cube and splits one box at a time. It returns fewer than maxColors
// boxes when every remaining box is a single cell, as for a picture with few colours.
std::vector<Box> MedianCut(Histogram& h, int maxColors) {
  std::vector<Box> boxes;
  boxes.reserve(size_t(maxColors));
  boxes.push_back(Box{0, kBCells - 1, 0, kGCells - 1, 0, kRCells - 1, 0, 0});
  ShrinkBox(h, boxes[0]);
  while (int(boxes.size()) < maxColors) {
    // Up to half the wanted number, the box with the most occupied cells is split; after that, the
    // largest one. With maxColors 256 the switch comes once there are 129 boxes.
    Box* picked = int(boxes.size()) * 2 <= maxColors ? BiggestColorCount(boxes) : BiggestVolume(boxes);
    if (!picked) break;
    Box split = *picked;
    int eb = (picked->bmax - picked->bmin) * (1 << kBShift) * kBScale;
    int eg = (picked->gmax - picked->gmin) * (1 << kGShift) * kGScale;
    int er = (picked->rmax - picked->rmin) * (1 << kRShift) * kRScale;
    // The longest weighted side is cut. On equal lengths green is preferred to red and red to
    // blue, which follows from the strict comparisons.
    if (eb > eg && eb > er) {
      // The cut halves the range, not the pixel count: 0..31 becomes 0..15 and 16..31. Since the
      // box was shrunk beforehand, both its end planes are occupied and neither half comes out
      // empty.
      int m = (picked->bmin + picked->bmax) / 2;
      picked->bmax = m;
      split.bmin = m + 1;
    } else if (er > eg) {
      int m = (picked->rmin + picked->rmax) / 2;
      picked->rmax = m;
      split.rmin = m + 1;
    } else {
      int m = (picked->gmin + picked->gmax) / 2;
      picked->gmax = m;
      split.gmin = m + 1;
    }
    ShrinkBox(h, *picked);
    ShrinkBox(h, split);
    boxes.push_back(split);  // capacity reserved: `picked` stays valid until here
  }
  return boxes;
}

// Averages the centres of the box's cells, weighted by their counts, so it needs the histogram
// before it is cleared.
RgbaColor BoxColor(Histogram& h, const Box& box) {
  int64_t total = 0, bt = 0, gt = 0, rt = 0;
  for (int b = box.bmin; b <= box.bmax; ++b)
    for (int g = box.gmin; g <= box.gmax; ++g)
      for (int r = box.rmin; r <= box.rmax; ++r) {
        int64_t n = h.at(b, g, r);
        if (!n) continue;
        total += n;
        // Half a cell is added to reach the centre: blue cell 3 covers 24..31 and counts as 28. A
        // picture of pure white therefore gets the palette colour 252, 254, 252.
        bt += ((b << kBShift) + (1 << (kBShift - 1))) * n;
        gt += ((g << kGShift) + (1 << (kGShift - 1))) * n;
        rt += ((r << kRShift) + (1 << (kRShift - 1))) * n;
      }
  // A box without counts would otherwise divide by zero.
  if (total == 0) return RgbaColor{};
  return RgbaColor{uint8_t((bt + total / 2) / total), uint8_t((gt + total / 2) / total),
                   uint8_t((rt + total / 2) / total), 0};
}

// Squared scaled distance of a channel value to a span [lo, hi] of cell centres:
// the minimum and the maximum over the span.
void SpanDistance(int x, int lo, int hi, int scale, int64_t& minD, int64_t& maxD) {
  int centre = (lo + hi) >> 1;
  int64_t t;
  if (x < lo) {
    t = int64_t(x - lo) * scale; minD += t * t;
    t = int64_t(x - hi) * scale; maxD += t * t;
  } else if (x > hi) {
    t = int64_t(x - hi) * scale; minD += t * t;
    t = int64_t(x - lo) * scale; maxD += t * t;
  } else {
    // Inside the span the minimum is 0, so only maxD grows, by the distance to the farther end.
    // With lo 4, hi 28 and x 10 the centre is 16, so the end used is 28 and the difference is -18.
    t = int64_t(x <= centre ? x - hi : x - lo) * scale;
    maxD += t * t;
  }
}

// Fills the cache block holding cell (cb, cg, cr) with nearest palette entries.
void FillCacheBlock(Histogram& h, const RgbaColor* colors, int count, int cb, int cg, int cr) {
  int b0 = cb / kBlockB * kBlockB, g0 = cg / kBlockG * kBlockG, r0 = cr / kBlockR * kBlockR;
  // Centres of the block's first and last cells, in channel values.
  int minB = (b0 << kBShift) + (1 << (kBShift - 1)), maxB = minB + (kBlockB - 1) * (1 << kBShift);
  int minG = (g0 << kGShift) + (1 << (kGShift - 1)), maxG = minG + (kBlockG - 1) * (1 << kGShift);
  int minR = (r0 << kRShift) + (1 << (kRShift - 1)), maxR = minR + (kBlockR - 1) * (1 << kRShift);

  // Each entry's largest distance bounds how far any cell of the block can be from it, so
  // smallestMax is a limit that the nearest entry never exceeds. Entries whose minimum lies above
  // it cannot win anywhere in the block. The fixed arrays require count to be at most 256.
  int64_t minDist[256], smallestMax = INT64_MAX;
  for (int i = 0; i < count; ++i) {
    int64_t mn = 0, mx = 0;
    SpanDistance(colors[i].blue, minB, maxB, kBScale, mn, mx);
    SpanDistance(colors[i].green, minG, maxG, kGScale, mn, mx);
    SpanDistance(colors[i].red, minR, maxR, kRScale, mn, mx);
    minDist[i] = mn;
    smallestMax = std::min(smallestMax, mx);
  }
  int candidates[256], n = 0;
  for (int i = 0; i < count; ++i)
    if (minDist[i] <= smallestMax) candidates[n++] = i;

  for (int ib = 0; ib < kBlockB; ++ib)
    for (int ig = 0; ig < kBlockG; ++ig)
      for (int ir = 0; ir < kBlockR; ++ir) {
        int vb = minB + ib * (1 << kBShift), vg = minG + ig * (1 << kGShift), vr = minR + ir * (1 << kRShift);
        int64_t best = INT64_MAX;
        int bestIndex = 0;
        for (int k = 0; k < n; ++k) {
          const RgbaColor& c = colors[candidates[k]];
          int64_t db = int64_t(vb - c.blue) * kBScale, dg = int64_t(vg - c.green) * kGScale,
                  dr = int64_t(vr - c.red) * kRScale;
          int64_t d = db * db + dg * dg + dr * dr;
          // The strict comparison gives equal distances to the lower palette index, as candidates
          // are listed in ascending order.
          if (d < best) { best = d; bestIndex = candidates[k]; }
        }
        h.at(b0 + ib, g0 + ig, r0 + ir) = uint16_t(bestIndex + 1);
      }
}

// Error limit for errors -255..255: exact below 16, half slope up to 48, then flat at 32.
std::vector<int> MakeErrorLimit() {
  // Pointing t at the middle element lets the table be indexed directly by a negative error.
  std::vector<int> table(511);
  int* t = table.data() + 255;
  int in = 0, out = 0;
  for (; in < 16; ++in, ++out) { t[in] = out; t[-in] = -out; }
  // The output grows on every second step: 16 and 17 give 16, 18 and 19 give 17, and 46 and 47
  // give 31, so the flat part starts at 32.
  for (; in < 48; ++in, out += (in & 1) ? 0 : 1) { t[in] = out; t[-in] = -out; }
  for (; in <= 255; ++in) { t[in] = out; t[-in] = -out; }
  return table;
}

}  // namespace

FilterQuantize::FilterQuantize() : rangeLimit(new uint8_t[1408]) {
  // Index 0 of t stands for the sample value 0, so negative sums can be looked up directly. The
  // dithering in Apply reaches only -32..287, a sample plus a limited error.
  uint8_t* t = rangeLimit + 256;
  std::memset(rangeLimit, 0, 256);                    // -256..-1
  for (int i = 0; i < 256; ++i) t[i] = uint8_t(i);    // 0..255
  std::memset(t + 256, 255, 384);                     // 256..639
  std::memset(t + 640, 0, 384);                       // 640..1023
  for (int i = 0; i < 128; ++i) t[1024 + i] = uint8_t(i);  // 1024..1151
}

FilterQuantize::~FilterQuantize() { delete[] rangeLimit; }

// Builds the histogram, derives the palette from it, then maps each pixel through the cache, with
// or without error diffusion. Only the first three bytes of a pixel are used, so the fourth byte
// of 32-bit sources has no effect.
bool FilterQuantize::Apply(CImage* destination, const CImage* source) {
  if (!source || !source->bits || (source->bitsPerPixel != 24 && source->bitsPerPixel != 32)) return false;
  if (maxColors < 2 || maxColors > 256) return false;
  if (!destination->Create(source->width, source->height, 8, 256)) return false;
  try {
    const int px = source->bitsPerPixel / 8;
    const int w = source->width, hgt = source->height;
    Histogram hist;
    for (int y = 0; y < hgt; ++y) {
      const uint8_t* s = source->GetScanLine(y, true);
      for (int x = 0; x < w; ++x, s += px) {
        uint16_t& cell = hist.at(s[0] >> kBShift, s[1] >> kGShift, s[2] >> kRShift);
        // Saturating keeps a very common colour from wrapping round to 0, which would make its
        // cell look empty.
        if (cell < 65535) ++cell;
      }
    }
    std::vector<Box> boxes = MedianCut(hist, maxColors);
    int colors = int(boxes.size());
    for (int i = 0; i < colors; ++i) destination->palette[i] = BoxColor(hist, boxes[i]);
    const RgbaColor* pal = destination->palette;
    hist.Clear();

    const uint8_t* clamp = rangeLimit + 256;
    // Returns a zero-based palette index and fills the surrounding cache block on the first miss.
    // Arguments must lie in 0..255, which is why dithered values go through clamp first.
    auto lookup = [&](int b, int g, int r) {
      uint16_t& cell = hist.at(b >> kBShift, g >> kGShift, r >> kRShift);
      if (cell == 0) FillCacheBlock(hist, pal, colors, b >> kBShift, g >> kGShift, r >> kRShift);
      return cell - 1;
    };

    if (!dither) {
      for (int y = 0; y < hgt; ++y) {
        const uint8_t* s = source->GetScanLine(y, true);
        uint8_t* d = destination->GetScanLine(y, true);
        for (int x = 0; x < w; ++x, s += px) d[x] = uint8_t(lookup(s[0], s[1], s[2]));
      }
    } else {
      std::vector<int> limitTable = MakeErrorLimit();
      const int* limit = limitTable.data() + 255;
      // Errors for the next row are kept in sixteenths, with one spare pixel slot at each end so
      // that the first pixel of a row can write behind itself in either direction.
      std::vector<int16_t> errors(size_t(w + 2) * 3, 0);
      for (int y = 0; y < hgt; ++y) {
        const uint8_t* in = source->GetScanLine(y, true);
        uint8_t* out = destination->GetScanLine(y, true);
        int dir, dirIn;
        int16_t* err;
        if (y & 1) {  // odd rows right to left
          in += size_t(w - 1) * px;
          out += w - 1;
          dir = -1;
          dirIn = -px;
          err = errors.data() + size_t(w + 1) * 3;
        } else {
          dir = 1;
          dirIn = px;
          err = errors.data();
        }
        const int dirErr = dir * 3;
        int cur[3] = {0, 0, 0}, below[3] = {0, 0, 0}, prevBelow[3] = {0, 0, 0};
        for (int col = w; col > 0; --col) {
          for (int c = 0; c < 3; ++c) {
            // Joins the 7/16 share from the previous pixel with what the row above left for this
            // one, then rounds to whole units: 100 becomes 108 >> 4 = 6.
            int e = (cur[c] + err[dirErr + c] + 8) >> 4;
            if (e < -255) e = -255;
            if (e > 255) e = 255;
            cur[c] = clamp[limit[e] + in[c]];
          }
          int index = lookup(cur[0], cur[1], cur[2]);
          *out = uint8_t(index);
          cur[0] -= pal[index].blue;
          cur[1] -= pal[index].green;
          cur[2] -= pal[index].red;
          for (int c = 0; c < 3; ++c) {
            int next = cur[c];
            // err still points at the slot of the previous pixel, already read, so it can be
            // overwritten for the next row. An error e is spread as 3e below the previous pixel,
            // 5e directly below, e below the next one, and 7e onward in cur.
            err[c] = int16_t(prevBelow[c] + cur[c] * 3);
            prevBelow[c] = below[c] + cur[c] * 5;
            below[c] = next;
            cur[c] *= 7;
          }
          in += dirIn;
          out += dir;
          err += dirErr;
        }
        // The last pixel's slot is still unwritten when the loop ends. The share that would fall
        // beyond the row's edge is dropped.
        for (int c = 0; c < 3; ++c) err[c] = int16_t(prevBelow[c]);
      }
    }
  } catch (const std::bad_alloc&) {
    // The destination has already been recreated at this point, so after this failure its former
    // picture is gone.
    return false;
  }
  // Runs after the palette has been filled, and the picture is signalled as ready only once all
  // its rows are in place.
  if (!destination->UpdateColorTable()) return false;
  destination->SignalReady();
  destination->rowsDecoded = destination->height;
  destination->MarkComplete();
  return true;
}
