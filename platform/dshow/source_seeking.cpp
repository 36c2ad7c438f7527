/*
 * Implements IMediaSeeking for a source that works only in media time, counted in units of 100
 * nanoseconds. Start, stop, duration and rate are held as members, and the methods here read and
 * write them under m_pLock once the object is built. SetPositions and SetRate store the new values
 * and then call ChangeStart, ChangeStop or ChangeRate, the hooks through which a derived class
 * reacts.
 */
#include "dshow/seeking.h"

#include <uuids.h>

CSourceSeeking::CSourceSeeking(LPCTSTR name, LPUNKNOWN outer, HRESULT* phr, CCritSec* lock)
    : CUnknown(name, outer, phr),
      m_dwSeekingCaps(AM_SEEKING_CanSeekForwards | AM_SEEKING_CanSeekBackwards | AM_SEEKING_CanSeekAbsolute |
                      AM_SEEKING_CanGetStopPos | AM_SEEKING_CanGetDuration),
      m_pLock(lock) {
  // 10 * 10000000 is 100000000 units of 100 nanoseconds, that is 10 seconds.
  m_rtDuration = m_rtStop = 10 * 10000000LL;  // until the derived pin knows better
}

STDMETHODIMP CSourceSeeking::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == IID_IMediaSeeking) return GetInterface(static_cast<IMediaSeeking*>(this), ppv);
  return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CSourceSeeking::GetCapabilities(DWORD* capabilities) {
  if (!capabilities) return E_POINTER;
  *capabilities = m_dwSeekingCaps;
  return S_OK;
}

STDMETHODIMP CSourceSeeking::CheckCapabilities(DWORD* capabilities) {
  if (!capabilities) return E_POINTER;
  // The caller's mask is narrowed in place. Asking for forward seeking plus
  // AM_SEEKING_CanGetCurrentPos leaves just forward seeking with the default set and gives
  // S_FALSE; asking for the latter alone leaves 0 and gives E_FAIL.
  DWORD asked = *capabilities;
  *capabilities &= m_dwSeekingCaps;
  if (*capabilities == asked) return S_OK;
  return *capabilities ? S_FALSE : E_FAIL;
}

STDMETHODIMP CSourceSeeking::IsFormatSupported(const GUID* format) {
  if (!format) return E_POINTER;
  return *format == TIME_FORMAT_MEDIA_TIME ? S_OK : S_FALSE;
}

STDMETHODIMP CSourceSeeking::QueryPreferredFormat(GUID* format) {
  if (!format) return E_POINTER;
  *format = TIME_FORMAT_MEDIA_TIME;
  return S_OK;
}

STDMETHODIMP CSourceSeeking::GetTimeFormat(GUID* format) { return QueryPreferredFormat(format); }

STDMETHODIMP CSourceSeeking::IsUsingTimeFormat(const GUID* format) {
  if (!format) return E_POINTER;
  return *format == TIME_FORMAT_MEDIA_TIME ? S_OK : S_FALSE;
}

STDMETHODIMP CSourceSeeking::SetTimeFormat(const GUID* format) {
  if (!format) return E_POINTER;
  return *format == TIME_FORMAT_MEDIA_TIME ? S_OK : E_INVALIDARG;
}

STDMETHODIMP CSourceSeeking::GetDuration(LONGLONG* duration) {
  if (!duration) return E_POINTER;
  CAutoLock lock(m_pLock);
  *duration = m_rtDuration;
  return S_OK;
}

STDMETHODIMP CSourceSeeking::GetStopPosition(LONGLONG* stop) {
  if (!stop) return E_POINTER;
  CAutoLock lock(m_pLock);
  *stop = m_rtStop;
  return S_OK;
}

// In line with the default capabilities, which leave out AM_SEEKING_CanGetCurrentPos.
STDMETHODIMP CSourceSeeking::GetCurrentPosition(LONGLONG*) { return E_NOTIMPL; }

STDMETHODIMP CSourceSeeking::ConvertTimeFormat(LONGLONG* target, const GUID* targetFormat, LONGLONG source,
                                               const GUID* sourceFormat) {
  if (!target) return E_POINTER;
  // A null format stands for the current one, which here is media time, so the only conversion
  // allowed is a plain copy.
  const GUID& to = targetFormat ? *targetFormat : TIME_FORMAT_MEDIA_TIME;
  const GUID& from = sourceFormat ? *sourceFormat : TIME_FORMAT_MEDIA_TIME;
  if (to != TIME_FORMAT_MEDIA_TIME || from != TIME_FORMAT_MEDIA_TIME) return E_INVALIDARG;
  *target = source;
  return S_OK;
}

STDMETHODIMP CSourceSeeking::SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop, DWORD stopFlags) {
  DWORD currentBits = currentFlags & AM_SEEKING_PositioningBitsMask;
  DWORD stopBits = stopFlags & AM_SEEKING_PositioningBitsMask;
  if (currentBits && !current) return E_POINTER;
  if (stopBits && !stop) return E_POINTER;
  // The mask keeps a two-bit mode, so this turns away only incremental positioning, the one value
  // above relative.
  if (currentBits > AM_SEEKING_RelativePositioning || stopBits > AM_SEEKING_RelativePositioning) return E_INVALIDARG;
  {
    CAutoLock lock(m_pLock);
    if (currentBits == AM_SEEKING_AbsolutePositioning) m_rtStart = *current;
    // A start of 20000000 (2 s) moved by 5000000 becomes 25000000 (2.5 s).
    if (currentBits == AM_SEEKING_RelativePositioning) m_rtStart += *current;
    if (stopBits == AM_SEEKING_AbsolutePositioning) m_rtStop = *stop;
    if (stopBits == AM_SEEKING_RelativePositioning) m_rtStop += *stop;
  }
  HRESULT hr = S_OK;
  // The hooks run after this method has let go of m_pLock, so it doesn't block a thread that an
  // override waits for; a failing ChangeStart keeps ChangeStop from running.
  if (currentBits) hr = ChangeStart();
  if (SUCCEEDED(hr) && stopBits) hr = ChangeStop();
  return hr;
}

STDMETHODIMP CSourceSeeking::GetPositions(LONGLONG* current, LONGLONG* stop) {
  CAutoLock lock(m_pLock);
  // Either pointer may be null when the caller wants just one value.
  if (current) *current = m_rtStart;
  if (stop) *stop = m_rtStop;
  return S_OK;
}

STDMETHODIMP CSourceSeeking::GetAvailable(LONGLONG* earliest, LONGLONG* latest) {
  CAutoLock lock(m_pLock);
  if (earliest) *earliest = 0;
  if (latest) *latest = m_rtDuration;
  return S_OK;
}

STDMETHODIMP CSourceSeeking::SetRate(double rate) {
  // Zero and negative rates are refused, so reverse playback can't be asked for this way.
  if (rate <= 0) return E_INVALIDARG;
  {
    CAutoLock lock(m_pLock);
    m_dRateSeeking = rate;
  }
  return ChangeRate();
}

STDMETHODIMP CSourceSeeking::GetRate(double* rate) {
  if (!rate) return E_POINTER;
  CAutoLock lock(m_pLock);
  *rate = m_dRateSeeking;
  return S_OK;
}

STDMETHODIMP CSourceSeeking::GetPreroll(LONGLONG* preroll) {
  if (!preroll) return E_POINTER;
  *preroll = 0;
  return S_OK;
}
