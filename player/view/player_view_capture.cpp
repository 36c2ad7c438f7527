// Frame capture: the shown frame read from the renderer or the presenter as
// a packed DIB, turned into an image, saved by command 522, and the video
// thumbnailer's walk over a file (open paused, try fifths of the duration,
// keep the first frame whose middle row is not one colour).
#include <cstdlib>
#include <new>
#include <vector>

#include <d3d9.h>
#include <strmif.h>
#include <vmr9.h>

#include "imaging/bmp_codec.h"
#include "imaging/image.h"
#include "frame_capture.h"
#include "frame_dib.h"
#include "dynload/run_time_functions.h"
#include "dshow/mediatype.h"
#include "player_view.h"
#include "storage/ndb_stream.h"

namespace {

FrameSaver g_frameSaver = nullptr;

// The frame of a seek is in the renderer once a paused graph's state has
// settled; a graph that never settles within the bound gives no frame.
bool WaitForSettledGraph(IMediaControl* control, DWORD boundMs) {
  OAFilterState state = State_Stopped;
  return control && control->GetState(boundMs, &state) == S_OK;
}
FrameWait g_frameWait = &WaitForSettledGraph;

bool IsWindowlessVmr(IBaseFilter* filter) {
  CComPtr<IVMRFilterConfig> config7;
  DWORD mode = 0;
  if (SUCCEEDED(filter->QueryInterface(IID_IVMRFilterConfig, reinterpret_cast<void**>(&config7))) &&
      SUCCEEDED(config7->GetRenderingMode(&mode)) && mode == VMRMode_Windowless) {
    return true;
  }
  CComPtr<IVMRFilterConfig9> config9;
  return SUCCEEDED(filter->QueryInterface(IID_IVMRFilterConfig9, reinterpret_cast<void**>(&config9))) &&
         SUCCEEDED(config9->GetRenderingMode(&mode)) && mode == VMR9Mode_Windowless;
}

bool IsVmr(IBaseFilter* filter) {
  for (const IID* iid : {&IID_IVMRFilterConfig, &IID_IVMRFilterConfig9}) {
    CComPtr<IUnknown> answer;
    if (SUCCEEDED(filter->QueryInterface(*iid, reinterpret_cast<void**>(&answer)))) return true;
  }
  return false;
}

bool IsVideoRenderer(IBaseFilter* filter) {
  CComPtr<IUnknown> answer;
  return IsVmr(filter) || SUCCEEDED(filter->QueryInterface(IID_IBasicVideo, reinterpret_cast<void**>(&answer)));
}

// Wine's mixing renderers copy their RGB32 surface with the header of the
// connection: the rows run top-down under a positive height, and a YUV
// connection's header cuts the copy to the YUV frame's size (three eighths of the
// picture). The first is turned round here; the second cannot be mended.
HRESULT MendWineVmrCopy(BYTE* dib, DWORD size) {
  if (size < sizeof(BITMAPINFOHEADER)) return E_FAIL;
  auto* header = reinterpret_cast<BITMAPINFOHEADER*>(dib);
  if (IsYuvDib(*header)) return E_FAIL;
  if (header->biHeight > 0) header->biHeight = -header->biHeight;
  return S_OK;
}

template <class F>
void ForEachGraphFilter(IFilterGraph* graph, F f) {
  CComPtr<IEnumFilters> filters;
  if (!graph || FAILED(graph->EnumFilters(&filters))) return;
  for (CComPtr<IBaseFilter> filter; filters->Next(1, &filter, nullptr) == S_OK; filter.Release()) f(filter.p);
}

bool HasVmr(IFilterGraph* graph) {
  bool found = false;
  ForEachGraphFilter(graph, [&found](IBaseFilter* f) { found = found || IsVmr(f); });
  return found;
}

bool HasWindowlessRenderer(IFilterGraph* graph) {
  bool found = false;
  ForEachGraphFilter(graph, [&found](IBaseFilter* f) { found = found || IsWindowlessVmr(f); });
  return found;
}

// Wine's renderers answer the size query (no buffer) with E_POINTER: the
// size is then bounded from the video size, as the largest frame the
// renderer can hold (info header, three masks or a 256-colour table, 32-bit
// rows); the copy fills the front of it.
HRESULT FrameBufferBound(IBasicVideo* video, long* size) {
  long width = 0, height = 0;
  HRESULT hr = video->GetVideoSize(&width, &height);
  if (FAILED(hr)) return hr;
  const uint64_t rows = uint64_t(std::labs(height)) * ((uint64_t(width) * 32 + 31) / 32 * 4);
  const uint64_t bound = sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD) + rows;
  if (width <= 0 || height == 0 || bound > uint64_t(kMaxPixelBytes)) return E_FAIL;
  *size = static_cast<long>(bound);
  return S_OK;
}

// True when the middle row of a 24 or 32-bit frame holds more than one colour.
bool MiddleRowVaries(const CImage* image) {
  if (image->IsEmpty() || image->width < 1 || image->height < 1) return false;
  const int step = image->bitsPerPixel / 8;
  if (step < 3) return true;  // not a colour frame the renderers give; keep it
  const uint8_t* row = image->GetScanLine(image->height / 2, true);
  for (int x = 1; x < image->width; x++) {
    const uint8_t* pixel = row + x * step;
    if (pixel[0] != row[0] || pixel[1] != row[1] || pixel[2] != row[2]) return true;
  }
  return false;
}

bool IsRgbVideo(const AM_MEDIA_TYPE& mt) {
  return mt.subtype == MEDIASUBTYPE_RGB32 || mt.subtype == MEDIASUBTYPE_ARGB32 || mt.subtype == MEDIASUBTYPE_RGB24 ||
         mt.subtype == MEDIASUBTYPE_RGB565 || mt.subtype == MEDIASUBTYPE_RGB555 || mt.subtype == MEDIASUBTYPE_RGB8;
}

// The upstream pin's RGB32 type, or false when it offers none.
bool FindRgb32Type(IPin* pin, CMediaType* found) {
  CComPtr<IEnumMediaTypes> types;
  if (FAILED(pin->EnumMediaTypes(&types))) return false;
  for (AM_MEDIA_TYPE* mt = nullptr; types->Next(1, &mt, nullptr) == S_OK; mt = nullptr) {
    const bool rgb32 = mt->majortype == MEDIATYPE_Video && mt->subtype == MEDIASUBTYPE_RGB32 &&
                       (mt->formattype == FORMAT_VideoInfo || mt->formattype == FORMAT_VideoInfo2);
    if (rgb32) found->Set(*mt);
    DeleteMediaType(mt);
    if (rgb32) return true;
  }
  return false;
}

// Wine's VMR-7 connected a second time keeps the Direct3D device of its
// first connection for the rest of the process (measured: a wined3d thread
// and its GL context per reconnection), and a GL context left at the end of
// the process has crashed Linux's part of its exit. So a renderer with one
// connected input is not reconnected: a fresh one of its class takes its
// place, connected once, in RGB32. False when that cannot be done: the old
// one is then still in the graph (perhaps disconnected).
bool ReplaceRendererInRgb(IGraphBuilder* graph, IBaseFilter* old, IPin* upstream, const CMediaType& rgb) {
  int connected = 0;
  CComPtr<IEnumPins> pins;
  if (FAILED(old->EnumPins(&pins))) return false;
  for (CComPtr<IPin> pin; pins->Next(1, &pin, nullptr) == S_OK; pin.Release()) {
    CComPtr<IPin> to;
    if (SUCCEEDED(pin->ConnectedTo(&to))) connected++;
  }
  CLSID clsid;
  CComPtr<IBaseFilter> fresh;
  if (connected != 1 || FAILED(old->GetClassID(&clsid)) ||
      FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, reinterpret_cast<void**>(&fresh)))) {
    return false;
  }
  CComPtr<IPin> in;
  CComPtr<IEnumPins> freshPins;
  if (SUCCEEDED(fresh->EnumPins(&freshPins))) {
    for (CComPtr<IPin> pin; freshPins->Next(1, &pin, nullptr) == S_OK; pin.Release()) {
      PIN_DIRECTION direction;
      if (SUCCEEDED(pin->QueryDirection(&direction)) && direction == PINDIR_INPUT) {
        in = pin;
        break;
      }
    }
  }
  FILTER_INFO info = {};
  if (!in || FAILED(old->QueryFilterInfo(&info))) return false;
  if (info.pGraph) info.pGraph->Release();
  if (FAILED(graph->AddFilter(fresh, info.achName))) return false;
  CComPtr<IPin> oldIn;
  upstream->ConnectedTo(&oldIn);
  graph->Disconnect(upstream);
  if (oldIn) graph->Disconnect(oldIn);
  if (SUCCEEDED(graph->ConnectDirect(upstream, in, &rgb))) {
    graph->RemoveFilter(old);
    return true;
  }
  // The fresh one takes no RGB32: the caller reconnects the old one.
  graph->RemoveFilter(fresh);
  return false;
}

}  // namespace

bool AskRendererForRgb(IGraphBuilder* graph) {
  bool changed = false;
  std::vector<CComPtr<IBaseFilter>> renderers;
  ForEachGraphFilter(graph, [&](IBaseFilter* filter) {
    if (IsVideoRenderer(filter)) renderers.emplace_back(filter);
  });
  for (const CComPtr<IBaseFilter>& filter : renderers) {
    CComPtr<IEnumPins> pins;
    if (FAILED(filter->EnumPins(&pins))) continue;
    for (CComPtr<IPin> in; pins->Next(1, &in, nullptr) == S_OK; in.Release()) {
      PIN_DIRECTION direction;
      CComPtr<IPin> upstream;
      CMediaType now, rgb;
      if (FAILED(in->QueryDirection(&direction)) || direction != PINDIR_INPUT || FAILED(in->ConnectedTo(&upstream)) ||
          FAILED(in->ConnectionMediaType(&now)) || now.majortype != MEDIATYPE_Video || IsRgbVideo(now) ||
          !FindRgb32Type(upstream, &rgb)) {
        continue;
      }
      if (ReplaceRendererInRgb(graph, filter, upstream, rgb)) {
        changed = true;
        break;  // the old renderer and its pins have left the graph
      }
      graph->Disconnect(upstream);
      graph->Disconnect(in);
      if (SUCCEEDED(graph->ConnectDirect(upstream, in, &rgb))) {
        changed = true;
      } else {
        graph->ConnectDirect(upstream, in, &now);
      }
    }
  }
  return changed;
}

FrameSaver SetFrameSaver(FrameSaver saver) {
  FrameSaver old = g_frameSaver;
  g_frameSaver = saver;
  return old;
}

FrameWait SetFrameWait(FrameWait wait) {
  FrameWait old = g_frameWait;
  g_frameWait = wait ? wait : &WaitForSettledGraph;
  return old;
}

bool ReadCurrentFrameDib(CVideoView& view, std::unique_ptr<BYTE[]>* buffer, DWORD* size) {
  if (!buffer || !size) return false;
  buffer->reset();
  *size = 0;
  const bool plain = !view.presenter && !HasWindowlessRenderer(view.GetGraph());
  const int began = view.QueryGraphState();
  if (view.GetLoadState() != CVideoView::Loaded || view.noVideo || (began != State_Paused && began != State_Running)) return false;
  if (began == State_Running && plain) view.mediaControl->Pause();
  HRESULT hr = E_FAIL;
  if (view.presenter) {
    DWORD needed = 0;
    hr = view.presenter->GetCurrentImage(nullptr, &needed);
    // A presenter that has not drawn a frame yet is given one by a play or
    // pause toggle.
    for (int attempt = 0; FAILED(hr) && attempt < 20; attempt++) {
      SendMessageW(view.GetHwnd(), WM_COMMAND, kCmdPlayPause, 0);
      view.QueryGraphState();
      Sleep(1);
      hr = view.presenter->GetCurrentImage(nullptr, &needed);
    }
    if (SUCCEEDED(hr)) {
      buffer->reset(new (std::nothrow) BYTE[needed]);
      hr = *buffer ? view.presenter->GetCurrentImage(buffer->get(), &needed) : E_OUTOFMEMORY;
      *size = needed;
    }
  } else if (view.basicVideo) {
    auto copy = [&] {
      long needed = 0;
      HRESULT result = view.basicVideo->GetCurrentImage(&needed, nullptr);
      if (result == E_POINTER) result = FrameBufferBound(view.basicVideo, &needed);
      if (FAILED(result)) return result;
      if (needed <= 0) return E_FAIL;
      buffer->reset(new (std::nothrow) BYTE[static_cast<size_t>(needed)]);
      if (!*buffer) return E_OUTOFMEMORY;
      result = view.basicVideo->GetCurrentImage(&needed, reinterpret_cast<long*>(buffer->get()));
      *size = static_cast<DWORD>(needed);
      return result;
    };
    hr = copy();
    const bool vmr = HasVmr(view.GetGraph());
    if (FAILED(hr) && !vmr && view.mediaSeeking && view.QueryGraphState() == State_Paused) {
      // Wine's plain renderer copies only a frame it was handed while
      // paused; one that came while the graph ran is gone. The paused graph
      // is sought to where it stands (at the end, a frame before it), which
      // hands the renderer that frame again. A graph that would not stop for
      // the seek has been closed with its media.
      constexpr LONGLONG kFrameBack = 400000;
      LONGLONG now = 0, duration = 0;
      view.mediaSeeking->GetCurrentPosition(&now);
      if (SUCCEEDED(view.mediaSeeking->GetDuration(&duration)) && duration > 0 && now > duration - kFrameBack) {
        now = duration > kFrameBack ? duration - kFrameBack : 0;
      }
      if (view.SetFilePosition(now) && g_frameWait(view.mediaControl, kThumbnailFrameBoundMs)) {
        // The settled state may come before the sought frame has.
        const DWORD start = GetTickCount();
        while (FAILED(hr = copy()) && GetTickCount() - start < kThumbnailFrameBoundMs) Sleep(10);
      }
    }
    if (SUCCEEDED(hr) && vmr && qm::dynload::HasWineVersionExport()) hr = MendWineVmrCopy(buffer->get(), *size);
  }
  if (began == State_Running && view.GetLoadState() == CVideoView::Loaded && view.QueryGraphState() != State_Running)
    view.mediaControl->Run();
  // A renderer connected to a decoder's YUV output copies the frame in that
  // layout (VMR-7 gives YV12): it is turned into RGB here.
  if (SUCCEEDED(hr) && *buffer && *size >= sizeof(BITMAPINFOHEADER) &&
      IsYuvDib(*reinterpret_cast<const BITMAPINFOHEADER*>(buffer->get()))) {
    std::unique_ptr<BYTE[]> rgb;
    DWORD rgbSize = 0;
    hr = YuvDibToRgb32(buffer->get(), *size, &rgb, &rgbSize) ? S_OK : E_FAIL;
    *buffer = std::move(rgb);
    *size = rgbSize;
  }
  if (FAILED(hr) || !*buffer) {
    buffer->reset();
    *size = 0;
    return false;
  }
  return true;
}

CImage* GrabFrameImage(CVideoView& view) {
  std::unique_ptr<BYTE[]> dib;
  DWORD size = 0;
  if (!ReadCurrentFrameDib(view, &dib, &size)) return nullptr;
  auto* image = new (std::nothrow) CImage;
  if (!image) return nullptr;
  nDB::Stream stream(dib.get(), size, size);
  BmpDecoder decoder;
  if (!decoder.DecodeStream(&stream, image, false) || image->IsEmpty()) {
    image->Release();
    return nullptr;
  }
  if (image->bitsPerPixel == 32) {
    for (int32_t y = 0; y < image->height; y++) {
      uint8_t* row = image->GetScanLine(y, true);
      for (int32_t x = 0; x < image->width; x++) row[x * 4 + 3] = 255;
    }
  }
  return image;
}

void SaveCurrentFrame(CVideoView& view) {
  CImage* image = GrabFrameImage(view);
  if (!image) return;
  if (g_frameSaver) g_frameSaver(image);
  image->Release();
}

CImage* GrabThumbnailFrame(CVideoView& view, const std::wstring& path) {
  CImage* taken = nullptr;
  try {
    view.PlayFile(path);
    view.PausePlayback();
    // Under Wine a graph stopped before its first frame has reached the
    // renderer waits 5 s for the splitter's flush; the first frame itself
    // takes about 2 s (measured on MPEG-2 clips). The pause settles first.
    if (view.GetLoadState() == CVideoView::Loaded && view.mediaControl) {
      OAFilterState state;
      view.mediaControl->GetState(kThumbnailFrameBoundMs, &state);
    }
    LONGLONG duration = 0;
    if (view.GetLoadState() == CVideoView::Loaded && view.mediaSeeking) view.mediaSeeking->GetDuration(&duration);
    const LONGLONG step = duration / 5;
    for (int i = 0; i < 5 && !taken && view.GetLoadState() == CVideoView::Loaded; i++) {
      // Seeking a paused graph leaves the old frame in Wine's renderers for a
      // while after the graph reports itself paused; a stopped graph sought
      // and paused again is paused only once the position's frame arrived.
      LONGLONG at = step * i;
      if (!view.StopGraph()) break;  // closed: the graph would not stop
      view.mediaSeeking->SetPositions(&at, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
      view.mediaControl->Pause();
      if (!g_frameWait(view.mediaControl, kThumbnailFrameBoundMs)) break;
      CImage* image = GrabFrameImage(view);
      if (!image) continue;
      if (MiddleRowVaries(image)) taken = image;
      else image->Release();
    }
    view.StopPlayback();
    view.CloseCurrentMedia();
    view.playlist.RemoveAll();
    view.seekSlider.SetPos(0);
  } catch (...) {
  }
  return taken;
}
