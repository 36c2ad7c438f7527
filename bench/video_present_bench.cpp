// Frames per second at 1920 x 1080: the movie player's presenter
// (PresentBitmap of a 32-bit top-down bitmap, Paint alone, and Paint(false),
// which only presents the back buffer again) beside the
// system's VMR-9 in windowed mode showing the same frames from a push source
// in the same program, with no reference clock so that neither side waits
// for presentation times. Rounds alternate; the load average is printed,
// and each side's best and median rounds last. VMR-9's rate is counted from
// its second frame on, as the presenter's surfaces are made before its
// timing. A third argument runs one side alone (for a profiler): "present"
// (PresentBitmap only), "presenter" (its three measures) or "vmr9"; "both"
// runs both. The frames are shown at half size, or with a fourth argument
// "full" at their own size, unscaled (the harness's 1280 x 1024 screen
// clips what lies past its edge; both sides draw the same window).
//   video_present_bench.exe [seconds per round] [rounds] [side] [full]
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "dshow/baseclasses.h"
#include "presenter_factory.h"

namespace {

constexpr int kWidth = 1920, kHeight = 1080;
int g_shownWidth = kWidth / 2, g_shownHeight = kHeight / 2;

// Four coloured quarters and a moving bar, so frames differ.
void DrawFrame(uint8_t* bits, int pitch, int n) {
  for (int y = 0; y < kHeight; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(bits + ptrdiff_t(y) * pitch);
    for (int x = 0; x < kWidth; ++x) {
      uint32_t c = y < kHeight / 2 ? (x < kWidth / 2 ? 0xFF0000 : 0x00FF00) : (x < kWidth / 2 ? 0x0000FF : 0xFFFFFF);
      if ((x - n * 8) % kWidth < 32 && x >= n * 8 % kWidth) c = 0x808080;
      row[x] = c;
    }
  }
}

class FrameStream : public CSourceStream {
 public:
  FrameStream(HRESULT* hr, CSource* filter) : CSourceStream(NAME("Bench frames"), hr, filter, L"Out") {
    frame_.resize(size_t(kWidth) * kHeight * 4);
    DrawFrame(frame_.data(), kWidth * 4, 0);
  }
  HRESULT GetMediaType(CMediaType* pmt) override {
    VIDEOINFOHEADER vih = {};
    vih.AvgTimePerFrame = 400000;
    vih.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    vih.bmiHeader.biWidth = kWidth;
    vih.bmiHeader.biHeight = kHeight;
    vih.bmiHeader.biPlanes = 1;
    vih.bmiHeader.biBitCount = 32;
    vih.bmiHeader.biCompression = BI_RGB;
    vih.bmiHeader.biSizeImage = kWidth * kHeight * 4;
    pmt->InitMediaType();
    pmt->SetType(&MEDIATYPE_Video);
    pmt->SetSubtype(&MEDIASUBTYPE_RGB32);
    pmt->SetFormatType(&FORMAT_VideoInfo);
    pmt->SetFormat(reinterpret_cast<BYTE*>(&vih), sizeof(vih));
    pmt->SetSampleSize(vih.bmiHeader.biSizeImage);
    return S_OK;
  }
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override {
    request->cBuffers = 2;
    request->cbBuffer = kWidth * kHeight * 4;
    ALLOCATOR_PROPERTIES actual;
    HRESULT hr = allocator->SetProperties(request, &actual);
    return FAILED(hr) ? hr : actual.cbBuffer < request->cbBuffer ? E_FAIL : S_OK;
  }
  HRESULT FillBuffer(IMediaSample* sample) override {
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    const LONG size = sample->GetSize();
    memcpy(data, frame_.data(), std::min<size_t>(size, frame_.size()));
    sample->SetActualDataLength(size);
    REFERENCE_TIME start = REFERENCE_TIME(delivered) * 400000, stop = start + 400000;
    sample->SetTime(&start, &stop);
    sample->SetSyncPoint(TRUE);
    InterlockedIncrement(&delivered);
    return S_OK;
  }
  volatile LONG delivered = 0;

 private:
  std::vector<uint8_t> frame_;
};

class FrameSource : public CSource {
 public:
  explicit FrameSource(HRESULT* hr) : CSource(NAME("Bench source"), nullptr, GUID_NULL, hr) {
    stream = new FrameStream(hr, this);
  }
  FrameStream* stream;
};

double Now() {
  LARGE_INTEGER f, c;
  QueryPerformanceFrequency(&f);
  QueryPerformanceCounter(&c);
  return double(c.QuadPart) / double(f.QuadPart);
}

// Processor time of the whole process (every thread: ours, Direct3D's
// command thread, the rasterizer's), in milliseconds. Per frame it is a
// steadier figure than the rate on a loaded machine, and it shows work that
// moved between threads.
double CpuMs() {
  FILETIME created, exited, kernel, user;
  if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) return 0;
  auto ms = [](const FILETIME& t) { return double((uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 1e4; };
  return ms(kernel) + ms(user);
}

void Pump() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
}

HWND MakeWindow() {
  WNDCLASSW wc{};
  wc.lpfnWndProc = DefWindowProcW;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"QmVideoBench";
  RegisterClassW(&wc);
  return CreateWindowExW(0, L"QmVideoBench", L"bench", WS_POPUP | WS_VISIBLE, 0, 0, g_shownWidth, g_shownHeight, nullptr, nullptr,
                         wc.hInstance, nullptr);
}

// Frames per second of PresentBitmap (copy and paint), of Paint alone and of
// Paint(false) (the Present alone: what a paint costs beyond its stretch).
bool MeasurePresenter(HWND window, double seconds, bool paints, double* presentFps, double* presentCpu,
                      double* paintFps, double* representFps) {
  ISubPicAllocatorPresenter* ap = nullptr;
  if (FAILED(CreateAllocatorPresenter9(CLSID_QT9AllocatorPresenter, window, &ap))) return false;
  IQTVideoSurface* surface = nullptr;
  ap->QueryInterface(IID_IQTVideoSurface, reinterpret_cast<void**>(&surface));
  std::vector<uint8_t> frame(size_t(kWidth) * kHeight * 4), bits(frame.size());
  DrawFrame(frame.data(), kWidth * 4, 0);
  BITMAP bm{0, kWidth, -kHeight, kWidth * 4, 1, 32, bits.data()};
  surface->PrepareSurfaces(&bm);
  ap->SetWindowAndVideoRects({0, 0, g_shownWidth, g_shownHeight}, {0, 0, g_shownWidth, g_shownHeight});
  int n = 0;
  double start = Now();
  const double cpu = CpuMs();
  while (Now() - start < seconds) {
    // The player's frame reaches its bitmap as the source's reaches a sample.
    memcpy(bits.data(), frame.data(), frame.size());
    surface->PresentBitmap(&bm);
    Pump();
    ++n;
  }
  *presentFps = n / (Now() - start);
  *presentCpu = n ? (CpuMs() - cpu) / n : 0;
  n = 0;
  start = Now();
  while (paints && Now() - start < seconds) {
    ap->Paint(true);
    Pump();
    ++n;
  }
  *paintFps = n / (Now() - start);
  n = 0;
  start = Now();
  while (paints && Now() - start < seconds) {
    ap->Paint(false);
    Pump();
    ++n;
  }
  *representFps = n / (Now() - start);
  surface->Release();
  ap->Release();
  return true;
}

// Frames per second the VMR-9 takes from a source when nothing paces it.
bool MeasureVmr9(HWND window, double seconds, double* fps, double* cpuPerFrame) {
  IGraphBuilder* graph = nullptr;
  if (FAILED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                              reinterpret_cast<void**>(&graph))))
    return false;
  HRESULT hr = S_OK;
  auto* source = new FrameSource(&hr);
  source->NonDelegatingAddRef();
  IBaseFilter* vmr = nullptr;
  CoCreateInstance(CLSID_VideoMixingRenderer9, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                   reinterpret_cast<void**>(&vmr));
  bool ok = vmr && SUCCEEDED(graph->AddFilter(source, L"source")) && SUCCEEDED(graph->AddFilter(vmr, L"VMR-9"));
  IPin *out = nullptr, *in = nullptr;
  IEnumPins* pins = nullptr;
  if (ok) {
    source->GetPin(0)->QueryInterface(IID_IPin, reinterpret_cast<void**>(&out));
    vmr->EnumPins(&pins);
    pins->Next(1, &in, nullptr);
    pins->Release();
    ok = SUCCEEDED(graph->ConnectDirect(out, in, nullptr));
  }
  IVideoWindow* videoWindow = nullptr;
  IMediaFilter* mediaFilter = nullptr;
  IMediaControl* control = nullptr;
  if (ok) {
    graph->QueryInterface(IID_IVideoWindow, reinterpret_cast<void**>(&videoWindow));
    videoWindow->put_Owner(OAHWND(window));
    videoWindow->put_WindowStyle(WS_CHILD | WS_CLIPSIBLINGS);
    videoWindow->SetWindowPosition(0, 0, g_shownWidth, g_shownHeight);
    graph->QueryInterface(IID_IMediaFilter, reinterpret_cast<void**>(&mediaFilter));
    mediaFilter->SetSyncSource(nullptr);
    graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control));
    control->Run();
    // The renderer sets itself up (its device, its window) on the first
    // frames: the count starts once two have gone through, or after 20 s.
    const double setup = Now();
    while (source->stream->delivered < 2 && Now() - setup < 20) {
      Pump();
      Sleep(10);
    }
    const LONG first = source->stream->delivered;
    const double start = Now(), cpu = CpuMs();
    while (Now() - start < seconds) {
      Pump();
      Sleep(10);
    }
    const LONG frames = source->stream->delivered - first;
    *fps = frames / (Now() - start);
    *cpuPerFrame = frames > 0 ? (CpuMs() - cpu) / frames : 0;
    control->Stop();
  }
  if (control) control->Release();
  if (mediaFilter) mediaFilter->Release();
  if (videoWindow) {
    videoWindow->put_Visible(0);
    videoWindow->put_Owner(0);
    videoWindow->Release();
  }
  if (in) in->Release();
  if (out) out->Release();
  if (vmr) {
    graph->RemoveFilter(vmr);
    vmr->Release();
  }
  graph->RemoveFilter(source);
  source->NonDelegatingRelease();
  graph->Release();
  return ok;
}

double LoadAverage() {
  FILE* f = fopen("Z:\\proc\\loadavg", "r");
  double load = -1;
  if (f) {
    if (fscanf(f, "%lf", &load) != 1) load = -1;
    fclose(f);
  }
  return load;
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? atof(argv[1]) : 3.0;
  const int rounds = argc > 2 ? atoi(argv[2]) : 3;
  const char* side = argc > 3 ? argv[3] : "both";
  const bool presenterSide = strcmp(side, "vmr9") != 0, withPaints = strcmp(side, "present") != 0;
  const bool vmr9Side = strcmp(side, "both") == 0 || strcmp(side, "vmr9") == 0;
  if (argc > 4 && strcmp(argv[4], "full") == 0) g_shownWidth = kWidth, g_shownHeight = kHeight;
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  HWND window = MakeWindow();
  Pump();
  std::vector<double> presents, presentCpus, paints, represents, vmr9s, vmr9Cpus;
  printf("shown at %d x %d\n", g_shownWidth, g_shownHeight);
  printf("round  PresentBitmap fps  cpu ms/frame  Paint fps  Paint(false) fps  VMR-9 fps  cpu ms/frame  ratio  load\n");
  for (int round = 1; round <= rounds; ++round) {
    double present = 0, presentCpu = 0, paint = 0, represent = 0, vmr9 = 0, vmr9Cpu = 0;
    const bool ours =
        !presenterSide || MeasurePresenter(window, seconds, withPaints, &present, &presentCpu, &paint, &represent);
    const bool theirs = !vmr9Side || MeasureVmr9(window, seconds, &vmr9, &vmr9Cpu);
    printf("%5d  %17.1f  %12.2f  %9.1f  %16.1f  %9.1f  %12.2f  %5.2fx  %.1f%s\n", round, present, presentCpu, paint,
           represent, vmr9, vmr9Cpu, vmr9 > 0 ? present / vmr9 : 0.0, LoadAverage(),
           ours && theirs ? "" : "  (a side failed)");
    fflush(stdout);
    presents.push_back(present);
    presentCpus.push_back(presentCpu);
    paints.push_back(paint);
    represents.push_back(represent);
    vmr9s.push_back(vmr9);
    vmr9Cpus.push_back(vmr9Cpu);
  }
  // Best is the highest rate and the least processor time.
  auto best = [](std::vector<double> v) { return v.empty() ? 0.0 : *std::max_element(v.begin(), v.end()); };
  auto least = [](std::vector<double> v) { return v.empty() ? 0.0 : *std::min_element(v.begin(), v.end()); };
  auto median = [](std::vector<double> v) {
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
  };
  printf(" best  %17.1f  %12.2f  %9.1f  %16.1f  %9.1f  %12.2f  %5.2fx\n", best(presents), least(presentCpus),
         best(paints), best(represents), best(vmr9s), least(vmr9Cpus),
         best(vmr9s) > 0 ? best(presents) / best(vmr9s) : 0.0);
  printf("median %17.1f  %12.2f  %9.1f  %16.1f  %9.1f  %12.2f  %5.2fx\n", median(presents), median(presentCpus),
         median(paints), median(represents), median(vmr9s), median(vmr9Cpus),
         median(vmr9s) > 0 ? median(presents) / median(vmr9s) : 0.0);
  DestroyWindow(window);
  CoUninitialize();
  return 0;
}
