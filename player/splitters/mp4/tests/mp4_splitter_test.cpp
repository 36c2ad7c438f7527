// The MP4 splitter on ffmpeg's files in Wine's filter graph: every packet
// against ffprobe's (time, size, sync flag, MD5), seeks, key frames, pins,
// tags and chapters, timed text; on movies written in the test, the media
// type rules of subpicture, text and AVC tracks.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <set>
#include <thread>

#include "box/tests/box_bytes.h"
#include "com_env.h"
#include "dump_tools.h"
#include "mp4_test_support.h"
#include "support/fixture_checks.h"

using namespace mp4test;

namespace {

struct Line {
  std::string pin;
  REFERENCE_TIME start, stop;
  long size;
  bool sync;
  std::string md5;
};

std::vector<Line> Lines(const std::vector<std::string>& dump) {
  std::vector<Line> out;
  for (const std::string& text : dump) {
    // The pin name may hold spaces: the six fields at the end are fixed.
    std::vector<std::string> w = Split(text, ' ');
    if (w.size() < 7 || w[w.size() - 6] == "-") {
      ADD_FAILURE() << text;
      continue;
    }
    const size_t n = w.size();
    std::string pin = w[0];
    for (size_t i = 1; i + 6 < n; ++i) pin += " " + w[i];
    out.push_back({pin, std::stoll(w[n - 6]), std::stoll(w[n - 5]), std::stol(w[n - 4]), w[n - 3] == "1", w[n - 1]});
  }
  return out;
}

// 100-ns units of a time in a time base of 1/scale, as the splitter makes them.
REFERENCE_TIME Hns(int64_t value, int64_t scale) { return REFERENCE_TIME(10000000.0 / double(scale) * double(value)); }

class Mp4SplitterTest : public dshowtest::ComTest {};

}  // namespace

TEST_F(Mp4SplitterTest, PacketsEqualFfprobes) {
  struct Case {
    const char* file;
    std::vector<int> streams;  // ffprobe's streams that get a pin, by track id - 1
    int wholeStream;           // a stream compared as one byte run (PCM in 4-byte samples), or -1
  };
  const Case cases[] = {
      {"h264_aac.mp4", {0, 1}, -1},   {"mpeg4_mp3.mp4", {0, 1}, -1}, {"h264_ac3.mp4", {0}, -1},
      {"mp4v.3gp", {0, 1}, -1},       {"cmov.mov", {0, 1}, -1},      {"stsdmore.mp4", {0, 1}, -1},
      {"ima4.mov", {0}, -1},          {"twos.mov", {0}, 0},         {"sowt.mov", {0}, 0},
      {"text.mp4", {0}, -1},          {"big.mp4", {0, 1}, -1},
      {"gst_h264_aac.mp4", {0, 1}, -1}, {"gst_pcm.mov", {0, 1}, 1},
  };
  for (const Case& c : cases) {
    if (!qmtest::FixtureMade(kFixtureLibrary, c.file)) continue;
    SCOPED_TRACE(c.file);
    const std::string stem = std::string(c.file).substr(0, std::string(c.file).find('.'));
    const auto probe = ReadProbe(stem);
    const auto scales = ReadTimeBases(stem);
    auto shifts = ReadShifts(stem);

    std::map<std::string, DWORD> ids;
    {
      // The pins' track ids, from a splitter opened on the test's thread
      // (not over the sparse file, which is read through the graph only).
      if (stem != "big") {
        MemoryReader reader(ReadFile(c.file));
        OpenSplitter open;
        ASSERT_EQ(open.CreateOutputPins(&reader), S_OK);
        for (const auto& [name, info] : open.Pins()) ids[name] = info.id;
      }
    }
    std::map<std::string, std::vector<BYTE>> bytes;
    playertest::DumpOptions options;
    options.bytes = &bytes;
    std::vector<std::string> dump;
    ASSERT_EQ(playertest::PacketDump(Fixture(c.file), playertest::MakeFilter<CMP4SplitterFilter>, options, dump), S_OK);
    std::map<int, std::vector<Line>> got;
    std::map<int, std::vector<BYTE>> gotBytes;
    for (const Line& l : Lines(dump)) {
      int stream = -1;
      if (ids.count(l.pin)) stream = int(ids[l.pin]) - 1;
      else if (l.pin == "VideoHandler") stream = 0;  // ffmpeg's handler names
      else if (l.pin == "SoundHandler") stream = 1;
      if (stream < 0) continue;
      got[stream].push_back(l);
    }
    for (const auto& [name, data] : bytes)
      if (ids.count(name)) gotBytes[int(ids[name]) - 1] = data;
    for (int s : c.streams) {
      SCOPED_TRACE("stream " + std::to_string(s));
      const std::vector<Probe>& want = probe.at(s);
      const std::vector<Line>& have = got[s];
      ASSERT_FALSE(have.empty());
      if (s == c.wholeStream) {
        size_t total = 0;
        for (const Probe& p : want) total += size_t(p.size);
        EXPECT_EQ(gotBytes[s].size(), total);
        continue;
      }
      ASSERT_EQ(have.size(), want.size());
      const int64_t scale = scales.at(s);
      // Times as ffprobe shows them with the edit list applied.
      const int64_t shift = shifts[s];
      for (size_t k = 0; k < have.size(); ++k) {
        EXPECT_EQ(have[k].md5, want[k].md5) << k;
        EXPECT_EQ(have[k].size, want[k].size) << k;
        EXPECT_EQ(have[k].sync, want[k].key) << k;
        EXPECT_LE(std::llabs(have[k].start - Hns(want[k].pts + shift, scale)), 1) << k;
        EXPECT_LE(std::llabs(have[k].stop - have[k].start - Hns(want[k].duration, scale)), 1) << k;
      }
    }
  }
}

TEST_F(Mp4SplitterTest, WholeStreamsOfPcmAndTheSourceFilter) {
  // PCM stored a frame a sample: the bytes of the stream are ffprobe's.
  for (const char* file : {"twos.mov", "sowt.mov"}) {
    SCOPED_TRACE(file);
    ASSERT_FIXTURE(kFixtureLibrary, file);
    const std::string stem = std::string(file).substr(0, std::string(file).find('.'));
    std::map<std::string, std::vector<BYTE>> bytes;
    playertest::DumpOptions options;
    options.bytes = &bytes;
    std::vector<std::string> dump;
    ASSERT_EQ(playertest::PacketDump(Fixture(file), playertest::MakeFilter<CMP4SourceFilter>, options, dump), S_OK);
    ASSERT_EQ(bytes.size(), 1u);
    // ffprobe's packets, joined, against the pin's bytes, packet by packet.
    const std::vector<BYTE>& run = bytes.begin()->second;
    const std::vector<Probe> probe = ReadProbe(stem).at(0);
    size_t at = 0;
    for (const Probe& p : probe) {
      ASSERT_LE(at + size_t(p.size), run.size());
      EXPECT_EQ(playertest::Md5Hex(run.data() + at, size_t(p.size)), p.md5) << at;
      at += size_t(p.size);
    }
    EXPECT_EQ(at, run.size());
  }
}

// Sound stored a frame a sample (ffmpeg's and GStreamer's PCM) leaves in
// packets of up to 1024 frames, each starting where the one before it
// stopped, the last ending at the stream's exact length.
TEST_F(Mp4SplitterTest, PcmFramesLeaveManyAPacketWithExactTimes) {
  const struct {
    const char* file;
    int stream;
  } cases[] = {{"pcm_long.mov", 0}, {"gst_pcm.mov", 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    ASSERT_FIXTURE(kFixtureLibrary, c.file);
    const std::string stem = std::string(c.file).substr(0, std::string(c.file).find('.'));
    const std::vector<Probe> probe = ReadProbe(stem).at(c.stream);
    const int64_t rate = ReadTimeBases(stem).at(c.stream);
    size_t total = 0;
    for (const Probe& p : probe) total += size_t(p.size);
    const size_t frames = total / 4;  // 16-bit stereo
    std::string pin;
    {
      MemoryReader reader(ReadFile(c.file));
      OpenSplitter open;
      ASSERT_EQ(open.CreateOutputPins(&reader), S_OK);
      for (const auto& [name, info] : open.Pins())
        if (info.id == DWORD(c.stream + 1)) pin = name;
    }
    ASSERT_FALSE(pin.empty());
    std::map<std::string, std::vector<BYTE>> bytes;
    playertest::DumpOptions options;
    options.bytes = &bytes;
    std::vector<std::string> dump;
    ASSERT_EQ(playertest::PacketDump(Fixture(c.file), playertest::MakeFilter<CMP4SplitterFilter>, options, dump), S_OK);
    std::vector<Line> packets;
    for (const Line& l : Lines(dump))
      if (l.pin == pin) packets.push_back(l);
    ASSERT_EQ(packets.size(), (frames + 1023) / 1024);
    EXPECT_EQ(bytes[pin].size(), total);
    for (size_t k = 0; k < packets.size(); ++k) {
      EXPECT_LE(packets[k].size, 4096) << k;
      if (k) EXPECT_EQ(packets[k].start, packets[k - 1].stop) << k;
    }
    const int64_t shift = ReadShifts(stem)[c.stream];
    EXPECT_EQ(packets.front().start, Hns(probe.front().pts + shift, rate));
    EXPECT_EQ(packets.back().stop, Hns(probe.front().pts + shift + int64_t(frames), rate));
  }
}

TEST_F(Mp4SplitterTest, SeeksLandOnTheSyncSampleBefore) {
  for (const char* file : {"h264_aac.mp4", "mpeg4_mp3.mp4"}) {
    SCOPED_TRACE(file);
    ASSERT_FIXTURE(kFixtureLibrary, file);
    const std::string stem = std::string(file).substr(0, std::string(file).find('.'));
    const std::vector<Probe> video = ReadProbe(stem).at(0);
    const int64_t scale = ReadTimeBases(stem).at(0);
    for (REFERENCE_TIME at : {REFERENCE_TIME(7000000), REFERENCE_TIME(13000000)}) {
      // The sample whose decoding interval holds the time, then back to the
      // last key frame at or before it.
      size_t index = 0;
      while (index + 1 < video.size() && Hns(video[index + 1].dts, scale) <= at) ++index;
      while (index > 0 && !video[index].key) --index;
      playertest::DumpOptions options;
      options.seek = at;
      std::vector<std::string> dump;
      ASSERT_EQ(playertest::PacketDump(Fixture(file), playertest::MakeFilter<CMP4SplitterFilter>, options, dump), S_OK);
      const std::vector<Line> lines = Lines(dump);
      // The first video packet is that key frame.
      bool found = false;
      for (const Line& l : lines) {
        if (l.md5 == video[index].md5) {
          found = true;
          EXPECT_TRUE(l.sync);
          break;
        }
        // Nothing of the video before it.
        for (const Probe& p : video) EXPECT_NE(l.md5, p.md5) << "video packet before the key frame";
      }
      EXPECT_TRUE(found) << at;
    }
  }
}

namespace {

// Holds one chosen thread, once, inside a composition-offset cache update.
struct HeldInCacheUpdate {
  static inline std::atomic<DWORD> thread{0};
  static inline HANDLE inside = nullptr, release = nullptr;
  static void Hold() {
    if (thread.load() != GetCurrentThreadId()) return;
    thread = 0;
    SetEvent(inside);
    WaitForSingleObject(release, 30000);
  }
};

}  // namespace

// Key-frame queries come from the application's thread while the worker
// walks the same sample table. The worker is held halfway through a cache
// update (entry stored, its first sample number not yet) while a query
// runs: the query must wait for the worker's lookup to end, or the worker
// resumes on a cache mixing its entry with the query's and reads wrong
// composition times from then on.
TEST_F(Mp4SplitterTest, KeyFrameQueriesWaitForTheWorkersLookups) {
  ASSERT_FIXTURE(kFixtureLibrary, "h264_aac.mp4");
  MemoryReader reader(ReadFile("h264_aac.mp4"));
  OpenSplitter s;
  ASSERT_EQ(s.CreateOutputPins(&reader), S_OK);
  KX3_Track* track = s.KeyTrack();
  ASSERT_TRUE(track);
  const uint32_t n = track->GetSampleCount();
  ASSERT_GT(n, 40u);

  auto walk = [&](uint32_t holdAt) {
    std::vector<int64_t> cts;
    for (uint32_t i = 0; i < n; ++i) {
      if (i == holdAt) HeldInCacheUpdate::thread = GetCurrentThreadId();
      KX3_Sample sample;
      cts.push_back(s.FetchSample(*track, i, sample) ? sample.GetSignedCts() : INT64_MIN);
    }
    return cts;
  };
  const std::vector<int64_t> quiet = walk(UINT32_MAX);
  // The fault shows only where neighbouring samples have different offsets.
  std::vector<int64_t> offsets;
  for (uint32_t i = 0; i < n; ++i) {
    KX3_Sample sample;
    ASSERT_TRUE(s.FetchSample(*track, i, sample));
    offsets.push_back(sample.GetSignedCts() - int64_t(sample.m_Dts));
  }
  ASSERT_GT(std::set<int64_t>(offsets.begin(), offsets.end()).size(), 2u);
  UINT count = 0;
  ASSERT_EQ(s.GetKeyFrameCount(count), S_OK);
  std::vector<REFERENCE_TIME> wantKeys(count);
  ASSERT_EQ(s.GetKeyFrames(&TIME_FORMAT_MEDIA_TIME, wantKeys.data(), count), S_OK);
  ASSERT_GT(count, 1u);

  HeldInCacheUpdate::inside = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HeldInCacheUpdate::release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  KX3_CttsAtom::s_CacheUpdateSeam = HeldInCacheUpdate::Hold;
  std::vector<int64_t> raced;
  std::thread worker([&] { raced = walk(n / 2); });
  const bool held = WaitForSingleObject(HeldInCacheUpdate::inside, 30000) == WAIT_OBJECT_0;
  std::vector<REFERENCE_TIME> keys(count, -7);
  UINT got = count;
  HRESULT queried = E_FAIL;
  std::thread query([&] { queried = s.GetKeyFrames(&TIME_FORMAT_MEDIA_TIME, keys.data(), got); });
  // Unserialised, the query is done well within this; serialised, it waits
  // for the release.
  Sleep(300);
  SetEvent(HeldInCacheUpdate::release);
  query.join();
  worker.join();
  KX3_CttsAtom::s_CacheUpdateSeam = nullptr;
  CloseHandle(HeldInCacheUpdate::inside);
  CloseHandle(HeldInCacheUpdate::release);

  ASSERT_TRUE(held);
  EXPECT_EQ(queried, S_OK);
  EXPECT_EQ(keys, wantKeys);
  ASSERT_EQ(raced.size(), quiet.size());
  const auto first = std::mismatch(raced.begin(), raced.end(), quiet.begin());
  EXPECT_TRUE(first.first == raced.end()) << "the worker's sample " << (first.first - raced.begin())
                                          << " has composition time " << *first.first << " instead of "
                                          << *first.second;
}

TEST_F(Mp4SplitterTest, KeyFramesPinsTagsAndChapters) {
  ASSERT_FIXTURE(kFixtureLibrary, "h264_aac.mp4");
  MemoryReader reader(ReadFile("h264_aac.mp4"));
  OpenSplitter s;
  ASSERT_EQ(s.CreateOutputPins(&reader), S_OK);

  // Key frames: the sync samples' composition times, where the edit list
  // shows them.
  const std::vector<Probe> video = ReadProbe("h264_aac").at(0);
  const int64_t scale = ReadTimeBases("h264_aac").at(0);
  const int64_t shift = ReadShifts("h264_aac")[0];
  ASSERT_NE(shift, 0) << "the file's video has an edit list";
  std::vector<REFERENCE_TIME> want;
  for (const Probe& p : video)
    if (p.key) want.push_back(Hns(p.pts + shift, scale));
  UINT count = 0;
  ASSERT_EQ(s.GetKeyFrameCount(count), S_OK);
  ASSERT_EQ(count, want.size());
  std::vector<REFERENCE_TIME> times(count + 1, -7);
  ASSERT_EQ(s.GetKeyFrames(&TIME_FORMAT_MEDIA_TIME, times.data(), count), S_OK);
  ASSERT_EQ(count, want.size());
  EXPECT_TRUE(std::equal(want.begin(), want.end(), times.begin()));
  // No more than the caller has room for.
  std::fill(times.begin(), times.end(), -7);
  count = 1;
  ASSERT_EQ(s.GetKeyFrames(&TIME_FORMAT_MEDIA_TIME, times.data(), count), S_OK);
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(times[1], -7);
  EXPECT_EQ(s.GetKeyFrames(&TIME_FORMAT_FRAME, times.data(), count), E_INVALIDARG);
  EXPECT_EQ(s.GetKeyFrames(nullptr, times.data(), count), E_POINTER);
  OpenSplitter closed;
  EXPECT_EQ(closed.GetKeyFrameCount(count), E_UNEXPECTED);

  // Pins: video, sound, the chapter text track and its plain-text pin.
  const auto pins = s.Pins();
  ASSERT_EQ(pins.size(), 4u) << [&] {
    std::string names;
    for (const auto& [name, info] : pins) names += name + ";";
    return names;
  }();
  int subtitle = 0, plain = 0;
  for (const auto& [name, info] : pins) {
    const CMediaType& mt = info.types.at(0);
    if (mt.subtype == MEDIASUBTYPE_SSA_V4PP) {
      ++subtitle;
      ASSERT_GT(mt.FormatLength(), 520u);
      const std::string header(reinterpret_cast<const char*>(mt.Format()) + 520, mt.FormatLength() - 520);
      EXPECT_NE(header.find("PlayResX: 320\nPlayResY: 240\n"), std::string::npos) << header;
    }
    if (mt.subtype == MEDIASUBTYPE_UTF8_TEXT) {
      ++plain;
      EXPECT_EQ(mt.FormatLength(), 520u);
      EXPECT_EQ(info.id, 3u ^ kPlainTextIdMask);
    }
    if (info.id == 1) {
      EXPECT_EQ(info.types.size(), 2u);  // "avc1" and "AVC1"
      EXPECT_EQ(mt.subtype.Data1, DWORD('1' << 24 | 'c' << 16 | 'v' << 8 | 'a'));
    }
    if (info.id == 2) {
      EXPECT_EQ(mt.subtype.Data1, 0xFFu);
      EXPECT_EQ(reinterpret_cast<const WAVEFORMATEX*>(mt.Format())->nChannels, 1);
    }
  }
  EXPECT_EQ(subtitle, 1);
  EXPECT_EQ(plain, 1);
  EXPECT_NEAR(double(s.Duration()), 2e7, 0.1e7);

  EXPECT_EQ(s.Property(L"TITL"), L"Record - 07 - Song - 2001 - Rock");
  EXPECT_EQ(s.Property(L"AUTH"), L"Band");
  EXPECT_EQ(s.Property(L"APPL"), L"Fixture tool");
  EXPECT_EQ(s.Property(L"DESC"), L"A comment");
  ASSERT_EQ(s.GetChapterCount(), 2u);
  REFERENCE_TIME time = -1;
  BSTR name = nullptr;
  ASSERT_EQ(s.GetChapter(1, &time, &name), S_OK);
  EXPECT_EQ(time, 10000000);
  EXPECT_STREQ(name, L"Ending");
  SysFreeString(name);
}

TEST_F(Mp4SplitterTest, TimedTextBecomesSsaLines) {
  ASSERT_FIXTURE(kFixtureLibrary, "text.mp4");
  std::map<std::string, std::vector<BYTE>> bytes;
  playertest::DumpOptions options;
  options.bytes = &bytes;
  std::vector<std::string> dump;
  ASSERT_EQ(playertest::PacketDump(Fixture("text.mp4"), playertest::MakeFilter<CMP4SplitterFilter>, options, dump), S_OK);
  std::string script, plain, scriptPin;
  for (const auto& [name, data] : bytes) {
    const std::string text(data.begin(), data.end());
    if (name.find("(plain text)") != std::string::npos) plain = text;
    else if (text.find("Text,,") != std::string::npos) script = text, scriptPin = name;
  }
  EXPECT_EQ(plain, "First lineZweite Zeile\nmit Umbruch") << [&] {
    std::string all;
    for (const std::string& l : dump) all += l + "\n";
    return all;
  }();
  EXPECT_NE(script.find("{\\an2}"), std::string::npos) << script;  // ffmpeg's cues sit bottom centre
  EXPECT_NE(script.find("}First line"), std::string::npos) << script;
  EXPECT_NE(script.find("Zweite Zeile\\Nmit Umbruch"), std::string::npos) << script;
  EXPECT_NE(scriptPin.find("(deu)"), std::string::npos) << scriptPin;
  // Cues carry ffprobe's times: 0.2 s to 0.9 s for the first.
  bool first = false;
  for (const Line& l : Lines(dump))
    if (l.pin == scriptPin && l.start == 2000000 && l.stop == 9000000) first = true;
  EXPECT_TRUE(first);
}

TEST_F(Mp4SplitterTest, FilesWithoutPins) {
  for (const char* file : {"alac.m4a", "pcm96k.mov"}) {
    SCOPED_TRACE(file);
    ASSERT_FIXTURE(kFixtureLibrary, file);
    MemoryReader reader(ReadFile(file));
    OpenSplitter s;
    EXPECT_EQ(s.CreateOutputPins(&reader), E_FAIL);  // ALAC and "lpcm" entries are not sample entries here
  }
  using namespace boxtest;
  MemoryReader noMovie(Box("mdat", Zeros(64)));
  OpenSplitter s;
  EXPECT_EQ(s.CreateOutputPins(&noMovie), E_FAIL);
  EXPECT_EQ(s.CreateOutputPins(nullptr), E_POINTER);
  MemoryReader empty(std::vector<BYTE>{});
  EXPECT_EQ(s.CreateOutputPins(&empty), E_FAIL);
}

namespace {

using namespace boxtest;

// A track of one sample of `payload` bytes at `offset`.
Bytes Track(uint32_t id, const char* handler, uint32_t timescale, const Bytes& entry, uint32_t width, uint32_t height,
            uint32_t offset, uint32_t size) {
  const Bytes tkhd = FullBox("tkhd", 0, 0, Cat({U32(0), U32(0), U32(id), U32(0), U32(600), Zeros(52),
                                                 U32(width << 16), U32(height << 16)}));
  const Bytes mdhd = FullBox("mdhd", 0, 0, Cat({U32(0), U32(0), U32(timescale), U32(timescale), U16(0x15C7), U16(0)}));
  const Bytes hdlr = FullBox("hdlr", 0, 0, Cat({U32(0), Text(handler), Zeros(12), U8(0)}));
  const Bytes stbl = Box("stbl", Cat({FullBox("stsd", 0, 0, Cat({U32(1), entry})), FullBox("stts", 0, 0, Cat({U32(1), U32(1), U32(1)})),
                                      FullBox("stsc", 0, 0, Cat({U32(1), U32(1), U32(1), U32(1)})),
                                      FullBox("stsz", 0, 0, Cat({U32(size), U32(1)})),
                                      FullBox("stco", 0, 0, Cat({U32(1), U32(offset)}))}));
  return Box("trak", Cat({tkhd, Box("mdia", Cat({mdhd, hdlr, Box("minf", stbl)}))}));
}

Bytes Movie(std::initializer_list<Bytes> tracks) {
  Bytes moov = FullBox("mvhd", 0, 0, Cat({U32(0), U32(0), U32(600), U32(600), Zeros(80)}));
  for (const Bytes& t : tracks) moov = Cat({moov, t});
  // The samples are the first 64 bytes of the file.
  return Cat({Box("free", Zeros(64)), Box("moov", moov)});
}

Bytes Tx3gEntry() {
  return Box("tx3g", Cat({SampleEntryBase(), U32(0), U8(0), U8(0), Zeros(4), Zeros(8), U16(0), U16(0), U16(1), U8(0),
                          U8(18), Bytes{255, 255, 255, 255}}));
}

std::map<std::string, OpenSplitter::PinInfo> OpenPins(const Bytes& file, HRESULT expect = S_OK) {
  MemoryReader reader(file);
  OpenSplitter s;
  EXPECT_EQ(s.CreateOutputPins(&reader), expect);
  return s.Pins();
}

}  // namespace

TEST_F(Mp4SplitterTest, TypesOfBuiltTracks) {
  // VobSub: 64 bytes of palette give a header; 63 give no pin.
  Bytes palette;
  palette = Cat({palette, Bytes{0, 235, 128, 128}, Bytes{0, 16, 128, 128}});
  for (int i = 2; i < 16; ++i) palette = Cat({palette, Bytes{0, 16, 128, 128}});
  auto mp4s = [](const Bytes& info) {
    return Box("mp4s", Cat({SampleEntryBase(), Esds(DecoderConfig(0xE0, 0x38, info))}));
  };
  auto pins = OpenPins(Movie({Track(1, "subp", 90000, mp4s(palette), 720, 480, 8, 16)}));
  ASSERT_EQ(pins.size(), 1u);
  const CMediaType& vobsub = pins.begin()->second.types.at(0);
  EXPECT_EQ(vobsub.subtype, MEDIASUBTYPE_VOBSUB_MP4);
  const std::string header(reinterpret_cast<const char*>(vobsub.Format()) + 520, vobsub.FormatLength() - 520);
  EXPECT_EQ(header.substr(0, header.find("palette")), "# VobSub index file, v7 (do not modify this line!)\nsize: 720x480\n");
  EXPECT_EQ(header.find("palette: ffffff,000000,000000"), header.find("palette"));
  EXPECT_EQ(std::string(reinterpret_cast<const SubtitleStreamInfo*>(vobsub.Format())->IsoLang), "eng");
  OpenPins(Movie({Track(1, "subp", 90000, mp4s(Bytes(palette.begin(), palette.begin() + 63)), 720, 480, 8, 16)}), E_FAIL);

  // A text track before the video gets 640x480; after a 1280x720 video, that.
  const Bytes avc1 = Box("avc1", Cat({VisualFields(1280, 720, Zeros(32)),
                                       Box("avcC", Bytes{1, 0x64, 0, 0x1F, 0xFF, 0xE1, 0, 2, 0x67, 0x64, 1, 0, 2, 0x68, 0xEE})}));
  auto resolution = [](const std::map<std::string, OpenSplitter::PinInfo>& p) {
    for (const auto& [name, info] : p) {
      const CMediaType& mt = info.types.at(0);
      if (mt.subtype != MEDIASUBTYPE_SSA_V4PP) continue;
      const std::string h(reinterpret_cast<const char*>(mt.Format()) + 520, mt.FormatLength() - 520);
      return h.substr(h.find("PlayResX"), h.find("[V4++") - h.find("PlayResX"));
    }
    return std::string();
  };
  EXPECT_EQ(resolution(OpenPins(Movie({Track(1, "text", 1000, Tx3gEntry(), 0, 0, 8, 16),
                                       Track(2, "vide", 25, avc1, 1280, 720, 8, 16)}))),
            "PlayResX: 640\nPlayResY: 480\n");
  pins = OpenPins(Movie({Track(2, "vide", 25, avc1, 1280, 720, 8, 16), Track(1, "text", 1000, Tx3gEntry(), 0, 0, 8, 16)}));
  EXPECT_EQ(resolution(pins), "PlayResX: 1280\nPlayResY: 720\n");
  // "avc1" with "avcC": two types and the parameter sets with their lengths.
  const auto& video = pins.at("Output 2 (eng)").types;
  ASSERT_EQ(video.size(), 2u);
  auto* vi = reinterpret_cast<const MPEG2VIDEOINFO*>(video[1].Format());
  EXPECT_EQ(vi->dwProfile, 0x64u);
  EXPECT_EQ(vi->dwLevel, 0x1Fu);
  EXPECT_EQ(vi->dwFlags, 4u);
  EXPECT_EQ(vi->cbSequenceHeader, 8u);
  EXPECT_EQ(video[1].subtype.Data1, DWORD('1' << 24 | 'C' << 16 | 'V' << 8 | 'A'));
  // Without "avcC", or with a time scale of 0, no pin.
  OpenPins(Movie({Track(2, "vide", 25, Box("avc1", VisualFields(16, 16, Zeros(32))), 16, 16, 8, 16)}), E_FAIL);
  OpenPins(Movie({Track(2, "vide", 0, avc1, 1280, 720, 8, 16)}), E_FAIL);
}

