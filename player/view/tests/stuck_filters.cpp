/*
 * Puts DirectShow filters into a graph whose calls block until a test sets an event, so that a
 * graph can be watched while one of its threads is stuck. The holding source's output pin makes
 * and connects its own renderer when the builder asks; its worker thread then pushes samples into
 * that renderer's Receive, where the first may wait. The stuck parser is found through the filter
 * mapper and made through a class object, and it blocks the connecting thread in CompleteConnect.
 * Filters and test meet in two process-wide scripts, Holding() and Stuck(), which need a Reset
 * before they are used again.
 */
#include "stuck_filters.h"

#include <uuids.h>

#include <memory>
#include <new>
#include <string>

#include "player/graph/internal_filter_ids.h"

namespace viewtest {

namespace {

// What the holding source offers: a stream no filter but the holding
// renderer takes.
const GUID kHeldStream = {0x6B1F43A0, 0x51C2, 0x4C7E, {0x9A, 0x0D, 0x3E, 0x52, 0x41, 0x8C, 0x77, 0x10}};
const CLSID kHoldingRenderer = {0x6B1F43A1, 0x51C2, 0x4C7E, {0x9A, 0x0D, 0x3E, 0x52, 0x41, 0x8C, 0x77, 0x10}};
const CLSID kStuckParser = {0x6B1F43A2, 0x51C2, 0x4C7E, {0x9A, 0x0D, 0x3E, 0x52, 0x41, 0x8C, 0x77, 0x10}};
constexpr int kFrames = 10;
// REFERENCE_TIME counts units of 100 ns.
constexpr REFERENCE_TIME kFrameTime = 1000000;  // 0.1 s

class HoldingRenderer;

class HoldingInput : public CBaseInputPin {
 public:
  HoldingInput(HoldingRenderer* filter, CCritSec* lock, HRESULT* hr);
  HRESULT CheckMediaType(const CMediaType* mt) override { return mt->majortype == kHeldStream ? S_OK : S_FALSE; }
  STDMETHODIMP Receive(IMediaSample* sample) override;
  STDMETHODIMP EndOfStream() override;

 private:
  HoldingRenderer* renderer_;  // owns this pin
};

// Reports the end of the stream when running, or at the next run when the
// end came while paused, as the machine's renderers do.
class HoldingRenderer : public CBaseFilter, public IAMFilterMiscFlags {
 public:
  // The base class gets the address of lock_ before lock_ is constructed, so its constructor may
  // keep the pointer but not lock it.
  HoldingRenderer() : CBaseFilter(L"holding renderer", nullptr, &lock_, kHoldingRenderer) {
    HRESULT hr = S_OK;
    input_ = std::make_unique<HoldingInput>(this, &lock_, &hr);
    Holding().alive++;
  }
  ~HoldingRenderer() override { Holding().alive--; }
  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IAMFilterMiscFlags) return GetInterface(static_cast<IAMFilterMiscFlags*>(this), ppv);
    return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
  }
  int GetPinCount() override { return 1; }
  CBasePin* GetPin(int n) override { return n == 0 ? input_.get() : nullptr; }
  // The graph reports its end once its renderers have sent EC_COMPLETE; this flag makes it count
  // the filter among them.
  ULONG STDMETHODCALLTYPE GetMiscFlags() override { return AM_FILTER_MISC_FLAGS_IS_RENDERER; }
  IPin* Input() { return input_.get(); }

  // Forgets the end, so the next run waits for a new one. The block drops endLock_ before the base
  // class is called, so the two locks are not nested here.
  STDMETHODIMP Stop() override {
    {
      CAutoLock hold(&endLock_);
      ended_ = false;
    }
    return CBaseFilter::Stop();
  }
  // The state turns to running before ended_ is read. The other way round, an end arriving between
  // the two steps would be reported by neither side: OnEndOfStream would still see a paused
  // filter, and Run would already have looked.
  STDMETHODIMP Run(REFERENCE_TIME start) override {
    HRESULT hr = CBaseFilter::Run(start);
    CAutoLock hold(&endLock_);
    if (ended_) NotifyEvent(EC_COMPLETE, S_OK, 0);
    return hr;
  }
  // Called on the streaming thread. ended_ stays set until Stop, so an end that comes while paused
  // is kept for Run.
  void OnEndOfStream() {
    CAutoLock hold(&endLock_);
    ended_ = true;
    if (m_State == State_Running) NotifyEvent(EC_COMPLETE, S_OK, 0);
  }

 private:
  CCritSec lock_;
  CCritSec endLock_;
  bool ended_ = false;
  // Declared after the locks and so destroyed before them, since the pin keeps a pointer to lock_.
  std::unique_ptr<HoldingInput> input_;
};

HoldingInput::HoldingInput(HoldingRenderer* filter, CCritSec* lock, HRESULT* hr)
    : CBaseInputPin(L"holding input", filter, lock, hr, L"In"), renderer_(filter) {}

// The base class goes first, so a sample it refuses, as during a flush, is passed back and does
// not use up the hold. exchange lets one sample through to the wait even if two graphs stream at
// once; later ones return at once until Reset. Released or timed out, the call answers S_OK.
STDMETHODIMP HoldingInput::Receive(IMediaSample* sample) {
  HRESULT hr = CBaseInputPin::Receive(sample);
  if (hr != S_OK) return hr;
  HoldScript& script = Holding();
  if (script.holdFirstSample && !script.held.exchange(true)) {
    // Neither a stop nor a flush lets this thread go: only the test does.
    SetEvent(script.inReceive);
    WaitForSingleObject(script.release, kValveMs);
  }
  return S_OK;
}

// Comes from the same thread as the samples, so while the first is held no end is reported.
STDMETHODIMP HoldingInput::EndOfStream() {
  renderer_->OnEndOfStream();
  return S_OK;
}

// Ten samples 0.1 s apart, then the end of the stream. It renders itself:
// the graph builder asks a pin with a stream builder first.
class HoldingStream : public CSourceStream, public IStreamBuilder {
 public:
  HoldingStream(HRESULT* hr, CSource* filter) : CSourceStream(L"holding stream", hr, filter, L"Out") {}
  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IStreamBuilder) return GetInterface(static_cast<IStreamBuilder*>(this), ppv);
    return CSourceStream::NonDelegatingQueryInterface(riid, ppv);
  }
  // The one type on offer. This override hides the base class's overload that takes a position,
  // hence the using line after it.
  HRESULT GetMediaType(CMediaType* mt) override {
    mt->InitMediaType();
    mt->SetType(&kHeldStream);
    mt->SetSubtype(&GUID_NULL);
    return S_OK;
  }
  using CSourceStream::GetMediaType;
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override {
    request->cBuffers = 2;
    request->cbBuffer = 64;
    ALLOCATOR_PROPERTIES actual;
    return allocator->SetProperties(request, &actual);
  }
  // Runs whenever the worker thread starts, so a graph stopped and started again gets the stream
  // from time zero.
  HRESULT OnThreadCreate() override {
    frame_ = 0;
    return S_OK;
  }
  // S_FALSE makes the base class send the end of the stream. Frame 9 runs from 9000000 to 10000000
  // and leaves frame_ at 10, so the next call ends it.
  HRESULT FillBuffer(IMediaSample* sample) override {
    if (frame_ >= kFrames) return S_FALSE;
    REFERENCE_TIME start = frame_ * kFrameTime, stop = start + kFrameTime;
    frame_++;
    sample->SetTime(&start, &stop);
    sample->SetActualDataLength(1);
    return S_OK;
  }
  // IStreamBuilder
  STDMETHODIMP Render(IPin* pin, IGraphBuilder* graph) override {
    auto* renderer = new (std::nothrow) HoldingRenderer;
    if (!renderer) return E_OUTOFMEMORY;
    CComPtr<IBaseFilter> filter;
    // The new filter has a count of zero; this query takes the first reference. If AddFilter then
    // fails, the smart pointer's release deletes the filter.
    renderer->NonDelegatingQueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&filter));
    HRESULT hr = graph->AddFilter(filter, L"holding renderer");
    if (FAILED(hr)) return hr;
    hr = graph->ConnectDirect(pin, renderer->Input(), nullptr);
    // A failed connection must not leave the unconnected renderer in the graph.
    if (FAILED(hr)) graph->RemoveFilter(filter);
    return hr;
  }
  STDMETHODIMP Backout(IPin*, IGraphBuilder*) override { return S_OK; }

 private:
  int frame_ = 0;
};

class HoldingSource : public CSource, public IFileSourceFilter {
 public:
  HoldingSource(LPUNKNOWN owner, HRESULT* hr) : CSource(L"holding source", owner, InternalClsid::AviSource, hr) {
    // The pin's base class adds it to the filter, so the pointer need not be kept, and nothing
    // here may delete it.
    new HoldingStream(hr, this);  // the filter owns its pins
    Holding().alive++;
  }
  ~HoldingSource() override { Holding().alive--; }
  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IFileSourceFilter) return GetInterface(static_cast<IFileSourceFilter*>(this), ppv);
    return CSource::NonDelegatingQueryInterface(riid, ppv);
  }
  // Keeps the path for GetCurFile and opens nothing: the stream is the same for any path, even one
  // that does not exist.
  STDMETHODIMP Load(LPCOLESTR file, const AM_MEDIA_TYPE*) override {
    file_ = file ? file : L"";
    return S_OK;
  }
  STDMETHODIMP GetCurFile(LPOLESTR* file, AM_MEDIA_TYPE* mt) override {
    if (mt) ZeroMemory(mt, sizeof(*mt));
    return AMGetWideString(file_.c_str(), file);
  }

 private:
  std::wstring file_;
};

class StuckInput : public CBaseInputPin {
 public:
  StuckInput(CBaseFilter* filter, CCritSec* lock, HRESULT* hr) : CBaseInputPin(L"stuck input", filter, lock, hr, L"In") {}
  HRESULT CheckMediaType(const CMediaType* mt) override { return mt->majortype == MEDIATYPE_Stream ? S_OK : S_FALSE; }
  // Reads the file for ever, as far as the builder can tell; refuses once let go.
  HRESULT CompleteConnect(IPin*) override {
    // Signalled before the wait, so the test knows the building thread is inside. The failure that
    // follows makes the builder drop this parser and go on with its other candidates.
    SetEvent(Stuck().inConnect);
    WaitForSingleObject(Stuck().release, kValveMs);
    return E_FAIL;
  }
};

class StuckParser : public CBaseFilter {
 public:
  StuckParser() : CBaseFilter(L"stuck parser", nullptr, &lock_, kStuckParser) {
    HRESULT hr = S_OK;
    input_ = std::make_unique<StuckInput>(this, &lock_, &hr);
    Stuck().alive++;
  }
  ~StuckParser() override { Stuck().alive--; }
  int GetPinCount() override { return 1; }
  CBasePin* GetPin(int n) override { return n == 0 ? input_.get() : nullptr; }

 private:
  CCritSec lock_;
  std::unique_ptr<StuckInput> input_;
};

class StuckParserFactory : public IClassFactory {
 public:
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid != IID_IUnknown && riid != IID_IClassFactory) {
      *ppv = nullptr;
      return E_NOINTERFACE;
    }
    *ppv = static_cast<IClassFactory*>(this);
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }  // static object
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  // The reference held around the query settles ownership. On success the count goes 0, 1, 2, 1
  // and the caller has the last one; on failure it goes 0, 1, 0 and the parser is deleted.
  STDMETHODIMP CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    if (outer) return CLASS_E_NOAGGREGATION;
    auto* parser = new (std::nothrow) StuckParser;
    if (!parser) return E_OUTOFMEMORY;
    parser->NonDelegatingAddRef();
    HRESULT hr = parser->NonDelegatingQueryInterface(riid, ppv);
    parser->NonDelegatingRelease();
    return hr;
  }
  STDMETHODIMP LockServer(BOOL) override { return S_OK; }
};
StuckParserFactory g_stuckFactory;

}  // namespace

HoldScript& Holding() {
  static HoldScript script;
  return script;
}

// The events are manual-reset: a release left set would let the next hold straight through. This
// also turns holding off, so set holdFirstSample afterwards. alive is left alone, as it counts
// objects that still exist.
void HoldScript::Reset() {
  holdFirstSample = false;
  held = false;
  ResetEvent(inReceive);
  ResetEvent(release);
}

CUnknown* ConstructHoldingSource(LPUNKNOWN owner, HRESULT* result) { return new HoldingSource(owner, result); }

StuckScript& Stuck() {
  static StuckScript script;
  return script;
}

void StuckScript::Reset() {
  ResetEvent(inConnect);
  ResetEvent(release);
}

// Needs COM initialised on this thread. The mapper entry lets the builder find the parser, the
// class object lets COM create it without a registered DLL; ok_ is true only when both are in
// place.
StuckParserRegistration::StuckParserRegistration() {
  CComPtr<IFilterMapper2> mapper;
  if (FAILED(CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper2,
                              reinterpret_cast<void**>(&mapper)))) {
    return;
  }
  // The null subtype stands for any subtype. The pin's flags stay zero, which registers it as an
  // input.
  static const REGPINTYPES kIn = {&MEDIATYPE_Stream, &GUID_NULL};
  REGFILTERPINS2 pin = {};
  pin.cInstances = 1;
  pin.nMediaTypes = 1;
  pin.lpMediaType = &kIn;
  REGFILTER2 filter = {};
  filter.dwVersion = 2;
  // The builder tries higher merits first: 0x800000 + 0x1000 gives 0x801000.
  filter.dwMerit = MERIT_PREFERRED + 0x1000;  // above every parser of the machine's
  filter.cPins2 = 1;
  filter.rgPins2 = &pin;
  if (FAILED(mapper->RegisterFilter(kStuckParser, L"Stuck parser", nullptr, &CLSID_LegacyAmFilterCategory, nullptr,
                                    &filter))) {
    return;
  }
  ok_ = SUCCEEDED(CoRegisterClassObject(kStuckParser, &g_stuckFactory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE,
                                        &cookie_));
}

// Undoes both steps whatever ok_ says, so a mapper entry whose class object failed is removed too.
// The null category instance must match the one given to RegisterFilter.
StuckParserRegistration::~StuckParserRegistration() {
  if (cookie_) CoRevokeClassObject(cookie_);
  CComPtr<IFilterMapper2> mapper;
  if (SUCCEEDED(CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper2,
                                 reinterpret_cast<void**>(&mapper)))) {
    mapper->UnregisterFilter(&CLSID_LegacyAmFilterCategory, nullptr, kStuckParser);
  }
}

}  // namespace viewtest
