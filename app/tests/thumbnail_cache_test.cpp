// The folder index and the thumbnail cache over a catalog in a temporary
// folder: keys, size classes, the stored record, scaled decoding, renames,
// removal when the file changed, and the limits of keys.
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "app/application.h"
#include "app/catalog/folder_index.h"
#include "app/catalog/thumbnail_cache.h"
#include "app/items/item_list.h"
#include "app/pictures/image_cache.h"
#include "app/pictures/open_here.h"
#include "app/tags/tag_catalog.h"
#include "app/tests/catalog_util.h"
#include "imaging/read_buffer.h"
#include "tests/support/fixture_checks.h"
#include "tests/support/qmtest.h"

namespace {

// Each test starts with an empty catalog in its own temporary folder, so folder numbers begin at 0
// and the keys written out in the tests, such as "#0#one.jpg,1", hold. The boxes that size classes
// are compared with are pinned too: 100 x 100 for the explorer, 60 x 60 for its compact view and
// no custom box, so a user's settings can't shift a class. Tests reach entries by path through
// theApp, or by raw key through Record.
class CatalogFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    open_ = std::make_unique<OpenCatalogForTest>(dir_.File(L"Quillmarten.qdb"));
    ASSERT_TRUE(open_->ok);
    AppSettings& s = theApp.Settings();
    s.explorerThumbnailWidth = s.explorerThumbnailHeight = 100;
    s.explorerCompactThumbnailWidth = s.explorerCompactThumbnailHeight = 60;
    theApp.SetCustomThumbnailSize(0, 0);
  }
  void TearDown() override {
    // Releasing null makes the cache drop the picture it still holds. This comes before the
    // catalog closes, so that no picture of one test is found by the next.
    theApp.ReleaseImage(nullptr);
    open_.reset();
  }
  // The stored record of an entry key.
  std::vector<uint8_t> Record(const std::wstring& key) {
    // The lock is held until the value has been copied out. The key is the UTF-16 text with its
    // terminating zero: "#0#one.jpg,1" has 12 characters, so the key is 13 * 2 = 26 bytes. A key
    // written without the zero would not match.
    CriticalSectionLock hold(theApp.CatalogLock());
    nDB::Stream k(const_cast<wchar_t*>(key.c_str()), uint32_t((key.size() + 1) * 2), uint32_t((key.size() + 1) * 2));
    nDB::Stream v;
    // The record's length is not known before the read, so the value starts as a growable stream
    // instead of a fixed buffer.
    v.ResetGrowable();
    // A missing entry comes back as an empty vector; the tests use empty() to tell whether an
    // entry exists.
    if (!theApp.CatalogTable(kCatalogThumbnail)->Get(k, v)) return {};
    return std::vector<uint8_t>(v.GetData(), v.GetData() + v.GetSize());
  }
  // Declared before open_ and so destroyed after it: the catalog file is closed by the time its
  // folder is removed.
  qmtest::TempDir dir_;
  std::unique_ptr<OpenCatalogForTest> open_;
};

using FolderIndexTest = CatalogFixture;

// GetFileKey numbers a folder it has not met, while GetFolderKey only looks one up. The order of
// the calls therefore fixes the numbers: C:\Photos becomes 0 and D:\Other becomes 1.
TEST_F(FolderIndexTest, NumbersFoldersAndTurnsKeysBackIntoPaths) {
  CFolderIndex& index = theApp.FolderIndex();
  wchar_t key[kFolderKeyChars];
  EXPECT_FALSE(index.GetFolderKey(L"C:\\Photos", key));
  EXPECT_EQ(0u, index.Count());  // asking adds nothing
  index.GetFileKey(L"C:\\Photos\\a.jpg", key);
  EXPECT_STREQ(L"#0#a.jpg", key);
  // The folder matches without regard to case and keeps number 0, but the file name goes into the
  // key as it was written.
  index.GetFileKey(L"c:\\photos\\B.JPG", key);
  EXPECT_STREQ(L"#0#B.JPG", key);
  index.GetFileKey(L"D:\\Other\\x.png", key);
  EXPECT_STREQ(L"#1#x.png", key);
  EXPECT_TRUE(index.GetFolderKey(L"d:\\OTHER", key));
  EXPECT_STREQ(L"#1#", key);

  wchar_t path[MAX_PATH];
  EXPECT_TRUE(index.KeyToPath(L"#0#a.jpg", path));
  EXPECT_STREQ(L"C:\\Photos\\a.jpg", path);
  // A key without the leading # is refused, and so is one with a number that was never given out;
  // only 0 and 1 exist here.
  EXPECT_FALSE(index.KeyToPath(L"0#a.jpg", path));
  EXPECT_FALSE(index.KeyToPath(L"#7#a.jpg", path));

  // The numbers live in the table: a reload from it knows them.
  index.Reload();
  EXPECT_EQ(1, index.FindFolder(L"D:\\Other"));
  // Numbering goes on after the highest number read back: 0 and 1 are taken, so the new folder
  // gets 2 and no existing key changes its meaning.
  EXPECT_TRUE(index.AddFolder(L"E:\\New"));
  EXPECT_EQ(2, index.FindFolder(L"E:\\New"));
}

// A tag list with the paths or names given; only what keys read.
class TagListForKeys : public CTagItemsData {
 public:
  bool Matches(int32_t, const void*, const CTagCatalog*) override { return false; }
  void GetItemName(int, wchar_t*, int) override {}
  void GetTitle(wchar_t*, int) override {}
  int FindItem(const wchar_t*) override { return -1; }
  void RenameItem(const wchar_t*, int) override {}
  // Gives the text back as it stands, also for the items of the embedding catalogue, whose "|
  // a.jpg" is no path. This lets the test see whether key making wrongly treats such a text as a
  // file.
  void GetItemPath(wchar_t* buffer, int chars, int index) override {
    lstrcpynW(buffer, texts[size_t(index)].c_str(), chars);
  }
  LPCITEMIDLIST GetItemIdList(int) override { return nullptr; }
  int AddFile(const wchar_t*, int) override { return -1; }
  void SetItemName(const wchar_t*, int) override {}
  int InsertItem(const wchar_t*, int) override { return -1; }
  int GetCount() override { return int(texts.size()); }
  void RemoveAll() override {}
  void RemoveAt(int) override {}
  bool IsEmpty() override { return texts.empty(); }
};

// Item keys: a file's key, except for an item of a tag catalogue that holds
// its files, which lives in the catalogue's file; the thumbnails stored
// under an item's key (all three size classes) go with it.
TEST_F(FolderIndexTest, ItemKeysOfEmbeddedTagItemsNameTheirCatalogue) {
  CFolderIndex& index = theApp.FolderIndex();
  const std::wstring catalogPath = dir_.File(L"t.qpo");
  // The flag decides whether the catalogue holds its files itself, and with it which of the two
  // forms of key its items get.
  CTagCatalog embedding(true), plain(false);
  ASSERT_TRUE(embedding.Create(L"Tags", catalogPath.c_str()));
  ASSERT_TRUE(plain.Create(L"Tags", dir_.File(L"p.qpo").c_str()));
  wchar_t first[kFolderKeyChars];
  index.GetFileKey(L"C:\\Photos\\a.jpg", first);  // C:\Photos is folder 0
  struct Case {
    CTagCatalog* catalog;
    int32_t folderId;
    std::vector<std::wstring> texts;
    std::vector<int32_t> ids;
    std::wstring key0;  // of item 0; "%catalogue%" for the catalogue's number
  };
  // The embedded item's key is built from the number of the catalogue's file, folder id 3 and item
  // id 7, and its text plays no part. For the plain catalogue the ids play no part: the key is
  // that of the path, in folder 0.
  const Case cases[] = {
      {&embedding, 3, {L"| a.jpg", L"| b.jpg"}, {7, 9}, L"#%catalogue%#/3/7"},
      {&plain, 3, {L"C:\\Photos\\a.jpg", L"C:\\Photos\\b.jpg"}, {7, 9}, L"#0#a.jpg"},
  };
  for (const Case& c : cases) {
    TagListForKeys list;
    list.catalog = c.catalog;
    list.folderId = c.folderId;
    list.texts = c.texts;
    list.itemIds = c.ids;
    wchar_t key[kFolderKeyChars];
    index.GetItemKey(&list, 0, key);
    std::wstring expected = c.key0;
    size_t at = expected.find(L"%catalogue%");
    if (at != std::wstring::npos) {
      // The catalogue's own file is numbered like a folder. The number is looked up rather than
      // written into the case, so the test does not depend on how many folders were numbered
      // before it.
      int32_t number = index.FindFolder(catalogPath.c_str());
      ASSERT_NE(-1, number) << "the catalogue's file was not numbered";
      // 11 is the length of "%catalogue%". With number 1, for example, the expected key becomes
      // "#1#/3/7".
      expected.replace(at, 11, std::to_wstring(number));
    }
    EXPECT_EQ(expected, std::wstring(key));

    // Entries under both items' keys; removing item 0's leaves item 1's.
    wchar_t key1[kFolderKeyChars];
    index.GetItemKey(&list, 1, key1);
    // Writes four arbitrary bytes straight into the table instead of storing a thumbnail. The test
    // is only about which keys are removed, so the value need not be a valid record. The lock is
    // taken anew for each entry and is free again before theApp is called.
    auto put = [&](const std::wstring& entry) {
      CriticalSectionLock hold(theApp.CatalogLock());
      nDB::Stream k(const_cast<wchar_t*>(entry.c_str()), uint32_t((entry.size() + 1) * 2),
                    uint32_t((entry.size() + 1) * 2));
      uint8_t bytes[4] = {1, 2, 3, 4};
      nDB::Stream v(bytes, 4, 4);
      ASSERT_TRUE(theApp.CatalogTable(kCatalogThumbnail)->Put(k, v));
    };
    for (int sizeClass = 0; sizeClass <= 2; sizeClass++) {
      put(std::wstring(key) + L"," + std::to_wstring(sizeClass));
      put(std::wstring(key1) + L"," + std::to_wstring(sizeClass));
    }
    // Asked to check the file's time: the entries (of no real file here, or
    // of a catalogue's own) stay, and the folder index gains nothing.
    size_t folders = index.Count();
    theApp.RemoveCachedItemThumbnails(&list, 0, true);
    EXPECT_FALSE(Record(std::wstring(key) + L",0").empty());
    EXPECT_EQ(folders, index.Count()) << "the item's name was taken for a path";
    // Without the time check the entries go unconditionally, in all three classes. The neighbour's
    // entries must survive, which shows that the removal goes by the item's whole key and not by
    // the part it shares with others.
    theApp.RemoveCachedItemThumbnails(&list, 0, false);
    for (int sizeClass = 0; sizeClass <= 2; sizeClass++) {
      EXPECT_TRUE(Record(std::wstring(key) + L"," + std::to_wstring(sizeClass)).empty()) << sizeClass;
      EXPECT_FALSE(Record(std::wstring(key1) + L"," + std::to_wstring(sizeClass)).empty()) << sizeClass;
    }
  }
}

using ThumbnailCacheTest = CatalogFixture;

// The larger side decides the scale: 400 x 300 in a 160 box is scaled by 160 / 400 = 0.4 to 160 x
// 120. The full size and the file size describe the original picture and are carried over
// unscaled.
TEST_F(ThumbnailCacheTest, MakingFitsIntoTheBoxOrCopiesSmallPictures) {
  CImage source;
  source.Create(400, 300, 24, 0);
  source.fullWidth = 4000;
  source.fullHeight = 3000;
  source.fileSize = 1234;
  // The picture is built by hand and has no decoder, so it has to be marked as finished here.
  source.loading = 0;
  CThumbnailRequest request;
  request.source = &source;
  request.width = request.height = 160;
  CImage* thumbnail = MakeThumbnailImage(request);
  ASSERT_NE(nullptr, thumbnail);
  EXPECT_EQ(160, thumbnail->width);
  EXPECT_EQ(120, thumbnail->height);
  EXPECT_EQ(4000, thumbnail->fullWidth);
  EXPECT_EQ(1234u, thumbnail->fileSize);
  thumbnail->Release();

  CImage small;
  // 100 x 80 already fits into the 160 box, so it is neither enlarged nor converted: the thumbnail
  // keeps the size and the 8 bits per pixel.
  small.Create(100, 80, 8, 256);
  small.loading = 0;
  request.source = &small;
  thumbnail = MakeThumbnailImage(request);
  ASSERT_NE(nullptr, thumbnail);
  EXPECT_EQ(100, thumbnail->width);
  EXPECT_EQ(80, thumbnail->height);
  EXPECT_EQ(8, thumbnail->bitsPerPixel);
  thumbnail->Release();

  // A picture without pixels yields null rather than an empty thumbnail, so callers have to check
  // the result before they use or release it.
  CImage empty;
  request.source = &empty;
  EXPECT_EQ(nullptr, MakeThumbnailImage(request));
}

TEST_F(ThumbnailCacheTest, SizeClassesForStoringAndLookingUp) {
  CImage* t = MakeTestThumbnail(100, 75, 1);
  struct Case {
    int w, h, storeClass;
  } cases[] = {{300, 300, 0}, {0, 100, 0}, {400, 100, 0}, {100, 100, 1}, {60, 60, 2}, {77, 77, 2}, {100, 60, 1}};
  // A box of 100 x 100 or 100 x 60 gives class 1. 77 x 77 equals neither configured box and still
  // falls into class 2, like 60 x 60. The boxes 300 and 400 wide and the one with a zero width
  // give class 0.
  for (const Case& c : cases) EXPECT_EQ(c.storeClass, theApp.GetThumbnailStoreClass(t, c.w, c.h)) << c.w << "x" << c.h;
  // Once 77 x 77 is the custom size, the same box moves from class 2 to class 3. Storing and
  // looking up must agree on this, or a stored thumbnail would not be found again.
  theApp.SetCustomThumbnailSize(77, 77);
  EXPECT_EQ(3, theApp.GetThumbnailStoreClass(t, 77, 77));
  EXPECT_EQ(3, theApp.GetThumbnailSizeClass(77, 77));
  // A thumbnail that is the whole picture is always the standard class.
  t->fullWidth = 100;
  t->fullHeight = 75;
  EXPECT_EQ(0, theApp.GetThumbnailStoreClass(t, 100, 100));
  t->Release();
  // The lookup side knows only the box and no thumbnail: one side of 300 is enough for class 0,
  // while 150 x 150 gives class 2.
  EXPECT_EQ(0, theApp.GetThumbnailSizeClass(300, 10));
  EXPECT_EQ(2, theApp.GetThumbnailSizeClass(150, 150));
}

TEST_F(ThumbnailCacheTest, RecordsHoldTheSpecifiedFieldsAndReadBackExactly) {
  CImage* t = MakeTestThumbnail(100, 75, 3);
  ASSERT_TRUE(theApp.StoreThumbnail(L"C:\\Pics\\one.jpg", t, 100, 100));
  std::vector<uint8_t> record = Record(L"#0#one.jpg,1");
  // The fixed part is six 32-bit fields, 24 bytes, and three single bytes. The size is asserted
  // first because the reads below go to fixed offsets.
  ASSERT_GT(record.size(), 27u);
  uint32_t fields[6];
  std::memcpy(fields, record.data(), 24);
  EXPECT_EQ(t->fileTime.dwLowDateTime, fields[0]);
  EXPECT_EQ(100u, fields[2]);
  EXPECT_EQ(75u, fields[3]);
  EXPECT_EQ(4000u, fields[4]);
  EXPECT_EQ(3000u, fields[5]);
  // Byte 24 holds the bits per pixel and byte 26 tells whether a fill colour follows. With neither
  // a fill colour nor a palette, the pixels start at 24 + 3 = 27.
  EXPECT_EQ(24, record[24]);
  EXPECT_EQ(0, record[25]);
  EXPECT_EQ(0, record[26]);  // no fill colour, so the zlib stream follows
  std::vector<uint8_t> pixels(t->GetImageSize());
  // uncompress takes the room in the buffer through size and fails if the data needs more, so Z_OK
  // together with the comparison shows that the stream holds exactly these pixels.
  uLongf size = uLongf(pixels.size());
  ASSERT_EQ(Z_OK, uncompress(pixels.data(), &size, record.data() + 27, uLong(record.size() - 27)));
  EXPECT_EQ(0, std::memcmp(pixels.data(), t->bits, pixels.size()));

  CImage* back = theApp.GetCachedThumbnail(L"C:\\Pics\\one.jpg", 100, 100, 0, false);
  ASSERT_NE(nullptr, back);
  EXPECT_EQ(100, back->width);
  // A thumbnail read back counts as a finished bitmap whatever the source file was: all 75 rows
  // are decoded and nothing is loading, so a caller need not wait for it.
  EXPECT_EQ(kFormatBmp, back->format);
  EXPECT_EQ(75, back->rowsDecoded);
  EXPECT_FALSE(back->loading);
  EXPECT_EQ(0, std::memcmp(back->bits, t->bits, t->GetImageSize()));
  back->Release();

  // An 8-bit thumbnail carries its palette: 4 + 1024 bytes before the pixels.
  CImage gray;
  gray.Create(50, 40, 8, 256);
  // The third member is red: entry 0 is {0, 0, 255, 0}, so the check for red 255 after reading
  // back would fail if the palette's byte order were swapped.
  for (int i = 0; i < 256; i++) gray.palette[i] = RgbaColor{uint8_t(i), uint8_t(i), uint8_t(255 - i), 0};
  // The palette was changed by hand after Create, so the table derived from it has to be brought
  // up to date before storing.
  gray.UpdateColorTable();
  gray.fullWidth = 500;
  gray.fullHeight = 400;
  gray.hasFillColor = 1;
  gray.fillColor = 0x00ABCDEF;
  ASSERT_TRUE(theApp.StoreThumbnail(L"C:\\Pics\\gray.gif", &gray, 60, 60));
  record = Record(L"#0#gray.gif,2");
  // 24 + 3 fixed bytes, 4 for the fill colour, 4 for the palette count and 256 * 4 = 1024 for the
  // palette make 1059. The record must be longer still, since the pixels follow.
  ASSERT_GT(record.size(), 24u + 3 + 4 + 4 + 1024);
  EXPECT_EQ(8, record[24]);
  EXPECT_EQ(1, record[26]);
  uint32_t fill, count;
  // The fill colour moves the rest along by 4 bytes: it sits at 27, the palette count at 31.
  std::memcpy(&fill, record.data() + 27, 4);
  std::memcpy(&count, record.data() + 31, 4);
  EXPECT_EQ(0x00ABCDEFu, fill);
  EXPECT_EQ(256u, count);
  CImage* grayBack = theApp.GetCachedThumbnail(L"C:\\Pics\\gray.gif", 60, 60, 0, false);
  ASSERT_NE(nullptr, grayBack);
  EXPECT_EQ(255, grayBack->palette[0].red);
  EXPECT_TRUE(grayBack->hasFillColor);
  grayBack->Release();
  t->Release();
}

TEST_F(ThumbnailCacheTest, LookupsByClassRenamesAndRemovals) {
  CImage* t = MakeTestThumbnail(100, 75, 5);
  const wchar_t* file = L"C:\\Pics\\two.jpg";
  ASSERT_TRUE(theApp.StoreThumbnail(file, t, 300, 300));  // class 0
  ASSERT_TRUE(theApp.StoreThumbnail(file, t, 60, 60));    // class 2
  EXPECT_EQ(nullptr, theApp.GetCachedThumbnail(file, 100, 100, 0, false));  // class 1 is empty
  // With the last argument true, an entry of another class will do; the strict lookup above found
  // nothing for the same box.
  CImage* other = theApp.GetCachedThumbnail(file, 100, 100, 0, true);
  EXPECT_NE(nullptr, other);
  if (other) other->Release();
  EXPECT_TRUE(theApp.IsThumbnailCached(file, false));
  int32_t w = 100, h = 100, fw = 0, fh = 0;
  FILETIME time{};
  // w and h carry the wanted box, here 100 x 100 and so class 1. The strict lookup fails on the
  // empty class; the lenient one takes a stored entry and also fills in the full size and the file
  // time.
  EXPECT_FALSE(theApp.LookupCachedThumbnail(file, &w, &h, &fw, &fh, &time, false));
  EXPECT_TRUE(theApp.LookupCachedThumbnail(file, &w, &h, &fw, &fh, &time, true));
  EXPECT_EQ(100, w);
  EXPECT_EQ(4000, fw);
  EXPECT_EQ(t->fileTime.dwLowDateTime, time.dwLowDateTime);

  // The rename moves the entries of both stored classes and keeps each class. The folder stays the
  // same, so only the name within the key changes.
  EXPECT_TRUE(theApp.RenameCachedThumbnails(file, L"C:\\Pics\\renamed.jpg"));
  EXPECT_FALSE(theApp.IsThumbnailCached(file, true));
  EXPECT_FALSE(Record(L"#0#renamed.jpg,0").empty());
  EXPECT_FALSE(Record(L"#0#renamed.jpg,2").empty());
  // Nothing is left under the old name, and a rename that moves no entry reports false.
  EXPECT_FALSE(theApp.RenameCachedThumbnails(file, L"C:\\Pics\\again.jpg"));

  // The second argument is the time check. It is off here, so the entries go without a look at the
  // file on disk.
  theApp.RemoveCachedThumbnails(L"C:\\Pics\\renamed.jpg", false, false);
  EXPECT_FALSE(theApp.IsThumbnailCached(L"C:\\Pics\\renamed.jpg", true));

  // Keys longer than 255 bytes are never stored.
  std::wstring longName = L"C:\\Pics\\" + std::wstring(130, L'n') + L".jpg";
  EXPECT_FALSE(theApp.StoreThumbnail(longName.c_str(), t, 60, 60));
  t->Release();
}

// The files of a folder with a thumbnail stored for a box, before the folder
// is listed: only that folder's keys (folder 1's range ends before folder
// 10's), only the box's class, at most the count, from either end.
TEST_F(ThumbnailCacheTest, StoredThumbnailsOfAFolderInKeyOrder) {
  // Added in this order to the empty index, each folder gets the number in its name. That makes
  // the keys of folders 1, 10, 11 and 12 all begin with "#1", which is where a range cut too wide
  // would show.
  for (int n = 0; n <= 12; n++) ASSERT_TRUE(theApp.FolderIndex().AddFolder((L"C:\\F" + std::to_wstring(n)).c_str()));
  CImage* t = MakeTestThumbnail(100, 75, 3);
  struct Stored {
    const wchar_t* path;
    int box;  // 100 stores class 1, 60 class 2
  };
  // Stored out of alphabetical order, so the sorted results can only come from the order of the
  // keys. a.jpg is in both classes and must appear once for each box.
  const Stored stored[] = {
      {L"C:\\F1\\d.jpg", 100}, {L"C:\\F1\\a.jpg", 100}, {L"C:\\F1\\a.jpg", 60}, {L"C:\\F1\\b.jpg", 60},
      {L"C:\\F1\\c.jpg", 100}, {L"C:\\F1\\e.jpg", 100},  {L"C:\\F10\\x.jpg", 100}, {L"C:\\F12\\y.jpg", 100},
      {L"C:\\F2\\z.jpg", 100}, {L"C:\\F0\\w.jpg", 100},
  };
  for (const Stored& s : stored) ASSERT_TRUE(theApp.StoreThumbnail(s.path, t, s.box, s.box)) << s.path;
  t->Release();
  using Names = std::vector<std::wstring>;
  struct Case {
    const wchar_t* folder;
    int box;
    size_t count;
    bool fromEnd;
    Names expected;
  } cases[] = {
      {L"C:\\F1", 100, 3, false, {L"a.jpg", L"c.jpg", L"d.jpg"}},
      {L"C:\\F1", 100, 3, true, {L"e.jpg", L"d.jpg", L"c.jpg"}},
      {L"C:\\F1", 100, 10, false, {L"a.jpg", L"c.jpg", L"d.jpg", L"e.jpg"}},
      {L"c:\\f1", 100, 10, true, {L"e.jpg", L"d.jpg", L"c.jpg", L"a.jpg"}},
      {L"C:\\F1", 60, 10, false, {L"a.jpg", L"b.jpg"}},
      {L"C:\\F12", 100, 10, false, {L"y.jpg"}},
      {L"C:\\F12", 100, 10, true, {L"y.jpg"}},
      {L"C:\\F0", 100, 10, true, {L"w.jpg"}},
      {L"C:\\F11", 100, 10, false, {}},
      {L"C:\\Unknown", 100, 10, false, {}},
      {L"C:\\F1", 100, 0, false, {}},
  };
  for (const Case& c : cases) {
    // The old entry shows that the list is emptied in each case, even when nothing is found and
    // the result is false.
    Names names = {L"left over"};
    EXPECT_EQ(!c.expected.empty(), ListStoredThumbnails(c.folder, c.box, c.box, c.count, c.fromEnd, &names));
    EXPECT_EQ(c.expected, names) << c.folder << " box " << c.box << " count " << c.count << (c.fromEnd ? " from the end" : "");
  }
}

TEST_F(ThumbnailCacheTest, ScaledDecodingAndAChangedFileGetsANewThumbnail) {
  ASSERT_FIXTURE("app", "large.jpg");
  std::wstring file = dir_.File(L"photo.jpg");
  ASSERT_TRUE(CopyFileW(qmtest::FixturePath("app", "large.jpg").c_str(), file.c_str(), FALSE));
  CImage* decoded = theApp.OpenImage(file.c_str(), 160, 160, 0, false, false, true);
  ASSERT_NE(nullptr, decoded);
  // Format and width are read only after the decoder has ended, since they are not settled while
  // it runs.
  WaitForSingleObject(decoded->decodeThread, 30000);
  bool scaled = decoded->GetFormat() == kFormatJpeg && decoded->width < decoded->fullWidth;
  theApp.ReleaseImage(decoded);
  // Both our reference and the cache's own are given up, so LoadScaledImage below has to decode
  // the file again.
  theApp.ReleaseImage(nullptr);
  ASSERT_TRUE(scaled) << "a JPEG asked for at 160 x 160 is decoded at a reduced scale";

  CImage* thumbnail = LoadScaledImage(file.c_str(), 160, 160, 0xFFFFFF, nullptr);
  ASSERT_NE(nullptr, thumbnail);
  EXPECT_EQ(160, thumbnail->width);
  EXPECT_EQ(107, thumbnail->height);
  // The full width is the file's, although the picture was decoded at a reduced scale and then
  // fitted into the box.
  EXPECT_EQ(3000, thumbnail->fullWidth);
  ASSERT_TRUE(theApp.StoreThumbnail(file.c_str(), thumbnail, 160, 160));
  thumbnail->Release();
  theApp.ReleaseImage(nullptr);

  // Unchanged: a check of the time keeps the entry.
  theApp.RemoveCachedThumbnails(file.c_str(), true, false);
  EXPECT_TRUE(theApp.IsThumbnailCachedForSize(file.c_str(), 160, 160, true));
  // Changed on disk: the entry goes, and a new thumbnail carries the new time.
  HANDLE h = CreateFileW(file.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, h);
  FILETIME later;
  GetSystemTimeAsFileTime(&later);
  SetFileTime(h, nullptr, nullptr, &later);
  CloseHandle(h);
  theApp.RemoveCachedThumbnails(file.c_str(), true, false);
  EXPECT_FALSE(theApp.IsThumbnailCachedForSize(file.c_str(), 160, 160, true));
  thumbnail = LoadScaledImage(file.c_str(), 160, 160, 0xFFFFFF, nullptr);
  ASSERT_NE(nullptr, thumbnail);
  EXPECT_EQ(0, CompareFileTime(&later, &thumbnail->fileTime));
  ASSERT_TRUE(theApp.StoreThumbnail(file.c_str(), thumbnail, 160, 160));
  thumbnail->Release();
  int32_t w = 160, h2 = 160, fw, fh;
  FILETIME stored{};
  ASSERT_TRUE(theApp.LookupCachedThumbnail(file.c_str(), &w, &h2, &fw, &fh, &stored, true));
  EXPECT_EQ(0, CompareFileTime(&later, &stored));
}

// A thumbnail decoded on the calling thread is the one a decoder thread's
// picture gives, to the byte of the stored record; the picture is finished,
// listed and shared, and no decoder is left running.
TEST_F(ThumbnailCacheTest, DecodingOnTheCallingThreadStoresTheSameRecord) {
  ASSERT_FIXTURE("app", "large.jpg");
  std::wstring file = dir_.File(L"photo.jpg");
  ASSERT_TRUE(CopyFileW(qmtest::FixturePath("app", "large.jpg").c_str(), file.c_str(), FALSE));
  // Both roads store under the same key, so the second record replaces the first. The bytes are
  // therefore returned as a copy, and a failed step gives an empty vector.
  auto storeFrom = [&](CImage* picture) {
    CThumbnailRequest request;
    request.source = picture;
    request.width = request.height = 160;
    CImage* thumbnail = MakeThumbnailImage(request);
    bool stored = thumbnail && theApp.StoreThumbnail(file.c_str(), thumbnail, 160, 160);
    if (thumbnail) thumbnail->Release();
    // The file's folder is the first one numbered, and a 160 box equals neither configured size
    // and falls into class 2: hence "#0#photo.jpg,2".
    return stored ? Record(L"#0#photo.jpg,2") : std::vector<uint8_t>();
  };

  CImage* threaded = theApp.OpenImage(file.c_str(), 160, 160, 0, false, false, true);
  ASSERT_NE(nullptr, threaded);
  // Makes sure that the reference record really comes from the threaded road; otherwise the
  // comparison below would prove nothing.
  ASSERT_NE(nullptr, threaded->decodeThread);
  std::vector<uint8_t> expected = storeFrom(threaded);
  theApp.ReleaseImage(threaded);
  theApp.ReleaseImage(nullptr);  // the last reference: the cache forgets the picture
  ASSERT_FALSE(expected.empty());

  CImage* here = OpenImageHere(file.c_str(), 160, 160);
  ASSERT_NE(nullptr, here);
  EXPECT_EQ(nullptr, here->decodeThread);
  EXPECT_FALSE(here->loading);
  EXPECT_TRUE(here->complete);
  EXPECT_LT(here->width, here->fullWidth) << "decoded at a reduced scale";
  EXPECT_TRUE(theApp.IsImageCached(here));
  EXPECT_EQ(0, theApp.RunningDecoderCount());
  // The second open returns the same object with a reference of its own, which is why it is
  // released separately.
  CImage* again = OpenImageHere(file.c_str(), 160, 160);
  EXPECT_EQ(here, again) << "the finished picture is shared";
  theApp.ReleaseImage(again);
  EXPECT_EQ(expected, storeFrom(here));
  theApp.ReleaseImage(here);

  // A file that can't be opened still gives an object, empty and not null, that the caller must
  // release. LoadScaledImage turns the same failure into null.
  CImage* missing = OpenImageHere(dir_.File(L"none.jpg").c_str(), 160, 160);
  ASSERT_NE(nullptr, missing);
  EXPECT_TRUE(missing->IsEmpty());
  EXPECT_FALSE(theApp.IsImageCached(missing)) << "a failed decode is not listed";
  theApp.ReleaseImage(missing);
  EXPECT_EQ(nullptr, LoadScaledImage(dir_.File(L"none.jpg").c_str(), 160, 160, 0xFFFFFF, nullptr));
}

// Catalogs of the same pictures written through the two roads a thumbnail
// may take are byte-identical: decoder threads each mapping its file, and
// one kept thread decoding on itself into a read buffer it lends (the
// browser's thumbnail workers). Same files, same order, same boxes.
TEST_F(ThumbnailCacheTest, CatalogsWrittenThroughEitherDecodeRoadAreByteIdentical) {
  const char* names[] = {"large.jpg", "pic.jpg", "meta.jpg", "pic.png", "portrait.png", "pic.bmp"};
  CreateDirectoryW(dir_.File(L"pics").c_str(), nullptr);
  std::vector<std::wstring> files;
  for (const char* name : names) {
    ASSERT_FIXTURE("app", name);
    files.push_back(dir_.File(L"pics\\" + qmtest::Widen(name)));
    ASSERT_TRUE(CopyFileW(qmtest::FixturePath("app", name).c_str(), files.back().c_str(), FALSE));
  }
  // What a thumbnail job stores for a finished picture: a small one whole as
  // the base entry, a big one fitted into the 160 box.
  auto store = [](const std::wstring& file, CImage* picture) {
    // The 0 x 0 box stores a small picture as class 0, without making a scaled copy first.
    if (picture->width <= 160 && picture->height <= 160) return theApp.StoreThumbnail(file.c_str(), picture, 0, 0);
    CThumbnailRequest request;
    request.source = picture;
    request.width = request.height = 160;
    CImage* thumbnail = MakeThumbnailImage(request);
    bool stored = thumbnail && theApp.StoreThumbnail(file.c_str(), thumbnail, 160, 160);
    if (thumbnail) thumbnail->Release();
    return stored;
  };
  auto write = [&](const wchar_t* catalogName, bool keptThread) {
    std::wstring catalog = dir_.File(catalogName);
    {
      // The inner block closes the catalog before its file is read back as bytes below.
      OpenCatalogForTest open(catalog);
      EXPECT_TRUE(open.ok);
      auto storeAll = [&] {
        for (const std::wstring& file : files) {
          CImage* picture = keptThread ? OpenImageHere(file.c_str(), 160, 160)
                                       : theApp.OpenImage(file.c_str(), 160, 160, 0, false, false, true);
          // A failed ASSERT leaves only this lambda, not the test; the later files are then
          // missing from the catalog.
          ASSERT_NE(nullptr, picture);
          // Checks that each picture took the intended road: a decoder thread exists exactly when
          // the kept thread is not used.
          EXPECT_EQ(keptThread, picture->decodeThread == nullptr);
          if (picture->decodeThread) WaitForSingleObject(picture->decodeThread, 30000);
          EXPECT_TRUE(store(file, picture)) << qmtest::Narrow(file);
          theApp.ReleaseImage(picture);
          theApp.ReleaseImage(nullptr);  // never shared with the next road
        }
      };
      if (keptThread) {
        std::thread worker([&] {
          KeptReadBuffer buffer;
          // The buffer is declared before the object that lends it, so the lending ends first.
          // Both live on the worker's stack, which is why everything is stored from inside that
          // thread.
          LendReadBuffer lend(&buffer);
          storeAll();
          EXPECT_GT(buffer.Capacity(), 0u) << "the JPEGs were read into the kept buffer";
        });
        // All records must be written before the flush, and the lambdas refer to locals of this
        // block.
        worker.join();
      } else {
        storeAll();
      }
      CriticalSectionLock hold(theApp.CatalogLock());
      theApp.Catalog().Flush(false);
    }
    return qmtest::ReadFileBytes(catalog);
  };
  // theApp works on one catalog at a time, so the fixture's is closed before write opens its own.
  // TearDown then finds open_ already empty.
  open_.reset();
  std::vector<unsigned char> before = write(L"threads.qdb", false);
  std::vector<unsigned char> after = write(L"kept.qdb", true);
  ASSERT_FALSE(before.empty());
  EXPECT_EQ(before.size(), after.size());
  // Compared as a bool, so that a difference does not print both files byte by byte.
  EXPECT_TRUE(before == after) << "the two catalogs differ";
}

}  // namespace
