/*
 * Presents the filter's single output to an audio renderer and carries requests from there back
 * upstream. The output has no types or buffer needs of its own: it offers what the pin feeding the
 * active input offers and sizes its buffers from that input's allocator. Seeking and position go
 * through a helper object made on first demand, which asks only the active input's upstream but
 * sends position and rate changes to every connected input. The active input is looked up anew at
 * each call, so a switch takes effect with the next request.
 */
#include "graph_helpers.h"
#include "stream_switcher.h"

namespace {

// An outside filter the output may connect to besides audio renderers.
const CLSID kOutsideSink = {0xAEFA5024, 0x215A, 0x4FC7, {0x97, 0xA4, 0x10, 0x43, 0xC8, 0x6F, 0xD0, 0xB8}};

}  // namespace

CStreamSwitcherOutputPin::CStreamSwitcherOutputPin(CStreamSwitcherFilter* filter, HRESULT* phr)
    : CSwitcherPin(filter->TypeLock(), NAME("CStreamSwitcherOutputPin"), filter, filter->FilterLock(), phr, L"Out"),
      m_switcher(filter) {}

CStreamSwitcherOutputPin::~CStreamSwitcherOutputPin() = default;

// The lock keeps two callers from each making a helper at the first seeking request. The helper
// counts its references on this pin's owner, so it lives exactly as long as the pin holds it.
STDMETHODIMP CStreamSwitcherOutputPin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == IID_IMediaPosition || riid == IID_IMediaSeeking) {
    CAutoLock lock(m_pLock);
    if (!m_passThru) {
      HRESULT hr = S_OK;
      m_passThru = std::make_unique<CStreamSwitcherPassThru>(GetOwner(), &hr, m_switcher);
      if (FAILED(hr)) {
        // A helper that failed to build is not kept, so a later request tries again.
        m_passThru.reset();
        return E_OUTOFMEMORY;
      }
    }
    // The non-delegating form is needed: the ordinary one would go to the owner and come straight
    // back here.
    return m_passThru->NonDelegatingQueryInterface(riid, ppv);
  }
  if (riid == IID_IStreamBuilder) return GetInterface(static_cast<IStreamBuilder*>(this), ppv);
  return CBaseOutputPin::NonDelegatingQueryInterface(riid, ppv);
}

// Uses the same test as the inputs, so both sides of the filter agree on which types are possible.
HRESULT CStreamSwitcherOutputPin::CheckMediaType(const CMediaType* mt) { return m_switcher->AcceptsInputType(mt); }

// Everything except an audio renderer or the one listed filter is refused before the base class
// makes its own checks.
HRESULT CStreamSwitcherOutputPin::CheckConnect(IPin* pin) {
  IBaseFilter* filter = GetPinOwnerFilter(pin);
  if (!IsAudioRendererFilter(filter) && GetFilterClsid(filter) != kOutsideSink) return E_FAIL;
  return CBaseOutputPin::CheckConnect(pin);
}

// The peer's IPinConnection is optional. If it has none, m_downstream stays empty, and the old one
// is let go first so that it cannot outlast its connection.
HRESULT CStreamSwitcherOutputPin::CompleteConnect(IPin* pin) {
  m_downstream.Release();
  CComQIPtr<IPinConnection, &IID_IPinConnection> connection(pin);
  m_downstream = connection;
  return CBaseOutputPin::CompleteConnect(pin);
}

HRESULT CStreamSwitcherOutputPin::BreakConnect() {
  // Holding this reference after the disconnect would keep the former peer alive.
  m_downstream.Release();
  return CBaseOutputPin::BreakConnect();
}

// Without a connected active input there is nothing to offer, and that is an error rather than the
// end of the list.
HRESULT CStreamSwitcherOutputPin::GetMediaType(int position, CMediaType* mt) {
  CStreamSwitcherInputPin* active = m_switcher->ActiveInput();
  if (!active || !active->IsConnected()) return E_UNEXPECTED;
  CComPtr<IEnumMediaTypes> types;
  if (position < 0 || FAILED(active->GetConnected()->EnumMediaTypes(&types)) || !types)
    return VFW_S_NO_MORE_ITEMS;
  // Position 2 skips two entries, so the Next call below fetches the third. Skipping past the end
  // finishes the list.
  if (position > 0 && types->Skip(ULONG(position)) != S_OK) return VFW_S_NO_MORE_ITEMS;
  AM_MEDIA_TYPE* next = nullptr;
  ULONG fetched = 0;
  if (types->Next(1, &next, &fetched) != S_OK || !next) return VFW_S_NO_MORE_ITEMS;
  *mt = *next;
  // The assignment above copied the format block too, so the enumerator's copy can be freed.
  DeleteMediaType(next);
  return S_OK;
}

// Overwrites the incoming request with the active input's allocator properties, then applies the
// same minimums as ResizeOutputBuffers on the input side.
HRESULT CStreamSwitcherOutputPin::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
  CStreamSwitcherInputPin* active = m_switcher->ActiveInput();
  if (!active || !active->IsConnected() || !active->Allocator()) return E_UNEXPECTED;
  active->Allocator()->GetProperties(request);
  if (request->cBuffers < 8 && active->CurrentType().majortype == MEDIATYPE_Audio) request->cBuffers = 8;
  if (request->cbAlign <= 0) request->cbAlign = 1;
  ALLOCATOR_PROPERTIES actual = {};
  HRESULT hr = allocator->SetProperties(request, &actual);
  if (FAILED(hr)) return hr;
  // SetProperties may succeed with less than was asked. If the input has 4 buffers of 4096 bytes,
  // audio asks for 8; an allocator that grants 6 is refused.
  return actual.cBuffers < request->cBuffers || actual.cbBuffer < request->cbBuffer ? E_FAIL : S_OK;
}

STDMETHODIMP CStreamSwitcherOutputPin::QueryAccept(const AM_MEDIA_TYPE* pmt) {
  HRESULT hr = CBaseOutputPin::QueryAccept(pmt);
  if (hr != S_OK) return hr;
  CStreamSwitcherInputPin* active = m_switcher->ActiveInput();
  if (!active || !active->IsConnected()) return S_FALSE;
  // When upstream brought its own allocator, only the type already in use is accepted. With the
  // input pin's allocator, upstream may be asked about a different type.
  if (!active->IsUsingOwnAllocator() && active->CurrentType() != CMediaType(*pmt)) return S_FALSE;
  IPin* upstream = active->GetConnected();
  if (!upstream) return E_FAIL;
  // Whatever the reason for a refusal, the caller sees the same code.
  return upstream->QueryAccept(pmt) == S_OK ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

// The renderer's quality message is handed to the active input alone, since only that stream is
// being heard.
STDMETHODIMP CStreamSwitcherOutputPin::Notify(IBaseFilter*, Quality q) {
  CStreamSwitcherInputPin* active = m_switcher->ActiveInput();
  if (!active || !active->IsConnected()) return VFW_E_NOT_CONNECTED;
  return active->PassNotify(q);
}

// Lets the graph builder complete this output with the DirectSound renderer instead of searching
// for a filter.
STDMETHODIMP CStreamSwitcherOutputPin::Render(IPin* pin, IGraphBuilder* graph) {
  if (!pin || !graph) return E_FAIL;
  CComPtr<IBaseFilter> renderer;
  if (FAILED(CoCreateInstance(CLSID_DSoundRender, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                              reinterpret_cast<void**>(&renderer))) ||
      !renderer)
    return E_FAIL;
  if (FAILED(graph->AddFilter(renderer, L"Default DirectSound Device"))) return E_FAIL;
  IPin* input = FindFirstUnconnectedPin(renderer, PINDIR_INPUT);
  // ConnectDirect puts no other filter in between, so the renderer has to accept one of the
  // offered types itself. On failure it is taken out of the graph again, leaving no unconnected
  // renderer behind.
  if (!input || FAILED(graph->ConnectDirect(pin, input, nullptr))) {
    graph->RemoveFilter(renderer);
    return E_FAIL;
  }
  return S_OK;
}

// Seeking and position.

CStreamSwitcherPassThru::CStreamSwitcherPassThru(LPUNKNOWN outer, HRESULT* phr, CStreamSwitcherFilter* filter)
    : CUnknown(NAME("CStreamSwitcherPassThru"), outer, phr), m_filter(filter) {}

// IMediaPosition derives from IDispatch, so both requests are met with the same pointer.
STDMETHODIMP CStreamSwitcherPassThru::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == IID_IMediaSeeking) return GetInterface(static_cast<IMediaSeeking*>(this), ppv);
  if (riid == IID_IMediaPosition || riid == IID_IDispatch)
    return GetInterface(static_cast<IMediaPosition*>(this), ppv);
  return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

namespace {

// Only the two specialisations below have a definition; using another interface fails when the
// program is linked.
template <class I>
const IID& IidOf();
template <>
const IID& IidOf<IMediaSeeking>() {
  return IID_IMediaSeeking;
}
template <>
const IID& IidOf<IMediaPosition>() {
  return IID_IMediaPosition;
}

// Gives an empty pointer for a null pin, an unconnected pin or an upstream pin without the
// interface, so callers need only one test. The result holds its own reference for as long as it
// is in use.
template <class I>
CComPtr<I> UpstreamInterface(CStreamSwitcherInputPin* pin) {
  CComPtr<I> result;
  if (pin && pin->IsConnected())
    pin->GetConnected()->QueryInterface(IidOf<I>(), reinterpret_cast<void**>(&result));
  return result;
}

}  // namespace

CComPtr<IMediaSeeking> CStreamSwitcherPassThru::GetActiveUpstreamSeeking() {
  return UpstreamInterface<IMediaSeeking>(m_filter->ActiveInput());
}

CComPtr<IMediaPosition> CStreamSwitcherPassThru::GetActiveUpstreamPosition() {
  return UpstreamInterface<IMediaPosition>(m_filter->ActiveInput());
}

// A question: the active input's upstream pin answers.
template <class I, class Call>
HRESULT CStreamSwitcherPassThru::Ask(Call call) {
  // The local pointer keeps the upstream interface alive during the call, even if the active input
  // changes meanwhile.
  CComPtr<I> upstream = UpstreamInterface<I>(m_filter->ActiveInput());
  return upstream ? call(upstream.p) : E_NOTIMPL;
}

// A command: every connected input's upstream pin is told, in list order;
// the active input's answer is the answer.
template <class I, class Call>
HRESULT CStreamSwitcherPassThru::Tell(Call call) {
  // Read once before the loop, so a switch while the inputs are being told cannot change whose
  // answer counts.
  CStreamSwitcherInputPin* active = m_filter->ActiveInput();
  // Stays in force when the active input has no upstream interface, even if other inputs carried
  // out the command.
  HRESULT result = E_NOTIMPL;
  for (CStreamSwitcherInputPin* pin : m_filter->ConnectedInputs()) {
    CComPtr<I> upstream = UpstreamInterface<I>(pin);
    if (!upstream) continue;
    // A failure does not end the loop. With three inputs and the second active, an error from the
    // first is dropped, the third is still told, and the second's result is returned.
    HRESULT hr = call(upstream.p);
    if (pin == active) result = hr;
  }
  return result;
}

// As with the other questions, the caller's variable is left untouched and E_NOTIMPL is returned
// when no active upstream can answer.
STDMETHODIMP CStreamSwitcherPassThru::GetCapabilities(DWORD* caps) {
  return Ask<IMediaSeeking>([&](IMediaSeeking* s) { return s->GetCapabilities(caps); });
}
STDMETHODIMP CStreamSwitcherPassThru::CheckCapabilities(DWORD* caps) {
  return Ask<IMediaSeeking>([&](IMediaSeeking* s) { return s->CheckCapabilities(caps); });
}
STDMETHODIMP CStreamSwitcherPassThru::IsFormatSupported(const GUID* format) {
  return Ask<IMediaSeeking>([&](IMediaSeeking* s) { return s->IsFormatSupported(format); });
}
STDMETHODIMP CStreamSwitcherPassThru::QueryPreferredFormat(GUID* format) {
  return Ask<IMediaSeeking>([&](IMediaSeeking* s) { return s->QueryPreferredFormat(format); });
}
STDMETHODIMP CStreamSwitcherPassThru::GetTimeFormat(GUID* format) {
  return Ask<IMediaSeeking>([&](IMediaSeeking* s) { return s->GetTimeFormat(format); });
}
STDMETHODIMP CStreamSwitcherPassThru::IsUsingTimeFormat(const GUID* format) {
  return Ask<IMediaSeeking>([&](IMediaSeeking* s) { return s->IsUsingTimeFormat(format); });
}
STDMETHODIMP CStreamSwitcherPassThru::SetTimeFormat(const GUID* format) {
  return Ask<IMediaSeeking>([&](IMediaSeeking* s) { return s->SetTimeFormat(format); });
}
STDMETHODIMP CStreamSwitcherPassThru::GetDuration(LONGLONG* duration) {
  return Ask<IMediaSeeking>([&](IMediaSeeking* s) { return s->GetDuration(duration); });
}
STDMETHODIMP CStreamSwitcherPassThru::GetStopPosition(LONGLONG* stop) {
  return Ask<IMediaSeeking>([&](IMediaSeeking* s) { return s->GetStopPosition(stop); });
}
// Comes from upstream's own account of its position, not from the samples passing through the
// filter.
STDMETHODIMP CStreamSwitcherPassThru::GetCurrentPosition(LONGLONG* current) {
  return Ask<IMediaSeeking>([&](IMediaSeeking* s) { return s->GetCurrentPosition(current); });
}
// A null format stands for the current one and is passed on as null, so the active upstream's
// current format decides.
STDMETHODIMP CStreamSwitcherPassThru::ConvertTimeFormat(LONGLONG* target, const GUID* targetFormat, LONGLONG source,
                                                        const GUID* sourceFormat) {
  return Ask<IMediaSeeking>(
      [&](IMediaSeeking* s) { return s->ConvertTimeFormat(target, targetFormat, source, sourceFormat); });
}
STDMETHODIMP CStreamSwitcherPassThru::SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop,
                                                   DWORD stopFlags) {
  // Each upstream pin may write back the positions: each gets the asked ones.
  const LONGLONG askedCurrent = current ? *current : 0, askedStop = stop ? *stop : 0;
  return Tell<IMediaSeeking>([&](IMediaSeeking* s) {
    if (current) *current = askedCurrent;
    if (stop) *stop = askedStop;
    return s->SetPositions(current, currentFlags, stop, stopFlags);
  });
}
STDMETHODIMP CStreamSwitcherPassThru::GetPositions(LONGLONG* current, LONGLONG* stop) {
  return Ask<IMediaSeeking>([&](IMediaSeeking* s) { return s->GetPositions(current, stop); });
}
STDMETHODIMP CStreamSwitcherPassThru::GetAvailable(LONGLONG* earliest, LONGLONG* latest) {
  return Ask<IMediaSeeking>([&](IMediaSeeking* s) { return s->GetAvailable(earliest, latest); });
}
STDMETHODIMP CStreamSwitcherPassThru::SetRate(double rate) {
  // Refused before any input is told, so none changes its rate. Only exact zero is caught here;
  // other values, negative ones included, are for upstream to judge.
  if (rate == 0.0) return E_INVALIDARG;
  return Tell<IMediaSeeking>([&](IMediaSeeking* s) { return s->SetRate(rate); });
}
STDMETHODIMP CStreamSwitcherPassThru::GetRate(double* rate) {
  return Ask<IMediaSeeking>([&](IMediaSeeking* s) { return s->GetRate(rate); });
}
STDMETHODIMP CStreamSwitcherPassThru::GetPreroll(LONGLONG* preroll) {
  return Ask<IMediaSeeking>([&](IMediaSeeking* s) { return s->GetPreroll(preroll); });
}

// Zero tells automation clients that no type information is available.
STDMETHODIMP CStreamSwitcherPassThru::GetTypeInfoCount(UINT* count) {
  if (!count) return E_POINTER;
  *count = 0;
  return S_OK;
}

// The position interface counts in seconds as a double, whereas the seeking calls above use the
// current time format: 1.5 here is 15,000,000 there in media time.
STDMETHODIMP CStreamSwitcherPassThru::get_Duration(REFTIME* length) {
  return Ask<IMediaPosition>([&](IMediaPosition* p) { return p->get_Duration(length); });
}
// Inputs that are not active move as well, so a later switch continues from the same place.
STDMETHODIMP CStreamSwitcherPassThru::put_CurrentPosition(REFTIME time) {
  return Tell<IMediaPosition>([&](IMediaPosition* p) { return p->put_CurrentPosition(time); });
}
STDMETHODIMP CStreamSwitcherPassThru::get_CurrentPosition(REFTIME* time) {
  return Ask<IMediaPosition>([&](IMediaPosition* p) { return p->get_CurrentPosition(time); });
}
STDMETHODIMP CStreamSwitcherPassThru::get_StopTime(REFTIME* time) {
  return Ask<IMediaPosition>([&](IMediaPosition* p) { return p->get_StopTime(time); });
}
// All connected inputs get the same stop time, whereas get_StopTime reads it back from the active
// one alone.
STDMETHODIMP CStreamSwitcherPassThru::put_StopTime(REFTIME time) {
  return Tell<IMediaPosition>([&](IMediaPosition* p) { return p->put_StopTime(time); });
}
STDMETHODIMP CStreamSwitcherPassThru::get_PrerollTime(REFTIME* time) {
  return Ask<IMediaPosition>([&](IMediaPosition* p) { return p->get_PrerollTime(time); });
}
STDMETHODIMP CStreamSwitcherPassThru::put_PrerollTime(REFTIME time) {
  return Tell<IMediaPosition>([&](IMediaPosition* p) { return p->put_PrerollTime(time); });
}
STDMETHODIMP CStreamSwitcherPassThru::put_Rate(double rate) {
  // Same rule as in SetRate, repeated because this interface reaches upstream by its own path.
  if (rate == 0.0) return E_INVALIDARG;
  return Tell<IMediaPosition>([&](IMediaPosition* p) { return p->put_Rate(rate); });
}
STDMETHODIMP CStreamSwitcherPassThru::get_Rate(double* rate) {
  return Ask<IMediaPosition>([&](IMediaPosition* p) { return p->get_Rate(rate); });
}
// Whether seeking is possible depends on the active source, so the answer can change after a
// switch.
STDMETHODIMP CStreamSwitcherPassThru::CanSeekForward(LONG* can) {
  return Ask<IMediaPosition>([&](IMediaPosition* p) { return p->CanSeekForward(can); });
}
STDMETHODIMP CStreamSwitcherPassThru::CanSeekBackward(LONG* can) {
  return Ask<IMediaPosition>([&](IMediaPosition* p) { return p->CanSeekBackward(can); });
}
