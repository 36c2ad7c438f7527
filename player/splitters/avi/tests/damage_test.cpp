// Damaged AVI files: seeded mutations of every fixture (cuts, flipped
// bytes, sizes set to 0 and all ones, damaged chunk ids) opened, rescanned,
// seeked and demultiplexed on the test's thread; and targeted fields
// (scales, rates and frame periods of 0, lengths and starts at the top,
// index offsets past the end) through whole graphs. Nothing may crash, hang
// or allocate without bound. QM_AVI_DAMAGE_ROUNDS raises the rounds per file
// for a longer run by hand.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "avi_test_support.h"
#include "com_env.h"
#include "field_mutator.h"
#include "graph_damage.h"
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

namespace {

class AviGraphDamage : public dshowtest::ComTest {};

std::vector<playertest::FieldEdit> TargetedEdits(const std::vector<BYTE>& file) {
  using playertest::AddEdit;
  using playertest::LittleEndianBytes;
  std::vector<playertest::FieldEdit> edits;
  const std::vector<BYTE> zero(4, 0), top = LittleEndianBytes(0x7FFFFFFF, 4), ones(4, 0xFF);
  for (size_t at : playertest::FindTag(file, "avih")) {
    AddEdit(edits, file, "frame period 0", at + 8, zero);
    AddEdit(edits, file, "total frames all ones", at + 8 + 16, ones);
  }
  for (size_t at : playertest::FindTag(file, "strh")) {
    const size_t d = at + 8;  // fccType, handler, flags, priority, language, initial frames, scale, rate, start, length
    AddEdit(edits, file, "scale 0", d + 20, zero);
    AddEdit(edits, file, "rate 0", d + 24, zero);
    AddEdit(edits, file, "scale all ones", d + 20, ones);
    AddEdit(edits, file, "start at the top", d + 28, top);
    AddEdit(edits, file, "length all ones", d + 32, ones);
    // The sound stream's format: rate and block of 0.
    if (d + 4 <= file.size() && !memcmp(&file[d], "auds", 4))
      for (size_t strf : playertest::FindTag(file, "strf"))
        if (strf > at) {
          AddEdit(edits, file, "samples per second 0", strf + 8 + 4, zero);
          AddEdit(edits, file, "bytes per second 0", strf + 8 + 8, zero);
          AddEdit(edits, file, "block 0", strf + 8 + 12, std::vector<BYTE>(2, 0));
          break;
        }
  }
  // Index entries pointing past the end of the file, or too long.
  const std::vector<size_t> index = playertest::FindTag(file, "idx1");
  if (!index.empty())
    for (size_t entry : {size_t(0), size_t(1), size_t(5)}) {
      AddEdit(edits, file, "index offset past the end", index[0] + 8 + 16 * entry + 8, top);
      AddEdit(edits, file, "index size all ones", index[0] + 8 + 16 * entry + 12, ones);
    }
  return edits;
}

}  // namespace

TEST_F(AviGraphDamage, TargetedFieldsThroughWholeGraphsNeverCrashOrHang) {
  qmtest::TempDir dir;
  for (const char* name : {"mpeg4_mp3.avi", "mjpeg_pcm.avi", "gst_h264_mp3.avi"}) {
    ASSERT_FIXTURE(kFixtureLibrary, name);
    SCOPED_TRACE(name);
    const std::vector<BYTE> good = ReadFile(name);
    playertest::ExpectDamagedGraphsEnd(good, TargetedEdits(good), dir.File(L"damaged.avi"),
                                       playertest::MakeFilter<CAviSourceFilter>);
  }
}
