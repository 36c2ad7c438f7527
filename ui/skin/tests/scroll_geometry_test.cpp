// The skinned bars' arithmetic: thumb length and place, the part under a
// point, dragged positions, value limits and where inserted buttons fit,
// with the bad ranges callers hand in (nMin > nMax, INT_MIN .. INT_MAX, huge
// pages, bars of no length).
#include <gtest/gtest.h>

#include <climits>

#include "ui/skin/scroll_bar_geometry.h"

namespace {

SCROLLINFO Values(int nMin, int nMax, UINT nPage, int nPos) {
  SCROLLINFO v = {sizeof(v), SIF_ALL, nMin, nMax, nPage, nPos, 0};
  return v;
}

TEST(ScrollGeometry, ThumbLengthAndPlace) {
  struct Case {
    const char* what;
    SCROLLINFO v;
    int L, R, a, minThumb;
    int length, start;
  };
  // Track of 100 pixels between two 15-pixel arrows (L 0, R 130).
  const Case cases[] = {
      {"page 0: arrow-long thumb", Values(0, 99, 0, 0), 0, 130, 15, 6, 15, 15},
      {"half a page at the top", Values(0, 99, 50, 0), 0, 130, 15, 6, 50, 15},
      {"half a page at the end", Values(0, 99, 50, 50), 0, 130, 15, 6, 50, 65},
      {"position past the end is held at the end", Values(0, 99, 50, 500), 0, 130, 15, 6, 50, 65},
      {"position before nMin is held at the start", Values(10, 109, 50, -40), 0, 130, 15, 6, 50, 15},
      {"huge range: never below the minimum", Values(0, 100000000, 1, 0), 0, 130, 15, 6, 6, 15},
      {"huge range at its end", Values(0, 100000000, 1, 100000000), 0, 130, 15, 6, 6, 109},
      {"INT_MIN .. INT_MAX, half a page, in the middle", Values(INT_MIN, INT_MAX, 0x80000000u, 0), 0, 130, 15, 6, 50, 65},
      {"INT_MIN .. INT_MAX at the top", Values(INT_MIN, INT_MAX, 0x80000000u, INT_MIN), 0, 130, 15, 6, 50, 15},
      {"nMin > nMax: no thumb", Values(50, 10, 5, 20), 0, 130, 15, 6, 0, 15},
      {"huge page beyond the range: longer than the track", Values(0, 9, 0xFFFFFFFFu, 0), 0, 130, 15, 6, INT_MAX, 15},
      {"a bar of no length", Values(0, 99, 10, 40), 40, 40, 15, 6, 6, 55},
      {"a bar shorter than its arrows", Values(0, 99, 10, 40), 0, 20, 15, 6, 6, 15},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ThumbGeometry t = ComputeThumb(c.v, c.L, c.R, c.a, c.minThumb);
    EXPECT_EQ(t.length, c.length);
    EXPECT_EQ(t.start, c.start);
  }
}

TEST(ScrollGeometry, PartUnderAPoint) {
  SkinScrollBarInfo bar;
  bar.orientation = 0;
  bar.arrowLength = 15;
  bar.thickness = 15;
  bar.minThumbLength = 6;
  bar.values = Values(0, 99, 50, 0);  // thumb 15 .. 65 on a 130-pixel bar
  ScrollBarAxis axis = LayoutScrollBarAxis(bar, RECT{0, 200, 130, 215});
  struct Case {
    int along, across, part;
  } const cases[] = {
      {0, 207, kPartFirstArrow},   {14, 207, kPartFirstArrow},  {15, 207, kPartThumb},     {64, 207, kPartThumb},
      {65, 207, kPartPageAfter},   {114, 207, kPartPageAfter},  {115, 207, kPartSecondArrow}, {129, 207, kPartSecondArrow},
      {130, 207, kPartNone},       {50, 199, kPartNone},        {50, 215, kPartNone},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.along);
    EXPECT_EQ(HitTestScrollPart(bar, axis, c.along, c.across), c.part);
  }
  // Scrolled to the end the space before the thumb pages up.
  bar.values.nPos = 50;
  EXPECT_EQ(HitTestScrollPart(bar, axis, 20, 207), kPartPageBefore);
  EXPECT_EQ(HitTestScrollPart(bar, axis, 70, 207), kPartThumb);
  // A thumb that fills the track: arrows only.
  bar.values = Values(0, 99, 100, 0);
  EXPECT_EQ(HitTestScrollPart(bar, axis, 50, 207), kPartNone);
  EXPECT_EQ(HitTestScrollPart(bar, axis, 5, 207), kPartFirstArrow);
  // A 25-pixel bar: the arrows share it, 12 pixels each, the middle pixel
  // is nothing.
  ScrollBarAxis shortAxis = LayoutScrollBarAxis(bar, RECT{0, 200, 25, 215});
  bar.values = Values(0, 99, 10, 0);
  EXPECT_EQ(HitTestScrollPart(bar, shortAxis, 11, 207), kPartFirstArrow);
  EXPECT_EQ(HitTestScrollPart(bar, shortAxis, 12, 207), kPartNone);
  EXPECT_EQ(HitTestScrollPart(bar, shortAxis, 13, 207), kPartSecondArrow);
}

TEST(ScrollGeometry, InsertedButtonsShowOnlyBelowTheBarLessTwentyFour) {
  SkinScrollBarInfo bar;
  bar.orientation = 1;
  bar.arrowLength = 15;
  bar.thickness = 15;
  bar.buttonCount = 1;
  bar.button.placement = kButtonAtStart;
  bar.button.size = 80;
  struct Case {
    int length;
    bool shown;
  } const cases[] = {{104, false}, {105, true}, {300, true}, {20, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    ScrollBarAxis axis = LayoutScrollBarAxis(bar, RECT{0, 0, 15, c.length});
    EXPECT_EQ(axis.startShown, c.shown);
    EXPECT_EQ(axis.inner0, c.shown ? 80 : 0);
    EXPECT_EQ(axis.inner1, c.length);
    EXPECT_EQ(HitTestScrollPart(bar, axis, 5, 7), c.shown ? kPartButton : kPartFirstArrow);
  }
  // An end-side button is laid out from the end area's inner edge.
  bar.button.placement = kButtonAtEnd;
  bar.button.size = 30;
  ScrollBarAxis axis = LayoutScrollBarAxis(bar, RECT{0, 0, 15, 200});
  EXPECT_TRUE(axis.endShown);
  EXPECT_EQ(axis.inner1, 170);
  EXPECT_EQ(HitTestScrollPart(bar, axis, 185, 7), kPartButton);
  EXPECT_EQ(HitTestScrollPart(bar, axis, 160, 7), kPartSecondArrow);
}

TEST(ScrollGeometry, DraggedThumbPositions) {
  // Track of 100 between arrows at 15 and 115; thumb 50 long.
  SCROLLINFO v = Values(0, 99, 50, 0);
  EXPECT_EQ(ThumbDragPosition(v, 15, 0, 130, 15, 50), 0);
  EXPECT_EQ(ThumbDragPosition(v, 40, 0, 130, 15, 50), 25);
  EXPECT_EQ(ThumbDragPosition(v, 65, 0, 130, 15, 50), 50);
  // The whole 32-bit range does not overflow.
  SCROLLINFO wide = Values(INT_MIN, INT_MAX, 0x80000000u, 0);
  EXPECT_EQ(ThumbDragPosition(wide, 15, 0, 130, 15, 50), INT_MIN);
  EXPECT_EQ(ThumbDragPosition(wide, 65, 0, 130, 15, 50), 0);
  // No range: the pixel offset itself; no travel: the start.
  EXPECT_EQ(ThumbDragPosition(Values(0, 0, 0, 0), 20, 0, 130, 15, 50), 5);
  EXPECT_EQ(ThumbDragPosition(v, 15, 0, 80, 15, 50), 0);
}

TEST(ScrollGeometry, ValueLimits) {
  struct Case {
    const char* what;
    SCROLLINFO v;
    int64_t pos;
    int clamped;
  } const positions[] = {
      {"beyond the range: nMax - nPage + 1", Values(0, 99, 10, 0), 500, 90},
      {"page 0: nMax", Values(0, 99, 0, 0), 500, 99},
      {"page 1: nMax", Values(0, 99, 1, 0), 500, 99},
      {"below nMin", Values(10, 99, 10, 0), -5, 10},
      {"INT_MIN .. INT_MAX with a huge page", Values(INT_MIN, INT_MAX, 0xFFFFFFFFu, 0), INT_MAX, INT_MIN + 1},
      {"nMin > nMax", Values(50, 10, 0, 0), 30, 10},
  };
  for (const auto& c : positions) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ClampScrollPos(c.pos, c.v), c.clamped);
  }
  EXPECT_EQ(ClampScrollPage(500, Values(0, 99, 0, 0)), 100u);
  EXPECT_EQ(ClampScrollPage(50, Values(0, 99, 0, 0)), 50u);
  // The whole 32-bit range spans 2^32: a page is never cut to 0.
  EXPECT_EQ(ClampScrollPage(0xFFFFFFFFu, Values(INT_MIN, INT_MAX, 0, 0)), 0xFFFFFFFFu);
  // nMin > nMax compares unsigned: the page stays.
  EXPECT_EQ(ClampScrollPage(70, Values(50, 10, 0, 0)), 70u);
}

TEST(ScrollGeometry, SizeRuleAndSomethingToScroll) {
  SkinScrollBarInfo bar;
  bar.orientation = 1;
  bar.arrowLength = -2;
  bar.thickness = 15;
  EXPECT_EQ(ScrollArrowLength(bar), 2 * GetSystemMetrics(SM_CYVSCROLL));
  EXPECT_EQ(ScrollThickness(bar), 15);
  bar.orientation = 0;
  bar.thickness = -1;
  EXPECT_EQ(ScrollThickness(bar), GetSystemMetrics(SM_CYHSCROLL));
  EXPECT_TRUE(ScrollBarHasSomethingToScroll(Values(0, 99, 10, 0)));
  EXPECT_FALSE(ScrollBarHasSomethingToScroll(Values(0, 99, 100, 0)));
  EXPECT_FALSE(ScrollBarHasSomethingToScroll(Values(0, 0, 0, 0)));
  EXPECT_FALSE(ScrollBarHasSomethingToScroll(Values(50, 10, 0, 0)));
  EXPECT_FALSE(ScrollBarHasSomethingToScroll(Values(-10, 0, 0, 0)));
}

}  // namespace
