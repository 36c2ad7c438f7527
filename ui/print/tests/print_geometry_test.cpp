// Where pictures go in their slots: the draw modes' arithmetic.
#include <gtest/gtest.h>

#include "ui/print/print_geometry.h"
#include "ui/print/print_slots.h"

namespace {

// Cropping 3000 x 2000 for the 5760 x 8640 slot needs 2000 * 5760 / 8640 = 1333.3 columns,
// expected as 1334, with (3000 - 1334) / 2 = 833 cut on the left. Stretch to fit of 100 x 100 in
// 4000 x 2000 is limited by the height to 2000 x 2000, so x is 10 + (4000 - 2000) / 2 = 1010.
TEST(PrintGeometry, DrawModes) {
  const struct {
    const char* name;
    int mode;
    PrintRect slot;
    int pw, ph;
    // The crop is left, top, width, height in pixels of the full-size picture, while pw and ph are
    // the decoded size. The factor pw / fullWidth joins them: 1000 / 4000 turns the crop 400, 200,
    // 2000, 2000 into the source 100, 50, 500, 500.
    int crop[4], fullWidth;
    PrintRect destination, source;
  } kCases[] = {
      {"cropped 3000 x 2000 in a 4 x 6 inch portrait slot", Cropped, {100, 200, 5760, 8640}, 3000, 2000,
       {0, 0, 0, 0}, 3000, {100, 200, 5760, 8640}, {833, 0, 1334, 2000}},
      {"turned 2000 x 3000 fills it exactly", CroppedRotated, {0, 0, 5760, 8640}, 2000, 3000, {0, 0, 0, 0}, 2000,
       {0, 0, 5760, 8640}, {0, 0, 2000, 3000}},
      {"portrait picture in a landscape slot cut top and bottom", Cropped, {0, 0, 4000, 2000}, 1000, 1000,
       {0, 0, 0, 0}, 1000, {0, 0, 4000, 2000}, {0, 250, 1000, 500}},
      {"stretch to fit: full width, centred vertically", StretchFit, {0, 0, 4000, 4000}, 2000, 1000, {0, 0, 0, 0},
       2000, {0, 1000, 4000, 2000}, {0, 0, 2000, 1000}},
      {"stretch to fit: small pictures grow, centred across", StretchFit, {10, 10, 4000, 2000}, 100, 100,
       {0, 0, 0, 0}, 100, {1010, 10, 2000, 2000}, {0, 0, 100, 100}},
      {"centred whole", CenterRotated, {0, 0, 5760, 8640}, 2000, 2000, {0, 0, 0, 0}, 2000,
       {0, 1440, 5760, 5760}, {0, 0, 2000, 2000}},
      {"stretched, proportions lost", Stretch, {5, 6, 700, 800}, 30, 20, {0, 0, 0, 0}, 30, {5, 6, 700, 800},
       {0, 0, 30, 20}},
      {"custom without crop: whole, centred", Custom, {0, 0, 4000, 4000}, 400, 200, {0, 0, 0, 0}, 400,
       {0, 1000, 4000, 2000}, {0, 0, 400, 200}},
      {"custom crop in full-size pixels on a picture decoded at a quarter", Custom, {0, 0, 4000, 4000}, 1000, 500,
       {400, 200, 2000, 2000}, 4000, {0, 0, 4000, 4000}, {100, 50, 500, 500}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    PictureFit fit;
    // Stops the test on a refusal, because the checks below read fit.
    ASSERT_TRUE(FitPicture(c.mode, c.slot, c.pw, c.ph, c.crop[0], c.crop[1], c.crop[2], c.crop[3], c.fullWidth, &fit));
    EXPECT_EQ(fit.destination, c.destination);
    EXPECT_EQ(fit.source, c.source);
  }
}

// A turn is wanted only when one of slot and picture is upright and the other lies on its side.
TEST(PrintGeometry, TurnsAndNothingToDraw) {
  EXPECT_TRUE(NeedsQuarterTurn(5760, 8640, 3000, 2000));
  EXPECT_TRUE(NeedsQuarterTurn(8640, 5760, 2000, 3000));
  EXPECT_FALSE(NeedsQuarterTurn(5760, 8640, 2000, 3000));
  EXPECT_FALSE(NeedsQuarterTurn(4000, 4000, 3000, 2000));  // a square slot
  EXPECT_FALSE(NeedsQuarterTurn(5760, 8640, 2000, 2000));  // a square picture
  // By its numbers 5760 x 0 lies on its side and the picture is upright, so only a check for an
  // empty slot gives false here.
  EXPECT_FALSE(NeedsQuarterTurn(5760, 0, 2000, 3000));
  PictureFit fit;
  const PrintRect slot = {0, 0, 1000, 1000};
  EXPECT_FALSE(FitPicture(Cropped, {0, 0, 0, 1000}, 10, 10, 0, 0, 0, 0, 10, &fit));
  EXPECT_FALSE(FitPicture(StretchFit, {0, 0, -5, 1000}, 10, 10, 0, 0, 0, 0, 10, &fit));
  EXPECT_FALSE(FitPicture(Stretch, slot, 0, 10, 0, 0, 0, 0, 10, &fit));
  // Slot and picture are both valid, so the mode number alone must cause the refusal.
  EXPECT_FALSE(FitPicture(7, slot, 10, 10, 0, 0, 0, 0, 10, &fit));
  // 1 * 100 / 1000 is a tenth of a pixel each way.
  EXPECT_FALSE(FitPicture(Custom, slot, 100, 100, 0, 0, 1, 1, 1000, &fit));  // a crop that scales to nothing
}

}  // namespace

// The share of its full size a picture is decoded at for printing: enough
// for a pixel at each printer pixel of the part drawn (one more for the
// smaller decode's rounding), never more than the whole.
TEST(PrintGeometry, PrinterDecodeScale) {
  // For parts drawn at quarter angles the expected scale is the larger of (printer pixels + 1) /
  // picture pixels across and down, at most 1. In the first case 1440 twips are 300 pixels at 300
  // dpi, so 4000 x 3000 needs 301 / 4000 = 0.07525 across and 226 / 3000 = 0.07533 down. Other
  // angles, an empty slot or no resolution ask for the full picture.
  const struct {
    const char* name;
    CPrintTemplateSlot slot;  // mode, x, y, width, height, angle, crop
    int fullWidth, fullHeight, dpiX, dpiY;
    double scale;
  } kCases[] = {
      {"fitted whole in an inch: 300 x 225 printer pixels", {StretchFit, 99, 99, 1440, 1440}, 4000, 3000, 300, 300,
       226.0 / 3000},
      {"cut to fill an inch: the middle 3000 x 3000", {Cropped, 0, 0, 1440, 1440}, 4000, 3000, 300, 300,
       301.0 / 3000},
      {"cut, not turned, in a 4 x 6 portrait slot: 2000 x 3000", {Cropped, 0, 0, 5760, 8640}, 4000, 3000, 300, 300,
       1201.0 / 2000},
      {"turned first, then cut: 2668 x 4000", {CroppedRotated, 0, 0, 5760, 8640}, 4000, 3000, 300, 300,
       1801.0 / 4000},
      {"turned and centred whole: 1200 x 1600 printer pixels", {CenterRotated, 0, 0, 5760, 8640}, 4000, 3000, 300,
       300, 1201.0 / 3000},
      {"stretched: the wider of the two shares", {Stretch, 0, 0, 2880, 720}, 4000, 3000, 300, 300, 601.0 / 4000},
      {"printer pixels wider than tall", {StretchFit, 0, 0, 1440, 1440}, 4000, 3000, 600, 300, 601.0 / 4000},
      {"custom crop on the picture turned a quarter", {Custom, 0, 0, 1440, 1440, 90, 0, 0, 1000, 500}, 4000, 3000,
       300, 300, 151.0 / 500},
      {"custom whole, turned a quarter, in a 2 x 1 inch slot", {Custom, 0, 0, 2880, 1440, 270}, 4000, 3000, 300, 300,
       226.0 / 3000},
      {"custom whole, turned half way round", {Custom, 0, 0, 2880, 1440, 180}, 4000, 3000, 300, 300, 301.0 / 3000},
      {"a small picture is needed whole", {StretchFit, 0, 0, 1440, 1440}, 200, 100, 300, 300, 1.0},
      {"a custom angle off the quarters", {Custom, 0, 0, 1440, 1440, 45}, 4000, 3000, 300, 300, 1.0},
      {"nothing to draw", {Cropped, 0, 0, 0, 1440}, 4000, 3000, 300, 300, 1.0},
      {"no printer resolution", {Cropped, 0, 0, 1440, 1440}, 4000, 3000, 0, 300, 1.0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // The shares across and down can differ by less than 0.0001, so a loose tolerance would not
    // tell which one was used.
    EXPECT_NEAR(PrinterDecodeScale(c.slot, c.fullWidth, c.fullHeight, c.dpiX, c.dpiY), c.scale, 1e-9);
  }
}
