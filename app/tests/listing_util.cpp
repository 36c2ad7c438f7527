/*
 * Prepares the application for item-list tests and reads back what a listing shows. A ListingSetup
 * has to exist before OpenFolder is called, because it registers the factory and puts the style
 * and sort into the settings shared through theApp. OpenFolder builds an id list only for the time
 * of the call, and NamesOf reads the rows under a lock.
 */
#include "app/tests/listing_util.h"

#include <gtest/gtest.h>

#include "app/items/shell_paths.h"
#include "tests/support/qmtest.h"

ListingSetup::ListingSetup(uint32_t style, int32_t sortBy, int32_t sortOrder) {
  RegisterItemsFactory(CreateItems);
  theApp.Settings().style = style;
  theApp.Settings().sortBy = sortBy;
  theApp.Settings().sortOrder = sortOrder;
}

ListingSetup::~ListingSetup() {
  theApp.ReleaseItems(nullptr);
  EXPECT_EQ(theApp.ItemsCache().GetCount(), 0) << "a test left a list open";
}

void MakeFile(const std::wstring& path, size_t size, int minutes) {
  ASSERT_TRUE(qmtest::WriteFileBytes(path, std::string(size, 'q')));
  HANDLE h = CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // The third field is the day of the week, which SystemTimeToFileTime ignores; the fourth is the
  // day.
  SYSTEMTIME st = {2020, 1, 0, 1, 0, 0, 0, 0};
  FILETIME ft;
  SystemTimeToFileTime(&st, &ft);
  ULARGE_INTEGER t = {{ft.dwLowDateTime, ft.dwHighDateTime}};
  // FILETIME counts units of 100 ns, so one minute adds 600,000,000.
  t.QuadPart += uint64_t(minutes) * 60 * 10000000ull;
  ft = {t.LowPart, t.HighPart};
  SetFileTime(h, nullptr, nullptr, &ft);
  CloseHandle(h);
}

std::vector<std::wstring> NamesOf(CItems* list) {
  std::vector<std::wstring> names;
  ItemsLock hold(list);
  for (int i = 0; i < list->GetCount(); i++) {
    wchar_t name[MAX_PATH] = {};
    // These two kinds are read by path, the others by bare name.
    if (list->GetKind() == kSearchItems || list->GetKind() == kFileItems) {
      list->GetItemPath(name, MAX_PATH, i);
    } else {
      list->GetItemName(i, name, MAX_PATH);
    }
    names.emplace_back(name);
  }
  return names;
}

LPITEMIDLIST IdListOf(const std::wstring& path) { return theApp.GetPidlFromPath(path.c_str()); }

CItems* OpenFolder(const std::wstring& path) {
  LPITEMIDLIST id = IdListOf(path);
  if (!id) return nullptr;
  CItems* list = theApp.OpenItems(kFolderItems, id, nullptr);
  FreeIdList(id);
  return list;
}
