// A sink for the Matroska tests that takes any media type and keeps what
// reaches it: each sample's times, flags, size and first byte, the flushes
// begun and ended (and where the samples stood when the last one ended),
// the new segments and the ends of stream. It reports
// completion like a renderer (while running).
#pragma once

#include <cstring>
#include <memory>
#include <vector>

#include "dshow/baseclasses.h"

namespace matroskatest {

class RecordSink : public CBaseFilter, public CCritSec, public IAMFilterMiscFlags {
 public:
  struct Sample {
    REFERENCE_TIME start = 0, stop = 0;
    bool timed = false, sync = false, discontinuity = false;
    long size = 0;
    int first = -1;  // the first payload byte, -1 for an empty sample
  };

  RecordSink() : CBaseFilter(NAME("record sink"), nullptr, this, GUID_NULL) {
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
    CAutoLock lock(&records_);
    if (ended_) NotifyEvent(EC_COMPLETE, S_OK, 0);
    return hr;
  }
  STDMETHODIMP Stop() override {
    HRESULT hr = CBaseFilter::Stop();
    CAutoLock lock(&records_);
    ended_ = false;
    return hr;
  }

  std::vector<Sample> Samples() {
    CAutoLock lock(&records_);
    return samples_;
  }
  // The samples received since the last flush ended.
  std::vector<Sample> SamplesSinceFlush() {
    CAutoLock lock(&records_);
    return std::vector<Sample>(samples_.begin() + ptrdiff_t(flushEndedAt_), samples_.end());
  }
  std::vector<REFERENCE_TIME> Segments() {
    CAutoLock lock(&records_);
    return segments_;
  }
  int BeganFlushes() {
    CAutoLock lock(&records_);
    return beganFlushes_;
  }
  int EndedFlushes() {
    CAutoLock lock(&records_);
    return endedFlushes_;
  }
  int EndsOfStream() {
    CAutoLock lock(&records_);
    return endsOfStream_;
  }
  void Clear() {
    CAutoLock lock(&records_);
    samples_.clear(), segments_.clear();
    flushEndedAt_ = 0;
    beganFlushes_ = endedFlushes_ = endsOfStream_ = 0;
  }

 private:
  class Pin : public CBaseInputPin {
   public:
    Pin(RecordSink* filter, HRESULT* phr) : CBaseInputPin(NAME("record pin"), filter, filter, phr, L"In"), f_(filter) {}
    HRESULT CheckMediaType(const CMediaType*) override { return S_OK; }
    STDMETHODIMP Receive(IMediaSample* sample) override {
      HRESULT hr = CBaseInputPin::Receive(sample);
      if (hr != S_OK) return hr;
      Sample s;
      s.timed = SUCCEEDED(sample->GetTime(&s.start, &s.stop));
      s.sync = sample->IsSyncPoint() == S_OK;
      s.discontinuity = sample->IsDiscontinuity() == S_OK;
      s.size = sample->GetActualDataLength();
      BYTE* data = nullptr;
      if (s.size > 0 && SUCCEEDED(sample->GetPointer(&data))) s.first = data[0];
      CAutoLock lock(&f_->records_);
      f_->samples_.push_back(s);
      return S_OK;
    }
    STDMETHODIMP EndOfStream() override {
      CAutoLock lock(&f_->records_);
      ++f_->endsOfStream_;
      f_->ended_ = true;
      if (f_->m_State == State_Running) f_->NotifyEvent(EC_COMPLETE, S_OK, 0);
      return S_OK;
    }
    STDMETHODIMP BeginFlush() override {
      HRESULT hr = CBaseInputPin::BeginFlush();
      CAutoLock lock(&f_->records_);
      ++f_->beganFlushes_;
      f_->ended_ = false;
      return hr;
    }
    STDMETHODIMP EndFlush() override {
      HRESULT hr = CBaseInputPin::EndFlush();
      CAutoLock lock(&f_->records_);
      ++f_->endedFlushes_;
      f_->flushEndedAt_ = f_->samples_.size();
      return hr;
    }
    STDMETHODIMP NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override {
      {
        CAutoLock lock(&f_->records_);
        f_->segments_.push_back(start);
      }
      return CBaseInputPin::NewSegment(start, stop, rate);
    }

   private:
    RecordSink* f_;
  };

  CCritSec records_;
  std::vector<Sample> samples_;
  std::vector<REFERENCE_TIME> segments_;
  int beganFlushes_ = 0, endedFlushes_ = 0, endsOfStream_ = 0;
  size_t flushEndedAt_ = 0;  // samples_ index
  bool ended_ = false;
  std::unique_ptr<Pin> pin_;
};

}  // namespace matroskatest
