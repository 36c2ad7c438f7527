// CFGManager: construction, interfaces, the operations handed to the inner
// graph, and the extensions (added objects, running object table, dead ends).
#include "fg_manager.h"

#include <cstdio>

#include "graph_build_turn.h"
#include "graph_helpers.h"

CFGManager::CFGManager(LPCTSTR name, LPUNKNOWN owner) : CUnknown(name, owner) {
  // The inner graph may take and drop references on its owner while it is
  // made; hold one so that cannot end us.
  InterlockedIncrement(&m_cRef);
  CoCreateInstance(CLSID_FilterGraph, GetOwner(), CLSCTX_INPROC_SERVER, IID_IUnknown,
                   reinterpret_cast<void**>(&m_inner));
  CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper2,
                   reinterpret_cast<void**>(&m_mapper));
  InterlockedDecrement(&m_cRef);
}

CFGManager::~CFGManager() {
  GraphBuildTurn turn;  // the inner graph's last release ends its filters
  CAutoLock lock(this);
  m_source.clear();
  m_transform.clear();
  m_added.RemoveAll();
  m_inner.Release();
}

STDMETHODIMP CFGManager::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == IID_IFilterGraph || riid == IID_IGraphBuilder || riid == IID_IFilterGraph2 || riid == IID_IGraphBuilder2)
    return GetInterface(Self(), ppv);
  if (riid == IID_IGraphBuilderDeadEnd) return GetInterface(static_cast<IGraphBuilderDeadEnd*>(this), ppv);
  if (riid != IID_IUnknown && m_inner && SUCCEEDED(m_inner->QueryInterface(riid, ppv))) return S_OK;
  return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

// ---- operations of the inner graph ----

STDMETHODIMP CFGManager::AddFilter(IBaseFilter* filter, LPCWSTR name) {
  CAutoLock lock(this);
  CComPtr<IFilterGraph2> inner = Inner<IFilterGraph2>(IID_IFilterGraph2);
  if (!inner) return NoInner();
  HRESULT hr = inner->AddFilter(filter, name);
  if (FAILED(hr)) return hr;
  // The filter joins the builder instead, so its calls to its graph reach
  // our overrides. It keeps the name the inner graph gave it (unique, and
  // made up when none was given), so both know it by the same name.
  CStringW given = QueryFilterName(filter);
  filter->JoinFilterGraph(nullptr, nullptr);
  return filter->JoinFilterGraph(Self(), given.IsEmpty() ? name : given.GetString());
}

#define QM_FORWARD(call)                                                  \
  CAutoLock lock(this);                                                   \
  CComPtr<IFilterGraph2> inner = Inner<IFilterGraph2>(IID_IFilterGraph2); \
  if (!inner) return NoInner();                                           \
  return inner->call;

STDMETHODIMP CFGManager::RemoveFilter(IBaseFilter* filter) { QM_FORWARD(RemoveFilter(filter)) }
STDMETHODIMP CFGManager::EnumFilters(IEnumFilters** ppEnum) { QM_FORWARD(EnumFilters(ppEnum)) }
STDMETHODIMP CFGManager::FindFilterByName(LPCWSTR name, IBaseFilter** filter) {
  QM_FORWARD(FindFilterByName(name, filter))
}
STDMETHODIMP CFGManager::Reconnect(IPin* pin) { QM_FORWARD(Reconnect(pin)) }
STDMETHODIMP CFGManager::Disconnect(IPin* pin) { QM_FORWARD(Disconnect(pin)) }
STDMETHODIMP CFGManager::SetDefaultSyncSource() { QM_FORWARD(SetDefaultSyncSource()) }
STDMETHODIMP CFGManager::SetLogFile(DWORD_PTR file) { QM_FORWARD(SetLogFile(file)) }
STDMETHODIMP CFGManager::Abort() { QM_FORWARD(Abort()) }
STDMETHODIMP CFGManager::ShouldOperationContinue() { QM_FORWARD(ShouldOperationContinue()) }
STDMETHODIMP CFGManager::AddSourceFilterForMoniker(IMoniker* moniker, IBindCtx* ctx, LPCWSTR filterName,
                                                   IBaseFilter** filter) {
  QM_FORWARD(AddSourceFilterForMoniker(moniker, ctx, filterName, filter))
}
STDMETHODIMP CFGManager::ReconnectEx(IPin* pin, const AM_MEDIA_TYPE* mt) { QM_FORWARD(ReconnectEx(pin, mt)) }

#undef QM_FORWARD

void CFGManager::AddTransform(std::unique_ptr<CFGFilter> description) {
  CAutoLock lock(this);
  if (description) m_transform.push_back(std::move(description));
}

// ---- added objects ----

STDMETHODIMP CFGManager::FindAddedInterface(REFIID iid, void** object, BOOL remove) {
  CAutoLock lock(this);
  if (!object) return E_POINTER;
  *object = nullptr;
  for (POSITION pos = m_added.GetHeadPosition(); pos;) {
    POSITION at = pos;
    IUnknown* candidate = m_added.GetNext(pos);
    if (candidate && SUCCEEDED(candidate->QueryInterface(iid, object)) && *object) {
      if (remove) m_added.RemoveAt(at);
      return S_OK;
    }
  }
  return E_NOINTERFACE;
}

// ---- running object table ----

// Visible to this user's processes only: the registration never asks for
// ROTFLAGS_ALLOWANYCLIENT, so no other account can reach the graph.
STDMETHODIMP CFGManager::RegisterInRunningObjectTable() {
  CAutoLock lock(this);
  if (m_rotCookie) return S_FALSE;
  wchar_t name[256];
  _snwprintf(name, 256, L"FilterGraph %08p pid %08x (WQK)", static_cast<void*>(this),
             unsigned(GetCurrentProcessId()));
  name[255] = L'\0';
  CComPtr<IRunningObjectTable> rot;
  HRESULT hr = GetRunningObjectTable(0, &rot);
  if (FAILED(hr)) return hr;
  CComPtr<IMoniker> moniker;
  hr = CreateItemMoniker(L"!", name, &moniker);
  if (FAILED(hr)) return hr;
  DWORD cookie = 0;
  hr = rot->Register(ROTFLAGS_REGISTRATIONKEEPSALIVE, Self(), moniker, &cookie);
  if (SUCCEEDED(hr)) m_rotCookie = cookie;
  return hr;
}

STDMETHODIMP CFGManager::RevokeFromRunningObjectTable() {
  CAutoLock lock(this);
  if (!m_rotCookie) return S_FALSE;
  CComPtr<IRunningObjectTable> rot;
  HRESULT hr = GetRunningObjectTable(0, &rot);
  if (FAILED(hr)) return hr;
  hr = rot->Revoke(m_rotCookie);
  if (SUCCEEDED(hr)) m_rotCookie = 0;
  return hr;
}

// ---- dead ends ----

int STDMETHODCALLTYPE CFGManager::GetDeadEndCount() {
  CAutoLock lock(this);
  return int(m_deadEnds.size());
}

STDMETHODIMP CFGManager::GetDeadEnd(int index, CAtlList<CStringW>& path, CAtlList<CMediaType>& mediaTypes) {
  CAutoLock lock(this);
  if (index < 0 || size_t(index) >= m_deadEnds.size()) return E_FAIL;
  path.RemoveAll();
  mediaTypes.RemoveAll();
  const CDeadEndRecord& record = *m_deadEnds[size_t(index)];
  for (const CRenderPath::Step& step : record.Steps()) {
    CStringW text;
    text.Format(L"%s::%s", step.filter.GetString(), step.pin.GetString());
    path.AddTail(text);
  }
  for (const CMediaType& mt : record.m_mts) mediaTypes.AddTail(mt);
  return S_OK;
}

void CFGManager::RecordDeadEnd(IPin* output) {
  auto record = std::make_unique<CDeadEndRecord>(m_path);
  bool worthKeeping = false;
  CComPtr<IEnumMediaTypes> types;
  if (SUCCEEDED(output->EnumMediaTypes(&types)) && types) {
    AM_MEDIA_TYPE* mt = nullptr;
    while (types->Next(1, &mt, nullptr) == S_OK && mt) {
      // A bare byte stream nobody takes is not worth reporting.
      if (!(mt->majortype == MEDIATYPE_Stream && mt->subtype == GUID_NULL)) worthKeeping = true;
      record->m_mts.emplace_back(*mt);
      DeleteMediaType(mt);
      mt = nullptr;
    }
  }
  if (worthKeeping) m_deadEnds.push_back(std::move(record));
}
