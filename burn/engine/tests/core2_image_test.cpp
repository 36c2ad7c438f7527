// The image creation from the project's settings: the file-system type
// chosen, the settings reaching the image, the measured size against the
// bytes written, a file that cannot be created.
#include <gtest/gtest.h>

#include <windows.h>

#include "drive/core2.h"
#include "iso_reader.h"
#include "sinks.h"
#include "support/qmtest.h"
#include "writer_helpers.h"

using namespace wlfilesystem;

namespace {

// Sets the project's settings for one test and puts the reset values back.
class Settings {
 public:
  // Starting from reset values, as well as ending with them, keeps a test independent of what ran
  // before it in the same process.
  Settings() { g_projectSettings = CProjectSettings{}; }
  ~Settings() { g_projectSettings = CProjectSettings{}; }
  CProjectSettings& operator*() { return g_projectSettings; }
  CProjectSettings* operator->() { return &g_projectSettings; }
};

// Identifiers 0 and 1 each give two types, one with Joliet and one without. For 2 and 3 the Joliet
// setting makes no difference, so both of their rows expect the same type.
TEST(Core2ImageTest, IdentifierAndJolietChooseTheFileSystemType) {
  struct Case {
    int identifier;
    bool joliet;
    int type;
  } cases[] = {
      {0, false, FsIso9660}, {0, true, FsIso9660Joliet}, {1, false, FsIso9660Udf}, {1, true, FsIso9660UdfJoliet},
      {2, false, FsDvdVideo}, {2, true, FsDvdVideo},     {3, false, FsUdf},         {3, true, FsUdf},
  };
  for (const Case& c : cases) {
    CProjectSettings s;
    s.Identifier = c.identifier;
    s.Joliet = c.joliet;
    EXPECT_EQ(CCore2::FileSystemTypeOf(s), c.type) << c.identifier << c.joliet;
  }
}

TEST(Core2ImageTest, SettingsReachTheImageAndTheSizeIsTheBytesWritten) {
  // The same files are turned into an image more than once and compared byte for byte below, so
  // the time stamps written must agree between the runs.
  burntest::FixedClock clock;
  qmtest::TempDir temp;
  std::wstring a = temp.path() + L"\\readme", b = temp.path() + L"\\data.bin";
  ASSERT_TRUE(qmtest::WriteFileBytes(a, std::string("read me")));
  ASSERT_TRUE(qmtest::WriteFileBytes(b, std::string(5000, 'd')));
  FileSet set;
  set.insert(burntest::Entry(L"/readme", a, 7));
  set.insert(burntest::Entry(L"/data.bin", b, 5000));
  Settings settings;
  settings->Label = L"Holiday 2024";
  settings->OmitVerNum = true;
  settings->Joliet = false;
  settings->Publisher = L"Publisher";
  settings->bootImages.push_back({false, 3, 0, 4, b, L"boot.img"});  // a kind no catalogue knows: left out

  CCore2 core;
  burntest::RecordingLog log;
  core.SetLog(&log);
  burntest::RecordingProgress progress;
  burntest::MemoryStream memory;
  ASSERT_EQ(core.CreateImage(&memory, set, &progress, nullptr), 1) << qmtest::Narrow(log.text);
  uint64_t size = 0;
  ASSERT_EQ(core.GetImageSize(set, &progress, &size), 1);
  EXPECT_EQ(size, memory.bytes.size());
  std::wstring path = temp.path() + L"\\image.iso";
  CCore2::FileMap map;
  ASSERT_EQ(core.CreateImageFile(path, set, &progress, &map), 1);
  EXPECT_EQ(qmtest::ReadFileBytes(path), memory.bytes);
  EXPECT_EQ(map[L"/readme"], L"/README");

  burntest::Image image = burntest::ReadImage(memory.bytes);
  // The label "Holiday 2024" is stored in capitals with its space turned into an underscore. Only
  // its 12 characters are compared, because the field in the descriptor is longer and padded.
  EXPECT_EQ(image.volumeId.substr(0, 12), "HOLIDAY_2024");
  EXPECT_EQ(image.descriptorTypes, (std::vector<uint8_t>{1, 255}));  // no Joliet, no boot record
  ASSERT_EQ(image.iso.folders.size(), 1u);
  EXPECT_EQ(image.iso.folders[0].second[0].id, "DATA.BIN");  // no ";1"
  // The primary volume descriptor is in sector 16 and its publisher field starts 318 bytes in, so
  // the text is at byte 16 * 2048 + 318 = 33086.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&memory.bytes[16 * 2048 + 318]), 9), "PUBLISHER");

  // A later session starts at the next writable address.
  settings->multiSession = true;
  settings->nextWritableAddress = 1000;
  burntest::MemoryStream later;
  ASSERT_EQ(core.CreateImage(&later, set, &progress, nullptr), 1);
  ASSERT_EQ(later.bytes.size(), memory.bytes.size());
  // Byte 80 of the descriptor holds the volume's size in sectors, low byte first. The later image
  // is no longer than the first, but its size counts from the start of the disc, so it is larger
  // by the 1000 sectors before it.
  const uint8_t* space = &later.bytes[16 * 2048 + 80];
  EXPECT_EQ(space[0] | space[1] << 8 | space[2] << 16 | space[3] << 24, int(image.volumeSpace + 1000));
}

TEST(Core2ImageTest, AnImageFileThatCannotBeCreatedIsLoggedAndFails) {
  Settings settings;
  CCore2 core;
  burntest::RecordingLog log;
  core.SetLog(&log);
  burntest::RecordingProgress progress;
  // No file map is passed here: a caller that does not need the names given in the image may leave
  // it null.
  EXPECT_EQ(core.CreateImageFile(L"Z:\\no\\such\\folder\\x.iso", FileSet{}, &progress, nullptr), 0);
  EXPECT_TRUE(log.Has(L"  Error: Unable to obtain file handle to \"Z:\\no\\such\\folder\\x.iso\"."));
}

}  // namespace
