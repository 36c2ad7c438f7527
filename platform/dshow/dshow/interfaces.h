// DirectShow interfaces and identifiers the player uses that mingw-w64's
// headers and import libraries do not declare. Values are the platform's
// published ones; the GUIDs are defined once in guids.cpp.
#pragma once

#include <windows.h>
#include <oaidl.h>
#include <strmif.h>
#include <uuids.h>
#include <dvdmedia.h>
#include <qnetwork.h>

#include "dshow/guids.h"

// Present in libstrmiids but missing from the headers.
EXTERN_C const CLSID CLSID_NullRenderer;


// Flags of IAMExtendedSeeking::get_ExSeekCapabilities.
enum AMExtendedSeekingCapabilities {
  // Each flag is a single bit, so capabilities are combined with OR and tested with AND: seek,
  // scan and buffering together give 1 + 2 + 32 = 35.
  AM_EXSEEK_CANSEEK = 1,
  AM_EXSEEK_CANSCAN = 2,
  AM_EXSEEK_MARKERSEEK = 4,
  AM_EXSEEK_SCANWITHOUTCLOCK = 8,
  AM_EXSEEK_NOSTANDARDREPAINT = 16,
  AM_EXSEEK_BUFFERING = 32,
  AM_EXSEEK_SENDS_VIDEOFRAMEREADY = 64,
};

// The order of the methods is the binary contract with the filter that implements them: never
// reorder, insert or remove one. IUnknown and IDispatch fill the first seven vtable slots, so
// get_ExSeekCapabilities is slot 7, counting from 0.
struct IAMExtendedSeeking : public IDispatch {
  virtual HRESULT STDMETHODCALLTYPE get_ExSeekCapabilities(long* capabilities) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_MarkerCount(long* count) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CurrentMarker(long* marker) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetMarkerTime(long marker, double* seconds) = 0;
  // By COM convention the caller owns the returned BSTR and frees it with SysFreeString.
  virtual HRESULT STDMETHODCALLTYPE GetMarkerName(long marker, BSTR* name) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_PlaybackSpeed(double speed) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_PlaybackSpeed(double* speed) = 0;
};

// The two methods are inverses, between a packed byte block and a REGFILTER2. ParseFilterData
// returns the structure as a BYTE pointer, so callers have to cast it.
struct IAMFilterData : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE ParseFilterData(BYTE* filterData, ULONG size, BYTE** regFilter2) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateFilterData(REGFILTER2* regFilter2, BYTE** filterData, ULONG* size) = 0;
};

// The values follow from position, 0 to 3, and cross the COM boundary in IMixerPinConfig, so a new
// entry in the middle would change what the other side receives.
enum AM_ASPECT_RATIO_MODE {
  AM_ARMODE_STRETCHED,
  AM_ARMODE_LETTER_BOX,
  AM_ARMODE_CROP,
  AM_ARMODE_STRETCHED_AS_PRIMARY,
};

// Derives straight from IUnknown, so its twelve methods take vtable slots 3 to 14 in exactly this
// order.
struct IMixerPinConfig : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE SetRelativePosition(DWORD left, DWORD top, DWORD right, DWORD bottom) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetRelativePosition(DWORD* left, DWORD* top, DWORD* right, DWORD* bottom) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetZOrder(DWORD zOrder) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetZOrder(DWORD* zOrder) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetColorKey(COLORKEY* colorKey) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetColorKey(COLORKEY* colorKey, DWORD* color) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetBlendingParameter(DWORD blending) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetBlendingParameter(DWORD* blending) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetAspectRatioMode(AM_ASPECT_RATIO_MODE mode) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetAspectRatioMode(AM_ASPECT_RATIO_MODE* mode) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetStreamTransparent(BOOL transparent) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetStreamTransparent(BOOL* transparent) = 0;
};

#ifdef __CRT_UUID_DECL
// Ties each IID to its type so that __uuidof works under mingw-w64. The guard skips this where the
// macro does not exist.
__CRT_UUID_DECL(IAMExtendedSeeking, 0xFA2AA8F9, 0x8B62, 0x11D0, 0xA5, 0x20, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00)
__CRT_UUID_DECL(IAMFilterData, 0x97F7C4D4, 0x547B, 0x4A5F, 0x83, 0x32, 0x53, 0x64, 0x30, 0xAD, 0x2E, 0x4D)
__CRT_UUID_DECL(IMixerPinConfig, 0x593CDDE1, 0x0759, 0x11D1, 0x9E, 0x69, 0x00, 0xC0, 0x4F, 0xD7, 0xC1, 0x5B)
#endif
