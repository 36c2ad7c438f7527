// The player's own filters as the graph builder reaches them: a list of
// factories keyed by class id, which each filter library fills from one
// registration file of its own (one line a class), and CFGFilterInternal,
// the description that creates its filter through that list. The builder
// thus never includes a splitter or decoder; a library not built yet
// registers stand-ins (CFilterStandIn) whose construction fails with
// E_NOTIMPL, so source choice and connection move on to the next candidate.
//
// Every registered constructor follows the DirectShow base classes'
// contract: it takes (owner, pointer to a result preset to S_OK), stores a
// failure code there on failure, leaves the new object without a reference
// of its own, and the filter reports its class id through GetClassID.
#pragma once

#include <strmif.h>
#include <windows.h>

#include <initializer_list>
#include <vector>

#include "dshow/baseclasses.h"
#include "filter_descriptions.h"

using InternalFilterConstructor = CUnknown* (*)(LPUNKNOWN owner, HRESULT* result);

struct InternalFilterFactory {
  CLSID clsid;
  const wchar_t* className;  // the class constructed, for tests and traces
  InternalFilterConstructor construct;
};

template <class T>
CUnknown* ConstructInternalFilter(LPUNKNOWN owner, HRESULT* result) {
  return new T(owner, result);
}

// Registers a library's factories during static initialisation:
//   static const InternalFilterRegistration registration{
//       {InternalClsid::AviSplitter, L"CAviSplitterFilter", ConstructInternalFilter<CAviSplitterFilter>},
//   };
// The file must be linked whole (qm_add_internal_filters in CMake), or the
// linker drops it as unreferenced.
class InternalFilterRegistration {
 public:
  InternalFilterRegistration(std::initializer_list<InternalFilterFactory> factories);
};

// The factory of a class id; false when no library registered it. When a
// class is registered twice the first registration is used.
bool FindInternalFilterFactory(const CLSID& clsid, InternalFilterFactory& factory);
// Every registration in the order made (duplicates included).
std::vector<InternalFilterFactory> RegisteredInternalFilters();

// Test seam: while it lives, the class id is constructed by `construct`.
class ScopedInternalFilterOverride {
 public:
  ScopedInternalFilterOverride(const CLSID& clsid, InternalFilterConstructor construct);
  ~ScopedInternalFilterOverride();
  ScopedInternalFilterOverride(const ScopedInternalFilterOverride&) = delete;
  ScopedInternalFilterOverride& operator=(const ScopedInternalFilterOverride&) = delete;

 private:
  CLSID m_clsid;
};

// Constructs the registered class with no owner and hands out its
// IBaseFilter with one reference. A constructor's failure code is
// returned and the half-made filter destroyed, `filter` left alone.
// REGDB_E_CLASSNOTREG when no library registered the class id.
HRESULT CreateInternalFilter(const CLSID& clsid, IBaseFilter** filter);

// A description of one of the player's own filters.
class CFGFilterInternal : public CFGFilter {
 public:
  CFGFilterInternal(const CLSID& clsid, const CStringW& name, UINT64 merit);
  // The list of extra objects is not touched.
  HRESULT CreateFilter(IBaseFilter** filter, CAtlList<CComPtr<IUnknown>>& extra) override;
};

// A filter whose library is not built yet: a pinless filter of the class id
// whose construction fails with E_NOTIMPL. Each library's folder names its
// stand-ins, e.g. `using CAviSplitterFilterStandIn = CFilterStandIn<&InternalClsid::AviSplitter>;`.
template <const CLSID* Id>
class CFilterStandIn : public CBaseFilter {
 public:
  CFilterStandIn(LPUNKNOWN owner, HRESULT* result) : CBaseFilter(L"filter stand-in", owner, &m_lock, *Id) {
    if (result) *result = E_NOTIMPL;
  }
  int GetPinCount() override { return 0; }
  CBasePin* GetPin(int) override { return nullptr; }

 private:
  CCritSec m_lock;
};
