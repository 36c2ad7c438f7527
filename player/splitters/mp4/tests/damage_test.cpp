// Damaged MP4 files: seeded mutations of the fixtures (cuts, flipped bytes,
// box sizes of 0, of 1 with huge 64-bit sizes, beyond the parent, table
// counts of 2^32 - 1) opened, walked sample by sample, sought and asked for
// key frames on the test's thread; a few go through the filter graph, as
// do targeted fields (time scales of 0, durations, deltas and edit times at
// the top, chunk offsets past the end) of files from ffmpeg and GStreamer.
// Nothing may crash, hang or allocate without bound. QM_MP4_DAMAGE_ROUNDS
// raises the rounds per file for a longer run by hand.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>

#include "com_env.h"
#include "dump_tools.h"
#include "graph_damage.h"
#include "mp4_test_support.h"
#include "support/fixture_checks.h"

using namespace mp4test;

namespace {

// Box headers: the four bytes before a known type are its size.
std::vector<size_t> BoxSizes(const std::vector<BYTE>& bytes) {
  static const char* types[] = {"moov", "trak", "mdia", "minf", "stbl", "stsd", "stts", "ctts", "stss", "stsz",
                                "stsc", "stco", "co64", "esds", "avcC", "mp4a", "avc1", "tx3g", "udta", "ilst",
                                "meta", "chpl", "data", "cmov", "cmvd", "tkhd", "mdhd", "hdlr", "mdat", "mp4v"};
  std::vector<size_t> out;
  for (size_t i = 4; i + 4 <= bytes.size(); ++i)
    for (const char* t : types)
      if (memcmp(&bytes[i], t, 4) == 0) out.push_back(i - 4);
  return out;
}

void Put32(std::vector<BYTE>& b, size_t at, uint32_t v) {
  if (at + 4 > b.size()) return;
  b[at] = BYTE(v >> 24), b[at + 1] = BYTE(v >> 16), b[at + 2] = BYTE(v >> 8), b[at + 3] = BYTE(v);
}

std::vector<BYTE> Mutate(const std::vector<BYTE>& good, const std::vector<size_t>& boxes, std::mt19937& rng) {
  std::vector<BYTE> bytes = good;
  const int edits = 1 + int(rng() % 3);
  for (int e = 0; e < edits && bytes.size() > 16; ++e) {
    const size_t box = boxes.empty() ? 0 : boxes[rng() % boxes.size()];
    switch (rng() % 7) {
      case 0: bytes.resize(8 + rng() % (bytes.size() - 8)); break;
      case 1: bytes[rng() % bytes.size()] ^= BYTE(1u << (rng() % 8)); break;
      case 2: Put32(bytes, box, 0); break;
      case 3:  // a 64-bit size, huge
        Put32(bytes, box, 1);
        Put32(bytes, box + 8, rng() % 2 ? 0xFFFFFFFF : 0x00000001);
        break;
      case 4: Put32(bytes, box, uint32_t(rng() % 2 ? 0xFFFFFFF0 : (good.size() + rng() % 64))); break;
      case 5: Put32(bytes, box + 12, 0xFFFFFFFF); break;  // the entry count of a table box
      case 6: Put32(bytes, box + 16, rng()); break;
    }
  }
  return bytes;
}

void Exercise(const std::vector<BYTE>& bytes) {
  MemoryReader reader(bytes);
  OpenSplitter s;
  if (FAILED(s.CreateOutputPins(&reader))) return;
  s.InitDemux();
  if (KX3_Movie* movie = s.Movie()) {
    for (const auto& track : movie->GetTracks()) {
      KX3_DataBuffer data;
      KX3_Sample sample;
      const uint32_t count = std::min<uint32_t>(track->GetSampleCount(), 5000);
      for (uint32_t i = 0; i < count; ++i)
        if (track->GetSample(i, sample) == KX3_OK && sample.m_Size < (1u << 24)) sample.ReadData(data);
    }
  }
  UINT count = 0;
  if (s.GetKeyFrameCount(count) == S_OK) {
    std::vector<REFERENCE_TIME> times(count);
    if (count) s.GetKeyFrames(&TIME_FORMAT_MEDIA_TIME, times.data(), count);
  }
  for (REFERENCE_TIME at : {REFERENCE_TIME(0), REFERENCE_TIME(10000000), REFERENCE_TIME(INT64_MAX / 2)}) s.SeekDemux(at);
}

class Mp4Damage : public dshowtest::ComTest {};

}  // namespace

TEST_F(Mp4Damage, MutatedFixturesNeverCrashOrHang) {
  int rounds = 150;
  if (const char* more = getenv("QM_MP4_DAMAGE_ROUNDS")) rounds = std::max(rounds, atoi(more));
  const char* files[] = {"h264_aac.mp4", "mpeg4_mp3.mp4", "h264_ac3.mp4", "mp4v.3gp", "cmov.mov",
                         "stsdmore.mp4", "ima4.mov",      "twos.mov",     "text.mp4", "alac.m4a"};
  qmtest::TempDir dir;
  for (const char* name : files) {
    if (!qmtest::FixtureMade(kFixtureLibrary, name)) continue;
    SCOPED_TRACE(name);
    const std::vector<BYTE> good = ReadFile(name);
    ASSERT_GT(good.size(), 1000u);
    const std::vector<size_t> boxes = BoxSizes(good);
    Exercise(good);
    std::mt19937 rng(4141);
    for (int i = 0; i < rounds; ++i) {
      const std::vector<BYTE> bad = Mutate(good, boxes, rng);
      Exercise(bad);
      // Every 50th through the graph, demultiplexed to the end.
      if (i % 50 == 0) {
        const std::wstring path = dir.File(L"bad.mp4");
        ASSERT_TRUE(qmtest::WriteFileBytes(path, bad));
        std::vector<std::string> dump;
        playertest::DumpOptions options;
        options.timeoutMs = 30000;
        const HRESULT hr = playertest::PacketDump(path, playertest::MakeFilter<CMP4SplitterFilter>, options, dump);
        EXPECT_NE(hr, E_ABORT) << "the graph did not end";  // PacketDump's time-out
      }
    }
    // Every cut near the movie header, where parsing is most fragile.
    for (size_t cut = 8; cut < std::min<size_t>(good.size(), 700); cut += 11)
      Exercise(std::vector<BYTE>(good.begin(), good.begin() + cut));
  }
}

namespace {

// A full box's 32-bit field (version 0) or its 64-bit form (version 1).
void AddTimeFields(std::vector<playertest::FieldEdit>& edits, const std::vector<BYTE>& file, const char* box) {
  using playertest::AddEdit;
  using playertest::BigEndianBytes;
  for (size_t at : playertest::FindTag(file, box)) {
    if (at + 5 > file.size()) continue;
    const bool wide = file[at + 4] == 1;
    // version and flags, creation and modification times, time scale, duration
    const size_t scale = at + 8 + (wide ? 16 : 8);
    AddEdit(edits, file, std::string(box) + " time scale 0", scale, BigEndianBytes(0, 4));
    AddEdit(edits, file, std::string(box) + " time scale 1", scale, BigEndianBytes(1, 4));
    AddEdit(edits, file, std::string(box) + " duration at the top", scale + 4,
            wide ? BigEndianBytes(uint64_t(INT64_MAX), 8) : BigEndianBytes(0xFFFFFFFF, 4));
  }
}

std::vector<playertest::FieldEdit> TargetedEdits(const std::vector<BYTE>& file) {
  using playertest::AddEdit;
  using playertest::BigEndianBytes;
  std::vector<playertest::FieldEdit> edits;
  AddTimeFields(edits, file, "mvhd");
  AddTimeFields(edits, file, "mdhd");
  for (size_t at : playertest::FindTag(file, "stts")) {
    AddEdit(edits, file, "stts delta at the top", at + 16, BigEndianBytes(0xFFFFFFFF, 4));
    AddEdit(edits, file, "stts delta 0", at + 16, BigEndianBytes(0, 4));
  }
  for (size_t at : playertest::FindTag(file, "ctts"))
    AddEdit(edits, file, "ctts offset at the top", at + 16, BigEndianBytes(0x7FFFFFFF, 4));
  for (size_t at : playertest::FindTag(file, "elst")) {
    AddEdit(edits, file, "edit count all ones", at + 8, BigEndianBytes(0xFFFFFFFF, 4));
    AddEdit(edits, file, "edit duration all ones", at + 12, BigEndianBytes(0xFFFFFFFF, 4));
    AddEdit(edits, file, "edit media time at the top", at + 16, BigEndianBytes(0x7FFFFFFF, 4));
    AddEdit(edits, file, "edit media time -2", at + 16, BigEndianBytes(0xFFFFFFFE, 4));
  }
  for (size_t at : playertest::FindTag(file, "stco"))
    AddEdit(edits, file, "chunk offset past the end", at + 12, BigEndianBytes(0xFFFFFFF0, 4));
  for (size_t at : playertest::FindTag(file, "stsz"))
    AddEdit(edits, file, "sample size all ones", at + 8, BigEndianBytes(0xFFFFFFFF, 4));
  return edits;
}

}  // namespace

TEST_F(Mp4Damage, TargetedFieldsThroughWholeGraphsNeverCrashOrHang) {
  qmtest::TempDir dir;
  for (const char* name : {"h264_aac.mp4", "gst_h264_aac.mp4", "gst_pcm.mov"}) {
    ASSERT_FIXTURE(kFixtureLibrary, name);
    SCOPED_TRACE(name);
    const std::vector<BYTE> good = ReadFile(name);
    playertest::ExpectDamagedGraphsEnd(good, TargetedEdits(good), dir.File(L"damaged.mp4"),
                                       playertest::MakeFilter<CMP4SourceFilter>);
  }
}
