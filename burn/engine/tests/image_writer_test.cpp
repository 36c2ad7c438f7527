// The image writer end to end, in memory: layout, unique and sorted names at
// every level, reproducibility, bad input, cancel and deep trees. The images
// are read back by the tests' own reader (iso_reader.h); the independent
// readers check the images of verify-images.sh.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <set>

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

// ISO9660 names take the forms of the counter rule wherever those are
// unique: kept when the conversion only cut them, a counter over the end of
// the base when the base meets a sibling's (the extension apart), short
// bases kept, a warning when the counter reaches 255. Only names that would
// still equal a sibling's are extended.
TEST(DiscImageWriterTest, IsoNamesTakeTheCounterFormsAndStayUnique) {
  FixedClock clock;
  qmtest::TempDir temp;
  std::wstring source = temp.path() + L"\\f";
  Touch(source);
  auto entry = [&](const std::wstring& path, bool folder) {
    FileSetEntry e;
    e.internalPath = path;
    e.externalPath = folder ? temp.path() : source;
    e.size = folder ? 0 : 1;
    e.flags = folder ? FileSetEntry::kFolder : 0;
    return e;
  };
  struct Case {
    std::vector<std::pair<const wchar_t*, bool>> entries;  // name, folder
    std::vector<std::string> expected;                     // records in order
  } cases[] = {
      {{{L"longfile.doc", false}, {L"longfile1234.txt", false}}, {"LONGFIL1.TXT;1", "LONGFILE.DOC;1"}},  // the example
      {{{L"abcdefghij.txt", false}, {L"abcdefghik.txt", false}}, {"ABCDEFG1.TXT;1", "ABCDEFGH.TXT;1"}},
      {{{L"readme", false}, {L"Report.final.txt", false}, {L"my.folder", true}},
       {"MY_FOLDE", "README.;1", "REPORT_F.TXT;1"}},
      {{{L"l_nger.doc", false}, {L"l\u00F6ng.txt", false}}, {"L_N1.TXT;1", "L_NGER.DOC;1"}},  // base prefixes meet
      // Alike once converted and each kept as only cut: the later one counts.
      {{{L"abcdefghij", true}, {L"abcdefghik", true}}, {"ABCDEFG1", "ABCDEFGH"}},
      // Short bases take no counter; where they clash they are extended.
      {{{L"ab+.txt", false}, {L"ab_.txt", false}, {L"ab-x.txt", false}}, {"AB_.TXT;1", "AB_1.TXT;1", "AB_X.TXT;1"}},
      {{{L"A.txt", false}, {L"a.txt", false}}, {"A.TXT;1", "A1.TXT;1"}},
      {{{L"a+b.txt", false}, {L"a-b.txt", false}}, {"A_B.TXT;1", "A_B1.TXT;1"}},
  };
  for (const Case& c : cases) {
    FileSet set;
    for (const auto& [name, folder] : c.entries) set.insert(entry(std::wstring(L"/") + name, folder));
    Result r;
    MakeImage(set, Options{FsIso9660}, &r);
    ASSERT_EQ(r.code, 1) << qmtest::Narrow(r.log.text);
    Image image = ReadImage(r.bytes);
    EXPECT_EQ(image.iso.problems, "");
    std::vector<std::string> names;
    for (const auto& record : image.iso.folders[0].second) names.push_back(record.id);
    EXPECT_EQ(names, c.expected);
  }

  // 257 names alike once converted: counters 1 to 254 over the end of the
  // base, the warning at 255, then one more extended name.
  FileSet set;
  for (int i = 0; i < 257; ++i) {
    wchar_t name[32];
    swprintf(name, 32, L"/photographs-%03d.jpg", i);
    set.insert(entry(name, false));
  }
  Result r;
  MakeImage(set, Options{FsIso9660}, &r);
  ASSERT_EQ(r.code, 1) << qmtest::Narrow(r.log.text);
  Image image = ReadImage(r.bytes);
  EXPECT_EQ(image.iso.problems, "");
  std::set<std::string> names;
  for (const auto& record : image.iso.folders[0].second) names.insert(record.id);
  EXPECT_EQ(names.size(), 257u);
  for (const char* name : {"PHOTOGRA.JPG;1", "PHOTOGR1.JPG;1", "PHOTOG10.JPG;1", "PHOTO100.JPG;1", "PHOTO255.JPG;1"})
    EXPECT_EQ(names.count(name), 1u) << name;
  EXPECT_TRUE(r.log.Has(L"  Warning: Unable to calculate unique ISO9660 name for"));
  EXPECT_TRUE(r.log.Has(L"so that it stays unique"));
}

// The ISO9660 naming rule in its plain form, each base and each candidate
// tested against every sibling named so far: the model of the names a folder
// gets. `children` are the names in the folder's order, true for a folder.
std::vector<std::string> PlainRuleNames(const std::vector<std::pair<std::wstring, bool>>& children,
                                        const Iso9660& rules) {
  const bool version = rules.AppendsVersion();
  const size_t n = children.size();
  std::vector<std::string> names(n), bares(n), converted(n);  // as written, without ";1"
  auto isFile = [&](size_t i) { return !children[i].second; };
  auto taken = [&](const std::string& bare) { return std::find(bares.begin(), bares.end(), bare) != bares.end(); };
  auto store = [&](size_t i, const std::string& bare) {
    bares[i] = bare;
    // ECMA-119 7.5.1: a file identifier always holds the "." separator.
    names[i] = !isFile(i) || !version ? bare : bare.find('.') == std::string::npos ? bare + ".;1" : bare + ";1";
  };
  for (size_t i = 0; i < n; ++i) {
    converted[i] = rules.MakeName(children[i].first, children[i].second);
    if (isFile(i) && version) converted[i].resize(converted[i].size() - 2);
    if (isFile(i) && version && converted[i].find('.') == converted[i].size() - 1) converted[i].pop_back();
    std::string upper;
    for (wchar_t c : children[i].first.substr(0, converted[i].size()))
      upper += c >= L'a' && c <= L'z' ? char(c - 32) : c < 0x80 ? char(c) : '\x01';
    if (converted[i] == upper && !taken(upper)) store(i, upper);
  }
  for (bool folders : {true, false}) {
    for (size_t i = 0; i < n; ++i) {
      if (!names[i].empty() || children[i].second != folders) continue;
      std::string name = converted[i];
      size_t dot = folders ? std::string::npos : name.rfind('.');
      size_t b = dot == std::string::npos ? name.size() : dot;
      for (unsigned c = 1; b >= 4; ++c) {
        bool met = std::any_of(names.begin(), names.end(), [&](const std::string& sibling) {
          return sibling.size() >= b && sibling.compare(0, b, name, 0, b) == 0;
        });
        if (!met) break;
        std::string digits = std::to_string(c);
        name.replace(b - digits.size(), digits.size(), digits);
        if (c == 255) break;
      }
      if (taken(name)) {
        std::string base = name.substr(0, dot == std::string::npos ? name.size() : dot), tail = name.substr(base.size());
        size_t limit = rules.NameLimit(folders);
        bool shortRule = rules.GetInterchangeLevel() == Level1 || rules.GetInterchangeLevel() == Level3;
        size_t dotGained = tail.empty() && !folders && version ? 1 : 0;
        size_t baseLimit = shortRule ? 8 : limit - std::min(limit, tail.size() + dotGained);
        for (unsigned c = 1; taken(name); ++c) {
          std::string digits = std::to_string(c);
          name = (base.size() + digits.size() <= baseLimit ? base : base.substr(0, baseLimit - digits.size())) +
                 digits + tail;
        }
      }
      store(i, name);
    }
  }
  return names;
}

// A folder of many names alike once converted, in groups that meet each
// other: extensions sharing a base, names kept as they are that look like
// counter forms, folders, short bases, names with no extension, more than a
// counter to 255 can number. The names at every level are the model's
// (level 2 names as level 0 does).
TEST(DiscImageWriterTest, CrowdedFolderNamesFollowThePlainRule) {
  FixedClock clock;
  qmtest::TempDir temp;
  std::wstring source = temp.path() + L"\\f";
  Touch(source);
  FileSet set;
  auto add = [&](const std::wstring& name, bool folder) {
    FileSetEntry e;
    e.internalPath = L"/" + name;
    e.externalPath = folder ? temp.path() : source;
    e.size = folder ? 0 : 1;
    e.flags = folder ? FileSetEntry::kFolder : 0;
    set.insert(e);
  };
  for (int i = 0; i < 300; ++i) {
    add(L"photographs " + std::to_wstring(i) + (i % 2 ? L".jpg" : L".txt"), false);
    if (i % 7 == 0) add(L"photographs " + std::to_wstring(i), false);
    if (i % 25 == 0) add(L"photographs folder " + std::to_wstring(i), true);
    if (i % 10 == 0) add(L"photogrb " + std::to_wstring(i) + L".jpg", false);  // a base one letter apart
    if (i % 3 == 0) add(L"a name of more than thirty-one characters, number " + std::to_wstring(i) + L".text", false);
  }
  for (const wchar_t* name : {L"PHOTOGR1.JPG", L"photog10.txt", L"PHOTO100.JPG", L"photo255.jpg", L"photogra",
                              L"ab+.txt", L"ab_.txt", L"ab-x.txt", L"abc1.txt", L"abc 1.txt", L"A.txt", L"a.txt"})
    add(name, false);

  // Without ";1" a file's name can equal a base exactly.
  const std::pair<int, bool> settings[] = {{0, true}, {0, false}, {1, true}, {1, false}, {2, true}, {3, true}};
  for (const auto& [level, version] : settings) {
    burntest::MemoryStream memory;
    SectorOutStream out(&memory, kSectorSize);
    RecordingLog log;
    RecordingProgress progress;
    DiscImageWriter writer(&log, FsIso9660);
    writer.SetIsoLevel(level);
    writer.SetIncludeVersionNumbers(version);
    std::vector<std::pair<std::wstring, bool>> children;
    std::vector<std::string> primary, enhanced;
    writer.SetTreeObserver([&](const FileTree& tree) {
      for (const auto& child : tree.GetRoot()->children) {
        children.emplace_back(child->fileName, child->IsFolder());
        primary.push_back(child->isoName);
        enhanced.push_back(child->enhancedName);
      }
    });
    ASSERT_EQ(writer.Create(&out, set, &progress, 0, nullptr), 1) << qmtest::Narrow(log.text);
    ASSERT_EQ(children.size(), set.size());
    Iso9660 rules;
    rules.SetInterchangeLevel(level == Iso9660_1999 ? Level2 : InterchangeLevel(level));
    rules.SetIncludeVersionInfo(version);
    EXPECT_EQ(primary, PlainRuleNames(children, rules)) << "level " << level << " version " << version;
    if (level == Iso9660_1999) {
      rules.SetInterchangeLevel(Iso9660_1999);
      EXPECT_EQ(enhanced, PlainRuleNames(children, rules)) << "version " << version;
    }
  }
}

// At ISO 9660:1999 the long names go into the enhanced hierarchy; the primary
// descriptor's hierarchy keeps names of at most 31 characters (with ";1"),
// and both describe the same files and data.
TEST(DiscImageWriterTest, Iso9660_1999KeepsLongNamesOutOfThePrimaryHierarchy) {
  FixedClock clock;
  qmtest::TempDir temp;
  std::wstring folder = temp.path() + L"\\a folder with a name longer than thirty-one";
  ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
  Touch(folder + L"\\a photograph with a long descriptive name.jpeg", "photo");
  Touch(temp.path() + L"\\short.txt", "short");
  FileSet set = ScanFolder(temp.path());
  Options o;
  o.level = Iso9660_1999;
  Result r;
  MakeImage(set, o, &r);
  ASSERT_EQ(r.code, 1) << qmtest::Narrow(r.log.text);
  Image image = ReadImage(r.bytes);
  EXPECT_EQ(image.descriptorTypes, (std::vector<uint8_t>{1, 2, 2, 255}));  // primary, enhanced, Joliet
  for (const auto* h : {&image.iso, &image.enhanced, &image.joliet}) {
    EXPECT_TRUE(h->present);
    EXPECT_EQ(h->problems, "");
    ASSERT_EQ(h->folders.size(), 2u);
  }
  std::vector<std::string> primary, enhanced;
  for (const auto& f : image.iso.folders)
    for (const auto& rec : f.second) primary.push_back(rec.id);
  for (const auto& f : image.enhanced.folders)
    for (const auto& rec : f.second) enhanced.push_back(rec.id);
  EXPECT_EQ(primary, (std::vector<std::string>{"A_FOLDER_WITH_A_NAME_LONGER_THA", "SHORT.TXT;1",
                                               "A_PHOTOGRAPH_WITH_A_LONG_D.JPEG;1"}));
  EXPECT_EQ(enhanced, (std::vector<std::string>{"A_FOLDER_WITH_A_NAME_LONGER_THAN_THIRTY_ONE", "SHORT.TXT",
                                                "A_PHOTOGRAPH_WITH_A_LONG_DESCRIPTIVE_NAME.JPEG"}));
  ASSERT_EQ(image.iso.pathTable.size(), 2u);
  ASSERT_EQ(image.enhanced.pathTable.size(), 2u);
  EXPECT_EQ(image.enhanced.pathTable[1].id, "A_FOLDER_WITH_A_NAME_LONGER_THAN_THIRTY_ONE");
  EXPECT_NE(image.enhanced.rootExtent, image.iso.rootExtent);
  // The same data under both names.
  EXPECT_EQ(image.iso.folders[1].second[0].extent, image.enhanced.folders[1].second[0].extent);
}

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

// A name that Joliet cannot hold as it stands is written changed, and the
// user is told what it became; names that fit say nothing.
TEST(DiscImageWriterTest, ChangedJolietNamesAreReported) {
  FixedClock clock;
  qmtest::TempDir temp;
  const std::wstring seventy(70, L'n'), twin = std::wstring(64, L'n') + L"xyz";
  CreateDirectoryW((temp.path() + L"\\sub").c_str(), nullptr);
  Touch(temp.path() + L"\\short name.txt");
  Touch(temp.path() + L"\\sub\\" + seventy + L".jpeg");
  Touch(temp.path() + L"\\" + seventy);
  Touch(temp.path() + L"\\" + twin);
  FileSet set = ScanFolder(temp.path());
  Options shortNames;
  shortNames.longJoliet = false;
  Result r;
  MakeImage(set, shortNames, &r);
  ASSERT_EQ(r.code, 1);
  std::set<std::wstring> told;
  for (const auto& e : r.progress.events) {
    EXPECT_EQ(e.type, wlcore::Progress::kWarning) << qmtest::Narrow(e.text);
    told.insert(e.text);
  }
  auto said = [](const std::wstring& path, const std::wstring& written) {
    return L"The name \"" + path + L"\" does not fit the disc's file system; it is written as \"" + written + L"\".";
  };
  // The two long root names cut to the same 64 characters: one keeps them,
  // the other is numbered; which one is the writer's order.
  const std::wstring cut = seventy.substr(0, 64), numbered = seventy.substr(0, 63) + L"1";
  EXPECT_EQ(told.size(), 3u);
  EXPECT_TRUE(told.count(said(L"/sub/" + seventy + L".jpeg", seventy.substr(0, 59) + L".jpeg")));
  EXPECT_TRUE((told.count(said(L"/" + seventy, cut)) && told.count(said(L"/" + twin, numbered))) ||
              (told.count(said(L"/" + seventy, numbered)) && told.count(said(L"/" + twin, cut))));
  // With long Joliet names (101 characters) every name fits: nothing to tell.
  Result relaxed;
  MakeImage(set, Options{}, &relaxed);
  ASSERT_EQ(relaxed.code, 1);
  EXPECT_TRUE(relaxed.progress.events.empty());
}

bool SetWriteTime(const std::wstring& path, WORD year, WORD second) {
  HANDLE h = CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  SYSTEMTIME t{};
  t.wYear = year;
  t.wMonth = 6;
  t.wDay = 15;
  t.wHour = 12;
  t.wMinute = 30;
  t.wSecond = second;
  FILETIME ft;
  bool ok = SystemTimeToFileTime(&t, &ft) && SetFileTime(h, nullptr, nullptr, &ft);
  CloseHandle(h);
  return ok;
}

// Record dates hold 1900..2155. Inside 1980..2107 they pass through the
// packed form (even seconds); outside it they keep their year instead of
// wrapping round, and past the field's range they stop at its ends.
TEST(DiscImageWriterTest, RecordDatesKeepTheirYearOrStopAtTheFieldsEnds) {
  FixedClock clock(7, 0);  // UTC: file times come back unchanged
  qmtest::TempDir temp;
  struct Case {
    const wchar_t* name;
    WORD year, second;
    uint8_t date[6];  // years since 1900, month, day, hour, minute, second
  } cases[] = {
      {L"a1975", 1975, 31, {75, 6, 15, 12, 30, 31}},
      {L"b2024", 2024, 31, {124, 6, 15, 12, 30, 30}},
      {L"c2150", 2150, 31, {250, 6, 15, 12, 30, 31}},
      {L"d2200", 2200, 31, {255, 12, 31, 23, 59, 59}},
  };
  for (const Case& c : cases) {
    std::wstring path = temp.path() + L"\\" + c.name;
    Touch(path);
    ASSERT_TRUE(SetWriteTime(path, c.year, c.second)) << c.year;
  }
  FileSet set = ScanFolder(temp.path());
  Result r;
  MakeImage(set, Options{}, &r);
  ASSERT_EQ(r.code, 1) << qmtest::Narrow(r.log.text);
  Image image = ReadImage(r.bytes);
  for (const auto* hierarchy : {&image.iso, &image.joliet}) {
    const auto& records = hierarchy->folders[0].second;
    ASSERT_EQ(records.size(), std::size(cases));
    for (size_t i = 0; i < records.size(); ++i)
      EXPECT_EQ(std::vector<uint8_t>(records[i].date, records[i].date + 6),
                std::vector<uint8_t>(cases[i].date, cases[i].date + 6))
          << cases[i].year;
  }
}

TEST(DiscImageWriterTest, PathMapGivesTheNamesInTheImage) {
  FixedClock clock;
  qmtest::TempDir temp;
  CreateDirectoryW((temp.path() + L"\\my dir").c_str(), nullptr);
  Touch(temp.path() + L"\\my dir\\file.text");
  Touch(temp.path() + L"\\my dir\\readme");
  FileSet set = ScanFolder(temp.path());
  for (auto type : {FsIso9660, FsIso9660Joliet}) {
    burntest::MemoryStream memory;
    SectorOutStream out(&memory, kSectorSize);
    RecordingLog log;
    RecordingProgress progress;
    DiscImageWriter writer(&log, type);
    PathMap map;
    ASSERT_EQ(writer.Create(&out, set, &progress, 0, &map), 1);
    ASSERT_EQ(map.size(), 2u);
    EXPECT_EQ(map[L"/my dir/file.text"], type == FsIso9660 ? L"/MY_DIR/FILE.TEX" : L"/my dir/file.text");
    EXPECT_EQ(map[L"/my dir/readme"], type == FsIso9660 ? L"/MY_DIR/README" : L"/my dir/readme");
  }
}

}  // namespace
