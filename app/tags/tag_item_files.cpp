// Embedded tag files are written only below %TEMP%\Quillmarten Tags: the
// stored name comes from the catalogue file, which is outside input.
#include "app/tags/tag_item_files.h"

#include <windows.h>
#include <shlwapi.h>

#include <algorithm>
#include <string>

#include "app/items/item_list.h"
#include "app/tags/tag_catalog.h"

namespace {

bool TagFilesFolder(std::wstring* folder) {
  wchar_t temp[MAX_PATH];
  DWORD n = GetTempPathW(MAX_PATH, temp);
  if (n == 0 || n >= MAX_PATH) return false;
  *folder = std::wstring(temp) + L"Quillmarten Tags";
  return CreateDirectoryW(folder->c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS;
}

}  // namespace

bool ExtractTagListItem(CTagItemsData* list, int index, wchar_t* out, int capacity) {
  if (!list || !list->catalog || !list->catalog->EmbedsFiles() || index < 0 || capacity <= 0) return false;
  if (size_t(index) >= list->texts.size() || size_t(index) >= list->itemIds.size()) return false;
  std::wstring& text = list->texts[size_t(index)];
  if (text.empty() || text[0] != L'|') return false;
  std::wstring folder, path;
  if (!TagFilesFolder(&folder) || !list->catalog->ExtractItem(list->itemIds[size_t(index)], folder.c_str(), &path))
    return false;
  if (path.size() >= size_t(capacity)) {
    DeleteFileW(path.c_str());
    return false;
  }
  text = path;  // the list deletes this copy when it lets go of the item
  lstrcpynW(out, path.c_str(), capacity);
  return true;
}

bool RenameTagListItem(CTagItemsData* list, int index, const wchar_t* path) {
  if (!list || !path || !*path) return false;
  int32_t itemId = 0;
  CTagCatalog* catalog = nullptr;
  {
    ItemsLock hold(list);
    if (index < 0 || size_t(index) >= list->itemIds.size()) return false;
    itemId = list->itemIds[size_t(index)];
    catalog = list->catalog;
  }
  std::wstring stored;
  if (!catalog || !catalog->GetItemName(itemId, &stored)) return false;
  const wchar_t* now = catalog->EmbedsFiles() ? PathFindFileNameW(path) : path;
  if (lstrcmpiW(stored.c_str(), now) == 0) return false;
  return catalog->PutItem(itemId, path);
}

int AddTagListEntry(CTagItemsData* list, CTagCatalog* catalog, int32_t itemId, int32_t index) {
  auto found = std::find(list->itemIds.begin(), list->itemIds.end(), itemId);
  if (found != list->itemIds.end()) return int(found - list->itemIds.begin());
  std::wstring text;
  if (!catalog || !catalog->GetItem(itemId, &text)) return -1;
  // Id and text stay at one position, so the parallel arrays never part.
  size_t at = list->texts.size();
  if (catalog->EmbedsFiles()) {
    // The catalogue gives its "| name" form already; only a plain path is cut down.
    if (text.empty() || text[0] != L'|') text = L"| " + std::wstring(PathFindFileNameW(text.c_str()));
    if (index >= 0 && size_t(index) < at) at = size_t(index);
  }
  list->texts.insert(list->texts.begin() + ptrdiff_t(at), text);
  list->itemIds.insert(list->itemIds.begin() + ptrdiff_t(at), itemId);
  return int(at);
}
