// The Ogg splitter and source in Wine's filter graph on files from oggenc,
// ffmpeg and ogmmerge: packets against oggz-dump's and ffprobe's, times
// against the pages' granule positions, comments in the bags, streams the
// splitter does not know, seeks; files written here for the DirectShow
// samples stream, pin naming, chapters, refused headers and seeking limits.
#include <gtest/gtest.h>

#include <uuids.h>

#include <chrono>
#include <cmath>
#include <map>
#include <sstream>

#include "com_env.h"
#include "dump_tools.h"
#include "ogg_test_support.h"
#include "player/splitters/matroska/player_media_types.h"

using namespace oggtest;

namespace {

struct Line {
  long long start;
  size_t size;
  bool sync;
  std::string md5;
};

// Dump lines by the first word of the pin's name ("Vorbis 0": "Vorbis").
std::map<std::string, std::vector<Line>> ByPin(const std::vector<std::string>& lines) {
  std::map<std::string, std::vector<Line>> out;
  for (const std::string& text : lines) {
    std::stringstream s(text);
    std::vector<std::string> w;
    for (std::string word; s >> word;) w.push_back(word);
    if (w.size() < 7) {
      ADD_FAILURE() << text;
      continue;
    }
    const size_t n = w.size();
    out[w[0]].push_back({w[n - 6] == "-" ? -1 : std::stoll(w[n - 6]), std::stoul(w[n - 4]), w[n - 3] == "1", w[n - 1]});
  }
  return out;
}

std::vector<std::vector<std::string>> Csv(const std::string& name) {
  std::vector<std::vector<std::string>> out;
  std::ifstream in(Narrow(Fixture(name)));
  EXPECT_TRUE(in) << name << " is missing";
  for (std::string line; std::getline(in, line);) {
    std::stringstream s(line);
    std::vector<std::string> f;
    for (std::string w; std::getline(s, w, ',');) f.push_back(w);
    if (f.size() == 4) out.push_back(f);
    else ADD_FAILURE() << name << ": " << line;
  }
  return out;
}

struct Probe {
  double pts;
  size_t size;
  std::string md5;
};
// ffprobe's packets of NAME by stream index.
std::map<int, std::vector<Probe>> FfprobePackets(const std::string& name) {
  std::map<int, std::vector<Probe>> out;
  for (const auto& f : Csv(name + ".packets"))
    out[std::stoi(f[0])].push_back({f[1] == "N/A" ? -1.0 : std::stod(f[1]), std::stoul(f[2]), f[3]});
  return out;
}

struct OggzPacket {
  int64_t granule;
  size_t size;
  std::string md5;
};
// oggz-dump's packets of NAME in file order (one logical stream here).
std::vector<OggzPacket> OggzPackets(const std::string& name) {
  std::vector<OggzPacket> out;
  for (const auto& f : Csv(name + ".oggz")) out.push_back({std::stoll(f[1]), std::stoul(f[2]), f[3]});
  return out;
}

class OggSplitterTest : public dshowtest::ComTest {};

// Dump options for a graph without a clock: samples go through as fast as
// they come instead of at their times (the longest file plays a minute).
playertest::DumpOptions Unclocked(REFERENCE_TIME seek = -1) {
  playertest::DumpOptions options;
  options.seek = seek;
  options.beforeRun = [](IBaseFilter* splitter) {
    FILTER_INFO info{};
    if (FAILED(splitter->QueryFilterInfo(&info)) || !info.pGraph) return;
    CComQIPtr<IMediaFilter, &IID_IMediaFilter> graph(info.pGraph);
    if (graph) graph->SetSyncSource(nullptr);
    info.pGraph->Release();
  };
  return options;
}

template <class T>
CComPtr<T> Loaded(const std::wstring& path, HRESULT expected = S_OK) {
  HRESULT hr = S_OK;
  CComPtr<T> filter(new T(nullptr, &hr));
  EXPECT_EQ(filter->Load(path.c_str(), nullptr), expected);
  return filter;
}

std::wstring PinName(IBaseFilter* filter, int index) {
  CComPtr<IEnumPins> pins;
  filter->EnumPins(&pins);
  CComPtr<IPin> pin;
  for (int i = 0; i <= index; ++i) {
    pin.Release();
    if (pins->Next(1, &pin, nullptr) != S_OK) return L"";
  }
  PIN_INFO info{};
  pin->QueryPinInfo(&info);
  if (info.pFilter) info.pFilter->Release();
  return info.achName;
}

}  // namespace

TEST_F(OggSplitterTest, VorbisPacketsEqualOggzAndFfprobe) {
  struct File {
    const char* name;
    int rate;
  } files[] = {{"oggenc", 44100}, {"ffmpeg", 22050}};
  for (const File& file : files) {
    SCOPED_TRACE(file.name);
    const std::vector<OggzPacket> oggz = OggzPackets(file.name);
    const std::vector<Probe> probe = FfprobePackets(file.name)[0];
    ASSERT_GT(oggz.size(), 10u);
    for (auto make : {playertest::MakeFilter<COggSplitterFilter>, playertest::MakeFilter<COggSourceFilter>}) {
      std::vector<std::string> lines;
      ASSERT_EQ(playertest::PacketDump(Fixture(std::string(file.name) + ".ogg"), make, Unclocked(), lines), S_OK);
      auto pins = ByPin(lines);
      ASSERT_EQ(pins.size(), 1u);
      const std::vector<Line>& ours = pins.begin()->second;
      // Every packet of the stream, the three headers first, as oggz reads
      // them (oggz rewrites the comment header it shows: its size only).
      ASSERT_EQ(ours.size(), oggz.size());
      for (size_t i = 0; i < ours.size(); ++i) {
        ASSERT_EQ(ours[i].size, oggz[i].size) << i;
        if (i != 1) EXPECT_EQ(ours[i].md5, oggz[i].md5) << i;
        EXPECT_TRUE(ours[i].sync);
        // A page's last packet starts at the page's time, give or take the
        // block overlap of a packet that began on an earlier page.
        if (oggz[i].granule > 0 && i + 1 < ours.size())
          EXPECT_LE(std::llabs(ours[i].start - oggz[i].granule * 10000000 / file.rate), 2048LL * 10000000 / file.rate) << i;
      }
      // ffprobe lists the audio packets alone, with their start times; ours
      // follow the block overlaps, within one long block.
      ASSERT_EQ(ours.size() - 3, probe.size());
      for (size_t i = 0; i < probe.size(); ++i) {
        EXPECT_EQ(ours[i + 3].md5, probe[i].md5) << i;
        if (probe[i].pts >= 0) {
          EXPECT_LE(std::llabs(ours[i + 3].start - std::llround(probe[i].pts * 1e7)), 500000) << i;
        }
      }
    }
  }
}

TEST_F(OggSplitterTest, OgmStreamsEqualFfprobe) {
  auto filter = Loaded<COggSourceFilter>(Fixture("ogm.ogm"));
  ASSERT_EQ(filter->GetPinCount(), 3);
  EXPECT_EQ(PinName(filter, 0), L"Video 0");
  EXPECT_EQ(PinName(filter, 1), L"Audio 1");
  EXPECT_EQ(PinName(filter, 2), L"English") << "named by its LANGUAGE comment";
  CMediaType mt;
  ASSERT_EQ(filter->GetPin(0)->GetMediaType(0, &mt), S_OK);
  EXPECT_EQ(mt.subtype, FourccSubtype(MAKEFOURCC('X', 'V', 'I', 'D')));
  EXPECT_EQ(reinterpret_cast<const VIDEOINFOHEADER*>(mt.Format())->AvgTimePerFrame, 400000);
  EXPECT_EQ(reinterpret_cast<const VIDEOINFOHEADER*>(mt.Format())->bmiHeader.biWidth, 320);
  ASSERT_EQ(filter->GetPin(1)->GetMediaType(0, &mt), S_OK);
  EXPECT_EQ(reinterpret_cast<const WAVEFORMATEX*>(mt.Format())->wFormatTag, 0x55);
  EXPECT_EQ(reinterpret_cast<const WAVEFORMATEX*>(mt.Format())->nSamplesPerSec, 44100u);
  ASSERT_EQ(filter->GetPin(2)->GetMediaType(0, &mt), S_OK);
  EXPECT_EQ(mt.majortype, MEDIATYPE_Text);
  LONGLONG duration = 0;
  filter->GetDuration(&duration);
  EXPECT_NEAR(double(duration), 20e7, 0.2e7);

  auto probe = FfprobePackets("ogm");
  std::vector<std::string> lines;
  ASSERT_EQ(playertest::PacketDump(Fixture("ogm.ogm"), playertest::MakeFilter<COggSourceFilter>, Unclocked(), lines), S_OK);
  auto pins = ByPin(lines);
  const char* names[] = {"Video", "Audio", "English"};
  for (int s = 0; s < 3; ++s) {
    SCOPED_TRACE(names[s]);
    const std::vector<Line>& ours = pins[names[s]];
    const std::vector<Probe>& theirs = probe[s];
    ASSERT_EQ(ours.size(), theirs.size());
    for (size_t i = 0; i < ours.size(); ++i) {
      ASSERT_EQ(ours[i].size, theirs[i].size) << i;
      EXPECT_EQ(ours[i].md5, theirs[i].md5) << i;
      EXPECT_LE(std::llabs(ours[i].start - std::llround(theirs[i].pts * 1e7)), 10000) << i;
    }
  }
  // Key frames every 25 frames.
  for (size_t i = 0; i < pins["Video"].size(); ++i) EXPECT_EQ(pins["Video"][i].sync, i % 25 == 0) << i;
}

TEST_F(OggSplitterTest, CommentsReachTheBags) {
  auto filter = Loaded<COggSourceFilter>(Fixture("oggenc.ogg"));
  ASSERT_EQ(filter->GetPinCount(), 1);
  EXPECT_EQ(PinName(filter, 0), L"German");
  CComBSTR title, author;
  ASSERT_EQ(filter->GetProperty(L"TITL", &title), S_OK);
  EXPECT_STREQ(title, L"Ogg title");
  ASSERT_EQ(filter->GetProperty(L"AUTH", &author), S_OK);
  EXPECT_STREQ(author, L"First;Second");
  CComBSTR more;
  EXPECT_NE(filter->GetProperty(L"CPYR", &more), S_OK);
  // The fourth chapter's time cannot be read: three chapters.
  ASSERT_EQ(filter->GetChapterCount(), 3u);
  const struct {
    REFERENCE_TIME time;
    const wchar_t* name;
  } chapters[] = {{10000000, L"Opening"}, {35000000, L"Chapter 2"}, {42500000, L"Last"}};
  for (DWORD i = 0; i < 3; ++i) {
    REFERENCE_TIME time = 0;
    CComBSTR name;
    ASSERT_EQ(filter->GetChapter(i, &time, &name), S_OK);
    EXPECT_EQ(time, chapters[i].time);
    EXPECT_STREQ(name, chapters[i].name);
  }
  LONGLONG duration = 0;
  filter->GetDuration(&duration);
  EXPECT_NEAR(double(duration), 6e7, 0.05e7);
}

TEST_F(OggSplitterTest, UnknownStreamsGetNoPin) {
  // Theora and FLAC beside Vorbis: only the Vorbis pin, and it plays.
  auto mixed = Loaded<COggSourceFilter>(Fixture("mixed.ogg"));
  ASSERT_EQ(mixed->GetPinCount(), 1);
  EXPECT_EQ(PinName(mixed, 0).rfind(L"Vorbis ", 0), 0u);
  std::vector<std::string> lines;
  ASSERT_EQ(playertest::PacketDump(Fixture("mixed.ogg"), playertest::MakeFilter<COggSourceFilter>, Unclocked(), lines), S_OK);
  EXPECT_EQ(lines.size(), FfprobePackets("mixed")[2].size() + 3);
  // FLAC alone: nothing to offer.
  Loaded<COggSourceFilter>(Fixture("flac.ogg"), E_FAIL);
}

// --- files written here ----------------------------------------------------

namespace {

struct Opened {
  HRESULT hr;
  std::unique_ptr<MemoryReader> reader;  // outlives the splitter, which holds it
  std::unique_ptr<OpenSplitter> splitter;
};
Opened Open(const Bytes& bytes) {
  Opened o;
  o.reader = std::make_unique<MemoryReader>(bytes);
  o.splitter = std::make_unique<OpenSplitter>();
  o.splitter->AddRef();  // the pins' references never free it
  o.hr = o.splitter->CreateOutputPins(o.reader.get());
  return o;
}

Bytes DirectShowHeader(const GUID& major, REFERENCE_TIME frameTime) {
  VIDEOINFOHEADER vih = {};
  vih.AvgTimePerFrame = frameTime;
  vih.bmiHeader.biSize = sizeof vih.bmiHeader;
  vih.bmiHeader.biWidth = 16;
  vih.bmiHeader.biHeight = 16;
  const GUID subtype = FourccSubtype(MAKEFOURCC('T', 'E', 'S', 'T'));
  auto guid = [](const GUID& g) { return Bytes(reinterpret_cast<const BYTE*>(&g), reinterpret_cast<const BYTE*>(&g) + 16); };
  return Bytes{1} + Text("Direct Show Samples embedded in Ogg") + Bytes(16, 0) + guid(major) + guid(subtype) +
         Le(uint32_t(0)) + Le(uint32_t(1)) + Le(uint32_t(0)) + guid(FORMAT_VideoInfo) + Le(uint32_t(0)) +
         Le(uint32_t(sizeof vih)) + Le(uint32_t(0)) +
         Bytes(reinterpret_cast<const BYTE*>(&vih), reinterpret_cast<const BYTE*>(&vih) + sizeof vih);
}

}  // namespace

TEST_F(OggSplitterTest, DirectShowSamplesStream) {
  // Ten frames of 40 ms, two to a page, a key frame first on each page;
  // the granule position (in frames) of the last page jumps to frame 20.
  Bytes file = PacketsPage(kOggFirstPage, 0, 9, 0, {DirectShowHeader(MEDIATYPE_Video, 400000)});
  for (int p = 0; p < 5; ++p)
    file = file + PacketsPage(0, p < 4 ? 2 * p + 1 : 20, 9, p + 1,
                              {Bytes{0x08} + Bytes(100 + p, BYTE(p)), Bytes{0x00} + Bytes(50, 7)});
  qmtest::TempDir temp;
  const std::wstring path = temp.File(L"samples.ogg");
  ASSERT_TRUE(qmtest::WriteFileBytes(path, file));

  auto filter = Loaded<COggSourceFilter>(path);
  ASSERT_EQ(filter->GetPinCount(), 1);
  EXPECT_EQ(PinName(filter, 0), L"DirectShow 0");
  LONGLONG duration = -1;
  filter->GetDuration(&duration);
  EXPECT_EQ(duration, 0) << "unconnected, its granule positions have no time";
  CMediaType mt;
  ASSERT_EQ(filter->GetPin(0)->GetMediaType(0, &mt), S_OK);
  EXPECT_EQ(mt.subtype, FourccSubtype(MAKEFOURCC('T', 'E', 'S', 'T')));

  std::vector<std::string> lines;
  ASSERT_EQ(playertest::PacketDump(path, playertest::MakeFilter<COggSourceFilter>, Unclocked(), lines), S_OK);
  const std::vector<Line> ours = ByPin(lines)["DirectShow"];
  ASSERT_EQ(ours.size(), 10u);
  for (size_t i = 0; i < 10; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(ours[i].size, i % 2 ? 50u : 100u + i / 2);
    EXPECT_EQ(ours[i].sync, i % 2 == 0);
    // A packet runs on from the one before; a page's last packet takes the
    // time of the page's granule position (frames).
    EXPECT_EQ(ours[i].start, REFERENCE_TIME(i < 9 ? i : 20) * 400000);
  }

  // Another major type: a pin that offers nothing and never connects.
  const Bytes audio = PacketsPage(kOggFirstPage, 0, 9, 0, {DirectShowHeader(MEDIATYPE_Audio, 400000)}) +
                      PacketsPage(0, 1, 9, 1, {Bytes{0x08, 1}});
  Opened o = Open(audio);
  ASSERT_EQ(o.hr, S_OK);
  ASSERT_EQ(o.splitter->PinCount(), 1u);
  EXPECT_NE(o.splitter->Pin(0)->GetMediaType(0, &mt), S_OK);
}

TEST_F(OggSplitterTest, PinNamesPropertiesAndChapters) {
  StreamHeaderFields video;
  const Bytes file = PacketsPage(kOggFirstPage, -1, 1, 0, {StreamHeader(video)}) +
                     PacketsPage(kOggFirstPage, 0, 2, 0, {VorbisId(1, 8000)}) +
                     PacketsPage(0, -1, 1, 1, {CommentHeader({"CHAPTER01=00:01:02.500", "CHAPTER03=00:00:09.000"})}) +
                     PacketsPage(0, 0, 2, 1,
                                 {CommentHeader({"TITLE=Second", "CHAPTER01=00:01:02.5", "CHAPTER01NAME=Late"}),
                                  Bytes{5} + Text("vorbis")}) +
                     PacketsPage(0, 25, 1, 2, {Bytes{0x08, 1, 2, 3}}) + PacketsPage(0, 16000, 2, 2, {Bytes{0, 1}});
  Opened o = Open(file);
  ASSERT_EQ(o.hr, S_OK);
  ASSERT_EQ(o.splitter->PinCount(), 2u);
  PIN_INFO info{};
  o.splitter->Pin(1)->QueryPinInfo(&info);
  info.pFilter->Release();
  EXPECT_STREQ(info.achName, L"Vorbis 1") << "numbered by page, not by stream";
  CComBSTR title;
  ASSERT_EQ(o.splitter->GetProperty(L"TITL", &title), S_OK);
  EXPECT_STREQ(title, L"Second");
  // Chapters from the first pin that has any: 1 without 2 stops there.
  ASSERT_EQ(o.splitter->GetChapterCount(), 1u);
  REFERENCE_TIME time = 0;
  CComBSTR name;
  o.splitter->GetChapter(0, &time, &name);
  EXPECT_EQ(time, 625000000);
  EXPECT_STREQ(name, L"Chapter 1");
  EXPECT_EQ(o.splitter->Duration(), 20000000) << "the Vorbis stream's 2 s against the video's 1 s";

  // The second stream's chapter text reads its last number as milliseconds.
  const Bytes single = PacketsPage(kOggFirstPage, -1, 1, 0, {StreamHeader(video)}) +
                       PacketsPage(0, -1, 1, 1, {CommentHeader({"CHAPTER01=00:01:02.5"})}) +
                       PacketsPage(0, 25, 1, 2, {Bytes{0x08, 1}});
  Opened s = Open(single);
  ASSERT_EQ(s.hr, S_OK);
  s.splitter->GetChapter(0, &time, &name);
  EXPECT_EQ(time, 620050000);
}

TEST_F(OggSplitterTest, RefusedFirstPackets) {
  StreamHeaderFields good;
  auto header = [](StreamHeaderFields f) { return StreamHeader(f); };
  StreamHeaderFields zeroUnit = good, zeroSamples = good, negativeSamples = good, tooLong = good;
  zeroUnit.timeUnit = 0;
  zeroSamples.samplesPerUnit = 0;
  negativeSamples.samplesPerUnit = -1;
  tooLong.size = 200;  // the packet holds 56 bytes after its type
  const Bytes ds = DirectShowHeader(MEDIATYPE_Video, 400000), id = VorbisId(2, 44100), goodHeader = header(good);
  Bytes dsLong = ds;
  dsLong[116] = 0xFF;  // a format block length beyond the packet
  struct Case {
    const char* what;
    Bytes packet;
  } cases[] = {
      {"unknown", Bytes{1} + Text("theora")},
      {"empty", {}},
      {"short Vorbis", Bytes(id.begin(), id.begin() + 20)},
      {"Vorbis at 0 Hz", VorbisId(2, 0)},
      {"short stream header", Bytes(goodHeader.begin(), goodHeader.begin() + 40)},
      {"header size beyond the page", header(tooLong)},
      {"time unit 0", header(zeroUnit)},
      {"samples per unit 0", header(zeroSamples)},
      {"samples per unit below 0", header(negativeSamples)},
      {"short DirectShow header", Bytes(ds.begin(), ds.begin() + 100)},
      {"DirectShow format beyond the page", dsLong},
      {"type only", Bytes{1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes file = PacketsPage(kOggFirstPage, 0, 1, 0, {c.packet}) + PacketsPage(0, 10, 1, 1, {Bytes{0x08, 1}});
    Opened o = Open(file);
    EXPECT_EQ(o.hr, E_FAIL);
    EXPECT_EQ(o.splitter->PinCount(), 0u);
  }
  EXPECT_EQ(Open(PacketsPage(kOggFirstPage, 0, 1, 0, {header(good)})).hr, S_OK);
}

TEST_F(OggSplitterTest, SeekingLimits) {
  // The stream's first timed page lies 40 s in: a target just after 0
  // estimates byte 0, the probe there lands after the target, and moving
  // back gives 0 again (this repeated without end).
  StreamHeaderFields video;
  Bytes file = PacketsPage(kOggFirstPage, -1, 1, 0, {StreamHeader(video)});
  for (int p = 1; p < 40; ++p) file = file + PacketsPage(0, 1000 + p, 1, p, {Bytes{0x08} + Bytes(200, 1)});
  Opened o = Open(file);
  ASSERT_EQ(o.hr, S_OK);
  ASSERT_TRUE(o.splitter->InitDemux());
  const auto began = std::chrono::steady_clock::now();
  o.splitter->SeekDemux(1);
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(10));
  EXPECT_EQ(o.splitter->File()->GetPosition(), 0);
  // At or before 0: byte 0. A duration of 0 leaves the position alone.
  o.splitter->File()->Seek(500);
  o.splitter->SeekDemux(0);
  EXPECT_EQ(o.splitter->File()->GetPosition(), 0);
  Opened none = Open(PacketsPage(kOggFirstPage, -1, 1, 0, {StreamHeader(video)}) +
                     PacketsPage(0, -1, 1, 1, {Bytes{0x08, 1}}));
  ASSERT_EQ(none.hr, S_OK);
  ASSERT_EQ(none.splitter->Duration(), 0);
  none.splitter->File()->Seek(30);
  none.splitter->SeekDemux(10000000);
  EXPECT_EQ(none.splitter->File()->GetPosition(), 30);
}

TEST_F(OggSplitterTest, SeeksLandNearTheTarget) {
  // On the demultiplexing steps. The probe leaves the position on a page
  // shortly before the target; after the reset of a new segment the first
  // page read is dropped and the next one delivers from its last packet,
  // so delivery starts up to two pages (about a second each here) late.
  Opened o = Open(ReadFile("long.ogg"));
  ASSERT_EQ(o.hr, S_OK);
  ASSERT_TRUE(o.splitter->InitDemux());
  COggSplitterOutputPin* pin = o.splitter->Pin(0);
  for (double at : {2.0, 30.0, 45.3}) {
    SCOPED_TRACE(at);
    const REFERENCE_TIME target = std::llround(at * 1e7);
    o.splitter->SeekDemux(target);
    pin->ResetState(-1);
    OggPage page;
    REFERENCE_TIME first = -1;
    while (first < 0 && o.splitter->File()->ReadPage(page)) {
      pin->UnpackPage(page);
      while (auto packet = pin->GetPacket())
        if (!packet->skip && first < 0) first = packet->Start;
    }
    EXPECT_LE(first, target + 30000000);
    EXPECT_GE(first, target - 20000000);
  }
  // In the graph, near the end.
  std::vector<std::string> lines;
  ASSERT_EQ(playertest::PacketDump(Fixture("long.ogg"), playertest::MakeFilter<COggSourceFilter>, Unclocked(555000000),
                                   lines), S_OK);
  ASSERT_FALSE(lines.empty());
  const Line first = ByPin(lines).begin()->second.front();
  EXPECT_LE(first.start, 30000000) << "times are relative to the target";
  EXPECT_GE(first.start, -20000000);

  // Video: delivery starts early enough to hold a key frame before the target.
  for (double at : {14.2, 17.5}) {
    SCOPED_TRACE(at);
    lines.clear();
    ASSERT_EQ(playertest::PacketDump(Fixture("ogm.ogm"), playertest::MakeFilter<COggSourceFilter>,
                                     Unclocked(std::llround(at * 1e7)), lines), S_OK);
    bool keyBefore = false;
    for (const Line& l : ByPin(lines)["Video"]) keyBefore |= l.sync && l.start <= 0;
    EXPECT_TRUE(keyBefore);
  }
}
