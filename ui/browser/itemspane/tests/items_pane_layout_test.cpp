// The items pane's geometry as tables: buttons and decorations by their
// alignments, the icon, edit and frame rectangles, and where the history
// list opens near the monitor's bottom.
#include <gtest/gtest.h>

#include "ui/browser/itemspane/items_pane_layout.h"

namespace {
// RECT has no comparison of its own, so the four sides are compared one by one.
bool Same(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
::testing::AssertionResult IsRect(const RECT& got, const RECT& want) {
  if (Same(got, want)) return ::testing::AssertionSuccess();
  // Prints both rectangles, so a failing table row shows which side is off.
  return ::testing::AssertionFailure() << "got (" << got.left << "," << got.top << "," << got.right << ","
                                       << got.bottom << ") want (" << want.left << "," << want.top << ","
                                       << want.right << "," << want.bottom << ")";
}
}  // namespace

TEST(ItemsPaneLayout, ButtonsFollowTheirAlignments) {
  // Header 0..400 x 0..28 (the pane's width, the background's height), a
  // button image of 20 x 18.
  RECT header = ItemsPaneHeaderRect(RECT{0, 0, 400, 300}, 28);
  ASSERT_TRUE(IsRect(header, RECT{0, 0, 400, 28}));
  // The button is 20 x 18. From the right, left is 400 - 56 = 344 and right 364. In the middle,
  // top is (28 - 18) / 2 = 5 whatever y says. From the bottom, top is 28 - 20 = 8, so y measures
  // to the button's top and not to its lower edge.
  struct Case {
    const char* what;
    int x, y, align, valign;
    RECT want;
  } cases[] = {
      {"from the left, no vertical alignment", 10, 2, 1, 0, {10, 2, 30, 20}},
      {"centre counts as left", 10, 2, 2, 0, {10, 2, 30, 20}},
      {"from the right edge", 56, 2, 3, 0, {344, 2, 364, 20}},
      {"top alignment keeps y", 56, 3, 3, 4, {344, 3, 364, 21}},
      {"middle ignores y", 56, 7, 3, 5, {344, 5, 364, 23}},
      {"bottom measures y up from the bottom", 10, 20, 1, 6, {10, 8, 30, 26}},
  };
  for (const Case& c : cases) {
    CSkinButtonInfo info;
    info.x = c.x;
    info.y = c.y;
    info.align = c.align;
    info.valign = c.valign;
    EXPECT_TRUE(IsRect(ItemsPaneButtonRect(header, info, 20, 18), c.want)) << c.what;
  }
}

TEST(ItemsPaneLayout, DecorationsFollowTheirAlignments) {
  RECT header = {0, 0, 400, 28};
  // The source lies away from the sheet's origin, so a result that used its position and not just
  // its size would show. Centred across gives (400 - 64) / 2 = 168, from the right 400 - 70 = 330,
  // centred down (28 - 10) / 2 = 9, and from the bottom 28 - 12 = 16.
  struct Case {
    const char* what;
    int x, y, align, valign;
    RECT want;
  } cases[] = {
      // Source 64 x 10 at (100, 50) in the sheet.
      {"at x and y", 5, 3, 0, 3, {5, 3, 69, 13}},
      {"centred across", 5, 3, 1, 3, {168, 3, 232, 13}},
      {"from the right", 70, 3, 2, 3, {330, 3, 394, 13}},
      {"centred down", 5, 3, 0, 4, {5, 9, 69, 19}},
      {"from the bottom", 5, 12, 0, 5, {5, 16, 69, 26}},
  };
  for (const Case& c : cases) {
    CSkinImageInfo info;
    info.rect = RECT{100, 50, 164, 60};
    info.x = c.x;
    info.y = c.y;
    info.align = c.align;
    info.valign = c.valign;
    EXPECT_TRUE(IsRect(ItemsPaneDecorationRect(header, info), c.want)) << c.what;
  }
}

TEST(ItemsPaneLayout, IconEditAndFrame) {
  RECT header = {0, 0, 400, 28};
  // An odd leftover rounds down: (28 - 16) / 2 = 6, (27 - 16) / 2 = 5.
  EXPECT_TRUE(IsRect(ItemsPaneIconRect(header, 16, 16), RECT{12, 6, 28, 22}));
  EXPECT_TRUE(IsRect(ItemsPaneIconRect(RECT{0, 0, 400, 27}, 16, 16), RECT{12, 5, 28, 21}));
  RECT dropDown = {378, 2, 398, 24};
  // The edit: from 32 to the drop-down button, 22 - 4 = 18 high, centred.
  EXPECT_TRUE(IsRect(ItemsPaneEditRect(header, dropDown, 22), RECT{32, 5, 378, 23}));
  // Side edges count by width, top and bottom edges by height: left 12 - 3 = 9, top 6 - 2 = 4,
  // right 398 + 5 / 2 = 400, bottom 22 + 4 = 26.
  CSkinBkgndPos frame;
  frame.leftEdge = RECT{0, 0, 3, 10};
  frame.topEdge = RECT{0, 0, 10, 2};
  frame.rightEdge = RECT{0, 0, 5, 10};
  frame.bottomEdge = RECT{0, 0, 10, 4};
  // Half the right edge past the button, rounded down.
  EXPECT_TRUE(IsRect(ItemsPaneFrameRect(RECT{12, 6, 28, 22}, dropDown, frame), RECT{9, 4, 400, 26}));
  // Left is 12 - 2 = 10, top 22 + 1 = 23, right 398 + 2 = 400, bottom 23 + 300 = 323.
  EXPECT_TRUE(IsRect(ItemsPaneDropDownRect(RECT{12, 6, 28, 22}, dropDown, 300), RECT{10, 23, 400, 323}));
}

TEST(ItemsPaneLayout, TheHistoryOpensAboveOnlyWhenItDoesNotFitBelowAndFitsAbove) {
  RECT monitor = {0, 0, 1024, 768};
  // A list at 700 to 800 passes 768, and its top 700 exceeds its height 100, so it moves up by 100
  // + 22 to 578. One at 90 to 800 is 710 high, more than its top, and stays.
  struct Case {
    const char* what;
    RECT list;
    RECT want;
  } cases[] = {
      {"fits below", {10, 600, 300, 700}, {10, 600, 300, 700}},
      {"ends on the monitor's bottom", {10, 668, 300, 768}, {10, 668, 300, 768}},
      {"reaches below: up by its height and the button's", {10, 700, 300, 800}, {10, 578, 300, 678}},
      {"reaches below with no room above stays", {10, 90, 300, 800}, {10, 90, 300, 800}},
      {"an empty list never moves", {10, 760, 300, 760}, {10, 760, 300, 760}},
  };
  for (const Case& c : cases) EXPECT_TRUE(IsRect(ItemsPaneFitDropDown(c.list, monitor, 22), c.want)) << c.what;
}
