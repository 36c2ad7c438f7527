// RoQ in Wine's filter graph on ffmpeg's files: chunks against ffprobe's
// packets, seeking on the codebook index, the decoded pictures and sound
// against ffmpeg's decoding, the four output forms against each other; the
// sound arithmetic, motion, odd picture sizes and damaged chunks directly.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <random>
#include <sstream>

#include "blitters.h"
#include "com_env.h"
#include "dump_tools.h"
#include "graph_util.h"
#include "roq_decoders.h"
#include "roq_format.h"
#include "player/framework/tests/memory_reader.h"
#include "roq_splitter.h"
#include "support/qmtest.h"

using namespace roq;

namespace {

const char kLibrary[] = "player/splitters/roq";
std::wstring Fixture(const std::string& name) { return qmtest::FixturePath(kLibrary, name); }
std::string Narrow(const std::wstring& w) { return std::string(w.begin(), w.end()); }

std::vector<BYTE> ReadFile(const std::wstring& path) {
  std::ifstream in(Narrow(path), std::ios::binary);
  return std::vector<BYTE>(std::istreambuf_iterator<char>(in), {});
}

struct Probe {
  int stream;
  double pts;
  long size;
  std::string md5;
};

std::map<int, std::vector<Probe>> ReadProbe(const std::string& name) {
  std::map<int, std::vector<Probe>> out;
  std::ifstream in(Narrow(Fixture(name + ".packets")));
  EXPECT_TRUE(in) << name << ".packets is missing";
  for (std::string line; std::getline(in, line);) {
    std::stringstream s(line);
    std::vector<std::string> f;
    for (std::string w; std::getline(s, w, ',');) f.push_back(w);
    if (f.size() < 6 || f.back().rfind("MD5:", 0) != 0) {
      ADD_FAILURE() << line;
      continue;
    }
    out[std::stoi(f[0])].push_back({std::stoi(f[0]), std::stod(f[1]), std::stol(f[2]), f.back().substr(4)});
  }
  return out;
}

struct Line {
  long long start;
  long size;
  bool sync;
  std::string md5;
};

// Dump lines by pin name ("Video", "Audio").
std::map<std::string, std::vector<Line>> ByPin(const std::vector<std::string>& lines) {
  std::map<std::string, std::vector<Line>> out;
  for (const std::string& text : lines) {
    std::stringstream s(text);
    std::string pin, start, stop, size, sync, disc, md5;
    s >> pin >> start >> stop >> size >> sync >> disc >> md5;
    out[pin].push_back({start == "-" ? -1 : std::stoll(start), std::stol(size), sync == "1", md5});
  }
  return out;
}

class RoQTest : public dshowtest::ComTest {};

}  // namespace

TEST_F(RoQTest, ChunksEqualFfprobesPackets) {
  for (const char* name : {"mono", "stereo"}) {
    SCOPED_TRACE(name);
    const auto probe = ReadProbe(name);
    for (auto make : {playertest::MakeFilter<CRoQSplitterFilter>, playertest::MakeFilter<CRoQSourceFilter>}) {
      std::vector<std::string> lines;
      ASSERT_EQ(playertest::PacketDump(Fixture(std::string(name) + ".roq"), make, {}, lines), S_OK);
      auto pins = ByPin(lines);
      // ffmpeg joins a frame's codebook chunk and its VQ chunk into one
      // packet; the splitter delivers them one by one.
      const std::vector<Line>& video = pins["Video"];
      const std::vector<Probe>& frames = probe.at(0);
      size_t k = 0;
      for (size_t i = 0; i < frames.size(); ++i) {
        ASSERT_LT(k, video.size());
        long size = video[k].size;
        const bool joined = size < frames[i].size;
        if (joined) {
          EXPECT_EQ(video[k].start, video[k + 1].start) << "a codebook chunk takes no time";
          size += video[++k].size;
        } else {
          EXPECT_EQ(video[k].md5, frames[i].md5) << i;
        }
        EXPECT_EQ(size, frames[i].size) << i;
        EXPECT_LE(std::llabs(video[k].start - std::llround(frames[i].pts * 1e7)), 10000) << i;
        EXPECT_EQ(video[k].sync, i == 0) << "only the packets at time 0 are sync points";
        ++k;
      }
      EXPECT_EQ(k, video.size());
      const std::vector<Line>& audio = pins["Audio"];
      ASSERT_EQ(audio.size(), probe.at(1).size());
      for (size_t i = 0; i < audio.size(); ++i) {
        EXPECT_EQ(audio[i].md5, probe.at(1)[i].md5) << i;
        EXPECT_LE(std::llabs(audio[i].start - std::llround(probe.at(1)[i].pts * 1e7)), 10000) << i;
      }
    }
  }
}

TEST_F(RoQTest, OpeningAndSeeking) {
  // The frame rate is part of the signature: 25 frames a second is refused.
  CComPtr<IBaseFilter> refused;
  refused.p = playertest::MakeFilter<CRoQSourceFilter>();
  CComQIPtr<IFileSourceFilter, &IID_IFileSourceFilter> file(refused);
  EXPECT_EQ(file->Load(Fixture("rate25.roq").c_str(), nullptr), E_FAIL);

  HRESULT hr = S_OK;
  CComPtr<CRoQSourceFilter> stereo(new CRoQSourceFilter(nullptr, &hr));
  ASSERT_EQ(stereo->Load(Fixture("stereo.roq").c_str(), nullptr), S_OK);
  ASSERT_EQ(stereo->GetPinCount(), 2);
  CMediaType mt;
  ASSERT_EQ(stereo->GetPin(1)->GetMediaType(0, &mt), S_OK);
  EXPECT_EQ(mt.subtype, MEDIASUBTYPE_RoQA);
  EXPECT_EQ(reinterpret_cast<const WAVEFORMATEX*>(mt.Format())->nChannels, 2);
  ASSERT_EQ(stereo->GetPin(0)->GetMediaType(0, &mt), S_OK);
  EXPECT_EQ(reinterpret_cast<const VIDEOINFOHEADER*>(mt.Format())->bmiHeader.biWidth, 128);
  EXPECT_EQ(reinterpret_cast<const VIDEOINFOHEADER*>(mt.Format())->AvgTimePerFrame, 333333);
  ASSERT_EQ(stereo->Index().size(), 60u);
  EXPECT_EQ(stereo->Index()[30].videoTime, 10000000);
  LONGLONG duration = 0;
  stereo->GetDuration(&duration);
  EXPECT_EQ(duration, 20000000);

  // A file of sound alone (no info chunk) gets the audio pin only.
  std::vector<BYTE> sound(kSignatureBytes, kSignatureBytes + 8);
  const BYTE chunk[] = {0x20, 0x10, 4, 0, 0, 0, 0, 0, 1, 2, 3, 4};
  sound.insert(sound.end(), chunk, chunk + sizeof chunk);
  qmtest::TempDir temp;
  const std::wstring path = temp.File(L"sound.roq");
  ASSERT_TRUE(qmtest::WriteFileBytes(path, sound));
  CComPtr<CRoQSourceFilter> audioOnly(new CRoQSourceFilter(nullptr, &hr));
  ASSERT_EQ(audioOnly->Load(path.c_str(), nullptr), S_OK);
  ASSERT_EQ(audioOnly->GetPinCount(), 1);

  // Seeks resume at the last codebook chunk at or before the time.
  const auto probe = ReadProbe("mono");
  for (double at : {0.02, 1.0}) {
    SCOPED_TRACE(at);
    playertest::DumpOptions options;
    options.seek = std::llround(at * 1e7);
    std::vector<std::string> lines;
    ASSERT_EQ(playertest::PacketDump(Fixture("mono.roq"), playertest::MakeFilter<CRoQSourceFilter>, options, lines), S_OK);
    auto pins = ByPin(lines);
    ASSERT_FALSE(pins["Video"].empty());
    const long long resumed = at < 1 ? 0 : 10000000;
    EXPECT_EQ(pins["Video"][0].start, resumed - options.seek);
  }
}

// --- decoding against ffmpeg -----------------------------------------------

namespace {

// The data of a WAV file the decode dump wrote.
std::vector<BYTE> WavData(const std::vector<BYTE>& wav) {
  for (size_t p = 12; p + 8 <= wav.size();) {
    uint32_t size;
    memcpy(&size, &wav[p + 4], 4);
    if (!memcmp(&wav[p], "data", 4)) return std::vector<BYTE>(wav.begin() + p + 8, wav.begin() + std::min(wav.size(), p + 8 + size));
    p += 8 + size + (size & 1);
  }
  return {};
}

}  // namespace

TEST_F(RoQTest, DecodingEqualsFfmpeg) {
  for (const char* name : {"mono", "stereo"}) {
    SCOPED_TRACE(name);
    const std::wstring roqFile = Fixture(std::string(name) + ".roq");
    qmtest::TempDir temp;
    const std::wstring videoOut = temp.File(L"video.yv12");
    ASSERT_EQ(playertest::DecodeDump(roqFile, playertest::MakeFilter<CRoQSourceFilter>, playertest::MakeFilter<CRoQVideoDecoder>, {}, videoOut), S_OK);
    const std::vector<BYTE> ours = ReadFile(videoOut);
    const std::vector<BYTE> theirs = ReadFile(Fixture(std::string(name) + ".yuv444"));
    const size_t w = 128, h = 96, luma = w * h, chroma = luma / 4, frame = luma + 2 * chroma;
    ASSERT_EQ(ours.size() / frame, theirs.size() / (3 * luma));
    ASSERT_GT(ours.size(), 0u);
    size_t same = 0, compared = 0;
    for (size_t f = 0; f < ours.size() / frame; ++f) {
      SCOPED_TRACE("frame " + std::to_string(f));
      const BYTE* a = &ours[f * frame];
      const BYTE* b = &theirs[f * 3 * luma];
      EXPECT_EQ(memcmp(a, b, luma), 0) << "Y";
      // ffmpeg's 4:4:4 chroma reduced over each 2x2 square; YV12 holds V
      // before U.
      for (int plane = 0; plane < 2; ++plane) {
        const BYTE* mine = a + luma + (plane == 0 ? chroma : 0);
        const BYTE* full = b + luma * (1 + plane);
        for (size_t y = 0; y < h / 2; ++y)
          for (size_t x = 0; x < w / 2; ++x) {
            const BYTE* p = full + 2 * y * w + 2 * x;
            const int box = (p[0] + p[1] + p[w] + p[w + 1] + 2) / 4;
            const bool equal = mine[y * (w / 2) + x] == box;
            if (f == 0) EXPECT_TRUE(equal) << "the first picture's chroma at " << x << "," << y;
            same += equal, ++compared;
          }
      }
    }
    // Motion moves chroma at half resolution here, at full resolution in
    // ffmpeg's 4:4:4 decoder: odd vectors give slightly other chroma.
    EXPECT_GT(double(same) / double(compared), 0.9);

    const std::wstring audioOut = temp.File(L"audio.wav");
    ASSERT_EQ(playertest::DecodeDump(roqFile, playertest::MakeFilter<CRoQSourceFilter>, playertest::MakeFilter<CRoQAudioDecoder>, {}, audioOut), S_OK);
    EXPECT_EQ(WavData(ReadFile(audioOut)), ReadFile(Fixture(std::string(name) + ".pcm")));
  }
}

// --- the decoders directly -------------------------------------------------

TEST(RoQSound, PredictorsAndBounds) {
  struct Case {
    std::vector<uint8_t> bytes;
    uint16_t argument;
    int channels;
    size_t room;
    std::vector<int16_t> samples;
  } cases[] = {
      {{0x01, 0x81, 0x7F}, 0x8000, 1, 16, {-32767, -32768, -16639}},
      {{0x00, 0x00}, 0x02FE, 2, 16, {512, -512}},
      {{0x80, 0x80, 0x81}, 0x0010, 1, 16, {16, 16, 15}},           // 0x80 adds nothing
      {{0x02, 0x02, 0x02}, 0x0000, 2, 16, {4, 4}},                 // an odd last byte has no partner
      {{0x01, 0x01, 0x01, 0x01}, 0x0000, 1, 2, {1, 2}},            // never past the buffer
      {{0x7F, 0x7F, 0x7F}, 0x7FFF, 1, 16, {-16640, -511, 15618}},  // no clamping: the low 16 bits
  };
  for (const Case& c : cases) {
    std::vector<int16_t> out(c.room, 12345);
    const size_t n = DecodeSound(c.bytes.data(), c.bytes.size(), c.argument, c.channels, out.data(), c.room);
    EXPECT_EQ(std::vector<int16_t>(out.begin(), out.begin() + n), c.samples);
  }
}

namespace {

// A codebook of 2x2 cells whose Y samples are their index, U 100, V 200,
// and 4x4 cells made of cell i four times.
std::vector<uint8_t> Codebook() {
  std::vector<uint8_t> book;
  for (int i = 0; i < 256; ++i) book.insert(book.end(), {uint8_t(i), uint8_t(i), uint8_t(i), uint8_t(i), 100, 200});
  for (int i = 0; i < 256; ++i) book.insert(book.end(), {uint8_t(i), uint8_t(i), uint8_t(i), uint8_t(i)});
  return book;
}

// A VQ chunk giving every 8x8 block code `code` followed by `arg` bytes.
std::vector<uint8_t> Frame(int width, int height, int code, std::vector<uint8_t> arg) {
  std::vector<uint8_t> out;
  const int blocks = (width / 8) * (height / 8);
  for (int b = 0; b < blocks; b += 8) {
    uint16_t word = 0;
    for (int i = 0; i < 8; ++i) word = uint16_t(word << 2 | code);
    out.push_back(uint8_t(word)), out.push_back(uint8_t(word >> 8));
    for (int i = 0; i < 8; ++i) out.insert(out.end(), arg.begin(), arg.end());
  }
  return out;
}

}  // namespace

TEST(RoQPictures, CodebookMotionAndKeptBlocks) {
  VqDecoder d;
  d.Start(32, 32);
  d.Blank();
  const std::vector<uint8_t> book = Codebook();
  // Argument 0 with exactly 1536 bytes: 256 2x2 cells, no 4x4 cells (they
  // stay zero: cell 0 everywhere).
  d.LoadCodebook(book.data(), 1536, 0);
  std::vector<uint8_t> cells = Frame(32, 32, 2, {7});
  d.DecodeFrame(cells.data(), cells.size(), 0, true);
  EXPECT_EQ(d.Reference().y[0], 0) << "no 4x4 cells were loaded";
  d.LoadCodebook(book.data(), book.size(), 0);
  d.DecodeFrame(cells.data(), cells.size(), 0, true);
  const std::vector<uint8_t> first(d.Reference().buffer);
  const size_t y0 = size_t(d.Reference().y - d.Reference().buffer.data());
  EXPECT_EQ(first[y0], 7);
  EXPECT_EQ(first[y0 + 32 * 32], 100);

  // Motion byte 0x88 with mean motion 0 copies every block from its own place.
  const std::vector<uint8_t> still = Frame(32, 32, 1, {0x88});
  d.DecodeFrame(still.data(), still.size(), 0, false);
  EXPECT_EQ(d.Reference().buffer, first);
  // Codes 0 keep what the target holds: after the first frame's copy, the
  // first picture again.
  const std::vector<uint8_t> kept = Frame(32, 32, 0, {});
  d.DecodeFrame(kept.data(), kept.size(), 0, false);
  EXPECT_EQ(d.Reference().buffer, first);
}

TEST(RoQPictures, OddSizesMotionOutsideAndShortChunksStayInside) {
  // Pictures whose sides are not multiples of 16 and random chunks: every
  // block that would leave the picture is skipped, so the guard bytes
  // around each picture stay as they were.
  std::mt19937 rng(7);
  const std::vector<uint8_t> book = Codebook();
  for (auto [w, h] : {std::pair{24, 40}, std::pair{8, 8}, std::pair{18, 6}, std::pair{130, 34}}) {
    VqDecoder d;
    d.Start(w, h);
    d.Blank();
    d.LoadCodebook(book.data(), book.size(), 0);
    for (int round = 0; round < 200; ++round) {
      std::vector<uint8_t> chunk(rng() % 600);
      for (auto& b : chunk) b = uint8_t(rng());
      d.DecodeFrame(chunk.data(), chunk.size(), uint16_t(rng()), round % 7 == 0);
      ASSERT_TRUE(d.GuardsIntact()) << w << "x" << h << " round " << round;
    }
    // A codebook chunk shorter than its cells is read only as far as it goes.
    d.LoadCodebook(book.data(), 5, 0);
  }
}

// --- damaged files ---------------------------------------------------------

namespace {

// The splitter's steps on the test's thread (no pin is connected).
class OpenSplitter : public CRoQSplitterFilter {
 public:
  OpenSplitter() : CRoQSplitterFilter(nullptr, &hr_) {}
  using CRoQSplitterFilter::CreateOutputPins;
  using CRoQSplitterFilter::InitDemux;
  using CRoQSplitterFilter::RunDemuxLoop;
  using CRoQSplitterFilter::SeekDemux;

 private:
  HRESULT hr_ = S_OK;
};

}  // namespace

TEST(RoQDamage, MutatedFilesNeverCrashOrHang) {
  // Cuts, flipped bytes and chunk sizes of 0 and all ones (up to 4 GB,
  // never allocated), then the chunks' payloads through the picture decoder.
  std::mt19937 rng(38);
  for (const char* name : {"mono.roq", "stereo.roq"}) {
    SCOPED_TRACE(name);
    const std::vector<BYTE> good = ReadFile(Fixture(name));
    ASSERT_GT(good.size(), 1000u);
    for (int round = 0; round < 150; ++round) {
      std::vector<BYTE> bytes = good;
      for (int e = 0; e < 3; ++e) {
        const size_t at = 8 + rng() % (bytes.size() - 16);
        switch (rng() % 4) {
          case 0: bytes.resize(at); break;
          case 1: bytes[at] ^= BYTE(1u << (rng() % 8)); break;
          case 2: memset(&bytes[at], 0xFF, 4); break;
          case 3: memset(&bytes[at], 0, 4); break;
        }
      }
      MemoryReader reader(bytes);
      OpenSplitter s;
      if (FAILED(s.CreateOutputPins(&reader))) continue;
      ASSERT_TRUE(s.InitDemux());
      for (REFERENCE_TIME at : {REFERENCE_TIME(0), REFERENCE_TIME(10000000)}) {
        s.SeekDemux(at);
        s.RunDemuxLoop();
      }
      // Every chunk of the damaged file through the decoder.
      VqDecoder d;
      d.Start(128, 96);
      for (size_t p = 8; p + 8 <= bytes.size();) {
        const ChunkHeader h = ParseHeader(&bytes[p]);
        const size_t size = std::min<size_t>(h.size, bytes.size() - p - 8);
        if (h.id == kCodebook) d.LoadCodebook(&bytes[p + 8], size, h.argument);
        if (h.id == kQuadVq) d.DecodeFrame(&bytes[p + 8], size, h.argument, p < 2000);
        p += 8 + size;
      }
      ASSERT_TRUE(d.GuardsIntact());
    }
  }
}

// --- the output forms ---------------------------------------------------------

namespace {

// A renderer-like sink taking one video subtype, keeping the samples' bytes.
class SubtypeSink : public CBaseFilter, public CCritSec, public IAMFilterMiscFlags {
 public:
  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IAMFilterMiscFlags) return GetInterface(static_cast<IAMFilterMiscFlags*>(this), ppv);
    return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
  }
  STDMETHODIMP_(ULONG) GetMiscFlags() override { return AM_FILTER_MISC_FLAGS_IS_RENDERER; }
  class Pin : public CBaseInputPin {
   public:
    Pin(SubtypeSink* f, HRESULT* phr) : CBaseInputPin(NAME("subtype pin"), f, f, phr, L"In"), f_(f) {}
    HRESULT CheckMediaType(const CMediaType* mt) override {
      return mt->majortype == MEDIATYPE_Video && mt->subtype == f_->subtype_ ? S_OK : E_FAIL;
    }
    STDMETHODIMP Receive(IMediaSample* s) override {
      HRESULT hr = CBaseInputPin::Receive(s);
      if (hr != S_OK) return hr;
      BYTE* p = nullptr;
      s->GetPointer(&p);
      CAutoLock lock(f_);
      f_->bytes.insert(f_->bytes.end(), p, p + s->GetActualDataLength());
      return S_OK;
    }
    STDMETHODIMP EndOfStream() override {
      CAutoLock lock(f_);
      f_->ended_ = true;
      if (f_->m_State == State_Running) f_->NotifyEvent(EC_COMPLETE, S_OK, 0);
      return S_OK;
    }

   private:
    SubtypeSink* f_;
  };
  explicit SubtypeSink(const GUID& subtype) : CBaseFilter(NAME("subtype sink"), nullptr, this, GUID_NULL), subtype_(subtype) {
    HRESULT hr = S_OK;
    pin_ = std::make_unique<Pin>(this, &hr);
  }
  int GetPinCount() override { return 1; }
  CBasePin* GetPin(int n) override { return n == 0 ? pin_.get() : nullptr; }
  // Completion is reported like a renderer's: only while running.
  STDMETHODIMP Run(REFERENCE_TIME start) override {
    HRESULT hr = CBaseFilter::Run(start);
    CAutoLock lock(this);
    if (ended_) NotifyEvent(EC_COMPLETE, S_OK, 0);
    return hr;
  }
  std::vector<BYTE> bytes;

 private:
  bool ended_ = false;
  GUID subtype_;
  std::unique_ptr<Pin> pin_;
};

std::vector<BYTE> DecodeAs(const GUID& subtype) {
  dshowtest::AggregatedGraph graph;
  HRESULT hr = S_OK;
  CComPtr<CRoQSourceFilter> source(new CRoQSourceFilter(nullptr, &hr));
  CComPtr<CRoQVideoDecoder> decoder(new CRoQVideoDecoder(nullptr, &hr));
  CComPtr<SubtypeSink> sink(new SubtypeSink(subtype));
  EXPECT_EQ(source->Load(Fixture("mono.roq").c_str(), nullptr), S_OK);
  graph.builder()->AddFilter(source, L"RoQ");
  graph.builder()->AddFilter(decoder, L"Decoder");
  graph.builder()->AddFilter(sink, L"Sink");
  EXPECT_EQ(graph.builder()->ConnectDirect(source->GetPin(0), decoder->GetPin(0), nullptr), S_OK);
  EXPECT_EQ(graph.builder()->ConnectDirect(decoder->GetPin(1), sink->GetPin(0), nullptr), S_OK);
  HRESULT wait = S_OK;
  EXPECT_EQ(graph.RunToCompletion(60000, &wait), EC_COMPLETE);
  CComQIPtr<IMediaControl, &IID_IMediaControl>(graph.builder())->Stop();
  std::vector<BYTE> out = sink->bytes;
  graph.builder()->RemoveFilter(sink);
  graph.builder()->RemoveFilter(decoder);
  graph.builder()->RemoveFilter(source);
  return out;
}

}  // namespace

TEST_F(RoQTest, OutputFormsAgree) {
  const int w = 128, h = 96, luma = w * h, chroma = luma / 4, frame = luma + 2 * chroma;
  const std::vector<BYTE> yv12 = DecodeAs(MEDIASUBTYPE_YV12);
  GUID i420Subtype = MEDIASUBTYPE_YV12;
  i420Subtype.Data1 = MAKEFOURCC('I', '4', '2', '0');
  const std::vector<BYTE> i420 = DecodeAs(i420Subtype);
  const std::vector<BYTE> yuy2 = DecodeAs(MEDIASUBTYPE_YUY2);
  const std::vector<BYTE> rgb = DecodeAs(MEDIASUBTYPE_RGB32);
  const size_t frames = yv12.size() / frame;
  ASSERT_GT(frames, 30u);
  ASSERT_EQ(i420.size(), yv12.size());
  ASSERT_EQ(yuy2.size(), frames * luma * 2);
  ASSERT_EQ(rgb.size(), frames * luma * 4);
  std::vector<BYTE> expected(size_t(luma) * 4);
  for (size_t f = 0; f < frames; ++f) {
    SCOPED_TRACE(f);
    const BYTE* a = &yv12[f * frame];
    const BYTE* b = &i420[f * frame];
    // I420 is YV12 with its chroma planes the other way round.
    EXPECT_EQ(memcmp(a, b, luma), 0);
    EXPECT_EQ(memcmp(a + luma, b + luma + chroma, chroma), 0);
    EXPECT_EQ(memcmp(a + luma + chroma, b + luma, chroma), 0);
    // YUY2 carries the same luma; RGB is the picture converted, bottom-up.
    const BYTE* packed = &yuy2[f * luma * 2];
    int lumaDiffers = 0;
    for (int i = 0; i < luma; ++i) lumaDiffers += packed[2 * i] != a[i];
    EXPECT_EQ(lumaDiffers, 0);
    BlitI420ToRGB(w, h, expected.data() + size_t(w) * 4 * (h - 1), -w * 4, 32, b, b + luma, b + luma + chroma, w);
    EXPECT_EQ(memcmp(&rgb[f * luma * 4], expected.data(), expected.size()), 0);
  }
}
