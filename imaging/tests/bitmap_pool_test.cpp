// The bitmap pool: released bitmaps handed to the next picture of the same
// shape, never to two live images, zeroed like fresh ones, within bounds.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "image_test_util.h"
#include "imaging/bitmap_pool.h"

namespace {

// A 24-bit row is 1,800 bytes, already a multiple of 4, so there is no row padding and width x
// height x 3 is the exact size the tests below rely on.
constexpr int32_t kW = 600, kH = 400;  // 720,000 bytes at 24 bits: pooled

bool NeverShort(uint64_t) { return false; }
bool AlwaysShort(uint64_t) { return true; }
uint64_t g_now = 0;
uint64_t FakeClock() { return g_now; }

class BitmapPoolTest : public ::testing::Test {
 protected:
  // The pool outlives a single test, so it is reset on both sides: kept bitmaps, a lowered limit,
  // a fake probe or a fake clock would otherwise change what the next test sees.
  void SetUp() override { Reset(); }
  void TearDown() override { Reset(); }
  static void Reset() {
    BitmapPool().Empty();
    BitmapPool().SetLimitBytes(kDefaultPoolBytes);
    BitmapPool().SetPressureProbe(NeverShort);
    BitmapPool().SetClock(nullptr);
  }
};

// The caller owns the image and must release it. If Create fails, the image comes back empty and
// unfilled. The fill covers the whole image size, so a reused bitmap can be recognised by its old
// bytes.
CImage* Made(int32_t w, int32_t h, int32_t bpp, uint8_t fill) {
  CImage* image = new CImage();
  if (image->Create(w, h, bpp, 0)) std::memset(image->bits, fill, image->GetImageSize());
  return image;
}

bool AllBytes(const CImage* image, uint8_t value) {
  const uint8_t* p = image->bits;
  return std::all_of(p, p + image->GetImageSize(), [&](uint8_t b) { return b == value; });
}

// The pixels as GDI sees them through the image's bitmap (24-bit rows, each
// padded to 4 bytes).
std::vector<uint8_t> ThroughGdi(const CImage* image) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = image->width;
  // A negative height asks GDI for the rows top first; with a positive one the last pixel of the
  // buffer would belong to the top row.
  info.bmiHeader.biHeight = -image->height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  std::vector<uint8_t> rows(size_t((image->width * 3 + 3) & ~3) * image->height);
  HDC dc = GetDC(nullptr);
  int got = GetDIBits(dc, image->bitmap, 0, UINT(image->height), rows.data(), &info, DIB_RGB_COLORS);
  ReleaseDC(nullptr, dc);
  // A short or failed copy gives an empty vector. Callers must check for that first, because
  // all_of is true on an empty range.
  if (got != image->height) rows.clear();
  return rows;
}

TEST_F(BitmapPoolTest, TwoLiveImagesHoldTheirOwnPixels) {
  CImage* released = Made(kW, kH, 24, 0x11);
  uint8_t* releasedBits = released->bits;
  released->Release();
  ASSERT_EQ(BitmapPool().KeptCount(), 1u);

  CImage* first = Made(kW, kH, 24, 0);
  EXPECT_EQ(first->bits, releasedBits) << "the released bitmap is handed on";
  // The first image took the only kept bitmap, so this one has to get memory of its own while the
  // first is still alive.
  CImage* second = Made(kW, kH, 24, 0);
  ASSERT_FALSE(second->IsEmpty());
  EXPECT_NE(second->bits, first->bits);
  EXPECT_NE(second->bitmap, first->bitmap);
  EXPECT_EQ(BitmapPool().KeptCount(), 0u);

  std::memset(first->bits, 0xAA, first->GetImageSize());
  std::memset(second->bits, 0x55, second->GetImageSize());
  EXPECT_TRUE(AllBytes(first, 0xAA));
  EXPECT_TRUE(AllBytes(second, 0x55));
  // GDI draws each from its own pixels too.
  std::vector<uint8_t> a = ThroughGdi(first), b = ThroughGdi(second);
  ASSERT_FALSE(a.empty());
  ASSERT_FALSE(b.empty());
  EXPECT_TRUE(std::all_of(a.begin(), a.end(), [](uint8_t v) { return v == 0xAA; }));
  EXPECT_TRUE(std::all_of(b.begin(), b.end(), [](uint8_t v) { return v == 0x55; }));
  first->Release();
  second->Release();
  EXPECT_EQ(BitmapPool().KeptCount(), 2u);
}

// The large case lives in a page-file mapping whose handle the first image
// closed when its bitmap was kept: the pixels must still be there.
TEST_F(BitmapPoolTest, ReusedPixelsComeZeroedAndLargeOnesOutliveTheirImage) {
  // The last case is 2700 x 2000 x 4 = 21,600,000 bytes, the large one meant above.
  struct Case { int32_t w, h, bpp; } cases[] = {{kW, kH, 24}, {kW, kH, 32}, {2700, 2000, 32}};
  for (const Case& c : cases) {
    CImage* used = Made(c.w, c.h, c.bpp, 0xC3);
    uint8_t* bits = used->bits;
    used->Release();
    CImage* next = new CImage();
    ASSERT_TRUE(next->Create(c.w, c.h, c.bpp, 0)) << c.w;
    // Without the same address, the zero check below would prove nothing about clearing, since the
    // memory could simply be new. The old pointer is only compared here, not read through.
    EXPECT_EQ(next->bits, bits) << c.w;
    EXPECT_TRUE(AllBytes(next, 0)) << c.w;
    std::memset(next->bits, 0x3C, next->GetImageSize());
    EXPECT_TRUE(AllBytes(next, 0x3C)) << c.w;
    std::vector<uint8_t> drawn = ThroughGdi(next);
    ASSERT_FALSE(drawn.empty()) << c.w;
    // Start of the last pixel in the 24-bit copy. For 600 x 400 it is 1,800 x 399 + 599 x 3 =
    // 719,997, three bytes before the end of 720,000, so the far end of the mapping is reached
    // too.
    size_t lastPixel = size_t((c.w * 3 + 3) & ~3) * (c.h - 1) + size_t(c.w - 1) * 3;
    EXPECT_EQ(drawn[lastPixel], 0x3C) << c.w;
    next->Release();
  }
}

TEST_F(BitmapPoolTest, OnlyTheSameShapeIsHandedOn) {
  CImage* kept = Made(kW, kH, 24, 1);
  kept->Release();
  // The turned shape, 400 x 600, also takes 720,000 bytes, so matching by size alone would wrongly
  // hand the kept bitmap on. The others differ in depth, or in one column or row.
  struct Case { int32_t w, h, bpp; } others[] = {{kH, kW, 24}, {kW, kH, 32}, {kW + 1, kH, 24}, {kW, kH - 1, 24}};
  for (const Case& c : others) {
    CImage* image = Made(c.w, c.h, c.bpp, 0);
    EXPECT_EQ(BitmapPool().KeptCount(), 1u) << c.w << "x" << c.h << "x" << c.bpp;
    image->Destroy();  // back to the pool, under its own shape
    image->Release();
    // Drops both shapes, so each round starts with just the one 600 x 400 bitmap in the pool.
    BitmapPool().Empty();
    kept = Made(kW, kH, 24, 1);
    kept->Release();
  }
}

// Scratch memory: the smallest kept bitmap that holds the bytes, any shape,
// its pixels as they were; given back without an image (the large one lives
// in a page-file mapping whose image is gone) and handed to a picture zeroed.
TEST_F(BitmapPoolTest, ScratchIsTheSmallestThatFitsAndComesBackWithoutAnImage) {
  CImage* small = Made(kW, kH, 24, 0x11);
  CImage* large = Made(2700, 2000, 32, 0x22);
  uint8_t* smallBits = small->bits;
  uint8_t* largeBits = large->bits;
  const uint64_t smallBytes = uint64_t(kW) * kH * 3, largeBytes = 2700ull * 2000 * 4;
  // The large one goes in first, so a search that took the first kept bitmap that fits would fail
  // the one-byte case.
  large->Release();
  small->Release();
  ASSERT_EQ(BitmapPool().KeptCount(), 2u);
  struct Case {
    uint64_t bytes;
    uint8_t* expected;
    uint8_t content;
  } cases[] = {{1, smallBits, 0x11}, {smallBytes, smallBits, 0x11}, {smallBytes + 1, largeBits, 0x22},
               {largeBytes, largeBits, 0x22}, {largeBytes + 1, nullptr, 0}};
  for (const Case& c : cases) {
    HBITMAP bitmap = nullptr;
    uint8_t* bits = nullptr;
    bool taken = BitmapPool().TakeScratch(c.bytes, &bitmap, &bits);
    EXPECT_EQ(taken, c.expected != nullptr) << c.bytes;
    if (!taken) continue;
    EXPECT_EQ(bits, c.expected) << c.bytes;
    EXPECT_EQ(bits[0], c.content) << c.bytes << ": scratch is not cleared";
    EXPECT_EQ(BitmapPool().KeptCount(), 1u);
    // Both bitmaps must be back before the next case, or its smallest fit would be chosen from one
    // alone.
    EXPECT_TRUE(BitmapPool().Keep(bitmap, nullptr)) << c.bytes;
    EXPECT_EQ(BitmapPool().KeptCount(), 2u);
  }
  CImage* next = new CImage();
  ASSERT_TRUE(next->Create(2700, 2000, 32, 0));
  EXPECT_EQ(next->bits, largeBits);
  EXPECT_TRUE(AllBytes(next, 0));
  next->Release();
}

TEST_F(BitmapPoolTest, BoundsSmallPalettesLimitPressureAndIdle) {
  for (int32_t bpp : {8, 1}) {  // palette pictures are never kept
    // At 8 bits this is 4,000,000 bytes, far above the 720,000 that are kept at 24 bits, so it is
    // the depth and not the size that keeps it out.
    CImage* image = Made(2000, 2000, bpp, 0);
    image->Release();
    EXPECT_EQ(BitmapPool().KeptCount(), 0u) << bpp;
  }
  CImage* tiny = Made(100, 100, 24, 0);  // under the size worth keeping
  tiny->Release();
  EXPECT_EQ(BitmapPool().KeptCount(), 0u);

  uint64_t one = uint64_t(kW) * 3 * kH;
  // 1,080,000 bytes: room for one bitmap of 720,000 but not for two, and too little for the
  // double-width one of 1,440,000 even alone.
  BitmapPool().SetLimitBytes(one + one / 2);
  CImage* a = Made(kW, kH, 24, 0);
  CImage* b = Made(kW, kH, 24, 0);
  CImage* big = Made(kW * 2, kH, 24, 0);
  uint8_t* newest = b->bits;
  // The order matters: a is kept first, b then pushes it out, and big is refused without costing b
  // its place.
  a->Release();
  b->Release();
  big->Release();
  EXPECT_EQ(BitmapPool().KeptCount(), 1u) << "the oldest made room; the one over the limit was not kept";
  EXPECT_EQ(BitmapPool().KeptBytes(), one);
  CImage* again = Made(kW, kH, 24, 0);
  EXPECT_EQ(again->bits, newest);
  again->Release();

  // The bitmap released just above is still in the pool, so the count of 0 below also covers the
  // giving back of older ones.
  BitmapPool().SetPressureProbe(AlwaysShort);
  CImage* under = Made(kW * 2, kH, 24, 0);
  // Raised again before the release, so that the limit cannot be what turns this bitmap away and
  // only the pressure probe can.
  BitmapPool().SetLimitBytes(kDefaultPoolBytes);
  under->Release();
  EXPECT_EQ(BitmapPool().KeptCount(), 0u) << "short of memory: nothing kept, everything given back";
  BitmapPool().SetPressureProbe(NeverShort);

  BitmapPool().SetClock(FakeClock);
  g_now = 50000;
  CImage* idle = Made(kW, kH, 24, 0);
  idle->Release();
  // The time is passed in, so g_now stays at the moment of release. One millisecond short of the
  // idle time keeps the bitmap; exactly the idle time frees it.
  BitmapPool().EmptyIfIdle(g_now + kPoolIdleMs - 1);
  EXPECT_EQ(BitmapPool().KeptCount(), 1u);
  BitmapPool().EmptyIfIdle(g_now + kPoolIdleMs);
  EXPECT_EQ(BitmapPool().KeptCount(), 0u);
}

// Thumbnail-sized bitmaps are kept too, but only so many, the oldest going
// first, and never in place of a picture's.
TEST_F(BitmapPoolTest, SmallOnesAreKeptUpToTheirCountBesideThePictures) {
  constexpr int32_t kThumbW = 160, kThumbH = 107;  // 51,360 bytes at 24 bits
  CImage* picture = Made(kW, kH, 24, 0x33);
  uint8_t* pictureBits = picture->bits;
  picture->Release();
  std::vector<CImage*> thumbs;
  // One more than the pool keeps, and all alive together, so each has a bitmap of its own and
  // exactly one must go on release.
  for (size_t i = 0; i <= kMaxSmallKept; i++) thumbs.push_back(Made(kThumbW, kThumbH, 24, 0x44));
  std::vector<uint8_t*> released;
  for (CImage* t : thumbs) {
    released.push_back(t->bits);
    t->Release();
  }
  ASSERT_EQ(BitmapPool().KeptCount(), kMaxSmallKept + 1) << "the picture's and as many small ones as are kept";

  std::vector<uint8_t*> handed;
  std::vector<CImage*> again;
  for (size_t i = 0; i < kMaxSmallKept; i++) {
    // These stay alive until the end, so each round has to take a different kept bitmap.
    again.push_back(Made(kThumbW, kThumbH, 24, 0));
    handed.push_back(again.back()->bits);
    EXPECT_TRUE(AllBytes(again.back(), 0));
  }
  EXPECT_EQ(BitmapPool().KeptCount(), 1u);
  // The order in which kept bitmaps are handed out is not part of the test, so both lists are
  // sorted and compared as sets.
  std::sort(handed.begin(), handed.end());
  // Leaves out the first one released, which is the oldest and the one expected to be gone.
  std::vector<uint8_t*> newest(released.begin() + 1, released.end());
  std::sort(newest.begin(), newest.end());
  EXPECT_EQ(handed, newest) << "the oldest small one was given away";
  CImage* next = Made(kW, kH, 24, 0);
  EXPECT_EQ(next->bits, pictureBits);
  next->Release();
  for (CImage* t : again) t->Release();
}

// A cut JPEG decoded into a reused bitmap looks exactly as into a fresh one.
TEST_F(BitmapPoolTest, DecodesIntoReusedBitmapsAsIntoFreshOnes) {
  qmtest::TempDir dir;
  CImage* source = Made(kW, kH, 24, 0);
  for (int32_t y = 0; y < kH; ++y)
    for (int32_t x = 0; x < kW; ++x) {
      // The colour varies with both column and row, so shifted or swapped rows would show up as a
      // difference.
      uint8_t* p = source->GetPixel24(x, y, true);
      p[0] = uint8_t(x), p[1] = uint8_t(y), p[2] = uint8_t(x ^ y);
    }
  std::wstring whole = dir.File(L"whole.jpg"), cut = dir.File(L"cut.jpg");
  JpegEncoder encoder;
  ASSERT_TRUE(encoder.Encode(whole.c_str(), source));
  source->Release();
  std::vector<unsigned char> bytes = qmtest::ReadFileBytes(whole);
  // With two thirds of the file gone, the decoder runs out of data early; rows it does not reach
  // would show old pixels if the reused bitmap were not cleared.
  bytes.resize(bytes.size() / 3);
  ASSERT_TRUE(qmtest::WriteFileBytes(cut, bytes));

  for (const std::wstring& file : {whole, cut}) {
    BitmapPool().Empty();
    JpegDecoder fresh;
    // Held until the end of the round: releasing it earlier would put its bitmap in the pool, and
    // the second decode might take that one instead of the junk.
    CImage* expected = imtest::Load(fresh, file);
    ASSERT_EQ(BitmapPool().KeptCount(), 0u);
    // Same shape as the decoded picture, so its bitmap is the one handed on; leftover 0xE7 bytes
    // would differ from the fresh decode.
    CImage* junk = Made(kW, kH, 24, 0xE7);
    junk->Release();
    JpegDecoder reused;
    CImage* got = imtest::Load(reused, file);
    EXPECT_EQ(BitmapPool().KeptCount(), 0u) << "the decode took the kept bitmap";
    EXPECT_EQ(got->rowsDecoded, expected->rowsDecoded);
    EXPECT_EQ(imtest::FirstDifference(imtest::ToRgb(got), imtest::ToRgb(expected), 3), -1);
    expected->Release();
    got->Release();
  }
}

// Threads making and releasing pictures of one shape never see another's pixels.
TEST_F(BitmapPoolTest, ThreadsNeverShareABitmap) {
  // Counted by the workers and checked once after the join, so the expectation runs on the test's
  // own thread.
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t, &wrong] {
      for (int round = 0; round < 40; ++round) {
        CImage* image = Made(kW, kH, 24, 0);
        if (!AllBytes(image, 0)) wrong++;
        // Each thread writes its own value, 1 to 4 and never 0, so both another thread's fill and
        // a late clearing would be noticed.
        std::memset(image->bits, 1 + t, image->GetImageSize());
        // Gives up the time slice between the write and the check, so other threads get a chance
        // to take a bitmap shared by mistake.
        Sleep(0);
        if (!AllBytes(image, uint8_t(1 + t))) wrong++;
        image->Release();
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
