// Frame capture over real graphs of ffmpeg-made files: the grabbed frame
// against ffmpeg's decode of the same file, the graph's state around the
// grab, the cases that give no frame, and the thumbnailer's walk over a
// video whose first frames are black.
#include <gtest/gtest.h>
#include <tlhelp32.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>

#include "imaging/image.h"
#include "player/view/frame_capture.h"
#include "player/view/player_shared.h"
#include "support/fixture_checks.h"
#include "support/qmtest.h"
#include "view_test_support.h"

namespace {

using viewtest::Fixture;
using viewtest::MachineParsersHidden;
using viewtest::Pump;
using viewtest::ViewWindow;

constexpr int kWidth = 64, kHeight = 48;
constexpr size_t kFrameBytes = kWidth * kHeight * 3;

// ffmpeg's frames of a fixture, top-down BGR24.
std::vector<std::string> ReferenceFrames(const char* name) {
  std::ifstream in(Fixture(name).c_str(), std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> frames;
  for (size_t at = 0; at + kFrameBytes <= all.size(); at += kFrameBytes) frames.push_back(all.substr(at, kFrameBytes));
  return frames;
}

// Mean absolute difference of the colour bytes of an image and a reference frame.
double MeanDifference(const CImage* image, const std::string& frame) {
  const int step = image->bitsPerPixel / 8;
  double sum = 0;
  for (int y = 0; y < kHeight; y++) {
    const uint8_t* row = image->GetScanLine(y, true);
    for (int x = 0; x < kWidth; x++) {
      for (int c = 0; c < 3; c++) {
        sum += std::abs(int(row[x * step + c]) - int(uint8_t(frame[(y * kWidth + x) * 3 + c])));
      }
    }
  }
  return sum / (kWidth * kHeight * 3);
}

// The reference frame closest to the image, and its difference.
std::pair<int, double> ClosestFrame(const CImage* image, const std::vector<std::string>& frames) {
  std::pair<int, double> best{-1, 1e9};
  for (size_t i = 0; i < frames.size(); i++) {
    double d = MeanDifference(image, frames[i]);
    if (d < best.second) best = {int(i), d};
  }
  return best;
}

// Waits for the pause the view posts itself after loading, and for the
// renderer to hold the paused frame.
bool SettlePaused(CVideoView& view) {
  if (!viewtest::PumpUntil([&] { return view.QueryGraphState() == State_Paused; }, 30000)) return false;
  OAFilterState state = -1;
  return view.mediaControl->GetState(30000, &state) == S_OK;
}

struct ImageHolder {
  CImage* image = nullptr;
  ~ImageHolder() {
    if (image) image->Release();
  }
};

class FrameCaptureTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    formats.ResetToDefaults();
    SetPlayerMediaFormats(&formats);
  }
  void TearDown() override {
    SetPlayerMediaFormats(nullptr);
    SetFrameWait(nullptr);
    SetFrameSaver(nullptr);
    CoUninitialize();
  }
  CMediaFormats formats;
};

// The raw 32-bit AVI reaches the windowed renderer in RGB32: the grab is the frame ffmpeg
// decodes, paused at the start and running (the windowed renderer paused for
// the copy and run again).
TEST_F(FrameCaptureTest, GrabbedFramesEqualTheSource) {
  struct Case {
    const char* file;
    int bits;
    double tolerance;
  };
  for (const Case& c : {Case{"clip32.avi", 32, 0.0}}) {
    SCOPED_TRACE(c.file);
    ASSERT_FIXTURE("player/view", c.file);
    const std::string referenceName = std::string(c.file) + ".bgr";
    ASSERT_FIXTURE("player/view", referenceName.c_str());
    std::vector<std::string> frames = ReferenceFrames(referenceName.c_str());
    ASSERT_EQ(frames.size(), 20u);
    ViewWindow w;
    w.view.PlayFile(Fixture(c.file));
    ASSERT_EQ(w.view.GetLoadState(), CVideoView::Loaded);
    ASSERT_TRUE(SettlePaused(w.view));

    ImageHolder paused{GrabFrameImage(w.view)};
    ASSERT_NE(paused.image, nullptr);
    EXPECT_EQ(w.view.QueryGraphState(), State_Paused);
    ASSERT_EQ(paused.image->width, kWidth);
    ASSERT_EQ(paused.image->height, kHeight);
    EXPECT_EQ(paused.image->bitsPerPixel, c.bits);
    // The load runs the graph and pauses it through a posted command: at
    // the first frame, or on a loaded machine any of the next (18 of 20
    // seen), so the grab is checked against every frame.
    std::pair<int, double> still = ClosestFrame(paused.image, frames);
    EXPECT_LE(still.second, c.tolerance) << "closest frame " << still.first;
    if (c.bits == 32) {
      for (int y : {0, kHeight / 2, kHeight - 1}) {
        EXPECT_EQ(paused.image->GetScanLine(y, true)[4 * 7 + 3], 255) << "alpha, row " << y;
      }
    }

    // Played from its start, so that a clip paused late has time left to
    // move on.
    LONGLONG start = 0;
    ASSERT_EQ(w.view.mediaSeeking->SetPositions(&start, AM_SEEKING_AbsolutePositioning, nullptr,
                                                AM_SEEKING_NoPositioning),
              S_OK);
    still.first = 0;
    SendMessageW(w.view.GetHwnd(), WM_COMMAND, kCmdPlay, 0);
    ASSERT_TRUE(viewtest::PumpUntil(
        [&] {
          LONGLONG at = 0;
          w.view.mediaSeeking->GetCurrentPosition(&at);
          // Wine's graph starts the streams 200 ms after a run.
          return at >= 5000000;
        },
        30000))
        << "the clip did not play on";
    ImageHolder running{GrabFrameImage(w.view)};
    ASSERT_NE(running.image, nullptr);
    EXPECT_EQ(w.view.QueryGraphState(), State_Running);
    std::pair<int, double> closest = ClosestFrame(running.image, frames);
    EXPECT_LE(closest.second, c.tolerance) << "closest frame " << closest.first;
    EXPECT_GT(closest.first, still.first) << "a running clip has moved on from its start";
  }
}

// A system renderer fed by a decoder (a view without its own presenter):
// whatever the renderer copies, the grab is a decoded frame or nothing, never
// a cut or misread one. The file is decoded by whichever decoder the graph
// holds: ours agree with ffmpeg, the machine's GStreamer decodes this 4:4:4
// JPEG stream its own way (djpeg sides with ffmpeg), so a frame of either
// decode is whole. The paused clip stands at its first frame, or on a loaded
// machine one of the next few.
TEST_F(FrameCaptureTest, YuvFramesAreWholeOrNone) {
  ASSERT_FIXTURE("player/view", "clip.mp4.bgr");
  ASSERT_FIXTURE("player/view", "clip.mp4.gst.bgr");
  ViewWindow w;
  w.view.ownPresenter = false;
  w.view.PlayFile(Fixture("clip.mp4"));
  ASSERT_EQ(w.view.GetLoadState(), CVideoView::Loaded);
  ASSERT_TRUE(SettlePaused(w.view));
  ImageHolder grabbed{GrabFrameImage(w.view)};
  EXPECT_FALSE(w.view.presenter);
  if (grabbed.image) {
    std::pair<int, double> ffmpeg = ClosestFrame(grabbed.image, ReferenceFrames("clip.mp4.bgr"));
    std::pair<int, double> machine = ClosestFrame(grabbed.image, ReferenceFrames("clip.mp4.gst.bgr"));
    EXPECT_LE(std::min(ffmpeg.second, machine.second), 6.0)
        << "closest frame " << ffmpeg.first << " (ffmpeg's decode, " << ffmpeg.second << "), " << machine.first
        << " (GStreamer's, " << machine.second << ")";
  }
}

TEST_F(FrameCaptureTest, NoFrameWithoutAPicture) {
  ViewWindow nothing;
  EXPECT_EQ(GrabFrameImage(nothing.view), nullptr);
  std::unique_ptr<BYTE[]> dib;
  DWORD size = 7;
  EXPECT_FALSE(ReadCurrentFrameDib(nothing.view, &dib, &size));
  EXPECT_EQ(size, 0u);
  EXPECT_FALSE(ReadCurrentFrameDib(nothing.view, nullptr, &size));

  ViewWindow sound;
  sound.view.PlayFile(Fixture("clip.wav"));
  ASSERT_EQ(sound.view.GetLoadState(), CVideoView::Loaded);
  Pump(100);
  EXPECT_EQ(GrabFrameImage(sound.view), nullptr);

  ViewWindow stopped;
  stopped.view.PlayFile(Fixture("clip.avi"));
  ASSERT_EQ(stopped.view.GetLoadState(), CVideoView::Loaded);
  Pump(100);
  stopped.view.mediaControl->Stop();
  EXPECT_EQ(GrabFrameImage(stopped.view), nullptr);
  EXPECT_EQ(stopped.view.QueryGraphState(), State_Stopped);
}

// Command 522 hands the grabbed frame to the application's saver.
TEST_F(FrameCaptureTest, SaveFrameCommandHandsTheFrameOver) {
  static int saved;
  static int savedBits;
  saved = savedBits = 0;
  SetFrameSaver([](CImage* frame) {
    saved++;
    savedBits = frame->bitsPerPixel;
  });
  ViewWindow w;
  SendMessageW(w.view.GetHwnd(), WM_COMMAND, kCmdSaveFrame, 0);
  EXPECT_EQ(saved, 0) << "nothing loaded, nothing to save";
  w.view.PlayFile(Fixture("clip32.avi"));
  ASSERT_TRUE(SettlePaused(w.view));
  SendMessageW(w.view.GetHwnd(), WM_COMMAND, kCmdSaveFrame, 0);
  EXPECT_EQ(saved, 1);
  EXPECT_EQ(savedBits, 32);
}

// The thumbnailer skips one-colour frames and takes the frame at the
// position it asked for; it waits for each frame through the seam (never a
// fixed sleep) and leaves the view closed and empty.
TEST_F(FrameCaptureTest, ThumbnailsSkipBlackFrames) {
  static int waits;
  static bool settle;
  auto counting = [](IMediaControl* control, DWORD bound) {
    waits++;
    if (!settle) return false;
    // A loaded machine may need longer than the bound for the pause to
    // finish; the case is about how often the thumbnailer asks.
    OAFilterState state;
    HRESULT hr = control->GetState(bound, &state);
    for (int i = 0; i < 60 && hr == VFW_S_STATE_INTERMEDIATE; i++) hr = control->GetState(1000, &state);
    return hr == S_OK;
  };
  struct Case {
    const char* file;
    bool settles;
    int frame;  // the frame taken, -1 none
    int waits;
    bool opens = true;
  };
  const Case cases[] = {
      {"clip32.avi", true, 0, 1},        // the first frame has colours
      {"blackstart.avi", true, 8, 3},    // 0 and 0.4 s black, 0.8 s taken
      {"black.avi", true, -1, 5},
      {"clip.wav", true, -1, 5},         // no picture at any position
      {"text.avi", true, -1, 0, false},  // does not open
      {"blackstart.avi", false, -1, 1},  // a graph that never settles: no more tries
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + (c.settles ? "" : " unsettled"));
    ASSERT_FIXTURE("player/view", c.file);
    // A file that does not open is refused by the player's own filters.
    std::optional<MachineParsersHidden> hidden;
    if (!c.opens) {
      ASSERT_TRUE(hidden.emplace().ok());
    }
    waits = 0;
    settle = c.settles;
    SetFrameWait(counting);
    ViewWindow w(true);
    ImageHolder thumbnail{GrabThumbnailFrame(w.view, Fixture(c.file))};
    EXPECT_EQ(waits, c.waits);
    EXPECT_EQ(w.view.GetLoadState(), CVideoView::Closed);
    EXPECT_EQ(w.view.playlist.GetCount(), 0u);
    EXPECT_EQ(w.view.GetGraph(), nullptr);
    if (c.frame < 0) {
      EXPECT_EQ(thumbnail.image, nullptr);
      continue;
    }
    ASSERT_NE(thumbnail.image, nullptr);
    const std::string reference = std::string(c.file) + ".bgr";
    std::pair<int, double> closest = ClosestFrame(thumbnail.image, ReferenceFrames(reference.c_str()));
    EXPECT_EQ(closest, (std::pair<int, double>{c.frame, 0.0}));
  }
  // A decoder's YUV frames: the thumbnailer's view has the renderer take
  // them in RGB, and skips the black start too. (The decoder converts the
  // full-range JPEG pictures its own way: far from ffmpeg's colours, but far
  // further from black.)
  {
    ASSERT_FIXTURE("player/view", "blackstart.mp4.bgr");
    SetFrameWait(counting);
    settle = true;
    ViewWindow w(true);
    ImageHolder thumbnail{GrabThumbnailFrame(w.view, Fixture("blackstart.mp4"))};
    ASSERT_NE(thumbnail.image, nullptr);
    EXPECT_EQ(thumbnail.image->bitsPerPixel, 32);
    const std::vector<std::string> frames = ReferenceFrames("blackstart.mp4.bgr");
    EXPECT_GT(MeanDifference(thumbnail.image, frames[0]), 60.0) << "not the black first frame";
    EXPECT_GE(ClosestFrame(thumbnail.image, frames).first, 5);
  }
  // The default wait gives the seeked frame too, not the one shown before.
  SetFrameWait(nullptr);
  ViewWindow w(true);
  ImageHolder thumbnail{GrabThumbnailFrame(w.view, Fixture("blackstart.avi"))};
  ASSERT_NE(thumbnail.image, nullptr);
  EXPECT_EQ(ClosestFrame(thumbnail.image, ReferenceFrames("blackstart.avi.bgr")),
            (std::pair<int, double>{8, 0.0}));
}

// Threads of this process that started in module `name` (0 when it is not
// loaded).
int ThreadsStartedIn(const wchar_t* name) {
  const HMODULE module = GetModuleHandleW(name);
  if (!module) return 0;
  using QueryThread = LONG(WINAPI*)(HANDLE, int, void*, ULONG, ULONG*);
  static const auto query = reinterpret_cast<QueryThread>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationThread")));
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  THREADENTRY32 entry = {sizeof(entry)};
  int count = 0;
  for (BOOL ok = Thread32First(snapshot, &entry); ok; ok = Thread32Next(snapshot, &entry)) {
    if (entry.th32OwnerProcessID != GetCurrentProcessId()) continue;
    HANDLE thread = OpenThread(THREAD_QUERY_INFORMATION, FALSE, entry.th32ThreadID);
    void* start = nullptr;
    HMODULE in = nullptr;
    if (thread && query(thread, 9 /* ThreadQuerySetWin32StartAddress */, &start, sizeof(start), nullptr) == 0 &&
        GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           static_cast<LPCWSTR>(start), &in) &&
        in == module) {
      count++;
    }
    if (thread) CloseHandle(thread);
  }
  CloseHandle(snapshot);
  return count;
}

// The thumbnailer's renderer is asked for RGB after the graph is built. Wine's
// VMR-7 reconnected kept its Direct3D device (a wined3d thread and its GL
// context) to the end of the process, whose exit then crashed now and then.
TEST_F(FrameCaptureTest, AThumbnailLeavesNoRendererDeviceBehind) {
  const int before = ThreadsStartedIn(L"wined3d.dll");
  for (const char* file : {"blackstart.mp4", "clip.mp4"}) {
    SCOPED_TRACE(file);
    ASSERT_FIXTURE("player/view", file);
    {
      ViewWindow w(true);
      ImageHolder thumbnail{GrabThumbnailFrame(w.view, Fixture(file))};
      EXPECT_NE(thumbnail.image, nullptr);
    }
    EXPECT_EQ(ThreadsStartedIn(L"wined3d.dll"), before);
  }
}

}  // namespace
