// Interface-table lookup, the class factory and the in-process server module.
#include "atl/atl_com.h"

#include <string>

namespace ATL {

// Walks the table until an entry with a null pFunc. A simple entry's dw is the byte offset of the
// interface within the object; for other entries dw is passed on to pFunc.
HRESULT WINAPI CComObjectRootBase::InternalQueryInterface(void* pThis, const _ATL_INTMAP_ENTRY* entries, REFIID iid,
                                                          void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  auto* base = static_cast<BYTE*>(pThis);
  // IUnknown is the first entry's interface, so every query for it gives the
  // same pointer (COM's identity rule).
  if (InlineIsEqualUnknown(iid)) {
    auto* unknown = reinterpret_cast<IUnknown*>(base + entries->dw);
    unknown->AddRef();
    *ppv = unknown;
    return S_OK;
  }
  for (const _ATL_INTMAP_ENTRY* e = entries; e->pFunc; ++e) {
    // An entry without an interface id is blind: its function is asked for whatever iid reaches
    // it.
    bool blind = e->piid == nullptr;
    if (!blind && !IsEqualGUID(*e->piid, iid)) continue;
    if (e->pFunc == _ATL_SIMPLEMAPENTRY) {
      auto* itf = reinterpret_cast<IUnknown*>(base + e->dw);
      itf->AddRef();
      *ppv = itf;
      return S_OK;
    }
    HRESULT hr = e->pFunc(pThis, iid, ppv, e->dw);
    // A failure is final only for an entry that names this iid; after a blind entry fails, later
    // entries still get their turn.
    if (hr == S_OK || (!blind && FAILED(hr))) return hr;
  }
  return E_NOINTERFACE;
}

HRESULT WINAPI CComObjectRootBase::_Delegate(void* pv, REFIID iid, void** ppv, DWORD_PTR dw) {
  // Here dw is the offset of a pointer member, read on each call, so the inner object may be set
  // after construction; until then the interface is reported as unsupported.
  IUnknown* inner = *reinterpret_cast<IUnknown**>(static_cast<BYTE*>(pv) + dw);
  return inner ? inner->QueryInterface(iid, ppv) : E_NOINTERFACE;
}

HRESULT CComClassFactory::CreateInstance(IUnknown* outer, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  // An aggregating caller must ask for the inner object's IUnknown.
  if (outer && !InlineIsEqualUnknown(riid)) return CLASS_E_NOAGGREGATION;
  if (!m_pfnCreateInstance) return E_UNEXPECTED;
  return m_pfnCreateInstance(outer, riid, ppv);
}

HRESULT CComClassFactory::LockServer(BOOL lock) {
  if (lock) {
    AtlModuleLock();
  } else {
    AtlModuleUnlock();
  }
  return S_OK;
}

namespace {
// Head of a list linked through pNext. It is constant-initialised, so static constructors in other
// source files can add entries in whatever order they run.
_ATL_OBJMAP_ENTRY* g_objectMap = nullptr;

std::wstring ClsidKey(const CLSID& clsid) {
  // The braced GUID text takes 38 characters plus the terminator, so 40 is enough.
  wchar_t text[40] = {};
  StringFromGUID2(clsid, text, 40);
  return std::wstring(L"Software\\Classes\\CLSID\\") + text;
}

LONG SetText(HKEY key, const wchar_t* sub, const wchar_t* name, const wchar_t* value) {
  HKEY k = nullptr;
  LONG rc = RegCreateKeyExW(key, sub, 0, nullptr, 0, KEY_WRITE, nullptr, &k, nullptr);
  if (rc != ERROR_SUCCESS) return rc;
  // The size is in bytes and counts the terminator: "Both" gives (4 + 1) * 2 = 10.
  rc = RegSetValueExW(k, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                      DWORD((wcslen(value) + 1) * sizeof(wchar_t)));
  RegCloseKey(k);
  return rc;
}
}  // namespace

// Links the caller's entry itself, not a copy, so it must outlive its use through the list.
void AtlAddObjectMapEntry(_ATL_OBJMAP_ENTRY* entry) {
  entry->pNext = g_objectMap;
  g_objectMap = entry;
}

_ATL_OBJMAP_ENTRY* AtlFirstObjectMapEntry() { return g_objectMap; }

BOOL CAtlDllModule::DllMain(DWORD reason, HINSTANCE instance) {
  if (reason == DLL_PROCESS_ATTACH) {
    AtlSetModuleInstance(instance);
    DisableThreadLibraryCalls(instance);
  } else if (reason == DLL_PROCESS_DETACH) {
    Term();
  }
  return TRUE;
}

HRESULT CAtlDllModule::DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  for (_ATL_OBJMAP_ENTRY* e = g_objectMap; e; e = e->pNext) {
    if (!IsEqualCLSID(*e->pclsid, clsid)) continue;
    // The factory is made on first request and kept in pCF, which owns one reference until Term.
    // It is fetched as IUnknown so that later requests can query it for any riid.
    if (!e->pCF) {
      HRESULT hr = e->pfnGetClassObject(reinterpret_cast<void*>(e->pfnCreateInstance), IID_IUnknown,
                                        reinterpret_cast<void**>(&e->pCF));
      if (FAILED(hr)) return hr;
    }
    return e->pCF->QueryInterface(riid, ppv);
  }
  return CLASS_E_CLASSNOTAVAILABLE;
}

HRESULT CAtlDllModule::DllRegisterServer(HKEY root) {
  wchar_t path[MAX_PATH] = {};
  if (!GetModuleFileNameW(AtlModuleInstance(), path, MAX_PATH)) return HRESULT_FROM_WIN32(GetLastError());
  for (_ATL_OBJMAP_ENTRY* e = g_objectMap; e; e = e->pNext) {
    std::wstring key = ClsidKey(*e->pclsid);
    const wchar_t* description = e->pfnGetObjectDescription();
    // A null value name writes the key's default value.
    LONG rc = SetText(root, key.c_str(), nullptr, description ? description : L"");
    std::wstring inproc = key + L"\\InprocServer32";
    if (rc == ERROR_SUCCESS) rc = SetText(root, inproc.c_str(), nullptr, path);
    const wchar_t* model = e->pfnGetThreadingModel();
    // A null model leaves the ThreadingModel value unwritten.
    if (rc == ERROR_SUCCESS && model) rc = SetText(root, inproc.c_str(), L"ThreadingModel", model);
    if (rc != ERROR_SUCCESS) return HRESULT_FROM_WIN32(rc);
  }
  return S_OK;
}

HRESULT CAtlDllModule::DllUnregisterServer(HKEY root) {
  for (_ATL_OBJMAP_ENTRY* e = g_objectMap; e; e = e->pNext) {
    std::wstring key = ClsidKey(*e->pclsid);
    LONG rc = RegDeleteTreeW(root, key.c_str());
    // A key that is already gone counts as success, so unregistering twice works.
    if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND) return HRESULT_FROM_WIN32(rc);
  }
  return S_OK;
}

void CAtlDllModule::Term() {
  for (_ATL_OBJMAP_ENTRY* e = g_objectMap; e; e = e->pNext) {
    if (e->pCF) {
      e->pCF->Release();
      // Clearing the pointer makes a repeated Term harmless.
      e->pCF = nullptr;
    }
  }
}

}  // namespace ATL
