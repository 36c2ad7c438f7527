/*
 * Gives the tests a system filter graph aggregated under a small outer object, and a source whose
 * frames carry their own number. References decide the graph's life: the outer object holds the
 * inner graph until its own count reaches zero. A run drains stale events, starts the graph, polls
 * for an end event and then stops it. Meanwhile the source fills samples until its frame count or
 * stop time is reached.
 */
#include "graph_util.h"

#include <cstdio>
#include <cstring>

namespace dshowtest {

// The controlling object of the aggregated graph: answers IUnknown itself
// and everything else through the graph.
class AggregatedGraph::Outer final : public IUnknown {
 public:
  virtual ~Outer() = default;
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    // Answered here and not by the inner graph, because COM identity needs one IUnknown for the
    // whole aggregate.
    if (riid == IID_IUnknown) {
      *ppv = static_cast<IUnknown*>(this);
      AddRef();
      return S_OK;
    }
    // Null while the inner graph is still being created, and for good when its creation failed.
    if (!inner) return E_NOINTERFACE;
    return inner->QueryInterface(riid, ppv);
  }
  STDMETHODIMP_(ULONG) AddRef() override { return InterlockedIncrement(&ref); }
  STDMETHODIMP_(ULONG) Release() override {
    LONG r = InterlockedDecrement(&ref);
    if (r == 0) {
      // An AddRef and Release pair made by the inner graph as it goes moves the count 1, 2, 1, so
      // it does not reach 0 and delete twice.
      ref = 1;  // guard against re-entry while the inner object goes
      if (inner) inner->Release();
      delete this;
    }
    return r;
  }

  volatile LONG ref = 1;
  IUnknown* inner = nullptr;
};

AggregatedGraph::AggregatedGraph() {
  outer_ = new Outer;
  // Aggregation requires asking for IID_IUnknown. On failure builder_ stays null, which ok()
  // reports, and the destructor still frees the outer object.
  if (FAILED(CoCreateInstance(CLSID_FilterGraph, outer_, CLSCTX_INPROC_SERVER, IID_IUnknown,
                              reinterpret_cast<void**>(&outer_->inner))))
    return;
  outer_->QueryInterface(IID_IGraphBuilder, reinterpret_cast<void**>(&builder_));
}

AggregatedGraph::~AggregatedGraph() {
  if (builder_) {
    if (IMediaControl* control = Get<IMediaControl>(IID_IMediaControl)) {
      control->Stop();
      control->Release();
    }
    builder_->Release();
  }
  // Last, because builder_ counts on the outer object: with no other references left, the count
  // goes from 2 to 1 above and to 0 here, which releases the inner graph.
  outer_->Release();
}

void AggregatedGraph::DrainEvents() {
  IMediaEvent* events = Get<IMediaEvent>(IID_IMediaEvent);
  if (!events) return;
  long code;
  LONG_PTR p1, p2;
  while (events->GetEvent(&code, &p1, &p2, 0) == S_OK) events->FreeEventParams(code, p1, p2);
  events->Release();
}

long AggregatedGraph::WaitForCompletionEvent(DWORD timeoutMs) {
  IMediaEvent* events = Get<IMediaEvent>(IID_IMediaEvent);
  if (!events) return 0;
  // Polled: Wine's GetEvent does not always wait out its time-out.
  DWORD start = GetTickCount();
  long result = 0;
  // The unsigned difference survives the tick counter's wrap: from 0xFFFFFFF0 to 0x10 is 32 ms. A
  // time-out of 0 returns without looking at the queue.
  while (!result && GetTickCount() - start < timeoutMs) {
    long code;
    LONG_PTR p1, p2;
    if (events->GetEvent(&code, &p1, &p2, 0) != S_OK) {
      Sleep(5);
      continue;
    }
    events->FreeEventParams(code, p1, p2);
    if (code == EC_COMPLETE || code == EC_ERRORABORT || code == EC_USERABORT) result = code;
  }
  events->Release();
  return result;
}

long AggregatedGraph::RunToCompletion(DWORD timeoutMs, HRESULT* waitResult) {
  IMediaControl* control = Get<IMediaControl>(IID_IMediaControl);
  long code = 0;
  HRESULT hr = E_FAIL;
  if (control) {
    DrainEvents();
    hr = control->Run();
    if (SUCCEEDED(hr)) {
      code = WaitForCompletionEvent(timeoutMs);
      // An abort event also gives S_OK here, so callers must check the returned code too. E_ABORT
      // means that the time ran out.
      hr = code ? S_OK : E_ABORT;
    }
    control->Stop();
    control->Release();
  }
  if (waitResult) *waitResult = hr;
  return code;
}

IBaseFilter* CreateNullRenderer() {
  IBaseFilter* filter = nullptr;
  CoCreateInstance(CLSID_NullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                   reinterpret_cast<void**>(&filter));
  return filter;
}

// The caller owns the returned reference. Pins of the other direction are released on the way, and
// null means no match or no filter.
IPin* FindPin(IBaseFilter* filter, PIN_DIRECTION dir) {
  IEnumPins* pins = nullptr;
  if (!filter || FAILED(filter->EnumPins(&pins))) return nullptr;
  IPin* pin = nullptr;
  IPin* found = nullptr;
  while (!found && pins->Next(1, &pin, nullptr) == S_OK) {
    PIN_DIRECTION d;
    if (SUCCEEDED(pin->QueryDirection(&d)) && d == dir) {
      found = pin;
    } else {
      pin->Release();
    }
  }
  pins->Release();
  return found;
}

NumberedFrameStream::NumberedFrameStream(HRESULT* phr, CSource* filter, int frames, REFERENCE_TIME frameTime)
    : CSourceStream(NAME("Numbered frames"), phr, filter, L"Out"),
      CSourceSeeking(NAME("Numbered frames seeking"), nullptr, phr, &seekLock_),
      count_(frames),
      frameTime_(frameTime) {
  // In 100 ns units: 12 frames of 10000 give 120000, which is 12 ms.
  m_rtDuration = m_rtStop = frames * frameTime;
}

STDMETHODIMP NumberedFrameStream::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == IID_IMediaSeeking) return GetInterface(static_cast<IMediaSeeking*>(this), ppv);
  return CSourceStream::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT NumberedFrameStream::GetMediaType(CMediaType* pmt) {
  VIDEOINFOHEADER vih = {};
  vih.AvgTimePerFrame = frameTime_;
  vih.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  vih.bmiHeader.biWidth = kFrameWidth;
  vih.bmiHeader.biHeight = kFrameHeight;
  vih.bmiHeader.biPlanes = 1;
  vih.bmiHeader.biBitCount = 32;
  vih.bmiHeader.biCompression = BI_RGB;
  vih.bmiHeader.biSizeImage = kFrameWidth * kFrameHeight * 4;
  pmt->InitMediaType();
  pmt->SetType(&MEDIATYPE_Video);
  pmt->SetSubtype(&MEDIASUBTYPE_RGB32);
  pmt->SetFormatType(&FORMAT_VideoInfo);
  pmt->SetFormat(reinterpret_cast<BYTE*>(&vih), sizeof(vih));
  pmt->SetSampleSize(vih.bmiHeader.biSizeImage);
  return S_OK;
}

HRESULT NumberedFrameStream::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
  request->cBuffers = 2;
  request->cbBuffer = kFrameWidth * kFrameHeight * 4;
  ALLOCATOR_PROPERTIES actual;
  HRESULT hr = allocator->SetProperties(request, &actual);
  if (FAILED(hr)) return hr;
  // SetProperties may succeed and still grant less than was asked, and FillBuffer needs room for
  // the frame number.
  return actual.cbBuffer < request->cbBuffer ? E_FAIL : S_OK;
}

HRESULT NumberedFrameStream::FillBuffer(IMediaSample* sample) {
  int n;
  {
    // Testing and taking the number under one lock keeps a seek in ChangeStart from falling
    // between them.
    CAutoLock lock(&seekLock_);
    // S_FALSE ends the stream. With a frame time of 10000 and a stop of 25000, frames 0, 1 and 2
    // go out and frame 3, at 30000, does not.
    if (next_ >= count_ || next_ * frameTime_ >= m_rtStop) return S_FALSE;
    n = next_++;
  }
  BYTE* data = nullptr;
  sample->GetPointer(&data);
  LONG size = sample->GetSize();
  memset(data, 0, size);
  memcpy(data, &n, sizeof(n));
  sample->SetActualDataLength(size);
  // Sample times count from the seek position: after a seek to 30000, frame 3 runs from 0 to
  // 10000.
  REFERENCE_TIME start = n * frameTime_ - m_rtStart, stop = start + frameTime_;
  sample->SetTime(&start, &stop);
  sample->SetSyncPoint(TRUE);
  frames.push_back(n);
  return S_OK;
}

HRESULT NumberedFrameStream::ChangeStart() {
  CAutoLock lock(&seekLock_);
  ++changeStartCalls_;
  // Rounds down to the frame that contains the start: 25000 / 10000 gives frame 2, whose sample
  // time is then -5000. The frame time must not be zero.
  next_ = int(m_rtStart / frameTime_);
  return S_OK;
}

NumberedFrameSource::NumberedFrameSource(int frames, REFERENCE_TIME frameTime)
    : CSource(NAME("Numbered frame source"), nullptr, GUID_NULL) {
  HRESULT hr = S_OK;
  stream_ = new NumberedFrameStream(&hr, this, frames, frameTime);
}

}  // namespace dshowtest
