// Module state shared by the whole layer: lock count and instances.
#include "atl/atl_base.h"

namespace ATL {
namespace {
// Changed only by the interlocked calls below, so locks taken on several threads at once all
// count.
LONG g_lockCount = 0;
HINSTANCE g_moduleInstance = nullptr;
HINSTANCE g_resourceInstance = nullptr;
}  // namespace

LONG AtlModuleLock() { return InterlockedIncrement(&g_lockCount); }
LONG AtlModuleUnlock() { return InterlockedDecrement(&g_lockCount); }
LONG AtlModuleLockCount() { return g_lockCount; }

// With no instance set, a null name gives the handle of the executable, even when this code sits
// in a DLL.
HINSTANCE AtlModuleInstance() { return g_moduleInstance ? g_moduleInstance : GetModuleHandleW(nullptr); }
// Without a resource module of its own, strings come from the module instance.
HINSTANCE AtlResourceInstance() { return g_resourceInstance ? g_resourceInstance : AtlModuleInstance(); }
void AtlSetModuleInstance(HINSTANCE instance) { g_moduleInstance = instance; }
void AtlSetResourceInstance(HINSTANCE instance) { g_resourceInstance = instance; }

HRESULT CComModule::Init(const void*, HINSTANCE instance, const GUID*) {
  AtlSetModuleInstance(instance);
  return S_OK;
}

}  // namespace ATL
