// A DVD navigator of our own for the DVD builder's tests (Wine has none
// that works): an in-process server that the tests register with regsvr32
// in their own prefix under the navigator's class ids. It takes only the
// folders the test names, reports the one it took, and records every
// folder tried and every option set; nothing plays.
//
// Set-up and record, through exports the test finds in the loaded module:
// TestNavigatorSetup(accepted folders separated by "|", the folder it
// reports when given none, flags: 1 no IDvdInfo2, 2 reports a folder of
// length 0, 4 activates the button under a point, 8 takes a subtitle
// clock as another maker's subtitle filter would) and TestNavigatorLog().
// Positions, seeks, rates and pauses asked of it are logged; its
// title lasts 1:30:00 at 25 frames a second.
#include <olectl.h>
#include <strmif.h>
#include <windows.h>

#include <string>
#include <vector>

#include "dshow/baseclasses.h"

namespace {

// Factory makes a navigator for either of these class ids and for no other.
// test_navigator_host.cpp spells both out again as registry keys, so a change here must be made
// there too.
const CLSID kDvdNavigator = {0x9B8C4620, 0x2C1A, 0x11D0, {0x84, 0x93, 0x00, 0xA0, 0x24, 0x38, 0xAD, 0x48}};
const CLSID kRatDvdNavigator = {0x482D10B6, 0x376E, 0x4411, {0x8A, 0x17, 0x83, 0x38, 0x00, 0xA0, 0x65, 0xDB}};
// Single bits that combine by addition: 5 hides IDvdInfo2 and lets ActivateAtPosition succeed.
// Tests pass the plain numbers through TestNavigatorSetup, so the values are part of its contract.
constexpr int kNoInfo = 1, kEmptyFolder = 2, kActivates = 4, kTakesClock = 8;
// The interface through which a subtitle filter is handed the player's
// clock, at slot 44 of its table.
const IID kClockSink = {0xAB52FC9C, 0x2415, 0x4DCA, {0xBC, 0x1C, 0x8D, 0xCC, 0x2E, 0xAE, 0x81, 0x50}};

// Set when the DLL is attached to the process; Register needs it to find the path of this DLL
// rather than that of the running program.
HMODULE g_module = nullptr;
// These settings and the log belong to the module, not to one navigator: every instance in the
// process reads the same settings and appends to the same log. Only the folder taken is kept per
// navigator.
std::vector<std::wstring> g_accepted;
std::wstring g_ownFolder;
int g_flags = 0;
std::wstring g_log;

// Control, Info and ClockSink each point back to the navigator that contains them, so their
// methods that use it are defined after the full class.
class Navigator;

// The command half of the navigator. A call that is recorded appends one line ending in a newline
// and returns S_OK, except where noted; the others return E_NOTIMPL and leave no trace. The
// IDvdCmd** arguments are ignored, so a caller must not expect a command object back even after
// success.
class Control : public IDvdControl2 {
 public:
  explicit Control(Navigator* owner) : owner_(owner) {}
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
  STDMETHODIMP_(ULONG) AddRef() override;
  STDMETHODIMP_(ULONG) Release() override;
  STDMETHODIMP SetDVDDirectory(LPCWSTR path) override;
  // Both values are logged as numbers, so flag 3 switched on with TRUE reads "option 3=1".
  STDMETHODIMP SetOption(DVD_OPTION_FLAG flag, WINBOOL state) override {
    g_log += L"option " + std::to_wstring(int(flag)) + L"=" + std::to_wstring(state) + L"\n";
    return S_OK;
  }
  STDMETHODIMP PlayTitle(ULONG, DWORD, IDvdCmd**) override { return E_NOTIMPL; }
  STDMETHODIMP PlayChapterInTitle(ULONG, ULONG, DWORD, IDvdCmd**) override { return E_NOTIMPL; }
  STDMETHODIMP PlayAtTimeInTitle(ULONG, DVD_HMSF_TIMECODE*, DWORD, IDvdCmd**) override { return E_NOTIMPL; }
  STDMETHODIMP Stop() override { return E_NOTIMPL; }
  STDMETHODIMP ReturnFromSubmenu(DWORD, IDvdCmd**) override { return E_NOTIMPL; }
  // The parts are not padded and the frames are dropped: 1 hour, 2 minutes, 3 seconds and 10
  // frames reads "at 1:2:3".
  STDMETHODIMP PlayAtTime(DVD_HMSF_TIMECODE* t, DWORD, IDvdCmd**) override {
    g_log += L"at " + std::to_wstring(t->bHours) + L":" + std::to_wstring(t->bMinutes) + L":" +
             std::to_wstring(t->bSeconds) + L"\n";
    return S_OK;
  }
  STDMETHODIMP PlayChapter(ULONG, DWORD, IDvdCmd**) override { return E_NOTIMPL; }
  STDMETHODIMP PlayPrevChapter(DWORD, IDvdCmd**) override { return E_NOTIMPL; }
  STDMETHODIMP ReplayChapter(DWORD, IDvdCmd**) override { return E_NOTIMPL; }
  STDMETHODIMP PlayNextChapter(DWORD, IDvdCmd**) override { return E_NOTIMPL; }
  // to_wstring prints a double with six decimals, so a rate of 2 is logged as "forwards 2.000000";
  // expected texts must use that form.
  STDMETHODIMP PlayForwards(double rate, DWORD, IDvdCmd**) override {
    g_log += L"forwards " + std::to_wstring(rate) + L"\n";
    return S_OK;
  }
  STDMETHODIMP PlayBackwards(double rate, DWORD, IDvdCmd**) override {
    g_log += L"backwards " + std::to_wstring(rate) + L"\n";
    return S_OK;
  }
  STDMETHODIMP ShowMenu(DVD_MENU_ID, DWORD, IDvdCmd**) override { return E_NOTIMPL; }
  STDMETHODIMP Resume(DWORD, IDvdCmd**) override { return E_NOTIMPL; }
  STDMETHODIMP SelectRelativeButton(DVD_RELATIVE_BUTTON) override { return E_NOTIMPL; }
  STDMETHODIMP ActivateButton() override { return E_NOTIMPL; }
  STDMETHODIMP SelectButton(ULONG) override { return E_NOTIMPL; }
  STDMETHODIMP SelectAndActivateButton(ULONG) override { return E_NOTIMPL; }
  STDMETHODIMP StillOff() override { return E_NOTIMPL; }
  STDMETHODIMP Pause(WINBOOL on) override {
    g_log += L"pause " + std::to_wstring(on) + L"\n";
    return S_OK;
  }
  STDMETHODIMP SelectAudioStream(ULONG, DWORD, IDvdCmd**) override { return E_NOTIMPL; }
  STDMETHODIMP SelectSubpictureStream(ULONG, DWORD, IDvdCmd**) override { return E_NOTIMPL; }
  STDMETHODIMP SetSubpictureState(WINBOOL, DWORD, IDvdCmd**) override { return E_NOTIMPL; }
  STDMETHODIMP SelectAngle(ULONG, DWORD, IDvdCmd**) override { return E_NOTIMPL; }
  STDMETHODIMP SelectParentalLevel(ULONG) override { return E_NOTIMPL; }
  STDMETHODIMP SelectParentalCountry(BYTE bCountry[2]) override { return E_NOTIMPL; }
  STDMETHODIMP SelectKaraokeAudioPresentationMode(ULONG) override { return E_NOTIMPL; }
  STDMETHODIMP SelectVideoModePreference(ULONG) override { return E_NOTIMPL; }
  // The point is logged before the answer is chosen, so an attempt shows in the log even when
  // kActivates is off and the call fails.
  STDMETHODIMP ActivateAtPosition(POINT p) override {
    g_log += L"activate " + std::to_wstring(p.x) + L"," + std::to_wstring(p.y) + L"\n";
    return g_flags & kActivates ? S_OK : E_FAIL;
  }
  STDMETHODIMP SelectAtPosition(POINT p) override {
    g_log += L"select " + std::to_wstring(p.x) + L"," + std::to_wstring(p.y) + L"\n";
    return S_OK;
  }
  STDMETHODIMP PlayChaptersAutoStop(ULONG, ULONG, ULONG, DWORD, IDvdCmd**) override { return E_NOTIMPL; }
  STDMETHODIMP AcceptParentalLevelChange(WINBOOL) override { return E_NOTIMPL; }
  STDMETHODIMP SetState(IDvdState*, DWORD, IDvdCmd**) override { return E_NOTIMPL; }
  STDMETHODIMP PlayPeriodInTitleAutoStop(ULONG, DVD_HMSF_TIMECODE*, DVD_HMSF_TIMECODE*, DWORD, IDvdCmd**) override {
    return E_NOTIMPL;
  }
  STDMETHODIMP SetGPRM(ULONG, WORD, DWORD, IDvdCmd**) override { return E_NOTIMPL; }
  STDMETHODIMP SelectDefaultMenuLanguage(LCID) override { return E_NOTIMPL; }
  STDMETHODIMP SelectDefaultAudioLanguage(LCID, DVD_AUDIO_LANG_EXT) override { return E_NOTIMPL; }
  STDMETHODIMP SelectDefaultSubpictureLanguage(LCID, DVD_SUBPICTURE_LANG_EXT) override { return E_NOTIMPL; }

 private:
  // Not counted: the owner contains this object, and a reference back to it would keep the
  // navigator alive for good.
  Navigator* owner_;
};

// The query half of the navigator. Only the title's length and the folder are answered, and unlike
// Control it logs nothing, so asking for information never disturbs the record a test compares.
class Info : public IDvdInfo2 {
 public:
  explicit Info(Navigator* owner) : owner_(owner) {}
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
  STDMETHODIMP_(ULONG) AddRef() override;
  STDMETHODIMP_(ULONG) Release() override;
  STDMETHODIMP GetDVDDirectory(LPWSTR path, ULONG size, ULONG* actual) override;
  STDMETHODIMP GetCurrentDomain(DVD_DOMAIN*) override { return E_NOTIMPL; }
  STDMETHODIMP GetCurrentLocation(DVD_PLAYBACK_LOCATION2*) override { return E_NOTIMPL; }
  // The fields are hours, minutes, seconds and frames, so the total is 5400 seconds, or 135000
  // frames at the rate given in the flags. Both pointers are checked before either is written.
  STDMETHODIMP GetTotalTitleTime(DVD_HMSF_TIMECODE* total, ULONG* flags) override {
    if (!total || !flags) return E_POINTER;
    *total = DVD_HMSF_TIMECODE{1, 30, 0, 0};
    *flags = DVD_TC_FLAG_25fps;
    return S_OK;
  }
  STDMETHODIMP GetCurrentButton(ULONG*, ULONG*) override { return E_NOTIMPL; }
  STDMETHODIMP GetCurrentAngle(ULONG*, ULONG*) override { return E_NOTIMPL; }
  STDMETHODIMP GetCurrentAudio(ULONG*, ULONG*) override { return E_NOTIMPL; }
  STDMETHODIMP GetCurrentSubpicture(ULONG*, ULONG*, WINBOOL*) override { return E_NOTIMPL; }
  STDMETHODIMP GetCurrentUOPS(ULONG*) override { return E_NOTIMPL; }
  STDMETHODIMP GetAllSPRMs(SPRMARRAY*) override { return E_NOTIMPL; }
  STDMETHODIMP GetAllGPRMs(GPRMARRAY*) override { return E_NOTIMPL; }
  STDMETHODIMP GetAudioLanguage(ULONG, LCID*) override { return E_NOTIMPL; }
  STDMETHODIMP GetSubpictureLanguage(ULONG, LCID*) override { return E_NOTIMPL; }
  STDMETHODIMP GetTitleAttributes(ULONG, DVD_MenuAttributes*, DVD_TitleAttributes*) override { return E_NOTIMPL; }
  STDMETHODIMP GetVMGAttributes(DVD_MenuAttributes*) override { return E_NOTIMPL; }
  STDMETHODIMP GetCurrentVideoAttributes(DVD_VideoAttributes*) override { return E_NOTIMPL; }
  STDMETHODIMP GetAudioAttributes(ULONG, DVD_AudioAttributes*) override { return E_NOTIMPL; }
  STDMETHODIMP GetKaraokeAttributes(ULONG, DVD_KaraokeAttributes*) override { return E_NOTIMPL; }
  STDMETHODIMP GetSubpictureAttributes(ULONG, DVD_SubpictureAttributes*) override { return E_NOTIMPL; }
  STDMETHODIMP GetDVDVolumeInfo(ULONG*, ULONG*, DVD_DISC_SIDE*, ULONG*) override { return E_NOTIMPL; }
  STDMETHODIMP GetDVDTextNumberOfLanguages(ULONG*) override { return E_NOTIMPL; }
  STDMETHODIMP GetDVDTextLanguageInfo(ULONG, ULONG*, LCID*, enum DVD_TextCharSet*) override { return E_NOTIMPL; }
  STDMETHODIMP GetDVDTextStringAsNative(ULONG, ULONG, BYTE*, ULONG, ULONG*, enum DVD_TextStringType*) override {
    return E_NOTIMPL;
  }
  STDMETHODIMP GetDVDTextStringAsUnicode(ULONG, ULONG, WCHAR*, ULONG, ULONG*, enum DVD_TextStringType*) override {
    return E_NOTIMPL;
  }
  STDMETHODIMP GetPlayerParentalLevel(ULONG*, BYTE pbCountryCode[2]) override { return E_NOTIMPL; }
  STDMETHODIMP GetNumberOfChapters(ULONG, ULONG*) override { return E_NOTIMPL; }
  STDMETHODIMP GetTitleParentalLevels(ULONG, ULONG*) override { return E_NOTIMPL; }
  STDMETHODIMP IsAudioStreamEnabled(ULONG, WINBOOL*) override { return E_NOTIMPL; }
  STDMETHODIMP GetDiscID(LPCWSTR, ULONGLONG*) override { return E_NOTIMPL; }
  STDMETHODIMP GetState(IDvdState**) override { return E_NOTIMPL; }
  STDMETHODIMP GetMenuLanguages(LCID*, ULONG, ULONG*) override { return E_NOTIMPL; }
  STDMETHODIMP GetButtonAtPosition(POINT, ULONG*) override { return E_NOTIMPL; }
  STDMETHODIMP GetCmdFromEvent(LONG_PTR, IDvdCmd**) override { return E_NOTIMPL; }
  STDMETHODIMP GetDefaultMenuLanguage(LCID*) override { return E_NOTIMPL; }
  STDMETHODIMP GetDefaultAudioLanguage(LCID*, DVD_AUDIO_LANG_EXT*) override { return E_NOTIMPL; }
  STDMETHODIMP GetDefaultSubpictureLanguage(LCID*, DVD_SUBPICTURE_LANG_EXT*) override { return E_NOTIMPL; }
  STDMETHODIMP GetDecoderCaps(DVD_DECODER_CAPS*) override { return E_NOTIMPL; }
  STDMETHODIMP GetButtonRect(ULONG, RECT*) override { return E_NOTIMPL; }
  STDMETHODIMP IsSubpictureStreamEnabled(ULONG, WINBOOL*) override { return E_NOTIMPL; }

 private:
  Navigator* owner_;
};

// The clock sink: a table of 45 slots whose last keeps the clock.
class ClockSink {
 public:
  // The class has no virtual functions, because one would make the compiler put its own table
  // pointer in front of table_. Callers reach the object through the hand-filled table instead.
  explicit ClockSink(Navigator* owner);
  void* table_;  // must stay the first member: the object's table pointer
  Navigator* owner_;
};

// A filter without pins that hands out three member objects as further interfaces. They live and
// die with it and pass their reference counting on to it, so a caller holding only an IDvdControl2
// still keeps the whole navigator alive.
class Navigator : public CBaseFilter {
 public:
  // The members are given `this` before the navigator is fully built, which works because their
  // constructors only store the pointer. The class id is the one the factory was asked for, so one
  // class serves both registrations.
  explicit Navigator(const CLSID& clsid)
      : CBaseFilter(L"test navigator", nullptr, &lock_, clsid), control_(this), info_(this), sink_(this) {}
  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
    // GetInterface adds its reference through Control::AddRef, which ends up on the navigator's
    // own count.
    if (riid == IID_IDvdControl2) return GetInterface(static_cast<IDvdControl2*>(&control_), ppv);
    // ClockSink is not derived from IUnknown, so GetInterface cannot take it; the pointer is
    // stored and the reference added by hand. The caller later releases it through slot 2 of the
    // table. Without the flag the query goes on to the base class.
    if (riid == kClockSink && (g_flags & kTakesClock)) {
      *ppv = &sink_;
      AddRef();
      return S_OK;
    }
    // With kNoInfo set the query falls through to the base class, which does not offer IDvdInfo2,
    // so the builder meets a navigator that cannot report its folder.
    if (riid == IID_IDvdInfo2 && !(g_flags & kNoInfo)) return GetInterface(static_cast<IDvdInfo2*>(&info_), ppv);
    return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
  }
  int GetPinCount() override { return 0; }
  CBasePin* GetPin(int) override { return nullptr; }
  // Empty until SetDVDDirectory accepts a path. GetDVDDirectory prefers it to g_ownFolder, and a
  // later TestNavigatorSetup does not reset it in a navigator that already exists.
  std::wstring folder;

 private:
  CCritSec lock_;
  Control control_;
  Info info_;
  ClockSink sink_;
};

namespace sink {
// The functions of the hand-made table take the object as an explicit first argument, which is how
// a COM caller passes it. The first three must keep IUnknown's order.
HRESULT STDMETHODCALLTYPE QueryInterface(ClockSink* self, REFIID riid, void** ppv) {
  return self->owner_->QueryInterface(riid, ppv);
}
ULONG STDMETHODCALLTYPE AddRef(ClockSink* self) { return self->owner_->AddRef(); }
ULONG STDMETHODCALLTYPE Release(ClockSink* self) { return self->owner_->Release(); }
HRESULT STDMETHODCALLTYPE NotImplemented(ClockSink*) { return E_NOTIMPL; }
// Records only whether a clock was given or taken away with null; the pointer is neither kept nor
// counted.
HRESULT STDMETHODCALLTYPE TakeClock(ClockSink*, IUnknown* clock) {
  g_log += clock ? L"clock\n" : L"no clock\n";
  return S_OK;
}
// One table serves all sinks. The static initialiser fills it once, on the first call: slots 0 to
// 2 are IUnknown, the 41 slots from 3 to 43 answer E_NOTIMPL and slot 44 takes the clock, so none
// of the 45 is left null.
void* const* Table() {
  static void* table[45];
  static const bool filled = [] {
    table[0] = reinterpret_cast<void*>(&QueryInterface);
    table[1] = reinterpret_cast<void*>(&AddRef);
    table[2] = reinterpret_cast<void*>(&Release);
    for (int i = 3; i < 44; i++) table[i] = reinterpret_cast<void*>(&NotImplemented);
    table[44] = reinterpret_cast<void*>(&TakeClock);
    return true;
  }();
  (void)filled;
  return table;
}
}  // namespace sink

ClockSink::ClockSink(Navigator* owner) : table_(const_cast<void**>(sink::Table())), owner_(owner) {}

// Sending queries to the owner keeps COM identity: asking any of these interfaces for IUnknown
// gives the same pointer, and the filter's other interfaces can be reached from each of them.
STDMETHODIMP Control::QueryInterface(REFIID riid, void** ppv) { return owner_->QueryInterface(riid, ppv); }
STDMETHODIMP_(ULONG) Control::AddRef() { return owner_->AddRef(); }
STDMETHODIMP_(ULONG) Control::Release() { return owner_->Release(); }
STDMETHODIMP Info::QueryInterface(REFIID riid, void** ppv) { return owner_->QueryInterface(riid, ppv); }
STDMETHODIMP_(ULONG) Info::AddRef() { return owner_->AddRef(); }
STDMETHODIMP_(ULONG) Info::Release() { return owner_->Release(); }

// The path is logged before it is judged, so refused folders appear in the log as well. The match
// is exact, so case and a trailing backslash count. A refusal leaves the folder taken earlier in
// place, and a null path is treated as an empty one.
STDMETHODIMP Control::SetDVDDirectory(LPCWSTR path) {
  std::wstring p = path ? path : L"";
  g_log += L"folder " + p + L"\n";
  for (const std::wstring& a : g_accepted)
    if (a == p) {
      owner_->folder = p;
      return S_OK;
    }
  return E_INVALIDARG;
}

// The folder taken wins over the one from the set-up. kEmptyFolder overrides both and makes the
// call succeed with an empty string and a length of 0; without it, having no folder at all is a
// failure.
STDMETHODIMP Info::GetDVDDirectory(LPWSTR path, ULONG size, ULONG* actual) {
  if (!path || !actual) return E_POINTER;
  std::wstring f = owner_->folder.empty() ? g_ownFolder : owner_->folder;
  if (g_flags & kEmptyFolder) f.clear();
  if (f.empty() && !(g_flags & kEmptyFolder)) return E_FAIL;
  // Sizes count characters including the terminator: an 11-character folder needs room for 12 and
  // reports 12, and a size of 11 is refused before anything is written.
  if (f.size() + 1 > size) return E_OUTOFMEMORY;
  wcscpy(path, f.c_str());
  *actual = ULONG(f.empty() ? 0 : f.size() + 1);
  return S_OK;
}

// Carries the class id asked for from DllGetClassObject to the navigators it makes. It starts with
// one reference, owned by its creator.
class Factory final : public IClassFactory {
 public:
  explicit Factory(const CLSID& clsid) : clsid_(clsid) {}
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IUnknown || riid == IID_IClassFactory) {
      *ppv = this;
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return InterlockedIncrement(&refs_); }
  STDMETHODIMP_(ULONG) Release() override {
    LONG r = InterlockedDecrement(&refs_);
    if (r == 0) delete this;
    return ULONG(r);
  }
  // A new filter starts with a count of zero, so a temporary reference holds it during the query.
  // Releasing it leaves just the caller's reference after success and deletes the navigator if the
  // interface was refused.
  STDMETHODIMP CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    if (outer) return CLASS_E_NOAGGREGATION;
    auto* navigator = new Navigator(clsid_);
    navigator->NonDelegatingAddRef();
    HRESULT hr = navigator->NonDelegatingQueryInterface(riid, ppv);
    navigator->NonDelegatingRelease();
    return hr;
  }
  // No lock needs counting, since DllCanUnloadNow always refuses.
  STDMETHODIMP LockServer(BOOL) override { return S_OK; }

 private:
  CLSID clsid_;
  LONG refs_ = 1;
};

// Points one class id at this DLL and returns false as soon as a registry call fails. An existing
// key is opened rather than replaced, so an earlier registration has its values overwritten; the
// test host saves them beforehand.
bool Register(const CLSID& clsid) {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(g_module, path, MAX_PATH);
  wchar_t text[64] = {};
  StringFromGUID2(clsid, text, 64);
  std::wstring key = std::wstring(L"CLSID\\") + text + L"\\InprocServer32";
  HKEY h = nullptr;
  if (RegCreateKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr) !=
      ERROR_SUCCESS)
    return false;
  const wchar_t both[] = L"Both";
  // The unnamed value holds the DLL's path. Registry sizes are in bytes and include the
  // terminator, hence the doubling for two-byte characters; "Both" takes 10 bytes.
  bool ok = RegSetValueExW(h, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(path), DWORD((wcslen(path) + 1) * 2)) ==
                ERROR_SUCCESS &&
            RegSetValueExW(h, L"ThreadingModel", 0, REG_SZ, reinterpret_cast<const BYTE*>(both), sizeof(both)) ==
                ERROR_SUCCESS;
  RegCloseKey(h);
  return ok;
}

}  // namespace

extern "C" {

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) g_module = instance;
  return TRUE;
}

// Dropping the creator's reference leaves the factory to the caller, or deletes it when the query
// failed.
HRESULT WINAPI DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
  if (clsid != kDvdNavigator && clsid != kRatDvdNavigator) return CLASS_E_CLASSNOTAVAILABLE;
  auto* factory = new Factory(clsid);
  HRESULT hr = factory->QueryInterface(riid, ppv);
  factory->Release();
  return hr;
}

// Stays loaded: the set-up and the record live in it.
HRESULT WINAPI DllCanUnloadNow() { return S_FALSE; }

// A failure here makes regsvr32 exit with a nonzero code, which the test host checks.
HRESULT WINAPI DllRegisterServer() {
  return Register(kDvdNavigator) && Register(kRatDvdNavigator) ? S_OK : SELFREG_E_CLASS;
}

// Removes nothing: the test host's destructor cleans up the registry, since it alone knows what
// was there before.
HRESULT WINAPI DllUnregisterServer() { return S_OK; }

// Splits at each bar: "a|b" gives "a" up to position 1, then "b" from 2 to the end at 3, and stops
// at 4. Because the loop also runs when `at` equals the length, "a|" adds an empty entry, which
// accepts an empty path. An empty or null list accepts nothing.
void TestNavigatorSetup(const wchar_t* accepted, const wchar_t* ownFolder, int flags) {
  g_accepted.clear();
  std::wstring all = accepted ? accepted : L"";
  for (size_t at = 0; at <= all.size() && !all.empty();) {
    size_t bar = all.find(L'|', at);
    if (bar == std::wstring::npos) bar = all.size();
    g_accepted.push_back(all.substr(at, bar - at));
    at = bar + 1;
  }
  g_ownFolder = ownFolder ? ownFolder : L"";
  g_flags = flags;
  g_log.clear();
}

// The pointer is good only until the log next changes, so the caller should copy the text at once.
const wchar_t* TestNavigatorLog() { return g_log.c_str(); }

}  // extern "C"
