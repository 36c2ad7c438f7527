// Opening, sharing, filtering and sorting lists through the application,
// custom orders, tags and search results.
#include <gtest/gtest.h>
#include <shlwapi.h>

#include "app/catalog/folder_index.h"
#include "app/items/item_list_cache.h"
#include "app/items/shell_paths.h"
#include "app/tags/tag_catalog.h"
#include "app/tests/listing_util.h"
#include "tests/support/fixture_checks.h"
#include "tests/support/qmtest.h"

namespace {
using Names = std::vector<std::wstring>;

// theApp's catalog on a temporary file, with the folder index bound to it.
struct TestCatalog {
  // As a member it is made before the constructor's body and destroyed after the destructor's, so
  // the catalog is closed before its folder goes.
  qmtest::TempDir dir;
  // The catalog is opened first, because the index is attached to a table of it. The lock is held
  // over all the steps, so no other thread that takes it sees an index and a catalog that do not
  // match.
  TestCatalog() {
    CriticalSectionLock hold(theApp.CatalogLock());
    EXPECT_TRUE(theApp.OpenCatalog(dir.File(L"catalog.qdb").c_str()));
    theApp.FolderIndex().Attach(theApp.CatalogTable(kCatalogFolderSymbol), theApp.CatalogLock());
    theApp.FolderIndex().Reload();
  }
  ~TestCatalog() {
    CriticalSectionLock hold(theApp.CatalogLock());
    // The order is the reverse of the constructor's: the index lets go of its table before the
    // catalog that owns it is closed.
    theApp.FolderIndex().Attach(nullptr, theApp.CatalogLock());
    theApp.FolderIndex().Reload();
    theApp.CloseCatalog();
    // The dirty flag belongs to the application and would otherwise outlive this catalog into the
    // next test.
    theApp.SetCatalogDirty(false);
  }
  // Stores a custom order record for a folder. The value is the flag byte, then each name in
  // UTF-16 with its null, then two zero bytes as an empty name that ends the list. With the single
  // name c.jpg that is 1 + 6 * 2 + 2 = 15 bytes.
  void PutOrder(const std::wstring& folder, uint8_t flag, const Names& names) {
    // The folder must be in the index first, as its number there is part of the key.
    theApp.FolderIndex().AddFolder(folder.c_str());
    int32_t number = theApp.FolderIndex().FindFolder(folder.c_str());
    std::vector<uint8_t> value{flag};
    for (const std::wstring& n : names) {
      const uint8_t* b = reinterpret_cast<const uint8_t*>(n.c_str());
      value.insert(value.end(), b, b + (n.size() + 1) * 2);
    }
    value.push_back(0);
    value.push_back(0);
    // The folder number follows the leading byte with its lowest byte first: number 258 gives 2,
    // 2, 1, 0, 0.
    uint8_t keyBytes[5] = {2, uint8_t(number), uint8_t(number >> 8), uint8_t(number >> 16), uint8_t(number >> 24)};
    nDB::STREAM key = {keyBytes, 5, 5, 0}, data = {value.data(), uint32_t(value.size()), uint32_t(value.size()), 0};
    CriticalSectionLock hold(theApp.CatalogLock());
    ASSERT_TRUE(theApp.CatalogTable(kCatalogCustomOrder)->Put(&key, &data));
  }
};

// The list goes back straight to the cache. ReleaseItems would keep it in the held slot, where the
// next open could find it again.
Names ListFolder(const std::wstring& folder) {
  CItems* list = OpenFolder(folder);
  EXPECT_NE(list, nullptr);
  // EXPECT_NE does not end the function, and ASSERT_NE cannot be used in one that returns a value,
  // so null needs its own way out.
  if (!list) return {};
  Names names = NamesOf(list);
  theApp.ItemsCache().Release(list);
  return names;
}
}  // namespace

TEST(FolderListing, SortsByEachKeyInBothDirections) {
  qmtest::TempDir dir;
  // MakeFile's numbers are the size and the place in date order. They are chosen so that name,
  // size and date each give a different sequence.
  MakeFile(dir.File(L"b.jpg"), 30, 1);
  MakeFile(dir.File(L"A.jpg"), 10, 3);
  MakeFile(dir.File(L"img10.png"), 5000000, 2);
  MakeFile(dir.File(L"img2.png"), 20, 4);
  MakeFile(dir.File(L"c.bmp"), 40, 0);
  // The folder leads every ascending order, although its name would come last, and ends the
  // descending ones: descending is the full reverse, not folders first again.
  CreateDirectoryW(dir.File(L"Z").c_str(), nullptr);
  struct Case {
    int32_t sortBy, order;
    Names expected;
  } cases[] = {
      {kSortByName, 1, {L"Z", L"A.jpg", L"b.jpg", L"c.bmp", L"img2.png", L"img10.png"}},
      {kSortByName, 2, {L"img10.png", L"img2.png", L"c.bmp", L"b.jpg", L"A.jpg", L"Z"}},
      {kSortBySize, 1, {L"Z", L"A.jpg", L"img2.png", L"b.jpg", L"c.bmp", L"img10.png"}},
      {kSortByDate, 1, {L"Z", L"c.bmp", L"b.jpg", L"img10.png", L"A.jpg", L"img2.png"}},
      {kSortByDate, 2, {L"img2.png", L"A.jpg", L"img10.png", L"b.jpg", L"c.bmp", L"Z"}},
      // bmp (3) before png (11) before jpeg (15)
      {kSortByType, 1, {L"Z", L"c.bmp", L"img2.png", L"img10.png", L"A.jpg", L"b.jpg"}},
  };
  for (const Case& c : cases) {
    // The setup is made anew in each pass, so every case is listed under its own key and
    // direction.
    ListingSetup setup(0x7E, c.sortBy, c.order);
    EXPECT_EQ(ListFolder(dir.path()), c.expected) << "sort " << c.sortBy << " order " << c.order;
  }
  // Sizes and times stay with their names.
  ListingSetup setup(0x7E, kSortBySize);
  CItems* list = OpenFolder(dir.path());
  // names, sizes and folderFlags are parallel: one index means one item in all three, and a sort
  // has to move them together. A folder has flag 1 and size -1.
  auto* folder = static_cast<CFolderItemsData*>(list);
  EXPECT_EQ(folder->names.back(), L"img10.png");
  EXPECT_EQ(folder->sizes.back(), 5000000);
  EXPECT_EQ(folder->folderFlags.front(), 1);
  EXPECT_EQ(folder->sizes.front(), -1);
  theApp.ItemsCache().Release(list);
}

TEST(FolderListing, FilterHidesKindsHiddenFilesAndFolders) {
  qmtest::TempDir dir;
  // qmx1F.tmp is a save's temporary file, as the system's unique-name
  // service names it: never listed; qmxnotes.tmp only looks like one.
  for (const wchar_t* name : {L"p.jpg", L"v.avi", L"notes.txt", L"song.mp3", L"data.bin", L".hidden.jpg", L"a.zip",
                              L"qmx1F.tmp", L"qmxnotes.tmp"})
    MakeFile(dir.File(name), 1);
  MakeFile(dir.File(L"attr.jpg"), 1);
  SetFileAttributesW(dir.File(L"attr.jpg").c_str(), FILE_ATTRIBUTE_HIDDEN);
  CreateDirectoryW(dir.File(L"sub").c_str(), nullptr);
  struct Case {
    // A set of bits for the kinds to list. The rows show 0x02 for pictures, 0x04 for videos, 0x20
    // for folders and 0x40 for other files; 0x22 is pictures and folders, and 0x7E has all the
    // bits from 0x02 to 0x40.
    uint32_t style;
    Names expected;
  } cases[] = {
      {0x02, {L"p.jpg"}},
      // A zip archive is browsed as a folder: it is listed with the folders
      // (as in the folder tree), and it is an "other" file too.
      {0x22, {L"sub", L"a.zip", L"p.jpg"}},
      {0x04, {L"v.avi"}},
      {0x40, {L"a.zip", L"data.bin", L"qmxnotes.tmp"}},  // "other" never includes folders or the four kinds
      {0x7E, {L"sub", L"a.zip", L"data.bin", L"notes.txt", L"p.jpg", L"qmxnotes.tmp", L"song.mp3", L"v.avi"}},
  };
  // The dot file and the one with the hidden attribute are pictures by extension, yet no row
  // expects them, not even 0x7E.
  for (const Case& c : cases) {
    ListingSetup setup(c.style);
    EXPECT_EQ(ListFolder(dir.path()), c.expected) << std::hex << c.style;
  }
  ListingSetup setup(0x40);
  // A folder is not an "other" file, so 0x40 alone hides it, while an unknown extension counts as
  // one.
  EXPECT_FALSE(theApp.IsFileShown(L"sub", true));
  EXPECT_TRUE(theApp.IsFileShown(L"notes.xyz", false));
  // The temporary-name rule looks at the last part of a full path and ignores case; 0a9 is a
  // hexadecimal number, as 1F is above.
  EXPECT_FALSE(theApp.IsFileShown(L"C:\\Photos\\QMX0a9.TMP", false));
}

TEST(FolderListing, LongNamesUpToThePathLimitAreListed) {
  qmtest::TempDir dir;
  ListingSetup setup(0x7E, kSortByDate);
  // The folder path plus a backslash plus the name reach MAX_PATH - 1.
  size_t room = MAX_PATH - 1 - dir.path().size() - 1;
  Names expected;
  for (wchar_t c : {L'a', L'b', L'c'}) {
    // The 4 is the length of ".jpg". With a folder path of 40 characters room is 260 - 1 - 40 - 1
    // = 218, so the names have 218, 217 and 216 characters, and the longest full path has 259,
    // leaving one for the null. The dates rise in the same order, so expected is already sorted.
    std::wstring name = std::wstring(room - 4 - (c - L'a'), c) + L".jpg";
    MakeFile(dir.File(name), 1, c - L'a');
    expected.push_back(name);
  }
  MakeFile(dir.File(L"short.jpg"), 1, 10);
  expected.push_back(L"short.jpg");
  EXPECT_GT(expected[0].size(), 130u);  // past what an inline key can carry
  EXPECT_EQ(ListFolder(dir.path()), expected);
}

TEST(FolderListing, ListsAreSharedHeldAndReloaded) {
  ListingSetup setup(0x7E);
  qmtest::TempDir a, b;
  MakeFile(a.File(L"x.jpg"), 1);
  MakeFile(a.File(L"v.avi"), 1);
  // Opening the same folder twice gives the same object with one more reference, not a second
  // list.
  CItems* first = OpenFolder(a.path());
  CItems* second = OpenFolder(a.path());
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first, second);
  EXPECT_EQ(first->GetRefCount(), 2);
  theApp.ItemsCache().Release(second);

  // Show A then B; give A back: A is held and comes back without a reload.
  CItems* listB = OpenFolder(b.path());
  // This gives up the last reference, but the list moves to the held slot instead of being
  // deleted.
  theApp.ReleaseItems(first);
  EXPECT_EQ(theApp.HeldItems(), first);
  // Made while the list is only held: a count of 2 after the next open proves that the folder was
  // not read again.
  MakeFile(a.File(L"late.jpg"), 1);
  CItems* again = OpenFolder(a.path());
  EXPECT_EQ(again, first);
  EXPECT_EQ(theApp.HeldItems(), nullptr);
  EXPECT_EQ(again->GetCount(), 2);
  // Opening takes the list out of the slot, and the caller ends up with the only reference.
  EXPECT_EQ(again->GetRefCount(), 1);

  // Other listing flags: the next open reloads.
  theApp.Settings().style = 0x02;
  theApp.ReleaseItems(again);
  CItems* filtered = OpenFolder(a.path());
  EXPECT_EQ(NamesOf(filtered), (Names{L"late.jpg", L"x.jpg"}));
  theApp.ReleaseItems(filtered);
  // Giving B back closes A.
  theApp.ReleaseItems(listB);
  EXPECT_EQ(theApp.ItemsCache().GetCount(), 1);
  EXPECT_EQ(theApp.HeldItems(), listB);

  // B is found by its path although only the slot holds it. A path with no open list has nothing
  // to reload.
  EXPECT_TRUE(theApp.ReloadItems(b.path().c_str()));
  EXPECT_FALSE(theApp.ReloadItems(L"C:\\not\\open"));

  CItems* images = CreateItems(kImageItems, nullptr, nullptr);
  theApp.ReleaseItems(images);  // deleted at once, never held
  EXPECT_EQ(theApp.HeldItems(), listB);
}

TEST(FolderListing, VanishedAndUnreadableFoldersListEmpty) {
  ListingSetup setup;
  qmtest::TempDir dir;
  CreateDirectoryW(dir.File(L"gone").c_str(), nullptr);
  // The id list is made while the folder still exists, and the folder is removed only afterwards.
  LPITEMIDLIST id = IdListOf(dir.File(L"gone"));
  ASSERT_NE(id, nullptr);
  RemoveDirectoryW(dir.File(L"gone").c_str());
  CItems* list = theApp.OpenItems(kFolderItems, id, nullptr);
  FreeIdList(id);
  ASSERT_NE(list, nullptr);
  EXPECT_TRUE(list->IsEmpty());
  // A folder that is gone counts as loaded and empty, not as a failed load.
  EXPECT_TRUE(theApp.LoadItems(list, true));
  theApp.ItemsCache().Release(list);
}

// TMP and TEMP name a folder that does not exist for the test's length, so
// that no temporary file can be made.
class MissingTempFolder {
 public:
  // The system looks at TMP before TEMP when it picks the temporary folder, so both have to be
  // changed.
  explicit MissingTempFolder(const std::wstring& folder) {
    for (const wchar_t* name : {L"TMP", L"TEMP"}) {
      wchar_t value[MAX_PATH] = {};
      DWORD n = GetEnvironmentVariableW(name, value, MAX_PATH);
      // A variable that was not set is kept as an empty string, which the destructor turns into
      // null to delete the variable again.
      saved_.emplace_back(name, n ? std::wstring(value) : std::wstring());
      SetEnvironmentVariableW(name, folder.c_str());
    }
  }
  ~MissingTempFolder() {
    for (const auto& [name, value] : saved_) SetEnvironmentVariableW(name, value.empty() ? nullptr : value.c_str());
  }

 private:
  // The plain pointers are good for as long as needed, since they point to string literals.
  std::vector<std::pair<const wchar_t*, std::wstring>> saved_;
};

TEST(FolderListing, WithoutASortDatabaseAReloadLeavesTheListAsItWas) {
  ListingSetup setup;
  qmtest::TempDir dir;
  for (const wchar_t* n : {L"b.jpg", L"a.jpg"}) MakeFile(dir.File(n), 1);
  CItems* list = OpenFolder(dir.path());
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(NamesOf(list), (Names{L"a.jpg", L"b.jpg"}));
  // Added after the first load, so that a reload that went through would show a third name.
  MakeFile(dir.File(L"c.jpg"), 1);
  {
    MissingTempFolder noTemp(dir.File(L"no such folder"));
    // A failed load must not leave a half-filled or emptied list, whichever value the second
    // argument has.
    EXPECT_FALSE(theApp.LoadItems(list, true));
    EXPECT_EQ(NamesOf(list), (Names{L"a.jpg", L"b.jpg"}));
    EXPECT_FALSE(theApp.LoadItems(list, false));
    EXPECT_EQ(NamesOf(list), (Names{L"a.jpg", L"b.jpg"}));
  }
  // With the variables restored the same list loads normally, so the failures have done it no
  // lasting harm.
  EXPECT_TRUE(theApp.LoadItems(list, true));
  EXPECT_EQ(NamesOf(list), (Names{L"a.jpg", L"b.jpg", L"c.jpg"}));
  theApp.ItemsCache().Release(list);
}

TEST(FolderListing, CustomOrderPutsStoredNamesFirst) {
  TestCatalog catalog;
  qmtest::TempDir dir, other;
  for (const wchar_t* n : {L"a.jpg", L"b.jpg", L"c.jpg"}) {
    MakeFile(dir.File(n), 1);
    MakeFile(other.File(n), 1);
  }
  // x.jpg is not on disk and b.jpg is not in the record. The expected list is c, b, a: b.jpg comes
  // where x.jpg stands in the stored order, not at the end.
  catalog.PutOrder(dir.path(), 0, {L"c.jpg", L"x.jpg", L"a.jpg"});
  // With flag 1 the folder is known to have a custom order, but the list keeps the sort of the
  // settings.
  catalog.PutOrder(other.path(), 1, {L"c.jpg"});
  ListingSetup setup(0x7E, kSortByName);
  CItems* ordered = OpenFolder(dir.path());
  EXPECT_EQ(ordered->sortBy, kSortByCustomOrder);
  EXPECT_TRUE(ordered->hasCustomOrder);
  EXPECT_EQ(NamesOf(ordered), (Names{L"c.jpg", L"b.jpg", L"a.jpg"}));
  CItems* flagged = OpenFolder(other.path());
  EXPECT_EQ(flagged->sortBy, kSortByName);
  EXPECT_TRUE(flagged->hasCustomOrder);
  EXPECT_EQ(NamesOf(flagged), (Names{L"a.jpg", L"b.jpg", L"c.jpg"}));
  theApp.ItemsCache().Release(flagged);

  // Given back and then replaced in the held slot, a custom-ordered list saves its order.
  {
    // The names are changed in place, so the list is locked for the swap, which turns c, b, a into
    // a, b, c.
    ItemsLock hold(ordered);
    auto* folder = static_cast<CFolderItemsData*>(ordered);
    std::swap(folder->names[0], folder->names[2]);
  }
  theApp.ReleaseItems(ordered);
  // Giving back null empties the held slot, and that is the moment when the order is written. The
  // next open then has to read it from the catalog.
  theApp.ReleaseItems(nullptr);
  CItems* reopened = OpenFolder(dir.path());
  EXPECT_EQ(NamesOf(reopened), (Names{L"a.jpg", L"b.jpg", L"c.jpg"}));
  theApp.ItemsCache().Release(reopened);
}

TEST(FolderListing, TagsAndSearchResults) {
  qmtest::TempDir dir;
  MakeFile(dir.File(L"b.jpg"), 1);
  MakeFile(dir.File(L"a.jpg"), 1);
  MakeFile(dir.File(L"gone.jpg"), 1);
  ListingSetup setup(0x7E);

  CTagCatalog plain(false), embedding(true);
  int32_t tag = plain.AddFolder(), embeddedTag = embedding.AddFolder();
  for (const wchar_t* n : {L"b.jpg", L"gone.jpg", L"a.jpg"}) {
    plain.AddItem(tag, dir.File(n).c_str(), false);
    embedding.AddItem(embeddedTag, dir.File(n).c_str(), false);
  }
  // Deleted only after it was tagged, so both catalogs still name a file that the disk no longer
  // has.
  DeleteFileW(dir.File(L"gone.jpg").c_str());
  // The key of a tag list is the tag's number rather than a pointer to a path, and it counts
  // within the catalog passed along.
  CItems* tagList = theApp.OpenItems(kTagItems, ItemsKeyFromNumber(tag), &plain);
  ASSERT_NE(tagList, nullptr);
  EXPECT_EQ(tagList->sortBy, kSortByCustomOrder);  // catalogue order
  EXPECT_EQ(NamesOf(tagList), (Names{L"b.jpg", L"a.jpg"}));
  // The ids run parallel to the names, so the entry dropped with the missing file must be gone
  // here too.
  EXPECT_EQ(static_cast<CTagItemsData*>(tagList)->itemIds.size(), 2u);
  CItems* embeddedList = theApp.OpenItems(kTagItems, ItemsKeyFromNumber(embeddedTag), &embedding);
  EXPECT_EQ(embeddedList->GetCount(), 3);  // not looked for on disk
  theApp.ItemsCache().Release(tagList);
  theApp.ItemsCache().Release(embeddedList);

  CItems* search = theApp.OpenItems(kSearchItems, ItemsKeyFromNumber(40), nullptr);
  ASSERT_NE(search, nullptr);
  EXPECT_EQ(search->sortBy, 0);
  // A search list starts unsorted. The key and direction set here take effect with the LoadItems
  // below, which also drops the missing file.
  search->sortBy = kSortByName;
  search->sortOrder = 2;
  for (const wchar_t* n : {L"a.jpg", L"gone.jpg", L"b.jpg"}) search->InsertItem(dir.File(n).c_str(), -1);
  EXPECT_TRUE(theApp.LoadItems(search, true));
  // Search results carry full paths as their names, unlike the bare names of a folder list.
  EXPECT_EQ(NamesOf(search), (Names{dir.File(L"b.jpg"), dir.File(L"a.jpg")}));
  theApp.ItemsCache().Release(search);
}

TEST(FolderListing, PreviewListsTakeTheFirstPictures) {
  ListingSetup setup(0x7E);
  qmtest::TempDir dir;
  for (const wchar_t* n : {L"1.jpg", L"2.png", L"3.gif", L"notes.txt"}) MakeFile(dir.File(n), 1);
  LPITEMIDLIST id = IdListOf(dir.path());
  // Eight are asked for and three come: notes.txt is left out as no picture, although the style
  // 0x7E would list it.
  CItems* preview = theApp.GetPreviewItems(kFolderItems, 8, id, nullptr);
  // The same folder with another limit gives a list of its own, as the two different counts show.
  CItems* two = theApp.GetPreviewItems(kFolderItems, 2, id, nullptr);
  FreeIdList(id);
  EXPECT_EQ(preview->GetCount(), 3);
  EXPECT_EQ(two->GetCount(), 2);
  theApp.ItemsCache().Release(preview);
  theApp.ItemsCache().Release(two);
  if (qmtest::FixtureMade("ui/items", "nested.zip")) {
    // The first entries lie in another folder: fewer than asked for.
    std::wstring key = qmtest::FixturePath("ui/items", "nested.zip") + L"|a\\";
    CItems* zip = theApp.GetPreviewItems(kZipItems, 3, key.c_str(), nullptr);
    EXPECT_EQ(NamesOf(zip), (Names{L"x.jpg"}));
    theApp.ItemsCache().Release(zip);
  }
}

namespace {
// A browser window that records the WM_ITEMSCHANGED codes it receives.
struct RecordingBrowser : CItemsChangeWindows {
  HWND window = nullptr;
  // Static, because the window procedure gets no pointer to the object.
  static inline std::vector<int32_t> codes;
  static LRESULT CALLBACK Proc(HWND h, UINT m, WPARAM w, LPARAM l) {
    // Only the code is copied out while the message is handled; the pointer to the change is not
    // kept.
    if (m == WM_ITEMSCHANGED) codes.push_back(reinterpret_cast<CItemsChangeInfo*>(w)->code);
    return DefWindowProcW(h, m, w, l);
  }
  RecordingBrowser() {
    WNDCLASSW wc = {};
    wc.lpfnWndProc = Proc;
    wc.lpszClassName = L"QmItemsTestBrowser";
    RegisterClassW(&wc);
    // A message-only window receives sent messages without ever being shown.
    window = CreateWindowW(L"QmItemsTestBrowser", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    // The codes are shared by all objects of this type, so each new one starts with an empty
    // record.
    codes.clear();
  }
  ~RecordingBrowser() override { DestroyWindow(window); }
  HWND BrowserWindow() override { return window; }
  int ViewerCount() override { return 0; }
  HWND ViewerWindow(int) override { return nullptr; }
  CItems* ViewerItems(int) override { return nullptr; }
  bool InsertIntoItemsView(const wchar_t*, int32_t, INT_PTR, int32_t) override { return false; }
  void ItemInsertedIntoList(CItems*, int32_t) override {}
  void BeginBatchUpdate() override {}
  void EndBatchUpdate(bool) override {}
  void RenameInPrintList(const wchar_t*, const wchar_t*) override {}
};
}  // namespace

TEST(FolderListing, ReloadsAreToldToTheWindows) {
  ListingSetup setup;
  RecordingBrowser browser;
  theApp.SetItemsChangeWindows(&browser);
  qmtest::TempDir dir;
  MakeFile(dir.File(L"a.jpg"), 1);
  CItems* list = OpenFolder(dir.path());
  EXPECT_TRUE(theApp.ReloadItems(dir.path().c_str()));
  CItems* search = theApp.OpenItems(kSearchItems, ItemsKeyFromNumber(41), nullptr);
  search->InsertItem(dir.File(L"a.jpg").c_str(), -1);
  EXPECT_TRUE(theApp.LoadItems(search, true));
  // The exact match also proves that the two opens and the insert sent no codes of their own.
  EXPECT_EQ(RecordingBrowser::codes, (std::vector<int32_t>{kItemsListReloaded, kItemsListEmptied}));
  // Taken back before browser goes out of scope, so that the application keeps no pointer to a
  // destroyed object.
  theApp.SetItemsChangeWindows(nullptr);
  theApp.ItemsCache().Release(search);
  theApp.ItemsCache().Release(list);
}
