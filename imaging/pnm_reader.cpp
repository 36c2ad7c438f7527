/*
 * Parses the seven PNM kinds into one int32_t plane per component, row after row and unscaled, so
 * a sample runs from 0 to maxValue. ReadPnm checks the magic, reads the header through Cursor,
 * tests the picture size and then decodes pixel by pixel. Plain kinds keep using the cursor for
 * their samples, while raw kinds take the bytes behind the header directly. On failure the picture
 * may be partly filled.
 */
#include "imaging/pnm_reader.h"

#include <string>

#include "imaging/image.h"

namespace {

class Cursor {
 public:
  Cursor(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  // Skips whitespace and comments, then reads a decimal number.
  bool Number(uint32_t* value) {
    SkipSpace();
    if (at_ >= size_ || data_[at_] < '0' || data_[at_] > '9') return false;
    // The limit is tested after each digit, so the 64-bit sum cannot overflow: 4294967296 is
    // refused at its tenth digit.
    uint64_t v = 0;
    while (at_ < size_ && data_[at_] >= '0' && data_[at_] <= '9') {
      v = v * 10 + (data_[at_++] - '0');
      if (v > 0xFFFFFFFFu) return false;
    }
    *value = uint32_t(v);
    return true;
  }
  // A plain bitmap's digit: 0 or 1, whitespace between them optional.
  bool Bit(uint32_t* value) {
    // Takes one digit per call, so 101 yields three bits.
    SkipSpace();
    if (at_ >= size_ || (data_[at_] != '0' && data_[at_] != '1')) return false;
    *value = uint32_t(data_[at_++] - '0');
    return true;
  }
  // A P7 header word: letters, digits and underscores up to whitespace.
  bool Word(std::string* word) {
    SkipSpace();
    word->clear();
    while (at_ < size_ && data_[at_] > ' ' && data_[at_] != '#') word->push_back(char(data_[at_++]));
    return !word->empty();
  }
  // The rest of the line (TUPLTYPE's value), without surrounding blanks.
  void SkipLine() {
    while (at_ < size_ && data_[at_] != '\n') ++at_;
  }
  void SkipSpace() {
    while (at_ < size_) {
      if (data_[at_] == '#') {
        while (at_ < size_ && data_[at_] != '\n' && data_[at_] != '\r') ++at_;
      } else if (data_[at_] == ' ' || data_[at_] == '\t' || data_[at_] == '\n' || data_[at_] == '\r' ||
                 data_[at_] == '\v' || data_[at_] == '\f') {
        ++at_;
      } else {
        return;
      }
    }
  }
  size_t at_ = 0;
  const uint8_t* data_;
  size_t size_;
};

}  // namespace

bool LooksLikePnm(const uint8_t* data, size_t size) {
  return size >= 2 && data[0] == 'P' && data[1] >= '1' && data[1] <= '7';
}

namespace {

// P7's header, from after the magic to the byte after ENDHDR's line end.
bool ReadArbitraryHeader(Cursor& c, PnmPicture* p, uint32_t* depth) {
  // A field the header leaves out stays 0 and is refused later: depth below, the others in
  // ReadPnm.
  uint32_t width = 0, height = 0, maxValue = 0;
  *depth = 0;
  std::string word;
  // Fields may come in any order, and a repeated one overwrites the earlier value.
  for (;;) {
    if (!c.Word(&word)) return false;
    if (word == "ENDHDR") break;
    if (word == "TUPLTYPE") {
      c.SkipLine();  // the picture's kind follows from its depth
      continue;
    }
    uint32_t* field = word == "WIDTH" ? &width : word == "HEIGHT" ? &height : word == "DEPTH" ? depth
                      : word == "MAXVAL" ? &maxValue : nullptr;
    if (!field || !c.Number(field)) return false;
  }
  c.SkipLine();
  if (c.at_ >= c.size_) return false;
  ++c.at_;  // the line end after ENDHDR
  if (*depth < 1 || *depth > 4) return false;
  p->width = width;
  p->height = height;
  p->maxValue = maxValue;
  return true;
}

}  // namespace

bool ReadPnm(const uint8_t* data, size_t size, PnmPicture* p) {
  if (!LooksLikePnm(data, size)) return false;
  const int kind = data[1] - '0';
  const bool bitmap = kind == 1 || kind == 4, raw = kind >= 4;
  int components = kind == 3 || kind == 6 ? 3 : 1;
  Cursor c(data, size);
  c.at_ = 2;
  if (kind == 7) {
    uint32_t depth = 0;
    if (!ReadArbitraryHeader(c, p, &depth)) return false;
    components = int(depth);
  } else {
    if (!c.Number(&p->width) || !c.Number(&p->height)) return false;
    p->maxValue = 1;
    if (!bitmap && !c.Number(&p->maxValue)) return false;
  }
  if (p->width == 0 || p->height == 0 || p->maxValue == 0 || p->maxValue > 65535) return false;
  const uint64_t samples = uint64_t(p->width) * p->height * components;
  if (samples * sizeof(int32_t) > kMaxPixelBytes) return false;
  if (raw) {
    if (kind != 7) {
      // Exactly one byte is skipped, since the next may already be a sample that looks like
      // whitespace. at_ stays at or below size, which the subtraction below needs.
      if (c.at_ >= size) return false;
      ++c.at_;  // the single whitespace after the header
    }
    const uint64_t rowBytes = bitmap ? (uint64_t(p->width) + 7) / 8
                                     : uint64_t(p->width) * components * (p->maxValue > 255 ? 2 : 1);
    // The raw branches of the loop read without bound tests and rely on this check.
    if (rowBytes * p->height > size - c.at_) return false;
  }
  p->planes.assign(size_t(components), std::vector<int32_t>(size_t(p->width) * p->height));
  const size_t pixels = size_t(p->width) * p->height;
  const uint8_t* in = data + c.at_;
  for (size_t i = 0; i < pixels; ++i) {
    const size_t x = i % p->width;
    for (int k = 0; k < components; ++k) {
      uint32_t v = 0;
      if (!raw) {
        // Plain data has no length known in advance, so running out of digits is found here.
        if (!(bitmap ? c.Bit(&v) : c.Number(&v))) return false;
        if (v > p->maxValue) v = p->maxValue;
      } else if (bitmap) {
        const size_t row = i / p->width;
        // Rows start on a byte boundary and the top bit is leftmost: for width 10, i = 13 is row
        // 1, x = 3, thus byte 2 shifted right by 4.
        v = (in[row * ((p->width + 7) / 8) + x / 8] >> (7 - x % 8)) & 1;
      } else if (p->maxValue > 255) {
        // High byte first: 0x01, 0x2C is 300.
        v = uint32_t(in[0] << 8 | in[1]);
        in += 2;
        if (v > p->maxValue) v = p->maxValue;
      } else {
        v = *in++;
        if (v > p->maxValue) v = p->maxValue;
      }
      // Bitmaps store 1 for black.
      p->planes[size_t(k)][i] = int32_t(bitmap ? 1 - v : v);
    }
  }
  return true;
}
