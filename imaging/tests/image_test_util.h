// Helpers of the image library's tests: fixtures, and pictures as plain RGB.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "imaging/codec_factory.h"
#include "imaging/imaging.h"
#include "support/fixture_checks.h"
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
// Decodes through Decoder::Load and counts the DecodeRows reports it makes:
// a damaged height must not have millions of unread rows reported one by one.
CImage* LoadCountingRowReports(Decoder& decoder, const std::wstring& path, int* rowReports);
// The decoder the format table names for the file name's extension, or null.
std::unique_ptr<Decoder> DecoderFor(const std::wstring& name);
inline std::unique_ptr<Decoder> DecoderFor(const std::string& name) { return DecoderFor(qmtest::Widen(name)); }

}  // namespace imtest

// Ends the test as failed when the fixture was not made.
#define ASSERT_IMAGING_FIXTURE(name) ASSERT_FIXTURE("imaging", name)
