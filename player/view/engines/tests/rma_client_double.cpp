// A RealMedia client double: the entry points and interfaces the RealMedia
// engine calls, each recorded as one line. The player calls its advise
// sinks back as a client would (opened paused, begun, stopped, seeks); the
// tests make the client's other callbacks (sites, sizes, errors, audio,
// authentication, the end) through the exports. The windowed site makes a
// real child window in the window it is given.
#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "player/view/engines/rma_client.h"
#include "call_log.h"
#include "rma_double_state.h"

namespace {

// As a static it starts zeroed: every preset result is success, no interface is missing, and the
// log and both counters are empty. QmRmaDouble hands the tests a pointer to this same object, so a
// preset they write takes effect at the next call.
RmaDoubleState g_state;

void Record(const char* format, ...) {
  va_list args;
  va_start(args, format);
  AppendCall(g_state.calls, g_state.used, format, args);
  va_end(args);
}

// A reference the client holds on one of the engine's objects.
template <class T>
class Held {
 public:
  Held() = default;
  // The comma operator puts the counter under the same null test as AddRef, so a null pointer is
  // neither referenced nor counted.
  explicit Held(T* p) : p_(p) {
    if (p_) p_->AddRef(), g_state.heldRefs++;
  }
  // Delegates to the pointer constructor, so each copy, also one made when a vector grows, owns a
  // counted reference of its own.
  Held(const Held& other) : Held(other.p_) {}
  Held& operator=(const Held& other) {
    // Without this test a self-assignment would release the object and null p_ before copying it,
    // losing the reference.
    if (this != &other) {
      Reset();
      p_ = other.p_;
      if (p_) p_->AddRef(), g_state.heldRefs++;
    }
    return *this;
  }
  ~Held() { Reset(); }
  void Reset() {
    if (p_) p_->Release(), g_state.heldRefs--;
    p_ = nullptr;
  }
  T* get() const { return p_; }

 private:
  T* p_ = nullptr;
};

// The client's objects: one count each, every interface answered by the
// most derived class.
class Object {
 public:
  // Together with the destructor this counts the client's objects still alive, so a reference the
  // engine forgets to release shows as a liveObjects above zero.
  Object() { g_state.liveObjects++; }
  virtual ~Object() { g_state.liveObjects--; }
  // Add and Drop hold the one count behind the AddRef and Release of every interface a class
  // inherits; QM_OBJECT_UNKNOWN forwards both here.
  ULONG Add() { return ++refs_; }
  ULONG Drop() {
    // The new count is kept in a local because refs_ is gone once the object has deleted itself.
    const ULONG left = --refs_;
    if (!left) delete this;
    return left;
  }

 private:
  // Starts at one for whoever calls new. The methods that create an object for the engine hand
  // that reference over and therefore do not call AddRef.
  ULONG refs_ = 1;
};

// Ends in an open QueryInterface header, so the braces that follow the macro in each class are the
// body of that method.
#define QM_OBJECT_UNKNOWN                                    \
  STDMETHODIMP_(ULONG) AddRef() override { return Add(); }   \
  STDMETHODIMP_(ULONG) Release() override { return Drop(); } \
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override

// The caller casts self to the wanted interface first: with several bases each interface has its
// own address, and a void pointer made from the wrong one would call through the wrong table.
template <class T>
HRESULT Hand(T* self, void** ppv) {
  *ppv = self;
  self->AddRef();
  return S_OK;
}

class Buffer : public Object, public IRMABuffer {
 public:
  explicit Buffer(const char* text) : text_(text) {}
  QM_OBJECT_UNKNOWN {
    if (riid == IID_IUnknown) return Hand(static_cast<IRMABuffer*>(this), ppv);
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  // The pointer leads into text_ and is good only while the buffer lives.
  const char* STDMETHODCALLTYPE GetBuffer() override { return text_.c_str(); }

 private:
  std::string text_;
};

class Values : public Object, public IRMAValues {
 public:
  QM_OBJECT_UNKNOWN {
    if (riid == IID_IUnknown || riid == __uuidof(IRMAValues)) return Hand(static_cast<IRMAValues*>(this), ppv);
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP GetPropertyCString(const char* name, IRMABuffer** value) override {
    // The search runs in the order of insertion and stops at the first hit, so a name set twice
    // gives its older value.
    for (auto& [key, text] : entries_) {
      if (key == name) {
        *value = new Buffer(text.c_str());
        // The new buffer's only reference now belongs to the caller, who must release it.
        return 0;
      }
    }
    *value = nullptr;
    return E_FAIL;
  }
  STDMETHODIMP SetPropertyCString(const char* name, IRMABuffer* value) override {
    // The text is copied and the buffer is not kept, so the caller may release it right after the
    // call, as QmRmaSitesNeeded does. A null buffer is stored as empty text.
    entries_.emplace_back(name, value ? value->GetBuffer() : "");
    return 0;
  }

 private:
  std::vector<std::pair<std::string, std::string>> entries_;
};

// Shared by all windowed sites and read by QmRmaVideoSize. ClosePlayer does not empty it; watchers
// leave through RemovePassiveSiteWatcher.
std::vector<Held<IRMAPassiveSiteWatcher>> g_watchers;

class WindowedSite : public Object, public IRMASiteWindowed, public IRMASite, public IRMASite2, public IRMAValues {
 public:
  // IUnknown is always answered with the IRMASiteWindowed pointer, since COM compares IUnknown
  // pointers to tell whether two interfaces belong to one object.
  QM_OBJECT_UNKNOWN {
    if (riid == IID_IUnknown || riid == __uuidof(IRMASiteWindowed))
      return Hand(static_cast<IRMASiteWindowed*>(this), ppv);
    if (riid == __uuidof(IRMASite)) return Hand(static_cast<IRMASite*>(this), ppv);
    if (riid == __uuidof(IRMASite2)) return Hand(static_cast<IRMASite2*>(this), ppv);
    if (riid == __uuidof(IRMAValues)) return Hand(static_cast<IRMAValues*>(this), ppv);
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP Create(HWND parent, uint32_t style) override {
    // Zeroed so that an invalid parent is logged with an empty class name.
    wchar_t parentClass[64] = {};
    GetClassNameW(parent, parentClass, 64);
    Record("Site.Create %08X %ls", style, parentClass);
    // Tested after the call is recorded, so a call that is preset to fail still appears in the
    // log. The other presets follow the same order.
    if (g_state.siteCreate) return g_state.siteCreate;
    // The window is one pixel in size until SetSize moves it to the real one.
    g_state.siteWindow =
        CreateWindowExW(0, L"STATIC", L"", style, 0, 0, 1, 1, parent, nullptr, GetModuleHandleW(nullptr), nullptr);
    return g_state.siteWindow ? 0 : E_FAIL;
  }
  STDMETHODIMP Destroy() override {
    Record("Site.Destroy");
    if (g_state.siteWindow) DestroyWindow(g_state.siteWindow);
    // Cleared so that a second Destroy or a later SetSize does not touch a window that is gone.
    g_state.siteWindow = nullptr;
    return 0;
  }
  STDMETHODIMP SetSize(rma::Size size) override {
    Record("Site.SetSize %d %d", size.cx, size.cy);
    if (g_state.siteWindow) MoveWindow(g_state.siteWindow, 0, 0, size.cx, size.cy, TRUE);
    return 0;
  }
  STDMETHODIMP AddPassiveSiteWatcher(IRMAPassiveSiteWatcher* watcher) override {
    Record("Site.AddPassiveSiteWatcher");
    g_watchers.emplace_back(watcher);
    return 0;
  }
  STDMETHODIMP RemovePassiveSiteWatcher(IRMAPassiveSiteWatcher*) override {
    Record("Site.RemovePassiveSiteWatcher");
    // The argument is ignored: every watcher goes, whichever is named. The sink and hook lists are
    // emptied the same way.
    g_watchers.clear();
    return 0;
  }
  STDMETHODIMP GetPropertyCString(const char*, IRMABuffer** value) override {
    *value = nullptr;
    return E_FAIL;
  }
  STDMETHODIMP SetPropertyCString(const char* name, IRMABuffer* value) override {
    Record("Site.SetPropertyCString %s %s", name, value ? value->GetBuffer() : "(null)");
    return 0;
  }
};

// Holds no value itself. GetAudioVolume makes a new object each time, so the level lives in
// g_state and survives them.
class Volume : public Object, public IRMAVolume, public IRMAAudioPushdown {
 public:
  QM_OBJECT_UNKNOWN {
    if (riid == IID_IUnknown) return Hand(static_cast<IRMAVolume*>(this), ppv);
    if (riid == __uuidof(IRMAAudioPushdown) && !g_state.noPushdown)
      return Hand(static_cast<IRMAAudioPushdown*>(this), ppv);
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP SetVolume(uint16_t volume) override {
    Record("SetVolume %u", volume);
    // A preset failure leaves the old level in place, and GetVolume keeps reporting it.
    if (!g_state.setVolume) g_state.volume = volume;
    return g_state.setVolume;
  }
  uint16_t STDMETHODCALLTYPE GetVolume() override { return g_state.volume; }
  STDMETHODIMP SetAudioPushdown(uint32_t ms) override {
    Record("SetAudioPushdown %u", ms);
    return 0;
  }
};

// What the client keeps of the engine's objects.
Held<IUnknown> g_context;
// These lists stand outside Player because Engine::ClosePlayer and the exports use them too.
std::vector<Held<IRMAClientAdviseSink>> g_adviseSinks;
std::vector<Held<IRMAErrorSink>> g_errorSinks;
std::vector<Held<IRMAAudioHook>> g_hooks;
// False from a successful OpenURL until QmRmaEnd or QmRmaDouble sets it again; Stop leaves it as
// it is.
bool g_done = true;
// No clock moves it: Seek sets it, and opening, stopping and the end put it back to 0.
ULONG g_positionMs = 0;

template <class Fn>
void Advise(Fn fn) {
  // Mutes what goes through here, including buffering, statistics and the end. Sizes, errors and
  // audio starts have their own loops and still arrive.
  if (g_state.quiet) return;
  // Each copy holds its own reference, so a sink removed during the loop stays alive and is still
  // called in this round. heldRefs is higher meanwhile.
  const auto sinks = g_adviseSinks;  // a callback may remove its sink
  for (auto& sink : sinks) fn(sink.get());
}

// Each optional interface is looked up in g_state at query time, so a test can take one away
// before the engine asks for it.
class Player : public Object,
               public IRMAPlayer,
               public IRMASiteManager,
               public IRMACommonClassFactory,
               public IRMAAudioPlayer,
               public IRMAErrorSinkControl,
               public IRMAErrorMessages {
 public:
  QM_OBJECT_UNKNOWN {
    *ppv = nullptr;
    if (riid == IID_IUnknown) return Hand(static_cast<IRMAPlayer*>(this), ppv);
    if (riid == __uuidof(IRMASiteManager) && !g_state.noSiteManager)
      return Hand(static_cast<IRMASiteManager*>(this), ppv);
    if (riid == __uuidof(IRMACommonClassFactory) && !g_state.noClassFactory)
      return Hand(static_cast<IRMACommonClassFactory*>(this), ppv);
    if (riid == __uuidof(IRMAAudioPlayer) && !g_state.noAudioPlayer)
      return Hand(static_cast<IRMAAudioPlayer*>(this), ppv);
    if (riid == __uuidof(IRMAErrorSinkControl) && !g_state.noErrorSinkControl)
      return Hand(static_cast<IRMAErrorSinkControl*>(this), ppv);
    if (riid == __uuidof(IRMAErrorMessages) && !g_state.noErrorMessages)
      return Hand(static_cast<IRMAErrorMessages*>(this), ppv);
    return E_NOINTERFACE;
  }
  // IRMAPlayer
  BOOL STDMETHODCALLTYPE IsDone() override { return g_done; }
  STDMETHODIMP OpenURL(const char* url) override {
    Record("OpenURL %s", url);
    // A preset failure leaves before the state changes and before a sink is called; the other
    // transport methods do the same.
    if (g_state.openUrl) return g_state.openUrl;
    g_done = false;
    g_positionMs = 0;
    // The sinks run inside this call, so the engine hears of the opening and the length before
    // OpenURL returns to it.
    Advise([](IRMAClientAdviseSink* s) {
      s->OnPresentationOpened();
      s->OnPosLength(0, g_state.lengthMs);
    });
    return 0;
  }
  STDMETHODIMP Begin() override {
    Record("Begin");
    if (g_state.begin) return g_state.begin;
    Advise([](IRMAClientAdviseSink* s) { s->OnBegin(g_positionMs); });
    return 0;
  }
  STDMETHODIMP Stop() override {
    Record("Stop");
    if (g_state.stop) return g_state.stop;
    // Reset so that a Begin after the stop reports position 0.
    g_positionMs = 0;
    Advise([](IRMAClientAdviseSink* s) { s->OnStop(); });
    return 0;
  }
  STDMETHODIMP Pause() override {
    Record("Pause");
    if (g_state.pause) return g_state.pause;
    Advise([](IRMAClientAdviseSink* s) { s->OnPause(g_positionMs); });
    return 0;
  }
  STDMETHODIMP Seek(ULONG ms) override {
    Record("Seek %lu", ms);
    if (g_state.seek) return g_state.seek;
    // Kept because the position has already changed when the sinks run. A seek from 2000 to 5000
    // reports (2000, 5000) both before and after.
    const ULONG old = g_positionMs;
    g_positionMs = ms;
    Advise([old, ms](IRMAClientAdviseSink* s) {
      s->OnPreSeek(old, ms);
      s->OnPostSeek(old, ms);
    });
    return 0;
  }
  STDMETHODIMP SetClientContext(IUnknown* context) override {
    Record("SetClientContext");
    if (g_state.setClientContext) return g_state.setClientContext;
    // The temporary and g_context each take a reference and the temporary drops its own, so one
    // remains. The previous context is released, and a null one leaves g_context empty.
    g_context = Held<IUnknown>(context);
    return 0;
  }
  STDMETHODIMP AddAdviseSink(IRMAClientAdviseSink* sink) override {
    Record("AddAdviseSink");
    if (g_state.addAdviseSink) return g_state.addAdviseSink;
    g_adviseSinks.emplace_back(sink);
    return 0;
  }
  STDMETHODIMP RemoveAdviseSink(IRMAClientAdviseSink*) override {
    Record("RemoveAdviseSink");
    g_adviseSinks.clear();
    return 0;
  }
  // IRMASiteManager
  STDMETHODIMP AddSite(IRMASite*) override {
    Record("AddSite");
    // The site is not kept; only the preset result matters.
    return g_state.addSite;
  }
  STDMETHODIMP RemoveSite(IRMASite*) override {
    Record("RemoveSite");
    return 0;
  }
  // IRMACommonClassFactory
  STDMETHODIMP CreateInstance(REFCLSID clsid, void** object) override {
    // A GUID in text form takes 38 characters and a terminator, so 40 are enough.
    wchar_t text[40] = {};
    StringFromGUID2(clsid, text, 40);
    Record("CreateInstance %ls", text);
    *object = nullptr;
    if (g_state.createInstance) return g_state.createInstance;
    // One class is known here. Its object leaves as an IRMASiteWindowed pointer, and the caller
    // owns its first reference.
    if (clsid != rma::WindowedSiteClass()) return E_NOINTERFACE;
    *object = static_cast<IRMASiteWindowed*>(new WindowedSite);
    return 0;
  }
  // IRMAAudioPlayer
  STDMETHODIMP AddPostMixHook(IRMAAudioHook* hook, BOOL disableWrite, BOOL final) override {
    Record("AddPostMixHook %d %d", disableWrite, final);
    g_hooks.emplace_back(hook);
    return 0;
  }
  STDMETHODIMP RemovePostMixHook(IRMAAudioHook*) override {
    Record("RemovePostMixHook");
    g_hooks.clear();
    return 0;
  }
  IRMAVolume* STDMETHODCALLTYPE GetAudioVolume() override {
    Record("GetAudioVolume");
    // The caller owns the reference, and an unreleased volume shows in liveObjects.
    return new Volume;
  }
  // IRMAErrorSinkControl
  STDMETHODIMP AddErrorSink(IRMAErrorSink* sink, uint8_t low, uint8_t high) override {
    // The severity range is only recorded; QmRmaError does not filter by it.
    Record("AddErrorSink %u %u", low, high);
    g_errorSinks.emplace_back(sink);
    return 0;
  }
  STDMETHODIMP RemoveErrorSink(IRMAErrorSink*) override {
    Record("RemoveErrorSink");
    g_errorSinks.clear();
    return 0;
  }
  // IRMAErrorMessages
  IRMABuffer* STDMETHODCALLTYPE GetErrorText(HRESULT code) override {
    Record("GetErrorText %08lX", code);
    return g_state.noErrorBuffer ? nullptr : new Buffer(g_state.errorText);
  }
};

class Engine : public Object, public IRMAClientEngine {
 public:
  QM_OBJECT_UNKNOWN {
    if (riid == IID_IUnknown) return Hand(static_cast<IRMAClientEngine*>(this), ppv);
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP CreatePlayer(IRMAPlayer** player) override {
    Record("CreatePlayer");
    *player = nullptr;
    if (g_state.createPlayer) return g_state.createPlayer;
    *player = new Player;
    return 0;
  }
  STDMETHODIMP ClosePlayer(IRMAPlayer*) override {
    Record("ClosePlayer");
    // Closing drops the context, sinks and hooks the client still holds. The player's own
    // reference stays with the caller, who has to release it.
    g_context.Reset();
    g_adviseSinks.clear();
    g_errorSinks.clear();
    g_hooks.clear();
    return 0;
  }
};

class AuthenticationResponse : public Object, public IRMAAuthenticationManagerResponse {
 public:
  QM_OBJECT_UNKNOWN {
    if (riid == IID_IUnknown) return Hand(static_cast<IRMAAuthenticationManagerResponse*>(this), ppv);
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP AuthenticationRequestDone(HRESULT result, const char* user, const char* password) override {
    Record("AuthenticationRequestDone %08lX %s %s", result, user ? user : "(null)", password ? password : "(null)");
    return g_state.authenticationDone;
  }
};

template <class T>
HRESULT FromContext(const IID& iid, T** out) {
  *out = nullptr;
  // True before SetClientContext and after ClosePlayer. The exports that use this report any
  // failure here as E_NOINTERFACE. On success the caller must release the interface.
  if (!g_context.get()) return E_UNEXPECTED;
  return g_context.get()->QueryInterface(iid, reinterpret_cast<void**>(out));
}

}  // namespace

#define EXPORT extern "C" __declspec(dllexport)

EXPORT RmaDoubleState* QmRmaDouble() {
  // Only the done flag is reset here. The log, presets and counters stay as they are, so clearing
  // them between tests is up to the caller.
  g_done = true;
  return &g_state;
}

// The client context the engine gave, without a reference (null before).
EXPORT IUnknown* QmRmaContext() { return g_context.get(); }

EXPORT HRESULT STDAPICALLTYPE CreateEngine(IRMAClientEngine** engine) {
  Record("CreateEngine");
  *engine = nullptr;
  if (g_state.createEngine) return g_state.createEngine;
  *engine = new Engine;
  return 0;
}

EXPORT HRESULT STDAPICALLTYPE CloseEngine(IRMAClientEngine*) {
  Record("CloseEngine");
  return 0;
}

EXPORT HRESULT STDAPICALLTYPE SetDLLAccessPath(const char* entries) {
  std::string line = "SetDLLAccessPath ";
  // The entries are strings laid end to end, closed by an empty one: "a", "b" and the empty string
  // are logged as "a|b|". The added 1 steps over each terminator.
  for (const char* p = entries; *p; p += strlen(p) + 1) line += std::string(p) + "|";
  // Passed as an argument, since a percent sign in a path would otherwise be read as a format.
  Record("%s", line.c_str());
  return 0;
}

EXPORT HRESULT QmRmaSitesNeeded(uint32_t id, bool withProperties, const char* playto, const char* name) {
  IRMASiteSupplier* supplier = nullptr;
  if (FAILED(FromContext(__uuidof(IRMASiteSupplier), &supplier))) return E_NOINTERFACE;
  // Stays null without properties, so the supplier sees a null pointer and not an empty set.
  Values* values = nullptr;
  if (withProperties) {
    values = new Values;
    Buffer* text = nullptr;
    // The assignment inside the argument keeps the new buffer at hand, so its reference can be
    // dropped once the text has been copied.
    if (playto) values->SetPropertyCString("playto", text = new Buffer(playto)), text->Release();
    if (name) values->SetPropertyCString("name", text = new Buffer(name)), text->Release();
  }
  const HRESULT hr = supplier->SitesNeeded(id, values);
  if (values) values->Release();
  supplier->Release();
  return hr;
}

EXPORT HRESULT QmRmaSitesNotNeeded(uint32_t id) {
  IRMASiteSupplier* supplier = nullptr;
  if (FAILED(FromContext(__uuidof(IRMASiteSupplier), &supplier))) return E_NOINTERFACE;
  const HRESULT hr = supplier->SitesNotNeeded(id);
  supplier->Release();
  return hr;
}

EXPORT HRESULT QmRmaLayoutDone() {
  IRMASiteSupplier* supplier = nullptr;
  if (FAILED(FromContext(__uuidof(IRMASiteSupplier), &supplier))) return E_NOINTERFACE;
  const HRESULT hr = supplier->DoneChangeLayout();
  supplier->Release();
  return hr;
}

EXPORT HRESULT QmRmaVideoSize(int32_t cx, int32_t cy) {
  rma::Size size = {cx, cy};
  const auto watchers = g_watchers;
  // The watchers hear the size before the layout is declared done. Their own results are dropped;
  // the return value is that of DoneChangeLayout.
  for (auto& watcher : watchers) watcher.get()->SizeChanged(&size);
  return QmRmaLayoutDone();
}

EXPORT void QmRmaError(uint8_t severity, ULONG code) {
  const auto sinks = g_errorSinks;
  for (auto& sink : sinks) sink.get()->ErrorOccurred(severity, code, 7, "user text", "http://more.info/");
}

EXPORT void QmRmaAudioStarts(uint16_t channels) {
  rma::AudioFormat format = {channels, 16, 44100, 4096};
  const auto hooks = g_hooks;
  for (auto& hook : hooks) hook.get()->OnInit(&format);
}

EXPORT HRESULT QmRmaAuthenticate() {
  IRMAAuthenticationManager* manager = nullptr;
  if (FAILED(FromContext(__uuidof(IRMAAuthenticationManager), &manager))) return E_NOINTERFACE;
  auto* response = new AuthenticationResponse;
  const HRESULT hr = manager->HandleAuthenticationRequest(response);
  // Drops only this function's reference. An engine that wants to answer after the call returns
  // must have taken its own.
  response->Release();
  manager->Release();
  return hr;
}

EXPORT void QmRmaBuffering(uint16_t percent) {
  Advise([percent](IRMAClientAdviseSink* s) { s->OnBuffering(0, percent); });
}

EXPORT void QmRmaStatistics() {
  Advise([](IRMAClientAdviseSink* s) { s->OnStatisticsChanged(); });
}

EXPORT void QmRmaEnd() {
  // Set before the sinks run, so IsDone already answers true inside OnStop. After a plain Stop it
  // still answers false, which tells the two apart.
  g_done = true;
  g_positionMs = 0;
  Advise([](IRMAClientAdviseSink* s) { s->OnStop(); });
}
