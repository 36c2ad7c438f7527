// Tag catalogue: moves, deferred changes applied in one pass per batch, the
// tag clipboard data, and extraction of embedded files.
#include <shlwapi.h>

#include <algorithm>
#include <cstring>
#include <deque>

#include "app/core/critical_section_lock.h"
#include "app/tags/tag_catalog.h"

namespace {

// Changes which folder lists an item, at once or in a batch, converts item groups to clipboard
// bytes and back, and writes embedded files to disk. Deferred moves join the attach and detach
// entries in m_pending, which m_lock guards, and ApplyPendingChanges replays them in order on
// folders held in memory. Immediate moves and replayed changes use the same two list helpers, so
// an index means the same in both. The clipboard functions and the name check use no catalogue
// state and take no lock. ExtractItem builds a path from a stored name only after that check.
void InsertAt(std::vector<int32_t>* ids, int32_t index, int32_t id) {
  size_t at = index < 0 || size_t(index) > ids->size() ? ids->size() : size_t(index);
  ids->insert(ids->begin() + ptrdiff_t(at), id);
}

bool EraseFirst(std::vector<int32_t>* ids, int32_t id) {
  auto it = std::find(ids->begin(), ids->end(), id);
  if (it == ids->end()) return false;
  ids->erase(it);
  return true;
}

}  // namespace

bool CTagCatalog::MoveItem(int32_t sourceFolderId, int32_t itemId, int32_t targetFolderId, int32_t index,
                           bool deferred) {
  CriticalSectionLock hold(&m_lock);
  if (deferred) {
    m_pending.push_back({kTagMove, sourceFolderId, targetFolderId, itemId, index});
    return true;
  }
  CTagFolder source, target;
  if (!GetFolder(sourceFolderId, &source)) return false;
  // One folder must be edited as one copy: with two copies of the same record, the second store
  // would overwrite the first. The index counts after the removal, so moving 10 to index 2 in 10,
  // 20, 30 gives 20, 30, 10.
  if (sourceFolderId == targetFolderId) {
    EraseFirst(&source.itemIds, itemId);
    InsertAt(&source.itemIds, index, itemId);
    return PutFolder(&source);
  }
  // Both folders are read before either is changed, so an unreadable target leaves the source as
  // stored.
  if (!GetFolder(targetFolderId, &target)) return false;
  EraseFirst(&source.itemIds, itemId);
  InsertAt(&target.itemIds, index, itemId);
  return PutFolder(&source) && PutFolder(&target);
}

// Each touched folder is read once, changed in memory by every pending change
// in order, and stored once, however many items the batch touched.
void CTagCatalog::ApplyPendingChanges() {
  CriticalSectionLock hold(&m_lock);
  if (m_pending.empty()) return;
  std::deque<CTagFolder> set;  // in the order the folders entered it; stable addresses
  std::vector<int32_t> unreadable;  // ids whose record could not be read
  auto find = [&](int32_t id) -> CTagFolder* {
    for (CTagFolder& folder : set) {
      if (folder.id == id) return &folder;
    }
    // A failed id is remembered, so many changes to one missing folder cost a single read attempt.
    if (std::find(unreadable.begin(), unreadable.end(), id) != unreadable.end()) return nullptr;
    CTagFolder folder;
    if (!GetFolder(id, &folder)) {
      unreadable.push_back(id);
      return nullptr;
    }
    set.push_back(folder);
    return &set.back();
  };
  // This pass loads every folder the batch names before the first change is made.
  for (const CTagPendingChange& change : m_pending) {
    find(change.folderId);
    if (change.operation == kTagMove) find(change.targetFolderId);
  }
  for (const CTagPendingChange& change : m_pending) {
    CTagFolder* folder = find(change.folderId);
    // A change whose own folder cannot be read is dropped, and for a move that includes the
    // insertion into the target.
    if (!folder) continue;
    if (change.operation == kTagAttach) {
      InsertAt(&folder->itemIds, change.index, change.itemId);
    } else if (change.operation == kTagDetach) {
      EraseFirst(&folder->itemIds, change.itemId);
    } else if (change.operation == kTagMove) {
      CTagFolder* target = find(change.targetFolderId);
      // Checked before the erase, so a move to an unreadable target leaves the item listed in its
      // source.
      if (!target) continue;
      // A move within one folder needs no special case here: find returns the same copy for both
      // ids, so the erase and the insert act on one list.
      EraseFirst(&folder->itemIds, change.itemId);
      InsertAt(&target->itemIds, change.index, change.itemId);
    }
  }
  for (CTagFolder& folder : set) PutFolder(&folder);
  m_pending.clear();
}

size_t CTagCatalog::PendingChangeCount() {
  CriticalSectionLock hold(&m_lock);
  return m_pending.size();
}

// --- clipboard data ---------------------------------------------------------------

std::vector<uint8_t> EncodeTagClipboard(const std::vector<CTagClipboardGroup>& groups) {
  std::vector<int32_t> values;
  for (const CTagClipboardGroup& group : groups) {
    values.push_back(group.folderId);
    values.insert(values.end(), group.itemIds.begin(), group.itemIds.end());
    values.push_back(-1);
  }
  // The group's own -1 and these two make three at the end: folder 2 with items 5 and 9 becomes 2,
  // 5, 9, -1, -1, -1, which is 24 bytes.
  values.push_back(-1);
  values.push_back(-1);
  std::vector<uint8_t> bytes(values.size() * 4);
  for (size_t i = 0; i < values.size(); i++) {
    uint32_t v = uint32_t(values[i]);
    // Shifting fixes the byte order whatever the machine's own: 258 is written as 2, 1, 0, 0.
    for (int b = 0; b < 4; b++) bytes[i * 4 + size_t(b)] = uint8_t(v >> (8 * b));
  }
  return bytes;
}

std::vector<CTagClipboardGroup> DecodeTagClipboard(const uint8_t* data, size_t size) {
  std::vector<CTagClipboardGroup> groups;
  // Null data counts as no values, and 1 to 3 odd bytes at the end are ignored: 26 bytes hold 6
  // values.
  size_t count = data ? size / 4 : 0, at = 0;
  auto next = [&]() -> int32_t {
    if (at >= count) return -1;  // data cut short reads as the end
    const uint8_t* p = data + 4 * at++;
    return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
  };
  for (;;) {
    int32_t folderId = next();
    if (folderId == -1) break;
    int32_t itemId = next();
    if (itemId == -1) break;
    CTagClipboardGroup group{folderId, {}};
    // Ends at the group's -1 or at the end of the data, so a group cut short keeps the items read
    // so far.
    for (; itemId != -1; itemId = next()) group.itemIds.push_back(itemId);
    groups.push_back(std::move(group));
  }
  return groups;
}

// --- extraction -----------------------------------------------------------------------

bool IsSafeTagItemName(const std::wstring& name) {
  if (name.empty() || name == L"." || name == L"..") return false;
  if (name.find_first_of(L"\\/:") != std::wstring::npos) return false;
  // Refuses two dots anywhere, so a name such as "a..b" is turned down as well.
  if (name.find(L"..") != std::wstring::npos) return false;
  for (wchar_t c : name) {
    if (c < 32) return false;
  }
  return true;
}

bool CTagCatalog::ExtractItem(int32_t itemId, const wchar_t* folder, std::wstring* outPath) {
  if (!folder || !*folder || !outPath) return false;
  std::wstring name;
  nDB::Stream bytes;
  {
    // The lock covers only the two reads; the file is written without it, so a slow disk does not
    // hold up other users of the catalogue.
    CriticalSectionLock hold(&m_lock);
    if (!m_embedsFiles || !GetItemName(itemId, &name) || !GetItemData(itemId, &bytes)) return false;
  }
  if (!IsSafeTagItemName(name)) return false;
  std::wstring base = folder;
  if (base.back() != L'\\') base += L'\\';
  // Points into name, at the dot or at the terminator when there is no extension, so name must not
  // change during the loop. "photo.jpg" is followed by "photo1.jpg", "README" by "README1".
  const wchar_t* extension = PathFindExtensionW(name.c_str());
  std::wstring stem(name.c_str(), size_t(extension - name.c_str()));
  for (int n = 0; n < 10000; n++) {
    std::wstring target = base + (n == 0 ? name : stem + std::to_wstring(n) + extension);
    // CREATE_NEW tests and creates in one step, so an existing file is never overwritten, even if
    // it appears between two attempts.
    HANDLE file = ::CreateFileW(target.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      if (GetLastError() == ERROR_FILE_EXISTS || GetLastError() == ERROR_ALREADY_EXISTS) continue;
      return false;
    }
    DWORD written = 0;
    bool ok = bytes.GetSize() == 0 || (WriteFile(file, bytes.GetData(), bytes.GetSize(), &written, nullptr) &&
                                       written == bytes.GetSize());
    // Closed before the delete below, which would fail while this unshared handle is open.
    CloseHandle(file);
    if (!ok) {
      DeleteFileW(target.c_str());
      return false;
    }
    *outPath = target;
    return true;
  }
  return false;
}
