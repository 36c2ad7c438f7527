// CExplorerTreeViewCtrl: the browser's folder pane and the folder picker's
// tree. The shell folder tree with, at its top level, one node per open tag
// catalogue (its tag folders below it), the collections (folders the user
// keeps, appended at the end of the top level) and the search results.
//
// Tag nodes carry kind 1 records (folder id, the catalogue, not owned) and
// are filled from the catalogue on expansion; the search-results node a
// kind 3 record. Both are freed with their nodes; the shell and zip nodes
// stay the base's. Renaming and deleting a tag folder change the catalogue;
// a drive root or any other top-level node is never deleted here.
//
// Everything runs on the user-interface thread.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <vector>

#include "ui/items/foldertree/folders_tree.h"
#include "ui/items/preview/folder_preview.h"

class CTagCatalog;
class CTagFolder;

// Posted to itself when the pointer left the previewed node.
constexpr UINT WM_ENDFOLDERPREVIEW = WM_USER + 1;

// The folder preview's rules, free of windows.
namespace explorer_preview {
// Whether a preview may show: "FolderPreviewActivate" alone always, with
// "FolderPreviewCtrlActivate" while Ctrl is up, the Ctrl setting alone while
// Ctrl is down, neither never.
bool Allowed(bool activate, bool ctrlActivate, bool ctrlDown);
// The pop-up's corner for a pointer at `screen`: 20 pixels below and right
// of it, or left of and above it in the right and lower halves of the
// monitor or where it would not fit.
POINT Corner(POINT screen, SIZE popup, const RECT& monitor);
}  // namespace explorer_preview

// Command identifiers the explorer tree answers besides the base's.
enum : UINT {
  ID_EXPLORERTREE_CLEAR = 237,
  ID_EXPLORERTREE_REVEAL = 484,
  ID_EXPLORERTREE_REFRESH = 32836,
  ID_EXPLORERTREE_PLAYDVD = 32859,
};

// Notifications to the parent (WM_NOTIFY with a plain header).
enum : UINT {
  ETN_QUERYPREVIEW = 1148,
  ETN_PLAYDVD = 1149,
};

// Starts the system's file browser for "reveal"; replaceable so tests see
// the call instead of a new window.
using ExplorerTreeShellExecute = HINSTANCE (*)(HWND owner, const wchar_t* verb, const wchar_t* file,
                                               const wchar_t* parameters, const wchar_t* directory, int show);
ExplorerTreeShellExecute SetExplorerTreeShellExecute(ExplorerTreeShellExecute hook);

// The create-collection question: true after OK with the new folder's path
// (260 characters) in `path`, made in `parentFolder`. The dialogs install it
// (they sit above this library); without it no collection is made.
using ExplorerTreeCollectionDialog = bool (*)(HWND owner, const wchar_t* parentFolder, wchar_t* path);
ExplorerTreeCollectionDialog SetExplorerTreeCollectionDialog(ExplorerTreeCollectionDialog dialog);

class CExplorerTreeViewCtrl : public CFoldersTreeViewCtrl {
 public:
  CExplorerTreeViewCtrl() = default;
  ~CExplorerTreeViewCtrl() override {
    if (m_mirrorTarget) ShowMirroredCollections(false);
  }

  // The base's window followed by the folder preview and the tag items'
  // drop format.
  HWND Create(HWND parent, ATL::_U_RECT rect = nullptr, const wchar_t* name = nullptr, DWORD style = 0,
              DWORD exStyle = 0, ATL::_U_MENUorID id = 0U, void* param = nullptr);
  bool SubclassTree(HWND tree);
  void CreateFolderPreview();

  // Top-level nodes.
  // A node for the catalogue's root folder at the end of the top level;
  // none when the root folder cannot be read.
  HTREEITEM InsertTagCatalogItem(CTagCatalog* catalog);
  HTREEITEM InsertSearchResultsItem();
  // A node for `folder` at the end of `parent`'s children; none on failure.
  void InsertTagFolderItem(HTREEITEM* out, HTREEITEM parent, const CTagFolder& folder, CTagCatalog* catalog);
  // A collection: the folder's node at the end of the top level, with the
  // link overlay, selected when `select`. False when the path is no folder.
  bool SelectFolderPath(const wchar_t* path, bool select);

  // Queries.
  bool HasFocus() const { return ::GetFocus() == m_hWnd; }
  bool IsTagNode(HTREEITEM node) const;
  bool IsSearchResultsNode(HTREEITEM node) const;
  bool IsCollectionsParent(HTREEITEM node) const { return node == m_collectionsParent; }
  bool CanCopyItem(HTREEITEM node) const;
  // The active-pane flag; a change to inactive redraws the selection as without the focus.
  void SetActivePane(bool active);
  bool IsActivePane() const { return m_activePane; }
  const std::vector<HTREEITEM>& CatalogNodes() const { return m_catalogNodes; }
  HTREEITEM SearchResultsNode() const { return m_searchResultsNode; }

  // Selection. Kind 1: the tag folder `path` (a folder id as a key) of the
  // catalogue `third`; kind 3: the search results (expanded); kind -1: the
  // first top-level node; others: the base's.
  bool SelectItem(int32_t kind, const wchar_t* path, const void* third, bool visibleOnly) override;
  using CFoldersTreeViewCtrl::SelectItem;
  // Expands the way down to the tag folder and selects it unless `keepSelection`.
  bool SelectTagFolder(int32_t folderId, CTagCatalog* catalog, bool keepSelection);

  // Hooks of the base.
  bool BuildContextMenu(HMENU menu, CFolderTreeItemData* data) override;
  bool IsDropTargetItem(HTREEITEM node) override;
  // Drops where no node is (the collections) or on a tag folder; elsewhere the base's.
  bool HandleDrop(FORMATETC* format, STGMEDIUM& medium, DWORD* effect) override;
  // Files added to the context node's tag folder, tag items moved into it,
  // or, with no context node, folders added as collections.
  virtual void DropIntoTagFolder(FORMATETC* format, STGMEDIUM& medium);
  bool CanRemoveItem(HTREEITEM node) override;

  // Set by the folder picker: collections it adds also show in the browser.
  bool mirrorCollections = false;
  // The browser's tree: shows the collections other trees add with the
  // mirror flag, until it is destroyed or this is called with false.
  void ShowMirroredCollections(bool on);

  // The folder preview, on while the hover-preview flag is set.
  void SetHoverPreview(bool on) { m_hoverPreview = on; }
  bool HoverPreview() const { return m_hoverPreview; }
  void StartHoverTracking();
  // At a point in client coordinates: the preview of the folder or tag node there.
  void ShowFolderPreview(int x, int y);
  void PositionFolderPreview(int x, int y, HTREEITEM node);
  void CancelFolderPreview();
  void HideFolderPreview();
  HTREEITEM PreviewedNode() const { return m_previewedNode; }
  CFolderPreviewCtrl& FolderPreview() { return m_preview; }

  BEGIN_MSG_MAP(CExplorerTreeViewCtrl)
  MESSAGE_HANDLER(WM_CREATE, OnCreate)
  MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
  MESSAGE_HANDLER(WM_KEYDOWN, OnKeyDown)
  MESSAGE_HANDLER(WM_KEYUP, OnKeyUp)
  MESSAGE_HANDLER(WM_MOUSEMOVE, OnMouseMove)
  MESSAGE_HANDLER(WM_MOUSEHOVER, OnMouseHover)
  MESSAGE_HANDLER(WM_MOUSELEAVE, OnMouseLeave)
  MESSAGE_HANDLER(WM_ENDFOLDERPREVIEW, OnEndFolderPreview)
  COMMAND_ID_HANDLER(ID_FOLDERTREE_NEWFOLDER, OnNewFolderCommand)
  COMMAND_ID_HANDLER(ID_FOLDERTREE_DELETE, OnDeleteCommand)
  COMMAND_ID_HANDLER(ID_EXPLORERTREE_CLEAR, OnClear)
  COMMAND_ID_HANDLER(ID_EXPLORERTREE_REVEAL, OnReveal)
  COMMAND_ID_HANDLER(ID_EXPLORERTREE_REFRESH, OnRefresh)
  COMMAND_ID_HANDLER(ID_EXPLORERTREE_PLAYDVD, OnPlayDvd)
  COMMAND_ID_HANDLER(ID_FOLDERTREE_COPY, OnCopyOrCut)
  COMMAND_ID_HANDLER(ID_FOLDERTREE_CUT, OnCopyOrCut)
  COMMAND_ID_HANDLER(ID_FOLDERTREE_PASTE, OnPasteCommand)
  REFLECTED_NOTIFY_CODE_HANDLER(TVN_SELCHANGEDW, OnSelChanged)
  REFLECTED_NOTIFY_CODE_HANDLER(TVN_ITEMEXPANDINGW, OnItemExpanding)
  REFLECTED_NOTIFY_CODE_HANDLER(TVN_ENDLABELEDITW, OnEndLabelEdit)
  REFLECTED_NOTIFY_CODE_HANDLER(TVN_DELETEITEMW, OnDeleteItem)
  REFLECTED_NOTIFY_CODE_HANDLER(TVN_BEGINDRAGW, OnBeginDrag)
  CHAIN_MSG_MAP(CFoldersTreeViewCtrl)
  END_MSG_MAP()

 protected:
  LRESULT OnCreate(UINT, WPARAM, LPARAM, BOOL& handled);
  LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL& handled);
  LRESULT OnKeyDown(UINT, WPARAM key, LPARAM, BOOL& handled);
  LRESULT OnKeyUp(UINT, WPARAM key, LPARAM, BOOL& handled);
  LRESULT OnMouseMove(UINT, WPARAM, LPARAM lParam, BOOL& handled);
  LRESULT OnMouseHover(UINT, WPARAM, LPARAM lParam, BOOL& handled);
  LRESULT OnMouseLeave(UINT, WPARAM, LPARAM, BOOL& handled);
  LRESULT OnEndFolderPreview(UINT, WPARAM, LPARAM, BOOL& handled);
  LRESULT OnSelChanged(int, LPNMHDR, BOOL& handled);
  // The Ctrl key's preview rules; true when the key was Ctrl and acted on.
  bool PreviewKey(WPARAM key, bool down);
  LRESULT OnNewFolderCommand(WORD, WORD, HWND, BOOL& handled);
  LRESULT OnDeleteCommand(WORD, WORD, HWND, BOOL& handled);
  LRESULT OnClear(WORD, WORD, HWND, BOOL& handled);
  LRESULT OnReveal(WORD, WORD, HWND, BOOL& handled);
  LRESULT OnRefresh(WORD, WORD, HWND, BOOL& handled);
  LRESULT OnPlayDvd(WORD, WORD, HWND, BOOL& handled);
  LRESULT OnCopyOrCut(WORD, WORD, HWND, BOOL& handled);
  LRESULT OnPasteCommand(WORD, WORD, HWND, BOOL& handled);
  LRESULT OnItemExpanding(int, LPNMHDR header, BOOL& handled);
  LRESULT OnEndLabelEdit(int, LPNMHDR header, BOOL& handled);
  LRESULT OnDeleteItem(int, LPNMHDR header, BOOL& handled);
  LRESULT OnBeginDrag(int, LPNMHDR header, BOOL& handled);

  // The tag folder's id and catalogue of a tag node.
  static int32_t TagFolderId(const CFolderTreeItemData* data);
  HTREEITEM FindChildWithFolderId(HTREEITEM first, int32_t folderId);
  void DeleteTagFolder(HTREEITEM node);
  // A tag folder made below the tag node, its label edit started.
  void NewTagFolder(HTREEITEM node);
  // A folder named in the create-collection dialog, made in the collections
  // folder, kept as a collection and selected.
  void NewCollection();
  // Each folder of a file list added as a collection, the top level sorted by text.
  void AddCollections(HGLOBAL block);
  // The context node, else the selected node (which becomes the context node).
  HTREEITEM ContextOrSelected();

  HTREEITEM m_collectionsParent = nullptr;  // stays none: collections are top-level
  std::vector<HTREEITEM> m_catalogNodes;
  HTREEITEM m_searchResultsNode = nullptr;
  CFolderPreviewCtrl m_preview;
  bool m_hoverPreview = false;
  bool m_mirrorTarget = false;
  HTREEITEM m_previewedNode = nullptr;
};
