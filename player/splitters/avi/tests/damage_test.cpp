// Damaged AVI files: seeded mutations of every fixture (cuts, flipped
// bytes, sizes set to 0 and all ones, damaged chunk ids) opened, rescanned,
// seeked and demultiplexed on the test's thread. Nothing may crash, hang or
// allocate without bound. QM_AVI_DAMAGE_ROUNDS raises the rounds per file
// for a longer run by hand.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "avi_test_support.h"
#include "field_mutator.h"
#include "support/fixture_checks.h"

using namespace avitest;

namespace {

std::vector<BYTE> Mutate(const std::vector<BYTE>& good, std::mt19937& rng) {
  // Chunk ids and sizes sit at the starts of 4-byte fields more often than not.
  auto field = [](const std::vector<BYTE>& bytes, std::mt19937& rng) {
    return playertest::RandomOffset(bytes, rng, 4) & ~size_t(rng() % 2 ? 3 : 0);
  };
  // Damaged ids: "00dc" becomes "0!dc", "LIST" another list.
  static const char* const ids[8] = {"LIST", "RIFF", "movi", "idx1", "indx", "strf", "99dc", "0!wb"};
  return playertest::MutateFields(good, rng, field, ids);
}

void Exercise(const std::vector<BYTE>& bytes) {
  MemoryReader reader(bytes);
  OpenSplitter s;
  if (FAILED(s.CreateOutputPins(&reader))) return;
  if (!s.InitDemux()) return;
  UINT count = 0;
  s.GetKeyFrameCount(count);
  for (REFERENCE_TIME at : {REFERENCE_TIME(0), REFERENCE_TIME(10000000), REFERENCE_TIME(INT64_MAX / 2)}) {
    s.SeekDemux(at);
    s.RunDemuxLoop();
  }
  LONGLONG frame = 0;
  s.SetTimeFormat(&TIME_FORMAT_FRAME);
  s.ConvertTimeFormat(&frame, &TIME_FORMAT_FRAME, 10000000, &TIME_FORMAT_MEDIA_TIME);
}

}  // namespace

TEST(AviDamage, MutatedFixturesNeverCrashOrHang) {
  int rounds = 150;
  if (const char* more = getenv("QM_AVI_DAMAGE_ROUNDS")) rounds = std::max(rounds, atoi(more));
  const char* files[] = {"mpeg4_mp3.avi", "mpeg4_mp3vbr.avi", "mjpeg_pcm.avi", "raw_ac3.avi", "absolute.avi",
                         "opendml.avi",   "superonly.avi",    "noindex.avi",   "text.avi",    "amv.amv"};
  for (const char* name : files) {
    if (!qmtest::FixtureMade(kFixtureLibrary, name)) continue;
    SCOPED_TRACE(name);
    const std::vector<BYTE> good = ReadFile(name);
    ASSERT_GT(good.size(), 1000u);
    Exercise(good);
    std::mt19937 rng(12345);
    for (int i = 0; i < rounds; ++i) Exercise(Mutate(good, rng));
    // Every cut length near the headers, where the walk is most fragile.
    for (size_t cut = 8; cut < std::min<size_t>(good.size(), 600); cut += 7)
      Exercise(std::vector<BYTE>(good.begin(), good.begin() + cut));
  }
}
