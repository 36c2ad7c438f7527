/*
 * Maps a TGA file into memory and turns it into a CImage: the header is read through a stream, the
 * colour map and pixels through plain pointers checked against the end of the data. Run-length
 * pixels are first expanded into a buffer, so one row loop serves both kinds. The palette must be
 * filled before the image is announced as ready; rows are then copied in stored order and reported
 * one by one. Setting the cancelled flag ends the decode with false at the next test of it.
 */
#include <cstring>
#include <vector>

#include "imaging/tga_decoder.h"
#include "seh/seh_guard.h"

namespace {

struct TgaHeader {
  uint8_t idLength, mapType, imageType;
  uint16_t firstIndex, mapLength;
  uint8_t entryBits;
  uint16_t width, height;
  uint8_t bitsPerPixel, descriptor;
};

TgaHeader ReadHeader(nDB::Stream& in) {
  // Each read moves the stream on, so the order of calls is the file layout, 18 bytes in all. The
  // origin is read and dropped to keep the later fields in place.
  TgaHeader h{};
  in.Read(&h.idLength, 1);
  in.Read(&h.mapType, 1);
  in.Read(&h.imageType, 1);
  h.firstIndex = in.ReadInt16();
  h.mapLength = in.ReadInt16();
  in.Read(&h.entryBits, 1);
  in.ReadInt16();  // x origin
  in.ReadInt16();  // y origin
  h.width = in.ReadInt16();
  h.height = in.ReadInt16();
  in.Read(&h.bitsPerPixel, 1);
  in.Read(&h.descriptor, 1);
  return h;
}

// 0RRRRRGGGGGBBBBB -> blue, green, red.
void From555(uint16_t v, uint8_t* bgr) {
  // Five bits land in the top of each byte and the low three stay 0, so full intensity is 0xF8:
  // 0x7C00 gives 0, 0, 0xF8.
  bgr[0] = uint8_t((v & 0x1F) << 3);
  bgr[1] = uint8_t((v & 0x3E0) >> 2);
  bgr[2] = uint8_t((v & 0x7C00) >> 7);
}

// Run-length packets into whole pixels, until `pixels` are made or the input ends.
std::vector<uint8_t> Unpack(const uint8_t* p, const uint8_t* end, uint64_t pixels, size_t pixelBytes) {
  std::vector<uint8_t> out;
  uint64_t made = 0;
  while (made < pixels && p < end) {
    uint8_t h = *p++;
    uint64_t count = (h & 0x7Fu) + 1;
    if (count > pixels - made) count = pixels - made;  // the packet's extra pixels are ignored
    if (h & 0x80) {
      if (size_t(end - p) < pixelBytes) break;
      for (uint64_t i = 0; i < count; ++i) out.insert(out.end(), p, p + pixelBytes);
      p += pixelBytes;
    } else {
      // bytes is the whole packet, take the part both wanted and present. With header 0x04, 3-byte
      // pixels and 7 bytes left, 15 are due and 7 are copied; the row loop later drops the broken
      // third pixel.
      size_t bytes = size_t((h & 0x7Fu) + 1) * pixelBytes;
      size_t take = std::min<size_t>(size_t(count) * pixelBytes, size_t(end - p));
      out.insert(out.end(), p, p + take);
      if (size_t(end - p) < bytes) break;
      p += bytes;
    }
    made += count;
  }
  return out;
}

}  // namespace

bool TgaDecoder::Decode(const wchar_t* path, CImage* image) {
  return qm::seh::Guarded([&] { return DecodeBody(path, image); }, false);
}

bool TgaDecoder::DecodeBody(const wchar_t* path, CImage* image) {
  nDB::MMFile file;
  if (!file.Map(path, nDB::kFileReadOnly)) return false;
  StoreFileFacts(file, image);
  const uint32_t size = image->fileSize;
  nDB::Stream in(file.GetData(), size, size);
  const TgaHeader h = ReadHeader(in);
  in.Read(nullptr, h.idLength);
  image->format = kFormatTga;
  image->fullWidth = h.width;
  image->fullHeight = h.height;
  image->SignalProgress();
  if (image->headerOnly) return true;

  if (h.bitsPerPixel > 32) return false;
  const int32_t depth = h.bitsPerPixel <= 8 ? 8 : h.bitsPerPixel <= 24 ? 24 : 32;
  image->topDown = (h.descriptor & 0x20) ? 1 : 0;

  // The colour map follows the id field, the pixels follow the map.
  const uint32_t mapAt = in.GetPosition();
  const uint64_t mapBytes = h.mapType ? uint64_t(h.mapLength) * ((h.entryBits + 7u) / 8) : 0;
  const size_t pixelBytes = h.bitsPerPixel / 8;
  // A header may claim a longer map than the file holds; the clamp then makes pixels equal end, so
  // no bytes are left for the rows.
  const uint8_t* pixels = file.GetData() + std::min<uint64_t>(size, mapAt + mapBytes);
  const uint8_t* end = file.GetData() + size;
  std::vector<uint8_t> unpacked;
  if (h.imageType >= 9 && h.imageType <= 11) {
    // Tested before unpacking because one short repeat packet makes up to 128 pixels, so the file
    // size does not bound the buffer.
    if (uint64_t(h.width) * h.height * (pixelBytes ? pixelBytes : 1) > kMaxPixelBytes) return false;
    unpacked = Unpack(pixels, end, uint64_t(h.width) * h.height, pixelBytes);
    // From here pixels points into unpacked, which must stay alive and unchanged until the row
    // loop ends.
    pixels = unpacked.data();
    end = pixels + unpacked.size();
  }

  if (image->cancelled) return false;
  if (!image->Create(h.width, h.height, depth, 0)) return false;

  if (depth == 8) {
    const size_t entryBytes = h.entryBits / 8;
    const bool known = h.entryBits == 16 || h.entryBits == 24 || h.entryBits == 32;
    for (uint32_t i = 0; h.mapType && known && i < h.mapLength; ++i) {
      if (image->cancelled) return false;
      const uint64_t at = mapAt + uint64_t(i) * entryBytes;
      if (at + entryBytes > size) break;
      const uint32_t index = h.firstIndex + i;
      if (index >= uint32_t(image->colorCount)) continue;  // beyond the palette: dropped
      const uint8_t* e = file.GetData() + at;
      RgbaColor& c = image->palette[index];
      if (h.entryBits == 16) {
        uint8_t bgr[3];
        From555(uint16_t(e[0] | e[1] << 8), bgr);
        c = RgbaColor{bgr[0], bgr[1], bgr[2], 0};
      } else {
        c = RgbaColor{e[0], e[1], e[2], h.entryBits == 32 ? e[3] : uint8_t(0)};
      }
    }
  }
  if (image->cancelled || !image->UpdateColorTable()) return false;
  image->SignalReady();
  Report(image, DecodeCreated);

  const int32_t width = image->width;
  for (int32_t k = 0; k < image->height; ++k) {
    if (image->cancelled) return false;
    uint8_t* row = image->GetScanLine(k, image->topDown != 0);
    const size_t left = size_t(end - pixels);
    if (depth == 8) {
      // An 8-bit row is taken whole or not at all, unlike the deeper ones below.
      if (left < size_t(width)) break;
      std::memcpy(row, pixels, size_t(width));
      pixels += width;
    } else {
      // Whole pixels present in this row; a short row keeps the rest as it was.
      const size_t stored = h.bitsPerPixel == 16 || h.bitsPerPixel == 24 || h.bitsPerPixel == 32 ? pixelBytes : 0;
      // 20 bytes left at 24 bits make 6 whole pixels; the 2 spare bytes are ignored.
      const size_t count = stored ? std::min<size_t>(size_t(width), left / stored) : 0;
      for (size_t x = 0; x < count; ++x, pixels += stored) {
        if (stored == 2)
          From555(uint16_t(pixels[0] | pixels[1] << 8), row + 3 * x);
        else
          std::memcpy(row + (depth / 8) * x, pixels, stored);
      }
      if (stored && count < size_t(width)) {
        ReportRows(image, k, 1);
        break;
      }
    }
    ReportRows(image, k, 1);
  }
  // Reached after a break as well: a file cut short still counts as complete with the rows it had.
  image->MarkComplete();
  Report(image, DecodeFinished);
  return true;
}
