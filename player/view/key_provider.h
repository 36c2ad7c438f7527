// CKeyProvider: the site the player view gives every graph it builds. It
// offers no service: filters that look for one on the site find none and
// go on without it. It owns itself (no outer object) and goes when its
// last reference is released.
#pragma once

#include <windows.h>
#include <servprov.h>

#include "dshow/unknown.h"

class CKeyProvider : public CUnknown, public IServiceProvider {
 public:
  CKeyProvider();

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // E_NOINTERFACE for every service; the out-pointer is not written.
  STDMETHODIMP QueryService(REFGUID service, REFIID riid, void** object) override;
};
