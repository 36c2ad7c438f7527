// "/shrink" and "/crop" run by the real program on every format it decodes,
// writing the format of the destination's extension; and the file kinds.
#include <gtest/gtest.h>

#include <string>

#include "app/application.h"
#include "app/core/hidden_wnd.h"
#include "app/items/file_kinds.h"
#include "app/pictures/image_cache.h"
#include "app/pictures/picture_output.h"
#include "app/tests/process_util.h"
#include "imaging/bmp_codec.h"
#include "tests/support/fixture_checks.h"
#include "tests/support/qmtest.h"

namespace {

// The size and format of a written file as the program's own decoders see them.
struct Written {
  int width = 0, height = 0;
  ImageFormat format = kFormatNone;
};
// A file that cannot be read leaves the initial values, 0 x 0 and kFormatNone, so the caller's
// size checks fail instead of a null pointer being followed. The info object is released here once
// its three values are copied out.
Written Inspect(const std::wstring& path) {
  Written w;
  if (CImage* info = theApp.ReadImageInfo(path.c_str())) {
    w = {info->fullWidth, info->fullHeight, info->format};
    info->Release();
  }
  return w;
}

// A picture in every format the program decodes and ImageMagick writes.
// ImageMagick writes pic.pcx with a fourth (alpha) plane, shrunk into a GIF.
const char* const kSources[] = {"pic.bmp", "pic.gif", "pic.jpg", "pic.png", "pic.tif",
                                "pic.tga", "pic.pcx", "pic.psd", "pic.ras", "pic.wbmp"};

// GoogleTest builds a new fixture object for each test, so program_ and out_ are not shared
// between tests. Within one test out_ is shared by all runs, which is why output names must differ
// or old outputs be deleted first.
class PictureSwitchTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FIXTURE("app", "pic.bmp"); }
  ProgramCopy program_;
  qmtest::TempDir out_;
};

TEST_F(PictureSwitchTest, ShrinkAndCropEveryDecodableFormat) {
  // Outputs in each format the program writes.
  std::vector<std::wstring> outputs = {L"bmp", L"gif", L"jpg", L"png", L"tif"};
  size_t i = 0;
  for (const std::string name : kSources) {
    if (!qmtest::FixtureMade("app", name)) continue;
    // The counter moves on only for fixtures that exist, and wraps after five. With all ten
    // present, pic.bmp goes to bmp and pic.tif to tif, then pic.tga starts again at bmp and
    // pic.wbmp ends at tif. A missing fixture shifts the pairs after it.
    std::wstring ext = outputs[i++ % outputs.size()];
    std::wstring source = qmtest::FixturePath("app", name);
    // The full source name stays in the output name. Otherwise pic.bmp and pic.tga, which can both
    // be written as bmp, would share one file.
    std::wstring shrunk = out_.File(qmtest::Widen(name) + L".shrink." + ext);
    std::wstring cropped = out_.File(qmtest::Widen(name) + L".crop." + ext);
    EXPECT_EQ(0, program_.Run({L"/shrink", source, shrunk, L"100", L"100"}));
    // Upper case on purpose to differ from the "/crop" used further down: both spellings have to
    // work.
    EXPECT_EQ(0, program_.Run({L"/CROP", source, cropped, L"64"}));
    Written s = Inspect(shrunk), c = Inspect(cropped);
    EXPECT_EQ(100, s.width) << name;
    // The box is 100 x 100 but the proportions are kept: a picture 400 wide and 300 high is
    // divided by 4, giving 100 x 75.
    EXPECT_EQ(75, s.height) << name;
    EXPECT_EQ(GetImageFormatFromPath(shrunk.c_str()), s.format) << name;
    EXPECT_EQ(64, c.width) << name;
    EXPECT_EQ(64, c.height) << name;
    EXPECT_EQ(GetImageFormatFromPath(cropped.c_str()), c.format) << name;
  }
}

// A picture with alpha shrunk into a format without it has white where it
// was clear (not the black colour bytes there); a PNG keeps the alpha.
TEST_F(PictureSwitchTest, ShrinkLaysClearPartsOnWhiteUnlessTheFormatKeepsAlpha) {
  for (const char* name : {"alpha.png", "alpha.tga"}) {
    ASSERT_FIXTURE("app", name);
    for (const wchar_t* ext : {L"jpg", L"bmp", L"png"}) {
      SCOPED_TRACE(std::string(name) + " to " + qmtest::Narrow(ext));
      std::wstring dest = out_.File(std::wstring(L"shrunk.") + ext);
      // Both sources write to the same three names. Without this, a failed run on alpha.tga could
      // pass on the file left by alpha.png.
      DeleteFileW(dest.c_str());
      EXPECT_EQ(0, program_.Run({L"/shrink", qmtest::FixturePath("app", name), dest, L"100", L"100"}));
      CImage* shrunk = theApp.OpenImage(dest.c_str(), -1, -1, 0, false, false, false);
      ASSERT_NE(nullptr, shrunk);
      // Decoding runs on a thread of its own, so the size and pixels are looked at only after
      // waiting up to 30 seconds for it.
      WaitForSingleObject(shrunk->decodeThread, 30000);
      ASSERT_EQ(100, shrunk->width);
      ASSERT_EQ(75, shrunk->height);
      int bytes = shrunk->bitsPerPixel / 8;
      ASSERT_GE(bytes, 3);
      // Row 37 is the middle of 75 rows, so it is the same row counted from the top or the bottom.
      // Columns 20 and 80 of 100 fall in the clear left part and the red right part. Multiplying
      // by the bytes per pixel turns a column into a byte offset.
      const uint8_t* clear = shrunk->GetScanLine(37, true) + 20 * bytes;
      const uint8_t* red = shrunk->GetScanLine(37, true) + 80 * bytes;
      if (std::wstring(ext) == L"png") {
        ASSERT_EQ(4, bytes);
        EXPECT_EQ(0, clear[3]);
        EXPECT_EQ(255, red[3]);
      } else {
        // A margin of 3 leaves room for the small colour changes of lossy JPEG.
        for (int c = 0; c < 3; c++) EXPECT_NEAR(255, clear[c], 3) << c;
      }
      // Pixels are stored blue, green, red, so pure red reads 0, 0, 255.
      EXPECT_NEAR(0, red[0], 3);
      EXPECT_NEAR(0, red[1], 3);
      EXPECT_NEAR(255, red[2], 3);
      theApp.ReleaseImage(shrunk);
    }
  }
  theApp.ReleaseImage(nullptr);
}

// A TGA (stored bottom-up, as ImageMagick writes it) written into another
// format keeps its rows the way netpbm's tgatoppm reads them.
TEST_F(PictureSwitchTest, ATgaWrittenAsAnotherFormatKeepsTheRowsTgatoppmReads) {
  ASSERT_FIXTURE("app", "pic.tga");
  ASSERT_FIXTURE("app", "tga-rows.bmp");
  std::wstring dest = out_.File(L"tga.png");
  // The box is larger than the picture, so nothing is scaled and the pixels can be compared one to
  // one.
  EXPECT_EQ(0, program_.Run({L"/shrink", qmtest::FixturePath("app", "pic.tga"), dest, L"1000", L"1000"}));
  auto open = [](const std::wstring& path) {
    CImage* image = theApp.OpenImage(path.c_str(), -1, -1, 0, false, false, false);
    if (image) WaitForSingleObject(image->decodeThread, 30000);
    return image;
  };
  CImage* written = open(dest);
  CImage* expected = open(qmtest::FixturePath("app", "tga-rows.bmp"));
  ASSERT_NE(nullptr, written);
  ASSERT_NE(nullptr, expected);
  ASSERT_EQ(expected->width, written->width);
  ASSERT_EQ(expected->height, written->height);
  // The two pictures may differ in bytes per pixel, for instance 4 against 3, so each gets its own
  // step. Only the three colour bytes are compared.
  int a = written->bitsPerPixel / 8, b = expected->bitsPerPixel / 8, wrong = 0;
  for (int y = 0; y < written->height; y++) {
    for (int x = 0; x < written->width; x++) {
      const uint8_t* p = written->GetScanLine(y, true) + x * a;
      const uint8_t* q = expected->GetScanLine(y, true) + x * b;
      // Adds at most 1 per pixel, so a wrong row order ends in one failure with a count, not in
      // one failure per pixel.
      wrong += p[0] != q[0] || p[1] != q[1] || p[2] != q[2];
    }
  }
  EXPECT_EQ(0, wrong);
  theApp.ReleaseImage(written);
  theApp.ReleaseImage(expected);
  theApp.ReleaseImage(nullptr);
}

// A 400 x 300 BMP whose pixel (x, y) is blue x % 256, green x / 256, red y.
std::wstring WriteCoordinatePicture(const std::wstring& path, int w, int h) {
  CImage image;
  image.Create(w, h, 24, 0);
  for (int y = 0; y < h; y++) {
    for (int x = 0; x < w; x++) {
      uint8_t* p = image.GetPixel24(x, y, true);
      // One byte cannot hold an x above 255, so it is split over two channels: x = 349 is stored
      // as 93 and 1. The row has one channel only and wraps, so y = 299 is stored as 43.
      p[0] = uint8_t(x % 256);
      p[1] = uint8_t(x / 256);
      p[2] = uint8_t(y);
    }
  }
  BmpEncoder encoder;
  encoder.Encode(path.c_str(), &image);
  return path;
}

TEST_F(PictureSwitchTest, CropKeepsTheCentredSquare) {
  std::wstring wide = WriteCoordinatePicture(out_.File(L"wide.bmp"), 400, 300);
  std::wstring tall = WriteCoordinatePicture(out_.File(L"tall.bmp"), 300, 400);
  struct Case {
    std::wstring source;
    // Where the centred square starts in the source: (400 - 300) / 2 = 50 along the longer side, 0
    // along the shorter.
    int firstX, firstY;
  } cases[] = {{wide, 50, 0}, {tall, 0, 50}};
  for (const Case& c : cases) {
    std::wstring dest = out_.File(L"square.bmp");
    DeleteFileW(dest.c_str());
    EXPECT_EQ(0, program_.Run({L"/crop", c.source, dest, L"300"}));  // the square's own side: no scaling
    CImage* square = theApp.OpenImage(dest.c_str(), -1, -1, 0, false, false, false);
    ASSERT_NE(nullptr, square);
    WaitForSingleObject(square->decodeThread, 30000);
    ASSERT_EQ(300, square->width);
    ASSERT_EQ(300, square->height);
    // The two ends of the diagonal pin down both the offset and the extent. For the wide picture,
    // at = 299 must show source pixel (349, 299), that is blue 93, green 1, red 43.
    for (int at : {0, 299}) {
      uint8_t* p = square->GetPixel24(at, at, true);
      int x = c.firstX + at, y = c.firstY + at;
      EXPECT_EQ(x % 256, p[0]);
      EXPECT_EQ(x / 256, p[1]);
      EXPECT_EQ(y % 256, p[2]);
    }
    theApp.ReleaseImage(square);
  }
  theApp.ReleaseImage(nullptr);
}

TEST_F(PictureSwitchTest, BadArgumentsAndUnknownExtensionsWriteNothing) {
  std::wstring source = qmtest::FixturePath("app", "pic.bmp");
  struct Case {
    std::vector<std::wstring> args;
    // The destination is repeated outside the arguments so that the loop can look for it. Each
    // case has its own, so a file wrongly written by one cannot affect another.
    std::wstring dest;
  } cases[] = {
      {{L"/crop", source, out_.File(L"a.xyz"), L"50"}, out_.File(L"a.xyz")},
      {{L"/crop", source, out_.File(L"b.bmp"), L"0"}, out_.File(L"b.bmp")},
      {{L"/crop", source, out_.File(L"c.bmp")}, out_.File(L"c.bmp")},
      {{L"/shrink", source, out_.File(L"d.bmp"), L"ten", L"10"}, out_.File(L"d.bmp")},
      {{L"/shrink", source, out_.File(L"e.bmp"), L"10", L"10", L"10"}, out_.File(L"e.bmp")},
      {{L"/shrink", out_.File(L"missing.bmp"), out_.File(L"f.bmp"), L"10", L"10"}, out_.File(L"f.bmp")},
  };
  for (const Case& c : cases) {
    // Refused arguments still end with exit code 0, so only the absence of the destination shows
    // that the run was refused.
    EXPECT_EQ(0, program_.Run(c.args));
    EXPECT_FALSE(qmtest::FileExists(c.dest)) << qmtest::Narrow(c.dest);
  }
  // A picture smaller than the box keeps its size.
  std::wstring dest = out_.File(L"same.bmp");
  EXPECT_EQ(0, program_.Run({L"/shrink", source, dest, L"1000", L"1000"}));
  EXPECT_EQ(400, Inspect(dest).width);
}

TEST(FileKindsTest, ExtensionTablesAndIconIndexes) {
  // The paths mix upper and lower case, and include a dot in a folder name, which must not be
  // taken for the start of an extension.
  struct Case {
    const wchar_t* path;
    bool video, audio, document;
  } cases[] = {
      {L"C:\\MOVIE.MKV", true, false, false},     {L"clip.3gp", true, false, false},
      {L"song.MP3", false, true, false},          {L"notes.TXT", false, false, true},
      {L"C:\\my.folder\\README", false, false, false}, {L"C:\\a.mpa", false, true, false},
      {L"C:\\v.wmd", true, false, false},         {L"noextension", false, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.video, IsVideoFile(c.path)) << qmtest::Narrow(c.path);
    EXPECT_EQ(c.audio, IsAudioFile(c.path)) << qmtest::Narrow(c.path);
    EXPECT_EQ(c.document, IsDocumentFile(c.path)) << qmtest::Narrow(c.path);
  }
  // The values at both ends fit the number less 10 (86 gives 76), and 87, just past the end, gives
  // -1.
  EXPECT_EQ(0, GetFileTypeIconIndex(10));
  EXPECT_EQ(76, GetFileTypeIconIndex(86));
  EXPECT_EQ(-1, GetFileTypeIconIndex(87));
  // No hidden window (and no player yet): a video gives no thumbnail.
  EXPECT_EQ(nullptr, theApp.GrabVideoThumbnail(L"C:\\MOVIE.MKV"));
}

}  // namespace
