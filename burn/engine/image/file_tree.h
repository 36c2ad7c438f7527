// The image's tree, built from the flat FileSet. Children keep the set's
// order (a folder's files in path order, then its subfolders). Every
// file-system writer annotates the nodes: the ISO9660/Joliet writer stores
// names and folder extents, the data placement file extents, the UDF writer
// its entry sizes and blocks.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/progress.h"
#include "image/file_set.h"

namespace wlfilesystem {

// Source paths must fit the system's path buffers (MAX_PATH with its NUL).
constexpr size_t kMaxSourcePath = 259;

struct FileTreeNode {
  enum : uint32_t { kFolder = 1, kImported = 2 };

  FileTreeNode* parent = nullptr;  // not owned; null for the root
  std::vector<std::unique_ptr<FileTreeNode>> children;
  uint32_t flags = 0;
  uint64_t fileSize = 0;
  std::wstring fileName;  // last component of the internal path; empty for the root
  std::wstring fullPath;  // the source on disk
  std::string isoName;       // empty until the ISO9660 writer names it
  std::wstring jolietName;   // empty until the ISO9660 writer names it
  std::wstring udfName;      // empty until the UDF writer names it
  std::string enhancedName;  // the long ISO9660 name at Iso9660_1999, else empty
  uint64_t isoExtentSector = 0, jolietExtentSector = 0;
  uint64_t isoExtentLength = 0, jolietExtentLength = 0;
  // A folder's records in the enhanced hierarchy (Iso9660_1999 only).
  uint64_t enhancedExtentSector = 0, enhancedExtentLength = 0;
  uint32_t padSectors = 0;
  uint64_t udfSectors = 0;
  uint64_t udfTotalSectors = 0;
  uint64_t udfSubdirCount = 0;
  uint32_t udfEntryBlock = 0;
  const ImportedEntry* importedData = nullptr;  // not owned
  // The listed children in the order of their directory records in each
  // hierarchy (sorted by their final names); set by the ISO9660 writer.
  std::vector<FileTreeNode*> isoListing, jolietListing, enhancedListing;
  // The children that get UDF entries, in `children` order; set by the UDF
  // writer. A node without a UDF entry keeps udfEntryBlock 0.
  std::vector<FileTreeNode*> udfListing;

  bool IsFolder() const { return flags & kFolder; }
  bool IsImported() const { return flags & kImported; }
  // The first child with exactly this name (case-sensitive), or null.
  FileTreeNode* FindChild(const std::wstring& name) const;
};

class FileTree {
 public:
  explicit FileTree(wlcore::Log* log) : log_(log) {}
  FileTree(const FileTree&) = delete;
  FileTree& operator=(const FileTree&) = delete;

  // True when every entry was added. Entries without a name (an empty
  // project sends one with an empty path) are left out.
  bool Build(const FileSet& set);
  FileTreeNode* GetRoot() const { return root_.get(); }
  uint32_t GetFolderCount() const { return folders_; }
  uint32_t GetFileCount() const { return files_; }
  FileTreeNode* GetNodeFromPath(const std::wstring& path) const;
  FileTreeNode* GetNodeFromEntry(const FileSetEntry& entry) const { return GetNodeFromPath(entry.internalPath); }

 private:
  bool Add(const FileSetEntry& entry);

  wlcore::Log* log_;  // not owned
  std::unique_ptr<FileTreeNode> root_;
  uint32_t folders_ = 0, files_ = 0;
  // Folders by internal path, so that adding an entry costs no walk through
  // large folders.
  std::unordered_map<std::wstring, FileTreeNode*> folderByPath_;
};

}  // namespace wlfilesystem
