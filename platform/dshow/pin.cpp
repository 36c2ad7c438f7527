/*
 * Implements a pin's part in the connection protocol: agreeing on a media type, holding the peer
 * and later letting it go. Connect leads through AgreeMediaType, and TryMediaTypes when the type
 * is incomplete, to AttemptConnection, which calls the peer's ReceiveConnection. Both of these run
 * the hooks in the order CheckConnect, CheckMediaType, SetMediaType, CompleteConnect, and call
 * BreakConnect after a failure. m_Connected marks the connection and holds a counted reference;
 * Connect, ReceiveConnection and Disconnect change it under m_pLock. Derived pins add their types
 * and resources by overriding the hooks.
 */
#include <cwchar>

#include "dshow/enumerators.h"
#include "dshow/filter.h"

HRESULT AMGetWideString(LPCWSTR source, LPWSTR* dest) {
  if (!dest) return E_POINTER;
  // Counts the terminator, so "1" needs 2 characters; a null source yields an empty string. The
  // caller frees the result with CoTaskMemFree.
  size_t n = (source ? wcslen(source) : 0) + 1;
  *dest = static_cast<LPWSTR>(CoTaskMemAlloc(n * sizeof(WCHAR)));
  if (!*dest) return E_OUTOFMEMORY;
  if (source)
    wmemcpy(*dest, source, n);
  else
    **dest = 0;
  return S_OK;
}

CBasePin::CBasePin(LPCTSTR objectName, CBaseFilter* filter, CCritSec* lock, HRESULT* phr, LPCWSTR pinName,
                   PIN_DIRECTION dir)
    : CUnknown(objectName, nullptr, phr), m_dir(dir), m_pLock(lock), m_pFilter(filter) {
  if (pinName) {
    size_t n = wcslen(pinName) + 1;
    m_pName = new WCHAR[n];
    wmemcpy(m_pName, pinName, n);
  }
}

CBasePin::~CBasePin() {
  // A pin is destroyed by its filter; a connection still standing here is
  // dropped without telling the other side, which the graph already did.
  if (m_Connected) m_Connected->Release();
  delete[] m_pName;
}

STDMETHODIMP CBasePin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == IID_IPin) return GetInterface(static_cast<IPin*>(this), ppv);
  if (riid == IID_IQualityControl) return GetInterface(static_cast<IQualityControl*>(this), ppv);
  return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

// Pins live and die with their filter.
ULONG STDMETHODCALLTYPE CBasePin::NonDelegatingAddRef() { return m_pFilter->AddRef(); }
ULONG STDMETHODCALLTYPE CBasePin::NonDelegatingRelease() { return m_pFilter->Release(); }

STDMETHODIMP CBasePin::Connect(IPin* receivePin, const AM_MEDIA_TYPE* pmt) {
  if (!receivePin) return E_POINTER;
  CAutoLock lock(m_pLock);
  if (m_Connected) return VFW_E_ALREADY_CONNECTED;
  if (!IsStopped() && !m_bCanReconnectWhenActive) return VFW_E_NOT_STOPPED;
  // Without pmt the GUIDs stay GUID_NULL, which lets any candidate type match.
  CMediaType partial;
  if (pmt) partial = *pmt;
  HRESULT hr = AgreeMediaType(receivePin, &partial);
  if (FAILED(hr)) return hr;
  return S_OK;
}

HRESULT CBasePin::AgreeMediaType(IPin* receivePin, const CMediaType* partial) {
  // A complete type is tried as it stands.
  if (partial && !partial->IsPartiallySpecified()) return AttemptConnection(receivePin, partial);

  HRESULT lastError = VFW_E_NO_ACCEPTABLE_TYPES;
  for (int pass = 0; pass < 2; ++pass) {
    // With m_bTryMyTypesFirst set, pass 0 gives true == true and uses this pin's list, and pass 1
    // gives false == true and uses the peer's; when it is clear, the order swaps.
    bool ours = (pass == 0) == m_bTryMyTypesFirst;
    IEnumMediaTypes* types = nullptr;
    HRESULT hr = ours ? EnumMediaTypes(&types) : receivePin->EnumMediaTypes(&types);
    if (SUCCEEDED(hr) && types) {
      hr = TryMediaTypes(receivePin, partial, types);
      types->Release();
      if (SUCCEEDED(hr)) return S_OK;
      // These general refusals don't replace a more telling error from the other pass, so the
      // caller can learn why the connection failed.
      if (hr != E_FAIL && hr != E_INVALIDARG && hr != VFW_E_TYPE_NOT_ACCEPTED) lastError = hr;
    }
  }
  return lastError;
}

HRESULT CBasePin::TryMediaTypes(IPin* receivePin, const CMediaType* partial, IEnumMediaTypes* types) {
  HRESULT hr = types->Reset();
  if (FAILED(hr)) return hr;
  HRESULT lastError = S_OK;
  AM_MEDIA_TYPE* mt = nullptr;
  ULONG fetched = 0;
  while (types->Next(1, &mt, &fetched) == S_OK && fetched == 1) {
    // The candidate is a deep copy, so the enumerator's structure can be freed at once, whichever
    // way the loop goes on.
    CMediaType candidate(*mt);
    DeleteMediaType(mt);
    if (partial && !candidate.MatchesPartial(partial)) continue;
    hr = AttemptConnection(receivePin, &candidate);
    if (SUCCEEDED(hr)) return hr;
    // Only types that were tried set lastError; if the partial type filtered out the whole list,
    // the result is VFW_E_NO_ACCEPTABLE_TYPES.
    lastError = hr;
  }
  return FAILED(lastError) ? lastError : VFW_E_NO_ACCEPTABLE_TYPES;
}

HRESULT CBasePin::AttemptConnection(IPin* receivePin, const CMediaType* pmt) {
  HRESULT hr = CheckConnect(receivePin);
  if (FAILED(hr)) {
    BreakConnect();
    return hr;
  }
  hr = CheckMediaType(pmt);
  // S_FALSE is a success code but still means refusal, so only S_OK passes, and a success code is
  // turned into an error for the caller.
  if (hr != S_OK) {
    BreakConnect();
    return SUCCEEDED(hr) ? VFW_E_TYPE_NOT_ACCEPTED : hr;
  }
  // The link and the type are in place before ReceiveConnection, so a peer that queries this pin
  // during the call finds them.
  m_Connected = receivePin;
  m_Connected->AddRef();
  hr = SetMediaType(pmt);
  if (SUCCEEDED(hr)) {
    hr = receivePin->ReceiveConnection(static_cast<IPin*>(this), pmt);
    if (SUCCEEDED(hr)) {
      hr = CompleteConnect(receivePin);
      if (SUCCEEDED(hr)) return hr;
      // The peer has already accepted this pin, so it is told to let go before this side clears
      // its own link.
      receivePin->Disconnect();
    }
  }
  if (m_Connected) {
    m_Connected->Release();
    m_Connected = nullptr;
  }
  BreakConnect();
  return FAILED(hr) ? hr : VFW_E_TYPE_NOT_ACCEPTED;
}

STDMETHODIMP CBasePin::ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* pmt) {
  if (!connector || !pmt) return E_POINTER;
  CAutoLock lock(m_pLock);
  if (m_Connected) return VFW_E_ALREADY_CONNECTED;
  if (!IsStopped() && !m_bCanReconnectWhenActive) return VFW_E_NOT_STOPPED;
  HRESULT hr = CheckConnect(connector);
  if (FAILED(hr)) {
    BreakConnect();
    return hr;
  }
  CMediaType mt(*pmt);
  hr = CheckMediaType(&mt);
  if (hr != S_OK) {
    BreakConnect();
    return SUCCEEDED(hr) ? VFW_E_TYPE_NOT_ACCEPTED : hr;
  }
  m_Connected = connector;
  m_Connected->AddRef();
  hr = SetMediaType(&mt);
  if (SUCCEEDED(hr)) {
    hr = CompleteConnect(connector);
    if (SUCCEEDED(hr)) return S_OK;
  }
  // The connector isn't called here; the error returned makes the connecting pin undo its own
  // half.
  m_Connected->Release();
  m_Connected = nullptr;
  BreakConnect();
  return hr;
}

STDMETHODIMP CBasePin::Disconnect() {
  CAutoLock lock(m_pLock);
  if (!IsStopped()) return VFW_E_NOT_STOPPED;
  return DisconnectInternal();
}

HRESULT CBasePin::DisconnectInternal() {
  if (!m_Connected) return S_FALSE;
  // BreakConnect runs while m_Connected is still set, so overrides can use the peer; if it fails,
  // the link stays.
  HRESULT hr = BreakConnect();
  if (FAILED(hr)) return hr;
  m_Connected->Release();
  m_Connected = nullptr;
  return S_OK;
}

STDMETHODIMP CBasePin::ConnectedTo(IPin** pin) {
  if (!pin) return E_POINTER;
  IPin* connected = m_Connected;
  *pin = connected;
  if (!connected) return VFW_E_NOT_CONNECTED;
  connected->AddRef();
  return S_OK;
}

STDMETHODIMP CBasePin::ConnectionMediaType(AM_MEDIA_TYPE* pmt) {
  if (!pmt) return E_POINTER;
  CAutoLock lock(m_pLock);
  if (!m_Connected) {
    // Zeroed so that the caller may pass the structure to FreeMediaType even after this error.
    ZeroMemory(pmt, sizeof(*pmt));
    return VFW_E_NOT_CONNECTED;
  }
  return CopyMediaType(pmt, &m_mt);
}

STDMETHODIMP CBasePin::QueryPinInfo(PIN_INFO* info) {
  if (!info) return E_POINTER;
  info->pFilter = m_pFilter;
  if (m_pFilter) m_pFilter->AddRef();
  info->achName[0] = 0;
  if (m_pName) lstrcpynW(info->achName, m_pName, MAX_PIN_NAME);
  info->dir = m_dir;
  return S_OK;
}

STDMETHODIMP CBasePin::QueryDirection(PIN_DIRECTION* dir) {
  if (!dir) return E_POINTER;
  *dir = m_dir;
  return S_OK;
}

STDMETHODIMP CBasePin::QueryId(LPWSTR* id) { return AMGetWideString(m_pName, id); }

STDMETHODIMP CBasePin::QueryAccept(const AM_MEDIA_TYPE* pmt) {
  if (!pmt) return E_POINTER;
  CMediaType mt(*pmt);
  HRESULT hr = CheckMediaType(&mt);
  return hr == S_OK ? S_OK : S_FALSE;
}

STDMETHODIMP CBasePin::EnumMediaTypes(IEnumMediaTypes** ppEnum) {
  if (!ppEnum) return E_POINTER;
  *ppEnum = new CEnumMediaTypes(this);
  return S_OK;
}

STDMETHODIMP CBasePin::QueryInternalConnections(IPin**, ULONG*) { return E_NOTIMPL; }

STDMETHODIMP CBasePin::EndOfStream() { return S_OK; }

STDMETHODIMP CBasePin::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
  m_tStart = start;
  m_tStop = stop;
  m_dRate = rate;
  return S_OK;
}

STDMETHODIMP CBasePin::Notify(IBaseFilter*, Quality) { return E_NOTIMPL; }

STDMETHODIMP CBasePin::SetSink(IQualityControl* sink) {
  m_pQSink = sink;
  return S_OK;
}

HRESULT CBasePin::CheckConnect(IPin* pin) {
  PIN_DIRECTION dir;
  HRESULT hr = pin->QueryDirection(&dir);
  if (FAILED(hr)) return hr;
  return dir == m_dir ? VFW_E_INVALID_DIRECTION : S_OK;
}

HRESULT CBasePin::SetMediaType(const CMediaType* pmt) { return m_mt.Set(*pmt); }

HRESULT CBasePin::CompleteConnect(IPin*) { return S_OK; }

// Overrides must cope with being called after a failed CheckConnect, before a type or link was
// set.
HRESULT CBasePin::BreakConnect() { return S_OK; }

HRESULT CBasePin::GetMediaType(int, CMediaType*) { return E_UNEXPECTED; }
