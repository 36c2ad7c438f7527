// Video and audio items in the browser: previewing one shows the player
// pane and opens the item in its view, with the auto play and repeat
// switches of the settings, given back when the browser closes.
#include <windows.h>
#include <dbt.h>

#include <string>

#include "browser_test_support.h"
#include "mapped_drive.h"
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

// Whether the user previews another item or picks another folder in the
// tree, the media left behind closes: hidden, it went on playing.
TEST_F(BrowserTest, LeavingPreviewedMediaClosesIt) {
  theApp.Settings().explorerMPAutoPlay = true;
  const std::wstring tone = dir.File(L"tone.wav");
  ASSERT_TRUE(qmtest::WriteFileBytes(tone, qmtest::ToneWav()));
  ASSERT_TRUE(qmtest::WriteFileBytes(dir.File(L"notes.txt"), std::string("not a picture")));
  qmtest::TempDir other;
  ASSERT_TRUE(qmtest::WriteFileBytes(other.File(L"more.txt"), std::string("another folder")));
  ASSERT_NE(nullptr, Open(dir.path().c_str()));
  for (bool byFolder : {false, true}) {
    SCOPED_TRACE(byFolder ? "another folder" : "another item");
    if (byFolder) browser->OpenLocation(dir.path().c_str());
    ASSERT_TRUE(PumpUntil([&] { return IndexOf(L"tone.wav") >= 0 && IndexOf(L"notes.txt") >= 0; }));
    browser->itemsView.SetFocusItem(IndexOf(L"tone.wav"), true, true);
    browser->ActivateItem(&browser->itemsView, IndexOf(L"tone.wav"), false);
    ASSERT_TRUE(PumpUntil([&] { return browser->playerView.GetLoadState() == CVideoView::Loaded; }))
        << qmtest::Narrow(browser->playerView.LastErrorText);
    PumpUntil([&] { return browser->playerView.QueryGraphState() == State_Running; });

    if (byFolder) {
      browser->OpenLocation(other.path().c_str());
      ASSERT_TRUE(PumpUntil([&] { return browser->itemsView.Lists().FindItem(other.File(L"more.txt").c_str()) >= 0; }));
    } else {
      browser->itemsView.SetFocusItem(IndexOf(L"notes.txt"), true, true);
      browser->ActivateItem(&browser->itemsView, IndexOf(L"notes.txt"), false);
    }
    EXPECT_FALSE(IsWindowVisible(browser->playerView.GetHwnd()));
    EXPECT_EQ(CVideoView::Closed, browser->playerView.GetLoadState());
    EXPECT_EQ(nullptr, browser->playerView.GetGraph());
    EXPECT_EQ(0u, browser->playerView.playlist.GetCount());
  }
}

}  // namespace
TEST_F(BrowserTest, ADvdDrivesRootPlaysInThePlayerPane) {
  MappedDrive drive;
  ASSERT_TRUE(drive.ok());
  // The computer lists only letters of the object namespace; the files are
  // reached through the mapped link.
  const wchar_t device[3] = {drive.Root()[0], L':', 0};
  ASSERT_TRUE(DefineDosDeviceW(DDD_RAW_TARGET_PATH, device, L"\\??\\C:\\"));
  struct Undefine {
    const wchar_t* device;
    ~Undefine() { DefineDosDeviceW(DDD_REMOVE_DEFINITION | DDD_RAW_TARGET_PATH, device, L"\\??\\C:\\"); }
  } undefine{device};
  ASSERT_TRUE(CreateDirectoryW(drive.File(L"VIDEO_TS").c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryW(drive.File(L"films").c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryW(drive.File(L"films\\VIDEO_TS").c_str(), nullptr));
  EXPECT_TRUE(IsDvdRoot(drive.Root().c_str()));
  EXPECT_FALSE(IsDvdRoot(drive.File(L"films").c_str())) << "only a drive's root is a DVD";
  EXPECT_FALSE(IsDvdRoot(dir.path().c_str()));
  ASSERT_NE(nullptr, Open(dir.path().c_str()));
  ASSERT_EQ(-1, browser->innerSplit.GetSinglePaneMode()) << "the top pane is shown";
  // The drive arrives as a disc does (Wine sends no device messages).
  DEV_BROADCAST_VOLUME volume = {};
  volume.dbcv_size = sizeof(volume);
  volume.dbcv_devicetype = DBT_DEVTYP_VOLUME;
  volume.dbcv_unitmask = 1u << (towupper(drive.Root()[0]) - L'A');
  SendMessageW(browser->GetHwnd(), WM_DEVICECHANGE, DBT_DEVICEARRIVAL, LPARAM(&volume));
  browser->folderTree.OnIdle();
  Pump();
  browser->OpenLocation(drive.Root().c_str());
  // Selecting the root starts the DVD in the player pane (Wine has no DVD
  // navigator to play it with: the pane is what a user sees change).
  EXPECT_TRUE(PumpUntil([&] { return IsWindowVisible(browser->playerView.GetHwnd()); }));
  EXPECT_FALSE(IsWindowVisible(browser->previewView.GetHwnd()));
  // Another folder of the drive lists its files as any folder does.
  browser->OpenLocation(drive.File(L"films").c_str());
  EXPECT_TRUE(PumpUntil([&] { return !IsWindowVisible(browser->playerView.GetHwnd()); }));
}

}  // namespace browsertest
