/*
 * Works out which part of a picture is drawn and where in its slot it lands, and how small the
 * picture may be decoded for a printer. FitPicture picks the rule for the draw mode and leaves the
 * proportions to Centre, which shrinks the destination, or Cut, which shrinks the source.
 * PrinterDecodeScale runs the same fit at full size and compares the two rectangles. Nothing is
 * kept between calls.
 */
#include "ui/print/print_geometry.h"

#include <algorithm>
#include <cmath>


namespace {

int32_t Trunc(double value) { return int32_t(std::trunc(value)); }

// Whole and centred: the fit of CenterRotated and Custom.
PrintRect Centre(const PrintRect& slot, double sw, double sh) {
  // The larger ratio limits the size. A 400 x 200 picture in a 200 x 200 slot gives a = 2 and b =
  // 1, so dy = (200 - 100) / 2 = 50 and the result is 200 x 100. The divisors must not be zero,
  // which FitPicture checks first.
  double a = sw / slot.width, b = sh / slot.height;
  int32_t dx = 0, dy = 0;
  if (b < a) {
    dy = Trunc((slot.height - slot.width * sh / sw) / 2);
  } else if (b > a) {
    dx = Trunc((slot.width - slot.height * sw / sh) / 2);
  }
  return {slot.x + dx, slot.y + dy, slot.width - 2 * dx, slot.height - 2 * dy};
}

// Cut to fill: the middle of the picture with the slot's proportions.
PrintRect Cut(const PrintRect& slot, int32_t pw, int32_t ph) {
  // A 300 x 200 picture in a square slot gives a > b, so cx = (300 - 200) / 2 = 50 and the source
  // is the middle 200 x 200.
  double a = double(pw) / slot.width, b = double(ph) / slot.height;
  int32_t cx = 0, cy = 0;
  if (b < a) {
    cx = Trunc((pw - double(ph) * slot.width / slot.height) / 2);
  } else if (b > a) {
    cy = Trunc((ph - double(pw) * slot.height / slot.width) / 2);
  }
  return {cx, cy, pw - 2 * cx, ph - 2 * cy};
}

}  // namespace

bool NeedsQuarterTurn(int32_t slotWidth, int32_t slotHeight, int32_t pictureWidth, int32_t pictureHeight) {
  if (slotHeight == 0 || pictureHeight == 0) return false;
  double slot = double(slotWidth) / slotHeight, picture = double(pictureWidth) / pictureHeight;
  return (slot < 1 && picture > 1) || (slot > 1 && picture < 1);
}

bool FitPicture(int32_t mode, const PrintRect& slot, int32_t pw, int32_t ph, int32_t cropX, int32_t cropY,
                int32_t cropWidth, int32_t cropHeight, int32_t fullWidth, PictureFit* fit) {
  // Template files can give empty or negative slots: they show nothing.
  if (slot.width <= 0 || slot.height <= 0 || pw <= 0 || ph <= 0) return false;
  const PrintRect whole = {0, 0, pw, ph};
  switch (mode) {
    case CenterRotated:
      *fit = {Centre(slot, pw, ph), whole};
      return true;
    case CroppedRotated:
    case Cropped:
      *fit = {slot, Cut(slot, pw, ph)};
      return true;
    case StretchFit: {
      double a = double(slot.width) / pw, b = double(slot.height) / ph;
      int32_t w = slot.width, h = slot.height, dx = 0, dy = 0;
      // The size is truncated before the rest is halved, unlike in Centre: 300 x 200 in a 100 x
      // 100 slot gives h = 66 and dy = 17, where Centre gives 68 and 16.
      if (b > a) {
        h = Trunc(a * ph);
        dy = (slot.height - h) / 2;
      } else if (b < a) {
        w = Trunc(b * pw);
        dx = (slot.width - w) / 2;
      }
      *fit = {{slot.x + dx, slot.y + dy, w, h}, whole};
      return true;
    }
    case Stretch:
      *fit = {slot, whole};
      return true;
    case Custom: {
      PrintRect source = {cropX, cropY, pw, ph};
      if (cropWidth != 0 && cropHeight != 0) {
        double s = fullWidth > 0 ? double(pw) / fullWidth : 1.0;
        source = {Trunc(cropX * s), Trunc(cropY * s), Trunc(cropWidth * s), Trunc(cropHeight * s)};
      }
      // Scaling can truncate a small crop to nothing: 3 pixels at s = 0.25 become 0.
      if (source.width <= 0 || source.height <= 0) return false;
      *fit = {Centre(slot, source.width, source.height), source};
      return true;
    }
    default:
      return false;
  }
}

double PrinterDecodeScale(const CPrintTemplateSlot& slot, int32_t fullWidth, int32_t fullHeight, int32_t dpiX,
                          int32_t dpiY) {
  if (dpiX <= 0 || dpiY <= 0 || (slot.mode == Custom && slot.angle % 90 != 0)) return 1.0;
  int32_t pw = fullWidth, ph = fullHeight;
  bool turned = false;
  if (slot.mode == Custom) {
    turned = (slot.angle / 90) % 2 != 0;  // the crop is on the turned picture
  } else if (slot.mode == CenterRotated || slot.mode == CroppedRotated) {
    turned = NeedsQuarterTurn(slot.width, slot.height, pw, ph);
  }
  if (turned) std::swap(pw, ph);
  PictureFit fit;
  if (!FitPicture(slot.mode, {0, 0, slot.width, slot.height}, pw, ph, slot.cropX, slot.cropY, slot.cropWidth,
                  slot.cropHeight, pw, &fit)) {
    return 1.0;
  }
  // One printer pixel more on each side: the smaller decode's own rounding
  // of the part drawn must not leave it a pixel short.
  double across = (std::abs(double(fit.destination.width)) * dpiX / 1440 + 1) / fit.source.width;
  double down = (std::abs(double(fit.destination.height)) * dpiY / 1440 + 1) / fit.source.height;
  // One scale serves both axes, so the more demanding one wins. A 3010 x 3010 picture stretched
  // over 1440 x 1440 twips (one inch) at 300 dpi needs (300 + 1) / 3010 = 0.1.
  return std::min(1.0, std::max(across, down));
}
