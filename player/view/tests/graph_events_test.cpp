// Graph events: the end of a stream with and without repeat, size changes,
// the outside engines' events (also malformed ones), several events drained
// by one message, on substitute graphs and on Wine's own graph; disc
// domains, time, menus under the pointer, seeks, rates and errors with the
// test navigator.
#include <gtest/gtest.h>
#include <dvdevcod.h>
#include <evcode.h>

#include <cstring>

#include "media_helpers.h"
#include "player/view/player_shared.h"
#include "support/fixture_checks.h"
#include "support/qmtest.h"
#include "test_navigator_host.h"
#include "view_test_support.h"

namespace {

using viewtest::Fixture;
using viewtest::Pump;
using viewtest::PumpUntil;
using viewtest::TestGraph;
using viewtest::ViewWindow;

// Feeds a CVideoView the events a graph would raise and checks its state, error text, slider and
// subtitle clock afterwards. With substitute graphs the tests post through PostGraphEvent and read
// the outcome from record, which TestGraph reaches by a static pointer. The disc tests derive from
// this fixture, notify through the graph's IMediaEventSink and read the navigator's log. Events
// reach the view through window messages, so messages have to be pumped or sent between raising an
// event and checking its effect.
class GraphEventsTest : public testing::Test {
 protected:
  void SetUp() override {
    // S_FALSE, meaning COM was already up on this thread, passes too and needs the same
    // CoUninitialize in TearDown.
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    formats.ResetToDefaults();
    SetPlayerMediaFormats(&formats);
    // Script, record pointer and shared audio outlive a single test, so they are set afresh here;
    // otherwise one test's settings would show up in the next.
    TestGraph::script = TestGraph::Script();
    TestGraph::record = &record;
    TheSharedPlayerAudio().mute = false;
    TheSharedPlayerAudio().volume = 100;
  }
  void TearDown() override {
    // Both pointers lead to members of this fixture and must be taken back before it is destroyed.
    TestGraph::record = nullptr;
    SetPlayerMediaFormats(nullptr);
    CoUninitialize();
  }
  // One byte is written, which is no media at all. The extension matters: the default table gives
  // .rm to EngineRealMedia.
  std::wstring File(const wchar_t* name) {
    std::wstring path = dir.File(name);
    qmtest::WriteFileBytes(path, "x");
    return path;
  }
  // The outer cast goes down from the interface to the class without a runtime check, so this is
  // for substitute graphs; Wine's own graph is no CBaseGraph.
  static CBaseGraph* Graph(CVideoView& view) {
    return static_cast<CBaseGraph*>(static_cast<IGraphBuilder2*>(view.GetGraph()));
  }
  // Packs a string as an event parameter: a CoTaskMemAlloc copy with its terminator, or 0 for
  // null. The copy goes out with the event and is not freed here.
  static LONG_PTR Text(const char* text) {
    if (!text) return 0;
    auto* copy = static_cast<char*>(CoTaskMemAlloc(strlen(text) + 1));
    strcpy(copy, text);
    return reinterpret_cast<LONG_PTR>(copy);
  }
  CMediaFormats formats;
  // Works both ways: a test presets state and position as if the graph had got there, then reads
  // what the view's commands made of them.
  TestGraph::Record record;
  qmtest::TempDir dir;
};

TEST_F(GraphEventsTest, EndOfStreamRepeatsOrPauses) {
  TestGraph::Installed installed;
  struct Case {
    const char* what;
    bool repeat;
    int stateAtEnd;
    int stateAfter;
    bool rewound;
    bool pausedAtEnd;
  };
  const Case cases[] = {
      {"repeat, running: on from 0 without a command", true, State_Running, State_Running, true, false},
      {"repeat, paused: from 0 and played", true, State_Paused, State_Running, true, false},
      {"repeat, stopped: played", true, State_Stopped, State_Running, false, false},
      {"no repeat: paused at the end", false, State_Running, State_Paused, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ViewWindow w;
    w.view.PlayFile(File(L"clip.rm"));
    ASSERT_EQ(w.view.GetLoadState(), CVideoView::Loaded);
    Pump(30);
    w.view.repeat = c.repeat;
    record.state = c.stateAtEnd;
    // Any nonzero mark would do: a rewind turns it into 0, while 777 still standing shows that no
    // seek took place.
    record.position = 777;
    Graph(w.view)->PostGraphEvent(EC_COMPLETE, 0, 0);
    Pump(30);
    EXPECT_EQ(record.state, c.stateAfter);
    EXPECT_EQ(record.position, c.rewound ? 0 : 777);
    EXPECT_EQ(w.view.pausedAtEnd, c.pausedAtEnd);
    if (c.pausedAtEnd) {
      // The next play starts the item again from the beginning.
      SendMessageW(w.view.GetHwnd(), WM_COMMAND, kCmdPlay, 0);
      EXPECT_EQ(record.position, 0);
      EXPECT_EQ(record.state, State_Running);
      EXPECT_FALSE(w.view.pausedAtEnd);
    }
  }
}

TEST_F(GraphEventsTest, SizeChangesAndOutsideEngineEvents) {
  TestGraph::Installed installed;
  {
    ViewWindow w;
    w.view.PlayFile(File(L"clip.rm"));
    ASSERT_EQ(w.view.GetLoadState(), CVideoView::Loaded);
    // The width is in the low word and the height in the high word, so the second event below has
    // width 0 with a height of 480.
    Graph(w.view)->PostGraphEvent(EC_VIDEO_SIZE_CHANGED, MAKELONG(640, 480), 0);
    Pump(30);
    EXPECT_FALSE(w.view.noVideo);
    Graph(w.view)->PostGraphEvent(EC_VIDEO_SIZE_CHANGED, MAKELONG(0, 480), 0);
    Pump(30);
    EXPECT_TRUE(w.view.noVideo) << "width 0: no video";
    EXPECT_TRUE(IsRectEmpty(&w.view.videoRect));
    // The channel count is only taken note of.
    Graph(w.view)->PostGraphEvent(0x8001, 2, 0);
    Pump(30);
    EXPECT_EQ(w.view.GetLoadState(), CVideoView::Loaded);
  }
  struct Case {
    const char* what;
    const char* text;
    const wchar_t* error;
  };
  const Case cases[] = {
      {"an error with its text", "Engine lost its stream", L"Engine lost its stream"},
      {"an empty text", "", L"Unspecified graph error"},
      {"no text at all", nullptr, L"Unspecified graph error"},
      {"bytes above 127 kept as they are", "caf\xE9", L"caf\xE9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ViewWindow w;
    w.view.PlayFile(File(L"clip.rm"));
    ASSERT_EQ(w.view.GetLoadState(), CVideoView::Loaded);
    // The event takes the copy made by Text, so the literal in the table is never handed out.
    Graph(w.view)->PostGraphEvent(0x8002, Text(c.text), 0);
    Pump(30);
    EXPECT_EQ(w.view.GetLoadState(), CVideoView::Closed);
    // Each byte becomes the wide character of the same value, so 0xE9 arrives as L'\xE9' without a
    // code page being applied. A missing text and an empty one end in the same default.
    EXPECT_EQ(w.view.LastErrorText, c.error);
    // Closing on the error has also destroyed the graph, not just stopped it.
    EXPECT_FALSE(record.alive);
    CPlaylistItem entry;
    ASSERT_TRUE(w.view.CopyCurrentEntry(entry));
    // The playlist entry outlives the close and carries the mark of the failure.
    EXPECT_TRUE(entry.invalid);
    // Messages that arrive after the close drain nothing.
    SendMessageW(w.view.GetHwnd(), GraphNotifyMessage(), 0, 0);
  }
}

TEST_F(GraphEventsTest, OneMessageDrainsEveryQueuedEvent) {
  TestGraph::Installed installed;
  ViewWindow w;
  w.view.PlayFile(File(L"clip.rm"));
  ASSERT_EQ(w.view.GetLoadState(), CVideoView::Loaded);
  Pump(30);
  // Set to running so that the pause made by EC_COMPLETE shows up as a change.
  record.state = State_Running;
  CBaseGraph* graph = Graph(w.view);
  graph->PostGraphEvent(0x8001, 6, 0);
  graph->PostGraphEvent(EC_VIDEO_SIZE_CHANGED, MAKELONG(64, 48), 0);
  graph->PostGraphEvent(EC_COMPLETE, 0, 0);
  // Handled before the posted messages are: the first takes all three.
  EXPECT_EQ(SendMessageW(w.view.GetHwnd(), GraphNotifyMessage(), 0, 0), S_OK);
  EXPECT_FALSE(w.view.noVideo);
  EXPECT_TRUE(w.view.pausedAtEnd);
  EXPECT_EQ(record.state, State_Paused);
  long code = 0;
  LONG_PTR p1 = 0, p2 = 0;
  // A timeout of 0 returns at once, so a failure here means that the queue is empty.
  EXPECT_TRUE(FAILED(w.view.mediaEvent->GetEvent(&code, &p1, &p2, 0)));
  Pump(30);  // the three posted messages find the queue empty
  EXPECT_EQ(w.view.GetLoadState(), CVideoView::Loaded);
}

TEST_F(GraphEventsTest, WineGraphEndsTheFileAndIgnoresForeignCodes) {
  // Pictures only (see the bar's layout test on sound renderers).
  ASSERT_FIXTURE("player/view", "clip.mp4");
  ViewWindow w;
  w.view.PlayFile(Fixture("clip.mp4"));
  ASSERT_EQ(w.view.GetLoadState(), CVideoView::Loaded);
  Pump(50);
  // An outside engine's error code from a DirectShow graph is not one.
  CComQIPtr<IMediaEventSink> sink(w.view.GetGraph());
  ASSERT_TRUE(sink);
  // With a substitute graph this code closes the view; here the view has to stay loaded.
  sink->Notify(0x8002, 0, 0);
  Pump(50);
  EXPECT_EQ(w.view.GetLoadState(), CVideoView::Loaded);
  // Played to its end (2 s) without repeat: paused there.
  SendMessageW(w.view.GetHwnd(), WM_COMMAND, kCmdPlay, 0);
  // Pumps messages until the flag is set or 30000 ms have passed, so the usual run takes little
  // more than the clip itself.
  EXPECT_TRUE(PumpUntil([&] { return w.view.pausedAtEnd; }, 30000)) << "the 2 s file did not end within 30 s";
  EXPECT_EQ(w.view.QueryGraphState(), State_Paused);
}

// The disc side, on the test navigator registered in this prefix.
class DvdEventsTest : public GraphEventsTest {
 protected:
  // One host serves the whole suite. gtest calls this before the first SetUp, hence before the
  // fixture starts COM; the tests begin by asking ok().
  static void SetUpTestSuite() { navigator_ = new TestNavigatorHost(QM_GRAPH_TEST_DLLS); }
  static void TearDownTestSuite() {
    delete navigator_;
    navigator_ = nullptr;
  }
  // A loaded disc view; flags as the navigator takes them.
  void Open(ViewWindow& w, int flags) {
    // Setup comes before PlayDvd so that the navigator has its folder and flags when the view
    // opens the disc.
    navigator_->Setup(L"", L"F:\\VIDEO_TS", flags);
    w.view.PlayDvd(L"F:\\");
    // A failed ASSERT leaves this helper alone; the calling test goes on to its own checks.
    ASSERT_EQ(w.view.GetLoadState(), CVideoView::Loaded) << qmtest::Narrow(w.view.LastErrorText);
    Pump(30);
  }
  // Raises the event on the graph itself, the way a filter does, then pumps for 40 ms so that
  // callers can check the view right after it.
  static void Notify(CVideoView& view, long code, LONG_PTR p1, LONG_PTR p2 = 0) {
    CComQIPtr<IMediaEventSink> sink(view.GetGraph());
    ASSERT_TRUE(sink);
    sink->Notify(code, p1, p2);
    Pump(40);
  }
  // Setup runs again after the log is read, and it takes flags_. That has to match the flags given
  // to Open, or the navigator would go on with different ones.
  static std::wstring TakeLog() {
    std::wstring log = navigator_->Log();
    navigator_->Setup(L"", L"F:\\VIDEO_TS", flags_);
    return log;
  }
  static TestNavigatorHost* navigator_;
  static int flags_;
};
TestNavigatorHost* DvdEventsTest::navigator_ = nullptr;
int DvdEventsTest::flags_ = 0;

TEST_F(DvdEventsTest, OpenDomainsSeeksAndRates) {
  ASSERT_TRUE(navigator_->ok());
  ViewWindow w;
  Open(w, 8);
  EXPECT_EQ(w.view.playbackMode, CVideoView::Dvd);
  // The view stays in the stop domain until the navigator reports another, which is why the seek
  // below has no effect at first.
  EXPECT_EQ(w.view.dvdDomain, DVD_DOMAIN_Stop);
  EXPECT_NE(navigator_->Log().find(L"clock\n"), std::wstring::npos) << "the subtitle clock handed over";
  EXPECT_NE(w.view.subtitleClock, nullptr);

  // A seek outside the title domain does nothing but clear paused-at-end.
  w.view.pausedAtEnd = true;
  w.view.SeekTo(10 * 10000000LL);
  EXPECT_FALSE(w.view.pausedAtEnd);
  EXPECT_EQ(navigator_->Log().find(L"at "), std::wstring::npos);
  Notify(w.view, EC_DVD_DOMAIN_CHANGE, DVD_DOMAIN_Title);
  EXPECT_EQ(w.view.dvdDomain, DVD_DOMAIN_Title);
  // SeekTo counts in units of 100 ns: 10 * 10000000 is 10 s, logged by the navigator as 0:0:10.
  w.view.SeekTo(10 * 10000000LL);
  EXPECT_NE(navigator_->Log().find(L"at 0:0:10\n"), std::wstring::npos);
  // Rate steps: faster forwards, then below the pause backwards.
  SendMessageW(w.view.GetHwnd(), WM_COMMAND, kCmdRateUp, 0);
  EXPECT_NE(navigator_->Log().find(L"forwards 2.000000\n"), std::wstring::npos);
  // One step up from normal speed is index 1, which asked the navigator for twice the speed.
  EXPECT_EQ(w.view.RateIndex, 1);

  // The teardown lets the clock go.
  w.view.CloseCurrentMedia();
  EXPECT_EQ(w.view.subtitleClock, nullptr);
}

TEST_F(DvdEventsTest, DiscTimeDrivesTheSliderAndTheClock) {
  ASSERT_TRUE(navigator_->ok());
  ViewWindow w;
  Open(w, 8);
  // 0:01:00 and 12 frames; the navigator's title lasts 1:30:00.
  const DVD_HMSF_TIMECODE now = {0, 1, 0, 12};
  // Starts at 0 because the timecode fills just 4 bytes of what may be 8. Hours, minutes, seconds
  // and frames follow from the lowest byte, giving 0x0C000100 here.
  LONG_PTR packed = 0;
  std::memcpy(&packed, &now, sizeof(now));
  const struct {
    LONG_PTR flags;
    // The frame rate the view should derive from the flags. Two rate bits at once, or none, fall
    // back to 25.
    double rate;
  } cases[] = {{DVD_TC_FLAG_25fps, 25}, {DVD_TC_FLAG_30fps, 30}, {DVD_TC_FLAG_DropFrame, 29.97},
               {DVD_TC_FLAG_30fps | DVD_TC_FLAG_DropFrame, 25}, {0, 25}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flags);
    Notify(w.view, EC_DVD_CURRENT_HMSF_TIME, packed, c.flags);
    // At 25 frames per second the 12 frames add 0.48 s to the minute, at 30 they add 0.4 s, so a
    // wrong rate moves the position.
    const LONGLONG expected = HmsfTimecodeToRefTime(now, c.rate);
    // 1:30:00 is 5400 s, in units of 100 ns.
    EXPECT_EQ(w.view.seekSlider.maximum, uint64_t(5400) * 10000000);
    EXPECT_EQ(w.view.seekSlider.position, uint64_t(expected));
    ASSERT_NE(w.view.subtitleClock, nullptr);
    EXPECT_EQ(w.view.subtitleClock->GetTime(), expected);
  }
  // Guards the loop above: if the conversion ignored the rate, those cases would pass whichever
  // rate the view chose.
  EXPECT_NE(HmsfTimecodeToRefTime(now, 25), HmsfTimecodeToRefTime(now, 30));
}

TEST_F(DvdEventsTest, MenusUnderThePointer) {
  ASSERT_TRUE(navigator_->ok());
  struct Case {
    const char* what;
    int flags;
    int domain;
    // Whether the click is left to the view, which then switches between play and pause.
    bool toggles;
  };
  const Case cases[] = {
      {"a button activated in the title", 4, DVD_DOMAIN_Title, false},
      {"no button there, in the title: play/pause", 0, DVD_DOMAIN_Title, true},
      {"no button, in the root menu: used by the disc", 0, DVD_DOMAIN_VideoManagerMenu, false},
      {"no button, in a title set menu: used by the disc", 0, DVD_DOMAIN_VideoTitleSetMenu, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ViewWindow w(false, 320, 240);
    Open(w, c.flags);
    // Has to be set before the first TakeLog, which passes it to Setup again.
    flags_ = c.flags;
    Notify(w.view, EC_DVD_DOMAIN_CHANGE, c.domain);
    // Taken after the domain change and compared later, so the test does not depend on the state
    // the disc was opened in.
    const int before = w.view.QueryGraphState();
    TakeLog();
    HWND view = w.view.GetHwnd();
    SendMessageW(view, WM_MOUSEMOVE, 0, MAKELPARAM(120, 70));
    SendMessageW(view, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(120, 70));
    SendMessageW(view, WM_LBUTTONUP, 0, MAKELPARAM(120, 70));
    std::wstring log = TakeLog();
    // Both calls are expected in every case, even without a button: the navigator is asked first,
    // and its answer and the domain decide about play/pause.
    EXPECT_NE(log.find(L"select 120,70\n"), std::wstring::npos) << qmtest::Narrow(log);
    EXPECT_NE(log.find(L"activate 120,70\n"), std::wstring::npos) << qmtest::Narrow(log);
    EXPECT_EQ(w.view.QueryGraphState() != before, c.toggles);
    EXPECT_EQ(w.view.lastPoint.x, 120);
  }
}

TEST_F(DvdEventsTest, NavigatorErrorsCloseWithTheirTexts) {
  ASSERT_TRUE(navigator_->ok());
  // The region error has no text of its own and shares the one for unexpected errors.
  const struct {
    LONG_PTR error;
    const wchar_t* text;
  } cases[] = {{DVD_ERROR_InvalidDVD1_0Disc, L"DVD: Invalid DVD 1.x Disc"},
               {DVD_ERROR_LowParentalLevel, L"DVD: Low Parental Level"},
               {DVD_ERROR_Unexpected, L"DVD: Unexpected error"},
               {DVD_ERROR_InvalidDiscRegion, L"DVD: Unexpected error"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    ViewWindow w;
    Open(w, 0);
    Notify(w.view, EC_DVD_ERROR, c.error);
    EXPECT_EQ(w.view.GetLoadState(), CVideoView::Closed);
    EXPECT_EQ(w.view.LastErrorText, c.text);
    // The close has also let go of the event interface, so no further events are read from this
    // graph.
    EXPECT_EQ(w.view.mediaEvent, nullptr);
  }
}

}  // namespace
