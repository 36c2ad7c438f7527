// The burning actions, driven as the disc view would: data projects written
// to the fake recorder, erasing first, audio and mixed projects through the
// recorder tool's stand-in, copies, image files; and the temporary files
// each leaves behind (none).
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>

#include "actions/action_manager.h"
#include "burn_doubles.h"
#include "drive/core2.h"
#include "drive_test.h"
#include "standin_common.h"
#include "storage/safe_replace.h"
#include "support/qmtest.h"
#include "tool/core.h"
#include "writer_helpers.h"

using namespace burntest;

namespace {

std::wstring ProgramFolder() {
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring folder(self);
  return folder.substr(0, folder.find_last_of(L"\\/") + 1);
}

// Everything an action reads, set for one test and put back after it.
struct ActionSetup {
  ActionSetup() {
    // The system's temporary folder of this test alone: what a burn leaves
    // there shows.
    wchar_t previous[MAX_PATH + 1] = {};
    GetEnvironmentVariableW(L"TMP", previous, MAX_PATH + 1);
    previousTmp = previous;
    CreateDirectoryW(systemTemp.c_str(), nullptr);
    SetEnvironmentVariableW(L"TMP", systemTemp.c_str());
    g_globalSettings = CGlobalSettings{};
    SetCdrtoolsPath(ProgramFolder() + L"cdrtools\\");
    g_globalSettings.TempPath = temp.File(L"work");
    CreateDirectoryW(g_globalSettings.TempPath.c_str(), nullptr);
    g_burnImageSettings = CBurnImageSettings{};
    g_burnAdvancedSettings = CBurnAdvancedSettings{};
    g_eraseSettings = CEraseSettings{};
    g_projectSettings = CProjectSettings{};
    g_projectSettings.Label = L"ACTIONS";
    g_actionManager.hostAdapter = g_actionManager.target = -1;
    fake.drive().imagePath = temp.File(L"disc0.bin");
    AddDevice(0);
    SetProgressDialog(&dialog);
    SetBurnProject(&project);
    project.dataFolder = temp.File(L"data");
    CreateDirectoryW(project.dataFolder.c_str(), nullptr);
    qmtest::WriteFileBytes(project.dataFolder + L"\\readme.txt", "read me\n");
    std::string big(1300000, '\0');
    for (size_t i = 0; i < big.size(); ++i) big[i] = char(i * 13 + i / 4096);
    qmtest::WriteFileBytes(project.dataFolder + L"\\big.bin", big);
    argsPath = temp.File(L"args.txt");
    SetEnvironmentVariableW(L"QM_CDRECORD_ARGS", argsPath.c_str());
    SetEnvironmentVariableW(L"QM_CDRECORD_DATA", temp.File(L"piped.iso").c_str());
    qmtest::SetMessageBoxAnswer(IDCANCEL);
  }
  ~ActionSetup() {
    SetEnvironmentVariableW(L"TMP", previousTmp.empty() ? nullptr : previousTmp.c_str());
    SetProgressDialog(nullptr);
    SetBurnProject(nullptr);
    g_deviceManager.SetDevices({});
    g_globalSettings = CGlobalSettings{};
    g_burnImageSettings = CBurnImageSettings{};
    g_eraseSettings = CEraseSettings{};
    g_projectSettings = CProjectSettings{};
    g_actionManager.hostAdapter = g_actionManager.target = -1;
    for (const wchar_t* name : {L"QM_CDRECORD_ARGS", L"QM_CDRECORD_DATA", L"QM_CDRECORD_SAY"})
      SetEnvironmentVariableW(name, nullptr);
    qmtest::SetMessageBoxAnswer(IDCANCEL);
  }
  // A device list entry for fake drive `i`.
  void AddDevice(int i) {
    if (size_t(i) >= fake.drives.size()) fake.drives.resize(size_t(i) + 1);
    FakeDrive& d = fake.drive(i);
    d.letter = wchar_t(L'E' + i);
    d.targetId = uint8_t(i);
    d.imagePath = temp.File(L"disc" + std::to_wstring(i) + L".bin");
    devices.push_back({});
    DeviceIdentity& id = devices.back().identity;
    wcscpy(id.Vendor, L"QMFAKE");
    wcscpy(id.Identification, (L"DVD-RW FAKE" + std::to_wstring(i)).c_str());
    wcscpy(id.Revision, L"1.00");
    id.Letter = d.letter;
    id.Bus = d.port;
    id.Target = d.targetId;
    id.Lun = 0;
    g_deviceManager.SetDevices(devices);
  }
  // Runs an action and waits for its workers, and for the recorder tool run
  // a worker may have started without waiting for it (the eject at the end
  // of a burn): it would write down its arguments after the test had read
  // them.
  template <typename F>
  void Run(F action) {
    action();
    for (int i = 0; i < 2400 && CActionManager::RunningWorkers() > 0; ++i) Sleep(25);
    ASSERT_EQ(CActionManager::RunningWorkers(), 0);
    for (int i = 0; i < 2400 && g_core.IsRunning(); ++i) Sleep(25);
    ASSERT_FALSE(g_core.IsRunning());
  }
  // The image the project's data gives, made directly.
  std::vector<unsigned char> ExpectedImage() {
    wlfilesystem::FileSet set;
    project.BuildFileSet(&set, project.type == BurnProject::kMixed, project.type == BurnProject::kMixed ? 5 : 0);
    std::wstring path = temp.File(L"expected.iso");
    RecordingProgress progress;
    EXPECT_EQ(g_core2.CreateImageFile(path, set, &progress, nullptr), 1);
    return qmtest::ReadFileBytes(path);
  }
  // The recorder tool's runs, each its arguments.
  std::vector<std::vector<std::string>> ToolRuns() { return standin::ReadRuns(argsPath); }
  bool Has(const std::wstring& call) { return dialog.Has(call); }

  qmtest::TempDir temp;
  std::wstring systemTemp = temp.File(L"system temp"), previousTmp;
  FixedClock clock;
  InstantWaits waits;
  EngineLogCapture capture;
  FakeRecorder fake;
  CallProgress dialog;
  TestProject project;
  std::vector<CDeviceManager::Device> devices;
  std::wstring argsPath;
};

// Whether `calls` holds `wanted` in this order (other calls between).
bool InOrder(const std::vector<std::wstring>& calls, const std::vector<std::wstring>& wanted) {
  size_t next = 0;
  for (const std::wstring& c : calls)
    if (next < wanted.size() && c == wanted[next]) ++next;
  return next == wanted.size();
}

bool StartsWith(const std::vector<unsigned char>& bytes, const std::vector<unsigned char>& prefix) {
  return bytes.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

TEST(ActionsTest, ADataProjectIsImagedThenWrittenToTheChosenRecorder) {
  ActionSetup s;
  s.AddDevice(1);
  g_actionManager.hostAdapter = 1;
  g_actionManager.target = 1;  // the disc view's choice: the second recorder
  s.Run([&] { EXPECT_EQ(g_actionManager.BurnCompilation(nullptr, false), 1); });
  std::vector<unsigned char> expected = s.ExpectedImage();
  ASSERT_GT(expected.size(), 600000u);
  EXPECT_TRUE(StartsWith(qmtest::ReadFileBytes(s.fake.drive(1).imagePath), expected));
  EXPECT_FALSE(qmtest::FileExists(s.fake.drive(0).imagePath));
  EXPECT_TRUE(qmtest::FolderNames(s.systemTemp).empty()) << "the image file is deleted";
  std::vector<std::wstring> calls = s.dialog.CallsWithoutProgress();
  EXPECT_TRUE(InOrder(calls, {
                       L"appmode:0", L"create", L"show", L"reset", L"attach", L"owner",
                       L"title:Creating Image", L"device:Virtual Disc Image Recorder",
                       L"status:Writing disc image.", L"notify0:Started to write disc image.",
                       L"notify0:The disc image was successfully created.", L"device:QMFAKE DVD-RW FAKE1 1.00",
                       L"title:Burning Compilation", L"status:Operation completed.", L"completed"}));
  EXPECT_EQ(calls.back(), L"completed");
  EXPECT_TRUE(s.Has(L"status:Operation completed."));
  // The burn ejects through the recorder tool at the end (without waiting for
  // it); the setting is back afterwards.
  EXPECT_EQ(s.ToolRuns(), (std::vector<std::vector<std::string>>{{"-eject", "dev=1,1,0"}}));
  EXPECT_TRUE(g_burnImageSettings.Eject);
}

TEST(ActionsTest, AFailedDirectWriteIsNeitherEjectedNorVerified) {
  ActionSetup s;
  g_burnImageSettings.Verify = true;
  s.fake.faults.push_back(Fault{0x2A, 1, -1, 2, {3, 0x0C, 0}});
  s.Run([&] { g_actionManager.BurnCompilation(nullptr, false); });
  EXPECT_TRUE(s.Has(L"notify2:Operation failed."));
  EXPECT_FALSE(s.Has(L"status:Operation completed."));
  EXPECT_TRUE(s.project.verified.empty());
  EXPECT_FALSE(s.capture.log.Has(L"CCore::EjectDisc")) << "no eject";

  // A write that succeeds is verified through the recorder's drive.
  ActionSetup t;
  g_burnImageSettings.Verify = true;
  t.Run([&] { g_actionManager.BurnCompilation(nullptr, false); });
  EXPECT_EQ(t.project.verified, (std::vector<std::wstring>{L"E:"}));
  EXPECT_TRUE(t.Has(L"title:Verifying Disc"));
  EXPECT_TRUE(t.Has(L"status:Reloading media."));
}

TEST(ActionsTest, EraseFirstOnlyWhenTheDiscHoldsSomethingErasable) {
  struct Case {
    const char* what;
    uint8_t discStatus;
    bool erasable;
    bool reachable;
    bool asked;
  } cases[] = {
      {"empty", 0, true, true, false},
      {"not erasable", 2, false, true, false},
      {"not reachable", 2, true, false, false},
      {"complete and erasable", 2, true, true, true},
  };
  for (const Case& c : cases) {
    ActionSetup s;
    s.fake.drive().discStatus = c.discStatus;
    s.fake.drive().erasable = c.erasable;
    if (!c.reachable) s.fake.drive().letter = 0, s.fake.aspiPresent = false;
    int before = qmtest::Ui().messageBoxes;
    EXPECT_FALSE(g_actionManager.ShouldEraseFirst(0, nullptr)) << c.what;  // the user says no
    EXPECT_EQ(qmtest::Ui().messageBoxes - before, c.asked ? 1 : 0) << c.what;
    if (c.asked) EXPECT_EQ(qmtest::Ui().lastText, L"The inserted disc does not appear to be empty, do you want to erase it first?");
  }
}

TEST(ActionsTest, TheEraseGoesToTheBurnsRecorderAndItsResultCounts) {
  {
    ActionSetup s;
    s.AddDevice(1);
    s.fake.drive(1).discStatus = 2;
    s.fake.drive(1).lastTrack = 1;
    g_actionManager.hostAdapter = 1;
    g_actionManager.target = 1;
    g_eraseSettings.Mode = 2;
    qmtest::SetMessageBoxAnswer(IDYES);
    s.Run([&] { g_actionManager.BurnCompilation(nullptr, false); });
    int blanks0 = 0, blanks1 = 0;
    for (const RecordedCommand& c : s.fake.Commands()) {
      if (c.cdb[0] == 0xA1) (c.drive == 0 ? blanks0 : blanks1)++;
      if (c.cdb[0] == 0xA1) EXPECT_EQ(c.cdb[1], 0x11) << "a minimal blank of a CD-RW";
    }
    EXPECT_EQ(blanks0, 0);
    EXPECT_EQ(blanks1, 1);
    EXPECT_TRUE(s.Has(L"title:Erasing Disc"));
    EXPECT_TRUE(s.Has(L"notify0:The disc was successfully erased."));
    EXPECT_GT(s.fake.drive(1).blocksWritten, 300u);
    EXPECT_EQ(g_eraseSettings.Mode, 2) << "the erase settings are put back";
  }
  {
    // The erase fails: nothing is written over the disc.
    ActionSetup s;
    s.fake.drive().discStatus = 2;
    s.fake.faults.push_back(Fault{0xA1});
    qmtest::SetMessageBoxAnswer(IDYES);
    s.Run([&] { g_actionManager.BurnCompilation(nullptr, false); });
    EXPECT_TRUE(s.Has(L"notify2:Couldn't erase disc using the selected method."));
    EXPECT_EQ(s.fake.drive().blocksWritten, 0u);
    EXPECT_FALSE(s.Has(L"title:Creating Image"));
    EXPECT_EQ(s.dialog.Calls().back(), L"completed");
  }
}

// An erase before the burn that cannot start (the recorder cannot be
// opened, or does not say what disc it holds) tells the user why, and the
// burn stops there: nothing written, nothing reported as done.
TEST(ActionsTest, AnEraseThatCannotStartSaysWhyAndStopsTheBurn) {
  struct Case {
    const char* what;
    bool unreachable;
    const wchar_t* status;
    const wchar_t* error;
  } const cases[] = {
      {"the recorder cannot be opened", true, L"Unable to open device, can not continue.",
       L"Unable to open device, can not continue."},
      {"its profile cannot be read", false, L"Operation failed.", L"Couldn't erase disc using the selected method."},
  };
  for (const Case& c : cases) {
    ActionSetup s;
    s.fake.drive().discStatus = 2;
    if (c.unreachable) {
      // The drive goes away once the user has said yes to the erase.
      s.dialog.onCall = [&](const std::wstring& call) {
        if (call == L"show") s.fake.drive().letter = 0, s.fake.aspiPresent = false;
      };
    } else {
      s.fake.faults.push_back(Fault{0x46, 0, -1});  // GET CONFIGURATION
    }
    qmtest::SetMessageBoxAnswer(IDYES);
    s.Run([&] { g_actionManager.BurnCompilation(nullptr, false); });
    EXPECT_TRUE(s.Has(L"title:Erasing Disc")) << c.what;
    EXPECT_TRUE(s.Has(std::wstring(L"status:") + c.status)) << c.what;
    EXPECT_TRUE(s.Has(std::wstring(L"notify2:") + c.error)) << c.what;
    EXPECT_FALSE(s.Has(L"status:Operation completed.")) << c.what;
    EXPECT_FALSE(s.Has(L"title:Creating Image")) << c.what;
    EXPECT_EQ(s.fake.drive().blocksWritten, 0u) << c.what;
    EXPECT_EQ(s.dialog.Calls().back(), L"completed") << c.what;
  }
}

// The program's drives come from the disc view's own scan and are not in
// the device table: the erase question, the erase, the verification and the
// closing eject reach that drive all the same, by its letter or, without
// one, by host adapter and target.
TEST(ActionsTest, TheDiscViewsDriveOutsideTheDeviceTableIsErasedVerifiedAndEjected) {
  for (bool withLetter : {true, false}) {
    ActionSetup s;
    g_deviceManager.SetDevices({});
    g_burnImageSettings.Verify = withLetter;
    s.fake.drive().discStatus = 2;
    s.fake.drive().lastTrack = 1;
    if (!withLetter) s.fake.drive().letter = 0;
    g_actionManager.hostAdapter = s.fake.drive().port;
    g_actionManager.target = s.fake.drive().targetId;
    qmtest::SetMessageBoxAnswer(IDYES);
    int before = qmtest::Ui().messageBoxes;
    s.Run([&] { g_actionManager.BurnCompilation(nullptr, false); });
    EXPECT_EQ(qmtest::Ui().messageBoxes - before, 1) << withLetter;
    int blanks = 0;
    for (const RecordedCommand& c : s.fake.Commands())
      if (c.cdb[0] == 0xA1) ++blanks;
    EXPECT_EQ(blanks, 1) << withLetter;
    EXPECT_TRUE(s.Has(L"title:Erasing Disc")) << withLetter;
    EXPECT_TRUE(s.Has(L"device:QMFAKE DVD-RW FAKE1 1.00")) << withLetter;
    EXPECT_TRUE(s.Has(L"notify0:The disc was successfully erased.")) << withLetter;
    EXPECT_FALSE(s.Has(L"notify2:Unable to open device, can not continue.")) << withLetter;
    EXPECT_GT(s.fake.drive().blocksWritten, 300u) << withLetter;
    EXPECT_EQ(s.ToolRuns(), (std::vector<std::vector<std::string>>{{"-eject", "dev=1,0,0"}})) << withLetter;
    if (withLetter) EXPECT_EQ(s.project.verified, (std::vector<std::wstring>{L"E:"}));
  }
}

// A capabilities page (mode page 2Ah) as the fake drive gives it, with
// `writeBits` added to its write byte (3) and `byte4` as its byte 4.
std::vector<uint8_t> CapabilitiesPage(uint8_t writeBits, uint8_t byte4) {
  std::vector<uint8_t> p(32, 0);
  p[0] = 0x2A;
  p[1] = 30;
  p[2] = 0x3B;
  p[3] = uint8_t(0x33 | writeBits);
  p[4] = byte4;
  p[6] = 0x29;
  for (int at : {8, 14, 18, 20, 28}) {
    const uint16_t speed = at < 18 ? 7056 : 5645;
    p[size_t(at)] = uint8_t(speed >> 8);
    p[size_t(at) + 1] = uint8_t(speed);
  }
  return p;
}

// The disc view's drives are outside the device table: what the recorder
// tool is told of test writing (-dummy) and buffer-underrun protection
// (driveropts) comes from the drive's own capabilities page.
TEST(ActionsTest, TheDiscViewsDriveGivesTheRecorderToolItsOwnCapabilities) {
  struct Case {
    const char* what;
    uint8_t writeBits, byte4;  // Test Write is bit 2 of byte 3, BUF bit 7 of byte 4
    bool bup;
    const char* dummy;          // nullptr: no -dummy
    const char* driverOptions;  // nullptr: no driveropts=
  } const cases[] = {
      {"test write and burn-free", 0x04, 0x80, true, "-dummy", "driveropts=burnfree"},
      {"burn-free turned off", 0x04, 0x80, false, "-dummy", "driveropts=noburnfree"},
      {"a drive that can do neither", 0x00, 0x00, true, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    ActionSetup s;
    g_deviceManager.SetDevices({});
    s.project.type = BurnProject::kAudio;
    qmtest::WriteFileBytes(s.temp.File(L"ready.wav"), WaveBytes(100));
    s.project.audio = {s.temp.File(L"ready.wav")};
    s.fake.drive().page2a = CapabilitiesPage(c.writeBits, c.byte4);
    g_actionManager.hostAdapter = s.fake.drive().port;
    g_actionManager.target = s.fake.drive().targetId;
    g_burnImageSettings.Simulate = true;
    g_burnImageSettings.BUP = c.bup;
    s.Run([&] { g_actionManager.BurnCompilation(nullptr, false); });
    std::vector<std::vector<std::string>> runs = s.ToolRuns();
    ASSERT_FALSE(runs.empty()) << c.what;
    const std::vector<std::string>& args = runs[0];
    auto has = [&](const char* wanted) { return std::find(args.begin(), args.end(), wanted) != args.end(); };
    auto options = std::find_if(args.begin(), args.end(), [](const std::string& a) { return a.rfind("driveropts=", 0) == 0; });
    EXPECT_EQ(has("-dummy"), c.dummy != nullptr) << c.what;
    if (c.driverOptions) {
      ASSERT_NE(options, args.end()) << c.what;
      EXPECT_EQ(*options, c.driverOptions) << c.what;
    } else {
      EXPECT_EQ(options, args.end()) << c.what;
    }
  }
}

TEST(ActionsTest, AudioTracksOfOneNameAreDecodedApartAndCleanedUp) {
  ActionSetup s;
  s.project.type = BurnProject::kAudio;
  std::wstring a = s.temp.File(L"a"), b = s.temp.File(L"b");
  CreateDirectoryW(a.c_str(), nullptr);
  CreateDirectoryW(b.c_str(), nullptr);
  qmtest::WriteFileBytes(a + L"\\song.mp3", "not a wave");
  qmtest::WriteFileBytes(b + L"\\song.mp3", "not a wave either");
  qmtest::WriteFileBytes(a + L"\\ready.wav", WaveBytes(100));
  s.project.audio = {a + L"\\song.mp3", a + L"\\ready.wav", b + L"\\song.mp3"};
  s.project.cdText = true;
  // A file of the decoded name that is not the burn's own.
  std::wstring bystander = g_globalSettings.TempPath + L"\\song.wav";
  qmtest::WriteFileBytes(bystander, "someone else's");
  s.Run([&] { g_actionManager.BurnCompilation(nullptr, false); });
  ASSERT_EQ(s.project.decodedTo.size(), 2u);
  EXPECT_NE(s.project.decodedTo[0], s.project.decodedTo[1]);
  // The burn, then the eject that follows it.
  std::vector<std::vector<std::string>> runs = s.ToolRuns();
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[1], (std::vector<std::string>{"-eject", "dev=1,0,0"}));
  std::vector<std::string> args = runs[0];
  auto audio = std::find(args.begin(), args.end(), "-audio");
  ASSERT_NE(audio, args.end());
  ASSERT_GE(args.end() - audio, 4);
  EXPECT_NE(audio[1], audio[3]);
  EXPECT_NE(audio[2].find("/ready.wav"), std::string::npos);
  EXPECT_EQ(args.back().rfind("textfile=", 0), 0u);
  EXPECT_EQ(qmtest::ReadFileBytes(bystander), std::vector<unsigned char>({'s', 'o', 'm', 'e', 'o', 'n', 'e', ' ', 'e',
                                                                          'l', 's', 'e', '\'', 's'}));
  EXPECT_EQ(qmtest::FolderNames(g_globalSettings.TempPath), (std::vector<std::wstring>{L"song.wav"}));
  ASSERT_EQ(s.project.cdTextFiles.size(), 1u);
  EXPECT_FALSE(qmtest::FileExists(s.project.cdTextFiles[0]));
  EXPECT_TRUE(qmtest::FolderNames(s.systemTemp).empty()) << "CD-Text and image names removed";
  EXPECT_TRUE(s.Has(L"completed"));
}

TEST(ActionsTest, ADecodeThatFailsEndsTheBurnAndRemovesItsFiles) {
  ActionSetup s;
  s.project.type = BurnProject::kMixed;
  qmtest::WriteFileBytes(s.temp.File(L"x.mp3"), "mp3");
  s.project.audio = {s.temp.File(L"x.mp3")};
  s.project.decodeFails = true;
  s.Run([&] { g_actionManager.BurnCompilation(nullptr, false); });
  EXPECT_EQ(s.dialog.Calls().back(), L"completed");
  EXPECT_FALSE(qmtest::FileExists(s.argsPath)) << "the tool never ran";
  EXPECT_TRUE(qmtest::FolderNames(g_globalSettings.TempPath).empty());
  EXPECT_TRUE(qmtest::FolderNames(s.systemTemp).empty());
}

TEST(ActionsTest, CopiesAskForTheNextDiscAndStopWhenDeclined) {
  ActionSetup s;
  g_burnImageSettings.Copies = 3;
  s.dialog.nextCopy = false;
  s.Run([&] { g_actionManager.BurnCompilation(nullptr, false); });
  std::vector<std::wstring> calls = s.dialog.CallsWithoutProgress();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), L"nextcopy"), 1);
  EXPECT_EQ(calls.back(), L"completed");
  EXPECT_EQ(s.fake.drive().blocksWritten, wlfilesystem::SectorsOf(s.ExpectedImage().size()));

  ActionSetup t;
  g_burnImageSettings.Copies = 2;
  t.dialog.onNextCopy = [&] { t.fake.drive().trayOpen = false; };
  t.Run([&] { g_actionManager.BurnCompilation(nullptr, false); });
  EXPECT_TRUE(t.Has(L"notify0:Creating copy 2 of 2."));
  EXPECT_EQ(t.fake.drive().blocksWritten, 2 * wlfilesystem::SectorsOf(t.ExpectedImage().size()));
}

TEST(ActionsTest, OnTheFlyTheImageStreamsIntoTheRecorderTool) {
  ActionSetup s;
  g_burnImageSettings.OnFly = true;
  // Progress of a track under a megabyte: nothing to divide by.
  std::wstring say = L"Starting new track at sector: 0\\nTrack 01:    0 of    0 MB written.\\r"
                     L"Track 01:    0 of    0 MB written (fifo 100%) [buf  99%]  16.0x\\n";
  SetEnvironmentVariableW(L"QM_CDRECORD_SAY", say.c_str());
  qmtest::WriteFileBytes(s.project.dataFolder + L"\\big.bin", "small now");
  s.Run([&] { g_actionManager.BurnCompilation(nullptr, false); });
  std::vector<unsigned char> expected = s.ExpectedImage();
  EXPECT_EQ(qmtest::ReadFileBytes(s.temp.File(L"piped.iso")), expected);
  EXPECT_TRUE(s.Has(L"status:Estimating file system size."));
  EXPECT_TRUE(s.Has(L"status:Writing track 1 of 1 at 16.0x speed."));
  EXPECT_EQ(s.fake.drive().blocksWritten, 0u);
}

TEST(ActionsTest, CreateImageWritesTheChosenFile) {
  static std::wstring chosen;
  static int answer = 1;
  auto original = CActionManager::ChooseImageFile;
  CActionManager::ChooseImageFile = [](HWND, std::wstring* path) {
    *path = chosen;
    return answer;
  };
  {
    ActionSetup s;
    chosen = s.temp.File(L"out.iso");
    answer = 0;
    EXPECT_EQ(g_actionManager.CreateImage(nullptr, true), 0);
    EXPECT_TRUE(s.dialog.Calls().empty());
    answer = 1;
    s.Run([&] { EXPECT_EQ(g_actionManager.CreateImage(nullptr, true), 1); });
    EXPECT_EQ(qmtest::ReadFileBytes(chosen), s.ExpectedImage());
    EXPECT_TRUE(s.Has(L"notify0:The disc image was successfully created."));
    EXPECT_TRUE(s.Has(L"appmode:1"));

    chosen = s.temp.File(L"missing\\out.iso");
    s.Run([&] { g_actionManager.CreateImage(nullptr, false); });
    EXPECT_TRUE(s.Has(L"notify2:Failed to create disc image."));
    EXPECT_FALSE(qmtest::FileExists(chosen));
  }
  {
    ActionSetup s;
    s.project.type = BurnProject::kAudio;
    chosen = s.temp.File(L"audio.iso");
    s.Run([&] { g_actionManager.CreateImage(nullptr, false); });
    EXPECT_EQ(s.dialog.Calls().back(), L"completed");
    EXPECT_FALSE(qmtest::FileExists(chosen));
  }
  CActionManager::ChooseImageFile = original;
}

// An image file the user chose to replace stays whole when the new image
// cannot be written, and the dialog says the image failed.
TEST(ActionsTest, CreateImageKeepsTheReplacedFileWhenTheWriteFails) {
  static std::wstring chosen;
  auto original = CActionManager::ChooseImageFile;
  CActionManager::ChooseImageFile = [](HWND, std::wstring* path) {
    *path = chosen;
    return 1;
  };
  const nDB::WriteFault faults[] = {nDB::WriteFault::kWriteError, nDB::WriteFault::kVolumeFull,
                                    nDB::WriteFault::kReadOnly};
  for (nDB::WriteFault fault : faults) {
    SCOPED_TRACE(int(fault));
    ActionSetup s;
    chosen = s.temp.File(L"old.iso");
    ASSERT_TRUE(qmtest::WriteFileBytes(chosen, "the image burnt last year"));
    nDB::SetWriteFault(fault);
    s.Run([&] { g_actionManager.CreateImage(nullptr, false); });
    nDB::SetWriteFault(nDB::WriteFault::kNone);
    std::vector<unsigned char> kept = qmtest::ReadFileBytes(chosen);
    EXPECT_EQ(std::string(kept.begin(), kept.end()), "the image burnt last year");
    EXPECT_TRUE(s.Has(L"notify2:Failed to create disc image."));
    std::vector<std::wstring> names = qmtest::FolderNames(s.temp.path());
    EXPECT_EQ(std::count_if(names.begin(), names.end(), [](const std::wstring& n) { return n.rfind(L"qmx", 0) == 0; }),
              0);
  }
  CActionManager::ChooseImageFile = original;
}

// Where a burn ends up: a disc image file the user chose, or the recorder.
enum class Target { kImage, kDrive };
const Target kTargets[] = {Target::kImage, Target::kDrive};
const char* Name(Target t) { return t == Target::kImage ? "image" : "drive"; }

// Runs the project onto the target; the chosen image's path in `image`.
void RunOnto(ActionSetup& s, Target target, std::wstring* image) {
  static std::wstring chosen;
  chosen = *image = s.temp.File(L"chosen.iso");
  auto original = CActionManager::ChooseImageFile;
  CActionManager::ChooseImageFile = [](HWND, std::wstring* path) {
    *path = chosen;
    return 1;
  };
  s.Run([&] {
    if (target == Target::kImage) g_actionManager.CreateImage(nullptr, false);
    else g_actionManager.BurnCompilation(nullptr, false);
  });
  CActionManager::ChooseImageFile = original;
}

// The last total progress the dialog was given, -1 for none.
int LastProgress(const std::vector<std::wstring>& calls) {
  for (auto c = calls.rbegin(); c != calls.rend(); ++c)
    if (c->rfind(L"progress:", 0) == 0) return _wtoi(c->c_str() + 9);
  return -1;
}

bool HasError(CallProgress& dialog, const std::wstring& start, const std::wstring& fragment) {
  for (const std::wstring& c : dialog.Calls())
    if (c.rfind(L"notify2:" + start, 0) == 0 && c.find(fragment) != std::wstring::npos) return true;
  return false;
}

// What the user is shown when the image or the burn did not complete: no
// claim of success, no 100 %, the dialog completed; nothing on the disc and
// no image file left.
void ExpectNothingCompleted(ActionSetup& s, Target target, const std::wstring& image, const std::string& what,
                            bool imageMade = false) {
  std::vector<std::wstring> calls = s.dialog.Calls();
  EXPECT_FALSE(s.Has(L"status:Operation completed.")) << what;
  EXPECT_EQ(s.Has(L"notify0:The disc image was successfully created."), imageMade) << what;
  EXPECT_NE(LastProgress(calls), 100) << what;
  EXPECT_EQ(std::count(calls.begin(), calls.end(), L"completed"), 1) << what;
  EXPECT_FALSE(qmtest::FileExists(image)) << what;
  EXPECT_EQ(s.fake.drive().blocksWritten, 0u) << what;
  EXPECT_TRUE(qmtest::FolderNames(s.systemTemp).empty()) << what << ": the temporary image is deleted";
  EXPECT_FALSE(target == Target::kDrive && s.capture.log.Has(L"CCore::EjectDisc")) << what << ": no eject";
}

// A source file that another program removes or writes to after the project
// was read: the image and the burn fail, naming the file.
TEST(ActionsTest, ASourceThatVanishesOrChangesFailsNamingTheFile) {
  enum When { kBeforeData, kInsideTheFile };
  struct Case {
    const char* what;
    When when;
    std::string bigBecomes;  // empty: the file is deleted
    const wchar_t* message;
  } cases[] = {
      {"vanishes", kBeforeData, "", L"Unable to open file for reading: "},
      {"grows", kBeforeData, std::string(1300001, 'g'), L"The file "},
      {"shrinks", kBeforeData, "short", L"The file "},
      {"is rewritten while read", kInsideTheFile, std::string(1300000, 'r'), L"The file "},
  };
  for (Target target : kTargets) {
    for (const Case& c : cases) {
      std::string what = std::string(Name(target)) + ", a source that " + c.what;
      ActionSetup s;
      const std::wstring big = s.project.dataFolder + L"\\big.bin";
      std::atomic<bool> data{false}, done{false};
      s.dialog.onCall = [&](const std::wstring& call) {
        if (call == L"status:Writing file data.") data = true;
        bool now = c.when == kBeforeData ? call == L"status:Writing file data."
                                         : data && call.rfind(L"progress:", 0) == 0 && call != L"progress:0";
        if (!now || done.exchange(true)) return;
        if (c.bigBecomes.empty()) {
          DeleteFileW(big.c_str());
          return;
        }
        // Written in place, as an editor saving over it would.
        HANDLE f = CreateFileW(big.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                               0, nullptr);
        DWORD written = 0;
        WriteFile(f, c.bigBecomes.data(), DWORD(c.bigBecomes.size()), &written, nullptr);
        SetEndOfFile(f);
        CloseHandle(f);
      };
      std::wstring image;
      RunOnto(s, target, &image);
      s.dialog.onCall = nullptr;
      EXPECT_TRUE(done) << what;
      EXPECT_TRUE(HasError(s.dialog, c.message, L"big.bin")) << what;
      EXPECT_TRUE(s.Has(L"notify2:Failed to create disc image.")) << what;
      ExpectNothingCompleted(s, target, image, what);
    }
  }
}

// The user cancels while a large file is copied into the image: the copy
// stops inside that file, and the cancel is not reported as a failure.
TEST(ActionsTest, ACancelInsideALargeFileStopsThere) {
  for (Target target : kTargets) {
    ActionSetup s;
    const std::string big(24u << 20, 'L');  // 24 blocks of the copy
    ASSERT_TRUE(qmtest::WriteFileBytes(s.project.dataFolder + L"\\big.bin", big));
    std::atomic<bool> data{false};
    std::atomic<int> progressAfterCancel{0};
    s.dialog.onCall = [&](const std::wstring& call) {
      if (call == L"status:Writing file data.") data = true;
      if (!data || call.rfind(L"progress:", 0) != 0 || call == L"progress:0") return;
      if (s.dialog.canceled.exchange(true)) ++progressAfterCancel;
    };
    std::wstring image;
    RunOnto(s, target, &image);
    s.dialog.onCall = nullptr;
    EXPECT_TRUE(s.dialog.canceled) << Name(target);
    EXPECT_EQ(progressAfterCancel, 0) << Name(target) << ": the copy went on after the cancel";
    EXPECT_FALSE(s.Has(L"notify2:Failed to create disc image.")) << Name(target);
    for (const std::wstring& c : s.dialog.Calls()) EXPECT_NE(c.rfind(L"notify2:", 0), 0u) << Name(target);
    ExpectNothingCompleted(s, target, image, Name(target));
  }
}

// The image is made first; the recorder refuses it before anything is
// written.
// A cancel while the burnt disc is verified: the burn itself completed, the
// verification does not claim to have.
TEST(ActionsTest, ACanceledVerificationIsNotCompleted) {
  ActionSetup s;
  g_burnImageSettings.Verify = true;
  s.dialog.onCall = [&](const std::wstring& call) {
    if (call == L"title:Verifying Disc") s.dialog.canceled = true;
  };
  s.Run([&] { g_actionManager.BurnCompilation(nullptr, false); });
  s.dialog.onCall = nullptr;
  std::vector<std::wstring> calls = s.dialog.Calls();
  auto verifying = std::find(calls.begin(), calls.end(), L"title:Verifying Disc");
  ASSERT_NE(verifying, calls.end());
  std::vector<std::wstring> after(verifying, calls.end());
  EXPECT_EQ(std::count(after.begin(), after.end(), L"status:Operation completed."), 0);
  EXPECT_NE(LastProgress(after), 100);
  EXPECT_EQ(calls.back(), L"completed");
}

TEST(ActionsTest, AProjectLargerThanTheDiscIsRefusedWithoutWriting) {
  ActionSetup s;
  s.fake.drive().capacityBlocks = 300;  // the image takes about 660 sectors
  std::wstring image;
  RunOnto(s, Target::kDrive, &image);
  EXPECT_TRUE(HasError(s.dialog, L"The data (", L"does not fit on the disc"));
  EXPECT_TRUE(s.Has(L"notify2:Operation failed."));
  ExpectNothingCompleted(s, Target::kDrive, image, "larger than the disc", true);
}

// On the fly the image is streamed into the recorder tool: a source that
// vanishes ends the tool (which would wait for the rest of the image for
// ever) and the burn fails.
TEST(ActionsTest, OnTheFlyASourceThatVanishesEndsTheToolAndFails) {
  ActionSetup s;
  g_burnImageSettings.OnFly = true;
  const std::wstring big = s.project.dataFolder + L"\\big.bin";
  std::atomic<int> dataStages{0};
  s.dialog.onCall = [&](const std::wstring& call) {
    // The first data stage only sizes the image; the second streams it.
    if (call == L"status:Writing file data." && ++dataStages == 2) DeleteFileW(big.c_str());
  };
  std::wstring image;
  RunOnto(s, Target::kDrive, &image);
  s.dialog.onCall = nullptr;
  EXPECT_EQ(dataStages, 2);
  EXPECT_TRUE(HasError(s.dialog, L"Unable to open file for reading: ", L"big.bin"));
  EXPECT_TRUE(s.Has(L"status:Operation failed."));
  ExpectNothingCompleted(s, Target::kDrive, image, "on the fly");
}

// The user cancels while the recorder tool writes an audio disc: the tool is
// killed, nothing says the operation completed, the total is not 100 % and
// the disc is not ejected as if it were done.
TEST(ActionsTest, ACanceledToolBurnIsNotCompleted) {
  ActionSetup s;
  s.project.type = BurnProject::kAudio;
  qmtest::WriteFileBytes(s.temp.File(L"track.wav"), WaveBytes(44100));
  s.project.audio = {s.temp.File(L"track.wav")};
  SetEnvironmentVariableW(L"QM_CDRECORD_SAY", L"Starting new track at sector: 0\\nTrack 01:    0 of    2 MB written.");
  SetEnvironmentVariableW(L"QM_CDRECORD_STALL", L"1");
  s.dialog.onCall = [&](const std::wstring& call) {
    if (call != L"notify0:Started to write track 1.") return;
    s.dialog.canceled = true;  // as the dialog's Cancel does: noted, then the tool killed
    CConsolePipe::Kill();
  };
  std::wstring image;
  RunOnto(s, Target::kDrive, &image);
  s.dialog.onCall = nullptr;
  SetEnvironmentVariableW(L"QM_CDRECORD_STALL", nullptr);
  EXPECT_TRUE(s.Has(L"notify0:Started to write track 1."));
  ExpectNothingCompleted(s, Target::kDrive, image, "canceled tool burn");
}

}  // namespace
