// The page slot every print layout is made of, the draw modes that say how a
// picture fills its slot, the print modes of the workspace, and the length
// units of the panels and the templates file.
//
// Lengths are signed 32-bit twips (1/1440 inch) measured on the physical
// page from its top-left corner; a slot's x and y count from the printable
// origin (the page's left and top margins).
#pragma once

#include <cstdint>

#include "atl/atl_coll.h"

enum DrawMode : int32_t {
  CroppedRotated = 0,  // turned to the slot's orientation, cut to fill it
  CenterRotated = 1,   // turned the same way, fitted whole and centred
  Cropped = 2,         // not turned, cut to fill
  StretchFit = 3,      // not turned, fitted whole (up or down) and centred
  Stretch = 4,         // stretched to the slot, proportions lost
  Custom = 5,          // the slot's own angle and crop rectangle, fitted whole
};

enum PrintMode : int32_t { Smart = 0, ContactSheet = 1, Template = 2, None = 3 };

// One slot of a page: ten 32-bit integers, 40 bytes.
struct CPrintTemplateSlot {
  int32_t mode;
  int32_t x;
  int32_t y;
  int32_t width;
  int32_t height;
  int32_t angle;       // degrees, Custom only
  int32_t cropX;       // source rectangle in pixels of the picture's full size;
  int32_t cropY;       // width and height 0 mean the whole picture
  int32_t cropWidth;
  int32_t cropHeight;
};
static_assert(sizeof(CPrintTemplateSlot) == 40, "a slot is ten 32-bit integers");

// One template: the slots of a page, in order. Heap-allocated, owned by
// whoever holds the template list.
typedef ATL::CSimpleArray<CPrintTemplateSlot> CPrintTemplate;

// Measurement units: 0 inch, 1 centimetre, 2 millimetre. The factors are
// exact as written (566.93, not 1440 / 2.54).
enum PrintUnit : int32_t { kUnitInch = 0, kUnitCm = 1, kUnitMm = 2 };
inline constexpr double kTwipsPerUnit[3] = {1440.0, 566.93, 56.7};

inline double TwipsPerUnit(int unit) { return kTwipsPerUnit[unit >= 0 && unit < 3 ? unit : 0]; }

// A length typed or read in a unit as twips: truncated toward zero; values
// beyond the 32-bit range (a hostile file or field) are held at its ends,
// and a value that is no number is 0.
int32_t TwipsFromUnits(double value, int unit);
