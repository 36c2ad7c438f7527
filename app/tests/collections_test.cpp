// Collections and custom orders in the catalog: one collection per folder
// whatever its letter case, the two messages of AddCollection, renaming,
// the shared record of folders without a number, the stored bytes of a
// custom order, and both surviving a close and reopen of the catalog.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/application.h"
#include "app/catalog/collections.h"
#include "app/catalog/folder_index.h"
#include "app/tests/catalog_util.h"
#include "tests/support/qmtest.h"

namespace {

std::wstring Upper(std::wstring text) {
  CharUpperBuffW(&text[0], DWORD(text.size()));
  return text;
}

std::vector<std::wstring> ReadOrder(int32_t number) {
  nDB::Stream value;
  if (!theApp.GetCustomOrder(2, number, value)) return {L"<none>"};
  return ParseCustomOrder(value.GetData(), value.GetSize());
}

TEST(CollectionsTest, CollectionsAreFoldersWhateverTheirCaseAndSurviveAReopen) {
  qmtest::TempDir dir, photos, holiday;
  std::wstring catalog = dir.File(L"Quillmarten.qdb");
  {
    OpenCatalogForTest open(catalog);
    ASSERT_TRUE(open.ok);
    // The refusal messages are compared as English text, so the language must be loaded before the
    // first AddCollection that may show one.
    theApp.ParseLanguageFile(QM_APP_SOURCE L"\\data\\language.xml");
    theApp.SetLanguage(L"english");
    qmtest::Ui() = {};
    EXPECT_TRUE(theApp.AddCollection(photos.path().c_str(), true));
    EXPECT_NE(0, theApp.CatalogDirtySince());
    EXPECT_TRUE(theApp.IsCollection(Upper(photos.path()).c_str()));
    EXPECT_EQ(0, qmtest::Ui().messageBoxes);

    struct Case {
      std::wstring folder;
      const wchar_t* message;
    } refused[] = {{Upper(photos.path()), L"This folder is already in My Collections."},
                   {dir.File(L"no such folder"), L"The folder does not exist."}};
    for (const Case& c : refused) {
      // Cleared for each case; otherwise the text of the previous refusal would still be there and
      // could hide a missing message.
      qmtest::Ui() = {};
      EXPECT_FALSE(theApp.AddCollection(c.folder.c_str(), true)) << qmtest::Narrow(c.folder);
      EXPECT_EQ(c.message, qmtest::Ui().lastText) << qmtest::Narrow(c.folder);
    }
    theApp.UnloadLanguage();
    EXPECT_FALSE(theApp.IsCollection(dir.File(L"no such folder").c_str()));

    // Renaming a folder that is not a collection must fail without creating the new name as a side
    // effect.
    EXPECT_FALSE(theApp.RenameCollectionKey(holiday.path().c_str(), dir.path().c_str()));
    EXPECT_FALSE(theApp.IsCollection(dir.path().c_str()));
    EXPECT_TRUE(theApp.RenameCollectionKey(Upper(photos.path()).c_str(), holiday.path().c_str()));
    EXPECT_FALSE(theApp.IsCollection(photos.path().c_str()));
    // Can succeed only because the rename took the old key away; a folder still listed would be
    // refused as a duplicate. The two deletes below then remove it again, the second finding
    // nothing, so holiday alone is left for the reopen.
    EXPECT_TRUE(theApp.AddCollection(photos.path().c_str(), false));
    EXPECT_TRUE(theApp.DeleteCatalogKey(photos.path().c_str()));
    EXPECT_FALSE(theApp.DeleteCatalogKey(photos.path().c_str()));
  }
  OpenCatalogForTest reopened(catalog);
  ASSERT_TRUE(reopened.ok);
  EXPECT_TRUE(theApp.IsCollection(holiday.path().c_str()));
  EXPECT_FALSE(theApp.IsCollection(photos.path().c_str()));
  // The key is the lower-case path as UTF-16 bytes without terminator.
  std::wstring lower = holiday.path();
  CharLowerBuffW(&lower[0], DWORD(lower.size()));
  nDB::Stream key(const_cast<wchar_t*>(lower.c_str()), uint32_t(lower.size() * 2), uint32_t(lower.size() * 2));
  // The table is read directly here, so the test takes the catalog lock itself. It is released
  // before `reopened` closes the catalog, as locals go in reverse order.
  CriticalSectionLock hold(theApp.CatalogLock());
  EXPECT_TRUE(theApp.CatalogTable(kCatalogCollections)->Contains(key));
}

// Saves orders for one folder with a number and two without, then checks the stored bytes and
// reads the orders back after a reopen.
TEST(CollectionsTest, CustomOrdersAreStoredWholeAndShareOneRecordWithoutAFolderNumber) {
  qmtest::TempDir dir;
  std::wstring catalog = dir.File(L"Quillmarten.qdb");
  const std::vector<std::wstring> order = {L"b10.jpg", L"a.jpg", L"b2.jpg"};
  int32_t numbered = -1;
  {
    OpenCatalogForTest open(catalog);
    ASSERT_TRUE(open.ok);
    ASSERT_TRUE(theApp.FolderIndex().AddFolder(L"C:\\Numbered"));
    numbered = theApp.FolderIndex().FindFolder(L"C:\\Numbered");
    ASSERT_NE(-1, numbered);
    theApp.SaveCustomOrder(L"C:\\Numbered", order);
    // Neither folder was added to the index, so both orders go to the record of number -1. The
    // second save replaces the first, and y.jpg and z.jpg are what the reopen finds.
    theApp.SaveCustomOrder(L"C:\\Unnumbered one", {L"x.jpg"});
    theApp.SaveCustomOrder(L"C:\\Unnumbered two", {L"y.jpg", L"z.jpg"});
    theApp.SaveCustomOrder(L"", {L"ignored.jpg"});  // a list without a folder stores nothing

    nDB::Stream value;
    ASSERT_TRUE(theApp.GetCustomOrder(2, numbered, value));
    // Layout of the value: one zero byte, each name as UTF-16 with the low byte first and two zero
    // bytes after it, then two more zero bytes to end the list. For the three names that is 1 + 16
    // + 12 + 14 + 2 = 45 bytes.
    std::vector<unsigned char> expected = {0};
    for (const std::wstring& name : order) {
      for (wchar_t c : name) expected.insert(expected.end(), {uint8_t(c), uint8_t(c >> 8)});
      expected.insert(expected.end(), {0, 0});
    }
    expected.insert(expected.end(), {0, 0});
    EXPECT_EQ(expected, std::vector<unsigned char>(value.GetData(), value.GetData() + value.GetSize()));
  }
  OpenCatalogForTest reopened(catalog);
  ASSERT_TRUE(reopened.ok);
  EXPECT_EQ(order, ReadOrder(numbered));
  EXPECT_EQ((std::vector<std::wstring>{L"y.jpg", L"z.jpg"}), ReadOrder(-1));
  // No folder has this number, so there must be no record, not an empty order.
  EXPECT_EQ(std::vector<std::wstring>{L"<none>"}, ReadOrder(numbered + 1));
  // A value cut inside a name gives the names before it.
  const uint8_t cut[] = {0, 'a', 0, 0, 0, 'b', 0};
  EXPECT_EQ(std::vector<std::wstring>{L"a"}, ParseCustomOrder(cut, sizeof cut));
}

}  // namespace
