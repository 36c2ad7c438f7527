// The RealMedia engine over the client double, installed in a folder that
// the registry names as a RealPlayer install would: its calls in order, its
// states, events, sites, volumes and the refused client folders. Real
// playback cannot be shown here (no RealMedia client runs on this machine).
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "player/view/engines/realmedia_graph.h"
#include "player/view/player_shared.h"
#include "player/view/tests/view_test_support.h"
#include "player/view/uuid_decls.h"
#include "rma_double_state.h"
#include "support/qmtest.h"

#ifdef __CRT_UUID_DECL
// Ties the GUID to the interface so that __uuidof, and with it CComQIPtr<IAMOpenProgress>, works
// with headers that offer this macro.
__CRT_UUID_DECL(IAMOpenProgress, 0x8E1C39A1, 0xDE53, 0x11CF, 0xAA, 0x63, 0x00, 0x80, 0xC7, 0x44, 0x52, 0x8D)
#endif

namespace {

using DSObjects::CRealMediaGraph;

constexpr wchar_t kRealKey[] = L"Software\\RealNetworks";
const std::wstring kPreferences = rma::kPreferencesKey;

// Writes the unnamed default value of a key, since the value name is null, and creates the key if
// it is missing. The size is in bytes and counts the terminating null.
void SetDefault(const std::wstring& key, const std::wstring& value) {
  RegSetKeyValueW(HKEY_CLASSES_ROOT, key.c_str(), nullptr, REG_SZ, value.c_str(),
                  DWORD((value.size() + 1) * sizeof(wchar_t)));
}

// A window's rectangle in its parent's client coordinates.
std::vector<long> PlaceIn(HWND window, HWND parent) {
  RECT r = {};
  GetWindowRect(window, &r);
  // A null source window means screen coordinates, and the RECT is handed over as two POINTs, its
  // top left and bottom right corners.
  MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
  return {r.left, r.top, r.right, r.bottom};
}

// Cuts each wide character to one char, so the text survives only if it is ASCII. Tests that
// compare folder names rely on that.
std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

// Each test gets its own copy of the client double, registered as the DT_Common folder and loaded
// by the test as well as by the engine. The engine drives the double through its client calls,
// while the test sets answers in the shared state, reads the call log from it and fires client
// callbacks through the exports.
class RealMediaGraphTest : public testing::Test {
 protected:
  void SetUp() override {
    // Folders left under this key would show up in the access path, which the tests compare in
    // full.
    RegDeleteTreeW(HKEY_CLASSES_ROOT, kRealKey);
    // The trailing backslash matters: the library name is appended to the registered folder
    // without a separator.
    folder = dir.path() + L"\\Common\\";
    CreateDirectoryW(folder.c_str(), nullptr);
    installed = folder + rma::kClientLibrary;
    ASSERT_TRUE(CopyFileW(QM_RMA_DOUBLE, installed.c_str(), FALSE)) << "the client double";
    SetDefault(kPreferences + L"\\DT_Common", folder);
    // Loading the same file that the engine will load yields the same module, so the state read
    // here is the state the engine's calls change. This reference also keeps the module mapped
    // after an engine has gone, when the tests still read the log.
    library = LoadLibraryW(installed.c_str());
    ASSERT_NE(library, nullptr);
    state = Export<QmRmaDoubleFn>("QmRmaDouble")();
    *state = RmaDoubleState{};
    // One minute in milliseconds; the engine is expected to report it as 60000 * 10000 = 600000000
    // units of 100 ns.
    state->lengthMs = 60000;
    state->volume = 100;
    parent = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 400, 300, nullptr, nullptr, nullptr, nullptr);
  }
  // Runs even when an assertion in SetUp has failed, hence the check on library. The state lives
  // in the module, so it must not be touched after FreeLibrary. The temporary folder goes later,
  // with the fixture's members, because Windows does not delete a DLL that is still mapped.
  void TearDown() override {
    DestroyWindow(parent);
    if (library) FreeLibrary(library);
    RegDeleteTreeW(HKEY_CLASSES_ROOT, kRealKey);
  }
  // Fn must match the exported function's signature exactly, as the cast checks nothing, and a
  // misspelt name gives a null pointer.
  template <class Fn>
  Fn Export(const char* name) {
    return reinterpret_cast<Fn>(GetProcAddress(library, name));
  }
  // Hands back the engine even when its start failed, with the outcome in hr. The raw pointer is
  // not released here: the reference taken by the query is the one that counts, so releasing the
  // returned pointer destroys the engine and brings on its closing calls.
  CComPtr<IGraphBuilder> Make(HRESULT* hr, HWND window) {
    auto* graph = new CRealMediaGraph(window, hr);
    CComPtr<IGraphBuilder> builder;
    graph->NonDelegatingQueryInterface(IID_IGraphBuilder, reinterpret_cast<void**>(&builder));
    if (window) CComQIPtr<IMediaEventEx>(builder)->SetNotifyWindow(OAHWND(window), WM_APP, 0);
    return builder;
  }
  // The usual way to get a started engine. It drops the start-up calls from the log, so a test
  // sees only what it causes itself; hr begins as a failure so that an engine that leaves it unset
  // is noticed.
  CComPtr<IGraphBuilder> Make() {
    HRESULT hr = E_FAIL;
    CComPtr<IGraphBuilder> graph = Make(&hr, parent);
    EXPECT_EQ(hr, S_OK);
    ClearCalls();
    return graph;
  }
  std::string Calls() const { return state->calls; }
  // Ending the text at its first character makes Calls() read as empty at once.
  void ClearCalls() { state->used = 0, state->calls[0] = 0; }
  // A queued graph event in a form that can outlive its parameters. The second parameter is left
  // out of the comparison.
  struct Event {
    long code;
    LONG_PTR p1;
    std::string text;  // of an error event
    bool operator==(const Event& o) const { return code == o.code && p1 == o.p1 && text == o.text; }
  };
  // Drains the queue without waiting, so each call returns only what has come since the last one,
  // and an empty result means that nothing new was queued.
  static std::vector<Event> Events(IUnknown* graph) {
    CComQIPtr<IMediaEventEx> events(graph);
    std::vector<Event> out;
    long code;
    LONG_PTR p1, p2;
    while (events->GetEvent(&code, &p1, &p2, 0) == S_OK) {
      // For this event the first parameter is a pointer to narrow text. The text is copied and p1
      // set to 0, as an address could not be compared with an expected value.
      const bool text = code == EC_GRAPH_ERROR_TEXT;
      out.push_back({code, text ? 0 : p1, text ? reinterpret_cast<const char*>(p1) : ""});
      // Must come after the copy above, because it may free the text.
      events->FreeEventParams(code, p1, p2);
    }
    return out;
  }
  // Starts from -1, since State_Stopped is 0 and a GetState that wrote nothing would otherwise
  // pass for a stopped graph.
  static OAFilterState State(IUnknown* graph) {
    OAFilterState s = -1;
    CComQIPtr<IMediaControl>(graph)->GetState(0, &s);
    return s;
  }

  qmtest::TempDir dir;
  std::wstring folder, installed;
  HMODULE library = nullptr;
  RmaDoubleState* state = nullptr;
  HWND parent = nullptr;
};

// Walks the start-up step by step, failing it at a different point in each case, and checks that
// the closing calls match what had been set up by then.
TEST_F(RealMediaGraphTest, StartingAndLeavingTheClient) {
  const std::string access = "SetDLLAccessPath DT_Common=" + Narrow(folder) + "|\n";
  // The order of a full start. The case with the refused advise sink cuts this text just before
  // SetClientContext, so the refused AddAdviseSink call itself is still expected in the log.
  const std::string start =
      "CreateEngine\nCreatePlayer\nAddPostMixHook 0 0\nGetAudioVolume\nSetAudioPushdown 300\nAddErrorSink 0 6\n"
      "AddAdviseSink\nSetClientContext\n";
  // For a start that fails after the player exists but before the hook is added: both sinks are
  // still removed, but there is no RemovePostMixHook. Without a player, only CloseEngine is
  // expected.
  const std::string unstarted = "Stop\nRemoveErrorSink\nRemoveAdviseSink\nClosePlayer\nCloseEngine\n";
  const std::string leave = "Stop\nRemoveErrorSink\nRemoveAdviseSink\nRemovePostMixHook\nClosePlayer\nCloseEngine\n";
  // The failing answers include small positive numbers such as 1 and 5. The client's results count
  // as success only when they are zero, so a SUCCEEDED test would let these through.
  struct Case {
    const char* name;
    void (*arrange)(RmaDoubleState&);
    HRESULT hr;
    std::string calls;  // after SetDLLAccessPath, from construction to release
  } const cases[] = {
      {"started", [](RmaDoubleState&) {}, S_OK, start + leave},
      {"no engine", [](RmaDoubleState& s) { s.createEngine = E_FAIL; }, E_FAIL, "CreateEngine\n"},
      {"no player", [](RmaDoubleState& s) { s.createPlayer = 1; }, E_FAIL,
       "CreateEngine\nCreatePlayer\nCloseEngine\n"},
      {"no site manager", [](RmaDoubleState& s) { s.noSiteManager = true; }, E_FAIL,
       "CreateEngine\nCreatePlayer\n" + unstarted},
      {"no class factory", [](RmaDoubleState& s) { s.noClassFactory = true; }, E_FAIL,
       "CreateEngine\nCreatePlayer\n" + unstarted},
      {"no audio player", [](RmaDoubleState& s) { s.noAudioPlayer = true; }, S_OK,
       "CreateEngine\nCreatePlayer\nAddErrorSink 0 6\nAddAdviseSink\nSetClientContext\n"
       "Stop\nRemoveErrorSink\nRemoveAdviseSink\nClosePlayer\nCloseEngine\n"},
      {"no pushdown, no error sinks", [](RmaDoubleState& s) { s.noPushdown = s.noErrorSinkControl = true; }, S_OK,
       "CreateEngine\nCreatePlayer\nAddPostMixHook 0 0\nGetAudioVolume\nAddAdviseSink\nSetClientContext\n"
       "Stop\nRemoveAdviseSink\nRemovePostMixHook\nClosePlayer\nCloseEngine\n"},
      {"advise sink refused", [](RmaDoubleState& s) { s.addAdviseSink = 5; }, E_FAIL,
       start.substr(0, start.find("SetClientContext")) + leave},
      {"context refused", [](RmaDoubleState& s) { s.setClientContext = 5; }, E_FAIL, start + leave},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    *state = RmaDoubleState{};
    // Has to follow the reset of the state, which also empties the log, and precede Make, because
    // the engine asks for all of this in its constructor.
    c.arrange(*state);
    HRESULT hr = S_OK;
    // Releases the temporary at once, so the closing calls are in the log and the counts are final
    // before the checks.
    Make(&hr, parent).Release();
    EXPECT_EQ(hr, c.hr);
    EXPECT_EQ(Calls(), access + c.calls);
    // Together the two counts cover both directions of ownership, and they must reach zero after a
    // failed start as well.
    EXPECT_EQ(state->liveObjects, 0) << "the client's objects released";
    EXPECT_EQ(state->heldRefs, 0) << "the client let go of ours";
  }
}

TEST_F(RealMediaGraphTest, TheClientLoadsOnlyFromAnAbsoluteLocalFolder) {
  // Copies of the client where a relative folder or a bare name would find
  // them: the current folder and a folder below it.
  const std::wstring current = dir.path() + L"\\cwd";
  CreateDirectoryW(current.c_str(), nullptr);
  CreateDirectoryW((current + L"\\Real").c_str(), nullptr);
  const std::wstring bare = current + L"\\" + rma::kClientLibrary;
  const std::wstring relative = current + L"\\Real\\" + rma::kClientLibrary;
  // What the folder "...\Common" and the library name give when they are joined without a
  // backslash. The last case registers exactly that folder and expects this copy to load.
  const std::wstring joined = dir.path() + L"\\Commonpnen3260.dll";
  ASSERT_TRUE(CopyFileW(QM_RMA_DOUBLE, bare.c_str(), FALSE));
  ASSERT_TRUE(CopyFileW(QM_RMA_DOUBLE, relative.c_str(), FALSE));
  ASSERT_TRUE(CopyFileW(QM_RMA_DOUBLE, joined.c_str(), FALSE));
  wchar_t before[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, before);
  // Makes the bare and relative copies reachable, so a refusal comes from the engine's check and
  // not from a missing file.
  ASSERT_TRUE(SetCurrentDirectoryW(current.c_str()));
  struct Case {
    const wchar_t* name;
    // Two quote characters stand for a value that exists but is empty, as an empty string here
    // already means that nothing is written.
    std::wstring value;  // empty: no such value
    HRESULT hr;
    std::wstring loaded;  // the module the engine may load
  } const cases[] = {
      {L"no folder in the registry", L"", E_FAIL, L""},
      {L"an empty folder: the bare name", L"\"\"", E_FAIL, L""},
      {L"a relative folder", L"Real\\", E_FAIL, L""},
      {L"a share", L"\\\\server\\share\\", E_FAIL, L""},
      {L"a device path", L"\\\\?\\" + current + L"\\", E_FAIL, L""},
      {L"no separator is added", dir.path() + L"\\Common", S_OK, joined},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Narrow(c.name));
    RegDeleteTreeW(HKEY_CLASSES_ROOT, kRealKey);
    if (!c.value.empty()) SetDefault(kPreferences + L"\\DT_Common", c.value == L"\"\"" ? L"" : c.value);
    HRESULT hr = S_OK;
    // The graph has to live until the end of the round, because the module check below asks what
    // is loaded while the engine still holds it.
    CComPtr<IGraphBuilder> graph = Make(&hr, parent);
    EXPECT_EQ(hr, c.hr);
    for (const std::wstring& copy : {bare, relative, joined}) {
      // Asks by full path, so the copy that the fixture itself keeps loaded is not mistaken for
      // one of these three.
      EXPECT_EQ(GetModuleHandleW(copy.c_str()) != nullptr, copy == c.loaded) << Narrow(copy);
    }
  }
  // A process's current directory cannot be deleted, so it has to leave the temporary folder
  // before that is removed.
  SetCurrentDirectoryW(before);
  // A drive letter, a colon and a slash of either kind are required. "C:Real\" is relative to the
  // current folder of drive C, so it gives an empty path like the other refused forms.
  EXPECT_EQ(RealMediaClientPath(L"C:\\Real\\"), L"C:\\Real\\pnen3260.dll");
  EXPECT_EQ(RealMediaClientPath(L"c:/Real/"), L"c:/Real/pnen3260.dll");
  EXPECT_EQ(RealMediaClientPath(L""), L"");
  EXPECT_EQ(RealMediaClientPath(L"C:"), L"");
  EXPECT_EQ(RealMediaClientPath(L"C:Real\\"), L"");
}

// Entries are written as name=folder| and expected in the order Codecs, Common, Plugins, although
// Common was registered first, in SetUp. Subkeys without a usable folder are left out and do not
// make the start fail.
TEST_F(RealMediaGraphTest, TheAccessPathNamesEveryReadableFolder) {
  SetDefault(kPreferences + L"\\DT_Codecs", L"C:\\Real\\Codecs\\");
  SetDefault(kPreferences + L"\\DT_Plugins", L"C:\\Real\\Plugins\\");
  // 3 + 300 = 303 characters.
  SetDefault(kPreferences + L"\\DT_Long", L"C:\\" + std::wstring(300, L'x'));  // longer than 259: skipped
  // Creates the subkey with a named value but no default one, so there is no folder to read. The 4
  // bytes are the letter and its terminator.
  RegSetKeyValueW(HKEY_CLASSES_ROOT, (kPreferences + L"\\DT_Empty").c_str(), L"other", REG_SZ, L"x", 4);
  HRESULT hr = E_FAIL;
  Make(&hr, parent).Release();
  EXPECT_EQ(hr, S_OK);
  const std::string calls = Calls();
  EXPECT_EQ(calls.substr(0, calls.find('\n')), "SetDLLAccessPath DT_Codecs=C:\\Real\\Codecs\\|DT_Common=" +
                                                   Narrow(folder) + "|DT_Plugins=C:\\Real\\Plugins\\|");
}

// Follows one clip through opening, running, seeking, its natural end, reopening and a stop on
// request. The steps build on each other, so their order matters.
TEST_F(RealMediaGraphTest, OpeningPlayingAndTheEnd) {
  CComPtr<IGraphBuilder> graph = Make();
  CComQIPtr<IMediaControl> control(graph);
  CComQIPtr<IMediaSeeking> seeking(graph);
  EXPECT_EQ(CComQIPtr<IGraphEngine>(graph)->GetEngine(), EngineRealMedia);
  EXPECT_FALSE(CComQIPtr<IVideoFrameStep>(graph)) << "the base graph's interfaces only";

  // Paths become file URLs; URLs stand as they are; names the client could
  // only get cut are refused.
  struct Open {
    // The last name has 3 + 255 + 3 = 261 characters and is refused before any call reaches the
    // client.
    std::wstring name;
    HRESULT hr;
    std::string calls;
  } const opens[] = {
      {L"C:\\clips\\a.rm", S_OK, "OpenURL file://C:\\clips\\a.rm\nPause\n"},
      {L"rtsp://host/live.rm", S_OK, "OpenURL rtsp://host/live.rm\nPause\n"},
      {L"C:\\" + std::wstring(255, L'a') + L".rm", E_FAIL, ""},
  };
  for (const Open& o : opens) {
    ClearCalls();
    EXPECT_EQ(graph->RenderFile(o.name.c_str(), nullptr), o.hr);
    EXPECT_EQ(Calls(), o.calls);
  }
  // The client's own error code is not passed on; the caller gets a plain E_FAIL.
  state->openUrl = 0x80040004;
  EXPECT_EQ(graph->RenderFile(L"C:\\clips\\bad.rm", nullptr), E_FAIL);
  state->openUrl = 0;

  CComQIPtr<IMediaEventEx>(graph)->SetNotifyWindow(OAHWND(parent), WM_APP, 0);
  // A report that comes before the file is opened, so that the empty event list below has
  // something to prove. The same call after Run yields a length event.
  Export<QmRmaStatisticsFn>("QmRmaStatistics")();
  ASSERT_EQ(graph->RenderFile(L"C:\\clips\\a.rm", nullptr), S_OK);
  EXPECT_TRUE(Events(graph).empty()) << "opening drops the old events";
  EXPECT_EQ(State(graph), State_Paused) << "opened paused";
  LONGLONG duration = 0, position = -1;
  EXPECT_EQ(seeking->GetDuration(&duration), S_OK);
  EXPECT_EQ(duration, 600000000);
  EXPECT_EQ(seeking->GetDuration(nullptr), E_POINTER);
  EXPECT_EQ(seeking->GetCurrentPosition(nullptr), E_POINTER);
  OAFilterState* none = nullptr;
  EXPECT_EQ(control->GetState(0, none), E_POINTER);

  ClearCalls();
  EXPECT_EQ(control->Run(), S_OK);
  // The file was already opened and paused by RenderFile, so running needs no second OpenURL.
  EXPECT_EQ(Calls(), "Begin\n");
  EXPECT_EQ(State(graph), State_Running);
  Export<QmRmaStatisticsFn>("QmRmaStatistics")();
  EXPECT_EQ(Events(graph), (std::vector<Event>{{EC_LENGTH_CHANGED, 0, ""}}));

  // Seeking: absolute positions only, in milliseconds.
  LONGLONG target = 12345678;
  ClearCalls();
  // Refused without a call to the client: the log checked below holds only the seek from the
  // absolute request.
  EXPECT_EQ(seeking->SetPositions(&target, AM_SEEKING_RelativePositioning, nullptr, 0), E_FAIL);
  EXPECT_EQ(seeking->SetPositions(&target, AM_SEEKING_AbsolutePositioning, nullptr, 0), S_OK);
  // 12345678 / 10000 is cut to 1234 ms, so the position reads back as 1234 * 10000 = 12340000 and
  // not as the value asked for.
  EXPECT_EQ(Calls(), "Seek 1234\n");
  EXPECT_EQ(seeking->GetCurrentPosition(&position), S_OK);
  EXPECT_EQ(position, 12340000);
  // A positive answer must be taken as a failure here too.
  state->seek = 1;
  EXPECT_EQ(seeking->SetPositions(&target, AM_SEEKING_AbsolutePositioning, nullptr, 0), E_FAIL);
  state->seek = 0;

  // The presentation ends by itself: complete, stopped at 0.
  Export<QmRmaEndFn>("QmRmaEnd")();
  EXPECT_EQ(Events(graph), (std::vector<Event>{{EC_COMPLETE, 0, ""}}));
  EXPECT_EQ(State(graph), State_Stopped);
  EXPECT_EQ(seeking->GetCurrentPosition(&position), S_OK);
  EXPECT_EQ(position, 0);
  // Playing after the end opens it again.
  ClearCalls();
  // The engine has to remember the name it opened last, as Run is given none.
  EXPECT_EQ(control->Run(), S_OK);
  EXPECT_EQ(Calls(), "OpenURL file://C:\\clips\\a.rm\nPause\nBegin\n");
  // A stop asked for is no end.
  ClearCalls();
  EXPECT_EQ(control->Pause(), S_OK);
  EXPECT_EQ(State(graph), State_Paused);
  EXPECT_EQ(control->Stop(), S_OK);
  EXPECT_EQ(Calls(), "Pause\nStop\n");
  EXPECT_EQ(State(graph), State_Stopped);
  EXPECT_TRUE(Events(graph).empty());

  // The state follows the client's reports only.
  state->quiet = true;
  // With quiet set the double accepts the call but reports nothing back. Run therefore succeeds
  // while the state stays stopped.
  EXPECT_EQ(control->Run(), S_OK);
  EXPECT_EQ(State(graph), State_Stopped);
  state->quiet = false;
  // Pairs a field of the double's state with the control method whose client call it makes fail.
  struct Refusal {
    HRESULT RmaDoubleState::*field;
    HRESULT (STDMETHODCALLTYPE IMediaControl::*call)();
  } const refusals[] = {{&RmaDoubleState::begin, &IMediaControl::Run},
                        {&RmaDoubleState::pause, &IMediaControl::Pause},
                        {&RmaDoubleState::stop, &IMediaControl::Stop}};
  for (const Refusal& r : refusals) {
    state->*r.field = 0x80004005;
    // Goes through the raw pointer because the smart pointer does not overload the ->* operator.
    EXPECT_EQ((control.p->*r.call)(), E_FAIL);
    state->*r.field = 0;
  }
}

TEST_F(RealMediaGraphTest, ProgressVolumeErrorsAudioAndAuthentication) {
  CComPtr<IGraphBuilder> graph = Make();
  CComQIPtr<IAMOpenProgress> progress(graph);
  LONGLONG total = 0, current = 0;
  EXPECT_EQ(progress->QueryProgress(&total, &current), S_OK);
  EXPECT_EQ(total, 100);
  EXPECT_EQ(current, 100) << "no report yet counts as done";
  // Plays a buffering report of 40 percent from the client; it stands until the next report or the
  // next opening.
  Export<QmRmaBufferingFn>("QmRmaBuffering")(40);
  EXPECT_EQ(progress->QueryProgress(&total, &current), S_OK);
  EXPECT_EQ(current, 40);
  EXPECT_EQ(graph->RenderFile(L"C:\\clips\\a.rm", nullptr), S_OK);
  EXPECT_EQ(progress->QueryProgress(&total, &current), S_OK);
  EXPECT_EQ(current, 100) << "opening starts buffering anew";

  // Volume: the client's 0..100 against the attenuation.
  struct Level {
    long attenuation;
    uint16_t volume;
  } const sets[] = {{-5000, 10}, {-10000, 0}, {0, 100}, {-2500, 31}, {-9999, 1}, {-20000, 0}, {1000, 100}};
  for (const Level& l : sets) EXPECT_EQ(RealMediaVolume(l.attenuation), l.volume) << l.attenuation;
  // The way back is not exact: 31 reads as -2543, though -2500 was what set it. Volumes 0 and 1
  // both read as -10000, and a volume above 100 reads as full.
  const Level reads[] = {{-10000, 0}, {0, 100}, {-5000, 10}, {-10000, 1}, {-2543, 31}, {0, 250}};
  for (const Level& l : reads) EXPECT_EQ(RealMediaAttenuation(l.volume), l.attenuation) << l.volume;
  CComQIPtr<IBasicAudio> audio(graph);
  ClearCalls();
  EXPECT_EQ(audio->put_Volume(-5000), S_OK);
  EXPECT_EQ(Calls(), "SetVolume 10\n");
  long volume = 1;
  EXPECT_EQ(audio->get_Volume(&volume), S_OK);
  EXPECT_EQ(volume, -5000);
  EXPECT_EQ(audio->get_Volume(nullptr), E_POINTER);
  state->setVolume = 1;
  EXPECT_EQ(audio->put_Volume(0), E_FAIL);
  state->setVolume = 0;

  // Errors below severity 5 reach the view with the client's text.
  struct Error {
    uint8_t severity;
    void (*arrange)(RmaDoubleState&);
    std::vector<Event> events;
  } const errors[] = {
      {2, [](RmaDoubleState& s) { strcpy(s.errorText, "Server unreachable"); },
       {{EC_GRAPH_ERROR_TEXT, 0, "Server unreachable"}}},
      {0, [](RmaDoubleState&) {}, {{EC_GRAPH_ERROR_TEXT, 0, "RealMedia error"}}},
      {4, [](RmaDoubleState& s) { s.noErrorBuffer = true; }, {{EC_GRAPH_ERROR_TEXT, 0, "RealMedia error"}}},
      {1, [](RmaDoubleState& s) { s.noErrorMessages = true, strcpy(s.errorText, "x"); },
       {{EC_GRAPH_ERROR_TEXT, 0, "RealMedia error"}}},
      {5, [](RmaDoubleState& s) { strcpy(s.errorText, "x"); }, {}},
      {6, [](RmaDoubleState& s) { strcpy(s.errorText, "x"); }, {}},
  };
  for (const Error& e : errors) {
    SCOPED_TRACE(int(e.severity));
    // Undoes what the previous case arranged, so that each one starts with an empty text and both
    // sources available.
    state->errorText[0] = 0, state->noErrorBuffer = state->noErrorMessages = false;
    e.arrange(*state);
    Export<QmRmaErrorFn>("QmRmaError")(e.severity, 0x80040011);
    EXPECT_EQ(Events(graph), e.events);
  }
  state->noErrorMessages = false;

  // The number passed by the double arrives as the event's first parameter.
  Export<QmRmaAudioStartsFn>("QmRmaAudioStarts")(6);
  EXPECT_EQ(Events(graph), (std::vector<Event>{{EC_GRAPH_PRIVATE1, 6, ""}}));

  // Every authentication request is refused, and the answer passed back.
  ClearCalls();
  state->authenticationDone = 0x1234;
  // The value returned to the client is whatever its own AuthenticationRequestDone answered, here
  // a number chosen to be recognisable.
  EXPECT_EQ(Export<QmRmaAuthenticateFn>("QmRmaAuthenticate")(), 0x1234);
  EXPECT_EQ(Calls(), "AuthenticationRequestDone 800400CE (null) (null)\n");
}

TEST_F(RealMediaGraphTest, VolumeWithoutTheClientsVolume) {
  // Must be set before Make, because the engine looks for the audio player while it starts.
  state->noAudioPlayer = true;
  CComPtr<IGraphBuilder> graph = Make();
  CComQIPtr<IBasicAudio> audio(graph);
  long volume = 0;
  EXPECT_EQ(audio->put_Volume(-5000), E_UNEXPECTED);
  EXPECT_EQ(audio->get_Volume(&volume), E_UNEXPECTED);
  Export<QmRmaAudioStartsFn>("QmRmaAudioStarts")(2);
  EXPECT_TRUE(Events(graph).empty()) << "no audio player, no hook";
}

// Takes one site from the client's request to its removal, with the nested windows around it, and
// then leaves a second one for the engine to clean up.
TEST_F(RealMediaGraphTest, SitesAndTheVideoWindows) {
  CComPtr<IGraphBuilder> graph = Make();
  auto sitesNeeded = Export<QmRmaSitesNeededFn>("QmRmaSitesNeeded");
  auto sitesNotNeeded = Export<QmRmaSitesNotNeededFn>("QmRmaSitesNotNeeded");
  auto videoSize = Export<QmRmaVideoSizeFn>("QmRmaVideoSize");

  // The first layout tells the view of a size even before one is known.
  EXPECT_EQ(Export<QmRmaLayoutDoneFn>("QmRmaLayoutDone")(), 0);
  EXPECT_EQ(Events(graph), (std::vector<Event>{{EC_VIDEO_SIZE_CHANGED, 0, ""}}));
  EXPECT_EQ(Export<QmRmaLayoutDoneFn>("QmRmaLayoutDone")(), 0);
  EXPECT_TRUE(Events(graph).empty());

  EXPECT_EQ(sitesNeeded(1, false, nullptr, nullptr), E_INVALIDARG);
  // A site that cannot be created becomes E_FAIL, whereas a refusal by the site manager, below, is
  // returned unchanged.
  state->createInstance = 1;
  EXPECT_EQ(sitesNeeded(1, true, "main", nullptr), E_FAIL);
  state->createInstance = 0;
  // By this point the site exists and is being watched, so a refusal has to undo both, the watcher
  // first.
  state->addSite = 0x80040005;
  ClearCalls();
  EXPECT_EQ(sitesNeeded(1, true, "main", nullptr), 0x80040005) << "the manager's answer as it is";
  EXPECT_NE(Calls().find("Site.RemovePassiveSiteWatcher\nSite.Destroy\n"), std::string::npos) << Calls();
  EXPECT_EQ(state->siteWindow, nullptr);
  state->addSite = 0;

  ClearCalls();
  EXPECT_EQ(sitesNeeded(7, true, "main", "group"), 0);
  // Both a channel and a group are given, and only the channel is set on the site. The group is
  // used when the channel is null, as the later request for site 9 shows.
  EXPECT_EQ(Calls(),
            "CreateInstance {00000D01-0901-11D1-8B06-00A024406D59}\nSite.Create 5E000000 PlayerWindow\n"
            "Site.SetPropertyCString channel main\nSite.AddPassiveSiteWatcher\nAddSite\n");
  ASSERT_NE(state->siteWindow, nullptr);
  // The nesting is parent, frame, video, then the client's site window.
  const HWND video = GetParent(state->siteWindow);
  const HWND frame = GetParent(video);
  EXPECT_EQ(GetParent(frame), parent);
  // Keeps the frame from sending WM_PARENTNOTIFY to the view's window.
  EXPECT_EQ(GetWindowLongW(frame, GWL_EXSTYLE) & WS_EX_NOPARENTNOTIFY, WS_EX_NOPARENTNOTIFY);
  // The mask keeps the general window styles and drops the class's own low bits. What remains is
  // WS_CHILD, WS_VISIBLE, WS_CLIPSIBLINGS and WS_CLIPCHILDREN.
  EXPECT_EQ(DWORD(GetWindowLongW(video, GWL_STYLE)) & 0xFFFF0000u, 0x56000000u);
  EXPECT_EQ(sitesNeeded(8, true, "second", nullptr), rma::kUnexpected) << "one site at a time";

  // The first size is the video's; later ones change nothing.
  EXPECT_EQ(videoSize(320, 240), 0);
  // Width goes in the low word and height in the high one: 240 * 65536 + 320 = 15728960.
  EXPECT_EQ(Events(graph), (std::vector<Event>{{EC_VIDEO_SIZE_CHANGED, MAKELPARAM(320, 240), ""}}));
  EXPECT_EQ(videoSize(640, 480), 0);
  EXPECT_TRUE(Events(graph).empty());
  long width = 0, height = 0;
  CComQIPtr<IBasicVideo> basic(graph);
  EXPECT_EQ(basic->GetVideoSize(&width, &height), S_OK);
  EXPECT_EQ(width, 320);
  EXPECT_EQ(height, 240);
  EXPECT_EQ(basic->GetVideoSize(nullptr, &height), E_POINTER);

  // The view places the frame, the video inside it, and the site follows.
  ClearCalls();
  EXPECT_EQ(CComQIPtr<IVideoWindow>(graph)->SetWindowPosition(10, 20, 300, 200), S_OK);
  EXPECT_EQ(basic->SetDestinationPosition(5, 6, 100, 50), S_OK);
  // Only the destination rectangle resizes the site; placing the frame alone makes no call to the
  // client.
  EXPECT_EQ(Calls(), "Site.SetSize 100 50\n");
  // Positions come in as left, top, width and height but are compared as edges: 10 + 300 = 310 and
  // 20 + 200 = 220.
  EXPECT_EQ(PlaceIn(frame, parent), (std::vector<long>{10, 20, 310, 220}));
  EXPECT_EQ(PlaceIn(video, frame), (std::vector<long>{5, 6, 105, 56}));
  EXPECT_EQ(PlaceIn(state->siteWindow, video), (std::vector<long>{0, 0, 100, 50}));

  // A number that belongs to no held site is refused, and site 7 stays in place.
  EXPECT_EQ(sitesNotNeeded(99), E_INVALIDARG);
  ClearCalls();
  EXPECT_EQ(sitesNotNeeded(7), 0);
  // The site leaves the manager before its watcher is removed and it is destroyed.
  EXPECT_EQ(Calls(), "RemoveSite\nSite.RemovePassiveSiteWatcher\nSite.Destroy\n");
  EXPECT_EQ(state->siteWindow, nullptr);
  ClearCalls();
  EXPECT_EQ(sitesNeeded(9, true, nullptr, "group"), 0) << "a new site once the old one has gone";
  EXPECT_NE(Calls().find("Site.SetPropertyCString LayoutGroup group\n"), std::string::npos) << Calls();

  // The client never gives this one back: the engine lets go of it at the end.
  const HWND site = state->siteWindow;
  // This pointer also holds a reference to the engine, so both must go before the engine is
  // destroyed and the windows can be checked.
  basic.Release();
  graph.Release();
  EXPECT_FALSE(IsWindow(site));
  EXPECT_FALSE(IsWindow(frame));
  EXPECT_EQ(state->liveObjects, 0);
  EXPECT_EQ(state->heldRefs, 0);
}

// Calls the engine's callback object directly with null arguments. Callbacks that need their
// argument answer E_POINTER, and those that are not supported answer E_NOTIMPL whatever they are
// given.
TEST_F(RealMediaGraphTest, MalformedCallbacksAreRefused) {
  CComPtr<IGraphBuilder> graph = Make();
  IUnknown* context = Export<QmRmaContextFn>("QmRmaContext")();
  ASSERT_NE(context, nullptr);
  // All six interfaces are expected from the one context object that the engine gave the client.
  CComQIPtr<IRMAPassiveSiteWatcher> watcher(context);
  CComQIPtr<IRMAAudioHook> hook(context);
  CComQIPtr<IRMAAuthenticationManager> authentication(context);
  CComQIPtr<IRMAErrorSink> errors(context);
  CComQIPtr<IRMASiteSupplier> supplier(context);
  CComQIPtr<IRMAClientAdviseSink> advise(context);
  ASSERT_TRUE(watcher && hook && authentication && errors && supplier && advise);
  EXPECT_EQ(watcher->SizeChanged(nullptr), E_POINTER);
  EXPECT_EQ(watcher->PositionChanged(nullptr), E_NOTIMPL);
  EXPECT_EQ(hook->OnInit(nullptr), E_POINTER);
  EXPECT_EQ(hook->OnBuffer(nullptr, nullptr), E_NOTIMPL);
  EXPECT_EQ(authentication->HandleAuthenticationRequest(nullptr), E_POINTER);
  EXPECT_EQ(supplier->BeginChangeLayout(), E_NOTIMPL);
  EXPECT_EQ(supplier->SitesNotNeeded(0), E_INVALIDARG);
  EXPECT_EQ(advise->OnContacting(nullptr), 0);
  // Even without any strings the error still reaches the view, with the fixed text.
  EXPECT_EQ(errors->ErrorOccurred(1, 0, 0, nullptr, nullptr), 0);
  EXPECT_EQ(Events(graph), (std::vector<Event>{{EC_GRAPH_ERROR_TEXT, 0, "RealMedia error"}}));
  // Lengths past 32 bits of 100-ns units stay whole.
  EXPECT_EQ(advise->OnPosLength(0xFFFFFFFFu, 0xFFFFFFFFu), 0);
  LONGLONG duration = 0;
  CComQIPtr<IMediaSeeking>(graph)->GetDuration(&duration);
  // 4294967295 * 10000 = 42949672950000. The cast widens the value before multiplying; in 32 bits
  // the product would wrap.
  EXPECT_EQ(duration, LONGLONG(0xFFFFFFFFu) * 10000);
}

// Without a parent window the engine still starts, but it refuses sites, and placing the video
// succeeds with no window to move.
TEST_F(RealMediaGraphTest, NoSiteWithoutAWindow) {
  HRESULT hr = E_FAIL;
  CComPtr<IGraphBuilder> graph = Make(&hr, nullptr);
  EXPECT_EQ(hr, S_OK);
  EXPECT_EQ(Export<QmRmaSitesNeededFn>("QmRmaSitesNeeded")(1, true, "main", nullptr), rma::kUnexpected);
  EXPECT_EQ(CComQIPtr<IVideoWindow>(graph)->SetWindowPosition(0, 0, 10, 10), S_OK);
  EXPECT_EQ(CComQIPtr<IBasicVideo>(graph)->SetDestinationPosition(0, 0, 10, 10), S_OK);
}

// Runs the whole chain through the real view: the clip is opened by the RealMedia engine, and a
// client error comes back as the view's closed state and message.
TEST_F(RealMediaGraphTest, TheViewPlaysThroughTheClient) {
  ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
  CMediaFormats formats;
  formats.ResetToDefaults();
  SetPlayerMediaFormats(&formats);
  const std::wstring clip = dir.File(L"clip.rm");
  ASSERT_TRUE(qmtest::WriteFileBytes(clip, ".RMF"));
  {
    // The inner scope destroys the view, and with it the engine, before the counts are checked and
    // COM is shut down.
    viewtest::ViewWindow w;
    EXPECT_TRUE(w.view.PlayFile(clip));
    ASSERT_EQ(w.view.GetLoadState(), CVideoView::Loaded) << qmtest::Narrow(w.view.LastErrorText);
    EXPECT_TRUE(w.view.realMediaGraph);
    const std::string open = "OpenURL file://" + Narrow(clip) + "\nPause\n";
    EXPECT_NE(Calls().find(open), std::string::npos) << Calls();
    // Searches from where the open was found, so a Begin logged earlier would not pass.
    EXPECT_NE(Calls().find("Begin\n", Calls().find(open)), std::string::npos) << Calls();
    // A client error closes the media with the client's own text.
    strcpy(state->errorText, "Server unreachable");
    Export<QmRmaErrorFn>("QmRmaError")(2, 0x80040011);
    // The error reaches the view through its message queue, so messages have to be pumped; 5000 ms
    // is the limit before the test gives up.
    EXPECT_TRUE(viewtest::PumpUntil([&] { return w.view.GetLoadState() == CVideoView::Closed; }, 5000));
    EXPECT_EQ(w.view.LastErrorText, L"Server unreachable");
  }
  EXPECT_EQ(state->liveObjects, 0);
  EXPECT_EQ(state->heldRefs, 0);
  // The formats object is local to this test, so the pointer to it is withdrawn before it goes out
  // of scope.
  SetPlayerMediaFormats(nullptr);
  CoUninitialize();
}

}  // namespace
