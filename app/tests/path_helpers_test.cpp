// Path, zip-key and id-list helpers, and the listing's name order.
#include <gtest/gtest.h>
#include <shlobj.h>

#include <cstring>
#include <vector>

#include "app/files/file_names.h"
#include "app/items/listing_sort_keys.h"
#include "app/items/shell_paths.h"
#include "tests/support/qmtest.h"

// A file in a drive's root keeps the backslash in its folder ("C:\"), while a deeper folder loses
// it ("C:\Photos"). A bare name gives an empty folder.
TEST(PathHelpers, SplitPathAndArchiveKeys) {
  struct Case {
    const wchar_t *path, *folder, *name;
  } cases[] = {
      {L"C:\\photo.jpg", L"C:\\", L"photo.jpg"},
      {L"C:\\Photos\\a.jpg", L"C:\\Photos", L"a.jpg"},
      {L"bare.jpg", L"", L"bare.jpg"},
  };
  for (const Case& c : cases) {
    wchar_t folder[MAX_PATH], name[MAX_PATH];
    SplitPath(folder, name, c.path);
    EXPECT_STREQ(folder, c.folder) << c.path;
    EXPECT_STREQ(name, c.name) << c.path;
  }
  // The bar divides the archive's path from the folder inside it, whose trailing backslash is
  // kept. A key without a bar and one that ends in it mean the same: the archive's top level.
  struct Key {
    const wchar_t *key, *archive, *inner;
  } keys[] = {
      {L"C:\\a.zip", L"C:\\a.zip", L""},
      {L"C:\\a.zip|", L"C:\\a.zip", L""},
      {L"C:\\a.zip|sub\\deeper\\", L"C:\\a.zip", L"sub\\deeper\\"},
  };
  for (const Key& k : keys) {
    // The junk shows that an empty inner path is really written and not just left as it was.
    wchar_t archive[MAX_PATH], inner[MAX_PATH] = L"junk";
    SplitArchivePath(k.key, archive, inner);
    EXPECT_STREQ(archive, k.archive) << k.key;
    EXPECT_STREQ(inner, k.inner) << k.key;
  }
}

// A name splits only when digits stand right before the extension or the end: "IMG_0012.jpg" gives
// "IMG_", 12 and ".jpg", so the leading zeros are lost from the number. When it does not split,
// the extension is still filled in, but base and number stay untouched.
TEST(PathHelpers, SplitNumberedName) {
  struct Case {
    const wchar_t* name;
    bool split;
    const wchar_t *base, *ext;
    int number;
  } cases[] = {
      {L"IMG_0012.jpg", true, L"IMG_", L".jpg", 12},
      {L"2008.png", true, L"", L".png", 2008},
      {L"img10", true, L"img", L"", 10},
      {L"photo.jpg", false, L"untouched", L".jpg", -1},
      {L"2008 photo.jpg", false, L"untouched", L".jpg", -1},  // digits must end right before the extension
      {L".jpg", false, L"untouched", L".jpg", -1},
  };
  for (const Case& c : cases) {
    // The preset tells an empty base that was written ("2008.png") from a base that was not
    // touched.
    wchar_t base[MAX_PATH] = L"untouched", ext[MAX_PATH] = {};
    int number = -1;
    EXPECT_EQ(SplitNumberedName(base, ext, &number, c.name), c.split) << c.name;
    EXPECT_STREQ(base, c.base) << c.name;
    EXPECT_STREQ(ext, c.ext) << c.name;
    EXPECT_EQ(number, c.number) << c.name;
  }
}

// Each item begins with a 16-bit size, low byte first, that counts its own two bytes: 5 is two
// size bytes and "abc", 4 is two and "de". A size of zero ends the list.
TEST(PathHelpers, IdListsAreBuiltAndWalkedByTheirItemSizes) {
  // Two items of 5 and 4 bytes, then the terminator.
  const BYTE raw[] = {5, 0, 'a', 'b', 'c', 4, 0, 'd', 'e', 0, 0};
  auto list = reinterpret_cast<LPCITEMIDLIST>(raw);
  const BYTE emptyRaw[] = {0, 0};
  auto empty = reinterpret_cast<LPCITEMIDLIST>(emptyRaw);
  // 5 + 4 = 9: the terminator's two bytes are not counted, so a caller that copies a list must add
  // them.
  EXPECT_EQ(GetIdListSize(list), 9u);
  EXPECT_EQ(GetIdListSize(nullptr), 0u);
  EXPECT_EQ(GetIdListItemCount(list), 2);
  EXPECT_EQ(GetIdListItemCount(empty), 0);
  EXPECT_EQ(reinterpret_cast<const BYTE*>(GetNextIdListItem(list)), raw + 5);
  // The step past the last item gives null, not a pointer to the terminator, so a walk can stop on
  // null.
  EXPECT_EQ(GetNextIdListItem(GetNextIdListItem(list)), nullptr);
  EXPECT_EQ(reinterpret_cast<const BYTE*>(FindLastIdListItem(list)), raw + 5);
  // Two lists without items combine to null, just as two null lists do.
  EXPECT_EQ(CombineIdLists(empty, empty), nullptr);
  EXPECT_EQ(CombineIdLists(nullptr, nullptr), nullptr);

  // With one side null the result is a copy of the other. The comparison covers all 11 bytes, so
  // the terminator must be there too.
  LPITEMIDLIST copy = CombineIdLists(list, nullptr);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(std::memcmp(copy, raw, sizeof(raw)), 0);
  LPITEMIDLIST twice = CombineIdLists(list, list);
  EXPECT_EQ(GetIdListItemCount(twice), 4);
  LPITEMIDLIST first = CloneIdListPrefix(twice, 1);
  EXPECT_EQ(GetIdListSize(first), 5u);
  // A prefix of no items is a real, allocated list that holds only the terminator. Null is kept
  // for failure: more items asked for than the list has (5 of 4), or no list at all.
  LPITEMIDLIST none = CloneIdListPrefix(twice, 0);
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(GetIdListItemCount(none), 0);
  EXPECT_EQ(CloneIdListPrefix(twice, 5), nullptr);
  EXPECT_EQ(CloneIdListPrefix(nullptr, 0), nullptr);
  for (LPITEMIDLIST l : {copy, twice, first, none}) FreeIdList(l);
}

TEST(PathHelpers, IdListPathsFollowShortcutsAndNullIsTheDesktop) {
  // CoCreateInstance below needs COM initialised on this thread.
  CoInitialize(nullptr);
  wchar_t desktop[MAX_PATH] = {}, viaNull[MAX_PATH] = {};
  ASSERT_TRUE(SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_DESKTOP, nullptr, 0, desktop)));
  EXPECT_TRUE(GetPathFromIdList(nullptr, viaNull));
  EXPECT_STREQ(viaNull, desktop);

  // A shortcut on a fixed drive leads to its target.
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  std::wstring target = std::wstring(temp) + L"qm-link-target.jpg", link = std::wstring(temp) + L"qm-link.lnk";
  // The handle is closed at once because it was opened without sharing and would keep others from
  // opening the target.
  CloseHandle(CreateFileW(target.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
  IShellLinkW* shellLink = nullptr;
  ASSERT_TRUE(SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                         reinterpret_cast<void**>(&shellLink))));
  shellLink->SetPath(target.c_str());
  IPersistFile* file = nullptr;
  shellLink->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file));
  ASSERT_TRUE(SUCCEEDED(file->Save(link.c_str(), TRUE)));
  file->Release();
  shellLink->Release();

  // Filled beforehand, as the buffer must be overwritten on success and emptied on failure, which
  // the second call checks with a file that is no shortcut.
  wchar_t resolved[MAX_PATH] = L"junk";
  EXPECT_EQ(ResolveShortcut(link.c_str(), resolved), S_OK);
  // Windows file names ignore case, so the paths are compared without it.
  EXPECT_EQ(lstrcmpiW(resolved, target.c_str()), 0) << resolved;
  EXPECT_TRUE(FAILED(ResolveShortcut(target.c_str(), resolved)));
  EXPECT_STREQ(resolved, L"");

  LPITEMIDLIST id = nullptr;
  // This id list names the .lnk file itself, so it is GetPathFromIdList that has to follow the
  // link.
  ASSERT_TRUE(SUCCEEDED(SHParseDisplayName(link.c_str(), nullptr, &id, 0, nullptr)));
  wchar_t path[MAX_PATH] = {};
  EXPECT_TRUE(GetPathFromIdList(id, path));
  EXPECT_EQ(lstrcmpiW(path, target.c_str()), 0) << path;
  CoTaskMemFree(id);
  DeleteFileW(link.c_str());
  DeleteFileW(target.c_str());

  // A folder's id list gives the folder itself.
  std::wstring folder = std::wstring(temp) + L"qm-id-folder";
  CreateDirectoryW(folder.c_str(), nullptr);
  ASSERT_TRUE(SUCCEEDED(SHParseDisplayName(folder.c_str(), nullptr, &id, 0, nullptr)));
  EXPECT_TRUE(GetPathFromIdList(id, path));
  EXPECT_EQ(lstrcmpiW(path, folder.c_str()), 0) << path;
  CoTaskMemFree(id);
  RemoveDirectoryW(folder.c_str());
}

// The desktop's path follows the user's shell-folder settings when they
// change while the program runs.
TEST(PathHelpers, NullIdListFollowsAMovedDesktop) {
  CoInitialize(nullptr);
  wchar_t before[MAX_PATH] = {}, path[MAX_PATH] = {};
  ASSERT_TRUE(GetPathFromIdList(nullptr, before));
  // Asked twice with nothing changed, the answer must be the same; a different one further down
  // then comes from the registry value.
  ASSERT_TRUE(GetPathFromIdList(nullptr, path));
  EXPECT_STREQ(path, before);

  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders",
                            0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  wchar_t old[MAX_PATH * 2] = {};
  // The type is kept with the old text, so that the value goes back as the kind it was.
  DWORD type = 0, bytes = sizeof(old);
  bool hadValue = RegQueryValueExW(key, L"Desktop", nullptr, &type, reinterpret_cast<BYTE*>(old), &bytes) == ERROR_SUCCESS;
  qmtest::TempDir dir;
  std::wstring moved = dir.File(L"moved-desktop");
  CreateDirectoryW(moved.c_str(), nullptr);
  auto set = [&](const wchar_t* text, DWORD kind) {
    // The size is in bytes and includes the terminator, two bytes for each character.
    RegSetValueExW(key, L"Desktop", 0, kind, reinterpret_cast<const BYTE*>(text), DWORD((wcslen(text) + 1) * 2));
  };
  set(moved.c_str(), REG_EXPAND_SZ);
  EXPECT_TRUE(GetPathFromIdList(nullptr, path));
  EXPECT_EQ(lstrcmpiW(path, moved.c_str()), 0) << path;

  // This is the user's own setting, so it is put back, or deleted if there was none before. The
  // path must then return to the first answer, which shows that the change is followed in both
  // directions.
  if (hadValue) {
    set(old, type);
  } else {
    RegDeleteValueW(key, L"Desktop");
  }
  RegCloseKey(key);
  EXPECT_TRUE(GetPathFromIdList(nullptr, path));
  EXPECT_STREQ(path, before);
}

namespace {
// Builds a sort key as the comparers read it: the flag byte (0 for a folder, 1 for a file), the
// sort field, then the name in UTF-16 with its terminator. Key(1, U64(5), L"a") is 1 + 8 + 4 = 13
// bytes.
std::vector<uint8_t> Key(uint8_t flag, const std::vector<uint8_t>& field, const wchar_t* name) {
  const uint8_t* n = reinterpret_cast<const uint8_t*>(name);
  const size_t nameBytes = (wcslen(name) + 1) * 2;
  std::vector<uint8_t> k;
  k.reserve(1 + field.size() + nameBytes);
  k.push_back(flag);
  k.insert(k.end(), field.begin(), field.end());
  k.insert(k.end(), n, n + nameBytes);
  return k;
}
// Low byte first: 4294967297 becomes 1, 0, 0, 0, 1, 0, 0, 0.
std::vector<uint8_t> U64(uint64_t v) {
  std::vector<uint8_t> b;
  for (int i = 0; i < 8; i++) b.push_back(uint8_t(v >> (8 * i)));
  return b;
}
// Only the sign of a comparer's result counts, so it is reduced to -1, 0 or 1 for the table below.
// The streams point into a and b, which live until the call is over.
int Compare(nDB::KeyCompareFn fn, std::vector<uint8_t> a, std::vector<uint8_t> b) {
  nDB::STREAM x = {a.data(), uint32_t(a.size()), uint32_t(a.size()), 0};
  nDB::STREAM y = {b.data(), uint32_t(b.size()), uint32_t(b.size()), 0};
  int r = fn(&x, &y);
  return r < 0 ? -1 : r > 0 ? 1 : 0;
}
}  // namespace

TEST(ListingSortKeys, ComparersOrderFolderFirstThenFieldThenName) {
  // Digits compare as numbers, 2 before 10; character by character "img10" would come first.
  EXPECT_LT(CompareItemNames(L"img2.jpg", L"img10.jpg"), 0);
  EXPECT_LT(CompareItemNames(L"img10.jpg", L"img10.png"), 0);
  EXPECT_GT(CompareItemNames(L"b.jpg", L"A.jpg"), 0);
  EXPECT_LT(CompareItemNames(L"IMG_0002.jpg", L"IMG_0010.jpg"), 0);
  // Same stem and number: the extensions, then the whole names decide.
  EXPECT_EQ(CompareItemNames(L"IMG_0002.jpg", L"IMG_0002.jpg"), 0);
  // Both numbers are 2 and the extensions match, so the whole names decide: '0' comes before '2'.
  // Without this last step two different files would compare as equal.
  EXPECT_LT(CompareItemNames(L"img02.jpg", L"img2.jpg"), 0);
  EXPECT_GT(CompareItemNames(L"img2.jpg", L"img02.jpg"), 0);
  EXPECT_GT(CompareItemNames(L"img2.png", L"img02.jpg"), 0);
  EXPECT_EQ(CompareItemNames(L"notes", L"notes"), 0);
  EXPECT_LT(CompareItemNames(L"notes", L"notes2"), 0);
  // Where the field should decide, the names mostly point the other way, so a comparer that
  // skipped the field would fail. 4294967297 and 1 share their low 32 bits: cut to 32 bits they
  // would tie, and the names would give -1 instead of 1. The folder with the largest possible size
  // shows that the flag is compared before the field.
  struct Case {
    const char* what;
    nDB::KeyCompareFn fn;
    std::vector<uint8_t> a, b;
    int expected;
  } cases[] = {
      {"folder before file by name", CompareNameKeys, Key(0, {}, L"zz"), Key(1, {}, L"aa"), -1},
      {"name numbers", CompareNameKeys, Key(1, {}, L"img2.jpg"), Key(1, {}, L"img10.jpg"), -1},
      {"64-bit sizes", CompareSizeKeys, Key(1, U64(4294967297ull), L"a"), Key(1, U64(1), L"b"), 1},
      {"folder before a smaller file", CompareSizeKeys, Key(0, U64(~0ull), L"z"), Key(1, U64(0), L"a"), -1},
      {"equal sizes by name", CompareSizeKeys, Key(1, U64(5), L"img2.jpg"), Key(1, U64(5), L"img10.jpg"), -1},
      {"type id", CompareTypeKeys, Key(1, {15}, L"a.jpg"), Key(1, {3}, L"b.bmp"), 1},
      {"dates", CompareDateKeys, Key(1, U64(100), L"b"), Key(1, U64(200), L"a"), -1},
      {"equal dates by name", CompareDateKeys, Key(1, U64(7), L"a"), Key(1, U64(7), L"b"), -1},
  };
  for (const Case& c : cases) EXPECT_EQ(Compare(c.fn, c.a, c.b), c.expected) << c.what;
}

// Names typed for a rename are joined to the file's folder: only a name of
// that folder may pass.
TEST(PathHelpers, PlainFileNames) {
  // Device names are refused in either case and with whatever follows the first dot, as in
  // "con.txt.bak", but only when that first part matches whole: "console.jpg" and "COM10" pass.
  // Leading dots are fine as long as more than dots follow. A colon is refused because it can name
  // a drive or a stream of a file.
  struct Case {
    const wchar_t* name;
    bool plain;
  } cases[] = {
      {L"holiday", true},          {L"holiday.jpg", true},      {L"b.PNG", true},
      {L"..hidden", true},         {L"con.txt.bak", false},     {L"COM10", true},
      {L"console.jpg", true},      {L"a b", true},              {L"", false},
      {L".", false},               {L"..", false},              {L"...", false},
      {L" ", false},               {L"..\\b.jpg", false},     {L"../b.jpg", false},
      {L"sub\\b.jpg", false},    {L"C:b.jpg", false},         {L"C:\\x.jpg", false},
      {L"a.jpg:stream", false},    {L"\\\\server\\s", false}, {L"CON", false},
      {L"con.jpg", false},         {L"Nul.txt", false},         {L"aux", false},
      {L"prn.", false},            {L"COM1.jpg", false},        {L"lpt9", false},
      {L"conout$", false},         {L"a*.jpg", false},          {L"a?.jpg", false},
      {L"a|b", false},             {L"a\"b", false},           {L"a<b>", false},
      {L"tab\there", false},
  };
  // The brackets make an empty or blank name visible in a failure message.
  for (const Case& c : cases) EXPECT_EQ(c.plain, IsPlainFileName(c.name)) << "[" << c.name << "]";
  EXPECT_FALSE(IsPlainFileName(nullptr));
}
