// Damaged FLV files: seeded mutations of the fixtures (cuts, flipped bytes,
// tag sizes and previous-tag sizes set to 0 or all ones, tag types swapped)
// opened, seeked and demultiplexed on the test's thread; and targeted
// fields (tag times at the top, sizes past the end, the metadata's duration
// huge or not a number) of files from ffmpeg and GStreamer through whole
// graphs. Nothing may crash, hang or allocate without bound. QM_FLV_DAMAGE_ROUNDS raises the rounds per
// file for a longer run by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>

#include "com_env.h"
#include "flv_test_support.h"
#include "graph_damage.h"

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

namespace {

class FlvGraphDamage : public dshowtest::ComTest {};

std::vector<playertest::FieldEdit> TargetedEdits(const Bytes& file) {
  std::vector<playertest::FieldEdit> edits;
  // The tags: after the 9-byte header and the first previous-tag size, each
  // a type, a 24-bit size, a 24-bit time with its top byte, a stream id.
  std::vector<size_t> tags;
  for (size_t at = 13; at + 11 <= file.size() && tags.size() < 10000;) {
    tags.push_back(at);
    at += 11 + (size_t(file[at + 1]) << 16 | size_t(file[at + 2]) << 8 | file[at + 3]) + 4;
  }
  for (size_t k : {size_t(1), tags.size() / 2, tags.size() - 1}) {
    if (k >= tags.size()) continue;
    const std::string tag = "tag " + std::to_string(k);
    playertest::AddEdit(edits, file, tag + " time at the top", tags[k] + 4, Bytes{0xFF, 0xFF, 0xFF, 0x7F});
    playertest::AddEdit(edits, file, tag + " time all ones", tags[k] + 4, Bytes{0xFF, 0xFF, 0xFF, 0xFF});
    playertest::AddEdit(edits, file, tag + " size past the end", tags[k] + 1, Bytes{0xFF, 0xFF, 0xFF});
  }
  for (size_t at : playertest::FindTag(file, "duration")) {
    playertest::AddEdit(edits, file, "duration huge", at + 9, Bytes{0x7F, 0xEF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
    playertest::AddEdit(edits, file, "duration not a number", at + 9, Bytes{0x7F, 0xF8, 0, 0, 0, 0, 0, 0});
  }
  return edits;
}

}  // namespace

TEST_F(FlvGraphDamage, TargetedFieldsThroughWholeGraphsNeverCrashOrHang) {
  qmtest::TempDir dir;
  for (const char* name : {"flv1_mp3.flv", "gst_h264_mp3.flv"}) {
    SCOPED_TRACE(name);
    const Bytes good = ReadFile(name);
    ASSERT_FALSE(good.empty());
    playertest::ExpectDamagedGraphsEnd(good, TargetedEdits(good), dir.File(L"damaged.flv"),
                                       playertest::MakeFilter<CFLVSourceFilter>);
  }
}
