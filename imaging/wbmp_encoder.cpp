#include <vector>

#include "imaging/depth_filters.h"
#include "imaging/encoder_output.h"
#include "imaging/wbmp_codec.h"
#include "seh/seh_guard.h"

void WriteWBmpInteger(std::vector<uint8_t>& out, uint32_t v) {
  uint8_t groups[5];
  int n = 0;
  do {
    groups[n++] = uint8_t(v & 0x7F);
    v >>= 7;
  } while (v);
  while (n-- > 0) out.push_back(uint8_t(groups[n] | (n ? 0x80 : 0)));
}

namespace {

// Holds the converted pictures an encode makes (released with it).
struct Converted {
  CImage* gray = nullptr;
  CImage* bits = nullptr;
  ~Converted() {
    if (gray) gray->Release();
    if (bits) bits->Release();
  }
};

// The 1-bit picture to write: the image itself, or a black-and-white copy.
const CImage* BlackAndWhite(CImage* image, Converted& made) {
  if (image->bitsPerPixel == 1) return image;
  const CImage* gray = image;
  if (!image->IsGrayscale()) {
    made.gray = new CImage();
    if (!FilterGrayscale().Apply(made.gray, image)) return nullptr;
    gray = made.gray;
  }
  made.bits = new CImage();
  if (!FilterBitmap().Apply(made.bits, gray)) return nullptr;
  return made.bits;
}

bool EncodeBody(const wchar_t* path, CImage* image) {
  if (!image || !image->bits) return false;
  Converted made;
  const CImage* picture = BlackAndWhite(image, made);
  if (!picture) return false;

  std::vector<uint8_t> head = {0, 0};  // type 0, fixed header 0
  WriteWBmpInteger(head, uint32_t(picture->width));
  WriteWBmpInteger(head, uint32_t(picture->height));

  EncoderOutput out;
  if (!out.Open(path, image)) return false;
  out.Write(head.data(), head.size());
  // A set bit is white here; a picture whose set bits are dark is flipped.
  const bool invert = !SetBitsAreLight(picture);
  std::vector<uint8_t> row((size_t(picture->width) + 7) / 8);
  for (int32_t y = 0; y < picture->height; ++y) {
    const uint8_t* s = picture->GetScanLine(y, true);
    for (size_t i = 0; i < row.size(); ++i) row[i] = invert ? uint8_t(~s[i]) : s[i];
    out.Write(row.data(), row.size());
  }
  return out.Finish();
}

}  // namespace

bool WBmpEncoder::Encode(const wchar_t* path, CImage* image) {
  return qm::seh::Guarded([&] { return EncodeBody(path, image); }, false);
}
