/*
 * Turns a bitmap file, or a packed DIB already in memory, into the pixels of a CImage. Decode maps
 * the file and passes its bytes to DecodeStream, which runs DecodeStreamBody under a guard. The
 * body reads the headers, notes size and format on the image, refuses what it cannot decode, and
 * only then creates the pixels and fills the palette. Uncompressed and bit-field rows go through
 * one shared row loop with a converter for each depth, while RLE data goes to DecodeRle.
 */
#include <cstring>

#include "imaging/bmp_codec.h"
#include "imaging/byte_reader.h"
#include "seh/seh_guard.h"

namespace {

constexpr uint32_t kRgb = 0, kRle8 = 1, kRle4 = 2, kBitFields = 3;

// The 12-byte header sets neither compression, colorsUsed nor topDown, so the defaults here must
// describe a plain bottom-up bitmap.
struct BmpHeader {
  uint32_t headerSize = 0;
  int32_t width = 0;
  int64_t height = 0;  // absolute
  bool topDown = false;
  uint32_t bpp = 0;
  uint32_t compression = kRgb;
  uint32_t colorsUsed = 0;
};

bool ReadInfoHeader(const ByteReader& in, size_t at, BmpHeader& h) {
  if (!in.Has(at, 4)) return false;
  h.headerSize = in.U32(at);
  if (h.headerSize == 12) {
    if (!in.Has(at, 12)) return false;
    h.width = in.U16(at + 4);
    h.height = in.U16(at + 6);
    h.bpp = in.U16(at + 10);
    return true;
  }
  // The last field read is the u32 at 32, hence 36 bytes. Masks further on get their own Has check
  // where they are used.
  if (!in.Has(at, 36)) return false;
  h.width = int32_t(in.U32(at + 4));
  int32_t height = int32_t(in.U32(at + 8));
  h.topDown = height < 0;
  // Widened before the sign is turned: -2147483648 has no positive int32 counterpart.
  h.height = height < 0 ? -int64_t(height) : height;
  h.bpp = in.U16(at + 14);
  h.compression = in.U32(at + 16);
  h.colorsUsed = in.U32(at + 32);
  return true;
}

// The depths and compressions the rows below decode. Anything else (a video
// frame in YV12 or YUY2, a JPEG or PNG inside the file) is refused before an
// image is made, so a failed decode never leaves pixels behind.
bool Decodable(const BmpHeader& h) {
  switch (h.bpp) {
    case 1:
    case 24:
      return h.compression == kRgb;
    case 4:
      return h.compression == kRgb || h.compression == kRle4;
    case 8:
      return h.compression == kRgb || h.compression == kRle8;
    case 16:
    case 32:
      return h.compression == kRgb || h.compression == kBitFields;
    default:
      return false;
  }
}

// Counts set bits in the low 16 bits; v &= v - 1 clears the lowest set bit on each pass.
int CountBits(uint32_t v) {
  v &= 0xFFFF;
  int n = 0;
  for (; v; v &= v - 1) ++n;
  return n;
}

// Positive: shift left; negative: shift right.
uint8_t Shifted(uint32_t v, int shift) { return uint8_t(shift >= 0 ? v << shift : v >> -shift); }

// One colour component of a 32-bit bit-field pixel, brought to 8 bits.
struct FieldMask {
  uint32_t mask = 0;
  int shift = 0, width = 0;

  // Finds the lowest set bit and the length of the run of ones above it: 0x00FF0000 gives shift
  // 16, width 8. A zero mask must return early, since the search for a set bit would never end.
  explicit FieldMask(uint32_t m) : mask(m) {
    if (!m) return;
    while (!((m >> shift) & 1)) ++shift;
    while (width + shift < 32 && ((m >> (shift + width)) & 1)) ++width;
  }
  uint8_t Of(uint32_t v) const {
    if (!mask) return 0;  // a file may leave one colour out
    const uint32_t x = (v & mask) >> shift;
    // Wide fields drop their low bits (10 bits: 1023 >> 2 = 255). Narrow ones are scaled so that
    // full stays full: in 5 bits, 31 gives 255 and 16 gives 131.
    if (width >= 8) return uint8_t(x >> (width - 8));
    return uint8_t(x * 255 / ((1u << width) - 1));
  }
};

}  // namespace

bool BmpDecoder::Decode(const wchar_t* path, CImage* image) {
  nDB::MMFile file;
  if (!file.Map(path, nDB::kFileReadOnly)) return false;
  StoreFileFacts(file, image);
  // The stream's length is image->fileSize, so StoreFileFacts has to run first.
  nDB::Stream stream(file.GetData(), image->fileSize, image->fileSize);
  return DecodeStream(&stream, image, true);
}

bool BmpDecoder::DecodeStream(nDB::Stream* stream, CImage* image, bool withFileHeader) {
  return qm::seh::Guarded([&] { return DecodeStreamBody(stream, image, withFileHeader); }, false);
}

bool BmpDecoder::DecodeStreamBody(nDB::Stream* stream, CImage* image, bool withFileHeader) {
  ByteReader in(stream->GetData(), stream->GetSize());
  size_t infoAt = 0;
  uint32_t pixelOffset = 0;
  if (withFileHeader) {
    if (!in.Has(0, 14) || in.U16(0) != 0x4D42) return false;
    pixelOffset = in.U32(10);
    infoAt = 14;
  }
  BmpHeader h;
  if (!ReadInfoHeader(in, infoAt, h)) return false;
  // Only a stored height of -2147483648 gets here as 2147483648, which the cast below could not
  // hold.
  if (h.height > INT32_MAX) return false;
  const int32_t width = h.width, height = int32_t(h.height);

  image->fullWidth = width;
  image->fullHeight = height;
  image->format = kFormatBmp;
  image->topDown = h.topDown ? 1 : 0;
  image->SignalProgress();
  // Checked after the size and format are stored, so even a refused bitmap leaves those facts on
  // the image. A header-only request ends just below, before any pixels are made.
  if (!Decodable(h)) return false;
  if (image->headerOnly) return true;
  if (image->cancelled) return false;

  // The file's depth decides the created depth: an image that was destroyed
  // keeps its old bit count, and rows of another depth would not fit it.
  if (!image->CreateWithDepth(width, height, int32_t(h.bpp), int32_t(h.colorsUsed))) return false;
  image->fullWidth = width;
  image->fullHeight = height;

  const size_t entrySize = h.headerSize == 12 ? 3 : 4;
  const size_t tableAt = infoAt + h.headerSize;
  if (h.bpp <= 8) {
    // A table cut short by the end of the data ends the loop; the remaining palette entries are
    // not touched.
    for (int32_t i = 0; i < image->colorCount && in.Has(tableAt + i * entrySize, entrySize); ++i) {
      const uint8_t* e = in.At(tableAt + i * entrySize);
      image->palette[i] = RgbaColor{e[0], e[1], e[2], entrySize == 3 ? uint8_t(255) : e[3]};
    }
  }
  if (!image->UpdateColorTable()) return false;
  image->SignalReady();
  Report(image, DecodeCreated);

  // The 5-5-5 layout, used for 16-bit files that bring no masks of their own.
  uint32_t masks[3] = {0x7C00, 0x3E0, 0x1F};  // red, green, blue
  if (h.bpp == 16 && h.compression == kBitFields && in.Has(infoAt + 40, 12))
    for (int i = 0; i < 3; ++i) masks[i] = in.U32(infoAt + 40 + 4 * i);

  // A file states where its pixels start. A packed DIB has them right after the colour table, or
  // after the three masks (12 bytes) that follow a 40-byte header with bit fields; longer headers
  // hold the masks inside themselves.
  size_t at = withFileHeader ? size_t(pixelOffset)
                             : tableAt + entrySize * size_t(image->colorCount) +
                                   (h.headerSize == 40 && h.compression == kBitFields ? 12 : 0);
  auto imageRow = [&](int64_t fileRow) { return image->GetScanLine(int32_t(fileRow), image->topDown != 0); };

  // Row-by-row decoding in file order; stops before a row the data cannot fill.
  auto rows = [&](size_t fileRowBytes, bool checkCancel, auto&& convert) {
    for (int32_t y = 0; y < height; ++y) {
      if (checkCancel && image->cancelled) break;
      // A cut file is no failure: the rows read so far stay and the decode still finishes as
      // complete.
      if (!in.Has(at, fileRowBytes)) break;
      convert(in.At(at), imageRow(y));
      at += fileRowBytes;
      ReportRows(image, y, 1);
    }
  };
  // Rounds the row's bits up to whole 32-bit words: 5 pixels of 24 bits are 120 bits, so 16 bytes.
  // The 64-bit product keeps wide rows from overflowing.
  const size_t paddedRow = size_t(((int64_t(width) * h.bpp + 31) / 32) * 4);
  const size_t stride = size_t(image->stride);

  switch (h.bpp) {
    case 1:
      rows(paddedRow, true, [&](const uint8_t* s, uint8_t* d) { std::memcpy(d, s, stride); });
      break;
    case 4:
      if (h.compression == kRgb) {
        rows(paddedRow, true, [&](const uint8_t* s, uint8_t* d) {
          // The image holds one byte per pixel here, the high half first: 0x3A becomes 3, 10.
          for (int32_t x = 0; x < width; ++x) d[x] = (x & 1) ? (s[x >> 1] & 0x0F) : (s[x >> 1] >> 4);
        });
      } else if (h.compression == kRle4) {
        DecodeRle(in, at, image, true);
      }
      break;
    case 8:
      if (h.compression == kRgb)
        rows(paddedRow, true, [&](const uint8_t* s, uint8_t* d) { std::memcpy(d, s, size_t(width)); });
      else if (h.compression == kRle8)
        DecodeRle(in, at, image, false);
      break;
    case 16: {
      // The bit counts give the shifts that bring each field to the top of a byte. For 5-5-5, blue
      // goes left 3, green right 2, red right 7; for 5-6-5 it is left 3, right 3, right 8. The low
      // bits stay zero, so full red is 248, not 255.
      int r = CountBits(masks[0]), g = CountBits(masks[1]), b = CountBits(masks[2]);
      (void)b;
      rows(paddedRow, false, [&](const uint8_t* s, uint8_t* d) {
        for (int32_t x = 0; x < width; ++x, d += 3) {
          uint32_t v = uint32_t(s[2 * x]) | (uint32_t(s[2 * x + 1]) << 8);
          d[0] = Shifted(v & masks[2], 8 - r);
          d[1] = Shifted(v & masks[1], -(r + g - 8));
          d[2] = Shifted(v & masks[0], -(r + g + b - 8));
        }
      });
      break;
    }
    case 24:
      rows(paddedRow, true, [&](const uint8_t* s, uint8_t* d) { std::memcpy(d, s, size_t(width) * 3); });
      break;
    case 32:
      if (h.compression == kRgb) {
        rows(paddedRow, true, [&](const uint8_t* s, uint8_t* d) { std::memcpy(d, s, size_t(width) * 4); });
      } else if (h.compression == kBitFields) {
        // The masks say where each colour lies (files put red in the low byte
        // too); the longer headers add an alpha mask. No masks at all: the
        // usual blue, green, red byte order.
        uint32_t m[4] = {0x00FF0000, 0x0000FF00, 0x000000FF, 0};
        if (in.Has(infoAt + 40, 12) && (in.U32(infoAt + 40) | in.U32(infoAt + 44) | in.U32(infoAt + 48)))
          for (int i = 0; i < 3; ++i) m[i] = in.U32(infoAt + 40 + 4 * i);
        // Offset 52 belongs to the header only if it is at least 56 bytes long; after a shorter
        // one, other data lies there.
        if (h.headerSize >= 56 && in.Has(infoAt + 52, 4)) m[3] = in.U32(infoAt + 52);
        const FieldMask red(m[0]), green(m[1]), blue(m[2]), alpha(m[3]);
        // Four-byte pixels need no row padding.
        rows(size_t(width) * 4, false, [&](const uint8_t* s, uint8_t* d) {
          for (int32_t x = 0; x < width; ++x, s += 4, d += 4) {
            const uint32_t v = uint32_t(s[0]) | uint32_t(s[1]) << 8 | uint32_t(s[2]) << 16 | uint32_t(s[3]) << 24;
            d[0] = blue.Of(v);
            d[1] = green.Of(v);
            d[2] = red.Of(v);
            d[3] = alpha.mask ? alpha.Of(v) : uint8_t(255);
          }
        });
      }
      break;
    default:
      return false;
  }
  image->MarkComplete();
  Report(image, DecodeFinished);
  return true;
}

void BmpDecoder::DecodeRle(const ByteReader& in, size_t at, CImage* image, bool rle4) {
  const int64_t width = image->width, height = image->height;
  int64_t x = 0, y = 0;
  // Runs and deltas are not trusted: pixels outside the picture are dropped.
  auto put = [&](uint8_t value) {
    if (x < width && y < height) image->GetScanLine(int32_t(y), image->topDown != 0)[x] = value;
    // Counts on past the right edge without wrapping; only an end-of-line code returns x to 0.
    ++x;
  };
  auto next = [&](uint8_t& byte) {
    if (!in.Has(at, 1)) return false;
    byte = in.U8(at++);
    return true;
  };
  while (y < height) {
    if (image->cancelled) break;
    uint8_t n, v;
    if (!next(n)) break;
    if (n > 0) {
      if (!next(v)) break;
      // In RLE4 the byte holds two colours that alternate: count 5 with 0x3A gives 3, 10, 3, 10,
      // 3.
      for (int i = 0; i < n; ++i) put(rle4 ? ((i & 1) ? (v & 0x0F) : (v >> 4)) : v);
      continue;
    }
    // A zero count is an escape: 0 ends the line, 1 ends the bitmap, 2 moves the position by two
    // unsigned bytes, and 3 or more is the number of literal pixels that follow.
    uint8_t e;
    if (!next(e)) break;
    if (e == 0) {
      x = 0;
      ++y;
    } else if (e == 1) {
      break;
    } else if (e == 2) {
      uint8_t dx, dy;
      if (!next(dx) || !next(dy)) break;
      x += dx;
      y += dy;
    } else {
      size_t bytes = rle4 ? (size_t(e) + 1) / 2 : e;
      if (!in.Has(at, bytes)) break;
      const uint8_t* s = in.At(at);
      for (int i = 0; i < e; ++i) put(rle4 ? ((i & 1) ? (s[i >> 1] & 0x0F) : (s[i >> 1] >> 4)) : s[i]);
      at += bytes;
      // Literal data is padded to an even number of bytes. In RLE4, 5 pixels take 3 bytes and one
      // of padding, while 7 take 4 and none.
      bool pad = rle4 ? (e % 4 == 1 || e % 4 == 2) : (e & 1);
      if (pad) ++at;
    }
  }
  at += 2;  // the end-of-bitmap pair, not needed
  // Rows are reported once, as the full height, even if the data ended early; skipped pixels keep
  // what the new image held.
  image->rowsDecoded = image->height;
  Report(image, DecodeRows, 0, image->height);
}
