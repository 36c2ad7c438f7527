/*
 * Maps sort and filter command ids to changes in the application settings, and reads or sets the
 * order of a list. The two setting functions touch no list, so bringing a shown list into line is
 * left to the caller. The custom order takes another path: it leaves the settings alone and is
 * saved as the item names of one folder, in their present sequence. List contents and order fields
 * are accessed under the list's lock.
 */
#include "ui/viewer/frame_sort_filter.h"

#include <string>
#include <vector>

#include "app/application.h"
#include "app/items/item_list.h"
#include "seams/seams.h"
#include "ui/viewer/frame_editing.h"

int ApplySortCommandSetting(UINT id) {
  AppSettings& s = theApp.Settings();
  switch (id) {
    case 266:
    case 267:
    case 268:
    case 269:
      // 266 to 269 store 1 to 4: 268 gives 268 - 265 = 3.
      s.sortBy = int32_t(id - 265);
      return s.sortBy;
    case 270:  // the custom order is never stored as "SortBy"
      return kSortByCustomOrder;
    case 271:
      s.sortOrder = 1;
      return s.sortBy;
    case 272:
      s.sortOrder = 2;
      return s.sortBy;
    default:
      return 0;
  }
}

bool ApplyFilterCommandSetting(UINT id) {
  if (id < kFilterCommandFirst || id > kFilterCommandLast) return false;
  uint32_t& style = theApp.Settings().style;
  if (id == kFilterCommandFirst) {
    // Only adds the six kinds; other bits of the style stay as they are.
    style |= kShowPictures | kShowVideos | kShowAudio | kShowDocuments | kShowFolders | kShowOtherFiles;
  } else {
    style ^= 1u << (id - kFilterCommandFirst);  // 274 toggles 0x02, ..., 279 toggles 0x40
  }
  return true;
}

bool MaySortOrFilter(CItems* list, HWND owner) {
  if (!list) return false;
  if (list->GetKind() == kSearchItems && theApp.IsSearchRunning()) {
    qm::seams::ShowMessageBox(owner, theApp.GetLocalizedText(L"ID_STRING8").c_str(), MessageCaption().c_str(),
                              MB_OK | MB_ICONINFORMATION);
    return false;
  }
  return true;
}

void SaveListCustomOrder(CItems* list) {
  if (!list || list->GetKind() != kFolderItems) return;
  auto* folder = static_cast<CFolderItemsData*>(list);
  std::vector<std::wstring> names;
  std::wstring path;
  {
    // The lock covers path and names together, so both describe the same state of the list; it is
    // released before the saving.
    ItemsLock hold(list);
    path = folder->folderPath;
    for (int i = 0, n = list->GetCount(); i < n; i++) {
      wchar_t name[MAX_PATH] = {};
      list->GetItemName(i, name, MAX_PATH);
      names.push_back(name);
    }
  }
  if (!path.empty()) theApp.SaveCustomOrder(path.c_str(), names);
}

void SetListOrder(CItems* list, int order, int direction) {
  ItemsLock hold(list);
  list->sortBy = order;
  list->sortOrder = direction;
}
