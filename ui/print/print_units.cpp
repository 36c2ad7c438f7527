/*
 * Converts lengths to whole twips, rounding towards zero; NaN gives 0 and overflow stops at the
 * int32_t limits.
 */
#include "ui/print/print_slots.h"

#include <climits>
#include <cmath>

int32_t TwipsFromUnits(double value, int unit) {
  double twips = std::trunc(value * TwipsPerUnit(unit));
  if (std::isnan(twips)) return 0;
  if (twips >= double(INT32_MAX)) return INT32_MAX;
  if (twips <= double(INT32_MIN)) return INT32_MIN;
  return int32_t(twips);
}
