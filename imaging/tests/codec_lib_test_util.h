// Helpers of the tests of the codecs over the codec libraries.
#pragma once

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "image_test_util.h"

namespace codectest {

// Largest per-channel difference of two equally long pictures; 256 when the lengths differ.
inline int MaxDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  if (a.size() != b.size()) return 256;
  int worst = 0;
  for (size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
  return worst;
}

// Mean per-channel difference (lossy round trips).
inline double MeanDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  if (a.size() != b.size() || a.empty()) return 256;
  double sum = 0;
  for (size_t i = 0; i < a.size(); ++i) sum += std::abs(int(a[i]) - int(b[i]));
  return sum / double(a.size());
}

// The palette index (or grey) of every pixel of an 8-bit image, top row first.
inline std::vector<uint8_t> Indices(const CImage* image) {
  std::vector<uint8_t> v;
  for (int32_t y = 0; y < image->height; ++y) {
    const uint8_t* row = image->GetScanLine(y, true);
    v.insert(v.end(), row, row + image->width);
  }
  return v;
}

// Grey channel of an RGB picture (its red byte).
inline std::vector<uint8_t> FirstOfThree(const std::vector<uint8_t>& rgb) {
  std::vector<uint8_t> v;
  for (size_t i = 0; i < rgb.size(); i += 3) v.push_back(rgb[i]);
  return v;
}

// Progress reports of a decode, recorded by Record.
struct Report {
  int32_t state, first, count;
  bool operator==(const Report& o) const { return state == o.state && first == o.first && count == o.count; }
};
std::vector<Report>& Reports();
void Record(CImage*, int32_t state, int32_t first, int32_t count);

// Decodes a fixture with a fresh decoder of type D (owned image).
template <class D>
CImage* LoadFixture(const std::string& name, D* decoder = nullptr) {
  D local;
  return imtest::Load(decoder ? *decoder : local, imtest::Fixture(name));
}

}  // namespace codectest
