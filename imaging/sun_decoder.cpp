#include <cstring>
#include <vector>

#include "imaging/sun_codec.h"
#include "seh/seh_guard.h"

namespace {

constexpr uint32_t kMagic = 0x59A66A95;
constexpr uint32_t kTypeRle = 2, kTypeRgb = 3;
constexpr uint32_t kMapRgb = 1, kMapRaw = 2;

// The pixel bytes after the map, plain or run-length decoded. The run state
// lives here, so a run may cross rows and their pad bytes.
class RasterBytes {
 public:
  RasterBytes(const uint8_t* p, const uint8_t* end, bool rle) : p_(p), end_(end), rle_(rle) {}

  // Bytes delivered into `out` (fewer only at the end of the input).
  size_t Read(uint8_t* out, size_t count) {
    if (!rle_) {
      size_t n = std::min(count, size_t(end_ - p_));
      if (out) std::memcpy(out, p_, n);
      p_ += n;
      return n;
    }
    size_t n = 0;
    while (n < count) {
      if (repeats_ == 0 && !NextRun()) break;
      size_t take = std::min(count - n, repeats_);
      if (out) std::memset(out + n, value_, take);
      repeats_ -= take;
      n += take;
    }
    return n;
  }

  bool AtEnd() const { return p_ == end_ && repeats_ == 0; }

 private:
  bool NextRun() {
    if (p_ == end_) return false;
    uint8_t b = *p_++;
    value_ = b;
    repeats_ = 1;
    if (b != 0x80) return true;
    if (p_ == end_) return false;
    uint8_t n = *p_++;
    if (n == 0) return true;  // a literal 0x80
    if (p_ == end_) return false;
    value_ = *p_++;
    repeats_ = size_t(n) + 1;
    return true;
  }

  const uint8_t* p_;
  const uint8_t* end_;
  bool rle_;
  uint8_t value_ = 0;
  size_t repeats_ = 0;
};

uint32_t U32BE(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

}  // namespace

bool RasDecoder::Decode(const wchar_t* path, CImage* image) {
  return qm::seh::Guarded([&] { return DecodeBody(path, image); }, false);
}

bool RasDecoder::DecodeBody(const wchar_t* path, CImage* image) {
  nDB::MMFile file;
  if (!file.Map(path, nDB::kFileReadOnly)) return false;
  StoreFileFacts(file, image);
  const uint32_t size = image->fileSize;
  if (size < 32) return false;
  const uint8_t* data = file.GetData();
  uint32_t h[8];
  for (int i = 0; i < 8; ++i) h[i] = U32BE(data + 4 * i);
  const uint32_t width = h[1], height = h[2], depth = h[3], type = h[5], mapType = h[6], mapLength = h[7];
  if (h[0] != kMagic) return false;
  image->format = kFormatRas;
  image->fullWidth = int32_t(width);
  image->fullHeight = int32_t(height);
  image->SignalProgress();
  if (image->headerOnly) return true;

  if (width > INT32_MAX || height > INT32_MAX || depth > INT32_MAX) return false;
  if (!image->CreateWithDepth(int32_t(width), int32_t(height), int32_t(depth), int32_t(mapLength / 3))) return false;
  if (type > 3) return false;

  // Without a map, readers of this format take a set bit as black.
  if (image->bitsPerPixel == 1) {
    image->palette[0] = RgbaColor{255, 255, 255, 255};
    image->palette[1] = RgbaColor{0, 0, 0, 255};
  }
  // Colour map: three channels of mapLength / 3 bytes; bytes past the file
  // read 0. Only the entries the palette holds are read, straight from the
  // file: a damaged length (up to 4 GB) costs nothing.
  const uint8_t* end = data + size;
  const uint8_t* p = data + 32;
  if (mapType == kMapRgb || mapType == kMapRaw) {
    const size_t length = std::min<size_t>(mapLength, size_t(end - p));
    if (mapType == kMapRgb) {
      const size_t n = mapLength / 3;
      auto channel = [&](size_t c, size_t i) { return c * n + i < length ? p[c * n + i] : uint8_t(0); };
      for (size_t i = 0; i < n && i < size_t(image->colorCount); ++i)
        image->palette[i] = RgbaColor{channel(2, i), channel(1, i), channel(0, i), image->palette[i].alpha};
    }
    p += length;
  }
  if (!image->UpdateColorTable()) return false;
  image->SignalReady();
  Report(image, DecodeCreated);

  RasterBytes in(p, end, type == kTypeRle);
  const int32_t w = image->width;
  if (depth == 1 || depth == 8) {
    const size_t rowBytes = depth == 1 ? (size_t(w) + 7) / 8 : size_t(w);
    const bool pad = rowBytes & 1;
    for (int32_t y = 0; y < image->height; ++y) {
      in.Read(image->GetScanLine(y, true), rowBytes);
      if (pad) in.Read(nullptr, 1);
    }
    ReportRows(image, 0, image->height);
  } else if (depth == 24 || depth == 32) {
    const size_t pixelBytes = depth / 8;
    const bool rgb = type == kTypeRgb;
    std::vector<uint8_t> row(size_t(w) * pixelBytes);
    // The rows after the data ends keep what they were made with and are
    // reported at once (a damaged height gives millions).
    int32_t y = 0;
    for (; y < image->height && !image->cancelled && !in.AtEnd(); ++y) {
      size_t got = in.Read(row.data(), row.size());
      uint8_t* d = image->GetScanLine(y, true);
      for (size_t x = 0; x < got / pixelBytes; ++x, d += pixelBytes) {
        const uint8_t* s = row.data() + x * pixelBytes + (pixelBytes - 3);
        d[0] = rgb ? s[2] : s[0];
        d[1] = s[1];
        d[2] = rgb ? s[0] : s[2];
        if (pixelBytes == 4) d[3] = 255;  // the format has no alpha: opaque
      }
      if (row.size() & 1) in.Read(nullptr, 1);  // rows are padded to 16 bits
      ReportRows(image, y, 1);
    }
    if (y < image->height && !image->cancelled) ReportRows(image, y, image->height - y);
  }
  image->MarkComplete();
  Report(image, DecodeFinished);
  return true;
}
