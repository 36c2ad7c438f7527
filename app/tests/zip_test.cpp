// Shared zip archives: listing, extraction with and without a password, and
// names that would leave the target folder.
#include <gtest/gtest.h>

#include <minizip/zip.h>
#include <zlib.h>

#include <string>

#include "app/application.h"
#include "app/items/zip_archive.h"
#include "storage/safe_replace.h"
#include "tests/support/qmtest.h"

namespace {

// Checks how shared zip archives are listed, extracted and counted, using archives written on the
// spot into temporary folders. WriteArchive turns a list of Entry values into a real file, so a
// test can store names an ordinary zip tool would not produce. The first test checks the name rule
// alone. The second runs the same kind of names through Extract and then looks at the disk. The
// last takes archives from theApp by path and follows the use count and the temporary folder until
// the final release.
struct Entry {
  const char* name;
  std::string data;
  // Null stores the entry unencrypted.
  const char* password;
};

// Writes an archive with minizip's writer, names taken as given.
bool WriteArchive(const std::wstring& path, const std::vector<Entry>& entries) {
  zipFile zip = zipOpen64(qmtest::Narrow(path).c_str(), APPEND_STATUS_CREATE);
  if (!zip) return false;
  for (const Entry& e : entries) {
    zip_fileinfo info = {};
    // minizip wants the checksum before any data is written, because it goes into the encryption
    // header of an entry with a password.
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(e.data.data()), uInt(e.data.size()));
    // Negative window bits give raw deflate without a zlib header, the form zip entries use.
    if (zipOpenNewFileInZip3(zip, e.name, &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 6, 0, -MAX_WBITS,
                             DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, e.password, crc) != ZIP_OK)
      return false;
    zipWriteInFileInZip(zip, e.data.data(), unsigned(e.data.size()));
    zipCloseFileInZip(zip);
  }
  // Closing writes the central directory, without which the entries cannot be listed.
  return zipClose(zip, nullptr) == ZIP_OK;
}

TEST(ZipNames, OnlyRelativeNamesWithoutParentStepsAreSafe) {
  // "C:evil.txt" has no slash yet still names a drive, and "sub\.. \x" hides a parent step behind
  // a trailing space, which Windows may drop. "..a" only begins with dots, so it is an ordinary
  // name.
  const struct {
    const wchar_t* name;
    bool safe;
  } cases[] = {
      {L"a.txt", true},           {L"sub\\b.txt", true},      {L"..\\evil.txt", false},
      {L"sub\\..\\..\\e", false}, {L"C:\\evil.txt", false},   {L"C:evil.txt", false},
      {L"\\abs.txt", false},      {L"/abs.txt", false},       {L"sub\\.. \\x", false},
      {L"..a\\b", true},          {L"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(c.safe, IsSafeZipEntryName(c.name)) << c.name;
}

TEST(ZipArchive, ExtractsInsideTheTargetAndRefusesEscapes) {
  qmtest::TempDir dir;
  const std::wstring archivePath = dir.File(L"crafted.zip");
  // The order matters: the checks below address entries by index, 0 and 1 being harmless, 2 to 5
  // escaping and 6 encrypted.
  ASSERT_TRUE(WriteArchive(archivePath, {{"good.txt", "good", nullptr},
                                         {"sub/inner.txt", "inner", nullptr},
                                         {"../evil.txt", "evil", nullptr},
                                         {"sub/../../evil3.txt", "evil", nullptr},
                                         {"C:/evil2.txt", "evil", nullptr},
                                         {"/abs.txt", "evil", nullptr},
                                         {"secret.txt", "hidden text", "pass"}}));
  // Two levels deep, so "../evil.txt" would land in "out", still within the temporary folder,
  // where the test can look for it.
  const std::wstring target = dir.File(L"out\\deeper");
  // CreateDirectoryW makes one level at a time, so the parent comes first.
  CreateDirectoryW(dir.File(L"out").c_str(), nullptr);
  CreateDirectoryW(target.c_str(), nullptr);

  CSharedZipArchive zip;
  ASSERT_TRUE(zip.Open(archivePath.c_str()));
  ASSERT_EQ(7, zip.GetCount());
  // The archive stores "sub/inner.txt"; the listed path has backslashes.
  EXPECT_EQ(L"sub\\inner.txt", zip.GetEntry(1)->path);
  EXPECT_EQ(5u, zip.GetEntry(1)->size);
  // Lookup ignores case and accepts forward slashes.
  EXPECT_EQ(1, zip.FindEntry(L"SUB/Inner.txt"));
  EXPECT_EQ(-1, zip.FindEntry(L"none"));

  EXPECT_EQ(ZipExtractResult::kOk, zip.Extract(0, target.c_str(), true));
  EXPECT_EQ(ZipExtractResult::kOk, zip.Extract(1, target.c_str(), true));
  // With false the entry's folder is dropped, so the same entry now lands as "inner.txt" directly
  // in the target.
  EXPECT_EQ(ZipExtractResult::kOk, zip.Extract(1, target.c_str(), false));
  EXPECT_TRUE(qmtest::FileExists(target + L"\\sub\\inner.txt"));
  EXPECT_TRUE(qmtest::FileExists(target + L"\\inner.txt"));
  for (int i = 2; i <= 5; i++) EXPECT_EQ(ZipExtractResult::kUnsafeName, zip.Extract(i, target.c_str(), true)) << i;
  EXPECT_FALSE(qmtest::FileExists(dir.File(L"out\\evil.txt")));
  EXPECT_FALSE(qmtest::FileExists(dir.File(L"evil3.txt")));
  EXPECT_FALSE(qmtest::FileExists(L"C:\\evil2.txt"));

  ASSERT_TRUE(zip.GetEntry(6)->isEncrypted);
  // The wrong password goes first, while no secret.txt exists, so the next check shows that a
  // failed attempt leaves no file behind.
  EXPECT_EQ(ZipExtractResult::kWrongPassword, zip.Extract(6, target.c_str(), true, "wrong"));
  EXPECT_FALSE(qmtest::FileExists(target + L"\\secret.txt"));
  EXPECT_EQ(ZipExtractResult::kOk, zip.Extract(6, target.c_str(), true, "pass"));
  std::vector<unsigned char> secret = qmtest::ReadFileBytes(target + L"\\secret.txt");
  EXPECT_EQ("hidden text", std::string(secret.begin(), secret.end()));

  // A file the entry replaces stays whole when the entry does not come out
  // complete: a wrong password, a disk that refuses the write.
  ASSERT_TRUE(qmtest::WriteFileBytes(target + L"\\secret.txt", std::string("the user's own")));
  EXPECT_EQ(ZipExtractResult::kWrongPassword, zip.Extract(6, target.c_str(), true, "wrong"));
  nDB::SetWriteFault(nDB::WriteFault::kVolumeFull);
  // The password is right here, so the result reflects the refused write: kFailed, not
  // kWrongPassword.
  EXPECT_EQ(ZipExtractResult::kFailed, zip.Extract(6, target.c_str(), true, "pass"));
  nDB::SetWriteFault(nDB::WriteFault::kNone);
  secret = qmtest::ReadFileBytes(target + L"\\secret.txt");
  EXPECT_EQ("the user's own", std::string(secret.begin(), secret.end()));
  // The complete listing also proves that the failed attempts left no partial or temporary file in
  // the target.
  EXPECT_EQ((std::vector<std::wstring>{L"good.txt", L"inner.txt", L"secret.txt", L"sub"}), qmtest::FolderNames(target));
}

TEST(ZipArchive, SharedByPathAndCleanedUpOnLastRelease) {
  qmtest::TempDir dir;
  CreateDirectoryW(dir.File(L"a").c_str(), nullptr);
  CreateDirectoryW(dir.File(L"b").c_str(), nullptr);
  ASSERT_TRUE(WriteArchive(dir.File(L"a\\same.zip"), {{"x.txt", "x", nullptr}}));
  ASSERT_TRUE(WriteArchive(dir.File(L"b\\same.zip"), {{"y.txt", "y", nullptr}}));
  std::wstring upper = dir.File(L"A\\SAME.ZIP");
  CSharedZipArchive* first = theApp.AcquireZipArchive(dir.File(L"a\\same.zip").c_str());
  ASSERT_NE(nullptr, first);
  // The same file spelled in capitals yields the same object and a second use, so two releases are
  // needed.
  EXPECT_EQ(first, theApp.AcquireZipArchive(upper.c_str()));
  // Copied because the path is still needed after the last release of the archive.
  std::wstring folder = first->tempFolder;
  CreateDirectoryW(folder.c_str(), nullptr);  // the extracting code makes it
  CSharedZipArchive* other = theApp.AcquireZipArchive(dir.File(L"b\\same.zip").c_str());
  ASSERT_NE(nullptr, other);
  // Both archives are called same.zip, so their folders differ only in the last character, which
  // is 1 for the second.
  EXPECT_EQ(folder.substr(0, folder.size() - 1) + L"1", std::wstring(other->tempFolder));
  // Release returns the uses left: 1 keeps the folder, 0 deletes it.
  EXPECT_EQ(1, theApp.ReleaseZipArchive(first));
  EXPECT_TRUE(qmtest::FileExists(folder));
  EXPECT_EQ(0, theApp.ReleaseZipArchive(first));
  EXPECT_FALSE(qmtest::FileExists(folder));
  EXPECT_EQ(0, theApp.ReleaseZipArchive(other));
  EXPECT_EQ(nullptr, theApp.AcquireZipArchive(dir.File(L"missing.zip").c_str()));
}

}  // namespace
