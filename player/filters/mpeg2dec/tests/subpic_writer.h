// Test-only writers of DVD, CVD and SVCD subpicture units from a bitmap of
// pixel values 0-3 (row-major, `w` wide). Lines alternate between the top
// and bottom field's data; each line ends on a byte.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

namespace subpictest {

using Bytes = std::vector<uint8_t>;

struct Bitmap {
  int w, h;
  std::vector<uint8_t> pixels;
  uint8_t at(int x, int y) const { return pixels[size_t(y) * size_t(w) + size_t(x)]; }
};

inline Bitmap Box(int w, int h, uint8_t value) { return {w, h, std::vector<uint8_t>(size_t(w) * size_t(h), value)}; }

// Packs codes of a few bits each, high bits first.
class BitWriter {
 public:
  void Put(unsigned value, int bits) {
    for (int i = bits - 1; i >= 0; --i) {
      if (bit_ % 8 == 0) bytes.push_back(0);
      if ((value >> i) & 1) bytes.back() |= uint8_t(0x80 >> (bit_ % 8));
      ++bit_;
    }
  }
  void Align() { bit_ = (bit_ + 7) & ~size_t(7); }
  Bytes bytes;

 private:
  size_t bit_ = 0;
};

// The runs of one line: (length, value).
inline std::vector<std::pair<int, int>> Runs(const Bitmap& b, int y) {
  std::vector<std::pair<int, int>> runs;
  for (int x = 0; x < b.w; ++x) {
    if (!runs.empty() && runs.back().second == b.at(x, y)) ++runs.back().first;
    else runs.push_back({1, b.at(x, y)});
  }
  return runs;
}

// Field data: [top lines][bottom lines] and the bottom field's offset in it.
template <class Line>
std::pair<Bytes, size_t> Fields(const Bitmap& b, Line line) {
  BitWriter top, bottom;
  for (int y = 0; y < b.h; ++y) {
    BitWriter& f = y % 2 ? bottom : top;
    line(f, y);
    f.Align();
  }
  Bytes out = top.bytes;
  out.insert(out.end(), bottom.bytes.begin(), bottom.bytes.end());
  return {out, top.bytes.size()};
}

inline void Put16(Bytes& b, size_t at, unsigned v) { b[at] = uint8_t(v >> 8), b[at + 1] = uint8_t(v); }
inline void Append16(Bytes& b, unsigned v) { b.push_back(uint8_t(v >> 8)), b.push_back(uint8_t(v)); }

// DVD run-length data: 1 to 4 nibbles by length; the line's last run as
// the fill-to-end code when `fillLast`.
inline std::pair<Bytes, size_t> DvdFields(const Bitmap& b, bool fillLast) {
  return Fields(b, [&](BitWriter& f, int y) {
    const auto runs = Runs(b, y);
    for (size_t i = 0; i < runs.size(); ++i) {
      int n = runs[i].first;
      if (fillLast && i + 1 == runs.size()) n = 0;
      const unsigned v = unsigned(n << 2 | runs[i].second);
      f.Put(v, n == 0 ? 16 : n < 4 ? 4 : n < 16 ? 8 : n < 64 ? 12 : 16);
    }
  });
}

struct DvdOptions {
  int x = 0, y = 0;
  uint8_t colCon[4] = {0x32, 0x10, 0xFF, 0xF0};  // value k -> palette entry k; contrasts 15 15 15 0
  bool forced = false;
  int stopDelay = -1;                          // a stop command after this delay (1024/90 kHz units)
  bool fillLast = false;
  Bytes extraCommands;                         // before the colour commands
  std::vector<std::pair<int, Bytes>> later;    // further control sequences: delay, commands
};

inline Bytes DvdUnit(const Bitmap& b, const DvdOptions& o) {
  const auto [fields, bottom] = DvdFields(b, o.fillLast);
  Bytes u = {0, 0, 0, 0};
  u.insert(u.end(), fields.begin(), fields.end());
  const size_t control = u.size();
  Put16(u, 2, unsigned(control));
  std::vector<std::pair<int, Bytes>> sequences;
  Bytes first;
  first.insert(first.end(), o.extraCommands.begin(), o.extraCommands.end());
  if (o.forced) first.push_back(0x00);
  first.insert(first.end(), {0x03, o.colCon[0], o.colCon[1], 0x04, o.colCon[2], o.colCon[3]});
  const int x2 = o.x + b.w - 1, y2 = o.y + b.h - 1;
  first.insert(first.end(), {0x05, uint8_t(o.x >> 4), uint8_t((o.x & 15) << 4 | x2 >> 8), uint8_t(x2),
                             uint8_t(o.y >> 4), uint8_t((o.y & 15) << 4 | y2 >> 8), uint8_t(y2)});
  first.insert(first.end(), {0x06, 0, 4, uint8_t((4 + bottom) >> 8), uint8_t(4 + bottom)});
  sequences.push_back({0, first});
  for (const auto& l : o.later) sequences.push_back(l);
  if (o.stopDelay >= 0) sequences.push_back({o.stopDelay, Bytes{0x02}});
  for (size_t i = 0; i < sequences.size(); ++i) {
    const size_t at = u.size();
    Append16(u, unsigned(sequences[i].first));
    const size_t length = 4 + sequences[i].second.size() + 1;
    Append16(u, unsigned(i + 1 < sequences.size() ? at + length : at));  // the last points to itself
    u.insert(u.end(), sequences[i].second.begin(), sequences[i].second.end());
    u.push_back(0xFF);
  }
  Put16(u, 0, unsigned(u.size()));
  return u;
}

// CVD: 4-bit codes of (length 2 bits, value 2 bits); length 0 takes the
// value from the next nibble and fills the line. Commands are 4-byte
// records after the data.
struct Colour4 {
  uint8_t y, cr, cb, contrast;
};

inline Bytes CvdUnit(const Bitmap& b, int x, int y, const Colour4 colours[4], int durationPts = -1) {
  const auto [fields, bottom] = Fields(b, [&](BitWriter& f, int line) {
    for (auto [n, v] : Runs(b, line))
      for (; n > 0; n -= 3) f.Put(unsigned(std::min(n, 3) << 2 | v), 4);
  });
  Bytes u = {0, 0, 0, 0};
  u.insert(u.end(), fields.begin(), fields.end());
  const size_t control = u.size();
  Put16(u, 2, unsigned(control));
  auto command = [&](uint8_t c, unsigned p) { u.insert(u.end(), {c, uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p)}); };
  auto position = [](int px, int py) { return unsigned((px / 64) << 16 | (px % 64) << 10 | (py >> 8) << 8 | (py & 255)); };
  command(0x17, position(x, y));
  command(0x1F, position(x + b.w, y + b.h));
  for (int k = 0; k < 4; ++k) command(uint8_t(0x24 + k), unsigned(colours[k].y << 16 | colours[k].cr << 8 | colours[k].cb));
  command(0x37, unsigned((colours[3].contrast << 4 | colours[2].contrast) << 8 | colours[1].contrast << 4 | colours[0].contrast));
  command(0x47, 4);
  command(0x4F, unsigned(4 + bottom));
  if (durationPts >= 0) command(0x04, unsigned(durationPts));
  Put16(u, 0, unsigned(u.size()));
  return u;
}

// SVCD: 2-bit codes, a non-zero value one pixel, 0 then r: r + 1 pixels of
// value 0. The header gives position, size, four colours (Y, Cr, Cb,
// alpha) and the top field's length.
inline Bytes SvcdUnit(const Bitmap& b, int x, int y, const Colour4 colours[4], int durationPts = -1) {
  const auto [fields, bottom] = Fields(b, [&](BitWriter& f, int line) {
    for (auto [n, v] : Runs(b, line)) {
      if (v) {
        while (n--) f.Put(unsigned(v), 2);
      } else {
        for (; n > 0; n -= 4) f.Put(0, 2), f.Put(unsigned(std::min(n, 4) - 1), 2);
      }
    }
  });
  Bytes u = {0, 0, uint8_t(durationPts >= 0 ? 4 : 0), 0};
  if (durationPts >= 0) Append16(u, unsigned(durationPts) >> 16), Append16(u, unsigned(durationPts) & 0xFFFF);
  Append16(u, unsigned(x)), Append16(u, unsigned(y)), Append16(u, unsigned(b.w)), Append16(u, unsigned(b.h));
  for (int k = 0; k < 4; ++k) u.insert(u.end(), {colours[k].y, colours[k].cr, colours[k].cb, uint8_t(colours[k].contrast << 4)});
  u.push_back(0);
  Append16(u, unsigned(bottom));
  u.insert(u.end(), fields.begin(), fields.end());
  Put16(u, 0, unsigned(u.size()));
  // Bytes 2-3 also end the bottom field (the whole unit; units here stay
  // under 1 KiB, below the duration flag).
  Put16(u, 2, unsigned(u.size()) | (durationPts >= 0 ? 0x400u : 0u));
  return u;
}

}  // namespace subpictest
