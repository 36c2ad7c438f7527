// The view over real graphs of ffmpeg-made files: what each container
// loads into, transport on a running graph, bad files and playlists, and a
// close that leaves nothing behind.
#include <gtest/gtest.h>
#include <tlhelp32.h>
#include <uuids.h>

#include "dshow/sync.h"
#include "player/graph/fg_manager_player.h"
#include "player/view/player_shared.h"
#include "support/fixture_checks.h"
#include "support/qmtest.h"
#include "view_test_support.h"
#include "presenter_renderer.h"

namespace {

using viewtest::Fixture;
using viewtest::MachineParsersHidden;
using viewtest::HasFilter;
using viewtest::Pump;
using viewtest::PumpUntil;
using viewtest::ViewWindow;

const CLSID kVmr7 = {0xB87BEB7B, 0x8D29, 0x423F, {0xAE, 0x4D, 0x65, 0x82, 0xC1, 0x01, 0x75, 0xAC}};

// Threads of this process that started in the program's own code (the
// filters' worker threads); the system's threads (sound, the media
// framework, thread pools) come and go on their own timers. Finished
// workers kept for the next graph are ended first: they belong to no graph.
int OwnThreadCount() {
  CAMThread::EndParkedWorkers();
  using QueryThread = LONG(WINAPI*)(HANDLE, int, void*, ULONG, ULONG*);
  static const auto query =
      reinterpret_cast<QueryThread>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationThread"));
  const auto* base = reinterpret_cast<const BYTE*>(GetModuleHandleW(nullptr));
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(
      base + reinterpret_cast<const IMAGE_DOS_HEADER*>(base)->e_lfanew);
  const BYTE* end = base + nt->OptionalHeader.SizeOfImage;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  THREADENTRY32 entry = {sizeof(entry)};
  int count = 0;
  for (BOOL ok = Thread32First(snapshot, &entry); ok; ok = Thread32Next(snapshot, &entry)) {
    if (entry.th32OwnerProcessID != GetCurrentProcessId()) continue;
    HANDLE thread = OpenThread(THREAD_QUERY_INFORMATION, FALSE, entry.th32ThreadID);
    void* start = nullptr;
    if (thread && query(thread, 9 /* ThreadQuerySetWin32StartAddress */, &start, sizeof(start), nullptr) == 0 &&
        start >= base && start < end) {
      count++;
    }
    if (thread) CloseHandle(thread);
  }
  CloseHandle(snapshot);
  return count;
}

class VideoViewTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    formats.ResetToDefaults();
    SetPlayerMediaFormats(&formats);
    TheSharedPlayerAudio().mute = false;
    TheSharedPlayerAudio().volume = 100;
  }
  void TearDown() override {
    SetPlayerMediaFormats(nullptr);
    CoUninitialize();
  }
  CMediaFormats formats;
};

TEST_F(VideoViewTest, EachContainerLoadsWithItsRenderers) {
  // A shown view's pictures go to its own presenter's renderer, decoded to
  // RGB. Without it they go to the builder's windowed renderer: under Wine the
  // plain video renderer, elsewhere the VMR-7, which takes no 24-bit RGB, so
  // the raw AVI's pictures go to the plain one there too. The Ogg splitter
  // offers no pin for Theora video: only the Ogg file's Vorbis sound plays.
  const CLSID kVideoRenderer = CLSID_VideoRenderer;
  const CLSID kWindowed = WindowedVideoRendererClass();
  const CLSID kPresenter = CLSID_PresenterRenderer;
  struct Case {
    const char* file;
    const CLSID* system;  // the renderer without the view's presenter; none without video
    bool audio;
    bool machinesParser;  // read by the machine's parser: the Motion JPEG MP4 and the WAV
  };
  const Case cases[] = {
      {"clip.avi", &kVideoRenderer, true, false}, {"clip.mkv", &kWindowed, true, false},
      {"clip.ts", &kWindowed, true, false},       {"clip.mp4", &kWindowed, false, true},
      {"clip.ogg", nullptr, true, false},         {"clip.mp3", nullptr, true, false},
      {"clip.wav", nullptr, true, true},
  };
  for (bool ownPresenter : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.file) + (ownPresenter ? " through the presenter" : " through the system"));
      ASSERT_FIXTURE("player/view", c.file);
      ViewWindow w;
      w.view.ownPresenter = ownPresenter;
      const CLSID* video = c.system && ownPresenter ? &kPresenter : c.system;
      EXPECT_TRUE(w.view.PlayFile(Fixture(c.file)));
      ASSERT_EQ(w.view.GetLoadState(), CVideoView::Loaded) << qmtest::Narrow(w.view.LastErrorText);
      EXPECT_EQ(w.view.playbackMode, CVideoView::File);
      EXPECT_EQ(w.view.GetCurrentFileName(), Fixture(c.file));
      std::string classes;
      for (const CLSID& clsid : viewtest::FilterClasses(w.view.GetGraph())) {
        wchar_t text[40];
        StringFromGUID2(clsid, text, 40);
        classes += qmtest::Narrow(text) + " ";
      }
      SCOPED_TRACE(classes);
      if (video) EXPECT_TRUE(HasFilter(w.view.GetGraph(), *video));
      for (const CLSID& other : {kVmr7, kVideoRenderer, kPresenter}) {
        if (!video || other != *video) EXPECT_FALSE(HasFilter(w.view.GetGraph(), other));
      }
      EXPECT_EQ(bool(w.view.presenter), video == &kPresenter);
      EXPECT_EQ(HasFilter(w.view.GetGraph(), CLSID_DSoundRender), c.audio);
      EXPECT_EQ(FileReadByMachineParser(w.view.GetGraph()), c.machinesParser);
      EXPECT_EQ(w.view.noVideo, !c.system);
      // The plain renderer reports the top-down picture's height negative.
      SIZE size = w.view.ComputeVideoSize();
      EXPECT_EQ(size.cx, c.system ? 64 : 0);
      EXPECT_EQ(abs(size.cy), c.system ? 48 : 0);
      // The posted pause follows PlayFile's run; auto play is off.
      EXPECT_TRUE(PumpUntil([&] { return w.view.QueryGraphState() == State_Paused; }, 30000));
      if (c.system && !w.view.presenter) {
        long owner = 0;
        w.view.videoWindow->get_Owner(reinterpret_cast<OAHWND*>(&owner));
        EXPECT_EQ(reinterpret_cast<HWND>(static_cast<LONG_PTR>(owner)), w.view.GetHwnd());
      }
      // Playing the same path again changes nothing.
      IGraphBuilder2* graph = w.view.GetGraph();
      EXPECT_TRUE(w.view.PlayFile(Fixture(c.file)));
      EXPECT_EQ(w.view.GetGraph(), graph);
    }
  }
}

TEST_F(VideoViewTest, TransportOnARealGraph) {
  ViewWindow w;
  static std::vector<std::pair<UINT_PTR, UINT>> timers;
  timers.clear();
  VideoViewTimerHook previous = SetVideoViewTimerHook([](HWND, UINT_PTR id, UINT period) {
    timers.push_back({id, period});
  });
  w.view.PlayFile(Fixture("clip.avi"));
  ASSERT_EQ(w.view.GetLoadState(), CVideoView::Loaded);
  ASSERT_TRUE(PumpUntil([&] { return w.view.QueryGraphState() == State_Paused; }, 30000));
  HWND view = w.view.GetHwnd();
  auto command = [view](UINT c) { SendMessageW(view, WM_COMMAND, c, 0); };
  command(kCmdPlay);
  EXPECT_EQ(w.view.QueryGraphState(), State_Running);
  EXPECT_EQ(w.view.buttonImage[0], 37);
  command(kCmdPlayPause);
  EXPECT_EQ(w.view.QueryGraphState(), State_Paused);
  command(kCmdPlayPause);
  EXPECT_EQ(w.view.QueryGraphState(), State_Running);
  ASSERT_FALSE(timers.empty());
  EXPECT_EQ(timers.back(), (std::pair<UINT_PTR, UINT>{kTimerText, 500}));

  // Rates up to 16 and down to a pause. Wine's graph takes every rate but
  // reports 1 whatever was set (measured): the view's index tells.
  for (int index : {1, 2, 3, 4}) {
    command(kCmdRateUp);
    EXPECT_EQ(w.view.RateIndex, index);
  }
  command(kCmdStop);
  EXPECT_EQ(w.view.QueryGraphState(), State_Stopped);
  EXPECT_EQ(w.view.RateIndex, 0);
  EXPECT_EQ(timers.back(), (std::pair<UINT_PTR, UINT>{kTimerText, 0}));
  for (int index : {-1, -2, -3}) {
    command(kCmdRateDown);
    EXPECT_EQ(w.view.RateIndex, index);
    EXPECT_EQ(w.view.QueryGraphState(), State_Running);
  }
  command(kCmdRateDown);
  EXPECT_EQ(w.view.RateIndex, -4);
  EXPECT_EQ(w.view.QueryGraphState(), State_Paused);
  command(kCmdRateDown);  // a file plays index -5 forwards at 1/8
  EXPECT_EQ(w.view.RateIndex, -5);
  EXPECT_EQ(w.view.QueryGraphState(), State_Running);

  // A frame step pauses; Wine's graph answers frame stepping (measured).
  printf("frame step %s\n", w.view.frameStep ? "yes" : "no");
  command(kCmdFrameStep);
  EXPECT_EQ(w.view.QueryGraphState(), State_Paused);

  // Seeks, the slider and the position text through the timers.
  command(kCmdPause);
  w.view.SeekTo(-5 * 10000000LL);
  LONGLONG position = -1;
  w.view.mediaSeeking->GetCurrentPosition(&position);
  EXPECT_EQ(position, 0);
  w.view.SeekTo(10000000);
  SendMessageW(view, WM_TIMER, kTimerSlider, 0);
  EXPECT_EQ(w.view.seekSlider.maximum, 20000000u);
  EXPECT_EQ(w.view.seekSlider.position, 10000000u);
  SendMessageW(view, WM_TIMER, kTimerText, 0);
  EXPECT_EQ(w.view.statusText, L"00:01 / 00:02");

  // The slider's own notification seeks a stopped graph after pausing it.
  command(kCmdStop);
  w.view.seekSlider.position = 5000000;
  SendMessageW(view, WM_HSCROLL, SB_THUMBTRACK, kSeekSliderId);
  EXPECT_EQ(w.view.QueryGraphState(), State_Paused);
  w.view.mediaSeeking->GetCurrentPosition(&position);
  EXPECT_EQ(position, 5000000);
  SetVideoViewTimerHook(previous);
}

TEST_F(VideoViewTest, BadFilesEndClosedWithTheirTexts) {
  qmtest::TempDir dir;
  struct Case {
    std::wstring path;
    const wchar_t* text;
  };
  // The files are refused by the player's own filters, not left to Wine's
  // parsers (see MachineParsersHidden). No AVI cut inside its header: the
  // player's splitter refuses it in its own tests.
  MachineParsersHidden hidden;
  ASSERT_TRUE(hidden.ok());
  const Case cases[] = {
      {dir.File(L"missing.avi"), L"File not found"},
      {Fixture("zero.avi"), L"Cannot render the file"},
      {Fixture("text.avi"), L"Cannot render the file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(qmtest::Narrow(c.path));
    ViewWindow w;
    EXPECT_TRUE(w.view.PlayFile(c.path));
    EXPECT_EQ(w.view.GetLoadState(), CVideoView::Closed);
    EXPECT_EQ(w.view.LastErrorText, c.text);
    CPlaylistItem entry;
    ASSERT_TRUE(w.view.CopyCurrentEntry(entry));
    EXPECT_TRUE(entry.invalid);
    EXPECT_EQ(w.view.GetGraph(), nullptr);
  }
  // A closed view ignores OpenEnabled only for the answer, never opens.
  ViewWindow w;
  w.view.OpenEnabled = false;
  EXPECT_FALSE(w.view.PlayFile(Fixture("clip.wav")));
  EXPECT_EQ(w.view.playlist.GetCount(), 0u);
}

TEST_F(VideoViewTest, AFileThatCannotBePlayedShowsNoClockOfTheFileBefore) {
  ViewWindow w;
  w.view.PlayFile(Fixture("clip.avi"));
  ASSERT_TRUE(PumpUntil([&] { return w.view.QueryGraphState() == State_Paused; }, 30000));
  SendMessageW(w.view.GetHwnd(), WM_TIMER, kTimerSlider, 0);
  SendMessageW(w.view.GetHwnd(), WM_TIMER, kTimerText, 0);
  ASSERT_EQ(w.view.statusText, L"00:00 / 00:02");
  // Refused by the player's own filters, not left to Wine's parsers.
  MachineParsersHidden hidden;
  ASSERT_TRUE(hidden.ok());
  w.view.PlayFile(Fixture("text.avi"));
  ASSERT_EQ(w.view.GetLoadState(), CVideoView::Closed);
  EXPECT_EQ(w.view.LastErrorText, L"Cannot render the file");
  EXPECT_EQ(w.view.statusText, L"");
  EXPECT_EQ(w.view.seekSlider.position, 0u);
}

TEST_F(VideoViewTest, PlaylistsMoveOnFromFailingEntries) {
  // The failing entries are refused by the player's own filters.
  MachineParsersHidden hidden;
  ASSERT_TRUE(hidden.ok());
  ViewWindow w;
  // The second fails: the third is opened.
  w.view.AppendFiles({Fixture("clip.wav"), Fixture("text.avi"), L"  " + Fixture("clip.mp3") + L" ", L"  "}, true, {});
  ASSERT_EQ(w.view.playlist.GetCount(), 3u);
  CPlaylist::OptionalPosition second = w.view.playlist.FirstPosition();
  w.view.playlist.StepForward(second);
  w.view.playlist.SetCurrentPosition(second);
  w.view.OpenCurrentEntry(0);
  EXPECT_EQ(w.view.GetLoadState(), CVideoView::Loaded);
  EXPECT_EQ(w.view.GetCurrentFileName(), Fixture("clip.mp3"));
  EXPECT_TRUE(w.view.playlist.GetAt(second.at).invalid);
  w.view.CloseCurrentMedia();

  // Every entry fails: the view stops at an entry already tried, closed.
  ViewWindow all;
  all.view.AppendFiles({Fixture("text.avi"), Fixture("zero.avi"), L"C:\\no\\such.avi"}, true, {});
  all.view.OpenCurrentEntry(0);
  EXPECT_EQ(all.view.GetLoadState(), CVideoView::Closed);
  for (CPlaylist::OptionalPosition p = all.view.playlist.FirstPosition(); p;) {
    EXPECT_TRUE(all.view.playlist.GetAt(p.at).invalid);
    if (p.at == all.view.playlist.LastPosition().at) break;
    all.view.playlist.StepForward(p);
  }
  EXPECT_FALSE(all.view.LastErrorText.empty());
}

TEST_F(VideoViewTest, RequestsForDiscs) {
  ViewWindow w;
  w.view.AppendFiles({L"D:\\VIDEO_TS\\VIDEO_TS.IFO"}, false, {L" sub.srt ", L""});
  w.view.SelectFirstValidEntry();
  std::unique_ptr<OpenMediaData> request(w.view.MakeOpenRequest(5));
  auto* dvd = dynamic_cast<OpenDVDData*>(request.get());
  ASSERT_NE(dvd, nullptr);
  EXPECT_EQ(dvd->path, L"D:\\VIDEO_TS\\VIDEO_TS.IFO");
  EXPECT_EQ(dvd->subtitles, std::vector<std::wstring>{L"sub.srt"});
  // Wine has no working DVD navigator: the disc's render fails and the view closes.
  EXPECT_TRUE(w.view.PlayDvd(L""));
  EXPECT_EQ(w.view.GetLoadState(), CVideoView::Closed);
  EXPECT_FALSE(w.view.LastErrorText.empty());
}

TEST_F(VideoViewTest, CloseLeavesNoFilterThreadOrObjectBehind) {
  const char* const files[] = {"clip.avi", "clip.mkv", "clip.ts", "clip.mp3", "clip.ogg"};
  int playing = 0;  // while a graph runs: its splitter's and pins' threads
  auto playAndClose = [&playing](CVideoView& view, const char* file) {
    view.PlayFile(Fixture(file));
    ASSERT_EQ(view.GetLoadState(), CVideoView::Loaded) << file;
    Pump(150);
    SendMessageW(view.GetHwnd(), WM_COMMAND, kCmdPlay, 0);
    Pump(150);
    playing = std::max(playing, OwnThreadCount());
    view.CloseCurrentMedia();
    EXPECT_EQ(view.GetGraph(), nullptr);
    EXPECT_EQ(view.mediaControl, nullptr);
  };
  // A first round starts what the system keeps for the process (its sound
  // device's thread, its media framework's threads).
  ViewWindow w;
  for (const char* file : files) playAndClose(w.view, file);
  Pump(500);
  const LONG objects = CBaseObject::ObjectsActive();
  const int threads = OwnThreadCount();
  for (int round = 0; round < 2; round++) {
    for (const char* file : files) {
      playAndClose(w.view, file);
      EXPECT_EQ(CBaseObject::ObjectsActive(), objects) << file;
      EXPECT_EQ(OwnThreadCount(), threads) << file;
    }
  }
  EXPECT_GT(playing, threads);  // the count sees the graphs' own threads
}

TEST_F(VideoViewTest, AHeadlessViewShowsNothingAndStaysPaused) {
  ViewWindow w(true);
  w.view.PlayFile(Fixture("clip.avi"));
  ASSERT_EQ(w.view.GetLoadState(), CVideoView::Loaded);
  Pump(100);
  EXPECT_EQ(w.view.QueryGraphState(), State_Running);  // no posted pause
  long visible = -1;
  w.view.videoWindow->get_Visible(&visible);
  EXPECT_EQ(visible, 0);
  w.view.PausePlayback();
  EXPECT_EQ(w.view.QueryGraphState(), State_Paused);
}

}  // namespace
