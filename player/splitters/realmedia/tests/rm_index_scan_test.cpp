// The key-frame index of a file without an index chunk, made from the
// packets the demultiplexer reads and a walk of the headers it has not
// read: every split between the two gives the index (and the latest time)
// of one walk over the whole file, and packets read after a seek are not
// taken in the walk's place.
#include <gtest/gtest.h>

#include "rm_index_scan.h"
#include "rm_test_support.h"

using namespace rmtest;

// Entries compared whole (found by the vector's == in the global namespace).
static bool operator==(const RmIndexEntry& a, const RmIndexEntry& b) {
  return a.time == b.time && a.offset == b.offset && a.packet == b.packet;
}

namespace {

struct Made {
  std::vector<RmIndexEntry> index;
  REFERENCE_TIME duration = 0;
  bool done = false;
};

// Reads the packets of the sections from `first` on as the demultiplexer
// does (header, then payload; a failed read ends the run) and hands each to
// `take` until it says to stop.
void ReadAsDemuxer(CBaseSplitterFile& f, const std::vector<RmDataSection>& sections, size_t first,
                   const std::function<bool(size_t, uint32_t, int64_t, const RmMediaPacket&)>& take) {
  for (size_t s = first; s < sections.size(); ++s) {
    f.Seek(sections[s].firstPacket);
    for (uint32_t i = 0; i < sections[s].packets; ++i) {
      const int64_t at = f.GetPosition();
      RmMediaPacket p;
      int payload = 0;
      if (ReadRmPacketHeader(f, p, payload) != S_OK) return;
      std::vector<BYTE> bytes(size_t(payload) + 1);
      if (payload && f.ReadBytes(bytes.data(), payload) != S_OK) return;
      if (!take(s, i, at, p)) return;
    }
  }
}

// A written file without an index chunk: two data sections; key frames of
// the video stream (1) at repeated times and of the audio stream (0).
RmWriter TwoSections() {
  RmWriter w;
  w.FileHeader().Properties(1000, 2);
  w.Stream({0, kRealAudioMime, "", RealAudioHeader(AudioSpec())});
  w.Stream({1, kRealVideoMime, "", RealVideoHeader("RV30", 64, 48)});
  w.BeginData();
  for (uint32_t t : {0, 200, 400, 400}) w.Packet(0, t, true, std::vector<BYTE>(5, 1)).Packet(1, t, t % 400 == 0, {2, 2});
  w.EndData().BeginData();
  for (uint32_t t : {600, 800, 900}) w.Packet(0, t, true, {1}).Packet(1, t, t == 800, std::vector<BYTE>(40, 2));
  w.EndData();
  return w;
}

Made Walked(CBaseSplitterFile& file, const std::vector<RmDataSection>& sections, int stream) {
  Made made;
  RmIndexScan scan;
  scan.Reset(sections, stream);
  made.done = scan.Walk(file, made.index, [](int64_t) { return false; });
  made.duration = scan.Duration();
  return made;
}

}  // namespace

TEST(RealMediaIndexScan, TakenPacketsAndTheWalkMakeTheIndexOfOneWalk) {
  const RmWriter written = TwoSections();
  const std::vector<uint32_t>& at = written.offsets;
  struct Case {
    const char* name;
    std::function<void(std::vector<BYTE>&)> edit;
  } cases[] = {
      {"as written", [](std::vector<BYTE>&) {}},
      // A packet version this reader skips after its two bytes: the next
      // header is read from inside that packet.
      {"skipped packet version", [&](std::vector<BYTE>& b) { b[at[3] + 1] = 2; }},
      // The first section counts 20 packets: its last reads run on through
      // the second section's chunk header.
      {"section count past its packets", [&](std::vector<BYTE>& b) { b[at[0] - 5] = 20; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<BYTE> bytes = written.bytes;
    c.edit(bytes);
    MemoryReader reader(bytes);
    HRESULT hr = S_OK;
    CRMFile file(&reader, hr);
    ASSERT_EQ(hr, S_OK);
    ASSERT_EQ(file.sections.size(), 2u);
    const int stream = file.GetIndexedStream();
    ASSERT_EQ(stream, 1);
    const Made walked = Walked(file, file.sections, stream);
    ASSERT_TRUE(walked.done);
    ASSERT_GE(walked.index.size(), 2u);

    // Every number of packets read from the start before the walk; then
    // the packets read after a seek into the second section are offered,
    // which the scan takes only when it stands at that section's start.
    size_t total = 0;
    ReadAsDemuxer(file, file.sections, 0, [&](size_t, uint32_t, int64_t, const RmMediaPacket&) { return ++total, true; });
    for (size_t taken = 0; taken <= total; ++taken) {
      SCOPED_TRACE(taken);
      RmIndexScan scan;
      scan.Reset(file.sections, stream);
      Made made;
      size_t n = 0;
      ReadAsDemuxer(file, file.sections, 0, [&](size_t s, uint32_t i, int64_t position, const RmMediaPacket& p) {
        if (n++ == taken) return false;
        EXPECT_TRUE(scan.Take(s, i, position, file.GetPosition(), p, made.index)) << "the walk's next packet";
        return true;
      });
      ReadAsDemuxer(file, file.sections, 1, [&](size_t s, uint32_t i, int64_t position, const RmMediaPacket& p) {
        scan.Take(s, i, position, file.GetPosition(), p, made.index);
        return true;
      });
      made.done = scan.Walk(file, made.index, [](int64_t) { return false; });
      made.duration = scan.Duration();
      EXPECT_TRUE(made.done);
      EXPECT_EQ(made.duration, walked.duration);
      EXPECT_TRUE(made.index == walked.index);
    }
  }
}

TEST(RealMediaIndexScan, AWalkStoppedGoesOnWhereItStood) {
  const RmWriter written = TwoSections();
  MemoryReader reader(written.bytes);
  HRESULT hr = S_OK;
  CRMFile file(&reader, hr);
  ASSERT_EQ(hr, S_OK);
  const Made walked = Walked(file, file.sections, 1);
  RmIndexScan scan;
  scan.Reset(file.sections, 1);
  std::vector<RmIndexEntry> index;
  std::vector<int64_t> stops;
  // Stopped after every packet: each walk moves one packet on.
  for (size_t walks = 1; !scan.Walk(file, index, [&](int64_t position) { return stops.push_back(position), true; });
       ++walks) {
    ASSERT_EQ(stops.size(), walks) << "each walk reads one packet";
  }
  ASSERT_EQ(stops.size(), written.offsets.size());
  for (size_t i = 0; i < stops.size(); ++i) EXPECT_EQ(stops[i], int64_t(written.offsets[i]));
  EXPECT_TRUE(index == walked.index);
  EXPECT_EQ(scan.Duration(), 9000000);
}
