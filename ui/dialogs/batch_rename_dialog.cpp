/*
 * Asks for a prefix, a start number and a padding, then gives a list of files consecutive names.
 * The dialog rebuilds namingPattern after each edit and again at OK; BatchRenameFiles passes it
 * with the start number to RenameInSequence. That function tracks where each file lies at the
 * moment, since a file may be moved aside before its own turn comes.
 */
#include "ui/dialogs/batch_rename_dialog.h"

#include <commctrl.h>
#include <shlwapi.h>

#include "app/application.h"
#include "app/files/file_names.h"
#include "ui/dialogs/dialog_texts.h"
#include "ui/dialogs/sequence_names.h"

namespace {

const DialogText kTexts[] = {
    {0, L"ID_BATCHRENAMEDLG"},         {1319, L"ID_BATCHRENAMEDLG_1"}, {1320, L"ID_PREFIX_TITLE"},
    {1321, L"ID_BATCHRENAMEDLG_3"},    {1322, L"ID_BATCHRENAMEDLG_4"}, {1323, L"ID_BATCHRENAMEDLG_5"},
    {IDOK, L"ID_OK"},                  {IDCANCEL, L"ID_CANCEL"},
};

// The preview line holds at most this many characters.
constexpr size_t kPreviewChars = MAX_PATH - 1;

// C:\a\b.jpg gives C:\a, without a closing backslash; a path with no backslash gives an empty
// text.
std::wstring FolderOf(const std::wstring& path) {
  size_t slash = path.find_last_of(L'\\');
  return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

// True for folders as well as files, since either one blocks a new name.
bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

}  // namespace

LRESULT CBatchRenameDialog::OnInitDialog(UINT, WPARAM, LPARAM, BOOL& handled) {
  SetDialogTexts(m_hWnd, kTexts);
  SettingsKey key;
  // If the key does not open, the members keep their initial values: an empty prefix, start 1 and
  // padding 0.
  if (key.IsOpen()) {
    lstrcpynW(prefix, theApp.GetLocalizedText(L"ID_BATCHRENAME_PREFIX").c_str(), MAX_PATH);
    key.ReadText(L"BatchRenameFilenamePrefix", prefix, MAX_PATH - 1);
    DWORD value = 0;
    if (key.ReadDword(L"BatchRenameSequenceStartAt", &value)) startNumber = int(value);
    if (key.ReadDword(L"BatchRenamePaddingZero", &value)) zeroPadding = int(value);
  }
  ::SendMessageW(GetDlgItem(kPrefix), EM_LIMITTEXT, 200, 0);
  ::SendMessageW(GetDlgItem(kStartSpin), UDM_SETRANGE32, 0, 999999);
  ::SendMessageW(GetDlgItem(kPaddingSpin), UDM_SETRANGE32, 0, 10);
  DoDataExchange(FALSE);
  SetDlgItemInt(kStart, UINT(startNumber), TRUE);
  SetDlgItemInt(kPadding, UINT(zeroPadding), TRUE);
  // Filling the edits above raises EN_CHANGE. Until this flag is set OnEditChange ignores it;
  // otherwise fields not yet filled would be read back over the loaded values.
  initialised = true;
  UpdatePreview();
  handled = FALSE;
  return TRUE;
}

void CBatchRenameDialog::ReadFields() {
  DoDataExchange(TRUE);
  startNumber = ReadNumberField(m_hWnd, kStart);
  zeroPadding = ReadNumberField(m_hWnd, kPadding);
}

// Does more than display: namingPattern set here is what the renaming uses, so it must run after
// every ReadFields.
void CBatchRenameDialog::UpdatePreview() {
  namingPattern = MakeNamingPattern(prefix, zeroPadding);
  std::wstring preview;
  // A start number of 5 shows the names for 5, 6 and 7.
  for (int i = 0; i < 3; i++) preview += FillNamingPattern(namingPattern, startNumber + i, L".ext") + (i < 2 ? L", " : L"...");
  if (preview.size() > kPreviewChars) preview.resize(kPreviewChars);
  SetDlgItemText(kPreview, preview.c_str());
}

LRESULT CBatchRenameDialog::OnEditChange(WORD, WORD, HWND, BOOL&) {
  if (!initialised) return 0;
  ReadFields();
  UpdatePreview();
  return 0;
}

LRESULT CBatchRenameDialog::OnOK(WORD, WORD, HWND, BOOL& handled) {
  ReadFields();
  UpdatePreview();
  SettingsKey key;
  key.WriteText(L"BatchRenameFilenamePrefix", prefix);
  key.WriteDword(L"BatchRenameSequenceStartAt", DWORD(startNumber));
  key.WriteDword(L"BatchRenamePaddingZero", DWORD(zeroPadding));
  // Lets the OK command travel on to the template after the values are stored.
  handled = FALSE;
  return 0;
}

void RenameInSequence(HWND owner, const std::vector<std::wstring>& paths, const std::wstring& listFolder,
                      int startNumber, const std::wstring& pattern, std::vector<std::wstring>* failed) {
  std::vector<std::wstring> current = paths;  // where each file lies now
  int number = startNumber;
  for (size_t i = 0; i < current.size(); i++, number++) {
    // Repeats only when a number is skipped; every other way through ends with a break.
    for (;;) {
      std::wstring folder = listFolder.empty() ? FolderOf(current[i]) : listFolder;
      std::wstring name = FillNamingPattern(pattern, number, LowerCaseExtension(current[i]));
      std::wstring target = folder + L"\\" + name;
      // A name that does not fit a path is never cut into another name, and
      // a prefix never leads out of the folder.
      if (target.size() >= MAX_PATH || !IsPlainFileName(name.c_str())) {
        if (failed) failed->push_back(paths[i]);
        break;
      }
      // Checked before Exists, because a file that already has its name would otherwise block
      // itself.
      if (lstrcmpiW(target.c_str(), current[i].c_str()) == 0) {
        if (target != current[i]) theApp.RenameCaseOnly(current[i].c_str(), name.c_str());
        break;
      }
      if (Exists(target)) {
        // Searches only the files still to come. A name held by an earlier file counts as taken
        // for good.
        size_t later = i + 1;
        while (later < current.size() && lstrcmpiW(current[later].c_str(), target.c_str()) != 0) later++;
        if (later == current.size()) {
          // The outer loop counts on from here: if 3 is taken, this file gets 4 and the next one
          // 5.
          number++;  // a file outside the selection keeps its name
          continue;
        }
        // A later file of the selection waits under a free temporary name.
        std::wstring laterFolder = FolderOf(current[later]), parked;
        // Tries qmrntmp0, qmrntmp1 and so on. The target's extension equals the waiting file's
        // apart from case, so the file still gets its proper extension at its turn.
        for (int n = 0; parked.empty() || Exists(parked); n++)
          parked = laterFolder + L"\\qmrntmp" + std::to_wstring(n) + PathFindExtensionW(target.c_str());
        // When parking fails, the file that wanted the name is reported; the later one has not
        // moved and still gets its turn.
        if (!theApp.RenameFile(owner, current[later].c_str(), parked.c_str())) {
          if (failed) failed->push_back(paths[i]);
          break;
        }
        // Without this the later file would be looked for under its old path.
        current[later] = parked;
      }
      if (!theApp.RenameFile(owner, current[i].c_str(), target.c_str())) {
        // A file parked for another's name goes back to its own when it
        // cannot take its new one: never left under the parked name.
        if (current[i] != paths[i] && !Exists(paths[i]) && MoveFileW(current[i].c_str(), paths[i].c_str()))
          current[i] = paths[i];
        // Reports the path the caller passed in, never a temporary one.
        if (failed) failed->push_back(paths[i]);
      }
      break;
    }
  }
}

// True only says that OK was pressed; individual failures show in `failed` alone, which may be
// null.
bool BatchRenameFiles(HWND owner, const std::vector<std::wstring>& paths, const std::wstring& listFolder,
                      std::vector<std::wstring>* failed) {
  CBatchRenameDialog dialog;
  if (dialog.DoModal(::GetActiveWindow()) != IDOK) return false;
  RenameInSequence(owner, paths, listFolder, dialog.startNumber, dialog.namingPattern, failed);
  return true;
}
