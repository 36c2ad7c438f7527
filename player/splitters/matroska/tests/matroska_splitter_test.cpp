// The splitter in Wine's filter graph on files made by ffmpeg and mkvmerge:
// every delivered sample against ffprobe's packets, media types by codec,
// pins, track information, bags and fonts, seeking on the cues.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include "matroska_fixtures.h"
#include "com_env.h"
#include "dump_tools.h"
#include "matroska_splitter.h"
#include "graph_helpers.h"
#include "graph_util.h"
#include "player_media_types.h"
#include "record_sink.h"
#include "support/qmtest.h"

#include <dvdmedia.h>

namespace {

std::string Narrow(const std::wstring& w) { return std::string(w.begin(), w.end()); }

struct Probe {
  int stream;
  std::string pts;  // seconds, or "N/A"
  bool key;
  long size;
  std::string md5;
};

// ffprobe's packets in file order.
std::vector<Probe> ReadProbeInOrder(const std::string& name) {
  std::vector<Probe> out;
  std::ifstream in(Narrow(matroskatest::Fixture(name + ".packets")));
  EXPECT_TRUE(in) << name << ".packets is missing";
  std::string line;
  while (std::getline(in, line)) {
    // index, pts_time, size, flags[, side data...], MD5:hash
    std::stringstream s(line);
    std::vector<std::string> field;
    for (std::string f; std::getline(s, f, ',');) field.push_back(f);
    if (field.size() < 5 || field.back().rfind("MD5:", 0) != 0) {
      ADD_FAILURE() << name << ": " << line;
      continue;
    }
    out.push_back({std::stoi(field[0]), field[1], field[3][0] == 'K', std::stol(field[2]), field.back().substr(4)});
  }
  return out;
}

// The same by stream.
std::map<int, std::vector<Probe>> ReadProbe(const std::string& name) {
  std::map<int, std::vector<Probe>> out;
  for (Probe& p : ReadProbeInOrder(name)) out[p.stream].push_back(p);
  return out;
}

// Times in ms, one a line (NAME.clusters, NAME.cues, NAME.start).
std::vector<long long> ReadTimes(const std::string& name) {
  std::vector<long long> out;
  std::ifstream in(Narrow(matroskatest::Fixture(name)));
  EXPECT_TRUE(in) << name << " is missing";
  for (long long ms; in >> ms;) out.push_back(ms);
  return out;
}

struct Line {
  std::string pin;
  std::string start, stop;
  long size;
  bool sync;
  std::string md5;
};

// Dump lines grouped by pin, pins in their order.
std::vector<std::pair<std::string, std::vector<Line>>> Group(const std::vector<std::string>& lines) {
  std::vector<std::pair<std::string, std::vector<Line>>> pins;
  for (const std::string& text : lines) {
    // The pin name may hold spaces: the last six fields are fixed.
    std::vector<std::string> words;
    std::stringstream s(text);
    for (std::string w; s >> w;) words.push_back(w);
    const size_t n = words.size();
    std::string pin;
    for (size_t i = 0; i + 6 < n; ++i) pin += (i ? " " : "") + words[i];
    Line l{pin, words[n - 6], words[n - 5], std::stol(words[n - 4]), words[n - 3] == "1", words[n - 1]};
    if (pins.empty() || pins.back().first != pin) pins.push_back({pin, {}});
    pins.back().second.push_back(l);
  }
  return pins;
}

class MatroskaSplitterTest : public dshowtest::ComTest {};

TEST_F(MatroskaSplitterTest, SamplesEqualFfprobesPackets) {
  const char* files[] = {"h264_aac",  "mpeg2_ac3", "vfw_mp3", "mp3_ebml", "vorbis_xiph", "ac3_fixed", "flac",
                         "pcm",       "dts",       "aac_sbr", "subs",     "zlib",        "stripped",  "nocues",
                         "live",      "vobsub",    "mpeg2_noprivate", "gst_h264_vorbis"};
  for (const char* name : files) {
    SCOPED_TRACE(name);
    std::map<int, std::vector<Probe>> probe = ReadProbe(name);
    long long startMs = -1;
    std::ifstream(Narrow(matroskatest::Fixture(std::string(name) + ".start"))) >> startMs;
    ASSERT_GE(startMs, 0) << "no first Cluster time";
    std::vector<std::string> lines;
    const std::wstring path = matroskatest::Fixture(std::string(name) + ".mkv");
    // The splitter behind the system's file source, and the source variant.
    // The source variant (opened by name) on a few files.
    const bool both = !strcmp(name, "h264_aac") || !strcmp(name, "subs") || !strcmp(name, "live");
    for (auto make : {playertest::MakeFilter<CMatroskaSplitterFilter>, playertest::MakeFilter<CMatroskaSourceFilter>}) {
      if (make == playertest::MakeFilter<CMatroskaSourceFilter> && !both) continue;
      ASSERT_EQ(playertest::PacketDump(path, make, {}, lines), S_OK);
      auto pins = Group(lines);
      size_t withPackets = 0;
      for (auto& [stream, packets] : probe) withPackets += !packets.empty();
      ASSERT_EQ(pins.size(), withPackets);
      size_t i = 0;
      for (auto& [stream, packets] : probe) {
        const auto& [pin, got] = pins[i++];
        SCOPED_TRACE(pin);
        ASSERT_EQ(got.size(), packets.size());
        const bool video = pin.find("(Video") != std::string::npos;
        for (size_t k = 0; k < got.size(); ++k) {
          EXPECT_EQ(got[k].size, packets[k].size) << k;
          EXPECT_EQ(got[k].md5, packets[k].md5) << k;
          if (video) EXPECT_EQ(got[k].sync, packets[k].key) << k;
          // Times of a block's first frame (later laced frames share the
          // block's time span evenly, where ffprobe counts default durations).
          if ((video || got[k].sync) && packets[k].pts != "N/A" && got[k].start != "-") {
            // 100 ns against ffprobe's seconds, within the files' millisecond scale.
            const long long ours = std::stoll(got[k].start);
            const long long theirs = std::llround(std::stod(packets[k].pts) * 1e7) - startMs * 10000;
            EXPECT_LE(std::llabs(ours - theirs), 10000) << k << " ours " << ours << " ffprobe " << theirs;
          }
        }
      }
    }
  }
}

}  // namespace

namespace {

// MPEG-2 video without private data (as ffmpeg writes it) takes the
// sequence header from its first frame: the pin offers the type mkvmerge's
// copy of the same stream offers from its private data.
TEST_F(MatroskaSplitterTest, Mpeg2WithoutPrivateDataOffersTheSequenceHeaderOfItsFirstFrame) {
  auto videoType = [](const std::string& name) {
    CMediaType type;
    HRESULT hr = S_OK;
    CComPtr<IBaseFilter> source(new CMatroskaSourceFilter(nullptr, &hr));
    CComQIPtr<IFileSourceFilter, &IID_IFileSourceFilter> file(source);
    EXPECT_EQ(file->Load(matroskatest::Fixture(name + ".mkv").c_str(), nullptr), S_OK) << name;
    CComPtr<IEnumPins> pins;
    source->EnumPins(&pins);
    for (CComPtr<IPin> pin; pins && pins->Next(1, &pin, nullptr) == S_OK; pin.Release()) {
      if (QueryPinName(pin).Find(L"(Video 1)") < 0) continue;
      CComPtr<IEnumMediaTypes> types;
      AM_MEDIA_TYPE* mt = nullptr;
      if (SUCCEEDED(pin->EnumMediaTypes(&types)) && types->Next(1, &mt, nullptr) == S_OK) {
        type = *mt;
        DeleteMediaType(mt);
      }
    }
    return type;
  };
  const CMediaType plain = videoType("mpeg2_noprivate"), merged = videoType("mpeg2_ac3");
  ASSERT_EQ(plain.subtype, MEDIASUBTYPE_MPEG2_VIDEO);
  ASSERT_EQ(merged.subtype, MEDIASUBTYPE_MPEG2_VIDEO);
  ASSERT_EQ(plain.formattype, FORMAT_MPEG2Video);
  ASSERT_EQ(plain.FormatLength(), merged.FormatLength());
  // Only mkvmerge's copy has a display size (the aspect fields).
  const auto* a = reinterpret_cast<const MPEG2VIDEOINFO*>(plain.Format());
  const auto* b = reinterpret_cast<const MPEG2VIDEOINFO*>(merged.Format());
  ASSERT_GE(a->cbSequenceHeader, 12u);
  EXPECT_EQ(memcmp(a->dwSequenceHeader, "\0\0\1\xB3", 4), 0);
  ASSERT_EQ(a->cbSequenceHeader, b->cbSequenceHeader);
  EXPECT_EQ(memcmp(a->dwSequenceHeader, b->dwSequenceHeader, a->cbSequenceHeader), 0);
  EXPECT_EQ(a->dwProfile, b->dwProfile);
  EXPECT_EQ(a->dwLevel, b->dwLevel);
  EXPECT_EQ(a->hdr.AvgTimePerFrame, b->hdr.AvgTimePerFrame);
  EXPECT_EQ(memcmp(&a->hdr.bmiHeader, &b->hdr.bmiHeader, sizeof(BITMAPINFOHEADER)), 0);
}

// A VobSub track as mkvmerge writes it from an .idx/.sub pair (its units
// zlib-compressed, checked against ffprobe above): one subpicture pin whose
// type carries the index's size and palette lines after the SUBTITLEINFO.
TEST_F(MatroskaSplitterTest, VobSubTrackOffersItsIndexHeader) {
  std::ifstream in(Narrow(matroskatest::Fixture("vobsub.private")), std::ios::binary);
  ASSERT_TRUE(in) << "vobsub.private is missing";
  const std::string header((std::istreambuf_iterator<char>(in)), {});
  ASSERT_NE(header.find("palette: 000000, ffffff, ffff00"), std::string::npos);
  HRESULT hr = S_OK;
  auto* source = new CMatroskaSourceFilter(nullptr, &hr);
  CComPtr<IBaseFilter> held(source);
  ASSERT_EQ(source->Load(matroskatest::Fixture("vobsub.mkv").c_str(), nullptr), S_OK);
  ASSERT_EQ(source->GetPinCount(), 1);
  CComPtr<IEnumMediaTypes> types;
  ASSERT_EQ(source->GetPin(0)->EnumMediaTypes(&types), S_OK);
  AM_MEDIA_TYPE* mt = nullptr;
  ASSERT_EQ(types->Next(1, &mt, nullptr), S_OK);
  EXPECT_EQ(mt->majortype, MEDIATYPE_Subtitle);
  EXPECT_EQ(mt->subtype, MEDIASUBTYPE_VOBSUB);
  ASSERT_EQ(mt->formattype, FORMAT_SubtitleInfo);
  ASSERT_GE(mt->cbFormat, sizeof(SUBTITLEINFO));
  const auto* si = reinterpret_cast<const SUBTITLEINFO*>(mt->pbFormat);
  ASSERT_LE(si->dwOffset, mt->cbFormat);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(mt->pbFormat) + si->dwOffset,
                        mt->cbFormat - si->dwOffset),
            header);
  DeleteMediaType(mt);
}

TEST_F(MatroskaSplitterTest, TitleAttachmentsChaptersAndTrackInformation) {
  HRESULT hr = S_OK;
  auto* source = new CMatroskaSourceFilter(nullptr, &hr);
  source->AddRef();
  ASSERT_EQ(source->Load(matroskatest::Fixture("subs.mkv").c_str(), nullptr), S_OK);
  BSTR text = nullptr;
  ASSERT_EQ(source->GetProperty(L"TITL", &text), S_OK);
  EXPECT_STREQ(text, L"Subtitled");
  SysFreeString(text);
  // The TrueType attachment, whole.
  ASSERT_EQ(source->GetResourceCount(), 1u);
  BSTR name = nullptr, description = nullptr, mime = nullptr;
  BYTE* data = nullptr;
  DWORD length = 0;
  ASSERT_EQ(source->GetResource(0, &name, &description, &mime, &data, &length, nullptr), S_OK);
  EXPECT_STREQ(name, L"attached.ttf");
  EXPECT_STREQ(mime, L"application/x-truetype-font");
  std::wstring fontPath = matroskatest::Fixture("attached.ttf");
  std::ifstream font(Narrow(fontPath), std::ios::binary);
  std::vector<char> fontBytes((std::istreambuf_iterator<char>(font)), {});
  EXPECT_EQ(length, fontBytes.size());
  EXPECT_EQ(memcmp(data, fontBytes.data(), length), 0);
  SysFreeString(name), SysFreeString(description), SysFreeString(mime), CoTaskMemFree(data);
  // Chapters with the nested one marked by its depth.
  struct Chapter {
    REFERENCE_TIME time;
    const wchar_t* name;
  } chapters[] = {{0, L"Opening"}, {5000000, L"+ Inner"}, {10000000, L"Second"}};
  ASSERT_EQ(source->GetChapterCount(), 3u);
  for (DWORD i = 0; i < 3; ++i) {
    REFERENCE_TIME time = -1;
    ASSERT_EQ(source->GetChapter(i, &time, &text), S_OK);
    EXPECT_EQ(time, chapters[i].time);
    EXPECT_STREQ(text, chapters[i].name);
    SysFreeString(text);
  }
  // Tracks: H.264, AAC, SRT (German, named) and ASS.
  ITrackInfo* info = nullptr;
  ASSERT_EQ(source->QueryInterface(IID_ITrackInfo, reinterpret_cast<void**>(&info)), S_OK);
  ASSERT_EQ(info->GetTrackCount(), 4u);
  const wchar_t* codecs[] = {L"V_MPEG4/ISO/AVC", L"A_AAC", L"S_TEXT/UTF8", L"S_TEXT/ASS"};
  for (UINT i = 0; i < 4; ++i) {
    BSTR id = info->GetTrackCodecId(i);
    EXPECT_STREQ(id, codecs[i]);
    SysFreeString(id);
  }
  EXPECT_EQ(info->GetTrackCodecId(4), nullptr);
  TrackSummary summary = {sizeof(summary)};
  ASSERT_TRUE(info->GetTrackSummary(2, &summary));
  EXPECT_EQ(summary.Type, 17);
  EXPECT_STREQ(summary.Language, "ger");
  TrackVideoDetails video = {sizeof(video)};
  ASSERT_TRUE(info->GetTrackFormatDetails(0, &video));
  EXPECT_EQ(video.PixelWidth, 160u);
  EXPECT_EQ(video.PixelHeight, 120u);
  EXPECT_FALSE(info->GetTrackFormatDetails(2, &video));
  info->Release();
  std::vector<std::wstring> pins;
  for (int i = 0; i < source->GetPinCount(); ++i) pins.push_back(source->GetPin(i)->Name());
  EXPECT_EQ(pins[2], L"German, Deutsch (Subtitle 1)");
  // Key frames from the cues.
  UINT count = 0;
  ASSERT_EQ(source->GetKeyFrameCount(count), S_OK);
  EXPECT_GT(count, 0u);
  std::vector<REFERENCE_TIME> times(count);
  GUID format = TIME_FORMAT_FRAME;
  EXPECT_EQ(source->GetKeyFrames(&format, times.data(), count), E_INVALIDARG);
  source->Release();
}

}  // namespace

namespace {

// Seeks land on the key frame of the primary track (video, else audio) at or
// before the target, found through the cues (built by walking the Clusters
// for the file that has none): every stream's samples from there on, in
// file order, are ffprobe's, times counted from the seek; the first of the
// primary track is a sync point. At or before 0 the whole file comes;
// past the end, the last key frame.
TEST_F(MatroskaSplitterTest, SeeksStartAtTheKeyFrameBeforeTheTarget) {
  const struct {
    const char* file;
    std::vector<double> seconds;
  } rows[] = {
      {"h264_aac", {0, 0.3, 1.0, 1.98, 5.0}},
      {"vfw_mp3", {1.2}},
      {"nocues", {0.5, 1.2, 1.99}},
      {"mpeg2_ac3", {0.7}},
      {"flac", {0.75}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.file);
    const std::vector<Probe> probe = ReadProbeInOrder(row.file);
    const std::vector<long long> start = ReadTimes(std::string(row.file) + ".start");
    ASSERT_FALSE(probe.empty() || start.empty());
    auto relative = [&](const Probe& p) { return std::llround(std::stod(p.pts) * 1e7) - start[0] * 10000; };
    for (double seconds : row.seconds) {
      SCOPED_TRACE(seconds);
      const REFERENCE_TIME seek = std::llround(seconds * 1e7);
      playertest::DumpOptions options;
      options.seek = seek;
      std::vector<std::string> lines;
      ASSERT_EQ(playertest::PacketDump(matroskatest::Fixture(std::string(row.file) + ".mkv"),
                                       playertest::MakeFilter<CMatroskaSplitterFilter>, options, lines),
                S_OK);
      auto pins = Group(lines);
      ASSERT_FALSE(pins.empty());
      // Streams in pin order; the primary one is the video pin, else the first.
      std::vector<int> streams;
      for (const Probe& p : probe)
        if (std::find(streams.begin(), streams.end(), p.stream) == streams.end()) streams.push_back(p.stream);
      std::sort(streams.begin(), streams.end());
      ASSERT_EQ(pins.size(), streams.size());
      int primary = streams[0];
      for (size_t i = 0; i < pins.size(); ++i)
        if (pins[i].first.find("(Video") != std::string::npos) primary = streams[i];
      // The landing key frame by ffprobe's flags, in file order.
      size_t from = 0;
      if (seek > 0)
        for (size_t k = 0; k < probe.size(); ++k)
          if (probe[k].stream == primary && probe[k].key && relative(probe[k]) <= seek) from = k;
      for (size_t i = 0; i < pins.size(); ++i) {
        SCOPED_TRACE(pins[i].first);
        std::vector<const Probe*> expected;
        for (size_t k = from; k < probe.size(); ++k)
          if (probe[k].stream == streams[i]) expected.push_back(&probe[k]);
        const auto& got = pins[i].second;
        // ffprobe lists a parsed audio frame as late as the next block, so
        // another stream may have one packet more listed after the key frame
        // than follows it in the file: the delivered packets are the tail.
        if (streams[i] == primary) ASSERT_EQ(got.size(), expected.size());
        ASSERT_LE(got.size(), expected.size());
        ASSERT_LE(expected.size() - got.size(), 1u);
        expected.erase(expected.begin(), expected.begin() + ptrdiff_t(expected.size() - got.size()));
        if (streams[i] == primary) EXPECT_TRUE(got[0].sync);
        for (size_t k = 0; k < got.size(); ++k) {
          EXPECT_EQ(got[k].md5, expected[k]->md5) << k;
          if (streams[i] != primary || expected[k]->pts == "N/A") continue;
          const long long theirs = relative(*expected[k]) - (seek > 0 ? seek : 0);
          EXPECT_LE(std::llabs(std::stoll(got[k].start) - theirs), 10000) << k;
        }
      }
    }
  }
}

// IKeyFrameInfo lists the CuePoint times as mkvinfo reads them (not reduced
// by the first Cluster's time); a file without cues has none until the
// demultiplexer has walked its Clusters, then one per Cluster.
TEST_F(MatroskaSplitterTest, KeyFramesAreTheCueTimes) {
  for (const char* name : {"h264_aac", "vfw_mp3", "mpeg2_ac3", "nocues"}) {
    SCOPED_TRACE(name);
    const bool built = !strcmp(name, "nocues");
    const std::vector<long long> cues = ReadTimes(std::string(name) + (built ? ".clusters" : ".cues"));
    ASSERT_FALSE(cues.empty());
    dshowtest::AggregatedGraph graph;
    ASSERT_TRUE(graph.ok());
    HRESULT hr = S_OK;
    auto* source = new CMatroskaSourceFilter(nullptr, &hr);
    CComPtr<IBaseFilter> held(source);
    ASSERT_EQ(source->Load(matroskatest::Fixture(std::string(name) + ".mkv").c_str(), nullptr), S_OK);
    UINT count = 0;
    ASSERT_EQ(source->GetKeyFrameCount(count), S_OK);
    if (built) {
      EXPECT_EQ(count, 0u);
      // The demultiplexing thread starts when the graph pauses.
      graph.builder()->AddFilter(source, L"Matroska");
      std::vector<CComPtr<IBaseFilter>> sinks;
      for (int i = 0; i < source->GetPinCount(); ++i) {
        sinks.emplace_back(new matroskatest::RecordSink);
        graph.builder()->AddFilter(sinks.back(), L"Sink");
        graph.builder()->ConnectDirect(source->GetPin(i), FindFirstPinByDirection(sinks.back(), PINDIR_INPUT),
                                       nullptr);
      }
      CComQIPtr<IMediaControl, &IID_IMediaControl> control(graph.builder());
      control->Pause();
      for (int i = 0; i < 1000 && (source->GetKeyFrameCount(count), count) < cues.size(); ++i) Sleep(10);
      control->Stop();
      for (auto& sink : sinks) graph.builder()->RemoveFilter(sink);
      graph.builder()->RemoveFilter(source);
    }
    ASSERT_EQ(count, cues.size());
    std::vector<REFERENCE_TIME> times(count + 1, -1);
    UINT asked = count + 1;
    ASSERT_EQ(source->GetKeyFrames(&TIME_FORMAT_MEDIA_TIME, times.data(), asked), S_OK);
    ASSERT_EQ(asked, count);
    for (UINT i = 0; i < count; ++i) EXPECT_EQ(times[i], cues[i] * 10000) << i;
    asked = 2;
    ASSERT_EQ(source->GetKeyFrames(&TIME_FORMAT_MEDIA_TIME, times.data(), asked), S_OK);
    EXPECT_EQ(asked, std::min<UINT>(2, count));
  }
}

}  // namespace
