/*
 * Runs two modal question dialogs behind plain functions: one joins a typed folder name to a
 * parent folder, the other reads a password into the caller's buffer. Each function fills in the
 * dialog's public members before DoModal, because the handlers read them while it runs. The OK
 * handlers check the input first; returning with handled still TRUE keeps the dialog open, while
 * handled = FALSE passes the command on to the base template.
 */
#include "ui/dialogs/small_dialogs.h"

#include <shlwapi.h>

#include <algorithm>

#include "app/application.h"
#include "ui/dialogs/dialog_texts.h"

namespace {

const DialogText kCollectionTexts[] = {
    {0, L"ID_CREATECOLLECTIONSDLG"}, {1342, L"ID_NAME_TITLE"}, {IDOK, L"ID_OK"}, {IDCANCEL, L"ID_CANCEL"}};

const DialogText kPasswordTexts[] = {
    {0, L"ID_PASSWORDDLG"}, {1427, L"ID_PASSWORDDLG_1"}, {IDOK, L"ID_OK"}, {IDCANCEL, L"ID_CANCEL"}};

}  // namespace

// ---------------------------------------------------------------------------
LRESULT CCreateCollectionsDialog::OnInitDialog(UINT, WPARAM, LPARAM, BOOL& handled) {
  SetDialogTexts(m_hWnd, kCollectionTexts);
  DoDataExchange(FALSE);
  handled = FALSE;
  return TRUE;
}

void CCreateCollectionsDialog::ReadName() {
  // When the exchange fails, the name is read directly and cut to its buffer, so fullPath still
  // follows the field.
  if (!DoDataExchange(TRUE)) GetDlgItemText(kName, name, MAX_PATH);
  // An empty fullPath marks a join that failed, and OnOK refuses it.
  if (!PathCombineW(fullPath, parentFolder, name)) fullPath[0] = 0;
}

LRESULT CCreateCollectionsDialog::OnNameChanged(WORD, WORD, HWND, BOOL&) {
  ReadName();
  PathSetDlgItemPathW(m_hWnd, kFullPath, fullPath);
  return 0;
}

LRESULT CCreateCollectionsDialog::OnOK(WORD, WORD, HWND, BOOL& handled) {
  ReadName();
  // An empty name gives the parent folder itself, which exists.
  if (!fullPath[0] || PathFileExistsW(fullPath)) {
    ShowDialogMessage(m_hWnd, L"ID_PATHEXISTS", MB_OK | MB_ICONERROR);
    return 0;
  }
  handled = FALSE;
  return 0;
}

bool AskCollectionPath(HWND owner, const wchar_t* parentFolder, wchar_t* path) {
  CCreateCollectionsDialog dialog;
  lstrcpynW(dialog.parentFolder, parentFolder, MAX_PATH);
  if (dialog.DoModal(owner) != IDOK) return false;
  lstrcpynW(path, dialog.fullPath, MAX_PATH);
  return true;
}

// ---------------------------------------------------------------------------
LRESULT CPasswordDialog::OnInitDialog(UINT, WPARAM, LPARAM, BOOL& handled) {
  SetDialogTexts(m_hWnd, kPasswordTexts);
  // The edit takes 255 characters, one more than OnOK copies, so OnOK can tell that a password was
  // too long.
  SendDlgItemMessageW(kPassword, EM_LIMITTEXT, kPasswordChars, 0);
  SetDlgItemText(kMessage, message);
  ::EnableWindow(GetDlgItem(IDOK), FALSE);
  handled = FALSE;
  return TRUE;
}

LRESULT CPasswordDialog::OnPasswordUpdate(WORD, WORD, HWND, BOOL&) {
  // Only the length matters here: the text stays in the edit until OK.
  ::EnableWindow(GetDlgItem(IDOK), ::GetWindowTextLengthW(GetDlgItem(kPassword)) > 0);
  return 0;
}

LRESULT CPasswordDialog::OnOK(WORD, WORD, HWND, BOOL& handled) {
  // A longer password beeps and its first 254 characters count.
  HWND edit = GetDlgItem(kPassword);
  int length = ::GetWindowTextLengthW(edit);
  // A capacity below 2 has no room for one character and the terminator.
  if (length <= 0 || !m_password || m_capacity < 2) return 0;
  if (length >= kPasswordChars) MessageBeep(MB_ICONWARNING);
  // The whole capacity is wiped, since the copy below may fill less of it.
  SecureZeroMemory(m_password, m_capacity * sizeof(wchar_t));
  ::GetWindowTextW(edit, m_password, int(std::min<size_t>(m_capacity, kPasswordChars)));
  SetDlgItemText(kPassword, L"");
  handled = FALSE;
  return 0;
}

bool AskArchivePassword(HWND owner, const wchar_t* message, wchar_t* password, size_t capacity) {
  CPasswordDialog dialog(password, capacity);
  lstrcpynW(dialog.message, message ? message : L"", CPasswordDialog::kMessageChars);
  return dialog.DoModal(owner) == IDOK;
}
