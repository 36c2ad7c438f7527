// Device access: opening a drive through the pass-through or ASPI, sending
// commands, the failure report, addresses and disc information, all against
// the fake recorder.
#include <gtest/gtest.h>

#include "device/core2_device.h"
#include "drive_test.h"
#include "scsi/long_operation.h"

using burntest::Fault;
using burntest::FakeRecorder;

namespace {

using LogCapture = burntest::EngineLogCapture;
using burntest::AddressOf;

// TEST UNIT READY is all zeros and moves no data, which makes it the simplest command to send.
const uint8_t kTestUnitReady[6] = {};
// PREVENT ALLOW MEDIUM REMOVAL with a zero in byte 4 allows removal, that is, it unlocks the tray.
const uint8_t kPreventAllow[6] = {0x1E, 0, 0, 0, 0, 0};

TEST(DeviceTest, OpensThroughThePassThroughFirstAndLogsOneLine) {
  FakeRecorder fake;
  LogCapture capture;
  CCore2Device device;
  EXPECT_FALSE(device.IsOpen());
  ASSERT_TRUE(device.Open(AddressOf(fake.drive())));
  // The drive has a letter, so the pass-through works and the ASPI library is not even loaded, as
  // the count below shows.
  EXPECT_EQ(device.GetMode(), CCore2Device::kSpti);
  EXPECT_EQ(capture.log.lines, (std::vector<std::wstring>{L"  Opened device 'E' using SPTI."}));
  EXPECT_EQ(fake.aspiLoads, 0);
  EXPECT_TRUE(device.Transport(kTestUnitReady, 6, nullptr, 0, kDataIn));
  // Opening an open device closes it first; closing twice fails the second time.
  EXPECT_TRUE(device.Open(AddressOf(fake.drive())));
  EXPECT_TRUE(device.Close());
  EXPECT_FALSE(device.Close());
  EXPECT_FALSE(device.IsOpen());
}

TEST(DeviceTest, RefusedCommandsWriteTheFailureReport) {
  FakeRecorder fake;
  // The fields are the opcode, how many such commands pass first, how often the fault strikes (-1:
  // without end), the status, and the sense key, code and qualifier. It has to last because the
  // command is sent twice below.
  fake.faults.push_back(Fault{0x1E, 0, -1, 2, {5, 0x24, 0x00}});
  LogCapture capture;
  CCore2Device device;
  ASSERT_TRUE(device.Open(AddressOf(fake.drive())));
  // Opening has logged its own line, which would otherwise stand before the report.
  capture.log.lines.clear();
  capture.log.text.clear();
  EXPECT_FALSE(device.Transport(kPreventAllow, 6, nullptr, 0, kDataIn));
  // The report shows the status, the command bytes and 24 sense bytes in rows of eight. The key 5
  // is byte 2 and the code 0x24 is byte 12, the fifth in the second row.
  EXPECT_EQ(capture.log.text,
            L"  Error: SCSI command failed, returned: 0x02.\r\n"
            L"  CDB:\t0x1E,0x00,0x00,0x00,0x00,0x00\r\n"
            L"  Sense:\t0x70,0x00,0x05,0x00,0x00,0x00,0x00,0x10\r\n"
            L"  \t0x00,0x00,0x00,0x00,0x24,0x00,0x00,0x00\r\n"
            L"  \t0x00,0x00,0x00,0x00,0x00,0x00,0x00,0x00\r\n");

  // With sense the status comes back unjudged and nothing is logged.
  capture.log.text.clear();
  uint8_t sense[24], status = 0;
  // True means only that the command was delivered. The caller has to look at the status, which
  // starts at 0 here so that the 2 must come from the drive.
  EXPECT_TRUE(device.TransportWithSense(kPreventAllow, 6, nullptr, 0, sense, &status, kDataIn));
  EXPECT_EQ(status, 2);
  EXPECT_EQ(SenseKey(sense), 5);
  EXPECT_EQ(SenseCode(sense), 0x24);
  EXPECT_TRUE(capture.log.text.empty());

  // A request that never reaches the drive.
  fake.faults.push_back(Fault{0x00, 0, 1, 0, {}, true});
  EXPECT_FALSE(device.Transport(kTestUnitReady, 6, nullptr, 0, kDataIn));
  // There is no drive status to show in this case, so the line carries the Windows error instead;
  // 1117 is ERROR_IO_DEVICE.
  EXPECT_TRUE(capture.log.Has(L"  DeviceIoControl failed, last error: 1117."));
}

TEST(DeviceTest, BadArgumentsNeverReachTheDrive) {
  FakeRecorder fake;
  LogCapture capture;
  CCore2Device device;
  // One byte more than the 16 that a command may have.
  uint8_t cdb[17] = {};
  uint8_t sense[24], status;
  EXPECT_FALSE(device.Transport(cdb, 6, nullptr, 0, kDataIn));  // closed
  EXPECT_FALSE(device.IsOpen());
  ASSERT_TRUE(device.Open(AddressOf(fake.drive())));
  // Forgets whatever opening sent, so that an empty list below proves that none of the bad calls
  // got through.
  fake.ClearCommands();
  capture.log.lines.clear();
  // Too long a command, no command, two unknown directions and a missing sense buffer are each
  // turned down without a log line, and the device stays open.
  EXPECT_FALSE(device.Transport(cdb, 17, nullptr, 0, kDataIn));
  EXPECT_FALSE(device.Transport(nullptr, 6, nullptr, 0, kDataIn));
  EXPECT_FALSE(device.Transport(cdb, 6, nullptr, 0, 3));
  EXPECT_FALSE(device.Transport(cdb, 6, nullptr, 0, -1));
  EXPECT_FALSE(device.TransportWithSense(cdb, 6, nullptr, 0, nullptr, &status, kDataIn));
  EXPECT_TRUE(fake.Commands().empty());
  EXPECT_TRUE(capture.log.lines.empty());
  EXPECT_TRUE(device.IsOpen());
  // The same buffer at the limit of 16 bytes is accepted, and the direction for no data reaches
  // the drive unchanged.
  EXPECT_TRUE(device.TransportWithSense(cdb, 16, nullptr, 0, sense, &status, kNoDataPhase));
  ASSERT_EQ(fake.Commands().size(), 1u);
  EXPECT_EQ(fake.Commands()[0].cdb.size(), 16u);
  EXPECT_EQ(fake.Commands()[0].direction, kNoDataPhase);
}

TEST(DeviceTest, AOneShotTimeOutAppliesToTheNextCommandOnly) {
  FakeRecorder fake;
  CCore2Device device;
  ASSERT_TRUE(device.Open(AddressOf(fake.drive())));
  EXPECT_TRUE(device.SetTimeOut(2));
  device.Transport(kTestUnitReady, 6, nullptr, 0, kDataIn);
  device.Transport(kTestUnitReady, 6, nullptr, 0, kDataIn);
  EXPECT_TRUE(device.SetTimeOut(0));
  device.Transport(kTestUnitReady, 6, nullptr, 0, kDataIn);
  std::vector<burntest::RecordedCommand> commands = fake.Commands();
  ASSERT_EQ(commands.size(), 3u);
  // The set value is used up by the first command and the second is back at the default of 60.
  EXPECT_EQ(commands[0].timeout, 2u);
  EXPECT_EQ(commands[1].timeout, 60u);
  // 0 is a real value here and does not mean "use the default", so whether a time-out is pending
  // cannot be judged by the number alone.
  EXPECT_EQ(commands[2].timeout, 0u);
}

// Without a drive letter the device is reached through the ASPI library.
TEST(DeviceTest, FallsBackToAspiAndReportsItsLoadFailures) {
  FakeRecorder fake;
  // The pass-through needs a drive letter; with none, Open goes on to ASPI, which finds the device
  // by adapter, target and unit.
  fake.drive().letter = 0;
  fake.drive().port = 2;
  fake.drive().targetId = 1;
  LogCapture capture;
  {
    CCore2Device device;
    ASSERT_TRUE(device.Open(AddressOf(fake.drive())));
    EXPECT_EQ(device.GetMode(), CCore2Device::kAspi);
    EXPECT_EQ(capture.log.lines, (std::vector<std::wstring>{L"  Opened device [2,1,0] using ASPI."}));
    // A time-out cannot be set on this path, and the call says so instead of dropping the value
    // quietly.
    EXPECT_FALSE(device.SetTimeOut(2));
    // Byte 4 of the INQUIRY is the reply length: 0xC0 is 192, the size of the buffer. The vendor
    // starts at byte 8 of the reply.
    uint8_t inquiry[6] = {0x12, 0, 0, 0, 0xC0, 0}, reply[192];
    ASSERT_TRUE(device.Transport(inquiry, 6, reply, sizeof reply, kDataIn));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(reply + 8), 6), "QMFAKE");
    EXPECT_TRUE(fake.Commands().back().aspi);
    fake.faults.push_back(Fault{0x1E});
    capture.log.lines.clear();
    EXPECT_FALSE(device.Transport(kPreventAllow, 6, nullptr, 0, kDataIn));
    EXPECT_EQ(capture.log.lines.at(0), L"  Error: SCSI command failed, returned: 0x02.");
    fake.faults.push_back(Fault{0x00, 0, 1, 0, {}, true});
    EXPECT_FALSE(device.Transport(kTestUnitReady, 6, nullptr, 0, kDataIn));
    // Only the start of the line is compared, since the error number after it is not fixed by the
    // test.
    EXPECT_NE(capture.log.lines.back().find(L"  SendASPI32Command failed, status: 0x04, last error:"),
              std::wstring::npos);
    // The library stays loaded after closing, until the object goes.
    EXPECT_TRUE(device.Close());
    EXPECT_EQ(fake.aspiFrees, 0);
  }
  // The block above exists so that the device is destroyed before this check: the destructor frees
  // the library, once.
  EXPECT_EQ(fake.aspiFrees, 1);

  // The two flags say whether the library can be loaded and whether its entry points are found.
  // Status 0xE8, no host adapters, still counts as usable, so the device opens; 0x55 does not. A
  // null line means that nothing at all is logged.
  struct Case {
    const char* what;
    bool present, entries;
    uint8_t status;
    bool opens;
    const wchar_t* line;
  } cases[] = {
      {"no host adapters", true, true, 0xE8, true, L"  Opened device [2,1,0] using ASPI."},
      {"unusable", true, true, 0x55, false, L"  Error: Unable to load ASPI driver, status code 0x55."},
      {"missing", false, true, 1, false, L"  Error: Unable to load ASPI driver, wnaspi32.dll could not be loaded."},
      {"no entry points", true, false, 1, false, nullptr},
  };
  for (const Case& c : cases) {
    fake.aspiPresent = c.present;
    fake.aspiEntries = c.entries;
    fake.aspiStatus = c.status;
    capture.log.lines.clear();
    // A new object for each case, because one that had already loaded the library would keep it
    // and not see the changed fake.
    CCore2Device device;
    EXPECT_EQ(device.Open(AddressOf(fake.drive())), c.opens) << c.what;
    EXPECT_EQ(device.IsOpen(), c.opens) << c.what;
    EXPECT_EQ(capture.log.lines, c.line ? std::vector<std::wstring>{c.line} : std::vector<std::wstring>{}) << c.what;
  }
}

TEST(DeviceTest, DriveLettersAndAddressesMapBothWays) {
  FakeRecorder fake;
  fake.drives.resize(4);
  fake.drives[0].letter = L'B';  // never tried
  fake.drives[1].letter = L'G';
  fake.drives[2].letter = L'F';
  fake.drives[3].letter = L'K';
  fake.drives[3].port = 3;
  fake.drives[3].targetId = 2;
  fake.drives[3].lun = 1;
  fake.drives[3].product = "BD-RE OTHER";
  fake.drives[3].revision = "2.10";
  LogCapture capture;
  wchar_t letter = 0;
  // B, G and F all share the default address 1,0,0. The letters are tried in alphabetical order,
  // so F wins although G stands before it in the list, and B is passed over.
  EXPECT_TRUE(GetDriveLetterFromAddress(1, 0, 0, &letter));
  EXPECT_EQ(letter, L'F');
  EXPECT_TRUE(GetDriveLetterFromAddress(3, 2, 1, &letter));
  EXPECT_EQ(letter, L'K');
  // Bus and target match K but the unit does not, and all three have to.
  EXPECT_FALSE(GetDriveLetterFromAddress(3, 2, 0, &letter));
  EXPECT_TRUE(GetDriveLetterFromInquiry(L"QMFAKE", L"BD-RE OTHER", L"2.10", &letter));
  EXPECT_EQ(letter, L'K');
  EXPECT_TRUE(GetDriveLetterFromInquiry(L"QMFAKE", L"DVD-RW FAKE1", L"1.00", &letter));
  EXPECT_EQ(letter, L'F');
  // The revision is compared too, so the same model with other firmware is not taken for this
  // drive.
  EXPECT_FALSE(GetDriveLetterFromInquiry(L"QMFAKE", L"DVD-RW FAKE1", L"1.01", &letter));
  // Each probe is one and the same INQUIRY with a short time-out of 2, so a drive that hangs
  // cannot hold up the search for long. Drive 0 is the one with letter B.
  for (const burntest::RecordedCommand& c : fake.Commands()) {
    EXPECT_EQ(c.cdb, (std::vector<uint8_t>{0x12, 0, 0, 0, 0xC0, 0}));
    EXPECT_EQ(c.timeout, 2u);
    EXPECT_NE(c.drive, 0);
  }
  int32_t bus = 0, target = 0, lun = 0;
  EXPECT_TRUE(GetAddressFromDriveLetter(L'K', &bus, &target, &lun));
  // Puts the three numbers in one: bus 3, target 2 and unit 1 give 321, so a swapped pair would
  // show.
  EXPECT_EQ(bus * 100 + target * 10 + lun, 321);
  EXPECT_FALSE(GetAddressFromDriveLetter(L'Q', &bus, &target, &lun));
  // Lookups that fail are an ordinary answer and leave no trace in the log.
  EXPECT_TRUE(capture.log.lines.empty());
}

TEST(DeviceTest, DiscInformationFieldsAndTheSenseClasses) {
  FakeRecorder fake;
  CCore2Device device;
  CCore2Info info;
  DiscInformation d;
  EXPECT_FALSE(info.ReadDiscInformation(&device, &d));  // closed
  ASSERT_TRUE(device.Open(AddressOf(fake.drive())));
  EXPECT_FALSE(info.ReadDiscInformation(nullptr, &d));
  EXPECT_FALSE(info.ReadDiscInformation(&device, nullptr));
  ASSERT_TRUE(info.ReadDiscInformation(&device, &d));
  EXPECT_EQ(d.discStatus, DiscInformation::kEmpty);
  EXPECT_EQ(d.flags, 0x22);  // unrestricted use, erasable
  // One byte each for minutes, seconds and frames: 0x4F is 79, 0x3B is 59 and 0x47 is 71.
  EXPECT_EQ(d.lastPossibleLeadOutStart, 0x004F3B47u);  // 79:59:71, as a CD gives it
  // Bytes 7 and 8 hold the reply length, high byte first: 0x0800 is 2048, the same as the buffer
  // length checked next.
  EXPECT_EQ(fake.Commands().back().cdb, (std::vector<uint8_t>{0x51, 0, 0, 0, 0, 0, 0, 0x08, 0x00, 0}));
  EXPECT_EQ(fake.Commands().back().length, 2048u);
  fake.drive().discStatus = 2;
  fake.drive().erasable = false;
  fake.drive().lastTrack = 3;
  ASSERT_TRUE(info.ReadDiscInformation(&device, &d));
  EXPECT_EQ(d.discStatus, DiscInformation::kComplete);
  EXPECT_EQ(d.lastSessionState, 3);
  // Only the erasable bit, 0x02, has gone from the 0x22 seen above.
  EXPECT_EQ(d.flags, 0x20);
  // One more than the last track of 3 set in the fake.
  EXPECT_EQ(d.lastTrackInLastSession, 4);
  fake.faults.push_back(Fault{0x51});
  EXPECT_FALSE(info.ReadDiscInformation(&device, &d));

  // Key, code and qualifier must all match one of four known triples; anything else is class 0.
  // The last but one case has the code and qualifier of the first but key 3, and so falls to 0.
  struct Case {
    uint8_t key, code, qualifier;
    int expected;
  } cases[] = {{2, 0x04, 0x04, 1}, {2, 0x04, 0x08, 2}, {2, 0x04, 0x01, 0}, {5, 0x64, 0x00, 3},
               {5, 0x64, 0x01, 4}, {5, 0x64, 0x02, 0}, {3, 0x04, 0x04, 0}, {0, 0, 0, 0}};
  for (const Case& c : cases) {
    uint8_t sense[24] = {};
    // For key 2 the byte becomes 0xF2, so the classifier has to mask it with 0x0F before
    // comparing.
    sense[2] = uint8_t(0xF0 | c.key);  // the upper bits are not the key
    sense[12] = c.code;
    sense[13] = c.qualifier;
    EXPECT_EQ(ClassifyLongOperationSense(sense), c.expected) << int(c.key) << "/" << int(c.code) << "/" << int(c.qualifier);
  }
}

}  // namespace
