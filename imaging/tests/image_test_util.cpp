/*
 * Turns decoded pictures into flat byte arrays that tests can compare with reference files, and
 * runs decoders on files. ToRgb brings every pixel depth to the same three bytes, and
 * FirstDifference then finds where two such arrays part. Load returns its image whether or not
 * decoding worked, so the caller checks the image's flags and releases it in either case. Counting
 * row reports goes through one shared pointer, so only one counted load may run at a time.
 */
#include "image_test_util.h"

namespace imtest {

std::vector<uint8_t> FixtureBytes(const std::string& name) { return qmtest::ReadFileBytes(Fixture(name)); }

std::vector<uint8_t> ToRgb(const CImage* image) {
  std::vector<uint8_t> rgb;
  rgb.reserve(size_t(image->width) * image->height * 3);
  for (int32_t y = 0; y < image->height; ++y) {
    const uint8_t* row = image->GetScanLine(y, true);
    for (int32_t x = 0; x < image->width; ++x) {
      RgbaColor c;
      switch (image->bitsPerPixel) {
        // Eight pixels share a byte, leftmost in the highest bit: pixel 10 is in byte 1, shifted
        // right by 5.
        case 1: c = image->palette[(row[x >> 3] >> (7 - (x & 7))) & 1]; break;
        case 8: c = image->palette[row[x]]; break;
        case 24: c = RgbaColor{row[3 * x], row[3 * x + 1], row[3 * x + 2], 0}; break;
        default: c = RgbaColor{row[4 * x], row[4 * x + 1], row[4 * x + 2], 0}; break;
      }
      rgb.insert(rgb.end(), {c.red, c.green, c.blue});
    }
  }
  return rgb;
}

std::vector<uint8_t> Alpha(const CImage* image) {
  std::vector<uint8_t> a;
  for (int32_t y = 0; y < image->height; ++y)
    for (int32_t x = 0; x < image->width; ++x) a.push_back(image->GetScanLine(y, true)[4 * x + 3]);
  return a;
}

long FirstDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int channels) {
  size_t n = std::min(a.size(), b.size()) / channels;
  for (size_t i = 0; i < n; ++i)
    for (int c = 0; c < channels; ++c)
      if (a[i * channels + c] != b[i * channels + c]) return long(i);
  // When the shared part is equal but the lengths differ, the first pixel missing from the shorter
  // array is reported: 6 and 9 bytes at three channels give 2.
  return a.size() == b.size() ? -1 : long(n);
}

CImage* Load(Decoder& decoder, const std::wstring& path) {
  CImage* image = new CImage(path.c_str());
  decoder.Load(path.c_str(), image);
  return image;
}

namespace {
// The callback has no argument for caller data, so the counter has to be reached through this
// pointer.
int* g_rowReports = nullptr;
void CountRowReports(CImage*, int32_t state, int32_t, int32_t) { *g_rowReports += state == DecodeRows; }
}  // namespace

CImage* LoadCountingRowReports(Decoder& decoder, const std::wstring& path, int* rowReports) {
  *rowReports = 0;
  g_rowReports = rowReports;
  decoder.callback = CountRowReports;
  CImage* image = Load(decoder, path);
  decoder.callback = nullptr;
  return image;
}

std::unique_ptr<Decoder> DecoderFor(const std::wstring& name) {
  return std::unique_ptr<Decoder>(NewImageDecoder(GetImageFormatFromPath(name.c_str())));
}

}  // namespace imtest
