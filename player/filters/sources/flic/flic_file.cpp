// FLIC indexing and frame decoding (see flic_file.h).
#include "flic_file.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace flic {

namespace {

constexpr uint16_t kMagicFli = 0xAF11, kMagicFlc = 0xAF12;
constexpr uint16_t kPrefixChunk = 0xF100, kFrameChunk = 0xF1FA;
enum : uint16_t {
  kColor256 = 4,
  kDeltaFlc = 7,
  kColor64 = 11,
  kDeltaFli = 12,
  kBlack = 13,
  kByteRun = 15,
  kFliCopy = 16,
};
// 32 million pixels: 128 MiB a frame as RGB32. Anything larger is no
// animation this source can deliver.
constexpr uint64_t kMaxPixels = uint64_t(1) << 25;

uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t Le32(const uint8_t* p) { return uint32_t(p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24); }

bool IsFullPicture(uint16_t type) { return type == kBlack || type == kByteRun || type == kFliCopy; }
bool IsPalette(uint16_t type) { return type == kColor256 || type == kColor64; }

// Bytes of one subchunk; every read past the end fails and leaves `ok` false.
class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : p_(data), end_(data + size) {}
  bool ok() const { return ok_; }
  uint8_t U8() {
    if (p_ >= end_) return Fail();
    return *p_++;
  }
  int8_t S8() { return int8_t(U8()); }
  uint16_t U16() {
    if (end_ - p_ < 2) return Fail();
    const uint16_t v = Le16(p_);
    p_ += 2;
    return v;
  }
  // Up to n bytes; fewer (and a failure) at the end.
  const uint8_t* Take(size_t n, size_t& got) {
    got = std::min(n, size_t(end_ - p_));
    if (got < n) ok_ = false;
    const uint8_t* at = p_;
    p_ += got;
    return at;
  }

 private:
  uint8_t Fail() {
    ok_ = false;
    p_ = end_;
    return 0;
  }
  const uint8_t* p_;
  const uint8_t* end_;
  bool ok_ = true;
};

// n values of the repeating pair `ab` from `out` on, a block of them at a
// time: a run or a repeated pair covers whole lines of a delta, and one
// value a loop iteration would cost more than the rest of the decoding.
template <class T>
void Repeat(T* out, int n, const T (&ab)[2]) {
  constexpr int kBlock = 32 / sizeof(T);
  T block[kBlock];
  for (int i = 0; i < kBlock; ++i) block[i] = ab[i & 1];
  int i = 0;
  for (; i + kBlock <= n; i += kBlock) memcpy(out + i, block, sizeof(block));
  memcpy(out + i, block, size_t(n - i) * sizeof(T));
}

// One line of the picture, as palette indices and, unless `rgb` is null (no
// one has asked for the RGB32 picture yet), as the 0x00RRGGBB pixels they
// stand for. Every packet writer starts at column x and is cut at the end of
// the line.
struct Line {
  uint8_t* index;
  uint32_t* rgb;
  int width;
  const uint32_t* palette;

  void Bytes(int x, const uint8_t* src, size_t n) const {
    if (x >= width) return;
    n = std::min(n, size_t(width - x));
    memcpy(index + x, src, n);
    if (rgb)
      for (size_t i = 0; i < n; ++i) rgb[size_t(x) + i] = palette[src[i]];
  }
  void Run(int x, uint8_t value, int n) const {
    if (x >= width || n <= 0) return;
    n = std::min(n, width - x);
    memset(index + x, value, size_t(n));
    if (!rgb) return;
    const uint32_t colour = palette[value];
    Repeat(rgb + x, n, {colour, colour});
  }
  void Pairs(int x, uint8_t a, uint8_t b, int pairs) const {
    if (x >= width || pairs <= 0) return;
    const int n = int(std::min<int64_t>(width - x, int64_t(2) * pairs));
    if (a == b) return Run(x, a, n);
    Repeat(index + x, n, {a, b});
    if (rgb) Repeat(rgb + x, n, {palette[a], palette[b]});
  }
  void Set(int x, uint8_t value) const {
    index[x] = value;
    if (rgb) rgb[x] = palette[value];
  }
};

struct Canvas {
  uint8_t* index;
  uint32_t* rgb;
  int width, height;
  const uint32_t* palette;

  Line At(int y) const {
    const size_t offset = size_t(y) * size_t(width);
    return {index + offset, rgb ? rgb + offset : nullptr, width, palette};
  }
};

// Palette packets; returns the number of entries written.
int ApplyPalette(Reader& r, bool sixBit, uint32_t* palette) {
  const int packets = r.U16();
  int index = 0, written = 0;
  for (int p = 0; p < packets && r.ok(); ++p) {
    index = (index + r.U8()) & 255;
    int count = r.U8();
    if (count == 0) count = 256 - index;
    for (int c = 0; c < count; ++c) {
      size_t got = 0;
      const uint8_t* rgb = r.Take(3, got);
      if (got < 3) return written;
      uint32_t v[3] = {rgb[0], rgb[1], rgb[2]};
      if (sixBit)
        for (uint32_t& x : v) x = (x & 63) * 4;
      palette[index] = v[0] << 16 | v[1] << 8 | v[2];
      index = (index + 1) & 255;
      ++written;
    }
  }
  return written;
}

void ByteRun(Reader& r, const Canvas& canvas) {
  for (int y = 0; y < canvas.height; ++y) {
    const Line row = canvas.At(y);
    r.U8();  // packet count: the line's width decides
    for (int x = 0; x < row.width;) {
      const int count = r.S8();
      if (!r.ok()) return;
      if (count < 0) {
        size_t got = 0;
        const uint8_t* src = r.Take(size_t(-count), got);
        row.Bytes(x, src, got);
        x += -count;
      } else {
        row.Run(x, r.U8(), count);
        x += count;
      }
      if (!r.ok()) return;
    }
  }
}

void DeltaFli(Reader& r, const Canvas& canvas) {
  int y = r.U16();
  const int lines = r.U16();
  for (int i = 0; i < lines && y < canvas.height && r.ok(); ++i, ++y) {
    const Line row = canvas.At(y);
    const int packets = r.U8();
    for (int p = 0, x = 0; p < packets && r.ok(); ++p) {
      x += r.U8();
      const int size = r.S8();
      if (size >= 0) {
        size_t got = 0;
        const uint8_t* src = r.Take(size_t(size), got);
        row.Bytes(x, src, got);
        x += size;
      } else {
        const uint8_t value = r.U8();
        if (r.ok()) row.Run(x, value, -size);
        x += -size;
      }
    }
  }
}

void DeltaFlc(Reader& r, const Canvas& canvas) {
  const int lines = r.U16();
  int y = 0;
  for (int counted = 0; counted < lines && r.ok();) {
    if (y >= canvas.height) return;  // nothing below the picture can land
    const Line row = canvas.At(y);
    const uint16_t word = r.U16();
    if (!r.ok()) return;
    if ((word & 0xC000) == 0xC000) {
      y += -int16_t(word);
      continue;
    }
    if ((word & 0xC000) == 0x8000) {
      row.Set(row.width - 1, uint8_t(word));
      continue;
    }
    for (int p = 0, x = 0; p < word && r.ok(); ++p) {
      x += r.U8();
      const int count = r.S8();
      if (count > 0) {
        size_t got = 0;
        const uint8_t* src = r.Take(size_t(2) * count, got);
        row.Bytes(x, src, got);
        x += 2 * count;
      } else if (count < 0) {
        const uint8_t a = r.U8(), b = r.U8();
        if (r.ok()) row.Pairs(x, a, b, -count);
        x += -2 * count;
      }
    }
    ++y;
    ++counted;
  }
}

}  // namespace

bool FlicFile::ReadAt(int64_t position, void* buffer, uint32_t size) {
  if (position < 0 || position + int64_t(size) > fileSize_) return false;
  return size == 0 || file_.ReadAt(position, buffer, size) == size;
}

FlicFile::OpenResult FlicFile::Open(const wchar_t* path) {
  if (!file_.Open(path)) return OpenResult::Unreadable;
  fileSize_ = file_.Size();
  uint8_t header[128];
  if (fileSize_ < 0 || !ReadAt(0, header, sizeof(header))) return OpenResult::Unreadable;
  const uint16_t magic = Le16(header + 4);
  if ((magic != kMagicFli && magic != kMagicFlc) || Le16(header + 12) != 8) return OpenResult::NotFlic;
  flc_ = magic == kMagicFlc;
  width_ = Le16(header + 8);
  height_ = Le16(header + 10);
  if (width_ == 0 || height_ == 0 || uint64_t(width_) * uint64_t(height_) > kMaxPixels) return OpenResult::NotFlic;
  const int64_t speed = std::max<int64_t>(Le16(header + 16), 1);
  frameDuration_ = flc_ ? speed * 10000 : speed * 10000000 / 70;
  if (!Index()) return OpenResult::NotFlic;
  const size_t pixels = size_t(width_) * size_t(height_);
  rgb_ = nullptr;
  picture_ = nullptr;
  lastDecoded_ = -1;
  // The indices first, zeroed; the RGB32 picture after them on a 64-byte
  // boundary, left untouched until it is asked for (fresh pages cost more
  // than decoding, and a caller that wants indices only never pays for it).
  const size_t rgbOffset = (pixels + 63) & ~size_t(63);
  uint8_t* block = pictures_.Take(rgbOffset + pixels * sizeof(uint32_t), pixels);
  if (!block) return OpenResult::OutOfMemory;
  picture_ = block;
  rgb_ = reinterpret_cast<uint32_t*>(block + rgbOffset);
  memset(palette_, 0, sizeof(palette_));
  rgbDrawn_ = false;
  rgbStale_ = false;
  return OpenResult::Ok;
}

bool FlicFile::Index() {
  int64_t position = 128;
  uint8_t head[16];
  if (ReadAt(position, head, 16) && Le16(head + 4) == kPrefixChunk) position += Le32(head);
  while (ReadAt(position, head, 16) && Le16(head + 4) == kFrameChunk) {
    const uint32_t frameSize = Le32(head);
    // A frame smaller than its own header would send the walk backwards or
    // keep it in place.
    if (frameSize < 16) break;
    FrameEntry entry;
    entry.position = position + 16;
    entry.subchunks = Le16(head + 6);
    int64_t at = entry.position;
    int passed = 0;
    bool palette = false, full = false;
    for (; passed < entry.subchunks; ++passed) {
      uint8_t sub[6];
      if (!ReadAt(at, sub, 6)) break;
      const uint32_t size = Le32(sub);
      const uint16_t type = Le16(sub + 4);
      full = full || IsFullPicture(type);
      if (IsPalette(type) && size > 6 && size - 6 <= 65536) {
        // A frame is a key frame only when it also sets the whole palette:
        // starting there must not show its picture with an older palette.
        chunk_.resize(size - 6);
        uint32_t scratch[256];
        Reader r(chunk_.data(), chunk_.size());
        palette = palette || (ReadAt(at + 6, chunk_.data(), size - 6) &&
                              ApplyPalette(r, type == kColor64, scratch) == 256);
      }
      if (at + int64_t(size) > fileSize_) break;
      at += size;
    }
    if (passed < entry.subchunks || position + int64_t(frameSize) > fileSize_) break;
    entry.key = frames_.empty() || (palette && full);
    frames_.push_back(entry);
    position += frameSize;
  }
  chunk_.clear();
  return !frames_.empty();
}

void FlicFile::DecodeFrame(int n) {
  FrameEntry& entry = frames_[size_t(n)];
  // Data beyond what the largest picture chunk can use is not read.
  const int64_t maxChunk = int64_t(4) * width_ * height_ + (int64_t(1) << 20);
  bool palette = false, full = false;
  int64_t at = entry.position;
  for (int k = 0; k < entry.subchunks; ++k) {
    uint8_t sub[6];
    if (!ReadAt(at, sub, 6)) break;
    const uint32_t size = Le32(sub);
    const uint16_t type = Le16(sub + 4);
    const int64_t dataSize = std::min<int64_t>({size >= 6 ? size - 6 : 0, fileSize_ - at - 6, maxChunk});
    chunk_.resize(size_t(dataSize));
    if (!ReadAt(at + 6, chunk_.data(), uint32_t(dataSize))) break;
    Reader r(chunk_.data(), chunk_.size());
    const size_t pixels = size_t(width_) * height_;
    const Canvas canvas{picture_, rgbDrawn_ ? rgb_ : nullptr, width_, height_, palette_};
    switch (type) {
      case kColor256:
      case kColor64: {
        const int written = ApplyPalette(r, type == kColor64, palette_);
        // Pixels already drawn in the old colours are redrawn when asked for.
        rgbStale_ = rgbStale_ || written > 0;
        palette = written == 256 || palette;
        break;
      }
      case kDeltaFlc:
        DeltaFlc(r, canvas);
        break;
      case kDeltaFli:
        DeltaFli(r, canvas);
        break;
      case kBlack:
        memset(canvas.index, 0, pixels);
        if (canvas.rgb) std::fill_n(canvas.rgb, pixels, palette_[0]);
        full = true;
        break;
      case kByteRun:
        ByteRun(r, canvas);
        full = true;
        break;
      case kFliCopy: {
        size_t got = 0;
        const uint8_t* src = r.Take(pixels, got);
        memcpy(canvas.index, src, got);
        if (canvas.rgb)
          for (size_t i = 0; i < got; ++i) canvas.rgb[i] = palette_[src[i]];
        full = true;
        break;
      }
      default:
        break;
    }
    if (at + int64_t(size) > fileSize_) break;
    at += size;
  }
  // The first frame always starts a decode (GoTo clears the picture and
  // palette for it), whatever it holds.
  entry.key = n == 0 || (entry.subchunks != 0 && palette && full);
}

void FlicFile::GoTo(int f, const std::function<bool()>& cancelled) {
  f = std::clamp(f, 0, FrameCount() - 1);
  if (f == lastDecoded_) return;
  if (f < lastDecoded_) lastDecoded_ = -1;
  for (int i = lastDecoded_ + 1; i < std::min(f, FrameCount()); ++i)
    if (frames_[size_t(i)].key) lastDecoded_ = i - 1;
  if (lastDecoded_ < 0) {
    // Starting over: nothing of a later frame may show through.
    memset(palette_, 0, sizeof(palette_));
    memset(picture_, 0, size_t(width_) * height_);
    if (rgbDrawn_) memset(rgb_, 0, size_t(width_) * height_ * sizeof(uint32_t));
    rgbStale_ = false;
  }
  for (int i = lastDecoded_ + 1; i <= f; ++i) {
    if (cancelled && cancelled()) return;
    DecodeFrame(i);
    lastDecoded_ = i;
  }
}

const uint32_t* FlicFile::PictureRgb32() {
  if (!rgb_) return nullptr;
  if (rgbStale_ || !rgbDrawn_) {
    const size_t pixels = size_t(width_) * height_;
    for (size_t i = 0; i < pixels; ++i) rgb_[i] = palette_[picture_[i]];
    rgbStale_ = false;
    rgbDrawn_ = true;
  }
  return rgb_;
}

}  // namespace flic
