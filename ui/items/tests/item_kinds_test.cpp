// The kinds' slots, the factory, the cache and zip lists.
#include <gtest/gtest.h>
#include <shlwapi.h>

#include "app/items/item_list_cache.h"
#include "app/items/shell_paths.h"
#include "app/items/zip_archive.h"
#include "app/tags/tag_catalog.h"
#include "app/tags/tag_item_files.h"
#include "app/tests/listing_util.h"
#include "tests/support/fixture_checks.h"
#include "tests/support/qmtest.h"
#include "ui/items/same_text.h"

// Exercises the item lists through their common interface: creation and reference counts, adding,
// finding, renaming and removing entries, and the cache that hands out open lists. Temporary
// folders, catalogues made in the test and fixture archives supply the data. Lists made with new
// or obtained from the application are counted and have to be released, while those declared as
// local variables are not. Several tests take the system's own text comparison as the expected
// answer instead of a fixed one, because the result for accents, hyphens and ignored characters
// belongs to the locale.
TEST(ItemKinds, FactoryAndCounting) {
  ListingSetup setup;
  // These numbers have no list class behind them, and the factory answers null for them.
  for (int32_t kind : {0, 7, 8, 9, 10}) EXPECT_EQ(CreateItems(kind, nullptr, nullptr), nullptr) << kind;
  CItems* files = CreateItems(kFileItems, nullptr, nullptr);
  ASSERT_NE(files, nullptr);
  EXPECT_EQ(files->GetRefCount(), 1);
  EXPECT_EQ(files->AddRef(), 2);
  EXPECT_EQ(files->Release(), 1);
  // Release returns the references left, so 0 means the object is gone and the pointer must not be
  // used again.
  EXPECT_EQ(files->Release(), 0);  // deleted
}

TEST(ItemKinds, TextKindsSlotBySlot) {
  CFileItems files;
  CSearchResultItems search(4);
  CPrintItems print;
  CListItems rows;
  rows.caption = L"Details";
  // Through the shared base class the four kinds store alike: index -1 appends and returns the new
  // position, while an index past the end is refused and leaves the count at 2.
  for (CTextItems* list : std::initializer_list<CTextItems*>{&files, &search, &print, &rows}) {
    EXPECT_EQ(list->AddFile(L"C:\\one\\A.jpg", -1), 0);
    EXPECT_EQ(list->InsertItem(L"C:\\two\\b.jpg", -1), 1);
    EXPECT_EQ(list->InsertItem(L"C:\\x.jpg", 5), -1);  // out of range: nothing
    EXPECT_EQ(list->GetCount(), 2);
  }
  // The marker text shows whether a call wrote to the buffer at all. A file list leaves it alone
  // when asked for a name, while a search list answers with the whole path.
  wchar_t buffer[MAX_PATH] = L"unchanged";
  files.GetItemName(0, buffer, MAX_PATH);
  EXPECT_STREQ(buffer, L"unchanged");
  search.GetItemName(0, buffer, MAX_PATH);
  EXPECT_STREQ(buffer, L"C:\\one\\A.jpg");
  rows.GetTitle(buffer, MAX_PATH);
  EXPECT_STREQ(buffer, L"Details");
  wcscpy(buffer, L"unchanged");
  rows.GetItemPath(buffer, MAX_PATH, 0);
  EXPECT_STREQ(buffer, L"unchanged");
  // A length of 5 includes the terminator, which leaves four characters of the path.
  rows.GetItemName(0, buffer, 5);  // at most the buffer's length
  EXPECT_STREQ(buffer, L"C:\\o");

  // Search and print lists find a path in any letter case. The other two answer -1 even for a path
  // they hold.
  EXPECT_EQ(search.FindItem(L"c:\\ONE\\a.JPG"), 0);
  EXPECT_EQ(print.FindItem(L"C:\\TWO\\B.jpg"), 1);
  EXPECT_EQ(files.FindItem(L"C:\\one\\A.jpg"), -1);
  EXPECT_EQ(rows.FindItem(L"C:\\one\\A.jpg"), -1);

  // A search list is known by its number and a print list accepts any key, but a file list does
  // not match even its own kind.
  EXPECT_TRUE(search.Matches(kSearchItems, ItemsKeyFromNumber(4), nullptr));
  EXPECT_FALSE(search.Matches(kSearchItems, ItemsKeyFromNumber(5), nullptr));
  EXPECT_FALSE(files.Matches(kFileItems, nullptr, nullptr));
  EXPECT_TRUE(print.Matches(kPrintItems, ItemsKeyFromNumber(99), nullptr));

  // The copy counts run parallel to the texts: a file added in the middle gets its own count of 1
  // there, and removing an entry takes its count along.
  EXPECT_EQ(print.AddFile(L"C:\\three.jpg", 1), 1);
  ASSERT_EQ(print.copies.size(), 3u);
  EXPECT_EQ(print.copies[1], 1);
  print.RemoveAt(0);
  EXPECT_EQ(print.copies.size(), 2u);
  files.RenameItem(L"C:\\renamed.jpg", 1);
  files.GetItemPath(buffer, MAX_PATH, 1);
  EXPECT_STREQ(buffer, L"C:\\renamed.jpg");
  files.RemoveAll();
  EXPECT_TRUE(files.IsEmpty());

  CImageItems images;
  EXPECT_EQ(images.AddFile(L"C:\\a.jpg", -1), -1);
  EXPECT_EQ(images.InsertItem(L"a.jpg", -1), -1);
  EXPECT_TRUE(images.IsEmpty());
}

// The search and print lists' lookup skips the locale where two texts surely
// differ; its answers must be lstrcmpiW's for any pair. Every pair of one
// character (all printable ASCII and characters the locale ignores, expands,
// accents or sets apart) in three settings, then random near pairs.
TEST(ItemKinds, TextsAreSameByTheLocalesCaseBlindRule) {
  // The alphabet has 95 printable ASCII characters and 8 others, 103 in all. That makes 10609
  // ordered pairs, each checked in three settings.
  std::vector<wchar_t> alphabet;
  for (wchar_t c = 0x20; c < 0x7F; c++) alphabet.push_back(c);
  for (wchar_t c : {L'\x01', L'\u00AD', L'\u00DF', L'\u00E9', L'\u00C9', L'\u2010', L'\u200B', L'\u0301'})
    alphabet.push_back(c);
  int checked = 0;
  // The system's comparison is asked first and is the expected answer. It is also returned, so
  // that the caller can count how many pairs were equal.
  auto check = [&](const std::wstring& a, const std::wstring& b) {
    bool locale = lstrcmpiW(a.c_str(), b.c_str()) == 0;
    EXPECT_EQ(SameTextNoCase(a.c_str(), b.c_str()), locale) << qmtest::Narrow(a) << " | " << qmtest::Narrow(b);
    checked++;
    return locale;
  };
  int same = 0;
  for (wchar_t x : alphabet) {
    for (wchar_t y : alphabet) {
      // The pair stands alone, then inside a path whose other letters differ in case, then as one
      // character against the same kind of character followed by "ss", which brings in sharp s and
      // its expansion.
      same += check(std::wstring(1, x), std::wstring(1, y));
      same += check(L"Z:\\a" + std::wstring(1, x) + L"b.JPG", L"z:\\A" + std::wstring(1, y) + L"B.jpg");
      same += check(std::wstring(1, x) + L"ss", std::wstring(1, y));
    }
  }
  EXPECT_GT(same, int(alphabet.size()));  // letters of either case at least
  const wchar_t kNear[] = L"aAsS-' .\\1\u00DF\u00AD\u00E9\u00C9";
  // The subtraction leaves out the terminator, which would otherwise be picked as a character and
  // cut the text short.
  const int n = int(std::size(kNear)) - 1;
  // A fixed seed gives the same texts on each run, so a failing pair can be found again. The upper
  // bits are used because the low bits of such a generator repeat after a short cycle.
  uint32_t seed = 12345;
  auto next = [&seed](int below) {
    seed = seed * 1103515245u + 12345u;
    return int((seed >> 16) % uint32_t(below));
  };
  for (int round = 0; round < 20000; round++) {
    std::wstring a;
    for (int i = next(7); i > 0; i--) a += kNear[next(n)];
    // The second text starts as a copy and gets up to two edits, so many pairs differ late or not
    // at all, where the shortcut has to leave the decision to the locale.
    std::wstring b = a;
    for (int edits = next(3); edits > 0; edits--) {
      // The position may be one past the last character: an insertion then appends, while an
      // erasure or replacement does nothing.
      size_t at = b.empty() ? 0 : size_t(next(int(b.size()) + 1));
      switch (next(3)) {
        case 0:
          b.insert(at, 1, kNear[next(n)]);
          break;
        case 1:
          if (at < b.size()) b.erase(at, 1);
          break;
        default:
          if (at < b.size()) b[at] = kNear[next(n)];
          break;
      }
    }
    check(a, b);
  }
  EXPECT_GT(checked, 20000);

  // A search list of paths with hyphens and spaces finds each of them in
  // either case, and nothing for a path it does not hold.
  CSearchResultItems search(1);
  const std::wstring folder = L"Z:\\tmp\\find-bench\\My Pictures\\";
  for (int i = 0; i < 50; i++) search.AddFile((folder + L"Cat_" + std::to_wstring(i) + L".jpg").c_str(), -1);
  EXPECT_EQ(search.FindItem(L"z:\\TMP\\FIND-BENCH\\my pictures\\CAT_37.JPG"), 37);
  EXPECT_EQ(search.FindItem((folder + L"Cat_50.jpg").c_str()), -1);
  const wchar_t* unhyphened = L"Z:\\tmp\\findbench\\My Pictures\\Cat_3.jpg";
  // The shortcut skips hyphens, so these two paths look alike to it and the locale decides. The
  // expected index therefore comes from the same system call.
  EXPECT_EQ(search.FindItem(unhyphened), lstrcmpiW(unhyphened, (folder + L"Cat_3.jpg").c_str()) == 0 ? 3 : -1);
}

TEST(ItemKinds, FolderListCapturesEntriesAndComparesItsFolder) {
  ListingSetup setup;
  qmtest::TempDir dir;
  MakeFile(dir.File(L"a.jpg"), 1234, 5);
  for (const wchar_t* name : {L"b.jpg", L"c.jpg", L"d.jpg"}) MakeFile(dir.File(name), 1);
  LPITEMIDLIST id = IdListOf(dir.path());
  ASSERT_NE(id, nullptr);
  CFolderItems list(id);
  FreeIdList(id);
  EXPECT_EQ(list.folderPath, dir.path());
  // Names inserted this way are not looked up on disk; only AddFile reads the size and time.
  for (const wchar_t* name : {L"b.jpg", L"c.jpg", L"d.jpg"}) list.InsertItem(name, -1);

  // Another folder is refused; this folder in other letter case is not.
  EXPECT_EQ(list.AddFile(L"C:\\elsewhere\\a.jpg", -1), -1);
  EXPECT_EQ(list.GetCount(), 3);
  std::wstring upper = dir.path();
  CharUpperW(upper.data());
  // The folder part is compared without regard to case. The file lands after the three inserted
  // names, at 3, and its size is the 1234 bytes written above.
  EXPECT_EQ(list.AddFile((upper + L"\\a.jpg").c_str(), -1), 3);
  EXPECT_EQ(list.sizes[3], 1234);
  EXPECT_NE(list.times[3].dwLowDateTime | list.times[3].dwHighDateTime, 0u);
  // Going in at 0 moves the rest along, so the order is now missing, b, c, d, a. That is why c.jpg
  // is found at 2 further down.
  EXPECT_EQ(list.AddFile(dir.File(L"missing.jpg").c_str(), 0), 0);  // listed with size -1, time 0
  EXPECT_EQ(list.sizes[0], -1);
  EXPECT_EQ(list.times[0].dwLowDateTime | list.times[0].dwHighDateTime, 0u);

  EXPECT_TRUE(list.Matches(kFolderItems, dir.path().c_str(), nullptr));
  // Matching a list to a folder path is exact in letter case, unlike adding and finding.
  EXPECT_FALSE(list.Matches(kFolderItems, upper.c_str(), nullptr));
  EXPECT_FALSE(list.Matches(kFolderItems, nullptr, nullptr));
  EXPECT_EQ(list.FindItem((upper + L"\\C.JPG").c_str()), 2);
  EXPECT_EQ(list.FindItem(L"C:\\elsewhere\\c.jpg"), -1);

  // A bare name gets an empty value in each parallel array: no id list, size -1 and no flags. The
  // arrays must stay equally long, since one index reads them all.
  EXPECT_EQ(list.InsertItem(L"new.jpg", 0), 0);
  EXPECT_EQ(list.names[0], L"new.jpg");
  EXPECT_EQ(list.idLists[0], nullptr);
  EXPECT_EQ(list.sizes[0], -1);
  EXPECT_EQ(list.folderFlags[0], 0);
  list.RemoveAt(0);
  for (size_t n : {list.idLists.size(), list.sizes.size(), list.times.size(), list.folderFlags.size()})
    EXPECT_EQ(n, list.names.size());
  EXPECT_EQ(list.GetItemIdList(99), nullptr);

  wchar_t path[MAX_PATH] = {};
  list.GetItemPath(path, MAX_PATH, 1);
  EXPECT_EQ(std::wstring(path), dir.File(L"b.jpg"));
  list.RenameItem(dir.File(L"renamed.jpg").c_str(), 1);
  EXPECT_EQ(list.names[1], L"renamed.jpg");
  // A renamed plain file is kept as the listing keeps one: no id list, its
  // path the folder and the new name.
  EXPECT_EQ(list.idLists[1], nullptr);
  list.GetItemPath(path, MAX_PATH, 1);
  EXPECT_EQ(std::wstring(path), dir.File(L"renamed.jpg"));
  // A new path in another folder is no rename within this list, so the entry keeps its name.
  list.RenameItem(L"C:\\elsewhere\\x.jpg", 1);
  EXPECT_EQ(list.names[1], L"renamed.jpg");
  wchar_t title[MAX_PATH] = {};
  list.GetTitle(title, MAX_PATH);
  EXPECT_STREQ(title, PathFindFileNameW(dir.path().c_str()));
}

TEST(ItemKinds, FolderListFindsNamesByTheLocalesCaseBlindRule) {
  ListingSetup setup;
  qmtest::TempDir dir;
  LPITEMIDLIST id = IdListOf(dir.path());
  ASSERT_NE(id, nullptr);
  CFolderItems list(id);
  FreeIdList(id);
  const wchar_t* listed[] = {L"IMG_0001.JPG", L"img_0002.jpg", L"stra\u00DFe.jpg", L"co-op.jpg",
                             L"a\u00ADb.jpg", L"Photo 1.jpg",  L"x.jpg",           L"\u00C9t\u00E9.jpg"};
  for (const wchar_t* name : listed) list.InsertItem(name, -1);
  // Plain names (letters, digits, dots, underscores) take a shortcut; every
  // answer must be the locale's own.
  struct Case {
    const wchar_t* name;
    // A fixed answer also checks the reference itself: the system's comparison must agree with it
    // before the list is asked.
    int plainAnswer;  // -2: whatever the locale says
  };
  const Case cases[] = {
      {L"img_0001.jpg", 0}, {L"IMG_0002.JPG", 1}, {L"IMG_0001.JPGX", -1}, {L"IMG_0001.JP", -1}, {L"X.JPG", 6},
      {L"x.jpg.", -1},      {L"x_jpg", -1},       {L"STRASSE.JPG", -2},   {L"coop.jpg", -2},    {L"ab.jpg", -2},
      {L"photo 1.JPG", -2}, {L"\u00E9T\u00C9.JPG", -2}, {L"IMG_0001.JPG\u00AD", -2},
  };
  for (const Case& c : cases) {
    int expected = -1;
    // The first equal name wins and ends the loop, as in a search from the front; -1 remains when
    // none is equal.
    for (int i = 0; i < int(std::size(listed)) && expected < 0; i++)
      if (CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE, listed[i], -1, c.name, -1) == CSTR_EQUAL) expected = i;
    if (c.plainAnswer != -2) EXPECT_EQ(expected, c.plainAnswer) << qmtest::Narrow(c.name);
    EXPECT_EQ(list.FindItem(dir.File(c.name).c_str()), expected) << qmtest::Narrow(c.name);
  }
}

// A file that appears in a shown folder (a converted or copied picture) goes
// where the listing would have put it, not at the end; in the custom order,
// which only the user sets, it goes last.
TEST(ItemKinds, AFolderListTakesANewFileInItsSortedPlace) {
  ListingSetup setup;
  qmtest::TempDir dir;
  // The new file c.jpg is already on disk; it is missing only from the lists below.
  for (const wchar_t* name : {L"b.jpg", L"c.jpg", L"d.jpg", L"f.jpg"}) MakeFile(dir.File(name), 1);
  LPITEMIDLIST id = IdListOf(dir.path());
  ASSERT_NE(id, nullptr);
  struct Case {
    // Each row gives the sort settings, the names listed in that order and the index expected for
    // c.jpg. Between b and d that is 1; in the reversed list f, d, b it comes after d, at 2.
    int32_t sortBy, sortOrder;
    std::vector<const wchar_t*> listed;
    int expected;
  } cases[] = {
      {kSortByName, kSortAscending, {L"b.jpg", L"d.jpg", L"f.jpg"}, 1},
      {kSortByName, 2, {L"f.jpg", L"d.jpg", L"b.jpg"}, 2},
      {kSortByCustomOrder, kSortAscending, {L"b.jpg", L"d.jpg", L"f.jpg"}, 3},
  };
  for (const Case& c : cases) {
    CFolderItems list(id);
    list.sortBy = c.sortBy;
    list.sortOrder = c.sortOrder;
    for (const wchar_t* name : c.listed) list.InsertItem(name, -1);
    EXPECT_EQ(list.AddFile(dir.File(L"c.jpg").c_str(), -1), c.expected) << c.sortBy << " " << c.sortOrder;
    EXPECT_EQ(list.names[size_t(c.expected)], L"c.jpg");
  }
  // The id list serves for each list built in the loop, so it is freed only after the last one.
  FreeIdList(id);
}

TEST(ItemKinds, AFileRenamedFromATagListKeepsItsTag) {
  qmtest::TempDir dir;
  std::wstring after = dir.File(L"renamed.jpg");
  CTagCatalog catalog(false);
  int32_t folder = catalog.AddFolder();
  CTagItems list(folder, &catalog);
  ASSERT_EQ(list.AddFile(dir.File(L"other.jpg").c_str(), -1), 0);
  ASSERT_EQ(list.AddFile(dir.File(L"a.jpg").c_str(), -1), 1);
  // The catalogue item is reached through the id at the same index as the text, so the first entry
  // must keep its stored path.
  EXPECT_TRUE(RenameTagListItem(&list, 1, after.c_str()));
  std::wstring stored;
  ASSERT_TRUE(catalog.GetItemName(list.itemIds[1], &stored));
  EXPECT_EQ(stored, after);
  ASSERT_TRUE(catalog.GetItemName(list.itemIds[0], &stored));
  EXPECT_EQ(stored, dir.File(L"other.jpg")) << "only the renamed entry";
  // The same path again (letter case aside), or an index outside the list:
  // nothing is written.
  std::wstring upper = after;
  CharUpperW(upper.data());
  EXPECT_FALSE(RenameTagListItem(&list, 1, upper.c_str()));
  EXPECT_FALSE(RenameTagListItem(&list, 2, after.c_str()));
  EXPECT_FALSE(RenameTagListItem(&list, -1, after.c_str()));
}

TEST(ItemKinds, TagListStoresThroughItsCatalogue) {
  CTagCatalog plain(false), embedding(true);
  int32_t plainFolder = plain.AddFolder(), embeddedFolder = embedding.AddFolder();
  // The catalogue has not created a folder 77. Its refusal reaches the list before anything is
  // inserted, so texts and ids stay in step.
  CTagItems plainList(plainFolder, &plain), embeddedList(embeddedFolder, &embedding), orphan(77, &plain);
  EXPECT_EQ(orphan.AddFile(L"C:\\a.jpg", -1), -1);  // the catalogue refuses: nothing added
  EXPECT_TRUE(orphan.IsEmpty());
  EXPECT_EQ(plainList.AddFile(L"C:\\p\\a.jpg", -1), 0);
  EXPECT_EQ(plainList.texts[0], L"C:\\p\\a.jpg");
  qmtest::TempDir dir;
  MakeFile(dir.File(L"a.jpg"), 3);  // an embedding catalogue stores the file's bytes
  EXPECT_EQ(embeddedList.AddFile(dir.File(L"a.jpg").c_str(), -1), 0);
  ASSERT_EQ(embeddedList.texts.size(), 1u);
  // Listed in the catalogue's own form, which the listing reads from the third character.
  EXPECT_EQ(embeddedList.texts[0], L"| a.jpg");
  std::wstring stored;
  ASSERT_TRUE(embedding.GetItem(embeddedList.itemIds[0], &stored));
  EXPECT_EQ(embeddedList.texts[0], stored);
  // Asked for a file, the list gets one written from the catalogue into the
  // program's temporary tag folder, which then stands for the item.
  DeleteFileW(dir.File(L"a.jpg").c_str());
  wchar_t written[MAX_PATH] = {};
  // The source file has been deleted by now, so the three bytes read back can only have come from
  // the catalogue.
  ASSERT_TRUE(theApp.GetItemFilePath(written, MAX_PATH, &embeddedList, 0));
  EXPECT_NE(StrStrIW(written, L"\\Quillmarten Tags\\a"), nullptr) << qmtest::Narrow(written);
  EXPECT_EQ(qmtest::ReadFileBytes(written).size(), 3u);
  // The text is now a real path without the leading bar, which marks it as a temporary copy that
  // the list deletes along with the entry.
  EXPECT_EQ(embeddedList.texts[0], written);
  DeleteFileW(written);
  // The source is written again because the embedding catalogue reads its bytes when the file is
  // added once more below.
  MakeFile(dir.File(L"a.jpg"), 3);
  EXPECT_TRUE(plainList.Matches(kTagItems, ItemsKeyFromNumber(plainFolder), &plain));
  // The folder number is not enough: the list must also belong to the catalogue asked about.
  EXPECT_FALSE(plainList.Matches(kTagItems, ItemsKeyFromNumber(plainFolder), &embedding));
  wchar_t name[MAX_PATH] = {};
  plainList.GetItemName(0, name, MAX_PATH);
  EXPECT_STREQ(name, L"a.jpg");

  // A temporary copy of an embedded file goes with its entry, unless the mover keeps it.
  std::wstring copy = dir.File(L"copy.jpg");
  MakeFile(copy, 3);
  embeddedList.SetItemName(copy.c_str(), 0);
  // With the flag off, removing the entry leaves its copy on disk, as a move that still needs the
  // file requires.
  embeddedList.deleteCopies = false;
  embeddedList.RemoveAt(0);
  EXPECT_TRUE(qmtest::FileExists(copy));
  EXPECT_EQ(embeddedList.AddFile(dir.File(L"a.jpg").c_str(), -1), 0);
  embeddedList.SetItemName(copy.c_str(), 0);
  embeddedList.deleteCopies = true;
  embeddedList.RemoveAt(0);
  EXPECT_FALSE(qmtest::FileExists(copy));
}

TEST(ItemKinds, CatalogueEntryJoinsTheOpenTagListInItsListedForm) {
  CTagCatalog embedding(true);
  int32_t folder = embedding.AddFolder();
  qmtest::TempDir dir;
  MakeFile(dir.File(L"b.jpg"), 3);
  int32_t id = embedding.AddItem(folder, dir.File(L"b.jpg").c_str(), false);
  ASSERT_GE(id, 0);
  auto* list = new CTagItems(folder, &embedding);
  // The list has to be in the cache, where the application can find it by folder and catalogue
  // when it passes on the new item.
  theApp.ItemsCache().Append(list);
  theApp.AddToTagItems(id, 0, folder, &embedding);
  theApp.AddToTagItems(id, 0, folder, &embedding);  // already listed: not again
  ASSERT_EQ(list->texts.size(), 1u);
  EXPECT_EQ(list->texts[0], L"| b.jpg");
  EXPECT_EQ(list->itemIds[0], id);
  theApp.ReleaseItems(nullptr);  // the held slot
  theApp.ItemsCache().Release(list);
}

TEST(ItemsCache, LookupsByKindAndIndex) {
  ListingSetup setup;
  qmtest::TempDir dir;
  CItems* folder = OpenFolder(dir.path());
  ASSERT_NE(folder, nullptr);
  CItemsCache& cache = theApp.ItemsCache();
  ASSERT_EQ(cache.GetCount(), 1);

  CItems* byPath = cache.FindFolderByPath(dir.path().c_str());
  EXPECT_EQ(byPath, folder);
  std::wstring upper = dir.path();
  CharUpperW(upper.data());
  EXPECT_EQ(cache.Find(kFolderPathLookup, upper.c_str(), nullptr), nullptr);  // exact path only
  LPITEMIDLIST id = IdListOf(dir.path());
  CItems* byId = cache.Find(kFolderItems, id, nullptr);
  FreeIdList(id);
  EXPECT_EQ(byId, folder);
  // Opening gave one reference and each of the two successful lookups another. The lookup in the
  // wrong letter case returned null and added none.
  EXPECT_EQ(folder->GetRefCount(), 3);
  for (int32_t kind : {kFileItems, kImageItems, kPrintItems, kListItems})
    EXPECT_EQ(cache.Find(kind, nullptr, nullptr), nullptr);

  EXPECT_EQ(cache.GetAt(1), nullptr);
  EXPECT_EQ(cache.GetAt(-1), nullptr);
  EXPECT_EQ(folder->GetRefCount(), 3);
  EXPECT_EQ(cache.Release(nullptr), 0);
  // Release returns what is left, through whichever pointer it is called, and the last one takes
  // the list out of the cache.
  EXPECT_EQ(cache.Release(byPath), 2);
  EXPECT_EQ(cache.Release(byId), 1);
  EXPECT_EQ(cache.Release(folder), 0);
  EXPECT_EQ(cache.GetCount(), 0);

  CItems* search = cache.NewSearchResults();
  CItems* next = cache.NewSearchResults();
  // Consecutive result lists get consecutive numbers, which keeps their keys apart.
  EXPECT_TRUE(next->Matches(kSearchItems, ItemsKeyFromNumber(static_cast<CSearchResultItems*>(search)->searchNumber + 1),
                            nullptr));
  search->Release();
  next->Release();
}

TEST(ZipItems, ListsOneFolderOfTheArchiveAndSharesTheArchive) {
  ASSERT_FIXTURE("ui/items", "nested.zip");
  ListingSetup setup(0x02);  // pictures only: zip folders are not filtered
  const std::wstring archive = qmtest::FixturePath("ui/items", "nested.zip");
  CItems* root = theApp.OpenItems(kZipItems, archive.c_str(), nullptr);
  // A folder inside the archive is addressed by the archive path, a bar and the folder with a
  // closing backslash; the archive path alone means its root.
  std::wstring innerKey = archive + L"|a\\";
  CItems* inner = theApp.OpenItems(kZipItems, innerKey.c_str(), nullptr);
  ASSERT_NE(root, nullptr);
  ASSERT_NE(inner, nullptr);
  EXPECT_EQ(NamesOf(root), (std::vector<std::wstring>{L"z.jpg"}));
  EXPECT_EQ(NamesOf(inner), (std::vector<std::wstring>{L"notes.txt", L"x.jpg"}));
  auto* rootZip = static_cast<CZipItems*>(root);
  auto* innerZip = static_cast<CZipItems*>(inner);
  EXPECT_EQ(rootZip->archive, innerZip->archive);
  // Both lists use one archive object, which counts one reference for each of them.
  EXPECT_EQ(rootZip->archive->refCount, 2);

  // Lookups: the folder part compares whole, in any case; the archive part as a prefix.
  std::wstring upperKey = archive + L"|A\\";
  CharUpperW(upperKey.data());
  CItems* found = theApp.ItemsCache().Find(kZipItems, upperKey.c_str(), nullptr);
  EXPECT_EQ(found, inner);
  theApp.ItemsCache().Release(found);
  EXPECT_EQ(theApp.ItemsCache().Find(kZipItems, (archive + L"|a\\b\\").c_str(), nullptr), nullptr);
  // A key with nothing after the bar matches the lists of both folders.
  EXPECT_TRUE(inner->Matches(kZipItems, (archive + L"|").c_str(), nullptr));
  EXPECT_TRUE(root->Matches(kZipItems, (archive + L"|").c_str(), nullptr));
  EXPECT_FALSE(inner->Matches(kZipItems, reinterpret_cast<const void*>(intptr_t(-1)), nullptr));
  // The path to look for is the archive and the bare name; the folder inside the archive is not
  // part of it.
  EXPECT_EQ(inner->FindItem((archive + L"\\X.JPG").c_str()), 1);
  EXPECT_EQ(inner->AddFile(L"C:\\a.jpg", -1), -1);

  // Extraction: a real file in the archive's extraction folder, made once.
  wchar_t path[MAX_PATH] = {};
  ASSERT_TRUE(innerZip->ExtractItem(1, path));
  const std::wstring extractFolder = rootZip->archive->tempFolder;
  EXPECT_EQ(std::wstring(path), extractFolder + L"\\a\\x.jpg");
  EXPECT_EQ(qmtest::ReadFileBytes(path).size(), 300u);
  // The extracted file is overwritten with four bytes. If the next extraction unpacked it again,
  // it would have 300 bytes instead of 4.
  ASSERT_TRUE(qmtest::WriteFileBytes(path, std::string("kept")));
  ASSERT_TRUE(innerZip->ExtractItem(1, path));
  EXPECT_EQ(qmtest::ReadFileBytes(path).size(), 4u);

  // Giving back the first list keeps the archive; the last one closes it and its folder.
  theApp.ItemsCache().Release(root);
  EXPECT_TRUE(qmtest::FileExists(extractFolder));
  theApp.ItemsCache().Release(inner);
  EXPECT_FALSE(qmtest::FileExists(extractFolder));
}

TEST(ZipItems, NamesLeadingOutOfTheExtractionFolderAreRefused) {
  ASSERT_FIXTURE("ui/items", "escape.zip");
  ListingSetup setup;
  const std::wstring archive = qmtest::FixturePath("ui/items", "escape.zip");
  CItems* list = theApp.OpenItems(kZipItems, archive.c_str(), nullptr);
  ASSERT_NE(list, nullptr);
  auto* zip = static_cast<CZipItems*>(list);
  const std::wstring folder = zip->archive->tempFolder;
  // Key-made lists: a folder inside with ".." or a drive must not escape either.
  zip->RemoveAll();
  // The names go into the list directly, so the refusal has to come from the extraction itself.
  for (const wchar_t* name : {L"ok.jpg", L"..\\outside.jpg", L"C:\\drive.jpg"}) zip->InsertItem(name, -1);
  wchar_t path[MAX_PATH];
  EXPECT_TRUE(zip->ExtractItem(0, path));
  EXPECT_FALSE(zip->ExtractItem(1, path));
  EXPECT_FALSE(zip->ExtractItem(2, path));
  // This is the folder one level up, where a name starting with ".." would end up.
  std::wstring parent = folder.substr(0, folder.find_last_of(L'\\'));
  EXPECT_FALSE(qmtest::FileExists(parent + L"\\outside.jpg"));
  EXPECT_FALSE(qmtest::FileExists(L"C:\\drive.jpg"));
  // The name ok.jpg was accepted before; with this inner folder in front of it the same entry must
  // be refused, so the joined path counts and not the name alone.
  zip->innerFolder = L"..\\";
  EXPECT_FALSE(zip->ExtractItem(0, path));
  EXPECT_FALSE(qmtest::FileExists(parent + L"\\ok.jpg"));
  zip->innerFolder.clear();
  theApp.ItemsCache().Release(list);
}

TEST(ZipItems, DamagedArchivesGiveNullWithTheMessage) {
  ListingSetup setup;
  ASSERT_FIXTURE("ui/items", "damaged.zip");
  ASSERT_FIXTURE("ui/items", "truncated.zip");
  for (const char* name : {"damaged.zip", "truncated.zip", "missing.zip"}) {
    std::wstring path = qmtest::FixturePath("ui/items", name);
    int boxes = qmtest::Ui().messageBoxes;
    EXPECT_EQ(theApp.OpenItems(kZipItems, path.c_str(), nullptr), nullptr) << name;
    // Each archive that cannot be opened brings up exactly one message, and a file that does not
    // exist is treated like a damaged one.
    EXPECT_EQ(qmtest::Ui().messageBoxes, boxes + 1) << name;
  }
  // A failed opening must not leave a half-made list in the cache.
  EXPECT_EQ(theApp.ItemsCache().GetCount(), 0);
}
