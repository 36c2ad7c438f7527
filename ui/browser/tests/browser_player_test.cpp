// Video and audio items in the browser: previewing one shows the player
// pane and opens the item in its view, with the auto play and repeat
// switches of the settings, given back when the browser closes.
#include <windows.h>

#include <string>

#include "browser_test_support.h"
#include "player/view/player_view.h"
#include "support/tone_wav.h"
#include "ui/skin/skin_wnd.h"

namespace browsertest {
namespace {

TEST_F(BrowserTest, PreviewedMediaPlaysInThePlayerPane) {
  theApp.Settings().explorerMPAutoPlay = false;
  theApp.Settings().explorerMPRepeat = true;
  const std::wstring tone = dir.File(L"tone.wav");
  ASSERT_TRUE(qmtest::WriteFileBytes(tone, qmtest::ToneWav()));
  ASSERT_NE(nullptr, Open(dir.path().c_str()));
  EXPECT_FALSE(browser->playerView.autoPlay);
  EXPECT_TRUE(browser->playerView.repeat);
  ASSERT_TRUE(PumpUntil([&] { return IndexOf(L"tone.wav") >= 0; }));
  browser->itemsView.SetFocusItem(IndexOf(L"tone.wav"), true, true);
  browser->ActivateItem(&browser->itemsView, IndexOf(L"tone.wav"), false);
  ASSERT_TRUE(PumpUntil([&] { return browser->playerView.GetLoadState() == CVideoView::Loaded; }))
      << qmtest::Narrow(browser->playerView.LastErrorText);
  EXPECT_TRUE(IsWindowVisible(browser->playerView.GetHwnd()));
  EXPECT_EQ(tone, browser->playerView.GetCurrentFileName());
  // The loading thread reports the load before it posts the view its pause
  // (and, with auto play on, its play, which the same pump would run): the
  // state is read once the pause has come.
  PumpUntil([&] { return browser->playerView.QueryGraphState() == State_Paused; });
  EXPECT_EQ(State_Paused, browser->playerView.QueryGraphState()) << "auto play off: left paused";

  SendMessageW(browser->playerView.GetHwnd(), WM_COMMAND, kCmdAutoPlay, 0);
  SendMessageW(browser->playerView.GetHwnd(), WM_COMMAND, kCmdRepeat, 0);
  DestroyWindow(browser->owner->m_hWnd);
  browser = nullptr;
  Pump();
  EXPECT_TRUE(theApp.Settings().explorerMPAutoPlay);
  EXPECT_FALSE(theApp.Settings().explorerMPRepeat);
}

TEST_F(BrowserTest, LeavingPreviewedMediaClosesIt) {
  theApp.Settings().explorerMPAutoPlay = true;
  const std::wstring tone = dir.File(L"tone.wav");
  ASSERT_TRUE(qmtest::WriteFileBytes(tone, qmtest::ToneWav()));
  ASSERT_TRUE(qmtest::WriteFileBytes(dir.File(L"notes.txt"), std::string("not a picture")));
  ASSERT_NE(nullptr, Open(dir.path().c_str()));
  ASSERT_TRUE(PumpUntil([&] { return IndexOf(L"tone.wav") >= 0 && IndexOf(L"notes.txt") >= 0; }));
  browser->itemsView.SetFocusItem(IndexOf(L"tone.wav"), true, true);
  browser->ActivateItem(&browser->itemsView, IndexOf(L"tone.wav"), false);
  ASSERT_TRUE(PumpUntil([&] { return browser->playerView.GetLoadState() == CVideoView::Loaded; }))
      << qmtest::Narrow(browser->playerView.LastErrorText);
  PumpUntil([&] { return browser->playerView.QueryGraphState() == State_Running; });

  browser->itemsView.SetFocusItem(IndexOf(L"notes.txt"), true, true);
  browser->ActivateItem(&browser->itemsView, IndexOf(L"notes.txt"), false);
  EXPECT_FALSE(IsWindowVisible(browser->playerView.GetHwnd()));
  EXPECT_EQ(CVideoView::Closed, browser->playerView.GetLoadState());
  EXPECT_EQ(nullptr, browser->playerView.GetGraph());
  EXPECT_EQ(0u, browser->playerView.playlist.GetCount());
}

}  // namespace
}  // namespace browsertest
