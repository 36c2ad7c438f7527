/*
 * Answers IMediaSeeking for a filter by handing each request to the pin connected to its input
 * pin. GetPeerSeeking finds that pin's seeking interface, and the forwarding methods call it and
 * return its result unchanged. The peer is looked up afresh on each call, so a reconnected input
 * is followed without further steps and no position or rate is kept here.
 */
#include "dshow/seeking.h"

CPosPassThru::CPosPassThru(LPCTSTR name, LPUNKNOWN outer, HRESULT* phr, IPin* input)
    : CUnknown(name, outer, phr), m_pPin(input) {
  if (!input && phr) *phr = E_POINTER;
}

STDMETHODIMP CPosPassThru::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == IID_IMediaSeeking) return GetInterface(static_cast<IMediaSeeking*>(this), ppv);
  return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CPosPassThru::GetPeerSeeking(IMediaSeeking** seeking) {
  *seeking = nullptr;
  IPin* connected = nullptr;
  HRESULT hr = m_pPin->ConnectedTo(&connected);
  if (FAILED(hr)) return E_NOTIMPL;
  hr = connected->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(seeking));
  // The interface obtained carries its own reference, so the pin's can be dropped whether or not
  // the query succeeded.
  connected->Release();
  // An unconnected input and a peer without IMediaSeeking look the same to the caller: both become
  // E_NOTIMPL.
  return FAILED(hr) ? E_NOTIMPL : S_OK;
}

// Each method forwards one call upstream.
#define QM_PASS_UPSTREAM(call)                 \
  IMediaSeeking* peer = nullptr;               \
  HRESULT hr = GetPeerSeeking(&peer);          \
  if (FAILED(hr)) return hr;                   \
  hr = peer->call;                             \
  peer->Release();                             \
  return hr;

// The macro expands to the whole method body, including the return, so it stands alone between the
// braces; each call takes and releases one peer reference.
STDMETHODIMP CPosPassThru::GetCapabilities(DWORD* c) { QM_PASS_UPSTREAM(GetCapabilities(c)) }
STDMETHODIMP CPosPassThru::CheckCapabilities(DWORD* c) { QM_PASS_UPSTREAM(CheckCapabilities(c)) }
STDMETHODIMP CPosPassThru::IsFormatSupported(const GUID* f) { QM_PASS_UPSTREAM(IsFormatSupported(f)) }
STDMETHODIMP CPosPassThru::QueryPreferredFormat(GUID* f) { QM_PASS_UPSTREAM(QueryPreferredFormat(f)) }
STDMETHODIMP CPosPassThru::GetTimeFormat(GUID* f) { QM_PASS_UPSTREAM(GetTimeFormat(f)) }
STDMETHODIMP CPosPassThru::IsUsingTimeFormat(const GUID* f) { QM_PASS_UPSTREAM(IsUsingTimeFormat(f)) }
STDMETHODIMP CPosPassThru::SetTimeFormat(const GUID* f) { QM_PASS_UPSTREAM(SetTimeFormat(f)) }
STDMETHODIMP CPosPassThru::GetDuration(LONGLONG* d) { QM_PASS_UPSTREAM(GetDuration(d)) }
STDMETHODIMP CPosPassThru::GetStopPosition(LONGLONG* s) { QM_PASS_UPSTREAM(GetStopPosition(s)) }
STDMETHODIMP CPosPassThru::GetCurrentPosition(LONGLONG* c) { QM_PASS_UPSTREAM(GetCurrentPosition(c)) }
STDMETHODIMP CPosPassThru::ConvertTimeFormat(LONGLONG* t, const GUID* tf, LONGLONG s, const GUID* sf) {
  QM_PASS_UPSTREAM(ConvertTimeFormat(t, tf, s, sf))
}
// Flags and position pointers go through untouched, so values that the peer writes back reach the
// caller.
STDMETHODIMP CPosPassThru::SetPositions(LONGLONG* c, DWORD cf, LONGLONG* s, DWORD sf) {
  QM_PASS_UPSTREAM(SetPositions(c, cf, s, sf))
}
STDMETHODIMP CPosPassThru::GetPositions(LONGLONG* c, LONGLONG* s) { QM_PASS_UPSTREAM(GetPositions(c, s)) }
STDMETHODIMP CPosPassThru::GetAvailable(LONGLONG* e, LONGLONG* l) { QM_PASS_UPSTREAM(GetAvailable(e, l)) }
STDMETHODIMP CPosPassThru::SetRate(double r) { QM_PASS_UPSTREAM(SetRate(r)) }
STDMETHODIMP CPosPassThru::GetRate(double* r) { QM_PASS_UPSTREAM(GetRate(r)) }
STDMETHODIMP CPosPassThru::GetPreroll(LONGLONG* p) { QM_PASS_UPSTREAM(GetPreroll(p)) }
