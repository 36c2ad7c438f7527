// The interfaces of an installed RealPlayer's client engine that the
// RealMedia engine calls, and those it implements for the client's
// callbacks. Declared here with the methods the engine uses, in that order;
// a result of 0 is success. Identifiers not needed for queries have none.
#pragma once

#include <windows.h>

#include <cstdint>

namespace rma {

// The client library, found in the folder the registry names, and its
// entry points.
inline constexpr wchar_t kClientLibrary[] = L"pnen3260.dll";
inline constexpr wchar_t kPreferencesKey[] = L"Software\\RealNetworks\\Preferences";
inline constexpr wchar_t kCommonFolderSubkey[] = L"DT_Common";

// The client's code for a call it did not expect.
constexpr HRESULT kUnexpected = HRESULT(0x80040009);
// What an authentication request is answered with: refused.
constexpr HRESULT kNotAuthorized = HRESULT(0x800400CE);

// Goes to IRMASite::SetSize by value, so its two 32-bit fields, eight bytes together, are part of
// how that call passes its arguments. Another field or a wider type would change the call itself.
struct Size {
  int32_t cx, cy;
};
struct Point {
  int32_t x, y;
};
// The fields lie at offsets 0, 2, 4 and 8, and padding brings the size to 12 bytes. A hook gets a
// pointer to this layout in OnInit, so the order and widths must stay as they are.
struct AudioFormat {
  uint16_t channels;
  uint16_t bitsPerSample;
  uint32_t samplesPerSecond;
  uint16_t maxBlockSize;
};

}  // namespace rma

// Carries property values, error texts and the audio hook's blocks alike. A virtual call goes by
// the method's place in the declaration, here the first after IUnknown's three, so a method
// inserted above another moves the later one. The same holds for the interfaces below.
struct IRMABuffer : public IUnknown {
  virtual const char* STDMETHODCALLTYPE GetBuffer() = 0;
};

struct IRMAValues : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetPropertyCString(const char* name, IRMABuffer** value) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetPropertyCString(const char* name, IRMABuffer* value) = 0;
};

// The client's code arrives as a ULONG, while IRMAErrorMessages::GetErrorText takes an HRESULT.
// Both are 32 bits wide, so a cast keeps the bits unchanged.
struct IRMAErrorSink : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE ErrorOccurred(uint8_t severity, ULONG clientCode, ULONG userCode,
                                                  const char* userText, const char* moreInfoUrl) = 0;
};

struct IRMAClientAdviseSink : public IUnknown {
  // Times are unsigned 32-bit milliseconds. Turning them into DirectShow's 100 ns units takes a
  // 64-bit multiplication: 429497 ms, little more than seven minutes, times 10000 no longer fits
  // in 32 bits.
  virtual HRESULT STDMETHODCALLTYPE OnPosLength(ULONG positionMs, ULONG lengthMs) = 0;
  virtual HRESULT STDMETHODCALLTYPE OnPresentationOpened() = 0;
  virtual HRESULT STDMETHODCALLTYPE OnPresentationClosed() = 0;
  virtual HRESULT STDMETHODCALLTYPE OnStatisticsChanged() = 0;
  virtual HRESULT STDMETHODCALLTYPE OnPreSeek(ULONG oldMs, ULONG newMs) = 0;
  virtual HRESULT STDMETHODCALLTYPE OnPostSeek(ULONG oldMs, ULONG newMs) = 0;
  virtual HRESULT STDMETHODCALLTYPE OnStop() = 0;
  virtual HRESULT STDMETHODCALLTYPE OnPause(ULONG timeMs) = 0;
  virtual HRESULT STDMETHODCALLTYPE OnBegin(ULONG timeMs) = 0;
  virtual HRESULT STDMETHODCALLTYPE OnBuffering(ULONG flags, uint16_t percent) = 0;
  virtual HRESULT STDMETHODCALLTYPE OnContacting(const char* host) = 0;
};

struct IRMAAuthenticationManagerResponse : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE AuthenticationRequestDone(HRESULT result, const char* user,
                                                              const char* password) = 0;
};

// The credentials do not go back through the return value: they are given by calling
// AuthenticationRequestDone on the response object, where kNotAuthorized as the result refuses the
// request.
struct IRMAAuthenticationManager : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE HandleAuthenticationRequest(IRMAAuthenticationManagerResponse* response) = 0;
};

struct IRMAPassiveSiteWatcher : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE PositionChanged(rma::Point* point) = 0;
  virtual HRESULT STDMETHODCALLTYPE SizeChanged(rma::Size* size) = 0;
};

struct IRMASite : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE SetSize(rma::Size size) = 0;
};

// Derives from IUnknown and not from IRMASite, so a pointer to one cannot be cast to the other; it
// takes QueryInterface on the site. IRMASiteWindowed stands apart in the same way.
struct IRMASite2 : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE AddPassiveSiteWatcher(IRMAPassiveSiteWatcher* watcher) = 0;
  virtual HRESULT STDMETHODCALLTYPE RemovePassiveSiteWatcher(IRMAPassiveSiteWatcher* watcher) = 0;
};

struct IRMASiteWindowed : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Create(HWND parent, uint32_t style) = 0;
  virtual HRESULT STDMETHODCALLTYPE Destroy() = 0;
};

// SitesNotNeeded carries the id alone, with neither properties nor a site. A supplier therefore
// has to remember which site it made for which requestId, or it cannot tell what to remove.
struct IRMASiteSupplier : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE SitesNeeded(uint32_t requestId, IRMAValues* properties) = 0;
  virtual HRESULT STDMETHODCALLTYPE SitesNotNeeded(uint32_t requestId) = 0;
  virtual HRESULT STDMETHODCALLTYPE BeginChangeLayout() = 0;
  virtual HRESULT STDMETHODCALLTYPE DoneChangeLayout() = 0;
};

struct IRMASiteManager : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE AddSite(IRMASite* site) = 0;
  virtual HRESULT STDMETHODCALLTYPE RemoveSite(IRMASite* site) = 0;
};

struct IRMACommonClassFactory : public IUnknown {
  // No interface id is passed and the result is a bare pointer, so the compiler cannot check what
  // comes back. The caller has to know which interface it stands for.
  virtual HRESULT STDMETHODCALLTYPE CreateInstance(REFCLSID clsid, void** object) = 0;
};

struct IRMAVolume : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE SetVolume(uint16_t volume) = 0;  // 0..100
  virtual uint16_t STDMETHODCALLTYPE GetVolume() = 0;
};

struct IRMAAudioHook : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE OnInit(rma::AudioFormat* format) = 0;
  virtual HRESULT STDMETHODCALLTYPE OnBuffer(IRMABuffer* in, IRMABuffer** out) = 0;
};

struct IRMAAudioPlayer : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE AddPostMixHook(IRMAAudioHook* hook, BOOL disableWrite, BOOL final) = 0;
  virtual HRESULT STDMETHODCALLTYPE RemovePostMixHook(IRMAAudioHook* hook) = 0;
  // That reference belongs to the caller. A CComPtr has to take it with Attach, since plain
  // assignment would add a second one and leave the first unreleased.
  virtual IRMAVolume* STDMETHODCALLTYPE GetAudioVolume() = 0;  // with a reference
};

struct IRMAAudioPushdown : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE SetAudioPushdown(uint32_t milliseconds) = 0;
};

struct IRMAErrorSinkControl : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE AddErrorSink(IRMAErrorSink* sink, uint8_t lowSeverity, uint8_t highSeverity) = 0;
  virtual HRESULT STDMETHODCALLTYPE RemoveErrorSink(IRMAErrorSink* sink) = 0;
};

struct IRMAErrorMessages : public IUnknown {
  virtual IRMABuffer* STDMETHODCALLTYPE GetErrorText(HRESULT clientCode) = 0;  // with a reference, or null
};

struct IRMAPlayer : public IUnknown {
  // A BOOL among HRESULTs: 0 here means not done, while 0 from the methods below means success, so
  // SUCCEEDED and FAILED say nothing about this result.
  virtual BOOL STDMETHODCALLTYPE IsDone() = 0;
  virtual HRESULT STDMETHODCALLTYPE OpenURL(const char* url) = 0;
  virtual HRESULT STDMETHODCALLTYPE Begin() = 0;
  virtual HRESULT STDMETHODCALLTYPE Stop() = 0;
  virtual HRESULT STDMETHODCALLTYPE Pause() = 0;
  virtual HRESULT STDMETHODCALLTYPE Seek(ULONG milliseconds) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetClientContext(IUnknown* context) = 0;
  virtual HRESULT STDMETHODCALLTYPE AddAdviseSink(IRMAClientAdviseSink* sink) = 0;
  virtual HRESULT STDMETHODCALLTYPE RemoveAdviseSink(IRMAClientAdviseSink* sink) = 0;
};

struct IRMAClientEngine : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE CreatePlayer(IRMAPlayer** player) = 0;
  // A player is closed through the engine and not by a call on itself, so the engine pointer has
  // to be kept for as long as a player is open.
  virtual HRESULT STDMETHODCALLTYPE ClosePlayer(IRMAPlayer* player) = 0;
};

namespace rma {

using CreateEngineFn = HRESULT(STDAPICALLTYPE*)(IRMAClientEngine** engine);
using CloseEngineFn = HRESULT(STDAPICALLTYPE*)(IRMAClientEngine* engine);
using SetDLLAccessPathFn = HRESULT(STDAPICALLTYPE*)(const char* entries);

}  // namespace rma

// Every identifier ends in -0901-11D1-8B06-00A024406D59.
#define QM_RMA_IID(name, first) \
  __CRT_UUID_DECL(name, first, 0x0901, 0x11D1, 0x8B, 0x06, 0x00, 0xA0, 0x24, 0x40, 0x6D, 0x59)
// IRMASite, for one, becomes 00000D03-0901-11D1-8B06-00A024406D59. __CRT_UUID_DECL specialises a
// template for the type, so these lines stand at global scope, after the declarations and outside
// namespace rma; __uuidof then works on the types named.
QM_RMA_IID(IRMACommonClassFactory, 0x00000000)
QM_RMA_IID(IRMAAudioPlayer, 0x00000700)
QM_RMA_IID(IRMAAudioHook, 0x00000705)
QM_RMA_IID(IRMAAudioPushdown, 0x0000070D)
QM_RMA_IID(IRMAErrorMessages, 0x00000800)
QM_RMA_IID(IRMAErrorSink, 0x00000801)
QM_RMA_IID(IRMAErrorSinkControl, 0x00000802)
QM_RMA_IID(IRMAClientAdviseSink, 0x00000B00)
QM_RMA_IID(IRMASiteWindowed, 0x00000D01)
QM_RMA_IID(IRMASite, 0x00000D03)
QM_RMA_IID(IRMASiteSupplier, 0x00000D07)
QM_RMA_IID(IRMASiteManager, 0x00000D08)
QM_RMA_IID(IRMASite2, 0x00000D0A)
QM_RMA_IID(IRMAPassiveSiteWatcher, 0x00000D0F)
QM_RMA_IID(IRMAValues, 0x00001302)
QM_RMA_IID(IRMAAuthenticationManager, 0x00001A00)
#undef QM_RMA_IID

namespace rma {
// The client's windowed site is made by the class of its interface's id.
inline const CLSID& WindowedSiteClass() { return __uuidof(IRMASiteWindowed); }
}  // namespace rma
