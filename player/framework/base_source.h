// CBaseSource: the filter of the frame-based sources. A CSource with no pin
// until IFileSourceFilter::Load creates its one stream (a CBaseStream kind)
// on the file; answers IFileSourceFilter and IAMFilterMiscFlags.
//
// A stream whose construction failed stays attached to the filter (the
// base pin adds itself to its filter), so a second Load is refused.
#pragma once

#include <new>
#include <string>

#include "dshow/baseclasses.h"

template <class TStream>
class CBaseSource : public CSource, public IFileSourceFilter, public IAMFilterMiscFlags {
 public:
  CBaseSource(LPUNKNOWN owner, HRESULT* phr, const CLSID& clsid) : CSource(nullptr, owner, clsid) {
    if (phr) *phr = S_OK;
  }

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IFileSourceFilter) return GetInterface(static_cast<IFileSourceFilter*>(this), ppv);
    if (riid == IID_IAMFilterMiscFlags) return GetInterface(static_cast<IAMFilterMiscFlags*>(this), ppv);
    return CSource::NonDelegatingQueryInterface(riid, ppv);
  }

  // IFileSourceFilter
  STDMETHODIMP Load(LPCOLESTR fileName, const AM_MEDIA_TYPE*) override {
    if (!fileName) return E_POINTER;
    if (GetPinCount() > 0) return VFW_E_ALREADY_CONNECTED;
    HRESULT hr = S_OK;
    TStream* stream = new (std::nothrow) TStream(fileName, this, &hr);
    if (!stream) return E_OUTOFMEMORY;
    if (FAILED(hr)) return hr;
    m_fileName = fileName;
    return S_OK;
  }
  STDMETHODIMP GetCurFile(LPOLESTR* fileName, AM_MEDIA_TYPE*) override {
    if (!fileName) return E_POINTER;
    const size_t bytes = (m_fileName.size() + 1) * sizeof(WCHAR);
    *fileName = static_cast<LPOLESTR>(CoTaskMemAlloc(bytes));
    if (!*fileName) return E_OUTOFMEMORY;
    memcpy(*fileName, m_fileName.c_str(), bytes);
    return S_OK;
  }

  // IAMFilterMiscFlags
  STDMETHODIMP_(ULONG) GetMiscFlags() override { return AM_FILTER_MISC_FLAGS_IS_SOURCE; }

 protected:
  std::wstring m_fileName;
};
