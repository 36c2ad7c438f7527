// The codec libraries' own words for a failure reach the caller through
// ErrorText, and a later success clears them.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "image_test_util.h"

namespace {
template <size_t N>
std::string Bytes(const char (&text)[N]) {
  return std::string(text, N - 1);
}
}  // namespace

TEST(CodecErrorText, LibraryFailuresAreToldToTheCaller) {
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      // A frame header too short for its own length field.
      {"bad.jpg", Bytes("\xFF\xD8\xFF\xC0\x00\x03garbage-after-a-short-frame-header")},
      // The first chunk is not the image header.
      {"bad.png", Bytes("\x89PNG\r\n\x1A\n\x00\x00\x00\x0DIHDX\x00\x00\x00\x01\x00\x00\x00\x01\x08\x02"
                        "\x00\x00\x00\x00\x00\x00\x00")},
      // The first directory lies far past the end.
      {"bad.tif", Bytes("II*\x00\xFF\xFF\xFF\x0F")},
      // A size marker too short for what it must hold.
      {"bad.j2k", Bytes("\xFF\x4F\xFF\x51\x00\x02garbage")},
      // A header of a picture without width or height.
      {"bad.jbg", Bytes("\x00\x00\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00")},
  };
  qmtest::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::wstring path = dir.File(qmtest::Widen(c.name));
    ASSERT_TRUE(qmtest::WriteFileBytes(path, c.bytes));
    std::unique_ptr<Decoder> decoder = imtest::DecoderFor(std::string(c.name));
    ASSERT_NE(decoder, nullptr);
    CImage* image = imtest::Load(*decoder, path);
    EXPECT_FALSE(image->complete);
    EXPECT_FALSE(decoder->ErrorText().empty());
    image->Release();
  }

  // An encoder that cannot create its file says why; the next success is silent.
  CImage* picture = new CImage();
  ASSERT_TRUE(picture->Create(4, 4, 24, 0));
  std::unique_ptr<Encoder> encoder(NewImageEncoder(kFormatTiff));
  EXPECT_FALSE(encoder->Encode(dir.File(L"no such folder\\x.tif").c_str(), picture));
  EXPECT_FALSE(encoder->ErrorText().empty());
  EXPECT_TRUE(encoder->Encode(dir.File(L"x.tif").c_str(), picture));
  EXPECT_TRUE(encoder->ErrorText().empty());
  picture->Release();
}
