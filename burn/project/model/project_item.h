// The burn project's records: CProjectItem is one file or folder (a folder's
// own record sits in its node), CProjectNode one folder with its sub-folders
// and files. Nodes own their children, files and item; destroying a node
// destroys everything below it.
//
// Invariant kept by every operation that creates, renames or moves: an
// item's internal path (the path inside the project of the folder that holds
// it, "/" for the root's items) is its folder item's internal path, that
// folder's name and a '/'. The root's name and internal path are empty.
#pragma once

#include <windows.h>

#include <commctrl.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "image/file_set.h"

enum ProjectItemFlags : uint8_t {
  kItemFolder = 0x01,
  kItemLocked = 0x02,    // may not be renamed or deleted
  kItemImported = 0x04,  // taken over from an earlier session
  kItemRoot = 0x10,      // set together with kItemFolder
};

struct CProjectTrackData {
  uint64_t length = 0;  // milliseconds
  std::wstring title, artist;
};

class CProjectItem {
 public:
  const std::wstring& GetFileName() const { return fileName_; }
  void SetFileName(const std::wstring& name) { fileName_ = name; }
  const std::wstring& GetFilePath() const { return filePath_; }
  void SetFilePath(const std::wstring& path) { filePath_ = path; }
  CProjectTrackData* GetTrackData();
  wlfilesystem::ImportedEntry* GetImportData();

  bool IsFolder() const { return flags & kItemFolder; }
  bool IsLocked() const { return flags & kItemLocked; }
  bool IsImported() const { return flags & kItemImported; }
  bool IsRoot() const { return flags & kItemRoot; }

  std::wstring fullPath;  // where it lies on disk; empty for folders made in the project
  std::wstring typeName;  // the shell's name of the file type
  uint16_t dosDate = 0, dosTime = 0;  // last modification, local time
  uint64_t size = 0;                  // bytes; 0 for folders
  uint8_t flags = 0;

 private:
  std::wstring fileName_;
  std::wstring filePath_;
  std::unique_ptr<CProjectTrackData> track_;
  std::unique_ptr<wlfilesystem::ImportedEntry> import_;
};

class CProjectNode {
 public:
  explicit CProjectNode(CProjectNode* parentNode) : parent(parentNode) { item.flags = kItemFolder; }
  CProjectNode(const CProjectNode&) = delete;
  CProjectNode& operator=(const CProjectNode&) = delete;

  // The internal path of this folder's entries: item path + name + "/".
  std::wstring ContentPath() const { return item.GetFilePath() + item.GetFileName() + L"/"; }
  // Stable sorts of the sub-folders and of the files by a list column
  // (the data or the audio column set); descending compares the other way.
  void Sort(int column, bool ascending, bool audioColumns);

  std::vector<std::unique_ptr<CProjectNode>> children;
  std::vector<std::unique_ptr<CProjectItem>> files;
  CProjectNode* parent;  // not owned; none for the root
  CProjectItem item;
  int image = 0;                   // tree-view image
  HTREEITEM treeItem = nullptr;    // entry in the tree view, none while not inserted
};
