// Viewable items and item paths: the stepping arithmetic of a viewer, the
// file path of an item, and the extraction of one zip entry with its replace
// prompt and password.
#include <gtest/gtest.h>
#include <minizip/zip.h>
#include <windows.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "app/application.h"
#include "app/items/item_list.h"
#include "app/items/zip_archive.h"
#include "support/qmtest.h"

namespace {

// A plain list of full paths.
class PathList : public CItems {
 public:
  // Holds its own copy of the paths. The methods that take an index use it unchecked, so it has to
  // lie within GetCount().
  explicit PathList(std::vector<std::wstring> paths) : CItems(kFileItems), paths_(std::move(paths)) {}
  bool Matches(int32_t, const void*, const CTagCatalog*) override { return false; }
  void GetItemName(int index, wchar_t* buffer, int chars) override { GetItemPath(buffer, chars, index); }
  void GetTitle(wchar_t* buffer, int chars) override { lstrcpynW(buffer, L"", chars); }
  // Compares whole paths without regard to case and returns the first match, or -1.
  int FindItem(const wchar_t* path) override {
    for (size_t i = 0; i < paths_.size(); i++) {
      if (lstrcmpiW(paths_[i].c_str(), path) == 0) return int(i);
    }
    return -1;
  }
  void RenameItem(const wchar_t* newPath, int index) override { paths_[size_t(index)] = newPath; }
  void GetItemPath(wchar_t* buffer, int chars, int index) override {
    lstrcpynW(buffer, paths_[size_t(index)].c_str(), chars);
  }
  LPCITEMIDLIST GetItemIdList(int) override { return nullptr; }
  int AddFile(const wchar_t* path, int) override {
    paths_.push_back(path);
    return int(paths_.size()) - 1;
  }
  void SetItemName(const wchar_t* name, int index) override { paths_[size_t(index)] = name; }
  // Appends like AddFile and returns the new last index; the position asked for is ignored.
  int InsertItem(const wchar_t* name, int index) override { return AddFile(name, index); }
  int GetCount() override { return int(paths_.size()); }
  void RemoveAll() override { paths_.clear(); }
  void RemoveAt(int index) override { paths_.erase(paths_.begin() + index); }
  bool IsEmpty() override { return paths_.empty(); }

 private:
  std::vector<std::wstring> paths_;
};

// Sets the listing flags for a test and restores them.
class ListingFlags {
 public:
  // The old flags are saved in the initializer, before the body overwrites them. The settings are
  // global, so without the destructor a test would change what later ones list.
  explicit ListingFlags(uint32_t flags) : saved_(theApp.Settings().style) { theApp.Settings().style = flags; }
  ~ListingFlags() { theApp.Settings().style = saved_; }

 private:
  uint32_t saved_;
};

TEST(ViewableItems, PicturesAlwaysAudioAndVideoWhenShown) {
  PathList list({L"C:\\a.jpg", L"C:\\b.mp3", L"C:\\c.avi", L"C:\\d.txt", L"C:\\e.png"});
  const struct {
    uint32_t flags;
    int count;
    int viewableOne;  // item index of viewable item 1
    int beforeLast;   // viewable items before item 4
  } cases[] = {
      {0x02 | 0x04, 3, 2, 2},         // videos shown, audio not
      {0x02 | 0x08, 3, 1, 2},         // audio shown
      {0x02, 2, 4, 1},                // pictures only
      {0x02 | 0x04 | 0x08 | 0x40, 4, 1, 3},
  };
  for (const auto& c : cases) {
    // Lives for one round of the loop, so each case starts from the original flags.
    ListingFlags flags(c.flags);
    EXPECT_EQ(theApp.CountViewableItems(&list), c.count) << c.flags;
    EXPECT_EQ(theApp.GetItemIndexOfViewable(&list, 1), c.viewableOne) << c.flags;
    EXPECT_EQ(theApp.GetViewableIndex(&list, 4), c.beforeLast) << c.flags;
  }
  ListingFlags flags(0x02 | 0x04);
  // Asking beyond the last viewable item gives the item count, here 5, and not -1. A caller has to
  // compare the result with the count before using it as an index.
  EXPECT_EQ(theApp.GetItemIndexOfViewable(&list, 7), list.GetCount());
  EXPECT_EQ(theApp.GetViewableIndex(&list, 0), 0);
  EXPECT_EQ(theApp.CountViewableItems(nullptr), 0);
  // No list at all gives -1, while an empty list gives its count, 0.
  EXPECT_EQ(theApp.GetItemIndexOfViewable(nullptr, 0), -1);
  PathList empty({});
  EXPECT_EQ(theApp.CountViewableItems(&empty), 0);
  EXPECT_EQ(theApp.GetItemIndexOfViewable(&empty, 0), 0);
}

TEST(ViewableItems, NextIndexWrapsBothWays) {
  const struct {
    int count, index;
    bool backwards;
    int next;
  } cases[] = {{5, 4, false, 0}, {5, 0, true, 4}, {1, 0, false, -1}, {5, 2, false, 3}, {5, 2, true, 1},
               {5, -1, false, -1}, {5, 5, false, -1}, {0, 0, true, -1}, {2, 1, false, 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(CApplication::NextIndexWrapped(c.count, c.index, c.backwards), c.next)
        << c.count << " " << c.index << " " << c.backwards;
  }
}

TEST(ItemPaths, PlainItemsGiveTheirPathsAndBadIndexesFail) {
  PathList list({L"C:\\one.jpg", L"C:\\two.jpg"});
  wchar_t out[MAX_PATH];
  EXPECT_TRUE(theApp.GetItemFilePath(out, MAX_PATH, &list, 1));
  EXPECT_STREQ(out, L"C:\\two.jpg");
  EXPECT_TRUE(theApp.GetItemFilePath(out, MAX_PATH, &list, -3));  // clamped to the first
  EXPECT_STREQ(out, L"C:\\one.jpg");
  // Only indexes that are too small are clamped; an index equal to the count fails.
  EXPECT_FALSE(theApp.GetItemFilePath(out, MAX_PATH, &list, 2));
  EXPECT_FALSE(theApp.GetItemFilePath(out, MAX_PATH, nullptr, 0));
  PathList empty({});
  EXPECT_FALSE(theApp.GetItemFilePath(out, MAX_PATH, &empty, 0));
  // An index past the end opens nothing and gives null, in line with the failing path.
  EXPECT_EQ(theApp.OpenItemImage(&list, 5, -1, -1, 0, false, false, false), nullptr);
}

// Writes an archive with minizip's writer; an entry with a password is
// encrypted the traditional way.
bool WriteArchive(const std::wstring& path, const std::vector<std::pair<const char*, const char*>>& entries,
                  const char* password) {
  zipFile zip = zipOpen64(qmtest::Narrow(path).c_str(), APPEND_STATUS_CREATE);
  if (!zip) return false;
  for (const auto& e : entries) {
    zip_fileinfo info = {};
    // The checksum is worked out before the entry is opened because minizip needs it for the
    // header of an encrypted entry, which precedes the data.
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(e.second), uInt(strlen(e.second)));
    // The negative window size asks for a raw deflate stream without zlib's header, the form zip
    // entries use. A null password leaves the entry unencrypted.
    if (zipOpenNewFileInZip3(zip, e.first, &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 6, 0, -MAX_WBITS,
                             DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, password, crc) != ZIP_OK) {
      return false;
    }
    zipWriteInFileInZip(zip, e.second, unsigned(strlen(e.second)));
    zipCloseFileInZip(zip);
  }
  // Closing writes the central directory; without it the file could not be opened as an archive.
  return zipClose(zip, nullptr) == ZIP_OK;
}

struct PromptLog {
  int calls = 0;
  std::wstring text;
  std::wstring answer;  // empty: cancel
};
// Global because the prompt is a plain function without a context argument: a test sets the answer
// here and reads back the number of calls and the text.
PromptLog g_prompt;
// Stands in for the password dialog. An empty answer acts as Cancel and leaves the buffer
// untouched; any other is copied, cut to the capacity with its terminating zero.
bool TestPrompt(HWND, const wchar_t* text, wchar_t* password, size_t capacity) {
  g_prompt.calls++;
  g_prompt.text = text;
  if (g_prompt.answer.empty()) return false;
  lstrcpynW(password, g_prompt.answer.c_str(), int(capacity));
  return true;
}

// The prompt, its switch and the stored password all belong to theApp and outlive a test, so they
// are set before each test and put back after it. The switch matters most: a cancelled prompt
// turns it off, and later tests would then never be asked.
class ZipExtraction : public ::testing::Test {
 protected:
  void SetUp() override {
    theApp.SetZipPasswordPrompt(TestPrompt);
    theApp.SetZipPasswordPromptSwitch(true);
    theApp.SetStoredZipPassword(L"");
    g_prompt = PromptLog();
  }
  void TearDown() override {
    theApp.SetZipPasswordPrompt(nullptr);
    theApp.SetZipPasswordPromptSwitch(true);
    theApp.SetStoredZipPassword(L"");
  }
  std::string Read(const std::wstring& path) {
    std::vector<unsigned char> bytes = qmtest::ReadFileBytes(path);
    return std::string(bytes.begin(), bytes.end());
  }
  qmtest::TempDir dir_;
};

TEST_F(ZipExtraction, FindsTheEntryByExactPathAndAsksBeforeReplacing) {
  std::wstring zipPath = dir_.File(L"plain.zip");
  // The two entries differ in folder and in case, so the plain name "photo.jpg" asked for below
  // matches neither of them.
  ASSERT_TRUE(WriteArchive(zipPath, {{"sub/photo.jpg", "new"}, {"Photo.jpg", "top"}}, nullptr));
  CSharedZipArchive archive;
  ASSERT_TRUE(archive.Open(zipPath.c_str()));
  std::wstring target = dir_.File(L"out");
  CreateDirectoryW(target.c_str(), nullptr);

  EXPECT_FALSE(theApp.ExtractZipEntries(&archive, L"photo.jpg", target.c_str(), false, false));  // case differs
  EXPECT_FALSE(theApp.ExtractZipEntries(&archive, L"missing.jpg", target.c_str(), false, false));
  ASSERT_TRUE(qmtest::WriteFileBytes(target + L"\\photo.jpg", std::string("old")));
  qmtest::SetMessageBoxAnswer(IDCANCEL);
  int boxes = qmtest::Ui().messageBoxes;
  // The archive's "sub/photo.jpg" is found under a backslash path. With the fourth argument false
  // it goes straight into the target folder, where it meets the old file. Cancel makes the call
  // fail and leaves that file as it was.
  EXPECT_FALSE(theApp.ExtractZipEntries(&archive, L"sub\\photo.jpg", target.c_str(), false, true));
  EXPECT_EQ(qmtest::Ui().messageBoxes, boxes + 1);
  EXPECT_NE(qmtest::Ui().lastText.find(L"already exists. Do you want to replace it?"), std::wstring::npos);
  EXPECT_EQ(Read(target + L"\\photo.jpg"), "old");
  qmtest::SetMessageBoxAnswer(IDOK);
  EXPECT_TRUE(theApp.ExtractZipEntries(&archive, L"sub\\photo.jpg", target.c_str(), false, true));
  EXPECT_EQ(Read(target + L"\\photo.jpg"), "new");
  // With the fourth argument true the entry keeps its folder and lands in out\sub, which did not
  // exist before.
  EXPECT_TRUE(theApp.ExtractZipEntries(&archive, L"sub\\photo.jpg", target.c_str(), true, false));
  EXPECT_EQ(Read(target + L"\\sub\\photo.jpg"), "new");
  // The answer is shared by all tests, so it goes back to Cancel.
  qmtest::SetMessageBoxAnswer(IDCANCEL);
}

TEST_F(ZipExtraction, PasswordsComeFromTheStoreThenThePromptUntilCancelled) {
  std::wstring zipPath = dir_.File(L"locked.zip");
  ASSERT_TRUE(WriteArchive(zipPath, {{"a.jpg", "aaa"}, {"b.jpg", "bbb"}}, "secret"));
  std::wstring target = dir_.path();

  {  // a correct stored password: no prompt
    CSharedZipArchive archive;
    ASSERT_TRUE(archive.Open(zipPath.c_str()));
    theApp.SetStoredZipPassword(L"secret");
    EXPECT_TRUE(theApp.ExtractZipEntries(&archive, L"a.jpg", target.c_str(), false, false));
    EXPECT_EQ(g_prompt.calls, 0);
    EXPECT_EQ(Read(target + L"\\a.jpg"), "aaa");
  }
  {  // a wrong stored password: the prompt's answer works and is stored
    CSharedZipArchive archive;
    ASSERT_TRUE(archive.Open(zipPath.c_str()));
    theApp.SetStoredZipPassword(L"stale");
    g_prompt.answer = L"secret";
    EXPECT_TRUE(theApp.ExtractZipEntries(&archive, L"b.jpg", target.c_str(), false, false));
    // The stored password was tried first and failed without a message of its own, so exactly one
    // prompt was needed.
    EXPECT_EQ(g_prompt.calls, 1);
    EXPECT_EQ(g_prompt.text, L"File 'b.jpg' is password protected.");
    EXPECT_STREQ(theApp.StoredZipPassword(), L"secret");
  }
  {  // cancelled: false, and no prompt from then on
    CSharedZipArchive archive;
    ASSERT_TRUE(archive.Open(zipPath.c_str()));
    theApp.SetStoredZipPassword(L"");
    // A fresh log has an empty answer, which TestPrompt reports as cancelled, and a call count of
    // 0.
    g_prompt = PromptLog();
    EXPECT_FALSE(theApp.ExtractZipEntries(&archive, L"a.jpg", target.c_str(), true, false));
    EXPECT_EQ(g_prompt.calls, 1);
    EXPECT_FALSE(theApp.ZipPasswordPromptSwitch());
    // The count stays at 1: the cancel above turned the switch off, so this entry fails without a
    // prompt.
    EXPECT_FALSE(theApp.ExtractZipEntries(&archive, L"b.jpg", target.c_str(), true, false));
    EXPECT_EQ(g_prompt.calls, 1);
  }
}

}  // namespace
