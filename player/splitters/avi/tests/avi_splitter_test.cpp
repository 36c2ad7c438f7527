// The AVI splitter in Wine's filter graph on ffmpeg's files and their
// variants: every sample against ffprobe's packets, seeks landing on the
// key chunk the streams need, the rescan of a file without an index, frame
// positions, the key-frame list, pins, media types and INFO properties.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>

#include "avi_test_support.h"

#include <dvdmedia.h>
#include <mmreg.h>
#include "com_env.h"
#include "dump_tools.h"

using namespace avi;
using namespace avitest;

namespace {

struct Line {
  int stream;
  // Kept as text because the dump writes "-" for a sample without a time.
  std::string start;
  long size;
  bool sync;
  std::string md5;
};

// Dump lines by stream: the stream number ends the pin's name ("Video 0").
std::map<int, std::vector<Line>> ByPin(const std::vector<std::string>& lines) {
  std::map<int, std::vector<Line>> out;
  for (const std::string& text : lines) {
    std::vector<std::string> w;
    std::stringstream s(text);
    for (std::string word; s >> word;) w.push_back(word);
    const size_t n = w.size();
    // Fields are counted from the end of the line, because a pin's name may hold several words. In
    // "Video 0" the number is the name's last word, seventh from the end whatever stands before
    // it.
    const int stream = std::stoi(w[n - 7]);
    out[stream].push_back({stream, w[n - 6], std::stol(w[n - 4]), w[n - 3] == "1", w[n - 1]});
  }
  return out;
}

// Samples equal ffprobe's packets from `from[stream]` on, with times
// relative to `seek` (100 ns). After a rescan every non-empty video chunk
// is a key frame (`rescanned`).
void ExpectSamples(const std::map<int, std::vector<Line>>& got, const std::map<int, std::vector<Probe>>& probe,
                   std::map<int, size_t> from, REFERENCE_TIME seek, bool rescanned = false) {
  // A stream that delivered nothing is missing from `got`, so comparing the counts catches it
  // before the lookups below.
  ASSERT_EQ(got.size(), probe.size());
  for (auto& [stream, packets] : probe) {
    SCOPED_TRACE("stream " + std::to_string(stream));
    ASSERT_EQ(got.count(stream), 1u);
    const std::vector<Line>& lines = got.at(stream);
    // A stream absent from `from` reads as 0, so callers pass {} to compare from the first packet.
    // The map is taken by value since this lookup may insert.
    const size_t first = from[stream];
    // Everything from the restart to the end must arrive: with 50 packets and a restart at 12,
    // exactly 38 samples.
    ASSERT_EQ(lines.size(), packets.size() - first);
    for (size_t k = 0; k < lines.size(); ++k) {
      const Probe& p = packets[first + k];
      EXPECT_EQ(lines[k].size, p.size) << k;
      EXPECT_EQ(lines[k].md5, p.md5) << k;
      if (stream == 0) {
        // Sync flags are compared for stream 0 alone, which is the video in these fixtures.
        EXPECT_EQ(lines[k].sync, rescanned ? p.size > 0 : p.key) << k;
      }
      if (p.pts >= 0 && lines[k].start != "-") {
        // ffprobe's seconds become 100 ns units from the seek point. After a seek to 1 s, a packet
        // at 0.96 s is expected at -400000, so samples ahead of the target have negative times.
        // The tolerance of 10000 units is one millisecond.
        const long long theirs = std::llround(p.pts * 1e7) - seek;
        EXPECT_LE(std::llabs(std::stoll(lines[k].start) - theirs), 10000) << k << " ours " << lines[k].start;
      }
    }
  }
}

class AviSplitterTest : public dshowtest::ComTest {};

}  // namespace

TEST_F(AviSplitterTest, SamplesEqualFfprobesPackets) {
  const char* files[] = {"mpeg4_mp3.avi", "mpeg4_mp3vbr.avi", "mjpeg_pcm.avi", "raw_ac3.avi", "absolute.avi",
                         "opendml.avi",   "superonly.avi",    "noindex.avi",   "text.avi",    "amv.amv"};
  for (const char* file : files) {
    // The packet list is named after the file up to its dot, so "amv.amv" is checked against
    // "amv".
    const std::string name = std::string(file).substr(0, std::string(file).find('.'));
    SCOPED_TRACE(name);
    const std::map<int, std::vector<Probe>> probe = ByStream(ReadProbe(name));
    ASSERT_FALSE(probe.empty());
    // The splitter behind the system's file source, and on a few files the
    // source variant.
    const bool both = name == "mpeg4_mp3" || name == "text" || name == "amv";
    for (auto make : {playertest::MakeFilter<CAviSplitterFilter>, playertest::MakeFilter<CAviSourceFilter>}) {
      // The factories are plain functions, so comparing their addresses tells which filter this
      // round makes.
      if (make == playertest::MakeFilter<CAviSourceFilter> && !both) continue;
      std::vector<std::string> lines;
      ASSERT_EQ(playertest::PacketDump(Fixture(file), make, {}, lines), S_OK);
      // A file without an index gets its key flags from the rescan, not from the encoder, hence
      // the different rule for "noindex".
      ExpectSamples(ByPin(lines), probe, {}, 0, name == "noindex");
    }
  }
}

TEST_F(AviSplitterTest, OpenDmlFileOverOneGibibyte) {
  const std::map<int, std::vector<Probe>> probe = ByStream(ReadProbe("big"));
  std::vector<std::string> lines;
  playertest::DumpOptions options;
  // Ten minutes, as more than a gibibyte is read and hashed.
  options.timeoutMs = 600000;
  ASSERT_EQ(playertest::PacketDump(Fixture("big.avi"), playertest::MakeFilter<CAviSourceFilter>, options, lines), S_OK);
  ExpectSamples(ByPin(lines), probe, {}, 0);
}

namespace {

// Where a seek to `at` restarts each stream: every stream from the first
// packet at or after the earliest key packet (by file position) any stream
// needs at that time. Video (25 fps) takes the frame nearest the time, so
// 0.5 s is frame 13; audio the packet playing at it. `everyChunkKey`: after
// a rescan every non-empty chunk counts as a key frame.
std::map<int, size_t> RestartPoints(const std::map<int, std::vector<Probe>>& probe, double at, bool everyChunkKey) {
  // Two passes: the first finds the earliest file position any stream must be read from, the
  // second turns it into a packet number for each stream. Because chunks are delivered in file
  // order, one late stream pulls all the others back with it.
  int64_t limit = INT64_MAX;
  for (auto& [stream, packets] : probe) {
    // At 0.5 s this is floor(12.5 + 0.5) / 25 = 0.52, the time of frame 13.
    const double until = stream == 0 ? std::floor(at * 25 + 0.5) / 25 : at;
    // With no key packet up to the target, the stream is needed from its first packet.
    int64_t key = packets.front().pos;
    for (const Probe& p : packets) {
      // The small margin keeps a packet whose time equals the target from being lost to rounding.
      // Stopping here relies on packets being listed by rising time.
      if (p.pts > until + 1e-6) break;
      // Packets of streams other than video can each be started from, so the last one up to the
      // target counts.
      if (p.key || everyChunkKey || stream != 0) key = p.pos;
    }
    limit = std::min(limit, key);
  }
  std::map<int, size_t> from;
  for (auto& [stream, packets] : probe) {
    size_t i = 0;
    while (i < packets.size() && packets[i].pos < limit) ++i;
    from[stream] = i;
  }
  return from;
}

}  // namespace

TEST_F(AviSplitterTest, SeeksRestartEveryStreamAtTheKeyChunkNeeded) {
  struct Case {
    const char* name;
    double at;
    bool rescanned;
  } cases[] = {
      {"mpeg4_mp3", 1.0, false}, {"mpeg4_mp3", 0.5, false},  {"mpeg4_mp3", 1.93, false},
      {"mjpeg_pcm", 1.3, false}, {"superonly", 1.0, false}, {"noindex", 1.0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(c.at));
    const std::map<int, std::vector<Probe>> probe = ByStream(ReadProbe(c.name));
    const std::map<int, size_t> from = RestartPoints(probe, c.at, c.rescanned);
    // In the rescanned file any non-empty chunk may be the restart, so the encoder's key flag need
    // not be set there.
    if (!c.rescanned) {
      EXPECT_TRUE(probe.at(0)[from.at(0)].key) << "video restarts on a key frame";
    }
    // A restart at packet 0 would look the same as no seek at all, so the chosen times must land
    // further in.
    EXPECT_GT(from.at(0), 0u);
    playertest::DumpOptions options;
    options.seek = std::llround(c.at * 1e7);
    std::vector<std::string> lines;
    ASSERT_EQ(playertest::PacketDump(Fixture(std::string(c.name) + ".avi"), playertest::MakeFilter<CAviSplitterFilter>, options, lines),
              S_OK);
    ExpectSamples(ByPin(lines), probe, from, options.seek, c.rescanned);
  }
  // The single-chunk text stream starts again with every seek.
  const std::map<int, std::vector<Probe>> probe = ByStream(ReadProbe("text"));
  playertest::DumpOptions options;
  options.seek = 10000000;
  std::vector<std::string> lines;
  ASSERT_EQ(playertest::PacketDump(Fixture("text.avi"), playertest::MakeFilter<CAviSplitterFilter>, options, lines), S_OK);
  const auto got = ByPin(lines);
  // Streams 0 and 1 are left out; what matters is that the lone text chunk, which lies before the
  // seek point in time, still arrives once.
  ASSERT_EQ(got.count(2), 1u);
  ASSERT_EQ(got.at(2).size(), 1u);
  EXPECT_EQ(got.at(2)[0].md5, probe.at(2)[0].md5);
}

// --- the filter alone, opened by file name ---------------------------------

namespace {

// Holds one reference to a source filter and gives it back at the end of the test. The result of
// Load is kept for the test to assert, because a constructor cannot use ASSERT itself.
class Loaded {
 public:
  explicit Loaded(const std::string& file) {
    HRESULT hr = S_OK;
    filter = new CAviSourceFilter(nullptr, &hr);
    filter->AddRef();
    loaded = filter->Load(Fixture(file).c_str(), nullptr);
  }
  ~Loaded() { filter->Release(); }
  CAviSourceFilter* filter;
  HRESULT loaded;
};

}  // namespace

TEST_F(AviSplitterTest, FramePositions) {
  Loaded avi("mpeg4_mp3.avi");
  ASSERT_EQ(avi.loaded, S_OK);
  CAviSourceFilter* f = avi.filter;
  EXPECT_EQ(f->IsFormatSupported(&TIME_FORMAT_FRAME), S_OK);
  EXPECT_EQ(f->IsFormatSupported(&TIME_FORMAT_BYTE), S_FALSE);
  EXPECT_EQ(f->SetTimeFormat(&TIME_FORMAT_BYTE), E_FAIL);
  LONGLONG duration = 0;
  // No format has been set yet, so this is media time: the file lasts a little over two seconds.
  ASSERT_EQ(f->GetDuration(&duration), S_OK);
  EXPECT_GE(duration, 20000000);  // the longer of the streams
  EXPECT_LT(duration, 20500000);
  ASSERT_EQ(f->SetTimeFormat(&TIME_FORMAT_FRAME), S_OK);
  EXPECT_EQ(f->IsUsingTimeFormat(&TIME_FORMAT_FRAME), S_OK);
  // 51 frames: ffmpeg wrote frame 1 as an empty chunk, which ffprobe leaves
  // out of its packets (its pts is still the frame number over 25).
  const LONGLONG frames = std::llround(ByStream(ReadProbe("mpeg4_mp3")).at(0).back().pts * 25) + 1;
  ASSERT_EQ(frames, 51);
  ASSERT_EQ(f->GetDuration(&duration), S_OK);
  EXPECT_EQ(duration, frames);
  LONGLONG stop = 0;
  EXPECT_EQ(f->GetStopPosition(&stop), S_OK);
  // The stop position was never set and is still the end of the file, now expressed in frames.
  EXPECT_EQ(stop, frames);

  // Every frame converts to its time and back.
  for (LONGLONG n = 0; n < frames; ++n) {
    LONGLONG time = -1, back = -1;
    ASSERT_EQ(f->ConvertTimeFormat(&time, &TIME_FORMAT_MEDIA_TIME, n, &TIME_FORMAT_FRAME), S_OK);
    ASSERT_EQ(f->ConvertTimeFormat(&back, &TIME_FORMAT_FRAME, time, &TIME_FORMAT_MEDIA_TIME), S_OK);
    EXPECT_EQ(back, n);
  }
  LONGLONG out = 0;
  // 51 is a valid duration but not a frame: the last one is 50, and a number past it does not
  // convert.
  EXPECT_EQ(f->ConvertTimeFormat(&out, &TIME_FORMAT_MEDIA_TIME, frames, &TIME_FORMAT_FRAME), E_FAIL);
  EXPECT_EQ(f->ConvertTimeFormat(&out, &TIME_FORMAT_BYTE, 5, &TIME_FORMAT_FRAME), E_FAIL);

  // Absolute, relative and incremental frame positions.
  auto TimeOf = [&](LONGLONG frame) {
    LONGLONG time = -1;
    EXPECT_EQ(f->ConvertTimeFormat(&time, &TIME_FORMAT_MEDIA_TIME, frame, &TIME_FORMAT_FRAME), S_OK);
    return time;
  };
  EXPECT_EQ(TimeOf(1), 400000);
  LONGLONG current = 25;
  ASSERT_EQ(f->SetPositions(&current, AM_SEEKING_AbsolutePositioning, nullptr, 0), S_OK);
  // SetPositions writes to its arguments, so `current` has to be set anew before each call below.
  EXPECT_EQ(current, TimeOf(25)) << "the caller's variable now holds the media time";
  LONGLONG now = -1;
  ASSERT_EQ(f->GetPositions(&now, nullptr), S_OK);
  EXPECT_EQ(now, 25);
  current = 12;
  // 12 frames on from frame 25 is 37.
  ASSERT_EQ(f->SetPositions(&current, AM_SEEKING_RelativePositioning, nullptr, 0), S_OK);
  ASSERT_EQ(f->GetPositions(&now, nullptr), S_OK);
  EXPECT_EQ(now, 37);
  current = 40, stop = 5;
  // An incremental stop counts from the new current position, 40 + 5 = 45, and not from the old
  // one at 37.
  ASSERT_EQ(f->SetPositions(&current, AM_SEEKING_AbsolutePositioning, &stop, AM_SEEKING_IncrementalPositioning), S_OK);
  EXPECT_EQ(stop, TimeOf(45)) << "the stop 5 frames after the new current position";
  ASSERT_EQ(f->GetPositions(&now, nullptr), S_OK);
  EXPECT_EQ(now, 40);
  // A frame outside the stream refuses the whole request: nothing moves.
  current = 10, stop = frames;
  EXPECT_EQ(f->SetPositions(&current, AM_SEEKING_AbsolutePositioning, &stop, AM_SEEKING_AbsolutePositioning), E_FAIL);
  ASSERT_EQ(f->GetPositions(&now, nullptr), S_OK);
  EXPECT_EQ(now, 40);

  // Back in media time, positions are the base's again.
  ASSERT_EQ(f->SetTimeFormat(&TIME_FORMAT_MEDIA_TIME), S_OK);
  ASSERT_EQ(f->GetPositions(&now, nullptr), S_OK);
  EXPECT_EQ(now, TimeOf(40));
}

TEST_F(AviSplitterTest, KeyFrameList) {
  // This fixture has both key and other frames, so the list has to be a true selection.
  Loaded mpeg4("mpeg4_mp3.avi");
  ASSERT_EQ(mpeg4.loaded, S_OK);
  const std::vector<Probe> video = ByStream(ReadProbe("mpeg4_mp3")).at(0);
  std::vector<REFERENCE_TIME> keys;
  std::vector<double> keyTimes;
  for (const Probe& p : video)
    if (p.key) keys.push_back(std::llround(p.pts * 25)), keyTimes.push_back(p.pts);
  ASSERT_GT(keys.size(), 1u);
  UINT count = 0;
  EXPECT_EQ(mpeg4.filter->GetKeyFrameCount(count), S_OK);
  EXPECT_EQ(count, keys.size());
  // Three places more than needed: `count` goes in as the room available and comes back as the
  // number written, so the spare places must not be counted.
  std::vector<REFERENCE_TIME> got(keys.size() + 3, -1);
  count = UINT(got.size());
  ASSERT_EQ(mpeg4.filter->GetKeyFrames(&TIME_FORMAT_FRAME, got.data(), count), S_OK);
  ASSERT_EQ(count, keys.size());
  EXPECT_TRUE(std::equal(keys.begin(), keys.end(), got.begin()));
  count = UINT(got.size());
  ASSERT_EQ(mpeg4.filter->GetKeyFrames(&TIME_FORMAT_MEDIA_TIME, got.data(), count), S_OK);
  for (size_t i = 0; i < keys.size(); ++i)
    EXPECT_NEAR(double(got[i]), keyTimes[i] * 1e7, 1.0) << i;
  // With less room than key frames, the list is cut to the first two and the call still succeeds.
  count = 2;
  ASSERT_EQ(mpeg4.filter->GetKeyFrames(&TIME_FORMAT_FRAME, got.data(), count), S_OK);
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(mpeg4.filter->GetKeyFrames(&TIME_FORMAT_BYTE, got.data(), count), E_INVALIDARG);

  Loaded mjpeg("mjpeg_pcm.avi");
  ASSERT_EQ(mjpeg.loaded, S_OK);
  // S_FALSE tells the caller that the list would say nothing, yet the count is filled in with the
  // number of all frames.
  EXPECT_EQ(mjpeg.filter->GetKeyFrameCount(count), S_FALSE) << "every chunk a key frame";
  EXPECT_EQ(count, ByStream(ReadProbe("mjpeg_pcm")).at(0).size());

  HRESULT hr = S_OK;
  // A filter that has never been given a source has no file behind it; its calls must fail rather
  // than reach for one.
  CComPtr<CAviSplitterFilter> empty(new CAviSplitterFilter(nullptr, &hr));
  EXPECT_EQ(empty->GetKeyFrameCount(count), E_UNEXPECTED);
  LONGLONG duration;
  EXPECT_EQ(empty->GetDuration(&duration), VFW_E_NOT_CONNECTED);
}

TEST_F(AviSplitterTest, PinsTypesAndProperties) {
  Loaded avi("text.avi");
  ASSERT_EQ(avi.loaded, S_OK);
  ASSERT_EQ(avi.filter->GetPinCount(), 3);
  // The third name comes from the stream's own name chunk, since the label for a text stream would
  // have been "Text". The number behind it is added either way.
  const wchar_t* names[] = {L"Video 0", L"Audio 1", L"Subtitles 2"};
  for (int i = 0; i < 3; ++i) {
    PIN_INFO info{};
    avi.filter->GetPin(i)->QueryPinInfo(&info);
    // QueryPinInfo hands out a reference to the filter, which would keep it alive past the test.
    if (info.pFilter) info.pFilter->Release();
    EXPECT_STREQ(info.achName, names[i]);
  }
  CMediaType mt;
  ASSERT_EQ(avi.filter->GetPin(0)->GetMediaType(0, &mt), S_OK);
  EXPECT_EQ(mt.majortype, MEDIATYPE_Video);
  EXPECT_EQ(mt.formattype, FORMAT_VideoInfo);
  const auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(mt.Format());
  // For compressed video the FOURCC goes into the subtype's first field unchanged.
  EXPECT_EQ(mt.subtype.Data1, vih->bmiHeader.biCompression);
  EXPECT_EQ(vih->AvgTimePerFrame, 400000);
  // The bit rate is worked out from the indexed chunks, so it is above zero only when the index
  // was read before the pins were made.
  EXPECT_GT(vih->dwBitRate, 0u);
  EXPECT_EQ(vih->bmiHeader.biWidth, 160);
  ASSERT_EQ(avi.filter->GetPin(1)->GetMediaType(0, &mt), S_OK);
  EXPECT_EQ(mt.majortype, MEDIATYPE_Audio);
  // 0x55 is the wave format tag of MP3.
  EXPECT_EQ(mt.subtype.Data1, 0x55u);
  EXPECT_GE(mt.FormatLength(), sizeof(WAVEFORMATEX));
  ASSERT_EQ(avi.filter->GetPin(2)->GetMediaType(0, &mt), S_OK);
  EXPECT_EQ(mt.majortype, MEDIATYPE_Text);

  CComBSTR title, author, copyright, description;
  EXPECT_EQ(avi.filter->get_Title(&title), S_OK);
  EXPECT_STREQ(title, L"Test title");
  EXPECT_EQ(avi.filter->get_AuthorName(&author), S_OK);
  EXPECT_STREQ(author, L"Test artist");
  EXPECT_EQ(avi.filter->get_Copyright(&copyright), S_OK);
  EXPECT_STREQ(copyright, L"Test copyright");

  // Uncompressed video by bit count; PCM's block alignment from the format.
  Loaded raw("raw_ac3.avi");
  ASSERT_EQ(raw.loaded, S_OK);
  ASSERT_EQ(raw.filter->GetPin(0)->GetMediaType(0, &mt), S_OK);
  // Here biCompression names no codec, so the depth of 24 bits chose the subtype.
  EXPECT_EQ(mt.subtype, MEDIASUBTYPE_RGB24);
  Loaded pcm("mjpeg_pcm.avi");
  ASSERT_EQ(pcm.loaded, S_OK);
  ASSERT_EQ(pcm.filter->GetPin(1)->GetMediaType(0, &mt), S_OK);
  EXPECT_EQ(mt.subtype, MEDIASUBTYPE_PCM);
  const auto* wfe = reinterpret_cast<const WAVEFORMATEX*>(mt.Format());
  // 16-bit samples take two bytes in each channel.
  EXPECT_EQ(wfe->nBlockAlign, wfe->nChannels * 2);

  HRESULT hr = S_OK;
  CComPtr<CAviSourceFilter> wrong(new CAviSourceFilter(nullptr, &hr));
  // A text file has no RIFF header, so loading it must be refused.
  EXPECT_TRUE(FAILED(wrong->Load(Fixture("mpeg4_mp3.packets").c_str(), nullptr)));
}

TEST_F(AviSplitterTest, RescanOfAFileWithoutIndex) {
  // Declared ahead of the splitter so that it is destroyed after it. The steps are called one by
  // one here, without a graph or a demultiplexing thread, to look at the stream lists before and
  // after the scan.
  MemoryReader reader(ReadFile("noindex.avi"));
  OpenSplitter s;
  ASSERT_EQ(s.CreateOutputPins(&reader), S_OK);
  EXPECT_EQ(s.PinCount(), 2u) << "streams without chunks get pins when no stream has any";
  ASSERT_TRUE(s.File());
  for (auto& stream : s.File()->streams) EXPECT_TRUE(stream->chunks.empty());
  ASSERT_TRUE(s.InitDemux());
  LONGLONG total = 0, current = 0;
  s.QueryProgress(&total, &current);
  // The scan reports its progress as it goes and has to end at 100.
  EXPECT_EQ(current, 100);
  // ffprobe leaves the empty chunks out of its packets.
  const std::map<int, std::vector<Probe>> probe = ByStream(ReadProbe("noindex"));
  for (size_t n = 0; n < 2; ++n) {
    std::vector<AviChunk> chunks;
    for (const AviChunk& c : s.File()->streams[n]->chunks) {
      // A scan sees no key flags in the data, so each chunk with content counts as a key frame and
      // each empty one does not.
      EXPECT_EQ(bool(c.keyFrame), c.size > 0);
      if (c.size) chunks.push_back(c);
    }
    ASSERT_EQ(chunks.size(), probe.at(int(n)).size());
    for (size_t k = 0; k < chunks.size(); ++k) EXPECT_EQ(int64_t(chunks[k].filePosition) + 8, probe.at(int(n))[k].pos);
  }
  LONGLONG duration = 0;
  s.GetDuration(&duration);
  // The duration has to match the same two seconds as the indexed file's.
  EXPECT_GE(duration, 20000000);
  EXPECT_LT(duration, 20500000);
}

TEST_F(AviSplitterTest, InfoTagsToProperties) {
  // Title, author, copyright and description, each up to its zero byte.
  RiffWriter w;
  // The seventh value is the number of streams, which must agree with the one stream list that
  // follows. The stream header ends in scale 1 and rate 25.
  w.Open("RIFF", "AVI ").Open("LIST", "hdrl").Chunk("avih", Bytes(MainHeader{40000, 0, 0, 0, 0, 0, 1}));
  w.Open("LIST", "strl").Chunk("strh", Bytes(StreamHeader{kVids, 0, 0, 0, 0, 0, 1, 25}));
  BITMAPINFOHEADER bih{sizeof bih, 16, 16, 1, 24};
  w.Chunk("strf", Bytes(bih)).Close().Close();
  // The length 10 takes in the bytes behind the inner zero, so the property shows whether the text
  // is cut there. ICMT is not among the four tags passed on.
  w.Open("LIST", "INFO").Chunk("INAM", "Name\0junk", 10).Chunk("ISBJ", "Subject\0", 8).Chunk("ICMT", "Not passed", 10);
  w.Close().Open("LIST", "movi").Chunk("00dc", "frame", 5).Close().Close();
  MemoryReader reader(w.bytes);
  OpenSplitter s;
  ASSERT_EQ(s.CreateOutputPins(&reader), S_OK);
  CComBSTR title, description, author;
  EXPECT_EQ(s.get_Title(&title), S_OK);
  EXPECT_STREQ(title, L"Name");
  EXPECT_EQ(s.get_Description(&description), S_OK);
  EXPECT_STREQ(description, L"Subject");
  // The file has no IART tag, so the author was never set and asking for it fails.
  EXPECT_TRUE(FAILED(s.get_AuthorName(&author)));
}

namespace {

// A filter with one input pin that reports the class id it is made with:
// the output pin knows the mixers by class id alone.
class ClassIdSink : public CBaseFilter {
 public:
  explicit ClassIdSink(const CLSID& clsid)
      : CBaseFilter(NAME("class-id sink"), nullptr, &lock_, clsid), pin_(this, &lock_, &hr_) {}
  int GetPinCount() override { return 1; }
  CBasePin* GetPin(int n) override { return n == 0 ? &pin_ : nullptr; }

 private:
  struct Pin : CBaseInputPin {
    Pin(CBaseFilter* filter, CCritSec* lock, HRESULT* hr) : CBaseInputPin(NAME("in"), filter, lock, hr, L"In") {}
    // Takes any type, so that a refusal can come only from the output pin's look at the class id.
    HRESULT CheckMediaType(const CMediaType*) override { return S_OK; }
  };
  CCritSec lock_;
  // Has to stand before `pin_`: members are initialized in this order, and declared later it would
  // overwrite the result the pin's constructor stored.
  HRESULT hr_ = S_OK;
  Pin pin_;
};

}  // namespace

TEST_F(AviSplitterTest, IndeoPlanarVideoRefusedStraightIntoTheMixers) {
  const struct {
    // Five characters leave room for the closing zero; four are copied into the header.
    char fourcc[5];
    // IV50 is Indeo as well but not among the refused types, so it must connect like XVID.
    bool indeo;
  } videos[] = {{"IV32", true}, {"IV31", true}, {"IF09", true}, {"IV50", false}, {"XVID", false}};
  const struct {
    CLSID clsid;
    bool mixer;
  } sinks[] = {{CLSID_VideoMixingRenderer, true}, {CLSID_OverlayMixer, true}, {CLSID_VideoRenderer, false},
               {GUID_NULL, false}};
  for (const auto& video : videos) {
    RiffWriter w;
    w.Open("RIFF", "AVI ").Open("LIST", "hdrl").Chunk("avih", Bytes(MainHeader{40000, 0, 0, 0, 0, 0, 1}));
    w.Open("LIST", "strl").Chunk("strh", Bytes(StreamHeader{kVids, 0, 0, 0, 0, 0, 1, 25}));
    BITMAPINFOHEADER bih{sizeof bih, 16, 16, 1, 12, 0};
    memcpy(&bih.biCompression, video.fourcc, 4);
    w.Chunk("strf", Bytes(bih)).Close().Close();
    // There is no idx1, so no stream has chunks and the video stream gets its pin on that ground.
    w.Open("LIST", "movi").Chunk("00dc", "frame", 5).Close().Close();
    MemoryReader reader(w.bytes);
    OpenSplitter s;
    ASSERT_EQ(s.CreateOutputPins(&reader), S_OK) << video.fourcc;
    auto* out = static_cast<CAviSplitterOutputPin*>(s.GetPin(0));
    ASSERT_NE(out, nullptr);
    CMediaType mt;
    ASSERT_EQ(out->GetMediaType(0, &mt), S_OK);
    // Makes sure the pin really offers the FOURCC under test; otherwise an accepted connection
    // would prove nothing.
    ASSERT_EQ(mt.subtype.Data1, Fourcc(video.fourcc));
    for (const auto& sink : sinks) {
      auto* filter = new ClassIdSink(sink.clsid);
      // Holds the sink for this round, so each class id is tried on a new filter.
      CComPtr<IBaseFilter> held(filter);
      // Both conditions must hold for a refusal: XVID into the mixer passes, and so does IV32 into
      // the plain video renderer.
      const HRESULT expected = video.indeo && sink.mixer ? E_FAIL : S_OK;
      EXPECT_EQ(out->CheckConnect(filter->GetPin(0)), expected) << video.fourcc << (sink.mixer ? " mixer" : " other");
      out->BreakConnect();  // lets go of the sink's pin an accepted check kept
    }
  }
}
