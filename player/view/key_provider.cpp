/*
 * Answers the service provider interface on a graph's site but refuses each service asked for, and
 * leaves other interfaces to CUnknown.
 */
#include "key_provider.h"

CKeyProvider::CKeyProvider() : CUnknown(nullptr, nullptr) {}

STDMETHODIMP CKeyProvider::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == IID_IServiceProvider) return GetInterface(static_cast<IServiceProvider*>(this), ppv);
  return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CKeyProvider::QueryService(REFGUID, REFIID, void**) { return E_NOINTERFACE; }
