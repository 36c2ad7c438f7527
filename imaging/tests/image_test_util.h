// Helpers of the image library's tests: fixtures, and pictures as plain RGB.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "imaging/imaging.h"
#include "support/qmtest.h"

namespace imtest {

inline std::wstring Fixture(const std::string& name) { return qmtest::FixturePath("imaging", name); }
std::vector<uint8_t> FixtureBytes(const std::string& name);
// 8-bit RGB of every pixel, top row first (palette pictures through their palette).
std::vector<uint8_t> ToRgb(const CImage* image);
// Alpha of every pixel of a 32-bit image, top row first.
std::vector<uint8_t> Alpha(const CImage* image);
// The index of the first differing pixel, or -1.
long FirstDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int channels);
// Decodes through Decoder::Load into a fresh image (owned by the caller).
CImage* Load(Decoder& decoder, const std::wstring& path);

}  // namespace imtest

#define SKIP_WITHOUT_FIXTURE(name) \
  if (!qmtest::HaveFixture("imaging", name)) GTEST_SKIP() << "fixture " << name << " not made"
