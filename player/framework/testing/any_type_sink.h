// A sink filter with one input pin that takes any media type and hands each
// sample to its subclass; it reports completion like a renderer: EC_COMPLETE
// at the end of the stream while running, or at Run when the stream ended
// before it. A flush or a stop forgets an earlier end.
#pragma once

#include <memory>

#include "dshow/baseclasses.h"

namespace playertest {

class AnyTypeSink : public CBaseFilter, public CCritSec, public IAMFilterMiscFlags {
 public:
  explicit AnyTypeSink(const TCHAR* name) : CBaseFilter(name, nullptr, this, GUID_NULL) {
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
  const CMediaType& Type() { return pin_->CurrentMediaType(); }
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

 protected:
  // On the delivery thread, for every sample the pin accepts.
  virtual void OnSample(IMediaSample* sample) = 0;
  // What reaches the pin besides samples, for sinks that keep a record of it.
  virtual void OnEndOfStream() {}
  virtual void OnBeginFlush() {}
  virtual void OnEndFlush() {}
  virtual void OnNewSegment(REFERENCE_TIME /*start*/) {}

 private:
  class Pin : public CBaseInputPin {
   public:
    Pin(AnyTypeSink* filter, HRESULT* phr) : CBaseInputPin(NAME("sink pin"), filter, filter, phr, L"In"), f_(filter) {}
    HRESULT CheckMediaType(const CMediaType*) override { return S_OK; }
    STDMETHODIMP Receive(IMediaSample* sample) override {
      HRESULT hr = CBaseInputPin::Receive(sample);
      if (hr != S_OK) return hr;
      f_->OnSample(sample);
      return S_OK;
    }
    STDMETHODIMP EndOfStream() override {
      f_->OnEndOfStream();
      CAutoLock lock(&f_->ending_);
      f_->ended_ = true;
      if (f_->m_State == State_Running) f_->NotifyEvent(EC_COMPLETE, S_OK, 0);
      return S_OK;
    }
    STDMETHODIMP BeginFlush() override {
      HRESULT hr = CBaseInputPin::BeginFlush();
      f_->OnBeginFlush();
      CAutoLock lock(&f_->ending_);
      f_->ended_ = false;
      return hr;
    }
    STDMETHODIMP EndFlush() override {
      HRESULT hr = CBaseInputPin::EndFlush();
      f_->OnEndFlush();
      return hr;
    }
    STDMETHODIMP NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override {
      f_->OnNewSegment(start);
      return CBaseInputPin::NewSegment(start, stop, rate);
    }

   private:
    AnyTypeSink* f_;
  };

  CCritSec ending_;
  bool ended_ = false;
  std::unique_ptr<Pin> pin_;
};

}  // namespace playertest
