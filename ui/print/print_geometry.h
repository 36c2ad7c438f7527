// Where a picture goes in its slot: the arithmetic of the draw modes, apart
// from any device context. Page lengths are twips with y growing downwards;
// source lengths are pixels of the picture being drawn (after any turn).
// Divisions are in doubles and offsets truncated toward zero.
#pragma once

#include <cstdint>

#include "ui/print/print_slots.h"

struct PrintRect {
  int32_t x, y, width, height;
  bool operator==(const PrintRect&) const = default;
};

struct PictureFit {
  PrintRect destination;  // on the page
  PrintRect source;       // in the picture
};

// The rotated modes turn a picture by a quarter when it lies otherwise than
// its slot (one landscape, the other portrait; squares never turn).
bool NeedsQuarterTurn(int32_t slotWidth, int32_t slotHeight, int32_t pictureWidth, int32_t pictureHeight);

// The fit of a pw x ph picture into the slot for a draw mode. For Custom the
// crop rectangle is in full-size pixels and fullWidth is the full-size width
// of the picture as drawn (turned when it is turned): the rectangle is scaled
// by pw / fullWidth so it fits a picture decoded smaller. False when there is
// nothing to draw (an empty slot or picture or crop, a mode without picture).
bool FitPicture(int32_t mode, const PrintRect& slot, int32_t pw, int32_t ph, int32_t cropX, int32_t cropY,
                int32_t cropWidth, int32_t cropHeight, int32_t fullWidth, PictureFit* fit);

// The least share of its full size (at most 1) a fullWidth x fullHeight
// picture can be decoded at and still give each printer pixel (at dpiX x
// dpiY) of its place in the slot a pixel of its own, for the slot's mode,
// angle and crop; the slot's position does not matter. 1 when it cannot be
// told (nothing to draw, a Custom angle off the quarters, no resolution).
double PrinterDecodeScale(const CPrintTemplateSlot& slot, int32_t fullWidth, int32_t fullHeight, int32_t dpiX,
                          int32_t dpiY);
