// The DSM reader on files of the test-only writer: media types, properties,
// resources, chapters, seek points, first time and duration read back as
// written; the format's edge cases and the open's refusals as tables.
#include <gtest/gtest.h>

#include <cstring>

#include "dsm_test_support.h"

using namespace dsmtest;

namespace {

// Writes DSM files in memory with DsmWriter, opens them through OpenDsm's CreateOutputPins on a
// MemoryReader, and compares the reader's public tables with what was written. One test covers a
// full file, one the edge cases of the format, and one the files that must be refused. A
// successful open has to come before Reader() is dereferenced, which is why it is asserted.
const GUID kSub = {0x34363248, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};

// Steps of 7 modulo 256 run through all byte values before repeating, so a block read from a
// shifted place does not compare equal. Seed 9 gives 9, 16, 23.
Bytes Data(size_t n, BYTE seed) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = BYTE(seed + i * 7);
  return b;
}

// File information, a media type of stream 0 and whatever `more` adds.
DsmWriter Minimal() {
  // Holds no sample, so on its own the open refuses it; the tests append what they need.
  DsmWriter w;
  w.FileInfo({}).MediaType(0, MEDIATYPE_Video, kSub, false, true, 0, FORMAT_None, {});
  return w;
}

}  // namespace

TEST(DsmFileTest, WrittenFileReadsBack) {
  Bytes format(88, 0);
  for (size_t i = 0; i < format.size(); ++i) format[i] = BYTE(i * 3 + 1);
  DsmWriter w;
  w.FileInfo({{"TITL", "A title"}, {"AUTH", "Someone"}, {"TITL", "Second title"}})
      .StreamInfo(5, {{"NAME", "Commentary"}, {"LANG", "eng"}})
      .MediaType(2, MEDIATYPE_Video, kSub, false, true, 0, FORMAT_VideoInfo, format)
      .MediaType(5, MEDIATYPE_Audio, MEDIASUBTYPE_PCM, true, false, 4, FORMAT_WaveFormatEx, Data(18, 9))
      .Resource("font.ttf", "a font", "application/x-truetype-font", Data(300, 1))
      .Resource("packed", "", "text/plain", Data(10, 2), 1)  // compressed: dropped
      .Chapters({{5000000, "One"}, {15000000, "Three"}, {10000000, "Two"}})
      .SeekPoints({{1000000, 900}, {41000000, 4000}});
  // Starts run from 1000000 to 20600000. The samples bring the file above 32 KiB but below 64 KiB,
  // so the duration scan reads one block that begins at 0 and meets the header packets again.
  for (int i = 0; i < 50; ++i) {
    w.Sample(2, i % 10 == 0, true, 1000000 + i * 400000LL, 400000, Data(1000 + i, BYTE(i)));
    w.Sample(5, true, true, 1000000 + i * 400000LL, 400000, Data(64, BYTE(i + 100)));
  }
  MemoryReader reader(w.bytes);
  OpenDsm open;
  ASSERT_EQ(open.CreateOutputPins(&reader), S_OK);
  CDSMSplitterFile& f = *open.Reader();

  ASSERT_EQ(f.m_mts.size(), 2u);
  const CMediaType& video = f.m_mts.at(2);
  EXPECT_EQ(video.majortype, MEDIATYPE_Video);
  EXPECT_EQ(video.subtype, kSub);
  EXPECT_FALSE(video.bFixedSizeSamples);
  EXPECT_TRUE(video.bTemporalCompression);
  EXPECT_EQ(video.formattype, FORMAT_VideoInfo);
  ASSERT_EQ(video.cbFormat, format.size());
  EXPECT_EQ(memcmp(video.pbFormat, format.data(), format.size()), 0);
  const CMediaType& audio = f.m_mts.at(5);
  EXPECT_TRUE(audio.bFixedSizeSamples);
  EXPECT_EQ(audio.lSampleSize, 4u);
  EXPECT_EQ(audio.cbFormat, 18u);

  EXPECT_EQ(f.m_fim.at("TITL"), L"Second title");  // a later key replaces
  EXPECT_EQ(f.m_fim.at("AUTH"), L"Someone");
  EXPECT_EQ(f.m_sim.at(5).at("NAME"), L"Commentary");

  // One, for two reasons: the compressed resource is dropped, and the block scan must not add the
  // font a second time.
  ASSERT_EQ(open.m_resources.GetCount(), 1u);
  EXPECT_EQ(open.m_resources[0].name, L"font.ttf");
  EXPECT_EQ(open.m_resources[0].desc, L"a font");
  ASSERT_EQ(open.m_resources[0].data.GetCount(), 300u);
  EXPECT_EQ(memcmp(open.m_resources[0].data.GetData(), Data(300, 1).data(), 300), 0);

  // Chapters sorted by time.
  ASSERT_EQ(open.GetChapterCount(), 3u);
  const wchar_t* names[] = {L"One", L"Two", L"Three"};
  for (DWORD i = 0; i < 3; ++i) {
    REFERENCE_TIME t = 0;
    BSTR name = nullptr;
    ASSERT_EQ(open.GetChapter(i, &t, &name), S_OK);
    // Chapter times stay as written; the first sample's time of 1000000 is not subtracted.
    EXPECT_EQ(t, 5000000 * REFERENCE_TIME(i + 1));
    EXPECT_EQ(std::wstring(name), names[i]);
    // The caller owns the returned string and has to free it.
    SysFreeString(name);
  }
  ASSERT_EQ(f.m_sps.size(), 2u);
  EXPECT_EQ(f.m_sps[1].rt, 41000000);
  EXPECT_EQ(f.m_sps[1].position, 4000);
  EXPECT_EQ(f.m_rtFirst, 1000000);
  // The last sample stops at 21000000, and taking off the first time leaves 20000000.
  EXPECT_EQ(f.m_rtDuration, 49 * 400000LL + 400000);
}

TEST(DsmFileTest, FormatEdgeCases) {
  // A seek-point packet of steps (+10 s, +1000) and (+10 s, +5000).
  Bytes steps = {BYTE(3 << 4 | 2 << 1), 0x98, 0x96, 0x80, 0x03, 0xE8, BYTE(3 << 4 | 2 << 1), 0x98, 0x96, 0x80, 0x13, 0x88};
  // A property value whose zero byte is missing runs to the packet's end.
  Bytes unterminated = {1, 'T', 'I', 'T', 'L', 'a', 'b', 'c'};
  struct Case {
    const char* name;
    Bytes bytes;
    REFERENCE_TIME first, duration;
  };
  // The durations follow from the block scan. The first file is too short for one. In the second
  // the last stop of 9000000 lies 10000000 after the first start, and moving the start to 0 takes
  // 1000000 off again. In the third the stop of 3000010 less the first time leaves 10.
  const Case cases[] = {
      {"one sample at 0, under 32 KiB: no block examined",
       Minimal().Sample(0, true, true, 0, 400000, Data(10, 1)).bytes, 0, 0},
      // Over 32 KiB: the last block is read for the duration.
      {"a first sample before 0 moves the range",
       Minimal().Sample(0, true, true, -1000000, 400000, Data(40000, 1)).Sample(0, true, true, 8000000, 1000000, {}).bytes,
       0, 9000000},
      {"an untimed sample does not end the header scan",
       Minimal().Sample(0, true, false, 0, 0, {}).Sample(0, true, true, 3000000, 10, Data(40000, 2)).bytes, 3000000, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryReader reader(c.bytes);
    OpenDsm open;
    ASSERT_EQ(open.CreateOutputPins(&reader), S_OK);
    EXPECT_EQ(open.Reader()->m_rtFirst, c.first);
    EXPECT_EQ(open.Reader()->m_rtDuration, c.duration);
    EXPECT_EQ(open.PinCount(), 1u);
  }

  // A media type of exactly 53 bytes has no format block; one with an
  // 8-byte length field reads the same.
  {
    DsmWriter w;
    w.FileInfo({});
    DsmWriter t;
    t.MediaType(3, MEDIATYPE_Audio, MEDIASUBTYPE_PCM, true, false, 2, FORMAT_WaveFormatEx, {});
    // Cuts off the packet header: four sync bytes, the type byte and one length byte, which is
    // enough for 53.
    const Bytes payload(t.bytes.begin() + 6, t.bytes.end());
    ASSERT_EQ(payload.size(), 53u);
    // Type 2 is a media type; the last argument makes the length field 8 bytes wide.
    w.Packet(2, payload, 8).Sample(3, true, true, 0, 1, {});
    MemoryReader reader(w.bytes);
    OpenDsm open;
    ASSERT_EQ(open.CreateOutputPins(&reader), S_OK);
    EXPECT_EQ(open.Reader()->m_mts.at(3).cbFormat, 0u);
    EXPECT_EQ(open.Reader()->m_mts.at(3).lSampleSize, 2u);
  }
  {
    DsmWriter w = Minimal();
    // Type 5 is a seek-point list. The leading byte 0x34 of each step means no minus sign, 3 time
    // bytes and 2 position bytes; 0x989680 is 10000000, 0x03E8 is 1000 and 0x1388 is 5000.
    w.Packet(5, steps).Sample(0, true, true, 0, 1, {});
    MemoryReader reader(w.bytes);
    OpenDsm open;
    ASSERT_EQ(open.CreateOutputPins(&reader), S_OK);
    const auto& sps = open.Reader()->m_sps;
    ASSERT_EQ(sps.size(), 2u);
    EXPECT_EQ(sps[0].rt, 10000000);
    EXPECT_EQ(sps[0].position, 1000);
    // Steps add up: 10000000 twice, and 1000 + 5000 for the position below.
    EXPECT_EQ(sps[1].rt, 20000000);
    EXPECT_EQ(sps[1].position, 6000);
    // Between two points the earlier one; before the first, the start.
    EXPECT_EQ(open.Reader()->FindSeekPosition(15000000), 1000);
    EXPECT_EQ(open.Reader()->FindSeekPosition(25000000), 6000);
    EXPECT_EQ(open.Reader()->FindSeekPosition(5000000), 0);
  }
  {
    DsmWriter w;
    // The leading 1 is the version byte, which leaves seven bytes for the properties. The key
    // takes four and the value the last three, so the reader reports an overrun, yet the entry
    // stays because Open does not act on that result.
    w.Packet(0, unterminated).MediaType(0, MEDIATYPE_Video, kSub, false, true, 0, FORMAT_None, {});
    // A seek-point list one byte short of its last entry is dropped whole.
    w.Packet(5, Bytes(steps.begin(), steps.end() - 1)).Sample(0, true, true, 0, 1, {});
    MemoryReader reader(w.bytes);
    OpenDsm open;
    ASSERT_EQ(open.CreateOutputPins(&reader), S_OK);
    EXPECT_EQ(open.Reader()->m_fim.at("TITL"), L"abc");
    // The first point was complete, but it goes too: of 11 bytes the first entry uses 6, and the
    // second needs 6 where 5 are left.
    EXPECT_TRUE(open.Reader()->m_sps.empty());
  }
}

// Each file fails at a different check of the open or in a different way: the sync word, the type
// of the first packet, the version, the last packet before the scan stopped, or the empty list of
// media types.
TEST(DsmFileTest, RefusedFiles) {
  DsmWriter version2;
  // The second argument of FileInfo is the version, one above the highest accepted.
  version2.FileInfo({}, 2).MediaType(0, MEDIATYPE_Video, kSub, false, true, 0, FORMAT_None, {}).Sample(0, true, true, 0, 1, {});
  DsmWriter streamFirst;
  streamFirst.StreamInfo(0, {}).FileInfo({}).MediaType(0, MEDIATYPE_Video, kSub, false, true, 0, FORMAT_None, {});
  streamFirst.Sample(0, true, true, 0, 1, {});
  DsmWriter noType;
  noType.FileInfo({}).Sample(0, true, true, 0, 1, {});
  Bytes gap = Minimal().bytes;
  gap.push_back(0);  // the header scan finds no packet right after the type
  DsmWriter tail;
  tail.bytes = gap;
  // The sample itself is sound; it is the zero byte before it that stops the scan with a media
  // type as the last packet.
  tail.Sample(0, true, true, 0, 1, {});
  Bytes noSample = Minimal().bytes;
  struct Case {
    const char* name;
    Bytes bytes;
  } cases[] = {{"version 2", version2.bytes},
               {"stream information first", streamFirst.bytes},
               {"no media type", noType.bytes},
               {"a gap before the first sample", tail.bytes},
               {"no sample", noSample},
               {"not DSM", Bytes{'R', 'I', 'F', 'F', 0, 0, 0, 0}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryReader reader(c.bytes);
    OpenDsm open;
    EXPECT_EQ(open.CreateOutputPins(&reader), E_FAIL);
    EXPECT_EQ(open.PinCount(), 0u);
    // After a failed open the filter must keep neither pins nor a half-read file.
    EXPECT_EQ(open.Reader(), nullptr);
  }
  OpenDsm open;
  // A missing reader gets its own error code, distinct from the E_FAIL of a file that was refused.
  EXPECT_EQ(open.CreateOutputPins(nullptr), E_POINTER);
}
