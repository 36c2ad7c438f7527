// CMainFrame: the file and edit commands. Most of them act on the pane that
// has the keyboard focus (folder tree, items view, print list); the ones
// that open a dialog (find, convert, import, batch rename) hold the busy flag
// while it runs, so the application core leaves the browser alone.
#include <windows.h>
#include <shellapi.h>
#include <shlwapi.h>

#include <memory>
#include <string>
#include <vector>

#include "app/application.h"
#include "app/core/system_services.h"
#include "app/core/wait_cursor.h"
#include "app/desktop/file_manager.h"
#include "app/items/item_list.h"
#include "app/items/search_state.h"
#include "app/items/shell_paths.h"
#include "app/pictures/picture_switches.h"
#include "imaging/image.h"
#include "imaging/image_format.h"
#include "seams/seams.h"
#include "ui/browser/itemsview/text_filler.h"
#include "ui/browser/main_frame.h"
#include "ui/dialogs/batch_rename_dialog.h"
#include "ui/dialogs/convert_progress_dialog.h"
#include "ui/dialogs/find_dialog.h"
#include "ui/dialogs/import_dialog.h"
#include "ui/viewer/frame_convert.h"
#include "ui/viewer/frame_file_commands.h"
#include "ui/viewer/frame_sort_filter.h"
#include "ui/items/items.h"

namespace {
// The side goes to the cropping call and, twice, as width and height, into the question of
// OnCropSquare.
constexpr int kSquareCropSide = 70;

// ShellExecuteW reports success by a value above 32; anything up to 32 is an error code, hence the
// cast and comparison.
bool ShellReveal(const wchar_t* parameters) {
  std::wstring program = FileManagerProgram();
  if (program.empty()) return false;
  return INT_PTR(ShellExecuteW(nullptr, L"open", program.c_str(), parameters, nullptr, SW_SHOWNORMAL)) > 32;
}

void OpenImported(void* browser, const wchar_t* path) { static_cast<CMainFrame*>(browser)->OpenLocation(path); }
}  // namespace

// OnRevealInExplorer starts the file manager through this pointer, and OnImportFromRemovableDrive
// asks for drive types through the next one; both can be replaced without changing the commands.
CMainFrame::RevealFn CMainFrame::revealHook = ShellReveal;
UINT (*CMainFrame::driveTypeHook)(const wchar_t* root) = GetDriveTypeW;

// True means the command is finished here, false lets the rest of the command map see it. Some
// cases act and still return false, so a change of the return value changes who else receives the
// command.
bool CMainFrame::OnFileCommand(UINT id, LRESULT& result) {
  result = 0;
  switch (id) {
    case BrowserCmd::kCopy:
    case BrowserCmd::kCut:
    case BrowserCmd::kPaste:
      ForwardClipboardCommand(id);
      return false;  // the rest of the map sees it too
    case BrowserCmd::kRenameSelected:
      return OnRenameSelected();
    case BrowserCmd::kBatchRename:
      // With several items selected the command is sent again as a rename, so the focus check in
      // OnRenameSelected applies here too. One item or none does nothing.
      if (itemsView.m_hWnd && itemsView.GetSelectedCount() > 1)
        SendMessageW(m_hWnd, WM_COMMAND, BrowserCmd::kRenameSelected, 0);
      return true;
    case BrowserCmd::kFind:
      OnFind();
      return true;
    case BrowserCmd::kDelete:
      OnDelete();
      return true;
    case BrowserCmd::kExtract:
      OnExtract();
      return true;
    case BrowserCmd::kGotoAddressBar:
    case BrowserCmd::kGotoFavorites:
    case BrowserCmd::kGotoHome:
      OnGoTo(id);
      return true;
    case BrowserCmd::kNewFolder:
      OnNewFolder();
      return true;
    case BrowserCmd::kReveal:
      OnRevealInExplorer();
      return false;
    case BrowserCmd::kImport:
      OnImportFromRemovableDrive();
      return true;
    case BrowserCmd::kTwainSelectSource:
      OnTwainSelectSource();
      return true;
    case BrowserCmd::kTwainAcquire:
      OnTwainAcquire();
      return true;
    case BrowserCmd::kWiaAcquire:
      OnWiaAcquire();
      return true;
    case BrowserCmd::kAcquire:
      OnAcquire();
      return true;
    case BrowserCmd::kAcquireClipboard:
      OnAcquireClipboard();
      return true;
    case BrowserCmd::kScreenCapture:
      OnScreenCapture();
      return true;
    case BrowserCmd::kOutputSettings:
      OnOutputSettings();
      return true;
    case BrowserCmd::kRefresh:
      OnRefresh();
      return true;
    case BrowserCmd::kJumpToFolder:
      OnJumpToTargetFolder();
      return true;
    case BrowserCmd::kConvert:
      // Without a shown picture the command does nothing, yet it still counts as handled.
      if (GetImage()) {
        FrameBusyGuard guard(*this);
        RunConvertCommand(GetImage(), this, CollectFrameSelection<CMainFrame>);
      }
      return true;
    case BrowserCmd::kViewThumbnails:
    case BrowserCmd::kViewTiles:
    case BrowserCmd::kViewDetails: {
      int mode = id == BrowserCmd::kViewThumbnails ? IVM_THUMBNAILS : id == BrowserCmd::kViewTiles ? IVM_TILES
                                                                                                 : IVM_DETAILS;
      SetViewMode(mode);
      if (itemsView.m_hWnd) SetFocus(itemsView.m_hWnd);
      return true;
    }
    case BrowserCmd::kCropSquare:
      OnCropSquare();
      return true;
    case FrameFileCommand::kCopyToFolder:
    case FrameFileCommand::kMoveToFolder: {
      FrameBusyGuard guard(*this);
      // The folder of the first list is handed over along with the choice between copy and move.
      // The guard is scoped to this case, so the busy flag falls as soon as the work returns.
      frame_files::CopyMoveToFolder(*this, m_hWnd, id == FrameFileCommand::kCopyToFolder,
                                    frame_files::FolderOfList(itemsView.Lists().GetAt(0)));
      return true;
    }
    case FrameFileCommand::kDeleteSelected:
      // The callback lets go of the picture and the player through ReleaseFileForDelete, since an
      // open handle could keep the file from being deleted.
      frame_files::DeleteSelected(*this, m_hWnd, theApp.Settings().explorerConfirmDeletion,
                                  [this](const std::wstring& path) { ReleaseFileForDelete(path); });
      return true;
    case FrameFileCommand::kEmail: {
      FrameBusyGuard guard(*this);
      frame_files::EmailSelected(*this);
      return true;
    }
    default:
      // The wallpaper ids must stay contiguous, with kWallpaperCenter first: the distance from it
      // is the mode passed on, so kWallpaperCenter itself gives 0.
      if (id >= FrameFileCommand::kWallpaperCenter && id <= FrameFileCommand::kWallpaperRemove) {
        FrameBusyGuard guard(*this);
        frame_files::SetWallpaper(GetImage(), int(id - FrameFileCommand::kWallpaperCenter));
        return true;
      }
      return false;
  }
}

// Before its file goes to the recycle bin nothing of the browser may hold it:
// the picture decoded in advance is dropped and the player closes.
void CMainFrame::ReleaseFileForDelete(const std::wstring& path) {
  (void)path;
  // The path is not compared with what is loaded; both holders are dropped for whichever file is
  // about to go.
  DropPreloadedImage();
  StopPlayer();
}

void CMainFrame::ForwardClipboardCommand(UINT id) {
  // With the tree focused the command reaches the tree through the map's
  // last step (the tree's own commands), once.
  if (itemsView.m_hWnd && GetFocus() == itemsView.m_hWnd) {
    // The command goes straight to the focused pane and not to the frame, which would bring it
    // back into OnFileCommand and loop.
    SendMessageW(itemsView.m_hWnd, WM_COMMAND, id, 0);
  } else if (printListView.m_hWnd && GetFocus() == printListView.m_hWnd) {
    SendMessageW(printListView.m_hWnd, WM_COMMAND, id, 0);
  }
}

// False means the items view has no focus and the command is still open to others. An empty
// selection returns true, as the command was meant for this pane.
bool CMainFrame::OnRenameSelected() {
  if (!itemsView.m_hWnd || GetFocus() != itemsView.m_hWnd) return false;
  FrameBusyGuard guard(*this);
  SetFocus(itemsView.m_hWnd);
  std::vector<int> selected;
  itemsView.GetSelectedItems(selected);
  if (selected.empty()) return true;
  // A single item is renamed in place by its label; only two or more go to the batch dialog.
  if (selected.size() == 1) {
    itemsView.EditLabel(0, -1);
    return true;
  }
  std::vector<std::wstring> paths;
  for (int index : selected) {
    wchar_t path[MAX_PATH] = {};
    itemsView.Lists().GetItemPathAt(path, MAX_PATH, index);
    paths.push_back(path);
  }
  // Names go into the list's folder for folder lists, else beside each file.
  std::wstring listFolder;
  // The first list alone decides the folder. Its kind is checked before the cast, because only a
  // folder list is a CFolderItemsData; for other kinds listFolder stays empty.
  CItems* first = itemsView.Lists().GetAt(0);
  if (first && first->GetKind() == kFolderItems) listFolder = static_cast<CFolderItemsData*>(first)->folderPath;
  BatchRenameFiles(m_hWnd, paths, listFolder);
  return true;
}

void CMainFrame::OnFind() {
  wchar_t folder[MAX_PATH] = {};
  if (folderTree.m_hWnd) folderTree.GetSelectedFolderPath(folder);
  // The dialog is made on the first call and kept, so later calls only set the folder and bring it
  // forward.
  if (!findDialog) {
    // The search number for a new dialog comes from searchResults, so without it there is nothing
    // to create.
    if (!searchResults) return;
    findDialog = std::make_unique<CFindDialog>(searchResults->searchNumber);
    if (!findDialog->Create(m_hWnd)) {
      // A dialog whose window could not be created must not stay in findDialog, or the next call
      // would take it for a working one.
      findDialog.reset();
      return;
    }
    modelessDialog = findDialog->m_hWnd;
    // The lambda captures nothing, so it can serve as a plain function pointer; the browser comes
    // back to it as the argument given here.
    SetSearchRunningSource([](void* browser) { return static_cast<CMainFrame*>(browser)->IsSearchRunning(); }, this);
  }
  // With no folder selected in the tree, the dialog keeps the folder it already has.
  if (folder[0]) findDialog->SetFolder(folder);
  findDialog->ShowAndFocus();
}

bool CMainFrame::IsSearchRunning() { return findDialog && findDialog->IsSearching(); }

// The focused pane decides what is deleted; with the focus elsewhere nothing happens.
void CMainFrame::OnDelete() {
  HWND focus = GetFocus();
  if (folderTree.m_hWnd && focus == folderTree.m_hWnd) {
    SendMessageW(folderTree.m_hWnd, WM_COMMAND, ID_FOLDERTREE_DELETE, 0);
  } else if (itemsView.m_hWnd && focus == itemsView.m_hWnd) {
    // Sent to the frame itself, so the deletion runs through the kDeleteSelected case with its
    // confirmation setting and file release.
    SendMessageW(m_hWnd, WM_COMMAND, FrameFileCommand::kDeleteSelected, 0);
  } else if (printListView.m_hWnd && focus == printListView.m_hWnd) {
    printListView.DeleteSelectedItems();
  }
}

void CMainFrame::OnExtract() {
  if (GetItemsType() != kZipItems) return;
  wchar_t target[MAX_PATH] = {};
  // A cancelled dialog and an empty target both end the command before anything is extracted.
  if (!theApp.BrowseForFolder(target, nullptr) || !target[0]) return;
  std::vector<int> selected;
  itemsView.GetSelectedItems(selected);
  WaitCursor wait;
  for (int index : selected) {
    // LockItemsAt works on this copy, and the name is then read with local as the position within
    // the returned list.
    int local = index;
    CItems* list = itemsView.Lists().LockItemsAt(local, nullptr);
    if (!list) continue;
    auto* zip = static_cast<CZipItemsData*>(list);
    wchar_t name[MAX_PATH] = {};
    list->GetItemName(local, name, MAX_PATH);
    // Folder and name are joined without adding a separator, so innerFolder has to bring its own.
    std::wstring entry = zip->innerFolder + name;
    try {
      theApp.ExtractZipEntries(zip->archive, entry.c_str(), target, false, true);
    } catch (...) {
      // One entry that cannot be extracted does not stop the others.
    }
    // The catch above swallows each failure, so the list locked for this entry is released on both
    // paths.
    theApp.ItemsCache().Release(list);
  }
}

void CMainFrame::OnGoTo(UINT id) {
  if (id == BrowserCmd::kGotoAddressBar) {
    // ShowAddressBar clears the pane's edit when it hides the bar, so a null edit means the bar is
    // hidden. It is then shown, and the setting of the current mode, full or compact, is turned on
    // with it.
    if (!itemsPane.GetEdit()) {
      bool full = IsFullMode();
      (full ? theApp.Settings().explorerShowAddressBar : theApp.Settings().explorerCompactShowAddressBar) = true;
      ShowAddressBar(true);
    }
    if (addressBar.m_hWnd) SetFocus(addressBar.m_hWnd);
    return;
  }
  // Home and favourites put the focus in the tree first and then open their location.
  if (folderTree.m_hWnd) SetFocus(folderTree.m_hWnd);
  if (id == BrowserCmd::kGotoHome) OpenLocation(theApp.Settings().homeFolder);
  if (id == BrowserCmd::kGotoFavorites) SelectTagFolder(0, nullptr);  // the first catalogue's root
}

void CMainFrame::ShowAddressBar(bool show) {
  if (addressBar.m_hWnd) ShowWindow(addressBar.m_hWnd, show ? SW_SHOW : SW_HIDE);
  // The window and the pane's edit pointer change together; OnGoTo relies on the pointer to know
  // whether the bar is shown.
  itemsPane.SetEdit(show ? &addressBar : nullptr);
}

void CMainFrame::OnNewFolder() {
  wchar_t parent[MAX_PATH] = {};
  // The group under the context menu wins while the items view has the focus; otherwise the folder
  // selected in the tree is the parent.
  if (itemsView.m_hWnd && GetFocus() == itemsView.m_hWnd && contextGroup >= 0) {
    CItems* group = itemsView.Lists().GetAt(contextGroup);
    // A group of another kind ends the command here. Falling back to the tree would create the
    // folder in a place the user did not point at.
    if (!group || group->GetKind() != kFolderItems) return;
    lstrcpynW(parent, static_cast<CFolderItemsData*>(group)->folderPath.c_str(), MAX_PATH);
  } else if (!folderTree.m_hWnd || !folderTree.GetSelectedFolderPath(parent)) {
    return;
  }
  wchar_t created[MAX_PATH] = {};
  if (!parent[0] || !CreateUniqueNewFolder(parent, created)) return;
  int index = itemsView.InsertItem(created, kFolderItems, parent, nullptr, -1, true);
  // The folder already exists on disk at this point; a failed insert only means that there is no
  // label to edit.
  if (index < 0) return;
  SetFocus(itemsView.m_hWnd);
  // The old selection goes and the new folder gets the focus before the label editor opens, so
  // that the edit lands on the new item.
  itemsView.DeselectAll(-1);
  itemsView.SetFocusItem(index, true, true);
  itemsView.EditLabel(0, -1);
}

void CMainFrame::OnRevealInExplorer() {
  wchar_t path[MAX_PATH] = {};
  int selected = itemsView.m_hWnd ? itemsView.GetSelectedCount() : 0;
  int focus = itemsView.m_hWnd ? itemsView.GetFocusItem() : -1;
  // The sources are tried in order: the focused item when something is selected, the context
  // group, the tree's folder, and last the first item of the list.
  if (selected > 0 && focus >= 0) {
    GetItemPath(path, MAX_PATH, focus);
  } else if (itemsView.m_hWnd && GetFocus() == itemsView.m_hWnd && contextGroup >= 0) {
    // A group that is no folder list has no folder to show.
    CItems* group = itemsView.Lists().GetAt(contextGroup);
    if (!group || group->GetKind() != kFolderItems) return;
    lstrcpynW(path, static_cast<CFolderItemsData*>(group)->folderPath.c_str(), MAX_PATH);
  } else if (selected > 0 || GetViewableCount() == 0) {
    // Reached with a selection but no focused item, or with nothing to view; the folder of the
    // tree stands in.
    if (folderTree.m_hWnd) folderTree.GetSelectedFolderPath(path);
  } else {
    // Items are listed but none is selected, so the first one is revealed.
    GetItemPath(path, MAX_PATH, 0);
  }
  if (!path[0]) return;
  revealHook(FileManagerSelectParameters(path).c_str());
}

void CMainFrame::OnImportFromRemovableDrive() {
  FrameBusyGuard guard(*this);
  bool found = false;
  // The scan begins at C, so drives A and B are not asked, and it stops at the first removable
  // drive.
  for (wchar_t letter = L'C'; letter <= L'Z' && !found; letter++) {
    wchar_t root[4] = {letter, L':', L'\\', L'\0'};
    found = driveTypeHook(root) == DRIVE_REMOVABLE;
  }
  if (!found) {
    theApp.ShowError(theApp.GetLocalizedText(L"ID_MAINFRAME_MSG5").c_str(), GetActiveWindow());
    return;
  }
  // The scan only shows that some removable drive exists. Which one is not passed on: the -1 and
  // the empty folder name none, unlike the offer made when a drive arrives.
  ImportPictures(m_hWnd, -1, L"", OpenImported, this);
}

void CMainFrame::OnRefresh() {
  // With the tree focused only the selected branch is refreshed; the items view and preview are
  // left alone.
  if (folderTree.m_hWnd && GetFocus() == folderTree.m_hWnd) {
    HTREEITEM selected = folderTree.GetSelectedItem();
    if (selected) folderTree.UpdateChildItems(selected, true);
    return;
  }
  if (GetItemsType() != kFolderItems) {
    if (itemsView.m_hWnd) itemsView.ReloadItems(0, 0);
    return;
  }
  // Unsaved edits are offered for saving before the reload, because the preview is loaded anew at
  // the end.
  PromptSaveImage();
  CItems* first = itemsView.Lists().GetAt(0);
  if (!first) return;
  // The path is copied, so it stays valid even if the reload replaces the list it came from.
  std::wstring folder = static_cast<CFolderItemsData*>(first)->folderPath;
  // An order the user made is kept through the reload. A list in another
  // order has none to keep: stored, it would turn the folder to custom
  // order the next time it is opened, with the order of this moment.
  if (first->sortBy == kSortByCustomOrder) SaveListCustomOrder(first);
  theApp.ReloadItems(folder.c_str());
  PreviewItem(&itemsView, itemsView.GetFocusItem(), false);
}

void CMainFrame::OnJumpToTargetFolder() {
  HWND focus = GetFocus();
  if (itemsView.m_hWnd && focus == itemsView.m_hWnd) {
    int kind = GetItemsType();
    CImage* shown = GetImage();
    // Only tag and search lists are followed, as their pictures can lie in different folders. The
    // shown picture decides, not the selection.
    if ((kind == kTagItems || kind == kSearchItems) && shown && shown->path[0]) {
      std::wstring path = shown->path;  // the preview changes as the folder opens
      OpenLocation(path.c_str());
    }
    return;
  }
  if (printListView.m_hWnd && focus == printListView.m_hWnd) {
    std::vector<int> selected;
    printListView.GetSelectedItems(selected);
    if (selected.empty()) return;
    wchar_t path[MAX_PATH] = {};
    // With several items selected the first index returned gives the location to open.
    printListView.Lists().GetItemPathAt(path, MAX_PATH, selected.front());
    if (path[0]) OpenLocation(path);
  }
}

// The selected pictures are replaced by squares cut from their middle: asked
// once, each written through the single writer (a failure keeps the
// original), the ones that failed named at the end.
void CMainFrame::OnCropSquare() {
  std::vector<int> selected;
  itemsView.GetSelectedItems(selected);
  std::vector<std::wstring> paths;
  for (int index : selected) {
    wchar_t path[MAX_PATH] = {};
    itemsView.Lists().GetItemPathAt(path, MAX_PATH, index);
    // Folders and files without a known picture format drop out here, so the number in the
    // question counts only what will be cropped.
    if (path[0] && GetImageFormatFromPath(path) != kFormatNone) paths.push_back(path);
  }
  if (paths.empty()) return;
  // For three pictures the inserted texts are "3", "70" and "70".
  std::wstring question = FillLanguageText(theApp.GetLocalizedText(L"ID_CROPSQUARE_CONFIRM"),
                                           {std::to_wstring(paths.size()), std::to_wstring(kSquareCropSide),
                                            std::to_wstring(kSquareCropSide)});
  if (qm::seams::ShowMessageBox(m_hWnd, question.c_str(), theApp.GetLocalizedText(L"ID_CROPSQUARE").c_str(),
                                MB_ICONWARNING | MB_YESNO) != IDYES)
    return;
  FrameBusyGuard guard(*this);
  std::wstring failed;
  {
    // The inner block ends the wait cursor before the error box can appear.
    WaitCursor wait;
    for (const std::wstring& path : paths) {
      // Source and target are the same path, so the picture is overwritten. Each failed path
      // starts with a line break, which puts it on its own line below the message text.
      if (!CropImageFileToSquare(path.c_str(), path.c_str(), kSquareCropSide)) failed += L"\n" + path;
    }
  }
  if (!failed.empty())
    theApp.ShowError((theApp.GetLocalizedText(L"ID_CROPSQUARE_FAILED") + failed).c_str(), GetActiveWindow());
}
