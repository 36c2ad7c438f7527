/*
 * Takes uncompressed RGB samples from upstream, holds each until its time on the reference clock
 * and hands it to the presenter as a top-down bitmap. The input pin forwards samples, flushes and
 * the end of the stream to the filter, where a sample passes through OnReceive, Schedule and Show.
 * State changes and flushes set flags under m_lock and signal m_wake, which makes a waiting
 * Schedule or GetState look again. m_paintLock separately guards the layout and the surface calls,
 * and SetLayout must have prepared the surfaces before Show can paint.
 */
#include "presenter_renderer.h"

#include <dvdmedia.h>
#include <evcode.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>

class CPresenterRenderer::CInputPin : public CBaseInputPin {
 public:
  CInputPin(CPresenterRenderer* filter, HRESULT* phr)
      : CBaseInputPin(NAME("CPresenterRenderer input"), filter, &filter->m_filterLock, phr, L"Input"),
        m_renderer(filter) {}

  HRESULT CheckMediaType(const CMediaType* mt) override {
    Layout layout;
    return mt && LayoutOf(*mt, layout) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
  }
  HRESULT SetMediaType(const CMediaType* mt) override {
    HRESULT hr = CBaseInputPin::SetMediaType(mt);
    return FAILED(hr) ? hr : m_renderer->SetLayout(*mt);
  }
  STDMETHODIMP Receive(IMediaSample* sample) override {
    // The base call fills the sample properties that OnReceive reads. It returns S_FALSE during a
    // flush, and such a result goes back upstream without scheduling the sample.
    HRESULT hr = CBaseInputPin::Receive(sample);
    if (hr != S_OK) return hr;
    return m_renderer->OnReceive(sample);
  }
  STDMETHODIMP EndOfStream() override {
    if (CheckStreaming() != S_OK) return S_OK;
    m_renderer->OnEndOfStream();
    return S_OK;
  }
  STDMETHODIMP BeginFlush() override {
    // Wakes a Receive blocked in Schedule, so the upstream thread is let go even while it holds a
    // paused frame.
    m_renderer->OnBeginFlush();
    return CBaseInputPin::BeginFlush();
  }
  STDMETHODIMP EndFlush() override {
    // The scheduling flags are reset while the base pin still turns samples away. In the other
    // order the first new frame could meet m_flushing still set and be dropped.
    m_renderer->OnEndFlush();
    return CBaseInputPin::EndFlush();
  }

 private:
  CPresenterRenderer* m_renderer;  // owns the pin
};

CPresenterRenderer::CPresenterRenderer(IQTVideoSurface* surface, ISubPicAllocatorPresenter* presenter, HRESULT* phr)
    : CBaseFilter(NAME("CPresenterRenderer"), nullptr, &m_filterLock, CLSID_PresenterRenderer, phr),
      m_surface(surface),
      m_presenter(presenter) {
  // A local result, so that success here does not overwrite a failure the base class already put
  // in *phr.
  HRESULT hr = S_OK;
  m_pin = std::make_unique<CInputPin>(this, &hr);
  if (SUCCEEDED(hr)) m_seeking = std::make_unique<CPosPassThru>(NAME("renderer seeking"), GetOwner(), &hr, m_pin.get());
  if (SUCCEEDED(hr) && (!surface || !presenter)) hr = E_POINTER;
  if (phr && FAILED(hr)) *phr = hr;
}

CPresenterRenderer::~CPresenterRenderer() = default;

STDMETHODIMP CPresenterRenderer::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == IID_IAMFilterMiscFlags) return GetInterface(static_cast<IAMFilterMiscFlags*>(this), ppv);
  if (riid == IID_IMediaSeeking && m_seeking) return m_seeking->NonDelegatingQueryInterface(riid, ppv);
  return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
}

CBasePin* CPresenterRenderer::GetPin(int n) { return n == 0 ? m_pin.get() : nullptr; }

unsigned CPresenterRenderer::FramesShown() const {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_shown;
}

bool CPresenterRenderer::LayoutOf(const CMediaType& mt, Layout& layout) {
  if (mt.majortype != MEDIATYPE_Video) return false;
  if (mt.subtype != MEDIASUBTYPE_RGB32 && mt.subtype != MEDIASUBTYPE_ARGB32 && mt.subtype != MEDIASUBTYPE_RGB24)
    return false;
  const BITMAPINFOHEADER* bih = nullptr;
  if (mt.formattype == FORMAT_VideoInfo && mt.cbFormat >= sizeof(VIDEOINFOHEADER) && mt.pbFormat)
    bih = &reinterpret_cast<const VIDEOINFOHEADER*>(mt.pbFormat)->bmiHeader;
  else if (mt.formattype == FORMAT_VideoInfo2 && mt.cbFormat >= sizeof(VIDEOINFOHEADER2) && mt.pbFormat)
    bih = &reinterpret_cast<const VIDEOINFOHEADER2*>(mt.pbFormat)->bmiHeader;
  if (!bih || bih->biCompression != BI_RGB) return false;
  const int bits = bih->biBitCount;
  // The header's depth must agree with the subtype, because stride and copy sizes are computed
  // from it.
  if (bits != (mt.subtype == MEDIASUBTYPE_RGB24 ? 24 : 32)) return false;
  // Frames larger than any screen are refused rather than allocated for.
  if (bih->biWidth <= 0 || bih->biWidth > 16384 || bih->biHeight == 0 || std::abs(bih->biHeight) > 16384) return false;
  layout.width = bih->biWidth;
  layout.height = bih->biHeight;
  layout.bits = bits;
  // Rows are padded to a multiple of four bytes: 641 pixels at 24 bits take 1923 bytes, giving a
  // stride of 1924.
  layout.stride = LONG((int64_t(bih->biWidth) * bits / 8 + 3) & ~3);
  return true;
}

HRESULT CPresenterRenderer::SetLayout(const CMediaType& mt) {
  Layout layout;
  if (!LayoutOf(mt, layout)) return VFW_E_TYPE_NOT_ACCEPTED;
  std::lock_guard<std::mutex> hold(m_paintLock);
  // Only the row order can differ when this is true, so the surfaces are kept and just m_layout is
  // replaced.
  const bool sameSize = m_prepared && layout.width == m_layout.width &&
                        std::abs(layout.height) == std::abs(m_layout.height) && layout.bits == m_layout.bits;
  m_layout = layout;
  if (sameSize) return S_OK;
  BITMAP announced{};
  announced.bmWidth = layout.width;
  announced.bmHeight = -std::abs(layout.height);
  announced.bmWidthBytes = layout.stride;
  announced.bmPlanes = 1;
  announced.bmBitsPixel = WORD(layout.bits);
  // A failed preparation does not refuse the type. Show skips frames while m_prepared is false,
  // and the next SetLayout tries again because sameSize requires it.
  m_prepared = SUCCEEDED(m_surface->PrepareSurfaces(&announced));
  return S_OK;
}

STDMETHODIMP CPresenterRenderer::Stop() {
  {
    std::lock_guard<std::mutex> hold(m_lock);
    m_mirror = State_Stopped;
    m_ready = m_ended = m_endSent = m_shownSinceStop = false;
  }
  // Waiters are woken before the base class stops the filter, so a Receive asleep in Schedule can
  // see the stop and return.
  m_wake.notify_all();
  return CBaseFilter::Stop();
}

STDMETHODIMP CPresenterRenderer::Pause() {
  {
    std::lock_guard<std::mutex> hold(m_lock);
    // From a stop the pause waits for a frame; from a run it holds the one shown.
    if (m_mirror == State_Stopped) m_ready = !m_pin->IsConnected();
    else m_ready = true;
    // Set before CBaseFilter::Pause: a frame arriving while this still read stopped would be
    // dropped by Schedule, and the pause would go on waiting for one.
    m_mirror = State_Paused;
  }
  m_wake.notify_all();
  return CBaseFilter::Pause();
}

STDMETHODIMP CPresenterRenderer::Run(REFERENCE_TIME start) {
  // Run from a stop, the base class first calls Pause, which sets m_mirror to paused; setting it
  // to running must therefore come afterwards.
  HRESULT hr = CBaseFilter::Run(start);
  if (FAILED(hr)) return hr;
  {
    std::lock_guard<std::mutex> hold(m_lock);
    m_mirror = State_Running;
    m_runStart = start;
    m_ready = true;
    if (m_ended) SendCompleteLocked();
  }
  m_wake.notify_all();
  return hr;
}

STDMETHODIMP CPresenterRenderer::GetState(DWORD timeout, FILTER_STATE* state) {
  if (!state) return E_POINTER;
  std::unique_lock<std::mutex> hold(m_lock);
  *state = m_mirror;
  if (m_mirror != State_Paused) return S_OK;
  // A flush or leaving the paused state ends the wait as well as readiness does. INFINITE is
  // capped at 60 seconds, so even that caller can get VFW_S_STATE_INTERMEDIATE.
  const bool ready =
      m_wake.wait_for(hold, std::chrono::milliseconds(timeout == INFINITE ? 60000 : timeout), [this] {
        return m_ready || m_flushing || m_mirror != State_Paused;
      });
  *state = m_mirror;
  return ready || m_mirror != State_Paused ? S_OK : VFW_S_STATE_INTERMEDIATE;
}

HRESULT CPresenterRenderer::OnReceive(IMediaSample* sample) {
  const AM_SAMPLE2_PROPERTIES* props = m_pin->SampleProps();
  // A type change travels with the first sample in the new format, so the layout must be switched
  // before that sample is painted.
  if ((props->dwSampleFlags & AM_SAMPLE_TYPECHANGED) && props->pMediaType) {
    CMediaType mt(*props->pMediaType);
    if (FAILED(SetLayout(mt))) return VFW_E_INVALIDMEDIATYPE;
  }
  REFERENCE_TIME start = 0, stop = 0;
  const bool timed = SUCCEEDED(sample->GetTime(&start, &stop));
  // Preroll samples are left out before Schedule, so they neither appear nor complete a pause; a
  // type change they carry has already been applied.
  if (sample->IsPreroll() == S_OK) return S_OK;
  Schedule(sample, timed, start);
  return S_OK;
}

bool CPresenterRenderer::Schedule(IMediaSample* sample, bool timed, REFERENCE_TIME start) {
  std::unique_lock<std::mutex> hold(m_lock);
  bool shownPaused = false;
  // Each pass reads the state afresh, since a stop, flush, pause or run may have come during a
  // wait or while the lock was released for painting.
  for (;;) {
    if (m_flushing || m_mirror == State_Stopped) return false;
    if (m_mirror == State_Paused) {
      if (!shownPaused) {
        hold.unlock();
        Show(sample, start);
        hold.lock();
        shownPaused = true;
        m_ready = true;
        m_wake.notify_all();
        continue;
      }
      // Blocks the upstream thread until the state changes. After a run the same frame goes on to
      // the clock check and is painted again when due.
      m_wake.wait(hold);
      continue;
    }
    // The first frame after a stop is shown as it comes, as a pause would
    // have shown it: a graph run from a stop may set its start well ahead
    // of the clock (200 ms under Wine), and the picture would wait that long.
    if (!timed || !m_pClock || !m_shownSinceStop) break;
    REFERENCE_TIME now = 0;
    if (FAILED(m_pClock->GetTime(&now))) break;
    const REFERENCE_TIME due = m_runStart + start;
    if (now >= due) {
      // Late: dropped while frames keep coming, so playback catches up.
      const LONGLONG lateMs = (now - due) / 10000;
      // Due at 5000 ms with the clock at 5130, a frame is 130 ms late: it is dropped if the last
      // one was shown 40 ms ago, but shown if that was 250 ms or more. A frame already shown
      // during a pause is exempt.
      if (!shownPaused && lateMs > kLateDropMs && GetTickCount64() - m_lastShownTick < ULONGLONG(kLateShowMs))
        return false;
      break;
    }
    // Short waits: the clock may run apart from the system's.
    const LONGLONG ms = std::min<LONGLONG>((due - now) / 10000 + 1, 20);
    m_wake.wait_for(hold, std::chrono::milliseconds(ms));
  }
  hold.unlock();
  Show(sample, start);
  return true;
}

void CPresenterRenderer::Show(IMediaSample* sample, REFERENCE_TIME start) {
  {
    std::lock_guard<std::mutex> paint(m_paintLock);
    BYTE* bits = nullptr;
    // Returning here or at the length check below leaves the shown count and tick untouched, so
    // they cover only frames handed to the surface.
    if (!m_prepared || FAILED(sample->GetPointer(&bits)) || !bits) return;
    const Layout& l = m_layout;
    const LONG rows = std::abs(l.height);
    // The sample must hold every row of the layout, or the copies would read past its end.
    if (int64_t(sample->GetActualDataLength()) < int64_t(l.stride) * rows) return;
    BITMAP frame{};
    frame.bmWidth = l.width;
    frame.bmHeight = -rows;
    frame.bmWidthBytes = l.stride;
    frame.bmPlanes = 1;
    frame.bmBitsPixel = WORD(l.bits);
    frame.bmBits = bits;
    // Bottom-up rows are reversed: with 480 rows, the top output row comes from source row 479.
    if (l.height > 0) {
      m_topDown.resize(size_t(l.stride) * rows);
      for (LONG y = 0; y < rows; ++y)
        memcpy(&m_topDown[size_t(y) * l.stride], bits + size_t(rows - 1 - y) * l.stride, size_t(l.stride));
      frame.bmBits = m_topDown.data();
    }
    // Subtitles are timed on the stream's own clock: the segment start plus
    // the sample's time.
    m_presenter->SetCurrentTime(m_pin->CurrentStartTime() + start);
    // Follows SetCurrentTime because PresentBitmap paints before it returns, and that paint needs
    // this frame's subtitle time.
    m_surface->PresentBitmap(&frame);
  }
  std::lock_guard<std::mutex> hold(m_lock);
  m_lastShownTick = GetTickCount64();
  m_shownSinceStop = true;
  ++m_shown;
}

void CPresenterRenderer::SendCompleteLocked() {
  // The caller holds m_lock. The flag is cleared by Stop and OnEndFlush, so pausing and running
  // again after the end sends no second event.
  if (m_endSent) return;
  m_endSent = true;
  NotifyEvent(EC_COMPLETE, S_OK, 0);
}

void CPresenterRenderer::OnEndOfStream() {
  {
    std::lock_guard<std::mutex> hold(m_lock);
    m_ended = true;
    // Lets a pause complete when the stream ends without delivering a frame.
    m_ready = true;
    if (m_mirror == State_Running) SendCompleteLocked();
  }
  m_wake.notify_all();
}

void CPresenterRenderer::OnBeginFlush() {
  {
    std::lock_guard<std::mutex> hold(m_lock);
    m_flushing = true;
  }
  m_wake.notify_all();
}

void CPresenterRenderer::OnEndFlush() {
  std::lock_guard<std::mutex> hold(m_lock);
  m_flushing = false;
  // Both are cleared so that the end of the stream after a seek is reported anew.
  m_ended = m_endSent = false;
  // A flush while paused (a seek) waits for the frame at the new place.
  if (m_mirror == State_Paused) m_ready = false;
}

namespace DSObjects {

CDS9AllocatorPresenter::CDS9AllocatorPresenter(HWND window, HRESULT* hr) : CQT9AllocatorPresenter(window, hr) {}

STDMETHODIMP CDS9AllocatorPresenter::CreateRenderer(IUnknown** renderer) {
  if (!renderer) return E_POINTER;
  *renderer = nullptr;
  HRESULT hr = S_OK;
  auto* filter = new (std::nothrow)
      CPresenterRenderer(static_cast<IQTVideoSurface*>(this), static_cast<ISubPicAllocatorPresenter*>(this), &hr);
  if (!filter) return E_OUTOFMEMORY;
  // The filter starts with a count of zero. This reference becomes the caller's, or on failure its
  // release destroys the filter.
  filter->NonDelegatingAddRef();
  if (FAILED(hr)) {
    filter->NonDelegatingRelease();
    return hr;
  }
  *renderer = static_cast<IBaseFilter*>(filter);
  return S_OK;
}

}  // namespace DSObjects
