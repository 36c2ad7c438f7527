// A recording sink for graph tests: a renderer-like filter with one video
// input pin that records every sample, flush and segment.
#pragma once

#include <atomic>
#include <cstring>
#include <memory>
#include <vector>

#include "dshow/baseclasses.h"
#include "graph_util.h"
#include "media_helpers.h"

namespace {

// A sink that records every sample, flush and segment, renders nothing and
// reports completion like a renderer (only while running). Seeking asked of
// it goes upstream.
class Recorder : public CBaseFilter, public CCritSec, public IAMFilterMiscFlags {
 public:
  // How the pin meets the upstream pin's choice of allocator.
  enum class Allocation {
    Plain,    // offers the base classes' plain one, takes any
    OwnKind,  // offers one of a class of its own
    Prefix,   // asks for room before each buffer
    OnlyOwn,  // offers a plain one and refuses any other
  };
  // A plain memory allocator of a class of its own.
  class OwnKindAllocator : public CMemAllocator {
   public:
    explicit OwnKindAllocator(HRESULT* phr) : CMemAllocator(NAME("own kind"), nullptr, phr) { NonDelegatingAddRef(); }
  };

  struct Sample {
    uint32_t number;
    REFERENCE_TIME start, stop;
    bool timed, discontinuity;
    long size;
    long capacity;    // the sample's buffer size
    GUID newSubtype;  // GUID_NULL unless the sample carried a media type
    DWORD streamId;   // AM_STREAM_MEDIA, or the control stream's id
    std::vector<BYTE> data;
  };

  class Pin : public CBaseInputPin {
   public:
    Pin(Recorder* filter, HRESULT* phr) : CBaseInputPin(NAME("recorder pin"), filter, filter, phr, L"In"), f(filter) {}
    HRESULT CheckMediaType(const CMediaType* mt) override {
      return mt->majortype == MEDIATYPE_Video ? S_OK : E_FAIL;
    }
    STDMETHODIMP Receive(IMediaSample* sample) override {
      HRESULT hr = CBaseInputPin::Receive(sample);
      if (hr != S_OK) return hr;
      ++f->atGate;
      f->gate.Wait();
      --f->atGate;
      Sample s = {};
      BYTE* data = nullptr;
      sample->GetPointer(&data);
      s.size = sample->GetActualDataLength();
      s.capacity = sample->GetSize();
      if (s.size >= 4) memcpy(&s.number, data, 4);
      if (s.size > 0) s.data.assign(data, data + s.size);
      s.timed = SUCCEEDED(sample->GetTime(&s.start, &s.stop));
      s.discontinuity = sample->IsDiscontinuity() == S_OK;
      s.streamId = SampleProps()->dwStreamId;
      AM_MEDIA_TYPE* type = nullptr;
      if (sample->GetMediaType(&type) == S_OK && type) {
        s.newSubtype = type->subtype;
        DeleteMediaType(type);
      }
      CAutoLock lock(&f->records);
      if (f->held) {
        // The sample kept from last time must still hold what it held.
        BYTE* kept = nullptr;
        f->held->GetPointer(&kept);
        const std::vector<BYTE>& was = f->samples.back().data;
        if (f->held->GetActualDataLength() != long(was.size()) || (!was.empty() && memcmp(kept, was.data(), was.size())))
          ++f->heldChanged;
        f->held.Release();
      }
      if (f->holdPrevious) f->held = sample;
      f->samples.push_back(s);
      return S_OK;
    }
    STDMETHODIMP GetAllocator(IMemAllocator** allocator) override {
      if (f->allocation != Allocation::OwnKind) {
        HRESULT hr = CBaseInputPin::GetAllocator(allocator);
        if (SUCCEEDED(hr)) offered = *allocator;
        return hr;
      }
      if (!allocator) return E_POINTER;
      if (!ownKind) {
        HRESULT hr = S_OK;
        ownKind.Attach(new OwnKindAllocator(&hr));
      }
      *allocator = ownKind;
      ownKind->AddRef();
      return S_OK;
    }
    STDMETHODIMP NotifyAllocator(IMemAllocator* allocator, BOOL readOnly) override {
      if (f->allocation == Allocation::OnlyOwn && allocator != offered) return E_FAIL;
      return CBaseInputPin::NotifyAllocator(allocator, readOnly);
    }
    STDMETHODIMP GetAllocatorRequirements(ALLOCATOR_PROPERTIES* props) override {
      if (f->allocation != Allocation::Prefix) return CBaseInputPin::GetAllocatorRequirements(props);
      props->cbPrefix = 8;
      props->cbAlign = 1;
      return S_OK;
    }
    IMemAllocator* Allocator() { return m_pAllocator; }
    // While connected, a new type from the same upstream pin is taken when
    // the sink accepts reconnections (as a renderer that changes its buffers);
    // the buffers are made again at the new size.
    STDMETHODIMP ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* pmt) override {
      if (!IsConnected()) return CBaseInputPin::ReceiveConnection(connector, pmt);
      CAutoLock lock(m_pLock);
      ++f->reconnectionsAsked;
      if (!f->acceptReconnection || connector != GetConnected() || !pmt) return VFW_E_ALREADY_CONNECTED;
      CMediaType mt(*pmt);
      if (CheckMediaType(&mt) != S_OK) return VFW_E_TYPE_NOT_ACCEPTED;
      ALLOCATOR_PROPERTIES props = {}, actual = {};
      m_pAllocator->Decommit();
      m_pAllocator->GetProperties(&props);
      BITMAPINFOHEADER bih;
      if (ExtractBitmapInfoHeader(&mt, &bih)) props.cbBuffer = LONG(bih.biSizeImage);
      if (FAILED(m_pAllocator->SetProperties(&props, &actual)) || FAILED(m_pAllocator->Commit())) return E_FAIL;
      SetMediaType(&mt);
      return S_OK;
    }
    STDMETHODIMP EndOfStream() override {
      CAutoLock lock(&f->records);
      f->held.Release();
      f->ended = true;
      if (f->m_State == State_Running) f->NotifyEvent(EC_COMPLETE, S_OK, 0);
      return S_OK;
    }
    STDMETHODIMP BeginFlush() override {
      CBaseInputPin::BeginFlush();
      CAutoLock lock(&f->records);
      f->held.Release();
      ++f->flushes;
      f->ended = false;
      return S_OK;
    }
    STDMETHODIMP NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override {
      CAutoLock lock(&f->records);
      f->segments.push_back(start);
      return CBaseInputPin::NewSegment(start, stop, rate);
    }
    Recorder* f;
    IMemAllocator* offered = nullptr;  // the plain allocator it gave out
    CComPtr<IMemAllocator> ownKind;
  };

  Recorder() : CBaseFilter(NAME("Recorder"), nullptr, this, GUID_NULL) {
    gate.Set();
    HRESULT hr = S_OK;
    pin = std::make_unique<Pin>(this, &hr);
    seeking = std::make_unique<CPosPassThru>(NAME("recorder seeking"), GetOwner(), &hr, pin.get());
  }
  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IAMFilterMiscFlags) return GetInterface(static_cast<IAMFilterMiscFlags*>(this), ppv);
    if (riid == IID_IMediaSeeking) return seeking->NonDelegatingQueryInterface(riid, ppv);
    return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
  }
  STDMETHODIMP_(ULONG) GetMiscFlags() override { return AM_FILTER_MISC_FLAGS_IS_RENDERER; }
  int GetPinCount() override { return 1; }
  CBasePin* GetPin(int n) override { return n == 0 ? pin.get() : nullptr; }
  STDMETHODIMP Run(REFERENCE_TIME start) override {
    HRESULT hr = CBaseFilter::Run(start);
    CAutoLock lock(&records);
    if (ended) NotifyEvent(EC_COMPLETE, S_OK, 0);
    return hr;
  }
  STDMETHODIMP Stop() override {
    gate.Set();
    {
      CAutoLock lock(&records);
      held.Release();
    }
    HRESULT hr = CBaseFilter::Stop();
    CAutoLock lock(&records);
    ended = false;
    return hr;
  }

  void Clear() {
    CAutoLock lock(&records);
    samples.clear();
    segments.clear();
    flushes = 0;
  }
  std::vector<Sample> Samples() {
    CAutoLock lock(&records);
    return samples;
  }

  Allocation allocation = Allocation::Plain;  // set before connecting
  bool holdPrevious = false;  // keeps each sample until the next arrives
  int heldChanged = 0;        // kept samples whose bytes changed meanwhile
  CComPtr<IMediaSample> held;
  bool acceptReconnection = false;
  int reconnectionsAsked = 0;
  CAMEvent gate{TRUE};  // closed: Receive blocks, as a renderer that waits
  std::atomic<int> atGate{0};  // Receive calls waiting at the gate
  CCritSec records;
  std::vector<Sample> samples;
  std::vector<REFERENCE_TIME> segments;
  int flushes = 0;
  bool ended = false;
  std::unique_ptr<Pin> pin;
  std::unique_ptr<CPosPassThru> seeking;
};

using dshowtest::WaitUntil;

}  // namespace
