/*
 * Receives samples on the input side of a connection and keeps the allocator agreed with the
 * output pin. Receive checks the streaming state, fills m_SampleProps for derived pins to read,
 * and tests a type change attached to the sample. A refused type sets a run-time error that turns
 * away later samples until EndFlush or Inactive clears it. BeginFlush and EndFlush set and clear
 * the flag that CheckStreaming reads, and BreakConnect drops the allocator.
 */
#include <evcode.h>

#include "dshow/pins.h"

CBaseInputPin::CBaseInputPin(LPCTSTR objectName, CBaseFilter* filter, CCritSec* lock, HRESULT* phr,
                             LPCWSTR pinName)
    : CBasePin(objectName, filter, lock, phr, pinName, PINDIR_INPUT) {}

CBaseInputPin::~CBaseInputPin() {
  if (m_pAllocator) m_pAllocator->Release();
}

STDMETHODIMP CBaseInputPin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == IID_IMemInputPin) return GetInterface(static_cast<IMemInputPin*>(this), ppv);
  return CBasePin::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CBaseInputPin::GetAllocator(IMemAllocator** allocator) {
  if (!allocator) return E_POINTER;
  CAutoLock lock(m_pLock);
  // The allocator is made on first request and then kept, so later calls return the same one.
  if (!m_pAllocator) {
    HRESULT hr = S_OK;
    auto* mem = new CMemAllocator(NAME("Input pin allocator"), nullptr, &hr);
    // A new object's count starts at zero; this is the pin's own reference, and on failure the
    // matching release disposes of the object.
    mem->NonDelegatingAddRef();
    if (FAILED(hr)) {
      mem->NonDelegatingRelease();
      return hr;
    }
    m_pAllocator = mem;
  }
  *allocator = m_pAllocator;
  m_pAllocator->AddRef();
  return S_OK;
}

STDMETHODIMP CBaseInputPin::NotifyAllocator(IMemAllocator* allocator, BOOL readOnly) {
  if (!allocator) return E_POINTER;
  CAutoLock lock(m_pLock);
  // Referenced before the old one is released, since the output pin may hand back the very
  // allocator that GetAllocator gave it.
  allocator->AddRef();
  if (m_pAllocator) m_pAllocator->Release();
  m_pAllocator = allocator;
  m_bReadOnly = readOnly;
  return S_OK;
}

STDMETHODIMP CBaseInputPin::GetAllocatorRequirements(ALLOCATOR_PROPERTIES*) { return E_NOTIMPL; }

// Flushing gives S_FALSE, which is a success code, so callers must compare with S_OK and not use
// SUCCEEDED. It is tested before the run-time error and so hides that error during a flush.
HRESULT CBaseInputPin::CheckStreaming() {
  if (!IsConnected()) return VFW_E_NOT_CONNECTED;
  if (IsStopped()) return VFW_E_WRONG_STATE;
  if (m_bFlushing) return S_FALSE;
  if (m_bRunTimeError) return VFW_E_RUNTIME_ERROR;
  return S_OK;
}

STDMETHODIMP CBaseInputPin::Receive(IMediaSample* sample) {
  if (!sample) return E_POINTER;
  HRESULT hr = CheckStreaming();
  if (hr != S_OK) return hr;

  IMediaSample2* sample2 = nullptr;
  if (SUCCEEDED(sample->QueryInterface(IID_IMediaSample2, reinterpret_cast<void**>(&sample2)))) {
    hr = sample2->GetProperties(sizeof(m_SampleProps), reinterpret_cast<BYTE*>(&m_SampleProps));
    sample2->Release();
    if (FAILED(hr)) return hr;
  } else {
    // Samples of other allocators: rebuild the properties by hand.
    m_SampleProps = {};
    m_SampleProps.cbData = sizeof(m_SampleProps);
    hr = sample->GetTime(&m_SampleProps.tStart, &m_SampleProps.tStop);
    if (SUCCEEDED(hr)) {
      m_SampleProps.dwSampleFlags |= AM_SAMPLE_TIMEVALID;
      // GetTime can succeed with only a start time, under a code other than S_OK; the stop time is
      // then not marked valid.
      if (hr == S_OK) m_SampleProps.dwSampleFlags |= AM_SAMPLE_STOPVALID;
    }
    if (sample->GetMediaType(&m_SampleProps.pMediaType) == S_OK)
      m_SampleProps.dwSampleFlags |= AM_SAMPLE_TYPECHANGED;
    if (sample->IsDiscontinuity() == S_OK) m_SampleProps.dwSampleFlags |= AM_SAMPLE_DATADISCONTINUITY;
    if (sample->IsSyncPoint() == S_OK) m_SampleProps.dwSampleFlags |= AM_SAMPLE_SPLICEPOINT;
    if (sample->IsPreroll() == S_OK) m_SampleProps.dwSampleFlags |= AM_SAMPLE_PREROLL;
    m_SampleProps.lActual = sample->GetActualDataLength();
    m_SampleProps.cbBuffer = sample->GetSize();
    sample->GetPointer(&m_SampleProps.pbBuffer);
    // We own this copy of the type; the check below uses it, then it goes.
    if (m_SampleProps.pMediaType) {
      // The type is copied before the original is deleted. The pointer is then cleared, while the
      // type-changed flag stays set, so code reading the flag must still check the pointer.
      CMediaType mt(*m_SampleProps.pMediaType);
      DeleteMediaType(m_SampleProps.pMediaType);
      m_SampleProps.pMediaType = nullptr;
      if (CheckMediaType(&mt) != S_OK) {
        m_bRunTimeError = true;
        // Ends the stream first, through the derived pin's override, then tells the graph to
        // abort.
        EndOfStream();
        m_pFilter->NotifyEvent(EC_ERRORABORT, VFW_E_TYPE_NOT_ACCEPTED, 0);
        return VFW_E_INVALIDMEDIATYPE;
      }
    }
    return S_OK;
  }
  // Here the type belongs to the sample, so it is copied for the check and not freed.
  if ((m_SampleProps.dwSampleFlags & AM_SAMPLE_TYPECHANGED) && m_SampleProps.pMediaType) {
    CMediaType mt(*m_SampleProps.pMediaType);
    if (CheckMediaType(&mt) != S_OK) {
      m_bRunTimeError = true;
      EndOfStream();
      m_pFilter->NotifyEvent(EC_ERRORABORT, VFW_E_TYPE_NOT_ACCEPTED, 0);
      return VFW_E_INVALIDMEDIATYPE;
    }
  }
  return S_OK;
}

// Stops at the first sample not answered with S_OK and returns that code. If the third of four
// gives S_FALSE, processed is 2.
STDMETHODIMP CBaseInputPin::ReceiveMultiple(IMediaSample** samples, long count, long* processed) {
  if (!samples || !processed) return E_POINTER;
  HRESULT hr = S_OK;
  *processed = 0;
  while (count-- > 0) {
    hr = Receive(samples[*processed]);
    if (hr != S_OK) break;
    ++*processed;
  }
  return hr;
}

// S_OK tells the sender that Receive may block.
STDMETHODIMP CBaseInputPin::ReceiveCanBlock() { return S_OK; }

STDMETHODIMP CBaseInputPin::BeginFlush() {
  CAutoLock lock(m_pLock);
  m_bFlushing = TRUE;
  return S_OK;
}

STDMETHODIMP CBaseInputPin::EndFlush() {
  CAutoLock lock(m_pLock);
  m_bFlushing = FALSE;
  // Lets samples in again after a refused type, so a flush is enough to recover.
  m_bRunTimeError = false;
  return S_OK;
}

HRESULT CBaseInputPin::BreakConnect() {
  if (m_pAllocator) {
    // Decommitted before the reference goes, so a thread waiting in GetBuffer is woken with an
    // error.
    m_pAllocator->Decommit();
    m_pAllocator->Release();
    m_pAllocator = nullptr;
  }
  return S_OK;
}

HRESULT CBaseInputPin::Inactive() {
  // Cleared ahead of the allocator check, so the error does not outlive a stop even when there is
  // no allocator and the call fails.
  m_bRunTimeError = false;
  if (!m_pAllocator) return VFW_E_NO_ALLOCATOR;
  m_bFlushing = FALSE;
  return m_pAllocator->Decommit();
}
