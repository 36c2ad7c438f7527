/*
 * Asks which drive to import from and what to do with its pictures, then carries that out.
 * ImportPictures sets `drive`, runs the dialog modally and reads its members after IDOK. It then
 * finds a folder with pictures and either hands it to the `open` callback or collects its files
 * for CopyOrMoveItems. Within the dialog the members mirror the controls: they are loaded from the
 * settings, refreshed by ReadFields before each decision, and saved at OK.
 */
#include "ui/dialogs/import_dialog.h"

#include <commctrl.h>
#include <shlwapi.h>

#include <vector>

#include "app/application.h"
#include "app/core/wait_cursor.h"
#include "imaging/image_format.h"
#include "ui/dialogs/dialog_texts.h"
#include "ui/dialogs/sequence_names.h"

namespace {

const DialogText kTexts[] = {
    {0, L"ID_IMPORTDLG"},
    {1378, L"ID_IMPORTDLG_1"},
    {1379, L"ID_IMPORTDLG_2"},
    {CImportDialog::kBrowseContent, L"ID_IMPORTDLG_BROWSECONTENT"},
    {CImportDialog::kDownload, L"ID_IMPORTDLG_DOWNLOADPICTURES"},
    {CImportDialog::kRemove, L"ID_IMPORTDLG_REMOVEALLPICTURES"},
    {CImportDialog::kPicturesOnly, L"ID_IMPORTDLG_PICTUREONLY"},
    {1380, L"ID_IMPORTDLG_3"},
    {CImportDialog::kBrowse, L"ID_BROWSE"},
    {CImportDialog::kOpenFolder, L"ID_IMPORTDLG_OPENFOLDER"},
    {CImportDialog::kRename, L"ID_IMPORTDLG_RENAMEITEM"},
    {1381, L"ID_IMPORTDLG_4"},
    {1382, L"ID_IMPORTDLG_5"},
    {1383, L"ID_IMPORTDLG_6"},
    {IDOK, L"ID_OK"},
    {IDCANCEL, L"ID_CANCEL"},
};

}  // namespace

LRESULT CImportDialog::OnInitDialog(UINT, WPARAM, LPARAM, BOOL& handled) {
  SetDialogTexts(m_hWnd, kTexts);
  SettingsKey key;
  // Without an open key the members keep the values they already had. With one, each number gets
  // its default first, and a failed read leaves that default standing.
  if (key.IsOpen()) {
    DWORD value = 0;
    action = 0;
    // Any nonzero stored action counts as 1, whereas the check boxes below count as set only for
    // exactly 1: a stored 2 gives action 1 but `remove` 0.
    if (key.ReadDword(L"ExplorerImportDlgAction", &value)) action = value != 0 ? 1 : 0;
    remove = 1;
    if (key.ReadDword(L"ExplorerImportDlgRemoveItems", &value)) remove = value == 1;
    picturesOnly = 0;
    if (key.ReadDword(L"ExplorerImportDlgPictureOnly", &value)) picturesOnly = value == 1;
    openFolder = 1;
    if (key.ReadDword(L"ExplorerImportDlgOpenFolder", &value)) openFolder = value == 1;
    destination[0] = L'\0';
    key.ReadText(L"ExplorerImportDlgPath", destination, MAX_PATH - 1);
    rename = 0;
    if (key.ReadDword(L"ExplorerImportRename", &value)) rename = value == 1;
    lstrcpynW(prefix, L"PHOTO", MAX_PATH);
    key.ReadText(L"ExplorerImportRenameFilenamePrefix", prefix, MAX_PATH - 1);
    startNumber = 1;
    if (key.ReadDword(L"ExplorerImportRenameSequenceStartAt", &value)) startNumber = int(value);
    zeroPadding = 4;
    if (key.ReadDword(L"ExplorerImportRenamePaddingZero", &value)) zeroPadding = int(value);
  }
  DoDataExchange(FALSE);
  SetDlgItemInt(kStart, UINT(startNumber), TRUE);
  SetDlgItemInt(kPadding, UINT(zeroPadding), TRUE);
  // Must come after the fields are filled: until then OnEditChange ignores notifications, which
  // would otherwise read half-filled controls back over the loaded values.
  initialised = true;
  FillDrives();
  ::SendMessageW(GetDlgItem(kStartSpin), UDM_SETRANGE32, 0, 999999);
  ::SendMessageW(GetDlgItem(kPaddingSpin), UDM_SETRANGE32, 0, 10);
  UpdateControls();
  handled = FALSE;
  return TRUE;
}

// A drive set by the caller (0 to 25, A to Z) becomes the sole entry; otherwise the removable
// drives are listed. That scan starts at 2, so it offers C: onwards and leaves out A: and B:.
void CImportDialog::FillDrives() {
  HWND list = GetDlgItem(kDrives);
  auto add = [list](int number) {
    wchar_t root[4] = {wchar_t(L'A' + number), L':', L'\\', L'\0'};
    ::SendMessageW(list, CB_ADDSTRING, 0, LPARAM(root));
  };
  if (drive >= 0 && drive < 26) {
    add(drive);
  } else {
    for (int number = 2; number < 26; number++) {
      wchar_t root[4] = {wchar_t(L'A' + number), L':', L'\\', L'\0'};
      if (GetDriveTypeW(root) == DRIVE_REMOVABLE) add(number);
    }
  }
  ::SendMessageW(list, CB_SETCURSEL, 0, 0);
}

// Brings the members up to date with the controls. The two numbers are read by separate calls, as
// they were written in OnInitDialog.
void CImportDialog::ReadFields() {
  DoDataExchange(TRUE);
  startNumber = ReadNumberField(m_hWnd, kStart);
  zeroPadding = ReadNumberField(m_hWnd, kPadding);
}

void CImportDialog::UpdateControls() {
  ReadFields();
  bool download = action == 1;
  for (int id : {int(kRemove), int(kPicturesOnly), int(kDestination), int(kOpenFolder), int(kBrowse), int(kRename)})
    ::EnableWindow(GetDlgItem(id), download);
  // The naming fields need both choices: with `rename` checked but action 0 they stay disabled.
  for (int id : {int(kPrefix), int(kStart), int(kPadding)}) ::EnableWindow(GetDlgItem(id), download && rename);
  ::InvalidateRect(GetDlgItem(kStartSpin), nullptr, TRUE);
  ::InvalidateRect(GetDlgItem(kPaddingSpin), nullptr, TRUE);
}

void CImportDialog::BuildNamingPattern() { namingPattern = MakeNamingPattern(prefix, zeroPadding); }

LRESULT CImportDialog::OnEditChange(WORD, WORD, HWND, BOOL&) {
  if (!initialised) return 0;
  ReadFields();
  BuildNamingPattern();
  return 0;
}

LRESULT CImportDialog::OnButtonClicked(WORD, WORD id, HWND, BOOL& handled) {
  handled = FALSE;
  // OK is left out because OnOK reads the fields itself. With `handled` cleared, the click still
  // reaches later entries of the message map.
  if (id != IDOK) UpdateControls();
  return 0;
}

LRESULT CImportDialog::OnBrowse(WORD, WORD, HWND, BOOL&) {
  wchar_t folder[MAX_PATH] = {};
  if (theApp.BrowseForFolder(folder, nullptr)) SetDlgItemText(kDestination, folder);
  return 0;
}

LRESULT CImportDialog::OnOK(WORD, WORD, HWND, BOOL& handled) {
  ReadFields();
  // The destination matters only for action 1. Returning with `handled` still TRUE keeps the OK
  // from going further, so the dialog stays open for a correction.
  if (action == 1 && !PathExistsAtAll(destination)) {
    ShowDialogMessage(m_hWnd, L"ID_PATHNOTEXISTS", MB_OK | MB_ICONERROR);
    return 0;
  }
  if (drive == -1) {
    wchar_t root[8] = {};
    HWND list = GetDlgItem(kDrives);
    LRESULT selected = ::SendMessageW(list, CB_GETCURSEL, 0, 0);
    // `root` holds eight characters with the terminator, so only texts of up to seven are fetched.
    // An entry "E:\" has length 3 and gives drive 4. With nothing selected, `drive` stays -1.
    if (selected >= 0 && ::SendMessageW(list, CB_GETLBTEXTLEN, selected, 0) < 8) {
      ::SendMessageW(list, CB_GETLBTEXT, selected, LPARAM(root));
      if (root[0] >= L'A' && root[0] <= L'Z') drive = root[0] - L'A';
    }
  }
  if (rename) {
    BuildNamingPattern();
  } else {
    namingPattern.clear();
  }
  SettingsKey key;
  key.WriteDword(L"ExplorerImportDlgAction", DWORD(action));
  key.WriteDword(L"ExplorerImportDlgRemoveItems", DWORD(remove));
  key.WriteDword(L"ExplorerImportDlgPictureOnly", DWORD(picturesOnly));
  key.WriteDword(L"ExplorerImportDlgOpenFolder", DWORD(openFolder));
  key.WriteText(L"ExplorerImportDlgPath", destination);
  key.WriteDword(L"ExplorerImportRename", DWORD(rename));
  key.WriteText(L"ExplorerImportRenameFilenamePrefix", prefix);
  key.WriteDword(L"ExplorerImportRenameSequenceStartAt", DWORD(startNumber));
  key.WriteDword(L"ExplorerImportRenamePaddingZero", DWORD(zeroPadding));
  handled = FALSE;
  return 0;
}

bool FindPictureFolder(const std::wstring& folder, std::wstring* found) {
  std::vector<std::wstring> subfolders;
  WIN32_FIND_DATAW entry;
  HANDLE listing = FindFirstFileW(JoinPath(folder, L"*").c_str(), &entry);
  if (listing == INVALID_HANDLE_VALUE) return false;
  bool here = false;
  do {
    if (IsDotEntry(entry.cFileName)) continue;
    std::wstring path = JoinPath(folder, entry.cFileName);
    // Skipping paths of MAX_PATH or more also bounds the recursion, since each level makes the
    // path longer.
    if (path.size() >= MAX_PATH) continue;
    if (GetImageFormatFromPath(entry.cFileName) != kFormatNone) here = true;
    if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) subfolders.push_back(path);
  } while (!here && FindNextFileW(listing, &entry));
  // Closed before descending, so a deep tree does not hold one open listing per level.
  FindClose(listing);
  if (here) {
    *found = folder;
    return true;
  }
  for (const std::wstring& sub : subfolders) {
    if (FindPictureFolder(sub, found)) return true;
  }
  return false;
}

// False means the dialog was not confirmed or no picture folder was found. True says that the
// folder was opened or the files were handed on, even if the list was empty.
bool ImportPictures(HWND owner, int drive, const std::wstring& pictureFolder, OpenPathFn open, void* context) {
  CImportDialog dialog;
  dialog.drive = drive;
  if (dialog.DoModal(owner) != IDOK) return false;
  std::wstring folder = pictureFolder;
  wchar_t root[4] = {wchar_t(L'A' + dialog.drive), L':', L'\\', L'\0'};
  // A folder given by the caller skips the search. Otherwise the test for a negative drive comes
  // first, so a `root` built from -1 is never searched.
  if (folder.empty() && (dialog.drive < 0 || !FindPictureFolder(root, &folder))) {
    theApp.ShowError(theApp.GetLocalizedText(L"ID_MAINFRAME_MSG6").c_str(), owner);
    return false;
  }
  if (dialog.action == 0) {
    open(context, folder.c_str());
    return true;
  }
  if (dialog.openFolder) open(context, dialog.destination);
  std::vector<std::wstring> files;
  {
    WaitCursor wait;
    WIN32_FIND_DATAW entry;
    HANDLE listing = FindFirstFileW(JoinPath(folder, L"*").c_str(), &entry);
    if (listing != INVALID_HANDLE_VALUE) {
      do {
        // Only files directly in the chosen folder are taken; its subfolders are not entered.
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        if (dialog.picturesOnly && GetImageFormatFromPath(entry.cFileName) == kFormatNone) continue;
        std::wstring path = JoinPath(folder, entry.cFileName);
        if (path.size() < MAX_PATH) files.push_back(path);
      } while (FindNextFileW(listing, &entry));
      FindClose(listing);
    }
  }
  // `remove` is passed inverted, and a null pattern stands for no renaming. The wait cursor's
  // block has already ended here.
  theApp.CopyOrMoveItems(owner, files, dialog.destination, !dialog.remove,
                         dialog.rename ? dialog.namingPattern.c_str() : nullptr, dialog.startNumber);
  return true;
}
