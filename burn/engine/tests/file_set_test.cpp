// File set order, DVD-Video keys, sector allocation and the image tree.
#include <gtest/gtest.h>

#include "image/file_set.h"
#include "image/file_tree.h"
#include "sinks.h"

using namespace wlfilesystem;

namespace {

// The source path is derived from the internal one: "/a.txt" gives "C:/src/a.txt".
FileSetEntry Entry(const std::wstring& path, bool folder = false, uint64_t size = 0) {
  FileSetEntry e;
  e.internalPath = path;
  e.externalPath = L"C:/src" + path;
  e.flags = folder ? FileSetEntry::kFolder : 0;
  e.size = size;
  return e;
}

// Walks the set in its comparator's order, so comparing the result checks the sorting itself.
std::vector<std::wstring> Order(const FileSet& set) {
  std::vector<std::wstring> out;
  for (const FileSetEntry& e : set) out.push_back(e.internalPath);
  return out;
}

TEST(FileSetTest, FoldersComeBeforeTheirContentsAndFilesBeforeSubfolders) {
  FileSet set;
  // The child goes in before its folder, so the expected order can only come from the comparator.
  set.insert(Entry(L"/b/c.txt"));
  set.insert(Entry(L"/b", true));
  set.insert(Entry(L"/a.txt", false, 5));
  // The sizes differ, yet this counts as a duplicate: size plays no part in equality, and the 5
  // read back below shows which entry was kept.
  set.insert(Entry(L"/a.txt", false, 9));  // same entry: the first stays
  EXPECT_EQ(Order(set), (std::vector<std::wstring>{L"/a.txt", L"/b", L"/b/c.txt"}));
  EXPECT_EQ(set.begin()->size, 5u);
}

TEST(FileSetTest, DvdVideoOrder) {
  FileSet set{FileComparator(true)};
  // Inserted out of order on purpose. Within a title set the order is IFO, VOB, BUP, and
  // README.TXT goes last although it sorts first alphabetically.
  for (const wchar_t* p : {L"/VIDEO_TS/README.TXT", L"/VIDEO_TS/VTS_02_0.IFO", L"/VIDEO_TS/VTS_01_0.BUP",
                           L"/VIDEO_TS/VTS_01_1.VOB", L"/VIDEO_TS/VIDEO_TS.BUP", L"/VIDEO_TS/VIDEO_TS.IFO",
                           L"/VIDEO_TS/VTS_01_0.IFO"})
    set.insert(Entry(p));
  set.insert(Entry(L"/VIDEO_TS", true));
  EXPECT_EQ(Order(set), (std::vector<std::wstring>{L"/VIDEO_TS", L"/VIDEO_TS/VIDEO_TS.IFO", L"/VIDEO_TS/VIDEO_TS.BUP",
                                                   L"/VIDEO_TS/VTS_01_0.IFO", L"/VIDEO_TS/VTS_01_1.VOB",
                                                   L"/VIDEO_TS/VTS_01_0.BUP", L"/VIDEO_TS/VTS_02_0.IFO",
                                                   L"/VIDEO_TS/README.TXT"}));
  // A name that starts with V but fits no DVD-Video pattern gets the highest 32-bit key.
  EXPECT_EQ(GetDvdVideoSortKey(L"/VXYZ"), 0xFFFFFFFFu);
}

TEST(SectorManagerTest, AreasFollowEachOther) {
  SectorManager sectors(16);
  int owner;
  // One byte more than a 2048-byte sector takes two sectors, 16 and 17, so the next area starts at
  // 18.
  sectors.AllocateBytes(&owner, 0, 2049);
  // An empty area takes no sectors, which is why areas 1 and 2 both start at 18.
  sectors.AllocateBytes(&owner, 1, 0);
  sectors.AllocateSectors(&owner, 2, 3);
  sectors.AllocateDataSectors(10);
  EXPECT_EQ(sectors.GetStart(&owner, 0), 16u);
  EXPECT_EQ(sectors.GetStart(&owner, 1), 18u);
  EXPECT_EQ(sectors.GetStart(&owner, 2), 18u);
  // Number 9 was never allocated; the lookup answers 0 instead of failing.
  EXPECT_EQ(sectors.GetStart(&owner, 9), 0u);
  // Area 2 covers 18 to 20, so data starts at 21 and its ten sectors end before 31.
  EXPECT_EQ(sectors.GetDataStart(), 21u);
  EXPECT_EQ(sectors.GetNextFree(), 31u);
  EXPECT_STREQ(GetMessageText(kMsgWritingData), L"Writing file data.");
}

TEST(FileTreeTest, BuildsLooksUpAndReportsMissingParents) {
  burntest::RecordingLog log;
  FileSet set;
  set.insert(Entry(L"/a", true));
  set.insert(Entry(L"/a/b.txt", false, 3));
  set.insert(Entry(L"/A.txt"));
  set.insert(Entry(L"/a.txt"));
  set.insert(Entry(L""));  // what an empty project sends: left out
  FileTree tree(&log);
  ASSERT_TRUE(tree.Build(set));
  // The root is not counted, which leaves "/a" as the only folder.
  EXPECT_EQ(tree.GetFolderCount(), 1u);
  EXPECT_EQ(tree.GetFileCount(), 3u);
  EXPECT_EQ(tree.GetRoot()->children.size(), 3u);  // two names differing in case: two children
  FileTreeNode* b = tree.GetNodeFromPath(L"/a/b.txt");
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->fileSize, 3u);
  EXPECT_EQ(b->parent->fileName, L"a");
  // A trailing slash does not find the folder itself.
  EXPECT_EQ(tree.GetNodeFromPath(L"/a/"), nullptr);
  EXPECT_EQ(tree.GetNodeFromPath(L"/a/none"), nullptr);
  // A miss on the last path component is silent; the lookup below misses an earlier one,
  // "VIDEO_TS", and that is logged.
  EXPECT_TRUE(log.lines.empty());
  EXPECT_EQ(tree.GetNodeFromPath(L"/VIDEO_TS/x"), nullptr);
  EXPECT_TRUE(log.Has(L"Unable to find child node \"VIDEO_TS\""));

  FileSet orphan;
  // The parent "/x" is deliberately absent: Build fails rather than creating the folder.
  orphan.insert(Entry(L"/x/y.txt"));
  FileTree broken(&log);
  EXPECT_FALSE(broken.Build(orphan));
  // The log still holds the earlier messages, so the match includes this entry's own path.
  EXPECT_TRUE(log.Has(L"Unable to find child node \"x\" in path \"/x/y.txt\""));
}

TEST(FileTreeTest, SourcePathsOverTheLimitFailTheBuild) {
  burntest::RecordingLog log;
  FileSet set;
  FileSetEntry e = Entry(L"/long.txt");
  // The source path is 303 characters long while the internal path stays short, so the limit is
  // shown to apply to the source.
  e.externalPath = L"C:/" + std::wstring(300, L'x');
  set.insert(e);
  FileTree tree(&log);
  EXPECT_FALSE(tree.Build(set));
  EXPECT_TRUE(log.Has(L"is longer than 259 characters"));
}

}  // namespace
