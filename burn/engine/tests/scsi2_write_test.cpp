// Writing an image file through the ASPI manager double: the track table,
// the disc's bytes against the image, transfers, pad blocks, fixation by
// disc type, the medium's real capacity, simulation, and failures (a sense
// error mid-track, a drive that vanishes or stops answering) reported as
// failures with their text. Blanking through ASPI reports its progress
// from the sense data and ends on a drive that stops answering.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "aspi_double.h"
#include "drive/core2.h"
#include "drive/direct_write.h"
#include "drive_test.h"
#include "scsi/scsi2.h"
#include "scsi/track_table.h"
#include "support/qmtest.h"
#include "tool/burn_settings.h"

using namespace burntest;

namespace {

// Keeps the low byte of each character, so only paths of plain characters survive the way into the
// double's configuration text.
std::string Narrow(const std::wstring& w) {
  std::string s;
  for (wchar_t c : w) s += char(c);
  return s;
}

// One data track as the burn describes it.
void OneTrack(TrackEntry* t, int64_t size) {
  // The whole table is cleared, not just the track, because one test fills the same array twice.
  for (int k = 0; k < kTrackTableSize; ++k) t[k] = TrackEntry{};
  t[1].inputSize = t[1].outputSize = size;
  t[1].inputSectorSize = t[1].sectorSize = 2048;
  // Rounds up to whole blocks: 4097 bytes give (4097 + 2047) / 2048 = 3.
  t[1].sizeInBlocks = int32_t((size + 2047) / 2048);
  t[1].sectorType = 0x21;
  t[1].dataBlockType = 8;
  t[1].flags = 0x1080;
  // Marks the pregap of the entry after the track as not chosen yet; the table test expects the
  // set-up calls to turn it into 0.
  t[2].pregap = -1;
}

// The set-up functions run in the order the later ones depend on: lead-out entry, transfer sizes,
// pregaps, then the starts computed from them. For one track of 1000 blocks the end is 1002, two
// blocks past the data, and that is also where the lead-out entry in t[2] begins.
TEST(Scsi2WriteTest, TheTrackTable) {
  TrackEntry t[kTrackTableSize];
  OneTrack(t, 1000 * 2048);
  t[1].dataOffset = 16;
  SetupDiscAndLeadOut(1, t);
  EXPECT_TRUE(SetTransferSizes(1, t));
  SetDefaultPregaps(1, t);
  EXPECT_EQ(ComputeTrackStarts(1, t), 1002);
  EXPECT_EQ(t[1].startBlock, 0);
  EXPECT_EQ(t[1].pregap, 150);
  EXPECT_EQ(t[1].sectorsPerTransfer, 31);
  // OneTrack set 0x1080; the set-up calls are expected to add 0x0300 and keep the rest.
  EXPECT_EQ(t[1].flags, 0x1380u);
  EXPECT_EQ(t[1].lengthWithoutPregap, 1000);
  EXPECT_EQ(t[0].sectorType, 0x21u);
  EXPECT_EQ(t[0].dataOffset, 16);
  EXPECT_EQ(t[2].startBlock, 1002);
  EXPECT_EQ(t[2].sizeInBlocks, 6750);
  EXPECT_EQ(t[2].pregap, 0);
  EXPECT_EQ(t[2].sectorsPerTransfer, 31);
  // Short tracks get their minimum length; a second track of another mode a
  // longer pregap.
  OneTrack(t, 100 * 2048);
  // The copy replaces the lead-out entry that OneTrack prepared at t[2], so the lead-out now
  // belongs at t[3].
  t[2] = t[1];
  t[2].sectorType = 0x22;
  t[2].pregap = -1;
  SetupDiscAndLeadOut(2, t);
  SetTransferSizes(2, t);
  SetDefaultPregaps(2, t);
  // Each 100-block track is raised to 300 and takes 2 more, 302 in all. The second starts after a
  // pregap of 255, at 557, and ends at 859.
  EXPECT_EQ(ComputeTrackStarts(2, t), 302 + 255 + 302);
  EXPECT_EQ(t[2].startBlock, 302 + 255);
  EXPECT_EQ(TrackModeOf(0x21), 4);
  EXPECT_EQ(TrackModeOf(5), 1);
}

// One burn's surroundings: a temporary folder, the double with its drive, and what the progress
// was told. The burn settings are global, so they are reset on the way in and on the way out;
// otherwise the simulation test would leave Simulate set for the tests after it.
struct AspiWrite {
  AspiWrite() { g_burnImageSettings = CBurnImageSettings{}; }
  ~AspiWrite() { g_burnImageSettings = CBurnImageSettings{}; }
  // A drive at [0,1] whose disc is a file of the test; `more` adds fields
  // and further lines.
  void Setup(const std::string& more) {
    // The text in `more` lands before the closing line break, so it can extend the drive line or,
    // after a "\n" of its own, add fault lines. A failed ASSERT leaves only this function; the
    // test that called it runs on.
    ASSERT_EQ(aspi.Configure("drive adapter=0 target=1 image=\"" + Narrow(temp.File(L"disc.bin")) + "\" " + more +
                             "\n"),
              0);
  }
  // Writes a patterned image file and keeps the same bytes in `image`, so that a test can compare
  // the disc with them afterwards.
  std::wstring Image(size_t size) {
    image = PatternBytes(size);
    qmtest::WriteFileBytes(temp.File(L"image.iso"), image);
    return temp.File(L"image.iso");
  }
  std::vector<unsigned char> Disc() { return qmtest::ReadFileBytes(temp.File(L"disc.bin")); }
  // The block counts of the WRITE(10)s, in order.
  std::vector<int> Writes() {
    // Bytes 7 and 8 of the command hold the transfer length, high byte first: 0x00 0x1F is 31
    // blocks.
    std::vector<int> counts;
    for (const DoubleCommand& c : aspi.Commands())
      if (c.cdb[0] == 0x2A) counts.push_back(c.cdb[7] << 8 | c.cdb[8]);
    return counts;
  }

  // Declared first and so destroyed last: the folder outlives the double whose disc file lies in
  // it.
  qmtest::TempDir temp;
  InstantWaits waits;
  EngineLogCapture capture;
  AspiDouble aspi;
  CallProgress progress;
  std::vector<unsigned char> image;
};

// Burns one image per kind of disc and compares the disc file, the commands and the drive's final
// state. In the first case 100 of the drive's 1000 buffer units are free, so 900 are filled and
// the progress must hear 90 percent.
TEST(Scsi2WriteTest, TheDiscHoldsTheImage) {
  struct Case {
    const char* drive;
    size_t size;
    size_t blocks;     // on the disc
    // Data and padding are sent as separate runs, each with its own short last transfer. For 100
    // blocks the data takes 3 x 31 + 7, four transfers, and the 200 pad blocks take 6 x 31 + 14,
    // seven more, the last of 14.
    int transfers;
    int lastTransfer;  // blocks
    int tracksClosed, sessionsClosed;
  } cases[] = {
      {"profile=0x09 buffertotal=1000 bufferfree=100", 1 << 20, 512, 17, 16, 0, 1},  // CD-R: 16 x 31 + 16
      {"profile=0x09", 100 * 2048, 300, 4 + 7, 14, 0, 1},         // 100 blocks and 200 pad blocks
      {"profile=0x11", 4097, 300, 1 + 10, 18, 1, 1},          // DVD-R: track and session closed
      {"profile=0x1A", 70001, 300, 2 + 9, 17, 0, 0},          // DVD+RW: nothing to close
      {"profile=0x0A descriptor=1", 65536, 300, 2 + 9, 20, 0, 1},  // block descriptors in the page answers
  };
  for (const Case& c : cases) {
    // A new fixture for each case, so that disc file, command list and progress start empty.
    AspiWrite w;
    w.Setup(c.drive);
    std::wstring path = w.Image(c.size);
    EXPECT_TRUE(DirectWrite(path, 0, 1, &w.progress)) << c.drive << " " << c.size;
    std::vector<unsigned char> disc = w.Disc();
    // Must be an ASSERT: the comparison below reads as many bytes from the disc as the image has
    // and would run past the end of a shorter one.
    ASSERT_EQ(disc.size(), c.blocks * 2048) << c.drive << " " << c.size;
    EXPECT_TRUE(std::equal(w.image.begin(), w.image.end(), disc.begin())) << c.drive;
    // Starts at the image's last byte, not at the next block, so the unfilled rest of the last
    // data block is checked too: 2047 bytes for the image of 4097.
    EXPECT_TRUE(std::all_of(disc.begin() + long(c.size), disc.end(), [](unsigned char b) { return b == 0; }));
    std::vector<int> writes = w.Writes();
    EXPECT_EQ(int(writes.size()), c.transfers) << c.drive << " " << c.size;
    EXPECT_TRUE(std::all_of(writes.begin(), writes.end(), [](int n) { return n <= 31; }));
    if (!writes.empty()) EXPECT_EQ(writes.back(), c.lastTransfer) << c.drive << " " << c.size;
    DoubleDrive d = w.aspi.Drive(0);
    EXPECT_EQ(d.tracksClosed, c.tracksClosed) << c.drive;
    EXPECT_EQ(d.sessionsClosed, c.sessionsClosed) << c.drive;
    EXPECT_GE(d.syncs, 1) << c.drive;
    // Bit 0x10 in byte 2 of the write parameters page asks for a test write; the simulation test
    // expects it set.
    EXPECT_EQ(d.page5[2] & 0x10, 0) << "a real write";
    EXPECT_EQ(d.page5[4] & 0x0F, 8) << "mode 1 blocks";
    if (strstr(c.drive, "descriptor=1"))
      EXPECT_EQ(d.descriptor, (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 8, 0})) << "block length 2048";
    EXPECT_TRUE(d.trayOpen) << "ejected";
    EXPECT_FALSE(d.locked);
    EXPECT_EQ(w.progress.CallsWithoutProgress(),
              (std::vector<std::wstring>{L"status:Operation completed.", L"completed"}))
        << c.drive;
    // The drive's buffer, looked at every eight transfers, reaches the progress.
    if (strstr(c.drive, "buffertotal")) EXPECT_TRUE(w.progress.Has(L"buffer:90"));
  }
}

// A burn fits when its end block is not beyond the capacity the drive reports: 2295104 still fits
// a disc of that size, 2295105 does not. The 74-minute limit counts only when the drive reports
// nothing.
TEST(Scsi2WriteTest, TheMediumsOwnCapacityDecides) {
  AspiDouble aspi;
  struct Case {
    const char* drive;
    int32_t endBlock;
    bool fits;
  } cases[] = {
      {"profile=0x11 capacity=2295104", 332850, true},  // a DVD is not a 74-minute CD
      {"profile=0x11 capacity=2295104", 2295104, true},
      {"profile=0x11 capacity=2295104", 2295105, false},
      {"profile=0x09 capacity=359846", 332850, true},  // an 80-minute CD
      {"profile=0x09 capacity=359846", 359847, false},
      {"profile=0x09 capacity=300000", 300001, false},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(aspi.Configure(std::string("drive adapter=0 target=0 ") + c.drive + "\n"), 0);
    // A new object for each case, so that nothing learned from the previous drive can answer for
    // this one.
    SCSI2 scsi;
    ASSERT_TRUE(scsi.InitASPI(nullptr, nullptr));
    scsi.hostAdapter = 0;
    scsi.IdentifyDrive();
    EXPECT_EQ(scsi.CheckDiscSpace(c.endBlock), c.fits) << c.drive << " " << c.endBlock;
  }
  // A drive that tells nothing: the end of a 74-minute CD.
  ASSERT_EQ(aspi.Configure("drive adapter=0 target=0\nfault op=0x51 times=-1\n"), 0);
  SCSI2 scsi;
  ASSERT_TRUE(scsi.InitASPI(nullptr, nullptr));
  scsi.hostAdapter = 0;
  // Without a reported capacity the limit itself is already refused. It is 74 x 60 x 75 = 333000
  // sectors less the 150 of the first pregap, 332850.
  EXPECT_TRUE(scsi.CheckDiscSpace(332849));
  EXPECT_FALSE(scsi.CheckDiscSpace(332850));
}

TEST(Scsi2WriteTest, ASimulationBurnsNothing) {
  AspiWrite w;
  w.Setup("profile=0x09");
  // Has to follow the construction of AspiWrite, which resets the global settings.
  g_burnImageSettings.Simulate = true;
  EXPECT_TRUE(DirectWrite(w.Image(1 << 16), 0, 1, &w.progress));
  DoubleDrive d = w.aspi.Drive(0);
  EXPECT_EQ(d.page5[2] & 0x10, 0x10);
  // The drive was sent all 300 blocks, 32 of data and 268 of padding, although the disc file stays
  // empty.
  EXPECT_EQ(d.blocks, 300u);
  EXPECT_TRUE(w.Disc().empty());
  EXPECT_EQ(d.sessionsClosed, 0);
}

// Each case must end with the general failure, then the specific text, then "completed". The image
// of 1000000 bytes takes 489 blocks in 16 transfers, so faults that skip three or five writes
// strike in the middle of the track. With the 2 blocks after the track it needs the 491 sectors
// named in the last text.
TEST(Scsi2WriteTest, FailuresAreReportedWithTheirText) {
  struct Case {
    const char* what;
    std::string faults;
    const wchar_t* event;
  } cases[] = {
      {"a write error at the sixth transfer", "fault op=0x2A skip=5 key=3 asc=0x0C",
       L"notify2:Writing the track failed (sense 0x03/0x0C/0x00: write error)."},
      {"a drive that vanishes mid-write", "fault op=0x2A skip=3 vanish=1",
       L"notify2:Writing the track failed (the drive did not answer)."},
      {"a drive that stops answering mid-write", "fault op=0x2A skip=3 hang=1 times=-1",
       L"notify2:Writing the track failed (the drive did not answer)."},
      {"a session that cannot be closed", "fault op=0x5B key=5 asc=0x2C",
       L"notify2:Closing the session failed (sense 0x05/0x2C/0x00: illegal request)."},
      {"a full disc", "capacity=400", L"notify2:The data (491 sectors) does not fit on the disc (400 sectors)."},
  };
  for (const Case& c : cases) {
    AspiWrite w;
    // Text that begins with "fault" needs a line of its own; anything else is a further field of
    // the drive line.
    std::string faults = c.faults.rfind("fault", 0) == 0 ? "profile=0x09\n" + c.faults : "profile=0x09 " + c.faults;
    w.Setup(faults);
    EXPECT_FALSE(DirectWrite(w.Image(1000000), 0, 1, &w.progress)) << c.what;
    std::vector<std::wstring> calls = w.progress.CallsWithoutProgress();
    EXPECT_EQ(calls, (std::vector<std::wstring>{L"status:Operation failed.", L"notify2:Operation failed.", c.event,
                                                L"completed"}))
        << c.what;
    EXPECT_FALSE(w.progress.Has(L"status:Operation completed.")) << c.what;
  }
}

// Sense data gives progress as a fraction of 65536: 8192 is 12.5 percent, reported as 12, and
// 32768 and 49152 are 50 and 75.
TEST(Scsi2WriteTest, BlankingThroughAspiReportsProgressAndEndsOnSilence) {
  InstantWaits waits;
  EngineLogCapture capture;
  AspiDouble aspi;
  DriveAddress address;
  address.bus = 0;
  address.target = 0;
  address.lun = 0;
  ASSERT_EQ(aspi.Configure("drive adapter=0 target=0 blankpolls=8192,32768,49152\n"), 0);
  {
    // The inner block ends this device's life before the double is configured anew.
    CCore2Device device;
    ASSERT_TRUE(device.Open(address));
    CallProgress progress;
    EXPECT_TRUE(g_core2.EraseDisc(&device, &progress, kEraseBlankMinimal, true, false, false, 1408));
    std::vector<std::wstring> percent;
    for (const std::wstring& call : progress.Calls())
      if (call.rfind(L"progress:", 0) == 0) percent.push_back(call);
    EXPECT_EQ(percent, (std::vector<std::wstring>{L"progress:12", L"progress:50", L"progress:75"}));
    EXPECT_TRUE(progress.Has(L"notify0:The disc was successfully erased."));
  }
  // The drive stops answering after the BLANK.
  ASSERT_EQ(aspi.Configure("drive adapter=0 target=0 blankpolls=8192,32768\nfault op=0x00 skip=1 hang=1 times=-1\n"),
            0);
  // Opcode 0x00 is TEST UNIT READY. With skip=1 the first one is answered and the polls after it
  // hang, so the blanking starts but its end is never seen.
  CCore2Device device;
  ASSERT_TRUE(device.Open(address));
  CallProgress progress;
  EXPECT_FALSE(g_core2.EraseDisc(&device, &progress, kEraseBlankMinimal, true, false, false, 1408));
  EXPECT_TRUE(capture.log.Has(L"  Error: The drive [0,0,0] did not answer within 60 seconds.\r\n"));
  EXPECT_FALSE(progress.Has(L"notify0:The disc was successfully erased."));
  // Shows that the failure came from a wait that ran out, not from an error the drive returned.
  EXPECT_GE(aspi.waitsTimedOut, 1);
}

}  // namespace
