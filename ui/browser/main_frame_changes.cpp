// CMainFrame: keeping the browser in step with drives and folders that
// change under it: volumes arriving (with the offer to import the pictures
// of a new memory card), leaving or changing their medium, folders added,
// renamed or moved by the folder tree or by file operations, and the
// active-pane and hover-preview questions of the tree.
#include <windows.h>
#include <dbt.h>
#include <shlwapi.h>

#include <string>

#include "app/application.h"
#include "ui/browser/main_frame.h"
#include "ui/dialogs/import_dialog.h"
#include "ui/items/explorertree/explorer_tree.h"
#include "ui/items/foldertree/folders_tree.h"

namespace {
// This is the plain function that ImportPictures takes as a callback; the void pointer must be the
// CMainFrame handed over beside it in OfferImport.
void OpenFoundFolder(void* browser, const wchar_t* path) { static_cast<CMainFrame*>(browser)->OpenLocation(path); }

// Drive 0 gives "A:\" and drive 3 gives "D:\", which with the terminator fills the four characters
// exactly. A number outside 0 to 25, such as the -1 of DriveFromUnitMask, gives an empty string,
// and callers take that as "no drive".
std::wstring DriveRoot(int drive) {
  wchar_t root[4] = {};
  if (drive < 0 || drive > 25 || !PathBuildRootW(root, drive)) return {};
  return root;
}

// The lowest set bit decides: mask 0x10 has bit 4 set and gives 4, drive E. An empty mask gives
// -1.
int DriveFromUnitMask(DWORD mask) {
  for (int drive = 0; drive < 26; drive++) {
    if (mask & (1u << drive)) return drive;
  }
  return -1;
}

// A null part or a result that does not fit MAX_PATH gives an empty string, so callers test for
// empty and not for an error.
std::wstring Combine(const wchar_t* folder, const wchar_t* name) {
  wchar_t path[MAX_PATH] = {};
  if (!folder || !name || !PathCombineW(path, folder, name)) return {};
  return path;
}

INT_PTR OfferImport(HWND owner, int drive, const wchar_t* folder) {
  return ImportPictures(owner, drive, folder, OpenFoundFolder, theApp.GetMainFrame()) ? IDOK : IDCANCEL;
}
}  // namespace

// OnDriveArrived offers the import through this pointer, so the dialog can be swapped without
// touching the arrival logic.
INT_PTR (*CMainFrame::importOfferHook)(HWND owner, int drive, const wchar_t* folder) = OfferImport;

// The found buffer must hold MAX_PATH characters. A longer answer is refused, because lstrcpynW
// would cut it into the path of some other folder. On false the buffer is left as it was.
bool CMainFrame::FindFolderWithPictures(const wchar_t* folder, const wchar_t* pattern, wchar_t* found) {
  (void)pattern;  // every entry is looked at; the picture test is by name
  std::wstring answer;
  if (!folder || !folder[0] || !FindPictureFolder(folder, &answer) || answer.size() >= MAX_PATH) return false;
  lstrcpynW(found, answer.c_str(), MAX_PATH);
  return true;
}

LRESULT CMainFrame::OnDeviceChange(WPARAM event, LPARAM data) {
  const auto* header = reinterpret_cast<const DEV_BROADCAST_HDR*>(data);
  // The header can be null for events that carry no data, and the device type has to be checked
  // before the data may be read as a volume record.
  if ((event == DBT_DEVICEQUERYREMOVE || event == DBT_DEVICEREMOVECOMPLETE) && header &&
      header->dbch_devicetype == DBT_DEVTYP_VOLUME) {
    // No watch of ours may hold the volume while it goes.
    int drive = DriveFromUnitMask(reinterpret_cast<const DEV_BROADCAST_VOLUME*>(data)->dbcv_unitmask);
    std::wstring root = DriveRoot(drive);
    if (!root.empty()) theApp.RemoveDrive(root.c_str());
  }
  // The tree gets each event, volume or not, after the drive was dropped above. TRUE then grants a
  // removal query.
  if (folderTree.m_hWnd) SendMessageW(folderTree.m_hWnd, WM_DEVICECHANGE, event, data);
  return TRUE;
}

void CMainFrame::OnDriveArrived(int drive) {
  // The guard covers the search of the drive as well as the offer, and ends on each early return.
  FrameBusyGuard guard(*this);
  if (!theApp.Settings().explorerDetectNewDevice) return;
  std::wstring root = DriveRoot(drive);
  wchar_t found[MAX_PATH] = {};
  if (root.empty() || !FindFolderWithPictures(root.c_str(), L"*", found)) return;
  importOfferHook(m_hWnd, drive, found);
}

void CMainFrame::OnDriveRemoved(int drive) {
  std::wstring root = DriveRoot(drive);
  if (!root.empty()) theApp.RemoveDrive(root.c_str());
}

void CMainFrame::OnDriveMediaChanged(int drive) {
  std::wstring root = DriveRoot(drive);
  if (root.empty()) return;
  theApp.ReloadItems(root.c_str());
  // The reload may have changed what is listed, so the preview is asked again for the item that
  // now has the focus.
  if (itemsView.m_hWnd) PreviewItem(&itemsView, itemsView.GetFocusItem(), false);
  theApp.RemoveDrive(root.c_str());
  UpdateTitle();
  UpdateAddressBar();
}

bool CMainFrame::IsFocusInTree() const {
  if (!folderTree.m_hWnd) return false;
  // Walking up the parents lets a child window of the tree, such as its label editor, count as the
  // tree itself.
  for (HWND window = GetFocus(); window; window = GetParent(window)) {
    if (window == folderTree.m_hWnd) return true;
  }
  return false;
}

// True ends the handling of the notice, false leaves it to others. The fields after the header are
// read only under the codes that carry them.
bool CMainFrame::OnChangeNotice(NMHDR* header, LRESULT& result) {
  result = 0;
  const auto* notice = reinterpret_cast<const CFolderTreeNotify*>(header);
  // The tree is told of what others did, never of its own work.
  HWND tree = folderTree.m_hWnd;
  bool fromTree = tree && header->hwndFrom == tree;
  // SendMessageW returns only when the tree is done, so the pointers may lead into strings local
  // to the calling case.
  auto tellTree = [&](UINT message, const wchar_t* first, const wchar_t* second) {
    if (tree && !fromTree) SendMessageW(tree, message, WPARAM(first), LPARAM(second));
  };
  switch (header->code) {
    case FTN_DRIVEADDED:
      OnDriveArrived(notice->drive);
      return true;
    case FTN_DRIVEREMOVED:
      OnDriveRemoved(notice->drive);
      return true;
    case FTN_DRIVECHANGED:
      OnDriveMediaChanged(notice->drive);
      return true;
    case FTN_FOLDERCREATED:
      tellTree(WM_FOLDERCREATED, notice->first, notice->second);
      return true;
    case FTN_FOLDERDELETED:
      if (notice->first) theApp.NotifyFolderChanged(notice->first);
      tellTree(WM_FOLDERREMOVED, notice->first, notice->second);
      return true;
    case FTN_FOLDERRENAMED: {
      // A rename brings the parent folder and two bare names: "C:\Pics", "Old" and "New" become
      // "C:\Pics\Old" and "C:\Pics\New". A move, below, brings both full paths.
      std::wstring from = Combine(notice->first, notice->second);
      std::wstring to = Combine(notice->first, notice->third);
      if (from.empty() || to.empty()) return true;
      theApp.RenameCollection(from.c_str(), to.c_str());
      tellTree(WM_FOLDERRENAMED, from.c_str(), to.c_str());
      return true;
    }
    case FTN_FOLDERMOVED:
      if (!notice->second || !notice->third) return true;
      theApp.RenameCollection(notice->second, notice->third);
      tellTree(WM_FOLDERMOVED, notice->second, notice->third);
      return true;
    case FTN_BEGINOPERATION:
      theApp.BeginUpdate();
      return true;
    case FTN_ENDOPERATION:
      theApp.EndUpdate();
      return false;  // others see it too
    case ETN_QUERYPREVIEW:
      // The answer is 0 while the focus is in the tree and 1 otherwise; it travels in result, as
      // the return value only says that the notice was handled.
      result = IsFocusInTree() ? 0 : 1;
      return true;
    default:
      return false;
  }
}
