/*
 * Implements the output side of a connection: it finds the peer's IMemInputPin, settles on a
 * shared allocator and passes samples and stream events downstream. CheckConnect stores the
 * transport interface, CompleteConnect uses it to choose the allocator, and BreakConnect drops
 * both. Active has to commit the allocator before GetDeliveryBuffer can hand out samples. Samples
 * travel through m_pInputPin, whereas end of stream, flush and segment calls go to the connected
 * IPin.
 */
#include "dshow/pins.h"

CBaseOutputPin::CBaseOutputPin(LPCTSTR objectName, CBaseFilter* filter, CCritSec* lock, HRESULT* phr,
                               LPCWSTR pinName)
    : CBasePin(objectName, filter, lock, phr, pinName, PINDIR_OUTPUT) {}

CBaseOutputPin::~CBaseOutputPin() {
  if (m_pAllocator) m_pAllocator->Release();
  if (m_pInputPin) m_pInputPin->Release();
}

HRESULT CBaseOutputPin::CheckConnect(IPin* pin) {
  HRESULT hr = CBasePin::CheckConnect(pin);
  if (FAILED(hr)) return hr;
  IMemInputPin* input = nullptr;
  hr = pin->QueryInterface(IID_IMemInputPin, reinterpret_cast<void**>(&input));
  if (FAILED(hr)) return VFW_E_NO_TRANSPORT;
  // QueryInterface already added the reference that m_pInputPin keeps, so only the interface being
  // replaced is released.
  if (m_pInputPin) m_pInputPin->Release();
  m_pInputPin = input;
  return S_OK;
}

HRESULT CBaseOutputPin::CompleteConnect(IPin*) { return DecideAllocator(m_pInputPin, &m_pAllocator); }

// Also runs after attempts that failed early, so each pointer is tested and then cleared; a second
// call does nothing.
HRESULT CBaseOutputPin::BreakConnect() {
  if (m_pAllocator) {
    m_pAllocator->Decommit();
    m_pAllocator->Release();
    m_pAllocator = nullptr;
  }
  if (m_pInputPin) {
    m_pInputPin->Release();
    m_pInputPin = nullptr;
  }
  return S_OK;
}

HRESULT CBaseOutputPin::DecideAllocator(IMemInputPin* pin, IMemAllocator** allocator) {
  if (!pin || !allocator) return E_POINTER;
  if (*allocator) {
    (*allocator)->Release();
    *allocator = nullptr;
  }
  ALLOCATOR_PROPERTIES props = {};
  // The result is ignored since a peer need not state requirements; the zeroed props then stand,
  // with the alignment raised to 1.
  pin->GetAllocatorRequirements(&props);
  if (props.cbAlign == 0) props.cbAlign = 1;

  // The input pin's allocator first, then one of our own.
  HRESULT hr = pin->GetAllocator(allocator);
  if (SUCCEEDED(hr)) {
    hr = DecideBufferSize(*allocator, &props);
    if (SUCCEEDED(hr)) {
      // FALSE tells the peer that the samples aren't read-only. A refusal here, like one from
      // DecideBufferSize, moves on to the pin's own allocator.
      hr = pin->NotifyAllocator(*allocator, FALSE);
      if (SUCCEEDED(hr)) return S_OK;
    }
  }
  if (*allocator) {
    (*allocator)->Release();
    *allocator = nullptr;
  }
  hr = InitAllocator(allocator);
  if (SUCCEEDED(hr)) {
    hr = DecideBufferSize(*allocator, &props);
    if (SUCCEEDED(hr)) {
      hr = pin->NotifyAllocator(*allocator, FALSE);
      if (SUCCEEDED(hr)) return S_OK;
    }
  }
  if (*allocator) {
    (*allocator)->Release();
    *allocator = nullptr;
  }
  return hr;
}

HRESULT CBaseOutputPin::InitAllocator(IMemAllocator** allocator) {
  HRESULT hr = S_OK;
  auto* mem = new CMemAllocator(NAME("Output pin allocator"), nullptr, &hr);
  mem->NonDelegatingAddRef();
  if (FAILED(hr)) {
    mem->NonDelegatingRelease();
    return hr;
  }
  *allocator = mem;  // the reference taken above
  return S_OK;
}

HRESULT CBaseOutputPin::Active() {
  if (!m_pAllocator) return VFW_E_NO_ALLOCATOR;
  return m_pAllocator->Commit();
}

HRESULT CBaseOutputPin::Inactive() {
  m_bRunTimeError = false;
  if (!m_pAllocator) return VFW_E_NO_ALLOCATOR;
  return m_pAllocator->Decommit();
}

HRESULT CBaseOutputPin::GetDeliveryBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* stop,
                                          DWORD flags) {
  if (!m_pAllocator) return VFW_E_NO_ALLOCATOR;
  // By default this waits for a free sample; Decommit makes a waiting call fail, which is how a
  // streaming thread gets unblocked.
  return m_pAllocator->GetBuffer(sample, start, stop, flags);
}

HRESULT CBaseOutputPin::Deliver(IMediaSample* sample) {
  IMemInputPin* input = m_pInputPin;
  if (!input) return VFW_E_NOT_CONNECTED;
  return input->Receive(sample);
}

HRESULT CBaseOutputPin::DeliverEndOfStream() {
  IPin* pin = m_Connected;
  if (!pin) return VFW_E_NOT_CONNECTED;
  return pin->EndOfStream();
}

HRESULT CBaseOutputPin::DeliverBeginFlush() {
  IPin* pin = m_Connected;
  if (!pin) return VFW_E_NOT_CONNECTED;
  return pin->BeginFlush();
}

HRESULT CBaseOutputPin::DeliverEndFlush() {
  IPin* pin = m_Connected;
  if (!pin) return VFW_E_NOT_CONNECTED;
  return pin->EndFlush();
}

HRESULT CBaseOutputPin::DeliverNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
  IPin* pin = m_Connected;
  if (!pin) return VFW_E_NOT_CONNECTED;
  return pin->NewSegment(start, stop, rate);
}
