// The raw DTS/AC-3 source: first headers as a table (rates, frame sizes and
// durations, refused headers), the frames of ffmpeg-made streams equal to
// ffprobe's packets with our frame durations, the media types and the DVD
// pack and PES headers, refused files, and damaged files.
#include <gtest/gtest.h>

#include <mmreg.h>
#include <uuids.h>

#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "atl/atl.h"
#include "com_env.h"
#include "dtsac3_source.h"
#include "dvd_audio.h"
#include "source_testing.h"
#include "support/fixture_checks.h"

namespace {

using sourcetest::Fixture;
using sourcetest::kLib;
using Bytes = std::vector<uint8_t>;

// Checks a source filter that cuts raw DTS, AC-3 and E-AC-3 files into frames. Header parsing is
// tested alone on short byte arrays, then whole files are loaded into the filter and its output
// pin is driven directly or through a packet dump. The calls on the pin follow one order: load the
// file, choose a media type, then ask for frames by number. The chosen type decides which headers
// come before a frame, and the first header's frame size and duration give the position and time
// of the frames after it.
struct Packet {
  size_t pos, size;
};

// ffprobe's packets, "size=N|pos=N" a line.
std::vector<Packet> Packets(const std::string& name) {
  std::ifstream in(qmtest::Narrow(Fixture(name.c_str())));
  std::vector<Packet> out;
  for (std::string line; std::getline(in, line);) {
    Packet p = {};
    std::istringstream fields(line);
    for (std::string field; std::getline(fields, field, '|');) {
      const size_t eq = field.find('=');
      const size_t value = std::stoul(field.substr(eq + 1));
      (field.compare(0, eq, "pos") == 0 ? p.pos : p.size) = value;
    }
    out.push_back(p);
  }
  return out;
}

// Makes sure the fixtures are there and gives the tests loaded filters and a temporary folder.
// swapped.ac3 has no packet list of its own because its frames are compared with the list of
// raw.ac3.
class DtsAc3SourceTest : public dshowtest::ComTest {
 protected:
  void SetUp() override {
    ComTest::SetUp();
    for (const char* name : {"raw.ac3", "raw.eac3", "raw.dts", "swapped.ac3", "raw.ac3.packets",
                             "raw.eac3.packets", "raw.dts.packets"})
      ASSERT_FIXTURE(kLib, name);
  }
  // A loaded filter (null when Load failed; its result in `hr`).
  CComPtr<IBaseFilter> Loaded(const std::wstring& path, HRESULT* hr = nullptr) {
    HRESULT made = S_OK;
    // The smart pointer takes its reference at once, so a filter whose Load fails is released on
    // return.
    CComPtr<IBaseFilter> filter(new CDTSAC3Source(nullptr, &made));
    const HRESULT loaded = CComQIPtr<IFileSourceFilter>(filter)->Load(path.c_str(), nullptr);
    if (hr) *hr = loaded;
    return SUCCEEDED(loaded) ? filter : nullptr;
  }
  // The casts are unchecked, so this is only for filters made by Loaded. The pin is returned
  // without a reference of its own; the caller has to hold the filter for as long as it uses the
  // pin.
  static CDTSAC3Stream* StreamOf(IBaseFilter* filter) {
    return static_cast<CDTSAC3Stream*>(static_cast<CDTSAC3Source*>(filter)->GetPin(0));
  }
  // Each call in a test writes to the same t.ac3, so a path returned earlier then leads to the new
  // bytes.
  std::wstring Write(const Bytes& bytes) {
    const std::wstring path = dir.File(L"t.ac3");
    EXPECT_TRUE(qmtest::WriteFileBytes(path, bytes));
    return path;
  }
  qmtest::TempDir dir;
};

TEST(DtsAc3HeaderTest, RatesFrameSizesAndDurations) {
  // Durations are in units of 100 ns, so 320000 is 32 ms. E-AC-3 frames take (frmsiz + 1) * 2
  // bytes: 383 gives 768, and 63 gives 128. One block is 256 samples, which at 48 kHz last 53333
  // units after rounding down.
  const struct {
    const char* what;
    Bytes header;
    dtsac3::Kind kind;
    uint32_t frameSize, samplesPerSec, avgBytesPerSec;
    int64_t duration;
    uint8_t substream;
  } cases[] = {
      // frmsizecod 30 (448 kbit/s), 48 kHz: 1792-byte frames of 32 ms.
      {"AC-3 448k", {0x0B, 0x77, 0, 0, 0x1E, 0x40}, dtsac3::Kind::Ac3, 1792, 48000, 56000, 320000, 0x80},
      {"AC-3 swapped", {0x77, 0x0B, 0, 0, 0x40, 0x1E}, dtsac3::Kind::Ac3, 1792, 48000, 56000, 320000, 0x80},
      // 44.1 kHz still gets the 48 kHz frame of its bit rate.
      {"AC-3 44.1k 192k", {0x0B, 0x77, 0, 0, 0x54, 0x40}, dtsac3::Kind::Ac3, 768, 44100, 24000, 320000, 0x80},
      // bsid 16, six blocks, frmsiz 383.
      {"E-AC-3 6 blocks", {0x0B, 0x77, 0x01, 0x7F, 0x34, 0x87}, dtsac3::Kind::Eac3, 768, 48000, 24000, 320000, 0xC0},
      {"E-AC-3 1 block", {0x0B, 0x77, 0x00, 0x3F, 0x04, 0x58}, dtsac3::Kind::Eac3, 128, 48000, 24000, 53333, 0xC0},
      {"E-AC-3 half rate", {0x0B, 0x77, 0x00, 0x3F, 0xD4, 0x58}, dtsac3::Kind::Eac3, 128, 22050, 4000, 320000,
       0xC0},
      // 1884-byte frames at 1411200 bit/s, 48 kHz.
      {"DTS", {0x7F, 0xFE, 0x80, 0x01, 0xFC, 0x3C, 0x75, 0xB0, 0xB6, 0xC0, 0x01, 0x38}, dtsac3::Kind::Dts, 1884,
       48000, 176400, 106802, 0x88},
      // 2012-byte frames at 1509750 bit/s count as 2013 bytes.
      {"DTS 2012", {0x7F, 0xFE, 0x80, 0x01, 0xFC, 0x3C, 0x7D, 0xB0, 0xB7, 0x00, 0, 0}, dtsac3::Kind::Dts, 2012,
       48000, 188719, 106666, 0x88},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    dtsac3::Format f;
    // The arrays hold only the first bytes of a frame, so a header must parse without the rest of
    // the frame: 6 bytes are enough for AC-3 and E-AC-3, and 12 for DTS.
    ASSERT_TRUE(dtsac3::ParseHeader(c.header.data(), c.header.size(), f));
    EXPECT_EQ(f.kind, c.kind);
    EXPECT_EQ(f.frameSize, c.frameSize);
    EXPECT_EQ(f.samplesPerSec, c.samplesPerSec);
    // The byte rate agrees with frame size and duration: 1792 bytes in 32 ms are 56000 a second,
    // and 128 bytes in 32 ms are 4000. The DTS rate of 1509750 bit/s is 188718.75 bytes, expected
    // as 188719.
    EXPECT_EQ(f.avgBytesPerSec, c.avgBytesPerSec);
    // Fractions are dropped: 1884 bytes at 176400 a second last 106802.7 units and count as
    // 106802.
    EXPECT_EQ(f.frameDuration, c.duration);
    EXPECT_EQ(f.substream, c.substream);
    // E-AC-3 shares the tag of AC-3; only DTS has its own.
    EXPECT_EQ(f.tag, c.kind == dtsac3::Kind::Dts ? 0x2001 : 0x2000);
  }
}

TEST(DtsAc3HeaderTest, RefusedHeaders) {
  // The bsid is the top five bits of the sixth byte: 0x48 is 9, 0x50 is 10 and 0x88 is 17. The
  // accepted headers have 8 (0x40) for AC-3 and 16 (0x87, 0x58 is 11) for E-AC-3, so the refused
  // values lie around that range.
  const std::pair<const char*, Bytes> cases[] = {
      {"frmsizecod 38", {0x0B, 0x77, 0, 0, 0x26, 0x40}},
      {"bsid 9", {0x0B, 0x77, 0, 0, 0x1E, 0x48}},
      {"bsid 10", {0x0B, 0x77, 0, 0, 0x1E, 0x50}},
      {"bsid 17", {0x0B, 0x77, 0, 0, 0x1E, 0x88}},
      {"E-AC-3 reserved half rate", {0x0B, 0x77, 0, 0x3F, 0xF4, 0x80}},
      // An open DTS bit rate (index 29) or an unused sampling frequency
      // would leave frame durations to divide by 0.
      {"DTS bit rate 0", {0x7F, 0xFE, 0x80, 0x01, 0xFC, 0x3C, 0x75, 0xB0, 0xB7, 0xA0, 0, 0}},
      {"DTS sample rate 0", {0x7F, 0xFE, 0x80, 0x01, 0xFC, 0x3C, 0x75, 0xB0, 0x82, 0xC0, 0, 0}},
      {"DTS header cut", {0x7F, 0xFE, 0x80, 0x01, 0xFC, 0x3C, 0x75}},
      {"AC-3 header cut", {0x0B, 0x77, 0, 0, 0x1E}},
      {"no sync", {0x0B, 0x78, 0, 0, 0x1E, 0x40}},
      {"MPEG audio", {0xFF, 0xFB, 0x90, 0x00, 0, 0}},
  };
  for (const auto& [what, header] : cases) {
    dtsac3::Format f;
    EXPECT_FALSE(dtsac3::ParseHeader(header.data(), header.size(), f)) << what;
  }
}

TEST_F(DtsAc3SourceTest, FramesEqualFfprobePacketsWithOurDurations) {
  const struct {
    const char* file;
    const char* packets;
    REFERENCE_TIME duration;
  } cases[] = {
      {"raw.ac3", "raw.ac3.packets", 320000},
      {"swapped.ac3", "raw.ac3.packets", 320000},
      {"raw.eac3", "raw.eac3.packets", 320000},
      {"raw.dts", "raw.dts.packets", 106802},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const Bytes file = qmtest::ReadFileBytes(Fixture(c.file));
    const std::vector<Packet> packets = Packets(c.packets);
    // Guards against a list that is missing or nearly empty, with which the loop below would prove
    // little.
    ASSERT_GT(packets.size(), 20u);
    std::map<std::string, std::vector<BYTE>> bytes;
    std::vector<std::string> lines;
    playertest::DumpOptions options;
    options.bytes = &bytes;
    ASSERT_EQ(playertest::PacketDump(Fixture(c.file), playertest::MakeFilter<CDTSAC3Source>, options, lines), S_OK);
    ASSERT_EQ(lines.size(), packets.size());
    for (size_t n = 0; n < packets.size(); ++n) {
      const Packet& p = packets[n];
      std::istringstream line(lines[n]);
      std::string pin, md5;
      REFERENCE_TIME start = -1, stop = -1;
      long size = 0;
      int sync = 0, discontinuity = 0;
      // The order of the reads is the order of the columns in a dump line. The sync value is read
      // only to get to the ones after it.
      line >> pin >> start >> stop >> size >> sync >> discontinuity >> md5;
      EXPECT_EQ(size_t(size), p.size) << "frame " << n;
      // Must hold before the checksum below, which reads the file's bytes at this position.
      ASSERT_LE(p.pos + p.size, file.size());
      // The checksum is taken over the loaded file itself, so for swapped.ac3 it shows that frames
      // come out in the file's own byte order.
      EXPECT_EQ(md5, playertest::Md5Hex(file.data() + p.pos, p.size)) << "frame " << n;
      // Times are multiples of the rounded duration, with no correction for the lost fraction: DTS
      // frame 10 starts at 1068020.
      EXPECT_EQ(start, REFERENCE_TIME(n) * c.duration) << "frame " << n;
      EXPECT_EQ(stop, start + c.duration);
      EXPECT_EQ(discontinuity, int(n == 0));
    }
  }
}

TEST_F(DtsAc3SourceTest, MediaTypesAndDvdHeaders) {
  CComPtr<IBaseFilter> filter = Loaded(Fixture("raw.ac3"));
  ASSERT_TRUE(filter);
  CDTSAC3Stream* stream = StreamOf(filter);
  const GUID* majors[] = {&MEDIATYPE_Audio, &MEDIATYPE_MPEG2_PES, &MEDIATYPE_MPEG2_PES,
                          &MEDIATYPE_DVD_ENCRYPTED_PACK, &MEDIATYPE_DVD_ENCRYPTED_PACK, &MEDIATYPE_Audio};
  // Header bytes before the frame for each position: none, a 21-byte PES header, or a 14-byte pack
  // header and the PES header, 35 in all.
  const size_t headers[] = {0, 21, 21, 35, 35, 0};
  const Bytes file = qmtest::ReadFileBytes(Fixture("raw.ac3"));
  CMediaType mt;
  // A negative position is an error, while the first one past the six types is the normal end of
  // the list.
  EXPECT_EQ(stream->GetMediaType(-1, &mt), E_INVALIDARG);
  EXPECT_EQ(stream->GetMediaType(6, &mt), VFW_S_NO_MORE_ITEMS);
  for (int position = 0; position < 6; ++position) {
    SCOPED_TRACE(position);
    ASSERT_EQ(stream->GetMediaType(position, &mt), S_OK);
    EXPECT_EQ(mt.majortype, *majors[position]);
    EXPECT_FALSE(mt.bTemporalCompression);
    EXPECT_EQ(stream->CheckMediaType(&mt), S_OK);
    if (position == 1 || position == 3) {
      EXPECT_EQ(mt.formattype, FORMAT_None);
      EXPECT_EQ(mt.cbFormat, 0u);
    } else {
      ASSERT_EQ(mt.formattype, FORMAT_WaveFormatEx);
      ASSERT_EQ(mt.cbFormat, 18u);
      const auto* wfe = reinterpret_cast<const WAVEFORMATEX*>(mt.pbFormat);
      // Positions 0, 2 and 4 have a format block with the PCM tag 1 and six channels, although the
      // subtype is AC-3. Only position 5 has the real tag, with two channels.
      EXPECT_EQ(wfe->wFormatTag, position == 5 ? 0x2000 : 1);
      EXPECT_EQ(wfe->nChannels, position == 5 ? 2 : 6);
      EXPECT_EQ(wfe->nSamplesPerSec, 48000u);
      EXPECT_EQ(wfe->nAvgBytesPerSec, 56000u);
      EXPECT_EQ(wfe->nBlockAlign, position == 5 ? 1 : 0);
      EXPECT_EQ(wfe->cbSize, 0);
    }
    EXPECT_EQ(mt.subtype, position == 5 ? dvdaudio::WaveFormatSubtype(0x2000) : MEDIASUBTYPE_DOLBY_AC3);

    // Frame 2 in this type: the headers it asks for, then the frame.
    ASSERT_EQ(stream->SetMediaType(&mt), S_OK);
    Bytes buffer(1792 + 35);
    // Goes in as the room in the buffer and comes back as the number of bytes written.
    long length = long(buffer.size());
    ASSERT_EQ(stream->FillBuffer(nullptr, 2, buffer.data(), length), S_OK);
    ASSERT_EQ(size_t(length), headers[position] + 1792);
    // The length field 0x070F is 1807: the 1792 bytes of the frame and the 15 header bytes after
    // the field. The 8 bytes of header data are a time stamp of 0, even for frame 2, and three
    // 0xFF fillers. The last four bytes begin with the substream number 0x80.
    const Bytes pes = {0x00, 0x00, 0x01, 0xBD, 0x07, 0x0F, 0x81, 0x80, 0x08, 0x21, 0x00,
                       0x01, 0x00, 0x01, 0xFF, 0xFF, 0xFF, 0x80, 0x01, 0x00, 0x01};
    const Bytes pack = {0x00, 0x00, 0x01, 0xBA, 0x44, 0x00, 0x04, 0x00, 0x04, 0x01, 0x01, 0x89, 0xC3, 0xF8};
    Bytes want;
    if (headers[position] == 35) want = pack;
    if (headers[position] > 0) want.insert(want.end(), pes.begin(), pes.end());
    // Frames lie end to end from the start of the file, so frame 2 starts at byte 3584.
    want.insert(want.end(), file.begin() + 2 * 1792, file.begin() + 3 * 1792);
    EXPECT_TRUE(Bytes(buffer.begin(), buffer.begin() + length) == want);
  }
  // Other types, and the other tag's WAVE type (taken as well).
  CMediaType wave;
  stream->GetMediaType(5, &wave);
  // The copy has its own format block, so the changes below do not reach wave.
  CMediaType dts(wave);
  const GUID dtsSubtype = dvdaudio::WaveFormatSubtype(0x2001);
  dts.SetSubtype(&dtsSubtype);
  reinterpret_cast<WAVEFORMATEX*>(dts.pbFormat)->wFormatTag = 0x2001;
  EXPECT_EQ(stream->CheckMediaType(&dts), S_OK);
  // The subtype still says 0x2001, and a tag that disagrees with the subtype is refused.
  reinterpret_cast<WAVEFORMATEX*>(dts.pbFormat)->wFormatTag = 0x2000;
  EXPECT_EQ(stream->CheckMediaType(&dts), E_INVALIDARG);
  CMediaType pcm(wave);
  pcm.SetSubtype(&MEDIASUBTYPE_PCM);
  EXPECT_EQ(stream->CheckMediaType(&pcm), E_INVALIDARG);
  CMediaType video(wave);
  video.SetType(&MEDIATYPE_Video);
  // A known subtype does not help when the major type is wrong.
  video.SetSubtype(&MEDIASUBTYPE_DOLBY_AC3);
  EXPECT_EQ(stream->CheckMediaType(&video), E_INVALIDARG);
}

TEST_F(DtsAc3SourceTest, LoadsOnceAndRefusesOtherFiles) {
  const std::wstring path = Fixture("raw.dts");
  CComPtr<IBaseFilter> filter = Loaded(path);
  ASSERT_TRUE(filter);
  sourcetest::ExpectLoadedOnce(filter, path);
  CLSID clsid = GUID_NULL;
  CComQIPtr<IPersist>(filter)->GetClassID(&clsid);
  EXPECT_EQ(clsid, CLSID_DTSAC3Source);
  LONGLONG duration = 0;
  ASSERT_EQ(CComQIPtr<IMediaSeeking>(static_cast<IPin*>(StreamOf(filter)))->GetDuration(&duration), S_OK);
  // The duration comes from the file size, not from a count of frames, so a part of a frame counts
  // in proportion: 2826 bytes, one and a half frames, give 160203. The product is taken before the
  // division to keep that part.
  EXPECT_EQ(duration, LONGLONG(qmtest::ReadFileBytes(path).size()) * 106802 / 1884);

  const std::pair<const char*, Bytes> refused[] = {
      {"empty", {}},
      {"text", Bytes(100, 'a')},
      {"DTS of an open bit rate", {0x7F, 0xFE, 0x80, 0x01, 0xFC, 0x3C, 0x75, 0xB0, 0xB7, 0xA0, 0, 0, 0, 0}},
  };
  for (const auto& [what, bytes] : refused) {
    // hr starts as S_OK, so the E_FAIL checked next can only have come from Load.
    HRESULT hr = S_OK;
    EXPECT_FALSE(Loaded(Write(bytes), &hr)) << what;
    EXPECT_EQ(hr, E_FAIL) << what;
  }
  HRESULT hr = S_OK;
  EXPECT_FALSE(Loaded(dir.File(L"none.ac3"), &hr));
  EXPECT_EQ(hr, E_FAIL);
}

// The smallest frames (one byte of DTS, two of E-AC-3) end at the file's end
// like any other, and a last frame cut short ends the stream.
TEST_F(DtsAc3SourceTest, TinyFramesAndShortLastFrameEndTheStream) {
  Bytes eac3 = {0x0B, 0x77, 0x00, 0x00, 0x34, 0x87, 1, 2, 3};  // frmsiz 0: 2-byte frames, 4.5 of them
  CComPtr<IBaseFilter> filter = Loaded(Write(eac3));
  ASSERT_TRUE(filter);
  CDTSAC3Stream* stream = StreamOf(filter);
  // A frmsiz of 0 gives (0 + 1) * 2 = 2 bytes, fewer than the header that was parsed to find it.
  EXPECT_EQ(stream->Format().frameSize, 2u);
  CMediaType mt;
  stream->GetMediaType(0, &mt);
  stream->SetMediaType(&mt);
  Bytes buffer(64);
  // Frame n is taken from byte 2 * n by its number alone. Frames 1 to 3 have no sync word and are
  // still delivered.
  for (int n = 0; n < 4; ++n) {
    long length = long(buffer.size());
    ASSERT_EQ(stream->FillBuffer(nullptr, n, buffer.data(), length), S_OK) << n;
    EXPECT_EQ(length, 2);
    EXPECT_EQ(buffer[0], eac3[size_t(2 * n)]);
  }
  long length = long(buffer.size());
  // Frame 4 would need bytes 8 and 9, but the file has only 9 bytes. Half a frame is not
  // delivered, and a number far past the end gets the same answer.
  EXPECT_EQ(stream->FillBuffer(nullptr, 4, buffer.data(), length), S_FALSE);
  EXPECT_EQ(stream->FillBuffer(nullptr, 1000, buffer.data(), length), S_FALSE);
}

// Cut and mutated copies of the three streams: loading and reading every
// frame the duration promises never crashes and always ends.
TEST_F(DtsAc3SourceTest, DamagedFilesNeverCrash) {
  // A fixed seed makes each run produce the same damaged files.
  std::mt19937 rng(116);
  for (const char* name : {"raw.ac3", "raw.eac3", "raw.dts"}) {
    const Bytes good = qmtest::ReadFileBytes(Fixture(name));
    for (int round = 0; round < 60; ++round) {
      Bytes b = good;
      if (round % 2 == 0) {
        // Leaves 0 to 39 bytes, so the cut may fall inside the header or soon after it.
        b.resize(rng() % 40);
      } else {
        // The changes fall in the first 12 bytes, where the header fields are. This branch has odd
        // rounds only, so k runs over 2, 4 or 6 changes.
        for (int k = 0; k < 1 + round % 6; ++k) b[rng() % 12] = uint8_t(rng());
      }
      CComPtr<IBaseFilter> filter = Loaded(Write(b));
      if (!filter) continue;
      CDTSAC3Stream* stream = StreamOf(filter);
      const dtsac3::Format& f = stream->Format();
      // A size or duration of 0 in a loaded file would leave the reading with no end or a division
      // by 0.
      ASSERT_GT(f.frameSize, 0u);
      ASSERT_GT(f.frameDuration, 0);
      CMediaType mt;
      // Position 3 asks for the longest headers, which is why the buffer has 35 bytes more than a
      // frame.
      stream->GetMediaType(3, &mt);
      stream->SetMediaType(&mt);
      Bytes buffer(f.frameSize + 35);
      int frames = 0;
      // length is set back to the full buffer after each frame because FillBuffer overwrites it.
      // The limit of 100000 stops the loop if the stream does not end.
      for (long length = long(buffer.size());
           frames < 100000 && stream->FillBuffer(nullptr, frames, buffer.data(), length) == S_OK; ++frames)
        length = long(buffer.size());
      // Only whole frames may be delivered, so together they cannot be longer than the file.
      EXPECT_LE(size_t(frames) * f.frameSize, b.size()) << name;
    }
  }
}

}  // namespace
