// Damaged copies of a good picture file for the never-crash loops: every
// prefix (byte by byte at first, then in steps) and randomly mutated copies,
// the early mutations kept inside the header.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <vector>

namespace imtest {

struct DamageOptions {
  size_t prefixSteps;  // prefixes past exactPrefix come in good.size() / prefixSteps steps
  size_t exactPrefix;  // prefixes shorter than this are tried byte by byte
  int mutations;       // mutated copies
};

inline void ForEachDamagedCopy(const std::vector<uint8_t>& good, const DamageOptions& options, std::mt19937& random,
                               const std::function<void(const std::vector<uint8_t>&)>& attempt) {
  size_t step = std::max<size_t>(1, good.size() / options.prefixSteps);
  for (size_t len = 1; len < good.size(); len += (len < options.exactPrefix ? 1 : step))
    attempt(std::vector<uint8_t>(good.begin(), good.begin() + len));
  for (int m = 0; m < options.mutations; ++m) {
    std::vector<uint8_t> bytes = good;
    int changes = 1 + int(random() % 4);
    for (int k = 0; k < changes; ++k) {
      size_t at = random() % (m % 2 ? bytes.size() : std::min<size_t>(bytes.size(), 64));
      bytes[at] = uint8_t(random() % 3 == 0 ? 0xFF : random());
    }
    attempt(bytes);
  }
}

}  // namespace imtest
