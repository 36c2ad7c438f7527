// Maker notes, the Canon CIFF heap and the maker containers: the values read
// from written files equal what exiftool reports for them (or what the
// writer put there, for containers exiftool does not read), the loaders
// behind each container read the written mosaic back, and the readers'
// edge cases hold.
#include <gtest/gtest.h>

#include <ctime>
#include <map>
#include <sstream>

#include "imaging/raw/tests/raw_test_util.h"
#include "support/fixture_checks.h"

using rawtest::CoreOnBytes;
using rawtest::CoreOnFile;

namespace {

// "Tag: value" lines of exiftool -S.
std::map<std::string, std::string> ReadExiftool(const std::string& file) {
  std::vector<unsigned char> bytes = qmtest::ReadFileBytes(rawtest::Fixture(file + ".exiftool"));
  std::map<std::string, std::string> tags;
  std::istringstream in(std::string(bytes.begin(), bytes.end()));
  std::string line;
  while (std::getline(in, line)) {
    size_t colon = line.find(": ");
    if (colon != std::string::npos) tags[line.substr(0, colon)] = line.substr(colon + 2);
  }
  return tags;
}

std::vector<double> Numbers(const std::string& text) {
  std::istringstream in(text);
  std::vector<double> out;
  double v;
  while (in >> v) out.push_back(v);
  return out;
}

double Number(const std::map<std::string, std::string>& tags, const std::string& key) {
  auto it = tags.find(key);
  EXPECT_NE(it, tags.end()) << key;
  return it == tags.end() ? -12345 : Numbers(it->second).at(0);
}

// Bytes [offset, offset + length) of a fixture.
std::vector<unsigned char> Slice(const std::string& file, unsigned offset, unsigned length) {
  std::vector<unsigned char> bytes = qmtest::ReadFileBytes(rawtest::Fixture(file));
  if (size_t(offset) + length > bytes.size()) return {};
  return std::vector<unsigned char>(bytes.begin() + offset, bytes.begin() + offset + length);
}

void ExpectMosaic(RawCore& core, const std::string& file) {
  rawtest::Expected e = rawtest::ReadExpected(rawtest::Fixture(file + ".mosaic"), 1);
  ASSERT_EQ(core.pictureHeight, e.rows) << file;
  ASSERT_EQ(core.pictureWidth, e.cols) << file;
  long mismatches = 0;
  for (uint32_t y = 0; y < e.rows; ++y)
    for (uint32_t x = 0; x < e.cols; ++x)
      if (core.raw_cell(int(y), int(x)) != e.values[size_t(y) * e.cols + x] && mismatches++ < 3)
        ADD_FAILURE() << file << " at " << y << "," << x;
  EXPECT_EQ(mismatches, 0) << file;
}

time_t LocalTime(int year, int month, int day, int hour, int minute, int second) {
  struct tm t = {};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  return mktime(&t);
}

}  // namespace

TEST(RawMakers, CiffHeapAgreesWithExiftool) {
  ASSERT_TRUE(qmtest::HaveFixture("imaging/raw", "heap.crw.exiftool"));
  auto tags = ReadExiftool("heap.crw");
  CoreOnFile f(rawtest::Fixture("heap.crw"));
  f.IdentifyAndLoad();
  RawCore& c = f.core;
  EXPECT_STREQ(c.cameraMake, tags["Make"].c_str());
  EXPECT_EQ("Canon " + std::string(c.cameraModel), tags["Model"]);  // the make prefix is dropped
  EXPECT_STREQ(c.artistName, tags["OwnerName"].c_str());
  EXPECT_EQ(c.orientation, 6);  // 90 degrees
  EXPECT_EQ(Number(tags, "Rotation"), 90);
  EXPECT_FLOAT_EQ(c.isoRating, float(Number(tags, "BaseISO")));
  EXPECT_FLOAT_EQ(c.fNumber, float(Number(tags, "TargetAperture")));
  EXPECT_FLOAT_EQ(c.shutterTime, float(Number(tags, "TargetExposureTime")));
  std::vector<double> rggb = Numbers(tags["WB_RGGBLevelsDaylight"]);
  ASSERT_EQ(rggb.size(), 4u);
  EXPECT_EQ(c.cameraMultipliers[0], rggb[0]);
  EXPECT_EQ(c.cameraMultipliers[1], rggb[1]);
  EXPECT_EQ(c.cameraMultipliers[3], rggb[2]);
  EXPECT_EQ(c.cameraMultipliers[2], rggb[3]);
  EXPECT_EQ(c.sensorWidth, Number(tags, "SensorWidth"));
  EXPECT_EQ(c.sensorHeight, Number(tags, "SensorHeight"));
  EXPECT_FLOAT_EQ(c.focalLength, float(Number(tags, "FocalLength")));
  EXPECT_EQ(c.shotNumber, Number(tags, "FileNumber"));
  EXPECT_EQ(c.modelId, Number(tags, "CanonModelID"));
  EXPECT_EQ(c.captureTime, int64_t(Number(tags, "DateTimeOriginal")));
  // The thumbnail record is the JPEG exiftool extracts.
  std::vector<unsigned char> jpeg = qmtest::ReadFileBytes(rawtest::Fixture("heap.crw.jpg"));
  ASSERT_FALSE(jpeg.empty());
  EXPECT_EQ(Slice("heap.crw", c.previewOffset, c.previewLength), jpeg);
  // The CRW loader behind the heap reads the whole sensor.
  EXPECT_EQ(c.rawLoader, RawLoader::CanonCompressed);
  EXPECT_EQ(c.dataErrors, 0u);
  ExpectMosaic(c, "heap.crw");
}

TEST(RawMakers, MakerNotesAgreeWithExiftool) {
  for (const std::string file : {"nikon_note.nef", "canon_note.cr2", "olympus_note.orf"}) {
    ASSERT_FIXTURE("imaging/raw", file);
    ASSERT_FIXTURE("imaging/raw", file + ".exiftool");
  }
  {
    auto tags = ReadExiftool("nikon_note.nef");
    CoreOnFile f(rawtest::Fixture("nikon_note.nef"));
    f.IdentifyAndLoad();
    EXPECT_STREQ(f.core.cameraMake, "NIKON");
    EXPECT_EQ(f.core.isoRating, Numbers(tags["ISO"]).at(1));
    std::vector<double> rb = Numbers(tags["WB_RBLevels"]);
    EXPECT_FLOAT_EQ(f.core.cameraMultipliers[0], float(rb.at(0)));
    EXPECT_FLOAT_EQ(f.core.cameraMultipliers[2], float(rb.at(1)));
    // The note's byte order and base are its own: the file's stay.
    EXPECT_EQ(f.core.byteOrder, 0x4949);
    ExpectMosaic(f.core, "nikon_note.nef");
  }
  {
    auto tags = ReadExiftool("canon_note.cr2");
    CoreOnFile f(rawtest::Fixture("canon_note.cr2"));
    f.core.identify();
    RawCore& c = f.core;
    EXPECT_FLOAT_EQ(c.isoRating, float(Number(tags, "BaseISO")));
    EXPECT_FLOAT_EQ(c.fNumber, float(Number(tags, "TargetAperture")));
    EXPECT_FLOAT_EQ(c.shutterTime, float(Number(tags, "TargetExposureTime")));
    EXPECT_EQ(c.shotNumber, Number(tags, "SequenceNumber"));
    EXPECT_EQ(c.modelId, Number(tags, "CanonModelID"));
    std::vector<double> rggb = Numbers(tags["WB_RGGBLevelsAsShot"]);
    ASSERT_EQ(rggb.size(), 4u);
    EXPECT_EQ(c.cameraMultipliers[0], rggb[0]);
    EXPECT_EQ(c.cameraMultipliers[1], rggb[1]);
    EXPECT_EQ(c.cameraMultipliers[3], rggb[2]);
    EXPECT_EQ(c.cameraMultipliers[2], rggb[3]);
    // The reduced-raw levels 22 bytes after them (the writer's values).
    EXPECT_EQ(c.reducedRawScale[0], 900);
    EXPECT_EQ(c.reducedRawScale[1], 512);
    EXPECT_EQ(c.reducedRawScale[3], 513);
    EXPECT_EQ(c.reducedRawScale[2], 700);
  }
  {
    auto tags = ReadExiftool("olympus_note.orf");
    CoreOnFile f(rawtest::Fixture("olympus_note.orf"));
    f.core.identify();
    EXPECT_FLOAT_EQ(f.core.cameraMultipliers[0], float(Number(tags, "RedBalance")));
    EXPECT_FLOAT_EQ(f.core.cameraMultipliers[2], float(Number(tags, "BlueBalance")));
    // Thumbnail offsets count from the note's first byte.
    EXPECT_EQ(f.core.previewOffset, Number(tags, "PreviewImageStart"));
    EXPECT_EQ(f.core.previewLength, Number(tags, "PreviewImageLength"));
    EXPECT_EQ(f.core.rawLoader, RawLoader::OlympusAdaptive);
  }
}

TEST(RawMakers, ContainersGiveNamesLayoutAndData) {
  struct Case {
    const char* file;
    const char* make;
    const char* model;
    RawLoader loader;
    unsigned previewLength;
  } cases[] = {
      {"fuji.raf", "FUJIFILM", "FinePix QM1", RawLoader::Unpacked, 0},
      {"minolta.mrw", "MINOLTA", "DiMAGE QM", RawLoader::Unpacked, 0},
      {"sinar.raw", "Sinar", "QM-Back", RawLoader::Unpacked, 0},
      {"leaf_packets.tif", "Leaf", "Aptus 75", RawLoader::LeafHdr, 32},
      {"rollei.rdc", "Rollei", "d530flex", RawLoader::Rollei10Bit, 0},
      {"phantom.cine", "CINE", "7", RawLoader::Unpacked, 0},
  };
  for (const Case& k : cases) {
    ASSERT_TRUE(qmtest::HaveFixture("imaging/raw", k.file)) << k.file;
    CoreOnFile f(rawtest::Fixture(k.file));
    f.IdentifyAndLoad();
    EXPECT_STREQ(f.core.cameraMake, k.make) << k.file;
    EXPECT_STREQ(f.core.cameraModel, k.model) << k.file;
    EXPECT_EQ(f.core.rawLoader, k.loader) << k.file;
    EXPECT_EQ(f.core.dataErrors, 0u) << k.file;
    if (k.previewLength) EXPECT_EQ(f.core.previewLength, k.previewLength) << k.file;
    ExpectMosaic(f.core, k.file);
  }
}

TEST(RawMakers, ContainerDetails) {
  {
    CoreOnFile f(rawtest::Fixture("fuji.raf"));
    f.core.identify();
    // 0x2FF0 holds G R G B: read into [1], [0], [3], [2].
    EXPECT_EQ(f.core.cameraMultipliers[0], 512);
    EXPECT_EQ(f.core.cameraMultipliers[1], 302);
    EXPECT_EQ(f.core.cameraMultipliers[2], 700);
    EXPECT_EQ(f.core.previewOffset, 160u);
    EXPECT_EQ(Slice("fuji.raf", f.core.previewOffset, 2), (std::vector<unsigned char>{0xFF, 0xD8}));
  }
  {
    CoreOnFile f(rawtest::Fixture("minolta.mrw"));
    f.core.identify();
    EXPECT_EQ(f.core.cameraMultipliers[0], 400);
    EXPECT_EQ(f.core.cameraMultipliers[2], 300);
  }
  {
    CoreOnFile f(rawtest::Fixture("leaf_packets.tif"));
    f.core.identify();
    EXPECT_FLOAT_EQ(f.core.cameraMultipliers[0], 2.0f);   // 1000 / 500
    EXPECT_FLOAT_EQ(f.core.cameraMultipliers[1], 2.5f);   // 1000 / 400
    EXPECT_FLOAT_EQ(f.core.cameraMultipliers[2], 1.25f);  // 1000 / 800
    EXPECT_EQ(f.core.cfaPattern, 0xE1E1E1E1u);          // one plane, offset 1: 0x61 (second green renumbered)
    // The preview packet was nested in another packet's payload.
    EXPECT_EQ(Slice("leaf_packets.tif", f.core.previewOffset, 2), (std::vector<unsigned char>{0xFF, 0xD8}));
  }
  {
    CoreOnFile f(rawtest::Fixture("phantom.cine"));
    f.core.identify();
    EXPECT_EQ(f.core.orientation, 4);  // -90 stored as 4294967206
    EXPECT_FLOAT_EQ(f.core.cameraMultipliers[0], 1.5f);
    EXPECT_FLOAT_EQ(f.core.cameraMultipliers[2], 2.5f);
    EXPECT_FLOAT_EQ(f.core.shutterTime, 0.002f);
    EXPECT_EQ(f.core.whiteLevel, 4095u);
  }
  {
    CoreOnFile f(rawtest::Fixture("rollei.rdc"));
    f.core.identify();
    EXPECT_EQ(f.core.captureTime, LocalTime(2004, 3, 4, 10, 20, 30));
    EXPECT_EQ(f.core.previewWidth, 8);
    EXPECT_EQ(f.core.rawDataOffset, 512u + 8 * 4 * 2);
  }
  {
    CoreOnFile f(rawtest::Fixture("sigma.x3f"));
    f.core.identify();
    RawCore& c = f.core;
    EXPECT_STREQ(c.cameraMake, "SIGMA");
    EXPECT_STREQ(c.cameraModel, "SD QM");
    EXPECT_STREQ(c.modelExtra, "Daylight");
    EXPECT_EQ(c.layeredSensor, 1u);
    EXPECT_EQ(c.sensorWidth, 120);
    EXPECT_EQ(c.sensorHeight, 80);
    EXPECT_EQ(c.orientation, 6);
    EXPECT_FLOAT_EQ(c.isoRating, 200);
    EXPECT_FLOAT_EQ(c.shutterTime, 0.004f);
    EXPECT_FLOAT_EQ(c.fNumber, 5.6f);
    EXPECT_FLOAT_EQ(c.focalLength, 50);
    EXPECT_EQ(c.makerBlockLength, 64u);
    // The JPEG of the first image section stays the thumbnail.
    EXPECT_EQ(c.previewLength, qmtest::ReadFileBytes(rawtest::Fixture("preview.jpg")).size());
    EXPECT_EQ(Slice("sigma.x3f", c.previewOffset, 2), (std::vector<unsigned char>{0xFF, 0xD8}));
  }
  {
    // RIFF dates: IDIT alone, then a later nctg item 19 replacing it.
    CoreOnFile f(rawtest::Fixture("nikon.avi.idit"));
    f.core.identify();
    EXPECT_EQ(f.core.captureTime, LocalTime(2004, 3, 4, 10, 20, 30));
    CoreOnFile g(rawtest::Fixture("nikon.avi"));
    g.core.identify();
    EXPECT_EQ(g.core.captureTime, LocalTime(2005, 6, 7, 8, 9, 10));
  }
  {
    // A JPEG whose APP segment holds a CIFF heap; the frame gives the size.
    CoreOnFile f(rawtest::Fixture("heap.jpg"));
    f.core.identify();
    EXPECT_STREQ(f.core.cameraMake, "Canon");
    EXPECT_STREQ(f.core.cameraModel, "PowerShot QJ");
    EXPECT_EQ(f.core.sensorWidth, 80);
    EXPECT_EQ(f.core.sensorHeight, 60);
    EXPECT_EQ(f.core.rawCount, 0u);
  }
}

TEST(RawMakers, CompanionJpeg) {
  struct Case {
    const wchar_t* raw;
    const wchar_t* jpeg;
  } names[] = {
      {L"C:\\a\\CRW_0001.CRW", L"C:\\a\\CRW_0001.JPG"},
      {L"C:\\a\\crw_0001.crw", L"C:\\a\\crw_0001.jpg"},
      {L"C:\\a\\1234ABCD.CRW", L"C:\\a\\ABCD1234.JPG"},
      {L"/a/IMG_0019.JPG", L"/a/IMG_0020.JPG"},
      {L"/a/IMG_9999.JPG", L"/a/IMG_0000.JPG"},
      {L"C:\\Photos.2004\\CRW_0001.CRW", L"C:\\Photos.2004\\CRW_0001.JPG"},
      {L"C:\\a\\99999999.jpg", L"C:\\a\\00000000.jpg"},
      {L"C:\\a\\SHORT.CRW", L""},
      {L"C:\\a.b\\LONGNAME1.CRW", L""},
  };
  for (const Case& n : names) EXPECT_EQ(RawCore::companion_jpeg_name(n.raw), n.jpeg) << n.raw;

  ASSERT_TRUE(qmtest::HaveFixture("imaging/raw", "companion/DSCN0001.JPG"));
  CoreOnFile f(rawtest::Fixture("companion/DSCN0001.RAW"));
  wcscpy(f.core.inputPath, rawtest::Fixture("companion/DSCN0001.RAW").c_str());
  f.core.identify();
  EXPECT_STREQ(f.core.cameraModel, "E900");
  EXPECT_EQ(f.core.captureTime, LocalTime(2004, 3, 4, 10, 20, 30));
  EXPECT_EQ(f.core.rawCount, 1u);
  // A companion that does not exist changes nothing.
  CoreOnFile g(rawtest::Fixture("companion/1234ABCD.RAW"));
  wcscpy(g.core.inputPath, rawtest::Fixture("companion/1234ABCD.RAW").c_str());
  g.core.identify();
  EXPECT_EQ(g.core.captureTime, 0);
}

namespace {

// A little-endian CRW of only a heap with `records` make records.
std::vector<uint8_t> HeapWithRecords(int records) {
  std::vector<uint8_t> b = {'I', 'I', 26, 0, 0, 0, 'H', 'E', 'A', 'P', 'C', 'C', 'D', 'R'};
  b.resize(26, 0);
  const char make[] = "Canon\0PowerShot Q";
  size_t data = b.size();
  b.insert(b.end(), make, make + sizeof make);
  b.resize(b.size() + 64, 0);
  uint32_t table = uint32_t(b.size() - 26);
  auto put = [&](uint32_t v, int n) {
    for (int i = 0; i < n; ++i) b.push_back(uint8_t(v >> (8 * i)));
  };
  put(uint32_t(records), 2);
  for (int r = 0; r < records; ++r) {
    put(0x080A, 2);
    put(sizeof make, 4);
    put(uint32_t(data - 26), 4);
  }
  put(table, 4);
  return b;
}

}  // namespace

TEST(RawMakers, ReaderEdgeCases) {
  // A heap of 100 records is read, 101 ignored.
  for (int n : {100, 101}) {
    CoreOnBytes f(HeapWithRecords(n));
    f.core().identify();
    EXPECT_STREQ(f.core().cameraMake, n == 100 ? "Canon" : "") << n;
    if (n == 100) EXPECT_STREQ(f.core().cameraModel, "PowerShot Q");
  }
  // A Fuji directory without the sensor entry: bit-packed data, flags 24.
  {
    std::vector<uint8_t> b(200, 0);
    memcpy(b.data(), "FUJIFILMCCD-RAW ", 16);
    b[92 + 3] = 150;  // directory at 150: one entry 0x121 (picture 40 x 48)
    const uint8_t dir[] = {0, 0, 0, 1, 0x01, 0x21, 0, 4, 0, 40, 0, 48};
    memcpy(b.data() + 150, dir, sizeof dir);
    CoreOnBytes f(b);
    RawCore& c = f.core();
    c.seek(0);
    c.byteOrder = 0x4D4D;
    c.read_fuji_directory(150);
    EXPECT_EQ(c.rawLoader, RawLoader::BitPacked);
    EXPECT_EQ(c.loaderFlags, 24u);
    EXPECT_EQ(c.cfaPattern, 0x16161616u);
    EXPECT_EQ(c.pictureHeight, 40);
    EXPECT_EQ(c.pictureWidth, 48);
  }
}

TEST(RawMakers, SonyScrambledDirectoryGivesWhiteBalance) {
  // A directory whose white balance (tag 29459) sits in a block XORed with
  // the key stream; offsets inside the block count from the file's start.
  const uint32_t key = 0x2F4A11C3;
  for (bool scrambled : {true, false}) {
    rawtest::TiffBuilder t;
    t.Blob(std::vector<uint8_t>(2, 0));
    const uint32_t at = t.Blob({});
    std::vector<uint8_t> block = {1, 0, 0x13, 0x73, 3, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    const uint32_t values = at + uint32_t(block.size());
    for (int b = 0; b < 4; ++b) block[10 + b] = uint8_t(values >> (8 * b));
    for (uint16_t v : {512, 1024, 1024, 800}) block.push_back(uint8_t(v)), block.push_back(uint8_t(v >> 8));
    block.resize(28, 0);
    if (scrambled) {
      RawCore scrambler;
      scrambler.sony_unscramble(block.data(), int(block.size() / 4), 1, key);
    }
    ASSERT_EQ(t.Blob(block), at);
    t.First(t.Directory({t.Ascii(271, "SONY"), t.Long(29184, {at}), t.Long(29185, {uint32_t(block.size())}),
                         t.Long(29217, {key})}));
    CoreOnBytes f(t.bytes());
    RawCore& core = f.core();
    ASSERT_TRUE(core.read_tiff_header(0));
    if (scrambled) {
      // Two middle values of 1024: the last two are exchanged.
      EXPECT_EQ(std::vector<float>(core.cameraMultipliers, core.cameraMultipliers + 4),
                (std::vector<float>{512, 1024, 800, 1024}));
      // The directory chain goes on after the block: no third record.
      EXPECT_EQ(core.tiffIfdCount, 2u);
    } else {
      // Read as scrambled, the plain block is noise: no multipliers from it.
      EXPECT_NE(core.cameraMultipliers[2], 800.0f);
    }
  }
}

TEST(RawMakers, NikonEncryptedBalanceLeavesTheOtherTags) {
  // A colour-balance block of version 0210 (tag 151) is scrambled with the
  // serial (tag 29) and the shutter count (tag 167) through the maker's own
  // tables, which this build does not have: the block is passed over, the
  // multipliers stay those of tag 12 and the entries after it are read.
  rawtest::TiffBuilder t;
  std::vector<uint8_t> balance = {'0', '2', '1', '0'};
  balance.resize(700, 0x5A);
  std::vector<uint8_t> rationals;
  for (uint32_t v : {2u, 1u, 3u, 2u, 1u, 1u, 1u, 1u})
    for (int b = 0; b < 4; ++b) rationals.push_back(uint8_t(v >> (8 * b)));
  t.First(t.Directory({rawtest::TiffBuilder::Entry{12, 5, 4, rationals}, t.Ascii(29, "2012345"),
                       t.Bytes(151, 7, balance), t.Long(167, {4321}), t.Long(512, {0, 77, 0})}));
  std::vector<uint8_t> note = {'N', 'i', 'k', 'o', 'n', 0, 2, 0x10, 0, 0};
  note.insert(note.end(), t.bytes().begin(), t.bytes().end());
  CoreOnBytes f(note);
  RawCore& core = f.core();
  strcpy(core.cameraMake, "NIKON");
  core.seek(0);
  core.read_maker_note(0, 0);
  EXPECT_EQ(core.cameraMultipliers[0], 2.0f);
  EXPECT_EQ(core.cameraMultipliers[2], 1.5f);
  EXPECT_EQ(core.shotNumber, 77u);
  EXPECT_EQ(core.dataErrors, 0u);
}
