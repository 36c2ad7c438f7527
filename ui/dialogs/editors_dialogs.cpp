/*
 * Lets the user maintain the list of external editors, each a name and a program path. While the
 * list dialog is open, its list view holds the working copy: rows are loaded through theApp at the
 * start, changed by the buttons and saved as a whole at OK, so a cancel drops the changes. The
 * entry dialog edits one name and path in its own buffers, which the caller may fill before
 * DoModal and reads after IDOK. Handlers that add, remove or move rows finish with UpdateButtons,
 * since the row buttons depend on the selection.
 */
#include "ui/dialogs/editors_dialogs.h"

#include <commctrl.h>
#include <commdlg.h>
#include <shlwapi.h>

#include "app/application.h"
#include "app/desktop/external_editors.h"
#include "ui/dialogs/dialog_texts.h"

namespace {

const DialogText kListTexts[] = {
    {0, L"ID_CONFIGUREEDITORSDLG"},
    {CConfigureEditorsDialog::kAdd, L"ID_ADD_BTN"},
    {CConfigureEditorsDialog::kRemove, L"ID_REMOVE_BTN"},
    {CConfigureEditorsDialog::kEdit, L"ID_EDIT_BTN"},
    {CConfigureEditorsDialog::kSetDefault, L"ID_SETDEFAULT_BTN"},
    {CConfigureEditorsDialog::kLaunch, L"ID_LAUNCH_BTN"},
    {IDOK, L"ID_OK"},
    {IDCANCEL, L"ID_CANCEL"},
};

const DialogText kEntryTexts[] = {
    {0, L"ID_CONFIGUREEDITORDLG"},
    {1334, L"ID_CONFIGUREEDITORDLG_1"},
    {1335, L"ID_TITLE_TITLE"},
    {1336, L"ID_PATH_TITLE"},
    {CConfigureEditorDialog::kBrowse, L"ID_BROWSE_BTN"},
    {IDOK, L"ID_OK"},
    {IDCANCEL, L"ID_CANCEL"},
};

bool ChooseProgramFile(HWND owner, wchar_t* path, int size) {
  OPENFILENAMEW ofn = {sizeof(ofn)};
  ofn.hwndOwner = owner;
  // The filter is a list of null-ended strings closed by an empty one; the literal's own
  // terminator supplies that last null.
  ofn.lpstrFilter = L"Executable Files (*.exe)\0*.exe\0";
  // The buffer is also read as the initial file name, so it must hold a terminated string on
  // entry; OnBrowse passes a zeroed one.
  ofn.lpstrFile = path;
  ofn.nMaxFile = DWORD(size);
  ofn.lpstrDefExt = L"exe";
  ofn.Flags = OFN_HIDEREADONLY | OFN_FILEMUSTEXIST;
  return GetOpenFileNameW(&ofn) != FALSE;
}

}  // namespace

// OnBrowse calls the picker through this pointer. A replacement must write the path into the
// buffer and return false for a cancel.
bool (*CConfigureEditorDialog::choosePrograms)(HWND, wchar_t*, int) = ChooseProgramFile;

// ---------------------------------------------------------------------------
// One entry

LRESULT CConfigureEditorDialog::OnInitDialog(UINT, WPARAM, LPARAM, BOOL& handled) {
  SetDialogTexts(m_hWnd, kEntryTexts);
  SetDlgItemTextW(kName, name);
  SetDlgItemTextW(kPath, path);
  handled = FALSE;
  return TRUE;
}

// The buffer must hold limit + 1 characters. A longer text is cut to the limit, with a beep and
// the focus on the field as the only signs.
void CConfigureEditorDialog::ReadLimited(int id, wchar_t* buffer, int limit) {
  int length = ::GetWindowTextLengthW(GetDlgItem(id));
  ::GetDlgItemTextW(m_hWnd, id, buffer, limit + 1);
  if (length > limit) {
    MessageBeep(MB_OK);
    ::SetFocus(GetDlgItem(id));
  }
}

void CConfigureEditorDialog::TitleFromPath() {
  // A title that is already there is kept.
  if (::GetWindowTextLengthW(GetDlgItem(kName)) > 0) return;
  wchar_t program[260] = {};
  ::GetDlgItemTextW(m_hWnd, kPath, program, 260);
  // The result points into `program`, so the extension is cut off in place: "C:\Tools\paint.exe"
  // gives "paint".
  wchar_t* file = PathFindFileNameW(program);
  PathRemoveExtensionW(file);
  SetDlgItemTextW(kName, file);
}

LRESULT CConfigureEditorDialog::OnBrowse(WORD, WORD, HWND, BOOL&) {
  wchar_t chosen[MAX_PATH] = {};
  if (!choosePrograms(m_hWnd, chosen, MAX_PATH)) return 0;
  SetDlgItemTextW(kPath, chosen);
  // This has to follow the line above, because the title is taken from the path field and not from
  // `chosen`.
  TitleFromPath();
  return 0;
}

LRESULT CConfigureEditorDialog::OnOK(WORD, WORD, HWND, BOOL& handled) {
  ReadLimited(kName, name, kNameLimit);
  ReadLimited(kPath, path, kPathLimit);
  if (!name[0] && path[0]) {
    TitleFromPath();
    // TitleFromPath fills only the control, so the name is read again into the buffer.
    ReadLimited(kName, name, kNameLimit);
  }
  if (!name[0] || !path[0]) return 0;  // stays open, nothing said
  // Passes the command on so that the dialog can close; the return above leaves it handled here.
  handled = FALSE;
  return 0;
}

// ---------------------------------------------------------------------------
// The list

LRESULT CConfigureEditorsDialog::OnInitDialog(UINT, WPARAM, LPARAM, BOOL& handled) {
  SetDialogTexts(m_hWnd, kListTexts);
  HWND list = List();
  ListView_SetExtendedListViewStyle(list, LVS_EX_FULLROWSELECT);
  std::wstring title = theApp.GetLocalizedText(L"ID_TITLE"), pathTitle = theApp.GetLocalizedText(L"ID_PATH");
  LVCOLUMNW column = {LVCF_TEXT | LVCF_WIDTH | LVCF_FMT, LVCFMT_LEFT, 100, title.data()};
  ListView_InsertColumn(list, 0, &column);
  // The same structure serves the second column; its mask and alignment carry over.
  column.cx = 250;
  column.pszText = pathTitle.data();
  ListView_InsertColumn(list, 1, &column);
  CExternalEditorList editors;
  theApp.LoadEditors(editors);
  for (size_t i = 0; i < editors.size(); i++) InsertRow(int(i), editors[i]->Name(), editors[i]->Path());
  // The list view keeps its own copies of the row texts, so the loaded editors can go at once.
  theApp.FreeEditors(editors);
  // Selecting the first row lets the row buttons start enabled whenever the list has entries.
  if (ListView_GetItemCount(list) > 0) ListView_SetItemState(list, 0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  UpdateButtons();
  handled = FALSE;
  return TRUE;
}

// Starting from -1 searches the whole list; the result is -1 when no row is selected.
int CConfigureEditorsDialog::Selected() const { return ListView_GetNextItem(List(), -1, LVNI_SELECTED); }

std::wstring CConfigureEditorsDialog::RowText(int row, int column, int limit) const {
  // The buffer holds 260 characters, so `limit` may be at most 259.
  wchar_t text[260] = {};
  ListView_GetItemText(List(), row, column, text, limit + 1);
  return text;
}

void CConfigureEditorsDialog::InsertRow(int row, const std::wstring& name, const std::wstring& path) {
  // The list view structures take writable pointers, hence the copies of both strings.
  std::wstring text = name;
  LVITEMW item = {LVIF_TEXT};
  item.iItem = row;
  item.pszText = text.data();
  // The second column is set at the index the list view reports, which need not be the one asked
  // for.
  int at = ListView_InsertItem(List(), &item);
  std::wstring second = path;
  ListView_SetItemText(List(), at, 1, second.data());
}

void CConfigureEditorsDialog::UpdateButtons() {
  BOOL any = Selected() >= 0;
  for (int id : {kRemove, kEdit, kLaunch, kSetDefault}) ::EnableWindow(GetDlgItem(id), any);
}

LRESULT CConfigureEditorsDialog::OnListClick(int, NMHDR*, BOOL&) {
  UpdateButtons();
  return 0;
}

// Activating a row does the same as the Edit button.
LRESULT CConfigureEditorsDialog::OnActivate(int, NMHDR*, BOOL&) {
  BOOL handled = TRUE;
  return OnEdit(0, kEdit, nullptr, handled);
}

LRESULT CConfigureEditorsDialog::OnAdd(WORD, WORD, HWND, BOOL&) {
  CConfigureEditorDialog entry;
  if (entry.DoModal(m_hWnd) != IDOK) return 0;
  // Only a program that is there joins the list.
  if (!entry.name[0] || !entry.path[0] || GetFileAttributesW(entry.path) == INVALID_FILE_ATTRIBUTES) return 0;
  // A new entry goes to the end of the list and is not selected.
  InsertRow(ListView_GetItemCount(List()), entry.name, entry.path);
  UpdateButtons();
  return 0;
}

LRESULT CConfigureEditorsDialog::OnRemove(WORD, WORD, HWND, BOOL&) {
  int row = Selected();
  if (row >= 0) ListView_DeleteItem(List(), row);
  UpdateButtons();
  return 0;
}

LRESULT CConfigureEditorsDialog::OnEdit(WORD, WORD, HWND, BOOL&) {
  int row = Selected();
  if (row < 0) return 0;
  CConfigureEditorDialog entry;
  // These sizes count the terminator: at most 49 characters of name and 259 of path reach the
  // entry dialog.
  lstrcpynW(entry.name, RowText(row, 0, CConfigureEditorDialog::kNameLimit).c_str(), 50);
  lstrcpynW(entry.path, RowText(row, 1, CConfigureEditorDialog::kPathLimit).c_str(), 260);
  // A row with an empty name or path does not open for editing, and a cancelled dialog leaves the
  // row unchanged.
  if (!entry.name[0] || !entry.path[0] || entry.DoModal(m_hWnd) != IDOK) return 0;
  ListView_SetItemText(List(), row, 0, entry.name);
  ListView_SetItemText(List(), row, 1, entry.path);
  return 0;
}

LRESULT CConfigureEditorsDialog::OnSetDefault(WORD, WORD, HWND, BOOL&) {
  int row = Selected();
  if (row < 0) return 0;
  // Both texts must be read before the row is deleted. The default is simply the top row: with A,
  // B, C and C selected, the list becomes C, A, B.
  std::wstring name = RowText(row, 0, 259), path = RowText(row, 1, 259);
  ListView_DeleteItem(List(), row);
  InsertRow(0, name, path);
  // The row put in at the top is not selected, so the buttons have to be brought up to date.
  UpdateButtons();
  return 0;
}

LRESULT CConfigureEditorsDialog::OnLaunch(WORD, WORD, HWND, BOOL&) {
  int row = Selected();
  if (row >= 0) theApp.LaunchEditor(RowText(row, 1, 259).c_str(), nullptr);
  return 0;
}

LRESULT CConfigureEditorsDialog::OnOK(WORD, WORD, HWND, BOOL& handled) {
  CExternalEditorList editors;
  // Rows are saved in the order shown, which is how the choice made by OnSetDefault is kept.
  for (int row = 0, count = ListView_GetItemCount(List()); row < count; row++)
    editors.push_back(new CExternalEditor(RowText(row, 0, CConfigureEditorDialog::kNameLimit),
                                          RowText(row, 1, CConfigureEditorDialog::kPathLimit)));
  theApp.SaveEditors(editors);  // a failed save is not reported
  // The entries created above belong to this method and are released whether or not the save
  // worked.
  theApp.FreeEditors(editors);
  handled = FALSE;
  return 0;
}

bool RunEditorsDialog(HWND owner) {
  CConfigureEditorsDialog dialog;
  return dialog.DoModal(owner) == IDOK;
}
