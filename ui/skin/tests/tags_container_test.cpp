// The tags container: tab widths by container width, the hosted pane's
// rectangle inside the frame below the tabs, tab presses seen through the
// thread's message loop, commands and focus handed on.
#include <gtest/gtest.h>

#include "controls_test_support.h"
#include "skin_test_support.h"
#include "ui/skin/tags_container.h"

namespace {

int W(const RECT& r) { return r.right - r.left; }
int H(const RECT& r) { return r.bottom - r.top; }

// Wraps the key in angle brackets, so a caption shows which key the container asked for, whatever
// the language.
class TextHost : public TestSkinHost {
 public:
  std::wstring GetLocalizedText(const wchar_t* key) override { return std::wstring(L"<") + key + L">"; }
};

class TagsContainerTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(host.loaded);
    ASSERT_TRUE(owner.Open(100, 100, 700, 500));
  }
  // Destroys the window while the owner, loop and skin host are still alive. The guard covers a
  // test that destroyed it itself or failed before creating it.
  void TearDown() override {
    if (tags.m_hWnd) tags.DestroyWindow();
  }
  void Make(int cx, int cy) {
    RECT r = {0, 0, cx, cy};
    ASSERT_TRUE(tags.Create(owner.m_hWnd, &r, nullptr, 0, 0, 0U));
  }
  // A press and release at a client point, through the loop's filters.
  void Press(POINT p) {
    // Posted, not sent: a sent message goes straight to the window procedure and would bypass the
    // loop's message filters.
    tags.PostMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(p.x, p.y));
    tags.PostMessage(WM_LBUTTONUP, 0, MAKELPARAM(p.x, p.y));
    loop.Pump();
  }
  static POINT Centre(const RECT& r) { return {(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }
  // Ids of the commands the owner has recorded. It also checks that each one names the container
  // as its sender, so callers need not.
  std::vector<UINT> Commands() const {
    std::vector<UINT> ids;
    for (const HostNotice& n : owner.Of(WM_COMMAND)) {
      EXPECT_EQ(n.from, tags.m_hWnd);
      ids.push_back(n.id);
    }
    return ids;
  }

  // Members are destroyed in reverse order, so the container goes first, while its owner, the loop
  // and the host still exist.
  TextHost host;
  TestLoop loop;  // before the container, which joins the thread's loop
  ControlHost owner;
  CTagsContainer tags;
};

// A tab takes half the container's width, held between 80 and 200: 300 gives 150, 100 would give
// 50 and is raised to 80, and 1000 would give 500 and is cut to 200.
TEST_F(TagsContainerTest, TabWidthsFollowTheContainerWidth) {
  struct Case {
    int width, tab;
  } cases[] = {{600, 200}, {300, 150}, {100, 80}, {1000, 200}, {170, 85}, {0, 80}};
  // No case uses a width of 50, so the first move is already a real resize.
  Make(50, 300);
  const int x0 = host.skin.records.tabButton.x;
  const int y0 = host.skin.records.tabButton.y;
  for (const Case& c : cases) {
    tags.MoveWindow(0, 0, c.width, 300);
    EXPECT_EQ(TagsTabWidth(c.width), c.tab);
    EXPECT_EQ(tags.tabs[0].rect.left, x0) << c.width;
    EXPECT_EQ(W(tags.tabs[0].rect), c.tab) << c.width;
    EXPECT_EQ(tags.tabs[1].rect.left, x0 + c.tab) << c.width;
    EXPECT_EQ(W(tags.tabs[1].rect), c.tab) << c.width;
    EXPECT_EQ(tags.tabs[0].rect.top, y0);
    EXPECT_EQ(tags.tabs[1].rect.top, y0);
  }
}

TEST_F(TagsContainerTest, HostedRectangleBelowTheTabsInsideTheFrame) {
  struct Case {
    int edge, tab, w, h;
    RECT hosted;
  } cases[] = {
      {2, 24, 200, 400, {2, 26, 198, 382}},  // 196 x 356, a band left at the bottom
      {0, 24, 200, 400, {0, 24, 200, 376}},
      {2, 0, 200, 400, {2, 2, 198, 406}},
      {5, 30, 100, 50, {5, 35, 95, 35}},  // no room left: empty
  };
  for (const Case& c : cases) {
    // Only the edge pieces get sizes, the same thickness on all four sides. With an edge of 2 and
    // tabs of 24 in a width of 200, the left is 2, the top 24 + 2 = 26 and the right 200 - 2 =
    // 198.
    CSkinBkgndPos frame;
    frame.leftEdge = {0, 0, c.edge, 1};
    frame.topEdge = {0, 0, 1, c.edge};
    frame.rightEdge = {0, 0, c.edge, 1};
    frame.bottomEdge = {0, 0, 1, c.edge};
    RECT r = TagsHostedRect(frame, c.tab, c.w, c.h);
    EXPECT_TRUE(EqualRect(&r, &c.hosted)) << c.edge << " " << c.tab << ": " << r.left << "," << r.top << ","
                                          << r.right << "," << r.bottom;
  }

  // The real window with the skin's frame and tabs.
  Make(300, 400);
  HWND pane = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE, 0, 0, 5, 5, tags.m_hWnd, nullptr, nullptr,
                              nullptr);
  // The call returns the pane hosted before: null this first time, and the pane itself when it is
  // taken out at the end.
  EXPECT_EQ(tags.SetHostedWindow(pane), nullptr);
  const CSkinBkgndPos& mainBk = host.skin.records.backgrounds[SkinBkgndIndex("MAIN_BK")];
  int tab = H(host.skin.records.tabButton.parts[0][0]);
  ASSERT_GT(tab, 0);
  RECT want = TagsHostedRect(mainBk, tab, 300, 400);
  RECT got = RectInParent(pane);
  EXPECT_TRUE(EqualRect(&got, &want));
  // The comparisons around this one take their expected rectangle from TagsHostedRect itself, so
  // this checks one coordinate worked out separately.
  EXPECT_EQ(want.top, tab + H(mainBk.topEdge));
  // Only the container is moved; the pane has to follow from its resize handling.
  tags.MoveWindow(0, 0, 500, 300);
  want = TagsHostedRect(mainBk, tab, 500, 300);
  got = RectInParent(pane);
  EXPECT_TRUE(EqualRect(&got, &want));
  EXPECT_EQ(tags.SetHostedWindow(nullptr), pane);
}

TEST_F(TagsContainerTest, PressingATabSelectsItAndTellsTheOwner) {
  Make(400, 300);
  EXPECT_EQ(tags.tabs[0].caption, L"<ID_MAINFRAME_FOLDERTITLE>");
  EXPECT_EQ(tags.tabs[1].caption, L"<ID_MAINFRAME_PROPERTIESTITLE>");
  EXPECT_EQ(tags.tabs[0].selection, CSkinTabButton::kSelected);
  EXPECT_EQ(tags.tabs[1].selection, CSkinTabButton::kNotSelected);
  owner.notices.clear();

  struct Step {
    int tab;
    UINT command;
  } steps[] = {{1, kTagsTabCommand1}, {1, kTagsTabCommand1}, {0, kTagsTabCommand0}};
  // The second step presses the tab that is already selected: its command must be sent again, and
  // the selection must stay as it is.
  for (const Step& s : steps) {
    owner.notices.clear();
    Press(Centre(tags.tabs[s.tab].rect));
    EXPECT_EQ(Commands(), std::vector<UINT>{s.command}) << s.tab;
    EXPECT_EQ(tags.tabs[s.tab].selection, CSkinTabButton::kSelected);
    // With two tabs, 1 - s.tab is the other one, so this shows that selecting one clears the
    // other.
    EXPECT_EQ(tags.tabs[1 - s.tab].selection, CSkinTabButton::kNotSelected);
  }
  // A press below the tabs is no tab's.
  owner.notices.clear();
  Press({200, 250});
  EXPECT_TRUE(Commands().empty());
  EXPECT_EQ(tags.tabs[0].selection, CSkinTabButton::kSelected);
}

TEST_F(TagsContainerTest, CommandsGoToTheOwnerAndFocusToTheHostedPane) {
  Make(400, 300);
  SetForegroundWindow(owner.m_hWnd);
  owner.SetFocus();
  tags.SetFocus();
  EXPECT_EQ(GetFocus(), tags.m_hWnd);  // nothing hosted: the focus stays

  HWND pane = CreateWindowExW(0, L"EDIT", L"", WS_CHILD | WS_VISIBLE, 0, 0, 5, 5, tags.m_hWnd, nullptr, nullptr,
                              nullptr);
  tags.SetHostedWindow(pane);
  // The container has the focus at this point, and setting it there again would send no
  // WM_SETFOCUS. Moving it to the owner first makes the next call a real change that the container
  // can hand on to the pane.
  owner.SetFocus();
  tags.SetFocus();
  EXPECT_EQ(GetFocus(), pane);

  owner.notices.clear();
  // The id and notification code must arrive unchanged, while the sender is replaced. The splitter
  // differs here: it passes on the pane's own handle.
  SendMessageW(tags.m_hWnd, WM_COMMAND, MAKEWPARAM(321, EN_CHANGE), LPARAM(pane));
  ASSERT_EQ(owner.Of(WM_COMMAND).size(), 1u);
  EXPECT_EQ(owner.Of(WM_COMMAND)[0].id, 321u);
  EXPECT_EQ(owner.Of(WM_COMMAND)[0].code, UINT(EN_CHANGE));
  EXPECT_EQ(owner.Of(WM_COMMAND)[0].from, tags.m_hWnd);  // the container's handle, not the pane's
}

// The tab strip's background down to the tabs' bottom, the frame below it,
// as the window shows it after painting through its off-screen bitmap.
TEST_F(TagsContainerTest, PaintsStripAndFrameFromTheSkin) {
  // Half of 500 is capped at 200, so the two tabs cover 400 pixels and leave part of the strip
  // uncovered.
  Make(500, 200);  // tabs of 200: the strip shows right of them
  tags.UpdateWindow();
  const int split = tags.tabs[0].rect.bottom;
  ASSERT_GT(split, 0);
  Surface expected(500, 200);
  CSkinBkgnd strip, body;
  strip.SetPos(host.skin.records.backgrounds[SkinBkgndIndex("MAIN_TAG_BK")]);
  body.SetPos(host.skin.records.backgrounds[SkinBkgndIndex("MAIN_BK")]);
  strip.Draw(expected.dc(), 0, 0, 500, split);
  body.Draw(expected.dc(), 0, split, 500, 200 - split);
  // GDI may batch drawing calls, so they are flushed before the expected pixels are read.
  GdiFlush();
  WindowPicture picture(tags.m_hWnd);
  ASSERT_EQ(picture.width, 500);
  // Every pixel outside the two tabs.
  int wrong = 0, compared = 0;
  for (int y = 0; y < 200; y++) {
    for (int x = 0; x < 500; x++) {
      RECT t0 = tags.tabs[0].rect, t1 = tags.tabs[1].rect;
      POINT p = {x, y};
      if (PtInRect(&t0, p) || PtInRect(&t1, p)) continue;
      compared++;
      if (picture.at(x, y) != Rgb(expected.at(x, y))) wrong++;
    }
  }
  // The rows below the tabs alone supply 500 * (200 - split) pixels. Exceeding that proves that
  // part of the strip was compared too, and that the loop did not skip everything.
  EXPECT_GT(compared, 500 * (200 - split));
  EXPECT_EQ(wrong, 0);
}

TEST_F(TagsContainerTest, LeavesTheLoopWhenDestroyed) {
  Make(400, 300);
  // Counted while the container is alive, so its own filter is included and exactly one must go
  // with the window. The loop keeps plain pointers to its filters, and one left behind would be
  // called after the container is gone.
  int filters = loop.loop.m_aMsgFilter.GetSize();
  EXPECT_GE(filters, 1);
  tags.DestroyWindow();
  EXPECT_EQ(loop.loop.m_aMsgFilter.GetSize(), filters - 1);
  EXPECT_EQ(tags.font, nullptr);
}

}  // namespace
