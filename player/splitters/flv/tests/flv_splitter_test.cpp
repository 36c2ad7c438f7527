// The FLV splitter on ffmpeg's files: pins and media types, every packet
// against ffprobe's (payload, time, key flag) through Wine's graph for the
// splitter and the source, the duration and seeks; and on files built in
// the test, the stream rules' edge cases.
#include <gtest/gtest.h>

#include <algorithm>

#include "com_env.h"
#include "dump_tools.h"
#include "flv_test_support.h"

#include <dvdmedia.h>
#include <mmreg.h>

using namespace flvtest;

namespace {

// Packs four characters with the first in the lowest byte, the order that a subtype's Data1 and
// biCompression use: "FLV1" becomes 0x31564C46. The parameter is an array of five chars, so a
// literal of another length does not compile.
constexpr uint32_t Fourcc(const char (&s)[5]) {
  return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 |
         uint32_t(uint8_t(s[3])) << 24;
}

// One packet as the graph delivered it; the times are in 100-ns units, like Probe's, so the two
// compare directly.
struct Line {
  std::string pin;
  REFERENCE_TIME start, stop;
  bool sync;
  std::string md5;
};

// Turns the dump's text into packets. A line needs seven words, of which 0, 1, 2, 4 and 6 are
// used: pin, start, stop, sync flag and MD5. A line with "-" for its start time fails the test
// here and is left out, since stoll would throw on it; the other lines are still read.
std::vector<Line> Lines(const std::vector<std::string>& dump) {
  std::vector<Line> out;
  for (const std::string& text : dump) {
    std::vector<std::string> w = Split(text, ' ');
    if (w.size() != 7 || w[1] == "-") {
      ADD_FAILURE() << text;
      continue;
    }
    out.push_back({w[0], std::stoll(w[1]), std::stoll(w[2]), w[4] == "1", w[6]});
  }
  return out;
}

// Keeps the order of delivery, so that packet k of a pin can be held against packet k of ffprobe's
// list.
std::vector<Line> OfPin(const std::vector<Line>& lines, const std::string& pin) {
  std::vector<Line> out;
  for (const Line& l : lines)
    if (l.pin == pin) out.push_back(l);
  return out;
}

// What the audio pin's type must say. A value-initialized one ({}) has subtype 0 and so asks for
// no pin; bits 0 leaves the sample size unchecked.
struct AudioWant {
  uint32_t subtype;  // 0: no audio pin
  WORD tag;
  DWORD rate;
  WORD bits, channels;
};
struct VideoWant {
  uint32_t fourcc;  // 0: no video pin
  LONG width, height;
};

// Looks the pins up by tag type, 8 for audio and 9 for video, and checks a missing pin as strictly
// as a present one. An ASSERT that fails here leaves only this function: the calling test goes on
// with its next check.
void ExpectTypes(OpenFlv& open, const AudioWant& a, const VideoWant& v) {
  CMediaType mt;
  std::wstring name;
  ASSERT_EQ(open.PinType(8, mt, &name), a.subtype != 0);
  if (a.subtype) {
    EXPECT_EQ(name, L"Audio");
    EXPECT_EQ(mt.majortype, MEDIATYPE_Audio);
    EXPECT_EQ(mt.subtype.Data1, a.subtype);
    ASSERT_EQ(mt.formattype, FORMAT_WaveFormatEx);
    // The cast below reads a whole WAVEFORMATEX, so the block must be at least that long. It may
    // be longer, because some formats append fields of their own.
    ASSERT_GE(mt.cbFormat, sizeof(WAVEFORMATEX));
    const auto* wfe = reinterpret_cast<const WAVEFORMATEX*>(mt.pbFormat);
    EXPECT_EQ(wfe->wFormatTag, a.tag);
    EXPECT_EQ(wfe->nSamplesPerSec, a.rate);
    EXPECT_EQ(wfe->nChannels, a.channels);
    if (a.bits) EXPECT_EQ(wfe->wBitsPerSample, a.bits);
  }
  ASSERT_EQ(open.PinType(9, mt, &name), v.fourcc != 0);
  if (v.fourcc) {
    EXPECT_EQ(name, L"Video");
    EXPECT_EQ(mt.majortype, MEDIATYPE_Video);
    EXPECT_EQ(mt.subtype.Data1, v.fourcc);
    EXPECT_TRUE(mt.bFixedSizeSamples);
    ASSERT_EQ(mt.formattype, FORMAT_VideoInfo);
    // Video is held to the exact size, unlike audio: nothing may follow the VIDEOINFOHEADER.
    ASSERT_EQ(mt.cbFormat, sizeof(VIDEOINFOHEADER));
    const BITMAPINFOHEADER& bih = reinterpret_cast<const VIDEOINFOHEADER*>(mt.pbFormat)->bmiHeader;
    EXPECT_EQ(bih.biCompression, v.fourcc);
    EXPECT_EQ(bih.biWidth, v.width);
    EXPECT_EQ(bih.biHeight, v.height);
    EXPECT_EQ(bih.biBitCount, 0);
  }
}

class FlvSplitterTest : public dshowtest::ComTest {};

// Serves both as the subtype's Data1 and as the format tag. Being a constant that fits a WORD, it
// can stand in the braces of AudioWant without a narrowing error.
const uint32_t kMp3 = WAVE_FORMAT_MPEGLAYER3;

}  // namespace

// Checks each file in two ways: opened directly on the test's thread for pins, types and duration,
// then run through a graph with each of the two filters for the packets.
TEST_F(FlvSplitterTest, PacketsEqualFfprobes) {
  struct Case {
    const char* file;
    AudioWant audio;
    VideoWant video;
  };
  // Empty braces for audio or video mean that no such pin may appear, even where ffprobe lists
  // packets of that kind.
  const Case cases[] = {
      {"flv1_mp3.flv", {kMp3, kMp3, 44100, 0, 2}, {Fourcc("FLV1"), 176, 144}},
      {"flv1_nelly.flv", {Fourcc("NELL"), 0, 22050, 16, 1}, {Fourcc("FLV1"), 320, 240}},
      // Sound rate 0: 5512 samples a second.
      {"nelly8k.flv", {Fourcc("NELL"), 0, 5512, 16, 1}, {}},
      {"adpcm.flv", {Fourcc("ASWF"), 0, 22050, 16, 2}, {Fourcc("FLV1"), 176, 144}},
      {"pcm_u8.flv", {WAVE_FORMAT_PCM, WAVE_FORMAT_PCM, 11025, 8, 1}, {Fourcc("FLV1"), 176, 144}},
      {"pcm_s16be.flv", {WAVE_FORMAT_PCM, WAVE_FORMAT_PCM, 44100, 16, 2}, {}},
      // H.264 makes no pin.
      {"h264_mp3.flv", {kMp3, kMp3, 44100, 0, 2}, {}},
      // No metadata, and a header that says there is neither audio nor video.
      {"noflags.flv", {kMp3, kMp3, 44100, 0, 2}, {Fourcc("FLV1"), 176, 144}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // "flv1_mp3.flv" gives "flv1_mp3", from which ReadProbe forms the names of the .streams and
    // .packets files.
    const std::string stem = std::string(c.file).substr(0, std::string(c.file).find('.'));
    std::map<std::string, std::vector<Probe>> probe = ReadProbe(stem);
    MemoryReader reader(ReadFile(c.file));
    OpenFlv open;
    ASSERT_EQ(open.CreateOutputPins(&reader), S_OK);
    ExpectTypes(open, c.audio, c.video);
    EXPECT_EQ(open.PinCount(), size_t(c.audio.subtype != 0) + size_t(c.video.fourcc != 0));
    // The duration is the last tag's time.
    REFERENCE_TIME last = 0;
    // Only streams that get a pin count. In h264_mp3.flv the video has none, so its packets must
    // not raise the expected duration even if they end later than the audio.
    for (const auto& [type, packets] : probe)
      if (!packets.empty() && (type == "audio" ? c.audio.subtype : c.video.fourcc)) last = std::max(last, packets.back().start);
    EXPECT_EQ(open.Duration(), last);

    // Both filters must deliver the same packets, so the one list from ffprobe serves for both.
    for (auto make : {playertest::MakeFilter<CFLVSplitterFilter>, playertest::MakeFilter<CFLVSourceFilter>}) {
      std::vector<std::string> dump;
      ASSERT_EQ(playertest::PacketDump(Fixture(c.file), make, {}, dump), S_OK);
      const std::vector<Line> all = Lines(dump);
      for (const char* pin : {"Audio", "Video"}) {
        SCOPED_TRACE(pin);
        const std::vector<Line> got = OfPin(all, pin);
        // For a file without such a stream, operator[] adds an empty list, so the reference is
        // valid in either case.
        const std::vector<Probe>& want = probe[pin[0] == 'A' ? "audio" : "video"];
        if (!(pin[0] == 'A' ? c.audio.subtype : c.video.fourcc)) {
          EXPECT_TRUE(got.empty());
          continue;
        }
        // Must hold before the loop, which indexes both lists with the same k.
        ASSERT_EQ(got.size(), want.size());
        for (size_t k = 0; k < got.size(); ++k) {
          EXPECT_EQ(got[k].md5, want[k].md5) << k;
          EXPECT_EQ(got[k].start, want[k].start) << k;
          // An FLV tag has a start time but no length, so the stop time is expected one unit after
          // the start: a packet at 400000 ends at 400001.
          EXPECT_EQ(got[k].stop, want[k].start + 1) << k;
          // Audio packets must all be sync points; a video packet is one exactly when ffprobe
          // marks it as a key frame.
          EXPECT_EQ(got[k].sync, pin[0] == 'A' || want[k].key) << k;
        }
      }
    }
  }
}

TEST_F(FlvSplitterTest, RefusedFiles) {
  std::vector<BYTE> version2 = FlvBuilder().Tag(8, 0, {0x2F, 1, 2}).Done();
  // Byte 3 of the file header is the version. The rest stays as the builder made it, so nothing
  // but this byte differs from an ordinary MP3 file.
  version2[3] = 2;
  std::vector<BYTE> signature = FlvBuilder().Tag(8, 0, {0x2F, 1, 2}).Done();
  signature[0] = 'G';
  // AAC and H.264 make no pins; nor does audio of sound format 3 (PCM
  // little-endian) or 7 and above.
  FlvBuilder unusable;
  // The sound format is the high four bits of the audio header byte, so format 10 gives 0xAF. The
  // low four bits stay the same throughout: 44.1 kHz, 16-bit, stereo.
  for (BYTE format : {3, 4, 7, 10, 11, 14})
    unusable.Tag(8, 0, {BYTE(format << 4 | 0x0F), 1, 2, 3});
  // 0x17 is frame type 1, a key frame, with codec 7, H.264.
  unusable.Tag(9, 0, {0x17, 0, 0, 0, 0});
  struct Case {
    const char* name;
    std::vector<BYTE> bytes;
  } cases[] = {{"version 2", version2},
               {"signature", signature},
               {"no usable stream", unusable.Done()},
               {"header only", FlvBuilder().bytes},
               {"ffmpeg's H.264 and AAC", ReadFile("h264_aac.flv")}};
  // A refusal must also leave no pins behind, not just return an error.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryReader reader(c.bytes);
    OpenFlv open;
    EXPECT_EQ(open.CreateOutputPins(&reader), E_FAIL);
    EXPECT_EQ(open.PinCount(), 0u);
  }
  OpenFlv open;
  // A null reader has an error code of its own, distinct from the E_FAIL of an unusable file.
  EXPECT_EQ(open.CreateOutputPins(nullptr), E_POINTER);
}

namespace {

// Bits, most significant first.
struct BitsOut {
  std::vector<BYTE> bytes;
  // Bits written so far, over all bytes; used % 8 is the place of the next bit within the last
  // byte.
  int used = 0;
  // Appends the low n bits of v; n may be at most 32, the width of v. A new zero byte is started
  // at each byte boundary, so bits not yet written read as 0. Put(0x12, 8).Put(1, 17) gives 12 00
  // 00 80, with seven bits of the last byte still free.
  BitsOut& Put(uint32_t v, int n) {
    for (int i = n - 1; i >= 0; --i) {
      if (used % 8 == 0) bytes.push_back(0);
      if (v >> i & 1) bytes.back() |= BYTE(0x80 >> (used % 8));
      ++used;
    }
    return *this;
  }
};

// A Sorenson tag (frame type, codec 2): start code, version and temporal
// reference, the size code and its sizes.
std::vector<BYTE> Sorenson(int frameType, int code, int width = 0, int height = 0) {
  BitsOut b;
  b.Put(uint32_t(frameType << 4 | 2), 8).Put(1, 17).Put(0, 13).Put(uint32_t(code), 3);
  // Only codes 0 and 1 write a size, in 8 or 16 bits per side. For the other codes the width and
  // height arguments are ignored, as the code itself implies the size.
  if (code == 0) b.Put(uint32_t(width), 8).Put(uint32_t(height), 8);
  if (code == 1) b.Put(uint32_t(width), 16).Put(uint32_t(height), 16);
  b.Put(0, 16);
  return b.bytes;
}

// A VP6 tag: codec 4 with its adjustment byte or 5 with four bytes; the
// frame header of a key frame (mode bit 0) or an inter frame.
std::vector<BYTE> Vp6(int codec, bool inter, int profile, int coded[2], int shown[2], int frameType = 1) {
  BitsOut b;
  b.Put(uint32_t(frameType << 4 | codec), 8).Put(0, codec == 4 ? 8 : 32);
  // These fields add up to 1 + 6 + 1 + 5 + 2 + 1 = 16 bits, so what follows starts on a byte
  // boundary again.
  b.Put(inter ? 1 : 0, 1).Put(20, 6).Put(0, 1).Put(6, 5).Put(uint32_t(profile), 2).Put(0, 1);
  if (!inter) {
    // Profile 0 has two more bytes before the sizes. They are not zero on purpose of the check: a
    // reader that failed to skip them would take 0x12 and 0x34 as 18 and 52 blocks, or 832x288.
    if (profile == 0) b.Put(0x1234, 16);
    // Sizes are counted in blocks of 16 pixels, height before width: 320x240 is written as 15, 20.
    // The sizes passed in should be multiples of 16, or the division drops the remainder.
    b.Put(uint32_t(coded[1] / 16), 8).Put(uint32_t(coded[0] / 16), 8);
    b.Put(uint32_t(shown[1] / 16), 8).Put(uint32_t(shown[0] / 16), 8);
  }
  b.Put(0, 16);
  return b.bytes;
}

// An MP3 audio tag: the FLV header byte 0x2F, then one MPEG-1 Layer III frame of 128 kbit/s at
// 44.1 kHz whose body is filler.
std::vector<BYTE> Mp3Frame() {
  std::vector<BYTE> f = {0x2F, 0xFF, 0xFB, 0x90, 0x64};
  // One tag byte plus the frame's length, 144 * 128000 / 44100 = 417 bytes.
  f.resize(1 + 417, 0x55);
  return f;
}

}  // namespace

// Opens small built files without a graph and looks only at the pins' types, first for the video
// rules, then for the audio rules.
TEST_F(FlvSplitterTest, StreamRules) {
  int c320x240[2] = {320, 240}, c0[2] = {0, 0}, c304x224[2] = {304, 224};
  const std::vector<BYTE> audio = {0x6A, 1, 2, 3};  // Nellymoser 22.05 kHz mono
  struct Case {
    const char* name;
    std::vector<BYTE> bytes;
    VideoWant video;
    int aspect[2];  // a VIDEOINFOHEADER2's picture size; 0 for none
  } cases[] = {
      {"explicit 8-bit size after two inter frames",
       FlvBuilder().Tag(9, 0, Sorenson(2, 0, 99, 61)).Tag(9, 40, Sorenson(2, 0, 99, 61)).Tag(9, 80, Sorenson(1, 0, 100, 60)).Done(),
       {Fourcc("FLV1"), 100, 60}, {}},
      {"explicit 16-bit size", FlvBuilder().Tag(9, 0, Sorenson(1, 1, 640, 360)).Done(), {Fourcc("FLV1"), 640, 360}, {}},
      {"size code 5", FlvBuilder().Tag(9, 0, Sorenson(1, 5)).Done(), {Fourcc("FLV1"), 320, 240}, {}},
      {"size code 7: no video", FlvBuilder().Tag(8, 0, audio).Tag(9, 0, Sorenson(1, 7)).Done(), {}, {}},
      {"no picture start code: no video",
       FlvBuilder().Tag(8, 0, audio).Tag(9, 0, {0x12, 0, 0, 0x40, 0, 0, 0}).Tag(9, 40, Sorenson(1, 5)).Done(), {}, {}},
      {"VP6 shown as coded", FlvBuilder().Tag(9, 0, Vp6(4, false, 3, c320x240, c320x240)).Done(),
       {Fourcc("FLV4"), 320, 240}, {}},
      {"VP6 without a shown size", FlvBuilder().Tag(9, 0, Vp6(4, false, 3, c320x240, c0)).Done(),
       {Fourcc("FLV4"), 320, 240}, {}},
      {"VP6 shown smaller, profile 0 with its partition offset",
       FlvBuilder().Tag(9, 0, Vp6(4, false, 0, c320x240, c304x224)).Done(), {Fourcc("FLV4"), 320, 240}, {304, 224}},
      {"VP6 with alpha", FlvBuilder().Tag(9, 0, Vp6(5, false, 3, c304x224, c304x224)).Done(),
       {Fourcc("FLV4"), 304, 224}, {}},
      // Marked a key frame in the tag, an inter frame in its own header.
      {"VP6 inter frame before the key frame",
       FlvBuilder().Tag(9, 0, Vp6(4, true, 3, c0, c0)).Tag(9, 40, Vp6(4, false, 3, c304x224, c0)).Done(),
       {Fourcc("FLV4"), 304, 224}, {}},
      {"unknown codec 3", FlvBuilder().Tag(8, 0, audio).Tag(9, 0, {0x13, 0, 0, 0, 0}).Done(), {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryReader reader(c.bytes);
    OpenFlv open;
    // The cases that expect no video begin with a usable audio tag. Without that pin the open
    // would fail, as in RefusedFiles, and would not show that the video alone was passed over.
    ASSERT_EQ(open.CreateOutputPins(&reader), S_OK);
    CMediaType mt;
    ASSERT_EQ(open.PinType(9, mt), c.video.fourcc != 0);
    if (!c.video.fourcc) continue;
    EXPECT_EQ(mt.subtype.Data1, c.video.fourcc);
    const BITMAPINFOHEADER* bih;
    // When the shown size differs from the coded one, it goes into the aspect fields of a
    // VIDEOINFOHEADER2, while the bitmap header keeps the coded size: aspect 304:224 with a
    // 320x240 bitmap.
    if (c.aspect[0]) {
      ASSERT_EQ(mt.formattype, FORMAT_VideoInfo2);
      ASSERT_EQ(mt.cbFormat, sizeof(VIDEOINFOHEADER2));
      const auto* vih2 = reinterpret_cast<const VIDEOINFOHEADER2*>(mt.pbFormat);
      EXPECT_EQ(vih2->dwPictAspectRatioX, DWORD(c.aspect[0]));
      EXPECT_EQ(vih2->dwPictAspectRatioY, DWORD(c.aspect[1]));
      bih = &vih2->bmiHeader;
    } else {
      ASSERT_EQ(mt.formattype, FORMAT_VideoInfo);
      ASSERT_EQ(mt.cbFormat, sizeof(VIDEOINFOHEADER));
      bih = &reinterpret_cast<const VIDEOINFOHEADER*>(mt.pbFormat)->bmiHeader;
    }
    EXPECT_EQ(bih->biWidth, c.video.width);
    EXPECT_EQ(bih->biHeight, c.video.height);
    EXPECT_EQ(bih->biCompression, c.video.fourcc);
  }

  // Audio: the first audio tag decides, even one whose format gets no pin; an
  // MP3 tag without a frame header at its start keeps the type of its own
  // header byte (22.05 kHz, 16-bit, stereo).
  std::vector<BYTE> noHeader = Mp3Frame();
  // Breaks the sync pattern FF FB, so no frame header can be recognized at the start of the
  // payload.
  noHeader[1] = 0x00;
  // 0x2B is MP3 at 22.05 kHz, 16-bit, stereo. The second tag of that case holds a 44.1 kHz frame,
  // so the rate shows which of the two set the type.
  noHeader[0] = 0x2B;
  struct AudioCase {
    const char* name;
    std::vector<BYTE> bytes;
    AudioWant audio;
    VideoWant video;
  } audioCases[] = {
      {"MP3 without a frame header", FlvBuilder().Tag(8, 0, noHeader).Tag(8, 26, Mp3Frame()).Done(),
       {kMp3, kMp3, 22050, 16, 2}, {}},
      {"MP3 with one", FlvBuilder().Tag(8, 0, Mp3Frame()).Done(), {kMp3, kMp3, 44100, 0, 2}, {}},
      {"AAC first: no audio", FlvBuilder().Tag(8, 0, {0xAF, 1, 2}).Tag(8, 0, audio).Tag(9, 0, Sorenson(1, 5)).Done(),
       {}, {Fourcc("FLV1"), 320, 240}},
      {"an empty audio tag is passed over", FlvBuilder().Tag(8, 0, {}).Tag(8, 0, audio).Done(),
       {Fourcc("NELL"), 0, 22050, 16, 1}, {}},
  };
  for (const AudioCase& c : audioCases) {
    SCOPED_TRACE(c.name);
    MemoryReader reader(c.bytes);
    OpenFlv open;
    ASSERT_EQ(open.CreateOutputPins(&reader), S_OK);
    ExpectTypes(open, c.audio, c.video);
  }
}

TEST_F(FlvSplitterTest, EmptyAndShortTagsMakeNoPackets) {
  // A tag of size 0, a VP6-alpha tag shorter than its own header bytes and a
  // one-byte audio tag (an empty payload) deliver nothing.
  int size[2] = {64, 48};
  const std::vector<BYTE> audio = {0x6A, 7, 7};
  // The first two tags create the pins. The last one, at 60 ms, shows that reading goes on past
  // the tags that deliver nothing.
  const std::vector<BYTE> file = FlvBuilder()
                                     .Tag(9, 0, Vp6(5, false, 3, size, size))
                                     .Tag(8, 0, audio)
                                     .Tag(8, 20, {})
                                     .Tag(9, 40, {0x25, 0})
                                     .Tag(8, 40, {0x6A})
                                     .Tag(8, 60, audio)
                                     .Done();
  qmtest::TempDir dir;
  const std::wstring path = dir.File(L"short.flv");
  ASSERT_TRUE(qmtest::WriteFileBytes(path, std::vector<unsigned char>(file.begin(), file.end())));
  std::vector<std::string> dump;
  ASSERT_EQ(playertest::PacketDump(path, playertest::MakeFilter<CFLVSourceFilter>, {}, dump), S_OK);
  const std::vector<Line> lines = Lines(dump);
  const std::vector<Line> audioLines = OfPin(lines, "Audio"), video = OfPin(lines, "Video");
  ASSERT_EQ(audioLines.size(), 2u);
  // The MD5 covers the payload without the audio header byte, here the two bytes 7, 7.
  EXPECT_EQ(audioLines[0].md5, playertest::Md5Hex(audio.data() + 1, 2));
  EXPECT_EQ(audioLines[0].start, 0);
  // 60 ms are 600000 units of 100 ns.
  EXPECT_EQ(audioLines[1].start, 600000);
  ASSERT_EQ(video.size(), 1u);
  EXPECT_TRUE(video[0].sync);
}

TEST_F(FlvSplitterTest, DurationAndSeeks) {
  const std::map<std::string, std::vector<Probe>> probe = ReadProbe("long");
  const std::vector<Probe>& video = probe.at("video");
  const std::vector<Probe>& audio = probe.at("audio");
  MemoryReader reader(ReadFile("long.flv"));
  OpenFlv open;
  ASSERT_EQ(open.CreateOutputPins(&reader), S_OK);
  // The last 64 KiB hold the last tags: the duration is the last tag's time.
  EXPECT_EQ(open.Duration(), std::max(video.back().start, audio.back().start));

  // Still arriving (not all of it available): no duration.
  MemoryReader arriving(ReadFile("long.flv"));
  // The second half counts as not yet there: the pins can still be found from the start of the
  // file, but its last tags cannot be read.
  arriving.available_ = LONGLONG(arriving.data_.size() / 2);
  OpenFlv partial;
  ASSERT_EQ(partial.CreateOutputPins(&arriving), S_OK);
  EXPECT_EQ(partial.Duration(), 0);

  // Targets at 0, 5.1, 12.3 and 18.99 seconds.
  for (REFERENCE_TIME rt : {REFERENCE_TIME(0), REFERENCE_TIME(51000000), REFERENCE_TIME(123000000),
                            REFERENCE_TIME(189900000)}) {
    SCOPED_TRACE(rt);
    playertest::DumpOptions options;
    options.seek = rt;
    std::vector<std::string> dump;
    ASSERT_EQ(playertest::PacketDump(Fixture("long.flv"), playertest::MakeFilter<CFLVSourceFilter>, options, dump), S_OK);
    const std::vector<Line> lines = Lines(dump);
    // Each pin's packets are the file's own from some place to the end.
    for (const char* pin : {"Audio", "Video"}) {
      const std::vector<Line> got = OfPin(lines, pin);
      const std::vector<Probe>& want = pin[0] == 'A' ? audio : video;
      ASSERT_FALSE(got.empty()) << pin;
      ASSERT_LE(got.size(), want.size()) << pin;
      // Index in the file of the first packet delivered: 120 packets out of 500 begin at 380. The
      // check before it keeps the subtraction from wrapping. A first packet that lies before the
      // target gets a negative time, so 5.0 s after a seek to 5.1 s is -1000000.
      const size_t from = want.size() - got.size();
      for (size_t k = 0; k < got.size(); ++k) ASSERT_EQ(got[k].md5, want[from + k].md5) << pin << " " << k;
      // Times count from the seek.
      EXPECT_EQ(got[0].start, want[from].start - rt) << pin;
      // Audio starts at or before the target.
      if (pin[0] == 'A') EXPECT_LE(want[from].start, rt);
    }
    // Video restarts no later than the last key frame at or before the target.
    const std::vector<Line> got = OfPin(lines, "Video");
    // Becomes the index of the last key frame at or before the target. Starting earlier is
    // allowed; starting later would leave the decoder without the frame it needs.
    size_t key = 0;
    for (size_t k = 0; k < video.size(); ++k)
      if (video[k].key && video[k].start <= rt) key = k;
    EXPECT_LE(video.size() - got.size(), key);
    if (rt == 0) EXPECT_EQ(got.size(), video.size());
  }
}
