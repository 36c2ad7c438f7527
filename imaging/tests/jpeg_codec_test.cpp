// JPEG: decodes match djpeg (libjpeg-turbo's own tool) pixel for pixel, at
// full size and at 1/2, 1/4 and 1/8; the reduction follows the requested
// size; cut-off and corrupt data; encoder options and round trips.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "codec_lib_test_util.h"
#include "dirty_pool.h"
#include "imaging/bitmap_pool.h"
#include "imaging/jpeg_codec.h"
#include "imaging/read_buffer.h"

extern "C" {
#include <jpeglib.h>
}

namespace {

using codectest::LoadFixture;
using codectest::MaxDifference;

TEST(JpegDecoder, MatchesDjpegPixelForPixel) {
  struct Case {
    const char* name;
    int bpp;
  } cases[] = {{"j_base", 24}, {"j_prog", 24}, {"j_444", 24}, {"j_arith", 24}, {"j_gray", 8}};
  for (const Case& c : cases) {
    std::string file = std::string(c.name) + ".jpg";
    // A fixture that was not made is skipped instead of ending the test, so the remaining files
    // are still compared.
    if (!qmtest::FixtureMade("imaging", file)) continue;
    CImage* image = LoadFixture<JpegDecoder>(file);
    ASSERT_TRUE(image->complete) << file;
    EXPECT_EQ(image->bitsPerPixel, c.bpp) << file;
    EXPECT_EQ(image->GetFormat(), kFormatJpeg);
    EXPECT_EQ(image->rowsDecoded, image->height);
    EXPECT_EQ(image->fileSize, imtest::FixtureBytes(file).size());
    if (c.bpp == 8) {
      EXPECT_TRUE(image->IsGrayscale());
      // The palette of a grey picture was just checked, so its indices are the grey values
      // themselves.
      EXPECT_EQ(MaxDifference(codectest::Indices(image), imtest::FixtureBytes(std::string(c.name) + ".gray")), 0);
    } else {
      EXPECT_EQ(MaxDifference(imtest::ToRgb(image), imtest::FixtureBytes(std::string(c.name) + ".rgb")), 0) << file;
    }
    image->Release();
  }
}

TEST(JpegDecoder, ReducesByTheRequestedSize) {
  ASSERT_IMAGING_FIXTURE("j_base.jpg");
  // With a scale of 0 the request is measured against 640 x 480: 319 / 640 is 0.498, just under a
  // half, and gives 2, while 320 gives exactly 0.5 and stays at 1. A scale other than 0 wins over
  // the size: 10 x 10 alone would give 8, but with 0.49 it gives 2. One side of -1 means no usable
  // size, so the picture stays full.
  struct Case {
    int32_t requestWidth, requestHeight;
    double scale;
    int denominator;
  } cases[] = {
      {319, 239, 0, 2}, {159, 119, 0, 4}, {79, 59, 0, 8}, {320, 240, 0, 1},  // 0.5 exactly keeps the full size
      {-1, 100, 0, 1},  {10, 10, 0.49, 2}, {10, 10, 0.5, 1}, {-1, -1, 0.01, 8},
  };
  for (const Case& c : cases) {
    JpegDecoder decoder;
    decoder.requestedWidth = c.requestWidth;
    decoder.requestedHeight = c.requestHeight;
    decoder.scale = c.scale;
    CImage* image = imtest::Load(decoder, imtest::Fixture("j_base.jpg"));
    ASSERT_TRUE(image->complete);
    EXPECT_EQ(image->width, 640 / c.denominator) << c.requestWidth << " " << c.scale;
    EXPECT_EQ(image->height, 480 / c.denominator);
    // The full size is that of the file even when the bitmap is smaller, so callers can tell that
    // a picture was reduced.
    EXPECT_EQ(image->fullWidth, 640);
    EXPECT_EQ(image->fullHeight, 480);
    std::string reference = c.denominator == 1 ? "j_base.rgb" : "j_base_s" + std::to_string(c.denominator) + ".rgb";
    EXPECT_EQ(MaxDifference(imtest::ToRgb(image), imtest::FixtureBytes(reference)), 0) << reference;
    image->Release();
  }
  ASSERT_IMAGING_FIXTURE("j_gray_s4.gray");
  JpegDecoder grey;
  // 0.2 lies between 1/8 and 1/4, so the picture is decoded at a quarter.
  grey.scale = 0.2;
  CImage* image = imtest::Load(grey, imtest::Fixture("j_gray.jpg"));
  EXPECT_EQ(MaxDifference(codectest::Indices(image), imtest::FixtureBytes("j_gray_s4.gray")), 0);
  image->Release();
}

// A thread that lends a kept read buffer decodes every file as a mapping
// does: a large file, then smaller ones into the same bytes (nothing left
// over from the larger one), then the large one again at another scale.
TEST(JpegDecoder, AKeptReadBufferDecodesEachFileAsAMappingDoes) {
  ASSERT_IMAGING_FIXTURE("j_base.jpg");
  ASSERT_IMAGING_FIXTURE("j_gray.jpg");
  ASSERT_IMAGING_FIXTURE("j_prog.jpg");
  struct Case {
    const char* name;
    double scale;
  } cases[] = {{"j_base.jpg", 1.0}, {"j_gray.jpg", 1.0}, {"j_prog.jpg", 0.25}, {"j_base.jpg", 0.125}};
  // Declared outside the loop so that the four files are read into the same memory one after
  // another.
  KeptReadBuffer kept;
  for (const Case& c : cases) {
    JpegDecoder mapped;
    mapped.scale = c.scale;
    // No buffer is lent at this point, so this decode takes the ordinary route and serves as the
    // reference.
    CImage* expected = imtest::Load(mapped, imtest::Fixture(c.name));
    CImage* got;
    {
      // The buffer is lent to this thread only until the closing brace; the check after it proves
      // that it was taken back, so the next reference decode does not use it.
      LendReadBuffer lend(&kept);
      ASSERT_EQ(ThreadReadBuffer(), &kept);
      JpegDecoder buffered;
      buffered.scale = c.scale;
      got = imtest::Load(buffered, imtest::Fixture(c.name));
    }
    EXPECT_EQ(ThreadReadBuffer(), nullptr);
    EXPECT_GE(kept.Capacity(), imtest::FixtureBytes(c.name).size()) << c.name << ": the buffer was not read into";
    ASSERT_TRUE(expected->complete && got->complete) << c.name;
    EXPECT_EQ(got->width, expected->width) << c.name;
    EXPECT_EQ(got->height, expected->height) << c.name;
    EXPECT_EQ(got->bitsPerPixel, expected->bitsPerPixel) << c.name;
    EXPECT_EQ(got->fileSize, expected->fileSize) << c.name;
    EXPECT_EQ(CompareFileTime(&got->fileTime, &expected->fileTime), 0) << c.name;
    // Equal sizes have to be certain before the comparison, which reads the same number of bytes
    // from both bitmaps.
    ASSERT_EQ(got->GetImageSize(), expected->GetImageSize()) << c.name;
    EXPECT_EQ(std::memcmp(got->bits, expected->bits, got->GetImageSize()), 0) << c.name;
    expected->Release();
    got->Release();
  }
}

// The limits are strict: a ratio below 0.125 gives 8, below 0.25 gives 4, below 0.5 gives 2, and
// anything else 1. For the 4000 x 3000 picture a request of 1000 x 1000 means ratios of 0.25 and
// 0.33, so the answer is 2, not 4. A request larger than the picture never enlarges it.
TEST(JpegDecoder, DenominatorFromSizeAndScale) {
  struct Case {
    int32_t w, h;
    double scale;
    int expected;
  } cases[] = {{160, 160, 0, 8}, {1000, 1000, 0, 2}, {-1, 160, 0, 1}, {160, -1, 0, 1}, {5000, 5000, 0, 1},
               {-1, -1, 0.124, 8}, {-1, -1, 0.125, 4}, {-1, -1, 0.24, 4}, {-1, -1, 0.25, 2}};
  for (const Case& c : cases) {
    JpegDecoder d;
    d.requestedWidth = c.w;
    d.requestedHeight = c.h;
    d.scale = c.scale;
    EXPECT_EQ(d.ChooseDenominator(4000, 3000), c.expected) << c.w << "x" << c.h << " " << c.scale;
    // The choice must not write back into the request, because the same decoder may be used for
    // another file.
    EXPECT_EQ(d.requestedWidth, c.w);  // the decoder's own fields stay
  }
}

TEST(JpegDecoder, AdobeCmykBecomesRgbOfTheStoredValues) {
  ASSERT_IMAGING_FIXTURE("j_cmyk.jpg");
  CImage* image = LoadFixture<JpegDecoder>("j_cmyk.jpg");
  ASSERT_TRUE(image->complete);
  // Four components in the file become three bytes per pixel in the bitmap.
  EXPECT_EQ(image->bitsPerPixel, 24);
  // ImageMagick's RGB of the inverted Adobe values is the same product, rounded.
  EXPECT_LE(MaxDifference(imtest::ToRgb(image), imtest::FixtureBytes("j_cmyk.rgb")), 2);
  image->Release();
}

TEST(JpegDecoder, ReportsRowsInBatchesOf32) {
  ASSERT_IMAGING_FIXTURE("j_100rows.jpg");
  codectest::Reports().clear();
  JpegDecoder decoder;
  decoder.callback = codectest::Record;
  CImage* image = imtest::Load(decoder, imtest::Fixture("j_100rows.jpg"));
  // 100 rows are three full batches of 32 and a rest of 4. The rest must be reported too, or the
  // bottom rows would be missing from a display that draws by these reports.
  std::vector<codectest::Report> expected = {{DecodeCreated, -1, -1}, {DecodeRows, 0, 32}, {DecodeRows, 32, 32},
                                             {DecodeRows, 64, 32},    {DecodeRows, 96, 4}, {DecodeFinished, -1, -1}};
  EXPECT_EQ(codectest::Reports(), expected);
  image->Release();
}

TEST(JpegDecoder, HeaderOnlyGivesTheSizeWithoutPixels) {
  ASSERT_IMAGING_FIXTURE("j_base.jpg");
  codectest::Reports().clear();
  JpegDecoder decoder;
  decoder.callback = codectest::Record;
  decoder.scale = 0.1;
  CImage* image = new CImage();
  // Must be set before Load, which then stops after the header.
  image->headerOnly = 1;
  EXPECT_TRUE(decoder.Load(imtest::Fixture("j_base.jpg").c_str(), image));
  EXPECT_EQ(image->fullWidth, 640);
  // The scale of 0.1 is below 1/8, so the width is already the reduced one, 640 / 8, although no
  // pixels exist.
  EXPECT_EQ(image->width, 80);
  EXPECT_FALSE(image->ready);
  EXPECT_TRUE(image->IsEmpty());
  // A header-only load returns true, yet its single report is DecodeFailed, because no bitmap was
  // made. Callers must go by the return value here and not by the callback.
  EXPECT_EQ(codectest::Reports(), (std::vector<codectest::Report>{{DecodeFailed, -1, -1}}));
  image->Release();
}

TEST(JpegDecoder, CutOffDataDecodesWithTheLibraryFill) {
  ASSERT_IMAGING_FIXTURE("j_base.jpg");
  std::vector<uint8_t> bytes = imtest::FixtureBytes("j_base.jpg");
  std::vector<uint8_t> half(bytes.begin(), bytes.begin() + bytes.size() / 2);
  qmtest::TempDir dir;
  qmtest::WriteFileBytes(dir.File(L"half.jpg"), half);
  CImage* image = imtest::Load(*std::make_unique<JpegDecoder>(), dir.File(L"half.jpg"));
  EXPECT_TRUE(image->complete);
  // The rows the data no longer covers are filled in by the library and counted as decoded, so
  // neither this number nor the complete flag reveals that a file was cut off.
  EXPECT_EQ(image->rowsDecoded, 480);
  // The top rows are intact.
  std::vector<uint8_t> got = imtest::ToRgb(image), want = imtest::FixtureBytes("j_base.rgb");
  // Only the first 100 rows are compared, 640 * 3 * 100 = 192,000 bytes, as the missing second
  // half of the file leaves the lower rows different.
  EXPECT_EQ(MaxDifference(std::vector<uint8_t>(got.begin(), got.begin() + 640 * 3 * 100),
                          std::vector<uint8_t>(want.begin(), want.begin() + 640 * 3 * 100)),
            0);
  image->Release();
}

TEST(JpegDecoder, DecodesFromAStreamPosition) {
  ASSERT_IMAGING_FIXTURE("j_gray.jpg");
  std::vector<uint8_t> bytes = imtest::FixtureBytes("j_gray.jpg");
  bytes.insert(bytes.begin(), {'j', 'u', 'n', 'k', '!'});
  nDB::Stream stream(bytes.data(), uint32_t(bytes.size()), uint32_t(bytes.size()));
  // Places the stream just behind the five extra bytes. Decoding has to begin at the current
  // position; from the start of the data it would meet no JPEG marker.
  stream.Seek(5, 0);
  CImage* image = new CImage();
  JpegDecoder decoder;
  EXPECT_TRUE(decoder.DecodeStream(&stream, image));
  EXPECT_EQ(MaxDifference(codectest::Indices(image), imtest::FixtureBytes("j_gray.gray")), 0);
  image->Release();
}

TEST(JpegDecoder, NotJpegFailsBeforeTheBitmap) {
  qmtest::TempDir dir;
  // An empty file, a start marker with nothing after it, the first bytes of a BMP, and 1000 bytes
  // of 0xFF, which are all marker prefix and never name a marker.
  std::vector<std::vector<uint8_t>> inputs = {{}, {0xFF, 0xD8}, {'B', 'M', 0, 0, 0, 0}, std::vector<uint8_t>(1000, 0xFF)};
  for (const auto& bytes : inputs) {
    qmtest::WriteFileBytes(dir.File(L"x.jpg"), bytes);
    CImage* image = imtest::Load(*std::make_unique<JpegDecoder>(), dir.File(L"x.jpg"));
    EXPECT_FALSE(image->ready) << bytes.size();
    // A failed load must end the loading state as well, or the image would look as if it were
    // still being decoded.
    EXPECT_FALSE(image->loading);
    image->Release();
  }
}

// ---- encoder ----

CImage* DecodeFile(const std::wstring& path) { return imtest::Load(*std::make_unique<JpegDecoder>(), path); }

// The shared source picture of the encoder tests, 24 bits deep; the caller releases it.
CImage* Photo() { return LoadFixture<BmpDecoder>("photo.bmp"); }

TEST(JpegEncoder, RoundTripsAndOptions) {
  ASSERT_IMAGING_FIXTURE("photo.bmp");
  qmtest::TempDir dir;
  CImage* photo = Photo();
  std::vector<uint8_t> source = imtest::ToRgb(photo);
  // Returns the bytes of the written file, so that two encodes can be compared exactly and not
  // only by their pixels. Each call uses a new encoder, so no option carries over from the one
  // before.
  auto encode = [&](const std::wstring& name, CImage* image, int quality, int baseline) {
    JpegEncoder e;
    e.quality = quality;
    e.baseline = uint8_t(baseline);
    EXPECT_TRUE(e.Encode(dir.File(name).c_str(), image)) << qmtest::Narrow(name);
    return qmtest::ReadFileBytes(dir.File(name));
  };
  auto q90 = encode(L"q90.jpg", photo, 90, 1);
  CImage* back = DecodeFile(dir.File(L"q90.jpg"));
  EXPECT_EQ(back->bitsPerPixel, 24);
  EXPECT_LT(codectest::MeanDifference(imtest::ToRgb(back), source), 2.0);
  back->Release();

  // Progressive: a SOF2 frame, the same picture.
  auto progressive = encode(L"prog.jpg", photo, 90, 0);
  // The pair cannot turn up inside the compressed data, where a 0xFF byte is followed by 0x00 or a
  // restart marker, so finding it means a progressive frame header.
  const uint8_t sof2[] = {0xFF, 0xC2};
  EXPECT_NE(std::search(progressive.begin(), progressive.end(), sof2, sof2 + 2), progressive.end());
  back = DecodeFile(dir.File(L"prog.jpg"));
  EXPECT_LT(codectest::MeanDifference(imtest::ToRgb(back), source), 2.0);
  back->Release();

  // Quality is limited to 0..100 and the library takes 0 as 1.
  EXPECT_EQ(encode(L"q150.jpg", photo, 150, 1), encode(L"q100.jpg", photo, 100, 1));
  // -5 is raised to 0, which the library treats as 1, so both files are identical to the byte.
  EXPECT_EQ(encode(L"qm5.jpg", photo, -5, 1), encode(L"q1.jpg", photo, 1, 1));

  // 32-bit: alpha is dropped.
  CImage* withAlpha = new CImage();
  ASSERT_TRUE(withAlpha->Create(photo->width, photo->height, 32, 0));
  for (int32_t y = 0; y < photo->height; ++y)
    for (int32_t x = 0; x < photo->width; ++x) {
      std::memcpy(withAlpha->GetPixel32(x, y, true), photo->GetPixel24(x, y, true), 3);
      // Alpha changes from pixel to pixel and wraps at 256. If it had any influence on the
      // colours, the file would differ from the 24-bit one it is compared with below.
      withAlpha->GetPixel32(x, y, true)[3] = uint8_t(x * 7 + y);
    }
  EXPECT_EQ(encode(L"alpha.jpg", withAlpha, 90, 1), q90);
  withAlpha->Release();
  photo->Release();
}

TEST(JpegEncoder, GreyStaysOneComponentAndOtherDepthsBecomeRgb) {
  ASSERT_IMAGING_FIXTURE("j_gray.jpg");
  qmtest::TempDir dir;
  CImage* grey = LoadFixture<JpegDecoder>("j_gray.jpg");
  JpegEncoder e;
  e.quality = 95;
  ASSERT_TRUE(e.Encode(dir.File(L"g.jpg").c_str(), grey));
  CImage* back = DecodeFile(dir.File(L"g.jpg"));
  // A picture with the plain grey palette is written with one component, which is why it comes
  // back with 8 bits.
  EXPECT_EQ(back->bitsPerPixel, 8);
  EXPECT_TRUE(back->IsGrayscale());
  EXPECT_LT(codectest::MeanDifference(codectest::Indices(back), codectest::Indices(grey)), 1.5);
  back->Release();

  // The same pixels under another palette are converted to colour first.
  grey->palette[0] = RgbaColor{0, 0, 255, 0};
  ASSERT_TRUE(grey->UpdateColorTable());
  ASSERT_TRUE(e.Encode(dir.File(L"p.jpg").c_str(), grey));
  back = DecodeFile(dir.File(L"p.jpg"));
  EXPECT_EQ(back->bitsPerPixel, 24);
  back->Release();
  grey->Release();

  // 1-bit: black and white come back as black and white.
  CImage* bits = new CImage();
  ASSERT_TRUE(bits->Create(64, 32, 1, 2));
  // Sets the upper 16 rows to palette entry 1, white, and the lower 16 to entry 0, black. 64
  // pixels fill exactly 8 bytes.
  for (int32_t y = 0; y < 32; ++y) std::memset(bits->GetScanLine(y, true), y < 16 ? 0xFF : 0x00, 8);
  ASSERT_TRUE(e.Encode(dir.File(L"b.jpg").c_str(), bits));
  back = DecodeFile(dir.File(L"b.jpg"));
  EXPECT_EQ(back->bitsPerPixel, 24);
  // Both samples lie well inside their halves, away from the edge where JPEG ringing shows, and 5
  // levels of loss are allowed.
  EXPECT_GE(back->GetPixel24(10, 4, true)[1], 250);
  EXPECT_LE(back->GetPixel24(10, 28, true)[1], 5);
  back->Release();
  bits->Release();
}

// The library's own encode of the same pixels, its optimised coding keeping
// the blocks in its own memory.
std::vector<uint8_t> LibraryEncode(const CImage* image, int quality, bool progressive) {
  jpeg_compress_struct info{};
  jpeg_error_mgr error{};
  // The error handler must be in place before the compressor is created, because creation itself
  // can already report errors.
  info.err = jpeg_std_error(&error);
  jpeg_create_compress(&info);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  // The library allocates this buffer and enlarges it as needed, but never frees it. It stays with
  // the caller, who copies it and frees it after the compressor is gone.
  jpeg_mem_dest(&info, &out, &size);
  info.image_width = JDIMENSION(image->width);
  info.image_height = JDIMENSION(image->height);
  info.input_components = image->bitsPerPixel / 8;
  // Rows are stored blue first. BGRX makes the library skip the fourth byte, just as the encoder
  // under test drops alpha. The colour space must be known before the defaults are set, since they
  // are derived from it.
  info.in_color_space = image->bitsPerPixel == 8 ? JCS_GRAYSCALE : image->bitsPerPixel == 32 ? JCS_EXT_BGRX : JCS_EXT_BGR;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, quality, FALSE);
  info.optimize_coding = TRUE;
  // Has to follow jpeg_set_defaults, which clears the scan script that this call installs.
  if (progressive) jpeg_simple_progression(&info);
  jpeg_start_compress(&info, TRUE);
  for (int32_t y = 0; y < image->height; ++y) {
    JSAMPROW row = image->GetScanLine(y, true);
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  std::vector<uint8_t> bytes(out, out + size);
  jpeg_destroy_compress(&info);
  std::free(out);
  return bytes;
}

// Copies the top left part of a 24-bit picture, which must be at least as large as the piece
// wanted. The target may have 24 or 32 bits; the fourth byte of a 32-bit pixel is not written. If
// the bitmap cannot be created, the empty image is returned, and the caller releases it in either
// case.
CImage* Cut(const CImage* from, int32_t width, int32_t height, int32_t bpp) {
  CImage* image = new CImage();
  if (!image->Create(width, height, bpp, 0)) return image;
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) std::memcpy(image->GetScanLine(y, true) + x * (bpp / 8), from->GetPixel24(x, y, true), 3);
  return image;
}

// The blocks kept between the passes of optimised (and progressive) coding
// live in memory borrowed from the bitmap pool, as the last picture or save
// left it: the file is the library's own to the byte, whatever was there.
TEST(JpegEncoder, OptimisedCodingInBorrowedMemoryWritesTheLibrarysOwnFile) {
  ASSERT_IMAGING_FIXTURE("photo.bmp");
  ASSERT_IMAGING_FIXTURE("j_gray.jpg");
  qmtest::TempDir dir;
  // Set up before the first encode, so that the encoder finds used memory in the pool and any
  // block it forgets to clear shows up in the file.
  imtest::DirtyPool pool(1000, 700);
  ASSERT_TRUE(pool.Ready());

  CImage* photo = Photo();
  CImage* odd = Cut(photo, 301, 203, 24);  // blocks and MCUs padded on both axes
  // Nine rows are one more than a block is high, so the second row of blocks is almost all
  // padding.
  CImage* wide = Cut(photo, 517, 9, 32);
  CImage* grey = LoadFixture<JpegDecoder>("j_gray.jpg");
  struct Case {
    const char* name;
    CImage* image;
    int quality;
    bool progressive;
  } cases[] = {{"photo", photo, 90, false}, {"odd", odd, 75, false},   {"wide 32-bit", wide, 95, false},
               {"grey", grey, 90, false},   {"photo progressive", photo, 85, true}, {"odd progressive", odd, 60, true}};
  for (const Case& c : cases) {
    JpegEncoder e;
    e.quality = c.quality;
    // The two flags have opposite meanings: a baseline of 0 is what makes the encoder write a
    // progressive file.
    e.baseline = c.progressive ? 0 : 1;
    ASSERT_TRUE(e.Encode(dir.File(L"o.jpg").c_str(), c.image)) << c.name;
    // The encoder's optimize option is left at its default, and the bytes can only match if that
    // is on, because LibraryEncode turns optimised coding on.
    EXPECT_EQ(qmtest::ReadFileBytes(dir.File(L"o.jpg")), LibraryEncode(c.image, c.quality, c.progressive)) << c.name;
    EXPECT_EQ(BitmapPool().KeptCount(), 1u) << c.name << ": the borrowed memory went back to the pool";
  }
  // The memory the blocks were kept in was the dirty bitmap's.
  pool.ExpectBorrowedAndWritten();

  // With nothing to borrow, fresh memory is taken and left to the pool.
  BitmapPool().Empty();
  JpegEncoder e;
  e.quality = 90;
  ASSERT_TRUE(e.Encode(dir.File(L"f.jpg").c_str(), photo));
  EXPECT_EQ(qmtest::ReadFileBytes(dir.File(L"f.jpg")), LibraryEncode(photo, 90, false));
  EXPECT_EQ(BitmapPool().KeptCount(), 1u);

  // Plain Huffman coding keeps no blocks and borrows nothing.
  BitmapPool().Empty();
  // Optimised coding needs two passes, one to count symbols and one to write, and so has to keep
  // the blocks. With it off, a baseline file is written in a single pass and the pool stays empty.
  e.optimize = 0;
  ASSERT_TRUE(e.Encode(dir.File(L"p.jpg").c_str(), photo));
  EXPECT_EQ(BitmapPool().KeptCount(), 0u);
  for (CImage* image : {photo, odd, wide, grey}) image->Release();
}

TEST(JpegEncoder, UnwritablePathFails) {
  CImage* image = new CImage();
  ASSERT_TRUE(image->Create(8, 8, 24, 0));
  JpegEncoder e;
  // The folder does not exist, so the output file cannot be opened, and Encode has to answer with
  // false. The image itself is valid, which leaves the path as the only cause.
  EXPECT_FALSE(e.Encode(L"Z:\\no\\such\\folder\\x.jpg", image));
  image->Release();
}

}  // namespace
