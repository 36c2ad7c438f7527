// Base of our ATL/WTL stand-in: the threading models, critical sections and
// the module state (lock count, instances) every other header builds on.
// mingw-w64 ships no ATL; see platform/README.md for what this layer covers.
#pragma once

#include <windows.h>
#include <ole2.h>

#include <cassert>
#include <climits>
#include <new>
#include <utility>

#ifndef ATLASSERT
#define ATLASSERT(expr) assert(expr)
#endif
#ifndef ATLVERIFY
#define ATLVERIFY(expr) ((void)(expr))
#endif
#define ATL_NO_VTABLE

namespace ATL {

// Module state: one per executable or DLL (the library is linked statically
// into each). The lock count decides DllCanUnloadNow.
LONG AtlModuleLock();
LONG AtlModuleUnlock();
LONG AtlModuleLockCount();
HINSTANCE AtlModuleInstance();
HINSTANCE AtlResourceInstance();
void AtlSetModuleInstance(HINSTANCE instance);
void AtlSetResourceInstance(HINSTANCE instance);

class CComCriticalSection {
 public:
  CComCriticalSection() { InitializeCriticalSection(&m_sec); }
  ~CComCriticalSection() { DeleteCriticalSection(&m_sec); }
  CComCriticalSection(const CComCriticalSection&) = delete;
  CComCriticalSection& operator=(const CComCriticalSection&) = delete;
  HRESULT Lock() { EnterCriticalSection(&m_sec); return S_OK; }
  HRESULT Unlock() { LeaveCriticalSection(&m_sec); return S_OK; }
  CRITICAL_SECTION m_sec;
};
using CComAutoCriticalSection = CComCriticalSection;

class CComFakeCriticalSection {
 public:
  HRESULT Lock() { return S_OK; }
  HRESULT Unlock() { return S_OK; }
};

template <class TLock>
class CComCritSecLock {
 public:
  explicit CComCritSecLock(TLock& cs) : m_cs(cs) { m_cs.Lock(); }
  ~CComCritSecLock() { m_cs.Unlock(); }
  CComCritSecLock(const CComCritSecLock&) = delete;
  CComCritSecLock& operator=(const CComCritSecLock&) = delete;

 private:
  TLock& m_cs;
};

struct CComSingleThreadModel {
  static ULONG Increment(LONG* p) { return ULONG(++*p); }
  static ULONG Decrement(LONG* p) { return ULONG(--*p); }
  using AutoCriticalSection = CComFakeCriticalSection;
  using CriticalSection = CComFakeCriticalSection;
  using ThreadModelNoCS = CComSingleThreadModel;
};

struct CComMultiThreadModelNoCS {
  static ULONG Increment(LONG* p) { return ULONG(InterlockedIncrement(p)); }
  static ULONG Decrement(LONG* p) { return ULONG(InterlockedDecrement(p)); }
  using AutoCriticalSection = CComFakeCriticalSection;
  using CriticalSection = CComFakeCriticalSection;
  using ThreadModelNoCS = CComMultiThreadModelNoCS;
};

struct CComMultiThreadModel {
  static ULONG Increment(LONG* p) { return ULONG(InterlockedIncrement(p)); }
  static ULONG Decrement(LONG* p) { return ULONG(InterlockedDecrement(p)); }
  using AutoCriticalSection = CComAutoCriticalSection;
  using CriticalSection = CComCriticalSection;
  using ThreadModelNoCS = CComMultiThreadModelNoCS;
};

// Objects of the player are touched from streaming threads, so reference
// counts are interlocked by default.
using CComObjectThreadModel = CComMultiThreadModel;
using CComGlobalsThreadModel = CComMultiThreadModel;

// The module object: forwards to the module state above. Programs keep one
// (WTL's CAppModule derives from it, atl_app.h); DLL servers use
// CAtlDllModule (atl_com.h).
class CComModule {
 public:
  HRESULT Init(const void* objectMap, HINSTANCE instance, const GUID* libid = nullptr);
  void Term() {}
  LONG Lock() { return AtlModuleLock(); }
  LONG Unlock() { return AtlModuleUnlock(); }
  LONG GetLockCount() const { return AtlModuleLockCount(); }
  HINSTANCE GetModuleInstance() const { return AtlModuleInstance(); }
  HINSTANCE GetResourceInstance() const { return AtlResourceInstance(); }
  void SetResourceInstance(HINSTANCE instance) { AtlSetResourceInstance(instance); }
};

}  // namespace ATL

// Users write ATL and WTL names unqualified, as with the original headers.
using namespace ATL;
