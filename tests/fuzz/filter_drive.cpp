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

}  // namespace

DriveResult DriveFilter(CBaseFilter* filter, const std::function<HRESULT()>& open) {
  DriveResult result;
  Com(filter)->AddRef();
  if (FAILED(open())) {
    Com(filter)->Release();
    return result;
  }
  struct Link {
    CBasePin* out;
    NullSink* sink;
  };
  std::vector<Link> links;
  for (int i = 0; i < filter->GetPinCount(); i++) {
    CBasePin* pin = filter->GetPin(i);
    PIN_DIRECTION dir;
    if (!pin || FAILED(pin->QueryDirection(&dir)) || dir != PINDIR_OUTPUT) continue;
    result.pins++;
    auto* sink = new NullSink();
    Com(sink)->AddRef();
    if (SUCCEEDED(pin->Connect(sink->GetPin(0), nullptr))) {
      links.push_back({pin, sink});
      result.connected++;
    } else {
      Com(sink)->Release();
    }
  }
  std::vector<HANDLE> ends;
  for (const Link& l : links) {
    Com(l.sink)->Pause();
    ends.push_back(l.sink->Ended());
  }
  if (!links.empty() && SUCCEEDED(Com(filter)->Pause())) {
    // No bound here: an input that never ends its streams is a hang, for
    // the watchdog to report.
    for (HANDLE e : ends) WaitForSingleObject(e, INFINITE);
  }
  Com(filter)->Stop();
  for (const Link& l : links) {
    Com(l.sink)->Stop();
    result.samples += l.sink->Samples();
    if (l.sink->Samples() > 0) result.delivered++;
    l.out->Disconnect();
    l.sink->GetPin(0)->Disconnect();
    Com(l.sink)->Release();
  }
  Com(filter)->Release();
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
