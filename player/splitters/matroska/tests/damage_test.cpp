// Damaged copies of every fixture through the reader core, walked the way
// the splitter walks a file (open, cue building, every block parsed whole
// and decoded, chapter lookups): cuts at many lengths, byte flips, sizes
// set to 0, all ones and "unknown", element IDs damaged inside Clusters.
// Never a crash, a hang or an allocation past what the file holds.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>

#include "matroska_fixtures.h"
#include "damage_walk.h"
#include "support/qmtest.h"

using matroskadamage::WalkEverything;

namespace {

std::vector<uint8_t> ReadFixture(const std::string& name) {
  std::wstring path = matroskatest::Fixture(name);
  std::ifstream in(std::string(path.begin(), path.end()), std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

TEST(MatroskaDamageTest, DamagedFilesNeverCrash) {
  const char* files[] = {"h264_aac.mkv", "subs.mkv", "vorbis_xiph.mkv", "mp3_ebml.mkv", "ac3_fixed.mkv",
                         "zlib.mkv",     "stripped.mkv", "live.mkv", "nocues.mkv"};
  std::mt19937 random(20261214);
  for (const char* name : files) {
    SCOPED_TRACE(name);
    std::vector<uint8_t> original = ReadFixture(name);
    ASSERT_FALSE(original.empty()) << "fixture missing";
    EXPECT_GT(WalkEverything(original), 5);
    // Cuts.
    for (size_t length = 0; length < original.size(); length += 1 + length / 3 + random() % 97)
      WalkEverything(std::vector<uint8_t>(original.begin(), original.begin() + ptrdiff_t(length)));
    // Mutations, 150 per file.
    for (int round = 0; round < 150; ++round) {
      std::vector<uint8_t> bytes = matroskadamage::Damaged(original, round, random);
      WalkEverything(std::move(bytes));
    }
  }
}

}  // namespace
