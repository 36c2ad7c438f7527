// The viewer's command table and its lookup by id.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "app/application.h"
#include "dialog_test_support.h"
#include "ui/dialogs/command_table.h"

namespace {

TEST(CommandTableTest, LookupByIdWithinTheCount) {
  const CommandEntry duplicated[] = {{7, L"ID_A", nullptr}, {9, L"ID_B", nullptr}, {7, L"ID_C", nullptr}};
  struct Case {
    const CommandEntry* table;
    int32_t count;
    int32_t id;
    int32_t position;
  } cases[] = {
      {ViewerCommandTable, kViewerCommandCount, 500, 0},
      {ViewerCommandTable, kViewerCommandCount, 2048, 3},
      {ViewerCommandTable, kViewerCommandCount, 407, 62},
      {ViewerCommandTable, kViewerCommandCount, 0, -1},
      {ViewerCommandTable, 3, 2048, -1},  // records at or beyond the count are not searched
      {ViewerCommandTable, 0, 500, -1},
      {ViewerCommandTable, -5, 500, -1},
      {nullptr, 0, 500, -1},  // nothing is read for a count of 0
      {duplicated, 3, 7, 0},  // the first record wins
  };
  for (const Case& c : cases) EXPECT_EQ(FindCommandEntry(c.table, c.count, c.id), c.position) << c.id;
}

// 63 records with distinct ids and keys, every id of the context menus
// among them, five with a key of their own for the text.
TEST(CommandTableTest, TableHoldsEveryMenuCommandOnce) {
  EXPECT_EQ(kViewerCommandCount, 63);
  std::set<int32_t> ids;
  std::set<std::wstring> keys;
  int displayKeys = 0;
  for (int32_t i = 0; i < kViewerCommandCount; i++) {
    const CommandEntry& e = ViewerCommandTable[i];
    ids.insert(e.id);
    ASSERT_NE(e.commandKey, nullptr);
    keys.insert(e.commandKey);
    displayKeys += e.displayKey != nullptr;
  }
  EXPECT_EQ(ids.size(), 63u);
  EXPECT_EQ(keys.size(), 63u);
  EXPECT_EQ(displayKeys, 5);
  for (int32_t id : {32853, 32792, 202, 131, 129, 133, 208, 134, 207, 476, 477, 196, 205, 57607, 57665, 500, 503, 501})
    EXPECT_GE(FindCommandEntry(ViewerCommandTable, kViewerCommandCount, id), 0) << id;
}

TEST_F(DialogTest, LabelsComeFromTheDisplayKeyFirst) {
  int32_t browse = FindCommandEntry(ViewerCommandTable, kViewerCommandCount, 32853);
  int32_t play = FindCommandEntry(ViewerCommandTable, kViewerCommandCount, 500);
  ASSERT_GE(browse, 0);
  ASSERT_GE(play, 0);
  EXPECT_EQ(GetCommandLabel(ViewerCommandTable[browse]), theApp.GetLocalizedLabel(L"ID_BROWSE"));
  EXPECT_EQ(GetCommandLabel(ViewerCommandTable[play]), theApp.GetLocalizedLabel(L"ID_PLAY"));
  EXPECT_NE(GetCommandLabel(ViewerCommandTable[browse]), theApp.GetLocalizedLabel(L"ID_FILE_OPEN_EXPLORER"));
}

}  // namespace
