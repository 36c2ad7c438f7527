// Our side of the RealMedia client: loading it, and its callbacks.
#include <cwctype>
#include <string>

#include "realmedia_graph.h"

namespace {

// Carries the channel count of the audio format as its first parameter; see OnInit.
constexpr long kAudioChannels = EC_GRAPH_PRIVATE1;
constexpr long kErrorText = EC_GRAPH_ERROR_TEXT;
// The clip styles keep our windows from painting over the client's site window, which is nested
// inside them.
constexpr DWORD kChildStyle = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
// The client's site window takes no keyboard or mouse input.
constexpr uint32_t kSiteStyle = kChildStyle | WS_DISABLED;
constexpr uint32_t kAudioPushdownMs = 300;
// The sink is registered for severities 0 to 6, but ErrorOccurred drops 5 and 6.
constexpr uint8_t kLowestSeverity = 0, kHighestSeverity = 6, kFirstIgnoredSeverity = 5;

// A default value of at most 259 characters under HKEY_CLASSES_ROOT; false
// when the key or the value cannot be read.
bool ReadDefault(const std::wstring& key, std::wstring* value) {
  wchar_t text[260] = {};
  DWORD bytes = sizeof text;
  // RegGetValueW ends the string with a NUL itself and fails on a value that does not fit, so a
  // cut folder name is never used.
  if (RegGetValueW(HKEY_CLASSES_ROOT, key.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, text, &bytes) != ERROR_SUCCESS)
    return false;
  *value = text;
  return true;
}

}  // namespace

std::wstring RealMediaClientPath(const std::wstring& folder) {
  // The size test comes first so that the three indexed characters exist. "C:\Real\" passes;
  // "C:Real", "\\host\share" and an empty value do not.
  if (folder.size() < 3 || !iswalpha(folder[0]) || folder[1] != L':' || (folder[2] != L'\\' && folder[2] != L'/'))
    return std::wstring();
  return folder + rma::kClientLibrary;
}

namespace DSObjects {

// owner_ is held without a reference: the graph holds one on its player, and counting both ways
// would keep the two alive forever.
CRealMediaPlayer::CRealMediaPlayer(HWND parent, CRealMediaGraph* owner)
    : CUnknown(L"CRealMediaPlayer", nullptr), owner_(owner), parent_(parent) {}

// DestroySite is pure virtual at this level, so a derived destructor has to call Deinit itself.
// This call then finds site_ empty and never reaches DestroySite.
CRealMediaPlayer::~CRealMediaPlayer() { Deinit(); }

STDMETHODIMP CRealMediaPlayer::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  // Each interface base has its own address and vtable within the object, so the cast decides
  // which methods the client ends up calling.
  if (riid == __uuidof(IRMAErrorSink)) return GetInterface(static_cast<IRMAErrorSink*>(this), ppv);
  if (riid == __uuidof(IRMAClientAdviseSink)) return GetInterface(static_cast<IRMAClientAdviseSink*>(this), ppv);
  if (riid == __uuidof(IRMAAuthenticationManager))
    return GetInterface(static_cast<IRMAAuthenticationManager*>(this), ppv);
  if (riid == __uuidof(IRMASiteSupplier)) return GetInterface(static_cast<IRMASiteSupplier*>(this), ppv);
  if (riid == __uuidof(IRMAPassiveSiteWatcher)) return GetInterface(static_cast<IRMAPassiveSiteWatcher*>(this), ppv);
  if (riid == __uuidof(IRMAAudioHook)) return GetInterface(static_cast<IRMAAudioHook*>(this), ppv);
  return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

// Goes from the registry folder to the library, its three exports, the engine and the player. Site
// manager, class factory and advise sink are required; audio and error reporting are optional. A
// false return leaves everything made so far in place, and the caller clears it with Deinit.
bool CRealMediaPlayer::Init() {
  std::wstring folder;
  const std::wstring preferences = rma::kPreferencesKey;
  if (!ReadDefault(preferences + L"\\" + rma::kCommonFolderSubkey, &folder)) return false;
  const std::wstring path = RealMediaClientPath(folder);
  if (path.empty()) return false;
  library_ = qm::dynload::CLibrary(path.c_str());
  if (!library_.IsLoaded()) return false;
  createEngine_ = library_.Find<rma::CreateEngineFn>("CreateEngine");
  closeEngine_ = library_.Find<rma::CloseEngineFn>("CloseEngine");
  setDllAccessPath_ = library_.Find<rma::SetDLLAccessPathFn>("SetDLLAccessPath");
  if (!createEngine_ || !closeEngine_ || !setDllAccessPath_) return false;

  // Comes before CreateEngine so that the engine starts with the folder list already set.
  SetDllAccessPath();

  if (createEngine_(&engine_) != 0 || !engine_) return false;
  if (engine_->CreatePlayer(&player_) != 0 || !player_) return false;
  if (FAILED(player_.QueryInterface(&siteManager_)) || FAILED(player_.QueryInterface(&classFactory_))) return false;

  if (SUCCEEDED(player_.QueryInterface(&audioPlayer_))) {
    audioPlayer_->AddPostMixHook(static_cast<IRMAAudioHook*>(this), FALSE, FALSE);
    // Attach takes over the returned reference without adding one, so the single Release in Deinit
    // balances it.
    volume_.Attach(audioPlayer_->GetAudioVolume());
    CComPtr<IRMAAudioPushdown> pushdown;
    if (volume_ && SUCCEEDED(volume_.QueryInterface(&pushdown))) pushdown->SetAudioPushdown(kAudioPushdownMs);
  }
  CComPtr<IRMAErrorSinkControl> errors;
  if (SUCCEEDED(player_.QueryInterface(&errors)))
    errors->AddErrorSink(static_cast<IRMAErrorSink*>(this), kLowestSeverity, kHighestSeverity);

  // A refusal is fatal here, because state, position, duration and the end of the presentation are
  // learned only through this sink.
  if (player_->AddAdviseSink(static_cast<IRMAClientAdviseSink*>(this)) != 0) return false;
  // With no outer object, GetOwner is this object's own non-delegating IUnknown. The site supplier
  // and the authentication manager are registered nowhere else; the client finds them by querying
  // this context.
  if (player_->SetClientContext(GetOwner()) != 0) return false;
  return true;
}

void CRealMediaPlayer::SetDllAccessPath() {
  // "name=folder" for every readable subkey of the preferences, as
  // NUL-separated entries ending with an empty one.
  const std::wstring preferences = rma::kPreferencesKey;
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, preferences.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return;
  std::wstring text;
  wchar_t name[256];
  for (DWORD index = 0;; index++) {
    // Reset on every round, since RegEnumKeyExW overwrites it with the length of the name it
    // returned.
    DWORD length = ARRAYSIZE(name);
    const LONG status = RegEnumKeyExW(key, index, name, &length, nullptr, nullptr, nullptr, nullptr);
    if (status == ERROR_NO_MORE_ITEMS) break;
    std::wstring value;
    if (status == ERROR_SUCCESS && ReadDefault(preferences + L"\\" + name, &value))
      text += std::wstring(name) + L"=" + value + L"|";
  }
  RegCloseKey(key);
  if (text.empty()) return;
  // The length passed leaves out the terminating NUL, and so does the count returned: "a=X|b=Y|"
  // needs 8 bytes, and the buffer below gets 9.
  const int bytes = WideCharToMultiByte(CP_ACP, 0, text.c_str(), int(text.size()), nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return;
  std::string entries(size_t(bytes) + 1, '\0');  // the final NUL ends the last, empty entry
  WideCharToMultiByte(CP_ACP, 0, text.c_str(), int(text.size()), entries.data(), bytes, nullptr, nullptr);
  for (char& c : entries) {
    if (c == '|') c = '\0';
  }
  setDllAccessPath_(entries.c_str());
}

// Undoes Init from whatever point it reached. Sites go while the site manager is still there, then
// the sinks and the hook, the player, the engine and last the library. Each part is tested and
// then emptied, so a second call finds nothing to do.
void CRealMediaPlayer::Deinit() {
  // Sites the client never gave back: their references go before the client.
  if (site_) DropSite(site_, site2_);
  site_.Release();
  site2_.Release();
  sites_.clear();
  if (player_) {
    // The sinks are still registered, so OnStop can run from here and owner_ must still be valid.
    player_->Stop();
    CComPtr<IRMAErrorSinkControl> errors;
    if (SUCCEEDED(player_.QueryInterface(&errors))) errors->RemoveErrorSink(static_cast<IRMAErrorSink*>(this));
    player_->RemoveAdviseSink(static_cast<IRMAClientAdviseSink*>(this));
    volume_.Release();
    if (audioPlayer_) audioPlayer_->RemovePostMixHook(static_cast<IRMAAudioHook*>(this));
    audioPlayer_.Release();
    if (engine_) engine_->ClosePlayer(player_);
    siteManager_.Release();
    classFactory_.Release();
    player_.Release();
  }
  if (engine_) {
    // closeEngine_ cannot be null here: Init creates an engine only after all three exports were
    // found.
    closeEngine_(engine_);
    engine_.Release();
  }
  // Comes last because the code behind the Release calls above lives in this library.
  library_ = qm::dynload::CLibrary();
}

// ---- callbacks ----

STDMETHODIMP CRealMediaPlayer::ErrorOccurred(uint8_t severity, ULONG clientCode, ULONG, const char*, const char*) {
  if (severity >= kFirstIgnoredSeverity) return 0;
  std::string text;
  CComPtr<IRMAErrorMessages> messages;
  if (player_ && SUCCEEDED(player_.QueryInterface(&messages))) {
    CComPtr<IRMABuffer> buffer;
    buffer.Attach(messages->GetErrorText(HRESULT(clientCode)));
    if (buffer && buffer->GetBuffer()) text = buffer->GetBuffer();
  }
  if (text.empty()) text = "RealMedia error";
  // The text must outlive this call, so a copy including its NUL travels with the event. Without
  // memory for it the message is dropped.
  auto* copy = static_cast<char*>(CoTaskMemAlloc(text.size() + 1));
  if (!copy) return 0;
  memcpy(copy, text.c_str(), text.size() + 1);
  owner_->PostGraphEvent(kErrorText, reinterpret_cast<LONG_PTR>(copy), 0);
  return 0;
}

STDMETHODIMP CRealMediaPlayer::OnPosLength(ULONG positionMs, ULONG lengthMs) {
  // Milliseconds become 100 ns units. Widening comes before the multiplication: 500,000 ms gives
  // 5,000,000,000, too much for 32 bits.
  position_ = LONGLONG(positionMs) * 10000;
  duration_ = LONGLONG(lengthMs) * 10000;
  return 0;
}

STDMETHODIMP CRealMediaPlayer::OnStatisticsChanged() {
  owner_->PostGraphEvent(EC_LENGTH_CHANGED, 0, 0);
  return 0;
}

STDMETHODIMP CRealMediaPlayer::OnPreSeek(ULONG, ULONG newMs) {
  // The target counts as the position as soon as the seek starts, so the view does not read the
  // old place meanwhile. OnPostSeek sets it again in case OnPosLength came in between.
  position_ = LONGLONG(newMs) * 10000;
  return 0;
}

STDMETHODIMP CRealMediaPlayer::OnPostSeek(ULONG, ULONG newMs) {
  position_ = LONGLONG(newMs) * 10000;
  return 0;
}

STDMETHODIMP CRealMediaPlayer::OnStop() {
  position_ = 0;
  // Stored before the event is posted, so whoever handles EC_COMPLETE already reads a stopped
  // state.
  currentState_ = State_Stopped;
  // A stop nobody asked for is the end of the presentation.
  if (requestedState_ != State_Stopped) owner_->PostGraphEvent(EC_COMPLETE, 0, 0);
  return 0;
}

STDMETHODIMP CRealMediaPlayer::OnPause(ULONG) {
  currentState_ = State_Paused;
  return 0;
}

STDMETHODIMP CRealMediaPlayer::OnBegin(ULONG) {
  currentState_ = State_Running;
  return 0;
}

STDMETHODIMP CRealMediaPlayer::OnBuffering(ULONG, uint16_t percent) {
  bufferingPercent_ = percent;
  return 0;
}

STDMETHODIMP CRealMediaPlayer::HandleAuthenticationRequest(IRMAAuthenticationManagerResponse* response) {
  if (!response) return E_POINTER;
  // Every request is refused at once, without a user name or password; nobody is prompted.
  return response->AuthenticationRequestDone(rma::kNotAuthorized, nullptr, nullptr);
}

STDMETHODIMP CRealMediaPlayer::SitesNeeded(uint32_t requestId, IRMAValues* properties) {
  if (!properties) return E_INVALIDARG;
  // Only one site exists at a time; a further request is refused until SitesNotNeeded has cleared
  // site_.
  if (site_ || !parent_ || !siteManager_) return rma::kUnexpected;
  CComPtr<IRMASite> site;
  if (!CreateSite(&site) || !site) return E_FAIL;
  CComPtr<IRMASite2> site2;
  CComPtr<IRMAValues> values;
  if (FAILED(site.QueryInterface(&site2)) || FAILED(site.QueryInterface(&values))) {
    DestroySite(site);
    return E_NOINTERFACE;
  }
  CComPtr<IRMABuffer> text;
  // A "playto" property becomes the site's channel; only without one is "name" used, as its layout
  // group.
  if (properties->GetPropertyCString("playto", &text) == 0 && text) {
    values->SetPropertyCString("channel", text);
  } else {
    // The address of a CComPtr may be taken only while it is empty; a buffer left in it would
    // leak.
    text.Release();
    if (properties->GetPropertyCString("name", &text) == 0 && text) values->SetPropertyCString("LayoutGroup", text);
  }
  // Watching starts before AddSite, so a size reported while the site is being added is not
  // missed.
  site2->AddPassiveSiteWatcher(static_cast<IRMAPassiveSiteWatcher*>(this));
  const HRESULT added = siteManager_->AddSite(site);
  if (added != 0) {
    // Not kept: the client has no use for a site its manager refused.
    site2->RemovePassiveSiteWatcher(static_cast<IRMAPassiveSiteWatcher*>(this));
    DestroySite(site);
    return added;
  }
  // Recorded only once the manager has accepted the site. The map lets SitesNotNeeded find it by
  // request number.
  site_ = site;
  site2_ = site2;
  sites_[requestId] = site;
  return 0;
}

STDMETHODIMP CRealMediaPlayer::SitesNotNeeded(uint32_t requestId) {
  auto found = sites_.find(requestId);
  if (found == sites_.end()) return E_INVALIDARG;
  // This reference keeps the site alive after its map entry is erased and while DropSite works on
  // it.
  CComPtr<IRMASite> site = found->second;
  sites_.erase(found);
  CComPtr<IRMASite2> site2;
  site.QueryInterface(&site2);
  DropSite(site, site2);
  site_.Release();
  site2_.Release();
  return 0;
}

// Takes back the steps of SitesNeeded. The references stay with the caller, who releases them
// afterwards.
void CRealMediaPlayer::DropSite(IRMASite* site, IRMASite2* site2) {
  if (siteManager_) siteManager_->RemoveSite(site);
  if (site2) site2->RemovePassiveSiteWatcher(static_cast<IRMAPassiveSiteWatcher*>(this));
  DestroySite(site);
}

STDMETHODIMP CRealMediaPlayer::DoneChangeLayout() {
  if (sizeChanged_) {
    // Width goes in the low word and height in the high one: 640 x 480 is posted as 0x01E00280.
    // The flag starts out true, so the first finished layout posts even without a size report.
    owner_->PostGraphEvent(EC_VIDEO_SIZE_CHANGED, MAKELPARAM(videoWidth_, videoHeight_), 0);
    sizeChanged_ = false;
  }
  return 0;
}

STDMETHODIMP CRealMediaPlayer::SizeChanged(rma::Size* size) {
  if (!size) return E_POINTER;
  // The first size the client reports is the video's; later ones are the
  // site following our windows.
  if (videoWidth_ && videoHeight_) return 0;
  // Reached until both sides are nonzero, so an early 0 x 0 does not stick. The view hears of the
  // size from DoneChangeLayout.
  sizeChanged_ = true;
  videoWidth_ = size->cx;
  videoHeight_ = size->cy;
  return 0;
}

STDMETHODIMP CRealMediaPlayer::OnInit(rma::AudioFormat* format) {
  if (!format) return E_POINTER;
  owner_->PostGraphEvent(kAudioChannels, format->channels, 0);
  return 0;
}

// ---- the windowed player ----

CRealMediaPlayerWindowed::CRealMediaPlayerWindowed(HWND parent, CRealMediaGraph* owner)
    : CRealMediaPlayer(parent, owner) {
  // The video window is made only inside an existing frame. A failure is not reported here;
  // CreateSite refuses later when the window is missing.
  if (frameWindow_.Create(parent, nullptr, nullptr, kChildStyle, WS_EX_NOPARENTNOTIFY))
    videoWindow_.Create(frameWindow_.m_hWnd, nullptr, nullptr, kChildStyle, 0);
}

CRealMediaPlayerWindowed::~CRealMediaPlayerWindowed() {
  // The client's site window lives in ours: let the client go first.
  Deinit();
  // The inner window goes first, as destroying the frame would destroy its child along with it.
  if (videoWindow_.m_hWnd) videoWindow_.DestroyWindow();
  if (frameWindow_.m_hWnd) frameWindow_.DestroyWindow();
}

// Makes the client's site object, gives it a window inside ours and returns its IRMASite with a
// reference for the caller. The window lasts until DestroySite.
bool CRealMediaPlayerWindowed::CreateSite(IRMASite** site) {
  if (!classFactory_ || !videoWindow_.m_hWnd) return false;
  CComPtr<IUnknown> object;
  if (classFactory_->CreateInstance(rma::WindowedSiteClass(), reinterpret_cast<void**>(&object)) != 0 || !object)
    return false;
  CComPtr<IRMASiteWindowed> windowed;
  if (FAILED(object.QueryInterface(&windowed))) return false;
  if (windowed->Create(videoWindow_.m_hWnd, kSiteStyle) != 0) return false;
  if (FAILED(windowed.QueryInterface(site))) {
    // The window already exists at this point, and without a site returned no caller could destroy
    // it.
    windowed->Destroy();
    return false;
  }
  return true;
}

void CRealMediaPlayerWindowed::DestroySite(IRMASite* site) {
  CComPtr<IRMASiteWindowed> windowed;
  // Ends only the site's window; the object itself lives until its references are released.
  if (site && SUCCEEDED(site->QueryInterface(__uuidof(IRMASiteWindowed), reinterpret_cast<void**>(&windowed))))
    windowed->Destroy();
}

void CRealMediaPlayerWindowed::SetWindowRect(const RECT& rect) {
  if (frameWindow_.m_hWnd) frameWindow_.MoveWindow(&rect, TRUE);
}

void CRealMediaPlayerWindowed::SetDestRect(const RECT& rect) {
  if (videoWindow_.m_hWnd) videoWindow_.MoveWindow(&rect, TRUE);
  // The site lies inside the video window and moves with it, so only its size is set: edges 10 and
  // 330 give a width of 320.
  if (site_) site_->SetSize({rect.right - rect.left, rect.bottom - rect.top});
}

}  // namespace DSObjects
