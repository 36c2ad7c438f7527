// Where the item lists meet the rest of the application core: the drive
// watch of a newly opened folder, the custom order saved when a folder list
// sorted by it is given back, and the notices to the windows.
#include "app/application.h"
#include "app/catalog/folder_index.h"
#include "app/items/item_list.h"

void CApplication::WatchFolderOfList(CFolderItemsData* list) {
  if (!list->folderPath.empty()) AddDrive(list->folderPath.c_str(), nullptr);
}

void CApplication::SaveListCustomOrder(CFolderItemsData* list) {
  if (list->folderPath.empty()) return;
  nDB::Stream value;
  uint8_t zero[2] = {0, 0};
  value.Write(zero, 1);
  for (const std::wstring& name : list->names) value.Write(name.c_str(), uint32_t((name.size() + 1) * 2));
  value.Write(zero, 2);
  CriticalSectionLock hold(CatalogLock());
  nDB::Table* table = CatalogTable(kCatalogCustomOrder);
  if (!table) return;
  int32_t number = FolderIndex().FindFolder(list->folderPath.c_str());
  uint8_t keyBytes[5] = {2, uint8_t(number), uint8_t(number >> 8), uint8_t(number >> 16), uint8_t(number >> 24)};
  nDB::STREAM key = {keyBytes, 5, 5, 0};
  nDB::STREAM data = {const_cast<uint8_t*>(value.GetData()), value.GetSize(), value.GetSize(), 0};
  SetCatalogDirty(true);
  if (!table->Replace(&key, &data)) table->Put(&key, &data);
}

void CApplication::NotifyItemsReloaded(CItems* list) {
  CItemsChangeInfo info;
  info.code = kItemsListReloaded;
  info.list = list;
  SendItemsChanged(info, ItemsChangeDelivery::kBrowserThenViewers);
}

void CApplication::NotifyListReloaded(CItems* list) {
  CItemsChangeInfo info;
  info.code = kItemsListReloaded;
  info.list = list;
  SendItemsChanged(info, ItemsChangeDelivery::kViewersOnly);
}

void CApplication::NotifyItemsEmptied(CItems* list) {
  CItemsChangeInfo info;
  info.code = kItemsListEmptied;
  info.list = list;
  SendItemsChanged(info, ItemsChangeDelivery::kBrowserThenViewers);
}
