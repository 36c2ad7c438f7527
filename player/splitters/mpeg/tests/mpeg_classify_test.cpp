// Stream classification on program streams built in the test: each private
// stream 1 and video payload kind registered under its stream id with the
// bytes a known stream's header takes, the placeholder subpicture stream,
// H.264 recognised only with 4-byte start codes after both parameter sets,
// and the parser's refusals and byte-rate choice.
#include <gtest/gtest.h>

#include "mpeg_media_types.h"
#include "mpeg_test_support.h"

#include <dvdmedia.h>

using namespace mpeg;
using namespace mpegtest;

namespace {

using Bytes = std::vector<BYTE>;

// A program stream written in the test: MPEG-2 pack headers and PES
// packets with a PTS.
class Stream {
 public:
  Stream& Pack(uint32_t muxRate = 25200) {  // 50 bytes/s units: 10 Mbit/s by default
    const BYTE head[] = {0x00, 0x00, 0x01, 0xBA, 0x44, 0x00, 0x04, 0x00, 0x04, 0x01};
    bytes.insert(bytes.end(), head, head + sizeof head);
    bytes.push_back(BYTE(muxRate >> 14));
    bytes.push_back(BYTE(muxRate >> 6));
    bytes.push_back(BYTE((muxRate << 2) | 3));
    bytes.push_back(0xF8);
    return *this;
  }
  // Returns the offset of the payload.
  size_t Pes(BYTE id, REFERENCE_TIME ms, const Bytes& payload) {
    const uint64_t t = uint64_t(ms) * 90;
    const size_t length = 3 + 5 + payload.size();
    const BYTE head[] = {0x00, 0x00, 0x01, id, BYTE(length >> 8), BYTE(length), 0x81, 0x80, 0x05,
                         BYTE(0x21 | ((t >> 29) & 0x0E)), BYTE(t >> 22), BYTE(((t >> 14) & 0xFE) | 1),
                         BYTE(t >> 7), BYTE(((t << 1) & 0xFE) | 1)};
    bytes.insert(bytes.end(), head, head + sizeof head);
    const size_t at = bytes.size();
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    return at;
  }
  Bytes bytes;
};

// An MPEG-1 sequence header of 176x144 at 25 frames a second, then a GOP.
const Bytes kSequence = {0x00, 0x00, 0x01, 0xB3, 0x0B, 0x00, 0x90, 0x13, 0xFF, 0xFF, 0xE0, 0x18,
                         0x00, 0x00, 0x01, 0xB8, 0x00, 0x08, 0x00, 0x00};

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The first private-stream-1 payload of a fixture.
Bytes FirstPrivatePayload(const std::string& file) {
  const Bytes d = ReadFile(file);
  for (size_t i = 0; i + 9 < d.size(); ++i) {
    if (d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1 && d[i + 3] == 0xBD) {
      const size_t length = size_t(d[i + 4]) << 8 | d[i + 5];
      const size_t start = i + 9 + d[i + 8];
      return Bytes(d.begin() + ptrdiff_t(start), d.begin() + ptrdiff_t(std::min(d.size(), i + 6 + length)));
    }
  }
  ADD_FAILURE() << "no private stream 1 in " << file;
  return {};
}

Bytes Ps2Audio() {
  Bytes b = {0xFF, 0xA0, 0x00, 0x01, 'S', 'S', 'h', 'd', 16, 0, 0, 0, 1, 0, 0, 0, 0x80, 0xBB, 0, 0,
             2,    0,    0,    0,    0,   2,   0,   0,   'S', 'S', 'b', 'd', 64, 0, 0, 0};
  b.resize(b.size() + 64, 0x11);
  return b;
}

Bytes Nal(std::initializer_list<BYTE> bytes, bool four = true) {
  Bytes out = four ? Bytes{0, 0, 0, 1} : Bytes{0, 0, 1};
  out.insert(out.end(), bytes);
  return out;
}

// A baseline SPS of 176x144 and a PPS.
const std::initializer_list<BYTE> kSps = {0x67, 0x42, 0xC0, 0x0B, 0xDA, 0x0B, 0x13, 0x20};
const std::initializer_list<BYTE> kPps = {0x68, 0xCE, 0x3C, 0x80};
const std::initializer_list<BYTE> kSlice = {0x65, 0x88, 0x84, 0x00, 0x33};

struct Case {
  const char* name;
  BYTE pesid;
  Bytes payload;
  int list;       // -1: not registered
  DWORD id;
  int consumed;   // bytes the header of a known stream takes
  GUID subtype;
};

}  // namespace

TEST(MpegClassifyTest, PayloadKindsStreamIdsAndHeaderBytes) {
  const Bytes ac3 = FirstPrivatePayload("ac3.vob");
  const Bytes dts = FirstPrivatePayload("dts.vob");
  const Bytes lpcm = FirstPrivatePayload("lpcm.vob");
  ASSERT_GT(ac3.size(), 8u);
  ASSERT_EQ(ac3[0], 0x80);
  ASSERT_EQ(dts[0], 0x88);
  ASSERT_EQ(lpcm[0], 0xA0);
  Bytes ac3_81 = ac3;
  ac3_81[0] = 0x81;
  Bytes subpicture = {0x20, 0x00, 0x40, 0x00, 0x20};
  subpicture.resize(64, 0);
  const GUID avc = WaveSubtype(Fourcc("AVC1"));

  const Case cases[] = {
      {"AC-3 without the DVD header", 0xBD, Bytes(ac3.begin() + 4, ac3.end()), kAudio, 0xBD80, 0,
       MEDIASUBTYPE_DOLBY_AC3},
      {"DVD AC-3, substream 0x81", 0xBD, ac3_81, kAudio, 0xBD81, 4, MEDIASUBTYPE_DOLBY_AC3},
      {"DTS without the DVD header", 0xBD, Bytes(dts.begin() + 4, dts.end()), kAudio, 0xBD88, 0, MEDIASUBTYPE_DTS},
      {"DVD DTS", 0xBD, dts, kAudio, 0xBD88, 4, MEDIASUBTYPE_DTS},
      {"DVD LPCM", 0xBD, lpcm, kAudio, 0xBDA0, 7, MEDIASUBTYPE_DVD_LPCM_AUDIO},
      {"DVD subpicture", 0xBD, subpicture, kSubpicture, 0xBD20, 1, MEDIASUBTYPE_DVD_SUBPICTURE},
      {"PS2 audio", 0xBD, Ps2Audio(), kAudio, 0xA001, 4, WaveSubtype(0xF521)},
      {"H.264", 0xE1, Cat({Nal(kSps), Nal(kPps), Nal(kSlice)}), kVideo, 0xE100, 0, avc},
      {"H.264 with 3-byte start codes", 0xE1, Cat({Nal(kSps, false), Nal(kPps, false), Nal(kSlice, false)}), kVideo,
       0xE100, 0, avc},
      {"H.264 with a 3-byte start code after the PPS", 0xE1, Cat({Nal(kSps), Nal(kPps), Nal(kSlice, false)}), kVideo,
       0xE100, 0, avc},
      {"H.264 whose PPS ends the payload", 0xE1, Cat({Nal(kSps), Nal(kPps)}), -1, 0xE100, 0, GUID_NULL},
      {"padding in private stream 1", 0xBD, Bytes(32, 0x55), -1, 0xBD00, 0, GUID_NULL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Stream s;
    s.Pack();
    s.Pes(0xE0, 0, kSequence);
    const size_t at = s.Pes(c.pesid, 500, c.payload);
    s.Pack();
    s.Pes(0xE0, 1000, kSequence);
    MemoryReader reader(s.bytes);
    HRESULT hr = S_OK;
    CMpegSplitterFile f(&reader, hr);
    ASSERT_EQ(hr, S_OK);
    EXPECT_EQ(f.Kind(), FileKind::Program);

    int found = -1;
    CMediaType mt;
    for (int list = 0; list < kListCount; ++list)
      for (const MpegStream& m : f.Streams(list))
        if (m.Id() == c.id) found = list, mt = m.mt;
    EXPECT_EQ(found, c.list);
    if (c.list >= 0) EXPECT_EQ(mt.subtype, c.subtype);
    if (c.list >= 0 && c.subtype == avc) {
      // The parameter sets with 2-byte lengths, whichever start codes they had.
      Bytes sets = {0, BYTE(kSps.size())};
      sets.insert(sets.end(), kSps);
      sets.insert(sets.end(), {0, BYTE(kPps.size())});
      sets.insert(sets.end(), kPps);
      ASSERT_GE(mt.FormatLength(), sizeof(MPEG2VIDEOINFO));
      const auto* info = reinterpret_cast<const MPEG2VIDEOINFO*>(mt.Format());
      ASSERT_EQ(info->cbSequenceHeader, sets.size());
      EXPECT_EQ(Bytes(reinterpret_cast<const BYTE*>(info->dwSequenceHeader),
                      reinterpret_cast<const BYTE*>(info->dwSequenceHeader) + sets.size()),
                sets);
    }

    // Met again during playback: the same id, with the reader past the
    // substream header.
    f.Seek(int64_t(at));
    EXPECT_EQ(f.RegisterStream(0, c.pesid, DWORD(c.payload.size())), c.id);
    if (c.list >= 0) EXPECT_EQ(f.GetPosition() - int64_t(at), c.consumed);
  }
}

TEST(MpegClassifyTest, PlaceholderSubpictureOnlyBesideVideo) {
  Bytes subpicture(64, 0);
  subpicture[0] = 0x21;
  for (bool video : {true, false}) {
    SCOPED_TRACE(video ? "with video" : "without video");
    Stream s;
    s.Pack();
    if (video) s.Pes(0xE0, 0, kSequence);
    s.Pes(0xBD, 0, subpicture);
    s.Pes(0xBD, 1000, subpicture);
    MemoryReader reader(s.bytes);
    HRESULT hr = S_OK;
    CMpegSplitterFile f(&reader, hr);
    ASSERT_EQ(hr, S_OK);
    std::vector<DWORD> ids;
    for (const MpegStream& m : f.Streams(kSubpicture)) ids.push_back(m.Id());
    EXPECT_EQ(ids, video ? std::vector<DWORD>({0, 0xBD21}) : std::vector<DWORD>({0xBD21}));
  }
}

TEST(MpegClassifyTest, RefusedStreams) {
  struct Refused {
    const char* name;
    Bytes bytes;
  };
  Stream one;  // a single PTS: no time range
  one.Pack();
  one.Pes(0xE0, 0, kSequence);
  Stream same;  // two equal PTS
  same.Pack();
  same.Pes(0xE0, 40, kSequence);
  same.Pes(0xE0, 40, kSequence);
  Bytes padding;
  for (int i = 0; i < 40; ++i) {
    const BYTE p[] = {0x00, 0x00, 0x01, 0xBE, 0x03, 0xF8};
    padding.insert(padding.end(), p, p + sizeof p);
    padding.resize(padding.size() + 1016, 0xFF);
  }
  const Refused cases[] = {
      {"one PTS", one.bytes},
      {"one distinct PTS", same.bytes},
      {"padding only", padding},
      {"no start code", Bytes(70000, 0x42)},
      {"empty", Bytes()},
  };
  for (const Refused& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryReader reader(c.bytes);
    OpenSplitter splitter;
    EXPECT_EQ(splitter.CreateOutputPins(&reader), E_FAIL);
    EXPECT_EQ(splitter.PinCount(), 0u);
  }
}

TEST(MpegClassifyTest, ByteRateMeasuredOrAnnounced) {
  // PES packets of 2000 bytes every 10 ms behind packs announcing a mux
  // rate: 2028 bytes every 10 ms measured, 202,800 bytes a second.
  struct RateCase {
    uint32_t muxRate;  // 50 bytes/s units
    bool measured;
  };
  const RateCase cases[] = {
      {25200, true},   // 1,260,000 announced: the measured rate is far below it
      {3800, true},    // 190,000: measured below 1.1 times it
      {3100, true},    // 155,000: more than 1.1 times, but within 51,200
      {3000, false},   // 150,000: more than 1.1 times and 52,800 away
      {2000, false},   // 100,000
  };
  for (const RateCase& c : cases) {
    SCOPED_TRACE(c.muxRate);
    Stream s;
    for (int i = 0; i < 20; ++i) {
      s.Pack(c.muxRate);
      Bytes payload = kSequence;
      payload.resize(2000, 0);
      s.Pes(0xE0, i * 10, payload);
    }
    MemoryReader reader(s.bytes);
    HRESULT hr = S_OK;
    CMpegSplitterFile f(&reader, hr);
    ASSERT_EQ(hr, S_OK);
    EXPECT_EQ(f.ByteRate(), c.measured ? 202800 : int(c.muxRate * 50));
  }
}
