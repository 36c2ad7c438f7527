// The encoders of PSD, Sun raster and WBMP report a failed write (a full
// disk) as failure and leave no stale bytes of a longer file.
#include "codec_check.h"
#include "imaging/jpeg_codec.h"
#include "imaging/png_codec.h"

namespace {

TEST(CodecEncoders, FullDiskFailsAndNothingStaleRemains) {
  CImage* image = new CImage();
  ASSERT_TRUE(image->Create(300, 200, 24, 0));
  PsdEncoder psd;
  RasEncoder ras;
  WBmpEncoder wbmp;
  struct Case {
    Encoder* encoder;
    size_t size;  // of 300 x 200 at 24 bits
  } cases[] = {{&psd, 26 + 12 + 2 + 3 * 300 * 200}, {&ras, 32 + 900 * 200}, {&wbmp, 2 + 2 + 2 + 38 * 200}};
  qmtest::TempDir dir;
  {
    // Wine maps Z: to the root: /dev/full takes the open and fails every write.
    nDB::File full;
    ASSERT_TRUE(full.Open(L"Z:\\dev\\full", nDB::kFileWriteOnly | nDB::kFileCreate));
    uint8_t byte = 0;
    ASSERT_EQ(full.Write(&byte, 1), -1);
  }
  for (const Case& c : cases) {
    std::wstring path = dir.File(L"over.img");
    std::vector<uint8_t> bytes = codectest::EncodeOverLongerFile(*c.encoder, image, path);
    EXPECT_EQ(bytes.size(), c.size);
    EXPECT_FALSE(c.encoder->Encode(L"Z:\\dev\\full", image));
    EXPECT_FALSE(c.encoder->Encode(dir.File(L"no\\such\\folder.img").c_str(), image));
  }
  image->Release();
}

// The encoders over the codec libraries write through a C stream, whose last
// bytes reach the file only at the close: a full disk must fail them too.
TEST(CodecEncoders, LibraryEncodersFailOnAFullDisk) {
  CImage* image = new CImage();
  ASSERT_TRUE(image->Create(300, 200, 24, 0));
  PngEncoder png;
  JpegEncoder jpeg;
  for (Encoder* encoder : std::vector<Encoder*>{&png, &jpeg}) EXPECT_FALSE(encoder->Encode(L"Z:\\dev\\full", image));
  image->Release();
}

}  // namespace

