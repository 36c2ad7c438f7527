/*
 * Keeps a project as a tree in which each folder owns its child folders and files through
 * unique_ptr, while tree view entries, list rows and current_ are plain pointers into it. So a
 * removal first takes away the tree entries and moves current_ out of the subtree, and only then
 * frees the nodes. Reset has to run first, since without a root the path lookups find nothing.
 * Each item also stores the internal path of its folder as text, so moving or renaming a folder is
 * followed by a rewrite of the paths below it. BuildFileSet finally flattens a subtree into
 * entries for the disc image.
 */
#include "model/project_tree.h"

#include <algorithm>
#include <deque>

#include "core/temp_files.h"
#include "text/path_strings.h"

// Starts with neither root nor views: AttachViews supplies the controls and Reset the root.
CProjectTree g_projectTree;

namespace {

bool SameName(const std::wstring& a, const std::wstring& b) { return lstrcmpW(a.c_str(), b.c_str()) == 0; }

bool IsSeparator(wchar_t c) { return c == L'/' || c == L'\\'; }

}  // namespace

void CProjectTree::ClearViews() {
  if (treeView_) TreeView_DeleteAllItems(treeView_);
  if (listView_) ListView_DeleteAllItems(listView_);
}

void CProjectTree::Clear() {
  // The list rows and tree entries point into the tree: they go first.
  ClearViews();
  current_ = nullptr;
  root_.reset();
  ++generation_;
}

// Compares addresses and never reads through `node`, so a pointer to a removed folder may be asked
// about. An address that a newer node has taken over matches as well; Generation tells one project
// from the next.
bool CProjectTree::Contains(const CProjectNode* node) const {
  if (!node || !root_) return false;
  std::vector<const CProjectNode*> stack{root_.get()};
  while (!stack.empty()) {
    const CProjectNode* n = stack.back();
    stack.pop_back();
    if (n == node) return true;
    for (const auto& child : n->children) stack.push_back(child.get());
  }
  return false;
}

void CProjectTree::Reset(const std::wstring& label, int image) {
  Clear();
  root_ = std::make_unique<CProjectNode>(nullptr);
  root_->item.flags = kItemFolder | kItemRoot;
  root_->image = image;
  // The model is complete before the tree view is touched, because selecting the root's entry
  // notifies the parent window at once and a handler may ask for the current folder.
  current_ = root_.get();
  currentPath_ = L"/";
  if (!treeView_) return;
  TVINSERTSTRUCTW insert{};
  insert.hParent = TVI_ROOT;
  insert.hInsertAfter = TVI_LAST;
  insert.item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_CHILDREN | TVIF_PARAM;
  insert.item.pszText = const_cast<wchar_t*>(label.c_str());
  insert.item.iImage = insert.item.iSelectedImage = image;
  insert.item.cChildren = 0;
  insert.item.lParam = reinterpret_cast<LPARAM>(root_.get());
  root_->treeItem = reinterpret_cast<HTREEITEM>(
      SendMessageW(treeView_, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&insert)));
  TreeView_SelectItem(treeView_, root_->treeItem);
}

// A new entry starts with a children count of 0, so it is the insertion below it that raises its
// flag. The handle is kept in the node, where moves and removals look for it.
HTREEITEM CProjectTree::InsertTreeItem(HTREEITEM parent, CProjectNode* node) {
  if (!treeView_) return nullptr;
  SetHasChildren(parent, true);
  TVINSERTSTRUCTW insert{};
  insert.hParent = parent;
  insert.hInsertAfter = TVI_LAST;
  insert.item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_CHILDREN | TVIF_PARAM;
  insert.item.pszText = LPSTR_TEXTCALLBACKW;
  insert.item.iImage = insert.item.iSelectedImage = node->image;
  insert.item.cChildren = 0;
  insert.item.lParam = reinterpret_cast<LPARAM>(node);
  node->treeItem = reinterpret_cast<HTREEITEM>(
      SendMessageW(treeView_, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&insert)));
  return node->treeItem;
}

// The mask names only the children count, so text, image and item data stay as they are. A null
// item, which nodes have when there is no tree view, gives false.
bool CProjectTree::SetHasChildren(HTREEITEM item, bool yes) {
  if (!treeView_ || !item) return false;
  TVITEMW t{};
  t.mask = TVIF_CHILDREN | TVIF_HANDLE;
  t.hItem = item;
  if (!SendMessageW(treeView_, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&t))) return false;
  t.cChildren = yes ? 1 : 0;
  return SendMessageW(treeView_, TVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&t)) != 0;
}

CProjectNode* CProjectTree::FindChildFolder(CProjectNode* node, const std::wstring& name) const {
  if (!node) return nullptr;
  for (const auto& child : node->children)
    if (SameName(child->item.GetFileName(), name)) return child.get();
  return nullptr;
}

// Gives null only when there is no root, even for a null `node`, so a walk can always continue
// from the result.
CProjectNode* CProjectTree::FindChildNode(CProjectNode* node, const std::wstring& name) const {
  CProjectNode* found = FindChildFolder(node, name);
  return found ? found : root_.get();
}

// Folders are searched first: where a folder and a file share a name, the folder's item is
// returned.
CProjectItem* CProjectTree::FindChildItem(CProjectNode* node, const std::wstring& name) const {
  if (CProjectNode* folder = FindChildFolder(node, name)) return &folder->item;
  if (!node) return nullptr;
  for (const auto& file : node->files)
    if (SameName(file->GetFileName(), name)) return file.get();
  return nullptr;
}

// Looks at direct children only and compares addresses, not names. A file's item gives null, which
// is how RemoveItem tells files from folders.
CProjectNode* CProjectTree::FindNodeOfItem(CProjectNode* node, const CProjectItem* item) const {
  if (!node) return nullptr;
  for (const auto& child : node->children)
    if (&child->item == item) return child.get();
  return nullptr;
}

namespace {

// The node a path leads to from `root`: every piece followed by a separator
// is looked up in the node reached so far; a missing name (the empty piece
// before a leading separator included) leads back to the root.
CProjectNode* Walk(const CProjectTree& tree, CProjectNode* root, const std::wstring& path) {
  CProjectNode* node = root;
  size_t start = 0;
  for (size_t i = 0; i < path.size(); ++i) {
    if (!IsSeparator(path[i])) continue;
    // For "/a/b/" the pieces are "", "a" and "b", leading to the root, then a, then b. After a
    // missing name the walk goes on from the root, so "/x/a/" without an x ends at the root's own
    // a.
    node = tree.FindChildNode(node, path.substr(start, i - start));
    start = i + 1;
  }
  return node;
}

}  // namespace

CProjectNode* CProjectTree::FindNodeByPath(const std::wstring& path) const {
  CProjectNode* node = Walk(*this, root_.get(), path);
  return node == root_.get() ? nullptr : node;
}

// Appends from row 0 without emptying the list, so callers delete the old rows first. Redrawing is
// off meanwhile to avoid a repaint for each row.
void CProjectTree::FillListView(CProjectNode* node) {
  if (!listView_ || !node) return;
  int row = 0;
  auto add = [&](CProjectItem* item) {
    LVITEMW l{};
    l.mask = LVIF_TEXT | LVIF_IMAGE | LVIF_PARAM;
    l.iItem = row++;
    l.pszText = LPSTR_TEXTCALLBACKW;
    l.iImage = I_IMAGECALLBACK;
    l.lParam = reinterpret_cast<LPARAM>(item);
    SendMessageW(listView_, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&l));
  };
  SendMessageW(listView_, WM_SETREDRAW, FALSE, 0);
  for (const auto& child : node->children) add(&child->item);
  for (const auto& file : node->files) add(file.get());
  SendMessageW(listView_, WM_SETREDRAW, TRUE, 0);
  InvalidateRect(listView_, nullptr, TRUE);
}

// `path` needs its closing separator, or the walk stops one folder short. A walk that falls back
// to the root lists the root and records "/" instead of the text passed in.
void CProjectTree::ShowFolder(const std::wstring& path) {
  if (listView_) ListView_DeleteAllItems(listView_);
  CProjectNode* node = Walk(*this, root_.get(), path);
  FillListView(node);
  currentPath_ = node == root_.get() ? std::wstring(L"/") : path;
  current_ = node;
}

void CProjectTree::RefreshListView() {
  if (listView_) ListView_DeleteAllItems(listView_);
  FillListView(current_);
  if (treeView_ && root_) TreeView_Expand(treeView_, root_->treeItem, TVE_EXPAND);
}

namespace {

// Every internal path below `top` from its own item's path and name.
void RewritePathsBelow(CProjectNode* top) {
  std::vector<CProjectNode*> stack{top};
  while (!stack.empty()) {
    CProjectNode* node = stack.back();
    stack.pop_back();
    // Read when the node is popped, after its parent has set its path; going top down is what
    // makes deeper paths correct. The path of `top` itself must already be right.
    const std::wstring prefix = node->ContentPath();
    for (const auto& child : node->children) {
      child->item.SetFilePath(prefix);
      stack.push_back(child.get());
    }
    for (const auto& file : node->files) file->SetFilePath(prefix);
  }
}

}  // namespace

void CProjectTree::UpdateInternalPaths(const std::wstring& path) {
  CProjectNode* node = FindNodeByPath(path);
  if (!node) node = root_.get();
  if (node) RewritePathsBelow(node);
}

// Hands ownership to the caller, and dropping the result destroys the whole subtree. The order of
// the remaining children is kept; null means `child` is not directly below `parent`.
std::unique_ptr<CProjectNode> CProjectTree::TakeChild(CProjectNode* parent, CProjectNode* child) {
  auto& list = parent->children;
  auto at = std::find_if(list.begin(), list.end(), [&](const auto& c) { return c.get() == child; });
  if (at == list.end()) return nullptr;
  std::unique_ptr<CProjectNode> taken = std::move(*at);
  list.erase(at);
  return taken;
}

bool CProjectTree::RemoveFolder(CProjectNode* node) {
  if (!node || !node->parent) return false;
  // Saved now because `node` is destroyed by TakeChild, while the parent is still needed after
  // that.
  CProjectNode* parent = node->parent;
  if (treeView_) {
    // The selection leaves the subtree before its entries go, and the entries go before the nodes
    // their item data points to.
    if (IsSelfOrAncestor(node, current_)) TreeView_SelectItem(treeView_, parent->treeItem);
    TreeView_DeleteItem(treeView_, node->treeItem);
  }
  if (IsSelfOrAncestor(node, current_)) {
    // Without a tree view nothing moved the list to the parent yet.
    current_ = parent;
    currentPath_ = parent->parent ? parent->item.GetFilePath() + parent->item.GetFileName() + L"/" : L"/";
  }
  TakeChild(parent, node);
  if (parent->children.empty()) SetHasChildren(parent->treeItem, false);
  return true;
}

// `node` must not be null. An item found in neither list changes nothing and still gives true.
// List rows are not removed here, so the list needs filling again before its rows are used.
bool CProjectTree::RemoveItem(CProjectNode* node, CProjectItem* item) {
  if (CProjectNode* child = FindNodeOfItem(node, item)) {
    if (treeView_) TreeView_DeleteItem(treeView_, child->treeItem);
    // Has to come before TakeChild, since the test climbs from current_ through parents that may
    // lie in the subtree about to be freed.
    if (IsSelfOrAncestor(child, current_)) {
      current_ = node;
      currentPath_ = node->parent ? node->ContentPath() : L"/";
    }
    TakeChild(node, child);
    if (node->children.empty()) SetHasChildren(node->treeItem, false);
    return true;
  }
  auto& files = node->files;
  auto at = std::find_if(files.begin(), files.end(), [&](const auto& f) { return f.get() == item; });
  if (at != files.end()) files.erase(at);
  return true;
}

// Climbs from `b` to the root, so the cost is the depth of `b`. A null on either side gives false.
bool CProjectTree::IsSelfOrAncestor(const CProjectNode* a, const CProjectNode* b) {
  for (; b; b = b->parent)
    if (a == b) return true;
  return false;
}

void CProjectTree::ReinsertTreeItems(CProjectNode* node, CProjectNode* destination) {
  if (!treeView_) return;
  // InsertTreeItem overwrites node->treeItem, so the old handle is saved to delete the old branch
  // at the end; the control drops the entries below it as well.
  HTREEITEM old = node->treeItem;
  // New entries for the subtree, breadth first, before the old ones go.
  std::deque<std::pair<HTREEITEM, CProjectNode*>> queue{{destination->treeItem, node}};
  while (!queue.empty()) {
    auto [parentEntry, n] = queue.front();
    queue.pop_front();
    InsertTreeItem(parentEntry, n);
    // n->treeItem is already the new handle here. Moving a with children b and c inserts a first,
    // then b and c under the new a, in their old order.
    for (const auto& child : n->children) queue.emplace_back(n->treeItem, child.get());
  }
  TreeView_DeleteItem(treeView_, old);
}

bool CProjectTree::MoveItem(CProjectNode* source, CProjectItem* item, CProjectNode* destination) {
  if (!source || !item || !destination) return false;
  if (!item->IsFolder()) {
    auto& files = source->files;
    auto at = std::find_if(files.begin(), files.end(), [&](const auto& f) { return f.get() == item; });
    if (at == files.end()) return false;
    std::unique_ptr<CProjectItem> file = std::move(*at);
    files.erase(at);
    // The item only changes owner, not address, so pointers to it stay valid. It ends up last,
    // even when source and destination are the same folder.
    file->SetFilePath(destination->ContentPath());
    destination->files.push_back(std::move(file));
    return true;
  }
  CProjectNode* node = FindNodeOfItem(source, item);
  // Without the ancestor test, a folder moved into its own subtree would be cut off from the root
  // and own itself in a circle.
  if (!node || IsSelfOrAncestor(node, destination)) return false;
  std::unique_ptr<CProjectNode> taken = TakeChild(source, node);
  taken->parent = destination;
  destination->children.push_back(std::move(taken));
  // The folder's own path comes first, because RewritePathsBelow derives everything deeper from
  // it.
  node->item.SetFilePath(destination->ContentPath());
  RewritePathsBelow(node);
  ReinsertTreeItems(node, destination);
  if (source->children.empty()) SetHasChildren(source->treeItem, false);
  SetHasChildren(destination->treeItem, true);
  return true;
}

// Sums files only, in whatever unit their sizes hold: tracks of 1500 and 61234 milliseconds in an
// audio project give 62734. A null node gives 0.
uint64_t CProjectTree::GetFolderSize(const CProjectNode* node) {
  uint64_t total = 0;
  std::vector<const CProjectNode*> stack;
  if (node) stack.push_back(node);
  while (!stack.empty()) {
    const CProjectNode* n = stack.back();
    stack.pop_back();
    for (const auto& file : n->files) total += file->size;
    for (const auto& child : n->children) stack.push_back(child.get());
  }
  return total;
}

// Gives 0 for an item that is not a direct child folder, the same as for an empty folder.
uint64_t CProjectTree::GetItemFolderSize(CProjectNode* node, const CProjectItem* folderItem) const {
  CProjectNode* folder = FindNodeOfItem(node, folderItem);
  return folder ? GetFolderSize(folder) : 0;
}

// Appends pointers into the items' own strings, for direct files only; they hold only while the
// items live and their fullPath is unchanged.
void CProjectTree::GetTrackPaths(CProjectNode* node, std::vector<const wchar_t*>* paths) {
  for (const auto& file : node->files) paths->push_back(file->fullPath.c_str());
}

void CProjectTree::GetTrackItems(CProjectNode* node, std::vector<CProjectItem*>* items) {
  for (const auto& file : node->files) items->push_back(file.get());
}

// One track without a title or artist is enough for false; a folder without files gives true.
bool CProjectTree::HasCompleteTrackText(CProjectNode* node) {
  for (const auto& file : node->files) {
    CProjectTrackData* track = file->GetTrackData();
    if (track->title.empty() || track->artist.empty()) return false;
  }
  return true;
}

namespace {

wlfilesystem::FileSetEntry EntryOf(CProjectItem* item, size_t cut, bool folder) {
  std::wstring internal = item->GetFilePath();
  std::wstring head = internal.substr(0, std::min(cut, internal.size()));
  // Starts at head.size(), not `cut`, so a path shorter than `cut` gives an empty tail instead of
  // an out-of-range substr. With a cut of 12, "/261212_0905/" leaves "/", and data.bin becomes
  // "/data.bin".
  std::wstring tail = internal.substr(head.size());
  burnproject::ForceSlashes(&tail);
  item->SetFilePath(head + tail);
  burnproject::ForceSlashes(&item->fullPath);
  wlfilesystem::FileSetEntry entry;
  entry.flags = folder ? wlfilesystem::FileSetEntry::kFolder : 0;
  if (item->IsImported()) {
    entry.flags |= wlfilesystem::FileSetEntry::kImported;
    entry.importedData = item->GetImportData();
  }
  entry.size = folder ? 0 : item->size;
  entry.internalPath = tail + item->GetFileName();
  entry.externalPath = item->fullPath;
  return entry;
}

}  // namespace

// Entries come from the contents of each visited folder, so a `start` that holds something gets
// none itself and its contents form the top level. The order of the walk does not matter, as the
// set sorts by its comparator.
void CProjectTree::BuildFileSet(wlfilesystem::FileSet* set, CProjectNode* start, size_t cut) {
  std::vector<CProjectNode*> stack;
  if (start) stack.push_back(start);
  while (!stack.empty()) {
    CProjectNode* node = stack.back();
    stack.pop_back();
    for (const auto& child : node->children) {
      stack.push_back(child.get());
      set->insert(EntryOf(&child->item, cut, true));
    }
    for (const auto& file : node->files) set->insert(EntryOf(file.get(), cut, false));
    if (node->children.empty() && node->files.empty()) {
      wlfilesystem::FileSetEntry entry = EntryOf(&node->item, cut, true);
      std::wstring folder = g_tempFiles.GetTempFolder();
      burnproject::ForceSlashes(&folder);
      entry.externalPath = folder;
      set->insert(entry);
    }
  }
}
