// A presenter for view tests: answers every call, draws nothing, counts
// paints. Reference counts are kept but never free it (it lives on the
// test's stack).
#pragma once

#include <windows.h>

#include "subpic_interfaces.h"

// Stands in where a view needs a presenter. A test sets videoSize for the view to read and looks
// at paints and refs afterwards; other calls are ignored or answered with zero or E_NOTIMPL.
class PresenterDouble : public ISubPicAllocatorPresenter {
 public:
  virtual ~PresenterDouble() = default;
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    // Only these two interfaces are granted. A refusal also clears the caller's pointer, as COM
    // requires.
    if (riid != IID_IUnknown && riid != __uuidof(ISubPicAllocatorPresenter)) {
      *ppv = nullptr;
      return E_NOINTERFACE;
    }
    *ppv = static_cast<ISubPicAllocatorPresenter*>(this);
    AddRef();
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
  STDMETHODIMP_(ULONG) Release() override { return --refs; }
  STDMETHODIMP CreateRenderer(IUnknown**) override { return E_NOTIMPL; }
  SIZE STDMETHODCALLTYPE GetVideoSize(bool) override { return videoSize; }
  void STDMETHODCALLTYPE SetWindowAndVideoRects(RECT, RECT) override {}
  // The call is counted whatever its argument, and false reports that nothing was drawn.
  bool STDMETHODCALLTYPE Paint(bool) override {
    ++paints;
    return false;
  }
  void STDMETHODCALLTYPE SetCurrentTime(REFERENCE_TIME) override {}
  void STDMETHODCALLTYPE SetSubtitleDelay(int) override {}
  int STDMETHODCALLTYPE GetSubtitleDelay() override { return 0; }
  double STDMETHODCALLTYPE GetFrameRate() override { return 0; }
  void STDMETHODCALLTYPE SetSubPicProvider(ISubPicProvider*) override {}
  void STDMETHODCALLTYPE InvalidateSubPictures(REFERENCE_TIME) override {}
  HRESULT STDMETHODCALLTYPE GetCurrentImage(BYTE*, DWORD*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetVideoAngle(Vector3, bool) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetPixelShader(const char*, const char*) override { return E_NOTIMPL; }

  // Starts at 1 for the test's own hold, so a user that balances its AddRef and Release calls
  // brings it back to 1, not 0.
  ULONG refs = 1;
  // Zero by zero until a test sets a size.
  SIZE videoSize{};
  int paints = 0;
};
