// Video and audio items in the viewer: the player pane opens the item in
// its view, with the auto play and repeat switches of the settings, and
// gives the switches back when the viewer closes.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "player/view/player_view.h"
#include "support/tone_wav.h"
#include "viewer_test_fixture.h"

namespace {

using namespace viewertest;

TEST_F(ViewerTest, MediaItemsPlayInThePlayerPane) {
  const std::wstring tone = dir.File(L"f tone.wav");
  ASSERT_TRUE(qmtest::WriteFileBytes(tone, qmtest::ToneWav()));
  theApp.Settings().viewerMPAutoPlay = false;
  theApp.Settings().viewerMPRepeat = true;
  CImageFrame* frame = OpenListed(L"e.png");
  ASSERT_NE(nullptr, frame);
  EXPECT_FALSE(frame->playerView.autoPlay);
  EXPECT_TRUE(frame->playerView.repeat);
  SendMessageW(frame->GetHwnd(), WM_COMMAND, ViewerCmd::kNext, 0);
  ASSERT_TRUE(PumpUntil([&] { return frame->playerView.GetLoadState() == CVideoView::Loaded; }))
      << qmtest::Narrow(frame->playerView.LastErrorText);
  EXPECT_EQ(frame->playerView.GetHwnd(), frame->clientPane);
  EXPECT_EQ(tone, frame->playerView.GetCurrentFileName());
  EXPECT_EQ(1u, frame->playerView.playlist.GetCount());
  // The loading thread reports the load before it posts the view its pause
  // (and, with auto play on, its play, which the same pump would run): the
  // state is read once the pause has come.
  PumpUntil([&] { return frame->playerView.QueryGraphState() == State_Paused; });
  EXPECT_EQ(State_Paused, frame->playerView.QueryGraphState()) << "auto play off: left paused";

  // Back to a picture and to the item again: opened anew, one entry.
  SendMessageW(frame->GetHwnd(), WM_COMMAND, ViewerCmd::kPrevious, 0);
  Pump();
  EXPECT_EQ(frame->imageView.GetHwnd(), frame->clientPane);
  SendMessageW(frame->GetHwnd(), WM_COMMAND, ViewerCmd::kNext, 0);
  ASSERT_TRUE(PumpUntil([&] { return frame->playerView.GetLoadState() == CVideoView::Loaded; }));
  EXPECT_EQ(tone, frame->playerView.GetCurrentFileName());
  EXPECT_EQ(1u, frame->playerView.playlist.GetCount());

  // The switches as the user left them go back to the settings.
  SendMessageW(frame->playerView.GetHwnd(), WM_COMMAND, kCmdAutoPlay, 0);
  SendMessageW(frame->playerView.GetHwnd(), WM_COMMAND, kCmdRepeat, 0);
  DestroyWindow(frame->owner->m_hWnd);
  Pump();
  EXPECT_TRUE(theApp.Settings().viewerMPAutoPlay);
  EXPECT_FALSE(theApp.Settings().viewerMPRepeat);
}

}  // namespace
