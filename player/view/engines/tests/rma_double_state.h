// The RealMedia client double's state, shared by the double (pnen3260.dll
// built from rma_client_double.cpp) and the tests, which reach it and the
// client's own callbacks through the double's exports.
#pragma once

#include <windows.h>

#include <cstdint>

struct RmaDoubleState {
  char calls[32768];  // one line a call: the name and its arguments
  uint32_t used;
  // Results the client gives (0 is success).
  HRESULT createEngine, createPlayer, openUrl, begin, pause, stop, seek, addAdviseSink, setClientContext;
  HRESULT addSite, createInstance, siteCreate, setVolume, authenticationDone;
  // Interfaces the client lacks.
  bool noSiteManager, noClassFactory, noAudioPlayer, noPushdown, noErrorSinkControl, noErrorMessages;
  bool noErrorBuffer;   // GetErrorText gives no buffer
  char errorText[128];  // GetErrorText's text
  bool quiet;           // the player calls no advise sink back
  uint16_t volume;
  uint32_t lengthMs;  // the length every presentation reports when opened
  HWND siteWindow;    // the windowed site's window while it exists
  int32_t liveObjects;  // the client's objects not yet released
  int32_t heldRefs;     // references the client holds on the engine's objects
};

// The client's own initiatives, as the tests ask for them.
extern "C" {
using QmRmaDoubleFn = RmaDoubleState* (*)();
// Site requests through the client context's site supplier; without
// properties the request carries none.
using QmRmaSitesNeededFn = HRESULT (*)(uint32_t id, bool withProperties, const char* playto, const char* name);
using QmRmaSitesNotNeededFn = HRESULT (*)(uint32_t id);
// The video's size to every passive watcher, then the end of the layout.
using QmRmaVideoSizeFn = HRESULT (*)(int32_t cx, int32_t cy);
using QmRmaLayoutDoneFn = HRESULT (*)();
using QmRmaErrorFn = void (*)(uint8_t severity, ULONG code);
using QmRmaAudioStartsFn = void (*)(uint16_t channels);
using QmRmaAuthenticateFn = HRESULT (*)();
using QmRmaBufferingFn = void (*)(uint16_t percent);
using QmRmaStatisticsFn = void (*)();
using QmRmaEndFn = void (*)();  // the presentation ends by itself
using QmRmaContextFn = IUnknown* (*)();
}
