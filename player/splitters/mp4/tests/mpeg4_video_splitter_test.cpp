// The raw MPEG-4 video splitter: headers written in the test (frame
// durations, aspect ratios, user data, refusals) and ffmpeg's m4v streams
// in Wine's filter graph, their VOP packets against ffprobe's.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "com_env.h"
#include "dump_tools.h"
#include "mpeg4_video_splitter.h"

#include <dvdmedia.h>
#include "player/framework/tests/memory_reader.h"
#include "support/qmtest.h"

namespace {

using Bytes = std::vector<BYTE>;

std::string Narrow(const std::wstring& w) { return std::string(w.begin(), w.end()); }
std::wstring Fixture(const std::string& name) { return qmtest::FixturePath("player/splitters/mp4", name); }

// A missing fixture is recorded as a failure and returned as empty bytes.
Bytes ReadFile(const std::string& name) {
  std::ifstream in(Narrow(Fixture(name)), std::ios::binary);
  EXPECT_TRUE(in) << name << " is missing";
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Packs values most significant bit first, as MPEG-4 headers are laid out. Bits that do not yet
// fill a byte stay in acc and are absent from `bytes` until Align is called.
class BitWriter {
 public:
  BitWriter& Put(uint32_t value, int bits) {
    for (int i = bits - 1; i >= 0; --i) {
      acc = acc << 1 | ((value >> i) & 1);
      // The comma keeps the push and both resets under the one condition.
      if (++count == 8) bytes.push_back(BYTE(acc)), acc = 0, count = 0;
    }
    return *this;
  }
  // Pads with zero bits up to the next byte boundary and adds nothing when already on one.
  BitWriter& Align() {
    while (count) Put(0, 1);
    return *this;
  }
  // Start codes must sit on a byte boundary, hence the Align before the 00 00 01 prefix and the
  // code byte.
  BitWriter& Code(BYTE code) { return Align().Put(0x000001, 24).Put(code, 8); }
  Bytes bytes;

 private:
  uint32_t acc = 0;
  int count = 0;
};

// The header values a test can vary. incrementBits has to be the width that holds 0 to resolution
// - 1, since the stream does not state it: 25 needs 5 bits for 0 to 24, and 30000 needs 15. A
// wrong width would shift every field after it.
struct Layer {
  int aspect = 1, parX = 0, parY = 0;
  int resolution = 25;
  bool fixed = false;
  int increment = 1, incrementBits = 5;
  int width = 176, height = 144;
  bool userData = false;
};

// Builds the headers followed by `vops` dummy frames. With the default layer the headers take 27
// bytes: 5 for the sequence, 5 for the visual object, 4 for the video object and 13 for the layer
// (a 4-byte start code and 67 bits padded to 9 bytes).
Bytes Stream(const Layer& l, int vops = 4) {
  BitWriter w;
  w.Code(0xB0).Put(1, 8);
  w.Code(0xB5).Put(0, 1).Put(1, 4).Put(0, 1);
  if (l.userData) {
    w.Code(0xB2);
    for (char c : std::string("encoder 1.0")) w.Put(BYTE(c), 8);
  }
  w.Code(0x00).Code(0x20);
  w.Put(0, 1).Put(1, 8).Put(0, 1).Put(l.aspect, 4);
  // The two pixel aspect bytes exist in the stream only for aspect code 15. Writing them for other
  // codes would misplace the fields that follow.
  if (l.aspect == 15) w.Put(l.parX, 8).Put(l.parY, 8);
  w.Put(0, 1).Put(0, 2).Put(1, 1).Put(l.resolution, 16).Put(1, 1);
  w.Put(l.fixed, 1);
  if (l.fixed) w.Put(l.increment, l.incrementBits);
  // The single 1 bits around width and height are markers that the syntax requires. At 13 bits
  // each, the largest size that fits is 8191.
  w.Put(1, 1).Put(l.width, 13).Put(1, 1).Put(l.height, 13).Put(1, 1).Put(0, 1).Put(1, 1);
  for (int v = 0; v < vops; ++v) {
    w.Code(0xB6);
    // Setting the top bit keeps each payload byte nonzero, so no start code can appear by chance
    // inside a frame. The 1200 bytes also push the second VOP beyond offset 1024.
    for (int i = 0; i < 1200; ++i) w.Put(BYTE(v + i * 7) | 0x80, 8);
  }
  return w.Align().bytes;
}

class Open : public CMPEG4VideoSplitterFilter {
 public:
  Open() : CMPEG4VideoSplitterFilter(nullptr, &hr_) {}
  using CMPEG4VideoSplitterFilter::CreateOutputPins;
  // Returns the format block of the n-th type offered by pin 0, or null when there is no such pin
  // or type. The pointer refers to memory held by mt_, so the next call invalidates it.
  const MPEG2VIDEOINFO* Info(int n) {
    CBaseSplitterOutputPin* pin = FindOutputPin(0);
    if (!pin || pin->GetMediaType(n, &mt_) != S_OK) return nullptr;
    return reinterpret_cast<const MPEG2VIDEOINFO*>(mt_.pbFormat);
  }
  // Public so that a test can read the subtype that belongs to the last Info call.
  CMediaType mt_;

 private:
  HRESULT hr_ = S_OK;
};

class Mpeg4VideoSplitterTest : public dshowtest::ComTest {};

}  // namespace

TEST_F(Mpeg4VideoSplitterTest, HeadersGiveSizeAspectAndFrameDuration) {
  struct Case {
    const char* name;
    Layer layer;
    REFERENCE_TIME frame;
    DWORD arX, arY;
  };
  Layer ntsc;
  // One frame lasts 1001/30000 s. In 100 ns units that is 10000000 * 1001 / 30000 = 333666.67,
  // expected truncated to 333666.
  ntsc.resolution = 30000, ntsc.fixed = true, ntsc.increment = 1001, ntsc.incrementBits = 15;
  Layer pal;
  // Aspect code 2 stands for 12:11 pixels, so the picture ratio is 12 * 720 = 8640 to 11 * 576 =
  // 6336, not reduced. The layer has no fixed rate, so a frame is one tick of the resolution:
  // 10000000 / 25 = 400000.
  pal.aspect = 2, pal.width = 720, pal.height = 576;
  Layer extended;
  extended.aspect = 15, extended.parX = 64, extended.parY = 45, extended.width = 720, extended.height = 576;
  Layer sixteen;  // a power of two needs 4 bits for 0 .. 15
  // Two ticks of 1/16 s are 125 ms, or 1250000 units. A parser that took 5 bits for the resolution
  // itself would misread the increment and the size after it.
  sixteen.resolution = 16, sixteen.fixed = true, sixteen.increment = 2, sixteen.incrementBits = 4;
  Layer user = ntsc;
  user.userData = true;
  const Case cases[] = {
      {"30000/1001 with a fixed rate", ntsc, 333666, 176, 144},
      {"no fixed rate", Layer(), 400000, 176, 144},
      {"12:11 pixels", pal, 400000, 8640, 6336},
      {"pixels given", extended, 400000, 64 * 720, 45 * 576},
      {"resolution 16", sixteen, 1250000, 176, 144},
      {"user data before the layer", user, 333666, 176, 144},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes bytes = Stream(c.layer);
    MemoryReader reader(bytes);
    Open f;
    ASSERT_EQ(f.CreateOutputPins(&reader), S_OK);
    const Mpeg4VideoHeaders& h = f.Headers();
    EXPECT_EQ(h.width, c.layer.width);
    EXPECT_EQ(h.height, c.layer.height);
    // Every VOP starts past 1024 bytes but the first.
    EXPECT_GT(h.headerLength, 20);
    // Loose bounds around the lengths that Stream produces: 27 bytes by default and 44 with user
    // data and the 15-bit increment.
    EXPECT_LT(h.headerLength, 60);
    // The pin offers the same format under two subtypes that differ in the case of the FourCC, and
    // both must carry identical contents.
    for (int n = 0; n < 2; ++n) {
      const MPEG2VIDEOINFO* vi = f.Info(n);
      ASSERT_NE(vi, nullptr);
      EXPECT_EQ(f.mt_.subtype.Data1, n == 0 ? 0x7634706Du : 0x5634504Du);  // "mp4v", "MP4V"
      EXPECT_EQ(vi->hdr.AvgTimePerFrame, c.frame);
      EXPECT_EQ(vi->hdr.dwPictAspectRatioX, c.arX);
      EXPECT_EQ(vi->hdr.dwPictAspectRatioY, c.arY);
      EXPECT_EQ(vi->hdr.bmiHeader.biWidth, c.layer.width);
      EXPECT_EQ(vi->hdr.bmiHeader.biCompression, f.mt_.subtype.Data1);
      // Fatal on a mismatch, so the memcmp below does not compare more bytes than the format block
      // says it holds.
      ASSERT_EQ(vi->cbSequenceHeader, DWORD(h.headerLength));
      EXPECT_EQ(memcmp(vi->dwSequenceHeader, bytes.data(), size_t(h.headerLength)), 0);
    }
  }
}

TEST_F(Mpeg4VideoSplitterTest, RefusedStreams) {
  Layer zero;
  zero.width = 0;
  Bytes late = Stream(Layer());
  late.insert(late.begin(), 1100, 0);  // the headers past the first 1024 bytes
  // Inserted after the zeros and therefore placed before them. The stream then opens with a valid
  // start code, so what is refused is the distance to the headers and not a missing prefix.
  late.insert(late.begin(), {0, 0, 1, 0xB0});
  struct Case {
    const char* name;
    Bytes bytes;
  };
  const Case cases[] = {
      {"no start code prefix", Cat({Bytes{0x47}, Stream(Layer())})},
      {"width 0", Stream(zero)},
      {"headers past 1024 bytes", late},
      {"empty", Bytes()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryReader reader(c.bytes);
    Open f;
    // Every case must give exactly E_FAIL, not just some failure code.
    EXPECT_EQ(f.CreateOutputPins(&reader), E_FAIL);
  }
}

namespace {

struct Probe {
  long size;
  int64_t pos;
  std::string md5;
};

std::vector<Probe> ReadProbe(const std::string& name) {
  std::vector<Probe> out;
  std::ifstream in(Narrow(Fixture(name + ".packets")));
  EXPECT_TRUE(in) << name << ".packets is missing";
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> f;
    std::stringstream s(line);
    for (std::string w; std::getline(s, w, ',');) f.push_back(w);
    // A line holds four fields, of which the first is not used. rfind from position 0 can match
    // only at the start, so it is a plain prefix test for "MD5:".
    if (f.size() != 4 || f[3].rfind("MD5:", 0) != 0) {
      ADD_FAILURE() << line;
      continue;
    }
    out.push_back({std::stol(f[1]), std::stoll(f[2]), f[3].substr(4)});
  }
  return out;
}

}  // namespace

TEST_F(Mpeg4VideoSplitterTest, VopPacketsEqualFfprobesFromTheFirstPacketOn) {
  struct Case {
    const char* file;
    int width, height;
    DWORD arX, arY;
  };
  const Case cases[] = {{"pal.m4v", 720, 576, 8640, 6336}, {"ntsc.m4v", 352, 240, 352, 240}, {"tiny.m4v", 64, 48, 64, 48}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string stem = std::string(c.file).substr(0, std::string(c.file).find('.'));
    const Bytes bytes = ReadFile(c.file);
    const std::vector<Probe> probe = ReadProbe(stem);
    ASSERT_FALSE(probe.empty());
    MemoryReader reader(bytes);
    Open f;
    ASSERT_EQ(f.CreateOutputPins(&reader), S_OK);
    const MPEG2VIDEOINFO* vi = f.Info(0);
    ASSERT_NE(vi, nullptr);
    EXPECT_EQ(vi->hdr.bmiHeader.biWidth, c.width);
    EXPECT_EQ(vi->hdr.bmiHeader.biHeight, c.height);
    EXPECT_EQ(vi->hdr.dwPictAspectRatioX, c.arX);
    EXPECT_EQ(vi->hdr.dwPictAspectRatioY, c.arY);
    // At 100 ns units this is 1/25 s.
    EXPECT_EQ(vi->hdr.AvgTimePerFrame, 400000);  // ffmpeg writes no fixed rate

    // The packets begin at the last VOP start code of the first 1024
    // bytes (inside ffprobe's first packet, which holds the headers too, or
    // at one of its packets) and each runs to the next VOP start code: one
    // a frame as ffprobe's, whatever else lies between (a group of VOPs
    // header goes with the frame before it).
    const int64_t header = f.Headers().headerLength;
    // Counts the ffprobe packets that end at or before the header length. The splitter does not
    // deliver those, so they are left out of the expected number.
    size_t first = 0;
    while (first < probe.size() && probe[first].pos + probe[first].size <= header) ++first;
    ASSERT_LT(first, probe.size());
    std::vector<std::string> want;
    std::vector<size_t> cuts;
    // Collects VOP start codes from the header length on. The limit i + 4 keeps the four-byte
    // comparison inside the buffer.
    for (size_t i = size_t(header); i + 4 <= bytes.size(); ++i)
      if (bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 1 && bytes[i + 3] == 0xB6) cuts.push_back(i);
    // The end of the file closes the last run, so n start codes give n expected packets.
    cuts.push_back(bytes.size());
    for (size_t k = 0; k + 1 < cuts.size(); ++k) want.push_back(playertest::Md5Hex(&bytes[cuts[k]], cuts[k + 1] - cuts[k]));
    EXPECT_EQ(want.size(), probe.size() - first);

    // The same packets are expected with and without the seek to 0.5 s; only their times may
    // differ.
    for (REFERENCE_TIME seek : {REFERENCE_TIME(-1), REFERENCE_TIME(5000000)}) {
      SCOPED_TRACE(seek);
      // The splitter and the source variant must deliver the same packets.
      for (auto make : {playertest::MakeFilter<CMPEG4VideoSplitterFilter>, playertest::MakeFilter<CMPEG4VideoSourceFilter>}) {
        std::vector<std::string> lines;
        playertest::DumpOptions options;
        options.seek = seek;
        ASSERT_EQ(playertest::PacketDump(Fixture(c.file), make, options, lines), S_OK);
        ASSERT_EQ(lines.size(), want.size());
        for (size_t k = 0; k < lines.size(); ++k) {
          std::vector<std::string> w;
          std::stringstream s(lines[k]);
          for (std::string word; s >> word;) w.push_back(word);
          // Fatal, because the checks below index the words of the dump line: 1 is the start time,
          // 4 the sync flag and 6 the md5.
          ASSERT_EQ(w.size(), 7u);
          EXPECT_EQ(w[6], want[k]) << k;
          // Every run restarts at time 0, one frame a packet.
          EXPECT_EQ(std::stoll(w[1]) + std::max<REFERENCE_TIME>(seek, 0), REFERENCE_TIME(k) * 400000) << k;
          EXPECT_EQ(w[4], "0");  // no packet is a sync point
        }
      }
    }
  }
}
