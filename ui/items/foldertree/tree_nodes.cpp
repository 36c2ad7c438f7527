// The tree's window, its nodes and how they are filled and ordered.
#include <windows.h>
#include <shlwapi.h>

#include <algorithm>
#include <atomic>

#include "app/application.h"
#include "app/core/critical_section_lock.h"
#include "app/core/wait_cursor.h"
#include "app/items/item_list.h"
#include "app/items/shell_paths.h"
#include "app/items/zip_archive.h"
#include "ui/items/foldertree/folders_tree.h"
#include "ui/items/foldertree/tree_util.h"
#include "ui/items/items.h"
#include "ui/skin/scroll_bar.h"

namespace {

// Counts calls of ShellPathOfIdList and is read through FolderTreeShellPathLookups. Being atomic,
// it can be raised and read on different threads without a lock.
std::atomic<size_t> g_shellPathLookups{0};

// RunShellOperation calls through this pointer rather than SHFileOperationW itself, so
// SetFolderTreeShellOperation can put another function in its place.
FolderTreeShellOperation g_shellOperation = [](SHFILEOPSTRUCTW* operation) { return SHFileOperationW(operation); };

}  // namespace

// Returns the function that was in use, so a caller can pass it back later to restore it. Null
// selects SHFileOperationW again, which keeps g_shellOperation non-null for RunShellOperation,
// where it is called without a test.
FolderTreeShellOperation SetFolderTreeShellOperation(FolderTreeShellOperation operation) {
  FolderTreeShellOperation previous = g_shellOperation;
  g_shellOperation = operation ? operation : [](SHFILEOPSTRUCTW* op) { return SHFileOperationW(op); };
  return previous;
}

size_t FolderTreeShellPathLookups() { return g_shellPathLookups.load(); }

namespace foldertree {

// The count goes up before the lookup, so failed lookups count too. GetNodePath stores its result
// in the record, so asking again for the same node does not raise the count.
bool ShellPathOfIdList(LPCITEMIDLIST list, wchar_t* path) {
  g_shellPathLookups++;
  return GetPathFromIdList(list, path);
}

// Lower-cases the path so that the index in m_nodesByPath ignores case: "C:\Docs" and "c:\DOCS"
// both give "c:\docs". Null gives an empty key, which AdoptRecord never stores, so looking it up
// finds nothing.
std::wstring PathKey(const wchar_t* path) {
  std::wstring key = path ? path : L"";
  if (!key.empty()) CharLowerBuffW(key.data(), DWORD(key.size()));
  return key;
}

// Runs one shell file operation and returns true only when it both succeeded and ran to its end. A
// null "to" leaves pTo null, for operations such as delete that have no target.
bool RunShellOperation(HWND owner, UINT function, const wchar_t* from, const wchar_t* to, FILEOP_FLAGS flags) {
  // SHFILEOPSTRUCTW takes lists of names closed by an extra null. The null added here and the one
  // c_str() supplies make the two: "C:\a" has 4 characters, is stored as 5 and is read as 6.
  std::wstring fromList = std::wstring(from) + L'\0';
  std::wstring toList = to ? std::wstring(to) + L'\0' : std::wstring();
  SHFILEOPSTRUCTW op = {};
  op.hwnd = owner;
  op.wFunc = function;
  op.pFrom = fromList.c_str();
  op.pTo = to ? toList.c_str() : nullptr;
  op.fFlags = flags;
  // The user can cancel an operation that still returns 0, so the abort flag is tested as well.
  return g_shellOperation(&op) == 0 && !op.fAnyOperationsAborted;
}

bool IsDirectory(const wchar_t* path) {
  DWORD attributes = GetFileAttributesW(path);
  // INVALID_FILE_ATTRIBUTES has all bits set, the directory bit among them. Without the first test
  // a missing path would pass for a folder.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool Exists(const wchar_t* path) { return GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES; }

// Adds a backslash only where the folder lacks one: "C:\" and "a" give "C:\a", and so do "C:" and
// "a". An empty folder gives the bare name.
std::wstring Join(const wchar_t* folder, const wchar_t* name) {
  std::wstring path = folder;
  if (!path.empty() && path.back() != L'\\') path += L'\\';
  return path + name;
}

// Stops at the first match, so a folder full of archives costs no more than one. A directory whose
// name ends in .zip does not count as an archive.
bool HasZipFile(const wchar_t* folder) {
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW(Join(folder, L"*.zip").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return false;
  bool found = false;
  do {
    if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) found = true;
  } while (!found && FindNextFileW(find, &data));
  FindClose(find);
  return found;
}

// Drives are numbered from 0 for A:, so "C:\x" gives 2. Null, empty and network paths give -1, the
// value m_removedDrive and m_arrivedDrive use for "no drive"; callers test for >= 0 before
// comparing.
int DriveOfPath(const wchar_t* path) { return path && *path ? PathGetDriveNumberW(path) : -1; }

// Gives the shell's parsing name, or an empty string when the list is null or any step fails.
// IsSkippedVirtualFolder relies on empty meaning "unknown".
std::wstring ParsingName(LPCITEMIDLIST absolute) {
  IShellFolder* desktop = GetDesktopShellFolder();
  STRRET name = {};
  if (!absolute || !desktop || FAILED(desktop->GetDisplayNameOf(absolute, SHGDN_FORPARSING, &name))) return {};
  wchar_t text[MAX_PATH] = {};
  if (FAILED(StrRetToBufW(&name, absolute, text, MAX_PATH))) return {};
  return text;
}

// Empty names on either side match nothing. Otherwise a failed lookup of the recycle bin's name
// would hide each child whose own name could not be read.
bool IsSkippedVirtualFolder(LPCITEMIDLIST absolute, const std::vector<std::wstring>& names) {
  std::wstring name = ParsingName(absolute);
  if (name.empty()) return false;
  for (const std::wstring& skipped : names) {
    if (!skipped.empty() && _wcsicmp(skipped.c_str(), name.c_str()) == 0) return true;
  }
  return false;
}

}  // namespace foldertree

using namespace foldertree;

CFoldersTreeViewCtrl::CFoldersTreeViewCtrl()
    : CFileMonitor(&OnFileAdded, &OnFileRemoved, nullptr, &OnFileRenamed, kFileMonitorFilter,
                   static_cast<void*>(this)) {
  LoadFolderIcons();
}

CFoldersTreeViewCtrl::~CFoldersTreeViewCtrl() {
  // The watcher's callbacks use the queue: stop them before it goes.
  Shutdown();
  if (IsWindow()) DestroyWindow();
  // FreeItemData erases the record from m_liveData, so the loop walks a copy; walking the set
  // itself would use an iterator that was just erased. What is left here are the records that the
  // window's destruction did not free.
  for (CFolderTreeItemData* record : std::vector<CFolderTreeItemData*>(m_liveData.begin(), m_liveData.end())) {
    FreeItemData(record);
  }
}

HWND CFoldersTreeViewCtrl::Create(HWND parent, ATL::_U_RECT rect, const wchar_t* name, DWORD style, DWORD exStyle,
                                  ATL::_U_MENUorID id, void* param) {
  if (style == 0) style = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
  HWND window = ATL::CWindowImpl<CFoldersTreeViewCtrl, WTL::CTreeViewCtrlEx>::Create(parent, rect, name, style,
                                                                                      exStyle, id, param);
  if (!window) return nullptr;
  SetImageList(theApp.GetFileTypeImageList(), TVSIL_NORMAL);
  RegisterDropTarget();
  return window;
}

// Takes over an existing tree control and brings it to the state Create gives: image list, idle
// handler, skin scroll bars, clipboard chain and drop target. A failed drop target registration
// does not make it fail.
bool CFoldersTreeViewCtrl::SubclassTree(HWND tree) {
  if (!SubclassWindow(tree)) return false;
  SetImageList(theApp.GetFileTypeImageList(), TVSIL_NORMAL);
  // A subclassed control had its WM_CREATE before: join what OnCreate joins.
  BOOL handled = TRUE;
  OnCreate(WM_CREATE, 0, 0, handled);
  RegisterDropTarget();
  return true;
}

bool CFoldersTreeViewCtrl::RegisterDropTarget() {
  SetTargetWindow(m_hWnd);
  if (FAILED(RegisterWindow(m_hWnd))) return false;
  // Set only after a successful registration, so OnDestroy revokes just what was registered.
  m_dropTargetRegistered = true;
  AddAcceptedFormat(CF_HDROP);
  AddAcceptedFormat(CLIPFORMAT(CF_QM_ZIP));
  return true;
}

// Also called directly by SubclassTree. What is joined here, the message loop's idle handlers and
// the clipboard chain, is left again in OnDestroy. The idle handler is skipped when the thread has
// no message loop.
LRESULT CFoldersTreeViewCtrl::OnCreate(UINT, WPARAM, LPARAM, BOOL& handled) {
  if (WTL::CMessageLoop* loop = WTL::AtlAppModule()->GetMessageLoop()) loop->AddIdleHandler(this);
  AttachSkinScrollBars(m_hWnd);
  SetSkinScrollBarSize(m_hWnd, SB_BOTH, 15, 15);
  SetSkinScrollBarMinThumbSize(m_hWnd, SB_BOTH, 2);
  // The next viewer is null when this window is the last in the chain, so null cannot mean "not
  // joined". m_inViewerChain records that separately.
  m_nextViewer = SetClipboardViewer(m_hWnd);
  m_inViewerChain = true;
  // Leaves the message unhandled so that the tree control's own WM_CREATE processing still runs.
  handled = FALSE;
  return 0;
}

// Undoes OnCreate and RegisterDropTarget while the window handle is still valid. The chain must be
// left here: other viewers would otherwise go on passing clipboard messages to a dead window.
LRESULT CFoldersTreeViewCtrl::OnDestroy(UINT, WPARAM, LPARAM, BOOL& handled) {
  if (m_inViewerChain) ChangeClipboardChain(m_hWnd, m_nextViewer);
  m_inViewerChain = false;
  m_nextViewer = nullptr;
  KillTimer(kFolderTreeHoverTimer);
  KillTimer(kFolderTreeQueueTimer);
  if (m_dropTargetRegistered) RevokeWindow();
  m_dropTargetRegistered = false;
  // The nodes go while the parent still reflects their deletion.
  DeleteAllItems();
  // The list came from theApp.GetFileTypeImageList(), so it is detached from the control and not
  // destroyed.
  SetImageList(nullptr, TVSIL_NORMAL);
  if (WTL::CMessageLoop* loop = WTL::AtlAppModule()->GetMessageLoop()) loop->RemoveIdleHandler(this);
  handled = FALSE;
  return 0;
}

LRESULT CFoldersTreeViewCtrl::OnSetFocus(UINT, WPARAM, LPARAM, BOOL& handled) {
  Notify(FTN_SETFOCUS);
  handled = FALSE;
  return 0;
}

// Sends a WM_NOTIFY to the parent and waits for it to return. The structure lives on this stack
// and the strings belong to the caller, so the parent must copy whatever it wants to keep.
void CFoldersTreeViewCtrl::Notify(UINT code, const wchar_t* first, const wchar_t* second, const wchar_t* third,
                                  int32_t drive) {
  HWND parent = GetParent();
  if (!parent) return;
  CFolderTreeNotify notify = {};
  notify.hdr.hwndFrom = m_hWnd;
  notify.hdr.idFrom = UINT_PTR(GetDlgCtrlID());
  notify.hdr.code = code;
  notify.first = first;
  notify.second = second;
  notify.third = third;
  notify.drive = drive;
  ::SendMessageW(parent, WM_NOTIFY, notify.hdr.idFrom, reinterpret_cast<LPARAM>(&notify));
}

// Who owns "data" depends on the kind. A zip key is copied, so callers may pass a temporary
// string; for other kinds the pointer itself is stored, and for a folder the record now owns the
// id list. The record is not in m_liveData until AdoptRecord puts it there.
CFolderTreeItemData* CFoldersTreeViewCtrl::CreateItemData(int32_t kind, void* data, void* third) {
  auto* record = new CFolderTreeItemData;
  record->kind = kind;
  record->third = third;
  if (kind == kZipItems && data) {
    const wchar_t* key = static_cast<const wchar_t*>(data);
    // The count includes the ending null: "C:\a.zip" has 8 characters and 9 are copied.
    size_t n = wcslen(key) + 1;
    auto* copy = new wchar_t[n];
    wmemcpy(copy, key, n);
    record->data = copy;
  } else {
    record->data = data;
  }
  return record;
}

// Counterpart of CreateItemData, with the release chosen by kind: id lists go to FreeIdList,
// copied zip keys to delete[]. It also serves records that were never adopted, since erasing an
// absent entry from m_liveData does nothing.
void CFoldersTreeViewCtrl::FreeItemData(CFolderTreeItemData* record) {
  if (!record) return;
  m_liveData.erase(record);
  if (record->kind == kFolderItems) FreeIdList(static_cast<LPITEMIDLIST>(record->data));
  if (record->kind == kZipItems) delete[] static_cast<wchar_t*>(record->data);
  delete record;
}

CFolderTreeItemData* CFoldersTreeViewCtrl::GetNodeData(HTREEITEM node) const {
  if (!node) return nullptr;
  return reinterpret_cast<CFolderTreeItemData*>(GetItemData(node));
}

// Writes the path of a folder node into a buffer that must hold MAX_PATH characters. The buffer is
// emptied first, so it is a valid string even when the result is false, as for zip nodes and
// virtual folders.
bool CFoldersTreeViewCtrl::GetNodePath(HTREEITEM node, wchar_t* path) const {
  path[0] = 0;
  CFolderTreeItemData* data = GetNodeData(node);
  if (!data || data->kind != kFolderItems) return false;
  if (!data->pathKnown) {
    wchar_t found[MAX_PATH] = {};
    if (!ShellPathOfIdList(data->IdList(), found)) found[0] = 0;
    data->path = found;
    // Set after a failed lookup too: a folder without a file system path keeps an empty path, and
    // the shell is not asked again.
    data->pathKnown = true;
  }
  lstrcpynW(path, data->path.c_str(), MAX_PATH);
  return path[0] != 0;
}

// Registers a record once its node exists. The node must already carry the record as its item
// data, because GetNodePath reads it back from the tree. A virtual folder has no path, so it
// becomes live but is not indexed. One key can hold several nodes, since a folder may show in more
// than one place.
void CFoldersTreeViewCtrl::AdoptRecord(HTREEITEM node, CFolderTreeItemData* record) {
  m_liveData.insert(record);
  wchar_t path[MAX_PATH];
  std::wstring key;
  if (record->kind == kZipItems) {
    key = PathKey(record->ZipKey());
  } else if (record->kind == kFolderItems && GetNodePath(node, path)) {
    key = PathKey(path);
  }
  if (!key.empty()) m_nodesByPath[key].push_back({node, record});
}

// Removes what AdoptRecord indexed, using only the path stored in the record and no shell call.
// The stored path or zip key must therefore still be the one it was indexed under, or the entry is
// not found.
void CFoldersTreeViewCtrl::UnindexNode(HTREEITEM node, CFolderTreeItemData* record) {
  if (!record) return;
  std::wstring key;
  if (record->kind == kZipItems) {
    key = PathKey(record->ZipKey());
  } else if (record->kind == kFolderItems && record->pathKnown) {
    key = PathKey(record->path.c_str());
  }
  auto entry = m_nodesByPath.find(key);
  if (entry == m_nodesByPath.end()) return;
  std::erase_if(entry->second, [&](const IndexedNode& n) { return n.node == node || n.record == record; });
  // Drops the key with its last node, so the map does not fill up with empty lists.
  if (entry->second.empty()) m_nodesByPath.erase(entry);
}

// Finds the nodes that show a path, ignoring case. Folder nodes are returned in any case, archives
// and folders inside them only when "zips" is set.
std::vector<HTREEITEM> CFoldersTreeViewCtrl::FindNodes(const wchar_t* path, bool zips) {
  std::vector<HTREEITEM> nodes;
  auto entry = m_nodesByPath.find(PathKey(path));
  if (entry == m_nodesByPath.end()) return nodes;
  for (const IndexedNode& indexed : entry->second) {
    // The node must still hold the record it was indexed with.
    CFolderTreeItemData* data = GetNodeData(indexed.node);
    // Both tests work on the pointer alone and come before the record's kind is read, so a record
    // that was already freed is not touched.
    if (data != indexed.record || !m_liveData.count(data)) continue;
    if (data->kind == kFolderItems && _wcsicmp(data->path.c_str(), path) == 0) nodes.push_back(indexed.node);
    if (zips && data->kind == kZipItems && _wcsicmp(data->ZipKey(), path) == 0) nodes.push_back(indexed.node);
  }
  return nodes;
}

// A folder may be named "a.zip", so the disk is asked as well as the name. For a name without an
// extension PathFindExtensionW points at the ending null, and the comparison fails before the disk
// is read.
bool CFoldersTreeViewCtrl::IsZipFile(const wchar_t* path) {
  const wchar_t* extension = PathFindExtensionW(path);
  return _wcsnicmp(extension, L".zip", 4) == 0 && !IsDirectory(path);
}

// Fills only the fields whose bits are set in item.mask, so the caller sets the mask first.
// parentFolder and relative may be null; the name then comes from the absolute list and the
// children test falls back to the path.
void CFoldersTreeViewCtrl::FillFolderItem(TVITEMW& item, IShellFolder* parentFolder, LPCITEMIDLIST absolute,
                                          LPCITEMIDLIST relative, bool linkOverlay, const wchar_t* path) {
  // item.pszText points here after the return, so the buffer must outlive the call. The next call
  // overwrites it: insert the item before filling another one.
  static wchar_t text[MAX_PATH];
  // An ordinary folder is known from its id list alone: no shell call per
  // node for its name and icons (each costs milliseconds).
  WIN32_FIND_DATAW found = {};
  const bool plain = IsPlainFolder(parentFolder, relative, &found);
  if (item.mask & TVIF_TEXT) {
    STRRET name = {};
    text[0] = 0;
    if (!parentFolder || !relative || FAILED(parentFolder->GetDisplayNameOf(relative, SHGDN_NORMAL, &name)) ||
        FAILED(StrRetToBufW(&name, relative, text, MAX_PATH))) {
      SHFILEINFOW info = {};
      SHGetFileInfoW(reinterpret_cast<LPCWSTR>(absolute), 0, &info, sizeof(info), SHGFI_PIDL | SHGFI_DISPLAYNAME);
      lstrcpynW(text, info.szDisplayName, MAX_PATH);
    }
    item.pszText = text;
  }
  if (item.mask & (TVIF_IMAGE | TVIF_SELECTEDIMAGE)) {
    // An ordinary folder without a link overlay takes the shared folder icons; the others have
    // theirs looked up from the id list.
    IconPair icons = plain && !linkOverlay ? FolderIcons() : ShellIcons(absolute, linkOverlay);
    item.iImage = icons.closed;
    item.iSelectedImage = icons.open;
  }
  if (item.mask & TVIF_CHILDREN) {
    item.cChildren = 0;
    // A root such as "C:\" gets its expand button without a look at its contents, so an empty
    // drive shows one too.
    if (path && *path && PathIsRootW(path)) {
      item.cChildren = 1;
    } else {
      SFGAOF attributes = SFGAO_HASSUBFOLDER;
      if (parentFolder && relative && SUCCEEDED(parentFolder->GetAttributesOf(1, &relative, &attributes)) &&
          (attributes & SFGAO_HASSUBFOLDER)) {
        item.cChildren = 1;
      } else if (!m_hideZip && path && *path && HasZipFile(path)) {
        item.cChildren = 1;
      }
    }
  }
}

// The list obtained from the shell is freed here because InsertFolderItem works on its own clone.
// On failure *out stays null.
void CFoldersTreeViewCtrl::InsertSpecialFolderItem(HTREEITEM* out, int csidl, bool linkOverlay) {
  *out = nullptr;
  LPITEMIDLIST list = nullptr;
  if (FAILED(SHGetSpecialFolderLocation(::GetFocus(), csidl, &list)) || !list) return;
  InsertFolderItem(out, TVI_ROOT, list, linkOverlay);
  if (*out && csidl == CSIDL_DESKTOP) m_desktopNode = *out;
  FreeIdList(list);
}

// Adds one folder node under "parent" from a borrowed id list. The clone passes to the record, and
// from there FreeItemData releases it. *out is set only when the node was really inserted, so
// callers can test it.
void CFoldersTreeViewCtrl::InsertFolderItem(HTREEITEM* out, HTREEITEM parent, LPCITEMIDLIST absolute,
                                            bool linkOverlay) {
  *out = nullptr;
  if (!absolute) return;
  // The desktop's own list is empty: cloned by its item count, it stays a list.
  LPITEMIDLIST owned = CloneIdListPrefix(absolute, GetIdListItemCount(absolute));
  if (!owned) return;
  wchar_t path[MAX_PATH] = {};
  if (!ShellPathOfIdList(owned, path)) path[0] = 0;

  TVINSERTSTRUCTW insert = {};
  insert.hParent = parent;
  insert.hInsertAfter = TVI_LAST;
  TVITEMW& item = insert.item;
  item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_CHILDREN | TVIF_PARAM;
  CComPtr<IShellFolder> folder;
  // Attach takes over the returned reference without adding one, so the smart pointer's release
  // balances it.
  folder.Attach(theApp.GetShellFolder(owned));
  if (folder) {
    // The parent folder answers for the child's attributes.
    CComPtr<IShellFolder> parentFolder;
    LPCITEMIDLIST relative = nullptr;
    // "relative" points into "owned" and is not a list of its own, so it must not be freed and is
    // valid only as long as "owned" is.
    if (SUCCEEDED(SHBindToParent(owned, IID_IShellFolder, reinterpret_cast<void**>(&parentFolder), &relative))) {
      FillFolderItem(item, parentFolder, owned, relative, linkOverlay, path);
    } else {
      FillFolderItem(item, nullptr, owned, nullptr, linkOverlay, path);
    }
    SHFILEINFOW info = {};
    info.dwAttributes = SFGAO_HASSUBFOLDER;
    SHGetFileInfoW(reinterpret_cast<LPCWSTR>(owned), 0, &info, sizeof(info), SHGFI_PIDL | SHGFI_ATTRIBUTES |
                                                                                 SHGFI_ATTR_SPECIFIED);
    // Replaces the value FillFolderItem set: the button now follows the attributes the shell gives
    // for the full list, or an archive in the folder.
    item.cChildren = (info.dwAttributes & SFGAO_HASSUBFOLDER) || (path[0] && HasZipFile(path)) ? 1 : 0;
  } else {
    // What cannot be bound shows as the desktop and can always be opened.
    LPITEMIDLIST desktop = nullptr;
    SHGetSpecialFolderLocation(nullptr, CSIDL_DESKTOP, &desktop);
    // With the bit off, FillFolderItem leaves cChildren alone. It is set again afterwards so that
    // the control does receive the value 1.
    item.mask &= ~UINT(TVIF_CHILDREN);
    FillFolderItem(item, nullptr, desktop, nullptr, linkOverlay, nullptr);
    item.mask |= TVIF_CHILDREN;
    item.cChildren = 1;
    FreeIdList(desktop);
  }
  CFolderTreeItemData* record = CreateItemData(kFolderItems, owned, nullptr);
  record->path = path;
  // The path was looked up above, so AdoptRecord can index the node without asking the shell a
  // second time.
  record->pathKnown = true;
  item.lParam = reinterpret_cast<LPARAM>(record);
  HTREEITEM node = InsertItem(&insert);
  if (!node) {
    FreeItemData(record);
    return;
  }
  AdoptRecord(node, record);
  if (path[0]) AddDrive(path, m_hWnd);
  *out = node;
}

// Adds an archive node labelled with its file name. The id list serves only to find the icons, yet
// without one no node is made. The record copies zipPath, so the caller's string may go
// afterwards.
void CFoldersTreeViewCtrl::InsertZipItem(HTREEITEM* out, HTREEITEM parent, const wchar_t* zipPath) {
  *out = nullptr;
  LPITEMIDLIST list = theApp.GetPidlFromPath(zipPath);
  if (!list) return;
  IconPair icons = ZipIcons(list);
  FreeIdList(list);
  TVINSERTSTRUCTW insert = {};
  insert.hParent = parent;
  insert.hInsertAfter = TVI_LAST;
  insert.item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_CHILDREN | TVIF_PARAM;
  insert.item.pszText = const_cast<wchar_t*>(PathFindFileNameW(zipPath));
  insert.item.iImage = icons.closed;
  insert.item.iSelectedImage = icons.open;
  insert.item.cChildren = 0;
  CFolderTreeItemData* record = CreateItemData(kZipItems, const_cast<wchar_t*>(zipPath), nullptr);
  insert.item.lParam = reinterpret_cast<LPARAM>(record);
  HTREEITEM node = InsertItem(&insert);
  if (!node) {
    FreeItemData(record);
    return;
  }
  AdoptRecord(node, record);
  *out = node;
}

// Appends "first", its later siblings and everything below them, each parent before its children.
// For A with children B and C, followed by D, the stack starts as D, A; taking A pushes C, B, and
// the result is A, B, C, D.
void CFoldersTreeViewCtrl::CollectItems(HTREEITEM first, std::vector<HTREEITEM>& list) {
  // Iterative pre-order: deep trees do not grow the stack.
  std::vector<HTREEITEM> pending;
  for (HTREEITEM node = first; node; node = GetNextSiblingItem(node)) pending.push_back(node);
  std::reverse(pending.begin(), pending.end());
  while (!pending.empty()) {
    HTREEITEM node = pending.back();
    pending.pop_back();
    list.push_back(node);
    std::vector<HTREEITEM> children;
    for (HTREEITEM child = GetChildItem(node); child; child = GetNextSiblingItem(child)) children.push_back(child);
    // Pushed in reverse so that the first child is on top of the stack and comes out next.
    pending.insert(pending.end(), children.rbegin(), children.rend());
  }
}

void CFoldersTreeViewCtrl::DeleteChildren(HTREEITEM node) {
  HTREEITEM child = GetChildItem(node);
  while (child) {
    // Read before the deletion, as the child's handle is no longer valid after it.
    HTREEITEM next = GetNextSiblingItem(child);
    DeleteItem(child);
    child = next;
  }
}

// Order for SortChildren: folders come before archives, and two folders follow the shell's own
// order. Missing records or a failed comparison give 0, so such pairs count as equal.
int CALLBACK CFoldersTreeViewCtrl::CompareItems(LPARAM first, LPARAM second, LPARAM parentFolder) {
  auto* a = reinterpret_cast<CFolderTreeItemData*>(first);
  auto* b = reinterpret_cast<CFolderTreeItemData*>(second);
  if (!a || !b) return 0;
  if (a->kind == kFolderItems && b->kind == kFolderItems) {
    auto* folder = reinterpret_cast<IShellFolder*>(parentFolder);
    if (!folder) return 0;
    // CompareIDs expects lists relative to the parent folder, so only the last item of each
    // absolute list is passed.
    HRESULT hr = folder->CompareIDs(0, FindLastIdListItem(a->IdList()), FindLastIdListItem(b->IdList()));
    if (FAILED(hr)) return 0;
    // The result sits in the low 16 bits of the HRESULT. "Less" arrives as 0xFFFF, which is 65535
    // as an int; the cast to short turns it back into -1.
    return short(HRESULT_CODE(hr));
  }
  if (a->kind == kFolderItems && b->kind == kZipItems) return -1;
  if (a->kind == kZipItems && b->kind == kFolderItems) return 1;
  if (a->kind == kZipItems && b->kind == kZipItems) {
    return _wcsnicmp(a->ZipKey(), b->ZipKey(), wcslen(b->ZipKey()));
  }
  return 0;
}

void CFoldersTreeViewCtrl::SortChildren(HTREEITEM node) {
  CFolderTreeItemData* data = GetNodeData(node);
  CComPtr<IShellFolder> folder;
  if (data && data->kind == kFolderItems) folder.Attach(theApp.GetShellFolder(data->IdList()));
  if (!folder) folder.Attach(theApp.GetShellFolder(nullptr));
  TVSORTCB sort = {};
  sort.hParent = node;
  sort.lpfnCompare = &CompareItems;
  // The callback gets a bare pointer. "folder" holds the reference until SortChildrenCB, which
  // sorts before it returns, is done.
  sort.lParam = reinterpret_cast<LPARAM>(static_cast<IShellFolder*>(folder));
  SortChildrenCB(&sort);
}

// Removes a drive's node and its drive watch. With no removal pending, the node's own drive is
// announced. With one pending, only that drive is announced, and the pending number is then
// cleared. The path is read first because it belongs to the node that is deleted at the end.
void CFoldersTreeViewCtrl::ForgetChild(HTREEITEM child) {
  wchar_t path[MAX_PATH];
  if (GetNodePath(child, path)) {
    RemoveDrive(path);
    if (m_removedDrive < 0) {
      // Posted, not sent, so it is handled after the running update of the tree has finished.
      PostMessage(WM_DRIVEREMOVED, WPARAM(DriveOfPath(path)));
    } else if (DriveOfPath(path) == m_removedDrive) {
      PostMessage(WM_DRIVEREMOVED, WPARAM(m_removedDrive));
      m_removedDrive = -1;
    }
  }
  DeleteItem(child);
}

// Keeps at most one watched folder per node. The same path again changes nothing; a new path, as
// after a rename, first gives up the old watch.
void CFoldersTreeViewCtrl::WatchFolder(HTREEITEM node, const wchar_t* path) {
  auto watched = m_watchedFolders.find(node);
  if (watched != m_watchedFolders.end()) {
    if (_wcsicmp(watched->second.c_str(), path) == 0) return;
    RemoveFolder(watched->second.c_str());
    m_watchedFolders.erase(watched);
  }
  // Noted only when the watch was really added, so StopWatching does not remove one that never
  // existed.
  if (AddFolder(path)) m_watchedFolders.emplace(node, path);
}

void CFoldersTreeViewCtrl::StopWatching(HTREEITEM node) {
  auto watched = m_watchedFolders.find(node);
  if (watched == m_watchedFolders.end()) return;
  RemoveFolder(watched->second.c_str());
  m_watchedFolders.erase(watched);
}

// Brings a node's children in line with the shell. With "rebuild", children that still exist keep
// their nodes and so their expanded subtrees: with A, B, C in the tree and A, C, D found, A and C
// stay, D is inserted and B is deleted. Without it nothing is matched and the old nodes are all
// replaced. Zip nodes never match, so they are deleted and added again after the sort.
void CFoldersTreeViewCtrl::UpdateChildItems(HTREEITEM node, bool rebuild) {
  CFolderTreeItemData* data = GetNodeData(node);
  if (!data) return;
  if (data->kind == kZipItems) {
    InsertZipChildren(node, data->ZipKey());
    return;
  }
  if (data->kind != kFolderItems) return;

  // Starts with all present children. Each one found again is taken out, and whatever remains
  // after the enumeration is deleted.
  std::vector<HTREEITEM> old;
  for (HTREEITEM child = GetChildItem(node); child; child = GetNextSiblingItem(child)) old.push_back(child);

  LPCITEMIDLIST nodeList = data->IdList();
  CComPtr<IShellFolder> folder;
  folder.Attach(theApp.GetShellFolder(nodeList));
  if (!folder) folder.Attach(theApp.GetShellFolder(nullptr));
  CComPtr<IEnumIDList> items;
  HRESULT hr = folder ? folder->EnumObjects(m_hWnd, SHCONTF_FOLDERS, &items) : E_FAIL;
  const bool isComputer = [&] {
    LPITEMIDLIST drives = nullptr;
    if (FAILED(SHGetSpecialFolderLocation(nullptr, CSIDL_DRIVES, &drives)) || !drives) return false;
    bool equal = IdListsEqual(drives, nodeList);
    FreeIdList(drives);
    return equal;
  }();
  // Tested against S_OK because EnumObjects may return S_FALSE, which counts as success but comes
  // without an enumerator.
  if (hr != S_OK || !items) {
    if (rebuild) {
      SetRedraw(FALSE);
      // DeleteChildren removes these nodes, so the list must be emptied or the loop below would
      // delete them a second time.
      old.clear();
      DeleteChildren(node);
      SetItemState(node, 0, TVIS_EXPANDED);
      SetRedraw(TRUE);
      PostMessage(WM_DRIVECHANGED, 0);
    }
  } else {
    LPITEMIDLIST recycleBin = nullptr, controlPanel = nullptr;
    SHGetSpecialFolderLocation(nullptr, CSIDL_BITBUCKET, &recycleBin);
    SHGetSpecialFolderLocation(nullptr, CSIDL_CONTROLS, &controlPanel);
    // Read once here rather than per child. A lookup that failed leaves a null list and an empty
    // name, and the tests below pass over both.
    const std::vector<std::wstring> skippedNames = {ParsingName(recycleBin), ParsingName(controlPanel)};
    wchar_t nodePath[MAX_PATH] = {};
    if (!nodeList || !GetNodePath(node, nodePath)) nodePath[0] = 0;
    if (nodePath[0]) {
      AddDrive(nodePath, m_hWnd);
      WatchFolder(node, nodePath);
    }
    LPITEMIDLIST child = nullptr;
    while (items->Next(1, &child, nullptr) == S_OK) {
      LPITEMIDLIST absolute = CombineIdLists(nodeList, child);
      wchar_t path[MAX_PATH] = {};
      // An ordinary folder's path is the node's path and its name; anything
      // else (links among them) goes through the shell.
      WIN32_FIND_DATAW found = {};
      // A plain child's path is built from the node's path, so a node without one, such as the
      // computer, sends its children through the shell.
      const bool plain = nodePath[0] && IsPlainFolder(folder, child, &found);
      if (plain) {
        std::wstring joined = Join(nodePath, found.cFileName);
        if (joined.size() < MAX_PATH) wcscpy(path, joined.c_str());
      } else if (absolute && !ShellPathOfIdList(absolute, path)) {
        path[0] = 0;
      }
      // The recycle bin and the control panel are virtual: an ordinary
      // folder is neither. Wine's control panel under the computer does not
      // compare equal to its special folder's list: virtual children are
      // also compared by their parsing names.
      if (!absolute || (!plain && recycleBin && IdListsEqual(absolute, recycleBin)) ||
          (!plain && controlPanel && IdListsEqual(absolute, controlPanel)) ||
          (!path[0] && IsSkippedVirtualFolder(absolute, skippedNames))) {
        FreeIdList(absolute);
        FreeIdList(child);
        continue;
      }
      // A folder's children share its drive, watched once below; drives
      // (the computer's children) are watched one by one. On the host's
      // root drive a watch is per folder: one per child would be thousands.
      if (path[0] && !nodePath[0]) AddDrive(path, m_hWnd);
      bool kept = false;
      if (rebuild) {
        for (size_t i = 0; i < old.size(); i++) {
          CFolderTreeItemData* oldData = GetNodeData(old[i]);
          if (oldData && oldData->kind == kFolderItems && IdListsEqual(oldData->IdList(), absolute)) {
            if (isComputer) {
              int drive = DriveOfPath(path);
              // The drive is still listed although its removal was reported, so its node is
              // refreshed instead of deleted. Setting -1 marks the event as dealt with.
              if (drive >= 0 && drive == m_removedDrive) {
                RefreshDriveNode(old[i], drive);
                m_removedDrive = -1;
              } else if (drive >= 0 && drive == m_arrivedDrive) {
                RefreshDriveNode(old[i], drive);
                m_arrivedDrive = -1;
              }
            }
            // Out of the list means safe from the deletion below. The erase shifts the indexes, so
            // the loop must end right after it.
            old.erase(old.begin() + ptrdiff_t(i));
            kept = true;
            break;
          }
        }
      }
      if (!kept) {
        TVINSERTSTRUCTW insert = {};
        insert.hParent = node;
        insert.hInsertAfter = TVI_LAST;
        insert.item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_CHILDREN | TVIF_PARAM;
        FillFolderItem(insert.item, folder, absolute, child, false, path);
        CFolderTreeItemData* record = CreateItemData(kFolderItems, absolute, nullptr);
        // A joined path too long for the buffer is asked of the shell later.
        record->path = path;
        // False only for a plain folder whose joined path did not fit; AdoptRecord then asks the
        // shell through GetNodePath. For a virtual folder an empty path is the final answer.
        record->pathKnown = path[0] || !plain;
        insert.item.lParam = reinterpret_cast<LPARAM>(record);
        if (HTREEITEM inserted = InsertItem(&insert)) {
          AdoptRecord(inserted, record);
          absolute = nullptr;  // the node owns it
          if (isComputer && rebuild) {
            int drive = DriveOfPath(path);
            if (drive >= 0 && drive == m_arrivedDrive) {
              PostMessage(WM_DRIVEADDED, WPARAM(drive));
              m_arrivedDrive = -1;
            }
          }
        } else {
          // The insertion failed and "absolute" is still freed below. Cutting it off from the
          // record keeps FreeItemData from freeing it as well.
          record->data = nullptr;
          FreeItemData(record);
        }
      }
      FreeIdList(absolute);
      FreeIdList(child);
    }
    FreeIdList(recycleBin);
    FreeIdList(controlPanel);
  }
  // Drive bookkeeping only for the computer node's drives: a folder's old
  // children share its drive, which must stay watched.
  for (HTREEITEM gone : old) {
    if (isComputer) {
      ForgetChild(gone);
    } else {
      DeleteItem(gone);
    }
  }
  // Must come before the archives are added: they are appended at the end in their own order and
  // so stay below the folders.
  SortChildren(node);

  // Zip archives, after the sorted folders. The shell under Wine does not
  // list them as folders (though it reports a major version of 6), so any
  // archive the enumeration did not yield as a folder gets a node.
  wchar_t folderPath[MAX_PATH] = {};
  if (m_hideZip || !nodeList || !GetNodePath(node, folderPath)) return;
  std::vector<std::wstring> archives;
  WIN32_FIND_DATAW found;
  HANDLE find = FindFirstFileW(Join(folderPath, L"*.zip").c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    // Directories named *.zip are left out; the enumeration above has already dealt with them as
    // folders.
    if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) archives.push_back(Join(folderPath, found.cFileName));
  } while (FindNextFileW(find, &found));
  FindClose(find);
  if (archives.empty()) return;
  // The children's paths are only needed when there are archives to match.
  std::vector<std::wstring> shown;
  for (HTREEITEM child = GetChildItem(node); child; child = GetNextSiblingItem(child)) {
    wchar_t childPath[MAX_PATH];
    CFolderTreeItemData* childData = GetNodeData(child);
    if (GetNodePath(child, childPath)) shown.emplace_back(childPath);
    if (childData && childData->kind == kZipItems) shown.emplace_back(childData->ZipKey());
  }
  // The order FindFirstFileW yields depends on the file system, so the archives are sorted by
  // name, ignoring case.
  std::sort(archives.begin(), archives.end(),
            [](const std::wstring& a, const std::wstring& b) { return _wcsicmp(a.c_str(), b.c_str()) < 0; });
  for (const std::wstring& archive : archives) {
    bool already = std::any_of(shown.begin(), shown.end(),
                               [&](const std::wstring& s) { return _wcsicmp(s.c_str(), archive.c_str()) == 0; });
    if (already) continue;
    HTREEITEM inserted = nullptr;
    InsertZipItem(&inserted, node, archive.c_str());
  }
}

// Fills an archive node, or a folder node inside an archive, with its direct subfolders. The old
// children go before the archive is opened, so a failure to open leaves the node empty. "key"
// belongs to the node's own record and outlives that deletion.
void CFoldersTreeViewCtrl::InsertZipChildren(HTREEITEM node, const wchar_t* key) {
  if (!key) return;
  DeleteChildren(node);
  wchar_t archivePath[MAX_PATH] = {}, inner[MAX_PATH] = {};
  SplitArchivePath(key, archivePath, inner);
  CItems* list = theApp.OpenItems(kZipItems, archivePath, nullptr);
  if (!list) return;
  auto* zip = static_cast<CZipItemsData*>(list);
  CSharedZipArchive* archive = zip->archive;
  if (archive) {
    std::vector<std::wstring> directories;
    {
      // The names are copied under the lock and the nodes are inserted after its release, so no
      // window messages are sent while the archive is held.
      CriticalSectionLock hold(&archive->lock);
      for (int i = 0; i < archive->GetCount(); i++) {
        const ZipEntryInfo* entry = archive->GetEntry(i);
        // The closing backslash makes prefix tests respect whole names: "doc\" is not a prefix of
        // "docs\", while "doc" would be.
        if (entry && entry->isDirectory) directories.push_back(entry->path + L"\\");
      }
    }
    const size_t depth = size_t(std::count(inner, inner + wcslen(inner), L'\\'));
    const size_t innerLength = wcslen(inner);
    const IconPair folderIcons = FolderIcons();
    for (const std::wstring& name : directories) {
      // A direct child has exactly one backslash more than its parent. With inner "docs\" the
      // depth is 1: "docs\img\" has 2 and passes, "docs\img\x\" has 3 and is skipped. "other\y\"
      // has 2 as well and falls to the prefix test below. At the archive's root inner is empty, so
      // "docs\" passes with 1.
      if (size_t(std::count(name.begin(), name.end(), L'\\')) != depth + 1) continue;
      if (_wcsnicmp(name.c_str(), inner, innerLength) != 0) continue;
      std::wstring childKey = std::wstring(archivePath) + L"|" + name;
      // The label is the last part of the name: "docs\img\" loses its closing backslash, then
      // everything up to the last one left, which gives "img".
      std::wstring label = name.substr(0, name.size() - 1);
      size_t slash = label.rfind(L'\\');
      if (slash != std::wstring::npos) label = label.substr(slash + 1);
      // The button appears when some longer directory name starts with this one: "docs\img\x\"
      // gives "docs\img\" a button.
      bool deeper = std::any_of(directories.begin(), directories.end(), [&](const std::wstring& other) {
        return other.size() > name.size() && _wcsnicmp(other.c_str(), name.c_str(), name.size()) == 0;
      });
      TVINSERTSTRUCTW insert = {};
      insert.hParent = node;
      insert.hInsertAfter = TVI_LAST;
      insert.item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_CHILDREN | TVIF_PARAM;
      insert.item.pszText = const_cast<wchar_t*>(label.c_str());
      insert.item.iImage = folderIcons.closed;
      insert.item.iSelectedImage = folderIcons.open;
      insert.item.cChildren = deeper ? 1 : 0;
      CFolderTreeItemData* record = CreateItemData(kZipItems, const_cast<wchar_t*>(childKey.c_str()), nullptr);
      insert.item.lParam = reinterpret_cast<LPARAM>(record);
      if (HTREEITEM inserted = InsertItem(&insert)) {
        AdoptRecord(inserted, record);
      } else {
        FreeItemData(record);
      }
    }
  }
  // Balances OpenItems, also when there was no archive. "zip" and "archive" must not be used after
  // this.
  theApp.ItemsCache().Release(list);
}
