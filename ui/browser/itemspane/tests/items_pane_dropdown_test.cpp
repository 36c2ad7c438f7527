// The items pane's two drop-downs, run through their real loops: the
// address history's keys, clicks and placement, and the borrowed window's
// closers and its return to its former parent and style.
#include <string>
#include <vector>

#include "pane_test_support.h"
#include "ui/browser/itemsview/items_view.h"
#include "ui/skin/wide_string_list.h"

namespace {
const std::vector<std::wstring> kPaths = {L"C:\\Photos\\2008", L"C:\\Photos\\2009", L"D:\\Scans"};
// Differs from every entry in kPaths, so a restored edit can be told from one that shows a history
// entry.
constexpr wchar_t kPrevious[] = L"C:\\previous";

std::wstring TextOf(HWND window) {
  wchar_t text[MAX_PATH] = L"";
  GetWindowTextW(window, text, MAX_PATH);
  return text;
}

RECT ScreenRect(HWND window) {
  RECT r = {};
  GetWindowRect(window, &r);
  return r;
}
}  // namespace

// Open builds the windows, SetHistory fills the list, and RunDropDown then plays the steps while
// the drop-down is open. A step with a successor ends in Next(), and the last one closes the loop
// instead. What a key or click did is checked in the step after it, or once the loop has ended.
class ItemsPaneDropDownTest : public ItemsPaneFixture {
 protected:
  void Open(int x = 0, int y = 0, int width = 400, int height = 480) {
    MakeWindows(x, y, width, height);
    pane_->SetEdit(&edit_);
    pane_->SetView(view_->hwnd());
    // Every run starts from this text, which Escape has to bring back.
    SetWindowTextW(edit_.m_hWnd, kPrevious);
    ASSERT_EQ(top_->hwnd(), GetForegroundWindow()) << "the loops end when the window is not in front";
  }
  void SetHistory(const std::vector<std::wstring>& paths) {
    CWideStringList list;
    for (const std::wstring& p : paths) list.Add(p.c_str());
    pane_->ReplaceAddressHistory(list);
  }
  // The list exists only while the drop-down is open, so the handle is asked for inside a step and
  // is null outside one.
  HWND List() const { return pane_->GetDropDownList() ? pane_->GetDropDownList()->m_hWnd : nullptr; }
  // Counts the choices since the notices were last cleared. Code, sender and id must all match, so
  // a notice passed on from a child of the pane is not counted.
  int Chosen() const {
    int count = 0;
    for (const RecorderWindow::Notice& n : frame_->notices) {
      if (n.code == UINT(CItemsPane::kAddressChosen) && n.from == pane_->m_hWnd && n.id == 10019) count++;
    }
    return count;
  }
  RECT ScreenIconRect() {
    RECT icon;
    pane_->GetIconRect(&icon);
    // The RECT is mapped as two points, and the null target window means screen coordinates.
    MapWindowPoints(pane_->m_hWnd, nullptr, reinterpret_cast<POINT*>(&icon), 2);
    return icon;
  }

  // Makes this fixture's drop-downs run their real loops. The seam tests below use the base
  // fixture without it and have theirs answered.
  RealModalLoops realLoops_;
};

TEST_F(ItemsPaneDropDownTest, KeysWalkTheHistoryAndEnterChoosesTheFocusedEntry) {
  Open();
  SetHistory(kPaths);
  // Focus starts on no entry, and Down moves it to 0. Down, Down, Up therefore goes 0, 1, 0 and
  // Enter takes kPaths[0], while four Downs go 0, 1, 2, 2. Each row ends in Enter or Escape, which
  // closes the list even when no entry is focused.
  struct Case {
    const char* what;
    std::vector<UINT> keys;
    std::wstring text;
    int chosen;
  } cases[] = {
      {"Down, Down, Enter", {VK_DOWN, VK_DOWN, VK_RETURN}, kPaths[1], 1},
      {"Down past the end stays on the last", {VK_DOWN, VK_DOWN, VK_DOWN, VK_DOWN, VK_RETURN}, kPaths[2], 1},
      {"Up goes back", {VK_DOWN, VK_DOWN, VK_UP, VK_RETURN}, kPaths[0], 1},
      {"Up from the first leaves the list and empties the edit", {VK_DOWN, VK_UP, VK_RETURN}, L"", 0},
      {"Up with no entry focused does nothing", {VK_UP, VK_RETURN}, kPrevious, 0},
      {"Escape restores the edit", {VK_DOWN, VK_DOWN, VK_ESCAPE}, kPrevious, 0},
  };
  for (const Case& c : cases) {
    // Text and notices outlast a run, so both are reset or a case would see the result of the one
    // before.
    SetWindowTextW(edit_.m_hWnd, kPrevious);
    frame_->notices.clear();
    RunDropDown({[&] {
      for (UINT key : c.keys) Key(edit_.m_hWnd, key);
    }});
    EXPECT_FALSE(frame_->watchdogFired) << c.what;
    EXPECT_EQ(c.text, TextOf(edit_.m_hWnd)) << c.what;
    EXPECT_EQ(c.chosen, Chosen()) << c.what;
    EXPECT_EQ(nullptr, pane_->GetDropDownList()) << c.what << ": the list lives for one drop-down";
  }
}

TEST_F(ItemsPaneDropDownTest, EachStepShowsItsEntryInTheEditWithTheCaretAtTheEnd) {
  Open();
  SetHistory(kPaths);
  DWORD start = 0, end = 0;
  RunDropDown({[&] {
                 // The list never takes the focus, which is why the keys below are sent to the
                 // edit and not to the list.
                 EXPECT_EQ(edit_.m_hWnd, GetFocus()) << "the edit keeps the focus";
                 SendMessageW(edit_.m_hWnd, EM_GETSEL, WPARAM(&start), LPARAM(&end));
                 EXPECT_EQ(0u, start) << "the edit's text is selected as the list opens";
                 EXPECT_EQ(DWORD(wcslen(kPrevious)), end);
                 EXPECT_TRUE(IsWindowVisible(List()));
                 Key(edit_.m_hWnd, VK_DOWN);
                 Next();
               },
               [&] {
                 EXPECT_EQ(kPaths[0], TextOf(edit_.m_hWnd));
                 SendMessageW(edit_.m_hWnd, EM_GETSEL, WPARAM(&start), LPARAM(&end));
                 // Start and end both equal the text's length, 14 for the first path: an empty
                 // selection, which is the caret behind the last character.
                 EXPECT_EQ(DWORD(kPaths[0].size()), start);
                 EXPECT_EQ(start, end);
                 EXPECT_EQ(0, pane_->GetDropDownList()->GetFocusItem());
                 Key(edit_.m_hWnd, VK_UP);
                 Next();
               },
               [&] {
                 // Going up from entry 0 leaves focus on no entry (-1) and nothing selected, and
                 // the edit is emptied, not restored. Only the Escape that follows brings the old
                 // text back.
                 EXPECT_EQ(L"", TextOf(edit_.m_hWnd));
                 EXPECT_EQ(-1, pane_->GetDropDownList()->GetFocusItem());
                 EXPECT_EQ(0, pane_->GetDropDownList()->GetSelectedCount());
                 Key(edit_.m_hWnd, VK_ESCAPE);
               }});
  EXPECT_FALSE(frame_->watchdogFired);
  EXPECT_EQ(kPrevious, TextOf(edit_.m_hWnd));
  // The restored text is selected again from end to end, 0 to 11, as it was when the list opened.
  SendMessageW(edit_.m_hWnd, EM_GETSEL, WPARAM(&start), LPARAM(&end));
  EXPECT_EQ(0u, start);
  EXPECT_EQ(DWORD(wcslen(kPrevious)), end);
  EXPECT_EQ(0, Chosen());
}

TEST_F(ItemsPaneDropDownTest, AClickInsideChoosesAndAClickOutsideClosesWithoutNotice) {
  Open();
  SetHistory(kPaths);
  RunDropDown({[&] {
                 // Down already puts kPaths[0] into the edit, so the text alone would not prove
                 // that the click at (4, 4) in the first row chose it. The count of one notice
                 // does.
                 Key(edit_.m_hWnd, VK_DOWN);
                 Next();
               },
               [&] { PostMessageW(List(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(4, 4)); }});
  EXPECT_FALSE(frame_->watchdogFired);
  EXPECT_EQ(kPaths[0], TextOf(edit_.m_hWnd));
  EXPECT_EQ(1, Chosen());

  // Without this the choice made in the first run would still be counted in the second.
  frame_->notices.clear();
  SetWindowTextW(edit_.m_hWnd, kPrevious);
  RunDropDown({[&] {
                 // An entry is focused before the outside click, so the missing notice shows that
                 // closing this way chooses nothing even when there is something to choose.
                 Key(edit_.m_hWnd, VK_DOWN);
                 Next();
               },
               [&] { PostMessageW(frame_->hwnd(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(390, 470)); }});
  EXPECT_FALSE(frame_->watchdogFired);
  EXPECT_EQ(0, Chosen());
  EXPECT_EQ(0, frame_->leftPresses) << "the closing click is not dispatched";
  EXPECT_EQ(nullptr, pane_->GetDropDownList());
}

TEST_F(ItemsPaneDropDownTest, TheListOpensBelowTheIconOrAboveWhenTheMonitorEndsFirst) {
  // In the second case a window 60 high starts 60 above the screen's bottom. Eight rows take more
  // than 80 pixels, so they cannot fit under the icon and the list has to open above it.
  int screenHeight = GetSystemMetrics(SM_CYSCREEN);
  std::vector<std::wstring> many;
  for (int i = 0; i < 8; i++) many.push_back(L"C:\\Folder " + std::to_wstring(i));
  struct Case {
    const char* what;
    int y;
    bool above;
  } cases[] = {{"room below", 0, false}, {"near the bottom", screenHeight - 60, true}};
  for (const Case& c : cases) {
    // The windows are made anew for each position, so the history is filled after Open and not
    // once before the loop.
    Open(0, c.y, 400, 60);
    SetHistory(many);
    RECT list = {};
    RunDropDown({[&] {
      // Read while the list is open, since it is gone when RunDropDown returns.
      list = ScreenRect(List());
      Key(edit_.m_hWnd, VK_ESCAPE);
    }});
    RECT icon = ScreenIconRect();
    const RECT& button = pane_->GetButton(CItemsPane::kDropDownButton).rect;
    EXPECT_EQ(icon.left - 2, list.left) << c.what;
    // Adds a client x to the window's left edge, which holds as long as the pane has no border on
    // that side.
    EXPECT_EQ(ScreenRect(pane_->m_hWnd).left + button.right + 2, list.right) << c.what;
    EXPECT_GT(list.bottom - list.top, 8 * 10) << c.what << ": eight rows";
    if (c.above) {
      EXPECT_LT(list.bottom, icon.top) << c.what;
    } else {
      EXPECT_EQ(icon.bottom + 1, list.top) << c.what;
    }
  }
}

TEST_F(ItemsPaneDropDownTest, AnEmptyHistoryOpensAListOfNoHeight) {
  Open();
  RECT list = {};
  RunDropDown({[&] {
    list = ScreenRect(List());
    // Enter with nothing to choose still closes the list, but it sends no notice and leaves the
    // edit's text alone.
    Key(edit_.m_hWnd, VK_RETURN);
  }});
  EXPECT_FALSE(frame_->watchdogFired);
  EXPECT_EQ(list.top, list.bottom);
  EXPECT_EQ(0, Chosen());
  EXPECT_EQ(kPrevious, TextOf(edit_.m_hWnd));
}

TEST_F(ItemsPaneDropDownTest, TheBorrowedWindowClosesAndGoesBackToItsParentAndStyle) {
  Open();
  RecorderWindow left(frame_->hwnd(), WS_CHILD | WS_VISIBLE, RECT{0, 0, 100, 480});
  // The offset of (3, 4) in its parent lets the checks below tell a window put back in its place
  // from one left at the origin. The clip styles are there to be taken off and restored.
  RecorderWindow tree(left.hwnd(), WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_TABSTOP,
                      RECT{3, 4, 93, 404}, 10002);
  RecorderWindow other(nullptr, WS_POPUP | WS_VISIBLE, RECT{500, 0, 600, 100});
  // Creating the visible popup may bring it to the front, and the loop would then end before its
  // first step.
  SetForegroundWindow(top_->hwnd());
  pane_->SetDropDownWindow(tree.hwnd());
  EXPECT_FALSE(IsWindowVisible(tree.hwnd()));
  // Taken after SetDropDownWindow has hidden the window, so this is the style each run must return
  // to, without WS_VISIBLE.
  LONG style = GetWindowLongW(tree.hwnd(), GWL_STYLE);
  RECT icon;
  pane_->GetIconRect(&icon);
  // While borrowed, the window is a child of the frame, so the icon is mapped to the frame's
  // coordinates to compare positions there.
  MapWindowPoints(pane_->m_hWnd, frame_->hwnd(), reinterpret_cast<POINT*>(&icon), 2);

  // The click sent to the frame lies 20 pixels below the icon, at a point the borrowed window
  // covers. It must still close the drop-down, so the window that gets the message decides and not
  // the point.
  struct Case {
    const char* what;
    std::function<void()> close;
  } cases[] = {
      {"Enter", [&] { Key(tree.hwnd(), VK_RETURN); }},
      {"Escape", [&] { Key(tree.hwnd(), VK_ESCAPE); }},
      {"Left", [&] { Key(tree.hwnd(), VK_LEFT); }},
      {"Right", [&] { Key(tree.hwnd(), VK_RIGHT); }},
      {"a click outside", [&] { PostMessageW(pane_->m_hWnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(390, 470)); }},
      {"a right click outside", [&] { PostMessageW(pane_->m_hWnd, WM_RBUTTONDOWN, 0, MAKELPARAM(390, 470)); }},
      {"a click on another window over it",
       [&] { PostMessageW(frame_->hwnd(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(icon.left + 20, icon.bottom + 20)); }},
      {"another window in front",
       [&] {
         SetForegroundWindow(other.hwnd());
         // WM_NULL does nothing itself. It gives the waiting loop a message to wake up on, so that
         // it can notice the change of foreground window.
         PostMessageW(tree.hwnd(), WM_NULL, 0, 0);
       }},
  };
  for (const Case& c : cases) {
    // The loop ends at once when the test's window is not in front, so each case puts it there
    // first.
    SetForegroundWindow(top_->hwnd());
    RunDropDown({[&] {
      EXPECT_EQ(frame_->hwnd(), GetParent(tree.hwnd())) << c.what;
      LONG borrowed = GetWindowLongW(tree.hwnd(), GWL_STYLE);
      // Borrowing adds a border and removes both clip styles, and the checks after the loop expect
      // exactly the earlier style again.
      EXPECT_TRUE(borrowed & WS_BORDER) << c.what;
      EXPECT_FALSE(borrowed & (WS_CLIPSIBLINGS | WS_CLIPCHILDREN)) << c.what;
      EXPECT_TRUE(IsWindowVisible(tree.hwnd())) << c.what;
      EXPECT_EQ(tree.hwnd(), GetFocus()) << c.what;
      RECT shown = ScreenRect(tree.hwnd());
      MapWindowPoints(nullptr, frame_->hwnd(), reinterpret_cast<POINT*>(&shown), 2);
      EXPECT_EQ(icon.left - 2, shown.left) << c.what;
      EXPECT_EQ(icon.bottom + 1, shown.top) << c.what;
      // The drop-down has its own height of 300, although the window is 400 high in its usual
      // place.
      EXPECT_EQ(300, shown.bottom - shown.top) << c.what;
      c.close();
    }});
    EXPECT_FALSE(frame_->watchdogFired) << c.what;
    EXPECT_EQ(left.hwnd(), GetParent(tree.hwnd())) << c.what;
    EXPECT_EQ(style, GetWindowLongW(tree.hwnd(), GWL_STYLE)) << c.what;
    EXPECT_FALSE(IsWindowVisible(tree.hwnd())) << c.what;
    RECT back = ScreenRect(tree.hwnd());
    MapWindowPoints(nullptr, left.hwnd(), reinterpret_cast<POINT*>(&back), 2);
    EXPECT_EQ(3, back.left) << c.what << ": where it was";
    EXPECT_EQ(4, back.top) << c.what;
    // Cleared so that one case that timed out does not fail the cases after it too.
    frame_->watchdogFired = false;
  }
  EXPECT_EQ(0, frame_->leftPresses + frame_->rightPresses) << "closing clicks are not dispatched";
  // Between runs the window stays hidden for the next drop-down. Passing null ends the loan and
  // shows it again.
  pane_->SetDropDownWindow(nullptr);
  EXPECT_TRUE(IsWindowVisible(tree.hwnd())) << "handed back for good";
}

TEST_F(ItemsPaneDropDownTest, ClicksInsideTheBorrowedWindowKeepItOpenAndRightClicksAreDropped) {
  Open();
  RecorderWindow left(frame_->hwnd(), WS_CHILD | WS_VISIBLE, RECT{0, 0, 100, 480});
  RecorderWindow tree(left.hwnd(), WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, RECT{0, 0, 100, 400});
  pane_->SetDropDownWindow(tree.hwnd());
  bool stillOpen = false;
  RunDropDown({[&] {
                 // Both clicks land inside. The left one must reach the window and the right one
                 // must be swallowed, and neither may end the loop.
                 PostMessageW(tree.hwnd(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 10));
                 PostMessageW(tree.hwnd(), WM_RBUTTONDOWN, 0, MAKELPARAM(10, 10));
                 Next();
               },
               [&] {
                 // The frame as parent means the window is still on loan, because the loop's end
                 // gives it back to `left`.
                 stillOpen = GetParent(tree.hwnd()) == frame_->hwnd() && IsWindowVisible(tree.hwnd());
                 Key(tree.hwnd(), VK_ESCAPE);
               }});
  EXPECT_FALSE(frame_->watchdogFired);
  EXPECT_TRUE(stillOpen);
  EXPECT_EQ(1, tree.leftPresses);
  EXPECT_EQ(0, tree.rightPresses);
  EXPECT_EQ(left.hwnd(), GetParent(tree.hwnd()));
}

// Tests that do not drive the loop get it answered: the drop-down opens and
// closes at once, and a borrowed window still goes back.
using ItemsPaneSeamTest = ItemsPaneFixture;

TEST_F(ItemsPaneSeamTest, AnsweredLoopsCloseAtOnce) {
  MakeWindows(0, 0, 400, 480);
  pane_->SetEdit(&edit_);
  SetWindowTextW(edit_.m_hWnd, kPrevious);
  CWideStringList history;
  history.Add(kPaths[0].c_str());
  pane_->ReplaceAddressHistory(history);
  // The counter is compared with its value before the test's own calls, and each ShowDropDown must
  // add exactly one loop.
  int loops = qmtest::Ui().modalLoops;
  pane_->ShowDropDown();
  EXPECT_EQ(loops + 1, qmtest::Ui().modalLoops);
  EXPECT_EQ(nullptr, pane_->GetDropDownList());
  for (const RecorderWindow::Notice& n : frame_->notices) EXPECT_NE(UINT(CItemsPane::kAddressChosen), n.code);

  RecorderWindow tree(frame_->hwnd(), WS_CHILD | WS_VISIBLE, RECT{0, 0, 100, 400});
  pane_->SetDropDownWindow(tree.hwnd());
  pane_->ShowDropDown();
  EXPECT_EQ(loops + 2, qmtest::Ui().modalLoops);
  EXPECT_EQ(frame_->hwnd(), GetParent(tree.hwnd()));
  // The window has not been handed back for good, so it is hidden again after the loop.
  EXPECT_FALSE(IsWindowVisible(tree.hwnd()));
}
