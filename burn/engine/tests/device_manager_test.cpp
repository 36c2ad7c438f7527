// The device table: empty slots with their defaults, the name and address
// texts, readers and recorders by type and media flags.
#include <gtest/gtest.h>

#include <cwchar>
#include <string>

#include "scsi/device_manager.h"

namespace {

TEST(DeviceManagerTest, EverySlotStartsWithItsDefaults) {
  CDeviceManager table;
  EXPECT_EQ(table.GetDeviceCount(), 0);
  // The first and the last of the 128 slots.
  for (int slot : {0, 127}) {
    const DeviceIdentity* d = table.GetDeviceInfo(slot);
    EXPECT_EQ(d->Vendor[0], 0);
    EXPECT_EQ(d->Letter, 0);
    EXPECT_EQ(d->Bus, -1);
    EXPECT_EQ(d->Target, -1);
    EXPECT_EQ(d->Lun, -1);
    wchar_t text[64];
    CDeviceManager::GetDeviceAddr(d, text);
    EXPECT_STREQ(text, L"-1,-1,-1");
    CDeviceManager::GetDeviceName(d, text);
    // The name is vendor, identification and revision with a space between them, so three empty
    // fields leave two spaces.
    EXPECT_STREQ(text, L"  ");
    EXPECT_EQ(table.GetDeviceCap(slot)->Media, 0u);
    EXPECT_EQ(table.GetDeviceInfoEx(slot)->DriverFlags[0], 0);
    EXPECT_EQ(table.GetDeviceInfoEx(slot)->SupportedModes[0], 0);
    // An unused slot therefore passes as a reader; only the device count tells whether a slot is
    // filled.
    EXPECT_TRUE(table.IsDeviceReader(slot)) << "type 0 is an optical drive";
    EXPECT_FALSE(table.IsDeviceRecorder(slot));
  }
  // Slots are kept apart; one outside the table reads defaults.
  table.GetDeviceInfo(5)->Bus = 2;
  EXPECT_EQ(table.GetDeviceInfo(6)->Bus, -1);
  // The pointer for an index outside the table can be written to, but the value does not last: the
  // next call gives defaults again.
  table.GetDeviceInfo(128)->Bus = 3;
  EXPECT_EQ(table.GetDeviceInfo(128)->Bus, -1);
  EXPECT_EQ(table.GetDeviceInfo(-1)->Target, -1);
}

TEST(DeviceManagerTest, RecordersWriteSomeDisc) {
  // Each of the bits 0x02, 0x08, 0x40 and 0x100 alone makes an optical drive a recorder. 0xB5 is
  // the other five of the nine bits, so it leaves a reader only. The type is checked as well: with
  // -1 even all nine bits, 0x1FF, count for nothing.
  struct Case {
    int32_t type;
    uint32_t media;
    bool reader, recorder;
  } cases[] = {
      {0, 0x02, true, true},   {0, 0x08, true, true},  {0, 0x40, true, true},  {0, 0x100, true, true},
      {0, 0xB5, true, false},  // reads everything, writes nothing
      {4, 0x02, false, false}, {-1, 0x1FF, false, false},
  };
  for (const Case& c : cases) {
    CDeviceManager table;
    CDeviceManager::Device device;
    device.identity.Type = c.type;
    device.capabilities.Media = c.media;
    table.SetDevices({device});
    EXPECT_EQ(table.GetDeviceCount(), 1);
    EXPECT_EQ(table.IsDeviceReader(0), c.reader) << c.type << " " << c.media;
    EXPECT_EQ(table.IsDeviceRecorder(0), c.recorder) << c.type << " " << c.media;
  }
}

TEST(DeviceManagerTest, NamesAddressesAndLookups) {
  CDeviceManager table;
  CDeviceManager::Device a, b;
  wcscpy(a.identity.Vendor, L"PLEXTOR");
  wcscpy(a.identity.Identification, L"DVDR   PX-716A");
  wcscpy(a.identity.Revision, L"1.11");
  a.identity.Bus = 1;
  a.identity.Target = 4;
  a.identity.Lun = 0;
  // The second device fills its fields to the INQUIRY widths of 8, 16 and 4 characters, which
  // gives the longest name, 30 characters with the two spaces, and shows that no field runs into
  // the next.
  wcscpy(b.identity.Vendor, L"VVVVVVVV");
  wcscpy(b.identity.Identification, L"IIIIIIIIIIIIIIII");
  wcscpy(b.identity.Revision, L"RRRR");
  b.identity.Bus = 0;
  b.identity.Target = 4;
  table.SetDevices({a, b});
  wchar_t text[64];
  CDeviceManager::GetDeviceName(table.GetDeviceInfo(0), text);
  // Spaces inside the identification are kept as the drive gave them.
  EXPECT_STREQ(text, L"PLEXTOR DVDR   PX-716A 1.11");
  CDeviceManager::GetDeviceAddr(table.GetDeviceInfo(0), text);
  EXPECT_STREQ(text, L"1,4,0");
  CDeviceManager::GetDeviceName(table.GetDeviceInfo(1), text);
  EXPECT_EQ(std::wstring(text), L"VVVVVVVV IIIIIIIIIIIIIIII RRRR");
  // The lookup takes bus and target and returns the slot, or -1 when nothing matches. The logical
  // unit plays no part; this device never had one set.
  EXPECT_EQ(table.FindByAddress(0, 4), 1);
  EXPECT_EQ(table.FindByAddress(1, 4), 0);
  EXPECT_EQ(table.FindByAddress(2, 4), -1);
  // SetDevices replaces the whole table, so a shorter list must also clear the slots used before.
  table.SetDevices({});
  EXPECT_EQ(table.GetDeviceCount(), 0);
  EXPECT_EQ(table.GetDeviceInfo(0)->Bus, -1) << "emptied";
}

}  // namespace
