/*
 * Walks a filter's pins and a pin's media types for COM callers. Each enumerator keeps just a
 * position and a counted reference to its filter or pin, and asks that object again on every step,
 * so there is no snapshot of the list. Next and Skip move the position, Reset returns it to zero,
 * and Clone starts a second enumerator at the same place.
 */
#include "dshow/enumerators.h"

CEnumPins::CEnumPins(CBaseFilter* filter, int position)
    : CBaseObject(NAME("CEnumPins")), m_pFilter(filter), m_Position(position) {
  m_pFilter->AddRef();
}

CEnumPins::~CEnumPins() { m_pFilter->Release(); }

STDMETHODIMP CEnumPins::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_IEnumPins) return GetInterface(static_cast<IEnumPins*>(this), ppv);
  *ppv = nullptr;
  return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CEnumPins::AddRef() { return InterlockedIncrement(&m_cRef); }

// Returns the local copy of the count because the member is gone once delete has run.
STDMETHODIMP_(ULONG) CEnumPins::Release() {
  LONG ref = InterlockedDecrement(&m_cRef);
  if (ref == 0) delete this;
  return ref;
}

// Returns S_FALSE when the pins run out first: with two pins, Next(3) from the start stores two
// and sets fetched to 2. A null fetched is accepted only for a count of at most one, where the
// result code alone tells whether a pin came.
STDMETHODIMP CEnumPins::Next(ULONG count, IPin** pins, ULONG* fetched) {
  if (!pins) return E_POINTER;
  if (!fetched && count > 1) return E_INVALIDARG;
  ULONG got = 0;
  while (got < count) {
    CBasePin* pin = m_pFilter->GetPin(m_Position);
    if (!pin) break;
    ++m_Position;
    pins[got] = pin;
    // GetPin adds no reference, so the caller's is added here.
    pin->AddRef();
    ++got;
  }
  if (fetched) *fetched = got;
  return got == count ? S_OK : S_FALSE;
}

// Skipping too far parks the position at the end: with two pins and position 1, Skip(3) finds one
// left, moves to 2 and returns S_FALSE.
STDMETHODIMP CEnumPins::Skip(ULONG count) {
  int left = m_pFilter->GetPinCount() - m_Position;
  if (LONG(count) > left) {
    m_Position += left;
    return S_FALSE;
  }
  m_Position += int(count);
  return S_OK;
}

STDMETHODIMP CEnumPins::Reset() {
  m_Position = 0;
  return S_OK;
}

STDMETHODIMP CEnumPins::Clone(IEnumPins** ppEnum) {
  if (!ppEnum) return E_POINTER;
  *ppEnum = new CEnumPins(m_pFilter, m_Position);
  return S_OK;
}

CEnumMediaTypes::CEnumMediaTypes(CBasePin* pin, int position)
    : CBaseObject(NAME("CEnumMediaTypes")), m_pPin(pin), m_Position(position) {
  m_pPin->AddRef();
}

CEnumMediaTypes::~CEnumMediaTypes() { m_pPin->Release(); }

STDMETHODIMP CEnumMediaTypes::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_IEnumMediaTypes)
    return GetInterface(static_cast<IEnumMediaTypes*>(this), ppv);
  *ppv = nullptr;
  return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CEnumMediaTypes::AddRef() { return InterlockedIncrement(&m_cRef); }

STDMETHODIMP_(ULONG) CEnumMediaTypes::Release() {
  LONG ref = InterlockedDecrement(&m_cRef);
  if (ref == 0) delete this;
  return ref;
}

STDMETHODIMP CEnumMediaTypes::Next(ULONG count, AM_MEDIA_TYPE** types, ULONG* fetched) {
  if (!types) return E_POINTER;
  if (!fetched && count > 1) return E_INVALIDARG;
  ULONG got = 0;
  while (got < count) {
    CMediaType mt;
    if (m_pPin->GetMediaType(m_Position, &mt) != S_OK) break;
    ++m_Position;
    // The caller gets its own heap copy to free with DeleteMediaType; mt lasts only for this
    // round.
    AM_MEDIA_TYPE* copy = CreateMediaType(&mt);
    if (!copy) break;
    types[got++] = copy;
  }
  if (fetched) *fetched = got;
  return got == count ? S_OK : S_FALSE;
}

// A pin offers no count of its types, so each position is probed until GetMediaType stops
// returning S_OK.
STDMETHODIMP CEnumMediaTypes::Skip(ULONG count) {
  while (count--) {
    CMediaType mt;
    if (m_pPin->GetMediaType(m_Position, &mt) != S_OK) return S_FALSE;
    ++m_Position;
  }
  return S_OK;
}

STDMETHODIMP CEnumMediaTypes::Reset() {
  m_Position = 0;
  return S_OK;
}

STDMETHODIMP CEnumMediaTypes::Clone(IEnumMediaTypes** ppEnum) {
  if (!ppEnum) return E_POINTER;
  *ppEnum = new CEnumMediaTypes(m_pPin, m_Position);
  return S_OK;
}
