// Bilinear shrinking of 32-bit pictures on the processor, sampled the way a
// texture's linear filter samples: the centre of output column x lies at
// source position (x + 0.5) * sw / dw - 0.5, between two source columns
// weighted by its fraction, and the same down the rows. An exact halving is
// then the rounded average of each 2 x 2 block. Every byte of a pixel is
// filtered alike, so the channel order does not matter.
//
// Weights go in steps of 1/128: a filtered byte is within 2 of the exact
// bilinear value, and exact for a halving.
// Output rows can be made in bands as their source rows arrive
// (SourceRowsFor), so a frame copied in band by band is shrunk while its
// rows are still in the cache.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class FrameShrink {
 public:
  // False (and nothing planned) unless 0 < dw <= sw and 0 < dh <= sh.
  bool Plan(int sw, int sh, int dw, int dh);
  // How many source rows, from the top, output rows [0, outRows) read.
  int SourceRowsFor(int outRows) const;
  // Writes output rows [begin, end) from the source picture; the planned
  // sizes hold for both.
  void Rows(const uint8_t* src, ptrdiff_t srcPitch, uint8_t* dst, ptrdiff_t dstPitch, int begin, int end);

 private:
  struct Tap {
    int first;       // the first of the two source pixels (or rows)
    int second;      // first + 1, or first again at the last one
    int16_t weight;  // the second's share in 1/128
  };
  void HalveRow(const uint8_t* top, const uint8_t* bottom, uint8_t* out) const;
  void BlendRow(const uint8_t* top, const uint8_t* bottom, int weight, uint8_t* out);

  int sw_ = 0, sh_ = 0, dw_ = 0, dh_ = 0;
  bool halving_ = false;
  std::vector<Tap> cols_, rows_;
  std::vector<int16_t> blended_;  // one source row blended down, 128 times its value
};
