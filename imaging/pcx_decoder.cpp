#include <cstring>
#include <memory>
#include <new>

#include "imaging/byte_reader.h"
#include "imaging/pcx_decoder.h"
#include "seh/seh_guard.h"

namespace {

// Unpacks from `p` until `out` is full, a run does not fit or the input ends.
void Unpack(const uint8_t* p, const uint8_t* end, uint8_t* out, size_t outSize) {
  size_t filled = 0;
  while (filled < outSize && p < end) {
    uint8_t b = *p++;
    if (b < 0xC0) {
      out[filled++] = b;
      continue;
    }
    size_t count = b & 0x3F;
    if (p == end || count > outSize - filled) break;
    std::memset(out + filled, *p++, count);
    filled += count;
  }
}

// One picture row from its planes. `line` is bytes per line of one plane;
// nothing is read past a plane's own line.
void FillRow(const uint8_t* planes, size_t line, int planeCount, int bits, int32_t width, int32_t depth, uint8_t* row) {
  const size_t w = size_t(width);
  if (depth == 24 || depth == 32) {
    const size_t step = depth / 8;
    for (size_t x = 0; x < w && x < line; ++x) {
      row[step * x + 0] = planes[2 * line + x];
      row[step * x + 1] = planes[line + x];
      row[step * x + 2] = planes[x];
      if (step == 4) row[step * x + 3] = planes[3 * line + x];
    }
  } else if (depth == 1) {
    std::memcpy(row, planes, std::min((w + 7) / 8, line));
  } else if (depth == 8) {
    std::memcpy(row, planes, std::min(w, line));
  } else if (planeCount == 1) {  // 2 or 4 bits packed, leftmost pixel in the top bits
    const int perByte = 8 / bits;
    for (size_t x = 0; x < w && x / perByte < line; ++x) {
      int shift = 8 - bits * int(x % perByte + 1);
      row[x] = uint8_t((planes[x / perByte] >> shift) & ((1 << bits) - 1));
    }
  } else {  // 2 or 4 planes of one bit: plane k gives bit k of the index
    for (size_t x = 0; x < w && x / 8 < line; ++x) {
      uint8_t index = 0;
      for (int k = 0; k < planeCount; ++k) index |= uint8_t(((planes[k * line + x / 8] >> (7 - x % 8)) & 1) << k);
      row[x] = index;
    }
  }
}

}  // namespace

bool PcxDecoder::Decode(const wchar_t* path, CImage* image) {
  return qm::seh::Guarded([&] { return DecodeBody(path, image); }, false);
}

bool PcxDecoder::DecodeBody(const wchar_t* path, CImage* image) {
  nDB::MMFile file;
  if (!file.Map(path, nDB::kFileReadOnly)) return false;
  StoreFileFacts(file, image);
  const ByteReader in(file.GetData(), image->fileSize);
  if (!in.Has(0, 128)) return false;
  if (in.U8(0) != 10 || in.U8(2) != 1) return false;
  const int bits = in.U8(3), planeCount = in.U8(65);
  const size_t line = in.U16(66);
  const int32_t width = int32_t(in.U16(8)) - in.U16(4) + 1;
  const int32_t height = int32_t(in.U16(10)) - in.U16(6) + 1;
  image->format = kFormatPcx;
  image->fullWidth = width;
  image->fullHeight = height;
  image->SignalProgress();
  if (image->headerOnly) return true;

  if (image->cancelled) return false;
  const int32_t depth = planeCount * bits;
  const bool known = (depth == 1 && planeCount == 1) || ((depth == 2 || depth == 4) && (planeCount == 1 || bits == 1)) ||
                     (depth == 8 && planeCount == 1) ||
                     (depth == 24 && planeCount == 3) || (depth == 32 && planeCount == 4);
  if (!known || !image->CreateWithDepth(width, height, depth, 0)) return false;

  if (depth == 2 || depth == 4) {
    for (int32_t i = 0; i < image->colorCount; ++i) {
      const uint8_t* e = in.At(16 + 3 * i);
      image->palette[i] = RgbaColor{e[2], e[1], e[0], 255};
    }
  } else if (depth == 8 && in.size() >= 769 && in.U8(in.size() - 769) == 12) {
    const uint8_t* map = in.At(in.size() - 768);
    for (int i = 0; i < 256; ++i) image->palette[i] = RgbaColor{map[3 * i + 2], map[3 * i + 1], map[3 * i], 255};
  }
  if (image->cancelled || !image->UpdateColorTable()) return false;
  image->SignalReady();
  Report(image, DecodeCreated);

  const uint64_t rowBytes = uint64_t(planeCount) * line;
  // A run pair yields at most 63 bytes: a picture the data could never fill
  // is refused before its buffer is made.
  if (rowBytes * uint64_t(height) > kMaxPixelBytes || rowBytes * uint64_t(height) / 32 > in.size()) return false;
  const size_t total = size_t(rowBytes * uint64_t(height));
  std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[total + 1]);
  if (!buffer) return false;
  std::memset(buffer.get(), 0, total);  // what the input does not reach stays 0
  Unpack(in.At(128), in.At(in.size()), buffer.get(), total);

  for (int32_t y = 0; y < height; ++y) {
    if (image->cancelled) return false;
    FillRow(buffer.get() + size_t(rowBytes) * y, line, planeCount, bits, width, depth, image->GetScanLine(y, true));
    ReportRows(image, y, 1);
  }
  image->MarkComplete();
  Report(image, DecodeFinished);
  return true;
}
