// The skinned edits and the skinned combo box as real windows in a host that
// reflects notifications: numeric texts and clamping, arrow steps, Enter and
// focus loss, the skin colours and frame, the combo box's prefix match on
// Enter and its drop-button looks driven by its hover timer's steps.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "controls_test_support.h"
#include "skin_test_support.h"
#include "ui/skin/combo_box.h"
#include "ui/skin/edit_controls.h"

namespace {

constexpr int kHostX = 200, kHostY = 150;

class SkinEditTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(host.loaded);
    ASSERT_TRUE(owner.Open(kHostX, kHostY, 400, 200));
  }
  template <class Edit>
  void Make(Edit& edit, int y = 10) {
    RECT r = {10, y, 150, y + 22};
    ASSERT_TRUE(edit.Create(owner.m_hWnd, &r, nullptr, WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL, 0, 0U));
  }

  TestSkinHost host;
  ControlHost owner;
};

// The range and unit an edit is given before a value; empty unit: none.
struct EditSetup {
  bool ranged;
  double min, max;
  const wchar_t* unit;
};

TEST_F(SkinEditTest, DecimalTexts) {
  struct Case {
    EditSetup setup;
    double value;
    const wchar_t* text;
  } cases[] = {
      {{false, 0, 0, L""}, 12.5, L"-1.00"},        // no range: everything is -1
      {{false, 0, 0, L"cm"}, 250, L"-1.00cm"},
      {{true, 0, 100, L"cm"}, 12.5, L"12.50cm"},
      {{true, 0, 100, L"cm"}, 250, L"100.00cm"},
      {{true, 0, 100, L"cm"}, -3, L"0.00cm"},
      {{true, 0, 100, L""}, 33.333, L"33.33"},
      {{true, 0, 100, L"%"}, 50, L"50.00%"},        // the unit is text, not format
      {{true, 0, 100, L"%s%n%d"}, 7, L"7.00%s%n%d"},
      {{true, 0, 100, L"123456789xyz"}, 1, L"1.00123456789"},  // at most 9 unit characters
      {{true, -1e300, 1e300, L""}, 1e300, nullptr},  // the longest number still fits
  };
  for (const Case& c : cases) {
    CDoubleEdit edit;
    Make(edit);
    if (c.setup.ranged) edit.SetRange(c.setup.min, c.setup.max);
    edit.SetUnit(c.setup.unit);
    edit.SetValue(c.value, true);
    if (c.text) {
      EXPECT_EQ(TextOf(edit.m_hWnd), c.text) << c.value;
    } else {
      EXPECT_EQ(TextOf(edit.m_hWnd).size(), 304u);
    }
    edit.DestroyWindow();
  }
}

TEST_F(SkinEditTest, IntegerTexts) {
  struct Case {
    bool ranged;
    int min, max;
    const wchar_t* unit;
    int value;
    const wchar_t* text;
  } cases[] = {
      {false, 0, 0, L"", 640, L"-1"},
      {false, 0, 0, L"px", 5, L"-1 px"},
      {true, 0, 1000, L"px", 640, L"640 px"},
      {true, 0, 1000, L"px", 5000, L"1000 px"},
      {true, 0, 1000, L"", 999, L"999"},
      {true, INT_MIN, INT_MAX, L"", INT_MIN, L"-2147483648"},
      {true, 0, 100, L"%d", 7, L"7 %d"},
  };
  for (const Case& c : cases) {
    CIntegerEdit edit;
    Make(edit);
    if (c.ranged) edit.SetRange(c.min, c.max);
    edit.SetUnit(c.unit);
    edit.SetValue(c.value, true);
    EXPECT_EQ(TextOf(edit.m_hWnd), c.text) << c.value;
    edit.DestroyWindow();
  }
}

TEST_F(SkinEditTest, CreatedEditShowsItsStoredValue) {
  CDoubleEdit decimal;
  decimal.SetRange(0, 10);
  decimal.SetUnit(L"in");
  decimal.value = 2.5;
  Make(decimal);
  EXPECT_EQ(TextOf(decimal.m_hWnd), L"2.50in");
  CIntegerEdit integer;
  Make(integer, 40);
  EXPECT_EQ(TextOf(integer.m_hWnd), L"-1");  // the stored 0 is clamped into -1..-1
}

// Keys and focus loss act on the number in the text, as typed.
TEST_F(SkinEditTest, KeysAndFocusLossReadTheText) {
  struct Case {
    const wchar_t* typed;
    UINT message;
    WPARAM key;
    const wchar_t* text;
    bool allSelected;
  } cases[] = {
      {L"1.00", WM_KEYDOWN, VK_UP, L"1.01", true},
      {L"1.00", WM_KEYDOWN, VK_DOWN, L"0.99", true},
      {L"5", WM_KEYDOWN, VK_RETURN, L"5.00", true},
      {L"250", WM_KEYDOWN, VK_RETURN, L"100.00", true},
      {L"100.00", WM_KEYDOWN, VK_UP, L"100.00", true},  // clamped; still selected
      {L"0", WM_KEYDOWN, VK_DOWN, L"0.00", true},
      {L"abc", WM_KEYDOWN, VK_RETURN, L"0.00", true},   // no number reads as 0
      {L"nan", WM_KEYDOWN, VK_RETURN, L"0.00", true},
      {L"1.0", WM_KILLFOCUS, 0, L"1.0", false},          // reads as the value: left as typed
      {L"2", WM_KILLFOCUS, 0, L"2.00", false},
      {L"7x", WM_KEYDOWN, 'A', L"7x", false},            // other keys are the edit's
  };
  for (const Case& c : cases) {
    CDoubleEdit edit;
    Make(edit);
    edit.SetRange(0, 100);
    edit.SetValue(1.0, true);
    SetWindowTextW(edit.m_hWnd, c.typed);
    SendMessageW(edit.m_hWnd, EM_SETSEL, 0, 0);
    edit.SendMessage(c.message, c.key, 0);
    EXPECT_EQ(TextOf(edit.m_hWnd), c.text) << c.typed;
    DWORD start = 0, end = 0;
    SendMessageW(edit.m_hWnd, EM_GETSEL, WPARAM(&start), LPARAM(&end));
    if (c.allSelected) {
      EXPECT_EQ(start, 0u) << c.typed;
      EXPECT_EQ(end, DWORD(wcslen(c.text))) << c.typed;
    }
    edit.DestroyWindow();
  }
}

TEST_F(SkinEditTest, IntegerArrowsStepByOne) {
  CIntegerEdit edit;
  Make(edit);
  edit.SetRange(0, 10);
  edit.SetUnit(L"px");
  edit.SetValue(9, true);
  edit.SendMessage(WM_KEYDOWN, VK_UP, 0);
  EXPECT_EQ(TextOf(edit.m_hWnd), L"10 px");
  edit.SendMessage(WM_KEYDOWN, VK_UP, 0);
  EXPECT_EQ(TextOf(edit.m_hWnd), L"10 px");
  EXPECT_EQ(edit.value, 10);
  SetWindowTextW(edit.m_hWnd, L"3 px");
  edit.SendMessage(WM_KEYDOWN, VK_DOWN, 0);
  EXPECT_EQ(TextOf(edit.m_hWnd), L"2 px");
}

TEST_F(SkinEditTest, WithoutWindow) {
  CDoubleEdit edit;
  edit.SetRange(0, 10);
  edit.SetValue(4);
  EXPECT_EQ(edit.GetValue(), 0.0);
  EXPECT_EQ(edit.value, 4.0);
  Surface surface(60, 40);
  surface.FillPattern();
  std::vector<uint32_t> before = surface.Copy();
  edit.SetBkgndPos(host.skin.records.backgrounds[SkinBkgndIndex("EDIT")]);
  edit.DrawBkgnd(surface.dc());
  CIntegerEdit integer;
  integer.DrawBkgnd(surface.dc());
  EXPECT_EQ(surface.Copy(), before);
}

// The skin's EDIT element sets the colours of the edit's own requests only.
TEST_F(SkinEditTest, SkinColoursAnswerOnlyTheEditsOwnRequests) {
  const CSkinBkgndPos& element = host.skin.records.backgrounds[SkinBkgndIndex("EDIT")];
  ASSERT_NE(host.skin.editBrush, nullptr);
  CSkinEdit plain;
  CIntegerEdit integer;
  Make(plain);
  Make(integer, 40);
  for (HWND edit : {plain.m_hWnd, integer.m_hWnd}) {
    HDC dc = GetDC(edit);
    SetTextColor(dc, RGB(1, 2, 3));
    // Through the host, which reflects the request back to the edit.
    LRESULT brush = SendMessageW(owner.m_hWnd, WM_CTLCOLOREDIT, WPARAM(dc), LPARAM(edit));
    EXPECT_EQ(reinterpret_cast<HBRUSH>(brush), host.skin.editBrush);
    EXPECT_EQ(GetTextColor(dc), element.textColor);
    EXPECT_EQ(GetBkColor(dc), element.fillColor);
    // A request about another window is not the edit's.
    SetTextColor(dc, RGB(1, 2, 3));
    EXPECT_EQ(SendMessageW(edit, OCM_CTLCOLORSTATIC, WPARAM(dc), LPARAM(owner.m_hWnd)), 0);
    EXPECT_EQ(GetTextColor(dc), RGB(1, 2, 3));
    ReleaseDC(edit, dc);
  }
}

// The window sits inside the frame's edges; the frame is drawn around it.
TEST_F(SkinEditTest, PlacedInsideItsFrameAndFramedInTheParent) {
  CSkinBkgndPos frame = host.skin.records.backgrounds[SkinBkgndIndex("EDIT")];
  frame.leftEdge = {0, 0, 3, 1};
  frame.topEdge = {0, 0, 1, 2};
  frame.rightEdge = {0, 0, 4, 1};
  frame.bottomEdge = {0, 0, 1, 5};
  CDoubleEdit edit;
  Make(edit);
  edit.SetBkgndPos(frame);
  edit.ShowWindow(SW_HIDE);
  edit.SetWindowPosInBkgnd(20, 30, 100, 40, false);
  RECT r = RectInParent(edit.m_hWnd);
  EXPECT_EQ(r.left, 23);
  EXPECT_EQ(r.top, 32);
  EXPECT_EQ(r.right, 116);
  EXPECT_EQ(r.bottom, 65);
  EXPECT_FALSE(edit.IsWindowVisible());
  Surface surface(200, 100);
  surface.FillPattern();
  std::vector<uint32_t> before = surface.Copy();
  edit.DrawBkgnd(surface.dc());  // hidden: nothing
  EXPECT_EQ(surface.Copy(), before);
  edit.SetWindowPosInBkgnd(20, 30, 100, 40, true);
  EXPECT_TRUE(edit.IsWindowVisible());

  // Drawn around the window exactly as the element drawn at the outer
  // rectangle.
  const CSkinBkgndPos& real = host.skin.records.backgrounds[SkinBkgndIndex("EDIT")];
  edit.SetBkgndPos(real);
  edit.SetWindowPosInBkgnd(20, 30, 100, 40, true);
  edit.DrawBkgnd(surface.dc());
  Surface expected(200, 100);
  expected.FillPattern();
  CSkinBkgnd reference;
  reference.SetPos(real);
  reference.Draw(expected.dc(), 20, 30, 100, 40);
  EXPECT_EQ(surface.Copy(), expected.Copy());
  EXPECT_NE(surface.Copy(), before);
}

// ---------------------------------------------------------------------------
class SkinComboTest : public SkinEditTest {
 protected:
  void SetUp() override {
    SkinEditTest::SetUp();
    box.SetButtonInfo(host.skin.records.buttons[SkinButtonIndex("COMBOBOX_BTN")]);
    box.SetBkgndPos(host.skin.records.backgrounds[SkinBkgndIndex("COMBOBOX")]);
    RECT r = {20, 20, 220, 200};
    ASSERT_TRUE(box.Create(owner.m_hWnd, &r, nullptr, WS_CHILD | WS_VISIBLE | WS_VSCROLL | CBS_DROPDOWN, 0, 77U));
    for (const wchar_t* item : {L"Apple", L"abacus", L"Banana", L"abc"}) {
      box.SendMessage(CB_ADDSTRING, 0, LPARAM(item));
    }
    ASSERT_NE(box.editPart.m_hWnd, nullptr);
    PumpMessages();
  }
  void TearDown() override {
    box.DestroyWindow();
    SkinEditTest::TearDown();
  }
  void CursorTo(bool overBox) {
    RECT r;
    box.GetWindowRect(&r);
    if (overBox) {
      SetCursorPos((r.left + r.right) / 2 - 40, (r.top + r.bottom) / 2);
    } else {
      SetCursorPos(r.right + 60, r.bottom + 60);
    }
  }
  // The drop button's opaque pixels against its skin image of a look.
  bool DropButtonShows(int buttonState) {
    const CSkinButtonInfo& info = host.skin.records.buttons[SkinButtonIndex("COMBOBOX_BTN")];
    const RECT& piece = info.stateRects[buttonState];
    RECT client;
    box.GetClientRect(&client);
    int x0 = client.right - (piece.right - piece.left);
    int compared = 0;
    WindowPicture picture(box.m_hWnd);
    for (int y = 0; y < piece.bottom - piece.top && y < client.bottom; y++) {
      for (int x = 0; x < piece.right - piece.left; x++) {
        uint32_t sheet = SheetPixel(host.skin, piece.left + x, piece.top + y);
        if (sheet >> 24 != 0xFF) continue;
        if (picture.at(x0 + x, y) != Rgb(sheet)) return false;
        compared++;
      }
    }
    return compared > 20;
  }

  CSkinComboBox box;
};

TEST_F(SkinComboTest, EnterSelectsTheFirstItemStartingWithTheText) {
  struct Case {
    const wchar_t* typed;
    int selected;  // -1: no item starts with the text
  } cases[] = {{L"ab", 1}, {L"AB", 1}, {L"abc", 3}, {L"b", 2}, {L"zz", -1}};
  for (const Case& c : cases) {
    box.SendMessage(CB_SETCURSEL, WPARAM(-1), 0);
    SetWindowTextW(box.m_hWnd, c.typed);
    owner.notices.clear();
    SendMessageW(box.editPart.m_hWnd, WM_CHAR, VK_RETURN, 0);
    PumpMessages();
    EXPECT_EQ(box.SendMessage(CB_GETCURSEL), c.selected) << c.typed;
    int changes = 0;
    for (const HostNotice& n : owner.Of(WM_COMMAND)) {
      if (n.id == 77 && n.code == CBN_SELCHANGE && n.from == box.m_hWnd) changes++;
    }
    EXPECT_EQ(changes, c.selected >= 0 ? 1 : 0) << c.typed;
    if (c.selected < 0) EXPECT_EQ(TextOf(box.m_hWnd), c.typed);
  }
}

// The hover timer's steps, run one at a time in place of its 50 ms period.
TEST_F(SkinComboTest, DropButtonLooksFollowHoverPressAndFocus) {
  CursorTo(false);
  PumpMessages();
  if (box.HoverTimerRunning()) box.OnHoverTimer();
  ASSERT_FALSE(box.HoverTimerRunning());
  CursorTo(true);
  box.SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(5, 5));
  EXPECT_TRUE(box.HoverTimerRunning());
  EXPECT_EQ(box.DrawnLook(), CSkinComboBox::kLookHover);
  EXPECT_TRUE(DropButtonShows(CSkinButton::kHover));

  box.mouseDown = true;  // the press the box saw (its own handler opens the list)
  box.OnHoverTimer();
  EXPECT_FALSE(box.HoverTimerRunning());
  EXPECT_EQ(box.DrawnLook(), CSkinComboBox::kLookPressed);
  EXPECT_TRUE(DropButtonShows(CSkinButton::kPressed));

  box.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
  EXPECT_FALSE(box.mouseDown);
  box.UpdateWindow();  // the release repainted the whole box
  EXPECT_EQ(box.DrawnLook(), CSkinComboBox::kLookHover);

  // Leaving: the next step after the cursor left draws the normal look.
  box.SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(5, 5));
  EXPECT_TRUE(box.HoverTimerRunning());
  CursorTo(false);
  box.OnHoverTimer();
  EXPECT_FALSE(box.HoverTimerRunning());
  EXPECT_EQ(box.DrawnLook(), CSkinComboBox::kLookNormal);
  EXPECT_TRUE(DropButtonShows(CSkinButton::kNormal));

  // The focus keeps the hover look after the cursor left.
  SendMessageW(owner.m_hWnd, WM_COMMAND, MAKEWPARAM(77, CBN_SETFOCUS), LPARAM(box.m_hWnd));
  EXPECT_TRUE(box.focused);
  EXPECT_EQ(box.DrawnLook(), CSkinComboBox::kLookHover);
  CursorTo(true);
  box.SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(5, 5));
  CursorTo(false);
  box.OnHoverTimer();
  EXPECT_EQ(box.DrawnLook(), CSkinComboBox::kLookHover);
  SendMessageW(owner.m_hWnd, WM_COMMAND, MAKEWPARAM(77, CBN_KILLFOCUS), LPARAM(box.m_hWnd));
  EXPECT_FALSE(box.focused);
  EXPECT_EQ(box.DrawnLook(), CSkinComboBox::kLookNormal);
}

TEST_F(SkinComboTest, BackgroundBrushFollowsTheColour) {
  ASSERT_NE(box.backBrush, nullptr);
  box.SetBkColor(RGB(10, 20, 30));
  LOGBRUSH lb;
  ASSERT_TRUE(GetObjectW(box.backBrush, sizeof(lb), &lb));
  EXPECT_EQ(lb.lbColor, RGB(10, 20, 30));
  box.DestroyWindow();
  EXPECT_EQ(box.backBrush, nullptr);
  EXPECT_FALSE(box.HoverTimerRunning());
}

}  // namespace
