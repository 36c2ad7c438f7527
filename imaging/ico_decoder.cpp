/*
 * Reads the icon directory and decodes its entries in order, the first into the caller's image and
 * the others into new images appended to its frames. An entry is either handed whole to the PNG
 * decoder or passed to the inherited bitmap decoder and then painted through its mask. The first
 * unreadable entry ends the loop, and what was decoded before it is kept.
 */
#include "imaging/ico_decoder.h"

#include <cstring>
#include <vector>

#include "imaging/byte_reader.h"
#include "imaging/png_codec.h"
#include "seh/seh_guard.h"

namespace {

// Paints pixels of index 0 under a set mask bit with the light grey entry.
void ApplyMask(CImage* target, const std::vector<uint8_t>& data) {
  if (target->bitsPerPixel != 8 || data.size() < 40) return;
  ByteReader in(data.data(), data.size());
  const int32_t width = int32_t(in.U32(4));
  const int32_t bitCount = in.U16(14);
  const int64_t height = target->height;
  int32_t found = target->FindPaletteIndex(RgbaColor{192, 192, 192, 0});
  const uint8_t replacement = uint8_t(found < 0 ? 255 : found);
  // Both row sizes are rounded up to 4 bytes. A 4-bit image 20 wide has colour rows of 12 bytes
  // and mask rows of 4.
  const size_t colourRow = size_t(((int64_t(bitCount) * width + 31) / 32) * 4);
  const size_t maskRow = size_t(((int64_t(width) + 31) / 32) * 4);
  // The mask follows the header, the colour table and the colour rows. For 16 x 16 at 4 bits with
  // 16 colours it starts at 40 + 64 + 8 * 16 = 232.
  size_t at = 40 + size_t(target->colorCount) * 4 + colourRow * size_t(height);
  target->rowsDecoded = 0;
  const int32_t w = width < target->width ? width : target->width;
  // A mask that is cut short is applied as far as it goes; the remaining rows stay as decoded.
  for (int64_t r = 0; r < height && in.Has(at, maskRow); ++r, at += maskRow) {
    const uint8_t* mask = in.At(at);
    uint8_t* row = target->GetScanLine(int32_t(r), target->topDown != 0);
    // The leftmost pixel is the high bit: x = 10 tests 0x20 in byte 1.
    for (int32_t x = 0; x < w; ++x)
      if (row[x] == 0 && (mask[x >> 3] & (0x80 >> (x & 7)))) row[x] = replacement;
    target->rowsDecoded = target->rowsDecoded + 1;
  }
}

}  // namespace

bool IcoDecoder::DecodeEntry(std::vector<uint8_t>& data, CImage* target) {
  // Large images are stored as whole PNG files, with their own alpha.
  static const uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (data.size() >= 8 && std::memcmp(data.data(), kPngSignature, 8) == 0)
    return PngDecoder().DecodeMemory(data.data(), data.size(), target);
  if (data.size() >= 12) {
    // The stored height counts colour and mask rows together, so 64 becomes 32 before the bitmap
    // decoder sees it. ApplyMask takes the height from the target instead.
    int32_t h = int32_t(ByteReader(data.data(), data.size()).U32(8)) / 2;
    std::memcpy(&data[8], &h, 4);
  }
  nDB::Stream stream(data.data(), uint32_t(data.size()), uint32_t(data.size()));
  if (!DecodeStream(&stream, target, false)) return false;
  ApplyMask(target, data);
  return true;
}

bool IcoDecoder::Decode(const wchar_t* path, CImage* image) {
  return qm::seh::Guarded([&] { return DecodeBody(path, image); }, false);
}

bool IcoDecoder::DecodeBody(const wchar_t* path, CImage* image) {
  nDB::MMFile file;
  if (!file.Map(path, nDB::kFileReadOnly)) return false;
  StoreFileFacts(file, image);
  ByteReader in(file.GetData(), image->fileSize);
  if (!in.Has(0, 6) || in.U16(0) != 0 || in.U16(2) != 1) return false;
  const uint32_t count = in.U16(4);
  // The whole directory must be present, so the loop can read entries unchecked. Three entries
  // need 54 bytes.
  if (!in.Has(0, 6 + 16 * size_t(count))) return false;

  // The images are decoded silently; the whole icon reports once at the end.
  DecodeCallback saved = callback;
  callback = nullptr;
  struct Restore {
    Decoder* d;
    DecodeCallback cb;
    ~Restore() { d->callback = cb; }
  } restore{this, saved};

  for (uint32_t i = 0; i < count; ++i) {
    if (image->cancelled) return false;
    const size_t entry = 6 + 16 * size_t(i);
    const uint32_t size = in.U32(entry + 8), offset = in.U32(entry + 12);
    if (!in.Has(offset, size)) break;
    // A private copy, because DecodeEntry changes the height in place and the file is mapped
    // read-only.
    std::vector<uint8_t> data(in.At(offset), in.At(offset) + size);
    image->format = kFormatIco;
    image->SignalProgress();
    if (image->headerOnly) return true;

    CImage* target = i == 0 ? image : new CImage();
    if (!DecodeEntry(data, target)) {
      // The caller's image is not ours to release; a frame not yet in the list is.
      if (target != image) target->Release();
      break;
    }
    if (target != image) image->frames.push_back(target);
  }

  // Restored by hand because the guard object acts at scope exit, too late for the reports below.
  callback = saved;
  // An icon none of whose images could be read (no entries, or the first
  // one damaged) is refused, not shown as an empty picture.
  if (image->IsEmpty()) return false;
  image->format = kFormatIco;
  image->SignalReady();
  Report(image, DecodeCreated);
  image->MarkComplete();
  Report(image, DecodeFinished);
  return true;
}
