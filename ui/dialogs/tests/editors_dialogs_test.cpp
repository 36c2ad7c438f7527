// The external editors' dialogs run for real over the "Editors" key: what
// they load, the rows' buttons, and what OK writes back.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/application.h"
#include "app/desktop/external_editors.h"
#include "dialog_test_support.h"
#include "support/qmtest.h"
#include "ui/dialogs/dialog_texts.h"
#include "ui/dialogs/editors_dialogs.h"

namespace {

// The stored value "n", or "-" when there is none.
std::wstring Stored(int n) {
  SettingsKey key(L"Editors", true);
  // The "-" is what comes back when the read leaves the buffer untouched.
  wchar_t text[400] = L"-";
  key.ReadText(std::to_wstring(n).c_str(), text, 400);
  return text;
}

// The tests write entries as path|name, the program first.
void Store(int n, const std::wstring& text) { SettingsKey(L"Editors", true).WriteText(std::to_wstring(n).c_str(), text.c_str()); }

int Rows(HWND d) { return ListView_GetItemCount(GetDlgItem(d, CConfigureEditorsDialog::kList)); }

// Column 0 holds the name and column 1 the program path; text beyond 259 characters is cut.
std::wstring Cell(HWND d, int row, int column) {
  wchar_t text[260] = {};
  ListView_GetItemText(GetDlgItem(d, CConfigureEditorsDialog::kList), row, column, text, 260);
  return text;
}

void Select(HWND d, int row) {
  HWND list = GetDlgItem(d, CConfigureEditorsDialog::kList);
  // The state and its mask are the same bits, so both are switched on. The row buttons act on the
  // selected row, so tests select before pressing them.
  ListView_SetItemState(list, row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
}

class EditorsTest : public DialogTest {
 protected:
  void SetUp() override {
    DialogTest::SetUp();
    RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Quillmarten\\Quillmarten 10\\Editors");
    wchar_t self[MAX_PATH];
    // The running test program serves as a path that is sure to exist.
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    program = self;
  }
  std::wstring program;  // a program file that exists
};

TEST_F(EditorsTest, ElevenSavedTenLoadedAndTheEleventhDeletedAtTheNextSave) {
  CExternalEditorList editors;
  // Eleven entries, E0 to E10, are stored as values "0" to "10".
  for (int i = 0; i < 11; i++) editors.push_back(new CExternalEditor(L"E" + std::to_wstring(i), program));
  EXPECT_TRUE(theApp.SaveEditors(editors));
  // The dialog loads its own list from the settings, so this one can be freed before it opens.
  theApp.FreeEditors(editors);
  EXPECT_EQ(Stored(10), program + L"|E10");
  int rows = -1;
  bool selectedFirst = false, buttonsOn = false;
  CConfigureEditorsDialog dialog;
  // Declared after the variables it captures by reference, so it is destroyed before them, and
  // before DoModal, so the timer is already running when the loop starts.
  Script script({WhenDialog(L"ID_CONFIGUREEDITORSDLG", [&](HWND d) {
    rows = Rows(d);
    selectedFirst = ListView_GetNextItem(GetDlgItem(d, CConfigureEditorsDialog::kList), -1, LVNI_SELECTED) == 0;
    buttonsOn = IsEnabled(d, CConfigureEditorsDialog::kRemove) && IsEnabled(d, CConfigureEditorsDialog::kSetDefault);
    Click(d, IDOK);
  })});
  EXPECT_EQ(dialog.DoModal(nullptr), IDOK);
  EXPECT_EQ(rows, 10);
  EXPECT_TRUE(selectedFirst);
  EXPECT_TRUE(buttonsOn);
  EXPECT_EQ(Stored(9), program + L"|E9");
  // Ten rows went back as values 0 to 9, and the value just past them was removed.
  EXPECT_EQ(Stored(10), L"-");
}

TEST_F(EditorsTest, AGapEndsTheListAndWhatFollowsStaysStored) {
  Store(0, L"C:\\a.exe|A");
  Store(1, L"C:\\b.exe|B");
  // Value 2 is left out on purpose: loading stops there with two rows.
  Store(3, L"C:\\d.exe|D");
  int rows = -1;
  CConfigureEditorsDialog dialog;
  Script script({WhenDialog(L"ID_CONFIGUREEDITORSDLG", [&](HWND d) {
    rows = Rows(d);
    Click(d, IDOK);
  })});
  EXPECT_EQ(dialog.DoModal(nullptr), IDOK);
  EXPECT_EQ(rows, 2);
  EXPECT_EQ(Stored(1), L"C:\\b.exe|B");
  // The save wrote values 0 and 1; value 3 lies beyond the slot right after them and survives.
  EXPECT_EQ(Stored(3), L"C:\\d.exe|D");
}

TEST_F(EditorsTest, SetDefaultMovesTheRowFirstAndRemoveThenCancelStoresNothing) {
  Store(0, L"C:\\a.exe|A");
  Store(1, L"C:\\b.exe|B");
  Store(2, L"C:\\c.exe|C");
  {
    // The block ends the first script before the second one starts, as both use the same global
    // pointer.
    CConfigureEditorsDialog dialog;
    Script script({WhenDialog(L"ID_CONFIGUREEDITORSDLG", [&](HWND d) {
      Select(d, 2);
      // Sent, not posted, so the row has moved by the time the cells are read. A, B, C becomes C,
      // A, B: the chosen row goes first and the others keep their order.
      SendMessageW(d, WM_COMMAND, CConfigureEditorsDialog::kSetDefault, 0);
      EXPECT_EQ(Cell(d, 0, 0), L"C");
      EXPECT_EQ(Cell(d, 0, 1), L"C:\\c.exe");
      Click(d, IDOK);
    })});
    EXPECT_EQ(dialog.DoModal(nullptr), IDOK);
  }
  EXPECT_EQ(Stored(0), L"C:\\c.exe|C");
  EXPECT_EQ(Stored(1), L"C:\\a.exe|A");
  EXPECT_EQ(Stored(2), L"C:\\b.exe|B");
  {
    CConfigureEditorsDialog dialog;
    bool buttonsOff = false;
    Script script({WhenDialog(L"ID_CONFIGUREEDITORSDLG", [&](HWND d) {
      for (int i = 0; i < 3; i++) {
        // Row 0 each time, because the remaining rows move up after a removal.
        Select(d, 0);
        SendMessageW(d, WM_COMMAND, CConfigureEditorsDialog::kRemove, 0);
      }
      buttonsOff = Rows(d) == 0 && !IsEnabled(d, CConfigureEditorsDialog::kEdit) &&
                   !IsEnabled(d, CConfigureEditorsDialog::kLaunch);
      Click(d, IDCANCEL);
    })});
    EXPECT_EQ(dialog.DoModal(nullptr), IDCANCEL);
    EXPECT_TRUE(buttonsOff);
  }
  // Cancel dropped the removals, so the order saved by the first dialog is still stored.
  EXPECT_EQ(Stored(0), L"C:\\c.exe|C");
}

// Add keeps only a program that exists; Edit accepts any path; Browse
// names the entry after the chosen program.
TEST_F(EditorsTest, AddRefusesAMissingProgramEditDoesNot) {
  // The replacement chooser captures nothing, so the path reaches it through a static.
  static std::wstring s_chosen;
  // The chooser is a static member shared beyond this test, so it is put back after DoModal.
  auto previous = CConfigureEditorDialog::choosePrograms;
  CConfigureEditorDialog::choosePrograms = [](HWND, wchar_t* path, int size) {
    lstrcpynW(path, s_chosen.c_str(), size);
    return true;
  };
  s_chosen = program;
  std::wstring browsedName;
  std::vector<int> rows;
  CConfigureEditorsDialog dialog;
  // The list dialog stays open beneath the entry dialog, so finding it doesn't prove the entry
  // dialog has closed. The order holds because Windows hands out posted messages before timer
  // ticks: the posted OK is handled before the next step is tried.
  Script script({WhenDialog(L"ID_CONFIGUREEDITORSDLG", [](HWND d) { Click(d, CConfigureEditorsDialog::kAdd); }),
                 WhenDialog(L"ID_CONFIGUREEDITORDLG",
                            [&](HWND d) {
                              // Sent, so the chooser has returned and the name is filled in before
                              // the next line reads it.
                              SendMessageW(d, WM_COMMAND, CConfigureEditorDialog::kBrowse, 0);
                              browsedName = ControlText(d, CConfigureEditorDialog::kName);
                              Click(d, IDOK);
                            }),
                 WhenDialog(L"ID_CONFIGUREEDITORSDLG",
                            [&](HWND d) {
                              // First count: the existing program was added, which makes one row.
                              rows.push_back(Rows(d));
                              Click(d, CConfigureEditorsDialog::kAdd);
                            }),
                 WhenDialog(L"ID_CONFIGUREEDITORDLG",
                            [](HWND d) {
                              Type(d, CConfigureEditorDialog::kName, L"Gone");
                              Type(d, CConfigureEditorDialog::kPath, L"C:\\no\\such\\program.exe");
                              Click(d, IDOK);
                            }),
                 WhenDialog(L"ID_CONFIGUREEDITORSDLG",
                            [&](HWND d) {
                              // Second count: still one row, as the entry with the missing program
                              // was refused.
                              rows.push_back(Rows(d));
                              Select(d, 0);
                              Click(d, CConfigureEditorsDialog::kEdit);
                            }),
                 WhenDialog(L"ID_CONFIGUREEDITORDLG",
                            [](HWND d) {
                              // Only the path changes here; the name from the first Browse stays
                              // and shows up in the stored value.
                              Type(d, CConfigureEditorDialog::kPath, L"C:\\no\\such\\program.exe");
                              Click(d, IDOK);
                            }),
                 WhenDialog(L"ID_CONFIGUREEDITORSDLG", [&](HWND d) {
                   EXPECT_EQ(Cell(d, 0, 1), L"C:\\no\\such\\program.exe");
                   Click(d, IDOK);
                 })});
  EXPECT_EQ(dialog.DoModal(nullptr), IDOK);
  CConfigureEditorDialog::choosePrograms = previous;
  // The name comes from this test program's own file, without folder or extension, so renaming the
  // executable changes the expected text here and in the stored value.
  EXPECT_EQ(browsedName, L"ui_dialogs_tests");
  EXPECT_EQ(rows, (std::vector<int>{1, 1}));
  EXPECT_EQ(Stored(0), L"C:\\no\\such\\program.exe|ui_dialogs_tests");
}

TEST_F(EditorsTest, EntryDialogCutsLongFieldsAndNeedsBoth) {
  CConfigureEditorDialog entry;
  bool stayed = false;
  Script script({WhenDialog(L"ID_CONFIGUREEDITORDLG", [&](HWND d) {
    // A name without a path must not be accepted.
    Type(d, CConfigureEditorDialog::kPath, L"");
    Type(d, CConfigureEditorDialog::kName, L"x");
    // Sent, so OK has been fully handled when the next line asks whether the dialog is still
    // visible. A posted click would leave it visible either way.
    SendMessageW(d, WM_COMMAND, IDOK, 0);
    stayed = IsWindowVisible(d) != FALSE;
    // Sixty characters go in and 49 come back in entry.name.
    Type(d, CConfigureEditorDialog::kName, std::wstring(60, L'n'));
    Type(d, CConfigureEditorDialog::kPath, L"C:\\p.exe");
    Click(d, IDOK);
  })});
  EXPECT_EQ(entry.DoModal(nullptr), IDOK);
  EXPECT_TRUE(stayed);
  EXPECT_EQ(std::wstring(entry.name), std::wstring(49, L'n'));
  EXPECT_EQ(std::wstring(entry.path), L"C:\\p.exe");
}

}  // namespace
