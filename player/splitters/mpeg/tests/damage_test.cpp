// Damaged MPEG files: seeded mutations of the fixtures (cuts, flipped
// bytes, PES and section lengths set to 0 and all ones, adaptation fields
// longer than a packet, lost sync bytes) opened, seeked and demultiplexed
// on the test's thread by the MPEG and MPEG audio splitters. Nothing may
// crash, hang or allocate without bound. QM_MPEG_DAMAGE_ROUNDS raises the
// rounds per file for a longer run by hand.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "mpa_splitter.h"
#include "mpeg_test_support.h"

using namespace mpegtest;

namespace {

using Bytes = std::vector<BYTE>;

Bytes Mutate(const Bytes& good, std::mt19937& rng) {
  Bytes b = good;
  auto at = [&](size_t room) { return b.size() > room ? size_t(rng() % (b.size() - room)) : 0; };
  // A start code or sync byte near a random place: where lengths live.
  auto mark = [&](bool ts) {
    size_t i = at(8);
    for (size_t n = 0; n < 4096 && i + 8 < b.size(); ++n, ++i)
      if (ts ? b[i] == 0x47 : (b[i] == 0 && b[i + 1] == 0 && b[i + 2] == 1)) return i;
    return at(8);
  };
  const int edits = 1 + int(rng() % 4);
  for (int e = 0; e < edits && b.size() > 16; ++e) {
    switch (rng() % 6) {
      case 0: b.resize(8 + rng() % (b.size() - 8)); break;
      case 1: b[at(1)] ^= BYTE(1u << (rng() % 8)); break;
      case 2: {  // a PES or section length of 0 or all ones
        const size_t i = mark(false) + 4;
        if (i + 2 <= b.size()) b[i] = b[i + 1] = rng() % 2 ? 0xFF : 0x00;
        break;
      }
      case 3: {  // an adaptation field longer than the packet
        const size_t i = mark(true);
        if (i + 5 <= b.size()) b[i + 3] |= 0x20, b[i + 4] = BYTE(184 + rng() % 72);
        break;
      }
      case 4: b[mark(true)] = 0x46; break;  // lost sync
      case 5: {
        const size_t i = at(4);
        const uint32_t v = rng();
        memcpy(&b[i], &v, 4);
        break;
      }
    }
  }
  return b;
}

class OpenMpa : public CMpaSplitterFilter {
 public:
  OpenMpa() : CMpaSplitterFilter(nullptr, &hr_) {}
  using CMpaSplitterFilter::CreateOutputPins;
  using CMpaSplitterFilter::InitDemux;
  using CMpaSplitterFilter::RunDemuxLoop;
  using CMpaSplitterFilter::SeekDemux;

 private:
  HRESULT hr_ = S_OK;
};

template <class S>
void Exercise(const Bytes& bytes) {
  MemoryReader reader(bytes);
  S s;
  if (FAILED(s.CreateOutputPins(&reader)) || !s.InitDemux()) return;
  for (REFERENCE_TIME t : {REFERENCE_TIME(0), REFERENCE_TIME(15000000), REFERENCE_TIME(INT64_MAX / 4)}) {
    s.SeekDemux(t);
    s.RunDemuxLoop();
  }
}

}  // namespace

TEST(MpegDamageTest, MutatedFixturesNeverCrashOrHang) {
  int rounds = 20;
  if (const char* env = getenv("QM_MPEG_DAMAGE_ROUNDS")) rounds = std::max(1, atoi(env));
  const char* mpeg[] = {"mpeg1.mpg", "svcd.mpg", "ac3.vob", "lpcm.vob", "avcaud.vob", "mpeg2.ts",
                        "h264.ts",   "bd.m2ts",  "programs.ts", "pes.mpg", "pva.pva", "ps2.pss"};
  const char* audio[] = {"mp2.mp2", "cbr.mp3", "padded.mp3", "adts.aac"};
  std::mt19937 rng(4711);
  for (const char* file : mpeg) {
    SCOPED_TRACE(file);
    const Bytes good = ReadFile(file);
    ASSERT_FALSE(good.empty());
    for (int r = 0; r < rounds; ++r) Exercise<OpenSplitter>(Mutate(good, rng));
  }
  for (const char* file : audio) {
    SCOPED_TRACE(file);
    const Bytes good = ReadFile(file);
    ASSERT_FALSE(good.empty());
    for (int r = 0; r < rounds * 2; ++r) Exercise<OpenMpa>(Mutate(good, rng));
  }
}
