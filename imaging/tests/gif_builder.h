// Builds small GIF files code by code for the decoder's edge cases; code
// widths follow the decoder's rules (they grow with the table, Clear resets).
#pragma once

#include <cstdint>
#include <vector>

namespace imtest {

struct GifFrame {
  int left = 0, top = 0, width = 0, height = 0;
  std::vector<int> codes;  // LZW codes, minimum code size 2 (Clear 4, End 5)
  bool control = false;    // precede with a graphic control extension
  int disposal = 0, delay = 0;
  bool transparent = false;
  int transparentIndex = 0;
};

inline void Put16(std::vector<uint8_t>& b, int v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}

inline std::vector<uint8_t> LzwBlocks(const std::vector<int>& codes) {
  const int m = 2, clear = 4;
  std::vector<uint8_t> bytes;
  uint32_t acc = 0;
  int n = 0, width = m + 1, next = clear + 2, limit = 1 << width;
  for (int c : codes) {
    acc |= uint32_t(c) << n;
    n += width;
    while (n >= 8) { bytes.push_back(uint8_t(acc)); acc >>= 8; n -= 8; }
    if (++next > limit && width < 12) { limit <<= 1; ++width; }
    if (c == clear) { next = clear + 2; width = m + 1; limit = 1 << width; }
  }
  if (n) bytes.push_back(uint8_t(acc));
  std::vector<uint8_t> out{uint8_t(m)};
  for (size_t i = 0; i < bytes.size(); i += 255) {
    size_t len = std::min<size_t>(255, bytes.size() - i);
    out.push_back(uint8_t(len));
    out.insert(out.end(), bytes.begin() + i, bytes.begin() + i + len);
  }
  out.push_back(0);
  return out;
}

// A screen with a 4-entry global table (black, red, green, blue) when withTable.
inline std::vector<uint8_t> BuildGif(int screenW, int screenH, const std::vector<GifFrame>& frames,
                                     bool withTable = true, int background = 0,
                                     const std::vector<uint8_t>& beforeFrames = {}) {
  std::vector<uint8_t> b{'G', 'I', 'F', '8', '9', 'a'};
  Put16(b, screenW);
  Put16(b, screenH);
  b.push_back(withTable ? 0x81 : 0);
  b.push_back(uint8_t(background));
  b.push_back(0);
  if (withTable) b.insert(b.end(), {0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255});
  b.insert(b.end(), beforeFrames.begin(), beforeFrames.end());
  for (const GifFrame& f : frames) {
    if (f.control) {
      b.insert(b.end(), {0x21, 0xF9, 4, uint8_t((f.disposal << 2) | (f.transparent ? 1 : 0))});
      Put16(b, f.delay);
      b.insert(b.end(), {uint8_t(f.transparentIndex), 0});
    }
    b.push_back(0x2C);
    Put16(b, f.left);
    Put16(b, f.top);
    Put16(b, f.width);
    Put16(b, f.height);
    b.push_back(0);
    std::vector<uint8_t> data = LzwBlocks(f.codes);
    b.insert(b.end(), data.begin(), data.end());
  }
  b.push_back(0x3B);
  return b;
}

// Codes that write `pixels` (values 0..3) without growing the code width.
inline std::vector<int> LiteralCodes(const std::vector<int>& pixels) {
  std::vector<int> codes;
  for (size_t i = 0; i < pixels.size(); ++i) {
    if (i % 2 == 0) codes.push_back(4);
    codes.push_back(pixels[i]);
  }
  return codes;
}

}  // namespace imtest
