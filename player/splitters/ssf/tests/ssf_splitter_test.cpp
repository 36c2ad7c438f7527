// The SSF splitter: the "Output" pin whose header holds everything but the
// subtitles; through Wine's graph one sample per subtitle in start order
// holding that subtitle's ssf text (splitter and source), seeking that
// delivers from the first subtitle again; files without a BOM refused; and
// damaged files on the test's thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <sstream>

#include "com_env.h"
#include "dump_tools.h"
#include "player/framework/tests/memory_reader.h"
#include "ssf_splitter.h"
#include "support/qmtest.h"

namespace {

using Bytes = std::vector<BYTE>;

// The player's ssf subtitle subtype, as the subtitle renderers know it.
const GUID kSsfSubtype = {0x76C421C4, 0xDB89, 0x42EC, {0x93, 0x6E, 0xA9, 0xFB, 0xC1, 0x79, 0x47, 0x14}};
const GUID kSubtitleInfoFormat = {0xA33D2F7D, 0x96BC, 0x4337, {0xB2, 0x3B, 0xA8, 0xB9, 0xFB, 0xC2, 0x95, 0xE9}};

std::wstring Fixture(const std::string& name) { return qmtest::FixturePath("player/subtitles/ssf", name); }

Bytes ReadFixture(const std::string& name) {
  std::ifstream in(qmtest::Narrow(Fixture(name)), std::ios::binary);
  EXPECT_TRUE(in) << name << " is missing";
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

class OpenSsf : public CSSFSplitterFilter {
 public:
  OpenSsf() : CSSFSplitterFilter(nullptr, &hr_) {}
  using CSSFSplitterFilter::CreateOutputPins;
  using CSSFSplitterFilter::RunDemuxLoop;
  using CSSFSplitterFilter::SeekDemux;
  size_t PinCount() const { return m_pOutputs.size(); }
  CBaseSplitterOutputPin* Pin() { return FindOutputPin(0); }
  REFERENCE_TIME Duration() const { return m_rtDuration; }
  size_t Subtitles() const { return m_subs.size(); }

 private:
  HRESULT hr_ = S_OK;
};

// The header text after the stream info block and its BOM.
std::string HeaderOf(CBaseSplitterOutputPin* pin) {
  CMediaType mt;
  EXPECT_EQ(pin->GetMediaType(0, &mt), S_OK);
  EXPECT_EQ(mt.majortype, MEDIATYPE_Subtitle);
  EXPECT_EQ(mt.subtype, kSsfSubtype);
  EXPECT_EQ(mt.formattype, kSubtitleInfoFormat);
  if (mt.FormatLength() < 523) return "<short>";
  // The stream info: the header's offset (520), then language and track
  // name, all zero.
  const BYTE* p = mt.Format();
  EXPECT_EQ(p[0] | p[1] << 8 | p[2] << 16 | p[3] << 24, 520);
  EXPECT_TRUE(std::all_of(p + 4, p + 520, [](BYTE b) { return b == 0; }));
  p += 520;
  EXPECT_TRUE(p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF);
  return std::string(reinterpret_cast<const char*>(p + 3), mt.FormatLength() - 523);
}

// Reads ssf text (UTF-8, BOM added) as a renderer would.
std::wstring ParseBack(const std::string& text, ssf::SubtitleFile& file) {
  Bytes b = {0xEF, 0xBB, 0xBF};
  b.insert(b.end(), text.begin(), text.end());
  ssf::MemoryInputStream s(b.data(), int64_t(b.size()), true, false);
  try {
    file.Parse(s);
  } catch (const ssf::Exception& e) {
    return e.Message();
  }
  return L"";
}

std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> f;
  std::stringstream s(line);
  for (std::string w; s >> w;) f.push_back(w);
  return f;
}

REFERENCE_TIME Hns(float seconds) { return REFERENCE_TIME(double(seconds) * 10000000.0); }

class SsfSplitterTest : public dshowtest::ComTest {};

}  // namespace

TEST_F(SsfSplitterTest, StylesOnlyGiveAnOutputPinWithTheHeader) {
  MemoryReader reader(ReadFixture("styles.utf8.ssf"));
  OpenSsf open;
  ASSERT_EQ(open.CreateOutputPins(&reader), S_OK);
  ASSERT_EQ(open.PinCount(), 1u);
  EXPECT_STREQ(open.Pin()->Name(), L"Output");
  EXPECT_EQ(open.Subtitles(), 0u);
  EXPECT_EQ(open.Duration(), 0);
  const std::string header = HeaderOf(open.Pin());
  // The header reads back into the same styles.
  ssf::SubtitleFile back;
  ASSERT_EQ(ParseBack(header, back), L"");
  ASSERT_NE(back.GetDefByName(L"mixed"), nullptr);
  EXPECT_EQ(back.GetDefByName(L"mixed")->GetChild(L"font").GetChild(L"face").GetAsString(), L"Verdana");
  EXPECT_FLOAT_EQ(back.GetDefByName(L"mixed")->GetChild(L"font").GetChild(L"color").GetChild(L"g").GetAsFloat(), 128);
  EXPECT_NE(header.find("frame#hd"), std::string::npos);
}

TEST_F(SsfSplitterTest, OneSamplePerSubtitleInStartOrder) {
  struct Want {
    const char* head;  // how the subtitle's text begins
    REFERENCE_TIME start, stop;
  };
  const Want want[] = {{"subtitle#first:", 10000000, 30000000},
                       {"subtitle#overlap:", 20000000, 40000000},
                       {"subtitle:", 35000000, 55000000},
                       {"subtitle#later:", 55000000, 80000000},
                       // Times are single-precision seconds: 10500 x 0.001 is not 10.5 exactly.
                       {"subtitle#scaled:", Hns(9000 * 0.001f), Hns(10500 * 0.001f)}};
  {
    MemoryReader reader(ReadFixture("subtitles.utf8.ssf"));
    OpenSsf open;
    ASSERT_EQ(open.CreateOutputPins(&reader), S_OK);
    EXPECT_EQ(open.Duration(), want[4].stop);
    // The subtitles without time or text are in the header, with the style.
    const std::string header = HeaderOf(open.Pin());
    for (const char* name : {"style#s1:", "subtitle#notext:", "subtitle#notime:", "subtitle#badtime:"})
      EXPECT_NE(header.find(name), std::string::npos) << name;
    EXPECT_EQ(header.find("subtitle#first"), std::string::npos);
  }
  for (const char* fixture : {"subtitles.utf8.ssf", "subtitles.utf16le.ssf", "subtitles.utf16be.ssf"}) {
    for (auto make : {playertest::MakeFilter<CSSFSplitterFilter>, playertest::MakeFilter<CSSFSourceFilter>}) {
      SCOPED_TRACE(fixture);
      for (REFERENCE_TIME seek : {REFERENCE_TIME(-1), REFERENCE_TIME(60000000)}) {
        SCOPED_TRACE(seek);
        std::map<std::string, std::vector<BYTE>> bytes;
        playertest::DumpOptions options;
        options.bytes = &bytes;
        options.seek = seek;
        std::vector<std::string> dump;
        ASSERT_EQ(playertest::PacketDump(Fixture(fixture), make, options, dump), S_OK);
        ASSERT_EQ(dump.size(), 5u);
        // Seeking starts from the first subtitle again, times relative to
        // the position.
        const REFERENCE_TIME base = seek < 0 ? 0 : seek;
        std::string all(bytes["Output"].begin(), bytes["Output"].end());
        size_t at = 0;
        for (size_t i = 0; i < dump.size(); ++i) {
          const std::vector<std::string> f = Fields(dump[i]);
          ASSERT_EQ(f.size(), 7u) << dump[i];
          EXPECT_EQ(f[0], "Output");
          EXPECT_EQ(std::stoll(f[1]), want[i].start - base) << i;
          EXPECT_EQ(std::stoll(f[2]), want[i].stop - base) << i;
          EXPECT_EQ(f[4], "1");  // sync point
          // Each payload is that subtitle's ssf text, UTF-8 without BOM.
          const size_t size = std::stoul(f[3]);
          ASSERT_LE(at + size, all.size());
          const std::string text = all.substr(at, size);
          at += size;
          EXPECT_EQ(text.rfind(want[i].head, 0), 0u) << text;
          EXPECT_EQ(playertest::Md5Hex(reinterpret_cast<const BYTE*>(text.data()), text.size()), f[6]);
        }
        EXPECT_NE(all.find("Gr\xC3\xBC\xC3\x9F" "e"), std::string::npos);  // UTF-8 whatever the file's encoding
      }
    }
  }
}

TEST_F(SsfSplitterTest, PayloadsReadBackBesideTheHeader) {
  MemoryReader reader(ReadFixture("subtitles.utf16le.ssf"));
  OpenSsf open;
  ASSERT_EQ(open.CreateOutputPins(&reader), S_OK);
  std::map<std::string, std::vector<BYTE>> bytes;
  playertest::DumpOptions options;
  options.bytes = &bytes;
  std::vector<std::string> dump;
  ASSERT_EQ(playertest::PacketDump(Fixture("subtitles.utf16le.ssf"), playertest::MakeFilter<CSSFSourceFilter>, options, dump), S_OK);
  // Header and payloads together are a file with the same five subtitles.
  const std::string text = HeaderOf(open.Pin()) + std::string(bytes["Output"].begin(), bytes["Output"].end());
  ssf::SubtitleFile back;
  ASSERT_EQ(ParseBack(text, back), L"");
  EXPECT_FLOAT_EQ(back.m_segments.GetSegment(back.m_segments.Index() - 1)->stop, 10.5f);
  std::vector<ssf::SubtitleFile::SegmentItem> items;
  back.m_segments.Lookup(1.5f, items);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].pDef->GetChild(L"style").GetChild(L"font").GetChild(L"size").GetAsFloat(), 30);
}

TEST_F(SsfSplitterTest, RefusedInput) {
  struct Case {
    const char* name;
    Bytes bytes;
  };
  const Case cases[] = {
      {"no bom", ReadFixture("nobom.ssf")},
      {"empty", {}},
      {"syntax error", {0xEF, 0xBB, 0xBF, 'a', '.', ':', '1'}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryReader reader(c.bytes);
    OpenSsf open;
    EXPECT_EQ(open.CreateOutputPins(&reader), E_FAIL);
    EXPECT_EQ(open.PinCount(), 0u);
  }
  OpenSsf open;
  EXPECT_EQ(open.CreateOutputPins(nullptr), E_POINTER);
  std::vector<std::string> dump;
  EXPECT_TRUE(FAILED(playertest::PacketDump(Fixture("nobom.ssf"), playertest::MakeFilter<CSSFSourceFilter>, {}, dump)));
  // The byte source without a reader.
  ssf::InputStreamBSF none(nullptr);
  try {
    none.NextByte();
    ADD_FAILURE() << "no exception";
  } catch (const ssf::Exception& e) {
    EXPECT_EQ(e.Message(), L"Error (Ln 1 Col 0): m_pFile is NULL");
  }
}

TEST_F(SsfSplitterTest, DamagedFilesNeverCrash) {
  std::mt19937 rng(77);
  for (const char* name : {"subtitles.utf8.ssf", "subtitles.utf16be.ssf", "styles.utf8.ssf"}) {
    SCOPED_TRACE(name);
    const Bytes good = ReadFixture(name);
    ASSERT_FALSE(good.empty());
    for (int r = 0; r < 150; ++r) {
      Bytes b = good;
      const size_t at = 2 + rng() % (b.size() - 2);
      switch (rng() % 3) {
        case 0: b.resize(at); break;
        case 1: b[at] ^= BYTE(1u << (rng() % 8)); break;
        case 2: b[at] = BYTE("{}[];:#@\"\\/*"[rng() % 12]); break;
      }
      MemoryReader reader(b);
      OpenSsf open;
      if (FAILED(open.CreateOutputPins(&reader))) continue;
      open.SeekDemux(0);
      open.RunDemuxLoop();
    }
  }
}
