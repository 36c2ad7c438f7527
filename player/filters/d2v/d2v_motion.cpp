// Motion vectors and motion-compensated prediction of CD2VDecoder: frame,
// field, 16x8 and dual-prime prediction with half-sample interpolation,
// averaged for bidirectional and dual-prime macroblocks.
//
// Vectors of damaged data may point outside the reference; such areas are
// read with their coordinates clamped to the plane instead of past it.
#include <algorithm>
#include <cstring>

#include "d2v_decoder.h"
#include "d2v_pixels.h"
#include "d2v_vlc.h"

namespace d2v {

// Decodes the horizontal, then the vertical component, each as its predictor in ms.pmv plus a
// coded delta, and writes the result to both ms.mv and ms.pmv, so the next vector predicts from
// it. On false, errorCode_ is 10 and ms may be half updated.
bool CD2VDecoder::ReadMotionVector(MotionState& ms, int r, int s, bool halveVertical, bool dualPrime) {
  for (int t = 0; t < 2; ++t) {
    const int fCode = fCode_[s][t];
    // The shifts below rely on this range: 9 gives a residual of 8 bits, while 0 would make the
    // shift count negative.
    if (fCode < 1 || fCode > 9) {
      errorCode_ = 10;
      return false;
    }
    const VlcEntry& e = Vlc().motionCode.Look(Show32());
    if (e.value == kVlcInvalid) {
      errorCode_ = 10;
      return false;
    }
    Flush(e.length);
    int code = e.value;
    if (code != 0 && Get(1)) code = -code;
    const int rSize = fCode - 1;
    int residual = 0;
    if (rSize != 0 && code != 0) residual = int(Get(rSize));
    // The dual-prime correction follows each component's residual in the stream: bit 0 stands for
    // 0, bits 10 for 1 and bits 11 for -1.
    if (dualPrime) ms.dmvector[t] = Get(1) ? (Get(1) ? -1 : 1) : 0;
    const int f = 1 << rSize, high = 16 * f - 1, low = -16 * f, range = 32 * f;
    int delta = code;
    if (f != 1 && code != 0) {
      // With fCode 3, f is 4, so code -3 and residual 2 give a delta of -(2 * 4 + 2 + 1) = -11.
      delta = (std::abs(code) - 1) * f + residual + 1;
      if (code < 0) delta = -delta;
    }
    const bool halve = t == 1 && halveVertical;
    // In frame pictures the vertical predictor is kept in frame lines but a field vector counts
    // field lines, hence halving for use and doubling for storage: predictor 7 becomes 3, a delta
    // of 2 makes the vector 5, and 10 is stored.
    const int prediction = halve ? ms.pmv[r][s][t] >> 1 : ms.pmv[r][s][t];
    int vector = prediction + delta;
    // Vectors wrap around within [low, high]. With f = 4 that is -64 to 63, so prediction -60 and
    // delta -11 give -71, which becomes 57.
    if (vector < low) vector += range;
    if (vector > high) vector -= range;
    ms.mv[r][s][t] = vector;
    ms.pmv[r][s][t] = halve ? vector * 2 : vector;
  }
  return true;
}

bool CD2VDecoder::ReadMotionVectors(MotionState& ms, int s, int motionType) {
  const bool frame = pictureStructure_ == 3;
  const bool dualPrime = motionType == 3;
  // Two vectors: field prediction in frame pictures, 16x8 in field pictures.
  const bool two = frame ? motionType == 1 : motionType == 2;
  // Apart from frame prediction in a frame picture, vectors address single fields; they then carry
  // a field select bit, except in dual prime, where both parities are used.
  const bool fieldFormat = !(frame && motionType == 2);
  if (!two) {
    if (fieldFormat && !dualPrime) ms.fieldSelect[0][s] = int(Get(1));
    if (!ReadMotionVector(ms, 0, s, frame && fieldFormat, dualPrime)) return false;
    // A single vector refreshes both predictors, so a later macroblock with two vectors starts its
    // second from this value too. ms.mv[1] stays stale, and Predict does not read it for these
    // types.
    for (int t = 0; t < 2; ++t) ms.pmv[1][s][t] = ms.pmv[0][s][t];
    return true;
  }
  ms.fieldSelect[0][s] = int(Get(1));
  if (!ReadMotionVector(ms, 0, s, frame, false)) return false;
  ms.fieldSelect[1][s] = int(Get(1));
  return ReadMotionVector(ms, 1, s, frame, false);
}

// Derives the opposite-parity vectors by scaling mv with the field distance and adding the small
// correction dmv. Frame pictures fill out[0] (top from bottom) and out[1] (bottom from top); field
// pictures fill out[0] alone.
void CD2VDecoder::DualPrimeVectors(const int* mv, const int* dmv, int (*out)[2]) const {
  // Halves v * m with odd products rounded away from zero: for m = 1, 3 gives 2 and -3 gives -2.
  auto scaled = [](int v, int m) { return (v * m + (v > 0 ? 1 : 0)) >> 1; };
  if (pictureStructure_ == 3) {
    // Distances are in field periods: with the top field first, the reference's bottom field is 1
    // before the current top, and its top field is 3 before the current bottom.
    const int mTopFromBottom = topFieldFirst_ ? 1 : 3, mBottomFromTop = topFieldFirst_ ? 3 : 1;
    out[0][0] = scaled(mv[0], mTopFromBottom) + dmv[0];
    out[0][1] = scaled(mv[1], mTopFromBottom) + dmv[1] - 1;
    out[1][0] = scaled(mv[0], mBottomFromTop) + dmv[0];
    out[1][1] = scaled(mv[1], mBottomFromTop) + dmv[1] + 1;
  } else {
    out[0][0] = scaled(mv[0], 1) + dmv[0];
    out[0][1] = scaled(mv[1], 1) + dmv[1] + (pictureStructure_ == 1 ? -1 : 1);
  }
}

void CD2VDecoder::Predict(int address, int type, int motionType, const MotionState& ms) {
  const int x = 16 * (address % mbWidth_), y = 16 * (address / mbWidth_);
  const bool isP = pictureCodingType_ == 2;
  // The first direction used overwrites the destination and the second averages into it, so the
  // order of the loop matters.
  bool average = false;
  for (int s = 0; s < 2; ++s) {
    if (!(type & (s == 0 ? kMbForward : kMbBackward))) continue;
    const Frame& ref = frames_[s == 0 ? forward_ : backward_];
    const int* mv0 = ms.mv[0][s];
    const int* mv1 = ms.mv[1][s];
    if (pictureStructure_ == 3) {
      switch (motionType) {
        case 1:
          PredictBlock(ref, ms.fieldSelect[0][s], 0, x, y / 2, 16, 8, mv0[0], mv0[1], average);
          PredictBlock(ref, ms.fieldSelect[1][s], 1, x, y / 2, 16, 8, mv1[0], mv1[1], average);
          break;
        case 3: {
          int dmv[2][2];
          DualPrimeVectors(mv0, ms.dmvector, dmv);
          PredictBlock(ref, 0, 0, x, y / 2, 16, 8, mv0[0], mv0[1], false);
          PredictBlock(ref, 1, 0, x, y / 2, 16, 8, dmv[0][0], dmv[0][1], true);
          PredictBlock(ref, 1, 1, x, y / 2, 16, 8, mv0[0], mv0[1], false);
          PredictBlock(ref, 0, 1, x, y / 2, 16, 8, dmv[1][0], dmv[1][1], true);
          break;
        }
        default: PredictBlock(ref, -1, -1, x, y, 16, 16, mv0[0], mv0[1], average); break;
      }
    } else {
      const int parity = pictureStructure_ == 2 ? 1 : 0;
      // The second field of a P picture may predict from the first field
      // of its own frame, which is in the store being decoded.
      auto source = [&](int field) -> const Frame& {
        return (isP && secondField_ && field != parity) ? *current_ : ref;
      };
      switch (motionType) {
        case 2:
          PredictBlock(source(ms.fieldSelect[0][s]), ms.fieldSelect[0][s], parity, x, y, 16, 8, mv0[0], mv0[1],
                       average);
          PredictBlock(source(ms.fieldSelect[1][s]), ms.fieldSelect[1][s], parity, x, y + 8, 16, 8, mv1[0],
                       mv1[1], average);
          break;
        case 3: {
          int dmv[2][2];
          DualPrimeVectors(mv0, ms.dmvector, dmv);
          // Same parity is stored first, then the opposite parity is averaged in; swapping the
          // average flags would blend with old pixels.
          PredictBlock(source(parity), parity, parity, x, y, 16, 16, mv0[0], mv0[1], false);
          PredictBlock(source(1 - parity), 1 - parity, parity, x, y, 16, 16, dmv[0][0], dmv[0][1], true);
          break;
        }
        default:
          PredictBlock(source(ms.fieldSelect[0][s]), ms.fieldSelect[0][s], parity, x, y, 16, 16, mv0[0], mv0[1],
                       average);
          break;
      }
    }
    average = true;
  }
}

namespace {

struct PlaneView {
  const uint8_t* base;
  int stride, width, height;  // in lines of the view
  uint8_t At(int x, int y) const {
    x = std::clamp(x, 0, width - 1);
    y = std::clamp(y, 0, height - 1);
    return base[size_t(y) * stride + x];
  }
};

// One component: the standard's half-sample formulas, then either stored
// or averaged with what is there. Areas wholly inside the reference go to
// the row kernels; the rest (vectors of damaged data) reads clamped samples.
void PredictPlane(const PlaneView& src, uint8_t* dst, int dstStride, int x, int y, int w, int h, int mvx, int mvy,
                  bool average) {
  // The shift rounds down and the mask keeps the half, also for negative vectors: -3 becomes -2
  // plus one half, that is -1.5 samples.
  const int ix = x + (mvx >> 1), iy = y + (mvy >> 1);
  const int hx = mvx & 1, hy = mvy & 1;
  // Interpolation reads one extra column or row, so a 16-wide block with hx set needs 17 columns
  // inside the plane.
  if (ix >= 0 && iy >= 0 && ix + w + hx <= src.width && iy + h + hy <= src.height) {
    PredictArea(dst, dstStride, src.base + size_t(iy) * src.stride + ix, src.stride, w, h, hx, hy, average);
    return;
  }
  for (int r = 0; r < h; ++r) {
    uint8_t* d = dst + size_t(r) * dstStride;
    for (int c = 0; c < w; ++c) {
      const int a = src.At(ix + c, iy + r), b = src.At(ix + c + hx, iy + r);
      const int cc = src.At(ix + c, iy + r + hy), dd = src.At(ix + c + hx, iy + r + hy);
      int v;
      if (hx && hy)
        v = (a + b + cc + dd + 2) >> 2;
      else if (hx)
        v = (a + b + 1) >> 1;
      else if (hy)
        v = (a + cc + 1) >> 1;
      else
        v = a;
      d[c] = uint8_t(average ? (d[c] + v + 1) >> 1 : v);
    }
  }
}

}  // namespace

// Applies one luma-scaled vector to all three planes of current_. A field index of -1 means the
// whole frame; 0 or 1 picks the top or bottom field, and y, h and mvy then count lines of that
// field.
void CD2VDecoder::PredictBlock(const Frame& ref, int refField, int dstField, int x, int y, int w, int h, int mvx,
                               int mvy, bool average) {
  for (int comp = 0; comp < 3; ++comp) {
    const int width = comp == 0 ? codedWidth_ : chromaWidth_;
    const int height = comp == 0 ? codedHeight_ : chromaHeight_;
    int cx = x, cy = y, cw = w, ch = h, vx = mvx, vy = mvy;
    if (comp > 0) {
      cx /= 2;
      cw /= 2;
      // Division truncates toward zero, unlike the shift in PredictPlane: a luma vector of -3
      // becomes -1 for chroma. The vertical part is halved only for 4:2:0, as 4:2:2 chroma has
      // full height.
      vx /= 2;
      if (chromaFormat_ == 1) {
        cy /= 2;
        ch /= 2;
        vy /= 2;
      }
    }
    PlaneView src{ref.plane[comp], width, width, height};
    if (refField >= 0) {
      // A field is viewed by starting on its first line and skipping every other one: for width
      // 720, field 1 starts at byte 720 with stride 1440. Halving the height keeps the clamping
      // within the field.
      src.base += size_t(refField) * width;
      src.stride = 2 * width;
      src.height = height / 2;
    }
    uint8_t* dst = current_->plane[comp];
    int dstStride = width;
    if (dstField >= 0) {
      dst += size_t(dstField) * width;
      dstStride = 2 * width;
    }
    PredictPlane(src, dst + size_t(cy) * dstStride + cx, dstStride, cx, cy, cw, ch, vx, vy, average);
  }
}

}  // namespace d2v
