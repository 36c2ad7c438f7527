// A release object for test media that counts the references still held,
// so a test sees each copy of a medium released exactly once.
#pragma once

#include <windows.h>
#include <unknwn.h>

class CountingUnknown : public IUnknown {
 public:
  STDMETHODIMP QueryInterface(REFIID, void** object) override {
    *object = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++count; }
  STDMETHODIMP_(ULONG) Release() override { return --count; }
  ULONG count = 0;
};
