// The slide-show, go-to-page and arrange-viewers dialogs run for real: what
// they open with, the values they refuse (the dialog stays open) and what
// they keep in the settings and the registry.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/application.h"
#include "dialog_test_support.h"
#include "support/qmtest.h"
#include "ui/dialogs/file_dialogs_install.h"
#include "ui/dialogs/slide_show_dialog.h"
#include "ui/dialogs/viewer_window_dialogs.h"

namespace {

// Three dialogs are scripted from inside their modal loops, then judged by DoModal's result, by
// the dialog's fields or theApp.Settings(), and by the DWORD values under this per-user key. The
// helpers use the registry directly, so a choice that changed only in memory does not pass for a
// stored one. Refusal is detected by sending OK and then posting Cancel. Settings and registry
// outlive a single dialog: the slide-show tests reload or overwrite them, while the
// arrange-viewers test relies on what its first run stored. The last test needs no window at all.
constexpr wchar_t kKey[] = L"Software\\Quillmarten\\Quillmarten 10";

// False when the value is missing and also when it is not a DWORD, so a false result shows that no
// such number was stored.
bool StoredDword(const wchar_t* name, DWORD* value) {
  DWORD size = sizeof(*value);
  return RegGetValueW(HKEY_CURRENT_USER, kKey, name, RRF_RT_REG_DWORD, nullptr, value, &size) == ERROR_SUCCESS;
}

void StoreDword(const wchar_t* name, DWORD value) {
  HKEY key = nullptr;
  // Creates the key or opens an existing one. A failed ASSERT here leaves only this helper, not
  // the test that called it.
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr), ERROR_SUCCESS);
  RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
  RegCloseKey(key);
}

// OK is sent (its handler runs before the call returns), then Cancel is
// posted: a dialog that refused OK ends with IDCANCEL.
void PressOkThenCancel(HWND d) {
  SendMessageW(d, WM_COMMAND, IDOK, LPARAM(GetDlgItem(d, IDOK)));
  // After an accepted OK the dialog is already ending with IDOK, and this late Cancel does not
  // change the result.
  PostMessageW(d, WM_COMMAND, IDCANCEL, 0);
}

// CB_GETCURSEL gives -1 when no entry is selected. Callers therefore start their variable at -2,
// which shows that the step never ran.
int Selection(HWND d, int id) { return int(SendMessageW(GetDlgItem(d, id), CB_GETCURSEL, 0, 0)); }

class SlideShowDialogTest : public DialogTest {
 protected:
  void SetUp() override {
    DialogTest::SetUp();
    theApp.LoadSettings();  // the defaults, and saving allowed
  }
  using S = CSlideShowDialog;
};

TEST_F(SlideShowDialogTest, OpensWithTheSettings) {
  struct Case {
    // Milliseconds in the settings, seconds in the edit, without needless decimals: 2500 is shown
    // as 2.5 and 3000 as 3.
    int32_t delay;
    const wchar_t* shown;
  } cases[] = {{3000, L"3"}, {2500, L"2.5"}, {100, L"0.1"}, {1000000, L"1000"}};
  for (const Case& c : cases) {
    theApp.Settings().slideShowDelay = c.delay;
    S dialog;
    std::vector<std::wstring> untranslated;
    std::wstring shown;
    bool full = false, forward = false, repeat = false, repeatEnabled = false;
    int selection = -2, entries = 0;
    Script script({WhenDialog(L"ID_SLIDESHOWDLG", [&](HWND d) {
      untranslated = UntranslatedTexts(d);
      shown = ControlText(d, S::kInterval);
      full = IsChecked(d, S::kFullScreen);
      forward = IsChecked(d, S::kForward);
      repeat = IsChecked(d, S::kRepeat);
      repeatEnabled = IsEnabled(d, S::kRepeat);
      selection = Selection(d, S::kPlayList);
      entries = int(SendMessageW(GetDlgItem(d, S::kPlayList), CB_GETCOUNT, 0, 0));
      Click(d, IDCANCEL);
    })});
    EXPECT_EQ(dialog.DoModal(nullptr), IDCANCEL);
    EXPECT_TRUE(untranslated.empty());
    EXPECT_EQ(shown, c.shown);
    EXPECT_TRUE(full && forward && repeat && repeatEnabled);
    EXPECT_EQ(selection, 0);
    EXPECT_EQ(entries, 3) << "entries 2, 3 and 4 offered by default";
    EXPECT_EQ(theApp.Settings().slideShowDelay, c.delay) << "Cancel changes nothing";
  }
  // The delays set in memory above must not have reached the registry either, since each run ended
  // with Cancel.
  DWORD stored = 0;
  EXPECT_FALSE(StoredDword(L"SlideShowDelay", &stored));
}

// Typed intervals: 0.1 to 1000 pass (truncated to whole milliseconds); a
// number outside shows the range message; no number at all only beeps.
// Either refusal keeps the dialog open and stores nothing.
TEST_F(SlideShowDialogTest, TypedIntervalsCheckedAtOk) {
  // Blanks around the number and exponents are accepted, so 1e1 is 10 seconds or 10000 ms. Text
  // left over after the number, as in "2,5" or "2x", makes the whole input no number, which is why
  // those rows expect no message box.
  struct Case {
    const wchar_t* typed;
    bool accepted;
    int32_t milliseconds;
    int messages;
  } cases[] = {
      {L"0.1", true, 100, 0},      {L"1000", true, 1000000, 0}, {L" 2\t", true, 2000, 0},
      {L"2.5", true, 2500, 0},     {L"1e1", true, 10000, 0},    {L"0.09", false, 0, 1},
      {L"1000.5", false, 0, 1},    {L"0", false, 0, 1},         {L"-3", false, 0, 1},
      {L"2,5", false, 0, 0},       {L"", false, 0, 0},          {L"2x", false, 0, 0},
  };
  for (const Case& c : cases) {
    // The key goes first, then the settings are loaded again: otherwise the value stored by an
    // earlier accepted row would still be found, and the delay would not be back at the 3000 that
    // refused rows expect.
    RegDeleteTreeW(HKEY_CURRENT_USER, kKey);
    theApp.LoadSettings();
    qmtest::Ui() = {};
    S dialog;
    Script script({WhenDialog(L"ID_SLIDESHOWDLG", [&](HWND d) {
      Type(d, S::kInterval, c.typed);
      PressOkThenCancel(d);
    })});
    std::string label = qmtest::Narrow(c.typed);
    EXPECT_EQ(dialog.DoModal(nullptr), c.accepted ? IDOK : IDCANCEL) << label;
    EXPECT_EQ(qmtest::Ui().messageBoxes, c.messages) << label;
    // Checked only for rows with a message box, as the others leave no text to compare.
    if (c.messages) EXPECT_EQ(qmtest::Ui().lastText, L"Please enter a number from 0.1 to 1000.") << label;
    DWORD stored = 0;
    if (c.accepted) {
      EXPECT_EQ(theApp.Settings().slideShowDelay, c.milliseconds) << label;
      ASSERT_TRUE(StoredDword(L"SlideShowDelay", &stored)) << label;
      EXPECT_EQ(stored, DWORD(c.milliseconds)) << label;
    } else {
      EXPECT_EQ(theApp.Settings().slideShowDelay, 3000) << label;
      EXPECT_FALSE(StoredDword(L"SlideShowDelay", &stored)) << label;
    }
  }
}

// Random disables the repeat box without changing its state; the other
// orders enable it again. OK stores order, repeat, full screen and the play
// choice.
TEST_F(SlideShowDialogTest, RandomOrderDisablesRepeat) {
  S dialog;
  // Each flag starts opposite to its expected value, so the test fails if the step does not run.
  bool enabledAfterRandom = true, enabledAfterBackward = false, checkedWhileDisabled = false;
  Script script({WhenDialog(L"ID_SLIDESHOWDLG", [&](HWND d) {
    SendMessageW(GetDlgItem(d, S::kRandom), BM_CLICK, 0, 0);
    enabledAfterRandom = IsEnabled(d, S::kRepeat);
    checkedWhileDisabled = IsChecked(d, S::kRepeat);
    // Leaving random order has to bring the repeat box back before it can be clicked below.
    SendMessageW(GetDlgItem(d, S::kBackward), BM_CLICK, 0, 0);
    enabledAfterBackward = IsEnabled(d, S::kRepeat);
    // Repeat and full screen both start checked, so one click each clears them, and 0 is expected
    // in the registry.
    SendMessageW(GetDlgItem(d, S::kRepeat), BM_CLICK, 0, 0);
    SendMessageW(GetDlgItem(d, S::kFullScreen), BM_CLICK, 0, 0);
    // Index 2 is the last of the three entries offered by default.
    SendMessageW(GetDlgItem(d, S::kPlayList), CB_SETCURSEL, 2, 0);
    Click(d, IDOK);
  })});
  EXPECT_EQ(dialog.DoModal(nullptr), IDOK);
  EXPECT_FALSE(enabledAfterRandom);
  EXPECT_TRUE(checkedWhileDisabled);
  EXPECT_TRUE(enabledAfterBackward);
  const AppSettings& s = theApp.Settings();
  EXPECT_EQ(s.slideShowSequence, 1);
  EXPECT_FALSE(s.slideShowRepeat);
  EXPECT_FALSE(s.slideShowFullscreen);
  EXPECT_EQ(s.slideShowPlay, 2);
  EXPECT_EQ(dialog.playChoice, 2);
  // 9 is none of the expected values, so a read that left a variable alone would show up.
  DWORD order = 9, repeat = 9, full = 9, play = 9;
  ASSERT_TRUE(StoredDword(L"SlideShowSequence", &order) && StoredDword(L"SlideShowRepeat", &repeat) &&
              StoredDword(L"SlideShowFullscreen", &full) && StoredDword(L"SlideShowPlay", &play));
  EXPECT_EQ(order, 1u);
  EXPECT_EQ(repeat, 0u);
  EXPECT_EQ(full, 0u);
  EXPECT_EQ(play, 2u);
}

// The frames ask through RunSlideShowDialog; once the dialogs are installed
// that is this dialog, with the entries the frame offers.
TEST_F(SlideShowDialogTest, TheFramesRunThisDialog) {
  InstallFileDialogs();
  // One flag for each possible entry; two are set, so the list holds two entries.
  const bool offer[4] = {false, true, false, true};
  SlideShowChoice choice;
  int entries = 0;
  Script script({WhenDialog(L"ID_SLIDESHOWDLG", [&](HWND d) {
    entries = int(SendMessageW(GetDlgItem(d, S::kPlayList), CB_GETCOUNT, 0, 0));
    SendMessageW(GetDlgItem(d, S::kPlayList), CB_SETCURSEL, 1, 0);
    Type(d, S::kInterval, L"2.5");
    Click(d, IDOK);
  })});
  INT_PTR result = RunSlideShowDialog(nullptr, offer, choice);
  // The runner is shared by the process and is taken out again so that it does not stay in place
  // for later tests.
  SetSlideShowDialogRunner(nullptr);
  EXPECT_EQ(IDOK, result);
  EXPECT_EQ(2, entries);
  // Position 1 in the shortened list, although that entry stands at index 3 of the offer array.
  EXPECT_EQ(1, choice.playChoice);
  // The caller receives seconds, while the setting keeps the same interval as 2500 milliseconds.
  EXPECT_DOUBLE_EQ(2.5, choice.interval);
  EXPECT_EQ(2500, theApp.Settings().slideShowDelay);
}

// The play choice is a position among the offered entries; a stored order
// outside 0 to 2 checks no button, and OK then stores -1.
TEST_F(SlideShowDialogTest, PlayChoiceAndOrderOutOfRange) {
  // A stored choice past the end is pulled back to the last offered entry: 5 becomes 1 with two
  // entries and 0 with one. -1 stays as no selection, and 1 is within range and kept.
  struct Case {
    int32_t stored;
    bool offer[4];
    int selected;
  } cases[] = {
      {5, {false, true, true, false}, 1},
      {5, {false, true, false, false}, 0},
      {-1, {false, true, true, true}, -1},
      {1, {false, true, true, true}, 1},
  };
  for (const Case& c : cases) {
    theApp.Settings().slideShowPlay = c.stored;
    theApp.Settings().slideShowSequence = 7;
    S dialog;
    // The offer has to be in place before DoModal, as the list is already filled when the step
    // looks at it.
    std::copy(std::begin(c.offer), std::end(c.offer), dialog.offer);
    int selection = -2;
    bool anyOrder = true;
    Script script({WhenDialog(L"ID_SLIDESHOWDLG", [&](HWND d) {
      selection = Selection(d, S::kPlayList);
      anyOrder = IsChecked(d, S::kForward) || IsChecked(d, S::kBackward) || IsChecked(d, S::kRandom);
      Click(d, IDOK);
    })});
    EXPECT_EQ(dialog.DoModal(nullptr), IDOK);
    EXPECT_EQ(selection, c.selected) << c.stored;
    EXPECT_FALSE(anyOrder);
    // OK writes back the position shown, so the stored 5 is replaced by the corrected one.
    EXPECT_EQ(theApp.Settings().slideShowPlay, c.selected);
    EXPECT_EQ(theApp.Settings().slideShowSequence, -1);
  }
}

// ---------------------------------------------------------------------------
using G = CGotoPageDialog;

TEST_F(DialogTest, GotoPageOffersThePagesOfThePicture) {
  // Both ends count as pages: 12 of 12 is accepted, 13 and 0 each bring one message. An empty edit
  // is refused without a message. After a refusal the page field still holds 3.
  struct Case {
    const wchar_t* typed;  // null: left as shown
    int result;
    int page;
    int messages;
  } cases[] = {
      {nullptr, IDOK, 3, 0}, {L"7", IDOK, 7, 0},       {L"12", IDOK, 12, 0},
      {L"13", IDCANCEL, 3, 1}, {L"0", IDCANCEL, 3, 1}, {L"", IDCANCEL, 3, 0},
  };
  for (const Case& c : cases) {
    qmtest::Ui() = {};
    G dialog;
    dialog.page = 3;
    dialog.pageCount = 12;
    std::wstring shown, ofCount;
    std::vector<std::wstring> untranslated;
    LRESULT range = 0;
    Script script({WhenDialog(L"ID_GOTOPAGEDLG", [&](HWND d) {
      untranslated = UntranslatedTexts(d);
      shown = ControlText(d, G::kPage);
      ofCount = ControlText(d, G::kOfCount);
      // UDM_GETRANGE packs the upper limit in the low word and the lower limit in the high word.
      range = SendMessageW(GetDlgItem(d, G::kArrows), UDM_GETRANGE, 0, 0);
      if (c.typed) Type(d, G::kPage, c.typed);
      PressOkThenCancel(d);
    })});
    std::string label = c.typed ? qmtest::Narrow(c.typed) : "unchanged";
    EXPECT_EQ(dialog.DoModal(nullptr), c.result) << label;
    EXPECT_TRUE(untranslated.empty());
    EXPECT_EQ(shown, L"3");
    EXPECT_EQ(ofCount, L"of 12");
    EXPECT_EQ(LOWORD(range), 12) << "the arrows' upper end";
    EXPECT_EQ(HIWORD(range), 1) << "the arrows' lower end";
    EXPECT_EQ(dialog.page, c.page) << label;
    EXPECT_EQ(qmtest::Ui().messageBoxes, c.messages) << label;
    if (c.messages) EXPECT_EQ(qmtest::Ui().lastText, L"Please enter a number from 1 to 12.");
  }
}

// ---------------------------------------------------------------------------
using A = CArrangeViewersDialog;

TEST_F(DialogTest, ArrangeViewersKeepsItsChoices) {
  // First use: automatic, both maxima 1 and disabled.
  A first;
  std::wstring rows, columns;
  bool automatic = false, rowsEnabled = true, columnsEnabled = true, rowsEnabledByButton = false;
  Script script({WhenDialog(L"ID_ARRANGEVIEWERSDLG", [&](HWND d) {
    automatic = IsChecked(d, A::kAutomatic);
    rows = ControlText(d, A::kRowMax);
    columns = ControlText(d, A::kColumnMax);
    rowsEnabled = IsEnabled(d, A::kRowMax);
    columnsEnabled = IsEnabled(d, A::kColumnMax);
    // Choosing rows enables the row maximum alone; the column maximum stays disabled.
    SendMessageW(GetDlgItem(d, A::kInRows), BM_CLICK, 0, 0);
    rowsEnabledByButton = IsEnabled(d, A::kRowMax) && !IsEnabled(d, A::kColumnMax);
    Type(d, A::kRowMax, L"2");
    // Typed into the disabled edit on purpose: OK reads and stores it all the same, and 0 is still
    // within range.
    Type(d, A::kColumnMax, L"0");
    Click(d, IDOK);
  })});
  EXPECT_EQ(first.DoModal(nullptr), IDOK);
  EXPECT_TRUE(automatic);
  EXPECT_EQ(rows, L"1");
  EXPECT_EQ(columns, L"1");
  EXPECT_FALSE(rowsEnabled);
  EXPECT_FALSE(columnsEnabled);
  EXPECT_TRUE(rowsEnabledByButton);
  int command = 0, count = -1;
  // Arrangement by rows gives command 480 with the row maximum typed above, 2, as its count.
  ASSERT_TRUE(ArrangeViewersCommand(first, &command, &count));
  EXPECT_EQ(command, 480);
  EXPECT_EQ(count, 2);
  DWORD selection = 9, horz = 9, vert = 9;
  ASSERT_TRUE(StoredDword(L"ArrangeViewersSelection", &selection) && StoredDword(L"ArrangeViewersHorzMax", &horz) &&
              StoredDword(L"ArrangeViewersVertMax", &vert));
  EXPECT_EQ(selection, 1u);
  // The row maximum is kept under the Horz name and the column maximum under the Vert name.
  EXPECT_EQ(horz, 2u);
  EXPECT_EQ(vert, 0u);

  // The next run shows them; a maximum outside 0 to 100 (even in the
  // disabled field) keeps the dialog open and stores nothing; Cancel neither.
  for (const wchar_t* bad : {L"101", L"-1", L"x"}) {
    // A new object, so the rows choice and the 2 it shows can only come from what the first run
    // stored.
    A again;
    std::wstring shownRows;
    bool inRows = false;
    Script steps({WhenDialog(L"ID_ARRANGEVIEWERSDLG", [&](HWND d) {
      inRows = IsChecked(d, A::kInRows);
      shownRows = ControlText(d, A::kRowMax);
      // The column edit is disabled in this arrangement, yet a bad value in it still makes OK
      // refuse.
      Type(d, A::kColumnMax, bad);
      PressOkThenCancel(d);
    })});
    EXPECT_EQ(again.DoModal(nullptr), IDCANCEL) << qmtest::Narrow(bad);
    EXPECT_TRUE(inRows);
    EXPECT_EQ(shownRows, L"2");
    ASSERT_TRUE(StoredDword(L"ArrangeViewersVertMax", &vert));
    // Still the 0 from the first run, so the refused text was not stored.
    EXPECT_EQ(vert, 0u);
  }
  // Written behind the dialog's back: 5 matches no button, so OK yields arrangement -1, for which
  // there is no command.
  StoreDword(L"ArrangeViewersSelection", 5);
  A none;
  Script steps({WhenDialog(L"ID_ARRANGEVIEWERSDLG", [&](HWND d) { Click(d, IDOK); })});
  EXPECT_EQ(none.DoModal(nullptr), IDOK);
  EXPECT_EQ(none.arrangement, -1);
  EXPECT_FALSE(ArrangeViewersCommand(none, &command, &count));
}

TEST(ArrangeViewersCommandTest, ArrangementSelectsTheCall) {
  // The command is 479 plus the arrangement. Automatic has count 0, rows take rowMax and columns
  // take columnMax; 3 and -1 arrange nothing and leave both results at 0.
  struct Case {
    int arrangement;
    bool arranges;
    int command, count;
  } cases[] = {{0, true, 479, 0}, {1, true, 480, 4}, {2, true, 481, 6}, {3, false, 0, 0}, {-1, false, 0, 0}};
  for (const Case& c : cases) {
    A dialog;
    dialog.arrangement = c.arrangement;
    // The two maxima differ so that the count shows which of them was used.
    dialog.rowMax = 4;
    dialog.columnMax = 6;
    int command = 0, count = 0;
    EXPECT_EQ(ArrangeViewersCommand(dialog, &command, &count), c.arranges) << c.arrangement;
    EXPECT_EQ(command, c.command);
    EXPECT_EQ(count, c.count);
  }
}

}  // namespace
