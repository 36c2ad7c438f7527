/*
 * Maps a layered picture document, reads its header into a Layout, creates an image of the depth
 * chosen for it and fills that image from the merged picture at the end of the file. The signature
 * sets the byte order, so it is tested before any integer is read. Raw pixel bytes are used in
 * place from the mapping, packed ones are first expanded into a zeroed buffer, and FillRow finds
 * the same plane-after-plane arrangement in both. Layout::NeededBytes links the steps: it sizes
 * that buffer, tells whether raw data is long enough, and is 0 where no pixels are decoded.
 */
#include <cstring>
#include <memory>
#include <new>

#include "imaging/psd_codec.h"
#include "seh/seh_guard.h"

namespace {

enum ColorMode : uint16_t { kBitmap = 0, kGray = 1, kIndexed = 2, kRgb = 3, kCmyk = 4, kDuotone = 8, kLab = 9 };

// The order of the tests matters: grey gives 8 whatever its channel count, while RGB and CMYK give
// 24 even with extra channels, which are then not read.
int32_t ImageDepthFor(uint16_t channels, uint16_t depth, uint16_t mode) {
  if (mode == kBitmap && depth == 1) return 1;
  if (mode == kGray || (channels == 1 && (mode == kIndexed || mode == kDuotone || mode == kLab))) return 8;
  if (channels == 3 || mode == kRgb || mode == kCmyk) return 24;
  return 32;
}

// Skips a section given by a u32 length; false when it runs past the file.
bool SkipSection(nDB::Stream& in) {
  if (in.GetSize() - in.GetPosition() < 4) return false;
  uint32_t length = in.ReadInt32();
  // The length is compared with the bytes left, not added to the position, so a huge value cannot
  // wrap around 32 bits.
  if (length > in.GetSize() - in.GetPosition()) return false;
  in.Read(nullptr, length);
  return true;
}

// PackBits from the stream's position into `out` until the input ends or
// `out` is full. False when cancelled.
bool UnpackBits(nDB::Stream& in, uint8_t* out, size_t outSize, const CImage* image) {
  const uint8_t* p = in.GetData() + in.GetPosition();
  const uint8_t* end = in.GetData() + in.GetSize();
  size_t filled = 0;
  while (p < end && filled < outSize) {
    if (image->cancelled) return false;
    // The control byte is signed: 0 to 127 means n + 1 literal bytes follow, -1 to -127 means the
    // next byte is repeated 1 - n times, and -128 is a no-op. For example 0xFE is -2, so the next
    // byte is written three times.
    int n = int8_t(*p++);
    if (n == -128) continue;
    if (n < 0) {
      size_t count = size_t(1 - n);
      // A run that would overflow the output ends the unpacking, whereas a literal is cut to fit;
      // both still return true and leave the remaining output as it was.
      if (p == end || count > outSize - filled) break;
      std::memset(out + filled, *p++, count);
      filled += count;
    } else {
      size_t count = size_t(n) + 1;
      if (size_t(end - p) < count) break;
      if (count > outSize - filled) count = outSize - filled;
      std::memcpy(out + filled, p, count);
      filled += count;
      p += size_t(n) + 1;
    }
  }
  return true;
}

struct Layout {
  uint32_t width, height;
  uint16_t channels, depth, mode;
  int32_t imageDepth;
  uint32_t sampleBytes;  // 1 or 2; 0 when the depth decodes nothing
  bool cmyk;
  // Bytes the rows read, and channels they use.
  uint64_t NeededBytes() const {
    if (imageDepth == 1) return uint64_t(height) * ((width + 7) / 8);
    // A sampleBytes of 0 makes this 0, which DecodeBody takes as a picture without decoded pixels.
    uint64_t plane = uint64_t(width) * height * sampleBytes;
    if (imageDepth == 8) return plane;
    if (imageDepth == 24) return plane * (cmyk ? 4 : 3);
    return 0;
  }
};

void FillRow(const Layout& l, const uint8_t* data, int32_t y, uint8_t* row) {
  const size_t w = l.width, plane = size_t(l.width) * l.height * l.sampleBytes;
  const size_t bps = l.sampleBytes;
  if (l.imageDepth == 1) {
    size_t rowBytes = (w + 7) / 8;
    std::memcpy(row, data + size_t(y) * rowBytes, rowBytes);
    return;
  }
  const uint8_t* s = data + size_t(y) * w * bps;
  if (l.imageDepth == 8) {
    for (size_t x = 0; x < w; ++x) row[x] = s[x * bps];
    return;
  }
  for (size_t x = 0; x < w; ++x, row += 3) {
    // The same pixel lies one whole plane further on for each channel. Stepping by bps passes over
    // the second byte of a 16-bit sample.
    uint8_t c0 = s[x * bps], c1 = s[plane + x * bps], c2 = s[2 * plane + x * bps];
    if (l.cmyk) {
      unsigned k = s[3 * plane + x * bps];
      // Stored values are already inverted, so ink and black simply multiply: 200 with k = 128
      // gives 25600 / 255 = 100, and k = 0 gives black.
      row[0] = uint8_t(c2 * k / 255);
      row[1] = uint8_t(c1 * k / 255);
      row[2] = uint8_t(c0 * k / 255);
    } else {
      row[0] = c2;
      row[1] = c1;
      row[2] = c0;
    }
  }
}

}  // namespace

bool PsdDecoder::DecodeBody(const wchar_t* path, CImage* image) {
  nDB::MMFile file;
  if (!file.Map(path, nDB::kFileReadOnly)) return false;
  StoreFileFacts(file, image);
  const uint32_t size = image->fileSize;
  if (size < 24) return false;
  nDB::Stream in(file.GetData(), size, size);
  const uint8_t* sig = file.GetData();
  if (std::memcmp(sig, "8BPS", 4) == 0)
    in.SetBigEndian(true);
  else if (std::memcmp(sig, ".PSD", 4) != 0)
    return false;
  in.Read(nullptr, 4);
  if (in.ReadInt16() != 1) return false;
  in.Read(nullptr, 6);
  Layout l{};
  l.channels = in.ReadInt16();
  l.height = in.ReadInt32();
  l.width = in.ReadInt32();
  image->format = kFormatPsd;
  image->fullWidth = int32_t(l.width);
  image->fullHeight = int32_t(l.height);
  image->SignalProgress();
  if (image->headerOnly) return true;

  l.depth = in.ReadInt16();
  l.mode = in.ReadInt16();
  l.imageDepth = ImageDepthFor(l.channels, l.depth, l.mode);
  l.sampleBytes = l.depth == 8 ? 1 : l.depth == 16 ? 2 : 0;
  // CMYK with fewer than four channels has no black plane to read, so its three planes are taken
  // as red, green and blue.
  l.cmyk = l.mode == kCmyk && l.channels >= 4;
  if (l.imageDepth == 1) l.sampleBytes = 1;
  if (l.imageDepth == 32) l.sampleBytes = 0;
  if (image->cancelled) return false;
  if (l.width > INT32_MAX || l.height > INT32_MAX) return false;
  if (!image->Create(int32_t(l.width), int32_t(l.height), l.imageDepth, 0)) return false;

  // Colour mode data: the palette of an indexed picture; skipped otherwise.
  if (image->bitsPerPixel == 1) {
    image->palette[0] = RgbaColor{255, 255, 255, 255};
    image->palette[1] = RgbaColor{0, 0, 0, 255};
  }
  if (size - in.GetPosition() >= 4 && image->bitsPerPixel == 8) {
    uint32_t at = in.GetPosition();
    if (in.ReadInt32() == 768 && size - in.GetPosition() >= 768) {
      const uint8_t* map = in.GetData() + in.GetPosition();
      for (int i = 0; i < 256; ++i) image->palette[i] = RgbaColor{map[512 + i], map[256 + i], map[i], 255};
    }
    // Goes back to the section's length field, because the first SkipSection below has to pass
    // over this same section.
    in.Seek(int32_t(at), 0);
  }
  if (!SkipSection(in) || !SkipSection(in) || !SkipSection(in)) return false;

  // Pixel data: the rest of the file, or the unpacked channels we read.
  const uint64_t needed = l.NeededBytes();
  const uint8_t* data = in.GetData() + in.GetPosition() + 2;
  uint64_t available = size - in.GetPosition() >= 2 ? size - in.GetPosition() - 2 : 0;
  std::unique_ptr<uint8_t[]> unpacked;
  if (in.ReadInt16() != 0) {
    // The row byte counts are skipped unused: the packed rows are unpacked as one continuous run.
    // Three channels of 100 rows have 600 bytes of counts.
    in.Read(nullptr, uint32_t(std::min<uint64_t>(uint64_t(l.channels) * l.height * 2, UINT32_MAX)));
    // A PackBits pair yields at most 128 bytes: a picture the data could
    // never fill is refused before its buffer is made.
    if (needed > kMaxPixelBytes * 2 || needed / 64 > uint64_t(size - in.GetPosition()) + 1) return false;
    unpacked.reset(new (std::nothrow) uint8_t[size_t(needed) + 1]);
    if (!unpacked) return false;
    // Packed data that ends early leaves zeros in the rows it did not reach, and the picture is
    // still accepted.
    std::memset(unpacked.get(), 0, size_t(needed));
    if (!UnpackBits(in, unpacked.get(), size_t(needed), image)) return false;
    file.Close();  // the mapping is no longer needed
    data = unpacked.get();
    available = needed;
  }
  if (image->cancelled || !image->UpdateColorTable()) return false;
  image->SignalReady();
  Report(image, DecodeCreated);

  if (needed == 0) {  // a layout whose pixels are not decoded
    image->MarkComplete();
    Report(image, DecodeFinished);
    return true;
  }
  // Only raw data can fail here, since unpacking sets available to needed. The image has been
  // created and reported by this point.
  if (available < needed) return false;
  for (int32_t y = 0; y < image->height; ++y) {
    if (image->cancelled) return false;
    FillRow(l, data, y, image->GetScanLine(y, true));
    ReportRows(image, y, 1);
  }
  image->MarkComplete();
  Report(image, DecodeFinished);
  return true;
}

bool PsdDecoder::Decode(const wchar_t* path, CImage* image) {
  return qm::seh::Guarded([&] { return DecodeBody(path, image); }, false);
}
