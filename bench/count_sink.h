// A sink for the rate benches that takes any media type and keeps only a
// count of the samples that reach it and of their bytes: no record per
// sample, so what a pass costs is the filters before it, not a list that
// grows with every sample. It reports completion like a renderer (while
// running).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "dshow/baseclasses.h"

namespace splitterbench {

class CountSink : public CBaseFilter, public CCritSec, public IAMFilterMiscFlags {
 public:
  CountSink() : CBaseFilter(NAME("count sink"), nullptr, this, GUID_NULL) {
    HRESULT hr = S_OK;
    pin_ = std::make_unique<Pin>(this, &hr);
  }
  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IAMFilterMiscFlags) return GetInterface(static_cast<IAMFilterMiscFlags*>(this), ppv);
    return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
  }
  STDMETHODIMP_(ULONG) GetMiscFlags() override { return AM_FILTER_MISC_FLAGS_IS_RENDERER; }
  int GetPinCount() override { return 1; }
  CBasePin* GetPin(int n) override { return n == 0 ? pin_.get() : nullptr; }
  STDMETHODIMP Run(REFERENCE_TIME start) override {
    HRESULT hr = CBaseFilter::Run(start);
    CAutoLock lock(&ending_);
    if (ended_) NotifyEvent(EC_COMPLETE, S_OK, 0);
    return hr;
  }
  STDMETHODIMP Stop() override {
    HRESULT hr = CBaseFilter::Stop();
    CAutoLock lock(&ending_);
    ended_ = false;
    return hr;
  }

  size_t Samples() const { return samples_.load(); }
  uint64_t Bytes() const { return bytes_.load(); }

 private:
  class Pin : public CBaseInputPin {
   public:
    Pin(CountSink* filter, HRESULT* phr) : CBaseInputPin(NAME("count pin"), filter, filter, phr, L"In"), f_(filter) {}
    HRESULT CheckMediaType(const CMediaType*) override { return S_OK; }
    STDMETHODIMP Receive(IMediaSample* sample) override {
      HRESULT hr = CBaseInputPin::Receive(sample);
      if (hr != S_OK) return hr;
      // One delivery thread per pin: relaxed counts read after the pass.
      f_->samples_.fetch_add(1, std::memory_order_relaxed);
      f_->bytes_.fetch_add(uint64_t(sample->GetActualDataLength()), std::memory_order_relaxed);
      return S_OK;
    }
    STDMETHODIMP EndOfStream() override {
      CAutoLock lock(&f_->ending_);
      f_->ended_ = true;
      if (f_->m_State == State_Running) f_->NotifyEvent(EC_COMPLETE, S_OK, 0);
      return S_OK;
    }
    STDMETHODIMP BeginFlush() override {
      HRESULT hr = CBaseInputPin::BeginFlush();
      CAutoLock lock(&f_->ending_);
      f_->ended_ = false;
      return hr;
    }

   private:
    CountSink* f_;
  };

  CCritSec ending_;
  std::atomic<size_t> samples_{0};
  std::atomic<uint64_t> bytes_{0};
  bool ended_ = false;
  std::unique_ptr<Pin> pin_;
};

}  // namespace splitterbench
