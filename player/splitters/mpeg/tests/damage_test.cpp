// Damaged MPEG files: seeded mutations of the fixtures (cuts, flipped
// bytes, PES and section lengths set to 0 and all ones, adaptation fields
// longer than a packet, lost sync bytes) opened, seeked and demultiplexed
// on the test's thread by the MPEG and MPEG audio splitters; and targeted
// fields (PTS and SCR at the top and at 0, PES lengths of all ones) of
// files from ffmpeg, GStreamer and mjpegtools through whole graphs. Nothing
// may crash, hang or allocate without bound. QM_MPEG_DAMAGE_ROUNDS raises the
// rounds per file for a longer run by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>

#include "com_env.h"
#include "graph_damage.h"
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

namespace {

class MpegGraphDamage : public dshowtest::ComTest {};

// A PTS of 33 bits with its prefix and marker bits.
Bytes Pts(uint64_t pts) {
  return {BYTE(0x21 | ((pts >> 29) & 0x0E)), BYTE(pts >> 22), BYTE(((pts >> 14) & 0xFE) | 1), BYTE(pts >> 7),
          BYTE(((pts << 1) & 0xFE) | 1)};
}

std::vector<playertest::FieldEdit> TargetedEdits(const Bytes& file) {
  std::vector<playertest::FieldEdit> edits;
  for (const BYTE id : {BYTE(0xE0), BYTE(0xC0)}) {
    const BYTE code[4] = {0, 0, 1, id};
    std::vector<size_t> pes = playertest::FindTag(file, code, 4);
    // PES headers with a PTS (an MPEG-2 header: flags 10xxxxxx, PTS flag).
    pes.erase(std::remove_if(pes.begin(), pes.end(),
                             [&](size_t at) { return at + 14 > file.size() || (file[at + 6] & 0xC0) != 0x80 || !(file[at + 7] & 0x80); }),
              pes.end());
    for (size_t k : {pes.size() / 2, pes.size() - 1}) {
      if (k >= pes.size()) continue;
      const std::string which = (id == 0xE0 ? "video PES " : "audio PES ") + std::to_string(k);
      playertest::AddEdit(edits, file, which + " PTS at the top", pes[k] + 9, Pts(0x1FFFFFFFFull));
      playertest::AddEdit(edits, file, which + " PTS 0", pes[k] + 9, Pts(0));
      playertest::AddEdit(edits, file, which + " length all ones", pes[k] + 4, Bytes{0xFF, 0xFF});
    }
  }
  const BYTE pack[4] = {0, 0, 1, 0xBA};
  const std::vector<size_t> packs = playertest::FindTag(file, pack, 4);
  if (!packs.empty()) playertest::AddEdit(edits, file, "SCR at the top", packs[packs.size() / 2] + 4, Bytes(6, 0xFF));
  return edits;
}

}  // namespace

TEST_F(MpegGraphDamage, TargetedFieldsThroughWholeGraphsNeverCrashOrHang) {
  qmtest::TempDir dir;
  for (const char* name : {"svcd.mpg", "gstts.ts", "gstps.mpg", "mplex.mpg", "x264ts.ts"}) {
    SCOPED_TRACE(name);
    const Bytes good = ReadFile(name);
    ASSERT_FALSE(good.empty());
    const std::string ext = std::string(name).substr(std::string(name).find('.'));
    playertest::ExpectDamagedGraphsEnd(good, TargetedEdits(good), dir.File(L"damaged" + std::wstring(ext.begin(), ext.end())),
                                       playertest::MakeFilter<CMpegSourceFilter>);
  }
}
