/*
 * Makes a Direct3D 9 presenter for a known class id, and searches a filter graph for a filter that
 * answers a given interface. The two halves share no state.
 */
#include "presenter_factory.h"

#include <d3d9.h>
#include <vmr9.h>

#include <new>

#include "atl/atl_com.h"
#include "presenter_renderer.h"
#include "qt9_allocator_presenter.h"

HRESULT CreateAllocatorPresenter9(REFCLSID clsid, HWND window, ISubPicAllocatorPresenter** presenter) {
  if (!presenter) return E_POINTER;
  *presenter = nullptr;
  HRESULT hr = E_FAIL;
  if (clsid == CLSID_QT9AllocatorPresenter) {
    auto* made = new (std::nothrow) DSObjects::CQT9AllocatorPresenter(window, &hr);
    if (!made) return E_OUTOFMEMORY;
    *presenter = static_cast<ISubPicAllocatorPresenter*>(made);
  } else if (clsid == CLSID_DS9AllocatorPresenter) {
    auto* made = new (std::nothrow) DSObjects::CDS9AllocatorPresenter(window, &hr);
    if (!made) return E_OUTOFMEMORY;
    *presenter = static_cast<ISubPicAllocatorPresenter*>(made);
  }
  // The reference is taken before hr is examined, so a presenter whose constructor reported
  // failure is given up through Release rather than deleted directly.
  if (*presenter) {
    (*presenter)->AddRef();
    if (FAILED(hr)) {
      (*presenter)->Release();
      *presenter = nullptr;
    }
  }
  return hr;
}

namespace {

bool GraphHasFilterWith(IFilterGraph* graph, REFIID iid) {
  if (!graph) return false;
  CComPtr<IEnumFilters> filters;
  if (FAILED(graph->EnumFilters(&filters)) || !filters) return false;
  // Releasing in the loop step empties the smart pointer before Next writes the following filter
  // into it; otherwise the previous filter's reference would leak. Any result but S_OK ends the
  // search.
  for (CComPtr<IBaseFilter> filter; filters->Next(1, &filter, nullptr) == S_OK; filter.Release()) {
    CComPtr<IUnknown> answer;
    if (SUCCEEDED(filter->QueryInterface(iid, reinterpret_cast<void**>(&answer)))) return true;
  }
  return false;
}

}  // namespace

bool GraphHasVmr9Renderer(IFilterGraph* graph) { return GraphHasFilterWith(graph, __uuidof(IVMRWindowlessControl9)); }

bool GraphHasVmr7Renderer(IFilterGraph* graph) { return GraphHasFilterWith(graph, IID_IVMRWindowlessControl); }
