// The MPEG audio splitter on ffmpeg's and mid3v2's files: frames against
// ffprobe's packets (raw AAC frames against ffmpeg's), tag properties
// against ffprobe's tags, frame times, the duration estimate and seeks; and
// on files built in the test, the first-frame rules and refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "com_env.h"
#include "dump_tools.h"
#include "mpa_splitter.h"
#include "mpeg_test_support.h"
#include "seams/seams.h"

using namespace mpeg;
using namespace mpegtest;

namespace {

class OpenMpa : public CMpaSplitterFilter {
 public:
  OpenMpa() : CMpaSplitterFilter(nullptr, &hr_) {}
  using CMpaSplitterFilter::CreateOutputPins;
  using CMpaSplitterFilter::InitDemux;
  using CMpaSplitterFilter::RunDemuxLoop;
  using CMpaSplitterFilter::SeekDemux;
  size_t PinCount() const { return m_pOutputs.size(); }
  std::wstring Property(const wchar_t* key) {
    BSTR value = nullptr;
    if (FAILED(GetProperty(key, &value)) || !value) return L"<none>";
    std::wstring out(value);
    SysFreeString(value);
    return out;
  }

 private:
  HRESULT hr_ = S_OK;
};

std::map<std::string, std::wstring> ReadTags(const std::string& stem) {
  std::map<std::string, std::wstring> out;
  for (const std::string& line : ReadLines(stem + ".tags")) {
    const size_t eq = line.find('=');
    if (line.rfind("TAG:", 0) != 0 || eq == std::string::npos) continue;
    std::string value = line.substr(eq + 1);
    while (!value.empty() && value.back() == ' ') value.pop_back();
    out[line.substr(4, eq - 4)] = std::wstring(value.begin(), value.end());
  }
  return out;
}

struct Line {
  REFERENCE_TIME start, stop;
  long size;
  std::string md5;
};

std::vector<Line> Lines(const std::vector<std::string>& dump) {
  std::vector<Line> out;
  for (const std::string& text : dump) {
    std::vector<std::string> w = Split(text, ' ');
    if (w.size() != 7 || w[1] == "-") {
      ADD_FAILURE() << text;
      continue;
    }
    out.push_back({std::stoll(w[1]), std::stoll(w[2]), std::stol(w[3]), w[6]});
  }
  return out;
}

class MpaSplitterTest : public dshowtest::ComTest {};

}  // namespace

TEST_F(MpaSplitterTest, FramesAndTagsEqualFfprobes) {
  // ffmpeg writes the comment as a user text frame, which is not read: the
  // description is the ID3v1 tag's (30 characters) or none; mid3v2 writes
  // a comment frame.
  const std::wstring v1Comment = L"A comment long enough for a fr";
  struct Case {
    const char* file;
    const wchar_t* title;  // with the year when the tag has "TYER"
    int tag;               // 0x50 MP1/MP2, 0x55 MP3, 0xFF AAC
    const wchar_t* desc;   // null: ffprobe's comment
  };
  const Case cases[] = {
      {"mp2.mp2", L"<none>", 0x50, L"<none>"},       {"cbr.mp3", L"Song (1999)", 0x55, v1Comment.c_str()},
      {"vbr.mp3", L"Song", 0x55, L"<none>"},          {"padded.mp3", L"Tune", 0x55, nullptr},
      {"adts.aac", L"Song", 0xFF, L"<none>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string stem = std::string(c.file).substr(0, std::string(c.file).find('.'));
    const std::vector<Probe> probe = ReadProbe(stem)[0];
    ASSERT_FALSE(probe.empty());

    MemoryReader reader(ReadFile(c.file));
    OpenMpa open;
    ASSERT_EQ(open.CreateOutputPins(&reader), S_OK);
    EXPECT_EQ(open.File()->MediaType().subtype.Data1, DWORD(c.tag));
    const std::map<std::string, std::wstring> tags = ReadTags(stem);
    EXPECT_EQ(open.Property(L"TITL"), c.title);
    auto tag = [&](const char* key) { return tags.count(key) ? tags.at(key) : std::wstring(L"<none>"); };
    EXPECT_EQ(open.Property(L"AUTH"), tag("artist"));
    EXPECT_EQ(open.Property(L"CPYR"), tag("copyright"));
    EXPECT_EQ(open.Property(L"DESC"), c.desc ? std::wstring(c.desc) : tag("comment"));

    for (auto make : {playertest::MakeFilter<CMpaSplitterFilter>, playertest::MakeFilter<CMpaSourceFilter>}) {
      std::vector<std::string> dump;
      ASSERT_EQ(playertest::PacketDump(Fixture(c.file), make, {}, dump), S_OK);
      std::vector<Line> got = Lines(dump);
      std::vector<std::string> want;
      if (c.tag == 0xFF) {
        want = ReadLines(stem + ".frames");
      } else {
        for (const Probe& p : probe) want.push_back(p.md5);
        // ffmpeg reads lame's Info frame as a header, not as a packet.
        if (got.size() == want.size() + 1) got.erase(got.begin());
      }
      ASSERT_EQ(got.size(), want.size());
      REFERENCE_TIME t = got.empty() ? 0 : got[0].start;
      for (size_t k = 0; k < got.size(); ++k) {
        EXPECT_EQ(got[k].md5, want[k]) << k;
        // Frames follow each other without gaps, at ffprobe's times (less
        // the fraction of 100 ns each frame's duration drops).
        EXPECT_EQ(got[k].start, t) << k;
        t = got[k].stop;
        const REFERENCE_TIME theirs = std::llround((probe[k].pts - probe[0].pts) * 1e7);
        EXPECT_LE(std::llabs(got[k].start - got[0].start - theirs), 20 + REFERENCE_TIME(k)) << k;
      }
    }
  }
}

TEST_F(MpaSplitterTest, DurationEstimateAndSeeks) {
  for (const char* file : {"cbr.mp3", "vbr.mp3", "adts.aac"}) {
    SCOPED_TRACE(file);
    MemoryReader reader(ReadFile(file));
    OpenMpa open;
    ASSERT_EQ(open.CreateOutputPins(&reader), S_OK);
    LONGLONG duration = 0;
    ASSERT_EQ(open.GetDuration(&duration), S_OK);
    EXPECT_NEAR(double(duration), 2e7, 0.1e7);

    // A seek to 1 s starts at the proportional place with the running time
    // there; a seek to 0 at the first frame.
    std::vector<std::string> dump, whole;
    playertest::DumpOptions options;
    ASSERT_EQ(playertest::PacketDump(Fixture(file), playertest::MakeFilter<CMpaSplitterFilter>, options, whole), S_OK);
    options.seek = 10000000;
    ASSERT_EQ(playertest::PacketDump(Fixture(file), playertest::MakeFilter<CMpaSplitterFilter>, options, dump), S_OK);
    const std::vector<Line> all = Lines(whole), later = Lines(dump);
    ASSERT_FALSE(later.empty());
    EXPECT_EQ(later[0].start, 0);  // the segment starts at the seek time
    EXPECT_GT(later.size(), all.size() * 4 / 10);
    EXPECT_LT(later.size(), all.size() * 6 / 10);
    // The frames from there on are the file's own.
    const auto at = std::find_if(all.begin(), all.end(), [&](const Line& l) { return l.md5 == later[0].md5; });
    ASSERT_NE(at, all.end());
    EXPECT_EQ(size_t(all.end() - at), later.size());
  }
  OpenMpa none;
  LONGLONG duration = 0;
  EXPECT_EQ(none.GetDuration(&duration), VFW_E_NOT_CONNECTED);
  EXPECT_EQ(none.GetDuration(nullptr), E_POINTER);
}

namespace {

using Bytes = std::vector<BYTE>;

// MPEG-1 layer III frames at 44.1 kHz of 128 kbit/s (417 bytes), or with
// `vbr` every other one of 160 kbit/s (522 bytes).
Bytes Mp3Frames(int count, bool vbr = false) {
  Bytes out;
  for (int i = 0; i < count; ++i) {
    const bool fast = vbr && i % 2;
    const BYTE head[] = {0xFF, 0xFB, BYTE(fast ? 0xA0 : 0x90), 0x64};
    out.insert(out.end(), head, head + 4);
    out.resize(out.size() + (fast ? 518 : 413), BYTE(i));
  }
  return out;
}

Bytes Id3(int major, const Bytes& frames, int padding = 0) {
  const size_t size = frames.size() + size_t(padding);
  Bytes out = {'I', 'D', '3', BYTE(major), 0, 0, BYTE(size >> 21 & 0x7F), BYTE(size >> 14 & 0x7F),
               BYTE(size >> 7 & 0x7F), BYTE(size & 0x7F)};
  out.insert(out.end(), frames.begin(), frames.end());
  out.resize(out.size() + size_t(padding), 0);
  return out;
}

// A text frame of an ID3v2 tag: sizes plain in version 3, sync-safe in 4.
Bytes TextFrame(int major, const char* id, const std::string& text) {
  const size_t size = text.size() + 1;
  Bytes out(id, id + 4);
  if (major == 4) {
    const BYTE s[] = {BYTE(size >> 21 & 0x7F), BYTE(size >> 14 & 0x7F), BYTE(size >> 7 & 0x7F), BYTE(size & 0x7F)};
    out.insert(out.end(), s, s + 4);
  } else {
    const BYTE s[] = {BYTE(size >> 24), BYTE(size >> 16), BYTE(size >> 8), BYTE(size)};
    out.insert(out.end(), s, s + 4);
  }
  out.push_back(0);
  out.push_back(0);
  out.push_back(3);  // UTF-8
  out.insert(out.end(), text.begin(), text.end());
  return out;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

}  // namespace

TEST_F(MpaSplitterTest, FirstFrameRulesAndTags) {
  const std::string title(200, 'x');  // a frame over 128 bytes
  const Bytes frames = Mp3Frames(20);
  Bytes v1(128, 0);
  memcpy(v1.data(), "TAGTitle", 8);
  memcpy(v1.data() + 33, "Artist", 6);
  memcpy(v1.data() + 93, "1987", 4);
  memcpy(v1.data() + 97, "  Remark  ", 10);
  Bytes second = frames;
  second[417] = 0x00;  // the second frame's sync gone

  struct Case {
    const char* name;
    Bytes bytes;
    HRESULT hr;
    const wchar_t* title;
    int64_t start;  // of the audio
  };
  const Case cases[] = {
      {"frames at byte 0", frames, S_OK, L"<none>", 0},
      {"a frame at byte 3", Cat({Bytes(3, 0x11), frames}), S_OK, L"<none>", 3},
      {"a frame at byte 5", Cat({Bytes(5, 0x11), frames}), E_FAIL, L"", 0},
      {"no second frame where the first ends", second, E_FAIL, L"", 0},
      {"an MPEG start code", Cat({Bytes{0, 0, 1, 0xBA}, frames}), E_FAIL, L"", 0},
      {"ID3v2.4 with a frame of 200 bytes, 2000 zero bytes after it",
       Cat({Id3(4, Cat({TextFrame(4, "TIT2", title), TextFrame(4, "TPE1", "Me")})), Bytes(2000, 0), frames}), S_OK,
       L"", 0},
      {"ID3v2.3 with a frame of 200 bytes and padding",
       Cat({Id3(3, Cat({TextFrame(3, "TIT2", title), TextFrame(3, "TYER", "1999")}), 300), frames}), S_OK, L"", 0},
      {"an ID3v2 size with a top bit set", Cat({Bytes{'I', 'D', '3', 3, 0, 0, 0x80, 0, 0, 0}, frames}), E_FAIL, L"", 0},
      {"an ID3v1 tag", Cat({frames, v1}), S_OK, L"Title (1987)", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryReader reader(c.bytes);
    OpenMpa open;
    ASSERT_EQ(open.CreateOutputPins(&reader), c.hr);
    if (FAILED(c.hr)) {
      EXPECT_EQ(open.PinCount(), 0u);
      continue;
    }
    CMpaSplitterFile* f = open.File();
    if (std::wstring(c.title).empty()) {
      const bool v3 = std::string(c.name).find("v2.3") != std::string::npos;
      EXPECT_EQ(open.Property(L"TITL"), std::wstring(title.begin(), title.end()) + (v3 ? L" (1999)" : L""));
      EXPECT_EQ(f->GetAudioStart(), int64_t(c.bytes.size() - frames.size()));
      if (!v3) EXPECT_EQ(open.Property(L"AUTH"), L"Me");
    } else {
      EXPECT_EQ(open.Property(L"TITL"), c.title);
      EXPECT_EQ(f->GetAudioStart(), c.start);
    }
    if (std::string(c.name) == "an ID3v1 tag") {
      EXPECT_EQ(f->GetAudioEnd(), int64_t(frames.size()));
      EXPECT_EQ(open.Property(L"AUTH"), L"Artist");
      EXPECT_EQ(open.Property(L"DESC"), L"Remark");
    }
    // 20 frames of 1152 samples at 44.1 kHz.
    EXPECT_NEAR(double(f->GetDurationEstimate()), 20 * 1152 * 1e7 / 44100, 1e5);
  }
}

TEST_F(MpaSplitterTest, DurationScanStopsAfterOneSecondByTheClock) {
  // A variable rate keeps changing the estimate, so the scan at opening
  // reads the whole file, unless a second passes first: here a clock that
  // moves 300 ms a reading.
  static uint64_t now = 0;
  int reads[2] = {};
  for (int clocked = 0; clocked < 2; ++clocked) {
    auto previous = qm::seams::SetClockHook(clocked ? +[] { return now += 300; } : nullptr);
    MemoryReader reader(Mp3Frames(400, true));
    OpenMpa open;
    const HRESULT hr = open.CreateOutputPins(&reader);
    qm::seams::SetClockHook(previous);
    ASSERT_EQ(hr, S_OK);
    reads[clocked] = reader.reads;
  }
  EXPECT_GT(reads[0], 80);  // 400 frames of 470 bytes on average, 2 KiB a read
  EXPECT_LT(reads[1], 10);
}
