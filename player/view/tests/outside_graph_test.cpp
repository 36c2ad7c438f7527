// The view over substitute graphs whose answers the test sets: engine
// choice by content type, the fallback to the DirectShow builder, a load
// that never ends, frame steps, volume and mute.
#include <gtest/gtest.h>

#include <thread>

#include "player/view/player_shared.h"
#include "seams/seams.h"
#include "support/qmtest.h"
#include "view_test_support.h"

namespace {

using viewtest::MachineParsersHidden;
using viewtest::Pump;
using viewtest::TestGraph;
using viewtest::ViewWindow;

// Every test starts from the same state: default media formats, a fresh script, and shared audio
// unmuted at volume 100. The script says how the test graph answers, and the record keeps what the
// view did to it. Both are reached through statics of TestGraph, so a test sets the script before
// the load that is to follow it.
class OutsideGraphTest : public testing::Test {
 protected:
  void SetUp() override {
    // S_FALSE, for a thread whose COM is already up, passes too and also needs the CoUninitialize
    // in TearDown.
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    formats.ResetToDefaults();
    SetPlayerMediaFormats(&formats);
    // The script is static and outlasts a test, so without this a failure code set by one test
    // would reach the next.
    TestGraph::script = TestGraph::Script();
    TestGraph::record = &record;
    TheSharedPlayerAudio().mute = false;
    TheSharedPlayerAudio().volume = 100;
  }
  void TearDown() override {
    // The record and the formats are members of the fixture. The pointers to them are cleared
    // before it is destroyed, or they would dangle between tests.
    TestGraph::record = nullptr;
    SetPlayerMediaFormats(nullptr);
    CoUninitialize();
  }
  std::wstring File(const wchar_t* name, const std::string& bytes) {
    std::wstring path = dir.File(name);
    qmtest::WriteFileBytes(path, bytes);
    return path;
  }
  CMediaFormats formats;
  TestGraph::Record record;
  qmtest::TempDir dir;
};

// Null when there is no graph or it lacks the interface, so callers check the result before using
// it.
CComQIPtr<IGraphEngine> EngineOf(CVideoView& view) { return CComQIPtr<IGraphEngine>(view.GetGraph()); }

TEST_F(OutsideGraphTest, ContentTypesAndExtensionsChooseTheOutsideGraphs) {
  TestGraph::Installed installed;
  struct Case {
    const wchar_t* name;
    // In the literals below, the space after \xFD ends the hex escape; a hex digit there would be
    // read as part of it.
    const char* bytes;
    GraphEngine engine;
  };
  // The first two cases set RealMedia bytes against another extension. The other three have bytes
  // that say nothing, so the extension decides.
  const Case cases[] = {
      {L"clip.avi", ".ra\xFD rest of it", EngineRealMedia},  // the bytes win over the table's .avi
      {L"song.mp3", ".ra\xFD", EngineRealMedia},
      {L"clip.rm", "anything", EngineRealMedia},
      {L"trailer.mov", "anything", EngineQuickTime},
      {L"list.qtl", "anything", EngineQuickTime},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(qmtest::Narrow(c.name));
    ViewWindow w;
    // The record lives as long as the test, not the loop turn, so the count starts again for each
    // case.
    record.renders = 0;
    EXPECT_TRUE(w.view.PlayFile(File(c.name, c.bytes)));
    ASSERT_EQ(w.view.GetLoadState(), CVideoView::Loaded) << qmtest::Narrow(w.view.LastErrorText);
    EXPECT_EQ(w.view.realMediaGraph, c.engine == EngineRealMedia);
    EXPECT_EQ(w.view.quickTimeGraph, c.engine == EngineQuickTime);
    ASSERT_TRUE(EngineOf(w.view));
    EXPECT_EQ(EngineOf(w.view)->GetEngine(), c.engine);
    EXPECT_EQ(record.renders, 1);
    EXPECT_EQ(record.state, State_Running);  // PlayFile runs the graph
    w.view.CloseCurrentMedia();
    EXPECT_EQ(w.view.GetLoadState(), CVideoView::Closed);
    EXPECT_FALSE(record.alive);  // the view let go of the graph
  }
}

TEST_F(OutsideGraphTest, AnOutsideGraphRendersOnlyTheFirstFile) {
  TestGraph::Installed installed;
  ViewWindow w;
  // Two files go in and one render comes out, yet the load succeeds: the second file is not an
  // error.
  w.view.AppendFiles({File(L"a.rm", "x"), File(L"b.rm", "x")}, false, {});
  w.view.OpenCurrentEntry(0);
  EXPECT_EQ(w.view.GetLoadState(), CVideoView::Loaded);
  EXPECT_EQ(record.renders, 1);
}

TEST_F(OutsideGraphTest, AGraphThatFailsItsConstructionLeavesTheFileToDirectShow) {
  for (bool builtIn : {true, false}) {
    SCOPED_TRACE(builtIn ? "the built-in stand-ins" : "a test graph failing its construction");
    std::unique_ptr<TestGraph::Installed> installed;
    if (!builtIn) installed = std::make_unique<TestGraph::Installed>();
    TestGraph::script.construction = E_FAIL;
    // The builder's own refusal, not Wine's parsers'.
    MachineParsersHidden hidden;
    ASSERT_TRUE(hidden.ok());
    ViewWindow w;
    // RealAudio bytes named .avi: the DirectShow builder cannot render them.
    w.view.PlayFile(File(L"clip.avi", ".ra\xFD not really"));
    EXPECT_EQ(w.view.GetLoadState(), CVideoView::Closed);
    EXPECT_FALSE(w.view.realMediaGraph);
    // The record is not reset between rounds, so zero in the second also covers the first.
    EXPECT_EQ(record.renders, 0);
    EXPECT_FALSE(w.view.LastErrorText.empty());
    // The text is pinned by exclusion: some error must be shown, but the builder's exact wording
    // is left open.
    EXPECT_NE(w.view.LastErrorText, L"Aborted");
    // The DirectShow builder's own text, not the outside graph's.
    EXPECT_NE(w.view.LastErrorText, L"Failed to create the filter graph object");
  }
}

TEST_F(OutsideGraphTest, RenderFailuresGiveTheirTextsAndMarkTheEntry) {
  TestGraph::Installed installed;
  // Three codes have a text of their own; E_UNEXPECTED checks the general one.
  const std::pair<HRESULT, const wchar_t*> cases[] = {
      {VFW_E_UNKNOWN_FILE_TYPE, L"Unknown file type"},
      {VFW_E_CANNOT_CONNECT, L"Cannot connect the filters"},
      {E_ABORT, L"Opening aborted"},
      {E_UNEXPECTED, L"Failed to render the file"},
  };
  for (auto [hr, text] : cases) {
    TestGraph::script.render = hr;
    ViewWindow w;
    // PlayFile returns true even though the load fails, so its result can't stand for success. The
    // load state and the error text tell the outcome.
    EXPECT_TRUE(w.view.PlayFile(File(L"clip.rm", "x")));
    EXPECT_EQ(w.view.GetLoadState(), CVideoView::Closed);
    EXPECT_EQ(w.view.LastErrorText, text);
    CPlaylistItem entry;
    // The failed entry stays in the playlist and is still the current one, which is why it can be
    // copied and its mark read.
    ASSERT_TRUE(w.view.CopyCurrentEntry(entry));
    EXPECT_TRUE(entry.invalid);
    EXPECT_FALSE(record.alive);
  }
}

TEST_F(OutsideGraphTest, ACloseWaitsForAStuckLoadAtMost101Times50Ms) {
  TestGraph::Installed installed;
  TestGraph::script.blockRender = true;
  // Static, so that the hook, a lambda without captures, can reach it. It is zeroed separately
  // because a static is initialised only once, even if the test is repeated.
  static std::atomic<int> sleeps;
  sleeps = 0;
  qm::seams::SleepHook previous = qm::seams::SetSleepHook([](uint32_t ms) {
    EXPECT_EQ(ms, 50u);
    sleeps++;
    // The real sleep is cut to 1 ms. At the requested 50 ms the 101 waits would take 5050 ms.
    Sleep(1);
  });
  {
    ViewWindow w;
    std::wstring path = File(L"stuck.rm", "x");
    // The load blocks inside the render, so it needs a thread of its own, and that thread must set
    // up COM for itself.
    std::thread loader([&] {
      CoInitializeEx(nullptr, COINIT_MULTITHREADED);
      w.view.AppendFiles({path}, false, {});
      w.view.OpenCurrentEntry(0);
      CoUninitialize();
    });
    // The close must find the load inside the render; closing earlier would test another path. On
    // a timeout the loader is released and joined before the return, because destroying a joinable
    // std::thread ends the program.
    if (!viewtest::WaitUntil([&] { return record.inRender.load(); }, 30000)) {
      ADD_FAILURE() << "the load never reached the graph's render";
      SetEvent(record.release);
      loader.join();
      return;
    }
    EXPECT_EQ(w.view.GetLoadState(), CVideoView::Loading);
    w.view.CloseCurrentMedia();
    EXPECT_EQ(sleeps, 101);
    // The close asks the graph to abort at least once per wait, not just once at the start.
    EXPECT_GE(record.aborts, 101);
    EXPECT_EQ(w.view.GetLoadState(), CVideoView::Closed);
    // Released only after the view is seen Closed, which proves that the close gave up by itself
    // and was not helped by the render's end.
    SetEvent(record.release);
    // The loader uses the view and the path by reference, so it must end before they go out of
    // scope.
    loader.join();
    // The abandoned load ends without touching the closed view.
    EXPECT_EQ(w.view.GetLoadState(), CVideoView::Closed);
    EXPECT_FALSE(record.alive);
  }
  qm::seams::SetSleepHook(previous);
}

TEST_F(OutsideGraphTest, ACloseDuringALoadThatHonoursAbortEndsAtOnce) {
  TestGraph::Installed installed;
  TestGraph::script.blockRender = true;
  TestGraph::script.abortEndsRender = true;  // the render then fails with E_ABORT
  static std::atomic<int> sleeps;
  sleeps = 0;
  qm::seams::SleepHook previous = qm::seams::SetSleepHook([](uint32_t) {
    sleeps++;
    // Gives the loader real time to leave the render between two polls; all 101 waits would come
    // to about 505 ms.
    Sleep(5);
  });
  {
    ViewWindow w;
    std::wstring first = File(L"slow.rm", "x"), second = File(L"next.rm", "x");
    // Starts as true, so the false expected below can only come from LoadRequestedMedia.
    std::atomic<bool> loaded{true};
    std::thread loader([&] {
      CoInitializeEx(nullptr, COINIT_MULTITHREADED);
      w.view.AppendFiles({first, second}, true, {});
      w.view.SelectFirstValidEntry();
      // The request is made and loaded by hand, rather than through OpenCurrentEntry, to get at
      // the load's result.
      std::unique_ptr<OpenMediaData> request(w.view.MakeOpenRequest(0));
      loaded = w.view.LoadRequestedMedia(request.get());
      CoUninitialize();
    });
    if (!viewtest::WaitUntil([&] { return record.inRender.load(); }, 30000)) {
      ADD_FAILURE() << "the load never reached the graph's render";
      SetEvent(record.release);
      loader.join();
      return;
    }
    w.view.CloseCurrentMedia();
    loader.join();
    EXPECT_FALSE(loaded);
    // Fewer than 101 sleeps means the close saw the load end and did not run into its limit.
    EXPECT_LT(sleeps, 101);
    EXPECT_EQ(record.renders, 1);  // the close stops the move to the next entry
    EXPECT_EQ(w.view.GetLoadState(), CVideoView::Closed);
    // A load ended by a close leaves no error, whereas a render that fails with E_ABORT by itself
    // gives "Opening aborted".
    EXPECT_TRUE(w.view.LastErrorText.empty());
    EXPECT_FALSE(record.alive);
  }
  qm::seams::SetSleepHook(previous);
}

TEST_F(OutsideGraphTest, FrameStepsMuteTheSoundUntilTheStepEnds) {
  TestGraph::Installed installed;
  TestGraph::script.frameStep = true;
  ViewWindow w;
  w.view.PlayFile(File(L"clip.rm", "x"));
  ASSERT_EQ(w.view.GetLoadState(), CVideoView::Loaded);
  // Differs from the shared volume of 100, so the volume restored later shows that it comes from
  // the slider: 10 gives -5000, while 100 would give 0.
  w.view.volumeSlider.SetPos(10);
  SendMessageW(w.view.GetHwnd(), WM_COMMAND, kCmdFrameStep, 0);
  EXPECT_EQ(record.steps, 1);
  EXPECT_EQ(record.state, State_Paused);
  // DirectShow counts volume in hundredths of a decibel: 0 is full and -10000 is silence.
  EXPECT_EQ(record.volume, -10000);
  EXPECT_TRUE(w.view.stepActive);
  // The graph reports the step's end.
  static_cast<CBaseGraph*>(static_cast<IGraphBuilder2*>(w.view.GetGraph()))
      ->PostGraphEvent(EC_STEP_COMPLETE, 0, 0);
  Pump(50);
  EXPECT_FALSE(w.view.stepActive);
  EXPECT_EQ(record.volume, -5000);

  // A QuickTime graph steps without touching the sound.
  TestGraph::script.engine = EngineQuickTime;
  ViewWindow q;
  q.view.PlayFile(File(L"clip.mov", "x"));
  ASSERT_TRUE(q.view.quickTimeGraph);
  // Outside DirectShow's range of -10000 to 0, so any volume the view set would overwrite it
  // visibly.
  record.volume = 7;
  SendMessageW(q.view.GetHwnd(), WM_COMMAND, kCmdFrameStep, 0);
  // Both views report to the same record, so the count goes on from the first view's step.
  EXPECT_EQ(record.steps, 2);
  EXPECT_EQ(record.volume, 7);
}

TEST_F(OutsideGraphTest, WithoutARendererStepTheViewSeeksOneFrame) {
  TestGraph::Installed installed;
  for (bool frames : {true, false}) {
    TestGraph::script.frameFormat = frames;
    ViewWindow w;
    w.view.PlayFile(File(L"clip.rm", "x"));
    ASSERT_EQ(w.view.GetLoadState(), CVideoView::Loaded);
    EXPECT_FALSE(w.view.frameStep);
    record.position = 41;
    // Cleared after the load, so that only the format changes made by the step are compared.
    record.timeFormats.clear();
    SendMessageW(w.view.GetHwnd(), WM_COMMAND, kCmdFrameStep, 0);
    if (frames) {
      EXPECT_EQ(record.position, 42);
      // The step switches to frames, moves from 41 to 42 and switches back. Left in frames, later
      // positions in media time would be misread.
      EXPECT_EQ(record.timeFormats, (std::vector<GUID>{TIME_FORMAT_FRAME, TIME_FORMAT_MEDIA_TIME}));
      EXPECT_EQ(record.state, State_Paused);
    } else {
      EXPECT_EQ(record.position, 41);  // nothing happens
      EXPECT_TRUE(record.timeFormats.empty());
    }
  }
}

TEST_F(OutsideGraphTest, VolumeStepsAndMute) {
  TestGraph::Installed installed;
  ViewWindow w;
  w.view.PlayFile(File(L"clip.rm", "x"));
  ASSERT_EQ(w.view.GetLoadState(), CVideoView::Loaded);
  EXPECT_EQ(record.volume, 0);  // the shared volume 100
  HWND view = w.view.GetHwnd();
  w.view.volumeSlider.SetPos(5);
  SendMessageW(view, WM_COMMAND, kCmdVolumeDown, 0);
  // A step is 10 and stops at the ends: 5 - 10 gives 0, and the next step up gives 10, not 15.
  EXPECT_EQ(w.view.volumeSlider.position, 0u);
  EXPECT_EQ(record.volume, -10000);
  SendMessageW(view, WM_COMMAND, kCmdVolumeUp, 0);
  EXPECT_EQ(w.view.volumeSlider.position, 10u);
  EXPECT_EQ(record.volume, -5000);
  EXPECT_EQ(TheSharedPlayerAudio().volume, 10);
  // Twelve steps from 10 would reach 130; the slider stops at 100.
  for (int i = 0; i < 12; i++) SendMessageW(view, WM_COMMAND, kCmdVolumeUp, 0);
  EXPECT_EQ(w.view.volumeSlider.position, 100u);

  SendMessageW(view, WM_COMMAND, kCmdMute, 0);
  EXPECT_EQ(record.volume, -10000);
  EXPECT_TRUE(TheSharedPlayerAudio().mute);
  EXPECT_EQ(w.view.buttonImage[7], 44);
  SendMessageW(view, WM_COMMAND, kCmdMute, 0);
  EXPECT_EQ(record.volume, 0);
  EXPECT_FALSE(TheSharedPlayerAudio().mute);
  // A volume step while muted gives the sound back.
  SendMessageW(view, WM_COMMAND, kCmdMute, 0);
  SendMessageW(view, WM_COMMAND, kCmdVolumeDown, 0);
  EXPECT_FALSE(TheSharedPlayerAudio().mute);
  // The step counts from the slider's 100, which muting left alone, and so gives 90.
  EXPECT_EQ(record.volume, VolumeToAttenuation(90));

  // The next view loads muted when the shared flag says so.
  TheSharedPlayerAudio().mute = true;
  ViewWindow next;
  next.view.PlayFile(File(L"next.rm", "x"));
  EXPECT_EQ(record.volume, -10000);
}

TEST_F(OutsideGraphTest, RateStepsAndTheirLimits) {
  TestGraph::Installed installed;
  ViewWindow w;
  w.view.PlayFile(File(L"clip.rm", "x"));
  HWND view = w.view.GetHwnd();
  for (int expected : {1, 2, 3, 4, 5}) {
    SendMessageW(view, WM_COMMAND, kCmdRateUp, 0);
    EXPECT_EQ(w.view.RateIndex, expected);
  }
  // Stop also resets the rate, so the steps down begin at 0 and not at 5.
  SendMessageW(view, WM_COMMAND, kCmdStop, 0);
  EXPECT_EQ(w.view.RateIndex, 0);
  for (int expected : {-1, -2, -3, -4, -5}) {
    SendMessageW(view, WM_COMMAND, kCmdRateDown, 0);
    EXPECT_EQ(w.view.RateIndex, expected);
    // Index -4 is the one step that pauses the graph; -5 runs it again.
    if (expected == -4) EXPECT_EQ(record.state, State_Paused);
    else EXPECT_EQ(record.state, State_Running);
  }
}

TEST_F(OutsideGraphTest, CommandsDoNothingWithoutMedia) {
  ViewWindow w;
  HWND view = w.view.GetHwnd();
  for (UINT command : {kCmdPlay, kCmdPause, kCmdPlayPause, kCmdStop, kCmdFrameStep, kCmdRateDown, kCmdRateUp}) {
    SendMessageW(view, WM_COMMAND, command, 0);
  }
  EXPECT_EQ(w.view.GetLoadState(), CVideoView::Closed);
  EXPECT_EQ(w.view.RateIndex, 0);
  // Auto-play and repeat belong to the view and not to the media, so they switch with nothing
  // open, and their buttons follow.
  SendMessageW(view, WM_COMMAND, kCmdAutoPlay, 0);
  SendMessageW(view, WM_COMMAND, kCmdRepeat, 0);
  EXPECT_TRUE(w.view.autoPlay && w.view.buttons[8].state == CSkinButton::kChecked);
  EXPECT_TRUE(w.view.repeat && w.view.buttons[9].state == CSkinButton::kChecked);
  SendMessageW(view, WM_COMMAND, kCmdRepeat, 0);
  EXPECT_FALSE(w.view.repeat || w.view.buttons[9].state == CSkinButton::kChecked);
  w.view.CloseCurrentMedia();  // nothing open: nothing to do
  EXPECT_EQ(w.view.GetLoadState(), CVideoView::Closed);
}

}  // namespace
