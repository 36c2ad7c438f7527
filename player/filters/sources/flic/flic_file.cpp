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

// Pixels of a packet that starts at column x, cut at the end of the line.
void PutBytes(uint8_t* row, int width, int x, const uint8_t* src, size_t n) {
  if (x >= width) return;
  memcpy(row + x, src, std::min(n, size_t(width - x)));
}
void PutRun(uint8_t* row, int width, int x, uint8_t value, int n) {
  if (x >= width) return;
  memset(row + x, value, size_t(std::min(n, width - x)));
}
void PutPairs(uint8_t* row, int width, int x, uint8_t a, uint8_t b, int pairs) {
  for (int i = 0; i < pairs && x < width; ++i, x += 2) {
    row[x] = a;
    if (x + 1 < width) row[x + 1] = b;
  }
}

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

void ByteRun(Reader& r, uint8_t* picture, int width, int height) {
  for (int y = 0; y < height; ++y) {
    uint8_t* row = picture + size_t(y) * width;
    r.U8();  // packet count: the line's width decides
    for (int x = 0; x < width;) {
      const int count = r.S8();
      if (!r.ok()) return;
      if (count < 0) {
        size_t got = 0;
        const uint8_t* src = r.Take(size_t(-count), got);
        PutBytes(row, width, x, src, got);
        x += -count;
      } else {
        PutRun(row, width, x, r.U8(), count);
        x += count;
      }
      if (!r.ok()) return;
    }
  }
}

void DeltaFli(Reader& r, uint8_t* picture, int width, int height) {
  int y = r.U16();
  const int lines = r.U16();
  for (int i = 0; i < lines && y < height && r.ok(); ++i, ++y) {
    uint8_t* row = picture + size_t(y) * width;
    const int packets = r.U8();
    for (int p = 0, x = 0; p < packets && r.ok(); ++p) {
      x += r.U8();
      const int size = r.S8();
      if (size >= 0) {
        size_t got = 0;
        const uint8_t* src = r.Take(size_t(size), got);
        PutBytes(row, width, x, src, got);
        x += size;
      } else {
        const uint8_t value = r.U8();
        if (r.ok()) PutRun(row, width, x, value, -size);
        x += -size;
      }
    }
  }
}

void DeltaFlc(Reader& r, uint8_t* picture, int width, int height) {
  const int lines = r.U16();
  int y = 0;
  for (int counted = 0; counted < lines && r.ok();) {
    if (y >= height) return;  // nothing below the picture can land
    uint8_t* row = picture + size_t(y) * width;
    const uint16_t word = r.U16();
    if (!r.ok()) return;
    if ((word & 0xC000) == 0xC000) {
      y += -int16_t(word);
      continue;
    }
    if ((word & 0xC000) == 0x8000) {
      row[width - 1] = uint8_t(word);
      continue;
    }
    for (int p = 0, x = 0; p < word && r.ok(); ++p) {
      x += r.U8();
      const int count = r.S8();
      if (count > 0) {
        size_t got = 0;
        const uint8_t* src = r.Take(size_t(2) * count, got);
        PutBytes(row, width, x, src, got);
        x += 2 * count;
      } else if (count < 0) {
        const uint8_t a = r.U8(), b = r.U8();
        if (r.ok()) PutPairs(row, width, x, a, b, -count);
        x += -2 * count;
      }
    }
    ++y;
    ++counted;
  }
}

}  // namespace

bool FlicFile::ReadAt(int64_t position, void* buffer, uint32_t size) {
  if (position < 0 || position + int64_t(size) > fileSize_ || file_.Seek(position, 0) != position) return false;
  auto* out = static_cast<uint8_t*>(buffer);
  while (size > 0) {
    const int32_t got = file_.Read(out, size);
    if (got <= 0) return false;
    out += got;
    size -= uint32_t(got);
  }
  return true;
}

FlicFile::OpenResult FlicFile::Open(const wchar_t* path) {
  if (!file_.Open(path, nDB::kFileReadOnly)) return OpenResult::Unreadable;
  fileSize_ = file_.GetSize();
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
  picture_.reset(new (std::nothrow) uint8_t[size_t(width_) * size_t(height_)]());
  if (!picture_) return OpenResult::OutOfMemory;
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
    uint8_t* picture = picture_.get();
    switch (type) {
      case kColor256:
      case kColor64:
        palette = ApplyPalette(r, type == kColor64, palette_) == 256 || palette;
        break;
      case kDeltaFlc:
        DeltaFlc(r, picture, width_, height_);
        break;
      case kDeltaFli:
        DeltaFli(r, picture, width_, height_);
        break;
      case kBlack:
        memset(picture, 0, size_t(width_) * height_);
        full = true;
        break;
      case kByteRun:
        ByteRun(r, picture, width_, height_);
        full = true;
        break;
      case kFliCopy: {
        size_t got = 0;
        const uint8_t* src = r.Take(size_t(width_) * height_, got);
        memcpy(picture, src, got);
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
    memset(picture_.get(), 0, size_t(width_) * height_);
  }
  for (int i = lastDecoded_ + 1; i <= f; ++i) {
    if (cancelled && cancelled()) return;
    DecodeFrame(i);
    lastDecoded_ = i;
  }
}

}  // namespace flic
