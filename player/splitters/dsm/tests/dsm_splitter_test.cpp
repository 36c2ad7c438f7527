// The DSM splitter on files of the test-only writer: pins in stream order
// with their names and properties, fonts installed by their exact type,
// every sample delivered through Wine's graph as written (splitter and
// source), the key-frame list, and seeks by seek points and by bisection.
#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "com_env.h"
#include "dsm_test_support.h"
#include "dump_tools.h"
#include "player/splitters/matroska/player_media_types.h"

using namespace dsmtest;

namespace {

Bytes Data(size_t n, BYTE seed) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = BYTE(seed * 31 + i * 7);
  return b;
}

Bytes Font() {
  std::ifstream in(qmtest::Narrow(Fixture("font.ttf")), std::ios::binary);
  EXPECT_TRUE(in) << "font.ttf is missing";
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

struct Written {
  int id;
  bool sync, timed;
  REFERENCE_TIME start, stop;
  Bytes data;
};

// Four streams (ids 5, 2, 7, 9), properties, two fonts, chapters; samples
// from 1 s on, one untimed.
DsmWriter Streams(std::vector<Written>& samples, int count) {
  DsmWriter w;
  w.FileInfo({{"TITL", "Written"}, {"DESC", "four streams"}})
      .StreamInfo(5, {{"NAME", "Commentary"}, {"LANG", "eng"}})
      .StreamInfo(7, {{"LANG", "ger"}})
      .StreamInfo(9, {{"NAME", "Extra"}, {"LANG", "xqz"}})
      .MediaType(5, MEDIATYPE_Audio, MEDIASUBTYPE_PCM, true, false, 4, FORMAT_WaveFormatEx, Data(18, 1))
      .MediaType(2, MEDIATYPE_Video, MEDIASUBTYPE_RGB24, false, true, 0, FORMAT_VideoInfo, Data(88, 2))
      .MediaType(7, MEDIATYPE_Subtitle, MEDIASUBTYPE_UTF8, false, false, 0, FORMAT_None, {})
      .MediaType(9, MEDIATYPE_Audio, MEDIASUBTYPE_PCM, true, false, 4, FORMAT_WaveFormatEx, Data(18, 3))
      .Resource("font.ttf", "the font", "application/x-truetype-font", Font())
      .Resource("other.ttf", "", "Application/x-truetype-font", Font())
      .Chapters({{0, "Start"}, {20000000, "Middle"}});
  for (int i = 0; i < count; ++i) {
    const REFERENCE_TIME t = 10000000 + REFERENCE_TIME(i) * 400000;
    for (int id : {2, 5, 9}) samples.push_back({id, id != 2 || i % 10 == 0, true, t, t + 400000, Data(200 + i % 50, BYTE(i + id))});
    if (i % 25 == 0) samples.push_back({7, true, i != 25, t, t + 1000000, Data(12, BYTE(i))});
  }
  for (const Written& s : samples) w.Sample(s.id, s.sync, s.timed, s.start, s.stop - s.start, s.data);
  return w;
}

class DsmSplitterTest : public dshowtest::ComTest {};

}  // namespace

TEST_F(DsmSplitterTest, PinsPropertiesAndFonts) {
  std::vector<Written> samples;
  const DsmWriter w = Streams(samples, 10);
  MemoryReader reader(w.bytes);
  OpenDsm open;
  ASSERT_EQ(open.CreateOutputPins(&reader), S_OK);
  const std::vector<std::pair<DWORD, std::wstring>> want = {
      {2, L"Output 02"}, {5, L"Commentary (English)"}, {7, L"German"}, {9, L"Extra (xqz)"}};
  EXPECT_EQ(open.Pins(), want);
  EXPECT_EQ(open.Property(L"TITL"), L"Written");
  EXPECT_EQ(open.Property(L"DESC"), L"four streams");
  EXPECT_EQ(open.Property(L"NAME", 5), L"Commentary");
  EXPECT_EQ(open.Property(L"LANG", 5), L"eng");
  EXPECT_EQ(open.Property(L"LANG", 2), L"<none>");
  // Both fonts stay resources; only the exact type is installed.
  EXPECT_EQ(open.m_resources.GetCount(), 2u);
  EXPECT_EQ(open.FontsInstalled(), 1u);
  EXPECT_EQ(open.GetChapterCount(), 2u);
}

TEST_F(DsmSplitterTest, SamplesDeliveredAsWritten) {
  std::vector<Written> samples;
  const DsmWriter w = Streams(samples, 60);
  qmtest::TempDir dir;
  const std::wstring path = dir.File(L"streams.dsm");
  ASSERT_TRUE(qmtest::WriteFileBytes(path, std::vector<unsigned char>(w.bytes.begin(), w.bytes.end())));
  const std::map<int, std::string> pins = {{2, "Output 02"}, {5, "Commentary (English)"}, {7, "German"},
                                           {9, "Extra (xqz)"}};
  for (auto make : {playertest::MakeFilter<CDSMSplitterFilter>, playertest::MakeFilter<CDSMSourceFilter>}) {
    std::vector<std::string> dump;
    ASSERT_EQ(playertest::PacketDump(path, make, {}, dump), S_OK);
    // "PIN START STOP SIZE SYNC DISCONTINUITY MD5"; pin names hold spaces.
    std::map<std::string, std::vector<std::string>> got;
    for (const std::string& line : dump) {
      size_t md5 = line.rfind(' '), disc = line.rfind(' ', md5 - 1), sync = line.rfind(' ', disc - 1),
             size = line.rfind(' ', sync - 1), stop = line.rfind(' ', size - 1), start = line.rfind(' ', stop - 1);
      got[line.substr(0, start)].push_back(line.substr(start + 1, disc - start - 1) + line.substr(md5));
    }
    for (const auto& [id, pin] : pins) {
      SCOPED_TRACE(pin);
      std::vector<std::string> expect;
      for (const Written& s : samples) {
        if (s.id != id) continue;
        // Times count from the first sample (1 s); an untimed one has none.
        const std::string times = s.timed ? std::to_string(s.start - 10000000) + " " + std::to_string(s.stop - 10000000)
                                          : std::string("- -");
        expect.push_back(times + " " + std::to_string(s.data.size()) + " " + (s.sync ? "1" : "0") + " " +
                         playertest::Md5Hex(s.data.data(), s.data.size()));
      }
      EXPECT_EQ(got[pin], expect);
    }
  }
}

TEST_F(DsmSplitterTest, KeyFramesAreTheSeekPoints) {
  DsmWriter w;
  w.FileInfo({}).MediaType(0, MEDIATYPE_Video, MEDIASUBTYPE_RGB24, false, true, 0, FORMAT_None, {});
  w.SeekPoints({{1000000, 100}, {2000000, 200}, {3000000, 300}, {4000000, 400}, {5000000, 500}});
  w.Sample(0, true, true, 1000000, 1, {1});
  MemoryReader reader(w.bytes);
  OpenDsm open;
  UINT count = 0;
  EXPECT_EQ(open.GetKeyFrameCount(count), E_UNEXPECTED);
  ASSERT_EQ(open.CreateOutputPins(&reader), S_OK);
  ASSERT_EQ(open.GetKeyFrameCount(count), S_OK);
  EXPECT_EQ(count, 5u);
  REFERENCE_TIME frames[8];
  std::fill(frames, frames + 8, -7);
  count = 8;
  ASSERT_EQ(open.GetKeyFrames(&TIME_FORMAT_MEDIA_TIME, frames, count), S_OK);
  EXPECT_EQ(count, 5u);
  EXPECT_EQ(frames[4], 5000000);
  EXPECT_EQ(frames[5], -7);
  // Room for two: two written, never more.
  std::fill(frames, frames + 8, -7);
  count = 2;
  ASSERT_EQ(open.GetKeyFrames(&TIME_FORMAT_MEDIA_TIME, frames, count), S_OK);
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(frames[1], 2000000);
  EXPECT_EQ(frames[2], -7);
  EXPECT_EQ(open.GetKeyFrames(&TIME_FORMAT_FRAME, frames, count), E_INVALIDARG);
  EXPECT_EQ(open.GetKeyFrames(nullptr, frames, count), E_POINTER);
  EXPECT_EQ(open.GetKeyFrames(&TIME_FORMAT_MEDIA_TIME, nullptr, count), E_POINTER);
}

TEST_F(DsmSplitterTest, SeeksBySeekPointsAndByBisection) {
  // About 3 MiB: video (key every 10th) and audio samples of 2 KiB, a text
  // stream with no key samples; positions noted as written.
  struct At {
    int id;
    bool sync;
    REFERENCE_TIME start;
    int64_t position;
  };
  std::vector<At> at;
  DsmWriter w;
  w.FileInfo({}).MediaType(1, MEDIATYPE_Video, MEDIASUBTYPE_RGB24, false, true, 0, FORMAT_None, {});
  w.MediaType(2, MEDIATYPE_Audio, MEDIASUBTYPE_PCM, true, false, 4, FORMAT_None, {});
  w.MediaType(3, MEDIATYPE_Text, GUID_NULL, false, false, 0, FORMAT_None, {});
  for (int i = 0; i < 800; ++i) {
    const REFERENCE_TIME t = REFERENCE_TIME(i) * 400000;
    for (int id : {1, 2, 3}) {
      const bool sync = id == 2 || (id == 1 && i % 10 == 3);
      at.push_back({id, sync, t, int64_t(w.bytes.size())});
      w.Sample(id, sync, true, t, 400000, Data(id == 3 ? 20 : 2048, BYTE(i)));
    }
  }
  MemoryReader reader(w.bytes);
  OpenDsm open;
  ASSERT_EQ(open.CreateOutputPins(&reader), S_OK);
  EXPECT_EQ(open.Reader()->m_rtDuration, 800 * 400000LL);
  for (REFERENCE_TIME rt : {REFERENCE_TIME(75000000), REFERENCE_TIME(201000000), REFERENCE_TIME(316000000)}) {
    SCOPED_TRACE(rt);
    const int64_t result = open.Reader()->FindSeekPosition(rt);
    int64_t firstAfter = 0;
    for (const At& a : at)
      if (a.start >= rt) {
        firstAfter = a.position;
        break;
      }
    // A sample's start, before the target, not far back, and each picture or
    // sound stream has a key sample between it and the target.
    EXPECT_TRUE(std::any_of(at.begin(), at.end(), [&](const At& a) { return a.position == result; }));
    EXPECT_LE(result, firstAfter);
    EXPECT_GE(result, firstAfter - 3 * 65536);
    for (int id : {1, 2})
      EXPECT_TRUE(std::any_of(at.begin(), at.end(), [&](const At& a) {
        return a.id == id && a.sync && a.position >= result && a.position < firstAfter;
      })) << id;
  }

  // With seek points the graph starts at the point at or before the target.
  DsmWriter pointed;
  pointed.FileInfo({}).MediaType(1, MEDIATYPE_Video, MEDIASUBTYPE_RGB24, false, true, 0, FORMAT_None, {});
  std::vector<std::pair<int64_t, int64_t>> points;
  std::vector<std::string> md5s;
  Bytes body;
  DsmWriter samplesOnly;
  for (int i = 0; i < 100; ++i) {
    if (i % 10 == 0) points.push_back({REFERENCE_TIME(i) * 400000, int64_t(samplesOnly.bytes.size())});
    const Bytes d = Data(300, BYTE(i));
    md5s.push_back(playertest::Md5Hex(d.data(), d.size()));
    samplesOnly.Sample(1, i % 10 == 0, true, REFERENCE_TIME(i) * 400000, 400000, d);
  }
  // Seek positions count from the start of the file: the samples follow the
  // header, whose size depends on the positions it holds.
  int64_t shift = 0;
  std::vector<std::pair<int64_t, int64_t>> shifted;
  for (int round = 0; round < 4; ++round) {
    shifted = points;
    for (auto& p : shifted) p.second += shift;
    DsmWriter header = pointed;
    header.SeekPoints(shifted);
    shift = int64_t(header.bytes.size());
  }
  pointed.SeekPoints(shifted);
  ASSERT_EQ(int64_t(pointed.bytes.size()), shifted[0].second);
  pointed.bytes.insert(pointed.bytes.end(), samplesOnly.bytes.begin(), samplesOnly.bytes.end());
  qmtest::TempDir dir;
  const std::wstring path = dir.File(L"points.dsm");
  ASSERT_TRUE(qmtest::WriteFileBytes(path, std::vector<unsigned char>(pointed.bytes.begin(), pointed.bytes.end())));
  playertest::DumpOptions options;
  options.seek = 15000000;  // sample 37; the point before it is sample 30
  std::vector<std::string> dump;
  ASSERT_EQ(playertest::PacketDump(path, playertest::MakeFilter<CDSMSourceFilter>, options, dump), S_OK);
  ASSERT_EQ(dump.size(), 70u);
  EXPECT_EQ(dump[0].substr(dump[0].rfind(' ') + 1), md5s[30]);
  EXPECT_EQ(dump[0].substr(0, dump[0].find(' ', 10)), "Output 01 " + std::to_string(12000000 - 15000000));
}
