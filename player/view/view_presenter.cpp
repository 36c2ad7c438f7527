/*
 * Supplies a graph builder with a Direct3D 9 video renderer, making the presenter at the first
 * request and asking it for a renderer at each one. A failed creation is remembered, so later
 * requests fail at once.
 */
#include "view_presenter.h"

#include "presenter_factory.h"
#include "presenter_renderer.h"

CFGFilterViewPresenter::CFGFilterViewPresenter(HWND window, UINT64 merit)
    : CFGFilter(CLSID_PresenterRenderer, L"Video Renderer (presenter)", merit), m_window(window) {
  AddMediaType(MEDIATYPE_Video, GUID_NULL);
}

HRESULT CFGFilterViewPresenter::CreateFilter(IBaseFilter** filter, CAtlList<CComPtr<IUnknown>>& extra) {
  if (!filter) return E_POINTER;
  *filter = nullptr;
  if (m_failed) return E_FAIL;
  if (!m_presenter) {
    HRESULT hr = CreateAllocatorPresenter9(CLSID_DS9AllocatorPresenter, m_window, &m_presenter);
    if (FAILED(hr) || !m_presenter) {
      // Without Direct3D 9 the machine's renderers take the video.
      m_failed = true;
      return FAILED(hr) ? hr : E_FAIL;
    }
  }
  CComPtr<IUnknown> renderer;
  HRESULT hr = m_presenter->CreateRenderer(&renderer);
  if (FAILED(hr)) return hr;
  hr = renderer->QueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(filter));
  if (FAILED(hr)) return hr;
  // Added only once the filter was obtained, so a failed call leaves extra unchanged.
  extra.AddTail(CComPtr<IUnknown>(m_presenter));
  return S_OK;
}
