// The MPEG splitter in Wine's filter graph on ffmpeg's program, transport,
// PES and PVA streams: pins, stream ids and media types against ffprobe's
// streams, samples against ffmpeg's packets (whole streams where the
// splitter passes PES payloads on as they come, frame by frame for the AAC
// and H.264 units it rebuilds), PTS times, seeks, hidden PTS jumps and
// stream selection.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <set>

#include "com_env.h"
#include "dump_tools.h"
#include "media_helpers.h"
#include "mpeg_media_types.h"
#include "mpeg_output_pin.h"
#include "mpeg_test_support.h"

using namespace mpeg;
using namespace mpegtest;

namespace {

struct Sample {
  std::string pin;
  bool timed;
  REFERENCE_TIME start;
  long size;
  bool sync;
  std::string md5;
};

std::vector<Sample> Parse(const std::vector<std::string>& lines) {
  std::vector<Sample> out;
  for (const std::string& text : lines) {
    std::vector<std::string> w = Split(text, ' ');
    EXPECT_EQ(w.size(), 7u) << text;
    if (w.size() != 7) continue;
    out.push_back({w[0], w[1] != "-", w[1] != "-" ? std::stoll(w[1]) : 0, std::stol(w[3]), w[4] == "1", w[6]});
  }
  return out;
}

std::vector<Sample> OfPin(const std::vector<Sample>& all, const std::string& pin) {
  std::vector<Sample> out;
  for (const Sample& s : all)
    if (s.pin == pin) out.push_back(s);
  return out;
}

FileKind KindOf(const std::string& file) {
  if (file.find(".ts") != std::string::npos || file.find(".m2ts") != std::string::npos) return FileKind::Transport;
  if (file.find(".pva") != std::string::npos) return FileKind::Pva;
  if (file.rfind("pes", 0) == 0) return FileKind::Pes;
  return FileKind::Program;
}

// ffprobe's stream id in the splitter's terms.
DWORD OurId(const ProbeStream& s, FileKind kind) {
  if (kind == FileKind::Transport) return s.id;
  if (kind == FileKind::Pva) return s.type == "video" ? 1 : 2;
  if (s.id >= 0x100) return (s.id & 0xFF) << 8;
  return 0xBD00 | s.id;
}

std::string Stem(const std::string& file) { return file.substr(0, file.find('.')); }

struct Opened {
  OpenSplitter splitter;
  MemoryReader reader;
  HRESULT hr;
  explicit Opened(const std::string& file) : reader(ReadFile(file)) { hr = splitter.CreateOutputPins(&reader); }
};

const char* const kFiles[] = {"mpeg1.mpg", "vcd.mpg",  "svcd.mpg",    "ac3.vob",  "dts.vob",  "lpcm.vob",
                              "two.vob",   "avc.vob",  "avcaud.vob",  "mpeg2.ts", "h264.ts",  "bd.m2ts",
                              "programs.ts", "pes.mpg", "pva.pva",    "x264.vob", "x264ts.ts", "gstts.ts",
                              "gstps.mpg", "mplex.mpg"};

class MpegSplitterTest : public dshowtest::ComTest {};

}  // namespace

TEST_F(MpegSplitterTest, StreamsAndPinsFollowFfprobesStreams) {
  struct Case {
    const char* file;
    GUID video, audio;
    DWORD videoId, audioId;
  };
  const GUID mpa = WaveSubtype(0x0050), aac = WaveSubtype(0x00FF), avc = WaveSubtype(Fourcc("AVC1"));
  const GUID mp3 = WaveSubtype(0x0055);
  const Case cases[] = {
      {"mpeg1.mpg", MEDIASUBTYPE_MPEG1Payload, mpa, 0xE000, 0xC000},
      {"vcd.mpg", MEDIASUBTYPE_MPEG1Payload, mpa, 0xE000, 0xC000},
      {"svcd.mpg", MEDIASUBTYPE_MPEG2_VIDEO, mpa, 0xE000, 0xC000},
      {"ac3.vob", MEDIASUBTYPE_MPEG2_VIDEO, MEDIASUBTYPE_DOLBY_AC3, 0xE000, 0xBD80},
      {"dts.vob", MEDIASUBTYPE_MPEG2_VIDEO, MEDIASUBTYPE_DTS, 0xE000, 0xBD88},
      {"lpcm.vob", MEDIASUBTYPE_MPEG2_VIDEO, MEDIASUBTYPE_DVD_LPCM_AUDIO, 0xE000, 0xBDA0},
      // Two audio streams: the pin shows the lower id, AC-3 before MP2.
      {"two.vob", MEDIASUBTYPE_MPEG2_VIDEO, MEDIASUBTYPE_DOLBY_AC3, 0xE000, 0xBD80},
      {"mpeg2.ts", MEDIASUBTYPE_MPEG2_VIDEO, mpa, 0x100, 0x101},
      {"avc.vob", avc, GUID_NULL, 0xE200, 0},
      {"avcaud.vob", avc, GUID_NULL, 0xE200, 0},
      {"h264.ts", avc, aac, 0x100, 0x101},
      {"bd.m2ts", MEDIASUBTYPE_MPEG2_VIDEO, MEDIASUBTYPE_DOLBY_AC3, 0x1011, 0x1100},
      {"programs.ts", MEDIASUBTYPE_MPEG2_VIDEO, mpa, 0x100, 0x101},
      {"pes.mpg", MEDIASUBTYPE_MPEG2_VIDEO, mpa, 0xE000, 0xC000},
      {"pva.pva", MEDIASUBTYPE_MPEG2_VIDEO, mpa, 1, 2},
      // Other programs' muxers; x264's byte stream as it writes it.
      {"x264.vob", avc, GUID_NULL, 0xE200, 0},
      {"x264ts.ts", avc, aac, 0x100, 0x101},
      {"gstts.ts", avc, mp3, 0x41, 0x42},
      {"gstps.mpg", avc, mp3, 0xE000, 0xC000},
      {"mplex.mpg", MEDIASUBTYPE_MPEG2_VIDEO, mpa, 0xE000, 0xC000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    Opened o(c.file);
    ASSERT_EQ(o.hr, S_OK);
    CMpegSplitterFile* f = o.splitter.File();
    EXPECT_EQ(f->Kind(), KindOf(c.file));
    EXPECT_GT(o.splitter.Duration(), 15000000);
    EXPECT_LT(o.splitter.Duration(), 30000000);

    std::set<DWORD> ours, theirs;
    for (int list = 0; list < kListCount; ++list)
      for (const MpegStream& s : f->Streams(list)) ours.insert(s.Id());
    for (const ProbeStream& s : ReadStreams(Stem(c.file))) theirs.insert(OurId(s, f->Kind()));
    EXPECT_EQ(ours, theirs);

    const std::map<std::string, DWORD> pins = o.splitter.PinIds();
    ASSERT_EQ(pins.size(), c.audioId ? 2u : 1u);
    EXPECT_EQ(pins.at("Video"), c.videoId);
    ASSERT_FALSE(f->Streams(kVideo).empty());
    const CMediaType v = f->Streams(kVideo).front().mt;
    EXPECT_EQ(v.majortype, MEDIATYPE_Video);
    EXPECT_EQ(v.subtype, c.video);
    if (c.audioId) {
      EXPECT_EQ(pins.at("Audio"), c.audioId);
      ASSERT_FALSE(f->Streams(kAudio).empty());
      const CMediaType a = f->Streams(kAudio).front().mt;
      EXPECT_EQ(a.majortype, MEDIATYPE_Audio);
      EXPECT_EQ(a.subtype, c.audio);
      EXPECT_EQ(a.formattype, FORMAT_WaveFormatEx);
    }
    BITMAPINFOHEADER bih;
    ASSERT_TRUE(ExtractBitmapInfoHeader(&v, &bih));
    EXPECT_EQ(bih.biWidth, 176);
    EXPECT_EQ(bih.biHeight, 144);
  }
}

namespace {

// ffmpeg's packets of a stream, cut from the stream's packets one after the
// other (NAME.N.EXT) by the sizes ffprobe read.
std::vector<std::vector<BYTE>> CutPackets(const std::string& stem, int index, const std::string& ext,
                                          const std::vector<Probe>& probe) {
  const std::vector<BYTE> raw = ReadFile(stem + "." + std::to_string(index) + "." + ext);
  std::vector<std::vector<BYTE>> out;
  size_t at = 0;
  for (const Probe& p : probe) {
    if (at + size_t(p.size) > raw.size()) break;
    out.emplace_back(raw.begin() + ptrdiff_t(at), raw.begin() + ptrdiff_t(at + size_t(p.size)));
    at += size_t(p.size);
  }
  EXPECT_EQ(at, raw.size());
  return out;
}

// The access units the splitter rebuilds from ffmpeg's H.264 packets: every
// start code (00 00 00 01, or 00 00 01) turned into the unit's big-endian
// length in four bytes; with access unit delimiters one packet a unit,
// without them the packets from one timed packet up to the next (ffprobe
// repeats a PES time on a second packet at times: a repeated time starts
// no unit).
std::vector<std::string> AccessUnits(const std::string& stem, int index, const std::vector<Probe>& probe) {
  std::vector<std::vector<BYTE>> packets = CutPackets(stem, index, "h264", probe);
  if (packets.empty()) return {};
  bool delimiters = false;
  std::vector<std::vector<BYTE>> units;
  double last = -1;
  for (size_t k = 0; k < packets.size(); ++k) {
    const std::vector<BYTE>& packet = packets[k];
    std::vector<std::pair<size_t, size_t>> codes;  // position, length
    for (size_t i = 0; i + 3 <= packet.size(); ++i)
      if (packet[i] == 0 && packet[i + 1] == 0 && packet[i + 2] == 1) {
        const bool longForm = i > 0 && packet[i - 1] == 0 && (codes.empty() || i - 1 > codes.back().first);
        codes.push_back(longForm ? std::make_pair(i - 1, size_t(4)) : std::make_pair(i, size_t(3)));
      }
    std::vector<BYTE> unit;
    for (size_t n = 0; n < codes.size(); ++n) {
      const size_t from = codes[n].first + codes[n].second;
      const size_t to = n + 1 < codes.size() ? codes[n + 1].first : packet.size();
      const DWORD length = DWORD(to - from);
      unit.insert(unit.end(), {BYTE(length >> 24), BYTE(length >> 16), BYTE(length >> 8), BYTE(length)});
      unit.insert(unit.end(), packet.begin() + ptrdiff_t(from), packet.begin() + ptrdiff_t(to));
    }
    if (k == 0) delimiters = unit.size() > 4 && (unit[4] & 0x1F) == 9;
    if (units.empty() || delimiters || (probe[k].pts >= 0 && probe[k].pts != last))
      units.push_back(unit);
    else
      units.back().insert(units.back().end(), unit.begin(), unit.end());
    if (probe[k].pts >= 0) last = probe[k].pts;
  }
  std::vector<std::string> out;
  for (const std::vector<BYTE>& u : units) out.push_back(playertest::Md5Hex(u.data(), u.size()));
  return out;
}

void ExpectPinMatches(const std::string& file, const std::string& pin, DWORD id, const std::vector<Sample>& samples,
                      const std::vector<BYTE>& bytes, REFERENCE_TIME firstPts) {
  SCOPED_TRACE(pin);
  const std::string stem = Stem(file);
  const FileKind kind = KindOf(file);
  const ProbeStream* stream = nullptr;
  const std::vector<ProbeStream> streams = ReadStreams(stem);
  for (const ProbeStream& s : streams)
    if (OurId(s, kind) == id) stream = &s;
  ASSERT_NE(stream, nullptr);
  const std::vector<Probe> probe = ReadProbe(stem)[stream->index];
  ASSERT_FALSE(samples.empty());

  if (stream->codec == "aac") {
    const std::vector<std::string> frames = ReadLines(stem + "." + std::to_string(stream->index) + ".frames");
    ASSERT_EQ(samples.size(), frames.size());
    for (size_t k = 0; k < frames.size(); ++k) EXPECT_EQ(samples[k].md5, frames[k]) << k;
  } else if (stream->codec == "h264") {
    // Every unit, the last one (ended by the end of the stream) too.
    const std::vector<std::string> units = AccessUnits(stem, stream->index, probe);
    ASSERT_EQ(samples.size(), units.size());
    for (size_t k = 0; k < samples.size(); ++k) EXPECT_EQ(samples[k].md5, units[k]) << k;
  } else if (stream->codec == "pcm_dvd") {
    // ffmpeg keeps the 3-byte LPCM header in its packets; the splitter
    // starts at the samples.
    const std::vector<std::vector<BYTE>> packets = CutPackets(stem, stream->index, "raw", probe);
    ASSERT_EQ(samples.size(), packets.size());
    for (size_t k = 0; k < packets.size(); ++k) {
      ASSERT_GE(packets[k].size(), 3u);
      EXPECT_EQ(samples[k].md5, playertest::Md5Hex(packets[k].data() + 3, packets[k].size() - 3)) << k;
    }
  } else {
    const std::vector<std::string> md5 = ReadLines(stem + "." + std::to_string(stream->index) + ".md5");
    ASSERT_EQ(md5.size(), 1u);
    EXPECT_EQ("MD5=" + playertest::Md5Hex(bytes.data(), bytes.size()), md5[0]);
  }

  // Every timed sample carries the time of a packet ffmpeg read.
  std::vector<REFERENCE_TIME> times;
  for (const Probe& p : probe)
    if (p.pts >= 0) times.push_back(std::llround(p.pts * 1e7));
  int timed = 0;
  for (const Sample& s : samples) {
    if (!s.timed) continue;
    ++timed;
    const REFERENCE_TIME t = s.start + firstPts;
    const bool known = std::any_of(times.begin(), times.end(), [t](REFERENCE_TIME x) { return std::llabs(x - t) <= 20; });
    EXPECT_TRUE(known) << "sample at " << t;
  }
  for (const Sample& s : samples) EXPECT_EQ(s.sync, s.timed);
  EXPECT_GT(timed, 0);
}

}  // namespace

TEST_F(MpegSplitterTest, SamplesEqualFfmpegsPackets) {
  for (const char* file : kFiles) {
    SCOPED_TRACE(file);
    Opened o(file);
    ASSERT_EQ(o.hr, S_OK);
    const std::map<std::string, DWORD> pins = o.splitter.PinIds();
    const REFERENCE_TIME firstPts = o.splitter.File()->FirstPts();
    // The splitter behind the system's file source, and on a few files the
    // source variant.
    const bool both = std::string(file) == "svcd.mpg" || std::string(file) == "h264.ts";
    for (auto make : {playertest::MakeFilter<CMpegSplitterFilter>, playertest::MakeFilter<CMpegSourceFilter>}) {
      if (make == playertest::MakeFilter<CMpegSourceFilter> && !both) continue;
      std::vector<std::string> lines;
      std::map<std::string, std::vector<BYTE>> bytes;
      playertest::DumpOptions options;
      options.bytes = &bytes;
      ASSERT_EQ(playertest::PacketDump(Fixture(file), make, options, lines), S_OK);
      const std::vector<Sample> all = Parse(lines);
      for (auto& [pin, id] : pins) ExpectPinMatches(file, pin, id, OfPin(all, pin), bytes[pin], firstPts);
    }
  }
}

namespace {

// Timed starts of a pin's samples in order.
std::vector<REFERENCE_TIME> Times(const std::vector<Sample>& samples) {
  std::vector<REFERENCE_TIME> out;
  for (const Sample& s : samples)
    if (s.timed) out.push_back(s.start);
  return out;
}

}  // namespace

TEST_F(MpegSplitterTest, SeeksLandByPts) {
  for (const char* file : {"svcd.mpg", "mpeg2.ts", "pes.mpg", "h264.ts"}) {
    SCOPED_TRACE(file);
    // Up to one second: from the first byte, the whole stream again.
    std::vector<std::string> lines;
    std::map<std::string, std::vector<BYTE>> bytes;
    playertest::DumpOptions options;
    options.bytes = &bytes;
    options.seek = 5000000;
    ASSERT_EQ(playertest::PacketDump(Fixture(file), playertest::MakeFilter<CMpegSplitterFilter>, options, lines), S_OK);
    std::vector<std::string> whole;
    std::map<std::string, std::vector<BYTE>> wholeBytes;
    options.seek = -1;
    options.bytes = &wholeBytes;
    ASSERT_EQ(playertest::PacketDump(Fixture(file), playertest::MakeFilter<CMpegSplitterFilter>, options, whole), S_OK);
    // (Sample counts may differ: time-less payloads join the one queued
    // before them when they meet in the pin's queue.)
    EXPECT_EQ(bytes, wholeBytes);

    // Two seconds: the search stops at a unit whose PTS lies 1 to 1.5
    // seconds before the time asked; the samples are stamped relative to
    // it (their times stay those of the file).
    options.seek = 20000000;
    options.bytes = nullptr;
    ASSERT_EQ(playertest::PacketDump(Fixture(file), playertest::MakeFilter<CMpegSplitterFilter>, options, lines), S_OK);
    const std::vector<Sample> all = Parse(lines);
    ASSERT_FALSE(all.empty());
    REFERENCE_TIME first = INT64_MAX;
    for (const std::string pin : {"Video", "Audio"}) {
      const std::vector<REFERENCE_TIME> t = Times(OfPin(all, pin));
      if (!t.empty()) first = std::min(first, t.front());
    }
    EXPECT_GE(first + options.seek, 4900000) << first;
    EXPECT_LE(first + options.seek, 10100000) << first;
    EXPECT_LT(Parse(lines).size(), Parse(whole).size());
  }
}

TEST_F(MpegSplitterTest, PtsJumpsOverFiveSecondsAreHidden) {
  struct Jump {
    const char* file;
    bool hidden;
  };
  for (const Jump& j : {Jump{"jump3.mpg", false}, Jump{"jump10.mpg", true}}) {
    SCOPED_TRACE(j.file);
    std::vector<std::string> lines;
    ASSERT_EQ(playertest::PacketDump(Fixture(j.file), playertest::MakeFilter<CMpegSplitterFilter>, {}, lines), S_OK);
    for (const std::string pin : {"Video", "Audio"}) {
      SCOPED_TRACE(pin);
      const std::vector<REFERENCE_TIME> t = Times(OfPin(Parse(lines), pin));
      ASSERT_GT(t.size(), 10u);
      REFERENCE_TIME widest = 0;
      for (size_t k = 1; k < t.size(); ++k) widest = std::max(widest, std::llabs(t[k] - t[k - 1]));
      if (j.hidden) {
        EXPECT_LT(widest, 5000000);
        EXPECT_LT(t.back(), 30000000);
      } else {
        EXPECT_GT(widest, 29000000);
        EXPECT_LT(widest, 31000000);
      }
    }
  }
}

namespace {

struct Listed {
  std::wstring name;
  DWORD flags, group;
};

std::vector<Listed> List(IBaseFilter* filter) {
  CComQIPtr<IAMStreamSelect, &IID_IAMStreamSelect> select(filter);
  std::vector<Listed> out;
  DWORD count = 0;
  if (!select || select->Count(&count) != S_OK) return out;
  for (DWORD i = 0; i < count; ++i) {
    Listed l;
    WCHAR* name = nullptr;
    AM_MEDIA_TYPE* mt = nullptr;
    EXPECT_EQ(select->Info(long(i), &mt, &l.flags, nullptr, &l.group, &name, nullptr, nullptr), S_OK);
    if (mt) DeleteMediaType(mt);
    if (name) l.name = name;
    CoTaskMemFree(name);
    out.push_back(l);
  }
  return out;
}

std::string Md5File(const std::string& name) {
  const std::vector<std::string> lines = ReadLines(name);
  return lines.empty() ? "" : lines[0];
}

}  // namespace

TEST_F(MpegSplitterTest, StreamSelectionMovesPinsAndPrograms) {
  // A DVD stream with two audio streams: the AC-3 shown first, MP2 chosen.
  std::vector<Listed> before, after;
  std::vector<std::string> lines;
  std::map<std::string, std::vector<BYTE>> bytes;
  playertest::DumpOptions options;
  options.bytes = &bytes;
  options.beforeRun = [&](IBaseFilter* f) {
    before = List(f);
    CComQIPtr<IAMStreamSelect, &IID_IAMStreamSelect> select(f);
    EXPECT_EQ(select->Enable(1, 0), E_NOTIMPL);
    EXPECT_EQ(select->Enable(99, AMSTREAMSELECTENABLE_ENABLE), S_FALSE);
    DWORD flags = 7;
    EXPECT_EQ(select->Info(99, nullptr, &flags, nullptr, nullptr, nullptr, nullptr, nullptr), S_OK);
    EXPECT_EQ(flags, 7u);
    EXPECT_EQ(select->Enable(2, AMSTREAMSELECTENABLE_ENABLE), S_OK);
    after = List(f);
  };
  ASSERT_EQ(playertest::PacketDump(Fixture("two.vob"), playertest::MakeFilter<CMpegSplitterFilter>, options, lines), S_OK);
  ASSERT_EQ(before.size(), 3u);
  EXPECT_EQ(before[0].name, L"Video (0000,e0,00)");
  EXPECT_EQ(before[1].name, L"Audio (0000,bd,80)");
  EXPECT_EQ(before[2].name, L"Audio (0000,c0,00)");
  EXPECT_EQ(before[0].group, 0u);
  EXPECT_EQ(before[2].group, 1u);
  EXPECT_EQ(before[1].flags, 3u);
  EXPECT_EQ(before[2].flags, 0u);
  ASSERT_EQ(after.size(), 3u);
  EXPECT_EQ(after[1].flags, 0u);
  EXPECT_EQ(after[2].flags, 3u);
  EXPECT_EQ("MD5=" + playertest::Md5Hex(bytes["Audio"].data(), bytes["Audio"].size()), Md5File("two.2.md5"));
  std::vector<Sample> audio = OfPin(Parse(lines), "Audio");
  ASSERT_FALSE(audio.empty());

  // Two programs: choosing the second program's video moves the audio pin
  // to that program's audio.
  bytes.clear();
  options.beforeRun = [&](IBaseFilter* f) {
    before = List(f);
    CComQIPtr<IAMStreamSelect, &IID_IAMStreamSelect> select(f);
    EXPECT_EQ(select->Enable(1, AMSTREAMSELECTENABLE_ENABLE), S_OK);
    after = List(f);
  };
  ASSERT_EQ(playertest::PacketDump(Fixture("programs.ts"), playertest::MakeFilter<CMpegSplitterFilter>, options, lines), S_OK);
  ASSERT_EQ(after.size(), 4u);
  EXPECT_EQ(after[0].name, L"Video (0100,e0,00)");
  EXPECT_EQ(after[1].name, L"Video (0102,e0,00)");
  EXPECT_EQ(after[2].name, L"Audio (0101,c0,00)");
  EXPECT_EQ(after[3].name, L"Audio (0103,bd,00)");
  const DWORD flags[] = {0, 3, 0, 3};
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(after[i].flags, flags[i]) << i;
  EXPECT_EQ("MD5=" + playertest::Md5Hex(bytes["Video"].data(), bytes["Video"].size()), Md5File("programs.2.md5"));
  EXPECT_EQ("MD5=" + playertest::Md5Hex(bytes["Audio"].data(), bytes["Audio"].size()), Md5File("programs.3.md5"));
}

namespace {

struct Unit {
  REFERENCE_TIME start;
  size_t size;
  std::string md5;
};

// The subpicture units of a pin: a timed sample starts one, the untimed
// samples after it carry the rest of its bytes.
std::vector<Unit> Units(const std::vector<Sample>& samples, const std::vector<BYTE>& bytes) {
  std::vector<Unit> units;
  std::vector<size_t> at;
  size_t pos = 0;
  for (const Sample& s : samples) {
    if (s.timed || units.empty()) {
      units.push_back({s.timed ? s.start : -1, 0, ""});
      at.push_back(pos);
    }
    units.back().size += size_t(s.size);
    pos += size_t(s.size);
  }
  EXPECT_EQ(pos, bytes.size());
  for (size_t k = 0; k < units.size() && at[k] + units[k].size <= bytes.size(); ++k)
    units[k].md5 = playertest::Md5Hex(bytes.data() + at[k], units[k].size);
  return units;
}

// The splitter's samples of a fixture in Wine's graph, with each pin's bytes.
struct Dumped {
  HRESULT hr;
  std::vector<Sample> samples;
  std::map<std::string, std::vector<BYTE>> bytes;
};

Dumped Dump(const std::string& file, std::function<void(IBaseFilter*)> beforeRun = {}) {
  Dumped d;
  std::vector<std::string> lines;
  playertest::DumpOptions options;
  options.bytes = &d.bytes;
  options.beforeRun = std::move(beforeRun);
  d.hr = playertest::PacketDump(Fixture(file), playertest::MakeFilter<CMpegSplitterFilter>, options, lines);
  d.samples = Parse(lines);
  return d;
}

// A file lasts at least until its last video frame has been shown: the
// byte-rate estimate alone fell short of it (a 3.02 s file read 2.99 s, and
// its clock said 00:02).
TEST_F(MpegSplitterTest, DurationReachesTheEndOfTheLastVideoFrame) {
  for (const char* file : {"mpeg1.mpg", "vcd.mpg", "svcd.mpg", "mplex.mpg", "short.mpg"}) {
    SCOPED_TRACE(file);
    Opened o(file);
    ASSERT_EQ(o.hr, S_OK);
    double first = 1e9, lastVideo = -1;
    const std::vector<ProbeStream> streams = ReadStreams(Stem(file));
    for (const auto& [index, packets] : ReadProbe(Stem(file))) {
      bool video = false;
      for (const ProbeStream& s : streams) video = video || (s.index == index && s.type == "video");
      for (const Probe& p : packets) {
        if (p.pts < 0) continue;
        first = std::min(first, p.pts);
        if (video) lastVideo = std::max(lastVideo, p.pts);
      }
    }
    ASSERT_GT(lastVideo, first);
    const double seconds = double(o.splitter.Duration()) / 1e7;
    // 25 or 29.97 frames a second: the last frame lasts 33-40 ms.
    EXPECT_GE(seconds, lastVideo - first + 0.033) << "first " << first << " last video " << lastVideo;
    EXPECT_LT(seconds, lastVideo - first + 0.5);
  }
}

}  // namespace

TEST_F(MpegSplitterTest, ChosenSubpictureStreamDeliversEveryUnit) {
  // spumux's units and ffmpeg's encoding of them, the middle one spread
  // over several packs. The pin starts on the stream no packet carries and
  // delivers nothing until the DVD subpicture stream is chosen.
  for (const char* file : {"spumux.vob", "dvdsub.vob"}) {
    SCOPED_TRACE(file);
    Opened o(file);
    ASSERT_EQ(o.hr, S_OK);
    const REFERENCE_TIME firstPts = o.splitter.File()->FirstPts();
    ASSERT_EQ(o.splitter.PinIds().at("Subtitle"), 0u);

    const Dumped unchosen = Dump(file);
    ASSERT_EQ(unchosen.hr, S_OK);
    EXPECT_TRUE(OfPin(unchosen.samples, "Subtitle").empty());
    EXPECT_FALSE(OfPin(unchosen.samples, "Video").empty());

    std::vector<Listed> before, after;
    const Dumped chosen = Dump(file, [&](IBaseFilter* f) {
      before = List(f);
      for (size_t i = 0; i < before.size(); ++i)
        if (before[i].name == L"Subtitle (0000,bd,20)") {
          CComQIPtr<IAMStreamSelect, &IID_IAMStreamSelect> select(f);
          EXPECT_EQ(select->Enable(long(i), AMSTREAMSELECTENABLE_ENABLE), S_OK);
        }
      after = List(f);
    });
    ASSERT_EQ(chosen.hr, S_OK);
    ASSERT_EQ(before.size(), 3u);
    EXPECT_EQ(before[1].name, L"Subtitle (0000,00,00)");
    EXPECT_EQ(before[2].name, L"Subtitle (0000,bd,20)");
    EXPECT_EQ(before[1].flags, 3u);
    EXPECT_EQ(before[2].flags, 0u);
    ASSERT_EQ(after.size(), 3u);
    EXPECT_EQ(after[1].flags, 0u);
    EXPECT_EQ(after[2].flags, 3u);

    const std::vector<Sample> samples = OfPin(chosen.samples, "Subtitle");
    const std::vector<Unit> units = Units(samples, chosen.bytes.at("Subtitle"));
    int index = -1;
    for (const ProbeStream& s : ReadStreams(Stem(file)))
      if (s.codec == "dvd_subtitle") index = s.index;
    ASSERT_GE(index, 0);
    const std::vector<Probe> probe = ReadProbe(Stem(file))[index];
    ASSERT_EQ(probe.size(), 3u);
    ASSERT_EQ(units.size(), probe.size());
    for (size_t k = 0; k < units.size(); ++k) {
      SCOPED_TRACE(k);
      EXPECT_EQ(units[k].size, size_t(probe[k].size));
      EXPECT_EQ(units[k].md5, probe[k].md5);
      EXPECT_NEAR(double(units[k].start + firstPts), probe[k].pts * 1e7, 20);
    }
    EXPECT_GT(probe[1].size, 2048);
    for (const Sample& s : samples) EXPECT_EQ(s.sync, s.timed);
  }
}

TEST_F(MpegSplitterTest, DvdSubtitlesInTransportStreamsLeaveTheOtherPinsAlone) {
  // ffmpeg writes them as private data of stream type 6, which neither
  // ffprobe nor the splitter reads as subpictures: the video plays on.
  Opened o("dvdsub_ts.ts");
  ASSERT_EQ(o.hr, S_OK);
  const std::map<std::string, DWORD> pins = o.splitter.PinIds();
  ASSERT_EQ(pins.size(), 1u);
  EXPECT_EQ(pins.at("Video"), 0x100u);
  EXPECT_TRUE(o.splitter.File()->Streams(kSubpicture).empty());
  std::set<std::string> codecs;
  for (const ProbeStream& s : ReadStreams("dvdsub_ts")) codecs.insert(s.codec);
  EXPECT_EQ(codecs, (std::set<std::string>{"mpeg2video", "bin_data"}));

  Dumped d = Dump("dvdsub_ts.ts");
  ASSERT_EQ(d.hr, S_OK);
  EXPECT_EQ("MD5=" + playertest::Md5Hex(d.bytes["Video"].data(), d.bytes["Video"].size()), Md5File("dvdsub_ts.0.md5"));
}

TEST_F(MpegSplitterTest, Ps2AudioPassesOnWithoutItsSubstreamHeader) {
  Opened o("ps2.pss");
  ASSERT_EQ(o.hr, S_OK);
  const std::map<std::string, DWORD> pins = o.splitter.PinIds();
  ASSERT_EQ(pins.size(), 2u);
  EXPECT_EQ(pins.at("Video"), 0xE000u);
  EXPECT_EQ(pins.at("Audio"), 0xA000u);
  ASSERT_EQ(o.splitter.File()->Streams(kAudio).size(), 1u);
  const CMediaType mt = o.splitter.File()->Streams(kAudio).front().mt;
  EXPECT_EQ(mt.subtype, WaveSubtype(0xF521));
  ASSERT_EQ(mt.formattype, FORMAT_WaveFormatEx);
  ASSERT_GE(mt.cbFormat, 24u);
  const auto* wfe = reinterpret_cast<const WAVEFORMATEX*>(mt.pbFormat);
  EXPECT_EQ(wfe->nChannels, 2);
  EXPECT_EQ(wfe->nSamplesPerSec, 48000u);
  DWORD interleave = 0;
  memcpy(&interleave, mt.pbFormat + 20, 4);
  EXPECT_EQ(interleave, 0x200u);
  const REFERENCE_TIME firstPts = o.splitter.File()->FirstPts();

  Dumped d = Dump("ps2.pss");
  ASSERT_EQ(d.hr, S_OK);
  const std::vector<Sample> audio = OfPin(d.samples, "Audio");
  const std::vector<std::string> units = ReadLines("ps2.pss.units");
  ASSERT_GT(units.size(), 20u);
  ASSERT_EQ(audio.size(), units.size());
  for (size_t k = 0; k < units.size(); ++k) {
    SCOPED_TRACE(k);
    const std::vector<std::string> u = Split(units[k], ' ');
    ASSERT_EQ(u.size(), 2u);
    EXPECT_EQ(audio[k].size, std::stol(u[1]));
    EXPECT_EQ(audio[k].timed, u[0] != "-");
    if (audio[k].timed && u[0] != "-") EXPECT_NEAR(double(audio[k].start + firstPts), std::stod(u[0]) * 1000 / 9, 20);
  }
  const std::vector<BYTE> payload = ReadFile("ps2.pss.payload");
  ASSERT_FALSE(payload.empty());
  EXPECT_TRUE(d.bytes["Audio"] == payload);
}

TEST_F(MpegSplitterTest, AacFramesRebuiltAcrossPesPackets) {
  // Frame k of aacsrc.adts, and the time the writer gives the PES packet
  // in which it starts (90 kHz).
  const std::vector<std::string> frames = ReadLines("aacsrc.frames");
  ASSERT_EQ(frames.size(), 88u);
  auto timeOf = [](size_t k) { return double(45000 + int64_t(k) * 1024 * 90000 / 44100) * 1000 / 9; };
  struct Case {
    const char* file;
    size_t lost;  // frames from 20 on not delivered
  };
  // The lying header holds back 8191 bytes, then the frames that follow
  // the place where the next sync was expected come through again.
  for (const Case& c : {Case{"aaccrc.mpg", 0}, Case{"aaclie.mpg", 22}}) {
    SCOPED_TRACE(c.file);
    Opened o(c.file);
    ASSERT_EQ(o.hr, S_OK);
    ASSERT_EQ(o.splitter.File()->Streams(kAudio).size(), 1u);
    EXPECT_EQ(o.splitter.File()->Streams(kAudio).front().mt.subtype, WaveSubtype(0x00FF));
    const REFERENCE_TIME firstPts = o.splitter.File()->FirstPts();
    const Dumped d = Dump(c.file);
    ASSERT_EQ(d.hr, S_OK);
    const std::vector<Sample> audio = OfPin(d.samples, "Audio");
    ASSERT_EQ(audio.size(), frames.size() - c.lost);
    int timed = 0;
    for (size_t n = 0; n < audio.size(); ++n) {
      const size_t k = n < 20 ? n : n + c.lost;
      SCOPED_TRACE(k);
      EXPECT_EQ(audio[n].md5, frames[k]);
      EXPECT_EQ(audio[n].sync, audio[n].timed);
      if (!audio[n].timed) continue;
      ++timed;
      EXPECT_NEAR(double(audio[n].start + firstPts), timeOf(k), 20);
    }
    EXPECT_GT(timed, int(audio.size() / 4));
  }
}

TEST_F(MpegSplitterTest, H264UnitThatNeverEndsIsCutAtTheBound) {
  // Parameter sets and a slice (29 bytes with their lengths), 300 slices of
  // 65540, then three slices of 7 timed 40 ms apart; the end of the stream
  // ends the last one.
  const Dumped d = Dump("avcbound.pss");
  ASSERT_EQ(d.hr, S_OK);
  const std::vector<Sample> video = OfPin(d.samples, "Video");
  ASSERT_GE(video.size(), 3u);
  size_t total = 0;
  for (const Sample& s : video) {
    total += size_t(s.size);
    EXPECT_LE(size_t(s.size), CMpegSplitterOutputPin::kMaxPendingBytes + 65540);
  }
  EXPECT_EQ(total, 29u + 300u * 65540u + 3u * 7u);
  ASSERT_TRUE(video.front().timed);
  ASSERT_TRUE(video.back().timed);
  EXPECT_EQ(video.back().size, 7);
  EXPECT_EQ(video.back().start - video.front().start, 1200000);
}
