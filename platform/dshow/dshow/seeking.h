// Seeking helpers.
//
// CPosPassThru answers IMediaSeeking on a pin of a filter that does not seek
// itself (a transform): every call goes to the IMediaSeeking of the output
// pin connected to the given input pin, upstream.
//
// CSourceSeeking keeps start, stop, rate and duration for a source pin and
// tells the derived pin through ChangeStart/ChangeStop/ChangeRate.
#pragma once

#include <strmif.h>

#include "dshow/sync.h"
#include "dshow/unknown.h"

// The IMediaSeeking methods, declared as overrides in a class that implements
// the whole interface.
#define DECLARE_IMEDIASEEKING_METHODS \
  STDMETHODIMP GetCapabilities(DWORD* capabilities) override; \
  STDMETHODIMP CheckCapabilities(DWORD* capabilities) override; \
  STDMETHODIMP IsFormatSupported(const GUID* format) override; \
  STDMETHODIMP QueryPreferredFormat(GUID* format) override; \
  STDMETHODIMP GetTimeFormat(GUID* format) override; \
  STDMETHODIMP IsUsingTimeFormat(const GUID* format) override; \
  STDMETHODIMP SetTimeFormat(const GUID* format) override; \
  STDMETHODIMP GetDuration(LONGLONG* duration) override; \
  STDMETHODIMP GetStopPosition(LONGLONG* stop) override; \
  STDMETHODIMP GetCurrentPosition(LONGLONG* current) override; \
  STDMETHODIMP ConvertTimeFormat(LONGLONG* target, const GUID* targetFormat, LONGLONG source, \
                                 const GUID* sourceFormat) override; \
  STDMETHODIMP SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop, DWORD stopFlags) override; \
  STDMETHODIMP GetPositions(LONGLONG* current, LONGLONG* stop) override; \
  STDMETHODIMP GetAvailable(LONGLONG* earliest, LONGLONG* latest) override; \
  STDMETHODIMP SetRate(double rate) override; \
  STDMETHODIMP GetRate(double* rate) override; \
  STDMETHODIMP GetPreroll(LONGLONG* preroll) override;

class CPosPassThru : public CUnknown, public IMediaSeeking {
 public:
  CPosPassThru(LPCTSTR name, LPUNKNOWN outer, HRESULT* phr, IPin* input);

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  DECLARE_IMEDIASEEKING_METHODS

 protected:
  // The upstream pin's IMediaSeeking with a reference, or an error.
  HRESULT GetPeerSeeking(IMediaSeeking** seeking);

 private:
  IPin* m_pPin;  // our filter's input pin; not counted (same filter)
};

class CSourceSeeking : public IMediaSeeking, public CUnknown {
 public:
  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  DECLARE_IMEDIASEEKING_METHODS

 protected:
  CSourceSeeking(LPCTSTR name, LPUNKNOWN outer, HRESULT* phr, CCritSec* lock);

  virtual HRESULT ChangeStart() = 0;
  virtual HRESULT ChangeStop() = 0;
  virtual HRESULT ChangeRate() = 0;

  REFERENCE_TIME m_rtDuration = 0;
  REFERENCE_TIME m_rtStart = 0;
  REFERENCE_TIME m_rtStop = 0;
  double m_dRateSeeking = 1.0;
  DWORD m_dwSeekingCaps;
  CCritSec* m_pLock;  // not owned
};
