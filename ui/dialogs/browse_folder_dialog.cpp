/*
 * Lets the user pick a folder from a tree, a list of recent folders or by typing, and creates
 * missing folders at OK. The path member ties the parts together: a tree selection writes and
 * shows it, changes in the box are read back into it, and the buttons follow it. The file type
 * image list is shared with the application, so its background is white while the dialog is open
 * and gets the skin's colour again at closing.
 */
#include "ui/dialogs/browse_folder_dialog.h"

#include <commctrl.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <string>

#include "app/application.h"
#include "app/items/item_list.h"
#include "app/skin/skin_records.h"
#include "ui/dialogs/dialog_texts.h"

namespace {

const DialogText kTexts[] = {{0, L"ID_BROWSEFOLDERDLG"},
                             {CBrowseFolderDlg::kPathLabel, L"ID_PATH_TITLE"},
                             {CBrowseFolderDlg::kLocate, L"ID_BROWSEFOLDERDLG_LOCATE"},
                             {CBrowseFolderDlg::kNewFolder, L"ID_FILE_NEW_FOLDER"},
                             {CBrowseFolderDlg::kConfirm, L"ID_OK"},
                             {IDCANCEL, L"ID_CANCEL"}};

// Holds one text value per folder, named 0, 1, 2 and so on, the most recent first.
constexpr wchar_t kRecentSubkey[] = L"BrowseForFolder";
constexpr wchar_t kRecentLimitValue[] = L"RecentBrowseForFolder";
constexpr int kProgramIcon = 9;
// A tree record of the tree's own with no folder behind it.
constexpr int32_t kTreeOwnItem = 7;

// Callers accept such paths without a lookup, which could take long when the server does not
// answer.
bool IsUncPath(const wchar_t* path) { return path[0] == L'\\' && path[1] == L'\\'; }

// Kept: values up to 10 give 10, from 20 up 20, the ones between as stored.
int RecentLimitFrom(DWORD stored) {
  // So 5 gives 10, 15 stays 15 and 300 gives 20.
  if (stored <= 10) return 10;
  if (stored >= 20) return 20;
  return int(stored);
}

void SetFileTypeListBackground(COLORREF colour) {
  if (HIMAGELIST list = theApp.GetFileTypeImageList()) ImageList_SetBkColor(list, colour);
}

}  // namespace

CBrowseFolderDlg::CBrowseFolderDlg() {
  // An icon loaded with LR_SHARED belongs to the system and must not be destroyed, so the
  // destructor leaves it alone.
  smallIcon_ = HICON(::LoadImageW(ATL::AtlResourceInstance(), MAKEINTRESOURCEW(kProgramIcon), IMAGE_ICON, 16, 16,
                                  LR_SHARED));
}

CBrowseFolderDlg::~CBrowseFolderDlg() { recent_.RemoveAll(); }

// Handles the dialog's own commands first, then offers the message to the resizing base, the
// template and at last the tree. A branch that does not return lets the message travel on, which
// the tree relies on for its selection changes.
BOOL CBrowseFolderDlg::ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                                            DWORD dwMsgMapID) {
  if (dwMsgMapID != 0) return FALSE;
  if (uMsg == WM_INITDIALOG) {
    OnInitDialog();  // the template centres the dialog and answers the message
  } else if (uMsg == WM_COMMAND) {
    int id = LOWORD(wParam);
    int code = HIWORD(wParam);
    lResult = 0;
    if (id == kConfirm) {
      OnCloseCmd(IDOK);
      return TRUE;
    }
    if (id == kLocate) {
      OnLocate();
      return TRUE;
    }
    if (id == kNewFolder) {
      OnNewFolder();
      return TRUE;
    }
    // Matched by notification code alone, whichever control sent it.
    if (code == CBN_EDITCHANGE || code == CBN_SELCHANGE || code == CBN_CLOSEUP) {
      OnPathChanged(code);
      return TRUE;
    }
    // Enter and Esc of a tree label edit end the edit, not the dialog.
    if ((wParam == IDOK || wParam == IDCANCEL) && OnLabelEditCommand(int(wParam))) return TRUE;
    if (id == IDOK || id == IDCANCEL) {
      OnCloseCmd(id);
      return TRUE;
    }
  } else if (uMsg == WM_NOTIFY) {
    const NMHDR* header = reinterpret_cast<const NMHDR*>(lParam);
    if (header->idFrom == UINT_PTR(kTree) && header->code == TVN_SELCHANGEDW) {
      OnTreeSelChanged(reinterpret_cast<const NMTREEVIEWW*>(lParam));  // the tree sees it too
    } else if (header->idFrom == UINT_PTR(kTree) && header->code == TVN_ENDLABELEDITW) {
      // Ends here because the handler has already passed the message to the tree; going on would
      // deliver it a second time.
      lResult = OnTreeEndLabelEdit(wParam, lParam);
      return TRUE;
    } else if (header->code >= FTN_FOLDERCREATED && header->code <= FTN_ENDOPERATION) {
      lResult = OnTreeFolderNotify(wParam, lParam);
      return TRUE;
    }
  }
  if (WTL::CDialogResize<CBrowseFolderDlg>::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, dwMsgMapID)) {
    return TRUE;
  }
  if (Template::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, dwMsgMapID)) return TRUE;
  // The tree handles its own notifications (expansion, selection, labels).
  BOOL handled = TRUE;
  lResult = ReflectNotifications(uMsg, wParam, lParam, handled);
  return handled;
}

void CBrowseFolderDlg::OnInitDialog() {
  SetFileTypeListBackground(RGB(255, 255, 255));
  SetDialogTexts(m_hWnd, kTexts);
  ReadRecentFolders();
  // A caller's title replaces the localized one set just above.
  if (title[0]) SetWindowTextW(title);

  // These options come before the desktop is inserted and expanded, so they hold from the first
  // item on.
  tree_.SetHoverPreview(true);
  tree_.SetHideZipArchives(true);
  tree_.mirrorCollections = true;
  HWND treeWindow = GetDlgItem(kTree);
  if (tree_.SubclassTree(treeWindow)) {
    HTREEITEM desktop = nullptr;
    tree_.InsertSpecialFolderItem(&desktop, CSIDL_DESKTOP, false);
    if (desktop) tree_.Expand(desktop, TVE_EXPAND);
  }

  HWND box = GetDlgItem(kPathBox);
  ::SendMessageW(box, CB_LIMITTEXT, MAX_PATH - 1, 0);
  // Folders that cannot be found are left out of the box but stay in recent_, so OK stores them
  // again.
  for (int i = 0; i < recent_.GetCount(); i++) {
    const wchar_t* folder = recent_[i];
    if (IsUncPath(folder) || (PathIsDirectoryW(folder) && PathFileExistsW(folder)))
      ::SendMessageW(box, CB_ADDSTRING, 0, LPARAM(folder));
  }
  // The most recent folder that still exists wins over the caller's.
  if (::SendMessageW(box, CB_GETCOUNT, 0, 0) > 0) {
    ::SendMessageW(box, CB_SETCURSEL, 0, 0);
    ::SendMessageW(box, CB_GETLBTEXT, 0, LPARAM(path));
  }
  // Guarantees a terminator before path is used as text, whatever filled it.
  path[MAX_PATH - 1] = 0;
  if (path[0]) {
    ShowPath();
    tree_.SelectFolder(path, true);
  }
  if (smallIcon_) SendMessage(WM_SETICON, ICON_SMALL, LPARAM(smallIcon_));
  UpdateButtons();
  DlgResize_Init(true, true, WS_CLIPCHILDREN);
}

// Folders are read from value 0 upward until one is missing, so the numbering must have no gaps.
// The limit stays at 10 when none is stored.
void CBrowseFolderDlg::ReadRecentFolders() {
  recentLimit_ = 10;
  recent_.RemoveAll();
  {
    SettingsKey settings;
    DWORD stored = 0;
    if (settings.ReadDword(kRecentLimitValue, &stored)) recentLimit_ = RecentLimitFrom(stored);
  }
  SettingsKey folders(kRecentSubkey, false);
  if (!folders.IsOpen()) return;
  // Every value read is kept, whatever the limit: OK trims one at a time.
  for (int index = 0;; index++) {
    wchar_t folder[MAX_PATH] = {};
    if (!folders.ReadText(std::to_wstring(index).c_str(), folder, MAX_PATH - 1)) break;
    recent_.Add(folder);
  }
}

// Writes the list from 0 without gaps, then deletes the numbers left over from a longer one. With
// 12 values stored and 11 entries now, value 11 is deleted and the failing delete of 12 ends the
// loop. Without this the dropped folder would return at the next opening.
void CBrowseFolderDlg::StoreRecentFolders() {
  SettingsKey folders(kRecentSubkey, true);
  if (!folders.IsOpen()) return;
  int index = 0;
  for (; index < recent_.GetCount() && recent_[index][0]; index++) {
    // A failed write leaves at once, before any old value is deleted.
    if (!folders.WriteText(std::to_wstring(index).c_str(), recent_[index])) return;
  }
  while (RegDeleteValueW(folders.Handle(), std::to_wstring(index).c_str()) == ERROR_SUCCESS) index++;
}

void CBrowseFolderDlg::ReadPathBox() {
  path[0] = 0;
  ::GetDlgItemTextW(m_hWnd, kPathBox, path, MAX_PATH);
}

void CBrowseFolderDlg::ShowPath() { ::SetDlgItemTextW(m_hWnd, kPathBox, path); }

// Emptied first, so that a selection without a folder does not leave the previous path in the box.
void CBrowseFolderDlg::TakeSelectedFolder() {
  path[0] = 0;
  tree_.GetSelectedFolderPath(path);
  ShowPath();
}

// Must follow each change of path. An existing path offers a new folder and can be located; a
// missing one offers a new collection instead and disables the locate button.
void CBrowseFolderDlg::UpdateButtons() {
  bool exists = IsUncPath(path) || (path[0] && PathFileExistsW(path));
  ::SetDlgItemTextW(m_hWnd, kNewFolder,
                    theApp.GetLocalizedText(exists ? L"ID_FILE_NEW_FOLDER" : L"ID_BROWSEFOLDER_CREATECOLLECTION")
                        .c_str());
  ::EnableWindow(GetDlgItem(kLocate), exists);
}

void CBrowseFolderDlg::OnPathChanged(int code) {
  HWND box = GetDlgItem(kPathBox);
  // A chosen list entry is not yet the box's text when the choice is told.
  LRESULT chosen = code == CBN_SELCHANGE ? ::SendMessageW(box, CB_GETCURSEL, 0, 0) : CB_ERR;
  // The length excludes the terminator, so an entry of up to 259 characters fits into path. A
  // longer one is not copied; the box's text is read instead, cut to the buffer.
  if (chosen != CB_ERR && ::SendMessageW(box, CB_GETLBTEXTLEN, chosen, 0) < MAX_PATH) {
    ::SendMessageW(box, CB_GETLBTEXT, chosen, LPARAM(path));
  } else {
    ReadPathBox();
  }
  UpdateButtons();
}

// Writes the selected item's folder into path and shows it. Items of any other kind, or without
// data, leave path as it was.
void CBrowseFolderDlg::OnTreeSelChanged(const NMTREEVIEWW* change) {
  CFolderTreeItemData* data = tree_.GetNodeData(change->itemNew.hItem);
  if (data && data->kind == kFolderItems) {
    path[0] = 0;
    if (LPITEMIDLIST list = data->IdList()) {
      // Fails for shell folders that have no place in the file system; path is then empty.
      if (!SHGetPathFromIDListW(list, path)) path[0] = 0;
    }
  } else if (data && data->kind == kTreeOwnItem) {
    path[0] = 0;  // an item of the tree's own with no folder behind it
  }
  ShowPath();
  UpdateButtons();
}

LRESULT CBrowseFolderDlg::OnTreeEndLabelEdit(WPARAM wParam, LPARAM lParam) {
  // The tree renames the tag folder or the folder on disk; its answer
  // decides whether the new text stays.
  LRESULT result = ::SendMessageW(tree_.m_hWnd, OCM__BASE + WM_NOTIFY, wParam, lParam);
  // Read only after the tree has dealt with the edit, because a rename changes the selected
  // folder's path.
  TakeSelectedFolder();
  UpdateButtons();
  return result;
}

LRESULT CBrowseFolderDlg::OnTreeFolderNotify(WPARAM wParam, LPARAM lParam) {
  if (notifyWindow) ::SendMessageW(notifyWindow, WM_NOTIFY, wParam, lParam);
  return 0;
}

// False when no label is being edited, so that Enter and Esc act on the dialog as usual.
bool CBrowseFolderDlg::OnLabelEditCommand(int id) {
  if (!tree_.m_hWnd || !TreeView_GetEditControl(tree_.m_hWnd)) return false;
  // The second argument discards the typed text: Esc drops it, Enter keeps it.
  TreeView_EndEditLabelNow(tree_.m_hWnd, id == IDCANCEL);
  TakeSelectedFolder();
  UpdateButtons();
  return true;
}

// Reads the box afresh and moves the tree to that folder, with a message when the tree cannot find
// it.
void CBrowseFolderDlg::OnLocate() {
  ReadPathBox();
  if (!tree_.SelectFolder(path, false)) ShowDialogMessage(m_hWnd, L"ID_PATHNOTFOUND", MB_OK | MB_ICONINFORMATION);
}

// The command acts on the tree's selection, so that is set first: the existing folder in path, or
// otherwise the tree's first item.
void CBrowseFolderDlg::OnNewFolder() {
  if (path[0] && PathFileExistsW(path)) {
    tree_.SelectFolder(path, false);
  } else if (HTREEITEM first = tree_.GetRootItem()) {
    tree_.SelectItem(first);
  }
  tree_.SendMessage(WM_COMMAND, ID_FOLDERTREE_NEWFOLDER, 0);
}

void CBrowseFolderDlg::OnCloseCmd(int id) {
  tree_.RemoveAllDrives();
  if (id == IDOK) {
    ReadPathBox();
    CreatePathFolders(path);
    // This check decides, not the result of the call above: that one also accepts a path that
    // names a file.
    if (!PathIsDirectoryW(path)) {
      ShowDialogMessage(m_hWnd, L"ID_BROWSEFOLDER_MSG1", MB_OK | MB_ICONERROR);
      // Leaves the dialog open for another try, with nothing stored.
      return;
    }
    // Removing before adding moves a known folder to the front instead of listing it twice.
    recent_.Remove(path);
    recent_.Add(path, 0);
    if (recent_.GetCount() > recentLimit_) recent_.RemoveAt(recent_.GetCount() - 1);
    StoreRecentFolders();
  }
  EndDialog(id);
  SetFileTypeListBackground(theApp.GetSkin().records.values.folderBk);
}

// For C:\a\b\c it makes sure of C:\a, then C:\a\b, then the whole path, since CreateDirectoryW
// creates one level at a time. The part before the first backslash is not tried by itself. Folders
// created before a failure remain.
bool CBrowseFolderDlg::CreatePathFolders(const wchar_t* path) {
  std::wstring copy = path;
  if (copy.empty()) return false;
  size_t first = copy.find(L'\\');
  if (first != std::wstring::npos) {
    for (size_t cut = copy.find(L'\\', first + 1); cut != std::wstring::npos; cut = copy.find(L'\\', cut + 1)) {
      std::wstring part = copy.substr(0, cut);
      if (GetFileAttributesW(part.c_str()) == INVALID_FILE_ATTRIBUTES && !CreateDirectoryW(part.c_str(), nullptr))
        return false;
    }
  }
  return GetFileAttributesW(copy.c_str()) != INVALID_FILE_ATTRIBUTES || CreateDirectoryW(copy.c_str(), nullptr);
}

// The folder argument is both input and output and needs room for MAX_PATH characters. It is the
// starting folder unless a recent one takes its place, and it changes only at OK.
INT_PTR RunFolderPicker(HWND owner, wchar_t* folder, const wchar_t* title, HWND notifyWindow) {
  CBrowseFolderDlg picker;
  if (title) lstrcpynW(picker.title, title, CBrowseFolderDlg::kTitleChars);
  picker.notifyWindow = notifyWindow;
  lstrcpynW(picker.path, folder, MAX_PATH);
  INT_PTR result = picker.DoModal(owner);
  if (result == IDOK) lstrcpynW(folder, picker.path, MAX_PATH);
  return result;
}
