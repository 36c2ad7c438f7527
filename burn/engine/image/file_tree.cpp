/*
 * Turns the ordered entry set into a tree of nodes and finds nodes again by path. Build feeds the
 * entries to Add one at a time and relies on the set's order, since a folder must have its node
 * before anything inside it arrives. Add finds the parent through the folderByPath_ map and walks
 * the tree only when that lookup misses. The first entry that fails ends Build with a logged
 * error, and the nodes added so far remain.
 */
#include "image/file_tree.h"

namespace wlfilesystem {
namespace {
bool IsSeparator(wchar_t c) { return c == L'/' || c == L'\\'; }

// The loop stops with `i` one past the separator, hence the `i - 1`: "/docs/readme.txt" gives 5.
size_t LastSeparator(const std::wstring& path) {
  size_t i = path.size();
  while (i > 0 && !IsSeparator(path[i - 1])) --i;
  return i == 0 ? std::wstring::npos : i - 1;
}
}  // namespace

FileTreeNode* FileTreeNode::FindChild(const std::wstring& name) const {
  for (const auto& child : children)
    if (child->fileName == name) return child.get();
  return nullptr;
}

bool FileTree::Build(const FileSet& set) {
  // Replacing the root frees the former tree, so node pointers taken before this call become
  // invalid.
  root_ = std::make_unique<FileTreeNode>();
  root_->flags = FileTreeNode::kFolder;
  folders_ = files_ = 0;
  folderByPath_.clear();
  // The root is filed under the empty path, which is what "/readme.txt" leaves once its last
  // component is cut off.
  folderByPath_[L""] = root_.get();
  for (const FileSetEntry& entry : set)
    if (!Add(entry)) return false;
  return true;
}

bool FileTree::Add(const FileSetEntry& entry) {
  const std::wstring& path = entry.internalPath;
  size_t last = LastSeparator(path);
  std::wstring name = last == std::wstring::npos ? path : path.substr(last + 1);
  // No name, no directory record: a zero-length identifier would break the
  // image. An empty project hands over exactly such an entry.
  if (name.empty()) return true;
  if (entry.externalPath.size() > kMaxSourcePath) {
    log_->PrintLine(L"  Error: The source path \"%s\" is longer than %d characters.", entry.externalPath.c_str(),
                    int(kMaxSourcePath));
    return false;
  }

  FileTreeNode* folder;
  // The lookup compares path text exactly, so a path that mixes "/" and "\" differently from its
  // folder's entry misses here and is resolved by the walk. `last` is a real index in that walk,
  // because a path without separators always finds the root.
  auto known = folderByPath_.find(last == std::wstring::npos ? std::wstring() : path.substr(0, last));
  if (known != folderByPath_.end()) {
    folder = known->second;
  } else {
    // Walk the components; the character at index 0 is never one.
    folder = root_.get();
    size_t lastSeparator = 0;
    for (size_t i = 0; i <= last; ++i) {
      if (!IsSeparator(path[i])) continue;
      // Adjacent separators enclose no component and are skipped.
      if (lastSeparator + 1 < i) {
        std::wstring component = path.substr(lastSeparator + 1, i - lastSeparator - 1);
        FileTreeNode* child = folder->FindChild(component);
        // A file of that name cannot take children, so it counts as not found.
        if (!child || !child->IsFolder()) {
          log_->PrintLine(L"  Error: Unable to find child node \"%s\" in path \"%s\".", component.c_str(), path.c_str());
          return false;
        }
        folder = child;
      }
      lastSeparator = i;
    }
  }

  auto node = std::make_unique<FileTreeNode>();
  node->parent = folder;
  node->fileName = name;
  node->fullPath = entry.externalPath;
  node->fileSize = entry.IsFolder() ? 0 : entry.size;
  node->flags = (entry.IsFolder() ? FileTreeNode::kFolder : 0) | (entry.IsImported() ? FileTreeNode::kImported : 0);
  node->importedData = entry.IsImported() ? entry.importedData : nullptr;
  if (entry.IsFolder()) {
    ++folders_;
    // The stored pointer stays valid after the move below, which hands over ownership but leaves
    // the node where it is.
    folderByPath_.emplace(path, node.get());
  } else {
    ++files_;
  }
  folder->children.push_back(std::move(node));
  return true;
}

// Walks by name from the root without using the map. A missing folder on the way is logged, but a
// missing last component just returns null, as does a path ending in a separator, since no node
// below the root has an empty name.
FileTreeNode* FileTree::GetNodeFromPath(const std::wstring& path) const {
  if (!root_) return nullptr;
  FileTreeNode* folder = root_.get();
  size_t lastSeparator = 0;
  size_t last = LastSeparator(path);
  if (last == std::wstring::npos) return folder->FindChild(path);
  for (size_t i = 0; i <= last; ++i) {
    if (!IsSeparator(path[i])) continue;
    if (lastSeparator + 1 < i) {
      std::wstring component = path.substr(lastSeparator + 1, i - lastSeparator - 1);
      FileTreeNode* child = folder->FindChild(component);
      if (!child) {
        log_->PrintLine(L"  Error: Unable to find child node \"%s\".", component.c_str());
        return nullptr;
      }
      folder = child;
    }
    lastSeparator = i;
  }
  return folder->FindChild(path.substr(last + 1));
}

}  // namespace wlfilesystem
