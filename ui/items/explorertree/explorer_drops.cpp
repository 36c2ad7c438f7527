// Files and tag items dropped or pasted onto tag folders, and folders
// dropped or pasted where no node is (the collections); the collections
// another tree adds, shown in the browser's.
#include <windows.h>
#include <shlobj.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/application.h"
#include "app/catalog/collections.h"
#include "app/core/wait_cursor.h"
#include "app/items/item_list.h"
#include "app/tags/tag_catalog.h"
#include "ui/items/explorertree/explorer_tree.h"
#include "ui/items/foldertree/transfer_blocks.h"

namespace {

// A global block's bytes, read within its size.
class LockedBlock {
 public:
  explicit LockedBlock(HGLOBAL block) : block_(block) {
    // GlobalLock can fail and return null. The size then stays 0 and the destructor leaves the
    // lock count alone, so readers see an empty block.
    data_ = block ? static_cast<const uint8_t*>(GlobalLock(block)) : nullptr;
    // The size of the allocation, which may be larger than what was asked for: a limit for
    // reading, not the length of the content.
    size_ = data_ ? GlobalSize(block) : 0;
  }
  ~LockedBlock() {
    if (data_) GlobalUnlock(block_);
  }
  // A copy would unlock the same block a second time.
  LockedBlock(const LockedBlock&) = delete;
  LockedBlock& operator=(const LockedBlock&) = delete;
  const uint8_t* data() const { return data_; }
  size_t size() const { return size_; }

 private:
  HGLOBAL block_;
  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
};

// Windows returns the same id for the same name throughout a session, so it can be asked for on
// each use.
UINT TagClipboardFormat() { return RegisterClipboardFormatW(kTagClipboardFormat); }

}  // namespace

HWND CExplorerTreeViewCtrl::Create(HWND parent, ATL::_U_RECT rect, const wchar_t* name, DWORD style, DWORD exStyle,
                                   ATL::_U_MENUorID id, void* param) {
  HWND window = CFoldersTreeViewCtrl::Create(parent, rect, name, style, exStyle, id, param);
  // The pop-up is made only once the tree's own window exists; a failed creation returns null
  // without one.
  if (window) CreateFolderPreview();
  return window;
}

bool CExplorerTreeViewCtrl::SubclassTree(HWND tree) {
  if (!CFoldersTreeViewCtrl::SubclassTree(tree)) return false;
  // A control that already exists gets no WM_CREATE, so OnCreate does not start the hover tracking
  // here. The first mouse move does it, by way of WM_ENDFOLDERPREVIEW.
  CreateFolderPreview();
  return true;
}

// Takes the drop itself when the target, held in m_contextNode, is the collections' place or a tag
// node, and leaves the others to the base. Such a drop counts as handled even if its data had no
// usable format.
bool CExplorerTreeViewCtrl::HandleDrop(FORMATETC* format, STGMEDIUM& medium, DWORD* effect) {
  HTREEITEM target = m_contextNode;
  if (!IsCollectionsParent(target) && !IsTagNode(target)) return CFoldersTreeViewCtrl::HandleDrop(format, medium, effect);
  // The base's handler is bypassed on this path, so its hover timer has to be stopped here.
  KillTimer(kFolderTreeHoverTimer);
  m_hoverArmed = false;
  DropIntoTagFolder(format, medium);
  ClearDropHighlight();
  return true;
}

LRESULT CExplorerTreeViewCtrl::OnPasteCommand(WORD, WORD, HWND, BOOL& handled) {
  // This also stores the selection in m_contextNode when that was empty; DropIntoTagFolder reads
  // its target from there, not from a parameter.
  HTREEITEM node = ContextOrSelected();
  if (node && !IsTagNode(node)) {
    handled = FALSE;
    return 0;
  }
  CComPtr<IDataObject> data;
  if (FAILED(OleGetClipboard(&data)) || !data) return 0;
  FORMATETC files = {CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  FORMATETC tags = {CLIPFORMAT(TagClipboardFormat()), nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  // Files win when the clipboard offers both files and tag items.
  FORMATETC* offered = data->QueryGetData(&files) == S_OK  ? &files
                       : data->QueryGetData(&tags) == S_OK ? &tags
                                                           : nullptr;
  STGMEDIUM medium = {};
  if (offered && SUCCEEDED(data->GetData(offered, &medium))) {
    DropIntoTagFolder(offered, medium);
    // GetData made this code the owner of the medium. It is freed only after DropIntoTagFolder has
    // read the block.
    ReleaseStgMedium(&medium);
  }
  return 0;
}

void CExplorerTreeViewCtrl::DropIntoTagFolder(FORMATETC* format, STGMEDIUM& medium) {
  // hGlobal is one member of a union, so tymed must be tested before it is looked at.
  if (!format || medium.tymed != TYMED_HGLOBAL || !medium.hGlobal) return;
  WaitCursor wait;
  HTREEITEM node = m_contextNode;
  if (IsCollectionsParent(node)) {
    // The collections' place takes file lists only; tag items dropped there are ignored.
    if (format->cfFormat == CF_HDROP) AddCollections(medium.hGlobal);
    return;
  }
  if (!IsTagNode(node)) return;
  CFolderTreeItemData* data = GetNodeData(node);
  auto* catalog = static_cast<CTagCatalog*>(data->third);
  const int32_t folderId = TagFolderId(data);
  CTagFolder folder;
  // The record is read to make sure that the folder still exists in the catalogue; its content is
  // not used further.
  if (!catalog || !catalog->GetFolder(folderId, &folder)) return;
  if (format->cfFormat == CF_HDROP) {
    std::vector<std::wstring> paths;
    if (!ReadDropFilesBlock(medium.hGlobal, &paths)) return;
    // A list opened here has to be given back with Release below, so a new early return after the
    // null test must release it too.
    CItems* list = theApp.OpenItems(kTagItems, ItemsKeyFromNumber(folderId), catalog);
    auto* tags = static_cast<CTagItemsData*>(list);
    if (!tags) return;
    {
      // The lock's block closes before Release, so the lock does not outlast this code's hold on
      // the list.
      ItemsLock hold(tags);
      // One catalogue write for the whole drop.
      tags->deferredWrites = true;
      for (const std::wstring& path : paths) {
        // With 5 ids before and 6 after, back() is the new item. If the count stays at 5, back()
        // would name an older item and the wrong id would be announced, so that path is skipped.
        const size_t before = tags->itemIds.size();
        // An item already listed (embedding catalogues) adds no id.
        if (tags->AddFile(path.c_str(), -1) < 0 || tags->itemIds.size() == before) continue;
        theApp.AddToTagItems(tags->itemIds.back(), -1, folderId, catalog);
      }
      // The list can stay in the cache after this call, so the flag must not be left on for its
      // next user.
      tags->deferredWrites = false;
      catalog->ApplyPendingChanges();
    }
    theApp.ItemsCache().Release(list);
    ClearDropHighlight();
    return;
  }
  if (format->cfFormat != TagClipboardFormat()) return;
  std::vector<CTagClipboardGroup> groups;
  {
    LockedBlock block(medium.hGlobal);
    // A block that could not be locked arrives here as null with size 0.
    groups = DecodeTagClipboard(block.data(), block.size());
  }
  // The ids are taken as ids of this catalogue: what it does not hold is skipped.
  for (const CTagClipboardGroup& group : groups) {
    CTagFolder source;
    // Items dropped on the folder they come from stay as they are.
    if (group.folderId == folderId || !catalog->GetFolder(group.folderId, &source)) continue;
    for (int32_t itemId : group.itemIds) {
      // The source was read before the moves, so an id that comes twice in a group passes this
      // test twice; the result of MoveItem then decides.
      if (std::find(source.itemIds.begin(), source.itemIds.end(), itemId) == source.itemIds.end()) continue;
      if (!catalog->MoveItem(group.folderId, itemId, folderId, -1, true)) continue;
      // The open lists are told only after the catalogue has made the move: the target gains the
      // item, then the source loses it.
      theApp.AddToTagItems(itemId, -1, folderId, catalog);
      theApp.RemoveFromTagItems(itemId, -1, group.folderId, catalog);
    }
  }
  catalog->ApplyPendingChanges();
}

void CExplorerTreeViewCtrl::ShowMirroredCollections(bool on) {
  // Remembered so that OnDestroy knows whether this tree has to withdraw its callback.
  m_mirrorTarget = on;
  if (!on) {
    SetCollectionMirror(nullptr, nullptr);
    return;
  }
  SetCollectionMirror(
      [](const wchar_t* folder, void* tree) {
        // The callback captures nothing, so the tree comes back as the plain pointer registered
        // below. That pointer has to be withdrawn before the tree goes away.
        auto* self = static_cast<CExplorerTreeViewCtrl*>(tree);
        if (self->m_hWnd) self->SelectFolderPath(folder, false);
      },
      this);
}

void CExplorerTreeViewCtrl::AddCollections(HGLOBAL block) {
  std::vector<std::wstring> paths;
  if (!ReadDropFilesBlock(block, &paths)) return;
  for (const std::wstring& path : paths) {
    // A path that AddCollection turns down gets no node. The selection stays where it is, however
    // many folders are dropped.
    if (theApp.AddCollection(path.c_str(), mirrorCollections)) SelectFolderPath(path.c_str(), false);
    // The collections' place is sorted by text.
    TreeView_SortChildren(m_hWnd, m_collectionsParent ? m_collectionsParent : TVI_ROOT, FALSE);
  }
}
