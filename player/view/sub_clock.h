// CSubClock: the playback time a disc's subtitle filter reads. The view
// sets it from every disc time event; the filter asks it for the time.
#pragma once

#include <windows.h>

#include <atomic>

#include "dshow/unknown.h"

// {FE6EC6A0-21CA-4970-9EF0-B296F7F38AF0}
struct ISubClock : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE SetTime(LONGLONG time) = 0;
  virtual LONGLONG STDMETHODCALLTYPE GetTime() = 0;
};
#ifdef __CRT_UUID_DECL
__CRT_UUID_DECL(ISubClock, 0xFE6EC6A0, 0x21CA, 0x4970, 0x9E, 0xF0, 0xB2, 0x96, 0xF7, 0xF3, 0x8A, 0xF0)
#endif

class CSubClock : public CUnknown, public ISubClock {
 public:
  explicit CSubClock(LPUNKNOWN outer = nullptr) : CUnknown(L"CSubClock", outer) {}

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
    if (riid == __uuidof(ISubClock)) return GetInterface(static_cast<ISubClock*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
  }

  HRESULT STDMETHODCALLTYPE SetTime(LONGLONG time) override {
    time_ = time;
    return S_OK;
  }
  LONGLONG STDMETHODCALLTYPE GetTime() override { return time_; }

 private:
  std::atomic<LONGLONG> time_{0};  // set on the interface thread, read by the filter's
};
