// Damaged FLV files: seeded mutations of the fixtures (cuts, flipped bytes,
// tag sizes and previous-tag sizes set to 0 or all ones, tag types swapped)
// opened, seeked and demultiplexed on the test's thread. Nothing may crash,
// hang or allocate without bound. QM_FLV_DAMAGE_ROUNDS raises the rounds per
// file for a longer run by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>

#include "flv_test_support.h"

using namespace flvtest;

namespace {

using Bytes = std::vector<BYTE>;

// The start of a tag header (type 8 or 9 with the previous size before it)
// near a random place; any place when none is found.
size_t TagNear(const Bytes& b, std::mt19937& rng) {
  size_t i = b.size() > 16 ? size_t(rng() % (b.size() - 16)) : 0;
  for (size_t n = 0; n < 65536 && i + 16 < b.size(); ++n, ++i)
    if ((b[i] == 8 || b[i] == 9) && b[i + 8] == 0 && b[i + 9] == 0 && b[i + 10] == 0) return i;
  return b.size() > 16 ? size_t(rng() % (b.size() - 16)) : 0;
}

Bytes Mutate(const Bytes& good, std::mt19937& rng) {
  Bytes b = good;
  const int edits = 1 + int(rng() % 4);
  for (int e = 0; e < edits && b.size() > 24; ++e) {
    const size_t tag = std::max<size_t>(TagNear(b, rng), 4);
    const BYTE fill = rng() % 2 ? 0xFF : 0x00;
    switch (rng() % 6) {
      case 0: b.resize(9 + rng() % (b.size() - 9)); break;
      case 1: b[rng() % b.size()] ^= BYTE(1u << (rng() % 8)); break;
      case 2: b[tag + 1] = b[tag + 2] = b[tag + 3] = fill; break;  // the data size
      case 3: b[tag - 4] = b[tag - 3] = b[tag - 2] = b[tag - 1] = fill; break;  // the previous size
      case 4: b[tag] ^= 1; break;  // audio for video and back
      case 5: b[tag + 11] = BYTE(rng()); break;  // the audio or video header byte
    }
  }
  return b;
}

void Exercise(const Bytes& bytes) {
  MemoryReader reader(bytes);
  OpenFlv s;
  if (FAILED(s.CreateOutputPins(&reader)) || !s.InitDemux()) return;
  for (REFERENCE_TIME t : {REFERENCE_TIME(0), REFERENCE_TIME(9000000), REFERENCE_TIME(INT64_MAX / 4)}) {
    s.SeekDemux(t);
    s.RunDemuxLoop();
  }
}

}  // namespace

TEST(FlvDamageTest, MutatedFixturesNeverCrashOrHang) {
  int rounds = 30;
  if (const char* env = getenv("QM_FLV_DAMAGE_ROUNDS")) rounds = std::max(1, atoi(env));
  std::mt19937 rng(4242);
  for (const char* file : {"flv1_mp3.flv", "flv1_nelly.flv", "nelly8k.flv", "adpcm.flv", "pcm_u8.flv",
                           "h264_mp3.flv", "h264_aac.flv", "noflags.flv", "long.flv"}) {
    SCOPED_TRACE(file);
    const Bytes good = ReadFile(file);
    ASSERT_FALSE(good.empty());
    for (int r = 0; r < rounds; ++r) Exercise(Mutate(good, rng));
  }
}
