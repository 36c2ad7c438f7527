#include "subpic_units.h"

#include <algorithm>
#include <cstring>

namespace subpic {

namespace {

constexpr size_t kLargestUnit = 0x10000;  // the size fields are 16 bits

uint16_t Be16(const std::vector<uint8_t>& d, size_t at) { return uint16_t((d[at] << 8) | d[at + 1]); }

Rect Intersect(const Rect& a, const Rect& b) {
  return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
}

Rect WholePicture(const Picture& p) { return {0, 0, p.pitch, p.height}; }

// Reads a field's run-length codes a few bits at a time, high bits first,
// from [begin, end) of the unit's bytes. Past the end it answers zeros and
// remembers it ran dry.
class FieldReader {
 public:
  FieldReader(const std::vector<uint8_t>& data, size_t begin, size_t end)
      : data_(data), bit_(begin * 8), end_(std::min(end, data.size()) * 8) {}
  unsigned Bits(int n) {
    unsigned v = 0;
    for (int i = 0; i < n; ++i, ++bit_) {
      v <<= 1;
      if (bit_ < end_) v |= (data_[bit_ / 8] >> (7 - bit_ % 8)) & 1;
      else dry_ = true;
    }
    return v;
  }
  void AlignToByte() { bit_ = (bit_ + 7) & ~size_t(7); }
  bool AtEnd() const { return bit_ >= end_; }
  bool Dry() const { return dry_; }

 private:
  const std::vector<uint8_t>& data_;
  size_t bit_, end_;
  bool dry_ = false;
};

// Lines alternate between the top and the bottom field's data; each line
// starts on a byte. `line` decodes one line from a reader and answers false
// once its data ran dry.
template <class DecodeLine>
void DecodeFields(FieldReader (&fields)[2], int top, int lines, DecodeLine line) {
  for (int i = 0; i < lines; ++i) {
    FieldReader& r = fields[i & 1];
    if (r.AtEnd() || !line(r, top + i)) return;
    r.AlignToByte();
  }
}

void SetRect(SubpictureHighlight& h, int x1, int y1, int x2, int y2) {
  auto clamp16 = [](int v) { return uint16_t(std::clamp(v, 0, 0xFFFF)); };
  h.startX = clamp16(x1), h.startY = clamp16(y1), h.stopX = clamp16(x2), h.stopY = clamp16(y2);
}

// The four colours of a DVD unit from a ColCon record and the palette.
void DvdColours(const uint8_t colCon[4], const PaletteEntry* palette, bool paletteSet, Colour out[4]) {
  for (int k = 0; k < 4; ++k) {
    const int byte = (3 - k) / 2;
    const auto nibble = [&](uint8_t b) { return uint8_t(k & 1 ? b >> 4 : b & 15); };
    const PaletteEntry& e = palette[paletteSet ? nibble(colCon[byte]) : k];
    out[k] = {nibble(colCon[2 + byte]), e[1], e[2], e[3]};
  }
}

// CVD and SVCD units: centred across the picture, their middle line at
// three quarters of its height, whatever position they were sent with.
// `code` reads one run from a line's data: (pixels, value); `rest` is what
// is left of the line.
template <class Code>
void RenderCentred(const spu& unit, const Picture& p, const Colour colours[4], Code code) {
  if (unit.data.size() < 4) return;
  const SubpictureHighlight& area = unit.sphli;
  const int width = area.stopX - area.startX, left = (p.pitch - width) / 2;
  FieldReader fields[2] = {{unit.data, unit.offset[0], unit.offset[1]}, {unit.data, unit.offset[1], Be16(unit.data, 2)}};
  DecodeFields(fields, (3 * p.height + area.startY - area.stopY) / 4, area.stopY - area.startY, [&](FieldReader& r, int y) {
    for (int x = left; x < left + width;) {
      const auto [n, value] = code(r, left + width - x);
      DrawSubpictureRun(p, colours[value], n, x, y, {0, 0, p.pitch, p.height});
      x += n;
      if (r.Dry()) return false;
    }
    return true;
  });
}

}  // namespace

void BlendSubpicturePixel(const Picture& p, int x, int y, const Colour& c) {
  if (!c.contrast) return;
  const auto blend = [&](uint8_t& v, int to) { v = uint8_t(v - (((v - to) * c.contrast) >> 4)); };
  blend(p.planes[0][size_t(y) * size_t(p.pitch) + size_t(x)], c.y);
  const int chromaPitch = p.pitch / 2;
  if ((y & 1) || y / 2 >= p.height / 2 || chromaPitch <= 0) return;
  // The rightmost pixel of an even pitch would name the next row's first sample.
  const size_t at = size_t(y / 2) * size_t(chromaPitch) + size_t(std::min((x + 1) / 2, chromaPitch - 1));
  blend(p.planes[2][at], c.cr);
  blend(p.planes[1][at], c.cb);
}

void DrawSubpictureRun(const Picture& p, const Colour& c, int n, int x, int y, const Rect& clip) {
  const Rect r = Intersect(clip, WholePicture(p));
  if (y < r.top || y >= r.bottom || c.contrast == 0) return;
  const int from = std::max(x, r.left), to = int(std::min<int64_t>(int64_t(x) + n, r.right));
  for (int i = from; i < to; ++i) BlendSubpicturePixel(p, i, y, c);
}

spu::spu(Time begin, const uint8_t* bytes, size_t length) : start(begin) { Append(bytes, length); }

bool spu::Append(const uint8_t* bytes, size_t length) {
  if (data.size() + length > kLargestUnit) return false;
  data.insert(data.end(), bytes, bytes + length);
  return true;
}

// ---- DVD ----

bool dvdspu::Parse() {
  if (data.size() < 4) return false;
  const size_t size = Be16(data, 0), first = Be16(data, 2);
  if (size > data.size() || first > size) return false;
  records.clear();
  size_t at = first;
  while (at + 4 <= size) {
    const Time delay = (Time(Be16(data, at)) * 10000 / 90) * 1024;
    const size_t next = Be16(data, at + 2);
    if (next > size || next < first) break;
    size_t pos = at + 4;
    for (bool more = true; more && pos < size;) {
      const uint8_t command = data[pos++];
      static const uint8_t kParameters[8] = {0, 0, 0, 2, 2, 6, 4, 2};
      if (command > 7 || pos + kParameters[command] > size) break;
      const uint8_t* q = data.data() + pos;
      switch (command) {
        case 0x00: forced = true; break;
        case 0x01: forced = false; break;
        case 0x02: stop = start + delay; break;
        case 0x03: sphli.colCon[0] = q[0], sphli.colCon[1] = q[1]; break;
        case 0x04: sphli.colCon[2] = q[0], sphli.colCon[3] = q[1]; break;
        case 0x05:
          SetRect(sphli, (q[0] << 4) | (q[1] >> 4), (q[3] << 4) | (q[4] >> 4), (((q[1] & 15) << 8) | q[2]) + 1,
                  (((q[4] & 15) << 8) | q[5]) + 1);
          break;
        case 0x06: offset[0] = Be16(data, pos), offset[1] = Be16(data, pos + 2); break;
        case 0x07: {
          // Colour and contrast changes are not shown; the command is
          // stepped over whole by its own length (which counts itself).
          const size_t length = Be16(data, pos);
          if (length < 2 || pos + length > size) more = false;
          else pos += length;
          continue;
        }
      }
      pos += kParameters[command];
    }
    records.push_back({start + delay, sphli});
    if (next < pos || pos >= size) break;
    at = next;
  }
  return true;
}

void dvdspu::Render(Time t, const Picture& p, const PaletteEntry* palette, bool paletteSet) {
  Rect clip = Intersect(WholePicture(p), {sphli.startX, sphli.startY, sphli.stopX, sphli.stopY});
  const uint8_t* colCon = sphli.colCon;
  if (highlight) {
    clip = Intersect(clip, {highlight->startX, highlight->startY, highlight->stopX, highlight->stopY});
    colCon = highlight->colCon;
  } else if (records.size() > 1) {
    Time newest = INT64_MIN;
    for (const Record& r : records)
      if (r.time <= t && r.time >= newest) newest = r.time, colCon = r.sphli.colCon;
  }
  Colour colours[4];
  DvdColours(colCon, palette, paletteSet, colours);
  if (data.size() < 4) return;
  const size_t control = Be16(data, 2);
  FieldReader fields[2] = {{data, offset[0], offset[1]}, {data, offset[1], control}};
  const int left = sphli.startX, right = sphli.stopX;
  DecodeFields(fields, sphli.startY, sphli.stopY - sphli.startY, [&](FieldReader& r, int y) {
    for (int x = left; x < right;) {
      unsigned v = r.Bits(4);
      int nibbles = 1;
      for (unsigned least : {4u, 16u, 64u}) {
        if (v >= least) break;
        v = (v << 4) | r.Bits(4), ++nibbles;
      }
      const int n = nibbles == 4 && v < 256 ? right - x : int(v >> 2);
      DrawSubpictureRun(p, colours[v & 3], n, x, y, clip);
      x += n;
      if (r.Dry()) return false;
    }
    return true;
  });
}

// ---- CVD ----

bool cvdspu::Parse() {
  if (data.size() < 4) return false;
  const size_t size = Be16(data, 0), control = Be16(data, 2);
  if (size > data.size() || control > size) return false;
  for (size_t at = control; at + 4 <= size; at += 4) {
    const uint8_t c = data[at], p1 = data[at + 1], p2 = data[at + 2], p3 = data[at + 3];
    const int x = (p1 & 15) * 64 + p2 / 4, y = (p2 & 3) * 256 + p3;
    if (c == 0x04) {
      stop = start + FromPts((p1 << 16) | (p2 << 8) | p3);
    } else if (c == 0x17) {
      SetRect(sphli, x, y, sphli.stopX, sphli.stopY);
    } else if (c == 0x1F) {
      SetRect(sphli, sphli.startX, sphli.startY, x, y);
    } else if (c >= 0x24 && c <= 0x27) {
      normal[c - 0x24] = {normal[c - 0x24].contrast, p1, p2, p3};
    } else if (c >= 0x2C && c <= 0x2F) {
      highlighted[c - 0x2C] = {highlighted[c - 0x2C].contrast, p1, p2, p3};
    } else if (c == 0x37 || c == 0x3F) {
      Colour* set = c == 0x37 ? normal : highlighted;
      set[3].contrast = p2 >> 4, set[2].contrast = p2 & 15, set[1].contrast = p3 >> 4, set[0].contrast = p3 & 15;
    } else if (c == 0x47 || c == 0x4F) {
      offset[c == 0x4F] = uint32_t(p2 * 256 + p3);
    }
  }
  return true;
}

void cvdspu::Render(Time, const Picture& p, const PaletteEntry*, bool) {
  // 4-bit codes of length (2 bits) and value; length 0 takes the value from
  // the next nibble and fills the line.
  RenderCentred(*this, p, normal, [](FieldReader& r, int rest) {
    const unsigned v = r.Bits(4);
    return v >> 2 ? std::pair{int(v >> 2), v & 3} : std::pair{rest, r.Bits(4) & 3};
  });
}

// ---- SVCD ----

bool svcdspu::Parse() {
  if (data.size() < 4) return false;
  const size_t size = Be16(data, 0);
  if (size > data.size()) return false;
  size_t at = 4;
  if (data[2] & 4) {
    if (size < 8) return false;
    const int32_t duration = int32_t(uint32_t(Be16(data, 4)) << 16 | Be16(data, 6));
    stop = start + FromPts(duration);
    at = 8;
  }
  if (at + 8 + 16 + 1 > size) return false;
  const int x = Be16(data, at), y = Be16(data, at + 2);
  SetRect(sphli, x, y, x + Be16(data, at + 4), y + Be16(data, at + 6));
  at += 8;
  for (Colour& c : colours) c = {uint8_t(data[at + 3] >> 4), data[at], data[at + 1], data[at + 2]}, at += 4;
  if (data[at++] >= 64) at += 4;
  if (at + 2 > size) return false;
  const size_t topLength = Be16(data, at);
  offset[0] = uint32_t(at + 2), offset[1] = uint32_t(at + 2 + topLength);
  return true;
}

void svcdspu::Render(Time, const Picture& p, const PaletteEntry*, bool) {
  // 2-bit codes: a value other than 0 is one pixel; 0 is followed by 2 bits
  // r for r + 1 pixels of value 0.
  RenderCentred(*this, p, colours, [](FieldReader& r, int) {
    const unsigned v = r.Bits(2);
    return v ? std::pair{1, v} : std::pair{int(r.Bits(2)) + 1, 0u};
  });
}

}  // namespace subpic
