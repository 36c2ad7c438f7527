#include "dshow/unknown.h"

namespace {
volatile LONG g_objectsActive = 0;
}

CBaseObject::CBaseObject(LPCTSTR name) : m_pName(name) { InterlockedIncrement(&g_objectsActive); }

CBaseObject::~CBaseObject() { InterlockedDecrement(&g_objectsActive); }

LONG CBaseObject::ObjectsActive() { return g_objectsActive; }

CUnknown::CUnknown(LPCTSTR name, LPUNKNOWN outer, HRESULT* /*phr*/)
    : CBaseObject(name),
      // INonDelegatingUnknown has IUnknown's layout, so a plain object is
      // its own owner through it.
      m_pUnknown(outer ? outer : reinterpret_cast<LPUNKNOWN>(static_cast<PNDUNKNOWN>(this))) {}

HRESULT STDMETHODCALLTYPE CUnknown::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == IID_IUnknown)
    return GetInterface(reinterpret_cast<LPUNKNOWN>(static_cast<PNDUNKNOWN>(this)), ppv);
  *ppv = nullptr;
  return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE CUnknown::NonDelegatingAddRef() { return InterlockedIncrement(&m_cRef); }

ULONG STDMETHODCALLTYPE CUnknown::NonDelegatingRelease() {
  LONG ref = InterlockedDecrement(&m_cRef);
  if (ref == 0) {
    // A destructor that hands out and drops a reference must not re-enter.
    m_cRef = 1;
    delete this;
    return 0;
  }
  return ref > 0 ? ULONG(ref) : 1;
}

HRESULT GetInterface(LPUNKNOWN unknown, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = unknown;
  unknown->AddRef();
  return S_OK;
}
