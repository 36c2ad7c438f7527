// The tag catalogue file: a new catalogue's records and header, folders and
// items surviving a close and reopen (long and non-ASCII names and paths),
// refused headers and damaged files left untouched, folder deletion,
// deferred changes, the clipboard layout, extraction of embedded files that
// never leaves its folder, and the application's open and close.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/application.h"
#include "app/tags/tag_catalog.h"
#include "tests/support/qmtest.h"

namespace {

// Builds the user-data block the tests expect: the magic without a terminator, then version and
// flags as four bytes each, lowest byte first. Header("Quillmarten.Tag", 1, 0) is 15 + 8 = 23
// bytes, with 01 00 00 00 for the version.
std::vector<uint8_t> Header(const char* magic, int32_t version, int32_t flags) {
  std::vector<uint8_t> block(magic, magic + std::strlen(magic));
  for (int32_t v : {version, flags}) {
    for (int b = 0; b < 4; b++) block.push_back(uint8_t(uint32_t(v) >> (8 * b)));
  }
  return block;
}

// Reads the block through the storage layer, past the checks of CTagCatalog::Open, so a test sees
// the stored bytes themselves. A file that can't be opened or read gives an empty vector, which
// equals no Header() result.
std::vector<uint8_t> UserData(const std::wstring& path) {
  nDB::Database db;
  nDB::Stream block;
  if (!db.Open(path.c_str(), 2) || !db.ReadUserData(&block)) return {};
  return std::vector<uint8_t>(block.GetData(), block.GetData() + block.GetSize());
}

// A storage database with the tag tables and the given user-data bytes.
void WriteCatalogueWithHeader(const std::wstring& path, const std::vector<uint8_t>& header) {
  // The catalogue is made in the normal way and then gets the given header, so that in the header
  // tests the header alone decides. The ASSERTs return from this helper, not from the calling
  // test.
  CTagCatalog catalog;
  ASSERT_TRUE(catalog.Create(L"root", path.c_str()));
  nDB::Stream block;
  block.Write(header.data(), uint32_t(header.size()));
  ASSERT_TRUE(catalog.WriteUserData(&block));
}

std::vector<uint8_t> Bytes(nDB::Stream& s) { return std::vector<uint8_t>(s.GetData(), s.GetData() + s.GetSize()); }

// 561 characters: 3 for the drive, 40 folders of 13 or 14 characters (550 together) and 8 for the
// file name. That is far beyond MAX_PATH, and no such file exists, so it can be used just as text
// to store.
std::wstring LongNonAsciiPath() {
  std::wstring path = L"C:\\";
  for (int i = 0; i < 40; i++) path += L"Ordner-\u00e9\u6f22\u0434-" + std::to_wstring(i) + L"\\";
  return path + L"\u5199\u771f \u00fc.jpg";
}

TEST(TagCatalogTest, ANewCatalogueHoldsOnlyItsRootAndTheHeader) {
  qmtest::TempDir dir;
  std::wstring path = dir.File(L"Tag.qpo");
  {
    CTagCatalog catalog;
    ASSERT_TRUE(catalog.Create(L"Tags", path.c_str()));
    EXPECT_EQ(catalog.GetPath(), path);
    CTagFolder root;
    ASSERT_TRUE(catalog.GetRootFolder(&root));
    EXPECT_EQ(root.id, 0);
    EXPECT_EQ(root.parentId, -1);
    EXPECT_EQ(root.name, L"Tags");
    EXPECT_TRUE(root.itemIds.empty() && root.subfolderIds.empty());
    // The raw table is counted because GetRootFolder alone would not show a stray second folder
    // record. The table is given back with CloseTable before the catalogue is used further.
    nDB::Table* folders = catalog.OpenTable("folder", 4, false, 0, true, false);
    ASSERT_NE(folders, nullptr);
    EXPECT_EQ(folders->GetEntryCount(), 1u);
    catalog.CloseTable(folders);

    // The first item of an empty catalogue is 0: its full path and terminator.
    std::wstring item = LongNonAsciiPath();
    EXPECT_EQ(catalog.AddItem(0, item.c_str(), false), 0);
    nDB::Stream record;
    ASSERT_TRUE(catalog.GetItem(0, &record));
    // The end pointer lies one past the terminator, so the expected record is (561 + 1) * 2 = 1124
    // bytes.
    std::vector<uint8_t> expected(reinterpret_cast<const uint8_t*>(item.c_str()),
                                  reinterpret_cast<const uint8_t*>(item.c_str() + item.size() + 1));
    EXPECT_EQ(Bytes(record), expected);
    ASSERT_TRUE(catalog.GetRootFolder(&root));
    EXPECT_EQ(root.itemIds, std::vector<int32_t>{0});
  }
  // Read after the inner scope has destroyed the catalogue, so this is what remains in the file.
  // The flags are 0 because the catalogue was constructed without embedding.
  EXPECT_EQ(UserData(path), Header("Quillmarten.Tag", 1, 0));
}

TEST(TagCatalogTest, FoldersAndItemsComeBackAfterReopening) {
  qmtest::TempDir dir;
  std::wstring path = dir.File(L"\u00c9tiquettes \u6a19\u7c64 " + std::wstring(120, L'x') + L".qpo");
  std::wstring picture = dir.File(L"\u5199\u771f.jpg");
  ASSERT_TRUE(qmtest::WriteFileBytes(picture, std::string("\xff\xd8 picture bytes", 17)));
  std::wstring longPath = LongNonAsciiPath();
  // The ids are declared outside the block because they are compared with what the second
  // catalogue object reads back from the file.
  int32_t holiday, beach, first, second;
  {
    CTagCatalog catalog;
    ASSERT_TRUE(catalog.Create(L"\u30bf\u30b0", path.c_str()));
    first = catalog.AddItem(0, picture.c_str(), false);
    EXPECT_EQ(first, 0);
    holiday = catalog.AddFolder(0, L"Urlaub \u00e4\u00f6\u00fc");
    beach = catalog.AddFolder(holiday, L"Strand");
    second = catalog.AddItem(beach, longPath.c_str(), false);
    EXPECT_EQ(catalog.AddItem(77, picture.c_str(), false), -1);  // no such folder: nothing stored
    // second + 1 is the id the refused add would have taken next. A null stream asks just whether
    // the record exists; the cast picks the stream overload over the string one.
    EXPECT_FALSE(catalog.GetItem(second + 1, static_cast<nDB::Stream*>(nullptr)));
    nDB::Stream record;
    ASSERT_TRUE(catalog.GetItem(first, &record));
    // The record has room for the path and its terminator at two bytes a character, and for
    // nothing of the picture's contents.
    EXPECT_EQ(record.GetSize(), (picture.size() + 1) * 2);
  }
  CTagCatalog catalog;
  ASSERT_TRUE(catalog.Open(path.c_str()));
  EXPECT_FALSE(catalog.EmbedsFiles());
  CTagFolder root, folder;
  ASSERT_TRUE(catalog.GetRootFolder(&root));
  EXPECT_EQ(root.name, L"\u30bf\u30b0");
  EXPECT_EQ(root.itemIds, std::vector<int32_t>{first});
  EXPECT_EQ(root.subfolderIds, std::vector<int32_t>{holiday});
  ASSERT_TRUE(catalog.GetFolder(holiday, folder));
  EXPECT_EQ(folder.name, L"Urlaub \u00e4\u00f6\u00fc");
  EXPECT_EQ(folder.subfolderIds, std::vector<int32_t>{beach});
  ASSERT_TRUE(catalog.GetFolder(beach, folder));
  EXPECT_EQ(folder.parentId, holiday);
  EXPECT_EQ(folder.itemIds, std::vector<int32_t>{second});
  std::wstring text;
  ASSERT_TRUE(catalog.GetItem(second, &text));
  EXPECT_EQ(text, longPath);
  ASSERT_TRUE(catalog.GetItem(first, &text));
  EXPECT_EQ(text, picture);
}

TEST(TagCatalogTest, EmbeddedFilesKeepTheirBytesAndExtractOnlyIntoTheirFolder) {
  qmtest::TempDir dir, out;
  std::wstring path = dir.File(L"Embedded.qpo");
  std::wstring picture = dir.File(L"\u00fcber.jpg"), empty = dir.File(L"empty.png");
  // The length is given because the third byte is zero: without it the string would end after two
  // bytes. 3 + 9 characters of text make 12.
  std::string bytes("\xff\xd8\x00 embedded", 12);
  ASSERT_TRUE(qmtest::WriteFileBytes(picture, bytes));
  ASSERT_TRUE(qmtest::WriteFileBytes(empty, std::string()));
  int32_t id, emptyId;
  {
    CTagCatalog catalog(true);
    ASSERT_TRUE(catalog.Create(L"Tags", path.c_str()));
    id = catalog.AddItem(0, picture.c_str(), false);
    emptyId = catalog.AddItem(0, empty.c_str(), false);
    // An embedding catalogue has to read the file when it is added, so a missing one gives -1,
    // while a catalogue of paths accepts a path that doesn't exist.
    EXPECT_EQ(catalog.AddItem(0, dir.File(L"missing.jpg").c_str(), false), -1);
    EXPECT_FALSE(catalog.GetItem(emptyId + 1, static_cast<nDB::Stream*>(nullptr)));  // no record left behind
  }
  EXPECT_EQ(UserData(path), Header("Quillmarten.Tag", 1, 1));
  // With the source gone, the bytes extracted below can come from nowhere but the catalogue.
  ASSERT_TRUE(DeleteFileW(picture.c_str()));
  // Constructed without the embedding argument on purpose: Open takes the mode from the file's
  // flags, which EmbedsFiles then confirms.
  CTagCatalog catalog;
  ASSERT_TRUE(catalog.Open(path.c_str()));
  EXPECT_TRUE(catalog.EmbedsFiles());
  std::wstring text;
  ASSERT_TRUE(catalog.GetItemName(id, &text));
  EXPECT_EQ(text, L"\u00fcber.jpg");
  ASSERT_TRUE(catalog.GetItem(id, &text));
  EXPECT_EQ(text.substr(2), L"\u00fcber.jpg");  // the list's "|" form
  EXPECT_EQ(text[0], L'|');

  std::wstring first, second, none;
  ASSERT_TRUE(catalog.ExtractItem(id, out.path().c_str(), &first));
  ASSERT_TRUE(catalog.ExtractItem(id, out.path().c_str(), &second));
  EXPECT_EQ(first, out.File(L"\u00fcber.jpg"));
  EXPECT_EQ(second, out.File(L"\u00fcber1.jpg"));  // a taken name is numbered, never replaced
  EXPECT_EQ(qmtest::ReadFileBytes(first), std::vector<unsigned char>(bytes.begin(), bytes.end()));
  // A zero-length file is a valid item. That a file really was created for it shows in the count
  // of 3 below.
  ASSERT_TRUE(catalog.ExtractItem(emptyId, out.path().c_str(), &none));
  EXPECT_TRUE(qmtest::ReadFileBytes(none).empty());

  // Names from a crafted file that would leave the folder are refused.
  nDB::Table* items = catalog.OpenTable("item", 4, false, 0, true, false);
  ASSERT_NE(items, nullptr);
  // Covers parent steps, both kinds of separator, a drive-relative name (C:escape.jpg resolves
  // against the current folder of that drive), a full path, a network path and the empty name.
  const wchar_t* unsafe[] = {L"..\\escape.jpg", L"..", L"a\\b.jpg", L"a/b.jpg", L"C:escape.jpg", L"C:\\escape.jpg",
                             L"\\\\server\\share.jpg", L"x..\\y.jpg", L""};
  for (const wchar_t* name : unsafe) {
    nDB::Stream value;
    value.Write(name, uint32_t((wcslen(name) + 1) * 2));
    // Replaces the name stored under id and leaves the embedded bytes alone, so a refusal below
    // can be due to the name and not to missing data.
    ASSERT_TRUE(items->PutByIntKey(id, value));
    std::wstring written;
    EXPECT_FALSE(catalog.ExtractItem(id, out.path().c_str(), &written)) << qmtest::Narrow(name);
    EXPECT_TRUE(written.empty());
  }
  catalog.CloseTable(items);
  EXPECT_FALSE(qmtest::FileExists(dir.File(L"escape.jpg")));
  WIN32_FIND_DATAW found;
  int count = 0;
  HANDLE find = FindFirstFileW((out.path() + L"\\*").c_str(), &found);
  ASSERT_NE(find, INVALID_HANDLE_VALUE);
  do {
    // Skips the "." and ".." entries that the search returns along with the files.
    if (found.cFileName[0] != L'.') count++;
  } while (FindNextFileW(find, &found));
  FindClose(find);
  EXPECT_EQ(count, 3);  // only the three good extractions
  EXPECT_FALSE(IsSafeTagItemName(L"a:b"));
  EXPECT_TRUE(IsSafeTagItemName(L"photo.v2.jpg"));
}

TEST(TagCatalogTest, HeadersAreCheckedAndRefusedFilesStayAsTheyAre) {
  struct Case {
    const char* name;
    std::vector<uint8_t> header;
    bool opens;
  };
  // The accepted versions are 0 and 1. The wrong magic has the right length and differs in one
  // letter, so a length check would not catch it; the short block ends before the magic does.
  const Case cases[] = {
      {"version 1", Header("Quillmarten.Tag", 1, 0), true},
      {"version 0", Header("Quillmarten.Tag", 0, 1), true},
      {"version 2", Header("Quillmarten.Tag", 2, 0), false},
      {"other magic", Header("Quillmarten.Tug", 1, 0), false},
      {"short block", std::vector<uint8_t>{'Q', 'u', 'i', 'l', 'l'}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qmtest::TempDir dir;
    std::wstring path = dir.File(L"Tag.qpo");
    WriteCatalogueWithHeader(path, c.header);
    std::vector<unsigned char> before = qmtest::ReadFileBytes(path);
    CTagCatalog catalog;
    EXPECT_EQ(catalog.Open(path.c_str()), c.opens);
    if (!c.opens) {
      EXPECT_FALSE(catalog.Create(L"again", path.c_str()));  // never written over
    }
    // Closing comes before the comparison so that anything written on close would show. The
    // accepted files are compared too: opening and closing without a change must leave the bytes
    // alone, which also means version 0 is not upgraded.
    catalog.Close();
    EXPECT_EQ(qmtest::ReadFileBytes(path), before);
  }
}

TEST(TagCatalogTest, TheApplicationOpensCreatesAndClosesCatalogues) {
  qmtest::TempDir dir;
  std::wstring made = dir.File(L"\u65b0\u3057\u3044.qpo"), missing = dir.File(L"missing.qpo");
  std::wstring damaged = dir.File(L"damaged.qpo"), notOurs = dir.File(L"other.qpo");
  std::string garbage(3000, '\x5a');
  ASSERT_TRUE(qmtest::WriteFileBytes(damaged, garbage));
  WriteCatalogueWithHeader(notOurs, Header("Something.Else!", 1, 0));
  std::vector<unsigned char> otherBytes = qmtest::ReadFileBytes(notOurs);

  EXPECT_FALSE(theApp.OpenTagCatalog(missing.c_str(), false, L"Tags"));
  EXPECT_FALSE(qmtest::FileExists(missing));
  // With true a missing file would be created, but a file that exists and can't be opened must be
  // neither replaced nor listed.
  EXPECT_FALSE(theApp.OpenTagCatalog(damaged.c_str(), true, L"Tags"));
  EXPECT_FALSE(theApp.OpenTagCatalog(notOurs.c_str(), true, L"Tags"));
  EXPECT_TRUE(theApp.TagCatalogs().empty());
  EXPECT_EQ(qmtest::ReadFileBytes(damaged), std::vector<unsigned char>(garbage.begin(), garbage.end()));
  EXPECT_EQ(qmtest::ReadFileBytes(notOurs), otherBytes);

  ASSERT_TRUE(theApp.OpenTagCatalog(made.c_str(), true, L"\u30bf\u30b0"));
  ASSERT_EQ(theApp.TagCatalogs().size(), 1u);
  // The pointer comes from the application's list, which CloseTagCatalogs empties, so the
  // catalogue is fetched anew after the reopening.
  CTagCatalog* catalog = theApp.TagCatalogs()[0];
  int32_t folder = catalog->AddFolder(0, L"a");
  int32_t item = catalog->AddItem(folder, L"C:\\x.jpg", true);  // deferred: closing applies it
  EXPECT_EQ(catalog->PendingChangeCount(), 1u);
  theApp.CloseTagCatalogs();
  EXPECT_TRUE(theApp.TagCatalogs().empty());

  // No root name is needed when nothing may be created; the name checked below comes from the
  // file.
  ASSERT_TRUE(theApp.OpenTagCatalog(made.c_str(), false, nullptr));
  CTagFolder record;
  ASSERT_TRUE(theApp.TagCatalogs()[0]->GetFolder(folder, record));
  EXPECT_EQ(record.itemIds, std::vector<int32_t>{item});
  ASSERT_TRUE(theApp.TagCatalogs()[0]->GetRootFolder(&record));
  EXPECT_EQ(record.name, L"\u30bf\u30b0");
  theApp.CloseTagCatalogs();
}

TEST(TagCatalogTest, DeletingAFolderTakesItsItemsAndSubfolders) {
  qmtest::TempDir dir;
  std::wstring picture = dir.File(L"p.jpg");
  ASSERT_TRUE(qmtest::WriteFileBytes(picture, std::string("abc")));
  CTagCatalog catalog(true);
  ASSERT_TRUE(catalog.Create(L"Tags", dir.File(L"t.qpo").c_str()));
  int32_t keep = catalog.AddFolder(0, L"keep"), gone = catalog.AddFolder(0, L"gone");
  int32_t child = catalog.AddFolder(gone, L"child");
  int32_t kept = catalog.AddItem(keep, picture.c_str(), false);
  // The same picture is added three times under separate ids, so deleting two of them must not
  // take the data of the third.
  int32_t a = catalog.AddItem(gone, picture.c_str(), false), b = catalog.AddItem(child, picture.c_str(), false);
  catalog.DeleteFolder(gone);
  CTagFolder record;
  EXPECT_FALSE(catalog.GetFolder(gone, record));
  EXPECT_FALSE(catalog.GetFolder(child, record));
  for (int32_t id : {a, b}) {
    EXPECT_FALSE(catalog.GetItem(id, static_cast<nDB::Stream*>(nullptr)));
    EXPECT_FALSE(catalog.GetItemData(id, nullptr));
  }
  EXPECT_TRUE(catalog.GetItemData(kept, nullptr));
  ASSERT_TRUE(catalog.GetRootFolder(&record));
  EXPECT_EQ(record.subfolderIds, std::vector<int32_t>{keep});
}

TEST(TagCatalogTest, DeferredChangesApplyInOrderInOnePass) {
  qmtest::TempDir dir;
  CTagCatalog catalog;
  ASSERT_TRUE(catalog.Create(L"Tags", dir.File(L"t.qpo").c_str()));
  int32_t a = catalog.AddFolder(0, L"A"), b = catalog.AddFolder(0, L"B");
  std::vector<int32_t> ids;
  for (int i = 0; i < 4; i++) ids.push_back(catalog.AddItem(a, (L"C:\\" + std::to_wstring(i) + L".jpg").c_str(), false));
  for (int i = 0; i < 3; i++) EXPECT_TRUE(catalog.MoveItem(a, ids[size_t(i)], b, -1, true));
  // Queued while the stored folder B is still empty, so true means accepted, not applied. Applied
  // in order, B receives ids 0, 1 and 2, the reorder puts 2 first and the removal drops 1, leaving
  // 2, 0; A keeps 3.
  EXPECT_TRUE(catalog.MoveItem(b, ids[2], b, 0, true));  // within one folder: a reorder
  EXPECT_TRUE(catalog.RemoveItem(b, ids[1], true));
  CTagFolder record;
  ASSERT_TRUE(catalog.GetFolder(a, record));
  EXPECT_EQ(record.itemIds.size(), 4u);  // nothing stored before the batch ends
  catalog.ApplyPendingChanges();
  EXPECT_EQ(catalog.PendingChangeCount(), 0u);
  ASSERT_TRUE(catalog.GetFolder(a, record));
  EXPECT_EQ(record.itemIds, std::vector<int32_t>{ids[3]});
  ASSERT_TRUE(catalog.GetFolder(b, record));
  EXPECT_EQ(record.itemIds, (std::vector<int32_t>{ids[2], ids[0]}));
  // Immediate forms: a move to a missing folder fails and changes nothing.
  EXPECT_FALSE(catalog.MoveItem(a, ids[3], 99, -1, false));
  // Succeeds only if the failed move left the item in A. Position 1 puts it between the two items
  // of B: 2, 3, 0.
  EXPECT_TRUE(catalog.MoveItem(a, ids[3], b, 1, false));
  ASSERT_TRUE(catalog.GetFolder(b, record));
  EXPECT_EQ(record.itemIds, (std::vector<int32_t>{ids[2], ids[3], ids[0]}));
}

TEST(TagCatalogTest, ClipboardDataGroupsItemsByFolder) {
  std::vector<uint8_t> bytes = EncodeTagClipboard({{5, {11, 12}}, {7, {13}}});
  ASSERT_EQ(bytes.size(), 36u);
  // A group is its folder id, its item ids and a -1; two more -1 end the data. Here that is nine
  // 32-bit values, 36 bytes.
  const int32_t expected[] = {5, 11, 12, -1, 7, 13, -1, -1, -1};
  EXPECT_EQ(std::memcmp(bytes.data(), expected, sizeof(expected)), 0);  // little-endian host
  std::vector<CTagClipboardGroup> groups = DecodeTagClipboard(bytes.data(), bytes.size());
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[0].folderId, 5);
  EXPECT_EQ(groups[0].itemIds, (std::vector<int32_t>{11, 12}));
  EXPECT_EQ(groups[1].itemIds, std::vector<int32_t>{13});
  // Cut short anywhere, the reader stops at the end of the data.
  for (size_t n = 0; n < bytes.size(); n++) EXPECT_LE(DecodeTagClipboard(bytes.data(), n).size(), 2u);
  // A folder id followed at once by -1 ends the reading, so the complete group 7 behind it is not
  // returned either.
  const int32_t emptyGroup[] = {5, -1, 7, 13, -1, -1};
  EXPECT_TRUE(DecodeTagClipboard(reinterpret_cast<const uint8_t*>(emptyGroup), sizeof(emptyGroup)).empty());
}

}  // namespace
