// Sort and filter commands in the viewer: each sort command against the
// order of the files on disk, the custom order leaving "SortBy" alone,
// descending from the custom order, a command given twice, the filter's
// toggles and "all", and the current picture kept through a refill.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/application.h"
#include "app/items/item_list.h"
#include "app/items/search_state.h"
#include "app/items/shell_paths.h"
#include "platform/seams/seams.h"
#include "listing_util.h"
#include "ui/viewer/frame_sort_filter.h"
#include "ui/viewer/viewer_frame.h"
#include "viewer_test_fixture.h"

namespace {

using namespace viewertest;

class ViewerSortTest : public ViewerTest {
 protected:
  void SetUp() override {
    ViewerTest::SetUp();
    theApp.Settings().sortBy = 1;
    theApp.Settings().sortOrder = 1;
  }
  void Command(CImageFrame* frame, UINT id) {
    SendMessageW(frame->GetHwnd(), WM_COMMAND, id, 0);
    Pump();
  }
  // The pictures' names by ascending file size (the text file is smallest).
  std::vector<std::wstring> BySize() {
    std::vector<std::pair<int64_t, std::wstring>> sized;
    for (const wchar_t* name : kPictures) {
      WIN32_FILE_ATTRIBUTE_DATA data = {};
      GetFileAttributesExW(dir.File(name).c_str(), GetFileExInfoStandard, &data);
      sized.push_back({int64_t(data.nFileSizeLow) | (int64_t(data.nFileSizeHigh) << 32), name});
    }
    std::sort(sized.begin(), sized.end());
    std::vector<std::wstring> names = {L"0 notes.txt"};
    for (const auto& s : sized) names.push_back(s.second);
    return names;
  }
};

TEST_F(ViewerSortTest, SortCommandsFollowTheTable) {
  CImageFrame* frame = OpenListed(L"c.bmp");
  CItems* list = frame->GetFirstItems();
  ASSERT_NE(nullptr, list);

  Command(frame, 267);  // by size
  EXPECT_EQ(2, theApp.Settings().sortBy);
  EXPECT_EQ(BySize(), NamesOf(list));
  EXPECT_EQ(L"c.bmp", Shown(frame)) << "the current picture stays";

  Command(frame, 272);  // descending
  std::vector<std::wstring> descending = BySize();
  std::reverse(descending.begin(), descending.end());
  EXPECT_EQ(descending, NamesOf(list));
  EXPECT_EQ(2, theApp.Settings().sortOrder);

  Command(frame, 270);  // the custom order is the list's only
  EXPECT_EQ(2, theApp.Settings().sortBy);
  EXPECT_EQ(kSortByCustomOrder, list->sortBy);

  // Ascending from the custom order: "SortBy" (size) again, ascending.
  Command(frame, 271);
  EXPECT_EQ(2, list->sortBy);
  EXPECT_EQ(1, list->sortOrder);
  EXPECT_EQ(BySize(), NamesOf(list));

  Command(frame, 266);
  std::vector<std::wstring> byName = NamesOf(list);
  EXPECT_EQ(L"0 notes.txt", byName.front());
  EXPECT_EQ(L"e.png", byName.back());
  Command(frame, 266);  // again: nothing changes
  EXPECT_EQ(byName, NamesOf(list));
  EXPECT_EQ(1, list->sortBy);
}

TEST_F(ViewerSortTest, FilterTogglesAndAllShowsAgain) {
  CImageFrame* frame = OpenListed(L"c.bmp");
  CItems* list = frame->GetFirstItems();
  ASSERT_NE(nullptr, list);
  ASSERT_EQ(6, list->GetCount());
  uint32_t before = theApp.Settings().style;

  Command(frame, 275);  // videos hidden, then shown again
  EXPECT_EQ(before & ~uint32_t(kShowVideos), theApp.Settings().style);
  Command(frame, 275);
  EXPECT_EQ(before, theApp.Settings().style);

  Command(frame, 274);  // pictures hidden: only the text file is left
  EXPECT_EQ(0u, theApp.Settings().style & kShowPictures);
  EXPECT_EQ(1, list->GetCount());
  Command(frame, 274);
  EXPECT_EQ(before, theApp.Settings().style);
  EXPECT_EQ(6, list->GetCount());

  Command(frame, 276);
  Command(frame, 277);
  Command(frame, 273);  // all: every kind bit set again, the others kept
  EXPECT_EQ(before | 0x7Eu, theApp.Settings().style);
  EXPECT_EQ(6, list->GetCount());
}

TEST(FrameSortTableTest, SettingsChangedByEachCommand) {
  const struct {
    UINT id;
    int order;
    int sortBy, sortOrder;  // the settings afterwards, from 3 and 1
  } kCases[] = {{266, 1, 1, 1}, {267, 2, 2, 1}, {268, 3, 3, 1}, {269, 4, 4, 1},
                {270, 5, 3, 1}, {271, 3, 3, 1}, {272, 3, 3, 2}, {265, 0, 3, 1}, {273, 0, 3, 1}};
  for (const auto& c : kCases) {
    theApp.Settings().sortBy = 3;
    theApp.Settings().sortOrder = 1;
    EXPECT_EQ(c.order, ApplySortCommandSetting(c.id)) << c.id;
    EXPECT_EQ(c.sortBy, theApp.Settings().sortBy) << c.id;
    EXPECT_EQ(c.sortOrder, theApp.Settings().sortOrder) << c.id;
  }
  theApp.Settings().sortBy = 1;
}

// Search results are neither sorted nor filtered while the search still adds
// to them: the frames say "ID_STRING8" and change nothing. Folder lists and
// finished searches go ahead without asking.
TEST(FrameSortSearchTest, RunningSearchRefusesWithItsMessage) {
  static std::vector<std::wstring> shown;
  static bool running = true;
  shown.clear();
  qm::seams::MessageBoxHook oldBox = qm::seams::SetMessageBoxHook(
      [](HWND, const wchar_t* text, const wchar_t*, UINT) {
        shown.push_back(text);
        return IDOK;
      });
  SetSearchRunningSource([](void*) { return running; }, nullptr);
  qmtest::TempDir dir;
  LPITEMIDLIST id = IdListOf(dir.path());
  CItems* results = CreateItems(kSearchItems, ItemsKeyFromNumber(7), nullptr);
  CItems* folder = CreateItems(kFolderItems, id, nullptr);
  FreeIdList(id);
  ASSERT_NE(nullptr, results);
  ASSERT_NE(nullptr, folder);

  EXPECT_FALSE(MaySortOrFilter(results, nullptr));
  ASSERT_EQ(1u, shown.size());
  EXPECT_EQ(theApp.GetLocalizedText(L"ID_STRING8"), shown[0]);
  EXPECT_TRUE(MaySortOrFilter(folder, nullptr)) << "only search results wait";
  running = false;
  EXPECT_TRUE(MaySortOrFilter(results, nullptr)) << "a finished search sorts";
  EXPECT_EQ(1u, shown.size());
  EXPECT_FALSE(MaySortOrFilter(nullptr, nullptr));

  results->Release();
  folder->Release();
  SetSearchRunningSource(nullptr, nullptr);
  qm::seams::SetMessageBoxHook(oldBox);
}

}  // namespace
