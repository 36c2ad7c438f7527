// Subtitles over the video, as the screen shows them: ffmpeg- and
// mkvmerge-made files with a text, an ASS and a timed-text track, and a
// subtitle file beside a video, each with one white line from 1.5 s to
// 2.5 s over a dark picture. Paused at a moment, the view's video area must
// show the line's pixels in its lower part then, and none before or after;
// the view's commands hide the line and switch between the media's subtitles.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "player/view/player_shared.h"
#include "support/fixture_checks.h"
#include "support/qmtest.h"
#include "support/x_screen.h"
#include "view_test_support.h"

namespace {

using viewtest::Fixture;
using viewtest::ViewWindow;

constexpr LONGLONG kSecond = 10000000;

// Pixels of subtitle text: near white. The picture is dark blue.
int BrightPixels(const std::vector<uint32_t>& pixels) {
  int bright = 0;
  for (uint32_t p : pixels)
    if (((p >> 16) & 0xFF) > 180 && ((p >> 8) & 0xFF) > 180 && (p & 0xFF) > 180) ++bright;
  return bright;
}

// The video area's upper and lower halves on the screen.
struct Halves {
  std::vector<uint32_t> upper, lower;
};
Halves ShownVideo(CVideoView& view) {
  RECT r = view.videoRect;
  POINT origin{r.left, r.top};
  ClientToScreen(view.GetHwnd(), &origin);
  OffsetRect(&r, origin.x - r.left, origin.y - r.top);
  const LONG middle = (r.top + r.bottom) / 2;
  return {qmtest::XScreenPixels({r.left, r.top, r.right, middle}),
          qmtest::XScreenPixels({r.left, middle, r.right, r.bottom})};
}

// The screen shows a present a moment later: looks until the lower half has
// text (or has none), repainting between looks. The halves last seen.
Halves WaitForText(CVideoView& view, bool text) {
  Halves shown;
  for (int tries = 0; tries < 30; ++tries) {
    viewtest::Pump(30);
    shown = ShownVideo(view);
    if (!shown.lower.empty() && (BrightPixels(shown.lower) > 20) == text) break;
    if (view.presenter) view.presenter->Paint(true);
  }
  return shown;
}

// Seeks the paused view and waits for the renderer to hold the new frame.
bool PauseAt(CVideoView& view, LONGLONG time) {
  view.SeekTo(time);
  OAFilterState state = -1;
  if (view.mediaControl->GetState(20000, &state) != S_OK || state != State_Paused) return false;
  LONGLONG at = -1;
  return SUCCEEDED(view.mediaSeeking->GetCurrentPosition(&at)) && at == time;
}

class SubtitlesViewTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    formats.ResetToDefaults();
    SetPlayerMediaFormats(&formats);
  }
  void TearDown() override {
    SetPlayerMediaFormats(nullptr);
    CoUninitialize();
  }
  CMediaFormats formats;
};

TEST_F(SubtitlesViewTest, LineIsShownOverTheVideoAtItsTimeOnly) {
  struct Case {
    const char* file;
    size_t subtitles;  // the MP4 text track has a plain-text companion pin
  };
  for (const Case& c : {Case{"beside.avi", 1}, Case{"subs-srt.mkv", 1}, Case{"subs-ass.mkv", 1},
                        Case{"subs-tx3g.mp4", 2}}) {
    SCOPED_TRACE(c.file);
    ASSERT_FIXTURE("player/view", c.file);
    ViewWindow w(false, 320, 300);
    w.view.PlayFile(Fixture(c.file));
    ASSERT_EQ(w.view.GetLoadState(), CVideoView::Loaded);
    ASSERT_TRUE(viewtest::PumpUntil([&] { return w.view.QueryGraphState() == State_Paused; }, 30000));
    ASSERT_TRUE(w.view.presenter) << "the video goes through the view's presenter";
    EXPECT_EQ(w.view.subtitles.size(), c.subtitles);
    EXPECT_EQ(w.view.GetSubtitleIndex(), 0);
    ASSERT_GT(w.view.videoRect.bottom - w.view.videoRect.top, 100);

    struct Moment {
      LONGLONG time;
      bool text;
    };
    for (const Moment& m : {Moment{kSecond * 8 / 10, false}, Moment{kSecond * 2, true}, Moment{kSecond * 32 / 10, false},
                            Moment{kSecond * 17 / 10, true}}) {
      SCOPED_TRACE(m.time);
      ASSERT_TRUE(PauseAt(w.view, m.time));
      Halves shown = WaitForText(w.view, m.text);
      ASSERT_FALSE(shown.lower.empty()) << "ImageMagick's import read nothing";
      if (m.text) EXPECT_GT(BrightPixels(shown.lower), 20) << "the line is over the lower half";
      else EXPECT_EQ(BrightPixels(shown.lower), 0);
      EXPECT_EQ(BrightPixels(shown.upper), 0) << "nothing over the upper half";
    }

    // Hidden, and shown again, at the line's time.
    SendMessageW(w.view.GetHwnd(), WM_COMMAND, kCmdSubtitleShow, 0);
    EXPECT_FALSE(w.view.SubtitlesShown());
    EXPECT_EQ(BrightPixels(WaitForText(w.view, false).lower), 0);
    SendMessageW(w.view.GetHwnd(), WM_COMMAND, kCmdSubtitleShow, 0);
    EXPECT_GT(BrightPixels(WaitForText(w.view, true).lower), 20);
  }
}

// The MP4 text track's two pins (styled script, plain text) are two of the
// view's subtitles; the next-subtitle command steps through them and round.
TEST_F(SubtitlesViewTest, NextSubtitleCommandStepsThroughTheStreams) {
  ASSERT_FIXTURE("player/view", "subs-tx3g.mp4");
  ViewWindow w(false, 320, 300);
  w.view.PlayFile(Fixture("subs-tx3g.mp4"));
  ASSERT_EQ(w.view.GetLoadState(), CVideoView::Loaded);
  ASSERT_TRUE(viewtest::PumpUntil([&] { return w.view.QueryGraphState() == State_Paused; }, 30000));
  ASSERT_EQ(w.view.subtitles.size(), 2u);
  ASSERT_TRUE(PauseAt(w.view, kSecond * 2));
  for (int expected : {1, 0, 1}) {
    SendMessageW(w.view.GetHwnd(), WM_COMMAND, kCmdSubtitleNext, 0);
    EXPECT_EQ(w.view.GetSubtitleIndex(), expected);
    EXPECT_GT(BrightPixels(WaitForText(w.view, true).lower), 20);
  }
  // After hiding, the next subtitle shows again.
  SendMessageW(w.view.GetHwnd(), WM_COMMAND, kCmdSubtitleShow, 0);
  EXPECT_EQ(BrightPixels(WaitForText(w.view, false).lower), 0);
  SendMessageW(w.view.GetHwnd(), WM_COMMAND, kCmdSubtitleNext, 0);
  EXPECT_TRUE(w.view.SubtitlesShown());
  EXPECT_GT(BrightPixels(WaitForText(w.view, true).lower), 20);
}

// Without a subtitle, a video has none; a file named like it elsewhere, or
// one no reader takes, is not loaded.
TEST_F(SubtitlesViewTest, OnlyReadableFilesOfTheMediasNameAreLoaded) {
  ViewWindow w(false, 320, 300);
  w.view.PlayFile(Fixture("clip32.avi"));
  ASSERT_EQ(w.view.GetLoadState(), CVideoView::Loaded);
  EXPECT_TRUE(w.view.subtitles.empty());
  EXPECT_EQ(w.view.GetSubtitleIndex(), -1);
  EXPECT_FALSE(w.view.LoadSubtitleFile(Fixture("clip.wav")));
  EXPECT_TRUE(w.view.LoadSubtitleFile(Fixture("cue.srt")));
  EXPECT_EQ(w.view.subtitles.size(), 1u);
  SendMessageW(w.view.GetHwnd(), WM_COMMAND, kCmdSubtitleNext, 0);
  EXPECT_EQ(w.view.GetSubtitleIndex(), 0);
}

}  // namespace
