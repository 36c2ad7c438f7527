// JBIG: files made by pbmtojbg decode as jbgtopbm decodes them, black stays
// black; cut-off files and several bit planes are refused.
#include <gtest/gtest.h>

#include <memory>

#include "codec_lib_test_util.h"
#include "imaging/jbig_codec.h"

namespace {

// The width of 1001 is not a multiple of 8, so the last byte of a row is only partly used; the fax
// width of 1728 fills its bytes exactly.
TEST(JbigDecoder, MatchesJbgtopbm) {
  ASSERT_IMAGING_FIXTURE("jb_1001.jbg");
  struct Case {
    const char* name;
    int32_t width;
  } cases[] = {{"jb_fax", 1728}, {"jb_1001", 1001}};
  for (const Case& c : cases) {
    codectest::Reports().clear();
    JbigDecoder decoder;
    decoder.callback = codectest::Record;
    CImage* image = imtest::Load(decoder, imtest::Fixture(std::string(c.name) + ".jbg"));
    ASSERT_TRUE(image->complete) << c.name;
    EXPECT_EQ(image->bitsPerPixel, 1);
    EXPECT_EQ(image->width, c.width);
    EXPECT_EQ(image->format, kFormatJbig);
    EXPECT_EQ(image->palette[1].red, 0);  // bit 1 is black
    EXPECT_EQ(image->palette[0].red, 255);
    // The reference holds one grey byte per pixel, while ToRgb gives three equal ones for black
    // and white, so only the first of each three is compared.
    EXPECT_EQ(codectest::FirstOfThree(imtest::ToRgb(image)), imtest::FixtureBytes(std::string(c.name) + ".gray"))
        << c.name;
    // Each row is reported singly, between one report at the start and one at the end, hence the
    // height plus 2.
    EXPECT_EQ(codectest::Reports().size(), size_t(image->height) + 2);
    EXPECT_EQ(codectest::Reports()[1], (codectest::Report{DecodeRows, 0, 1}));
    image->Release();
  }
}

TEST(JbigDecoder, CutOffAndMultiPlaneFilesAreRefused) {
  ASSERT_IMAGING_FIXTURE("jb_8planes.jbg");
  qmtest::TempDir dir;
  std::vector<uint8_t> good = imtest::FixtureBytes("jb_fax.jbg");
  std::vector<std::vector<uint8_t>> inputs = {
      std::vector<uint8_t>(good.begin(), good.begin() + good.size() / 2), std::vector<uint8_t>(good.begin(), good.begin() + 10),
      imtest::FixtureBytes("jb_8planes.jbg"), {}};
  // A header announcing 2^32-1 x 2^32-1 pixels.
  std::vector<uint8_t> huge(good.begin(), good.begin() + 20);
  // Bytes 4 to 11 hold the width and height as two 32-bit numbers. The rest of the header stays
  // valid, so the size alone must cause the refusal.
  std::fill(huge.begin() + 4, huge.begin() + 12, 0xFF);
  inputs.push_back(huge);
  for (const auto& bytes : inputs) {
    qmtest::WriteFileBytes(dir.File(L"x.jbg"), bytes);
    CImage* image = imtest::Load(*std::make_unique<JbigDecoder>(), dir.File(L"x.jbg"));
    // The image must never become ready, which is stricter than not being complete.
    EXPECT_FALSE(image->ready) << bytes.size();
    image->Release();
  }
}

}  // namespace
