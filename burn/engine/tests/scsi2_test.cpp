// The ASPI device object against the ASPI manager double loaded in place of
// the system's: loading the manager, a scan of host adapters and targets
// that tells recorders from readers (and from older recorders, garbage
// answers and drives that do not answer), mode pages through the 6- and
// 10-byte commands, speeds, tray and lock, writes retried while the drive
// is busy, and requests that time out.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "aspi_double.h"
#include "drive_test.h"
#include "scsi/scsi2.h"
#include "support/qmtest.h"

using namespace burntest;

namespace {

struct Found {
  int adapter, target;
  std::string name;
  bool operator==(const Found& o) const { return adapter == o.adapter && target == o.target && name == o.name; }
};

// The disc view's scan: every adapter, targets 0 to 11, CD/DVD drives
// identified, recorders listed by vendor and product.
std::vector<Found> Scan() {
  std::vector<Found> found;
  SCSI2 scsi;
  uint8_t status = 0, adapters = 0;
  if (!scsi.InitASPI(&status, &adapters)) adapters = 0;
  for (int a = 0; a < adapters; ++a) {
    for (int t = 0; t <= 11; ++t) {
      scsi.hostAdapter = uint8_t(a);
      scsi.target = uint8_t(t);
      if (!scsi.InquiryDevice() || (scsi.inquiryData[0] & 0x1F) != 5) continue;
      scsi.IdentifyDrive();
      if (!scsi.recorder) continue;
      std::string name(reinterpret_cast<const char*>(scsi.inquiryData + 8), 24);
      found.push_back({a, t, name.substr(0, name.find_last_not_of(' ') + 1)});
    }
    scsi.ResetDevice();
  }
  scsi.ExitASPI();
  return found;
}

std::string Drive(const std::string& fields) { return "drive " + fields + "\n"; }

TEST(Scsi2Test, TheDoubleIsTheManager) {
  AspiDouble aspi;
  ASSERT_TRUE(aspi.Loaded()) << "wnaspi32.dll beside the tests with WINEDLLOVERRIDES=wnaspi32=n";
  EXPECT_EQ(aspi.Configure("drive adapter=0 target=1\nbogus line\n"), 2);
  EXPECT_EQ(aspi.Configure("drive adapter=0 target=1 colour=blue\n"), 1);
}

TEST(Scsi2Test, AScanListsTheRecordersOnly) {
  AspiDouble aspi;
  InstantWaits waits;
  // Short (5 bytes) and garbage INQUIRY answers, a page 2A with a page length
  // past the buffer, one with a block descriptor length that puts the page
  // outside it, older recorders, a slow reader, a drive that never answers.
  ASSERT_EQ(aspi.Configure("adapters 2\n" +
                           Drive("adapter=0 target=1 vendor=QMFAKE product=\"DVD-RW FAKE1\" profile=0x11") +
                           Drive("adapter=0 target=3 vendor=QMFAKE product=\"DVD-ROM R1\" writecaps=0") +
                           Drive("adapter=0 target=5 vendor=\"PLEXTOR \" product=\"CD-R   PX-R24CS\"") +
                           Drive("adapter=0 target=6 vendor=\"PLEXTOR \" product=\"CD-R   PX-W4012A\" writecaps=1") +
                           Drive("adapter=0 target=7 vendor=QMFAKE product=\"OLD SLOW\" maxread=150") +
                           Drive("adapter=0 target=8 inquiry=0500 writecaps=0") +
                           Drive("adapter=0 target=9 inquiry=05FFFFFF00 writecaps=0") +
                           Drive("adapter=0 target=10 page2a=2AFF3B33") +
                           Drive("adapter=1 target=0 vendor=MITSUMI product=\"CR-4804TE\"") +
                           Drive("adapter=1 target=2 vendor=QMFAKE product=\"RAM ONLY\" writecaps=0x20") +
                           Drive("adapter=1 target=4 vendor=QMFAKE product=\"SIX BYTES\" mode10=0 descriptor=1") +
                           Drive("adapter=1 target=6 vendor=QMFAKE product=SILENT type=0") +
                           "fault op=0x12 drive=11 hang=1 times=-1\n"),
            0);
  std::vector<Found> expected = {{0, 1, "QMFAKE  DVD-RW FAKE1"},
                                 {0, 6, "PLEXTOR CD-R   PX-W4012A"},
                                 {1, 2, "QMFAKE  RAM ONLY"},
                                 {1, 4, "QMFAKE  SIX BYTES"}};
  EXPECT_EQ(Scan(), expected);
  EXPECT_GT(aspi.waitsTimedOut, 0) << "the silent drive was waited for";
  // The six-byte drive, after a ten-byte one on its adapter, was tried with
  // the ten-byte commands once and then asked with the six-byte ones.
  EXPECT_EQ(aspi.Count(0x5A, 10), 1);
  EXPECT_GT(aspi.Count(0x1A, 10), 0);
  EXPECT_EQ(aspi.Count(0x1A, 0), 0);
  // Identification writes the default write parameters: track at once,
  // mode 1 blocks, no test write.
  std::vector<uint8_t> page = aspi.Drive(10).page5;
  ASSERT_GE(page.size(), 9u);
  EXPECT_EQ(page[2] & 0x1F, 0x01);
  EXPECT_EQ(page[3] & 0x0F, 4);
  EXPECT_EQ(page[4] & 0x0F, 8);
  EXPECT_EQ(aspi.Drive(10).descriptor, (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 8, 0}))
      << "the descriptor's block count is cleared and its block length kept";
}

TEST(Scsi2Test, TheManagerLoadsOnceAndReportsItsStatus) {
  AspiDouble aspi;
  struct Case {
    const char* support;
    bool ok;
    const wchar_t* text;
  } cases[] = {{"0x01", true, nullptr},
               {"0xE1", false, L"Old ASPI manager."},
               {"0xE3", false, L"Could not find the ASPI manager."},
               {"0xE8", false, L"No SCSI2 device found."},
               {"0x00", false, L"Error initializing ASPI."}};
  for (const Case& c : cases) {
    ASSERT_EQ(aspi.Configure(std::string("adapters 3\nsupport ") + c.support + "\n"), 0);
    qmtest::Ui() = {};
    SCSI2 scsi;
    uint8_t status = 0, adapters = 9;
    EXPECT_EQ(scsi.InitASPI(&status, &adapters), c.ok) << c.support;
    EXPECT_EQ(status, uint8_t(strtoul(c.support, nullptr, 16))) << c.support;
    EXPECT_EQ(qmtest::Ui().messageBoxes, c.ok ? 0 : 1) << c.support;
    if (c.text) EXPECT_EQ(qmtest::Ui().lastText, c.text);
    if (c.ok) {
      EXPECT_EQ(adapters, 3);
      EXPECT_FALSE(scsi.InitASPI(&status, &adapters)) << "loaded already";
    }
  }
}

TEST(Scsi2Test, ModePagesRoundTripThroughBothCommandSizes) {
  AspiDouble aspi;
  for (const char* drive : {"mode10=1 descriptor=0", "mode10=1 descriptor=1", "mode10=0 descriptor=1"}) {
    ASSERT_EQ(aspi.Configure(Drive(std::string("adapter=0 target=2 ") + drive)), 0);
    SCSI2 scsi;
    ASSERT_TRUE(scsi.InitASPI(nullptr, nullptr));
    scsi.hostAdapter = 0;
    scsi.target = 2;
    ASSERT_TRUE(scsi.InquiryDevice());
    scsi.SelectModeCommandSize(true);
    uint8_t current[256] = {}, changeable[256] = {};
    int length = 0;
    ASSERT_TRUE(scsi.GetModePage(0x05, current, changeable, nullptr, nullptr, &length)) << drive;
    int descriptors = current[3];
    EXPECT_EQ(descriptors, strstr(drive, "descriptor=1") ? 8 : 0) << drive;
    EXPECT_EQ(length, 4 + descriptors + 52) << drive;
    uint8_t* page = current + 4 + descriptors;
    EXPECT_EQ(page[0] & 0x3F, 0x05) << drive;
    // Session at once becomes track at once with test write; the drive keeps it.
    page[2] = uint8_t((page[2] & 0xE0) | 0x11);
    page[13] = 0x20;  // packet size byte
    ASSERT_TRUE(scsi.SetModePage(current, length, false, 2352)) << drive;
    std::vector<uint8_t> stored = aspi.Drive(0).page5;
    EXPECT_EQ(stored[2], page[2]) << drive;
    EXPECT_EQ(stored[13], 0x20) << drive;
    if (descriptors)
      EXPECT_EQ(aspi.Drive(0).descriptor, (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0x09, 0x30})) << drive;
    uint8_t again[256] = {};
    ASSERT_TRUE(scsi.GetModePage(0x05, again, nullptr, nullptr, nullptr, &length));
    EXPECT_EQ(0, memcmp(again + 4 + descriptors, page, 52)) << drive;
  }
}

TEST(Scsi2Test, ModeSenseAsksAgainWhenAnAnswerIsTooShortOrEmpty) {
  AspiDouble aspi;
  // The first MODE SENSE of one byte is refused: asked again with four.
  ASSERT_EQ(aspi.Configure(Drive("adapter=0 target=0") + "fault op=0x5A skip=1 times=1\n"), 0);
  SCSI2 scsi;
  ASSERT_TRUE(scsi.InitASPI(nullptr, nullptr));
  scsi.hostAdapter = 0;
  scsi.SelectModeCommandSize(true);
  int length = 0;
  EXPECT_TRUE(scsi.GetModePageLength(0x2A, &length));
  EXPECT_EQ(length, 4 + 32);
  std::vector<uint32_t> asked;
  for (const DoubleCommand& c : aspi.Commands())
    if (c.cdb[0] == 0x5A && c.cdb[2] == 0x2A) asked.push_back(uint32_t(c.cdb[7] << 8 | c.cdb[8]));
  EXPECT_EQ(asked, (std::vector<uint32_t>{2, 8, 40}));
  // A page too long for the 10-byte conversion cannot be read.
  std::vector<uint8_t> longPage(250, 0);
  longPage[0] = 0x2A;
  longPage[1] = 248;
  std::string hex;
  for (uint8_t b : longPage) hex += "0123456789ABCDEF"[b >> 4], hex += "0123456789ABCDEF"[b & 15];
  ASSERT_EQ(aspi.Configure(Drive("adapter=0 target=0 descriptor=1 page2a=" + hex)), 0);
  uint8_t page[256] = {};
  EXPECT_FALSE(scsi.GetModePage(0x2A, page, nullptr, nullptr, nullptr, &length));
  EXPECT_FALSE(scsi.ReadCapabilitiesPage());
}

TEST(Scsi2Test, SpeedsTrayAndLockReachTheDrive) {
  AspiDouble aspi;
  InstantWaits waits;
  // SET CD SPEED refused twice with an invalid field: raised by 177 each time.
  ASSERT_EQ(aspi.Configure(Drive("adapter=0 target=0 tray=open") + "fault op=0xBB times=2 key=5 asc=0x24\n"), 0);
  SCSI2 scsi;
  ASSERT_TRUE(scsi.InitASPI(nullptr, nullptr));
  scsi.hostAdapter = 0;
  EXPECT_TRUE(scsi.LoadMedium());
  EXPECT_FALSE(aspi.Drive(0).trayOpen);
  EXPECT_TRUE(aspi.Drive(0).locked);
  EXPECT_EQ(aspi.Opcodes(), (std::vector<uint8_t>{0x00, 0x1B, 0x1B, 0x00, 0x1E, 0x1B, 0x00, 0x00, 0x1B, 0x00}));
  ASSERT_TRUE(scsi.IdentifyDrive());
  int read = 0, write = 0;
  ASSERT_TRUE(scsi.GetCurrentSpeeds(&read, &write));
  EXPECT_EQ(read, 7056);
  EXPECT_EQ(write, 5645);
  EXPECT_TRUE(scsi.SetSpeed(-1, 706, 0));
  std::vector<int> speeds;
  for (const DoubleCommand& c : aspi.Commands())
    if (c.cdb[0] == 0xBB) speeds.push_back(c.cdb[4] << 8 | c.cdb[5]);
  EXPECT_EQ(speeds, (std::vector<int>{706, 883, 1060}));
  EXPECT_EQ(aspi.Drive(0).readSpeed, 7056) << "the read speed is kept";
  EXPECT_EQ(aspi.Drive(0).writeSpeed, 1060);
  // Refused for another reason: no retry.
  ASSERT_EQ(aspi.Configure(Drive("adapter=0 target=0") + "fault op=0xBB times=-1 key=2 asc=0x3A\n"), 0);
  EXPECT_FALSE(scsi.SetSpeed(-1, 706, 0));
  EXPECT_EQ(aspi.Count(0xBB), 1);
  scsi.PreventRemoval(true);
  scsi.UnlockAndEject(true);
  EXPECT_FALSE(aspi.Drive(0).locked);
  EXPECT_TRUE(aspi.Drive(0).trayOpen);
}

TEST(Scsi2Test, BusyDrivesAreWaitedForAndSilentOnesTimeOut) {
  AspiDouble aspi;
  InstantWaits waits;
  std::vector<uint8_t> data(2048 * 4, 0x5A);
  struct Case {
    const char* faults;
    int expected;      // WriteWithRetry's result
    int writes;        // WRITE(10)s sent
    uint64_t slept;    // ms waited between them
  } cases[] = {
      // Long write in progress three times, then accepted.
      {"fault op=0x2A times=3 key=2 asc=4 ascq=8\n", 8192, 4, 3000},
      // A medium error is not retried.
      {"fault op=0x2A key=3 asc=0x0C\n", -1, 1, 0},
      // (A later fault sees only the commands the earlier ones let through.)
      // Busy, then the drive vanishes: no endless retry on old sense data.
      {"fault op=0x2A times=2 key=2 asc=4 ascq=8\nfault op=0x2A vanish=1\n", -1, 3, 2000},
      // Busy, then no answer at all: the wait ends, the request is taken back.
      {"fault op=0x2A times=1 key=2 asc=4 ascq=8\nfault op=0x2A hang=1\n", -1, 2, 1000},
      // A late answer within the wait is an answer.
      {"fault op=0x2A delay=50 status=0\n", 8192, 1, 0},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(aspi.Configure(Drive("adapter=0 target=0") + c.faults), 0);
    InstantWaits::slept() = 0;
    SCSI2 scsi;
    ASSERT_TRUE(scsi.InitASPI(nullptr, nullptr));
    scsi.hostAdapter = 0;
    EXPECT_EQ(scsi.WriteWithRetry(data.data(), 0, 8192, 4), c.expected) << c.faults;
    EXPECT_EQ(aspi.Count(0x2A), c.writes) << c.faults;
    EXPECT_EQ(InstantWaits::slept(), c.slept) << c.faults;
  }
  // The sense area holds what the request asked for, whatever the drive claims.
  ASSERT_EQ(aspi.Configure(Drive("adapter=0 target=0") + "fault op=0x15 key=5 asc=0x26 senselen=250\n"), 0);
  SCSI2 scsi;
  ASSERT_TRUE(scsi.InitASPI(nullptr, nullptr));
  scsi.hostAdapter = 0;
  memset(scsi.senseData, 0xEE, sizeof scsi.senseData);
  uint8_t page[12] = {0, 0, 0, 0, 0x05, 6};
  EXPECT_FALSE(scsi.ModeSelect6(page, 12, false, false));
  EXPECT_EQ(scsi.senseData[2], 5);
  EXPECT_EQ(scsi.senseData[7], 250);
  EXPECT_EQ(scsi.senseData[12], 0x26);
  EXPECT_EQ(scsi.senseData[14], 0) << "beyond the 14 bytes asked for";
  // A failure without CHECK CONDITION leaves the earlier sense alone.
  ASSERT_EQ(aspi.Configure(Drive("adapter=0 target=0") + "fault op=0x15 undelivered=1\n"), 0);
  EXPECT_FALSE(scsi.ModeSelect6(page, 12, false, false));
  EXPECT_EQ(scsi.senseData[12], 0x26);
  // Commands to an address without a drive, or before InitASPI, fail.
  scsi.target = 7;
  EXPECT_FALSE(scsi.TestUnitReady());
  SCSI2 unloaded;
  EXPECT_FALSE(unloaded.TestUnitReady());
  EXPECT_EQ(unloaded.hostAdapter, 1);
}

TEST(Scsi2Test, ADvdIsFoundInADriveThatWritesBoth) {
  AspiDouble aspi;
  InstantWaits waits;
  struct Case {
    const char* drive;
    const char* faults;
    uint8_t dvd;
    int loads;  // START STOP UNIT with load
  } cases[] = {
      {"profile=0x11", "", 1, 0},
      {"profile=0x0A", "", 0, 0},
      {"profile=0x11", "fault op=0xAD key=2 asc=0x04 ascq=0x01\n", 1, 1},
      {"profile=0x11", "fault op=0xAD times=2 key=2 asc=0x04 ascq=0x01\n", 0, 1},
      {"profile=0x11 writecaps=0x03", "", 0, 0},  // CD writer only: not asked
  };
  for (const Case& c : cases) {
    ASSERT_EQ(aspi.Configure(Drive(std::string("adapter=0 target=0 ") + c.drive) + c.faults), 0);
    SCSI2 scsi;
    ASSERT_TRUE(scsi.InitASPI(nullptr, nullptr));
    scsi.hostAdapter = 0;
    ASSERT_TRUE(scsi.IdentifyDrive()) << c.drive << c.faults;
    EXPECT_EQ(scsi.dvdMedium, c.dvd) << c.drive << c.faults;
    EXPECT_EQ(scsi.recorder, 1) << c.drive << c.faults;
    int loads = 0;
    for (const DoubleCommand& k : aspi.Commands()) loads += k.cdb[0] == 0x1B && k.cdb[4] == 3;
    EXPECT_EQ(loads, c.loads) << c.drive << c.faults;
  }
}

}  // namespace
