// The item-list base, the folder data's entry arrays and the registered
// factory.
#include "app/items/item_list.h"

#include <atomic>

#include "app/items/shell_paths.h"

namespace {
// Null until RegisterItemsFactory runs; atomic so that one thread can register while another reads
// it.
std::atomic<CreateItemsFn> g_itemsFactory{nullptr};
}  // namespace

CItems::CItems(int32_t kind) : m_kind(kind) { InitializeCriticalSection(&m_lock); }

CItems::~CItems() { DeleteCriticalSection(&m_lock); }

// The decrement's result is kept in a local because no member may be read once `delete this` has
// run.
LONG CItems::Release() {
  LONG left = --m_refCount;
  if (left == 0) delete this;
  return left;
}

CFolderItemsData::~CFolderItemsData() {
  ClearEntries();
  FreeIdList(folderIdList);
}

void CFolderItemsData::AppendEntry(const wchar_t* name, LPITEMIDLIST idList, int64_t size, FILETIME time,
                                   bool isFolder) {
  names.emplace_back(name);
  idLists.push_back(idList);
  sizes.push_back(size);
  times.push_back(time);
  folderFlags.push_back(isFolder ? 1 : 0);
}

// Builds each array afresh and swaps it in: order[k] is the old index of the entry that lands at
// k, so c, a, b with {1, 2, 0} becomes a, b, c. Id lists change place as bare pointers; an index
// left out would leak its id list, and one given twice would have it freed twice.
void CFolderItemsData::Reorder(const std::vector<int>& order) {
  std::vector<std::wstring> n;
  std::vector<LPITEMIDLIST> ids;
  std::vector<int64_t> s;
  std::vector<FILETIME> t;
  std::vector<uint8_t> f;
  n.reserve(order.size());
  ids.reserve(order.size());
  s.reserve(order.size());
  t.reserve(order.size());
  f.reserve(order.size());
  for (int i : order) {
    n.push_back(std::move(names[size_t(i)]));
    ids.push_back(idLists[size_t(i)]);
    s.push_back(sizes[size_t(i)]);
    t.push_back(times[size_t(i)]);
    f.push_back(folderFlags[size_t(i)]);
  }
  names.swap(n);
  idLists.swap(ids);
  sizes.swap(s);
  times.swap(t);
  folderFlags.swap(f);
}

void CFolderItemsData::ClearEntries() {
  for (LPITEMIDLIST id : idLists) FreeIdList(id);
  names.clear();
  idLists.clear();
  sizes.clear();
  times.clear();
  folderFlags.clear();
}

void RegisterItemsFactory(CreateItemsFn factory) { g_itemsFactory = factory; }

CItems* CreateRegisteredItems(int32_t kind, const void* key, CTagCatalog* catalog) {
  // Read once, so the null test and the call use the same pointer.
  CreateItemsFn factory = g_itemsFactory;
  return factory ? factory(kind, key, catalog) : nullptr;
}
