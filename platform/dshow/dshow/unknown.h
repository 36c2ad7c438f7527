// COM object base for filters, pins and helpers: a reference count, and
// aggregation through a separate non-delegating IUnknown. An object built
// with an outer unknown hands QueryInterface/AddRef/Release to the outer one
// (DECLARE_IUNKNOWN) while the outer object reaches the inner through
// INonDelegatingUnknown.
#pragma once

#include <windows.h>
#include <unknwn.h>
#include <vfwmsgs.h>

#ifndef NAME
#define NAME(text) TEXT(text)
#endif

struct INonDelegatingUnknown {
  virtual HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** ppv) = 0;
  virtual ULONG STDMETHODCALLTYPE NonDelegatingAddRef() = 0;
  virtual ULONG STDMETHODCALLTYPE NonDelegatingRelease() = 0;
};
typedef INonDelegatingUnknown* PNDUNKNOWN;

// Counts every live object of the layer, so tests can prove a graph tore
// down without leaking filters, pins, samples or enumerators.
class CBaseObject {
 public:
  explicit CBaseObject(LPCTSTR name);
  virtual ~CBaseObject();
  CBaseObject(const CBaseObject&) = delete;
  CBaseObject& operator=(const CBaseObject&) = delete;

  static LONG ObjectsActive();
  LPCTSTR ObjectName() const { return m_pName; }

 private:
  LPCTSTR m_pName;  // a literal; not owned
};

class CUnknown : public INonDelegatingUnknown, public CBaseObject {
 public:
  CUnknown(LPCTSTR name, LPUNKNOWN outer, HRESULT* phr = nullptr);
  ~CUnknown() override = default;

  LPUNKNOWN GetOwner() const { return m_pUnknown; }

  HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
  ULONG STDMETHODCALLTYPE NonDelegatingAddRef() override;
  ULONG STDMETHODCALLTYPE NonDelegatingRelease() override;

 protected:
  volatile LONG m_cRef = 0;

 private:
  LPUNKNOWN m_pUnknown;  // the outer object, or ourselves; never counted
};

// Hands out an interface pointer with a reference added.
HRESULT GetInterface(LPUNKNOWN unknown, void** ppv);

// Puts the three IUnknown methods on a class, routed to its owner.
#define DECLARE_IUNKNOWN                                                      \
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {             \
    return GetOwner()->QueryInterface(riid, ppv);                             \
  }                                                                           \
  STDMETHODIMP_(ULONG) AddRef() override { return GetOwner()->AddRef(); }     \
  STDMETHODIMP_(ULONG) Release() override { return GetOwner()->Release(); }
