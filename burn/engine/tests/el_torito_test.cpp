// El Torito: the boot record, the catalogue entries of each kind of image,
// the images' bytes at the sectors the catalogue gives, the checks made when
// an image is added, and the layout beside UDF.
#include <gtest/gtest.h>

#include <windows.h>

#include "image/el_torito.h"
#include "image/sector_out_stream.h"
#include "iso_reader.h"
#include "sinks.h"
#include "support/qmtest.h"
#include "udf_reader.h"
#include "writer_helpers.h"

using namespace wlfilesystem;
using namespace burntest;

namespace {

uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
// The top byte is widened before the shift, since 0x80 or more shifted by 24 would not fit a
// signed int.
uint32_t Le32(const uint8_t* p) { return uint32_t(p[0]) | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }

// Builds a disk image with one partition entry per type. The table starts at byte 446 with 16
// bytes an entry and the type at offset 4, so a second type lands at 446 + 16 + 4 = 466. The table
// has room for four; a fifth type would run into the signature.
std::string HardDisk(std::initializer_list<uint8_t> types, bool signature = true) {
  std::string mbr(4096, '\0');
  int slot = 0;
  for (uint8_t type : types) mbr[446 + 16 * slot++ + 4] = char(type);
  if (signature) {
    mbr[510] = char(0x55);
    mbr[511] = char(0xAA);
  }
  return mbr;
}

// The folder is declared first because the paths below are built from it. The object has to
// outlive the image run, which reads these files.
struct BootFiles {
  qmtest::TempDir temp;
  std::wstring noEmulation = temp.path() + L"\\loader.bin";
  std::wstring floppy = temp.path() + L"\\floppy.img";
  std::wstring hardDisk = temp.path() + L"\\disk.img";
  std::wstring text = temp.path() + L"\\a.txt";
  BootFiles() {
    // Four bytes over two sectors, so rounding up to whole sectors shows in the layout.
    qmtest::WriteFileBytes(noEmulation, std::string(4100, 'L'));
    qmtest::WriteFileBytes(floppy, std::string(1474560, 'F'));
    qmtest::WriteFileBytes(hardDisk, HardDisk({0x0C}));
    qmtest::WriteFileBytes(text, std::string("text"));
  }
  // The order matters: the first image becomes the default entry and the others get a section
  // header each, named IMAGE2 and IMAGE3. The tests find entries by that order.
  void Add(DiscImageWriter& w) const {
    EXPECT_TRUE(w.AddNoEmulationBootImage(noEmulation, true, 0x07C0, 4));
    EXPECT_TRUE(w.AddFloppyBootImage(floppy, false));
    EXPECT_TRUE(w.AddHardDiskBootImage(hardDisk, true));
  }
};

// Returns the catalogue's first byte.
const uint8_t* CheckCatalog(const ImageRun& run, size_t bootRecordSector) {
  // This pointer and the returned one lead into run.bytes, so the run must stay alive and
  // unchanged while they are used.
  const uint8_t* record = &run.bytes[bootRecordSector * 2048];
  EXPECT_EQ(record[0], 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(record + 1), 5), "CD001");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(record + 7)), "EL TORITO SPECIFICATION");
  // Bytes 71 to 74 of the boot record give the catalogue's sector, little-endian.
  const uint8_t* c = &run.bytes[size_t(Le32(record + 71)) * 2048];
  // The sixteen words of the validation entry, checksum included, must add up to zero modulo
  // 65536, hence the cast back to 16 bits at each step.
  uint16_t sum = 0;
  for (int i = 0; i < 32; i += 2) sum = uint16_t(sum + Le16(c + i));
  EXPECT_EQ(sum, 0);
  EXPECT_EQ(c[0], 1);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(c + 4)), "VELTRASCRIBER");
  EXPECT_EQ(c[30], 0x55);
  EXPECT_EQ(c[31], 0xAA);
  return c;
}

TEST(ElToritoTest, CatalogueDescribesEveryImageAtItsSector) {
  FixedClock clock;
  BootFiles files;
  FileSet set;
  set.insert(Entry(L"/a.txt", files.text, 4));
  ImageRun run;
  WriteImage(set, FsIso9660Joliet, &run, [&](DiscImageWriter& w) { files.Add(w); });
  ASSERT_EQ(run.code, 1) << qmtest::Narrow(run.log.text);
  Image image = ReadImage(run.bytes);
  // Primary descriptor, boot record, Joliet descriptor, terminator. Descriptors start at sector
  // 16, which puts the boot record at 17.
  EXPECT_EQ(image.descriptorTypes, (std::vector<uint8_t>{1, 0, 2, 255}));
  EXPECT_EQ(image.iso.problems, "");
  const uint8_t* c = CheckCatalog(run, 17);
  struct Expected {
    uint8_t indicator, media, systemType;
    uint16_t segment, count;
    const std::wstring* path;
    // Records are 32 bytes: validation at 0, the default entry at 32, then a header and an entry
    // for each further image, so entries lie at 96 and 160 behind headers at 64 and 128.
    size_t entryOffset;
  } expected[] = {
      {0x88, 0, 0, 0x07C0, 4, &files.noEmulation, 32},
      {0x00, 2, 0, 0, 1, &files.floppy, 96},
      {0x88, 4, 0x0C, 0, 1, &files.hardDisk, 160},
  };
  uint32_t previousEnd = 0;
  for (const Expected& e : expected) {
    const uint8_t* entry = c + e.entryOffset;
    EXPECT_EQ(entry[0], e.indicator);
    EXPECT_EQ(entry[1], e.media);
    EXPECT_EQ(Le16(entry + 2), e.segment);
    EXPECT_EQ(entry[4], e.systemType);
    EXPECT_EQ(Le16(entry + 6), e.count);
    uint32_t lba = Le32(entry + 8);
    if (previousEnd) EXPECT_EQ(lba, previousEnd);  // one after the other, whole sectors
    std::vector<unsigned char> bytes = qmtest::ReadFileBytes(*e.path);
    // Stops the test before the comparison could read past the end of the image.
    ASSERT_LE(size_t(lba) * 2048 + bytes.size(), run.bytes.size());
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), run.bytes.begin() + size_t(lba) * 2048));
    // Rounds up to whole sectors: 4100 bytes take 3, and the floppy's 1474560 take exactly 720.
    previousEnd = lba + uint32_t((bytes.size() + 2047) / 2048);
  }
  // The 4,100-byte loader takes 3 sectors; headers 0x90 IMAGE2, 0x91 IMAGE3.
  EXPECT_EQ(Le32(c + 96 + 8) - Le32(c + 32 + 8), 3u);
  // 0x90 says that more headers follow, 0x91 marks the last one.
  EXPECT_EQ(c[64], 0x90);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(c + 68)), "IMAGE2");
  EXPECT_EQ(c[128], 0x91);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(c + 132)), "IMAGE3");
  EXPECT_EQ(c[192], 0);  // zeros to the sector end
}

// A boot image that grows or shrinks after its sectors were placed would
// shift everything after it: the write fails and says so. Within the same
// whole sectors a change moves nothing and is written.
TEST(ElToritoTest, AnImageChangedAfterItWasPlacedIsNotWritten) {
  struct Case {
    // 4100 and 6000 bytes both fill 3 sectors, so that change passes. 6145 is one byte more than 3
    // sectors hold, and 2048 needs just one.
    size_t placed, written;
    bool ok;
  } const cases[] = {{4100, 4100, true}, {4100, 6000, true}, {4100, 6145, false}, {4100, 2048, false}};
  for (const Case& c : cases) {
    qmtest::TempDir temp;
    std::wstring path = temp.path() + L"\\loader.bin";
    ASSERT_TRUE(qmtest::WriteFileBytes(path, std::string(c.placed, 'L')));
    RecordingLog log;
    ElTorito boot(&log);
    ASSERT_TRUE(boot.AddNoEmulation(path, true, 0x07C0, 4));
    // From here the image's place is fixed. The file is rewritten only afterwards, so WriteImages
    // meets a size other than the one it was placed with.
    ASSERT_TRUE(boot.AssignDataSectors(40));
    ASSERT_TRUE(qmtest::WriteFileBytes(path, std::string(c.written, 'M')));
    MemoryStream sink;
    SectorOutStream out(&sink, 2048);
    EXPECT_EQ(boot.WriteImages(out), c.ok) << c.written;
    // Checked both ways: the line appears when the write fails and stays away when it succeeds.
    EXPECT_EQ(log.text.find(L"Boot image changed") != std::wstring::npos, !c.ok) << qmtest::Narrow(log.text);
  }
}

TEST(ElToritoTest, BadImagesAreRefusedWithTheirReason) {
  qmtest::TempDir temp;
  struct Case {
    const char* what;
    int kind;  // 1 floppy, 2 hard disk
    std::string bytes;
    const wchar_t* line;  // null: refused without a line
  } cases[] = {
      {"floppy one byte long", 1, std::string(1474561, 'x'), L"Invalid file size for floppy emulated boot image."},
      {"floppy of 1.2 MB", 1, std::string(1228800, 'x'), nullptr},
      {"no boot signature", 2, HardDisk({0x0C}, false), L"Unable to locate MBR in default boot image."},
      {"shorter than a boot record", 2, std::string(100, 'x'), L"Unable to locate MBR in default boot image."},
      {"two partitions", 2, HardDisk({0x0C, 0x83}), L"it contains more than one partition."},
      {"no partition", 2, HardDisk({}), L"it contains no partition."},
  };
  for (const Case& c : cases) {
    std::wstring path = temp.path() + L"\\image.img";
    ASSERT_TRUE(qmtest::WriteFileBytes(path, c.bytes));
    RecordingLog log;
    ElTorito boot(&log);
    bool added = c.kind == 1 ? boot.AddFloppy(path, true) : boot.AddHardDisk(path, true);
    // In this loop a case without a line is one that is accepted: the 1228800-byte floppy is added
    // and keeps floppy emulation.
    if (c.line) {
      EXPECT_FALSE(added) << c.what;
      EXPECT_TRUE(log.Has(c.line)) << c.what << ": " << qmtest::Narrow(log.text);
    } else {
      EXPECT_TRUE(added) << c.what;
      EXPECT_EQ(boot.GetImage(0).emulation, BootImage::kFloppy);
    }
  }
  RecordingLog log;
  ElTorito boot(&log);
  EXPECT_FALSE(boot.AddNoEmulation(temp.path() + L"\\missing.bin", true, 0, 4));
  EXPECT_FALSE(boot.AddNoEmulation(temp.path(), true, 0, 4));  // a folder
  // A refused image leaves no entry behind, so the count is still zero after both attempts.
  EXPECT_EQ(boot.GetCount(), 0u);
}

// Beside UDF the recognition sequence follows the volume descriptors
// directly, and the boot images follow the UDF entries, so even a floppy
// image leaves the descriptors room before the anchor.
TEST(ElToritoTest, BesideUdfTheRecognitionSequenceComesFirst) {
  FixedClock clock;
  BootFiles files;
  FileSet set;
  set.insert(Entry(L"/a.txt", files.text, 4));
  ImageRun run;
  WriteImage(set, FsIso9660UdfJoliet, &run, [&](DiscImageWriter& w) { files.Add(w); });
  ASSERT_EQ(run.code, 1) << qmtest::Narrow(run.log.text);
  EXPECT_EQ(ReadImage(run.bytes).descriptorTypes, (std::vector<uint8_t>{1, 0, 2, 255}));
  // Sectors 16 to 19 hold the four descriptors, so the recognition sequence begins at 20, its
  // identifier one byte into the sector.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&run.bytes[20 * 2048 + 1]), 5), "BEA01");
  const uint8_t* c = CheckCatalog(run, 17);
  // The recognition sequence takes sectors 20 to 22, which leaves 23 for the catalogue.
  EXPECT_EQ(c - run.bytes.data(), 23 * 2048);
  UdfImage udf = ReadUdf(run.bytes);
  EXPECT_EQ(udf.problems, "");
  // The UDF anchor is at sector 256. The floppy image alone is 720 sectors long and would run over
  // it if the images were placed earlier.
  EXPECT_GT(Le32(c + 32 + 8), 257u);
  const UdfNode* a = FindUdfNode(udf, L"/a.txt");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(UdfFileBytes(run.bytes, udf, *a), std::vector<uint8_t>({'t', 'e', 'x', 't'}));
}

}  // namespace
