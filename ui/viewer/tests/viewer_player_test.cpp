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

// A double click on the picture follows "ViewerMouseLDblClk": 0 returns to
// the browser and closes the viewer, 1 shows the next item, others do
// nothing. On the player pane it switches to full screen, and in full screen
// it leaves it, whatever the setting.
TEST_F(ViewerTest, DoubleClickFollowsTheSettingAndThePane) {
  const std::wstring tone = dir.File(L"f tone.wav");
  ASSERT_TRUE(qmtest::WriteFileBytes(tone, qmtest::ToneWav()));
  struct Case {
    int setting;
    bool closes;
    const wchar_t* shown;
  } const cases[] = {{0, true, L"a.png"}, {1, false, L"b.jpg"}, {2, false, L"a.png"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting);
    theApp.Settings().viewerMouseLDblClk = c.setting;
    CImageFrame* frame = OpenListed(L"a.png");
    ASSERT_NE(nullptr, frame);
    SendMessageW(frame->imageView.GetHwnd(), WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(50, 50));
    if (c.closes) {
      EXPECT_TRUE(PumpUntil([&] { return theApp.GetViewerCount() == 0; })) << "the viewer stayed open";
      continue;
    }
    PumpUntil([&] { return Shown(frame) == c.shown; });
    EXPECT_EQ(Shown(frame), c.shown);
    EXPECT_EQ(theApp.GetViewerCount(), 1);
    DestroyWindow(frame->owner->m_hWnd);
    Pump();
  }

  theApp.Settings().viewerMouseLDblClk = 0;
  CImageFrame* frame = OpenListed(L"e.png");
  ASSERT_NE(nullptr, frame);
  SendMessageW(frame->GetHwnd(), WM_COMMAND, ViewerCmd::kNext, 0);
  ASSERT_TRUE(PumpUntil([&] { return frame->clientPane == frame->playerView.GetHwnd(); }));
  NMHDR click{frame->playerView.GetHwnd(), UINT_PTR(GetDlgCtrlID(frame->playerView.GetHwnd())), UINT(NM_DBLCLK)};
  SendMessageW(frame->GetHwnd(), WM_NOTIFY, click.idFrom, LPARAM(&click));
  Pump();
  EXPECT_EQ(theApp.GetViewerCount(), 1) << "the player's double click closed the viewer";
  EXPECT_TRUE(frame->owner->IsFullScreen()) << "the player's double click did not go to full screen";
  SendMessageW(frame->GetHwnd(), WM_NOTIFY, click.idFrom, LPARAM(&click));
  Pump();
  EXPECT_FALSE(frame->owner->IsFullScreen());
  EXPECT_EQ(theApp.GetViewerCount(), 1);
}

}  // namespace
