#include "base_stream.h"

#include <cstdint>

CBaseStream::CBaseStream(LPCTSTR name, CSource* filter, HRESULT* phr)
    : CSourceStream(name, phr, filter, L"Output"), CSourceSeeking(name, nullptr, phr, &m_cSharedState) {
  CAutoLock lock(&m_cSharedState);
  m_AvgTimePerFrame = 0;
  m_rtDuration = m_rtStop = 0;
}

CBaseStream::~CBaseStream() {
  // No holder may be left inside when the lock goes.
  CAutoLock lock(&m_cSharedState);
}

STDMETHODIMP CBaseStream::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == IID_IMediaSeeking) return CSourceSeeking::NonDelegatingQueryInterface(riid, ppv);
  return CSourceStream::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CBaseStream::OnThreadCreate() {
  CAutoLock lock(&m_cSharedState);
  m_rtSampleTime = 0;
  m_rtPosition = m_rtStart;
  return S_OK;
}

HRESULT CBaseStream::OnThreadStartPlay() {
  m_bDiscontinuity = TRUE;
  return DeliverNewSegment(m_rtStart, m_rtStop, m_dRateSeeking);
}

HRESULT CBaseStream::FillBuffer(IMediaSample* sample) {
  {
    CAutoLock lock(&m_cSharedState);
    // A pin that never set its frame duration has no frames to number (and
    // nothing to divide by): its stream ends at once.
    if (m_rtPosition >= m_rtStop || m_AvgTimePerFrame <= 0) return S_FALSE;
    BYTE* buffer = nullptr;
    if (FAILED(sample->GetPointer(&buffer)) || !buffer) return S_FALSE;
    const int frame = int(m_rtPosition / m_AvgTimePerFrame);
    long length = sample->GetSize();
    HRESULT hr = FillBuffer(sample, frame, buffer, length);
    if (hr != S_OK) return hr;
    sample->SetActualDataLength(length);
    REFERENCE_TIME start = REFERENCE_TIME(double(m_rtSampleTime) / m_dRateSeeking);
    REFERENCE_TIME stop = start + int32_t(double(m_AvgTimePerFrame) / m_dRateSeeking);
    sample->SetTime(&start, &stop);
    m_rtSampleTime += m_AvgTimePerFrame;
    m_rtPosition += m_AvgTimePerFrame;
  }
  sample->SetSyncPoint(TRUE);
  if (m_bDiscontinuity) {
    sample->SetDiscontinuity(TRUE);
    m_bDiscontinuity = FALSE;
  }
  return S_OK;
}

void CBaseStream::UpdateFromSeek() {
  if (!ThreadExists()) return;
  m_bFlushing = TRUE;
  DeliverBeginFlush();
  Stop();
  DeliverEndFlush();
  m_bFlushing = FALSE;
  // The worker starts again as it did when the pin became active: stream
  // times from 0 at the start position, a discontinuity and a new segment.
  OnThreadCreate();
  Run();
}

HRESULT CBaseStream::ChangeStart() {
  {
    CAutoLock lock(&m_cSharedState);
    m_rtSampleTime = 0;
    m_rtPosition = m_rtStart;
  }
  UpdateFromSeek();
  return S_OK;
}

HRESULT CBaseStream::ChangeStop() {
  {
    CAutoLock lock(&m_cSharedState);
    if (m_rtPosition < m_rtStop) return S_OK;
  }
  UpdateFromSeek();
  return S_OK;
}

STDMETHODIMP CBaseStream::SetRate(double rate) {
  if (rate <= 0) return E_INVALIDARG;
  {
    CAutoLock lock(&m_cSharedState);
    m_dRateSeeking = rate;
  }
  UpdateFromSeek();
  return S_OK;
}
