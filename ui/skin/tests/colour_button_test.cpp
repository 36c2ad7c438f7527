// The colour button on a real push button: the notifications of each way the
// picker ends, the keyboard walk, the chosen item, placement at the work
// area's edges, the "#DA0000" tooltips, the colour dialog answered through
// the modal seam, and the button's drawing. The picker's own modal loop
// runs for real; the test drives it with messages it queues before the click
// and from inside the loop (a script window's steps are dispatched by it).
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "controls_test_support.h"
#include "seams/seams.h"
#include "skin_test_support.h"
#include "ui/skin/colour_button.h"

namespace {

// Returns the key itself in angle brackets, so that a test can see which key was looked up:
// ID_MORE_COLORS comes back as <ID_MORE_COLORS>.
class TextHost : public TestSkinHost {
 public:
  std::wstring GetLocalizedText(const wchar_t* key) override { return std::wstring(L"<") + key + L">"; }
};

struct Notice {
  UINT code;
  BOOL valid;
  COLORREF color;
};

class ColourButtonTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(owner.Open(300, 200, 300, 200));
    ASSERT_TRUE(script.Create(nullptr));
    // Only the button's own notices have the longer NMCOLORBUTTON layout, so the sender is checked
    // before the cast.
    owner.onNotify = [this](const NMHDR* nm) -> LRESULT {
      if (nm->hwndFrom == button.m_hWnd) {
        const auto* n = reinterpret_cast<const NMCOLORBUTTON*>(nm);
        notices.push_back({n->hdr.code, n->valid, n->color});
      }
      return 0;
    };
    // Click and the drawing test send their messages with the same id, 5.
    HWND push = CreateWindowExW(0, L"BUTTON", L"", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 10, 10, 60, 24,
                                owner.m_hWnd, reinterpret_cast<HMENU>(INT_PTR(5)), nullptr, nullptr);
    ASSERT_TRUE(button.SubclassWindow(push));
    PumpMessages();
  }
  void TearDown() override { PumpMessages(); }
  // Clicks the button; `onOpen` runs inside the picker's loop once the popup
  // exists. An Escape queued last ends a picker the steps left open.
  void Click(std::function<void()> onOpen, bool guard = true) {
    PumpMessages();  // what an earlier picker left queued
    notices.clear();
    // Posted before the click, so the step waits in the queue until the picker's loop dispatches
    // it. The messages that onOpen posts line up behind it, and the Escape comes after them.
    script.Post([this, onOpen, guard] {
      ASSERT_NE(button.popup.m_hWnd, nullptr);
      onOpen();
      // If the steps have already ended the picker, this key stays queued; the next Click or
      // TearDown pumps it away.
      if (guard) Key(VK_ESCAPE);
    });
    // The host reflects the command to the button, which runs the picker inside this call. When it
    // returns the picker has ended, so the caller can check the results at once.
    SendMessageW(owner.m_hWnd, WM_COMMAND, MAKEWPARAM(5, BN_CLICKED), LPARAM(button.m_hWnd));
  }
  // Keys go to the button and mouse messages to the popup.
  void Key(WPARAM key) { button.PostMessage(WM_KEYDOWN, key, 0); }
  // A mouse message at a popup client point.
  void Mouse(UINT message, POINT p) { ::PostMessageW(button.popup.m_hWnd, message, 0, MAKELPARAM(p.x, p.y)); }
  // Cells are 18 pixels apart in rows of 8. Cell 9 is column 1 of row 1, so its centre is 27 right
  // and 27 down from the grid's corner.
  POINT CellCentre(int cell) const {
    return {button.gridRect.left + (cell % 8) * 18 + 9, button.gridRect.top + (cell / 8) * 18 + 9};
  }
  static POINT Centre(const RECT& r) { return {(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }
  std::vector<UINT> Codes() const {
    std::vector<UINT> codes;
    for (const Notice& n : notices) codes.push_back(n.code);
    return codes;
  }

  // Declared before the button, which has its localized texts as soon as it is constructed and so
  // needs the host by then.
  TextHost host;
  ControlHost owner;
  ScriptWindow script;
  CColorButton button;
  std::vector<Notice> notices;
};

// Answers the colour dialog through the modal seam.
struct ColourDialogAnswer {
  // Static because the hook is a plain function with no object to read from. The constructor sets
  // all three anew for each test.
  static inline INT_PTR answer = IDOK;
  static inline COLORREF color = 0;
  static inline int asked = 0;
  static bool Hook(const wchar_t* what, HWND, INT_PTR* result) {
    // Only the colour dialog is answered here; false declines any other modal call.
    if (std::wstring(what) != L"ColorDialog") return false;
    asked++;
    // The colour goes into the running dialog's CHOOSECOLOR data, where the button would find a
    // user's choice. It is written even when the answer is a cancel.
    if (ATL::CColorDialog* dialog = ATL::CColorDialog::Running()) dialog->m_cc.rgbResult = color;
    *result = answer;
    return true;
  }
  ColourDialogAnswer(INT_PTR a, COLORREF c) : previous(qm::seams::SetModalHook(Hook)) {
    answer = a;
    color = c;
    asked = 0;
  }
  // Puts back the hook that was installed before, so the answer lasts only as long as this object.
  ~ColourDialogAnswer() { qm::seams::SetModalHook(previous); }
  qm::seams::ModalHook previous;
};

constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kRed = RGB(0xDA, 0, 0);  // cell 1

TEST_F(ColourButtonTest, EachEndingSendsItsNotificationsInOrder) {
  enum Input { kKeysRightReturn, kClickCell1, kClickCell9, kEscape, kRightClick, kReturnNothingHot,
               kReleaseOutside, kClickCustom };
  // In each row 0x8001 comes first and 0x8002 next to last. 0x8000 stands between them only when
  // the colour changes, and the last code is 0x8003 for a choice or 0x8004 for a cancel.
  struct Case {
    const char* name;
    COLORREF start;
    Input input;
    std::vector<UINT> codes;
    COLORREF end;
  } cases[] = {
      {"default item chosen", kColorDefault, kKeysRightReturn, {0x8001, 0x8000, 0x8002, 0x8003}, kWhite},
      {"same colour chosen", kRed, kClickCell1, {0x8001, 0x8002, 0x8003}, kRed},
      {"another cell", kRed, kClickCell9, {0x8001, 0x8000, 0x8002, 0x8003}, RGB(0xFF, 0, 0)},
      {"escape", kRed, kEscape, {0x8001, 0x8002, 0x8004}, kRed},
      {"right click", kRed, kRightClick, {0x8001, 0x8002, 0x8004}, kRed},
      {"return with nothing hot", kRed, kReturnNothingHot, {0x8001, 0x8002, 0x8004}, kRed},
      {"released outside", kRed, kReleaseOutside, {0x8001, 0x8002, 0x8004}, kRed},
      {"more colours, dialog OK", kRed, kClickCustom, {0x8001, 0x8000, 0x8002, 0x8003}, RGB(1, 2, 3)},
  };
  ColourDialogAnswer dialog(IDOK, RGB(1, 2, 3));
  button.defaultColor = kWhite;
  for (const Case& c : cases) {
    button.currentColor = c.start;
    Click([&] {
      switch (c.input) {
        // With nothing hot, the right key goes to the default item first, so Return chooses
        // defaultColor, which is white here.
        case kKeysRightReturn: Key(VK_RIGHT); Key(VK_RETURN); break;
        case kClickCell1: Mouse(WM_MOUSEMOVE, CellCentre(1)); Mouse(WM_LBUTTONUP, CellCentre(1)); break;
        // No move comes first: the release alone has to find the cell under its point.
        case kClickCell9: Mouse(WM_LBUTTONUP, CellCentre(9)); break;
        case kEscape: Key(VK_ESCAPE); break;
        case kRightClick: Mouse(WM_RBUTTONDOWN, CellCentre(3)); break;
        case kReturnNothingHot: Key(VK_RETURN); break;
        // The negative coordinates survive as signed 16-bit halves of the lParam and lie outside
        // the popup.
        case kReleaseOutside: Mouse(WM_LBUTTONUP, {-20, -20}); break;
        case kClickCustom: Mouse(WM_LBUTTONUP, Centre(button.customRect)); break;
      }
    });
    EXPECT_EQ(Codes(), c.codes) << c.name;
    EXPECT_EQ(button.currentColor, c.end) << c.name;
    // Every notice carries a valid colour: the current one when it was sent.
    COLORREF expected = c.start;
    for (const Notice& n : notices) {
      // The new colour counts from the change notice on. For "another cell", 0x8001 still carries
      // kRed, while 0x8000, 0x8002 and 0x8003 carry RGB(0xFF, 0, 0).
      if (n.code == 0x8000) expected = c.end;
      EXPECT_TRUE(n.valid) << c.name;
      EXPECT_EQ(n.color, expected) << c.name << " code " << std::hex << n.code;
    }
    // However the picker ended, its window, font and palette must be gone before the next row
    // opens it again.
    EXPECT_FALSE(button.popupOpen);
    EXPECT_EQ(button.popup.m_hWnd, nullptr);
    EXPECT_EQ(button.popupFont, nullptr);
    EXPECT_EQ(button.popupPalette, nullptr);
  }
  // Only the last row reaches the dialog.
  EXPECT_EQ(ColourDialogAnswer::asked, 1);
}

TEST_F(ColourButtonTest, CancellingTheColourDialogCancelsTheChoice) {
  ColourDialogAnswer dialog(IDCANCEL, RGB(1, 2, 3));
  button.currentColor = kRed;
  Click([&] { Mouse(WM_LBUTTONUP, Centre(button.customRect)); });
  EXPECT_EQ(Codes(), (std::vector<UINT>{0x8001, 0x8002, 0x8004}));
  EXPECT_EQ(button.currentColor, kRed);
  EXPECT_EQ(ColourDialogAnswer::asked, 1);
}

TEST_F(ColourButtonTest, QuitEndsThePickerAsCancelAndIsPostedAgain) {
  button.currentColor = kRed;
  // No Escape is queued here: WM_QUIT is delivered only once the posted messages are used up, so
  // the key would end the picker first.
  Click([&] { PostQuitMessage(7); }, false);
  EXPECT_EQ(Codes(), (std::vector<UINT>{0x8001, 0x8002, 0x8004}));
  MSG msg;
  // The picker's loop took the first WM_QUIT, so finding one here shows that it was posted again
  // with its exit code. Removing it also keeps it from ending a later loop.
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
  EXPECT_EQ(msg.wParam, 7u);
}

// With the selection tracked, the colour follows the hot item and a cancel
// puts the old colour back.
TEST_F(ColourButtonTest, TrackedSelectionFollowsAndIsRestoredOnCancel) {
  button.trackSelection = TRUE;
  button.currentColor = kRed;
  Click([&] {
    Mouse(WM_MOUSEMOVE, CellCentre(9));
    Mouse(WM_MOUSEMOVE, {-5, -5});
    Key(VK_ESCAPE);
  });
  // The three changes are the hover over cell 9, the move off the popup and the restored colour
  // that Escape sends before the closing pair.
  ASSERT_EQ(Codes(), (std::vector<UINT>{0x8001, 0x8000, 0x8000, 0x8000, 0x8002, 0x8004}));
  EXPECT_EQ(notices[1].color, RGB(0xFF, 0, 0));
  EXPECT_FALSE(notices[2].valid);  // nothing hot
  EXPECT_EQ(notices[3].color, kRed);
  EXPECT_EQ(button.currentColor, kRed);
}

TEST_F(ColourButtonTest, KeyboardWalkRules) {
  // The walk is a ring of the default item, cells 0 to 39 and the custom item, skipping whichever
  // is absent. A step past either end of the grid leaves it whatever the column: 35 + 8 = 43 goes
  // to the custom item, and 3 - 8 = -5 to the default item, or without one to the custom item, or
  // with neither to cell 39.
  struct Case {
    bool hasDefault, hasCustom;
    int from, delta, to;
  } cases[] = {
      {true, true, kPickerNone, 1, kPickerDefault},
      {true, true, kPickerNone, 8, kPickerDefault},
      {true, true, kPickerNone, -1, kPickerCustom},
      {true, true, kPickerNone, -8, kPickerCustom},
      {false, true, kPickerNone, 1, 0},
      {true, false, kPickerNone, -8, 39},
      {true, true, kPickerDefault, 1, 0},
      {true, true, kPickerDefault, -1, kPickerCustom},
      {true, false, kPickerDefault, -1, 39},
      {true, true, kPickerCustom, 1, kPickerDefault},
      {false, true, kPickerCustom, 8, 0},
      {true, true, kPickerCustom, -1, 39},
      {true, true, 35, 8, kPickerCustom},    // down from the last row
      {true, true, 3, -8, kPickerDefault},   // up from the first row
      {false, true, 3, -8, kPickerCustom},
      {false, false, 3, -8, 39},
      {true, false, 39, 1, kPickerDefault},
      {false, false, 39, 1, 0},
      {true, true, 12, 1, 13},
      {true, true, 12, -8, 4},
      {true, true, 0, -1, kPickerDefault},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PickerStep(c.from, c.delta, 40, c.hasDefault, c.hasCustom), c.to)
        << c.hasDefault << c.hasCustom << " from " << c.from << " by " << c.delta;
  }

  // The same walk through the popup's own keys.
  std::vector<int> seen;
  // Queued right behind its key, so it reads the hot item after that key and before the next one.
  auto record = [&] { script.Post([&] { seen.push_back(button.hotItem); }); };
  Click([&] {
    for (WPARAM key : {VK_DOWN, VK_RIGHT, VK_LEFT, VK_LEFT, VK_LEFT, VK_UP, VK_DOWN}) {
      Key(key);
      record();
    }
  });
  // Down from nothing gives the default item, right cell 0, and three lefts the default item, the
  // custom item and cell 39. Up then takes off 8 to reach 31, and down returns to 39.
  EXPECT_EQ(seen, (std::vector<int>{kPickerDefault, 0, kPickerDefault, kPickerCustom, 39, 31, 39}));
}

TEST_F(ColourButtonTest, ChosenItemOfTheOpeningColour) {
  // A colour found in the grid selects its cell; 0x999999 opens the third row and so is cell 16.
  // Any other colour falls to the custom item, or to none without it. kColorDefault also ends at
  // the custom item when there is no default item.
  struct Case {
    COLORREF current;
    bool hasDefault, hasCustom;
    int chosen;
  } cases[] = {
      {kColorDefault, true, true, kPickerDefault},  // a new button
      {kRed, true, true, 1},
      {RGB(0x99, 0x99, 0x99), true, true, 16},
      {RGB(1, 2, 3), true, true, kPickerCustom},
      {RGB(1, 2, 3), true, false, kPickerNone},
      {kColorDefault, false, true, kPickerCustom},
  };
  for (const Case& c : cases) {
    button.currentColor = c.current;
    // An empty text takes the item out of the picker.
    button.defaultText = c.hasDefault ? L"Default" : L"";
    button.customText = c.hasCustom ? L"More" : L"";
    int chosen = 99;
    Click([&] { chosen = button.chosenItem; });
    EXPECT_EQ(chosen, c.chosen) << std::hex << c.current;
  }
}

TEST_F(ColourButtonTest, NewButtonShowsTheDefaultColour) {
  CColorButton fresh;
  EXPECT_EQ(fresh.currentColor, kColorDefault);
  EXPECT_EQ(fresh.defaultColor, GetSysColor(COLOR_APPWORKSPACE));
  EXPECT_EQ(fresh.defaultText, L"<ID_RESTORE_DEFAULT>");
  EXPECT_EQ(fresh.customText, L"<ID_MORE_COLORS>");
}

TEST_F(ColourButtonTest, PlacementInsideTheWorkArea) {
  const RECT work = {0, 0, 1280, 1000};
  // The sums behind the rows: 1280 - 150 = 1130 shifts left, 900 - 200 = 700 goes above, and 624 +
  // 376 = 1000 just fits below. For the wide popup 1280 - 1400 is negative, so x stays at the left
  // edge, 0.
  struct Case {
    RECT button;
    SIZE popup;
    POINT at;
  } cases[] = {
      {{100, 100, 160, 124}, {150, 200}, {100, 124}},     // below, left-aligned
      {{1200, 100, 1260, 124}, {150, 200}, {1130, 124}},  // shifted left
      {{100, 900, 160, 924}, {150, 200}, {100, 700}},     // above the button
      {{1200, 900, 1260, 924}, {150, 200}, {1130, 700}},
      {{10, 100, 70, 124}, {1400, 200}, {0, 124}},        // wider than the work area: left edge
      {{100, 600, 160, 624}, {150, 376}, {100, 624}},     // exactly fits
  };
  for (const Case& c : cases) {
    POINT p = PlacePicker(c.button, c.popup, work);
    EXPECT_EQ(p.x, c.at.x) << c.button.left << "," << c.button.top;
    EXPECT_EQ(p.y, c.at.y) << c.button.left << "," << c.button.top;
  }

  // The real popup at the bottom-right corner of the screen.
  MONITORINFO monitor = {sizeof(monitor)};
  GetMonitorInfoW(MonitorFromWindow(owner.m_hWnd, MONITOR_DEFAULTTONEAREST), &monitor);
  const RECT& area = monitor.rcWork;
  // The button ends 26 pixels above the bottom of the work area and starts 70 from its right edge.
  // The grid alone is 144 by 90, so the popup must move both left and up.
  owner.MoveWindow(area.right - 80, area.bottom - 60, 80, 60);
  RECT popup{}, pushed{};
  Click([&] { ::GetWindowRect(button.popup.m_hWnd, &popup); });
  button.GetWindowRect(&pushed);
  EXPECT_EQ(popup.right, area.right);
  EXPECT_EQ(popup.bottom, pushed.top);
}

TEST_F(ColourButtonTest, CellsCarryTheirNamesAsTooltips) {
  const wchar_t* const names[40] = {
      L"#000000", L"#DA0000", L"#DA4300", L"#DAD700", L"#38DA00", L"#00DAC8", L"#0005D8", L"#DA00D7",
      L"#666666", L"#FF0000", L"#FF4E00", L"#FFFC00", L"#42FF00", L"#00FFEA", L"#0006FF", L"#FF00FC",
      L"#999999", L"#FF4C4C", L"#FF834C", L"#FFFD4C", L"#7AFF4C", L"#4DFFF0", L"#4D51FF", L"#FF4DFD",
      L"#CCCCCC", L"#FF6666", L"#FF9566", L"#FFFD66", L"#8EFF66", L"#66FFF2", L"#6569FF", L"#FF67FD",
      L"#FFFFFF", L"#FF9999", L"#FFB899", L"#FFFE99", L"#B3FF99", L"#99FFF7", L"#999BFF", L"#FF99FE"};
  for (int i = 0; i < 40; i++) EXPECT_EQ(PickerColorName(i), names[i]) << i;

  std::vector<std::wstring> texts;
  std::vector<RECT> rects;
  // The tools are read while the popup is open and checked after it has closed.
  Click([&] {
    // A picture of the open popup for a person to look at.
    script.Post([&] { CaptureWholeWindow(button.popup.m_hWnd, ArtefactPath(L"colour_picker.png")); });
    Mouse(WM_MOUSEMOVE, CellCentre(10));
    int count = int(::SendMessageW(button.tooltip, TTM_GETTOOLCOUNT, 0, 0));
    for (int i = 0; i < count; i++) {
      wchar_t text[80] = {};
      TTTOOLINFOW tool = {};
      tool.cbSize = sizeof(tool);
      // TTM_ENUMTOOLSW writes the text through this pointer, so the buffer must be in place before
      // the call.
      tool.lpszText = text;
      ::SendMessageW(button.tooltip, TTM_ENUMTOOLSW, WPARAM(i), LPARAM(&tool));
      texts.push_back(text);
      rects.push_back(tool.rect);
    }
  });
  ASSERT_EQ(texts.size(), 40u);
  for (int i = 0; i < 40; i++) EXPECT_EQ(texts[i], names[i]) << i;
  POINT c = CellCentre(1);
  EXPECT_TRUE(PtInRect(&rects[1], c));
  // The tool is as wide as the cell spacing, so neighbouring cells leave no gap without a tooltip.
  EXPECT_EQ(rects[1].right - rects[1].left, 18);
}

// The button drawn from a draw request into a bitmap (classic look: Wine
// has no visual styles here).
TEST_F(ColourButtonTest, DrawsSwatchArrowAndPushedLook) {
  // Sends the reflected form of WM_DRAWITEM straight to the button, past the host. popupOpen is
  // set by hand for this one paint only; no picker runs.
  auto draw = [&](UINT state, BOOL open) {
    Surface surface(60, 24);
    DRAWITEMSTRUCT d = {};
    d.CtlType = ODT_BUTTON;
    d.hwndItem = button.m_hWnd;
    d.hDC = surface.dc();
    d.rcItem = {0, 0, 60, 24};
    d.itemState = state;
    button.popupOpen = open;
    button.SendMessage(OCM_DRAWITEM, 5, LPARAM(&d));
    button.popupOpen = FALSE;
    // GDI may batch its drawing, so it is flushed before the pixels are read from memory.
    GdiFlush();
    return surface.Copy();
  };
  auto at = [](const std::vector<uint32_t>& p, int x, int y) { return Rgb(p[size_t(y) * 60 + size_t(x)]); };
  button.defaultColor = RGB(10, 200, 30);
  button.currentColor = kColorDefault;
  std::vector<uint32_t> normal = draw(0, FALSE);
  EXPECT_EQ(at(normal, 20, 12), ColorRefToPixel(RGB(10, 200, 30)));  // the default colour's swatch
  EXPECT_EQ(at(normal, 53, 11), 0u);                                    // black arrow
  button.currentColor = kRed;
  EXPECT_EQ(at(draw(0, FALSE), 20, 12), ColorRefToPixel(kRed));

  std::vector<uint32_t> disabled = draw(ODS_DISABLED, FALSE);
  EXPECT_NE(at(disabled, 20, 12), ColorRefToPixel(kRed));  // no swatch
  EXPECT_EQ(at(disabled, 53, 11), ColorRefToPixel(GetSysColor(COLOR_GRAYTEXT)));

  // While the popup is open the button looks pressed and focused.
  EXPECT_EQ(draw(0, TRUE), draw(ODS_SELECTED | ODS_FOCUS, FALSE));
  // Without this, the comparison above would also hold if neither state changed the drawing.
  EXPECT_NE(draw(0, TRUE), draw(0, FALSE));
}

}  // namespace
