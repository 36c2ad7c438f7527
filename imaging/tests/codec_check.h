// Checks shared by the tests of the PSD, PSP, TGA, PCX, Sun raster, WBMP,
// Photo CD and metafile codecs: a decode compared with ImageMagick's pixels.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "image_test_util.h"

namespace codectest {

// The largest difference of any channel value; size mismatch counts as 256.
inline int MaxDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  if (a.size() != b.size()) return 256;
  int most = 0;
  for (size_t i = 0; i < a.size(); ++i) most = std::max(most, std::abs(int(a[i]) - int(b[i])));
  return most;
}

// The high byte of every big-endian 16-bit sample.
inline std::vector<uint8_t> HighBytes(const std::vector<uint8_t>& samples16) {
  std::vector<uint8_t> high;
  for (size_t i = 0; i + 1 < samples16.size(); i += 2) high.push_back(samples16[i]);
  return high;
}

// Decodes `file` and compares its RGB with `reference` (channel values may
// differ by `tolerance`). Returns the image (caller releases) or null.
inline CImage* DecodeAndCompare(Decoder& decoder, const std::string& file, const std::vector<uint8_t>& reference,
                                int tolerance = 0) {
  CImage* image = imtest::Load(decoder, imtest::Fixture(file));
  EXPECT_TRUE(image->complete) << file;
  EXPECT_EQ(image->rowsDecoded, image->height) << file;
  EXPECT_LE(MaxDifference(imtest::ToRgb(image), reference), tolerance)
      << file << ": first difference at pixel " << imtest::FirstDifference(imtest::ToRgb(image), reference, 3);
  return image;
}

// A file written over a longer one keeps no stale bytes: the size is what
// the encoder wrote. Returns the written bytes.
inline std::vector<uint8_t> EncodeOverLongerFile(Encoder& encoder, CImage* image, const std::wstring& path) {
  qmtest::WriteFileBytes(path, std::string(200000, 'x'));
  EXPECT_TRUE(encoder.Encode(path.c_str(), image));
  return qmtest::ReadFileBytes(path);
}

}  // namespace codectest
