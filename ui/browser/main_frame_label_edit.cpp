// CMainFrame: the end of an in-place label edit. In the items view the edited
// text renames the file beside itself; in the print list it is the item's
// number of copies. A name that cannot be used keeps the editor open with the
// item's name so that it can be corrected.
#include <windows.h>
#include <shlwapi.h>

#include <string>
#include <vector>

#include "app/application.h"
#include "app/files/file_names.h"
#include "ui/browser/itemsview/text_filler.h"
#include "ui/browser/main_frame.h"
#include "ui/items/items.h"

namespace {
std::wstring WindowText(HWND window) {
  int length = GetWindowTextLengthW(window);
  std::wstring text(size_t(length) + 1, L'\0');
  GetWindowTextW(window, text.data(), length + 1);
  text.resize(size_t(length));
  return text;
}
}  // namespace

LRESULT CMainFrame::OnLabelEditEnd(HWND editor, bool accepted) {
  if (!editor || !accepted || !IsWindowVisible(editor)) return 0;
  if (editor == itemsView.GetEditor() && itemsView.GetSelectedCount() == 1) return RenameFromLabel(editor);
  if (IsPrintViewOpen() && printItems && editor == printListView.GetEditor() &&
      printListView.GetSelectedCount() == 1) {
    wchar_t text[10] = {};
    GetWindowTextW(editor, text, 10);
    int copies = _wtoi(text);
    int index = printListView.GetFocusItem();
    if (index >= 0 && size_t(index) < printItems->copies.size()) printItems->copies[size_t(index)] = copies < 2 ? 1 : copies;
    printListView.RedrawItem(index, false);
    RefreshPrintItems();
  }
  return 0;
}

// The item's new path is its folder and the typed name, with the old
// extension when the name has none.
std::wstring CMainFrame::RenameTarget(const wchar_t* oldPath, const std::wstring& name) {
  std::wstring target(oldPath, size_t(PathFindFileNameW(oldPath) - oldPath));
  target += name;
  if (!PathFindExtensionW(name.c_str())[0]) target += PathFindExtensionW(oldPath);
  return target;
}

LRESULT CMainFrame::RenameFromLabel(HWND editor) {
  std::vector<int> selected;
  itemsView.GetSelectedItems(selected);
  int index = selected.front();
  wchar_t oldPath[MAX_PATH] = {};
  itemsView.Lists().GetItemPathAt(oldPath, MAX_PATH, index);
  std::wstring name = WindowText(editor);
  if (!oldPath[0]) return 0;
  std::wstring target = RenameTarget(oldPath, name);
  // The player lets the file go for the rename and takes it up again after.
  playerView.OpenEnabled = false;
  bool wasPlaying = playerView.GetLoadState() != CVideoView::Closed &&
                    lstrcmpiW(playerView.GetCurrentFileName().c_str(), oldPath) == 0;
  if (wasPlaying) ClosePlayerMedia();
  bool renamed = false;
  if (!IsPlainFileName(name.c_str())) {
    theApp.ShowError(FillLanguageText(theApp.GetLocalizedText(L"ID_RENAME_BAD_NAME"), {name}).c_str(), m_hWnd);
  } else if (target.size() >= MAX_PATH) {
    theApp.ShowError(FillLanguageText(theApp.GetLocalizedText(L"ID_PATH_TOO_LONG"), {target}).c_str(), m_hWnd);
  } else if (target == oldPath) {
    renamed = true;
  } else if (theApp.IsCaseOnlyRename(oldPath, target.c_str())) {
    // The file system takes a change of letter case only through another name.
    theApp.RenameCaseOnly(oldPath, PathFindFileNameW(target.c_str()));
    renamed = true;
  } else {
    renamed = theApp.RenameFile(m_hWnd, oldPath, target.c_str());
  }
  playerView.OpenEnabled = true;
  if (wasPlaying) playerView.PlayFile(renamed ? target : std::wstring(oldPath));
  if (renamed) {
    itemsView.RedrawItem(index, false);
    return 0;
  }
  // Refused: the editor shows the item's name again, its name part selected.
  wchar_t shown[MAX_PATH] = {};
  itemsView.GetItemText(index, shown, MAX_PATH);
  SetWindowTextW(editor, shown);
  int stem = int(PathFindExtensionW(shown) - shown);
  SendMessageW(editor, EM_SETSEL, 0, stem);
  SendMessageW(editor, EM_SCROLLCARET, 0, 0);
  SetFocus(editor);
  return 1;
}
