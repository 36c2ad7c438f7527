// IDispatchImpl: IDispatch for a dual interface, answered through the type
// information of the server's type library (registered, or else resource 1
// of the module that holds the class).
#pragma once

#include <windows.h>
#include <oleauto.h>

#include "atl/atl_base.h"
#include "atl/atl_com.h"

namespace ATL {

// Loads the interface's type information once per process; null when the
// library is neither registered nor in the module.
inline ITypeInfo* AtlLoadTypeInfo(const GUID& libid, WORD major, WORD minor, const IID& iid, ITypeInfo** cache) {
  if (*cache) return *cache;
  ITypeLib* lib = nullptr;
  if (FAILED(LoadRegTypeLib(libid, major, minor, LOCALE_NEUTRAL, &lib))) {
    wchar_t path[MAX_PATH] = {};
    if (!GetModuleFileNameW(AtlModuleInstance(), path, MAX_PATH) || FAILED(LoadTypeLibEx(path, REGKIND_NONE, &lib)))
      return nullptr;
  }
  ITypeInfo* info = nullptr;
  HRESULT hr = lib->GetTypeInfoOfGuid(iid, &info);
  lib->Release();
  if (FAILED(hr)) return nullptr;
  if (InterlockedCompareExchangePointer(reinterpret_cast<void**>(cache), info, nullptr) != nullptr) info->Release();
  return *cache;
}

template <class T, const IID* piid, const GUID* plibid, WORD major = 1, WORD minor = 0>
class IDispatchImpl : public T {
 public:
  STDMETHOD(GetTypeInfoCount)(UINT* count) override {
    if (!count) return E_POINTER;
    *count = 1;
    return S_OK;
  }
  STDMETHOD(GetTypeInfo)(UINT index, LCID, ITypeInfo** info) override {
    if (!info) return E_POINTER;
    *info = nullptr;
    if (index != 0) return DISP_E_BADINDEX;
    ITypeInfo* ti = TypeInfo();
    if (!ti) return TYPE_E_ELEMENTNOTFOUND;
    ti->AddRef();
    *info = ti;
    return S_OK;
  }
  STDMETHOD(GetIDsOfNames)(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
    ITypeInfo* ti = TypeInfo();
    return ti ? DispGetIDsOfNames(ti, names, count, ids) : TYPE_E_ELEMENTNOTFOUND;
  }
  STDMETHOD(Invoke)(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* error,
                    UINT* argError) override {
    ITypeInfo* ti = TypeInfo();
    return ti ? DispInvoke(static_cast<T*>(this), ti, id, flags, params, result, error, argError)
              : TYPE_E_ELEMENTNOTFOUND;
  }

 private:
  // One type information per interface, kept for the life of the process
  // (it belongs to the system's automation library, not to this module).
  static ITypeInfo* TypeInfo() {
    static ITypeInfo* cache = nullptr;
    return AtlLoadTypeInfo(*plibid, major, minor, *piid, &cache);
  }
};

}  // namespace ATL
