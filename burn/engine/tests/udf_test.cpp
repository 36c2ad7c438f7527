// The UDF side of images: layout of an empty image, entries and identifier
// streams, extents of large files, names and dates, trees whose ISO9660 part
// is too large to sit before the anchor, and nodes that get no data. Images
// are read back by the tests' own reader (udf_reader.h); udfinfo and 7z read
// the images of verify-udf-images.sh.
#include <gtest/gtest.h>

#include <windows.h>

#include "image/udf.h"
#include "iso_reader.h"
#include "support/qmtest.h"
#include "udf_reader.h"
#include "writer_helpers.h"

using namespace wlfilesystem;
using namespace burntest;

namespace {

bool AllZero(const std::vector<uint8_t>& bytes, size_t fromSector, size_t toSector) {
  for (size_t i = fromSector * 2048; i < toSector * 2048; ++i)
    if (bytes[i]) return false;
  return true;
}

TEST(UdfTest, EmptyUdfOnlyImageHasTheFixedLayout) {
  FixedClock clock;
  ImageRun run;
  WriteImage(FileSet{}, FsUdf, &run);
  ASSERT_EQ(run.code, 1) << qmtest::Narrow(run.log.text);
  ASSERT_EQ(run.bytes.size(), 261u * 2048);
  EXPECT_TRUE(AllZero(run.bytes, 0, 16));  // the first non-zero sector is 16
  const char* recognition[] = {"BEA01", "NSR02", "TEA01"};
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&run.bytes[(16 + i) * 2048 + 1]), 5), recognition[i]);
  EXPECT_TRUE(AllZero(run.bytes, 52, 256));
  UdfImage udf = ReadUdf(run.bytes);
  EXPECT_EQ(udf.problems, "");
  EXPECT_EQ(udf.integritySector, 19u);
  EXPECT_EQ(udf.mainSequence, 20u);
  EXPECT_EQ(udf.reserveSequence, 36u);
  EXPECT_EQ(udf.partitionStart, 257u);
  EXPECT_EQ(udf.partitionLength, 3u);
  EXPECT_EQ(udf.closingAnchor, 260u);
  ASSERT_EQ(udf.nodes.size(), 1u);
  EXPECT_EQ(udf.nodes[0].entryBlock, 1u);
  EXPECT_EQ(udf.nodes[0].length, 40u);  // the parent entry alone
  EXPECT_EQ(udf.nodes[0].extents[0].block, 2u);
  EXPECT_EQ(udf.folders, 1u);
}

TEST(UdfTest, BridgeImagesCarryEveryFileInBothFileSystems) {
  FixedClock clock;
  qmtest::TempDir temp;
  std::wstring a = temp.path() + L"\\a.txt", b = temp.path() + L"\\b.bin";
  ASSERT_TRUE(qmtest::WriteFileBytes(a, std::string("alpha")));
  ASSERT_TRUE(qmtest::WriteFileBytes(b, std::string(5000, 'b')));
  std::wstring longName(200, L'n');
  FileSet set;
  set.insert(Entry(L"/a.txt", a, 5));
  set.insert(Entry(L"/b.bin", b, 5000));
  set.insert(Entry(L"/dir", temp.path(), 0, true));
  set.insert(Entry(L"/dir/" + longName, a, 5));
  set.insert(Entry(L"/dir/Ärger ✓.txt", b, 5000));
  for (auto type : {FsIso9660Udf, FsIso9660UdfJoliet, FsUdf}) {
    ImageRun run;
    WriteImage(set, type, &run);
    ASSERT_EQ(run.code, 1) << qmtest::Narrow(run.log.text);
    UdfImage udf = ReadUdf(run.bytes);
    EXPECT_EQ(udf.problems, "") << type;
    ASSERT_EQ(udf.nodes.size(), 6u) << type;
    // Root entry at block 1 with one stream sector; a and b follow at 3, 4.
    EXPECT_EQ(FindUdfNode(udf, L"/a.txt")->entryBlock, 3u);
    EXPECT_EQ(FindUdfNode(udf, L"/b.bin")->entryBlock, 4u);
    EXPECT_EQ(FindUdfNode(udf, L"/dir")->linkCount, 1u);
    EXPECT_EQ(udf.nodes[0].linkCount, 2u);
    ASSERT_NE(FindUdfNode(udf, L"/dir/" + longName.substr(0, 127)), nullptr);
    const UdfNode* umlaut = FindUdfNode(udf, L"/dir/Ärger ✓.txt");
    ASSERT_NE(umlaut, nullptr);
    EXPECT_EQ(UdfFileBytes(run.bytes, udf, *umlaut), std::vector<uint8_t>(5000, 'b'));
    EXPECT_EQ(udf.files, 4u);
    EXPECT_EQ(udf.folders, 2u);
    EXPECT_EQ(udf.closingAnchor, run.bytes.size() / 2048 - 1);
    // Unique ids: root 0, then 16 on.
    EXPECT_EQ(udf.nodes[0].uniqueId, 0u);
    EXPECT_EQ(udf.nodes[1].uniqueId, 16u);
    if (type != FsUdf) {
      Image iso = ReadImage(run.bytes);
      EXPECT_EQ(iso.iso.problems, "");
      // Both file systems point at the same data.
      for (const auto& rec : iso.iso.folders[0].second)
        if (rec.id == "A.TXT;1") EXPECT_EQ(rec.extent, udf.partitionStart + FindUdfNode(udf, L"/a.txt")->extents[0].block);
    }
  }
}

// Identifier sizes are 38 + 1 + 2n rounded up to 4: six names of 124
// characters (288 bytes) and one of 120 (280) fill the stream's 2048 bytes
// exactly with the parent entry's 40; names of 200 are cut to 127.
TEST(UdfTest, IdentifierStreamsFillWholeSectorsAndCrossThem) {
  FixedClock clock;
  qmtest::TempDir temp;
  std::wstring f = temp.path() + L"\\f";
  ASSERT_TRUE(qmtest::WriteFileBytes(f, std::string("x")));
  struct Case {
    std::vector<size_t> nameLengths;
    uint64_t streamLength;
  } cases[] = {
      {{124, 124, 124, 124, 124, 124, 120}, 2048},
      {{200, 200, 200, 200, 200, 200, 200, 200}, 40 + 8 * 296},  // crosses into a second sector
  };
  for (const Case& c : cases) {
    FileSet set;
    for (size_t i = 0; i < c.nameLengths.size(); ++i)
      set.insert(Entry(L"/" + std::wstring(c.nameLengths[i], wchar_t(L'a' + i)), f, 1));
    ImageRun run;
    WriteImage(set, FsUdf, &run);
    ASSERT_EQ(run.code, 1) << qmtest::Narrow(run.log.text);
    UdfImage udf = ReadUdf(run.bytes);
    EXPECT_EQ(udf.problems, "");  // also every identifier's tag location
    EXPECT_EQ(udf.nodes[0].length, c.streamLength);
    ASSERT_EQ(udf.nodes.size(), 1 + c.nameLengths.size());
    EXPECT_EQ(udf.nodes[1].entryBlock, 2 + (c.streamLength + 2047) / 2048);
    EXPECT_EQ(udf.nodes[1].path.size(), 1 + std::min<size_t>(c.nameLengths[0], 127));
  }
}

// Files of 1 GiB and more are described by extents below 2^30 bytes, each
// starting 524,287 blocks after the one before.
TEST(UdfTest, LargeFilesAreSplitIntoExtentsWithoutTypeBits) {
  struct Case {
    uint64_t length;
    std::vector<uint32_t> lengths;
  } cases[] = {
      {0, {0}},
      {1073739776, {1073739776}},
      {1073741824, {1073739776, 2048}},
      {2147483648ull, {1073739776, 1073739776, 4096}},
  };
  for (const Case& c : cases) {
    Udf udf(false);
    MemoryStream memory;
    SectorOutStream out(&memory, kSectorSize);
    UdfEntry entry;
    entry.length = c.length;
    entry.dataBlock = 100;
    ASSERT_TRUE(udf.WriteFileEntry(out, 7, entry));
    out.Flush();
    ASSERT_EQ(memory.bytes.size(), 2048u);
    const uint8_t* e = memory.bytes.data();
    uint32_t adLength = e[172] | (e[173] << 8);
    ASSERT_EQ(adLength, 16 * c.lengths.size()) << c.length;
    for (size_t i = 0; i < c.lengths.size(); ++i) {
      const uint8_t* ad = e + 176 + 16 * i;
      uint32_t length = ad[0] | (ad[1] << 8) | (ad[2] << 16) | (uint32_t(ad[3]) << 24);
      uint32_t block = ad[4] | (ad[5] << 8) | (ad[6] << 16) | (uint32_t(ad[7]) << 24);
      EXPECT_EQ(length, c.lengths[i]) << c.length;
      EXPECT_EQ(block, 100 + 524287 * i) << c.length;
    }
  }
  // DVD-Video: one short extent, so files of 2^30 bytes or more fail.
  Udf dvd(true);
  MemoryStream memory;
  SectorOutStream out(&memory, kSectorSize);
  UdfEntry entry;
  entry.length = 1073741823;
  EXPECT_TRUE(dvd.WriteFileEntry(out, 1, entry));
  entry.length = 1073741824;
  EXPECT_FALSE(dvd.WriteFileEntry(out, 2, entry));
}

TEST(UdfTest, NamesAndDatesAreEncodedAsTheImageAsks) {
  Udf normal(false), dvd(true);
  EXPECT_EQ(normal.EncodeName(L"ABC", 15), std::string("\x10\0A\0B\0C", 7));
  EXPECT_EQ(dvd.EncodeName(L"ABC", 15), std::string("\x08" "ABC", 4));
  EXPECT_EQ(normal.IdentifierSize(std::wstring(200, L'x')), (38u + 1 + 254 + 3) & ~3u);
  EXPECT_EQ(dvd.IdentifierSize(L"VIDEO_TS.IFO"), 52u);
  struct Zone {
    long bias;
    uint16_t value;
  } zones[] = {{300, 0x1ED4}, {-60, 0x103C}, {0, 0x1000}};
  tm t{};
  t.tm_year = 124;
  t.tm_mon = 4;
  t.tm_mday = 6;
  for (const Zone& z : zones) {
    SYSTEMTIME now{};
    now.wYear = 2024;
    now.wMonth = 1;
    now.wDay = 1;
    wlcore::SetFixedClock(now, z.bias);
    UdfTime time = MakeUdfTime(t);
    EXPECT_EQ(time.bytes[0] | (time.bytes[1] << 8), z.value) << z.bias;
    EXPECT_EQ(time.bytes[2] | (time.bytes[3] << 8), 2024);
    EXPECT_EQ(time.bytes[4], 5);
  }
  wlcore::ClearFixedClock();
}

// Thousands of long names make the ISO9660 directories larger than the room
// before the anchor at 256: they then follow the UDF entries, and nothing
// overlaps.
TEST(UdfTest, LargeIsoDirectoriesMoveBehindTheUdfEntries) {
  FixedClock clock;
  qmtest::TempDir temp;
  std::wstring f = temp.path() + L"\\f";
  ASSERT_TRUE(qmtest::WriteFileBytes(f, std::string("file data")));
  FileSet set;
  for (int i = 0; i < 3000; ++i) {
    wchar_t name[80];
    swprintf(name, 80, L"/a rather long file name to fill the Joliet records %05d.txt", i);
    set.insert(Entry(name, f, 9));
  }
  ImageRun run;
  WriteImage(set, FsIso9660UdfJoliet, &run);
  ASSERT_EQ(run.code, 1) << qmtest::Narrow(run.log.text);
  EXPECT_TRUE(run.log.Has(L"ISO9660 directories follow the UDF entries."));
  UdfImage udf = ReadUdf(run.bytes);
  EXPECT_EQ(udf.problems, "");
  EXPECT_EQ(udf.nodes.size(), 3001u);
  Image iso = ReadImage(run.bytes);
  EXPECT_EQ(iso.iso.problems, "");
  EXPECT_EQ(iso.joliet.problems, "");
  EXPECT_GT(iso.iso.rootExtent, 257u + 3001);
  // Every file's data, read through UDF, is the file's.
  for (const UdfNode& node : udf.nodes)
    if (!node.folder) ASSERT_EQ(UdfFileBytes(run.bytes, udf, node).size(), 9u);
  EXPECT_EQ(UdfFileBytes(run.bytes, udf, udf.nodes.back())[0], 'f');
  EXPECT_EQ(udf.partitionLength, run.bytes.size() / 2048 - 1 - 257);
}

TEST(UdfTest, LaterSessionsPutTheAnchorAfterTheirOwnStart) {
  FixedClock clock;
  ImageRun run;
  WriteImage(FileSet{}, FsIso9660Udf, &run, {}, 30000);
  ASSERT_EQ(run.code, 1) << qmtest::Narrow(run.log.text);
  UdfImage udf = ReadUdf(run.bytes, 30000);
  EXPECT_EQ(udf.problems, "");
  EXPECT_EQ(udf.partitionStart, 30257u);
}

TEST(UdfTest, PathMapOfAUdfOnlyImageGivesTheNamesAsTheyAre) {
  FixedClock clock;
  qmtest::TempDir temp;
  std::wstring f = temp.path() + L"\\f";
  ASSERT_TRUE(qmtest::WriteFileBytes(f, std::string("x")));
  FileSet set;
  set.insert(Entry(L"/my dir", temp.path(), 0, true));
  set.insert(Entry(L"/my dir/file.text", f, 1));
  MemoryStream memory;
  SectorOutStream out(&memory, kSectorSize);
  RecordingLog log;
  RecordingProgress progress;
  DiscImageWriter writer(&log, FsUdf);
  PathMap map;
  ASSERT_EQ(writer.Create(&out, set, &progress, 0, &map), 1);
  EXPECT_EQ(map[L"/my dir/file.text"], L"/my dir/file.text");
}

// UDF keeps names of up to 127 code units. Longer ones keep their extension,
// are cut on whole characters, and stay unique: every file can be extracted.
TEST(UdfTest, LongNamesAreCutWholeKeepTheirExtensionAndStayUnique) {
  FixedClock clock;
  qmtest::TempDir temp;
  const std::wstring smile = L"\U0001F600";
  const std::wstring a130(130, L'a');
  struct Case {
    std::wstring name, expected;
  } cases[] = {
      {a130 + L"1.txt", std::wstring(123, L'a') + L".txt"},
      {a130 + L"2.txt", std::wstring(121, L'a') + L"~1.txt"},  // the same once cut
      {a130 + L"3.txt", std::wstring(121, L'a') + L"~2.txt"},
      {std::wstring(126, L'c') + smile + L"x", std::wstring(126, L'c')},  // the pair would straddle 127
      {std::wstring(120, L'd') + L"." + std::wstring(10, L'e'), std::wstring(116, L'd') + L"." + std::wstring(10, L'e')},
      {std::wstring(127, L'f'), std::wstring(127, L'f')},
  };
  FileSet set;
  for (size_t i = 0; i < std::size(cases); ++i) {
    std::wstring source = temp.path() + L"\\s" + std::to_wstring(i);
    ASSERT_TRUE(qmtest::WriteFileBytes(source, std::to_string(i)));
    set.insert(Entry(L"/" + cases[i].name, source, 1));
  }
  for (auto type : {FsUdf, FsIso9660UdfJoliet}) {
    ImageRun run;
    WriteImage(set, type, &run);
    ASSERT_EQ(run.code, 1) << qmtest::Narrow(run.log.text);
    UdfImage udf = ReadUdf(run.bytes);
    EXPECT_EQ(udf.problems, "");
    ASSERT_EQ(udf.nodes.size(), std::size(cases) + 1);
    for (size_t i = 0; i < std::size(cases); ++i) {
      const UdfNode* node = FindUdfNode(udf, L"/" + cases[i].expected);
      ASSERT_NE(node, nullptr) << i;
      std::string content = std::to_string(i);
      EXPECT_EQ(UdfFileBytes(run.bytes, udf, *node), std::vector<uint8_t>(content.begin(), content.end())) << i;
    }
  }
}

// UDF has no depth limit: files below the ISO9660 maximum level are written
// and listed in UDF, in UDF-only images and beside ISO9660 (where they are
// reported as left out of ISO9660 and Joliet).
TEST(UdfTest, FilesBelowTheIsoLevelAreWrittenToUdf) {
  FixedClock clock;
  qmtest::TempDir temp;
  FileSet set;
  std::wstring source = temp.path(), internal;
  for (int level = 2; level <= 10; ++level) {
    source += L"\\d" + std::to_wstring(level);
    internal += L"/d" + std::to_wstring(level);
    ASSERT_TRUE(CreateDirectoryW(source.c_str(), nullptr));
    ASSERT_TRUE(qmtest::WriteFileBytes(source + L"\\f", std::to_string(level)));
    set.insert(Entry(internal, source, 0, true));
    set.insert(Entry(internal + L"/f", source + L"\\f", std::to_string(level).size()));
  }
  for (auto type : {FsUdf, FsIso9660Udf}) {
    ImageRun run;
    WriteImage(set, type, &run);
    ASSERT_EQ(run.code, 1) << qmtest::Narrow(run.log.text);
    UdfImage udf = ReadUdf(run.bytes);
    EXPECT_EQ(udf.problems, "");
    EXPECT_EQ(udf.files, 9u) << type;
    EXPECT_EQ(udf.folders, 10u) << type;
    for (const UdfNode& node : udf.nodes)
      for (const UdfExtent& x : node.extents) EXPECT_LT(x.block, udf.partitionLength) << qmtest::Narrow(node.path);
    const UdfNode* deepest = FindUdfNode(udf, internal + L"/f");
    ASSERT_NE(deepest, nullptr) << type;
    EXPECT_EQ(UdfFileBytes(run.bytes, udf, *deepest), std::vector<uint8_t>({'1', '0'}));
    if (type == FsIso9660Udf) {
      EXPECT_TRUE(run.log.Has(L"  Skipping: /d2/d3/d4/d5/d6/d7/d8/d9."));
      EXPECT_TRUE(run.log.Has(L"written to the UDF file system only"));
      Image iso = ReadImage(run.bytes);
      EXPECT_EQ(iso.iso.problems, "");
      EXPECT_EQ(iso.iso.folders.size(), 8u);  // root and levels 2 to 8
    }
  }
}

// Sets an item's last write time (day `day` of 2023) and its last access
// time (hour `accessHour` of that day). Reading a file moves its access time
// on the usual Linux mounts (the first read after a write always does), so
// each image changes the tree that the next image sees.
bool PinTimes(const std::wstring& path, int day, int accessHour = 11) {
  HANDLE h = CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  SYSTEMTIME t{};
  t.wYear = 2023;
  t.wMonth = 3;
  t.wDay = WORD(day);
  t.wHour = 10;
  FILETIME written, accessed;
  SystemTimeToFileTime(&t, &written);
  t.wHour = WORD(accessHour);
  SystemTimeToFileTime(&t, &accessed);
  bool ok = SetFileTime(h, nullptr, &accessed, &written) != 0;
  CloseHandle(h);
  return ok;
}

TEST(UdfTest, SameTreeAndClockGiveTheSameBytes) {
  qmtest::TempDir temp;
  std::wstring folder = temp.path() + L"\\d", f = folder + L"\\f";
  ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
  ASSERT_TRUE(qmtest::WriteFileBytes(f, std::string("same")));
  FileSet set;
  set.insert(Entry(L"/d", folder, 0, true));
  set.insert(Entry(L"/d/f", f, 4));
  FixedClock clock;
  auto write = [&](int day, int accessHour, ImageRun* run) {
    ASSERT_TRUE(PinTimes(folder, day, accessHour));
    ASSERT_TRUE(PinTimes(f, day, accessHour));
    WriteImage(set, FsIso9660UdfJoliet, run);
    ASSERT_EQ(run->code, 1) << qmtest::Narrow(run->log.text);
  };
  ImageRun first, second, otherTimes;
  write(1, 11, &first);
  // Only the access times differ, as after reading the tree for the first
  // image.
  write(1, 20, &second);
  write(2, 11, &otherTimes);
  EXPECT_TRUE(first.bytes == second.bytes);
  // The file times do reach the image: the same tree with other times gives
  // other bytes.
  EXPECT_FALSE(first.bytes == otherTimes.bytes);
}

}  // namespace
