// Area-averaging resize, separable: source rows are first merged into one row
// of source width per destination row (vertical pass), which is then merged
// into the destination width (horizontal pass). All weights are doubles; the
// vertical result is rounded to whole levels before the horizontal pass.
// Working memory is a few rows, never a whole picture of doubles.
#include "imaging/filter_resize.h"

#include <cstring>
#include <new>
#include <optional>
#include <vector>

#include "imaging/filter_support.h"

using namespace filter_support;

namespace {

// Truncates toward zero; -1 for values an int32 cannot hold (never a size).
int32_t TruncateSize(double v) {
  if (!(v > -2147483648.0 && v < 2147483647.0)) return -1;
  return int32_t(v);
}

inline uint8_t StoredLevel(double sum) { return sum > 255 ? uint8_t(255) : uint8_t(sum + 0.5); }

// Merges the columns of one row of source width into the destination width.
// `scale` is the width of one source pixel in destination pixels.
template <int C>
void ResampleRow(const uint8_t* row, int32_t sourceWidth, uint8_t* out, int32_t targetWidth, double scale) {
  double t = 1.0;  // what remains of the current destination pixel
  double sum[C] = {};
  bool completed = false;
  int32_t di = 0;
  for (int32_t i = 0; i < sourceWidth; ++i) {
    const uint8_t* v = row + size_t(i) * C;
    double u = scale;  // what remains of this source pixel
    while (t <= u) {
      if (completed) ++di;
      for (int c = 0; c < C; ++c) sum[c] = t * v[c] + (completed ? 0.0 : sum[c]);
      if (di < targetWidth)
        for (int c = 0; c < C; ++c) out[size_t(di) * C + c] = StoredLevel(sum[c]);
      completed = true;
      u -= t;
      t = 1.0;
    }
    if (u > 0) {
      if (completed) ++di;
      for (int c = 0; c < C; ++c) sum[c] = u * v[c] + (completed ? 0.0 : sum[c]);
      completed = false;
      t -= u;
    }
  }
  // Rounding drift may leave the last pixel a hair short: the last source
  // pixel fills it up.
  const uint8_t* last = row + size_t(sourceWidth - 1) * C;
  if (t > 0)
    for (int c = 0; c < C; ++c) sum[c] += t * last[c];
  if (!completed && di < targetWidth)
    for (int c = 0; c < C; ++c) out[size_t(di) * C + c] = StoredLevel(sum[c]);
}

// The vertical pass: yields one row of source width per destination row.
class RowMerger {
 public:
  RowMerger(const CImage* source, int32_t channels, int32_t targetHeight)
      : source_(source),
        values_(size_t(source->width) * channels),
        accumulator_(values_, 0.0),
        merged_(values_),
        scale_(double(targetHeight) / source->height),
        remaining_(scale_) {}

  // The merged levels of the next destination row.
  const uint8_t* Next() {
    double o = 1.0;  // what remains of this destination row
    while (o > remaining_) {
      if (needRow_) Load();
      for (size_t i = 0; i < values_; ++i) accumulator_[i] += remaining_ * current_[i];
      needRow_ = true;
      o -= remaining_;
      remaining_ = scale_;
    }
    if (needRow_ && Load()) needRow_ = false;
    for (size_t i = 0; i < values_; ++i) {
      double v = o * current_[i] + accumulator_[i];
      merged_[i] = uint8_t((v < 255 ? v : 255.0) + 0.5);
      accumulator_[i] = 0.0;
    }
    remaining_ -= o;
    if (remaining_ <= 0) {
      needRow_ = true;
      remaining_ = scale_;
    }
    return merged_.data();
  }

 private:
  // Past the last source row the last one loaded stands in for more.
  bool Load() {
    if (nextRow_ >= source_->height) return false;
    current_ = source_->GetScanLine(nextRow_++, true);
    return true;
  }

  const CImage* source_;
  size_t values_;
  std::vector<double> accumulator_;
  std::vector<uint8_t> merged_;
  const uint8_t* current_ = nullptr;
  double scale_;      // height of one source row in destination rows
  double remaining_;  // what is left of the current source row
  bool needRow_ = true;
  int32_t nextRow_ = 0;
};

template <int C>
bool Resample(CImage* destination, const CImage* source, int32_t targetWidth, int32_t targetHeight) {
  if (targetWidth <= 0 || targetHeight <= 0) return false;
  if (!source || !source->bits || source->bitsPerPixel != C * 8 || source->width <= 0 || source->height <= 0)
    return false;
  if (!destination->Create(targetWidth, targetHeight, C * 8, 0)) return false;
  destination->fullWidth = targetWidth;
  destination->fullHeight = targetHeight;
  if (!destination->UpdateColorTable()) return false;
  destination->SignalReady();

  int32_t sw = source->width;
  bool sameWidth = targetWidth == sw, sameHeight = targetHeight == source->height;
  double scale = double(targetWidth) / sw;
  std::optional<RowMerger> merger;
  if (!sameHeight) merger.emplace(source, C, targetHeight);
  for (int32_t r = 0; r < targetHeight; ++r) {
    const uint8_t* row = sameHeight ? source->GetScanLine(r, true) : merger->Next();
    uint8_t* out = destination->GetScanLine(r, true);
    if (sameWidth)
      std::memcpy(out, row, size_t(sw) * C);
    else
      ResampleRow<C>(row, sw, out, targetWidth, scale);
  }
  return FinishDestination(destination);
}

template <int C>
bool GuardedResample(CImage* destination, const CImage* source, int32_t targetWidth, int32_t targetHeight) {
  try {
    return Resample<C>(destination, source, targetWidth, targetHeight);
  } catch (const std::bad_alloc&) {
    return false;
  }
}

}  // namespace

bool FilterResize::ResampleGray(CImage* destination, const CImage* source, int32_t w, int32_t h) {
  return GuardedResample<1>(destination, source, w, h);
}

bool FilterResize::ResampleRgb(CImage* destination, const CImage* source, int32_t w, int32_t h) {
  return GuardedResample<3>(destination, source, w, h);
}

bool FilterResize::ResampleRgba(CImage* destination, const CImage* source, int32_t w, int32_t h) {
  return GuardedResample<4>(destination, source, w, h);
}

bool FilterResize::TargetSize(const CImage* source, int32_t* tw, int32_t* th) const {
  if (mode == kExactSize) {
    *tw = width;
    *th = height;
    return true;
  }
  if (mode == kPercent) {
    *tw = TruncateSize(percent / 100.0 * source->width);
    *th = TruncateSize(percent / 100.0 * source->height);
    return true;
  }
  // Boxes go by the full size, so a picture decoded at a reduced size is
  // fitted by its full-size proportions.
  int32_t fw = source->fullWidth > 0 ? source->fullWidth : source->width;
  int32_t fh = source->fullHeight > 0 ? source->fullHeight : source->height;
  if (mode == kFitBoxShrink && width >= fw && height >= fh) return false;
  if (mode == kFitBoxEnlarge && fw >= width && fh >= height) return false;
  double rx = double(width) / fw, ry = double(height) / fh;
  if (rx < ry) {
    *tw = width;
    *th = TruncateSize(rx * fh);
  } else {
    *tw = TruncateSize(ry * fw);
    *th = height;
  }
  return true;
}

bool FilterResize::Apply(CImage* destination, const CImage* source) {
  if (!HasPixels(source)) return false;
  int32_t tw = 0, th = 0;
  if (!TargetSize(source, &tw, &th) || tw <= 0 || th <= 0) return false;
  switch (source->bitsPerPixel) {
    case 1: {
      CImage grey;
      return ConvertBitsToGray(&grey, source) && ResampleGray(destination, &grey, tw, th);
    }
    case 8: {
      if (source->IsGrayscale()) return ResampleGray(destination, source, tw, th);
      CImage rgb;
      return ConvertPaletteToRgb(&rgb, source) && ResampleRgb(destination, &rgb, tw, th);
    }
    case 24: return ResampleRgb(destination, source, tw, th);
    default: return ResampleRgba(destination, source, tw, th);
  }
}
