// The audio decoder's cost over its libraries: an elementary MPEG audio,
// AC-3, DTS or ADTS AAC file decoded by a bare loop over the library, then
// through the decoder filter in Wine's filter graph (4 KiB samples in, or
// one raw AAC frame a sample as the splitters deliver AAC; 16-bit PCM out
// to the null renderer, no clock). mpadec-bench.sh runs it beside
// `ffmpeg -threads 1 -f null`.
//   mpadec_bench RUNS KIND FILE     KIND: mpeg, ac3, dts or aac
#include <windows.h>
#include <uuids.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

extern "C" {
#include <a52.h>
#include <dca.h>
#include <mad.h>
#include <neaacdec.h>
}

#include "dshow/baseclasses.h"
#include "graph_util.h"
#include "mpadec_filter.h"

namespace {

using Clock = std::chrono::steady_clock;

// The process's processor time (user and kernel) in seconds: beside the
// wall clock, what a loaded machine does not inflate.
double CpuSeconds() {
  FILETIME created, exited, kernel, user;
  GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
  auto seconds = [](const FILETIME& t) { return (uint64_t(t.dwHighDateTime) << 32 | t.dwLowDateTime) / 1e7; };
  return seconds(kernel) + seconds(user);
}

std::vector<BYTE> ReadAll(const wchar_t* path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<BYTE>(std::istreambuf_iterator<char>(in), {});
}

// Samples decoded; the loops touch every output value so nothing is elided.
// Where each input sample comes from: 4 KiB pieces of a byte stream, or
// the raw frames of an ADTS stream (headers dropped).
struct Piece {
  size_t at, size;
};

std::vector<Piece> Pieces(const std::vector<BYTE>& data, const std::string& kind) {
  std::vector<Piece> pieces;
  if (kind != "aac") {
    for (size_t at = 0; at < data.size(); at += 4096) pieces.push_back({at, std::min<size_t>(4096, data.size() - at)});
    return pieces;
  }
  for (size_t p = 0; p + 7 <= data.size();) {
    if (data[p] != 0xFF || (data[p + 1] & 0xF6) != 0xF0) {
      ++p;
      continue;
    }
    const size_t length = size_t(data[p + 3] & 3) << 11 | size_t(data[p + 4]) << 3 | data[p + 5] >> 5;
    const size_t header = data[p + 1] & 1 ? 7 : 9;
    if (length <= header || p + length > data.size()) break;
    pieces.push_back({p + header, length - header});
    p += length;
  }
  return pieces;
}

// The two-byte audio specific configuration of the first ADTS header.
std::vector<BYTE> AacConfig(const std::vector<BYTE>& data) {
  if (data.size() < 7) return {0x11, 0x90};
  const int object = (data[2] >> 6) + 1, rate = (data[2] >> 2) & 15, channels = (data[2] & 1) << 2 | data[3] >> 6;
  return {BYTE(object << 3 | rate >> 1), BYTE((rate & 1) << 7 | channels << 3)};
}

double BareAac(const std::vector<BYTE>& data, long* frames) {
  NeAACDecHandle decoder = NeAACDecOpen();
  NeAACDecConfigurationPtr config = NeAACDecGetCurrentConfiguration(decoder);
  config->outputFormat = FAAD_FMT_FLOAT;
  NeAACDecSetConfiguration(decoder, config);
  std::vector<BYTE> asc = AacConfig(data);
  unsigned long rate = 0;
  unsigned char channels = 0;
  NeAACDecInit2(decoder, asc.data(), (unsigned long)asc.size(), &rate, &channels);
  double sum = 0;
  for (const Piece& p : Pieces(data, "aac")) {
    NeAACDecFrameInfo info = {};
    const auto* samples = static_cast<const float*>(
        NeAACDecDecode(decoder, &info, const_cast<BYTE*>(data.data() + p.at), (unsigned long)p.size));
    if (samples && info.channels) sum += samples[0], *frames += long(info.samples / info.channels);
  }
  NeAACDecClose(decoder);
  return sum;
}

double BareMpeg(const std::vector<BYTE>& data, long* frames) {
  std::vector<BYTE> padded(data);
  padded.resize(data.size() + MAD_BUFFER_GUARD);
  mad_stream stream;
  mad_frame frame;
  mad_synth synth;
  mad_stream_init(&stream);
  mad_frame_init(&frame);
  mad_synth_init(&synth);
  mad_stream_buffer(&stream, padded.data(), padded.size());
  double sum = 0;
  for (;;) {
    if (mad_frame_decode(&frame, &stream) == -1) {
      if (stream.error == MAD_ERROR_BUFLEN || !MAD_RECOVERABLE(stream.error)) break;
      continue;
    }
    mad_synth_frame(&synth, &frame);
    *frames += synth.pcm.length;
    sum += synth.pcm.samples[0][0];
  }
  mad_frame_finish(&frame);
  mad_stream_finish(&stream);
  return sum;
}

double BareAc3(const std::vector<BYTE>& data, long* frames) {
  a52_state_t* state = a52_init(0);
  double sum = 0;
  for (size_t p = 0; p + 7 <= data.size();) {
    int flags, rate, bitRate;
    const int size = a52_syncinfo(const_cast<BYTE*>(data.data() + p), &flags, &rate, &bitRate);
    if (size <= 0) {
      ++p;
      continue;
    }
    if (p + size_t(size) > data.size()) break;
    flags = A52_STEREO | A52_ADJUST_LEVEL;
    sample_t level = 1;
    if (a52_frame(state, const_cast<BYTE*>(data.data() + p), &flags, &level, 0) == 0)
      for (int b = 0; b < 6 && a52_block(state) == 0; ++b) sum += a52_samples(state)[0], *frames += 256;
    p += size_t(size);
  }
  a52_free(state);
  return sum;
}

double BareDts(const std::vector<BYTE>& data, long* frames) {
  dca_state_t* state = dca_init(0);
  double sum = 0;
  for (size_t p = 0; p + 14 <= data.size();) {
    int flags, rate, bitRate, length;
    const int size = dca_syncinfo(state, const_cast<BYTE*>(data.data() + p), &flags, &rate, &bitRate, &length);
    if (size <= 0) {
      ++p;
      continue;
    }
    if (p + size_t(size) > data.size()) break;
    flags = DCA_STEREO | DCA_ADJUST_LEVEL;
    level_t level = 1;
    if (dca_frame(state, const_cast<BYTE*>(data.data() + p), &flags, &level, 0) == 0)
      for (int b = 0; b < dca_blocks_num(state) && dca_block(state) == 0; ++b) sum += dca_samples(state)[0], *frames += 256;
    p += size_t(size);
  }
  dca_free(state);
  return sum;
}

class FileStream : public CSourceStream {
 public:
  FileStream(CSource* filter, HRESULT* phr, const std::vector<BYTE>* data, std::vector<Piece> pieces, CMediaType type)
      : CSourceStream(NAME("file"), phr, filter, L"Out"), data_(data), pieces_(std::move(pieces)), type_(std::move(type)) {}
  HRESULT GetMediaType(CMediaType* pmt) override {
    *pmt = type_;
    return S_OK;
  }
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override {
    size_t largest = 1;
    for (const Piece& p : pieces_) largest = std::max(largest, p.size);
    request->cBuffers = 4;
    request->cbBuffer = long(largest);
    ALLOCATOR_PROPERTIES actual;
    return allocator->SetProperties(request, &actual);
  }
  HRESULT OnThreadCreate() override {
    next_ = 0;
    return S_OK;
  }
  HRESULT FillBuffer(IMediaSample* sample) override {
    if (next_ >= pieces_.size()) return S_FALSE;
    const Piece& piece = pieces_[next_];
    BYTE* p = nullptr;
    sample->GetPointer(&p);
    std::memcpy(p, data_->data() + piece.at, piece.size);
    sample->SetActualDataLength(long(piece.size));
    if (next_ == 0) {
      REFERENCE_TIME start = 0, stop = 1;
      sample->SetTime(&start, &stop);
    } else {
      sample->SetTime(nullptr, nullptr);
    }
    ++next_;
    return S_OK;
  }

 private:
  const std::vector<BYTE>* data_;
  std::vector<Piece> pieces_;
  CMediaType type_;
  size_t next_ = 0;
};

class FileSource : public CSource {
 public:
  FileSource(const std::vector<BYTE>* data, std::vector<Piece> pieces, CMediaType type)
      : CSource(NAME("file source"), nullptr, GUID_NULL) {
    HRESULT hr = S_OK;
    new FileStream(this, &hr, data, std::move(pieces), std::move(type));
  }
};

CMediaType InputType(const std::string& kind, const std::vector<BYTE>& data) {
  CMediaType mt;
  mt.InitMediaType();
  mt.SetType(&MEDIATYPE_Audio);
  WAVEFORMATEX wf = {};
  wf.nChannels = 2;
  wf.nSamplesPerSec = 48000;
  if (kind == "mpeg") {
    // The first frame header's rate and mode.
    for (size_t i = 0; i + 4 <= data.size(); ++i)
      if (data[i] == 0xFF && (data[i + 1] & 0xE0) == 0xE0 && (data[i + 2] >> 4) != 15 && ((data[i + 2] >> 2) & 3) != 3) {
        static const DWORD rates[3] = {44100, 48000, 32000};
        const int version = (data[i + 1] >> 3) & 3;  // 3: MPEG-1, 2: MPEG-2, 0: MPEG-2.5
        wf.nSamplesPerSec = rates[(data[i + 2] >> 2) & 3] >> (version == 3 ? 0 : version == 2 ? 1 : 2);
        wf.nChannels = (data[i + 3] >> 6) == 3 ? 1 : 2;
        break;
      }
    mt.SetSubtype(&MEDIASUBTYPE_MPEG2_AUDIO);
  } else if (kind == "ac3") {
    mt.SetSubtype(&MEDIASUBTYPE_DOLBY_AC3);
  } else if (kind == "aac") {
    const GUID aac = WaveSubtype(0x00FF);
    mt.SetSubtype(&aac);
  } else {
    mt.SetSubtype(&MEDIASUBTYPE_DTS);
  }
  mt.SetFormatType(&FORMAT_WaveFormatEx);
  std::vector<BYTE> format(sizeof wf);
  if (kind == "aac") {
    const std::vector<BYTE> asc = AacConfig(data);
    wf.cbSize = WORD(asc.size());
    format.insert(format.end(), asc.begin(), asc.end());
  }
  std::memcpy(format.data(), &wf, sizeof wf);
  mt.SetFormat(format.data(), ULONG(format.size()));
  return mt;
}

double ThroughFilter(const std::vector<BYTE>& data, const std::string& kind) {
  dshowtest::AggregatedGraph graph;
  auto* source = new FileSource(&data, Pieces(data, kind), InputType(kind, data));
  source->AddRef();
  HRESULT hr = S_OK;
  auto* decoder = new CMpaDecFilter(nullptr, &hr);
  decoder->AddRef();
  IBaseFilter* sink = dshowtest::CreateNullRenderer();
  graph.builder()->AddFilter(source, L"Source");
  graph.builder()->AddFilter(decoder, L"Decoder");
  graph.builder()->AddFilter(sink, L"Sink");
  IMediaFilter* mf = graph.Get<IMediaFilter>(IID_IMediaFilter);
  mf->SetSyncSource(nullptr);  // as fast as decoding goes
  mf->Release();
  graph.builder()->ConnectDirect(source->GetPin(0), decoder->GetPin(0), nullptr);
  IPin* in = dshowtest::FindPin(sink, PINDIR_INPUT);
  graph.builder()->ConnectDirect(decoder->GetPin(1), in, nullptr);
  in->Release();
  const auto t0 = Clock::now();
  HRESULT wait;
  const long event = graph.RunToCompletion(600000, &wait);
  const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  if (event != EC_COMPLETE) std::printf("filter run ended with event %ld\n", event);
  for (IBaseFilter* f : {static_cast<IBaseFilter*>(source), static_cast<IBaseFilter*>(decoder), sink}) {
    graph.builder()->RemoveFilter(f);
    f->Release();
  }
  return seconds;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 4) {
    std::printf("usage: mpadec_bench RUNS mpeg|ac3|dts|aac FILE\n");
    return 2;
  }
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  const int runs = std::max(1, _wtoi(argv[1]));
  const std::wstring wkind = argv[2];
  const std::string kind(wkind.begin(), wkind.end());
  const std::vector<BYTE> data = ReadAll(argv[3]);
  double bare = 1e9, filter = 1e9, bareCpu = 1e9, filterCpu = 1e9, sink = 0;
  long frames = 0;
  for (int r = 0; r < runs; ++r) {
    frames = 0;
    const auto t0 = Clock::now();
    const double c0 = CpuSeconds();
    sink += kind == "mpeg"  ? BareMpeg(data, &frames)
            : kind == "ac3" ? BareAc3(data, &frames)
            : kind == "aac" ? BareAac(data, &frames)
                            : BareDts(data, &frames);
    bare = std::min(bare, std::chrono::duration<double>(Clock::now() - t0).count());
    const double c1 = CpuSeconds();
    bareCpu = std::min(bareCpu, c1 - c0);
    filter = std::min(filter, ThroughFilter(data, kind));
    filterCpu = std::min(filterCpu, CpuSeconds() - c1);
  }
  std::printf("%s: %ld samples a channel; bare library loop best of %d %.3f s, through the filter %.3f s, "
              "filter/bare %.3f; processor time %.3f s and %.3f s, filter/bare %.3f (%g)\n",
              kind.c_str(), frames, runs, bare, filter, filter / bare, bareCpu, filterCpu, filterCpu / bareCpu,
              sink * 0);
  CoUninitialize();
  return 0;
}
