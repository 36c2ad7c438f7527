// The view never waits on a graph for ever: a graph whose renderer keeps a
// streaming thread when the stop comes is left to a worker, a parser that
// never finishes connecting fails the load in time, and a file of two
// streams read by the machine's parser plays to its end, again, stops there,
// is sought there and repeats, and is stepped and sought while it plays or
// stands paused, without the graph losing a thread. Each view
// lives on a thread of its own and is driven with calls that time out, so a
// view that does wait for ever fails its case instead of hanging the program.
#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "player/graph/fg_manager.h"
#include "player/graph/internal_filter_ids.h"
#include "player/graph/internal_filters.h"
#include "player/view/player_shared.h"
#include "presenter_renderer.h"
#include "stuck_filters.h"
#include "support/fixture_checks.h"
#include "support/qmtest.h"
#include "view_test_support.h"

namespace {

using viewtest::Fixture;
using viewtest::Holding;
using viewtest::Stuck;
using viewtest::ViewThread;

// Generous: a loaded two-core machine takes seconds to open a file.
constexpr DWORD kCallBoundMs = 30000;
constexpr DWORD kTestStopBoundMs = 1000;
constexpr DWORD kTestParserBoundMs = 1000;
const CLSID kMachinesGStreamerSplitter = {
    0xF9D8D64E, 0xA144, 0x47DC, {0x8E, 0xE0, 0xF5, 0x34, 0x98, 0x37, 0x2C, 0x29}};

std::mutex g_traceLock;
std::vector<std::wstring> g_trace;

std::vector<std::wstring> TraceLines() {
  std::lock_guard<std::mutex> hold(g_traceLock);
  return g_trace;
}

// Polls `condition` on this thread until it holds or the bound passes.
bool Within(const std::function<bool()>& condition, DWORD boundMs) {
  const ULONGLONG start = GetTickCount64();
  while (!condition()) {
    if (GetTickCount64() - start > boundMs) return false;
    Sleep(20);
  }
  return true;
}

void Command(CVideoView& view, UINT command) { SendMessageW(view.GetHwnd(), WM_COMMAND, command, 0); }

// The frames the view's presenter renderer has shown; 0 without one.
unsigned FramesShown(CVideoView& view) {
  CComPtr<IEnumFilters> filters;
  if (!view.GetGraph() || FAILED(view.GetGraph()->EnumFilters(&filters))) return 0;
  for (CComPtr<IBaseFilter> filter; filters->Next(1, &filter, nullptr) == S_OK; filter.Release()) {
    CLSID clsid{};
    if (SUCCEEDED(filter->GetClassID(&clsid)) && clsid == CLSID_PresenterRenderer)
      return static_cast<CPresenterRenderer*>(static_cast<CBaseFilter*>(filter.p))->FramesShown();
  }
  return 0;
}

// A step of a case: what is done to the view, the graph's state once done
// (-1: at the end of the file), and how many new frames it shows at least.
struct ViewStep {
  const char* what;
  std::function<void(CVideoView&)> action;
  int state;
  unsigned frames = 0;
};

class StopBoundTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    formats.ResetToDefaults();
    SetPlayerMediaFormats(&formats);
    TheSharedPlayerAudio().mute = false;
    TheSharedPlayerAudio().volume = 100;
    {
      std::lock_guard<std::mutex> hold(g_traceLock);
      g_trace.clear();
    }
    previousTrace = SetVideoViewTrace([](const wchar_t* line) {
      std::lock_guard<std::mutex> hold(g_traceLock);
      g_trace.push_back(line);
    });
  }
  void TearDown() override {
    SetVideoViewTrace(previousTrace);
    SetPlayerMediaFormats(nullptr);
    CoUninitialize();
  }
  // The view's load state, or -1 when the view did not answer.
  static int LoadState(ViewThread& v) {
    int state = -1;
    v.Get<int>([](CVideoView& view) { return int(view.GetLoadState()); }, &state, kCallBoundMs);
    return state;
  }
  static int GraphState(ViewThread& v) {
    int state = -2;
    v.Get<int>([](CVideoView& view) { return view.QueryGraphState(); }, &state, kCallBoundMs);
    return state;
  }
  static std::wstring ErrorText(ViewThread& v) {
    std::wstring text = L"(no answer)";
    v.Get<std::wstring>([](CVideoView& view) { return view.LastErrorText; }, &text, kCallBoundMs);
    return text;
  }
  // Opens the file and waits for the pause a shown view posts itself after
  // loading (the calls here are sent, and come before posted messages).
  static bool Open(ViewThread& v, const std::wstring& file) {
    return v.Run([file](CVideoView& view) { view.PlayFile(file); }, kCallBoundMs) &&
           v.WaitFor([](CVideoView& view) { return view.GetLoadState() != CVideoView::Loaded ||
                                                   view.QueryGraphState() == State_Paused; },
                     kCallBoundMs);
  }
  // Opens clip.mov, which the machine's parser reads with its sound: the
  // cases of that parser need a file of two streams.
  static void OpenTwoStreamsOfTheMachinesParser(ViewThread& v) {
    ASSERT_FIXTURE("player/view", "clip.mov");
    ASSERT_TRUE(Open(v, Fixture("clip.mov"))) << "opening did not return";
    ASSERT_EQ(LoadState(v), CVideoView::Loaded) << qmtest::Narrow(ErrorText(v));
    bool machines = false, sound = false;
    ASSERT_TRUE(v.Get<bool>(
        [](CVideoView& view) {
          return viewtest::HasFilter(view.GetGraph(), kMachinesGStreamerSplitter) &&
                 FileReadByMachineParser(view.GetGraph());
        },
        &machines, kCallBoundMs));
    ASSERT_TRUE(v.Get<bool>(
        [](CVideoView& view) { return viewtest::HasFilter(view.GetGraph(), CLSID_DSoundRender); }, &sound,
        kCallBoundMs));
    ASSERT_TRUE(machines) << "clip.mov no longer reaches the machine's parser: the case needs a file that does";
    ASSERT_TRUE(sound) << "the sound stream is not rendered: the case needs two streams";
  }
  static bool AtEnd(ViewThread& v) {
    return v.WaitFor([](CVideoView& view) { return view.GetLoadState() == CVideoView::Loaded && view.pausedAtEnd; },
                     kCallBoundMs);
  }
  // Takes the steps in turn; the media stays loaded throughout.
  static void TakeSteps(ViewThread& v, const std::vector<ViewStep>& steps) {
    for (const ViewStep& step : steps) {
      SCOPED_TRACE(step.what);
      unsigned before = 0;
      ASSERT_TRUE(v.Get<unsigned>(FramesShown, &before, kCallBoundMs));
      ASSERT_TRUE(v.Run(step.action, kCallBoundMs)) << "the view waited for more than " << kCallBoundMs << " ms";
      ASSERT_EQ(LoadState(v), CVideoView::Loaded) << qmtest::Narrow(ErrorText(v));
      if (step.state == -1) {
        ASSERT_TRUE(AtEnd(v));
      } else {
        EXPECT_EQ(GraphState(v), step.state);
      }
      const unsigned wanted = before + step.frames;
      EXPECT_TRUE(v.WaitFor([wanted](CVideoView& view) { return FramesShown(view) >= wanted; }, kCallBoundMs))
          << "the picture did not move on";
    }
  }
  CMediaFormats formats;
  VideoViewTrace previousTrace = nullptr;
};

TEST_F(StopBoundTest, AGraphThatDoesNotStopIsLeftToAWorker) {
  ASSERT_FIXTURE("player/view", "clip.avi");
  Holding().Reset();
  Holding().holdFirstSample = true;
  ScopedInternalFilterOverride source(InternalClsid::AviSource, &viewtest::ConstructHoldingSource);
  const DWORD previousBound = SetVideoViewStopBound(kTestStopBoundMs);
  const std::wstring file = Fixture("clip.avi");
  {
    ViewThread v;
    ASSERT_TRUE(v.Started());
    ASSERT_TRUE(v.Run([file](CVideoView& view) { view.PlayFile(file); }, kCallBoundMs)) << "opening did not return";
    ASSERT_EQ(LoadState(v), CVideoView::Loaded) << qmtest::Narrow(ErrorText(v));
    // The load's own pause sends the first sample, which the renderer keeps.
    ASSERT_EQ(WaitForSingleObject(Holding().inReceive, kCallBoundMs), WAIT_OBJECT_0) << "no sample was held";

    const ULONGLONG before = GetTickCount64();
    ASSERT_TRUE(v.Run([](CVideoView& view) { Command(view, kCmdStop); }, kCallBoundMs))
        << "the stop waited on the graph for more than " << kCallBoundMs << " ms";
    EXPECT_LT(GetTickCount64() - before, kTestStopBoundMs + 10000u);
    EXPECT_EQ(LoadState(v), CVideoView::Closed);
    EXPECT_EQ(ErrorText(v), L"Playback did not stop");
    std::vector<std::wstring> trace = TraceLines();
    ASSERT_EQ(trace.size(), 1u);
    EXPECT_NE(trace[0].find(L"did not stop within 1000 ms"), std::wstring::npos) << qmtest::Narrow(trace[0]);

    // The view goes on: a play opens the file again and plays it to its end
    // (the renderer now takes every sample); at the end a play plays it
    // again, and a stop there stops it.
    ASSERT_TRUE(v.Run([](CVideoView& view) { Command(view, kCmdPlay); }, kCallBoundMs));
    ASSERT_TRUE(AtEnd(v)) << "the opened-again file did not play to its end";
    ASSERT_TRUE(v.Run([](CVideoView& view) { Command(view, kCmdPlay); }, kCallBoundMs));
    ASSERT_TRUE(AtEnd(v)) << "the file did not play again to its end";
    ASSERT_TRUE(v.Run([](CVideoView& view) { Command(view, kCmdStop); }, kCallBoundMs));
    EXPECT_EQ(GraphState(v), State_Stopped);
    ASSERT_TRUE(v.Run([](CVideoView& view) { view.CloseCurrentMedia(); }, kCallBoundMs));
    EXPECT_EQ(TraceLines().size(), 1u) << "only the held graph was left behind";
  }
  // Once its renderer lets the thread go, the graph left behind is let go too.
  SetEvent(Holding().release);
  EXPECT_TRUE(Within([] { return Holding().alive == 0; }, kCallBoundMs))
      << Holding().alive << " holding filters still alive";
  SetVideoViewStopBound(previousBound);
}

TEST_F(StopBoundTest, AParserThatNeverConnectsFailsTheLoadInTime) {
  ASSERT_FIXTURE("player/view", "clip.avi");
  Stuck().Reset();
  const DWORD previousBound = CFGManager::SetParserConnectBound(kTestParserBoundMs);
  qmtest::TempDir dir;
  const std::wstring file = dir.File(L"unknown.qmstuck");
  qmtest::WriteFileBytes(file, "not a media file at all");
  {
    ViewThread v;
    ASSERT_TRUE(v.Started());
    // Registered in the view thread's apartment, where its graphs look for it.
    auto registration = std::make_shared<std::unique_ptr<viewtest::StuckParserRegistration>>();
    bool registered = false;
    ASSERT_TRUE(v.Get<bool>(
        [registration](CVideoView&) {
          *registration = std::make_unique<viewtest::StuckParserRegistration>();
          return (*registration)->ok();
        },
        &registered, kCallBoundMs));
    ASSERT_TRUE(registered);

    const ULONGLONG before = GetTickCount64();
    ASSERT_TRUE(v.Run([file](CVideoView& view) { view.PlayFile(file); }, kCallBoundMs))
        << "opening waited on the parser for more than " << kCallBoundMs << " ms";
    EXPECT_LT(GetTickCount64() - before, kTestParserBoundMs + 10000u);
    EXPECT_EQ(WaitForSingleObject(Stuck().inConnect, 0), WAIT_OBJECT_0) << "the stuck parser was not tried";
    EXPECT_EQ(LoadState(v), CVideoView::Closed);
    EXPECT_EQ(ErrorText(v), L"Opening timed out");

    // The view goes on with the next file.
    ASSERT_TRUE(v.Run([registration](CVideoView&) { registration->reset(); }, kCallBoundMs));
    const std::wstring next = Fixture("clip.avi");
    ASSERT_TRUE(Open(v, next));
    EXPECT_EQ(LoadState(v), CVideoView::Loaded) << qmtest::Narrow(ErrorText(v));
  }
  // Once the parser returns, the graph it held is let go.
  SetEvent(Stuck().release);
  EXPECT_TRUE(Within([] { return Stuck().alive == 0; }, kCallBoundMs)) << "the stuck parser was never released";
  CFGManager::SetParserConnectBound(previousBound);
}

// Wine's GStreamer parser reads the Motion JPEG and PCM file: sought where
// its two streaming threads wait, it wakes only one of them, and a stop
// then waits for the other for ever; the view stops before it seeks.
TEST_F(StopBoundTest, EndOfStreamWithTheMachinesParser) {
  ViewThread v;
  ASSERT_TRUE(v.Started());
  ASSERT_NO_FATAL_FAILURE(OpenTwoStreamsOfTheMachinesParser(v));
  ASSERT_NO_FATAL_FAILURE(TakeSteps(
      v, {
             {"played to the end", [](CVideoView& view) { Command(view, kCmdPlay); }, -1},
             {"played again at the end", [](CVideoView& view) { Command(view, kCmdPlay); }, -1},
             {"stopped at the end", [](CVideoView& view) { Command(view, kCmdStop); }, State_Stopped},
             {"played to the end", [](CVideoView& view) { Command(view, kCmdPlay); }, -1},
             {"sought at the end", [](CVideoView& view) { view.SeekTo(10000000); }, State_Paused},
             {"played on from there", [](CVideoView& view) { Command(view, kCmdPlay); }, -1},
         }));
  // Repeating: at the end the file goes back to its start and plays on.
  ASSERT_TRUE(v.Run([](CVideoView& view) {
    view.repeat = true;
    Command(view, kCmdPlay);
  }, kCallBoundMs));
  auto position = [](CVideoView& view) {
    LONGLONG at = -1;
    if (view.mediaSeeking) view.mediaSeeking->GetCurrentPosition(&at);
    return at;
  };
  EXPECT_TRUE(v.WaitFor([position](CVideoView& view) { return position(view) >= 15000000; }, kCallBoundMs));
  // The view answers calls sent to it while it waits for the stop: running
  // again near the start is after the repeat.
  EXPECT_TRUE(v.WaitFor(
      [position](CVideoView& view) { return view.QueryGraphState() == State_Running && position(view) < 10000000; },
      kCallBoundMs))
      << "the file did not start again";
  ASSERT_TRUE(v.Run([](CVideoView& view) { Command(view, kCmdStop); }, kCallBoundMs));
  EXPECT_EQ(GraphState(v), State_Stopped);
  ASSERT_TRUE(v.Run([](CVideoView& view) { view.CloseCurrentMedia(); }, kCallBoundMs));
  std::vector<std::wstring> trace = TraceLines();
  EXPECT_TRUE(trace.empty()) << "a graph was left behind: " << qmtest::Narrow(trace.front());
}

// Stepped while paused, played, sought while it plays and while paused,
// played to its end, stopped there and played again: every step shows a
// frame of its own (the picture moves on), and no stop waits on the graph.
// Sought where its streams flowed, the parser left one of its threads
// waiting every time (and now and then the video's, whose picture then
// stood still); the view seeks it stopped.
TEST_F(StopBoundTest, StepsAndSeeksWithTheMachinesParser) {
  ViewThread v;
  ASSERT_TRUE(v.Started());
  ASSERT_NO_FATAL_FAILURE(OpenTwoStreamsOfTheMachinesParser(v));
  ASSERT_NO_FATAL_FAILURE(TakeSteps(
      v, {
             {"paused", [](CVideoView& view) { Command(view, kCmdPause); }, State_Paused},
             {"stepped", [](CVideoView& view) { Command(view, kCmdFrameStep); }, State_Paused, 1},
             {"stepped again", [](CVideoView& view) { Command(view, kCmdFrameStep); }, State_Paused, 1},
             {"played on", [](CVideoView& view) { Command(view, kCmdPlay); }, State_Running, 3},
             {"sought while playing", [](CVideoView& view) { view.SeekTo(2000000); }, State_Running, 3},
             {"paused again", [](CVideoView& view) { Command(view, kCmdPause); }, State_Paused},
             {"sought while paused", [](CVideoView& view) { view.SeekTo(10000000); }, State_Paused, 1},
             {"played to the end", [](CVideoView& view) { Command(view, kCmdPlay); }, -1, 3},
             {"stopped at the end", [](CVideoView& view) { Command(view, kCmdStop); }, State_Stopped},
             {"played again", [](CVideoView& view) { Command(view, kCmdPlay); }, State_Running, 3},
         }));
  ASSERT_TRUE(v.Run([](CVideoView& view) { Command(view, kCmdStop); }, kCallBoundMs));
  EXPECT_EQ(LoadState(v), CVideoView::Loaded) << qmtest::Narrow(ErrorText(v));
  ASSERT_TRUE(v.Run([](CVideoView& view) { view.CloseCurrentMedia(); }, kCallBoundMs));
  std::vector<std::wstring> trace = TraceLines();
  EXPECT_TRUE(trace.empty()) << "a graph was left behind: " << qmtest::Narrow(trace.front());
}

}  // namespace
