// Direct drive operations against the fake recorder: erasing (blank and
// format with progress), events, tray, speeds and write parameters.
#include <gtest/gtest.h>

#include "drive/core2.h"
#include "drive_test.h"

using namespace burntest;

namespace {

// An open device on the fake's first drive, with instant waits and a log.
struct DriveSetup {
  // Members are built in the order they are declared, so the instant waits and the log are in
  // place before the fake and the device exist. Destruction runs the other way: the device goes
  // while its drive, the log and the hooks are still there. Keep that order when adding members.
  DriveSetup() { device.Open(AddressOf(fake.drive())); }
  InstantWaits waits;
  EngineLogCapture capture;
  FakeRecorder fake;
  CCore2Device device;
  CallProgress progress;
};

std::vector<uint8_t> Cdb(std::initializer_list<uint8_t> bytes) { return bytes; }

// Returns the first command with this opcode, or null if it was not sent. The pointer leads into
// the vector passed in, so keep that vector in a local before reading through the result.
const RecordedCommand* Find(const std::vector<RecordedCommand>& commands, uint8_t opcode) {
  for (const RecordedCommand& c : commands)
    if (c.cdb[0] == opcode) return &c;
  return nullptr;
}

TEST(DriveEraseTest, MinimalBlankOfACdRw) {
  DriveSetup s;
  // Drops whatever opening the device recorded, so that the opcode list below begins with the
  // erase itself.
  s.fake.ClearCommands();
  ASSERT_TRUE(g_core2.EraseDisc(&s.device, &s.progress, kEraseBlankMinimal, true, true, false, 1408));
  EXPECT_EQ(s.fake.Opcodes(), (std::vector<uint8_t>{0x5A, 0x55, 0xBB, 0x4A, 0xA1, 0x00, 0x00, 0x00, 0x1E, 0x1B}));
  std::vector<RecordedCommand> commands = s.fake.Commands();
  const RecordedCommand* blank = Find(commands, 0xA1);
  // Byte 1 is 0x10, return immediately, plus 1, the minimal blank. Because the command returns at
  // once, the end of the blank has to be found by polling.
  EXPECT_EQ(blank->cdb, Cdb({0xA1, 0x11, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(blank->timeout, 7200u);
  EXPECT_EQ(Find(commands, 0x00)->timeout, 60u);
  // Bytes 2 and 3 ask for the highest read speed. Bytes 4 and 5 hold the write speed passed to
  // EraseDisc, big-endian: 1408 is 0x0580.
  EXPECT_EQ(Find(commands, 0xBB)->cdb, Cdb({0xBB, 0, 0xFF, 0xFF, 0x05, 0x80, 0, 0, 0, 0, 0, 0x08}));
  EXPECT_EQ(Find(commands, 0x1B)->cdb, Cdb({0x1B, 1, 0, 0, 2, 0}));  // eject, immediate
  EXPECT_EQ(s.fake.drive().page5[10] & 0x10, 0);                     // no test write
  EXPECT_EQ(s.progress.Calls(),
            (std::vector<std::wstring>{L"allowcancel:0", L"cancelwarning:1", L"effects",
                                       L"notify0:Started to erase disc in real write mode.",
                                       L"status:Erasing disc.", L"progress:25", L"progress:50",
                                       L"notify0:The disc was successfully erased."}));
  EXPECT_TRUE(s.capture.log.Has(L"  Method = 3, Force = 1, Eject = 1, Simulate = 0.\r\n"));
  EXPECT_EQ(InstantWaits::slept(), 3000u);  // a second before each poll
}

TEST(DriveEraseTest, MethodsThatCannotWork) {
  struct Case {
    const char* what;
    int32_t method;
    uint16_t profile;
    // The method is judged only after the write parameters and the speed have been sent, so even a
    // refused erase shows those commands. It also ends with 0x1E, so the tray is not left locked.
    // The CD-RW format first asks the drive what it holds (0x12, 0x46).
    std::vector<uint8_t> opcodes;
    // Null when the case checks no log line.
    const wchar_t* logged;
  } cases[] = {
      {"unknown method", 7, 0x0A, {0x5A, 0x55, 0xBB, 0x1E}, nullptr},
      {"format of a CD-RW", kEraseQuickFormat, 0x0A, {0x5A, 0x55, 0xBB, 0x12, 0x46, 0x1E},
       L"  Error: Unsupported media."},
  };
  for (const Case& c : cases) {
    DriveSetup s;
    s.fake.drive().profile = c.profile;
    s.fake.ClearCommands();
    EXPECT_FALSE(g_core2.EraseDisc(&s.device, &s.progress, c.method, false, true, true, 0)) << c.what;
    EXPECT_EQ(s.fake.Opcodes(), c.opcodes) << c.what;
    EXPECT_EQ(s.fake.drive().page5[10] & 0x10, 0x10) << c.what;  // simulation: test write set
    if (c.logged) EXPECT_TRUE(s.capture.log.Has(c.logged)) << c.what;
  }
  // A blank the drive refuses is reported.
  DriveSetup s;
  // This erase asks for an eject, but the refused blank must skip it and still unlock the tray.
  s.fake.faults.push_back(Fault{0xA1});
  EXPECT_FALSE(g_core2.EraseDisc(&s.device, &s.progress, kEraseBlankAll, false, true, false, 0));
  EXPECT_TRUE(s.progress.Has(L"notify2:Couldn't erase disc using the selected method."));
  EXPECT_EQ(s.fake.Opcodes().back(), 0x1E);  // unlocked, not ejected
}

TEST(DriveEraseTest, FormatTypesByProfileAndTheBackgroundWait) {
  struct Case {
    uint16_t profile;
    int32_t method;
    // The format type depends on both profile and method: a DVD-RW takes 0x10 for a full format
    // and 0x15 for a quick one, while a DVD+RW takes 0x26 for both.
    uint8_t formatType;
    // True only for a full format of the DVD+RW profiles 0x1A and 0x2A, where EraseDisc stays
    // until the background format is done.
    bool background;
  } cases[] = {
      {0x13, kEraseFullFormat, 0x10, false}, {0x14, kEraseQuickFormat, 0x15, false},
      {0x12, kEraseQuickFormat, 0x01, false}, {0x1A, kEraseFullFormat, 0x26, true},
      {0x1A, kEraseQuickFormat, 0x26, false}, {0x2A, kEraseFullFormat, 0x26, true},
  };
  for (const Case& c : cases) {
    DriveSetup s;
    FakeDrive& d = s.fake.drive();
    d.profile = c.profile;
    d.capacityBlocks = 2295104;
    // Three descriptors: one of type 0x00, the one wanted, and a decoy of 1000 blocks. For profile
    // 0x14 the decoy has the wanted type 0x15 too, so the first match has to win.
    FakeRecorder::AddCapacity(&d, 2295104, 0x00, 16);
    FakeRecorder::AddCapacity(&d, 2295104, c.formatType, 0x1234);
    FakeRecorder::AddCapacity(&d, 1000, 0x15, 0);
    // Queued for every case, but read only by those that wait: 32768 of 65536 is the progress:50
    // checked at the end.
    d.backgroundPolls = {32768, 65535};
    ASSERT_TRUE(g_core2.EraseDisc(&s.device, &s.progress, c.method, false, false, false, 0)) << c.profile;
    std::vector<RecordedCommand> commands = s.fake.Commands();
    const RecordedCommand* format = Find(commands, 0x04);
    ASSERT_TRUE(format) << c.profile;
    EXPECT_EQ(format->cdb, Cdb({0x04, 0x11, 0, 0, 0, 0}));
    // A four-byte header (immediate bit 0x02, descriptor length 8), then the descriptor copied
    // from the drive's list. 2295104 blocks are 0x00230540. The type sits above two other bits, so
    // 0x26 is sent as 0x98, and the last three bytes return the descriptor's own parameter,
    // 0x1234.
    EXPECT_EQ(format->dataOut, Cdb({0, 0x02, 0, 0x08, 0x00, 0x23, 0x05, 0x40, uint8_t(c.formatType << 2), 0, 0x12,
                                    0x34}))
        << c.profile;
    EXPECT_EQ(Find(commands, 0x03) != nullptr, c.background) << c.profile;
    // Both DVD+RW profiles get a 0x5B, whether or not the background format is waited for.
    EXPECT_EQ(Find(commands, 0x5B) != nullptr, c.profile == 0x1A || c.profile == 0x2A) << c.profile;
    EXPECT_TRUE(s.capture.log.Has(L"  Disc capacity: 4.38 GiB (4700372992 bytes).\r\n"));
    EXPECT_TRUE(s.progress.Has(L"notify0:The disc was successfully formatted."));
    EXPECT_EQ(s.progress.Has(L"progress:50"), c.background) << c.profile;
  }
}

TEST(DriveEraseTest, CapacityListsThatCannotBeUsed) {
  struct Case {
    const char* what;
    // -1 leaves the fake's own length alone. Descriptors are 8 bytes each, so 12 is no whole
    // number of them, and 0 means there are none.
    int listLength;
    uint8_t descriptorType;
    const wchar_t* logged;
  } cases[] = {
      {"length 12", 12, 0, L"  Error: Invalid capacity list length."},
      {"length 0", 0, 0, L"  Error: Invalid capacity list length."},
      {"no medium", -1, 3, L"  Error: Unable to determine media capacity."},
      {"no descriptor of the type", -1, 0, L"  Error: The disc offers no format of type 0x10."},
  };
  for (const Case& c : cases) {
    DriveSetup s;
    FakeDrive& d = s.fake.drive();
    d.profile = 0x13;
    d.listLengthOverride = c.listLength;
    d.capacityDescriptorType = c.descriptorType;
    // Only type 0x15 is on offer, while the full format of profile 0x13 looks for 0x10. That is
    // what the last case runs into.
    FakeRecorder::AddCapacity(&d, 1000, 0x15);
    CCore2Format format;
    EXPECT_FALSE(format.FormatUnit(&s.device, &s.progress, true)) << c.what;
    EXPECT_TRUE(s.capture.log.Has(c.logged)) << c.what;
    // No format command may go out once the list has been rejected.
    EXPECT_EQ(Find(s.fake.Commands(), 0x04), nullptr) << c.what;
  }
}

TEST(DriveTest, EventsStartADriveThatIsNotActive) {
  struct Case {
    const char* what;
    std::vector<std::array<uint8_t, 8>> events;
    bool startFails;
    bool result;
    // Event class n sets bit n - 1: classes 4 and 6 give 0x08 + 0x20 = 0x28.
    uint8_t handled;
    // Eleven standing events still give ten starts, the limit on retries.
    int starts;
  } cases[] = {
      {"none", {}, false, true, 0, 0},
      {"active power state", {FakeRecorder::Event(2, 2, 1)}, false, true, 0x02, 0},
      {"media and busy", {FakeRecorder::Event(4, 2), FakeRecorder::Event(6, 1)}, false, true, 0x28, 0},
      {"standby", {FakeRecorder::Event(2, 2, 2)}, false, true, 0x02, 1},
      {"standby, start refused", {FakeRecorder::Event(2, 2, 2)}, true, false, 0, 1},
      {"never active", std::vector<std::array<uint8_t, 8>>(11, FakeRecorder::Event(2, 2, 3)), false, true, 0x02, 10},
  };
  for (const Case& c : cases) {
    DriveSetup s;
    s.fake.drive().events.assign(c.events.begin(), c.events.end());
    if (c.startFails) s.fake.faults.push_back(Fault{0x1B, 0, -1, 2, {2, 0x04, 0x00}});
    // Starts at a value no case expects, so the check also proves that the output is written when
    // HandleEvents fails.
    uint8_t handled = 0xFF;
    EXPECT_EQ(g_core2.HandleEvents(&s.device, &s.progress, &handled), c.result) << c.what;
    EXPECT_EQ(handled, c.handled) << c.what;
    std::vector<RecordedCommand> commands = s.fake.Commands();
    int starts = 0;
    // Counts only plain starts that wait for completion: byte 4 is 1 and the immediate bit in byte
    // 1 is clear.
    for (const RecordedCommand& r : commands) starts += r.cdb[0] == 0x1B && r.cdb[4] == 1 && r.cdb[1] == 0;
    EXPECT_EQ(starts, c.starts) << c.what;
    EXPECT_EQ(Find(commands, 0x4A)->cdb[4], 0xFF) << c.what;  // the first poll asks for every class
    // Later polls ask for fewer classes. In the request class n is bit n, so 0x5E stands for
    // classes 1 to 4 and 6, one bit higher than in the handled mask.
    if (commands.size() > 1 && commands[1].cdb[0] == 0x4A) EXPECT_EQ(commands[1].cdb[4], 0x5E) << c.what;
    EXPECT_EQ(s.progress.Has(L"notify2:Unable to load drive media. Please insert a valid disc into the drive."),
              c.startFails)
        << c.what;
  }
  DriveSetup s;
  s.fake.drive().events = {FakeRecorder::Event(2, 2, 3)};
  s.fake.drive().events.resize(11, FakeRecorder::Event(2, 2, 3));
  uint8_t handled;
  // A null progress is allowed here; the warning still reaches the log.
  g_core2.HandleEvents(&s.device, nullptr, &handled);
  EXPECT_TRUE(s.capture.log.Has(L"  Warning: Unable to start the drive, aborting after 10 retries.\r\n"));
}

TEST(DriveTest, TrayActionsAndMediaEvents) {
  DriveSetup s;
  s.fake.drive().trayOpen = true;
  // Eject with the tray open: loaded instead, once.
  EXPECT_TRUE(g_core2.StartStopUnit(&s.device, kUnitEject, false));
  EXPECT_EQ(s.fake.Opcodes(), (std::vector<uint8_t>{0x1B, 0x1B}));
  EXPECT_EQ(s.fake.Commands()[1].cdb[4], kUnitLoad);
  EXPECT_TRUE(s.capture.log.Has(L"  Warning: Unable to start media, trying to manually load it."));
  // A load that fails is not retried, and is reported with the command.
  s.fake.ClearCommands();
  // Sense 2, 0x3A, 0x02 means no medium because the tray is open.
  s.fake.faults.push_back(Fault{0x1B, 0, -1, 2, {2, 0x3A, 0x02}});
  EXPECT_FALSE(g_core2.StartStopUnit(&s.device, kUnitLoad, true));
  EXPECT_EQ(s.fake.Opcodes().size(), 1u);
  EXPECT_TRUE(s.capture.log.Has(L"  Error: Could not start or stop the unit.\r\n  CDB:\t0x1B,0x01,0x00,0x00,0x03,0x00\r\n"
                                L"  Sense:\t0x70,0x00,0x02,"));
  // The close function has only three bits in the command, so 8 is refused before anything is sent
  // and the count stays at the one load.
  EXPECT_FALSE(g_core2.CloseTrackSession(&s.device, 8, 0, false));
  EXPECT_EQ(s.fake.Opcodes().size(), 1u);
  EXPECT_TRUE(g_core2.CloseTrackSession(&s.device, 2, 0x1234, true));
  EXPECT_EQ(s.fake.Commands().back().cdb, Cdb({0x5B, 1, 2, 0, 0x12, 0x34, 0, 0, 0, 0}));

  struct Case {
    uint8_t code;
    int32_t expected;
  } cases[] = {{2, 2}, {5, 5}, {6, 6}, {7, 0}, {0, 0}};
  for (const Case& c : cases) {
    // Replaces the queue on each pass, so one case's event cannot reach the next. Codes other than
    // 2, 5 and 6 in this table come back as 0.
    s.fake.drive().events = {FakeRecorder::Event(4, c.code)};
    EXPECT_EQ(g_core2.GetMediaEvent(&s.device), c.expected) << int(c.code);
  }
  EXPECT_EQ(g_core2.GetMediaEvent(nullptr), 0);
}

TEST(DriveTest, WaitsReportProgressAndEndOnCancel) {
  {
    DriveSetup s;
    // The drive counts progress up to 65535, so 32768 is shown as 50 and 65535 as 100.
    s.fake.drive().busy = {32768, 65535};
    EXPECT_TRUE(g_core2.WaitForUnit(&s.device, &s.progress));
    EXPECT_EQ(s.progress.Calls(), (std::vector<std::wstring>{L"progress:50", L"progress:100"}));
  }
  {
    // Canceled while formatting: the format is stopped and the tray unlocked.
    DriveSetup s;
    // Three busy answers are queued but only one poll is expected, as the cancel takes effect
    // after the first.
    s.fake.drive().busy = {100, 200, 300};
    s.progress.canceled = true;
    EXPECT_FALSE(g_core2.WaitForUnit(&s.device, &s.progress));
    EXPECT_EQ(s.fake.Opcodes(), (std::vector<uint8_t>{0x00, 0x5B, 0x1E}));
    EXPECT_EQ(s.fake.Commands()[1].cdb, Cdb({0x5B, 1, 0, 0, 0, 0, 0, 0, 0, 0}));
  }
  {
    // A tray opened during the wait: the cancel ends it.
    DriveSetup s;
    s.fake.drive().trayOpen = true;
    s.progress.canceled = true;
    EXPECT_FALSE(g_core2.WaitForUnit(&s.device, &s.progress));
    // With no format running there is nothing to stop, so neither 0x5B nor 0x1E follows the poll.
    EXPECT_EQ(s.fake.Opcodes().size(), 1u);
    // Without anyone to cancel it gives up after a bounded number of polls.
    s.fake.ClearCommands();
    EXPECT_FALSE(g_core2.WaitForUnit(&s.device, nullptr));
    EXPECT_EQ(s.fake.Opcodes().size(), size_t(CCore2::kMaxNotReadyPolls));
  }
}

TEST(DriveTest, SpeedsAndWriteModes) {
  DriveSetup s;
  uint16_t readSpeed = 0, writeSpeed = 0;
  ASSERT_TRUE(g_core2.GetMaxSpeeds(&s.device, &readSpeed, &writeSpeed));
  EXPECT_EQ(readSpeed, 7056);
  EXPECT_EQ(writeSpeed, 5645);
  std::vector<uint32_t> speeds;
  EXPECT_TRUE(g_core2.GetWriteSpeeds(&s.device, &speeds));  // CD-RW: 32x down
  // Multiples of 176, from 32 down to 1, that do not exceed the 5645 reported: the list starts at
  // 32 x 176 = 5632, not at the drive's own figure.
  EXPECT_EQ(speeds, (std::vector<uint32_t>{5632, 4224, 3520, 2816, 2112, 1760, 1408, 1056, 704, 352, 176}));

  s.fake.drive().page2aCode = 0x2B;
  EXPECT_FALSE(g_core2.GetMaxSpeeds(&s.device, &readSpeed, &writeSpeed));
  EXPECT_EQ(writeSpeed, 5645);
  EXPECT_TRUE(s.capture.log.Has(L"  Warning: Received wrong code page 0x2B (expected 0x2A).\r\n"
                                L"  Debug: Read speed is 7056, write speed is 5645.\r\n"));
  s.fake.faults.push_back(Fault{0x5A});
  speeds.clear();
  // A failed mode sense still returns true with an empty list, so a caller has to look at the list
  // and not just at the result.
  EXPECT_TRUE(g_core2.GetWriteSpeeds(&s.device, &speeds));
  EXPECT_TRUE(speeds.empty());

  struct Case {
    uint16_t profile, maxSpeed;
    // CD and DVD speeds are steps of 176 and 1385. Profiles 0x41 and 0x99 get just the maximum,
    // profile 0x00 gets nothing, and 100 lies below the slowest CD step.
    std::vector<uint32_t> speeds;
  } cases[] = {
      {0x00, 5000, {}},
      {0x11, 22160, {22160, 16620, 13850, 11080, 8310, 5540, 2770, 1385}},  // 16x DVD-R
      {0x41, 36000, {36000}},
      {0x99, 1000, {1000}},
      {0x09, 100, {}},
  };
  for (const Case& c : cases) {
    std::vector<uint32_t> list;
    EXPECT_TRUE(BuildWriteSpeedList(c.profile, c.maxSpeed, &list));
    EXPECT_EQ(list, c.speeds) << c.profile;
  }

  // A fresh drive, because the first one now answers with the wrong page code.
  DriveSetup t;
  t.fake.drive().writeModes = kWriteTrackAtOnce | kWriteSessionAtOnce;
  uint8_t modes = 0;
  EXPECT_TRUE(g_core2.GetSupportedWriteModes(&t.device, &modes));
  EXPECT_EQ(modes, 0x06);
  // Packet writing: write type 0, track mode 5, variable packets, no size.
  t.fake.drive().writeModes = 0x7F;
  // Leftovers that the update has to clear: 0x24 is the fixed packet bit 0x20 with track mode 4,
  // and byte 18 is part of the packet size.
  t.fake.drive().page5[11] = 0x24;
  t.fake.drive().page5[18] = 0x10;
  ASSERT_TRUE(g_core2.UpdateWriteParameters(&t.device, true, kWritePacket, false));
  const std::array<uint8_t, 60>& page = t.fake.drive().page5;
  EXPECT_EQ(page[10], 0x10);
  EXPECT_EQ(page[11], 0x05);
  EXPECT_EQ(page[12], 0x08);
  EXPECT_EQ(page[18], 0);
  // 60 bytes are the 8-byte mode header and the 52 bytes of page 5.
  EXPECT_EQ(t.fake.Commands().back().cdb, Cdb({0x55, 0x10, 0, 0, 0, 0, 0, 0, 60, 0}));
}

}  // namespace
