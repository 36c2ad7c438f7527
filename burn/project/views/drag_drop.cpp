/*
 * Carries project items and shell files through OLE drags. A drag from the list or tree puts item
 * pointers into a data object, which writes them into a global memory block on request; the target
 * under the mouse reads the block back, checks each pointer against the live project tree and then
 * moves or reorders. DragEnter settles the kind of data once, and the later DragOver and Drop
 * calls rely on it. The base target handles the OLE side and leaves positions, highlights and the
 * choice of folder to the list and tree targets.
 */
#include "views/drag_drop.h"

#include <shellapi.h>

#include <algorithm>
#include <cstring>

#include "model/project_adder.h"
#include "model/project_controller.h"
#include "model/project_tree.h"

namespace {

// Four 64-bit fields make the header 32 bytes whatever the pointer size, so only the part behind
// it varies with the build.
struct BlockHeader {
  uint64_t magic;
  uint64_t processId;
  uint64_t generation;
  uint64_t count;
};
constexpr size_t kHeaderBytes = sizeof(BlockHeader);
constexpr size_t kPointer = sizeof(void*);

FORMATETC FormatOf(CLIPFORMAT format) { return FORMATETC{format, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL}; }

// QueryGetData only asks about the format and makes no block, so this is cheap enough for a check
// on entering or dropping.
bool Offers(IDataObject* data, CLIPFORMAT format) {
  FORMATETC f = FormatOf(format);
  return data && data->QueryGetData(&f) == S_OK;
}

// An entry of `folder`: one of its sub-folders' items or one of its files.
bool IsEntryOf(const CProjectNode* folder, const CProjectItem* item) {
  // Only addresses are compared and `item` is never dereferenced, so a pointer to an item that is
  // already gone simply fails to match.
  for (const auto& child : folder->children)
    if (&child->item == item) return true;
  for (const auto& file : folder->files)
    if (file.get() == item) return true;
  return false;
}

}  // namespace

// Windows gives the same number for this name to every program in the session. Another running
// instance therefore offers the same format, which is why a block also carries a process id.
CLIPFORMAT ProjectClipboardFormat() {
  static const CLIPFORMAT format = CLIPFORMAT(RegisterClipboardFormatW(L"VQPROJECT"));
  return format;
}

// The caller owns the returned block; null means the memory could not be had. With 8-byte pointers
// and two items it takes 32 + 16 + 16 = 64 bytes.
HGLOBAL MakeProjectBlock(CProjectNode* source, const std::vector<CProjectItem*>& items) {
  const size_t bytes = kHeaderBytes + 2 * kPointer + items.size() * kPointer;
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_SHARE | GMEM_ZEROINIT, bytes);
  if (!block) return nullptr;
  auto* base = static_cast<uint8_t*>(GlobalLock(block));
  BlockHeader header{kBlockMagic, GetCurrentProcessId(), g_projectTree.Generation(), items.size()};
  memcpy(base, &header, sizeof header);
  memcpy(base + kHeaderBytes, &source, kPointer);
  // This address holds only while the block is locked here. ReadProjectBlock ignores the stored
  // copy and finds the array from its own base.
  uint8_t* array = base + kHeaderBytes + 2 * kPointer;
  memcpy(base + kHeaderBytes + kPointer, &array, kPointer);
  if (!items.empty()) memcpy(array, items.data(), items.size() * kPointer);
  GlobalUnlock(block);
  return block;
}

// Copies everything out while the block is locked and checks the pointers afterwards, so `source`
// and `items` are written only once the whole block has passed.
bool ReadProjectBlock(HGLOBAL block, CProjectNode** source, std::vector<CProjectItem*>* items) {
  const size_t bytes = block ? GlobalSize(block) : 0;
  if (bytes < kHeaderBytes + 2 * kPointer) return false;
  auto* base = static_cast<const uint8_t*>(GlobalLock(block));
  if (!base) return false;
  BlockHeader header;
  memcpy(&header, base, sizeof header);
  // The count is checked by dividing the room that is left, as multiplying a huge count could
  // overflow. For 64 bytes and 8-byte pointers, (64 - 32 - 16) / 8 allows 2 items. GlobalSize may
  // exceed the size asked for, hence "at most" rather than "equal".
  bool ours = header.magic == kBlockMagic && header.processId == GetCurrentProcessId() &&
              header.generation == g_projectTree.Generation() &&
              header.count <= (bytes - kHeaderBytes - 2 * kPointer) / kPointer;
  CProjectNode* folder = nullptr;
  std::vector<CProjectItem*> list;
  if (ours) {
    memcpy(&folder, base + kHeaderBytes, kPointer);
    list.resize(size_t(header.count));
    if (!list.empty()) memcpy(list.data(), base + kHeaderBytes + 2 * kPointer, list.size() * kPointer);
  }
  GlobalUnlock(block);
  // The references must still lead into the project: the folder one of its
  // folders, each item one of that folder's entries.
  if (!ours || !folder || !g_projectTree.Contains(folder)) return false;
  // One item that is no longer in the folder rejects the whole block, not just that item.
  for (CProjectItem* item : list)
    if (!IsEntryOf(folder, item)) return false;
  *source = folder;
  *items = std::move(list);
  return true;
}

// ---- the data object ----

CProjectDataObject::CProjectDataObject() : offered_(FormatOf(ProjectClipboardFormat())) { offered_.lindex = 0; }

STDMETHODIMP CProjectDataObject::QueryInterface(REFIID iid, void** out) {
  if (iid == IID_IDataObject || iid == IID_IUnknown) {
    *out = static_cast<IDataObject*>(this);
    AddRef();
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CProjectDataObject::Release() {
  // The count starts at 1 for the creator. The new value is kept in a local because the member is
  // gone after the delete.
  ULONG left = --references_;
  if (left == 0) delete this;
  return left;
}

// `lindex` is deliberately left out of the comparison: offered_ holds 0 while FormatOf asks with
// -1, and both must match. `tymed` is a bit set, so a request that allows other media besides
// global memory is accepted too.
bool CProjectDataObject::Matches(const FORMATETC* format) const {
  return format && format->cfFormat == offered_.cfFormat && format->dwAspect == offered_.dwAspect &&
         (format->tymed & TYMED_HGLOBAL);
}

STDMETHODIMP CProjectDataObject::GetData(FORMATETC* format, STGMEDIUM* medium) {
  if (!Matches(format) || !medium) return DV_E_FORMATETC;
  // Each call builds a new block, so a receiver can free its copy without touching another one.
  HGLOBAL block = MakeProjectBlock(source_, items_);
  if (!block) return E_OUTOFMEMORY;
  medium->tymed = TYMED_HGLOBAL;
  medium->hGlobal = block;
  // With no release object, ReleaseStgMedium on the receiver's side frees the block itself.
  medium->pUnkForRelease = nullptr;
  return S_OK;
}

STDMETHODIMP CProjectDataObject::QueryGetData(FORMATETC* format) { return Matches(format) ? S_OK : DV_E_FORMATETC; }

STDMETHODIMP CProjectDataObject::GetCanonicalFormatEtc(FORMATETC*, FORMATETC* out) {
  // The OLE rules want `ptd` cleared even when the call is not implemented.
  if (out) out->ptd = nullptr;
  return E_NOTIMPL;
}

STDMETHODIMP CProjectDataObject::EnumFormatEtc(DWORD direction, IEnumFORMATETC** out) {
  if (direction != DATADIR_GET) return E_NOTIMPL;
  return CreateEnumFormatEtc(1, &offered_, out);
}

// ---- the format enumerator ----

namespace {

// Walks over its own copy of the formats, so it can outlive the data object that handed it out.
// Clones get a copy and a position of their own.
class CEnumFmtEtc : public IEnumFORMATETC {
 public:
  CEnumFmtEtc(const FORMATETC* formats, UINT count) : formats_(formats, formats + count) {}
  STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
    if (iid == IID_IEnumFORMATETC || iid == IID_IUnknown) {
      *out = static_cast<IEnumFORMATETC*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++references_; }
  STDMETHODIMP_(ULONG) Release() override {
    ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }
  STDMETHODIMP Next(ULONG count, FORMATETC* out, ULONG* fetched) override {
    if (count == 0 || !out) return E_INVALIDARG;
    // Gives what is left when fewer formats remain than were asked for: with one format, Next(3)
    // copies 1, reports 1 and returns S_FALSE.
    ULONG copied = 0;
    while (copied < count && position_ < formats_.size()) out[copied++] = formats_[position_++];
    if (fetched) *fetched = copied;
    return copied == count ? S_OK : S_FALSE;
  }
  STDMETHODIMP Skip(ULONG n) override {
    // The position may pass the end; Next then copies nothing, and Reset brings it back to the
    // start.
    position_ += n;
    return position_ > formats_.size() ? S_FALSE : S_OK;
  }
  STDMETHODIMP Reset() override {
    position_ = 0;
    return S_OK;
  }
  STDMETHODIMP Clone(IEnumFORMATETC** out) override {
    HRESULT result = CreateEnumFormatEtc(UINT(formats_.size()), formats_.data(), out);
    // The cast holds because CreateEnumFormatEtc creates nothing but this class.
    if (result == S_OK) static_cast<CEnumFmtEtc*>(*out)->position_ = position_;
    return result;
  }

 private:
  virtual ~CEnumFmtEtc() = default;
  std::atomic<ULONG> references_{1};
  std::vector<FORMATETC> formats_;
  size_t position_ = 0;
};

}  // namespace

HRESULT CreateEnumFormatEtc(UINT count, const FORMATETC* formats, IEnumFORMATETC** out) {
  if (count == 0 || !formats || !out) return E_INVALIDARG;
  *out = new (std::nothrow) CEnumFmtEtc(formats, count);
  return *out ? S_OK : E_OUTOFMEMORY;
}

// ---- the drop source ----

STDMETHODIMP CProjectDropSource::QueryInterface(REFIID iid, void** out) {
  if (iid == IID_IDropSource || iid == IID_IUnknown) {
    *out = static_cast<IDropSource*>(this);
    AddRef();
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CProjectDropSource::Release() {
  ULONG left = --references_;
  if (left == 0) delete this;
  return left;
}

// Escape is tested first, so it cancels even when the left button is released at the same moment.
STDMETHODIMP CProjectDropSource::QueryContinueDrag(BOOL escape, DWORD keys) {
  if (escape) return DRAGDROP_S_CANCEL;
  if (!(keys & MK_LBUTTON)) return DRAGDROP_S_DROP;
  return S_OK;
}

// ---- the drop targets ----

STDMETHODIMP CProjectDropTargetBase::QueryInterface(REFIID iid, void** out) {
  if (iid == IID_IDropTarget || iid == IID_IUnknown) {
    *out = static_cast<IDropTarget*>(this);
    AddRef();
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CProjectDropTargetBase::Release() {
  ULONG left = --references_;
  if (left == 0) delete this;
  return left;
}

// Files win when the data offers both formats. The effect stays "none" here, since the position is
// first judged in DragOver.
STDMETHODIMP CProjectDropTargetBase::DragEnter(IDataObject* data, DWORD, POINTL, DWORD* effect) {
  kind_ = Offers(data, CF_HDROP) ? kFiles : Offers(data, format_) ? kItems : kNothing;
  if (effect) *effect = DROPEFFECT_NONE;
  return S_OK;
}

STDMETHODIMP CProjectDropTargetBase::DragOver(DWORD, POINTL at, DWORD* effect) {
  DWORD result = DROPEFFECT_NONE;
  // The effect follows the kind of data: shell files are copied into the project, project items
  // change their place.
  if (kind_ != kNothing && DragOverAt(at.x, at.y)) result = kind_ == kFiles ? DROPEFFECT_COPY : DROPEFFECT_MOVE;
  if (effect) *effect = result;
  return S_OK;
}

STDMETHODIMP CProjectDropTargetBase::DragLeave() {
  LeaveTarget();
  return S_OK;
}

STDMETHODIMP CProjectDropTargetBase::Drop(IDataObject* data, DWORD, POINTL at, DWORD* effect) {
  DWORD result = DROPEFFECT_NONE;
  if (kind_ != kNothing && DropAt(at.x, at.y, data)) result = kind_ == kFiles ? DROPEFFECT_COPY : DROPEFFECT_MOVE;
  if (effect) *effect = result;
  return S_OK;
}

bool CProjectDropTargetBase::AddDroppedFiles(IDataObject* data, CProjectNode* target) {
  FORMATETC f = FormatOf(CF_HDROP);
  STGMEDIUM medium{};
  if (data->GetData(&f, &medium) != S_OK) return false;
  if (auto drop = static_cast<HDROP>(GlobalLock(medium.hGlobal))) {
    CProjectAdder adder;
    // The index 0xFFFFFFFF asks for the number of paths instead of a path.
    const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
    for (UINT i = 0; i < count; ++i) {
      wchar_t path[MAX_PATH];
      if (!DragQueryFileW(drop, i, path, MAX_PATH)) continue;
      adder.AddPath(path, target);
    }
    GlobalUnlock(medium.hGlobal);
  }
  // GetData handed the medium over, so it is released here even when the lock failed.
  ReleaseStgMedium(&medium);
  return true;
}

bool CProjectDropTargetBase::MoveDroppedItems(IDataObject* data, CProjectNode* target) {
  FORMATETC f = FormatOf(format_);
  STGMEDIUM medium{};
  if (data->QueryGetData(&f) != S_OK || data->GetData(&f, &medium) != S_OK) return false;
  CProjectNode* source = nullptr;
  std::vector<CProjectItem*> items;
  const bool ours = medium.tymed == TYMED_HGLOBAL && ReadProjectBlock(medium.hGlobal, &source, &items);
  // The pointers are already copied into `items`, so the block can go before the moves begin.
  ReleaseStgMedium(&medium);
  if (!ours) return false;
  CProjectAdder adder;
  for (CProjectItem* item : items) {
    // An earlier move of this drop may have replaced or moved it.
    if (!g_projectTree.Contains(source)) break;
    // The item is looked up by address among the folder's present entries, without touching it,
    // because a previous move may have deleted it.
    bool stillThere = false;
    for (const auto& c : source->children) stillThere |= &c->item == item;
    for (const auto& fl : source->files) stillThere |= fl.get() == item;
    if (stillThere) adder.MoveItem(source, item, target);
  }
  return true;
}

// ---- the list view's target ----

int CProjectListViewDropTarget::RowAt(int x, int y) const {
  LVHITTESTINFO hit{};
  hit.pt = {x, y};
  ScreenToClient(list_, &hit.pt);
  return int(SendMessageW(list_, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)));
}

// Each row carries its project item in lParam. Null stands for "no row", so callers can pass the
// result of RowAt unchecked.
CProjectItem* CProjectListViewDropTarget::ItemOfRow(int row) const {
  if (row < 0) return nullptr;
  LVITEMW l{};
  l.mask = LVIF_PARAM;
  l.iItem = row;
  if (!ListView_GetItem(list_, &l)) return nullptr;
  return reinterpret_cast<CProjectItem*>(l.lParam);
}

void CProjectListViewDropTarget::SetDropHighlight(int row) {
  // Index -1 addresses all rows, so the old highlight goes without its row being remembered.
  ListView_SetItemState(list_, -1, 0, LVIS_DROPHILITED);
  if (row >= 0) ListView_SetItemState(list_, row, LVIS_DROPHILITED, LVIS_DROPHILITED);
}

bool CProjectListViewDropTarget::DragOverAt(int x, int y) {
  const int row = RowAt(x, y);
  CProjectItem* item = ItemOfRow(row);
  // Only folder rows light up, but the list accepts the drop everywhere: a file row or empty space
  // still has a meaning in DropAt.
  SetDropHighlight(item && item->IsFolder() ? row : -1);
  return true;
}

void CProjectListViewDropTarget::LeaveTarget() { SetDropHighlight(-1); }

bool CProjectListViewDropTarget::DropAt(int x, int y, IDataObject* data) {
  const int row = RowAt(x, y);
  CProjectItem* item = ItemOfRow(row);
  CProjectNode* target = nullptr;
  if (item && item->IsFolder()) {
    SetDropHighlight(-1);
    // The row only knows its item; the folder node is looked up below the listed folder. `target`
    // stays null for file rows and empty space.
    target = g_projectTree.FindNodeOfItem(g_projectTree.GetCurrentNode(), item);
  }
  if (Offers(data, CF_HDROP)) {
    AddDroppedFiles(data, target);
  } else if (target) {
    MoveDroppedItems(data, target);
  } else if (Offers(data, format_)) {
    // Only rows of this project's own drags are reordered.
    CProjectNode* source = nullptr;
    std::vector<CProjectItem*> items;
    FORMATETC f = FormatOf(format_);
    STGMEDIUM medium{};
    if (data->GetData(&f, &medium) == S_OK) {
      const bool ours = medium.tymed == TYMED_HGLOBAL && ReadProjectBlock(medium.hGlobal, &source, &items);
      ReleaseStgMedium(&medium);
      if (ours) Reorder(row);
    }
  }
  return true;
}

// Moves the list's selected file rows in front of row `k`, in the folder's file vector and in the
// list view alike, so both keep the same order. The rows come from the selection, not from the
// dragged block.
void CProjectListViewDropTarget::Reorder(int k) {
  CProjectNode* folder = g_projectTree.GetCurrentNode();
  CProjectItem* target = ItemOfRow(k);
  if (!folder || !target || target->IsFolder()) return;
  auto& files = folder->files;
  auto find = [&](const CProjectItem* item) {
    return std::find_if(files.begin(), files.end(), [&](const auto& f) { return f.get() == item; });
  };
  // The target must be a file of this folder, since each insertion below looks up its place by it.
  if (find(target) == files.end()) return;
  for (;;) {
    // The search starts from the top each time. It advances because every handled row loses its
    // selection, and it ends at the target if that is selected itself.
    int l = ListView_GetNextItem(list_, -1, LVNI_SELECTED);
    if (l < 0) break;
    CProjectItem* moved = ItemOfRow(l);
    if (moved == target) break;
    auto at = find(moved);
    if (at == files.end()) {
      // A folder row: it is no file of the folder; it only loses its
      // selection so that the walk goes on.
      ListView_SetItemState(list_, l, 0, LVIS_SELECTED);
      continue;
    }
    std::unique_ptr<CProjectItem> taken = std::move(*at);
    files.erase(at);
    // The target is looked up again because erasing shifts the vector and invalidates earlier
    // iterators. Meanwhile `taken` keeps the item alive.
    files.insert(find(target), std::move(taken));
    // The row moves just before the target row, without its selection.
    LVITEMW copy{};
    copy.mask = LVIF_PARAM | LVIF_IMAGE | LVIF_STATE | LVIF_TEXT;
    copy.stateMask = ~0u;
    copy.iItem = l;
    ListView_GetItem(list_, &copy);
    copy.iItem = k;
    // A copy that stayed selected would be found again by the next search.
    copy.state &= ~LVIS_SELECTED;
    // Text and image are asked from the parent again when drawn, so the copy needs no strings of
    // its own.
    copy.pszText = LPSTR_TEXTCALLBACKW;
    copy.iImage = I_IMAGECALLBACK;
    int made = int(SendMessageW(list_, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&copy)));
    // Dragging row 3 to row 1: the copy lands at 1, the target moves to k = 2 and the old row to l
    // = 4, which is deleted. Dragging row 0 to row 2: the copy lands at 2, neither index changes,
    // and deleting row 0 brings the target back to 2.
    if (k < l) ++k;
    if (made <= l) ++l;
    // Inserting at k pushed the target down and deleting l (above it) brings
    // it back: k names the target again.
    ListView_DeleteItem(list_, l);
  }
}

// ---- the tree view's target ----

HTREEITEM CProjectTreeViewDropTarget::EntryAt(int x, int y) const {
  TVHITTESTINFO hit{};
  hit.pt = {x, y};
  ScreenToClient(tree_, &hit.pt);
  HTREEITEM entry = TreeView_HitTest(tree_, &hit);
  // The hit test also names an entry for the indent and the space right of the label; only its
  // icon, label or state image counts here.
  return entry && (hit.flags & TVHT_ONITEM) ? entry : nullptr;
}

bool CProjectTreeViewDropTarget::DragOverAt(int x, int y) {
  HTREEITEM entry = EntryAt(x, y);
  TreeView_SelectDropTarget(tree_, entry);
  return entry != nullptr;
}

void CProjectTreeViewDropTarget::LeaveTarget() { TreeView_SelectDropTarget(tree_, nullptr); }

bool CProjectTreeViewDropTarget::DropAt(int x, int y, IDataObject* data) {
  HTREEITEM entry = EntryAt(x, y);
  if (!entry) return false;
  TreeView_SelectDropTarget(tree_, nullptr);
  TVITEMW t{};
  t.mask = TVIF_PARAM;
  t.hItem = entry;
  TreeView_GetItem(tree_, &t);
  auto* target = reinterpret_cast<CProjectNode*>(t.lParam);
  // The pointer from the tree entry is used only after the project confirms that it still has this
  // folder.
  if (!g_projectTree.Contains(target)) return false;
  if (Offers(data, CF_HDROP))
    AddDroppedFiles(data, target);
  else
    MoveDroppedItems(data, target);
  return true;
}

// ---- the drags ----

namespace {

HRESULT DefaultDragLoop(IDataObject* data, IDropSource* source, DWORD allowed, DWORD* effect) {
  return DoDragDrop(data, source, allowed, effect);
}

// Both objects start with one reference that belongs to this function and is given back after the
// loop. The returned effect is not used, as the drop target moves the items itself and leaves the
// source nothing to remove.
void RunDrag(CProjectNode* source, const std::vector<CProjectItem*>& items) {
  auto* object = new CProjectDataObject;
  auto* dropSource = new CProjectDropSource;
  for (CProjectItem* item : items) object->AddItem(item);
  object->SetSourceFolder(source);
  DWORD effect = DROPEFFECT_NONE;
  RunDragLoop(object, dropSource, DROPEFFECT_MOVE, &effect);
  dropSource->Release();
  object->Release();
}

}  // namespace

HRESULT (*RunDragLoop)(IDataObject*, IDropSource*, DWORD, DWORD*) = DefaultDragLoop;

void DragSelectedRows(HWND list) { RunDrag(g_projectTree.GetCurrentNode(), SelectedListItems(list)); }

void DragTreeFolder(HWND tree, HTREEITEM entry) {
  TVITEMW t{};
  t.mask = TVIF_PARAM;
  t.hItem = entry;
  if (!TreeView_GetItem(tree, &t)) return;
  auto* node = reinterpret_cast<CProjectNode*>(t.lParam);
  // The root has no parent folder to be dragged out of, and the block needs one as its source.
  if (!node || node->item.IsRoot() || !node->parent) return;
  RunDrag(node->parent, {&node->item});
}
