// The recorder tool's command lines, built from the settings and run with
// the tool's stand-in (cdrtools\cdrecord.exe beside this program), which
// writes down the arguments it got and the data track it read.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "drive/core2.h"
#include "drive_test.h"
#include "sinks.h"
#include "standin_common.h"
#include "support/qmtest.h"
#include "tool/core.h"
#include "writer_helpers.h"

namespace {

// The settings of one test, with their reset values put back after it.
class BurnTestSetup {
 public:
  explicit BurnTestSetup(const std::wstring& work) {
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring folder(self);
    // Keeps the last separator, so "C:\t\tests.exe" becomes "C:\t\" and the tool's folder name can
    // be appended directly.
    folder.resize(folder.find_last_of(L"\\/") + 1);
    // The reset has to come before SetCdrtoolsPath, since the tool's path is itself one of the
    // global settings and would be lost the other way round.
    g_globalSettings = CGlobalSettings{};
    SetCdrtoolsPath(folder + L"cdrtools\\");
    g_burnImageSettings = CBurnImageSettings{};
    g_burnAdvancedSettings = CBurnAdvancedSettings{};
    g_projectSettings = CProjectSettings{};
    argsPath = work + L"\\args.txt";
    dataPath = work + L"\\data.bin";
    SetEnvironmentVariableW(L"QM_CDRECORD_ARGS", argsPath.c_str());
    SetEnvironmentVariableW(L"QM_CDRECORD_DATA", dataPath.c_str());
  }
  // Passing a null value removes an environment variable. Only the two set by the constructor are
  // removed here; a test that sets further QM_CDRECORD variables has to clear them itself.
  ~BurnTestSetup() {
    g_globalSettings = CGlobalSettings{};
    g_burnImageSettings = CBurnImageSettings{};
    g_burnAdvancedSettings = CBurnAdvancedSettings{};
    g_projectSettings = CProjectSettings{};
    SetEnvironmentVariableW(L"QM_CDRECORD_ARGS", nullptr);
    SetEnvironmentVariableW(L"QM_CDRECORD_DATA", nullptr);
  }
  // The arguments of the stand-in's last run.
  std::vector<std::string> Arguments() const {
    // The file gathers one entry for each run, so the last entry belongs to the burn just made.
    // With no run recorded the result is an empty list.
    std::vector<std::vector<std::string>> runs = standin::ReadRuns(argsPath);
    return runs.empty() ? std::vector<std::string>() : runs.back();
  }
  std::wstring argsPath, dataPath;
};

// Bus, target and LUN become the "dev=1,0,0" that the tests expect on the command line; the three
// names appear in the log's device line.
DeviceIdentity Recorder() {
  DeviceIdentity d;
  wcscpy(d.Vendor, L"VENDOR");
  wcscpy(d.Identification, L"DVD-RW X1");
  wcscpy(d.Revision, L"1.00");
  d.Bus = 1;
  d.Target = 0;
  d.Lun = 0;
  return d;
}

// Compares the whole option string, so the order and the spaces count as well as the options
// themselves. BurnOptions only builds text, and no tool is started here.
TEST(CoreCommandTest, BurnOptionsFollowTheSettingsInOrder) {
  qmtest::TempDir temp;
  BurnTestSetup setup(temp.path());
  DeviceCapabilities burnFree, plain, all;
  burnFree.General = DeviceCapabilities::kBurnFree;
  all.General = 0x300;
  const std::string words = "AUDIOMASTER FORCESPEED VARIREC SWABAUDIO";
  // The track size is passed on in sectors of 2048 bytes: 1073741824 / 2048 = 524288, hence
  // "tsize=524288s". It is expected with session at once and left out with track at once.
  uint64_t gigabyte = 1073741824;
  struct Case {
    const char* what;
    void (*configure)();
    DeviceCapabilities caps;
    std::string driverOptions;
    const uint64_t* tsize;
    std::wstring expected;
  } cases[] = {
      {"defaults without eject", [] { g_burnImageSettings.Eject = false; }, burnFree, "", nullptr,
       L" gracetime=5 -sao driveropts=burnfree -pad speed=0"},
      {"no burn-free support, no words", [] {}, plain, "", nullptr, L" gracetime=5 -eject -sao -pad speed=0"},
      {"every option",
       [] {
         // Each setting leaves its trace in the expected line: a FIFO of 8 gives "fs=8m", write
         // method 2 gives "-tao pregap=0", switching burn-free off gives "noburnfree", and a write
         // speed of -1 leaves the speed option out altogether.
         g_globalSettings.FIFO = 8;
         g_burnImageSettings.Simulate = true;
         g_burnImageSettings.WriteMethod = 2;
         g_burnImageSettings.Fixate = false;
         g_burnImageSettings.BUP = false;
         g_burnImageSettings.WriteSpeed = -1;
         g_burnAdvancedSettings = {true, true, true, true, true, false, true, 2};
       },
       all, words, nullptr,
       L" gracetime=5 fs=8m -eject -dummy -tao pregap=0 driveropts=noburnfree,audiomaster,noforcespeed,varirec=2"
       L" -pad -nofix -overburn -swab -ignsize -immed"},
      {"simulation without test-write support", [] { g_burnImageSettings.Simulate = true; }, burnFree, "", nullptr,
       L" gracetime=5 -eject -sao driveropts=burnfree -pad speed=0"},
      {"track size in session at once", [] {}, plain, "", &gigabyte,
       L" gracetime=5 -eject -sao tsize=524288s -pad speed=0"},
      {"no track size in track at once", [] { g_burnImageSettings.WriteMethod = 1; }, plain, "", &gigabyte,
       L" gracetime=5 -eject -tao -pad speed=0"},
  };
  for (const Case& c : cases) {
    // Resets the settings before each case, so that what one case configures does not leak into
    // the next.
    BurnTestSetup fresh(temp.path());
    c.configure();
    EXPECT_EQ(CCore::BurnOptions(c.caps, c.driverOptions, c.tsize), c.expected) << c.what;
  }
}

TEST(CoreCommandTest, EjectAndTrackBurnsReachTheToolArgumentForArgument) {
  qmtest::TempDir temp;
  BurnTestSetup setup(temp.path());
  burntest::RecordingLog log;
  CCore core(&log);
  // The arguments are read straight after the call, which relies on EjectDisc returning only once
  // the tool has ended.
  ASSERT_TRUE(core.EjectDisc(Recorder(), true));
  EXPECT_EQ(setup.Arguments(), (std::vector<std::string>{"-eject", "dev=1,0,0"}));
  EXPECT_TRUE(log.Has(L"CCore::EjectDisc\r\n  [1,0,0] VENDOR DVD-RW X1 1.00\r\n"));
  EXPECT_TRUE(log.Has(L"   > Cdrecord-Standin 1.0\r\n"));
  EXPECT_TRUE(log.Has(L"CCore::ProcessEnded"));

  // File names that a shell would act on stay plain arguments.
  std::wstring risky = temp.path() + L"\\a&b %PATH% ^x !y! (z) 'q'.wav";
  // Sizes are reported in whole megabytes, rounded down: 3 * 1048576 + 5 bytes count as 3, and the
  // one-byte file below counts as 0.
  ASSERT_TRUE(qmtest::WriteFileBytes(risky, std::string(3 * 1048576 + 5, 'a')));
  std::wstring cue = temp.path() + L"\\image.cue", upperCue = temp.path() + L"\\other.CUE";
  ASSERT_TRUE(qmtest::WriteFileBytes(cue, std::string(2 * 1048576, 'c')));
  ASSERT_TRUE(qmtest::WriteFileBytes(upperCue, std::string("C")));
  // Track paths reach the tool in Cygwin form, and this builds the expected text with the same
  // conversion. The CD-Text file is the exception: its path is expected unconverted.
  auto cyg = [](const std::wstring& path) { return qmtest::Narrow(MakeCygwinPath(path)); };
  struct Case {
    std::wstring data;
    std::vector<std::wstring> audio;
    std::wstring cdText;
    int dataMode;
    std::vector<std::string> tail;  // the arguments after the burn options
    std::vector<int64_t> megabytes;
  } cases[] = {
      {cue, {}, L"", 0, {"-data", "cuefile=" + cyg(cue)}, {2}},
      {upperCue, {}, L"", 1, {"-multi", cyg(upperCue)}, {0}},
      {L"", {risky}, temp.path() + L"\\cd text.bin", 0, {"-audio", cyg(risky), "textfile=" +
                                                           qmtest::Narrow(temp.path() + L"\\cd text.bin")}, {3}},
  };
  // One CCore serves all the cases, so the list of track sizes must start afresh with each burn.
  // If it were carried over, the second case would report {2, 0} instead of {0}.
  for (const Case& c : cases) {
    // The capabilities are empty, so no driveropts may appear among the arguments, and the
    // progress pointer is null, which a burn has to accept.
    int result = core.BurnTracks(Recorder(), DeviceCapabilities{}, "", nullptr, c.data, c.audio, c.cdText,
                                 c.dataMode, CCore::kBurnContinues);
    EXPECT_EQ(result, 1);
    std::vector<std::string> args = setup.Arguments();
    std::vector<std::string> expected = {"-v", "dev=1,0,0", "gracetime=5", "-eject", "-sao", "-pad", "speed=0"};
    expected.insert(expected.end(), c.tail.begin(), c.tail.end());
    EXPECT_EQ(args, expected);
    EXPECT_EQ(core.TrackMegabytes(), c.megabytes);
  }
}

TEST(CoreCommandTest, ACompilationStreamsTheImageIntoTheTool) {
  // The image is written once here for comparison and once more by the burn. With a moving clock
  // the time stamps in the two could differ.
  burntest::FixedClock clock;
  qmtest::TempDir temp;
  BurnTestSetup setup(temp.path());
  std::wstring a = temp.path() + L"\\one.txt", b = temp.path() + L"\\two.bin";
  ASSERT_TRUE(qmtest::WriteFileBytes(a, std::string("one")));
  ASSERT_TRUE(qmtest::WriteFileBytes(b, std::string(300000, 'b')));
  wlfilesystem::FileSet set;
  set.insert(burntest::Entry(L"/one.txt", a, 3));
  set.insert(burntest::Entry(L"/two.bin", b, 300000));
  burntest::RecordingProgress writerProgress;
  burntest::MemoryStream expected;
  // Writing the image to memory first yields both the bytes the tool should receive and the size
  // that has to be passed to the burn in advance.
  ASSERT_EQ(g_core2.CreateImage(&expected, set, &writerProgress, nullptr), 1);

  CCore core;
  int result = core.BurnCompilation(Recorder(), DeviceCapabilities{}, "", nullptr, &writerProgress, set, {}, L"", 0,
                                    expected.bytes.size(), CCore::kBurnLast);
  EXPECT_EQ(result, 1);
  std::vector<std::string> args = setup.Arguments();
  // The closing "-" makes the tool read the data track from its standard input. The track size has
  // to be on the command line because a pipe has no length to ask for.
  EXPECT_EQ(args, (std::vector<std::string>{"-v", "dev=1,0,0", "gracetime=5", "-eject", "-sao",
                                            "tsize=" + std::to_string(expected.bytes.size() / 2048) + "s", "-pad",
                                            "speed=0", "-data", "-"}));
  EXPECT_EQ(qmtest::ReadFileBytes(setup.dataPath), std::vector<unsigned char>(expected.bytes.begin(), expected.bytes.end()));
}

// The image writer's progress: its first call holds the writer until the
// burn's run is over and then, for a while, until the burn has returned.
class HeldWriterProgress : public wlcore::Progress {
 public:
  // Both pointers are borrowed and are used from the writer's thread, so what they point to must
  // outlive that thread.
  HeldWriterProgress(burntest::CallProgress* run, const std::atomic<bool>* returned) : run_(run), returned_(returned) {}
  ~HeldWriterProgress() override {
    if (writer_) CloseHandle(writer_);
  }
  // Every callback goes through Hold, so the writer is caught at its first report, whichever kind
  // that is.
  void SetProgress(uint8_t) override { Hold(); }
  void SetMarquee(bool) override { Hold(); }
  void SetStatus(const wchar_t*, ...) override { Hold(); }
  void Notify(int, const wchar_t*, ...) override { Hold(); }
  bool IsCanceled() override {
    Hold();
    return false;
  }
  // Waits until the writer thread, once held, has ended.
  void WaitForWriter() {
    // Gives up after 30 seconds, so that a stuck writer cannot hang the test program. Without a
    // thread handle it returns at once.
    if (writer_) WaitForSingleObject(writer_, 30000);
  }

  std::atomic<bool> held{false}, resumedAfterReturn{false};

 private:
  // Runs on the writer's thread. It waits up to 10 seconds for the burn to report "completed",
  // then up to 300 ms for the burn to return. If the burn waits for its writer, the second wait
  // runs out and the flag stays false; if it returns early, the flag becomes true.
  void Hold() {
    // The exchange lets just the first call through; later calls find the flag set and go on
    // without delay.
    if (held.exchange(true)) return;
    HANDLE self = GetCurrentProcess();
    // GetCurrentThread gives a pudo handle that means the calling thread wherever it is used.
    // Duplicating it makes a real handle that the test's thread can wait on; SYNCHRONIZE is the
    // only right a wait needs.
    DuplicateHandle(self, GetCurrentThread(), self, &writer_, SYNCHRONIZE, FALSE, 0);
    for (int i = 0; i < 1000 && !run_->Has(L"completed"); ++i) Sleep(10);
    for (int i = 0; i < 30 && !*returned_; ++i) Sleep(10);
    resumedAfterReturn = returned_->load();
  }

  burntest::CallProgress* run_;
  const std::atomic<bool>* returned_;
  HANDLE writer_ = nullptr;
};

// The writer streams the image through the burn's pipe and reports to the
// burn's progress: it has ended when the burn returns, also when the tool
// ends without reading the image.
TEST(CoreCommandTest, TheImageWriterHasEndedWhenTheBurnReturns) {
  qmtest::TempDir temp;
  BurnTestSetup setup(temp.path());
  SetEnvironmentVariableW(L"QM_CDRECORD_DATA", nullptr);  // the stand-in reads no input
  std::wstring big = temp.path() + L"\\big.bin";
  ASSERT_TRUE(qmtest::WriteFileBytes(big, std::string(3 * 1048576, 'b')));
  wlfilesystem::FileSet set;
  set.insert(burntest::Entry(L"/big.bin", big, 3 * 1048576));
  burntest::CallProgress progress;
  std::atomic<bool> returned{false};
  HeldWriterProgress writerProgress(&progress, &returned);
  CCore core;
  int result = core.BurnCompilation(Recorder(), DeviceCapabilities{}, "", &progress, &writerProgress, set, {}, L"", 0,
                                    4 * 1048576, CCore::kBurnLast);
  // Set directly after the call and before any check, since the held writer watches this flag for
  // only 300 ms.
  returned = true;
  EXPECT_EQ(result, 1);
  EXPECT_TRUE(progress.Has(L"completed"));
  // Allows up to 10 seconds for a writer that had not yet made its first report when the burn
  // returned. A writer that never reports would leave nothing tested, hence the assertion that
  // follows.
  for (int i = 0; i < 1000 && !writerProgress.held; ++i) Sleep(10);
  ASSERT_TRUE(writerProgress.held);
  // The result flag is written at the end of Hold, so it is read only after the writer has ended.
  // The wait also keeps the writer from using the progress objects after they are destroyed.
  writerProgress.WaitForWriter();
  EXPECT_FALSE(writerProgress.resumedAfterReturn) << "the writer ran on after the burn";
}

TEST(CoreCommandTest, CommandLinesOverTheLimitAreRefusedBeforeAnythingRuns) {
  qmtest::TempDir temp;
  BurnTestSetup setup(temp.path());
  // Static, because ReportTooLong is a plain function pointer: only a lambda that captures nothing
  // converts to it, and such a lambda cannot reach an ordinary local variable.
  static int reported = 0;
  reported = 0;
  auto original = CCore::ReportTooLong;
  CCore::ReportTooLong = [](int limit) { reported = limit; };
  CCore core;
  // Each path has 3 + 100 + 4 = 107 characters, so 400 of them make at least 42,800, well over the
  // limit of 32768.
  std::vector<std::wstring> audio(400, L"C:\\" + std::wstring(100, L'a') + L".wav");
  EXPECT_EQ(core.BurnTracks(Recorder(), DeviceCapabilities{}, "", nullptr, L"", audio, L"", 0, CCore::kBurnContinues),
            0);
  EXPECT_EQ(reported, 32768);
  EXPECT_FALSE(qmtest::FileExists(setup.argsPath));
  // A streamed burn's line has the shell's shorter limit: 9,000 characters
  // are refused before its image writer starts.
  reported = 0;
  wlfilesystem::FileSet set;
  burntest::RecordingProgress writerProgress;
  // 80 paths of 107 characters come to 8,560 before options and separators. That is over the
  // shell's 8192 but far below 32768, so only the shorter limit can refuse this line.
  audio.resize(80);
  EXPECT_EQ(core.BurnCompilation(Recorder(), DeviceCapabilities{}, "", nullptr, &writerProgress, set, audio, L"", 0,
                                 2048, CCore::kBurnLast),
            0);
  EXPECT_EQ(reported, 8192);
  EXPECT_FALSE(qmtest::FileExists(setup.argsPath));
  // The checks since the replacement are all EXPECT, which carry on after a failure. An ASSERT
  // there would return early and leave the test's handler in place for later tests.
  CCore::ReportTooLong = original;
}

// Where the system takes no line longer than 259 characters, a longer one
// runs through a batch file that hands every argument on as it stands and
// is gone afterwards; a line naming characters the code page lacks, or too
// long even for a batch file, starts nothing.
TEST(CoreCommandTest, OnOldSystemsALongLineRunsThroughABatchFile) {
  qmtest::TempDir temp;
  BurnTestSetup setup(temp.path());
  // Makes CCore believe it runs on Windows 5.0 and restores the version and the report handler on
  // leaving. A destructor does this because the ASSERT checks below may return early.
  struct OldSystem {
    OldSystem() : major(CCore::windowsMajor), minor(CCore::windowsMinor), report(CCore::ReportTooLong) {
      CCore::windowsMajor = 5;
      CCore::windowsMinor = 0;
    }
    ~OldSystem() {
      CCore::windowsMajor = major;
      CCore::windowsMinor = minor;
      CCore::ReportTooLong = report;
    }
    uint32_t major, minor;
    void (*report)(int);
  } old;
  static int reported = 0;
  reported = 0;
  CCore::ReportTooLong = [](int limit) { reported = limit; };
  // The system's temporary folder of this test alone, where the batch
  // file is made.
  const std::wstring systemTemp = temp.path() + L"\\tmp";
  ASSERT_TRUE(CreateDirectoryW(systemTemp.c_str(), nullptr));
  // Stays empty when TMP is not set, which the last line of the test uses to remove the variable
  // again instead of setting it to an empty text.
  wchar_t previousTmp[MAX_PATH + 1] = {};
  GetEnvironmentVariableW(L"TMP", previousTmp, MAX_PATH + 1);
  SetEnvironmentVariableW(L"TMP", systemTemp.c_str());

  // The name holds characters that a batch file would expand or act on. It adds 130 characters to
  // the folder's path, so passing it twice gives at least 260, just over the 259 that a direct
  // start allows.
  std::wstring risky = temp.path() + L"\\" + std::wstring(100, L'n') + L" a&b %PATH% %% ^x !y! (z).wav";
  ASSERT_TRUE(qmtest::WriteFileBytes(risky, std::string("RIFF")));
  auto cyg = [](const std::wstring& path) { return qmtest::Narrow(MakeCygwinPath(path)); };
  burntest::RecordingLog log;
  CCore core(&log);
  EXPECT_EQ(core.BurnTracks(Recorder(), DeviceCapabilities{}, "", nullptr, L"", {risky, risky}, L"", 0,
                            CCore::kBurnContinues),
            1);
  // Comparing the complete list shows that the detour through the batch file neither splits,
  // expands nor drops an argument.
  EXPECT_EQ(setup.Arguments(), (std::vector<std::string>{"-v", "dev=1,0,0", "gracetime=5", "-eject", "-sao", "-pad",
                                                         "speed=0", "-audio", cyg(risky), cyg(risky)}));
  EXPECT_TRUE(log.Has(L"characters long. Trying to execute through shell.\r\n"));
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((systemTemp + L"\\*.bat").c_str(), &found);
  EXPECT_EQ(search, INVALID_HANDLE_VALUE) << "a batch file was left behind";
  if (search != INVALID_HANDLE_VALUE) FindClose(search);
  // The number of runs so far. The two refused burns below must leave it unchanged.
  const size_t runs = standin::ReadRuns(setup.argsPath).size();

  // The 260 letters alone force the batch file. U+4E2D is a Chinese character that Western code
  // pages lack, so the line cannot be written to the file without loss.
  const std::wstring foreign = temp.path() + L"\\" + std::wstring(260, L'n') + L"\u4E2D.wav";
  EXPECT_EQ(core.BurnTracks(Recorder(), DeviceCapabilities{}, "", nullptr, L"", {foreign}, L"", 0,
                            CCore::kBurnContinues),
            0);
  EXPECT_TRUE(log.Has(L"  Error: The command line holds characters that the system's code page lacks.\r\n"));
  EXPECT_EQ(standin::ReadRuns(setup.argsPath).size(), runs);

  // Fourteen names add 14 * 130 = 1,820 characters. With the folder's path repeated in each of
  // them and the options, the line passes the 2048 that a batch file allows.
  EXPECT_EQ(core.BurnTracks(Recorder(), DeviceCapabilities{}, "", nullptr, L"", std::vector<std::wstring>(14, risky),
                            L"", 0, CCore::kBurnContinues),
            0);
  EXPECT_EQ(reported, 2048);
  EXPECT_EQ(standin::ReadRuns(setup.argsPath).size(), runs);
  SetEnvironmentVariableW(L"TMP", previousTmp[0] ? previousTmp : nullptr);
}

}  // namespace

namespace {

using burntest::CallProgress;

// Recorded transcripts of the tool, run through the pipe, against what the
// progress window is told and the run's result.
TEST(CoreOutputTest, TranscriptsBecomeStatusEventsProgressAndResult) {
  qmtest::TempDir temp;
  BurnTestSetup setup(temp.path());
  std::wstring image = temp.path() + L"\\data.iso";
  ASSERT_TRUE(qmtest::WriteFileBytes(image, std::string(2 * 1048576, 'i')));
  // The tool puts its own path, in Cygwin form, before its messages, so the prefix depends on
  // where this program's folder lies and is built at run time.
  const std::wstring message = MakeCygwinPath(g_globalSettings.CdrtoolsPath) + L"cdrecord: ";
  // The tool counts down by backing over the old number without ending the line. The parser
  // therefore has to report each second before a line break arrives.
  const std::wstring countdown = L"\\b\\b\\b\\b\\b\\b\\b\\b\\b\\b\\b\\b\\b";
  const std::wstring start = L"Starting to write CD/DVD at speed 16 in real SAO mode for single session.\\r";
  const std::wstring wait = L"status:Last chance to abort, operation will start in ";
  // The result is 1 for success and 2 for a run that started but failed. After a success,
  // kBurnLast ends with "completed", while kBurnContinues sets the progress back to 0 for the next
  // run. A failure ends with "completed" in either mode.
  struct Case {
    const char* what;
    int mode;
    std::wstring transcript;
    int result;
    std::vector<std::wstring> calls;
  } cases[] = {
      {"a burn", CCore::kBurnLast,
       L"Cdrecord-ProDVD-Clone 2.01\\n" + start + L"Last chance to quit, starting real write in    2 seconds." +
           countdown + L"   1 seconds." + countdown + L"   0 seconds.\\n" +
           L"Waiting for reader process to fill input buffer ... input buffer ready.\\n" +
           L"Starting new track at sector: 0\\nTrack 01:    0 of    2 MB written." +
           L"\\rTrack 01:    1 of    2 MB written (fifo 100%) [buf  99%]  16.0x" +
           L"\\rTrack 01:    2 of    2 MB written (fifo 100%) [buf  98%]  16.0x\\n" +
           L"Track 01: Total bytes read/written: 2097152/2097152 (1024 sectors).\\n" +
           L"Writing  time:   12.345s\\nFixating...\\nFixating time:   20.000s\\n",
       1,
       {wait + L"2 seconds.", wait + L"1 seconds.", wait + L"0 seconds.",
        L"notify0:Started to write disc in real write mode.", L"status:Writing data.", L"effects",
        L"cancelwarning:1", L"status:Waiting for reader process to fill input buffer.",
        L"notify0:Started to write track 1.", L"status:Writing track 1 of 1 at 16.0x speed.", L"progress:50",
        L"buffer:99", L"status:Writing track 1 of 1 at 16.0x speed.", L"progress:100", L"buffer:98",
        L"notify0:The data was successfully written to the disc.", L"status:Fixating.",
        L"notify0:The disc was successfully fixated.", L"progress:100", L"status:Operation completed.",
        L"completed"}},
      {"a recorder that cannot start, then goes on", CCore::kBurnContinues,
       message + L"Cannot init drive.\\nWriting  time:   1.000s\\n" + L"cdrecord: Cannot load media.\\n", 2,
       {L"notify2:Failed to initialize the recorder.", L"status:Operation failed.", L"completed"}},
      {"a simulation that goes on to the next run", CCore::kBurnContinues,
       start + L"Last chance to quit, starting dummy write in    1 seconds." + countdown + L"   0 seconds.\\n" +
           message + L"Inappropriate audio coding in 'a%s%n.wav'.\\n" + L"Re-load drive.\\n",
       1,
       {wait + L"1 seconds.", wait + L"0 seconds.", L"notify0:Started to write disc in simulation mode.",
        L"status:Writing data.", L"effects", L"cancelwarning:1",
        L"notify2:Inappropriate audio coding in file: 'a%s%n.wav'.",
        L"notify1:The drive could not automatically be reloaded.",
        L"status:Please reload the drive and press the 'Reload' button.", L"reload", L"progress:0"}},
  };
  for (const Case& c : cases) {
    // Has to be set before the burn, because the tool gets its copy of the environment when it
    // starts.
    SetEnvironmentVariableW(L"QM_CDRECORD_SAY", c.transcript.c_str());
    CallProgress progress;
    CCore core;
    int result = core.BurnTracks(Recorder(), DeviceCapabilities{}, "", &progress, image, {}, L"", 0, c.mode);
    EXPECT_EQ(result, c.result) << c.what;
    EXPECT_EQ(progress.Calls(), c.calls) << c.what;
  }
  SetEnvironmentVariableW(L"QM_CDRECORD_SAY", nullptr);
}

// A tool that fails with an error code the parser has no message for: the
// run is a failure all the same, at the last copy too.
TEST(CoreOutputTest, AToolEndingWithAnErrorCodeFailsTheRun) {
  qmtest::TempDir temp;
  BurnTestSetup setup(temp.path());
  std::wstring image = temp.path() + L"\\data.iso";
  ASSERT_TRUE(qmtest::WriteFileBytes(image, std::string(2048, 'i')));
  SetEnvironmentVariableW(L"QM_CDRECORD_SAY", L"cdrecord: Something the parser does not know.\\n");
  // Code 0 is the control: the same unknown message with a normal ending is a success, so the
  // failure for 255 comes from the exit code alone.
  for (int code : {0, 255}) {
    SetEnvironmentVariableW(L"QM_CDRECORD_EXIT", std::to_wstring(code).c_str());
    CallProgress progress;
    CCore core;
    int result = core.BurnTracks(Recorder(), DeviceCapabilities{}, "", &progress, image, {}, L"", 0, CCore::kBurnLast);
    EXPECT_EQ(result, code == 0 ? 1 : 2) << code;
    const std::vector<std::wstring> completed{L"progress:100", L"status:Operation completed.", L"completed"};
    const std::vector<std::wstring> failed{L"notify2:The recorder tool ended with error code 255.",
                                           L"status:Operation failed.", L"completed"};
    EXPECT_EQ(progress.Calls(), code == 0 ? completed : failed) << code;
  }
  SetEnvironmentVariableW(L"QM_CDRECORD_SAY", nullptr);
  SetEnvironmentVariableW(L"QM_CDRECORD_EXIT", nullptr);
}

// The user cancels while the tool writes (the dialog notes the cancel, then
// kills the tool): the run ends without claiming the operation completed or
// the total at 100 %, and is not a success.
TEST(CoreOutputTest, ACanceledRunIsNotCompleted) {
  qmtest::TempDir temp;
  BurnTestSetup setup(temp.path());
  std::wstring image = temp.path() + L"\\data.iso";
  ASSERT_TRUE(qmtest::WriteFileBytes(image, std::string(2 * 1048576, 'i')));
  // The text ends without a line break and the tool then stalls, so the run is still in the middle
  // of track 1 when it is canceled.
  SetEnvironmentVariableW(L"QM_CDRECORD_SAY", L"Starting new track at sector: 0\\nTrack 01:    0 of    2 MB written.");
  SetEnvironmentVariableW(L"QM_CDRECORD_STALL", L"1");
  CallProgress progress;
  CCore core;
  int result = -1;
  // BurnTracks returns only when the tool has ended, and this tool does not end by itself. The
  // burn therefore needs its own thread while this one plays the user.
  std::thread burn([&] {
    result = core.BurnTracks(Recorder(), DeviceCapabilities{}, "", &progress, image, {}, L"", 0, CCore::kBurnLast);
  });
  for (int i = 0; i < 400 && !core.IsRunning(); ++i) Sleep(25);
  // Waits up to 10 seconds for the first report, so that the cancel arrives after writing has
  // begun and the list of calls is predictable.
  for (int i = 0; i < 400 && progress.Calls().empty(); ++i) Sleep(25);
  // The flag must be set before the kill. In the other order the run could end before the cancel
  // is noted and be reported as an ordinary ending.
  progress.canceled = true;
  EXPECT_TRUE(CConsolePipe::Kill());
  // Until the thread has ended, it may still write the result and use the progress object, so
  // neither is examined before this.
  burn.join();
  SetEnvironmentVariableW(L"QM_CDRECORD_SAY", nullptr);
  SetEnvironmentVariableW(L"QM_CDRECORD_STALL", nullptr);
  EXPECT_EQ(result, 2);  // started, not a success
  // "completed" still arrives, since the window must learn that the run is over, but there is no
  // final status and no "progress:100".
  EXPECT_EQ(progress.Calls(), (std::vector<std::wstring>{L"notify0:Started to write track 1.", L"completed"}));
}

}  // namespace
