// CProjectTree: the one burn project of the process, a tree of folders and
// files kept in memory for the life of the disc view, with the disc view's
// tree view and list view kept in step with it (either may be absent: then
// only the model changes). It answers lookups, size sums and moves, and turns
// a subtree into the ordered file set the disc image writer consumes.
//
// The tree view's entries carry their node as item data and get their text
// on demand (the root's text is fixed: the disc label); the list rows carry
// their item, one per sub-folder and then one per file of the current folder.
//
// Names compare with the user locale's case-sensitive comparison: names that
// differ only in case are different names. Walks over a subtree use an
// explicit stack. Editing runs on the interface thread; the burning worker
// reads the tree (BuildFileSet) while the browser is disabled.
#pragma once

#include <windows.h>

#include <commctrl.h>

#include <memory>
#include <string>
#include <vector>

#include "image/file_set.h"
#include "model/project_item.h"

class CProjectTree {
 public:
  void AttachViews(HWND treeView, HWND listView) {
    treeView_ = treeView;
    listView_ = listView;
  }
  HWND TreeView() const { return treeView_; }
  HWND ListView() const { return listView_; }

  // Destroys the whole tree and makes a new root labelled `label` in the
  // tree view (selected), with the given image; the root becomes current.
  void Reset(const std::wstring& label, int image);
  // Destroys the whole tree; no root afterwards.
  void Clear();

  CProjectNode* GetRootNode() const { return root_.get(); }
  // Changes with every Reset and Clear: a reference into the project is
  // good only for the project of the stamp it was taken with.
  uint64_t Generation() const { return generation_; }
  // Whether `node` is a folder of the current project.
  bool Contains(const CProjectNode* node) const;
  CProjectNode* GetCurrentNode() const { return current_; }
  const std::wstring& GetCurrentPath() const { return currentPath_; }
  void SetCurrentPath(const std::wstring& path) { currentPath_ = path; }

  // Inserts the node's entry last under `parent` (whose children flag is set).
  HTREEITEM InsertTreeItem(HTREEITEM parent, CProjectNode* node);
  bool SetHasChildren(HTREEITEM item, bool yes);

  CProjectNode* FindChildFolder(CProjectNode* node, const std::wstring& name) const;
  // As FindChildFolder, the root when there is none.
  CProjectNode* FindChildNode(CProjectNode* node, const std::wstring& name) const;
  // A child folder's item or else a file of that name; none when absent.
  CProjectItem* FindChildItem(CProjectNode* node, const std::wstring& name) const;
  CProjectNode* FindNodeOfItem(CProjectNode* node, const CProjectItem* item) const;
  // Walks a path from the root ("/a/b/" reaches b, "/a/b" stops at a); none
  // when the walk ends at the root.
  CProjectNode* FindNodeByPath(const std::wstring& path) const;

  void FillListView(CProjectNode* node);
  // Lists the folder of `path` and makes it current.
  void ShowFolder(const std::wstring& path);
  // Lists the current folder again and expands the root's entry.
  void RefreshListView();
  // Rewrites the internal paths below the folder of `path` (its name changed).
  void UpdateInternalPaths(const std::wstring& path);

  // Removes a folder with everything in it; false for the root.
  bool RemoveFolder(CProjectNode* node);
  // Removes a child folder or a file of `node`.
  bool RemoveItem(CProjectNode* node, CProjectItem* item);
  // Moves a file or folder; false when a folder is not a child of `source`
  // or would go into itself or below itself.
  bool MoveItem(CProjectNode* source, CProjectItem* item, CProjectNode* destination);
  // Whether `a` is `b` or one of its ancestors.
  static bool IsSelfOrAncestor(const CProjectNode* a, const CProjectNode* b);

  static uint64_t GetFolderSize(const CProjectNode* node);
  uint64_t GetItemFolderSize(CProjectNode* node, const CProjectItem* folderItem) const;
  static void GetTrackPaths(CProjectNode* node, std::vector<const wchar_t*>* paths);
  static void GetTrackItems(CProjectNode* node, std::vector<CProjectItem*>* items);
  static bool HasCompleteTrackText(CProjectNode* node);

  // Adds the subtree's entries to `set`, internal paths from character `cut`
  // on; an empty folder is one folder entry sourced from the module's
  // temporary folder. Turns the items' backslashes into slashes.
  void BuildFileSet(wlfilesystem::FileSet* set, CProjectNode* start, size_t cut);

 private:
  std::unique_ptr<CProjectNode> TakeChild(CProjectNode* parent, CProjectNode* child);
  void ReinsertTreeItems(CProjectNode* node, CProjectNode* destination);
  void ClearViews();

  HWND treeView_ = nullptr;
  HWND listView_ = nullptr;
  std::unique_ptr<CProjectNode> root_;
  CProjectNode* current_ = nullptr;
  std::wstring currentPath_ = L"/";
  uint64_t generation_ = 0;
};

extern CProjectTree g_projectTree;
