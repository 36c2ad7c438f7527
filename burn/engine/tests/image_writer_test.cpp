// The image writer end to end, in memory: layout, unique and sorted names at
// every level, reproducibility, bad input, cancel and deep trees. The images
// are read back by the tests' own reader (iso_reader.h); the independent
// readers check the images of verify-images.sh.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>

#include "core/clock.h"
#include "image/disc_image_writer.h"
#include "iso_reader.h"
#include "sinks.h"
#include "support/qmtest.h"
#include "tools/folder_scan.h"

using namespace wlfilesystem;
using burntest::Image;
using burntest::ReadImage;
using burntest::RecordingLog;
using burntest::RecordingProgress;

namespace {

struct Options {
  wlfilesystem::FileSystemType type = FsIso9660Joliet;
  int level = Level1;
  bool deep = false;
  bool version = true;
  bool longJoliet = true;
};

struct Result {
  int code = 0;
  std::vector<uint8_t> bytes;
  RecordingLog log;
  RecordingProgress progress;
};

class FixedClock {
 public:
  explicit FixedClock(WORD hour = 7, long bias = -120) {
    SYSTEMTIME t{};
    t.wYear = 2024;
    t.wMonth = 5;
    t.wDay = 6;
    t.wHour = hour;
    wlcore::SetFixedClock(t, bias);
  }
  ~FixedClock() { wlcore::ClearFixedClock(); }
};

void MakeImage(const FileSet& set, const Options& o, Result* r, int cancelAfter = -1) {
  burntest::MemoryStream memory;
  SectorOutStream out(&memory, kSectorSize);
  DiscImageWriter writer(&r->log, o.type);
  writer.SetLongJolietNames(o.longJoliet);
  writer.SetIsoLevel(o.level);
  writer.SetIncludeVersionNumbers(o.version);
  writer.SetDeepDirectories(o.deep);
  writer.SetVolumeLabel(L"Test disc");
  r->progress.cancelAfter = cancelAfter;
  r->code = writer.Create(&out, set, &r->progress, 0, nullptr);
  r->bytes = std::move(memory.bytes);
}

FileSet ScanFolder(const std::wstring& folder) {
  RecordingLog log;
  FileSet set;
  EXPECT_TRUE(AddFolderToFileSet(folder, L"", &set, &log));
  return set;
}

void Touch(const std::wstring& path, const std::string& content = "x") {
  ASSERT_TRUE(qmtest::WriteFileBytes(path, content)) << qmtest::Narrow(path);
}

TEST(DiscImageWriterTest, EmptyProjectGivesAnEmptyRootAndNoEmptyIdentifier) {
  FixedClock clock;
  FileSet set;
  FileSetEntry nothing;  // an empty project hands over one entry without a path
  set.insert(nothing);
  for (wlfilesystem::FileSystemType type : {FsIso9660, FsIso9660Joliet}) {
    Result r;
    MakeImage(set, Options{type}, &r);
    ASSERT_EQ(r.code, 1);
    Image image = ReadImage(r.bytes);
    EXPECT_EQ(r.bytes.size() % 2048, 0u);
    EXPECT_EQ(image.volumeSpace, r.bytes.size() / 2048);
    EXPECT_TRUE(std::all_of(r.bytes.begin(), r.bytes.begin() + 16 * 2048, [](uint8_t b) { return b == 0; }));
    EXPECT_EQ(image.iso.problems, "");
    EXPECT_EQ(image.iso.pathTableSize, 10u);
    EXPECT_EQ(image.iso.rootLength, 2048u);
    EXPECT_TRUE(image.iso.folders[0].second.empty());
    if (type == FsIso9660) {
      // 16 primary, 17 terminator, 18/19 path tables, 20 root records.
      EXPECT_EQ(image.descriptorTypes, (std::vector<uint8_t>{1, 255}));
      EXPECT_EQ(image.iso.pathL, 18u);
      EXPECT_EQ(image.iso.pathM, 19u);
      EXPECT_EQ(image.iso.rootExtent, 20u);
      EXPECT_EQ(image.volumeSpace, 21u);
    } else {
      EXPECT_EQ(image.descriptorTypes, (std::vector<uint8_t>{1, 2, 255}));
      EXPECT_EQ(image.joliet.problems, "");
      EXPECT_EQ(image.joliet.rootLength, 2048u);
    }
  }
}

// Names that become equal once shortened: files with and without extensions,
// folders, case-only differences, short bases and more clashes than a counter
// to 255 could number.
class ClashingNamesTest : public ::testing::TestWithParam<int> {};

TEST_P(ClashingNamesTest, EveryNameIsUniqueAndRecordsAreSorted) {
  FixedClock clock;
  qmtest::TempDir temp;
  const std::wstring& root = temp.path();
  for (const wchar_t* name : {L"abcdefghij.txt", L"abcdefghik.txt", L"longname1234", L"longname1235", L"a+b.txt",
                              L"a-b.txt", L"a.txt", L"x", L"X.", L"Über große Straße.txt", L"case.src"})
    Touch(root + L"\\" + name);
  for (const wchar_t* name : {L"abcdefghij", L"abcdefghik", L"a.b", L"a_b"}) {
    CreateDirectoryW((root + L"\\" + name).c_str(), nullptr);
    Touch(root + L"\\" + name + L"\\inside.txt");
  }
  std::wstring seventy(70, L'j');
  Touch(root + L"\\" + seventy + L"1.txt");
  Touch(root + L"\\" + seventy + L"2.txt");
  CreateDirectoryW((root + L"\\many").c_str(), nullptr);
  for (int i = 0; i < 300; ++i) {
    wchar_t name[64];
    swprintf(name, 64, L"\\many\\photo number %03d.jpeg", i);
    Touch(root + name);
  }
  FileSet set = ScanFolder(root);
  // Names that differ only in case cannot sit side by side in a folder here:
  // the file set points them at other files.
  for (const wchar_t* path : {L"/ABCDEFGHIJ.TXT", L"/A.txt", L"/über große Straße.TXT", L"/ABCDEFGHIJ/inside.txt"}) {
    FileSetEntry e;
    e.internalPath = path;
    e.externalPath = root + L"/case.src";
    e.size = 1;
    set.insert(e);
  }
  FileSetEntry folder;
  folder.internalPath = L"/ABCDEFGHIJ";
  folder.externalPath = root;
  folder.flags = FileSetEntry::kFolder;
  set.insert(folder);

  Options o;
  o.level = GetParam();
  o.longJoliet = false;
  Result r;
  MakeImage(set, o, &r);
  ASSERT_EQ(r.code, 1) << qmtest::Narrow(r.log.text);
  Image image = ReadImage(r.bytes);
  EXPECT_EQ(image.iso.problems, "");
  EXPECT_EQ(image.joliet.problems, "");
  size_t folders = 1 + 5 + 1;  // root, five clashing folders, many
  EXPECT_EQ(image.iso.folders.size(), folders);
  EXPECT_EQ(image.joliet.folders.size(), folders);
  size_t records = 0;
  for (const auto& folder : image.iso.folders) records += folder.second.size();
  EXPECT_EQ(records, set.size());
}

INSTANTIATE_TEST_SUITE_P(EveryLevel, ClashingNamesTest, ::testing::Values(0, 1, 2, 3));

TEST(DiscImageWriterTest, SameTreeAndClockGiveTheSameBytes) {
  qmtest::TempDir temp;
  CreateDirectoryW((temp.path() + L"\\dir").c_str(), nullptr);
  Touch(temp.path() + L"\\dir\\one.txt", "one");
  Touch(temp.path() + L"\\two.bin", std::string(5000, 't'));
  FileSet set = ScanFolder(temp.path());
  Result first, second, otherZone;
  {
    FixedClock clock;
    MakeImage(set, Options{}, &first);
    MakeImage(set, Options{}, &second);
  }
  {
    FixedClock clock(7, 60);
    MakeImage(set, Options{}, &otherZone);
  }
  ASSERT_EQ(first.code, 1);
  EXPECT_TRUE(first.bytes == second.bytes);
  EXPECT_FALSE(first.bytes == otherZone.bytes);  // the zone reaches the image
  Image image = ReadImage(first.bytes);
  ASSERT_FALSE(image.iso.folders.empty());
  // Records carry the zone offset of the fixed zone: +120 minutes = 8 units.
  EXPECT_EQ(image.iso.folders[0].second[0].date[6], 8);
  // The file data lands where the records say.
  for (const auto& rec : image.iso.folders[0].second) {
    if (rec.length == 5000) {
      EXPECT_EQ(first.bytes[size_t(rec.extent) * 2048 + 4999], 't');
    }
  }
}

TEST(DiscImageWriterTest, BadInputFailsWithAnErrorAndNeverSucceeds) {
  FixedClock clock;
  qmtest::TempDir temp;
  Touch(temp.path() + L"\\good.txt", "good");
  Touch(temp.path() + L"\\grown.txt", "0123456789");
  Touch(temp.path() + L"\\locked.txt", "locked");
  FileSet base = ScanFolder(temp.path());

  struct Case {
    const char* what;
    std::wstring internalPath;
    uint64_t size;
    const wchar_t* expectedLine;
  } cases[] = {
      {"size changed since the file set", L"/grown.txt", 4, L"changed from 4 to 10 bytes"},
      {"vanished file", L"/vanished.txt", 3, L"Unable to obtain file handle to"},
      {"unreadable file", L"/locked.txt", 6, L"Unable to obtain file handle to"},
  };
  HANDLE lock = CreateFileW((temp.path() + L"\\locked.txt").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0,
                            nullptr);
  ASSERT_NE(lock, INVALID_HANDLE_VALUE);
  for (const Case& c : cases) {
    FileSet set;
    for (FileSetEntry e : base) {
      if (e.internalPath == c.internalPath) continue;
      set.insert(e);
    }
    FileSetEntry bad;
    bad.internalPath = c.internalPath;
    bad.externalPath = temp.path() + c.internalPath;
    bad.size = c.size;
    set.insert(bad);
    Result r;
    MakeImage(set, Options{}, &r);
    EXPECT_EQ(r.code, 0) << c.what;
    EXPECT_TRUE(r.log.Has(c.expectedLine)) << c.what << "\n" << qmtest::Narrow(r.log.text);
    EXPECT_TRUE(r.log.Has(L"  Error: Unable to write node")) << c.what;
  }
  CloseHandle(lock);
}

TEST(DiscImageWriterTest, CancelBeforeTheFirstFileWritesNoData) {
  FixedClock clock;
  qmtest::TempDir temp;
  Touch(temp.path() + L"\\a.txt", std::string(3000, 'a'));
  FileSet set = ScanFolder(temp.path());
  Result whole, canceled;
  MakeImage(set, Options{}, &whole);
  // The directory writer asks once per child; the data walk asks next.
  MakeImage(set, Options{}, &canceled, /*cancelAfter=*/2);
  EXPECT_EQ(canceled.code, -1);
  ASSERT_EQ(whole.code, 1);
  EXPECT_EQ(canceled.bytes.size(), whole.bytes.size() - 2 * 2048);  // flushed, without the data
}

TEST(DiscImageWriterTest, DeepTreesStopAtTheMaximumLevelUnlessRelaxed) {
  FixedClock clock;
  qmtest::TempDir temp;
  std::wstring path = temp.path();
  for (int level = 2; level <= 10; ++level) {
    path += L"\\d" + std::to_wstring(level);
    CreateDirectoryW(path.c_str(), nullptr);
    Touch(path + L"\\f.txt", std::to_string(level));
  }
  FileSet set = ScanFolder(temp.path());
  Result strict, relaxed;
  MakeImage(set, Options{}, &strict);
  Options deep;
  deep.deep = true;
  MakeImage(set, deep, &relaxed);
  ASSERT_EQ(strict.code, 1);
  ASSERT_EQ(relaxed.code, 1);
  Image a = ReadImage(strict.bytes), b = ReadImage(relaxed.bytes);
  EXPECT_EQ(a.iso.problems, "");
  EXPECT_EQ(b.iso.problems, "");
  EXPECT_EQ(a.iso.folders.size(), 8u);  // root and levels 2 to 8
  EXPECT_EQ(b.iso.folders.size(), 10u);
  EXPECT_TRUE(strict.log.Has(L"deeper than 8 levels"));
  EXPECT_TRUE(strict.log.Has(L"  Skipping: /d2/d3/d4/d5/d6/d7/d8/d9."));
  EXPECT_EQ(relaxed.log.text.find(L"Warning"), std::wstring::npos);
}

TEST(DiscImageWriterTest, FilesOver4GiBAreSkippedBelowLevel3) {
  FixedClock clock;
  qmtest::TempDir temp;
  HANDLE big = CreateFileW((temp.path() + L"\\big.bin").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(big, INVALID_HANDLE_VALUE);
  LARGE_INTEGER size;
  size.QuadPart = int64_t(kMaxExtentBytes) + 1;
  SetFilePointerEx(big, size, nullptr, FILE_BEGIN);
  SetEndOfFile(big);
  CloseHandle(big);
  Touch(temp.path() + L"\\small.txt", "small");
  FileSet set = ScanFolder(temp.path());
  Result r;
  MakeImage(set, Options{}, &r);
  ASSERT_EQ(r.code, 1);
  EXPECT_TRUE(r.log.Has(L"  Warning: Skipping \"big.bin\", the file is larger than 4 GiB."));
  ASSERT_FALSE(r.progress.events.empty());
  EXPECT_EQ(r.progress.events[0].type, wlcore::Progress::kWarning);
  Image image = ReadImage(r.bytes);
  EXPECT_EQ(image.iso.folders[0].second.size(), 1u);
  EXPECT_LT(r.bytes.size(), 100000u);
}

TEST(DiscImageWriterTest, PathMapGivesTheNamesInTheImage) {
  FixedClock clock;
  qmtest::TempDir temp;
  CreateDirectoryW((temp.path() + L"\\my dir").c_str(), nullptr);
  Touch(temp.path() + L"\\my dir\\file.text");
  FileSet set = ScanFolder(temp.path());
  for (auto type : {FsIso9660, FsIso9660Joliet}) {
    burntest::MemoryStream memory;
    SectorOutStream out(&memory, kSectorSize);
    RecordingLog log;
    RecordingProgress progress;
    DiscImageWriter writer(&log, type);
    PathMap map;
    ASSERT_EQ(writer.Create(&out, set, &progress, 0, &map), 1);
    ASSERT_EQ(map.size(), 1u);
    EXPECT_EQ(map[L"/my dir/file.text"], type == FsIso9660 ? L"/MY_DIR/FILE.TEX" : L"/my dir/file.text");
  }
}

}  // namespace
