// CFoldersTreeViewCtrl: the browser's shell folder tree. A superclass of the
// common tree control whose nodes are shell folders (desktop, drives, special
// folders, network places) and zip archives with their inner folders.
//
// Nodes are filled lazily: an owner inserts the roots, expansion fills the
// children. Every node owns a CFolderTreeItemData in its lParam, freed at
// TVN_DELETEITEM. The parent window must reflect the tree's notifications
// (REFLECT_NOTIFICATIONS): the tree handles TVN_ITEMEXPANDING, TVN_SELCHANGED,
// TVN_DELETEITEM, the label edit, NM_RCLICK and TVN_BEGINDRAG itself, and
// tells its parent what it did through WM_NOTIFY with CFolderTreeNotify.
//
// The tree follows the file system through its own CFileMonitor, which
// watches the drives of the nodes and the folder of every expanded node (a
// drive's watch misses, under Wine, changes inside folders older than it): the
// watcher thread queues changes under the queue lock, timer 2 drains them on
// the user-interface thread once they are at least a millisecond old, so a
// burst of events becomes one pass. Volumes arrive and leave through
// WM_DEVICECHANGE, acted on at the next idle time.
//
// Transfers: a folder node can be dragged (moved by default), files,
// folders and zip entries can be dropped on folder nodes, folders are copied,
// cut and pasted through the clipboard. A cut node stays dimmed until the
// clipboard changes (the tree is a clipboard viewer).
//
// Everything but the monitor's callbacks runs on the user-interface thread,
// which must have OLE initialised.
#pragma once

#include <windows.h>
#include <commctrl.h>
#include <shlobj.h>

#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "app/changes/file_monitor.h"
#include "atl/atl.h"
#include "atl/atl_app.h"
#include "atl/atl_ctrls.h"
#include "ui/items/dragdrop/dragdrop.h"

// Notification codes sent to the parent (WM_NOTIFY, CFolderTreeNotify).
constexpr UINT FTN_DRIVEADDED = 1138;
constexpr UINT FTN_DRIVEREMOVED = 1139;
constexpr UINT FTN_DRIVECHANGED = 1140;
constexpr UINT FTN_FOLDERCREATED = 1141;
constexpr UINT FTN_FOLDERDELETED = 1142;
constexpr UINT FTN_FOLDERRENAMED = 1143;
constexpr UINT FTN_FOLDERMOVED = 1144;
constexpr UINT FTN_BEGINOPERATION = 1145;
constexpr UINT FTN_ENDOPERATION = 1146;
constexpr UINT FTN_SETFOCUS = 1147;

// The tree's own messages (sent or posted to the tree window). The string
// parameters are wide strings owned by the sender.
constexpr UINT WM_FOLDERCREATED = WM_USER + 105;    // parent folder, name
constexpr UINT WM_FOLDERREMOVED = WM_USER + 106;    // parent folder, name
constexpr UINT WM_FOLDERRENAMED = WM_USER + 107;    // old path, new path
constexpr UINT WM_FOLDERMOVED = WM_USER + 108;      // old path, new path
constexpr UINT WM_REFRESHCOMPUTER = WM_USER + 109;  // force flag
constexpr UINT WM_DRIVEADDED = WM_USER + 110;       // drive number (0 = A:)
constexpr UINT WM_DRIVEREMOVED = WM_USER + 111;
constexpr UINT WM_DRIVECHANGED = WM_USER + 112;
// Posted by the watcher thread when the change queue gets its first record:
// timers can only be set by the window's own thread.
constexpr UINT WM_FOLDERQUEUESTARTED = WM_USER + 113;

// Commands (WM_COMMAND) the tree answers.
constexpr UINT ID_FOLDERTREE_NEWFOLDER = 32848;
constexpr UINT ID_FOLDERTREE_DELETE = 32849;
constexpr UINT ID_FOLDERTREE_RENAME = 32850;
constexpr UINT ID_FOLDERTREE_COPY = 57634;
constexpr UINT ID_FOLDERTREE_CUT = 57635;
constexpr UINT ID_FOLDERTREE_PASTE = 57637;

// Timers of the tree window.
constexpr UINT_PTR kFolderTreeHoverTimer = 1;  // expands the node a drag hovers over
constexpr UINT kFolderTreeHoverDelay = 2500;
constexpr UINT_PTR kFolderTreeQueueTimer = 2;  // drains the change queue
constexpr UINT kFolderTreeQueueDelay = 100;

struct CFolderTreeNotify {
  NMHDR hdr;
  const wchar_t* first;
  const wchar_t* second;
  const wchar_t* third;
  int32_t drive;  // 0 = A:
};

// What a node holds. Kind 2 (folder): `data` is an absolute id list owned by
// the node. Kind 4 (zip): `data` is a heap copy of the zip key: the archive's
// path, and for a folder inside it "|" and the entry path ending in "\".
// Other kinds belong to the explorer tree, which owns `data` and `third`.
struct CFolderTreeItemData {
  int32_t kind = 0;
  void* data = nullptr;
  void* third = nullptr;
  // Folder nodes: the file-system path, kept with the node once known ("" for
  // virtual folders): asking the shell costs milliseconds a node.
  std::wstring path;
  bool pathKnown = false;

  LPITEMIDLIST IdList() const { return kind == 2 ? static_cast<LPITEMIDLIST>(data) : nullptr; }
  const wchar_t* ZipKey() const { return kind == 4 ? static_cast<const wchar_t*>(data) : nullptr; }
};

// One queued file-system change.
struct CFolderChangeRecord {
  wchar_t path[MAX_PATH] = {};
  wchar_t secondPath[MAX_PATH] = {};  // the new path of a rename
  uint64_t time = 0;                  // queue clock (milliseconds) when queued
  UINT code = 0;                      // WM_FOLDERCREATED, WM_FOLDERREMOVED or WM_FOLDERRENAMED
};

// The shell's file operation, replaceable so tests can answer its
// confirmations (a delete to the recycle bin asks the user).
using FolderTreeShellOperation = int (*)(SHFILEOPSTRUCTW* operation);
FolderTreeShellOperation SetFolderTreeShellOperation(FolderTreeShellOperation operation);

// A label edit's text must stay one name inside the parent folder: no
// separators, no ".." or ".", no colon (drive letters, streams), none of the
// characters the file system refuses, no reserved device name.
bool IsAcceptableFolderName(const wchar_t* text);

// How often the folder trees of the process asked the shell for the path of
// a node's id list (a node keeps its path, so following changes asks none).
size_t FolderTreeShellPathLookups();

class CFoldersTreeViewCtrl : public ATL::CWindowImpl<CFoldersTreeViewCtrl, WTL::CTreeViewCtrlEx>,
                             public CFileMonitor,
                             public CIDropTarget,
                             public WTL::CIdleHandler {
 public:
  DECLARE_WND_SUPERCLASS(L"QuillmartenFoldersTree", WC_TREEVIEWW)

  CFoldersTreeViewCtrl();
  ~CFoldersTreeViewCtrl() override;
  CFoldersTreeViewCtrl(const CFoldersTreeViewCtrl&) = delete;
  CFoldersTreeViewCtrl& operator=(const CFoldersTreeViewCtrl&) = delete;

  // Style 0: WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN.
  HWND Create(HWND parent, ATL::_U_RECT rect = nullptr, const wchar_t* name = nullptr, DWORD style = 0,
              DWORD exStyle = 0, ATL::_U_MENUorID id = 0U, void* param = nullptr);
  bool SubclassTree(HWND tree);
  bool RegisterDropTarget();

  // Roots.
  void InsertSpecialFolderItem(HTREEITEM* out, int csidl, bool linkOverlay);
  // Nodes.
  void InsertFolderItem(HTREEITEM* out, HTREEITEM parent, LPCITEMIDLIST absolute, bool linkOverlay);
  void InsertZipItem(HTREEITEM* out, HTREEITEM parent, const wchar_t* zipPath);
  void UpdateChildItems(HTREEITEM node, bool rebuild);
  void CollectItems(HTREEITEM first, std::vector<HTREEITEM>& list);
  static CFolderTreeItemData* CreateItemData(int32_t kind, void* data, void* third);
  void FreeItemData(CFolderTreeItemData* record);
  static bool IsZipFile(const wchar_t* path);
  CFolderTreeItemData* GetNodeData(HTREEITEM node) const;
  // The node's file-system path (folder nodes); false for other nodes and
  // virtual folders.
  bool GetNodePath(HTREEITEM node, wchar_t* path) const;
  static int CALLBACK CompareItems(LPARAM first, LPARAM second, LPARAM parentFolder);

  // Selection.
  bool GetSelectedFolderPath(wchar_t* path);
  bool QuerySelectedFolderPath(wchar_t* path);
  bool PickContextItem();
  HTREEITEM GetContextItem() const { return m_contextNode; }
  // The node a drag highlights (the control's own answer is not relied on:
  // Wine's control keeps a drop highlight that is taken away).
  HTREEITEM GetDropHighlightNode() const { return m_dropNode; }
  HTREEITEM GetDesktopItem() const { return m_desktopNode; }

  // Locating folders and history. The control's own selection by node stays reachable.
  using WTL::CTreeViewCtrlEx::SelectItem;
  virtual bool SelectFolder(const wchar_t* path, bool visibleOnly);
  virtual bool FindFolderBelow(LPCITEMIDLIST target, HTREEITEM start, bool visibleOnly);
  virtual bool FindFolderInRoots(LPCITEMIDLIST target, bool visibleOnly);
  // Kind 4: `third` is the zip location (archive path, optionally "|" and an inner folder).
  virtual bool SelectItem(int32_t kind, const wchar_t* path, const void* third, bool visibleOnly);
  virtual bool SelectNetworkFolder(LPCITEMIDLIST target, bool visibleOnly);
  void SelectParentItem();
  void GoBack();
  void GoForward();
  const std::vector<HTREEITEM>& History() const { return m_history; }
  int HistoryCursor() const { return m_historyCursor; }

  // Hooks for the explorer tree.
  virtual bool BuildContextMenu(HMENU menu, CFolderTreeItemData* data);
  virtual bool IsDropTargetItem(HTREEITEM node);
  virtual bool CanRemoveItem(HTREEITEM node);

  void RefreshContextItem();
  void SetHideZipArchives(bool hide) { m_hideZip = hide; }
  void SetActivePane(bool active) { m_activePane = active; }

  // Change tracking (the monitor's callbacks run on its worker thread).
  static void OnFileAdded(const wchar_t* path, void* self);
  static void OnFileRemoved(const wchar_t* path, void* self);
  static void OnFileRenamed(const wchar_t* oldPath, const wchar_t* newPath, void* self);
  size_t QueuedChangeCount();
  // A copy of the changes waiting for the timer, oldest first.
  std::vector<CFolderChangeRecord> QueuedChanges();
  bool RepointItem(HTREEITEM node, const wchar_t* newPath);
  void RepointSubtree(HTREEITEM node, const wchar_t* newPath);
  void RefreshComputerItem(bool force);
  int PendingArrivedDrive() const { return m_arrivedDrive; }
  int PendingRemovedDrive() const { return m_removedDrive; }

  // Transfers.
  bool TransferIntoFolder(const FORMATETC* format, STGMEDIUM& medium, bool copy, bool fromDrop);
  static bool FillTransferData(const wchar_t* path, IDataObject* data, bool copy);
  void ClearCutState();

  // CIdleHandler
  BOOL OnIdle() override;
  // CIDropTarget
  STDMETHODIMP DragEnter(IDataObject* data, DWORD keyState, POINTL point, DWORD* effect) override;
  STDMETHODIMP Drop(IDataObject* data, DWORD keyState, POINTL point, DWORD* effect) override;
  STDMETHODIMP DragOver(DWORD keyState, POINTL point, DWORD* effect) override;
  STDMETHODIMP DragLeave() override;
  bool HandleDrop(FORMATETC* format, STGMEDIUM& medium, DWORD* effect) override;

  BEGIN_MSG_MAP(CFoldersTreeViewCtrl)
  MESSAGE_HANDLER(WM_CREATE, OnCreate)
  MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
  MESSAGE_HANDLER(WM_SETFOCUS, OnSetFocus)
  MESSAGE_HANDLER(WM_KEYDOWN, OnKeyDown)
  MESSAGE_HANDLER(WM_DEVICECHANGE, OnDeviceChange)
  MESSAGE_HANDLER(WM_DRAWCLIPBOARD, OnDrawClipboard)
  MESSAGE_HANDLER(WM_CHANGECBCHAIN, OnChangeCbChain)
  MESSAGE_HANDLER(WM_TIMER, OnTimer)
  MESSAGE_HANDLER(WM_FOLDERCREATED, OnFolderCreated)
  MESSAGE_HANDLER(WM_FOLDERREMOVED, OnFolderRemoved)
  MESSAGE_HANDLER(WM_FOLDERRENAMED, OnFolderRenamed)
  MESSAGE_HANDLER(WM_FOLDERMOVED, OnFolderMoved)
  MESSAGE_HANDLER(WM_REFRESHCOMPUTER, OnRefreshComputer)
  MESSAGE_RANGE_HANDLER(WM_DRIVEADDED, WM_DRIVECHANGED, OnDriveMessage)
  MESSAGE_HANDLER(WM_FOLDERQUEUESTARTED, OnQueueStarted)
  COMMAND_ID_HANDLER(ID_FOLDERTREE_NEWFOLDER, OnNewFolder)
  COMMAND_ID_HANDLER(ID_FOLDERTREE_DELETE, OnDelete)
  COMMAND_ID_HANDLER(ID_FOLDERTREE_RENAME, OnRename)
  COMMAND_ID_HANDLER(ID_FOLDERTREE_COPY, OnCopyOrCut)
  COMMAND_ID_HANDLER(ID_FOLDERTREE_CUT, OnCopyOrCut)
  COMMAND_ID_HANDLER(ID_FOLDERTREE_PASTE, OnPaste)
  REFLECTED_NOTIFY_CODE_HANDLER(TVN_ITEMEXPANDINGW, OnItemExpanding)
  REFLECTED_NOTIFY_CODE_HANDLER(TVN_ITEMEXPANDEDW, OnItemExpanded)
  REFLECTED_NOTIFY_CODE_HANDLER(TVN_SELCHANGEDW, OnSelChanged)
  REFLECTED_NOTIFY_CODE_HANDLER(TVN_DELETEITEMW, OnDeleteItem)
  REFLECTED_NOTIFY_CODE_HANDLER(TVN_BEGINLABELEDITW, OnBeginLabelEdit)
  REFLECTED_NOTIFY_CODE_HANDLER(TVN_ENDLABELEDITW, OnEndLabelEdit)
  REFLECTED_NOTIFY_CODE_HANDLER(TVN_BEGINDRAGW, OnBeginDrag)
  REFLECTED_NOTIFY_CODE_HANDLER(NM_RCLICK, OnRightClick)
  REFLECTED_NOTIFY_CODE_HANDLER(NM_CUSTOMDRAW, OnCustomDraw)
  END_MSG_MAP()

 protected:
  LRESULT OnCreate(UINT, WPARAM, LPARAM, BOOL& handled);
  LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL& handled);
  LRESULT OnSetFocus(UINT, WPARAM, LPARAM, BOOL& handled);
  LRESULT OnKeyDown(UINT, WPARAM, LPARAM, BOOL& handled);
  LRESULT OnDeviceChange(UINT, WPARAM, LPARAM, BOOL& handled);
  LRESULT OnDrawClipboard(UINT, WPARAM, LPARAM, BOOL& handled);
  LRESULT OnChangeCbChain(UINT, WPARAM, LPARAM, BOOL& handled);
  LRESULT OnTimer(UINT, WPARAM, LPARAM, BOOL& handled);
  LRESULT OnFolderCreated(UINT, WPARAM, LPARAM, BOOL& handled);
  LRESULT OnFolderRemoved(UINT, WPARAM, LPARAM, BOOL& handled);
  LRESULT OnFolderRenamed(UINT, WPARAM, LPARAM, BOOL& handled);
  LRESULT OnFolderMoved(UINT, WPARAM, LPARAM, BOOL& handled);
  LRESULT OnRefreshComputer(UINT, WPARAM, LPARAM, BOOL& handled);
  LRESULT OnDriveMessage(UINT, WPARAM, LPARAM, BOOL& handled);
  LRESULT OnNewFolder(WORD, WORD, HWND, BOOL& handled);
  LRESULT OnDelete(WORD, WORD, HWND, BOOL& handled);
  LRESULT OnRename(WORD, WORD, HWND, BOOL& handled);
  LRESULT OnCopyOrCut(WORD, WORD id, HWND, BOOL& handled);
  LRESULT OnPaste(WORD, WORD, HWND, BOOL& handled);
  LRESULT OnItemExpanding(int, LPNMHDR, BOOL& handled);
  LRESULT OnItemExpanded(int, LPNMHDR, BOOL& handled);
  LRESULT OnSelChanged(int, LPNMHDR, BOOL& handled);
  LRESULT OnDeleteItem(int, LPNMHDR, BOOL& handled);
  LRESULT OnBeginLabelEdit(int, LPNMHDR, BOOL& handled);
  LRESULT OnEndLabelEdit(int, LPNMHDR, BOOL& handled);
  LRESULT OnBeginDrag(int, LPNMHDR, BOOL& handled);
  LRESULT OnRightClick(int, LPNMHDR, BOOL& handled);
  // The selection without the focus is drawn in the button face's colours,
  // its text in the button text's: Wine's control keeps the tree's own text
  // colour there, which a light text colour makes unreadable.
  LRESULT OnCustomDraw(int, LPNMHDR header, BOOL& handled);

  void Notify(UINT code, const wchar_t* first = nullptr, const wchar_t* second = nullptr,
              const wchar_t* third = nullptr, int32_t drive = 0);
  // The context node, else the drop-highlighted, else the selected node.
  HTREEITEM CommandItem();
  void FillFolderItem(TVITEMW& item, IShellFolder* parentFolder, LPCITEMIDLIST absolute, LPCITEMIDLIST relative,
                      bool linkOverlay, const wchar_t* path);
  void InsertZipChildren(HTREEITEM node, const wchar_t* key);
  void DeleteChildren(HTREEITEM node);
  // Highlights the node under a screen point as the drop target; false when none lies there.
  bool HighlightDropNode(POINT screen, DWORD* effect);
  void ClearDropHighlight();
  void SortChildren(HTREEITEM node);
  void HistoryInsert(HTREEITEM node);
  void HistoryRemove(HTREEITEM node);
  HTREEITEM FindComputerItem();
  void RefreshDriveNode(HTREEITEM node, int drive);
  void QueueChange(UINT code, const wchar_t* path, const wchar_t* secondPath);
  LRESULT OnQueueStarted(UINT, WPARAM, LPARAM, BOOL& handled);
  void DrainChanges();
  // Children refresh: an old child no longer found.
  void ForgetChild(HTREEITEM child);
  // Watches the folder of an expanded node (its children's changes), moving
  // the node's watch when its path changed; StopWatching ends it.
  void WatchFolder(HTREEITEM node, const wchar_t* path);
  void StopWatching(HTREEITEM node);
  // A folder or zip record handed to its node: owned by the tree and findable
  // by path; Unindex before the node loses it.
  void AdoptRecord(HTREEITEM node, CFolderTreeItemData* record);
  void UnindexNode(HTREEITEM node, CFolderTreeItemData* record);
  // Folder nodes whose path, and with `zips` zip nodes whose key, equals the
  // path (ignoring case), in the order they were made.
  std::vector<HTREEITEM> FindNodes(const wchar_t* path, bool zips);

  bool m_activePane = false;
  HWND m_nextViewer = nullptr;
  bool m_inViewerChain = false;
  DWORD m_clipboardSequence = 0;  // the clipboard's sequence number after our own copy or cut
  HTREEITEM m_contextNode = nullptr;
  HTREEITEM m_desktopNode = nullptr;
  HTREEITEM m_dropNode = nullptr;
  HTREEITEM m_refusedCollapse = nullptr;  // a collapse refused that the control carried out anyway
  bool m_hoverArmed = false;
  int m_arrivedDrive = -1;
  int m_removedDrive = -1;
  std::vector<HTREEITEM> m_history;
  int m_historyCursor = 0;
  bool m_navigating = false;  // a back or forward selection is under way
  bool m_hideZip = false;
  ATL::CComAutoCriticalSection m_queueLock;
  std::vector<CFolderChangeRecord> m_queue;
  bool m_queueTimerSet = false;
  bool m_dropTargetRegistered = false;
  HWND m_endedEdit = nullptr;  // the label edit whose end was handled
  // Records handed to nodes and not freed yet, freed at destruction when a
  // parent that does not reflect notifications left them behind.
  std::unordered_set<CFolderTreeItemData*> m_liveData;
  // The folders watched for expanded nodes, by node.
  std::unordered_map<HTREEITEM, std::wstring> m_watchedFolders;
  // Folder nodes by path and zip nodes by key (lower-cased), so a change
  // finds its nodes without walking the tree. An entry whose node no longer
  // holds its record (a parent that does not reflect deletions) is stale and
  // skipped.
  struct IndexedNode {
    HTREEITEM node;
    CFolderTreeItemData* record;
  };
  std::unordered_map<std::wstring, std::vector<IndexedNode>> m_nodesByPath;
};
