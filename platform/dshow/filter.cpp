/*
 * Implements the filter side of the graph protocol: state changes, clock, pin lookup, graph
 * membership and event forwarding. Pause, Run and Stop walk the connected pins under the filter
 * lock, calling Active, Run or Inactive, and record the new state after the walk. Run on a stopped
 * filter goes through Pause first, so pins are activated before they run. The clock is a counted
 * reference, while the graph and its event sink are held uncounted and replaced by
 * JoinFilterGraph.
 */
#include <evcode.h>

#include <cwchar>

#include "dshow/enumerators.h"
#include "dshow/filter.h"

CBaseFilter::CBaseFilter(LPCTSTR name, LPUNKNOWN outer, CCritSec* lock, REFCLSID clsid, HRESULT* phr)
    : CUnknown(name, outer, phr), m_clsid(clsid), m_pLock(lock) {}

// Frees only what the filter owns, the name copy and the clock reference; the graph and sink
// pointers carry no reference to give back.
CBaseFilter::~CBaseFilter() {
  delete[] m_pName;
  if (m_pClock) m_pClock->Release();
}

STDMETHODIMP CBaseFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == IID_IBaseFilter) return GetInterface(static_cast<IBaseFilter*>(this), ppv);
  if (riid == IID_IMediaFilter) return GetInterface(static_cast<IMediaFilter*>(this), ppv);
  if (riid == IID_IPersist) return GetInterface(static_cast<IPersist*>(this), ppv);
  return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CBaseFilter::GetClassID(CLSID* clsid) {
  if (!clsid) return E_POINTER;
  *clsid = m_clsid;
  return S_OK;
}

// The time-out argument is ignored and the current state is reported at once, without taking the
// lock.
STDMETHODIMP CBaseFilter::GetState(DWORD, FILTER_STATE* state) {
  if (!state) return E_POINTER;
  *state = m_State;
  return S_OK;
}

STDMETHODIMP CBaseFilter::SetSyncSource(IReferenceClock* clock) {
  CAutoLock lock(m_pLock);
  // The new clock is referenced before the old one is released, because both may be the same
  // object and the release could otherwise destroy it.
  if (clock) clock->AddRef();
  if (m_pClock) m_pClock->Release();
  m_pClock = clock;
  return S_OK;
}

STDMETHODIMP CBaseFilter::GetSyncSource(IReferenceClock** clock) {
  if (!clock) return E_POINTER;
  CAutoLock lock(m_pLock);
  *clock = m_pClock;
  if (m_pClock) m_pClock->AddRef();
  return S_OK;
}

// Goes on past a failing pin so that the others are still made inactive. The first failure is
// returned, yet the filter counts as stopped either way.
STDMETHODIMP CBaseFilter::Stop() {
  CAutoLock lock(m_pLock);
  HRESULT result = S_OK;
  if (m_State != State_Stopped) {
    for (int i = 0, n = GetPinCount(); i < n; ++i) {
      CBasePin* pin = GetPin(i);
      if (pin && pin->IsConnected()) {
        HRESULT hr = pin->Inactive();
        if (FAILED(hr) && SUCCEEDED(result)) result = hr;
      }
    }
  }
  m_State = State_Stopped;
  return result;
}

STDMETHODIMP CBaseFilter::Pause() {
  CAutoLock lock(m_pLock);
  // Only a stopped filter activates its pins; going from running to paused changes the state
  // alone.
  if (m_State == State_Stopped) {
    for (int i = 0, n = GetPinCount(); i < n; ++i) {
      CBasePin* pin = GetPin(i);
      if (pin && pin->IsConnected()) {
        HRESULT hr = pin->Active();
        if (FAILED(hr)) return hr;
      }
    }
  }
  m_State = State_Paused;
  return S_OK;
}

STDMETHODIMP CBaseFilter::Run(REFERENCE_TIME start) {
  CAutoLock lock(m_pLock);
  if (m_State == State_Stopped) {
    // Pause takes the same lock again, which works because CCritSec is recursive. It is a virtual
    // call, so a derived filter's own Pause runs here too.
    HRESULT hr = Pause();
    if (FAILED(hr)) return hr;
  }
  // Stored before the pins run, so StreamTime already uses the new start. Run on a running filter
  // updates this value without calling the pins again.
  m_tStart = start;
  if (m_State != State_Running) {
    for (int i = 0, n = GetPinCount(); i < n; ++i) {
      CBasePin* pin = GetPin(i);
      if (pin && pin->IsConnected()) {
        HRESULT hr = pin->Run(start);
        if (FAILED(hr)) return hr;
      }
    }
  }
  m_State = State_Running;
  return S_OK;
}

// Stream time is the clock's time less the start given to Run, in 100 ns units: a clock at
// 15,000,000 and a start of 10,000,000 give 5,000,000, half a second.
HRESULT CBaseFilter::StreamTime(REFERENCE_TIME& time) {
  CAutoLock lock(m_pLock);
  if (!m_pClock) return VFW_E_NO_CLOCK;
  HRESULT hr = m_pClock->GetTime(&time);
  if (FAILED(hr)) return hr;
  time -= m_tStart;
  return S_OK;
}

BOOL CBaseFilter::IsActive() {
  CAutoLock lock(m_pLock);
  return m_State != State_Stopped;
}

STDMETHODIMP CBaseFilter::EnumPins(IEnumPins** ppEnum) {
  if (!ppEnum) return E_POINTER;
  *ppEnum = new CEnumPins(this);
  return S_OK;
}

// The id is compared with the pin's name, case included, and the pin found is returned with a
// reference.
STDMETHODIMP CBaseFilter::FindPin(LPCWSTR id, IPin** ppPin) {
  if (!ppPin) return E_POINTER;
  *ppPin = nullptr;
  if (!id) return E_POINTER;
  CAutoLock lock(m_pLock);
  for (int i = 0, n = GetPinCount(); i < n; ++i) {
    CBasePin* pin = GetPin(i);
    if (pin && pin->Name() && wcscmp(pin->Name(), id) == 0) {
      *ppPin = pin;
      pin->AddRef();
      return S_OK;
    }
  }
  return VFW_E_NOT_FOUND;
}

STDMETHODIMP CBaseFilter::QueryFilterInfo(FILTER_INFO* info) {
  if (!info) return E_POINTER;
  info->achName[0] = 0;
  // Copies at most MAX_FILTER_NAME - 1 characters and ends the string, so a longer name is cut.
  if (m_pName) lstrcpynW(info->achName, m_pName, MAX_FILTER_NAME);
  info->pGraph = m_pGraph;
  // The caller must release the graph pointer it receives.
  if (m_pGraph) m_pGraph->AddRef();
  return S_OK;
}

STDMETHODIMP CBaseFilter::JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) {
  CAutoLock lock(m_pLock);
  // The graph owns its filters: holding references back would make a cycle.
  m_pGraph = graph;
  m_pSink = nullptr;
  if (graph) {
    IMediaEventSink* sink = nullptr;
    if (SUCCEEDED(graph->QueryInterface(IID_IMediaEventSink, reinterpret_cast<void**>(&sink)))) {
      m_pSink = sink;
      // Released at once so that the sink is held uncounted like the graph; it is usable only
      // while the filter is joined.
      sink->Release();
    }
  }
  delete[] m_pName;
  m_pName = nullptr;
  if (name) {
    // The extra one makes room for the terminator, which wmemcpy copies along with the text.
    size_t n = wcslen(name) + 1;
    m_pName = new WCHAR[n];
    wmemcpy(m_pName, name, n);
  }
  return S_OK;
}

STDMETHODIMP CBaseFilter::QueryVendorInfo(LPWSTR*) { return E_NOTIMPL; }

HRESULT CBaseFilter::NotifyEvent(long code, LONG_PTR param1, LONG_PTR param2) {
  IMediaEventSink* sink = m_pSink;
  // Without a graph that takes events, the caller gets E_NOTIMPL and the event goes nowhere.
  if (!sink) return E_NOTIMPL;
  // The graph expects the filter's IBaseFilter with completion events.
  if (code == EC_COMPLETE) param2 = reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(this));
  return sink->Notify(code, param1, param2);
}
