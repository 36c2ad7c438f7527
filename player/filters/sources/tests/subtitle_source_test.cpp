// The subtitle source: SubRip and ASS files played in Wine's graph give
// ffmpeg's ASS packets (times, sizes, MD5s); seeks and rates, before the
// graph runs and while it is paused; the script header in the media type;
// load results; the event line; lines longer than the sample buffer.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "atl/atl.h"
#include "com_env.h"
#include "graph_helpers.h"
#include "graph_util.h"
#include "player/splitters/matroska/player_media_types.h"
#include "source_testing.h"
#include "subtitle_event.h"
#include "subtitle_source.h"
#include "support/fixture_checks.h"

namespace {

using Bytes = std::vector<BYTE>;
using sourcetest::AnySink;
using sourcetest::Fixture;
using sourcetest::kLib;

constexpr REFERENCE_TIME kMs = 10000;

struct Packet {
  REFERENCE_TIME start, stop;
  size_t size;
  std::string md5;
};

// ffmpeg's packets from a framemd5 file, times in 100-ns units.
std::vector<Packet> ReadFramemd5(const std::string& name) {
  std::vector<Packet> out;
  const Bytes file = qmtest::ReadFileBytes(Fixture(name.c_str()));
  EXPECT_FALSE(file.empty()) << name;
  std::istringstream in(std::string(file.begin(), file.end()));
  long long num = 0, den = 0;
  for (std::string line; std::getline(in, line);) {
    if (sscanf(line.c_str(), "#tb 0: %lld/%lld", &num, &den) == 2) continue;
    if (line.empty() || line[0] == '#') continue;
    for (char& c : line)
      if (c == ',') c = ' ';
    std::istringstream fields(line);
    long long stream = 0, dts = 0, pts = 0, duration = 0;
    Packet p = {};
    fields >> stream >> dts >> pts >> duration >> p.size >> p.md5;
    EXPECT_GT(den, 0) << name;
    if (den <= 0) break;
    p.start = pts * 10000000 * num / den;
    p.stop = (pts + duration) * 10000000 * num / den;
    out.push_back(p);
  }
  return out;
}

std::string Text(const Bytes& data) { return std::string(data.begin(), data.end()); }

// The source on a file connected to a sink, paused; the sink's records.
class SubtitleGraph {
 public:
  explicit SubtitleGraph(const std::wstring& path) {
    HRESULT hr = S_OK;
    source = new CSubtitleSourceASS(nullptr, &hr);
    sink = new AnySink;
    refs = {source, sink};
    if (CComQIPtr<IFileSourceFilter>(static_cast<IBaseFilter*>(source))->Load(path.c_str(), nullptr) != S_OK) return;
    graph.builder()->AddFilter(source, L"Subtitles");
    graph.builder()->AddFilter(sink, L"Sink");
    pin = static_cast<CSubtitleStream*>(source->GetPin(0));
    ok = graph.builder()->ConnectDirect(pin, sink->pin, nullptr) == S_OK;
  }
  ~SubtitleGraph() {
    if (ok) CComQIPtr<IMediaControl>(graph.builder())->Stop();
  }
  IMediaSeeking* Seeking() { return static_cast<IMediaSeeking*>(pin); }
  bool Pause() { return CComQIPtr<IMediaControl>(graph.builder())->Pause() >= 0; }
  // Waits for the sink's n-th end of stream; its samples since the last wait.
  std::vector<AnySink::Sample> WaitForEnd(int n) {
    EXPECT_TRUE(dshowtest::WaitUntil(
        [&] {
          CAutoLock lock(sink);
          return sink->ends >= n;
        },
        [&] {
          CAutoLock lock(sink);
          return sink->samples.size();
        }));
    CAutoLock lock(sink);
    std::vector<AnySink::Sample> fresh(sink->samples.begin() + long(taken), sink->samples.end());
    taken = sink->samples.size();
    return fresh;
  }

  dshowtest::AggregatedGraph graph;
  CSubtitleSourceASS* source = nullptr;
  CSubtitleStream* pin = nullptr;
  AnySink* sink = nullptr;
  std::vector<CComPtr<IBaseFilter>> refs;
  size_t taken = 0;
  bool ok = false;
};

// The samples of the whole file, after `before` has had the pin's seeking.
std::vector<AnySink::Sample> Play(const std::wstring& path,
                                  const std::function<void(IMediaSeeking*)>& before = nullptr) {
  SubtitleGraph g(path);
  EXPECT_TRUE(g.ok);
  if (!g.ok) return {};
  if (before) before(g.Seeking());
  EXPECT_TRUE(g.Pause());
  return g.WaitForEnd(1);
}

class SubtitleSourceTest : public dshowtest::ComTest {
 protected:
  void SetUp() override {
    ComTest::SetUp();
    for (const char* name : {"lines.srt", "lines.ass", "events.ass", "lines.srt.framemd5", "lines.ass.framemd5",
                             "events.ass.framemd5"})
      ASSERT_FIXTURE(kLib, name);
  }
  CComPtr<IBaseFilter> Loaded(const std::wstring& path, HRESULT* hr = nullptr) {
    HRESULT made = S_OK;
    CComPtr<IBaseFilter> filter(new CSubtitleSourceASS(nullptr, &made));
    const HRESULT loaded = CComQIPtr<IFileSourceFilter>(filter)->Load(path.c_str(), nullptr);
    if (hr) *hr = loaded;
    return filter;
  }
  static CSubtitleStream* StreamOf(IBaseFilter* filter) {
    return static_cast<CSubtitleStream*>(static_cast<CSubtitleSourceASS*>(filter)->GetPin(0));
  }
  std::wstring Write(const std::string& text, const wchar_t* name = L"t.srt") {
    const std::wstring path = dir.File(name);
    EXPECT_TRUE(qmtest::WriteFileBytes(path, text));
    return path;
  }
  qmtest::TempDir dir;
};

// Every file's samples are ffmpeg's ASS packets of it: the same bytes, in
// the same order, with the same times; one discontinuity, all sync points.
// SubRip's closing italic tag becomes "{\i}" (back to the style's, here
// upright) in the subtitle document, "{\i0}" in ffmpeg: compared as equal.
TEST_F(SubtitleSourceTest, SamplesEqualFfmpegsAssPackets) {
  const struct {
    const char* name;
    std::string ours, ffmpegs;  // the one difference of the texts
  } cases[] = {{"lines.srt", "{\\i}", "{\\i0}"}, {"lines.ass", "", ""}, {"events.ass", "", ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<Packet> packets = ReadFramemd5(std::string(c.name) + ".framemd5");
    const std::vector<AnySink::Sample> samples = Play(Fixture(c.name));
    ASSERT_EQ(samples.size(), packets.size());
    ASSERT_EQ(packets.size(), 3u);
    for (size_t i = 0; i < samples.size(); ++i) {
      const AnySink::Sample& s = samples[i];
      std::string text = Text(s.data);
      if (!c.ours.empty())
        for (size_t at = 0; (at = text.find(c.ours, at)) != std::string::npos; at += c.ffmpegs.size())
          text.replace(at, c.ours.size(), c.ffmpegs);
      EXPECT_EQ(text.size(), packets[i].size) << i;
      EXPECT_EQ(playertest::Md5Hex(reinterpret_cast<const BYTE*>(text.data()), text.size()), packets[i].md5)
          << i << ": " << text;
      EXPECT_TRUE(s.timed);
      EXPECT_EQ(s.start, packets[i].start) << i;
      EXPECT_EQ(s.stop, packets[i].stop) << i;
      EXPECT_EQ(s.discontinuity, i == 0) << i;
    }
  }
}

// lines.srt holds 1000-2000, 3000-4000 and 5500-7250 ms. Times count from
// the start position, divided by the rate; an entry over at the start is
// not sent, one still showing is, with a negative start.
TEST_F(SubtitleSourceTest, SeeksAndRatesBeforeRunning) {
  const std::vector<AnySink::Sample> whole = Play(Fixture("lines.srt"));
  ASSERT_EQ(whole.size(), 3u);
  struct Expected {
    size_t entry;
    REFERENCE_TIME start, stop;
  };
  const struct {
    const char* what;
    REFERENCE_TIME start, stop;  // stop < 0: not set
    double rate;
    std::vector<Expected> samples;
  } cases[] = {
      {"inside the first", 1500 * kMs, -1, 1.0, {{0, -5000000, 5000000}, {1, 15000000, 25000000}, {2, 40000000, 57500000}}},
      {"after the first", 2500 * kMs, -1, 1.0, {{1, 5000000, 15000000}, {2, 30000000, 47500000}}},
      {"on a start", 3000 * kMs, -1, 1.0, {{1, 0, 10000000}, {2, 25000000, 42500000}}},
      {"before all, twice the rate", 0, -1, 2.0, {{0, 5000000, 10000000}, {1, 15000000, 20000000}, {2, 27500000, 36250000}}},
      {"half the rate", 2500 * kMs, -1, 0.5, {{1, 10000000, 30000000}, {2, 60000000, 95000000}}},
      {"stop on the second's start", 0, 3000 * kMs, 1.0, {{0, 10000000, 20000000}}},
      {"stop inside the second", 0, 3001 * kMs, 1.0, {{0, 10000000, 20000000}, {1, 30000000, 40000000}}},
      {"after the last", 8000 * kMs, -1, 1.0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<AnySink::Sample> got = Play(Fixture("lines.srt"), [&](IMediaSeeking* seeking) {
      LONGLONG start = c.start, stop = c.stop;
      EXPECT_EQ(seeking->SetPositions(&start, AM_SEEKING_AbsolutePositioning, &stop,
                                      c.stop < 0 ? AM_SEEKING_NoPositioning : AM_SEEKING_AbsolutePositioning),
                S_OK);
      EXPECT_EQ(seeking->SetRate(c.rate), S_OK);
    });
    ASSERT_EQ(got.size(), c.samples.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_TRUE(got[i].data == whole[c.samples[i].entry].data) << i;
      EXPECT_EQ(got[i].start, c.samples[i].start) << i;
      EXPECT_EQ(got[i].stop, c.samples[i].stop) << i;
      EXPECT_EQ(got[i].discontinuity, i == 0) << i;
    }
  }
}

// A seek or a rate change while the graph is paused flushes downstream and
// plays again from the start position; a rate of 0 is refused.
TEST_F(SubtitleSourceTest, SeekAndRateWhilePausedFlushAndPlayAgain) {
  SubtitleGraph g(Fixture("lines.srt"));
  ASSERT_TRUE(g.ok);
  ASSERT_TRUE(g.Pause());
  const std::vector<AnySink::Sample> first = g.WaitForEnd(1);
  ASSERT_EQ(first.size(), 3u);

  LONGLONG at = 2500 * kMs;
  ASSERT_EQ(g.Seeking()->SetPositions(&at, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning), S_OK);
  std::vector<AnySink::Sample> again = g.WaitForEnd(2);
  ASSERT_EQ(again.size(), 2u);
  EXPECT_TRUE(again[0].data == first[1].data);
  EXPECT_EQ(again[0].start, 5000000);
  EXPECT_TRUE(again[0].discontinuity);
  EXPECT_EQ(again[1].start, 30000000);
  EXPECT_FALSE(again[1].discontinuity);

  ASSERT_EQ(g.Seeking()->SetRate(2.0), S_OK);
  again = g.WaitForEnd(3);
  ASSERT_EQ(again.size(), 2u);
  EXPECT_EQ(again[0].start, 2500000);
  EXPECT_EQ(again[0].stop, 7500000);
  EXPECT_TRUE(again[0].discontinuity);
  {
    CAutoLock lock(g.sink);
    EXPECT_EQ(g.sink->flushes, 2);
  }

  for (double bad : {0.0, -1.0}) EXPECT_EQ(g.Seeking()->SetRate(bad), E_INVALIDARG);
  double rate = 0;
  EXPECT_EQ(g.Seeking()->GetRate(&rate), S_OK);
  EXPECT_EQ(rate, 2.0);
}

// The media type: the stream info block (offset 520, "eng", no track name)
// and the file's script information and styles as UTF-8 ASS, without
// events; no temporary file is left behind. Only the two GUIDs are checked.
TEST_F(SubtitleSourceTest, MediaTypeCarriesTheScriptHeader) {
  wchar_t temp[MAX_PATH + 1] = {};
  ASSERT_GT(GetTempPathW(MAX_PATH, temp), 0u);
  auto temporaries = [&] {
    size_t n = 0;
    for (const std::wstring& name : qmtest::FolderNames(temp)) n += name.rfind(L"wqk", 0) == 0;
    return n;
  };
  const size_t before = temporaries();
  const struct {
    const char* file;
    std::vector<std::string> present;
  } cases[] = {
      {"events.ass",
       {"[Script Info]", "PlayResX: 640\n", "PlayResY: 480\n", "[V4+ Styles]", "Style: Default,Arial,20,",
        "Style: Sign,Verdana,28,"}},
      {"lines.srt", {"[Script Info]", "PlayResX: 384\n", "Style: Default,"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    CComPtr<IBaseFilter> filter = Loaded(Fixture(c.file));
    CSubtitleStream* stream = StreamOf(filter);
    CMediaType mt;
    ASSERT_EQ(stream->GetMediaType(0, &mt), S_OK);
    EXPECT_EQ(stream->GetMediaType(1, &mt), VFW_S_NO_MORE_ITEMS);
    EXPECT_EQ(mt.majortype, MEDIATYPE_Subtitle);
    EXPECT_EQ(mt.subtype, MEDIASUBTYPE_ASS);
    EXPECT_EQ(mt.formattype, FORMAT_SubtitleInfo);
    ASSERT_GT(mt.cbFormat, sizeof(SUBTITLEINFO) + 3);
    const auto* info = reinterpret_cast<const SUBTITLEINFO*>(mt.pbFormat);
    EXPECT_EQ(info->dwOffset, 520u);
    EXPECT_STREQ(info->IsoLang, "eng");
    EXPECT_EQ(info->TrackName[0], 0);
    const BYTE* script = mt.pbFormat + 520;
    EXPECT_EQ(script[0], 0xEF);
    EXPECT_EQ(script[1], 0xBB);
    EXPECT_EQ(script[2], 0xBF);
    std::string text(reinterpret_cast<const char*>(script) + 3, mt.cbFormat - 523);
    for (char& ch : text)
      if (ch == '\r') ch = '\n';
    for (const std::string& p : c.present) EXPECT_NE(text.find(p), std::string::npos) << p << " in\n" << text;
    EXPECT_EQ(text.find("[Events]"), std::string::npos) << text;
    EXPECT_EQ(text.find("Dialogue"), std::string::npos) << text;

    EXPECT_EQ(stream->CheckMediaType(&mt), S_OK);
    CMediaType bare;
    bare.SetType(&MEDIATYPE_Subtitle);
    bare.SetSubtype(&MEDIASUBTYPE_ASS);
    EXPECT_EQ(stream->CheckMediaType(&bare), S_OK);
    bare.SetSubtype(&MEDIASUBTYPE_SSA);
    EXPECT_EQ(stream->CheckMediaType(&bare), E_FAIL);
    bare.SetType(&MEDIATYPE_Text);
    bare.SetSubtype(&MEDIASUBTYPE_ASS);
    EXPECT_EQ(stream->CheckMediaType(&bare), E_FAIL);
  }
  EXPECT_EQ(temporaries(), before);
}

// Loading: the duration is the last end; a file without an entry ending
// after 0 does not load and keeps its pin, so a second load is refused;
// frame-timed files count 25 frames a second.
TEST_F(SubtitleSourceTest, LoadResultsAndDuration) {
  CComPtr<IBaseFilter> filter = Loaded(Fixture("lines.srt"));
  sourcetest::ExpectLoadedOnce(filter, Fixture("lines.srt"));
  CLSID clsid = GUID_NULL;
  CComQIPtr<IPersist>(filter)->GetClassID(&clsid);
  EXPECT_EQ(clsid, CLSID_SubtitleSourceASS);
  IMediaSeeking* seeking = StreamOf(filter);
  LONGLONG duration = 0, stop = 0;
  EXPECT_EQ(seeking->GetDuration(&duration), S_OK);
  EXPECT_EQ(seeking->GetStopPosition(&stop), S_OK);
  EXPECT_EQ(duration, 7250 * kMs);
  EXPECT_EQ(stop, duration);
  EXPECT_EQ(std::wstring(QueryPinName(static_cast<IPin*>(StreamOf(filter)))), L"Output");

  const struct {
    const char* what;
    std::string text;
  } refused[] = {
      {"only entry ends at 0", "1\r\n00:00:00,000 --> 00:00:00,000\r\nzero\r\n"},
      {"no subtitle", std::string("\x01\x02\x03 not a subtitle \xff", 19)},
      {"empty", ""},
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(r.what);
    HRESULT hr = S_OK;
    CComPtr<IBaseFilter> failed = Loaded(Write(r.text), &hr);
    EXPECT_EQ(hr, E_FAIL);
    CComQIPtr<IFileSourceFilter> file(failed);
    EXPECT_EQ(file->Load(Fixture("lines.srt").c_str(), nullptr), VFW_E_ALREADY_CONNECTED);
    LPOLESTR name = nullptr;
    ASSERT_EQ(file->GetCurFile(&name, nullptr), S_OK);
    EXPECT_STREQ(name, L"");
    CoTaskMemFree(name);
  }
  HRESULT hr = S_OK;
  Loaded(dir.File(L"missing.srt"), &hr);
  EXPECT_EQ(hr, E_FAIL);

  const std::vector<AnySink::Sample> frames = Play(Write("{25}{50}One\r\n{100}{150}Two\r\n", L"frames.sub"));
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0].start, 1000 * kMs);
  EXPECT_EQ(frames[0].stop, 2000 * kMs);
  EXPECT_EQ(frames[1].start, 4000 * kMs);
  EXPECT_EQ(frames[1].stop, 6000 * kMs);
}

// The event line's fields in order, the vertical margin the mean of top and
// bottom, the whole line in UTF-8.
TEST(SubtitleEventTest, EventLineFields) {
  STSEntry e;
  e.readOrder = 3;
  e.style = L"Default";
  e.marginRect = {10, 30, 20, 40};  // left, top, right, bottom
  EXPECT_EQ(SubtitleEventLine(e, L"Text"), "3,0,Default,,10,20,35,,Text");
  e.readOrder = 12;
  e.layer = -2;
  e.style = L"Sign";
  e.actor = L"Zo\u00eb";
  e.effect = L"Banner;20";
  e.marginRect = {0, 5, 0, 8};
  EXPECT_EQ(SubtitleEventLine(e, L"{\\i1}\u20ac\\Nx"), "12,-2,Sign,Zo\xc3\xab,0,0,6,Banner;20,{\\i1}\xe2\x82\xac\\Nx");
}

TEST(SubtitleEventTest, CutsKeepWholeCharacters) {
  const struct {
    std::string text;
    size_t limit, length;
  } cases[] = {
      {"abc", 5, 3},
      {"abc", 3, 3},
      {"abc", 2, 2},
      {"a\xc3\xa9", 2, 1},              // inside a 2-byte character
      {"a\xe2\x82\xac", 2, 1},          // inside a 3-byte one, either byte
      {"a\xe2\x82\xac", 3, 1},
      {"a\xe2\x82\xac" "b", 4, 4},       // just after it
      {"\xf0\x9f\x98\x80", 3, 0},       // inside a 4-byte one
      {"\xf0\x9f\x98\x80z", 4, 4},
      {"", 0, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(Utf8CutLength(c.text, c.limit), c.length) << c.text << " " << c.limit;
}

// A line longer than the 65536-byte sample is cut at the last whole
// character that fits (never past the buffer); the next entry is whole.
TEST_F(SubtitleSourceTest, LineLongerThanTheSampleIsCut) {
  std::string euros;
  for (int i = 0; i < 30000; ++i) euros += "\xe2\x82\xac";
  const std::wstring path = Write("\xef\xbb\xbf" "1\r\n00:00:01,000 --> 00:00:02,000\r\nbefore\r\n\r\n2\r\n00:00:03,000 --> "
                                  "00:00:04,000\r\n" +
                                  euros + "\r\n\r\n3\r\n00:00:05,000 --> 00:00:06,000\r\nafter\r\n");
  const std::vector<AnySink::Sample> samples = Play(path);
  ASSERT_EQ(samples.size(), 3u);
  const std::string line = "1,0,Default,,0,0,0,," + euros;
  const std::string cut = Text(samples[1].data);
  // 20 bytes of fields, then as many 3-byte characters as fit in 65536.
  EXPECT_EQ(cut.size(), 20u + 3 * ((65536 - 20) / 3));
  EXPECT_TRUE(cut == line.substr(0, cut.size()));  // not printed: 64 KiB
  EXPECT_EQ(Text(samples[2].data), "2,0,Default,,0,0,0,,after");
  EXPECT_EQ(samples[2].start, 5000 * kMs);
}

// Cut and mutated copies of the three files: loading, the media type and
// every sample never crash, fill no more than the buffer, and give at
// most one sample an entry.
TEST_F(SubtitleSourceTest, DamagedFilesNeverCrash) {
  std::mt19937 rng(101);
  HRESULT hr = S_OK;
  CComPtr<IMemAllocator> allocator(new CMemAllocator(L"test", nullptr, &hr));
  ALLOCATOR_PROPERTIES want = {1, CSubtitleStream::kBufferSize, 1, 0}, got = {};
  ASSERT_EQ(allocator->SetProperties(&want, &got), S_OK);
  ASSERT_EQ(allocator->Commit(), S_OK);
  for (const char* name : {"lines.srt", "lines.ass", "events.ass"}) {
    const Bytes good = qmtest::ReadFileBytes(Fixture(name));
    for (int round = 0; round < 60; ++round) {
      Bytes b = good;
      if (round % 3 == 0) {
        b.resize(rng() % b.size());
      } else {
        for (int k = 0; k < 1 + round % 8; ++k) b[rng() % b.size()] = "0123456789:,.-> {}\\[]\r\nDialogue"[rng() % 30];
      }
      CComPtr<IBaseFilter> filter = Loaded(Write(std::string(b.begin(), b.end()), L"damaged.txt"), &hr);
      if (FAILED(hr)) continue;
      CSubtitleStream* stream = StreamOf(filter);
      CMediaType mt;
      ASSERT_EQ(stream->GetMediaType(0, &mt), S_OK);
      ASSERT_EQ(stream->SetMediaType(&mt), S_OK);
      int samples = 0;
      for (; samples <= stream->Subtitle().GetEntryCount(); ++samples) {
        CComPtr<IMediaSample> sample;
        ASSERT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, 0), S_OK);
        if (stream->FillBuffer(sample) != S_OK) break;
        EXPECT_LE(sample->GetActualDataLength(), sample->GetSize());
      }
      EXPECT_LE(samples, stream->Subtitle().GetEntryCount()) << name << " round " << round;
    }
  }
  allocator->Decommit();
}

}  // namespace
