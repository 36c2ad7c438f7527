// CBaseStream: the seekable push pin of the frame-based sources. It keeps
// the media position of the next sample, turns it into a frame number for
// the derived pin's FillBuffer, stamps each sample with stream times that
// count from 0 at every (re)start, scaled by the playback rate, and restarts
// its worker thread with a flush whenever the start, the stop or the rate
// changes. The derived pin supplies the frame data, its media types and its
// buffer sizes, and sets the frame duration, the duration and the stop.
//
// Threads: the worker fills samples under the shared-state lock; seeking
// calls arrive on the graph's thread and restart the worker through the
// thread commands without holding the lock.
#pragma once

#include "dshow/baseclasses.h"

class CBaseStream : public CSourceStream, public CSourceSeeking {
 public:
  CBaseStream(LPCTSTR name, CSource* filter, HRESULT* phr);
  ~CBaseStream() override;

  // Both bases are COM objects; the pin's identity wins.
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    return CSourceStream::GetOwner()->QueryInterface(riid, ppv);
  }
  STDMETHODIMP_(ULONG) AddRef() override { return CSourceStream::GetOwner()->AddRef(); }
  STDMETHODIMP_(ULONG) Release() override { return CSourceStream::GetOwner()->Release(); }
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
  STDMETHODIMP_(ULONG) NonDelegatingAddRef() override { return CSourceStream::NonDelegatingAddRef(); }
  STDMETHODIMP_(ULONG) NonDelegatingRelease() override { return CSourceStream::NonDelegatingRelease(); }

  STDMETHODIMP Notify(IBaseFilter*, Quality) override { return E_NOTIMPL; }
  STDMETHODIMP SetRate(double rate) override;

  // Worker-thread slots.
  HRESULT FillBuffer(IMediaSample* sample) override;
  HRESULT OnThreadCreate() override;
  HRESULT OnThreadStartPlay() override;
  // Fills one frame: the buffer holds `length` bytes; the pin leaves in
  // `length` what it wrote. S_FALSE at the end of its data.
  virtual HRESULT FillBuffer(IMediaSample* sample, int frame, BYTE* buffer, long& length) = 0;

 protected:
  HRESULT ChangeStart() override;
  HRESULT ChangeStop() override;
  HRESULT ChangeRate() override { return S_OK; }
  // Flushes and restarts the worker so the next sample starts a segment.
  void UpdateFromSeek();

  CCritSec m_cSharedState;
  REFERENCE_TIME m_AvgTimePerFrame = 0;  // one frame at normal speed
  REFERENCE_TIME m_rtSampleTime = 0;     // stream time of the next sample
  REFERENCE_TIME m_rtPosition = 0;       // media position of the next sample
  BOOL m_bDiscontinuity = FALSE;
  BOOL m_bFlushing = FALSE;
};
