// The direct image write against the fake recorder reached through ASPI:
// the track on the disc, padding, the test-write bit, a full disc, a failed
// write, a drive that never becomes ready, and a cancel mid-write.
#include <gtest/gtest.h>

#include <windows.h>

#include "drive/direct_write.h"
#include "drive_test.h"
#include "support/qmtest.h"
#include "tool/burn_settings.h"

using namespace burntest;

namespace {

// Everything one image write needs. The settings are global, so they are reset both before and
// after, and no test sees what another one set. The folder is declared before the fake recorder
// and so is destroyed after it, which keeps the disc file's place valid while the fake lives.
struct WriteSetup {
  WriteSetup() {
    g_burnImageSettings = CBurnImageSettings{};
    fake.drive().letter = 0;  // ASPI only
    fake.drive().imagePath = temp.File(L"disc.bin");
  }
  ~WriteSetup() { g_burnImageSettings = CBurnImageSettings{}; }
  std::wstring Image(size_t size) {
    // The bytes are kept as well as written, so a test can compare them with what reached the
    // disc.
    image = PatternBytes(size);
    qmtest::WriteFileBytes(temp.File(L"image.iso"), image);
    return temp.File(L"image.iso");
  }
  std::vector<unsigned char> Disc() { return qmtest::ReadFileBytes(fake.drive().imagePath); }
  int Count(uint8_t opcode) {
    int n = 0;
    for (uint8_t c : fake.Opcodes()) n += c == opcode;
    return n;
  }

  qmtest::TempDir temp;
  // No test touches this member; it matters by being alive during the write, and the waits asked
  // for are read back through slept().
  InstantWaits waits;
  EngineLogCapture capture;
  FakeRecorder fake;
  CallProgress progress;
  std::vector<unsigned char> image;
};

TEST(DirectWriteTest, TheImageBecomesOneTrackOnTheDisc) {
  struct Case {
    size_t size;
    // The size is rounded up to whole sectors, 1000000 / 2048 = 488.3 to 489, and a track is never
    // shorter than 300, so 49 and 31 sectors both become 300.
    uint64_t sectors;
  } cases[] = {{1000000, 489}, {100000, 300}, {2048 * 31, 300}};
  for (const Case& c : cases) {
    WriteSetup s;
    std::wstring path = s.Image(c.size);
    EXPECT_TRUE(DirectWrite(path, 1, 0, &s.progress)) << c.size;
    EXPECT_EQ(s.fake.drive().blocksWritten, c.sectors) << c.size;
    std::vector<unsigned char> disc = s.Disc();
    ASSERT_EQ(disc.size(), c.sectors * 2048) << c.size;
    EXPECT_TRUE(std::equal(s.image.begin(), s.image.end(), disc.begin())) << c.size;
    // All that follows the image is zeros: 489 sectors are 1001472 bytes, so 1472 are padding in
    // the first case.
    EXPECT_TRUE(std::all_of(disc.begin() + long(c.size), disc.end(), [](unsigned char b) { return b == 0; }));
    std::vector<RecordedCommand> commands = s.fake.Commands();
    for (const RecordedCommand& r : commands) {
      EXPECT_TRUE(r.aspi);
      // 0xFC00 bytes are 31.5 sectors, so a WRITE(10) carries at most 31 whole ones. The third
      // case is exactly one such write before its padding.
      if (r.cdb[0] == 0x2A) EXPECT_LE(r.length, 0xFC00u);
    }
    // The write parameters page lies behind an 8-byte header, so index 10 is byte 2 of the page:
    // bit 0x10 is the test write and the low four bits are the write type.
    EXPECT_EQ(s.fake.drive().page5[10] & 0x10, 0) << "a real write";
    EXPECT_EQ(s.fake.drive().page5[10] & 0x0F, 1) << "track at once";
    EXPECT_EQ(s.progress.CallsWithoutProgress(),
              (std::vector<std::wstring>{L"status:Operation completed.", L"completed"}));
    // The third call from the end: 100 percent has to be reported before the final status and
    // "completed".
    EXPECT_EQ(s.progress.Calls().at(s.progress.Calls().size() - 3), L"progress:100");
    EXPECT_TRUE(s.fake.drive().trayOpen) << "ejected at the end";
    EXPECT_EQ(s.fake.aspiFrees, 1);
  }
}

TEST(DirectWriteTest, TheTestWriteBitFollowsTheSimulateSetting) {
  WriteSetup s;
  // This has to come after the setup, whose constructor resets the settings.
  g_burnImageSettings.Simulate = true;
  EXPECT_TRUE(DirectWrite(s.Image(4096), 1, 0, &s.progress));
  EXPECT_EQ(s.fake.drive().page5[10] & 0x10, 0x10);
  EXPECT_TRUE(s.capture.log.Has(L"  [1,0,0] Test write = 1."));
}

TEST(DirectWriteTest, FailuresAreReportedAsFailures) {
  // The refused write lets two through and fails the third, so 3 writes also means that it is not
  // tried again. The full disc needs 491 sectors, the 489 of the image and 2 more, and like the 99
  // tracks it is found before anything is written.
  struct Case {
    const char* what;
    uint8_t lastTrack;
    std::vector<Fault> faults;
    int writes;
    const wchar_t* failure;  // logged after "  Error: " and shown as an error event
  } cases[] = {
      {"a disc with 99 tracks", 99, {}, 0, L"The disc holds 99 tracks; no further track fits."},
      {"a write the drive refuses", 0, {Fault{0x2A, 2, 1, 2, {3, 0x0C, 0x00}}}, 3,
       L"Writing the track failed (sense 0x03/0x0C/0x00: write error)."},
      {"a full disc", 0, {}, 0, L"The data (491 sectors) does not fit on the disc (400 sectors)."},
  };
  for (const Case& c : cases) {
    WriteSetup s;
    s.fake.drive().lastTrack = c.lastTrack;
    s.fake.faults = c.faults;
    // The case is picked by its text, so changing that text in the table alone would leave the
    // disc at its normal size.
    if (std::string(c.what) == "a full disc") s.fake.drive().capacityBlocks = 400;
    EXPECT_FALSE(DirectWrite(s.Image(1000000), 1, 0, &s.progress)) << c.what;
    EXPECT_EQ(s.Count(0x2A), c.writes) << c.what;
    EXPECT_TRUE(s.capture.log.Has(std::wstring(L"  Error: ") + c.failure)) << c.what;
    // The general failure is shown before the exact one, and "completed" still comes last, since a
    // dialog waiting for it has to end after a failure too.
    EXPECT_EQ(s.progress.CallsWithoutProgress(),
              (std::vector<std::wstring>{L"status:Operation failed.", L"notify2:Operation failed.",
                                         std::wstring(L"notify2:") + c.failure, L"completed"}))
        << c.what;
    if (c.writes) {
      // The track is closed after the failed write.
      std::vector<uint8_t> codes = s.fake.Opcodes();
      // Searching backwards finds the last write; the next search covers only the commands sent
      // after it, where the cache synchronization (0x35) must appear. One sent earlier would not
      // count.
      auto failed = std::find(codes.rbegin(), codes.rend(), 0x2A);
      EXPECT_NE(std::find(codes.rbegin(), failed, 0x35), failed) << c.what;
    }
  }
}

TEST(DirectWriteTest, ADriveThatNeverBecomesReady) {
  WriteSetup s;
  s.fake.faults.push_back(Fault{0x00, 0, -1, 2, {2, 0x3A, 0x00}});
  EXPECT_FALSE(DirectWrite(s.Image(100000), 1, 0, &s.progress));
  // Six TEST UNIT READY tries, then the disc is unlocked (0x1E) and the tray command (0x1B) sent;
  // no write is attempted.
  EXPECT_EQ(s.fake.Opcodes(), (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0x1E, 0x1B}));
  EXPECT_EQ(InstantWaits::slept(), 5000u);
  // Giving up on the drive is reported as a cancel, not as a failure, and without a single
  // progress call.
  EXPECT_EQ(s.progress.Calls(), (std::vector<std::wstring>{L"status:Operation canceled.",
                                                           L"notify1:Operation canceled.", L"completed"}));
}

TEST(DirectWriteTest, ACancelStopsTheWriteAndClosesTheTrack) {
  WriteSetup s;
  // Runs inside the third write, so the cancel arrives while a write is under way and not between
  // two.
  s.fake.onWrite = [&](int n) {
    if (n != 3) return;
    // The count is read before the cancel is set, so a change in it shows that the cancel state
    // was queried again.
    int seen = s.progress.cancelQueries;
    s.progress.canceled = true;
    // Until the supervisor has seen the cancel and set the abort request.
    for (int i = 0; i < 200 && s.progress.cancelQueries == seen; ++i) Sleep(25);
    // The query is counted before the abort request can be set, so the write is held a little
    // longer. Without this a fourth write could slip out.
    Sleep(200);
  };
  EXPECT_FALSE(DirectWrite(s.Image(1000000), 1, 0, &s.progress));
  EXPECT_EQ(s.Count(0x2A), 3);
  EXPECT_LT(s.fake.drive().blocksWritten, 489u);
  // The track closed (cache synchronized, unit tested), the cache synchronized
  // once more without fixating, the disc unlocked and ejected.
  std::vector<uint8_t> codes = s.fake.Opcodes();
  EXPECT_EQ(std::vector<uint8_t>(codes.end() - 5, codes.end()), (std::vector<uint8_t>{0x35, 0x00, 0x35, 0x1E, 0x1B}));
  // The user asked for this end, so neither a status nor a message is sent, only "completed".
  EXPECT_EQ(s.progress.CallsWithoutProgress(), (std::vector<std::wstring>{L"completed"}));
  // The third write still finishes: 3 writes of 31 sectors make 93.
  EXPECT_TRUE(s.capture.log.Has(L"  Warning: Writing aborted at sector 93 of 489."));
}

}  // namespace
