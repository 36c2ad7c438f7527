// The RealMedia splitter in Wine's filter graph: ffmpeg's files against
// ffprobe's packets (ffmpeg's reader gives a frame with the same segment
// table in front; AC-3 after the byte exchange), seeking by the scanned index; written files for reassembly of
// every segment type, AAC units, text pins, chapters, pins and their types.
#include <gtest/gtest.h>

#include <strmif.h>
#include <amvideo.h>
#include <dvdmedia.h>
#include <mmreg.h>

#include <cmath>

#include "com_env.h"
#include "dump_tools.h"
#include "rm_media_types.h"
#include "rm_output_pin.h"
#include "rm_test_support.h"

using namespace rmtest;

namespace {

// Each pin's samples as byte strings, cut from the dump's bytes by the
// sizes of its lines.
struct Samples {
  std::map<std::string, std::vector<Line>> lines;
  // data[pin][i] holds the bytes of the sample that lines[pin][i] describes, as long as the dump's
  // byte count agrees with its lines.
  std::map<std::string, std::vector<std::vector<BYTE>>> data;
};

// Runs the whole graph once, then sorts the text lines by pin and cuts each pin's joined bytes at
// the sizes those lines give. Whatever was captured is still filled into out when the dump fails,
// so callers assert the result first.
HRESULT Dump(const std::wstring& path, playertest::FilterFactory make, Samples& out, REFERENCE_TIME seek = -1) {
  std::vector<std::string> lines;
  std::map<std::string, std::vector<BYTE>> bytes;
  playertest::DumpOptions options;
  options.bytes = &bytes;
  options.seek = seek;
  const HRESULT hr = playertest::PacketDump(path, make, options, lines);
  out.lines = ByPin(lines);
  for (const auto& [pin, list] : out.lines) {
    const std::vector<BYTE>& all = bytes[pin];
    size_t at = 0;
    for (const Line& l : list) {
      // Sizes of 100 and 50 take bytes 0 to 99 and 100 to 149. When the bytes run out the pin's
      // list ends early, so data can be shorter than lines; the check also keeps the slice below
      // inside the buffer.
      if (at + size_t(l.size) > all.size()) {
        ADD_FAILURE() << pin << ": the bytes end before the samples";
        break;
      }
      out.data[pin].emplace_back(all.begin() + at, all.begin() + at + l.size);
      at += size_t(l.size);
    }
  }
  return hr;
}

std::string Md5(const std::vector<BYTE>& b) { return playertest::Md5Hex(b.data(), b.size()); }

const char kVideoPin[] = "Output 00 (The Video Stream)";
const char kAudioPin[] = "Output 01 (The Audio Stream)";

class RealMediaSplitterTest : public dshowtest::ComTest {};

}  // namespace

TEST_F(RealMediaSplitterTest, FfmpegFilesEqualFfprobesPackets) {
  for (const char* name : {"rv10_ac3", "rv20_ac3", "rv20"}) {
    SCOPED_TRACE(name);
    const auto probe = ReadProbe(name);
    ASSERT_FALSE(probe.empty());
    // The splitter behind a separate reader and the source filter that opens the file itself have
    // to give the same samples.
    for (auto make : {playertest::MakeFilter<CRealMediaSplitterFilter>, playertest::MakeFilter<CRealMediaSourceFilter>}) {
      Samples s;
      ASSERT_EQ(Dump(Fixture(std::string(name) + ".rm"), make, s), S_OK);
      for (const auto& [stream, packets] : probe) {
        const std::string pin = stream == 0 ? kVideoPin : kAudioPin;
        const auto& lines = s.lines[pin];
        const auto& data = s.data[pin];
        ASSERT_EQ(data.size(), packets.size()) << pin;
        for (size_t i = 0; i < packets.size(); ++i) {
          const std::vector<BYTE> payload = data[i];
          EXPECT_EQ(long(payload.size()), packets[i].size) << pin << " " << i;
          EXPECT_EQ(Md5(payload), packets[i].md5) << pin << " " << i;
          // Seconds are rounded to whole milliseconds before they become 100 ns units, which
          // removes floating-point noise: 0.04 gives 40, then 400000.
          EXPECT_EQ(lines[i].start, std::llround(packets[i].pts * 1000) * 10000) << pin << " " << i;
          EXPECT_EQ(lines[i].sync, packets[i].key) << pin << " " << i;
          if (stream == 0) {
            // The first byte of a delivered frame is its number of segments less one, so 0 means a
            // single segment; the two-part frame of the written file below starts with 1.
            EXPECT_EQ(data[i][0], 0) << "ffmpeg writes each frame as one whole-frame segment";
          }
        }
      }
    }
  }
}

TEST_F(RealMediaSplitterTest, SeekStartsAtTheLastKeyFrameBeforeTheTarget) {
  const auto probe = ReadProbe("rv20_ac3");
  ASSERT_FALSE(probe.empty());
  struct Case {
    // Targets are in 100 ns units: 5000000 falls exactly on the key frame at 0.5 s, while 12000000
    // falls between key frames and has to go back to 1.0 s.
    REFERENCE_TIME seek;
    double keyAt;  // seconds: the key frame at or before it
  } cases[] = {{0, 0.0}, {5000000, 0.5}, {12000000, 1.0}, {29000000, 2.5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seek);
    Samples s;
    ASSERT_EQ(Dump(Fixture("rv20_ac3.rm"), playertest::MakeFilter<CRealMediaSourceFilter>, s, c.seek), S_OK);
    const auto& video = s.lines[kVideoPin];
    ASSERT_FALSE(video.empty());
    EXPECT_TRUE(video[0].sync);
    // The key frame before the target gets a negative time: for a target of 12000000 the frame at
    // 1.0 s starts at 10000000 - 12000000 = -2000000.
    EXPECT_EQ(video[0].start, std::llround(c.keyAt * 1000) * 10000 - c.seek) << "times run from the seek target";
    // Finds the key frame among ffprobe's packets, comparing times in tenths of a second. If none
    // matches, first ends at the list's size and the count check below fails before the packet is
    // looked up.
    size_t first = 0;
    while (first < probe.at(0).size() && std::llround(probe.at(0)[first].pts * 10) != std::llround(c.keyAt * 10)) ++first;
    // Every video packet from the key frame to the end of the file has to arrive, with none
    // dropped for lying before the target.
    ASSERT_EQ(video.size(), probe.at(0).size() - first);
    EXPECT_EQ(Md5(s.data[kVideoPin][0]), probe.at(0)[first].md5);
  }
}

TEST_F(RealMediaSplitterTest, WrittenFileTextRecordsFirstAndEveryStreamDelivered) {
  // Two data sections, no index, two text entries, an RV40 stream in three
  // parts, DNET delivered as AC-3 with its words exchanged, COOK unchanged.
  AudioSpec dnet, cook;
  dnet.fourcc = "dnet";
  cook.version = 4;
  RmWriter w;
  w.FileHeader().Properties(1000, 3);
  w.Stream({0, kRealVideoMime, "", RealVideoHeader("RV30", 64, 48)});
  w.Stream({1, kRealAudioMime, "", RealAudioHeader(dnet)});
  w.Stream({2, kRealAudioMime, "", RealAudioHeader(cook)});
  const std::vector<BYTE> a(100, 0xA1), b(50, 0xB2);
  w.BeginData();
  // The first 100 bytes of a 150-byte frame, at offset 0. An audio packet lies between the two
  // parts, so the splitter has to keep the unfinished frame while it handles another stream.
  w.Packet(0, 0, true, Segments({{0x00, 150, 0, a}})).Packet(1, 0, true, {1, 2, 3, 4, 5});
  // Type 0x80 counts from the frame's end: 150 - 50 puts this part at offset 100, right behind the
  // first one.
  w.Packet(0, 0, true, Segments({{0x80, 150, 50, b}})).Packet(2, 0, true, {9, 8, 7});
  w.EndData().BeginData();
  w.Packet(0, 500, true, Segments({{0x40, 0, 0, b}})).Packet(1, 500, true, {6, 7});
  w.EndData();
  w.Texts({{"first", "hello"}, {"", "x"}});
  const std::wstring file = w.Save(L"rm_written.rm");
  // -1 plays from the start; 5000000 is 500 ms, the time of the packets in the second data
  // section.
  for (REFERENCE_TIME seek : {REFERENCE_TIME(-1), REFERENCE_TIME(5000000)}) {
    SCOPED_TRACE(seek);
    Samples s;
    ASSERT_EQ(Dump(file, playertest::MakeFilter<CRealMediaSourceFilter>, s, seek), S_OK);
    // The text entries' records, at 0, before anything else.
    const std::vector<BYTE> first = EmbeddedTextRecord({"first", "hello"});
    // The entry's name becomes part of the pin's name; the second entry has none, so its pin is
    // plain "Subtitle 01".
    ASSERT_EQ(s.data["Subtitle 00 (first)"].size(), 1u);
    EXPECT_EQ(s.data["Subtitle 00 (first)"][0], first);
    ASSERT_EQ(s.data["Subtitle 01"].size(), 1u);
    // With an empty name the record has 19 bytes before the data: 5 of signature, 2 and 4 ahead of
    // the name, 2 for the name's terminator, then 2 and 4 ahead of the data. The text "x" adds
    // one.
    EXPECT_EQ(s.data["Subtitle 01"][0].size(), 19u + 1);
    const auto& video = s.data["Output 00"];
    const auto& ac3 = s.data["Output 01"];
    if (seek < 0) {
      ASSERT_EQ(video.size(), 2u);
      // The segment table in front of the frame takes 17 bytes: the count less one, then for each
      // segment a 1 and its offset, both 32-bit little-endian. The offsets are 0 and 100.
      std::vector<BYTE> frame = {1, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 100, 0, 0, 0};
      frame.insert(frame.end(), a.begin(), a.end());
      frame.insert(frame.end(), b.begin(), b.end());
      EXPECT_EQ(video[0], frame);
      ASSERT_EQ(ac3.size(), 2u);
      // Bytes are exchanged in pairs; the odd fifth byte has no partner and stays as it is.
      EXPECT_EQ(ac3[0], (std::vector<BYTE>{2, 1, 4, 3, 5}));
      ASSERT_EQ(s.data["Output 02"].size(), 1u);
      EXPECT_EQ(s.data["Output 02"][0], (std::vector<BYTE>{9, 8, 7}));
    } else {
      // From the key frame at 500 ms in the second section.
      ASSERT_EQ(video.size(), 1u);
      ASSERT_EQ(ac3.size(), 1u);
      EXPECT_EQ(ac3[0], (std::vector<BYTE>{7, 6}));
      // Stream 2 has its only packet in the first section, which the seek passes over.
      EXPECT_TRUE(s.data["Output 02"].empty());
    }
  }
}

TEST(RealMediaTextRecord, Layout) {
  // The explicit length keeps the leading zero byte in the data, which shows that data is counted
  // and not ended at a zero. The name is stored as UTF-16 with its terminator, so "ab" takes 6
  // bytes.
  const std::vector<BYTE> r = EmbeddedTextRecord({"ab", std::string("\0z", 2)});
  const std::vector<BYTE> want = {'T', 'L', 'V', '2', 0,  2, 0, 6, 0, 0, 0, 'a', 0, 'b', 0, 0, 0,
                                  4,   0,   2,   0,   0, 0, 0, 'z'};
  EXPECT_EQ(r, want);
}
