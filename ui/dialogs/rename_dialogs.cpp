/*
 * Asks for a new file name and for the answer to a replace question, and carries out the viewer's
 * rename. RenameShownFile presets the dialog's name, reads it back after OK, builds the full
 * target path and hands it to theApp.
 */
#include "ui/dialogs/rename_dialogs.h"

#include <shlwapi.h>

#include "app/application.h"
#include "app/files/file_names.h"
#include "ui/dialogs/dialog_texts.h"

namespace {

const DialogText kRenameTexts[] = {
    {0, L"ID_RENAMEDLG"}, {1454, L"ID_RENAMEDLG_1"}, {IDOK, L"ID_OK"}, {IDCANCEL, L"ID_CANCEL"}};

const DialogText kReplaceTexts[] = {
    {0, L"ID_CONFIRMFILEREPLACEDLG"}, {1337, L"ID_CONFIRMFILEREPLACEDLG_1"},
    {IDYES, L"ID_YES_BTN"},           {CConfirmFileReplaceDialog::kYesToAll, L"ID_YESTOALL_BTN"},
    {IDNO, L"ID_NO_BTN"},             {IDCANCEL, L"ID_CANCEL"}};

}  // namespace

LRESULT CRenameDialog::OnInitDialog(UINT, WPARAM, LPARAM, BOOL& handled) {
  SetDialogTexts(m_hWnd, kRenameTexts);
  // The caller must fill name before DoModal.
  SetDlgItemText(kName, name);
  ::SendMessageW(GetDlgItem(kName), EM_LIMITTEXT, MAX_PATH - 1, 0);
  handled = FALSE;
  return TRUE;
}

LRESULT CRenameDialog::OnOK(WORD, WORD, HWND, BOOL& handled) {
  // Copied while the edit still exists; the unhandled OK then goes on to the chained map.
  GetDlgItemText(kName, name, MAX_PATH);
  handled = FALSE;
  return 0;
}

LRESULT CConfirmFileReplaceDialog::OnInitDialog(UINT, WPARAM, LPARAM, BOOL& handled) {
  SetDialogTexts(m_hWnd, kReplaceTexts);
  SetDlgItemText(kQuestion, LocalizedFormat(L"ID_FILEREPLACEDLG_MSG1", {fileName}).c_str());
  handled = FALSE;
  return TRUE;
}

LRESULT CConfirmFileReplaceDialog::OnAnswer(WORD, WORD id, HWND, BOOL&) {
  // The button's id becomes DoModal's result.
  EndDialog(id);
  return 0;
}

bool RenameShownFile(HWND owner, const wchar_t* path, wchar_t* newPath) {
  CRenameDialog dialog;
  lstrcpynW(dialog.name, PathFindFileNameW(path), MAX_PATH);
  if (dialog.DoModal(::GetActiveWindow()) != IDOK) return false;
  // The name is joined to the file's folder: it must name an entry there.
  if (!IsPlainFileName(dialog.name)) {
    theApp.ShowError(LocalizedFormat(L"ID_RENAME_BAD_NAME", {dialog.name}).c_str(), owner);
    return false;
  }
  std::wstring target = path;
  // Keeps the folder with its backslash: for C:\Pics\a.jpg, 8 characters remain, and typing b
  // gives C:\Pics\b.jpg.
  target.resize(size_t(PathFindFileNameW(path) - path));
  target += dialog.name;
  if (!PathFindExtensionW(dialog.name)[0]) target += PathFindExtensionW(path);
  // At most 259 characters pass, so the copy into newPath is never cut.
  if (target.size() >= MAX_PATH) {
    theApp.ShowError(LocalizedFormat(L"ID_PATH_TOO_LONG", {target}).c_str(), owner);
    return false;
  }
  if (!theApp.RenameFile(owner, path, target.c_str())) return false;
  if (newPath) lstrcpynW(newPath, target.c_str(), MAX_PATH);
  return true;
}
