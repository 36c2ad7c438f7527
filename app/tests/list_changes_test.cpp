// File changes reaching the open item lists: an added file joins the list of
// its folder (when the listing shows it), a removed one leaves, a renamed one
// follows, a modified one gets its size and time anew; a renamed folder
// renames its open list.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "app/application.h"
#include "app/catalog/thumbnail_cache.h"
#include "app/items/item_list.h"
#include "app/items/item_list_cache.h"
#include "seams/seams.h"
#include "support/qmtest.h"

namespace {

// A folder list over plain names, filled by the test.
class FakeFolder : public CFolderItemsData {
 public:
  explicit FakeFolder(const std::wstring& folder) { folderPath = folder; }
  bool Matches(int32_t, const void*, const CTagCatalog*) override { return false; }
  void GetItemName(int index, wchar_t* buffer, int chars) override { lstrcpynW(buffer, names[size_t(index)].c_str(), chars); }
  void GetTitle(wchar_t* buffer, int chars) override { lstrcpynW(buffer, folderPath.c_str(), chars); }
  int FindItem(const wchar_t* path) override {
    for (size_t i = 0; i < names.size(); i++) {
      if (lstrcmpiW((folderPath + L"\\" + names[i]).c_str(), path) == 0) return int(i);
    }
    return -1;
  }
  void RenameItem(const wchar_t* newPath, int index) override { names[size_t(index)] = PathName(newPath); }
  void GetItemPath(wchar_t* buffer, int chars, int index) override {
    lstrcpynW(buffer, (folderPath + L"\\" + names[size_t(index)]).c_str(), chars);
  }
  LPCITEMIDLIST GetItemIdList(int) override { return nullptr; }
  int AddFile(const wchar_t* path, int) override {
    AppendEntry(PathName(path).c_str(), nullptr, 0, FILETIME{}, false);
    return int(names.size()) - 1;
  }
  void SetItemName(const wchar_t* name, int index) override { names[size_t(index)] = name; }
  int InsertItem(const wchar_t* name, int) override {
    AppendEntry(name, nullptr, 0, FILETIME{}, false);
    return int(names.size()) - 1;
  }
  int GetCount() override { return int(names.size()); }
  void RemoveAll() override { ClearEntries(); }
  void RemoveAt(int index) override {
    size_t i = size_t(index);
    names.erase(names.begin() + ptrdiff_t(i));
    idLists.erase(idLists.begin() + ptrdiff_t(i));
    sizes.erase(sizes.begin() + ptrdiff_t(i));
    times.erase(times.begin() + ptrdiff_t(i));
    folderFlags.erase(folderFlags.begin() + ptrdiff_t(i));
  }
  bool IsEmpty() override { return names.empty(); }

 private:
  static std::wstring PathName(const wchar_t* path) {
    std::wstring p = path;
    return p.substr(p.find_last_of(L'\\') + 1);
  }
};

uint64_t g_clock = 5000000;
uint64_t Clock() { return g_clock; }

class ListChangesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = qm::seams::SetClockHook(Clock);
    savedStyle_ = theApp.Settings().style;
    theApp.Settings().style = kShowPictures | kShowFolders;
    for (FakeFolder** list : {&a_, &b_}) {
      *list = new FakeFolder(list == &a_ ? dirA_.path() : dirB_.path());
      theApp.ItemsCache().Append(*list);
    }
  }
  void TearDown() override {
    theApp.ReleaseItems(nullptr);  // the held slot
    theApp.ItemsCache().Release(a_);
    theApp.ItemsCache().Release(b_);
    theApp.Settings().style = savedStyle_;
    qm::seams::SetClockHook(previous_);
  }
  static void Process() {
    g_clock += 1000;
    theApp.ProcessFileChanges();
  }
  static std::vector<std::wstring> Names(FakeFolder* list) { return list->names; }

  qmtest::TempDir dirA_, dirB_;
  FakeFolder* a_ = nullptr;
  FakeFolder* b_ = nullptr;
  qm::seams::ClockHook previous_ = nullptr;
  uint32_t savedStyle_ = 0;
};

TEST_F(ListChangesTest, AddedFilesJoinTheOpenListOfTheirFolderWhenShown) {
  std::wstring picture = dirA_.File(L"new.jpg"), notes = dirA_.File(L"notes.txt");
  qmtest::WriteFileBytes(picture, std::string("x"));
  qmtest::WriteFileBytes(notes, std::string("x"));
  qmtest::TempDir unshown;
  for (const std::wstring& path : {picture, notes, unshown.File(L"elsewhere.jpg"), picture}) {
    theApp.QueueFileChange(kFileAdded, kFolderPathLookup, path.c_str(), nullptr, 0);
  }
  Process();
  EXPECT_EQ(Names(a_), std::vector<std::wstring>{L"new.jpg"});  // once, and not the hidden text file
  EXPECT_TRUE(Names(b_).empty());
}

TEST_F(ListChangesTest, RemovedRenamedAndModifiedFilesFollowInTheLists) {
  for (const wchar_t* name : {L"keep.jpg", L"gone.jpg", L"old.jpg", L"grown.jpg"}) a_->AddFile(dirA_.File(name).c_str(), -1);
  b_->AddFile(dirB_.File(L"gone.jpg").c_str(), -1);
  std::wstring grown = dirA_.File(L"grown.jpg");
  qmtest::WriteFileBytes(grown, std::string(1234, 'x'));

  theApp.QueueFileChange(kFileRemoved, kFolderPathLookup, dirA_.File(L"gone.jpg").c_str(), nullptr, 0);
  theApp.QueueFileChange(kFileRenamed, kFolderPathLookup, dirA_.File(L"old.jpg").c_str(),
                         dirA_.File(L"new.jpg").c_str(), 0);
  theApp.QueueFileChange(kFileModified, kFolderPathLookup, grown.c_str(), nullptr, 0);
  theApp.QueueFileChange(kFileModified, kFolderPathLookup, dirA_.File(L"vanished.jpg").c_str(), nullptr, 0);
  Process();
  EXPECT_EQ(Names(a_), (std::vector<std::wstring>{L"keep.jpg", L"new.jpg", L"grown.jpg"}));
  EXPECT_EQ(Names(b_), std::vector<std::wstring>{L"gone.jpg"});  // another folder's file of that name stays
  EXPECT_EQ(a_->sizes[2], 1234);
  FILETIME written = {};
  ASSERT_TRUE(GetFileWriteTime(grown.c_str(), &written));
  EXPECT_EQ(CompareFileTime(&a_->times[2], &written), 0);
}

// A picture written under a temporary name and then given its own (as saves
// and conversions write) joins its folder's list; a replaced picture that
// the list holds is not listed twice. The temporary file's own report never
// puts it in the list, even with every file shown: renamed there, the
// picture would keep the temporary name's place.
TEST_F(ListChangesTest, APictureRenamedFromATemporaryNameJoinsItsFolder) {
  theApp.Settings().style |= kShowOtherFiles;
  a_->AddFile(dirA_.File(L"kept.jpg").c_str(), -1);
  struct Save {
    const wchar_t* name;
    const wchar_t* temporary;  // as the system's unique-name service makes it
  } saves[] = {{L"converted.png", L"qmx1A.tmp"}, {L"kept.jpg", L"qmxBEEF.tmp"}};
  for (const Save& save : saves) {
    std::wstring temp = dirA_.File(save.temporary);
    qmtest::WriteFileBytes(temp, std::string("x"));
    theApp.QueueFileChange(kFileAdded, kFolderPathLookup, temp.c_str(), nullptr, 0);
    Process();
    EXPECT_EQ(a_->FindItem(temp.c_str()), -1) << qmtest::Narrow(save.temporary);
    std::wstring path = dirA_.File(save.name);
    MoveFileExW(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING);
    theApp.QueueFileChange(kFileRenamed, kFolderPathLookup, temp.c_str(), path.c_str(), 0);
  }
  Process();
  EXPECT_EQ(Names(a_), (std::vector<std::wstring>{L"kept.jpg", L"converted.png"}));
  EXPECT_TRUE(Names(b_).empty());
}

TEST_F(ListChangesTest, ARenamedFolderRenamesItsOpenList) {
  std::wstring renamed = dirA_.path() + L" (renamed)";
  theApp.NotifyListRenamed(dirA_.path().c_str(), renamed.c_str());
  EXPECT_EQ(a_->folderPath, renamed);
  theApp.NotifyListRenamed(L"C:\\no such folder", L"C:\\other");  // nothing open: nothing happens
  EXPECT_EQ(b_->folderPath, dirB_.path());
}

}  // namespace
