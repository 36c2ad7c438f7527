/*
 * Writes a CImage as an uncompressed bitmap file. EncodeBody first builds both headers and the
 * colour table in memory, then writes them in one go, followed by the pixel rows from the bottom
 * up. The first failed write stops the rows and makes the result false, though the file is still
 * closed.
 */
#include <vector>

#include "imaging/bmp_codec.h"
#include "seh/seh_guard.h"

namespace {

void PutU16(std::vector<uint8_t>& b, uint32_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
void PutU32(std::vector<uint8_t>& b, uint32_t v) {
  PutU16(b, v & 0xFFFF);
  PutU16(b, v >> 16);
}

// A short write counts as a failure too.
bool WriteAll(nDB::File& file, const void* data, uint32_t count) {
  return file.Write(data, count) == int32_t(count);
}

bool EncodeBody(const wchar_t* path, CImage* image) {
  if (!image || !image->bits) return false;
  const uint32_t colors = uint32_t(image->bitsPerPixel == 1 ? 2 : image->bitsPerPixel == 8 ? image->colorCount : 0);
  const uint32_t stride = uint32_t(image->stride), height = uint32_t(image->height);
  // 14 bytes of file header and 40 of info header, then 4 per colour: with 256 colours the pixels
  // start at 1078.
  const uint32_t offset = 54 + 4 * colors;

  std::vector<uint8_t> head;
  head.reserve(offset);
  head.push_back('B');
  head.push_back('M');
  PutU32(head, offset + height * stride);
  PutU32(head, 0);  // two reserved u16
  PutU32(head, offset);
  PutU32(head, 40);
  PutU32(head, uint32_t(image->width));
  PutU32(head, height);  // positive: rows bottom-up
  PutU16(head, 1);
  PutU16(head, uint16_t(image->bitsPerPixel));
  PutU32(head, 0);  // no compression
  PutU32(head, height * stride);
  PutU32(head, 0);
  PutU32(head, 0);
  PutU32(head, colors);
  PutU32(head, 0);
  for (uint32_t i = 0; i < colors && image->palette; ++i) {
    const RgbaColor& c = image->palette[i];
    head.insert(head.end(), {c.blue, c.green, c.red, c.alpha});
  }

  nDB::File file;
  if (!file.Open(path, nDB::kFileWriteOnly | nDB::kFileCreate)) return false;
  StoreFileTime(file, image);
  bool ok = WriteAll(file, head.data(), uint32_t(head.size()));
  // With true, GetScanLine counts rows from the top, so going down from height - 1 gives the
  // bottom-up order that the positive height promises.
  for (int32_t y = image->height - 1; ok && y >= 0; --y) ok = WriteAll(file, image->GetScanLine(y, true), stride);
  // The file is written over in place: cut off what an older, longer file left.
  if (ok) ok = file.SetSize(file.GetPosition());
  file.Close();
  return ok;
}

}  // namespace

bool BmpEncoder::Encode(const wchar_t* path, CImage* image) {
  return qm::seh::Guarded([&] { return EncodeBody(path, image); }, false);
}
