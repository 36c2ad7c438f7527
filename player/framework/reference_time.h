// Arithmetic on reference times (signed 64-bit counts of 100 ns) that come
// from files: a damaged or hostile file can put a time anywhere in the
// range, so sums, differences and scaled times saturate instead of
// wrapping. Results stay above Packet::NoTime (the most negative value),
// so a time never turns into "no time".
#pragma once

#include <cstdint>

namespace reftime {

constexpr int64_t kLowest = INT64_MIN + 1;
constexpr int64_t kHighest = INT64_MAX;

inline int64_t Add(int64_t a, int64_t b) {
  int64_t sum = 0;
  if (__builtin_add_overflow(a, b, &sum)) return b > 0 ? kHighest : kLowest;
  return sum < kLowest ? kLowest : sum;
}

inline int64_t Sub(int64_t a, int64_t b) {
  int64_t difference = 0;
  if (__builtin_sub_overflow(a, b, &difference)) return b < 0 ? kHighest : kLowest;
  return difference < kLowest ? kLowest : difference;
}

// A time scaled in floating point (a playback rate, a unit conversion),
// clamped to the range; NaN gives 0.
inline int64_t FromDouble(double t) {
  if (!(t == t)) return 0;
  if (t >= 9.2233720368547748e18) return kHighest;
  if (t <= -9.2233720368547748e18) return kLowest;
  return int64_t(t);
}

}  // namespace reftime
