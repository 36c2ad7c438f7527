#include <cstring>
#include <vector>

#include "imaging/encoder_output.h"
#include "imaging/sun_codec.h"
#include "seh/seh_guard.h"

namespace {

bool EncodeBody(const wchar_t* path, CImage* image) {
  if (!image || !image->bits) return false;
  const int32_t bpp = image->bitsPerPixel;
  if (bpp != 1 && bpp != 8 && bpp != 24 && bpp != 32) return false;
  const uint32_t w = uint32_t(image->width), h = uint32_t(image->height);
  // 1-bit rasters go without a map, a set bit black: readers disagree on
  // how a map applies to them (some take a set bit as entry 0, others as 1).
  const bool mapped = bpp == 8;
  const uint32_t colors = mapped ? uint32_t(image->colorCount) : 0;
  const uint32_t rowBytes = bpp == 1 ? (w + 7) / 8 : w * uint32_t(bpp / 8);
  // Rows are padded to 16 bits: a 32-bit row never is.
  const bool pad = rowBytes & 1;
  const bool invert = bpp == 1 && SetBitsAreLight(image);

  nDB::Stream head;
  head.SetBigEndian(true);
  for (uint32_t v : {0x59A66A95u, w, h, uint32_t(bpp), rowBytes * h + (pad ? h : 0), bpp >= 24 ? 3u : 1u,
                     mapped ? 1u : 0u, 3 * colors})
    head.WriteInt32BE(v);
  for (int channel = 0; channel < 3; ++channel)
    for (uint32_t i = 0; i < colors; ++i) {
      const RgbaColor& c = image->palette[i];
      head.WriteByte(channel == 0 ? c.red : channel == 1 ? c.green : c.blue);
    }

  EncoderOutput out;
  if (!out.Open(path, image)) return false;
  out.Write(head.GetData(), head.GetSize());
  std::vector<uint8_t> row(rowBytes + 1, 0);
  for (uint32_t y = 0; y < h; ++y) {
    const uint8_t* s = image->GetScanLine(int32_t(y), true);
    if (bpp <= 8) {
      for (uint32_t i = 0; i < rowBytes; ++i) row[i] = invert ? uint8_t(~s[i]) : s[i];
    } else {
      // Type 3: red, green, blue; at 32 bits after an unused zero byte.
      const int step = bpp / 8;
      uint8_t* d = row.data();
      for (uint32_t x = 0; x < w; ++x, s += step) {
        if (step == 4) *d++ = 0;
        *d++ = s[2];
        *d++ = s[1];
        *d++ = s[0];
      }
    }
    out.Write(row.data(), rowBytes + (pad ? 1 : 0));
  }
  return out.Finish();
}

}  // namespace

bool RasEncoder::Encode(const wchar_t* path, CImage* image) {
  return qm::seh::Guarded([&] { return EncodeBody(path, image); }, false);
}
