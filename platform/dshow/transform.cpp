/*
 * Implements a filter with one input and one output pin that turns each incoming sample into a new
 * one in an output buffer. The pins forward connection checks, media types, flushes and stream
 * calls to the filter, where a derived class supplies the format rules and Transform. A sample
 * runs from the input pin's Receive through the filter's Receive, InitializeOutputSample and
 * Transform to the output pin's Deliver. m_csFilter guards state changes and flushes, m_csReceive
 * serialises samples and end of stream; code that needs both takes m_csFilter first.
 */
#include "dshow/transform.h"

#include <evcode.h>

#include <cwchar>

CTransformInputPin::CTransformInputPin(LPCTSTR objectName, CTransformFilter* filter, HRESULT* phr,
                                       LPCWSTR pinName)
    : CBaseInputPin(objectName, filter, &filter->m_csFilter, phr, pinName), m_pTransformFilter(filter) {}

HRESULT CTransformInputPin::CheckConnect(IPin* pin) {
  HRESULT hr = m_pTransformFilter->CheckConnect(PINDIR_INPUT, pin);
  if (FAILED(hr)) return hr;
  return CBaseInputPin::CheckConnect(pin);
}

HRESULT CTransformInputPin::BreakConnect() {
  m_pTransformFilter->BreakConnect(PINDIR_INPUT);
  return CBaseInputPin::BreakConnect();
}

HRESULT CTransformInputPin::CompleteConnect(IPin* receivePin) {
  HRESULT hr = m_pTransformFilter->CompleteConnect(PINDIR_INPUT, receivePin);
  if (FAILED(hr)) return hr;
  return CBaseInputPin::CompleteConnect(receivePin);
}

HRESULT CTransformInputPin::CheckMediaType(const CMediaType* pmt) {
  HRESULT hr = m_pTransformFilter->CheckInputType(pmt);
  // S_FALSE is a refusal too, so the test is for S_OK and not for SUCCEEDED.
  if (hr != S_OK) return hr;
  // A connected output must still be reachable from the new input type.
  CTransformOutputPin* out = m_pTransformFilter->m_pOutput;
  if (out && out->IsConnected()) return m_pTransformFilter->CheckTransform(pmt, &out->CurrentMediaType());
  return S_OK;
}

HRESULT CTransformInputPin::SetMediaType(const CMediaType* pmt) {
  // The base class stores the type first, so the filter's SetMediaType can already read it from
  // the pin.
  HRESULT hr = CBasePin::SetMediaType(pmt);
  if (FAILED(hr)) return hr;
  return m_pTransformFilter->SetMediaType(PINDIR_INPUT, pmt);
}

STDMETHODIMP CTransformInputPin::Receive(IMediaSample* sample) {
  CAutoLock lock(&m_pTransformFilter->m_csReceive);
  // The base class checks that the pin may receive and fills the sample properties that
  // InitializeOutputSample reads later. S_FALSE, as during a flush, goes back upstream without a
  // transform.
  HRESULT hr = CBaseInputPin::Receive(sample);
  if (hr != S_OK) return hr;
  return m_pTransformFilter->Receive(sample);
}

STDMETHODIMP CTransformInputPin::EndOfStream() {
  // The lock Receive holds, so the end of the stream cannot overtake a sample still being
  // transformed or delivered.
  CAutoLock lock(&m_pTransformFilter->m_csReceive);
  HRESULT hr = CheckStreaming();
  if (hr != S_OK) return hr;
  return m_pTransformFilter->EndOfStream();
}

STDMETHODIMP CTransformInputPin::BeginFlush() {
  // Takes m_csFilter and not m_csReceive: a Receive blocked downstream holds m_csReceive and may
  // be waiting for this very flush to free it.
  CAutoLock lock(&m_pTransformFilter->m_csFilter);
  if (!IsConnected() || !m_pTransformFilter->m_pOutput->IsConnected()) return VFW_E_NOT_CONNECTED;
  // The input starts refusing samples before downstream is told to flush, so no new sample slips
  // in behind the flush.
  HRESULT hr = CBaseInputPin::BeginFlush();
  if (FAILED(hr)) return hr;
  return m_pTransformFilter->BeginFlush();
}

STDMETHODIMP CTransformInputPin::EndFlush() {
  CAutoLock lock(&m_pTransformFilter->m_csFilter);
  if (!IsConnected() || !m_pTransformFilter->m_pOutput->IsConnected()) return VFW_E_NOT_CONNECTED;
  // The reverse of BeginFlush: downstream leaves the flush first, since a sample let in earlier
  // could reach a filter that still refuses it.
  HRESULT hr = m_pTransformFilter->EndFlush();
  if (FAILED(hr)) return hr;
  return CBaseInputPin::EndFlush();
}

STDMETHODIMP CTransformInputPin::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
  CBasePin::NewSegment(start, stop, rate);
  return m_pTransformFilter->NewSegment(start, stop, rate);
}

CTransformOutputPin::CTransformOutputPin(LPCTSTR objectName, CTransformFilter* filter, HRESULT* phr,
                                         LPCWSTR pinName)
    : CBaseOutputPin(objectName, filter, &filter->m_csFilter, phr, pinName), m_pTransformFilter(filter) {}

// The pin deletes the helper itself: it is aggregated, so references to its interfaces count on
// the owner and never free it.
CTransformOutputPin::~CTransformOutputPin() { delete m_pPosition; }

STDMETHODIMP CTransformOutputPin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == IID_IMediaSeeking) {
    // Made at the first request and kept for later ones. It is given the input pin, through which
    // it passes seeking on to the filter connected upstream.
    if (!m_pPosition) {
      HRESULT hr = S_OK;
      m_pPosition = new CPosPassThru(NAME("Transform pass-through"), GetOwner(), &hr,
                                     static_cast<IPin*>(m_pTransformFilter->m_pInput));
      if (FAILED(hr)) {
        delete m_pPosition;
        m_pPosition = nullptr;
        return hr;
      }
    }
    // Asks the helper itself. Its plain QueryInterface would delegate to the owner and could come
    // straight back here.
    return m_pPosition->NonDelegatingQueryInterface(riid, ppv);
  }
  return CBaseOutputPin::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CTransformOutputPin::CheckConnect(IPin* pin) {
  // The output type follows from the input's: connect the input first.
  if (!m_pTransformFilter->m_pInput->IsConnected()) return E_UNEXPECTED;
  HRESULT hr = m_pTransformFilter->CheckConnect(PINDIR_OUTPUT, pin);
  if (FAILED(hr)) return hr;
  return CBaseOutputPin::CheckConnect(pin);
}

HRESULT CTransformOutputPin::BreakConnect() {
  m_pTransformFilter->BreakConnect(PINDIR_OUTPUT);
  return CBaseOutputPin::BreakConnect();
}

HRESULT CTransformOutputPin::CompleteConnect(IPin* receivePin) {
  HRESULT hr = m_pTransformFilter->CompleteConnect(PINDIR_OUTPUT, receivePin);
  if (FAILED(hr)) return hr;
  return CBaseOutputPin::CompleteConnect(receivePin);
}

HRESULT CTransformOutputPin::CheckMediaType(const CMediaType* pmt) {
  if (!m_pTransformFilter->m_pInput->IsConnected()) return E_INVALIDARG;
  return m_pTransformFilter->CheckTransform(&m_pTransformFilter->m_pInput->CurrentMediaType(), pmt);
}

HRESULT CTransformOutputPin::SetMediaType(const CMediaType* pmt) {
  HRESULT hr = CBasePin::SetMediaType(pmt);
  if (FAILED(hr)) return hr;
  return m_pTransformFilter->SetMediaType(PINDIR_OUTPUT, pmt);
}

HRESULT CTransformOutputPin::GetMediaType(int position, CMediaType* pmt) {
  if (!m_pTransformFilter->m_pInput->IsConnected()) return E_UNEXPECTED;
  return m_pTransformFilter->GetMediaType(position, pmt);
}

HRESULT CTransformOutputPin::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
  return m_pTransformFilter->DecideBufferSize(allocator, request);
}

CTransformFilter::CTransformFilter(LPCTSTR name, LPUNKNOWN outer, REFCLSID clsid)
    : CBaseFilter(name, outer, &m_csFilter, clsid) {}

CTransformFilter::~CTransformFilter() {
  // The filter owns both pins; they are null if GetPin never made them.
  delete m_pInput;
  delete m_pOutput;
}

CBasePin* CTransformFilter::GetPin(int n) {
  // Pins are made on first use, so a derived filter can replace them first.
  if (!m_pInput) {
    HRESULT hr = S_OK;
    m_pInput = new CTransformInputPin(NAME("Transform input pin"), this, &hr, L"XForm In");
    if (FAILED(hr)) {
      delete m_pInput;
      m_pInput = nullptr;
      return nullptr;
    }
    m_pOutput = new CTransformOutputPin(NAME("Transform output pin"), this, &hr, L"XForm Out");
    if (FAILED(hr)) {
      delete m_pInput;
      delete m_pOutput;
      m_pInput = nullptr;
      m_pOutput = nullptr;
      return nullptr;
    }
  }
  if (n == 0) return m_pInput;
  if (n == 1) return m_pOutput;
  return nullptr;
}

STDMETHODIMP CTransformFilter::FindPin(LPCWSTR id, IPin** ppPin) {
  if (!ppPin || !id) return E_POINTER;
  // Makes the pins if nobody has asked for them yet; the ids below differ from the pin names
  // "XForm In" and "XForm Out".
  GetPin(0);
  if (wcscmp(id, L"In") == 0) *ppPin = m_pInput;
  else if (wcscmp(id, L"Out") == 0) *ppPin = m_pOutput;
  else return CBaseFilter::FindPin(id, ppPin);
  if (!*ppPin) return VFW_E_NOT_FOUND;
  (*ppPin)->AddRef();
  return S_OK;
}

STDMETHODIMP CTransformFilter::Stop() {
  CAutoLock lock(&m_csFilter);
  if (m_State == State_Stopped) return S_OK;
  // Pause calls StartStreaming only with both pins connected, so here there is no streaming to
  // stop.
  if (!m_pInput || !m_pInput->IsConnected() || !m_pOutput->IsConnected()) {
    m_State = State_Stopped;
    m_bEOSDelivered = false;
    return S_OK;
  }
  // Decommit the input allocator first so a blocked upstream delivery ends,
  // then wait for a sample in progress before stopping the output.
  m_pInput->Inactive();
  CAutoLock receiveLock(&m_csReceive);
  m_pOutput->Inactive();
  HRESULT hr = StopStreaming();
  // If StopStreaming fails the state is kept, so a later Stop goes through the sequence again
  // instead of returning early.
  if (SUCCEEDED(hr)) {
    m_State = State_Stopped;
    m_bEOSDelivered = false;
  }
  return hr;
}

STDMETHODIMP CTransformFilter::Pause() {
  CAutoLock lock(&m_csFilter);
  HRESULT hr = S_OK;
  if (m_State == State_Paused) return S_OK;
  if (!m_pInput || !m_pInput->IsConnected()) {
    // Nothing will arrive: tell downstream the stream is over.
    if (m_pOutput && m_pOutput->IsConnected() && !m_bEOSDelivered) {
      m_pOutput->DeliverEndOfStream();
      m_bEOSDelivered = true;
    }
  } else if (!m_pOutput->IsConnected()) {
    // With no output this filter ends the stream, so it reports completion itself. The flag limits
    // that to once until Stop clears it, however often the filter is paused.
    if (!m_bEOSDelivered) {
      NotifyEvent(EC_COMPLETE, S_OK, 0);
      m_bEOSDelivered = true;
    }
  } else if (m_State == State_Stopped) {
    // Only the step from stopped starts streaming; pausing a running filter finds it started. It
    // comes before the base class's Pause, which activates the pins, so the derived filter is
    // ready when samples arrive.
    CAutoLock receiveLock(&m_csReceive);
    hr = StartStreaming();
  }
  if (SUCCEEDED(hr)) hr = CBaseFilter::Pause();
  m_bSampleSkipped = false;
  m_bQualityChanged = false;
  return hr;
}

HRESULT CTransformFilter::InitializeOutputSample(IMediaSample* in, IMediaSample** out) {
  const AM_SAMPLE2_PROPERTIES* props = m_pInput->SampleProps();
  // After a dropped sample the next one carries the news. If Transform drops sample 2 of 3, sample
  // 3 asks for its buffer with AM_GBF_PREVFRAMESKIPPED and goes out marked as a discontinuity;
  // Receive then clears the flag.
  DWORD flags = m_bSampleSkipped ? AM_GBF_PREVFRAMESKIPPED : 0;
  if (!(props->dwSampleFlags & AM_SAMPLE_SPLICEPOINT)) flags |= AM_GBF_NOTASYNCPOINT;
  REFERENCE_TIME start = props->tStart, stop = props->tStop;
  bool timed = (props->dwSampleFlags & AM_SAMPLE_TIMEVALID) != 0;
  HRESULT hr = m_pOutput->GetDeliveryBuffer(out, timed ? &start : nullptr,
                                            (props->dwSampleFlags & AM_SAMPLE_STOPVALID) ? &stop : nullptr, flags);
  if (FAILED(hr)) return hr;
  IMediaSample* sample = *out;
  if (timed) sample->SetTime(&start, (props->dwSampleFlags & AM_SAMPLE_STOPVALID) ? &stop : nullptr);
  sample->SetSyncPoint((props->dwSampleFlags & AM_SAMPLE_SPLICEPOINT) != 0);
  sample->SetDiscontinuity((props->dwSampleFlags & AM_SAMPLE_DATADISCONTINUITY) != 0 || m_bSampleSkipped);
  sample->SetPreroll((props->dwSampleFlags & AM_SAMPLE_PREROLL) != 0);
  LONGLONG mediaStart, mediaEnd;
  // Media times are optional and are copied only when the input has them.
  if (in->GetMediaTime(&mediaStart, &mediaEnd) == S_OK) sample->SetMediaTime(&mediaStart, &mediaEnd);
  return S_OK;
}

HRESULT CTransformFilter::Receive(IMediaSample* sample) {
  const AM_SAMPLE2_PROPERTIES* props = m_pInput->SampleProps();
  // Samples that are not media data go on unchanged in their own buffer and never reach Transform.
  if (props->dwStreamId != AM_STREAM_MEDIA) return m_pOutput->Deliver(sample);
  IMediaSample* out = nullptr;
  HRESULT hr = InitializeOutputSample(sample, &out);
  if (FAILED(hr)) return hr;
  hr = Transform(sample, out);
  if (hr == S_OK) {
    hr = m_pOutput->Deliver(out);
    m_bSampleSkipped = false;
  } else if (hr == S_FALSE) {
    // The transform chose to drop this sample.
    m_bSampleSkipped = true;
    // S_FALSE returned from Receive would tell upstream to stop sending, so a dropped sample is
    // reported as success.
    hr = S_OK;
  }
  // Gives back this method's reference whether the sample was delivered, dropped or failed; a
  // downstream filter that keeps the sample holds its own.
  out->Release();
  return hr;
}

HRESULT CTransformFilter::EndOfStream() {
  if (!m_pOutput->IsConnected()) return S_OK;
  return m_pOutput->DeliverEndOfStream();
}

HRESULT CTransformFilter::BeginFlush() { return m_pOutput->IsConnected() ? m_pOutput->DeliverBeginFlush() : S_OK; }

HRESULT CTransformFilter::EndFlush() { return m_pOutput->IsConnected() ? m_pOutput->DeliverEndFlush() : S_OK; }

// The input pin has already stored the segment. With no output connected there is nobody to tell,
// which counts as success.
HRESULT CTransformFilter::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
  return m_pOutput->IsConnected() ? m_pOutput->DeliverNewSegment(start, stop, rate) : S_OK;
}
