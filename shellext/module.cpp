// QuillmartenDLL's module: DllMain, the four exports, the module object and
// registration through the scripts and the type library in the resources.
// The proxy/stub code of IQuillmartenShExt is merged in: its entry points
// (Prx...) are offered every request first.
#include <windows.h>
#include <oleauto.h>

#include "atl/atl.h"
#include "atl/atl_registrar.h"
#include "shellext/resource.h"
#include "shellext/shell_ext.h"

extern "C" {
BOOL WINAPI PrxDllMain(HINSTANCE instance, DWORD reason, void* reserved);
HRESULT WINAPI PrxDllGetClassObject(REFCLSID clsid, REFIID iid, void** ppv);
HRESULT WINAPI PrxDllCanUnloadNow();
HRESULT WINAPI PrxDllRegisterServer();
HRESULT WINAPI PrxDllUnregisterServer();
}

namespace {

class CQuillmartenDLLModule : public ATL::CAtlDllModule {
 public:
  CQuillmartenDLLModule() { m_lockReady = InitializeCriticalSectionAndSpinCount(&m_lock, 0) != FALSE; }
  ~CQuillmartenDLLModule() {
    if (m_lockReady) DeleteCriticalSection(&m_lock);
  }
  // A module whose lock could not be made refuses to join a process.
  BOOL DllMain(DWORD reason, HINSTANCE instance) {
    if (reason == DLL_PROCESS_ATTACH && !m_lockReady) return FALSE;
    return ATL::CAtlDllModule::DllMain(reason, instance);
  }

  // The registration hook: every script may use %APPID%; the class script
  // also %MODULE%.
  HRESULT RunScript(UINT id, bool doRegister) {
    wchar_t path[MAX_PATH] = {};
    if (!GetModuleFileNameW(ATL::AtlModuleInstance(), path, MAX_PATH)) return HRESULT_FROM_WIN32(GetLastError());
    ATL::CRegObject registrar;
    registrar.AddReplacement(L"APPID", QM_SHEXT_APPID_TEXT);
    registrar.AddReplacement(L"MODULE", path);
    return doRegister ? registrar.ResourceRegister(ATL::AtlModuleInstance(), id)
                      : registrar.ResourceUnregister(ATL::AtlModuleInstance(), id);
  }

  HRESULT RegisterTypeLibrary(bool doRegister) {
    wchar_t path[MAX_PATH] = {};
    if (!GetModuleFileNameW(ATL::AtlModuleInstance(), path, MAX_PATH)) return HRESULT_FROM_WIN32(GetLastError());
    ITypeLib* library = nullptr;
    HRESULT hr = LoadTypeLibEx(path, REGKIND_NONE, &library);
    if (FAILED(hr)) return hr;
    if (doRegister) {
      hr = RegisterTypeLib(library, path, nullptr);
    } else {
      TLIBATTR* attributes = nullptr;
      hr = library->GetLibAttr(&attributes);
      if (SUCCEEDED(hr)) {
        hr = UnRegisterTypeLib(attributes->guid, attributes->wMajorVerNum, attributes->wMinorVerNum, attributes->lcid,
                               attributes->syskind);
        library->ReleaseTLibAttr(attributes);
        // Already gone is what unregistering wants.
        if (hr == TYPE_E_REGISTRYACCESS || hr == TYPE_E_CANTLOADLIBRARY) hr = S_OK;
      }
    }
    library->Release();
    return hr;
  }

 private:
  CRITICAL_SECTION m_lock;
  bool m_lockReady = false;
};

CQuillmartenDLLModule g_module;
HBITMAP g_menuBitmap = nullptr;

// Registration runs with the thread's locale set to the system's.
class SystemLocaleScope {
 public:
  SystemLocaleScope() : m_old(GetThreadLocale()) { SetThreadLocale(LOCALE_SYSTEM_DEFAULT); }
  ~SystemLocaleScope() { SetThreadLocale(m_old); }
  SystemLocaleScope(const SystemLocaleScope&) = delete;
  SystemLocaleScope& operator=(const SystemLocaleScope&) = delete;

 private:
  LCID m_old;
};

}  // namespace

OBJECT_ENTRY_AUTO(CLSID_QuillmartenShExt, CQuillmartenShExt)

HBITMAP MenuBitmap() { return g_menuBitmap; }

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, void* reserved) {
  if (!PrxDllMain(instance, reason, reserved)) return FALSE;
  // Only the process attach loads the bitmap; threads come and go without it.
  if (reason == DLL_PROCESS_ATTACH) {
    g_menuBitmap = static_cast<HBITMAP>(
        LoadImageW(instance, MAKEINTRESOURCEW(IDB_MENU_BITMAP), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
  }
  BOOL result = g_module.DllMain(reason, instance);
  if (reason == DLL_PROCESS_DETACH && g_menuBitmap) {
    DeleteObject(g_menuBitmap);
    g_menuBitmap = nullptr;
  }
  return result;
}

extern "C" HRESULT WINAPI DllGetClassObject(REFCLSID clsid, REFIID iid, void** ppv) {
  if (PrxDllGetClassObject(clsid, iid, ppv) == S_OK) return S_OK;
  return g_module.DllGetClassObject(clsid, iid, ppv);
}

extern "C" HRESULT WINAPI DllCanUnloadNow() {
  return g_module.DllCanUnloadNow() == S_OK && PrxDllCanUnloadNow() == S_OK ? S_OK : S_FALSE;
}

extern "C" HRESULT WINAPI DllRegisterServer() {
  SystemLocaleScope locale;
  HRESULT hr = g_module.RunScript(IDR_APPID_SCRIPT, true);
  if (SUCCEEDED(hr)) hr = g_module.RunScript(IDR_CLASS_SCRIPT, true);
  if (SUCCEEDED(hr)) hr = g_module.RegisterTypeLibrary(true);
  if (SUCCEEDED(hr)) hr = PrxDllRegisterServer();
  return hr;
}

extern "C" HRESULT WINAPI DllUnregisterServer() {
  SystemLocaleScope locale;
  HRESULT hr = g_module.RunScript(IDR_CLASS_SCRIPT, false);
  if (SUCCEEDED(hr)) hr = g_module.RegisterTypeLibrary(false);
  if (SUCCEEDED(hr)) hr = g_module.RunScript(IDR_APPID_SCRIPT, false);
  if (SUCCEEDED(hr)) hr = PrxDllUnregisterServer();
  return hr;
}
