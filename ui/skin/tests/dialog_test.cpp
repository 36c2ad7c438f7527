// The dialog template: ended only by commands 1 to 7 that the dialog's own
// handlers leave, centred on the primary screen inside its work area, run
// twice on one object, -1 for a missing resource. The dialogs run their real
// modal loop; each posts its commands to itself from WM_INITDIALOG, so no
// test waits on a person.
#include <gtest/gtest.h>

#include <vector>

#include "seams/seams.h"
#include "skin_test_support.h"
#include "ui/skin/dialog.h"

namespace {

// Posts its commands in order on WM_INITDIALOG; handles IDOK itself only when
// told to, and then leaves it unhandled (validation only); command 500 ends it
// with 99.
template <WORD id>
class ScriptedDialog : public CDialog<id> {
 public:
  std::vector<WPARAM> commands;
  bool ownOkHandler = false;
  int okSeen = 0;
  RECT placed{};

  BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                            DWORD dwMsgMapID = 0) override {
    if (uMsg == WM_COMMAND && LOWORD(wParam) == IDOK && ownOkHandler) okSeen++;  // validates, leaves it unhandled
    if (uMsg == WM_COMMAND && LOWORD(wParam) == 500) {
      ::EndDialog(hWnd, 99);
      return TRUE;
    }
    BOOL handled = CDialog<id>::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, dwMsgMapID);
    if (uMsg == WM_INITDIALOG) {
      ::GetWindowRect(hWnd, &placed);
      for (WPARAM command : commands) ::PostMessageW(hWnd, WM_COMMAND, command, 0);
    }
    return handled;
  }
};

TEST(DialogTemplate, EndsOnlyOnCommandsOneToSeven) {
  RealModalLoops real;
  struct Case {
    std::vector<WPARAM> commands;
    INT_PTR result;
  } cases[] = {
      {{IDOK}, IDOK},
      {{IDCANCEL}, IDCANCEL},
      {{MAKEWPARAM(IDYES, BN_CLICKED)}, IDYES},
      {{IDNO}, IDNO},
      {{IDCLOSE, 9, 400, IDABORT}, IDABORT},  // 8 and above do not end it
      {{MAKEWPARAM(IDRETRY, 5)}, IDRETRY},  // the notification code is not examined
  };
  for (const Case& c : cases) {
    ScriptedDialog<101> dialog;
    dialog.commands = c.commands;
    EXPECT_EQ(dialog.DoModal(nullptr), c.result);
  }
}

TEST(DialogTemplate, AnOkHandlerThatOnlyValidatesLeavesTheEndToTheTemplate) {
  RealModalLoops real;
  ScriptedDialog<101> dialog;
  dialog.ownOkHandler = true;
  dialog.commands = {IDOK};
  EXPECT_EQ(dialog.DoModal(nullptr), IDOK);
  EXPECT_EQ(dialog.okSeen, 1);
  // The same object runs again and is attached afresh.
  dialog.commands = {500};
  EXPECT_EQ(dialog.DoModal(nullptr), 99);
  EXPECT_EQ(dialog.m_hWnd, nullptr);
}

TEST(DialogTemplate, IsCentredOnThePrimaryScreenInsideTheWorkArea) {
  RealModalLoops real;
  RECT screen, work;
  GetWindowRect(GetDesktopWindow(), &screen);
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);

  ScriptedDialog<101> small;
  small.commands = {IDOK};
  ASSERT_EQ(small.DoModal(nullptr), IDOK);
  int w = small.placed.right - small.placed.left, h = small.placed.bottom - small.placed.top;
  EXPECT_EQ(small.placed.left, (screen.left + screen.right) / 2 - w / 2);
  EXPECT_EQ(small.placed.top, (screen.top + screen.bottom) / 2 - h / 2);

  ScriptedDialog<102> large;
  large.commands = {IDOK};
  ASSERT_EQ(large.DoModal(nullptr), IDOK);
  EXPECT_EQ(large.placed.left, work.left);
  EXPECT_EQ(large.placed.top, work.top);
}

TEST(DialogTemplate, PlacementRule) {
  RECT target = {0, 0, 1600, 1200};
  RECT work = {0, 0, 1600, 1160};
  struct Case {
    int w, h;
    POINT expected;
  } cases[] = {
      {400, 300, {600, 450}},
      {401, 301, {600, 450}},      // integer halves
      {400, 1190, {600, 0}},       // taller than the work area: top edge kept
      {2000, 300, {0, 450}},       // wider: left edge kept
  };
  for (const Case& c : cases) {
    POINT p = CenteredDialogOrigin(target, work, c.w, c.h);
    EXPECT_EQ(p.x, c.expected.x) << c.w << "x" << c.h;
    EXPECT_EQ(p.y, c.expected.y) << c.w << "x" << c.h;
  }
  RECT offset = {100, 100, 500, 400};
  POINT p = CenteredDialogOrigin({0, 0, 1600, 1200}, offset, 300, 100);
  EXPECT_EQ(p.x, 200);  // pushed back left from the right edge
  EXPECT_EQ(p.y, 300);  // pushed up from the bottom edge
}

TEST(DialogTemplate, MissingResourceGivesMinusOne) {
  RealModalLoops real;
  ScriptedDialog<777> missing;
  EXPECT_EQ(missing.DoModal(nullptr), -1);
}

}  // namespace
