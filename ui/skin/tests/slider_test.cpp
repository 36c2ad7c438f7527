// The skinned slider: where its thumb goes for a position (both forms,
// 64-bit positions, positions past the maximum, no span), how presses and
// drags become positions and notifications, and its drawing against the
// sheet (the filled track ends at the thumb's centre).
#include <gtest/gtest.h>

#include <cstdint>

#include "scroll_test_support.h"
#include "skin_test_support.h"
#include "ui/skin/slider.h"

namespace {

RECT Pieces(int thumbWidth, int thumbHeight, int capHeight, RECT out[5]) {
  for (int i = 0; i < 4; i++) out[i] = {0, 0, 3, capHeight};
  out[4] = {0, 0, thumbWidth, thumbHeight};
  return out[4];
}

TEST(SkinSlider, ThumbPlacement) {
  struct Case {
    const char* what;
    bool vertical;
    RECT rect;
    uint64_t maximum, position;
    RECT thumb;
  };
  // Thumb 12 x 12 over caps 4 high: the horizontal thumb sits 4 above the
  // track's top, centred on it.
  const Case cases[] = {
      {"half of 100 on a 200-pixel span", false, {10, 20, 222, 24}, 100, 50, {110, 16, 122, 28}},
      {"position 0", false, {10, 20, 222, 24}, 100, 0, {10, 16, 22, 28}},
      {"the maximum", false, {10, 20, 222, 24}, 100, 100, {210, 16, 222, 28}},
      {"a third: truncated", false, {10, 20, 222, 24}, 3, 1, {76, 16, 88, 28}},
      {"64-bit positions", false, {10, 20, 222, 24}, uint64_t(1) << 40, uint64_t(1) << 39, {110, 16, 122, 28}},
      {"a position near 2^64: just short of the end", false, {10, 20, 222, 24}, UINT64_MAX, UINT64_MAX - 1, {209, 16, 221, 28}},
      {"maximum 0", false, {10, 20, 222, 24}, 0, 5, {10, 16, 22, 28}},
      {"no span", false, {10, 20, 20, 24}, 100, 50, {10, 16, 22, 28}},
      {"vertical: centred across", true, {30, 10, 46, 222}, 100, 50, {32, 110, 44, 122}},
      {"vertical at the bottom", true, {30, 10, 46, 222}, 100, 100, {32, 210, 44, 222}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CSkinSlider slider(c.vertical);
    RECT pieces[5];
    Pieces(12, 12, 4, pieces);
    slider.SetPieces(pieces, false);
    slider.rect = c.rect;
    slider.maximum = c.maximum;
    RECT t = slider.GetThumbRect(c.position);
    EXPECT_EQ(t.left, c.thumb.left);
    EXPECT_EQ(t.top, c.thumb.top);
    EXPECT_EQ(t.right, c.thumb.right);
    EXPECT_EQ(t.bottom, c.thumb.bottom);
  }
}

TEST(SkinSlider, SetPosHoldsTheMaximumAndReturnsThePrevious) {
  CSkinSlider slider;
  slider.maximum = 1000;
  EXPECT_EQ(slider.SetPos(400), 0u);
  EXPECT_EQ(slider.SetPos(5000), 400u);
  EXPECT_EQ(slider.position, 1000u);
  slider.maximum = UINT64_MAX;
  EXPECT_EQ(slider.SetPos(UINT64_MAX), 1000u);
  EXPECT_EQ(slider.position, UINT64_MAX);
}

class SliderMouseTest : public testing::Test {
 protected:
  void SetUp() override {
    RECT pieces[5];
    Pieces(12, 12, 4, pieces);
    slider.SetPieces(pieces, false);
    slider.owner = owner.hwnd;
    slider.notifyValue = 4242;
    slider.rect = {10, 20, 222, 24};  // span 200
    owner.Clear();
  }
  // A message at client point (x, y) of the owner.
  bool Send(UINT message, int x, int y) {
    POINT screen = {x, y};
    ClientToScreen(owner.hwnd, &screen);
    MSG m = {owner.hwnd, message, 0, MAKELPARAM(x, y), 0, screen};
    return slider.OnMouseMessage(m);
  }
  // (request, high word) of the notifications so far.
  std::vector<std::pair<int, int>> Notes() {
    std::vector<std::pair<int, int>> out;
    for (const auto& m : owner.messages) {
      if (m.message == WM_HSCROLL && m.lParam == 4242) out.push_back({LOWORD(m.wParam), HIWORD(m.wParam)});
    }
    return out;
  }
  ScrollTestWindow owner{100, 100, 300, 100};
  CSkinSlider slider;
};

TEST_F(SliderMouseTest, PressDragAndReleaseReportPositions) {
  EXPECT_FALSE(Send(WM_MOUSEMOVE, 50, 22)) << "not dragging";
  EXPECT_FALSE(Send(WM_LBUTTONDOWN, 5, 22)) << "outside the slider";
  // The far left is 0; the cursor holds the thumb by its centre.
  EXPECT_TRUE(Send(WM_LBUTTONDOWN, 10, 22));
  EXPECT_TRUE(slider.dragging);
  EXPECT_EQ(GetCapture(), owner.hwnd);
  EXPECT_EQ(slider.position, 0u);
  EXPECT_TRUE(Send(WM_MOUSEMOVE, 116, 22));  // centre at 116: offset 100
  EXPECT_EQ(slider.position, 50u);
  RECT t = slider.GetThumbRect(slider.position);
  EXPECT_EQ((t.left + t.right) / 2, 116);
  EXPECT_TRUE(Send(WM_MOUSEMOVE, 400, 90));  // far right, even off the slider
  EXPECT_EQ(slider.position, 100u);
  // Released beyond half a thumb past the end: the last dragged position.
  EXPECT_TRUE(Send(WM_LBUTTONUP, 240, 22));
  EXPECT_FALSE(slider.dragging);
  EXPECT_EQ(GetCapture(), nullptr);
  EXPECT_EQ(slider.position, 100u);
  std::vector<std::pair<int, int>> expected = {
      {SB_THUMBTRACK, 0}, {SB_THUMBTRACK, 50}, {SB_THUMBTRACK, 100}, {SB_ENDSCROLL, 0}};
  EXPECT_EQ(Notes(), expected);
  // Released within half a thumb: the point's position.
  owner.Clear();
  Send(WM_LBUTTONDOWN, 100, 22);
  Send(WM_LBUTTONUP, 60, 22);
  EXPECT_EQ(slider.position, 22u);  // offset 60 - 6 - 10
  EXPECT_FALSE(Send(WM_LBUTTONUP, 60, 22)) << "not dragging any more";
  // Other windows' messages are not the slider's.
  MSG other = {nullptr, WM_LBUTTONDOWN, 0, MAKELPARAM(100, 22), 0, {100, 22}};
  EXPECT_FALSE(slider.OnMouseMessage(other));
}

TEST_F(SliderMouseTest, LargePositionsSendTheirLowSixteenBits) {
  slider.maximum = uint64_t(1) << 40;
  Send(WM_LBUTTONDOWN, 116, 22);  // offset 100 of 200: 2^39
  EXPECT_EQ(slider.position, uint64_t(1) << 39);
  slider.maximum = 200000;
  Send(WM_MOUSEMOVE, 117, 22);  // offset 101: 101,000 = 0x18A88
  EXPECT_EQ(slider.position, 101000u);
  Send(WM_LBUTTONUP, 117, 22);
  auto notes = Notes();
  ASSERT_GE(notes.size(), 2u);
  EXPECT_EQ(notes[0].second, 0);
  EXPECT_EQ(notes[1].second, 0x8A88);
}

TEST(SkinSlider, DrawsTheFilledTrackUpToTheThumbCentre) {
  TestSkinHost host;
  ASSERT_TRUE(host.loaded);
  const Skin& skin = host.skin;
  const CSkinSliderInfo& info = skin.records.sliders[1];  // MAIN_ZOOM_SLIDER
  RECT pieces[5];
  for (int i = 0; i < 5; i++) pieces[i] = info.pieces[i];
  // A thumb of no width: nothing covers the place where the tracks meet,
  // which is then the thumb's left edge, 150 / 100 * 37 = 55 into the slider.
  pieces[4].right = pieces[4].left;
  CSkinSlider slider;
  slider.SetPieces(pieces, false);
  slider.rect = {8, 10, 8 + 150, 10 + (pieces[0].bottom - pieces[0].top)};
  slider.SetPos(37);
  int centre = 8 + 55;
  Surface surface(200, 40);
  surface.FillPattern();
  std::vector<uint32_t> before = surface.Copy();
  slider.Draw(surface.dc());
  GdiFlush();
  auto expect = [&](int x, const RECT& piece) {
    int y = slider.rect.top + 1;
    uint32_t src = SheetPixel(skin, piece.left + 1, piece.top + 1);
    EXPECT_EQ(Rgb(surface.at(x, y)), Rgb(BlendOver(before[size_t(y) * 200 + size_t(x)], src))) << "x " << x;
  };
  expect(slider.rect.left + 3, pieces[1]);
  expect(centre - 1, pieces[1]);
  expect(centre, pieces[2]);
  expect(slider.rect.right - 4, pieces[2]);
  // The caps sit unscaled at both ends.
  int y = slider.rect.top + 1;
  EXPECT_EQ(Rgb(surface.at(slider.rect.left, y)),
            Rgb(BlendOver(before[size_t(y) * 200 + slider.rect.left], SheetPixel(skin, pieces[0].left, pieces[0].top + 1))));
}

}  // namespace
