// Where pictures go in their slots: the draw modes' arithmetic.
#include <gtest/gtest.h>

#include "ui/print/print_geometry.h"
#include "ui/print/print_slots.h"

namespace {

TEST(PrintGeometry, DrawModes) {
  const struct {
    const char* name;
    int mode;
    PrintRect slot;
    int pw, ph;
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
    ASSERT_TRUE(FitPicture(c.mode, c.slot, c.pw, c.ph, c.crop[0], c.crop[1], c.crop[2], c.crop[3], c.fullWidth, &fit));
    EXPECT_EQ(fit.destination, c.destination);
    EXPECT_EQ(fit.source, c.source);
  }
}

TEST(PrintGeometry, TurnsAndNothingToDraw) {
  EXPECT_TRUE(NeedsQuarterTurn(5760, 8640, 3000, 2000));
  EXPECT_TRUE(NeedsQuarterTurn(8640, 5760, 2000, 3000));
  EXPECT_FALSE(NeedsQuarterTurn(5760, 8640, 2000, 3000));
  EXPECT_FALSE(NeedsQuarterTurn(4000, 4000, 3000, 2000));  // a square slot
  EXPECT_FALSE(NeedsQuarterTurn(5760, 8640, 2000, 2000));  // a square picture
  EXPECT_FALSE(NeedsQuarterTurn(5760, 0, 2000, 3000));
  PictureFit fit;
  const PrintRect slot = {0, 0, 1000, 1000};
  EXPECT_FALSE(FitPicture(Cropped, {0, 0, 0, 1000}, 10, 10, 0, 0, 0, 0, 10, &fit));
  EXPECT_FALSE(FitPicture(StretchFit, {0, 0, -5, 1000}, 10, 10, 0, 0, 0, 0, 10, &fit));
  EXPECT_FALSE(FitPicture(Stretch, slot, 0, 10, 0, 0, 0, 0, 10, &fit));
  EXPECT_FALSE(FitPicture(7, slot, 10, 10, 0, 0, 0, 0, 10, &fit));
  EXPECT_FALSE(FitPicture(Custom, slot, 100, 100, 0, 0, 1, 1, 1000, &fit));  // a crop that scales to nothing
}

}  // namespace
