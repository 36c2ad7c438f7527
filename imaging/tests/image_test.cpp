// CImage: creation rules, page-file backing, frames, copies, compositing and
// the free converters.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "image_test_util.h"

namespace {

// Holds the reference that new CImage() starts with and releases it at the end of the scope, also
// when an ASSERT leaves the test early. It must not be copied, since both copies would release the
// same image.
struct ImageRef {
  CImage* p = new CImage();
  ~ImageRef() { if (p) p->Release(); }
  CImage* operator->() { return p; }
};

TEST(CImageCreate, ColourCountsAndDepths) {
  ImageRef a;
  // A colour count of 0 at 8 bits asks for the full 256-entry grey palette.
  ASSERT_TRUE(a->Create(5, 4, 8, 0));
  EXPECT_EQ(a->colorCount, 256);
  EXPECT_TRUE(a->IsGrayscale());
  // Rows are padded to a multiple of four bytes, so five 8-bit pixels take 8.
  EXPECT_EQ(a->stride, 8);
  EXPECT_EQ(a->fullWidth, 5);
  EXPECT_FALSE(a->Create(5, 4, 8, 0)) << "second create without destroy";
  for (int bad : {1, 257}) {
    ImageRef b;
    EXPECT_FALSE(b->Create(5, 4, 8, bad)) << bad;
    EXPECT_TRUE(b->Create(5, 4, 8, 16)) << "a refused create leaves the image usable";
  }
  ImageRef mono;
  // At 1 bit the requested count of 5 is ignored: the palette has two entries, black then white.
  // Nine pixels need two bytes, padded to a stride of 4.
  ASSERT_TRUE(mono->Create(9, 2, 1, 5));
  EXPECT_EQ(mono->colorCount, 2);
  EXPECT_EQ(mono->palette[0], (RgbaColor{0, 0, 0, 255}));
  EXPECT_EQ(mono->palette[1], (RgbaColor{255, 255, 255, 255}));
  EXPECT_EQ(mono->stride, 4);

  // Depths that are not stored as such become the nearest kind that is: 4 bits turn into 8 with 16
  // colours, 16 into 24, and 48 into 32.
  struct Case { int depth, count, bpp, colors; } cases[] = {{4, 0, 8, 16}, {16, 0, 24, 0}, {48, 0, 32, 0}, {1, 7, 1, 2}, {8, 20, 8, 20}};
  for (const Case& c : cases) {
    ImageRef img;
    ASSERT_TRUE(img->CreateWithDepth(3, 3, c.depth, c.count)) << c.depth;
    EXPECT_EQ(img->bitsPerPixel, c.bpp) << c.depth;
    EXPECT_EQ(img->colorCount, c.colors) << c.depth;
  }
  ImageRef zero, huge;
  EXPECT_FALSE(zero->Create(0, 5, 24, 0));
  // 40000 x 40000 x 4 is 6.4 billion bytes, which does not fit in 32 bits either, so a size
  // computed in 32 bits would wrap to a smaller number.
  EXPECT_FALSE(huge->Create(40000, 40000, 32, 0)) << "over the pixel memory bound";
  EXPECT_TRUE(huge->IsEmpty());
}

TEST(CImageCreate, LargePicturesLiveInThePageFile) {
  ImageRef big, small;
  // The two sizes lie on either side of the limit: 2700 x 2000 x 4 is 21,600,000 bytes and gets a
  // mapping, while 2600 x 2000 x 4 is 20,800,000 and does not.
  ASSERT_TRUE(big->Create(2700, 2000, 32, 0));
  EXPECT_NE(big->pixelFile.GetMappingHandle(), INVALID_HANDLE_VALUE);
  big->GetScanLine(1999, true)[2699 * 4] = 7;  // the memory is there
  ASSERT_TRUE(small->Create(2600, 2000, 32, 0));
  EXPECT_EQ(small->pixelFile.GetMappingHandle(), INVALID_HANDLE_VALUE);
}

TEST(CImageFrames, IndexingCountAndRelease) {
  CImage* img = new CImage();
  // Frame 0 is the image itself and frame n is frames[n - 1], so two added frames make a count of
  // 3 and index 3 is the first one out of range.
  EXPECT_EQ(img->GetFrame(0), img);
  img->frames.push_back(new CImage());
  img->frames.push_back(new CImage());
  EXPECT_EQ(img->GetFrameCount(), 3);
  EXPECT_EQ(img->GetFrame(2), img->frames[1]);
  EXPECT_EQ(img->GetFrame(3), nullptr);
  EXPECT_EQ(img->Release(), 0);
}

TEST(CImageState, ModifiedCopyAndEvents) {
  ImageRef a;
  a->fileSize = 10;
  a->fileTime.dwLowDateTime = 5;
  a->SetModified(false);
  EXPECT_EQ(a->fileSize, 10u);
  // Marking the image as modified clears the file size and time, since the pixels no longer
  // correspond to that file. Passing false leaves both alone.
  a->SetModified(true);
  EXPECT_EQ(a->fileSize, 0u);
  EXPECT_EQ(a->fileTime.dwLowDateTime, 0u);

  ASSERT_TRUE(a->Create(4, 4, 24, 0));
  a->Fill(RgbaColor{1, 2, 3, 0});
  a->SignalReady();
  EXPECT_EQ(WaitForSingleObject(a->readyEvent, 0), WAIT_OBJECT_0);
  // The copy takes over the pixels and the ready flag, but its own event stays unsignalled, so
  // code that waits on a copy's event would not wake. It lives on the stack and is therefore not
  // released.
  CImage copy(*a.p);
  EXPECT_TRUE(copy.ready);
  EXPECT_FALSE(copy.loading);
  EXPECT_EQ(WaitForSingleObject(copy.readyEvent, 0), WAIT_TIMEOUT);
  EXPECT_EQ(imtest::ToRgb(&copy), imtest::ToRgb(a.p));
  a->Destroy();
  EXPECT_EQ(WaitForSingleObject(a->readyEvent, 0), WAIT_TIMEOUT);
  EXPECT_TRUE(a->IsEmpty());
}

TEST(CImagePalette, GreyTestLookupAndColourTable) {
  ImageRef a;
  // The entries are a perfect grey ramp, but one short of 256, and that is enough for IsGrayscale
  // to say no.
  ASSERT_TRUE(a->Create(2, 2, 8, 255));
  for (int i = 0; i < 255; ++i) a->palette[i] = RgbaColor{uint8_t(i), uint8_t(i), uint8_t(i), 0};
  EXPECT_FALSE(a->IsGrayscale());
  EXPECT_EQ(a->FindPaletteIndex(RgbaColor{9, 9, 9, 0}), 9);
  EXPECT_EQ(a->FindPaletteIndex(RgbaColor{9, 9, 9, 1}), -1) << "the reserved byte takes part";
  // The colour is not in the palette, so Fill reports failure, yet it still records the fill
  // colour. RgbaColor lists blue first, which makes {1, 2, 3} equal to RGB(3, 2, 1).
  EXPECT_FALSE(a->Fill(RgbaColor{1, 2, 3, 0}));
  EXPECT_TRUE(a->HasFillColor());
  EXPECT_EQ(a->fillColor, RGB(3, 2, 1));
  a->palette[3] = RgbaColor{10, 20, 30, 0};
  ASSERT_TRUE(a->UpdateColorTable());
  // GDI reads a colour table only from a bitmap selected into a device context. The old object is
  // put back before the context is deleted.
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, a->bitmap);
  RGBQUAD q[4];
  ASSERT_EQ(GetDIBColorTable(dc, 0, 4, q), 4u);
  SelectObject(dc, old);
  DeleteDC(dc);
  EXPECT_EQ(q[3].rgbBlue, 10);
  EXPECT_EQ(q[3].rgbRed, 30);
}

TEST(CImageCompose, CopyRectChecksAndTransparency) {
  ImageRef dst, src;
  ASSERT_TRUE(dst->Create(4, 4, 32, 0));
  ASSERT_TRUE(src->Create(2, 2, 32, 0));
  dst->Fill(RgbaColor{0, 0, 0, 0});
  src->Fill(RgbaColor{5, 6, 7, 200});
  src->GetPixel32(0, 0, true)[3] = 9;  // key colour with another alpha: still skipped
  // Column 3 plus width 2 reaches 5 in a picture 4 wide, and such a rectangle is refused rather
  // than clipped.
  EXPECT_FALSE(dst->CopyRect(3, 3, 2, 2, src.p, 0, 0));
  ASSERT_TRUE(dst->CopyRectTransparent(1, 1, 2, 2, src.p, 0, 0, RgbaColor{5, 6, 7, 0}, -1));
  EXPECT_EQ(dst->GetPixel32(1, 1, true)[0], 0);
  ASSERT_TRUE(dst->CopyRect(1, 1, 2, 2, src.p, 0, 0));
  EXPECT_EQ(dst->GetPixel32(2, 2, true)[3], 200);
  EXPECT_EQ(dst->GetPixel32(1, 1, false)[0], 5) << "row 1 from the bottom is row 2 from the top";
  // Bottom row 0 is top row 3, just below the copied rows 1 and 2, so it still holds the fill.
  EXPECT_EQ(dst->GetPixel32(1, 0, false)[0], 0);
  ImageRef other;
  ASSERT_TRUE(other->Create(2, 2, 24, 0));
  EXPECT_FALSE(dst->CopyRect(0, 0, 2, 2, other.p, 0, 0)) << "bit counts differ";

  dst->SignalReady();
  dst->PremultiplyAlpha();
  // 7 * 200 / 255 is 5.49, cut to 5 by the integer division.
  EXPECT_EQ(dst->GetPixel32(2, 2, true)[2], 7 * 200 / 255);
}

TEST(Converters, BitsToGrayFollowsThePaletteAndPaletteToRgbClamps) {
  ImageRef mono;
  ASSERT_TRUE(mono->Create(10, 2, 1, 2));
  std::memset(mono->bits, 0, mono->GetImageSize());
  // The highest bit of a byte is its leftmost pixel, so this sets only the first pixel of the
  // second row.
  mono->GetScanLine(1, true)[0] = 0x80;
  ImageRef grey;
  ASSERT_TRUE(ConvertBitsToGray(grey.p, mono.p));
  EXPECT_EQ(grey->GetScanLine(0, true)[0], 0) << "bit 0 is palette entry 0, black";
  EXPECT_EQ(grey->GetScanLine(1, true)[0], 255);
  EXPECT_TRUE(grey->complete);
  EXPECT_EQ(grey->rowsDecoded, 2);
  std::swap(mono->palette[0], mono->palette[1]);
  ImageRef inverted;
  ASSERT_TRUE(ConvertBitsToGray(inverted.p, mono.p));
  EXPECT_EQ(inverted->GetScanLine(0, true)[0], 255) << "an inverted palette shows white";

  ImageRef pal;
  ASSERT_TRUE(pal->Create(2, 1, 8, 4));
  pal->palette[3] = RgbaColor{1, 2, 3, 0};
  pal->bits[0] = 3;
  // Index 200 lies beyond the four entries and is clamped to the last one, 3. Both pixels
  // therefore come out in the same colour.
  pal->bits[1] = 200;
  ImageRef rgb;
  ASSERT_TRUE(ConvertPaletteToRgb(rgb.p, pal.p));
  EXPECT_EQ(imtest::ToRgb(rgb.p), (std::vector<uint8_t>{3, 2, 1, 3, 2, 1}));
}

}  // namespace
