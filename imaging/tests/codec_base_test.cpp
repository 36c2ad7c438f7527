// The codec bases: Decoder::Load's reports and guard, the bit reader, the
// colour conversions and FitSizeInBox.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include <vector>

#include "image_test_util.h"
#include "imaging/raw/raw_decoder.h"

namespace {

// Shared by the tests here, so each test that reads it clears it before its first Load.
std::vector<int> g_states;
void Record(CImage*, int32_t state, int32_t, int32_t) { g_states.push_back(state); }

// Each mode gives Load a different ending to judge, and the callback set in the constructor lets
// Record note the states sent on the way.
class ScriptedDecoder : public Decoder {
 public:
  enum Mode { kFailEarly, kReady, kFault, kHeaderOnly } mode;
  explicit ScriptedDecoder(Mode m) : mode(m) { callback = Record; }
  bool Decode(const wchar_t*, CImage* image) override {
    switch (mode) {
      case kFailEarly: return false;
      case kReady:
        image->Create(2, 2, 24, 0);
        image->SignalReady();
        // False after SignalReady: Load returns the false but sends no DecodeFailed, since the
        // picture is already there.
        return false;
      case kFault: {
        // The volatile read keeps the compiler from dropping the null access, so a real fault
        // reaches the guard in Load, which must turn it into false and one DecodeFailed.
        volatile int* bad = nullptr;
        return *bad == 1;
      }
      // True without SignalReady separates result from report: Load returns true, yet still sends
      // one DecodeFailed.
      case kHeaderOnly: return true;
    }
    return false;
  }
};

TEST(DecoderLoad, ReportsFailureOnlyWhenNeitherReadyNorCancelled) {
  struct Case { ScriptedDecoder::Mode mode; bool cancel; bool result; size_t failedReports; } cases[] = {
      {ScriptedDecoder::kFailEarly, false, false, 1}, {ScriptedDecoder::kFailEarly, true, false, 0},
      {ScriptedDecoder::kReady, false, false, 0},     {ScriptedDecoder::kFault, false, false, 1},
      {ScriptedDecoder::kHeaderOnly, false, true, 1},
  };
  for (const Case& c : cases) {
    g_states.clear();
    ScriptedDecoder d(c.mode);
    CImage* image = new CImage();
    image->cancelled = c.cancel;
    EXPECT_EQ(d.Load(L"x", image), c.result) << c.mode;
    EXPECT_EQ(std::count(g_states.begin(), g_states.end(), int(DecodeFailed)), long(c.failedReports)) << c.mode;
    EXPECT_FALSE(image->loading);
    image->Release();
  }
}

TEST(DecoderLoad, MngAndTheRawStandInEndWithoutABitmap) {
  g_states.clear();
  MngDecoder mng;
  mng.callback = Record;
  CImage* image = new CImage();
  EXPECT_TRUE(mng.Load(L"a.mng", image));
  // Load returns true here too, so the missing bitmap shows only in the DecodeFailed that follows
  // DecodeFinished.
  EXPECT_EQ(g_states, (std::vector<int>{DecodeFinished, DecodeFailed}));
  image->Release();
  // A picture that is there but no RAW file (a missing file would fail too).
  ASSERT_FIXTURE("imaging", "bmp24.bmp");
  RawDecoder raw;
  image = new CImage();
  EXPECT_FALSE(raw.Load(imtest::Fixture("bmp24.bmp").c_str(), image));
  EXPECT_TRUE(image->IsEmpty());
  image->Release();
}

TEST(CBitStream, ReadsMostSignificantFirstAndZeroAtTheEnd) {
  // 0xB5 is 10110101: the first three bits, 101, give 5 and the other five, 10101, give 21. The
  // second byte gives 1, and the read past the end gives 0.
  uint8_t bytes[] = {0xB5, 0x01};
  CBitStream s(bytes, 2, 2);
  EXPECT_EQ(s.ReadBits(3), 5u);
  EXPECT_EQ(s.ReadBits(5), 21u);
  EXPECT_EQ(s.ReadBits(8), 1u);
  EXPECT_EQ(s.ReadBits(1), 0u);
}

TEST(HslColor, ConversionsBothWays) {
  HslColor red(RGB(255, 0, 0));
  // Pure red sits at 360, not 0; a hue of 0 is what white, which has no saturation, reports below.
  EXPECT_FLOAT_EQ(red.GetHue(), 360.0f);
  EXPECT_FLOAT_EQ(red.GetSaturation(), 1.0f);
  EXPECT_FLOAT_EQ(red.GetLightness(), 0.5f);
  EXPECT_FLOAT_EQ(HslColor(RGB(255, 255, 0)).GetHue(), 60.0f);
  HslColor white(RGB(255, 255, 255));
  EXPECT_FLOAT_EQ(white.GetSaturation(), 0.0f);
  EXPECT_FLOAT_EQ(white.GetLightness(), 1.0f);
  EXPECT_FLOAT_EQ(white.GetHue(), 0.0f);
  red.SetLightness(0.25f);
  // At full saturation, lightness 0.25 puts the red channel at 0.5, and 0.5 * 255 = 127.5 is cut
  // to 127, not rounded.
  EXPECT_EQ(red.GetRgb(), RGB(127, 0, 0));
}

TEST(FitSizeInBox, FitsWithoutEnlarging) {
  // For 4000 x 3000 in 160 x 160 the width decides: 160 / 4000 = 0.04, and 3000 * 0.04 = 120. For
  // 4000 x 10 the height would be 0.25, so it is held at 1. A box of -1 sets no limit.
  struct Case { int w, h, bw, bh; double scale; int ow, oh; } cases[] = {
      {4000, 3000, 160, 160, 0.04, 160, 120}, {100, 50, 100, 200, 1.0, 100, 50},
      {50, 40, 160, 160, 1.0, 50, 40},        {4000, 10, 100, 100, 0.025, 100, 1},
      {640, 480, -1, -1, 1.0, 640, 480},
  };
  for (const Case& c : cases) {
    // FitSizeInBox overwrites the box with the fitted size, so it gets copies.
    int bw = c.bw, bh = c.bh;
    EXPECT_DOUBLE_EQ(FitSizeInBox(c.w, c.h, &bw, &bh), c.scale) << c.w << "x" << c.h;
    EXPECT_EQ(bw, c.ow);
    EXPECT_EQ(bh, c.oh);
  }
}

TEST(CBusyGuard, SetsTheFlagForItsScope) {
  uint8_t busy = 0;
  {
    CBusyGuard guard(1, &busy);
    EXPECT_EQ(busy, 1);
  }
  EXPECT_EQ(busy, 0);
}

}  // namespace
