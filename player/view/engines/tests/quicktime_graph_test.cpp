// The movie engine over the QuickTime client double, installed in the
// system folder as the real client would be: its calls in order, its
// states, events, volumes and both video paths. Real playback cannot be
// shown here (QuickTime for Windows does not run on this machine).
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "player/view/engines/quicktime_graph.h"
#include "player/view/uuid_decls.h"
#include "qt_double_state.h"
#include "player/view/tests/presenter_double.h"
#include "support/qmtest.h"

namespace {

using DSObjects::CQuicktimeGraph;

// A presenter that keeps what the engine hands over.
class FakePresenter : public PresenterDouble, public IQTVideoSurface {
 public:
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    // Adds the surface interface to what the base class answers. The cast below picks the
    // IQTVideoSurface part of the object, whose address differs from that of the presenter part.
    if (riid != __uuidof(IQTVideoSurface)) return PresenterDouble::QueryInterface(riid, ppv);
    *ppv = static_cast<IQTVideoSurface*>(this);
    AddRef();
    return S_OK;
  }
  // Both bases bring an AddRef and a Release. Sending them to the one count makes refs cover
  // references taken through either interface.
  STDMETHODIMP_(ULONG) AddRef() override { return PresenterDouble::AddRef(); }
  STDMETHODIMP_(ULONG) Release() override { return PresenterDouble::Release(); }
  STDMETHODIMP PrepareSurfaces(const BITMAP* b) override {
    // Copies the header with its bmBits pointer, not the pixels, so the size and depth can be
    // checked later but not the picture.
    prepared.push_back(*b);
    return S_OK;
  }
  STDMETHODIMP PresentBitmap(const BITMAP* b) override {
    // The pixel is read at once because the next drawing overwrites the same bitmap. No bits are
    // recorded as 0.
    presented.push_back(b->bmBits ? *static_cast<const uint32_t*>(b->bmBits) : 0);
    return S_OK;
  }
  std::vector<BITMAP> prepared;
  std::vector<uint32_t> presented;  // each frame's first pixel
};

// Chooses the video path: while it is null MakeFake fails and the engine uses its own window; a
// test that sets it gets the presenter path.
FakePresenter* g_presenter = nullptr;

HRESULT MakeFake(REFCLSID, HWND, ISubPicAllocatorPresenter** out) {
  if (!g_presenter) return E_FAIL;
  // The reference is for the caller, which releases it like that of a presenter it had created.
  g_presenter->AddRef();
  *out = g_presenter;
  return S_OK;
}

// Installs the double, loads it to reach its state and gives each test a parent window and a file
// to open. A test makes its graph with Make, drives it through DirectShow interfaces and then
// compares the recorded calls and the state.
class QuicktimeGraphTest : public testing::Test {
 protected:
  void SetUp() override {
    wchar_t system[MAX_PATH];
    GetSystemDirectoryW(system, MAX_PATH);
    installed = std::wstring(system) + L"\\" + qt::kClientLibrary;
    // FALSE lets the copy replace a file already there under that name, such as one left by an
    // interrupted run. TearDown deletes it.
    ASSERT_TRUE(CopyFileW(QM_QT_DOUBLE, installed.c_str(), FALSE)) << "the client double";
    // Loaded from the same path as the engine's client, so both get one module and one g_state.
    // This reference also keeps the state alive between graphs.
    library = LoadLibraryW(installed.c_str());
    ASSERT_NE(library, nullptr);
    state = reinterpret_cast<QmQtDoubleFn>(GetProcAddress(library, "QmQtDouble"))();
    *state = QtDoubleState{};
    // The box does not start at the origin, so a test can see the engine move it there: 340 - 20
    // is the width, 250 - 10 the height.
    state->box[0] = 10, state->box[1] = 20, state->box[2] = 250, state->box[3] = 340;  // 320 x 240
    // 6000 units at 600 a second make ten seconds, and a frame of 20 lasts 1/30 second.
    state->scale = 600, state->duration = 6000, state->frameLength = 20, state->channels = 2;
    SetQuicktimePresenterFactory(MakeFake);
    parent = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 400, 300, nullptr, nullptr, nullptr, nullptr);
    movie = dir.File(L"movie.mov");
    // The content does not matter: the double checks that the file exists and does not read it.
    ASSERT_TRUE(qmtest::WriteFileBytes(movie, "moov"));
  }
  void TearDown() override {
    DestroyWindow(parent);
    SetQuicktimePresenterFactory(nullptr);
    g_presenter = nullptr;
    // The file cannot be deleted while it is loaded, so this comes before DeleteFileW. The pointer
    // is null when a test has already freed the library.
    if (library) FreeLibrary(library);
    DeleteFileW(installed.c_str());
  }
  CComPtr<IGraphBuilder> Make(HRESULT* hr) {
    auto* graph = new CQuicktimeGraph(parent, hr);
    CComPtr<IGraphBuilder> builder;
    // A new object starts with no references; this query takes the first, and the returned pointer
    // then owns the graph. It has to work after a failed construction too, so that the destructor
    // runs.
    graph->NonDelegatingQueryInterface(IID_IGraphBuilder, reinterpret_cast<void**>(&builder));
    CComQIPtr<IMediaEventEx>(builder)->SetNotifyWindow(OAHWND(parent), WM_APP, 0);
    return builder;
  }
  std::string Calls() const { return state->calls; }
  // Both parts are needed: the count makes the next line start at the front, and the zero byte
  // makes Calls return an empty string until then.
  void ClearCalls() { state->used = 0, state->calls[0] = 0; }
  // Empties the queue without waiting, so a second call sees just what was posted in between. Only
  // the first parameter is kept, copied before FreeEventParams.
  static std::vector<long> Events(IUnknown* graph, std::vector<LONG_PTR>* params = nullptr) {
    CComQIPtr<IMediaEventEx> events(graph);
    std::vector<long> codes;
    long code;
    LONG_PTR p1, p2;
    while (events->GetEvent(&code, &p1, &p2, 0) == S_OK) {
      codes.push_back(code);
      if (params) params->push_back(p1);
      events->FreeEventParams(code, p1, p2);
    }
    return codes;
  }
  static void Pump() {
    for (MSG m; PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE);) DispatchMessageW(&m);
  }

  std::wstring installed;
  HMODULE library = nullptr;
  QtDoubleState* state = nullptr;
  HWND parent = nullptr;
  std::wstring movie;
  qmtest::TempDir dir;
};

TEST_F(QuicktimeGraphTest, StartingAndLeavingQuickTime) {
  struct Case {
    int16_t initializeError, enterError;
    HRESULT hr;
    const char* calls;  // from construction to destruction, window path
  } const cases[] = {
      {0, 0, S_OK,
       "InitializeQTML 0\nEnterMovies\nCreatePortAssociation 0 0\nDestroyPortAssociation\nExitMovies\nTerminateQTML\n"},
      {-2093, 0, E_FAIL, "InitializeQTML 0\n"},
      {0, -108, E_FAIL, "InitializeQTML 0\nEnterMovies\nTerminateQTML\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.calls);
    ClearCalls();
    state->initializeError = c.initializeError, state->enterError = c.enterError;
    // Preset to a value no case expects, so a constructor that leaves hr alone is noticed.
    HRESULT hr = E_UNEXPECTED;
    { CComPtr<IGraphBuilder> graph = Make(&hr); }
    EXPECT_EQ(hr, c.hr);
    // Compared whole, to show that leaving undoes just what succeeded: a failed InitializeQTML is
    // followed by nothing, a failed EnterMovies by TerminateQTML without ExitMovies.
    EXPECT_EQ(Calls(), c.calls);
  }
  // Without the client in the system folder QuickTime cannot start.
  FreeLibrary(library), library = nullptr;
  // Windows refuses to delete a loaded library, so success here also shows that the graphs above
  // let go of theirs.
  ASSERT_TRUE(DeleteFileW(installed.c_str()));
  HRESULT hr = S_OK;
  Make(&hr);
  EXPECT_EQ(hr, E_FAIL);
}

TEST_F(QuicktimeGraphTest, WindowPathOpensPlaysAndPlacesTheMovie) {
  HRESULT hr = E_FAIL;
  CComPtr<IGraphBuilder> graph = Make(&hr);
  ASSERT_EQ(hr, S_OK);
  ClearCalls();
  EXPECT_EQ(graph->RenderFile(movie.c_str(), nullptr), S_OK);
  const std::string opened = Calls();
  // The 7 is the double's file reference, seen passing from opening to reading to closing. The box
  // 10 20 250 340 comes back as 0 0 240 320: same size, moved to the origin.
  EXPECT_NE(opened.find("SetGWorld 1\nFSMakeFSSpec 0 0 " + std::to_string(movie.size()) +
                        "\nOpenMovieFile 1\nNewMovieFromFile 7 1\nCloseMovieFile 7\nSetMovieBox 0 0 240 320\n"
                        "NewMovieController 9\nGetMediaSampleDescription 1\n"),
            std::string::npos)
      << opened;
  std::vector<LONG_PTR> params;
  EXPECT_EQ(Events(graph, &params), (std::vector<long>{EC_GRAPH_PRIVATE1}));
  EXPECT_EQ(params, (std::vector<LONG_PTR>{2}));  // the sound's channels
  long w = 0, h = 0;
  EXPECT_EQ(CComQIPtr<IBasicVideo>(graph)->GetVideoSize(&w, &h), S_OK);
  // Checks both numbers at once: 320 * 1000 + 240.
  EXPECT_EQ(w * 1000 + h, 320240);
  LONGLONG duration = 0;
  EXPECT_EQ(CComQIPtr<IMediaSeeking>(graph)->GetDuration(&duration), S_OK);
  EXPECT_EQ(duration, 100000000);  // 6000 at 600 a second

  // Placement: the controller scales the movie to the destination.
  ClearCalls();
  CComQIPtr<IBasicVideo>(graph)->SetDestinationPosition(5, 6, 200, 100);
  // (The move's own messages reach the controller first.)
  EXPECT_NE(Calls().find("MCPositionController 0 0 100 200 0 3\n"), std::string::npos) << Calls();
  // Seeking: relative positions are refused and move nothing.
  CComQIPtr<IMediaSeeking> seeking(graph);
  LONGLONG at = 12345678;
  EXPECT_EQ(seeking->SetPositions(&at, AM_SEEKING_RelativePositioning, nullptr, 0), E_INVALIDARG);
  EXPECT_EQ(seeking->SetPositions(&at, AM_SEEKING_AbsolutePositioning, nullptr, 0), S_OK);
  // 1.2345678 * 600 is 740.74, and the fraction is cut off.
  EXPECT_EQ(state->time, 740);  // 1.2345678 s at 600
  EXPECT_EQ(seeking->SetRate(1.5), S_OK);
  // A Fixed has 16 fraction bits: 1.5 * 65536 = 98304 = 0x18000.
  EXPECT_EQ(state->rate, 0x18000);
  double rate = 0;
  EXPECT_EQ(seeking->GetRate(&rate), S_OK);
  EXPECT_EQ(rate, 1.5);

  // Messages reach the controller, keyboard and mouse do not.
  HWND movieWindow = GetWindow(GetWindow(parent, GW_CHILD), GW_CHILD);
  ASSERT_TRUE(movieWindow);
  // The style bit is tested because IsWindowVisible would also look at the parent, which is
  // created hidden.
  EXPECT_TRUE(GetWindowLongW(movieWindow, GWL_STYLE) & WS_VISIBLE);
  ClearCalls();
  SendMessageW(movieWindow, WM_KEYDOWN, VK_SPACE, 0);
  SendMessageW(movieWindow, WM_LBUTTONDOWN, 0, 0);
  SendMessageW(movieWindow, WM_USER + 5, 0, 0);
  // SendMessageW returns after the window has handled the message, so the log is complete here
  // without pumping.
  EXPECT_EQ(Calls(), "MCIsPlayerEvent " + std::to_string(WM_USER + 5) + "\n");

  // States, and the end of the movie: paused, position kept, EC_COMPLETE.
  CComQIPtr<IMediaControl> control(graph);
  OAFilterState s = -1;
  control->Stop();
  control->GetState(0, &s);
  EXPECT_EQ(s, State_Stopped);
  EXPECT_EQ(state->time, 0);
  // The double has no clock, so the end is set by hand before Run.
  state->time = state->duration;
  control->Run();
  control->GetState(0, &s);
  EXPECT_EQ(s, State_Running);
  std::vector<long> events;
  // The end is noticed while messages are dispatched, hence the pumping. The wait stops at the
  // first event or after five seconds, and the unsigned subtraction holds even if the tick count
  // wraps.
  for (DWORD start = GetTickCount(); events.empty() && GetTickCount() - start < 5000;) {
    Pump();
    Sleep(5);
    events = Events(graph);
  }
  EXPECT_EQ(events, (std::vector<long>{EC_COMPLETE}));
  control->GetState(0, &s);
  EXPECT_EQ(s, State_Paused);
  EXPECT_EQ(state->time, state->duration);
}

TEST_F(QuicktimeGraphTest, VolumesAndSteps) {
  struct Volume {
    long attenuation;
    int16_t movie;
  } const volumes[] = {{0, 256}, {-10000, 0}, {-5000, 16}, {-9999, 1}};
  // The values fit a curve that doubles every 1250 steps: 0 gives 2^8 = 256, -5000 gives 2^4 = 16,
  // and -9999 lies just above 2^0 and is cut to 1. The lowest value, -10000, stands apart as
  // silence, 0.
  for (const Volume& v : volumes) {
    SCOPED_TRACE(v.attenuation);
    EXPECT_EQ(QuicktimeVolume(v.attenuation), v.movie);
  }
  // The way back is not exact: full volume reads as -7, which get_Volume returns below after 0 was
  // set.
  EXPECT_EQ(QuicktimeAttenuation(256), -7);
  EXPECT_EQ(QuicktimeAttenuation(0), -10000);

  HRESULT hr = E_FAIL;
  CComPtr<IGraphBuilder> graph = Make(&hr);
  CComQIPtr<IBasicAudio> audio(graph);
  CComQIPtr<IVideoFrameStep> step(graph);
  long volume = 0;
  EXPECT_EQ(audio->put_Volume(0), E_UNEXPECTED);  // no movie yet
  EXPECT_EQ(step->Step(1, nullptr), E_UNEXPECTED);
  EXPECT_EQ(step->CanStep(0, nullptr), S_FALSE);
  ASSERT_EQ(graph->RenderFile(movie.c_str(), nullptr), S_OK);
  // Discards the event from opening the file, so the checks below see those of the steps alone.
  Events(graph);
  EXPECT_EQ(audio->put_Volume(0), S_OK);
  EXPECT_EQ(state->volume, 256);
  EXPECT_EQ(audio->get_Volume(&volume), S_OK);
  EXPECT_EQ(volume, -7);

  EXPECT_EQ(step->CanStep(0, nullptr), S_OK);
  EXPECT_EQ(step->Step(0, nullptr), S_OK);
  EXPECT_TRUE(Events(graph).empty());
  EXPECT_EQ(step->Step(1, graph), E_INVALIDARG);
  state->time = 100;
  EXPECT_EQ(step->Step(3, nullptr), S_OK);
  // Three frames of 20 from 100.
  EXPECT_EQ(state->time, 160);
  // The DWORD 4294967294 is taken as signed, -2, so two frames back from 160 give 120.
  EXPECT_EQ(step->Step(DWORD(-2), nullptr), S_OK);  // backwards
  EXPECT_EQ(state->time, 120);
  // One event for each call to Step, however many frames it covers.
  EXPECT_EQ(Events(graph), (std::vector<long>{EC_STEP_COMPLETE, EC_STEP_COMPLETE}));
  // The next frame would be at 5990 + 20 = 6010, beyond the duration of 6000.
  state->time = 5990;  // a step past the end moves nothing, but completes
  EXPECT_EQ(step->Step(1, nullptr), S_OK);
  EXPECT_EQ(state->time, 5990);
  EXPECT_EQ(Events(graph), (std::vector<long>{EC_STEP_COMPLETE}));
  state->nextTimeError = -50;
  EXPECT_EQ(step->Step(1, nullptr), E_FAIL);
}

TEST_F(QuicktimeGraphTest, PathsAndUrls) {
  HRESULT hr = E_FAIL;
  CComPtr<IGraphBuilder> graph = Make(&hr);
  struct Case {
    std::wstring path;
    HRESULT hr;
    const char* call;  // expected among the calls
  } const cases[] = {
      {L"http://host/a.mov", S_OK, "NewMovieFromDataRef 1 url  http://host/a.mov"},
      {L"://host/a.mov", E_FAIL, "FSMakeFSSpec 0 0 13"},  // a file path: none such
      {L"", E_FAIL, nullptr},
      {L"C:\\" + std::wstring(252, L'a'), E_FAIL, "FSMakeFSSpec 0 0 255"},  // 255: refused before the client
      {L"C:\\" + std::wstring(251, L'a'), E_FAIL, "FSMakeFSSpec 0 0 254"},  // 254: handed over
      {dir.File(L"missing.mov"), E_FAIL, "OpenMovieFile 1"},
  };
  // One graph serves the whole table and the first case opens a movie, so the failures after it
  // also show that the earlier movie is no longer reported.
  for (const Case& c : cases) {
    SCOPED_TRACE(qmtest::Narrow(c.path));
    ClearCalls();
    EXPECT_EQ(graph->RenderFile(c.path.c_str(), nullptr), c.hr);
    const std::string calls = Calls();
    // For this length the table's call must be absent: 3 + 252 characters are refused before
    // FSMakeFSSpec, while 3 + 251 get there.
    if (c.path.size() == 255) {
      EXPECT_EQ(calls.find("FSMakeFSSpec"), std::string::npos) << calls;
    } else if (c.call) {
      EXPECT_NE(calls.find(c.call), std::string::npos) << calls;
    }
    if (FAILED(c.hr)) {
      // Starts at 1, as does d below, so the zeros expected must have been written by the calls,
      // even by the GetDuration that fails.
      long w = 1, h = 1;
      CComQIPtr<IBasicVideo>(graph)->GetVideoSize(&w, &h);
      EXPECT_EQ(w + h, 0);
      LONGLONG d = 1;
      EXPECT_EQ(CComQIPtr<IMediaSeeking>(graph)->GetDuration(&d), E_UNEXPECTED);
      EXPECT_EQ(d, 0);
    }
  }
}

TEST_F(QuicktimeGraphTest, PresenterPathHandsEveryDrawnFrameOver) {
  // Lives on the stack, so the inner block must destroy the graph and the surface pointer before
  // the presenter goes.
  FakePresenter presenter;
  g_presenter = &presenter;
  {
    HRESULT hr = E_FAIL;
    CComPtr<IGraphBuilder> graph = Make(&hr);
    ASSERT_EQ(hr, S_OK);
    HWND frame = GetWindow(parent, GW_CHILD);
    ASSERT_TRUE(frame);
    EXPECT_FALSE(GetWindowLongW(frame, GWL_STYLE) & WS_VISIBLE);
    EXPECT_FALSE(GetWindowLongW(GetWindow(frame, GW_CHILD), GWL_STYLE) & WS_VISIBLE);
    EXPECT_EQ(Calls().find("CreatePortAssociation"), std::string::npos);
    CComPtr<IQTVideoSurface> surface;
    EXPECT_EQ(graph->QueryInterface(__uuidof(IQTVideoSurface), reinterpret_cast<void**>(&surface)), S_OK);
    EXPECT_EQ(surface.p, static_cast<IQTVideoSurface*>(&presenter));

    ASSERT_EQ(graph->RenderFile(movie.c_str(), nullptr), S_OK);
    EXPECT_EQ(Calls().find("NewMovieController"), std::string::npos);
    ASSERT_EQ(presenter.prepared.size(), 1u);
    EXPECT_EQ(presenter.prepared[0].bmWidth, 320);
    EXPECT_EQ(presenter.prepared[0].bmHeight, 240);
    EXPECT_EQ(presenter.prepared[0].bmBitsPixel, 32);
    // A seek draws the new frame and presents it.
    LONGLONG at = 10000000;
    CComQIPtr<IMediaSeeking>(graph)->SetPositions(&at, AM_SEEKING_AbsolutePositioning, nullptr, 0);
    // One second at 600 is time 600, which the double paints into the pixel. It arrives here
    // through MoviesTask, the drawing proc and PresentBitmap.
    EXPECT_EQ(presenter.presented, (std::vector<uint32_t>{0xFF000000u | 600}));
    // The presenter places the video: the destination changes nothing.
    ClearCalls();
    CComQIPtr<IBasicVideo>(graph)->SetDestinationPosition(0, 0, 10, 10);
    EXPECT_EQ(Calls(), "");
    EXPECT_FALSE(GetWindowLongW(frame, GWL_STYLE) & WS_VISIBLE);

    // A movie without a picture gets no bitmap and never reaches the presenter.
    state->box[2] = state->box[0];
    presenter.presented.clear();
    ASSERT_EQ(graph->RenderFile(movie.c_str(), nullptr), S_OK);
    CComQIPtr<IMediaSeeking>(graph)->SetPositions(&at, AM_SEEKING_AbsolutePositioning, nullptr, 0);
    // The one entry is from the first file; opening the second added none.
    EXPECT_EQ(presenter.prepared.size(), 1u);
    EXPECT_TRUE(presenter.presented.empty());
  }
  EXPECT_EQ(presenter.refs, 1u);  // the graph let go of the presenter
}

}  // namespace
