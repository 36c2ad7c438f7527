// The items view's geometry without a window: cells and columns in the four
// modes, list blocks with group headers, positions and the hit-test table.
#include <gtest/gtest.h>

#include <map>

#include "ui/browser/itemsview/items_layout.h"

namespace {

struct FakeItems : CItemsLayoutItems {
  std::map<int, uint32_t> sizes;
  std::map<int, RECT> labels;
  uint32_t SizeWord(int index) override { return sizes.count(index) ? sizes[index] : 0; }
  RECT LabelRect(int index) override { return labels.count(index) ? labels[index] : RECT{}; }
};

// A thumbnails layout as the view sets it up: box 100, frame edges 4, line
// height 16 with labels, spacing 5 across and a line down, margins 5, gap 30.
CItemsLayout Thumbnails(int clientWidth, std::vector<int> counts) {
  CItemsLayout l;
  l.mode = IVM_THUMBNAILS;
  l.style = IVS_LABELS | IVS_GROUPS;
  l.counts = std::move(counts);
  l.boxWidth = l.boxHeight = 100;
  l.selection = {4, 4, 4, 4};
  l.lineHeight = 16;
  l.hSpacing = 5;
  l.vSpacing = 16;
  l.marginLeft = l.marginTop = l.marginRight = l.marginBottom = 5;
  l.gap = 30;
  l.groupHeaderHeight = 20;
  l.firstGroupedList = 1;
  l.clientWidth = clientWidth;
  l.clientHeight = 300;
  l.CalcItemSize();
  return l;
}

TEST(ItemsLayoutTest, CellsAndColumnsByMode) {
  CItemsLayout t = Thumbnails(400, {3});
  EXPECT_EQ(108, t.cellImageWidth);
  EXPECT_EQ(109, t.cellImageHeight);  // the label adds one pixel to the image part
  EXPECT_EQ(18, t.labelHeight);
  EXPECT_EQ(108, t.cellWidth);
  EXPECT_EQ(127, t.cellHeight);

  struct Case {
    int clientWidth;
    int columns;
  } cases[] = {
      {400, 3},  // 390 / 113 = 3, four would need 447
      {457, 4},  // exactly four cells and three spacings: no trailing spacing needed
      {456, 3},
      {50, 1},   // narrower than one cell: still one column
      {0, 1},
  };
  for (const Case& c : cases) {
    CItemsLayout l = Thumbnails(c.clientWidth, {3});
    EXPECT_EQ(c.columns, l.columns) << c.clientWidth;
  }

  CItemsLayout tiles = Thumbnails(800, {3});
  tiles.mode = IVM_TILES;
  tiles.hSpacing = 10;
  tiles.CalcItemSize();
  EXPECT_EQ(258, tiles.cellWidth);  // the image part and a 150-pixel text area
  EXPECT_EQ(108, tiles.cellHeight);
  EXPECT_EQ(2, tiles.columns);      // a third tile would need 794 of 790
  CItemsLayout rows = Thumbnails(400, {3});
  rows.mode = IVM_DETAILS;
  rows.cellImageHeight = 18;
  rows.CalcItemSize();
  EXPECT_EQ(390, rows.cellWidth);
  EXPECT_EQ(390, rows.boxWidth);
  EXPECT_EQ(18, rows.cellHeight);
  EXPECT_EQ(1, rows.columns);

  CItemsLayout strip = Thumbnails(400, {7, 2});
  strip.style |= IVS_HORIZONTAL;
  strip.CalcItemSize();
  EXPECT_EQ(7, strip.columns);  // one row per list: the first list's count
}

TEST(ItemsLayoutTest, BlocksPositionsAndExtentWithGroupHeadersFromTheSecondList) {
  // Lists of 3, 0 and 5 items, three columns; headers from list 1 on.
  CItemsLayout l = Thumbnails(400, {3, 0, 5});
  ASSERT_EQ(3, l.columns);
  EXPECT_EQ(1 * 143 + 30, l.CollectionHeight(0));      // one row, no header, the gap
  EXPECT_EQ(20 + 30, l.CollectionHeight(1));           // an empty list still has its header band
  EXPECT_EQ(20 + 2 * 143, l.CollectionHeight(2));      // the last list has no gap
  EXPECT_EQ(5 + 173 + 50 + 306 + 5, l.GetContentExtent());

  struct Case {
    int index, x, y, list;
  } cases[] = {
      {0, 5, 5, 0}, {2, 5 + 2 * 113, 5, 0}, {3, 5, 5 + 173 + 50 + 20, 2}, {6, 5, 248 + 143, 2}, {7, 118, 391, 2},
  };
  for (const Case& c : cases) {
    int x = 0, y = 0, list = -1;
    ASSERT_TRUE(l.GetItemPosition(c.index, &x, &y, &list)) << c.index;
    EXPECT_EQ(c.x, x) << c.index;
    EXPECT_EQ(c.y, y) << c.index;
    EXPECT_EQ(c.list, list) << c.index;
  }
  int x, y;
  EXPECT_FALSE(l.GetItemPosition(8, &x, &y));
  EXPECT_FALSE(l.GetItemPosition(-1, &x, &y));

  CItemsLayout details = l;
  details.mode = IVM_DETAILS;
  details.detailsHeaderHeight = 20;
  details.cellImageHeight = 18;
  details.CalcItemSize();
  ASSERT_TRUE(details.GetItemPosition(0, &x, &y));
  EXPECT_EQ(25, y);  // below the column header and the top margin
}

TEST(ItemsLayoutTest, HitTestTable) {
  CItemsLayout l = Thumbnails(400, {3, 0, 5});
  FakeItems items;
  for (int i = 0; i < 8; i++) items.sizes[i] = 100u << 16 | 100u;  // thumbnails fill the box
  items.labels[1] = {113 + 20, 5 + 109, 113 + 90, 5 + 127};
  const RECT none = {};
  const RECT expanded = {5, 120, 113, 200};  // item 0's full label over the spacing and the next header
  struct Case {
    const char* what;
    int x, y;
    bool expandedLabel;
    uint32_t flags;
    int item, list;
  } cases[] = {
      {"thumbnail of item 0", 59, 59, false, 0, 0, 0},
      {"frame edge outside the picture", 6, 6, false, 0, -1, -1},
      {"label of item 1", 150, 120, false, kHitLabel, 1, 0},
      {"spacing between two cells", 115, 50, false, 0, -1, -1},
      {"spacing under a row", 50, 140, false, 0, -1, -1},
      {"gap between two lists", 50, 160, false, 0, -1, -1},
      {"empty list's header", 50, 185, false, kHitLabel | kHitGroupHeader, -1, 1},
      {"header band left of the margin", 2, 185, false, kHitLabel, -1, 1},
      {"third list's first item", 59, 248 + 54, false, 0, 3, 2},
      {"the expanded label comes first", 50, 185, true, kHitLabel, 0, 0},
      {"below everything", 50, 900, false, 0, -1, -1},
  };
  for (const Case& c : cases) {
    ItemsHitTest hit;
    hit.contentCoordinates = true;
    hit.x = c.x;
    hit.y = c.y;
    l.HitTest(hit, 0, 0, 0, c.expandedLabel ? expanded : none, items);
    EXPECT_EQ(c.flags, hit.flags) << c.what;
    EXPECT_EQ(c.item, hit.item) << c.what;
    EXPECT_EQ(c.list, hit.list) << c.what;
  }

  // Window coordinates take the scroll position; whole cells reach into the spacing.
  ItemsHitTest scrolled;
  scrolled.x = 59;
  scrolled.y = 59 - 40;
  l.HitTest(scrolled, 0, 40, -1, none, items);
  EXPECT_EQ(0, scrolled.item);
  ItemsHitTest whole;
  whole.flags = kHitWholeCell;
  whole.contentCoordinates = true;
  whole.x = 5 + 108 + 8 + 2;  // in the spacing after cell 0, inside cell 0 grown by the spacing
  whole.y = 59;
  l.HitTest(whole, 0, 0, -1, none, items);
  EXPECT_EQ(0, whole.item);
}

TEST(ItemsLayoutTest, DetailsHeaderAndRowsHitInWindowCoordinates) {
  CItemsLayout l = Thumbnails(400, {4});
  l.mode = IVM_DETAILS;
  l.style = IVS_GROUPS;
  l.detailsHeaderHeight = 20;
  l.cellImageHeight = 18;
  l.marginLeft = 4;
  l.marginTop = 2;
  l.vSpacing = l.hSpacing = 0;
  l.labelHeight = 0;
  l.columnRights = {200, 280, 396};
  l.CalcItemSize();
  FakeItems items;
  items.labels[2] = {22, 22 + 36, 150, 22 + 54};
  struct Case {
    int x, y, scroll;
    uint32_t flags;
    int item, list;
  } cases[] = {
      {10, 5, 0, kHitColumnHeader, -1, 0},
      {250, 5, 0, kHitColumnHeader, -1, 1},
      {300, 5, 400, kHitColumnHeader, -1, 2},  // the header stays on top while scrolled
      {2, 22 + 40, 0, 0, 2, 0},                 // the row from the window's left edge to the name's end
      {170, 22 + 40, 0, 0, -1, -1},             // right of the name
  };
  for (const Case& c : cases) {
    ItemsHitTest hit;
    hit.x = c.x;
    hit.y = c.y;
    l.HitTest(hit, 0, c.scroll, -1, RECT{}, items);
    EXPECT_EQ(c.flags, hit.flags) << c.x << "," << c.y;
    EXPECT_EQ(c.item, hit.item) << c.x << "," << c.y;
    EXPECT_EQ(c.list, hit.list) << c.x << "," << c.y;
  }
}

TEST(ItemsLayoutTest, ThumbnailRectsAndFittingAll) {
  CItemsLayout l = Thumbnails(400, {3});
  RECT portrait = l.FitThumbnailRect(50, 100);
  EXPECT_EQ((RECT{25, 0, 75, 100}).left, portrait.left);
  EXPECT_EQ(75, portrait.right);
  EXPECT_EQ(0, portrait.top);
  RECT big = l.FitThumbnailRect(400, 200);  // shrunk, centred vertically
  EXPECT_EQ(0, big.left);
  EXPECT_EQ(100, big.right);
  EXPECT_EQ(25, big.top);
  EXPECT_EQ(75, big.bottom);
  RECT small = l.FitThumbnailRect(40, 30);  // never enlarged
  EXPECT_EQ(30, small.left);
  EXPECT_EQ(70, small.right);
  l.mode = IVM_DETAILS;
  RECT row = l.FitThumbnailRect(400, 200);
  EXPECT_EQ(0, row.left);
  EXPECT_EQ(0, row.top);

  // Fit-all: 6 items in 300 x 200 shrink until they fit...
  CItemsLayout fit = Thumbnails(300, {6});
  fit.style |= IVS_FITALL;
  fit.clientHeight = 200;
  fit.FitAllThumbnails(70, 70);
  fit.CalcItemSize();
  EXPECT_LE(fit.GetContentExtent() - 200 - 1, 0);
  EXPECT_LE(fit.boxWidth, 70);
  // ...but never below 60-pixel cells with labels, even when they still do not fit.
  CItemsLayout tight = Thumbnails(300, {500});
  tight.style |= IVS_FITALL;
  tight.clientHeight = 200;
  tight.FitAllThumbnails(70, 70);
  tight.CalcItemSize();
  EXPECT_GE(tight.cellWidth, 59);
  EXPECT_GT(tight.GetContentExtent(), 200);
}

}  // namespace
