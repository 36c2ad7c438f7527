#include <vector>

#include "imaging/encoder_output.h"
#include "imaging/psd_codec.h"
#include "seh/seh_guard.h"

namespace {

// One channel of a 24- or 32-bit image (byte `offset` of every pixel), all rows.
void WritePlane(EncoderOutput& out, const CImage* image, int offset) {
  const int step = image->bitsPerPixel / 8;
  std::vector<uint8_t> row(size_t(image->width));
  for (int32_t y = 0; y < image->height; ++y) {
    const uint8_t* s = image->GetScanLine(y, true) + offset;
    for (int32_t x = 0; x < image->width; ++x) row[x] = s[x * step];
    out.Write(row.data(), row.size());
  }
}

bool EncodeBody(const wchar_t* path, CImage* image) {
  if (!image || !image->bits) return false;
  const int32_t bpp = image->bitsPerPixel;
  // Checked before the file is touched: an unsupported picture leaves it as it was.
  if (bpp != 1 && bpp != 8 && bpp != 24 && bpp != 32) return false;
  const bool indexed = bpp == 8 && !image->IsGrayscale();

  nDB::Stream head;
  head.SetBigEndian(true);
  head.Write("8BPS", 4);
  head.WriteInt16BE(1);
  const uint8_t reserved[6] = {};
  head.Write(reserved, 6);
  head.WriteInt16BE(bpp == 24 ? 3 : bpp == 32 ? 4 : 1);
  head.WriteInt32BE(uint32_t(image->height));
  head.WriteInt32BE(uint32_t(image->width));
  head.WriteInt16BE(bpp == 1 ? 1 : 8);
  head.WriteInt16BE(bpp == 1 ? 0 : bpp == 8 ? (indexed ? 2 : 1) : 3);
  if (indexed) {
    head.WriteInt32BE(768);
    for (int channel = 0; channel < 3; ++channel)
      for (int i = 0; i < 256; ++i) {
        const RgbaColor c = i < image->colorCount ? image->palette[i] : RgbaColor{};
        head.WriteByte(channel == 0 ? c.red : channel == 1 ? c.green : c.blue);
      }
  } else {
    head.WriteInt32BE(0);
  }
  head.WriteInt32BE(0);  // image resources
  head.WriteInt32BE(0);  // layer and mask information
  head.WriteInt16BE(0);  // raw

  EncoderOutput out;
  if (!out.Open(path, image)) return false;
  out.Write(head.GetData(), head.GetSize());
  if (bpp == 1) {
    // A set bit is black in this format; flip a picture whose set bits are light.
    const bool invert = SetBitsAreLight(image);
    std::vector<uint8_t> row(size_t(image->width + 7) / 8);
    for (int32_t y = 0; y < image->height; ++y) {
      const uint8_t* s = image->GetScanLine(y, true);
      for (size_t i = 0; i < row.size(); ++i) row[i] = invert ? uint8_t(~s[i]) : s[i];
      out.Write(row.data(), row.size());
    }
  } else if (bpp == 8) {
    for (int32_t y = 0; y < image->height; ++y) out.Write(image->GetScanLine(y, true), size_t(image->width));
  } else {
    WritePlane(out, image, 2);
    WritePlane(out, image, 1);
    WritePlane(out, image, 0);
    if (bpp == 32) WritePlane(out, image, 3);
  }
  return out.Finish();
}

}  // namespace

bool PsdEncoder::Encode(const wchar_t* path, CImage* image) {
  return qm::seh::Guarded([&] { return EncodeBody(path, image); }, false);
}
