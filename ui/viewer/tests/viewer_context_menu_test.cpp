// The viewer's context menu: the marquee's four items, the image view's and
// the player view's lists with their submenus in order, the states of the
// command states carried onto the items, the slide show waiting while the
// menu is open, and the chosen entry handled as an ordinary command. The
// modal seam answers for the menu and sees it while it is shown.
#include <gtest/gtest.h>

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "app/application.h"
#include "seams/seams.h"
#include "ui/viewer/frame_context_menu.h"
#include "ui/viewer/viewer_frame.h"
#include "viewer_test_fixture.h"

namespace {

using namespace viewertest;

// The popup as a list: ids, "-" for separators, "[n]" for a submenu of n
// items (its first id follows as "[n:first]").
std::vector<std::string> Describe(HMENU menu) {
  std::vector<std::string> out;
  for (int i = 0, n = GetMenuItemCount(menu); i < n; i++) {
    MENUITEMINFOW item = {sizeof(item)};
    item.fMask = MIIM_ID | MIIM_SUBMENU | MIIM_FTYPE;
    GetMenuItemInfoW(menu, UINT(i), TRUE, &item);
    if (item.hSubMenu) {
      out.push_back("[" + std::to_string(GetMenuItemCount(item.hSubMenu)) + ":" +
                    std::to_string(GetMenuItemID(item.hSubMenu, 0)) + "]");
    } else if (item.fType & MFT_SEPARATOR) {
      out.push_back("-");
    } else {
      out.push_back(std::to_string(item.wID));
    }
  }
  return out;
}

std::wstring ItemTextAt(HMENU menu, int position) {
  wchar_t text[200] = {};
  GetMenuStringW(menu, UINT(position), text, 200, MF_BYPOSITION);
  return text;
}

// What the seam saw while the menu was shown, and what it answers.
struct MenuSeen {
  std::vector<std::string> items;
  std::vector<std::string> submenu2;  // the third item's submenu, when there is one
  UINT nextState = 0;                 // the state of command 32792
  std::wstring firstText;
  bool flagWhileOpen = false;
  int shown = 0;
  UINT answer = 0;
  std::function<void()> whileOpen;
  CImageFrame* frame = nullptr;
};
MenuSeen g_seen;

bool AnswerMenu(const wchar_t* what, HWND, INT_PTR* result) {
  if (std::wstring(what) != L"TrackPopupMenu") return false;
  HMENU menu = ShownContextMenu();
  g_seen.shown++;
  g_seen.items = Describe(menu);
  g_seen.nextState = GetMenuState(menu, 32792, MF_BYCOMMAND);
  g_seen.firstText = ItemTextAt(menu, 0);
  g_seen.flagWhileOpen = g_seen.frame && g_seen.frame->contextMenuOpen;
  for (int i = 0, n = GetMenuItemCount(menu); i < n; i++) {
    HMENU sub = GetSubMenu(menu, i);
    if (sub && g_seen.submenu2.empty() && i >= 5) g_seen.submenu2 = Describe(sub);
  }
  if (g_seen.whileOpen) g_seen.whileOpen();
  *result = g_seen.answer;
  return true;
}

class ViewerContextMenuTest : public ViewerTest {
 protected:
  void SetUp() override {
    ViewerTest::SetUp();
    g_seen = {};
    oldHook = qm::seams::SetModalHook(AnswerMenu);
  }
  void TearDown() override {
    qm::seams::SetModalHook(oldHook);
    ViewerTest::TearDown();
  }
  void RightClick(CImageFrame* frame) {
    g_seen.frame = frame;
    SendMessageW(frame->GetHwnd(), WM_CONTEXTMENU, WPARAM(frame->GetHwnd()), MAKELPARAM(100, 100));
    Pump();
  }
  qm::seams::ModalHook oldHook = nullptr;
};

using Menu = std::vector<std::string>;

TEST_F(ViewerContextMenuTest, PictureListInOrderWithSubmenus) {
  CImageFrame* frame = OpenListed(L"c.bmp");
  ASSERT_TRUE(PumpUntil([&] { return frame->GetImage() != nullptr; }));
  RightClick(frame);
  ASSERT_EQ(1, g_seen.shown);
  // browse, next, previous, zoom, sort by, window, full screen, wallpaper,
  // slide show, rotate both ways, delete, print, exit; rename left out.
  EXPECT_EQ((Menu{"32853", "-", "32792", "202", "-", "[9:32783]", "[8:266]", "[8:173]", "-", "208", "[3:32820]",
                   "207", "-", "476", "477", "-", "196", "-", "57607", "-", "57665"}),
            g_seen.items);
  EXPECT_EQ((Menu{"32783", "32784", "-", "32786", "32788", "32790", "32789", "32787", "32791"}), g_seen.submenu2);
  EXPECT_EQ(theApp.GetLocalizedLabel(L"ID_BROWSE"), g_seen.firstText);
  EXPECT_TRUE(g_seen.flagWhileOpen);
  EXPECT_FALSE(frame->contextMenuOpen);
}

TEST_F(ViewerContextMenuTest, EmptyViewerOffersRenameAndNoPictureSubmenus) {
  CImageFrame* frame = OpenListed(L"c.bmp");
  ASSERT_TRUE(PumpUntil([&] { return frame->GetImage() != nullptr; }));
  frame->HideImageView();
  RightClick(frame);
  EXPECT_EQ((Menu{"32853", "-", "32792", "202", "-", "[8:266]", "[8:173]", "-", "208", "207", "-", "476", "477", "-",
                   "196", "205", "-", "57607", "-", "57665"}),
            g_seen.items);
}

TEST_F(ViewerContextMenuTest, PlayerListAndMarqueeItems) {
  CImageFrame* frame = OpenListed(L"c.bmp");
  ASSERT_TRUE(PumpUntil([&] { return frame->GetImage() != nullptr; }));
  HWND imagePane = frame->clientPane;
  frame->HideImageView();
  frame->clientPane = frame->playerView.GetHwnd();
  RightClick(frame);
  EXPECT_EQ((Menu{"32853", "-", "500", "503", "501", "-", "32792", "202", "-", "[8:266]", "[8:173]", "-", "208", "207",
                   "-", "196", "205", "-", "57665"}),
            g_seen.items);
  frame->clientPane = imagePane;

  // In marquee mode the four marquee items, whatever the list would be.
  SendMessageW(frame->GetHwnd(), WM_COMMAND, ViewerCmd::kRefresh, 0);
  ASSERT_TRUE(PumpUntil([&] { return frame->GetImage() != nullptr; }));
  SendMessageW(frame->GetHwnd(), WM_COMMAND, ViewerCmd::kMarquee, 0);
  ASSERT_TRUE(frame->imageView.IsMarqueeEnabled());
  RightClick(frame);
  EXPECT_EQ((Menu{"348", "349", "-", "109", "108"}), g_seen.items);
}

TEST_F(ViewerContextMenuTest, StatesFollowedAndChoiceRunsAsCommand) {
  // At the end of the list without repeat, next is offered disabled.
  theApp.Settings().viewerRepeat = false;
  CImageFrame* frame = OpenListed(L"e.png");
  ASSERT_TRUE(PumpUntil([&] { return frame->GetImage() != nullptr; }));
  RightClick(frame);
  EXPECT_TRUE(g_seen.nextState & MF_GRAYED);

  // Previous chosen from the menu shows d.png.
  g_seen.answer = ViewerCmd::kPrevious;
  RightClick(frame);
  ASSERT_TRUE(PumpUntil([&] { return Shown(frame) == L"d.png"; }));
}

TEST_F(ViewerContextMenuTest, SlideShowWaitsWhileTheMenuIsOpen) {
  theApp.Settings().slideShowSequence = 0;
  CImageFrame* frame = OpenListed(L"a.png");
  ASSERT_TRUE(PumpUntil([&] { return frame->GetImage() != nullptr; }));
  SetForegroundWindow(frame->owner->m_hWnd);
  frame->StartSlideShow();
  ASSERT_TRUE(frame->slideShowRunning);
  g_seen.whileOpen = [&] { SendMessageW(frame->GetHwnd(), WM_TIMER, 1, 0); };
  RightClick(frame);
  EXPECT_EQ(L"a.png", Shown(frame));
  g_seen.whileOpen = nullptr;
  SendMessageW(frame->GetHwnd(), WM_TIMER, 1, 0);
  ASSERT_TRUE(PumpUntil([&] { return Shown(frame) == L"b.jpg"; }));
  frame->StopSlideShow();
}

}  // namespace
