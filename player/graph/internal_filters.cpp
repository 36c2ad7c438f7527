/*
 * Keeps one process-wide, mutex-guarded table of filter constructors and turns a class id into a
 * live filter. Registration objects append to the table, and a lookup tries overrides first, then
 * registrations in order, copying the entry out. The constructor thus runs after the lock is
 * released and may look up other filters without deadlocking on the non-recursive mutex.
 */
#include "internal_filters.h"

#include <mutex>

#include "internal_filter_ids.h"
#include "null_text_renderer.h"

namespace {

struct Registry {
  std::mutex lock;
  std::vector<InternalFilterFactory> factories;
  std::vector<InternalFilterFactory> overrides;
};

// Filled during static initialisation, from any translation unit.
Registry& TheRegistry() {
  // Built on the first call, so registration objects in other translation units can run before
  // this file's own statics are initialised.
  static Registry registry;
  return registry;
}

// The text sink belongs to the media framework, below the graph builder,
// so the builder registers it itself.
const InternalFilterRegistration kFrameworkFilters{
    {InternalClsid::NullTextRenderer, L"CNullTextRenderer", ConstructInternalFilter<CNullTextRenderer>},
};

}  // namespace

InternalFilterRegistration::InternalFilterRegistration(std::initializer_list<InternalFilterFactory> factories) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> hold(r.lock);
  r.factories.insert(r.factories.end(), factories.begin(), factories.end());
}

bool FindInternalFilterFactory(const CLSID& clsid, InternalFilterFactory& factory) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> hold(r.lock);
  // Newest first: with overrides A then B for one class id, B is used until it is removed.
  for (auto it = r.overrides.rbegin(); it != r.overrides.rend(); ++it)
    if (it->clsid == clsid) {
      factory = *it;
      return true;
    }
  for (const InternalFilterFactory& f : r.factories)
    if (f.clsid == clsid) {
      factory = f;
      return true;
    }
  return false;
}

std::vector<InternalFilterFactory> RegisteredInternalFilters() {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> hold(r.lock);
  return r.factories;
}

ScopedInternalFilterOverride::ScopedInternalFilterOverride(const CLSID& clsid, InternalFilterConstructor construct)
    : m_clsid(clsid) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> hold(r.lock);
  r.overrides.push_back({clsid, L"override", construct});
}

ScopedInternalFilterOverride::~ScopedInternalFilterOverride() {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> hold(r.lock);
  // Erases the newest entry for the class id, so overrides of one class must end in reverse order
  // of creation.
  for (auto it = r.overrides.rbegin(); it != r.overrides.rend(); ++it)
    if (it->clsid == m_clsid) {
      // A reverse iterator's base() points one past its element, hence the step before converting.
      r.overrides.erase(std::next(it).base());
      break;
    }
}

HRESULT CreateInternalFilter(const CLSID& clsid, IBaseFilter** filter) {
  if (!filter) return E_POINTER;
  InternalFilterFactory factory;
  if (!FindInternalFilterFactory(clsid, factory) || !factory.construct) return REGDB_E_CLASSNOTREG;
  HRESULT hr = S_OK;
  CUnknown* object = factory.construct(nullptr, &hr);
  if (!object) return E_OUTOFMEMORY;
  IBaseFilter* made = nullptr;
  // The query takes the first reference, so it precedes the check of hr: Release can then destroy
  // a failed filter.
  if (FAILED(object->NonDelegatingQueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&made))) || !made) {
    // Nobody holds a reference to it yet.
    delete object;
    return FAILED(hr) ? hr : E_NOINTERFACE;
  }
  if (FAILED(hr)) {
    made->Release();  // the last reference: destroys the half-made filter
    return hr;
  }
  *filter = made;
  return hr;
}

CFGFilterInternal::CFGFilterInternal(const CLSID& clsid, const CStringW& name, UINT64 merit)
    : CFGFilter(clsid, name, merit) {}

HRESULT CFGFilterInternal::CreateFilter(IBaseFilter** filter, CAtlList<CComPtr<IUnknown>>&) {
  return CreateInternalFilter(m_clsid, filter);
}
