// The layout engine on a letter page with 360-twip margins (printable area
// 11520 x 15120): every cell position, the orientation best fit chooses,
// contact-sheet grids with and without captions, positions and pages.
#include <climits>
#include <vector>

#include <gtest/gtest.h>

#include "ui/print/print_layout.h"

namespace {

// Place and size in twips from the printable area's corner, not the page's. The default equality
// lets a whole vector of cells be compared at once.
struct Cell {
  int x, y, width, height;
  bool operator==(const Cell&) const = default;
};

// Leaves out the draw mode, angle and crop of the slots, which WorkedTables checks separately.
std::vector<Cell> CellsOf(const CPrintLayout& layout) {
  std::vector<Cell> cells;
  for (int i = 0; i < layout.m_slots.GetSize(); i++) {
    const CPrintTemplateSlot& s = layout.m_slots[i];
    cells.push_back({s.x, s.y, s.width, s.height});
  }
  return cells;
}

// Sets only the page and its margins. Tests that set no m_bestFit or m_drawMode rest on the
// defaults of a new CPrintLayout.
void SetLetter(CPrintLayout& layout, int margin = 360) {
  layout.m_pageWidth = 12240;
  layout.m_pageHeight = 15840;
  layout.m_marginLeft = layout.m_marginTop = layout.m_marginRight = layout.m_marginBottom = margin;
}

struct LayoutCase {
  const char* name;
  PrintMode mode;
  int width, height, spacingHorz, spacingVert;
  bool bestFit, captions;
  int picturesPerPage;  // in: fixed grid; out: contact sheet
  int printableWidth;   // 0: the letter page's
  std::vector<Cell> cells;
  int count;  // best fit: the count; contact sheet: pictures per page
  // Tells whether the main block is turned, not whether any cell is: 4R has a turned cell below
  // its upright one and still expects false.
  bool reversed;
};

// Upright wallet: (11520 + 144) / 3744 gives 3 across and (15120 + 144) / 5184 gives 2 down; the
// 4752 twips left below take one row of 2 turned cells, 8 in all. Turned throughout, 2 across and
// 4 down also make 8, and the tie stays upright. For 5R, upright gives 1 and turned gives 2, so it
// is reversed.
const LayoutCase kLayouts[] = {
    {"wallet best fit, tie kept upright", Smart, 3600, 5040, 144, 144, true, false, 1, 0,
     {{0, 0, 3600, 5040}, {3744, 0, 3600, 5040}, {7488, 0, 3600, 5040},
      {0, 5184, 3600, 5040}, {3744, 5184, 3600, 5040}, {7488, 5184, 3600, 5040},
      {0, 10368, 5040, 3600}, {5184, 10368, 5040, 3600}}, 8, false},
    {"3R: 4 upright against 2 turned", Smart, 5040, 7200, 144, 144, true, false, 1, 0,
     {{0, 0, 5040, 7200}, {5184, 0, 5040, 7200}, {0, 7344, 5040, 7200}, {5184, 7344, 5040, 7200}}, 4, false},
    {"4R: 2 both ways, one turned below", Smart, 5760, 8640, 144, 144, true, false, 1, 0,
     {{0, 0, 5760, 8640}, {0, 8784, 8640, 5760}}, 2, false},
    {"5R: reversed, two turned cells", Smart, 7200, 10080, 144, 144, true, false, 1, 0,
     {{0, 0, 10080, 7200}, {0, 7344, 10080, 7200}}, 2, true},
    {"8R: once upright", Smart, 11520, 14400, 144, 144, true, false, 1, 0, {{0, 0, 11520, 14400}}, 1, false},
    {"full page", Smart, 0, 0, 144, 144, true, false, 1, 0, {{0, 0, 11520, 15120}}, 0, false},
    {"fixed grid of 9 in 2 columns runs past the bottom", Smart, 5040, 7200, 144, 144, false, false, 9, 0,
     {{0, 0, 5040, 7200}, {5184, 0, 5040, 7200}, {0, 7344, 5040, 7200}, {5184, 7344, 5040, 7200},
      {0, 14688, 5040, 7200}, {5184, 14688, 5040, 7200}, {0, 22032, 5040, 7200}, {5184, 22032, 5040, 7200},
      {0, 29376, 5040, 7200}}, 0, false},
    {"fixed grid with zero width and spacing: one column", Smart, 0, 100, 0, 0, false, false, 2, 0,
     {{0, 0, 0, 100}, {0, 100, 0, 100}}, 0, false},
    {"best fit of a zero-width custom size: nothing", Smart, 0, 5000, 144, 144, true, false, 1, 0, {}, 0, false},
    {"contact sheet 4608 twips wide holds 3 columns", ContactSheet, 1440, 1440, 144, 144, false, false, 0, 4608,
     {}, 3 * 9, false},
    {"... and 2 with captions", ContactSheet, 1440, 1440, 144, 720, false, true, 0, 4608, {}, 2 * 7, false},
    {"contact sheet of zero height: no cells", ContactSheet, 1440, 0, 144, 144, false, false, 0, 0, {}, 0, false},
};

TEST(PrintLayout, WorkedTables) {
  for (const LayoutCase& c : kLayouts) {
    SCOPED_TRACE(c.name);
    CPrintLayout layout;
    SetLetter(layout);
    // Moves the right margin to get the wanted width: 12240 - 360 - 4608 = 7272.
    if (c.printableWidth) layout.m_marginRight = layout.m_pageWidth - layout.m_marginLeft - c.printableWidth;
    layout.m_printMode = c.mode;
    layout.m_imageWidth = c.width;
    layout.m_imageHeight = c.height;
    layout.m_spacingHorz = c.spacingHorz;
    layout.m_spacingVert = c.spacingVert;
    layout.m_bestFit = c.bestFit;
    layout.m_showCaptions = c.captions;
    layout.m_picturesPerPage = c.picturesPerPage;
    layout.m_drawMode = Cropped;
    layout.RecalcSlots();
    // Contact sheets have no cell list in the table. m_picturesPerPage is a result here, not an
    // input, and the slots must be StretchFit although m_drawMode is Cropped.
    if (c.mode == ContactSheet) {
      EXPECT_EQ(layout.m_picturesPerPage, c.count);
      EXPECT_EQ(layout.m_slots.GetSize(), c.count);
      for (int i = 0; i < layout.m_slots.GetSize(); i++) EXPECT_EQ(layout.m_slots[i].mode, StretchFit);
      continue;
    }
    EXPECT_EQ(CellsOf(layout), c.cells);
    for (int i = 0; i < layout.m_slots.GetSize(); i++) {
      EXPECT_EQ(layout.m_slots[i].mode, Cropped);
      EXPECT_EQ(layout.m_slots[i].angle | layout.m_slots[i].cropWidth, 0);
    }
    // A zero width, as for the full page or the empty custom size, is left out.
    if (c.bestFit && c.width) {
      // Starts as the opposite of the expected value, so a call that never writes it fails.
      bool reversed = !c.reversed;
      EXPECT_EQ(layout.LayoutBestFit(true, &reversed), c.count);
      EXPECT_EQ(reversed, c.reversed);
    }
  }
}

TEST(PrintLayout, ContactSheetOfInchThumbnails) {
  CPrintLayout layout;
  SetLetter(layout);
  EXPECT_EQ(layout.GetPrintableWidth(), 11520);
  EXPECT_EQ(layout.GetPrintableHeight(), 15120);
  layout.m_printMode = ContactSheet;
  layout.m_imageWidth = layout.m_imageHeight = 1440;
  layout.m_spacingHorz = layout.m_spacingVert = 144;
  layout.RecalcSlots();
  // (11520 + 144) / 1584 gives 7 columns and (15120 + 144) / 1584 gives 9 rows. An ASSERT, because
  // slot 62 is read below.
  ASSERT_EQ(layout.m_picturesPerPage, 63);
  // With 7 columns, slot 8 is the second cell of the second row, and slot 62 is column 62 % 7 = 6,
  // row 62 / 7 = 8.
  EXPECT_EQ((Cell{layout.m_slots[8].x, layout.m_slots[8].y, 1440, 1440}), (Cell{1584, 1584, 1440, 1440}));
  EXPECT_EQ(layout.m_slots[62].x, 6 * 1584);
  EXPECT_EQ(layout.m_slots[62].y, 8 * 1584);

  layout.m_showCaptions = true;
  layout.m_spacingVert = 144 + 576;  // the caption line
  layout.RecalcSlots();
  // Rows are now 1440 + 720 = 2160 apart: (15120 + 720) / 2160 gives 7 rows of 7.
  EXPECT_EQ(layout.m_picturesPerPage, 49);
  EXPECT_EQ(layout.m_slots[7].y, 2160);

  // 100 pictures: 3 pages of 49; none: no page at all.
  for (int i = 0; i < 100; i++) layout.m_printItems.AddFile(L"C:\\p.jpg", -1);
  EXPECT_EQ(layout.GetPositionCount(), 100);
  EXPECT_EQ(layout.GetPageCount(), 3);
  layout.m_printItems.RemoveAll();
  EXPECT_EQ(layout.GetPageCount(), 0);
}

TEST(PrintLayout, CopiesPositionsAndPages) {
  CPrintLayout layout;
  SetLetter(layout);
  layout.m_printMode = Smart;
  layout.m_imageWidth = 5760;
  layout.m_imageHeight = 8640;
  layout.m_spacingHorz = layout.m_spacingVert = 144;
  layout.RecalcSlots();
  ASSERT_EQ(layout.m_slots.GetSize(), 2);
  EXPECT_EQ(layout.GetPageCount(), 0);  // no positions
  layout.m_printItems.AddFile(L"C:\\a.jpg", -1);
  layout.m_printItems.AddFile(L"C:\\b.jpg", -1);
  // Positions are the sum of the copies: 3 + 1 = 4, on 2 slots a page.
  layout.m_printItems.copies[0] = 3;
  EXPECT_EQ(layout.GetPositionCount(), 4);
  EXPECT_EQ(layout.GetPageCount(), 2);
  // Page 2 shows positions 2 and 3: the third copy of a, the only copy of b.
  EXPECT_EQ(layout.GetItemIndex(2), 0);
  EXPECT_EQ(layout.GetItemIndex(3), 1);
  EXPECT_EQ(layout.GetItemIndex(4), -1);

  // The other modes count each item once, and one page for templates.
  layout.m_printMode = ContactSheet;
  EXPECT_EQ(layout.GetPositionCount(), 2);
  EXPECT_EQ(layout.GetItemIndex(1), 1);
  layout.m_printMode = Template;
  EXPECT_EQ(layout.GetPageCount(), 1);

  // Full page: one position a page.
  layout.m_printMode = Smart;
  layout.m_imageWidth = layout.m_imageHeight = 0;
  // The slots still hold the two 4R cells until this runs; with one slot, the 4 positions take 4
  // pages.
  layout.RecalcSlots();
  EXPECT_EQ(layout.GetPageCount(), 4);
}

// The expected counts follow (length + gap) / (size + gap), as the last cell needs no gap after
// it: 4608 gives 4752 / 1584 = 3, 4607 only 2. A divisor of zero or less gives 0. INT_MAX +
// INT_MAX does not fit an int, so the sums need a wider type.
TEST(PrintLayout, FitCount) {
  const struct {
    int length, size, gap, fits;
  } kCases[] = {
      {4608, 1440, 144, 3}, {4607, 1440, 144, 2}, {1440, 1440, 144, 1}, {1439, 1440, 144, 0},
      {0, 0, 144, 1},       {-1, 1440, 144, 0},   {11520, 0, 0, 0},     {11520, 144, -144, 0},
      {11520, 100, -300, 0}, {INT_MAX, 1, 0, INT_MAX}, {INT_MAX, 2, INT_MAX, 1}, {INT_MAX, INT_MAX, INT_MAX, 1},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(CPrintLayout::FitCount(c.length, c.size, c.gap), c.fits) << c.length << " " << c.size << " " << c.gap;
  }
}

// Margins from a hostile template or panel: a printable area far larger than
// the page, or negative, never divides by zero, overflows or asks for
// billions of cells.
TEST(PrintLayout, HostileMarginsAndSizes) {
  // A margin of -100000 makes the area 212240 x 215840 twips, some 45 billion cells of 1 x 1.
  // INT_MIN and INT_MAX push the margin arithmetic itself beyond an int.
  const struct {
    int margin, width, height, spacing;
    PrintMode mode;
    bool bestFit;
  } kCases[] = {
      {-100000, 1, 1, 0, ContactSheet, false}, {-100000, 1, 1, 0, Smart, true},
      {INT_MIN, 1, 1, 0, ContactSheet, false}, {INT_MAX, 1440, 1440, 144, ContactSheet, false},
      {INT_MAX, 1440, 1440, 144, Smart, true}, {360, -5000, 3000, 144, Smart, true},
      {360, INT_MAX, INT_MAX, INT_MAX, Smart, true},
  };
  for (const auto& c : kCases) {
    CPrintLayout layout;
    SetLetter(layout, c.margin);
    layout.m_printMode = c.mode;
    layout.m_bestFit = c.bestFit;
    layout.m_imageWidth = c.width;
    layout.m_imageHeight = c.height;
    layout.m_spacingHorz = layout.m_spacingVert = c.spacing;
    layout.RecalcSlots();
    EXPECT_LE(layout.m_slots.GetSize(), kMaxSlotsPerPage);
    EXPECT_LE(layout.m_picturesPerPage, kMaxSlotsPerPage);
    EXPECT_GE(layout.GetPageCount(), 0);
  }
}

// 1 cm is 566.93 twips and expects 566, so the fraction is dropped. 100 mm expects 5670 where 10
// cm expects 5669: the two metric units use different factors. Values beyond an int stop at its
// limits, and 0.0 / 0.0, not a number, gives 0.
TEST(PrintLayout, UnitsAndPhotoSizes) {
  const struct {
    double value;
    int unit, twips;
  } kCases[] = {{1, kUnitCm, 566},       {2.54, kUnitCm, 1440},        {0.01, kUnitMm, 0},
                {10, kUnitCm, 5669},     {100, kUnitMm, 5670},         {-1.5, kUnitInch, -2160},
                {1e300, kUnitInch, INT_MAX}, {-1e300, kUnitMm, INT_MIN}, {0.0 / 0.0, kUnitCm, 0}};
  for (const auto& c : kCases) EXPECT_EQ(TwipsFromUnits(c.value, c.unit), c.twips) << c.value;
  // Indexed by unit, size, then 0 for the width and 1 for the height, in twips: 5760 is 4 inches.
  EXPECT_EQ(PrintSizeTable[kUnitInch][3][0], 5760);
  EXPECT_EQ(PrintSizeTable[kUnitMm][5][1], 14173);
  for (int unit = 0; unit < 3; unit++) {
    // Entry 0 is left out; the others must be upright, narrower than tall.
    for (int i = 1; i < kPrintSizeCount; i++) EXPECT_LT(PrintSizeTable[unit][i][0], PrintSizeTable[unit][i][1]);
  }
}

}  // namespace
