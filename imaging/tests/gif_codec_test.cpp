// GIF: decodes as ImageMagick does (plain, interlaced, transparent, animated),
// the composition and LZW rules on crafted files, and what we encode.
#include <gtest/gtest.h>

#include <algorithm>

#include "gif_builder.h"
#include "image_test_util.h"

namespace {

using imtest::BuildGif;
using imtest::GifFrame;
using imtest::LiteralCodes;

// Writes the bytes to t.gif in the caller's directory and decodes them with a fresh decoder, so
// one TempDir serves several calls, each overwriting the last file. The image comes back even when
// Load fails; success is reported only through `ok`, and the caller must Release the image in both
// cases.
CImage* LoadBytes(const std::vector<uint8_t>& bytes, qmtest::TempDir& dir, bool* ok = nullptr) {
  std::wstring path = dir.File(L"t.gif");
  qmtest::WriteFileBytes(path, bytes);
  GifDecoder d;
  CImage* image = new CImage();
  bool r = d.Load(path.c_str(), image);
  if (ok) *ok = r;
  return image;
}

// Joins the rows into one vector in display order, top row first. It takes `width` bytes per row,
// which leaves out any row padding but is right only for images with one byte per pixel.
std::vector<uint8_t> Indices(const CImage* image) {
  std::vector<uint8_t> v;
  for (int y = 0; y < image->height; ++y)
    v.insert(v.end(), image->GetScanLine(y, true), image->GetScanLine(y, true) + image->width);
  return v;
}

TEST(GifDecoder, PlainAndInterlacedMatchImageMagick) {
  for (const char* name : {"plain", "interlaced"}) {
    std::string file = std::string(name) + ".gif";
    // A missing fixture skips just this name, so the other picture is still compared.
    if (!qmtest::FixtureMade("imaging", file)) continue;
    GifDecoder d;
    CImage* image = imtest::Load(d, imtest::Fixture(file));
    ASSERT_TRUE(image->complete) << name;
    EXPECT_EQ(image->GetFormat(), kFormatGif);
    EXPECT_FALSE(image->animated);
    EXPECT_EQ(imtest::FirstDifference(imtest::ToRgb(image), imtest::FixtureBytes(std::string(name) + ".rgb"), 3), -1)
        << name;
    image->Release();
  }
}

TEST(GifDecoder, TransparentPixelsShowTheBackground) {
  ASSERT_IMAGING_FIXTURE("transparent.gif");
  std::vector<uint8_t> file = imtest::FixtureBytes("transparent.gif");
  GifDecoder d;
  CImage* image = imtest::Load(d, imtest::Fixture("transparent.gif"));
  ASSERT_TRUE(image->complete);
  std::vector<uint8_t> ours = imtest::ToRgb(image), ref = imtest::FixtureBytes("transparent.rgba");
  // Byte 11 of a GIF is the background colour index: 6 signature bytes, 4 for the screen size and
  // 1 packed byte come before it.
  const RgbaColor& bg = image->palette[file[11]];
  int transparent = 0;
  for (size_t i = 0; i < ours.size() / 3; ++i) {
    // The reference has four bytes per pixel and ours three, hence the two strides. An alpha of 0
    // marks a pixel that must show the background colour instead of its own.
    if (ref[4 * i + 3] == 0) {
      ++transparent;
      ASSERT_EQ(ours[3 * i], bg.red) << i;
      ASSERT_EQ(ours[3 * i + 2], bg.blue) << i;
    } else {
      ASSERT_EQ(ours[3 * i], ref[4 * i]) << i;
      ASSERT_EQ(ours[3 * i + 1], ref[4 * i + 1]) << i;
      ASSERT_EQ(ours[3 * i + 2], ref[4 * i + 2]) << i;
    }
  }
  // Keeps the test from passing on a picture where the transparent branch was hardly taken.
  EXPECT_GT(transparent, 100);
  image->Release();
}

TEST(GifDecoder, AnimationFramesMatchImageMagicksCoalescedFrames) {
  ASSERT_IMAGING_FIXTURE("anim.gif");
  GifDecoder d;
  CImage* image = imtest::Load(d, imtest::Fixture("anim.gif"));
  ASSERT_TRUE(image->complete);
  EXPECT_TRUE(image->animated);
  ASSERT_EQ(image->GetFrameCount(), 4);
  for (int f = 0; f < 4; ++f) {
    CImage* frame = image->GetFrame(f);
    // Delays are in milliseconds and differ per frame (100, 200, 300, 400), so a delay attached to
    // the wrong frame shows up.
    EXPECT_EQ(frame->frameDelay, uint32_t(100 * (f + 1))) << f;
    EXPECT_EQ(frame->width, 48);
    EXPECT_EQ(frame->rowsDecoded, 32);
    EXPECT_EQ(imtest::FirstDifference(imtest::ToRgb(frame), imtest::FixtureBytes("anim." + std::to_string(f) + ".rgb"), 3),
              -1)
        << "frame " << f;
  }
  // Releasing the first image is enough here: the pointers from GetFrame are borrowed and are not
  // released separately.
  image->Release();
}

TEST(GifDecoder, CraftedEdgeCases) {
  qmtest::TempDir dir;
  // LZW: code next-2 used before it exists decodes as the previous string plus
  // its own first pixel (1, then 1 1), then a literal 2.
  GifFrame kwk{0, 0, 4, 1, {4, 1, 6, 2}};
  bool ok = false;
  // All four codes are 3 bits wide, packed from the low bit up: 4 + (1 << 3) + (6 << 6) + (2 << 9)
  // = 0x58C, stored as 8C 05. Code 6 is the first free one after Clear and End, and arrives when
  // only the literal 1 has been read.
  CImage* img = LoadBytes(BuildGif(4, 1, {kwk}), dir, &ok);
  EXPECT_TRUE(ok);
  EXPECT_EQ(Indices(img), (std::vector<uint8_t>{1, 1, 1, 2}));
  img->Release();

  // Interlaced row order 0, 8, ..., 4, ..., 2, 6, ..., 1, 3, ...: row y holds pixel value (pass of y).
  {
    std::vector<int> rows;  // file order of the 10 rows of a 2-wide picture
    auto passOf = [](int y) { return y % 8 == 0 ? 0 : y % 8 == 4 ? 1 : y % 4 == 2 ? 2 : 3; };
    // For 10 rows the passes visit 0 8, then 4, then 2 6, then 1 3 5 7 9, so the file holds row
    // values 0 0 1 2 2 3 3 3 3 3. A decoder that ignored interlacing would leave them in that
    // order.
    for (int p = 0, start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2}; p < 4; ++p)
      for (int y = start[p]; y < 10; y += step[p]) rows.insert(rows.end(), {passOf(y), passOf(y)});
    GifFrame f{0, 0, 2, 10, LiteralCodes(rows)};
    std::vector<uint8_t> bytes = BuildGif(2, 10, {f});
    // 13 header bytes and 12 table bytes put the 0x2C separator at 25; the packed byte follows it
    // and four 16-bit fields, at 34. The offset holds only while the frame has no control
    // extension and nothing is inserted before it.
    bytes[13 + 12 + 9] = 0x40;  // the descriptor's packed byte: interlaced
    img = LoadBytes(bytes, dir, &ok);
    ASSERT_TRUE(ok);
    for (int y = 0; y < 10; ++y) EXPECT_EQ(img->GetScanLine(y, true)[0], passOf(y)) << y;
    img->Release();
  }

  // A first frame smaller than the screen: background fill, frame at its
  // offset; delay 5000 -> 50000 ms; a plain-text extension is skipped.
  GifFrame small{1, 1, 2, 1, LiteralCodes({2, 3}), true, 0, 5000};
  // Extension 0x01 with a 12-byte block, then a 2-byte block "hi" and the 0 terminator. The
  // decoder has to step over both blocks by their lengths to find the image descriptor.
  std::vector<uint8_t> text{0x21, 0x01, 12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 'h', 'i', 0};
  img = LoadBytes(BuildGif(4, 3, {small}, true, 1, text), dir, &ok);
  EXPECT_TRUE(ok);
  EXPECT_EQ(img->width, 4);
  EXPECT_EQ(img->frameDelay, 50000u);
  // Background index 1 fills the 4x3 screen; the 2x1 frame at (1, 1) replaces the two middle
  // pixels of the second row with 2 and 3.
  EXPECT_EQ(Indices(img), (std::vector<uint8_t>{1, 1, 1, 1, 1, 2, 3, 1, 1, 1, 1, 1}));
  img->Release();

  // Disposal 3 on the second frame with one further frame held: the third
  // frame is drawn over a background canvas, not over a copy.
  GifFrame full{0, 0, 2, 1, LiteralCodes({3, 3}), true, 0, 10};
  GifFrame second{0, 0, 1, 1, LiteralCodes({2}), true, 3, 10};
  GifFrame third{1, 0, 1, 1, LiteralCodes({1}), true, 0, 10};
  img = LoadBytes(BuildGif(2, 1, {full, second, third}, true, 0), dir, &ok);
  ASSERT_TRUE(ok);
  ASSERT_EQ(img->GetFrameCount(), 3);
  EXPECT_EQ(Indices(img->GetFrame(1)), (std::vector<uint8_t>{2, 3}));
  // The third frame draws just the right pixel, so the left one tells what lay beneath: 0 is the
  // background, a copy of the second frame would give 2, and the first frame restored would give
  // 3.
  EXPECT_EQ(Indices(img->GetFrame(2)), (std::vector<uint8_t>{0, 1}));
  img->Release();

  // No colour table at all: the grey ramp.
  img = LoadBytes(BuildGif(2, 1, {GifFrame{0, 0, 2, 1, LiteralCodes({1, 2})}}, false), dir, &ok);
  EXPECT_TRUE(img->IsGrayscale());
  img->Release();

  // Header only: the first descriptor's size, not the screen's.
  std::wstring path = dir.File(L"h.gif");
  qmtest::WriteFileBytes(path, BuildGif(8, 8, {small}));
  CImage* probe = new CImage();
  // Must be set before Decode. The probe then gets its size in fullWidth and fullHeight while the
  // image itself stays empty.
  probe->headerOnly = 1;
  EXPECT_TRUE(GifDecoder().Decode(path.c_str(), probe));
  EXPECT_EQ(probe->fullWidth, 2);
  EXPECT_EQ(probe->fullHeight, 1);
  EXPECT_TRUE(probe->IsEmpty());
  probe->Release();
}

TEST(GifEncoder, RoundTripsToImageMagicksPixels) {
  ASSERT_IMAGING_FIXTURE("plain.gif");
  qmtest::TempDir dir;
  GifDecoder d1, d2;
  CImage* src = imtest::Load(d1, imtest::Fixture("plain.gif"));
  std::wstring out = dir.File(L"out.gif");
  // The output path already holds 50000 bytes of filler. If the encoder overwrote without
  // truncating, a shorter GIF would leave filler at the end and the check for the final 0x3B would
  // fail.
  qmtest::WriteFileBytes(out, std::string(50000, 'x'));
  ASSERT_TRUE(GifEncoder().Encode(out.c_str(), src));
  CImage* back = imtest::Load(d2, out);
  EXPECT_EQ(imtest::FirstDifference(imtest::ToRgb(back), imtest::FixtureBytes("plain.rgb"), 3), -1);
  std::vector<uint8_t> bytes = qmtest::ReadFileBytes(out);
  // 0x80 says a global table follows, and the low bits 7 give its size as 2^(7+1) = 256 entries,
  // or 768 bytes. The image descriptor is expected right behind it, at 13 + 768, with no extension
  // between.
  EXPECT_EQ(bytes[10], 0x87);
  EXPECT_EQ(bytes[13 + 768], 0x2C) << "the table spans 768 bytes";
  EXPECT_EQ(bytes.back(), 0x3B);
  src->Release();
  back->Release();
}

TEST(GifEncoder, LongDataRestartsTheDictionary) {
  // Enough distinct strings to fill the 4096-code table several times.
  CImage* img = new CImage();
  ASSERT_TRUE(img->Create(300, 200, 8, 0));
  uint32_t seed = 12345;
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 300; ++x) {
      // The fixed seed and the well-defined wrap of unsigned arithmetic give the same picture on
      // each run.
      seed = seed * 1103515245 + 12345;
      // Takes the high bits, since the low bits of such a generator repeat quickly. Values run
      // from 0 to 11, and the offset rises by one every 50 columns.
      img->GetScanLine(y, true)[x] = uint8_t((seed >> 16) % 7 + (x / 50));
    }
  qmtest::TempDir dir;
  std::wstring out = dir.File(L"long.gif");
  ASSERT_TRUE(GifEncoder().Encode(out.c_str(), img));
  GifDecoder d;
  CImage* back = imtest::Load(d, out);
  // Compares indices rather than colours, so the encoder must also keep the 8-bit indices as they
  // are.
  EXPECT_EQ(Indices(back), Indices(img));
  back->Release();
  img->Release();
}

TEST(GifEncoder, OtherDepthsAreConverted) {
  qmtest::TempDir dir;
  CImage* mono = new CImage();
  ASSERT_TRUE(mono->Create(8, 1, 1, 2));
  // Four set pixels followed by four clear ones, so both colours occur. The comparison below is in
  // RGB because indices may change when the palette grows to 256 entries.
  mono->bits[0] = 0xF0;
  std::wstring out = dir.File(L"m.gif");
  ASSERT_TRUE(GifEncoder().Encode(out.c_str(), mono));
  GifDecoder d;
  CImage* back = imtest::Load(d, out);
  EXPECT_EQ(back->colorCount, 256);
  EXPECT_EQ(imtest::ToRgb(back), imtest::ToRgb(mono)) << "white stays white";
  back->Release();
  mono->Release();

  // Checked only here so that the one-bit case, which needs no fixture, has already run.
  ASSERT_IMAGING_FIXTURE("bmp24.bmp");
  BmpDecoder bd;
  CImage* rgb = imtest::Load(bd, imtest::Fixture("bmp24.bmp"));
  ASSERT_TRUE(GifEncoder().Encode(out.c_str(), rgb));
  GifDecoder d2;
  CImage* q = imtest::Load(d2, out);
  std::vector<uint8_t> a = imtest::ToRgb(rgb), b = imtest::ToRgb(q);
  ASSERT_EQ(a.size(), b.size());
  long err = 0;
  for (size_t i = 0; i < a.size(); ++i) err += std::abs(int(a[i]) - int(b[i]));
  // Reducing 24-bit colour to a palette loses detail, so the limit is on the mean error per
  // channel byte, under 4 of 255. Single pixels may be further off.
  EXPECT_LT(double(err) / a.size(), 4.0);
  rgb->Release();
  q->Release();
}

}  // namespace
