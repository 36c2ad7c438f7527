// The graph-less run of a splitter or source filter (filter_drive.h).
#include "filter_drive.h"

#include <cstring>
#include <vector>

#include "any_type_sink.h"
#include "fuzz_harness.h"

namespace fuzz {

namespace {

// An IAsyncReader over bytes in place: reads inside them are copied, reads
// that reach past them fail as a short file's would.
class PlacedReader : public IAsyncReader {
 public:
  PlacedReader(const uint8_t* data, size_t size) : data_(data), size_(LONGLONG(size)) {}
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IUnknown || riid == IID_IAsyncReader) {
      *ppv = static_cast<IAsyncReader*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  // Lives on the caller's stack, longer than the filter that holds it.
  STDMETHODIMP_(ULONG) AddRef() override { return 2; }
  STDMETHODIMP_(ULONG) Release() override { return 1; }
  STDMETHODIMP RequestAllocator(IMemAllocator*, ALLOCATOR_PROPERTIES*, IMemAllocator**) override { return E_NOTIMPL; }
  STDMETHODIMP Request(IMediaSample*, DWORD_PTR) override { return E_NOTIMPL; }
  STDMETHODIMP WaitForNext(DWORD, IMediaSample**, DWORD_PTR*) override { return E_NOTIMPL; }
  STDMETHODIMP SyncReadAligned(IMediaSample*) override { return E_NOTIMPL; }
  STDMETHODIMP SyncRead(LONGLONG position, LONG length, BYTE* buffer) override {
    if (position < 0 || length < 0 || position > size_ || length > size_ - position) return E_FAIL;
    if (length) memcpy(buffer, data_ + position, size_t(length));
    return S_OK;
  }
  STDMETHODIMP Length(LONGLONG* total, LONGLONG* available) override {
    if (total) *total = size_;
    if (available) *available = size_;
    return S_OK;
  }
  STDMETHODIMP BeginFlush() override { return E_NOTIMPL; }
  STDMETHODIMP EndFlush() override { return E_NOTIMPL; }

 private:
  const uint8_t* data_;
  LONGLONG size_;
};

// Takes every sample and drops it; its event is set at the end of the stream.
class NullSink : public playertest::AnyTypeSink {
 public:
  NullSink() : AnyTypeSink(NAME("null sink")), ended_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
  ~NullSink() override { CloseHandle(ended_); }
  HANDLE Ended() const { return ended_; }
  long Samples() const { return samples_; }

 private:
  void OnSample(IMediaSample*) override { InterlockedIncrement(&samples_); }
  void OnEndOfStream() override { SetEvent(ended_); }
  HANDLE ended_;
  volatile LONG samples_ = 0;
};

IBaseFilter* Com(CBaseFilter* f) { return static_cast<IBaseFilter*>(f); }

// Stands for the graph the filters would be in, for their events only: a
// filter that gives up on its stream (EC_ERRORABORT) ends the run, as it
// stops a graph, since no end of stream follows.
class EventCatcher : public IFilterGraph, public IMediaEventSink {
 public:
  EventCatcher() : aborted_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
  ~EventCatcher() { CloseHandle(aborted_); }
  HANDLE Aborted() const { return aborted_; }

  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IUnknown || riid == IID_IFilterGraph) *ppv = static_cast<IFilterGraph*>(this);
    else if (riid == IID_IMediaEventSink) *ppv = static_cast<IMediaEventSink*>(this);
    else return *ppv = nullptr, E_NOINTERFACE;
    return S_OK;
  }
  // Lives on the caller's stack, longer than the filters that know it.
  STDMETHODIMP_(ULONG) AddRef() override { return 2; }
  STDMETHODIMP_(ULONG) Release() override { return 1; }
  STDMETHODIMP AddFilter(IBaseFilter*, LPCWSTR) override { return E_NOTIMPL; }
  STDMETHODIMP RemoveFilter(IBaseFilter*) override { return E_NOTIMPL; }
  STDMETHODIMP EnumFilters(IEnumFilters**) override { return E_NOTIMPL; }
  STDMETHODIMP FindFilterByName(LPCWSTR, IBaseFilter**) override { return E_NOTIMPL; }
  STDMETHODIMP ConnectDirect(IPin*, IPin*, const AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
  STDMETHODIMP Reconnect(IPin*) override { return E_NOTIMPL; }
  STDMETHODIMP Disconnect(IPin*) override { return E_NOTIMPL; }
  STDMETHODIMP SetDefaultSyncSource() override { return E_NOTIMPL; }
  STDMETHODIMP Notify(long code, LONG_PTR, LONG_PTR) override {
    if (code == EC_ERRORABORT || code == EC_STREAM_ERROR_STOPPED) SetEvent(aborted_);
    return S_OK;
  }

 private:
  HANDLE aborted_;
};

// Pins connected for one run, taken apart at its end.
class Wiring {
 public:
  ~Wiring() {
    for (CBaseFilter* f : filters_) Com(f)->Stop();
    for (CBaseFilter* f : filters_) Com(f)->JoinFilterGraph(nullptr, nullptr);
    for (NullSink* s : sinks_) Com(s)->Stop();
    for (auto& [out, in] : links_) {
      out->Disconnect();
      in->Disconnect();
    }
    for (NullSink* s : sinks_) Com(s)->Release();
    for (CBaseFilter* f : filters_) Com(f)->Release();
  }
  // Takes the filter's one reference.
  void Own(CBaseFilter* f) {
    Com(f)->AddRef();
    Com(f)->JoinFilterGraph(&events_, L"fuzz");
    filters_.push_back(f);
  }
  bool Link(CBasePin* out, CBasePin* in) {
    if (FAILED(out->Connect(in, nullptr))) return false;
    links_.push_back({out, in});
    return true;
  }
  bool Sink(CBasePin* out) {
    auto* sink = new NullSink();
    Com(sink)->AddRef();
    if (!Link(out, sink->GetPin(0))) {
      Com(sink)->Release();
      return false;
    }
    sinks_.push_back(sink);
    return true;
  }
  // Pauses the sinks, then the filters from the last made (downstream) to
  // the first; waits for every sink's end of stream, or a filter's abort.
  // No bound: an input that never ends its streams is a hang, for the
  // watchdog to report.
  void Run(DriveResult& result) {
    if (sinks_.empty()) return;
    for (NullSink* s : sinks_) Com(s)->Pause();
    for (auto f = filters_.rbegin(); f != filters_.rend(); ++f)
      if (FAILED(Com(*f)->Pause())) return;
    for (NullSink* s : sinks_) {
      const HANDLE either[2] = {s->Ended(), events_.Aborted()};
      if (WaitForMultipleObjects(2, either, FALSE, INFINITE) != WAIT_OBJECT_0) {
        result.aborted = true;
        break;
      }
    }
    result.connected = int(sinks_.size());
    for (NullSink* s : sinks_) {
      result.samples += s->Samples();
      if (s->Samples() > 0) result.delivered++;
    }
  }

 private:
  EventCatcher events_;  // outlives the filters' links to it (declared first)
  std::vector<CBaseFilter*> filters_;
  std::vector<NullSink*> sinks_;
  std::vector<std::pair<CBasePin*, CBasePin*>> links_;
};

std::vector<CBasePin*> Pins(CBaseFilter* filter, PIN_DIRECTION wanted) {
  std::vector<CBasePin*> pins;
  for (int i = 0; i < filter->GetPinCount(); i++) {
    CBasePin* pin = filter->GetPin(i);
    PIN_DIRECTION dir;
    if (pin && SUCCEEDED(pin->QueryDirection(&dir)) && dir == wanted) pins.push_back(pin);
  }
  return pins;
}

}  // namespace

DriveResult DriveFilter(CBaseFilter* filter, const std::function<HRESULT()>& open) {
  DriveResult result;
  Wiring wiring;
  wiring.Own(filter);
  if (FAILED(open())) return result;
  for (CBasePin* out : Pins(filter, PINDIR_OUTPUT)) {
    result.pins++;
    wiring.Sink(out);
  }
  wiring.Run(result);
  return result;
}

DriveResult DriveThrough(CBaseSplitterFilter* splitter, CBaseFilter* decoder, const uint8_t* data, size_t size) {
  DriveResult result;
  PlacedReader reader(data, size);
  Wiring wiring;
  wiring.Own(splitter);
  wiring.Own(decoder);
  if (FAILED(splitter->CreateOutputPins(&reader))) return result;
  std::vector<CBasePin*> inputs = Pins(decoder, PINDIR_INPUT);
  bool fed = false;
  for (CBasePin* out : Pins(splitter, PINDIR_OUTPUT)) {
    result.pins++;
    bool taken = false;
    for (CBasePin* in : inputs)
      if (!in->IsConnected() && (taken = wiring.Link(out, in))) break;
    fed |= taken;
    if (!taken) wiring.Sink(out);
  }
  // The decoder's first output: its pictures or sound.
  const std::vector<CBasePin*> outputs = Pins(decoder, PINDIR_OUTPUT);
  if (fed && !outputs.empty()) result.decoderOut = wiring.Sink(outputs[0]);
  wiring.Run(result);
  return result;
}

DriveResult DriveSplitter(CBaseSplitterFilter* splitter, const uint8_t* data, size_t size) {
  PlacedReader reader(data, size);
  return DriveFilter(splitter, [&] { return splitter->CreateOutputPins(&reader); });
}

DriveResult DriveSource(CBaseFilter* source, const uint8_t* data, size_t size, const std::wstring& file) {
  if (!WriteTemp(file, data, size)) return {};
  return DriveFilter(source, [&] {
    CComQIPtr<IFileSourceFilter, &IID_IFileSourceFilter> load(Com(source));
    return load ? load->Load(file.c_str(), nullptr) : E_NOINTERFACE;
  });
}

}  // namespace fuzz
