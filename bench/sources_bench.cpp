// sources_bench flic|flic-rgb32|ac3 RUNS FILE: the FLIC source's decoder
// (every frame in order; with -rgb32 the pin's samples from Load on, every
// frame as the RGB32 picture it delivers into a sample committed
// beforehand) or the raw DTS/AC-3 source's stream (every frame read as
// plain audio), RUNS times; prints the best time. sources-bench.sh runs it beside `ffmpeg -threads 1 -f null`
// and `ffmpeg -c copy -f null` on the same files.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <vector>

#include "dtsac3_source.h"
#include "flic_source.h"

namespace {

double Seconds(const LARGE_INTEGER& a, const LARGE_INTEGER& b) {
  LARGE_INTEGER f;
  QueryPerformanceFrequency(&f);
  return double(b.QuadPart - a.QuadPart) / f.QuadPart;
}

// Frames decoded, or -1 when the file does not open.
int DecodeFlic(const wchar_t* path) {
  flic::FlicFile f;
  if (f.Open(path) != flic::FlicFile::OpenResult::Ok) return -1;
  for (int n = 0; n < f.FrameCount(); ++n) f.GoTo(n);
  return f.FrameCount();
}

// One committed sample of `size` bytes, as the downstream allocator holds
// it before the source's worker starts: made once, outside the timing.
IMediaSample* CommittedSample(long size) {
  HRESULT hr = S_OK;
  static CMemAllocator* allocator = nullptr;
  static IMediaSample* sample = nullptr;
  if (sample) return sample;
  allocator = new CMemAllocator(L"bench", nullptr, &hr);
  allocator->NonDelegatingAddRef();
  ALLOCATOR_PROPERTIES want = {1, size, 1, 0}, got = {};
  if (FAILED(allocator->SetProperties(&want, &got)) || FAILED(allocator->Commit()) ||
      FAILED(allocator->GetBuffer(&sample, nullptr, nullptr, 0)))
    sample = nullptr;
  return sample;
}

// Frames the FLIC source's pin fills, from its Load to the last frame, into
// a sample as its worker fills them, or -1 when the file does not load.
int FillFlicSamples(const wchar_t* path, IMediaSample* sample) {
  HRESULT hr = S_OK;
  CFLICSource* source = new CFLICSource(nullptr, &hr);
  source->NonDelegatingAddRef();
  int frames = -1;
  if (sample && SUCCEEDED(source->Load(path, nullptr))) {
    auto* stream = static_cast<CFLICStream*>(source->GetPin(0));
    CMediaType mt;
    stream->GetMediaType(0, &mt);
    stream->SetMediaType(&mt);
    BYTE* buffer = nullptr;
    sample->GetPointer(&buffer);
    frames = 0;
    for (long length = sample->GetSize();
         frames < stream->File().FrameCount() && stream->FillBuffer(sample, frames, buffer, length) == S_OK;
         length = sample->GetSize())
      ++frames;
  }
  source->NonDelegatingRelease();
  return frames;
}

// The size of the FLIC's RGB32 pictures, 0 when it does not open.
long FlicSampleSize(const wchar_t* path) {
  flic::FlicFile f;
  return f.Open(path) == flic::FlicFile::OpenResult::Ok ? long(f.Width()) * f.Height() * 4 : 0;
}

int ReadAc3(const wchar_t* path) {
  HRESULT hr = S_OK;
  CDTSAC3Source* source = new CDTSAC3Source(nullptr, &hr);
  source->NonDelegatingAddRef();
  int frames = -1;
  if (SUCCEEDED(source->Load(path, nullptr))) {
    auto* stream = static_cast<CDTSAC3Stream*>(source->GetPin(0));
    CMediaType mt;
    stream->GetMediaType(0, &mt);
    stream->SetMediaType(&mt);
    std::vector<BYTE> buffer(stream->Format().frameSize + 35);
    frames = 0;
    for (long length = long(buffer.size()); stream->FillBuffer(nullptr, frames, buffer.data(), length) == S_OK;
         length = long(buffer.size()))
      ++frames;
  }
  source->NonDelegatingRelease();
  return frames;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 4) return 2;
  const bool rgb32 = wcscmp(argv[1], L"flic-rgb32") == 0;
  const bool flic = rgb32 || wcscmp(argv[1], L"flic") == 0;
  const int runs = _wtoi(argv[2]);
  IMediaSample* sample = rgb32 ? CommittedSample(FlicSampleSize(argv[3])) : nullptr;
  double best = 1e30, first = 0;
  int frames = 0;
  for (int run = 0; run < runs; ++run) {
    LARGE_INTEGER t0, t1;
    QueryPerformanceCounter(&t0);
    frames = rgb32 ? FillFlicSamples(argv[3], sample) : flic ? DecodeFlic(argv[3]) : ReadAc3(argv[3]);
    QueryPerformanceCounter(&t1);
    if (frames < 0) {
      std::fprintf(stderr, "cannot open %ls\n", argv[3]);
      return 1;
    }
    best = std::min(best, Seconds(t0, t1));
    if (run == 0) first = Seconds(t0, t1);
  }
  // The first run pays for the process's fresh memory, as ffmpeg's one run does.
  std::printf("%s: %d frames, best of %d %.3f s (first run %.3f s)\n",
              !flic ? "raw AC-3 source" : rgb32 ? "FLIC source pin (RGB32 samples)" : "FLIC source decoder", frames, runs,
              best, first);
  return 0;
}
