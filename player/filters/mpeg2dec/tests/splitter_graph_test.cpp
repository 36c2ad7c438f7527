// The decoder behind the player's MPEG and Matroska splitters in Wine's
// filter graph, the file read by the system's file source: ffmpeg's streams
// in an MPEG-1 system stream, an MPEG-2 program stream, Matroska and DVD
// packs, and DVD
// subpictures from spumux and ffmpeg's encoder on the "SubPicture" pin;
// every picture against ffmpeg's decoding of the same file (with its own
// subpicture overlay): count, times and pictures.
#include <sstream>

#include "decoder_graph.h"
#include "matroska_splitter.h"
#include "mpeg_splitter.h"
#include "subpic_input_pin.h"

using namespace mpeg2dectest;

namespace {

IPin* FirstPin(IBaseFilter* f) {
  IEnumPins* pins = nullptr;
  IPin* pin = nullptr;
  if (SUCCEEDED(f->EnumPins(&pins))) {
    pins->Next(1, &pin, nullptr);
    pins->Release();
  }
  return pin;
}

class SplitterGraphTest : public Mpeg2DecFilterTest {
 protected:
  // The file through the system's file source and the splitter (the MPEG
  // splitter unless given) into the decoder's video pin and a sink of I420.
  // With `subpictures`, the splitter's DVD subpicture stream 0x20 is chosen
  // (its pin starts on a stream no packet carries) and joined to the
  // decoder's "SubPicture" pin.
  Result PlayFile(const std::string& name, const std::function<void(CMpeg2DecFilter*)>& configure,
                  bool subpictures = false, const std::function<CBaseSplitterFilter*()>& makeSplitter = {}) {
    Result r;
    AggregatedGraph graph;
    IBaseFilter* reader = nullptr;
    EXPECT_EQ(CoCreateInstance(CLSID_AsyncReader, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                               reinterpret_cast<void**>(&reader)),
              S_OK);
    if (!reader) return r;
    IFileSourceFilter* file = nullptr;
    EXPECT_EQ(reader->QueryInterface(IID_IFileSourceFilter, reinterpret_cast<void**>(&file)), S_OK);
    if (file) {
      EXPECT_EQ(file->Load(qmtest::FixturePath(kLibrary, name).c_str(), nullptr), S_OK);
      file->Release();
    }
    graph.builder()->AddFilter(reader, L"Reader");
    HRESULT hr = S_OK;
    auto* splitter =
        Add(graph, makeSplitter ? makeSplitter() : new CMpegSplitterFilter(nullptr, &hr), L"Splitter");
    auto* decoder = Add(graph, new CMpeg2DecFilter(nullptr, &hr), L"Decoder");
    auto* sink = Add(graph, new Sink(MEDIATYPE_Video, kI420), L"Sink");
    if (configure) configure(decoder);
    IPin* readerOut = FirstPin(reader);
    EXPECT_EQ(graph.builder()->ConnectDirect(readerOut, splitter->GetPin(0), nullptr), S_OK);
    if (readerOut) readerOut->Release();
    // Once connected, the splitter lists its outputs first and its input last.
    for (int i = 0; i + 1 < splitter->GetPinCount(); ++i) {
      IPin* out = splitter->GetPin(i);
      if (!decoder->GetPin(0)->IsConnected()) graph.builder()->ConnectDirect(out, decoder->GetPin(0), nullptr);
    }
    EXPECT_TRUE(decoder->GetPin(0)->IsConnected()) << "the video pin";
    if (subpictures) {
      IAMStreamSelect* select = nullptr;
      splitter->NonDelegatingQueryInterface(IID_IAMStreamSelect, reinterpret_cast<void**>(&select));
      DWORD count = 0;
      EXPECT_TRUE(select && select->Count(&count) == S_OK);
      bool chosen = false;
      for (DWORD i = 0; select && i < count; ++i) {
        WCHAR* streamName = nullptr;
        if (select->Info(long(i), nullptr, nullptr, nullptr, nullptr, &streamName, nullptr, nullptr) != S_OK) continue;
        if (streamName && std::wstring(streamName) == L"Subtitle (0000,bd,20)")
          chosen = select->Enable(long(i), AMSTREAMSELECTENABLE_ENABLE) == S_OK;
        CoTaskMemFree(streamName);
      }
      if (select) select->Release();
      EXPECT_TRUE(chosen) << "the DVD subpicture stream";
      for (int i = 0; i + 1 < splitter->GetPinCount(); ++i) {
        IPin* out = splitter->GetPin(i);
        IPin* peer = nullptr;
        if (out->ConnectedTo(&peer) == S_OK) {
          peer->Release();
          continue;
        }
        if (!decoder->GetPin(2)->IsConnected()) graph.builder()->ConnectDirect(out, decoder->GetPin(2), nullptr);
      }
      EXPECT_TRUE(decoder->GetPin(2)->IsConnected()) << "the subpicture pin";
    }
    EXPECT_EQ(graph.builder()->ConnectDirect(decoder->GetPin(1), sink->GetPin(0), nullptr), S_OK);
    if (subpictures) HoldFirstPictureUntilASubpictureIsIn(name, sink, static_cast<CSubpicInputPin*>(decoder->GetPin(2)));
    HRESULT wait = S_OK;
    r.event = graph.RunToCompletion(90000, &wait);
    r.samples = sink->samples;
    for (IBaseFilter* f : std::initializer_list<IBaseFilter*>{reader, splitter, decoder, sink}) {
      graph.builder()->RemoveFilter(f);
      f->Release();
    }
    return r;
  }

  // ffmpeg's picture times of FILE (FILE.times, in seconds) from the first.
  static std::vector<REFERENCE_TIME> PictureTimes(const std::string& file) {
    std::vector<REFERENCE_TIME> times;
    const std::vector<BYTE> text = ReadFixture(file + ".times");
    std::istringstream lines(std::string(text.begin(), text.end()));
    for (double seconds; lines >> seconds;) times.push_back(std::llround(seconds * 1e7));
    const REFERENCE_TIME first = times.empty() ? 0 : times[0];
    for (REFERENCE_TIME& t : times) t -= first;
    return times;
  }

  // The subpicture and video pins deliver on threads of their own, and this
  // graph runs unclocked: on a loaded machine the video ran ahead and the
  // first subpictured pictures were decoded before their unit came. The
  // sink holds the first picture (and so the decoder) until a unit covering
  // one of the file's picture times is in, or 30 s passed.
  static void HoldFirstPictureUntilASubpictureIsIn(const std::string& name, Sink* sink, CSubpicInputPin* pin) {
    const std::vector<REFERENCE_TIME> offsets = PictureTimes(name);
    sink->onSample = [sink, pin, offsets](size_t index) {
      if (index != 0) return;
      REFERENCE_TIME first;
      {
        CAutoLock lock(sink);
        first = sink->samples[0].start;
      }
      for (int waited = 0; waited < 30000; waited += 10) {
        for (REFERENCE_TIME offset : offsets)
          if (pin->HasAnythingToRender(first + offset)) return;
        Sleep(10);
      }
    };
  }

  // Every picture of FILE against ffmpeg's (FILE.yuv, FILE.times): count,
  // times from the first one's, PSNR floor.
  void Compare(const Result& r, const std::string& file, int w, int h, double floor) {
    ASSERT_FIXTURE(kLibrary, file + ".yuv");
    ASSERT_FIXTURE(kLibrary, file + ".times");
    const std::vector<BYTE> ref = ReadFixture(file + ".yuv");
    const std::vector<REFERENCE_TIME> want = PictureTimes(file);
    std::vector<REFERENCE_TIME> got;
    const size_t size = size_t(w) * h * 3 / 2;
    EXPECT_EQ(r.event, EC_COMPLETE);
    ASSERT_EQ(r.samples.size(), ref.size() / size);
    std::string low;
    for (size_t i = 0; i < r.samples.size(); ++i) {
      const Sink::Sample& s = r.samples[i];
      const int pitch = int(s.data.size() * 2 / 3 / size_t(h));
      const std::vector<BYTE> picture = Crop(s.data, w, h, pitch, h, false);
      const double psnr = Psnr(picture.data(), ref.data() + i * size, size);
      if (psnr < floor) low += " " + std::to_string(i) + ": " + std::to_string(psnr);
      got.push_back(s.start - r.samples[0].start);
    }
    EXPECT_EQ(low, "") << "pictures under " << floor << " dB";
    EXPECT_EQ(got, want) << "times from the first picture's";
  }
};

}  // namespace

TEST_F(SplitterGraphTest, ContainersThroughTheSplitterDecodeAsFfmpegDoes) {
  const auto matroska = []() -> CBaseSplitterFilter* {
    HRESULT hr = S_OK;
    return new CMatroskaSplitterFilter(nullptr, &hr);
  };
  struct Case {
    const char* file;
    int w, h;
    std::function<CBaseSplitterFilter*()> splitter;
  } cases[] = {{"m1_ipb.mpg", 352, 288, {}},
               {"m2_open.vob", 352, 288, {}},
               {"m2_open.mkv", 352, 288, matroska},
               {"m2_tff.dvd.vob", 720, 576, {}},
               {"m2_bskip.ts", 720, 576, {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    ASSERT_FIXTURE(kLibrary, c.file);
    const Result r = PlayFile(c.file, [](CMpeg2DecFilter* d) { d->SetDeinterlaceMethod(1); }, false, c.splitter);
    Compare(r, c.file, c.w, c.h, 60.0);
  }
}

// DVD subpictures muxed by spumux and encoded again by ffmpeg, through the
// splitter's subpicture pin: every picture within 35 dB of ffmpeg's decoding
// with ffmpeg's overlay of its own decoding of the units (the two blend
// differently: contrast steps of 1/16 against alpha), the palette given as
// a DVD navigator would, the RGB colours in studio-range YCbCr.
TEST_F(SplitterGraphTest, DvdSubpicturesInVobsLieOverThePicturesAsFfmpegLaysThem) {
  ASSERT_FIXTURE(kLibrary, "subpicture.palette");
  const std::vector<BYTE> text = ReadFixture("subpicture.palette");
  BYTE palette[16][4] = {};  // reserved, Y, Cr, Cb
  std::istringstream colours(std::string(text.begin(), text.end()));
  int n = 0;
  for (std::string rgb; n < 16 && std::getline(colours, rgb, ',');) {
    const long v = std::stol(rgb, nullptr, 16);
    const double r = (v >> 16) & 255, g = (v >> 8) & 255, b = v & 255;
    palette[n][1] = BYTE(std::lround(16 + (65.481 * r + 128.553 * g + 24.966 * b) / 255));
    palette[n][2] = BYTE(std::lround(128 + (112.0 * r - 93.786 * g - 18.214 * b) / 255));   // Cr
    palette[n][3] = BYTE(std::lround(128 + (-37.797 * r - 74.203 * g + 112.0 * b) / 255));  // Cb
    ++n;
  }
  ASSERT_EQ(n, 16) << "sixteen colours";
  for (const char* file : {"spumux.vob", "dvdsub.vob"}) {
    SCOPED_TRACE(file);
    ASSERT_FIXTURE(kLibrary, file);
    const Result r = PlayFile(
        file,
        [&](CMpeg2DecFilter* d) {
          d->SetDeinterlaceMethod(1);
          SetSubpicProperty(d, 0, palette, sizeof palette);
        },
        true);
    Compare(r, file, 720, 576, 35.0);
  }
}
