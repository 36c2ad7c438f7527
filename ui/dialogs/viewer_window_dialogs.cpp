/*
 * Runs two dialogs on ATL's data exchange: DoDataExchange(FALSE) shows the fields, and
 * DoDataExchange(TRUE) reads them back and returns false when a box fails its check, which keeps
 * the dialog open at OK. The page dialog leaves its result in its field. The arrange dialog also
 * loads its choices from the settings key at set-up and writes them at OK, and
 * ArrangeViewersCommand then turns them into a command and a count.
 */
#include "ui/dialogs/viewer_window_dialogs.h"

#include <commctrl.h>

#include <string>

#include "app/application.h"
#include "app/files/file_operations.h"
#include "ui/dialogs/dialog_texts.h"

namespace {

const DialogText kGotoTexts[] = {
    {0, L"ID_GOTOPAGEDLG"}, {1359, L"ID_GOTOPAGEDLG_1"}, {IDOK, L"ID_OK"}, {IDCANCEL, L"ID_CANCEL"}};

// The arrange dialog's buttons keep the template's own "OK" and "Cancel".
const DialogText kArrangeTexts[] = {{0, L"ID_ARRANGEVIEWERSDLG"},
                                    {1314, L"ID_ARRANGEVIEWERSDLG_1"},
                                    {CArrangeViewersDialog::kAutomatic, L"ID_ARRANGEVIEWERSDLG_HORZ_VERT"},
                                    {CArrangeViewersDialog::kInColumns, L"ID_ARRANGEVIEWERSDLG_VERT"},
                                    {CArrangeViewersDialog::kInRows, L"ID_ARRANGEVIEWERSDLG_HORZ"},
                                    {1315, L"ID_ARRANGEVIEWERSDLG_MAX"},
                                    {1316, L"ID_ARRANGEVIEWERSDLG_MAX"},
                                    {1317, L"ID_ARRANGEVIEWERSDLG_3"},
                                    {1318, L"ID_ARRANGEVIEWERSDLG_4"}};

constexpr wchar_t kSelectionValue[] = L"ArrangeViewersSelection";
constexpr wchar_t kRowMaxValue[] = L"ArrangeViewersHorzMax";
constexpr wchar_t kColumnMaxValue[] = L"ArrangeViewersVertMax";

// Leaves `value` alone when the read fails, so whatever the caller put there beforehand is the
// default.
void ReadStored(const SettingsKey& key, const wchar_t* name, int* value) {
  DWORD stored = 0;
  if (key.ReadDword(name, &stored)) *value = int(stored);
}

}  // namespace

// ---------------------------------------------------------------------------
LRESULT CGotoPageDialog::OnInitDialog(UINT, WPARAM, LPARAM, BOOL& handled) {
  SetDialogTexts(m_hWnd, kGotoTexts);
  DoDataExchange(FALSE);
  // The arrows hold 16-bit values: a longer picture still takes any page
  // typed into the field.
  HWND arrows = GetDlgItem(kArrows);
  // The range is capped at 32767: a picture of 40000 pages gets arrows from 1 to 32767.
  int top = pageCount > 0x7FFF ? 0x7FFF : pageCount;
  ::SendMessageW(arrows, UDM_SETRANGE, 0, MAKELPARAM(top, 1));
  ::SendMessageW(arrows, UDM_SETPOS, 0, MAKELPARAM(page > top ? top : page, 0));
  SetDlgItemText(kOfCount, FillPlaceholders(L"of %d", {std::to_wstring(pageCount)}).c_str());
  handled = FALSE;
  return TRUE;
}

void CGotoPageDialog::OnDataValidateError(UINT id, BOOL save, ATL::_XData& data) {
  // Only the whole-number range check gets the localized message; other kinds of data keep ATL's
  // own handling. The bounds come from the DDX map, so page 12 of 10 is answered with 1 and 10.
  if (data.nDataType != ATL::ddxDataInt) {
    ATL::CWinDataExchange<CGotoPageDialog>::OnDataValidateError(id, save, data);
    return;
  }
  std::wstring text = LocalizedFormat(L"ID_VALUE_RANGE", {std::to_wstring(data.intData.nMin),
                                                          std::to_wstring(data.intData.nMax)});
  theApp.ShowError(text.c_str(), ::GetActiveWindow());
  ::SetFocus(GetDlgItem(kPage));
}

LRESULT CGotoPageDialog::OnOK(WORD, WORD, HWND, BOOL& handled) {
  if (!DoDataExchange(TRUE)) return 0;  // the dialog stays open
  handled = FALSE;
  return 0;
}

// ---------------------------------------------------------------------------
LRESULT CArrangeViewersDialog::OnInitDialog(UINT, WPARAM, LPARAM, BOOL& handled) {
  SetDialogTexts(m_hWnd, kArrangeTexts);
  SettingsKey key;
  if (key.IsOpen()) {
    ReadStored(key, kSelectionValue, &arrangement);
    // With the key open, a missing maximum becomes 1, not the 0 the field starts with. If the key
    // cannot be opened, the fields keep what they held.
    rowMax = 1;
    ReadStored(key, kRowMaxValue, &rowMax);
    columnMax = 1;
    ReadStored(key, kColumnMaxValue, &columnMax);
  }
  DoDataExchange(FALSE);
  UpdateControls();
  handled = FALSE;
  return TRUE;
}

void CArrangeViewersDialog::UpdateControls() {
  // With no radio button checked (-1) both boxes stay as they are.
  if (arrangement < 0 || arrangement > 2) return;
  ::EnableWindow(GetDlgItem(kRowMax), arrangement == 1);
  ::EnableWindow(GetDlgItem(kColumnMax), arrangement == 2);
}

LRESULT CArrangeViewersDialog::OnButtonClicked(WORD, WORD, HWND, BOOL& handled) {
  // The buttons are read first: a field that fails its check beeps and the
  // enabling still follows them.
  DoDataExchange(TRUE);
  // The radio group comes first in the DDX map, so `arrangement` is current even when a number box
  // was refused.
  UpdateControls();
  // Cancel and an accepted OK pass through here as well, so the click must go on to the base.
  handled = FALSE;
  return 0;
}

LRESULT CArrangeViewersDialog::OnOK(WORD, WORD, HWND, BOOL& handled) {
  if (!DoDataExchange(TRUE)) return 0;  // the dialog stays open, nothing stored
  SettingsKey key;
  // An arrangement of -1 is stored as 0xFFFFFFFF, and the int conversion in ReadStored turns it
  // back into -1.
  key.WriteDword(kSelectionValue, DWORD(arrangement));
  key.WriteDword(kRowMaxValue, DWORD(rowMax));
  key.WriteDword(kColumnMaxValue, DWORD(columnMax));
  handled = FALSE;
  return 0;
}

bool ArrangeViewersCommand(const CArrangeViewersDialog& dialog, int* command, int* count) {
  // In rows with rowMax 3 gives command 480 and count 3.
  switch (dialog.arrangement) {
    case 0:
      *command = 479;
      *count = 0;
      return true;
    case 1:
      *command = 480;
      *count = dialog.rowMax;
      return true;
    case 2:
      *command = 481;
      *count = dialog.columnMax;
      return true;
    default:
      // The outputs are not written here, so the caller must test the result before using them.
      return false;
  }
}
