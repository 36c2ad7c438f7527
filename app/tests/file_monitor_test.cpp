// The file monitor against a real drive: a temporary folder mapped to a drive
// letter of its own, and the Wine host-root rule on drive Z:.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/changes/file_monitor.h"
#include "host/host_drives.h"
#include "mapped_drive.h"
#include "seams/seams.h"
#include "support/qmtest.h"

namespace {

struct Change {
  char what;  // 'a' added, 'r' removed, 'm' modified, 'n' new name
  std::wstring path;
  std::wstring newPath;
  DWORD thread;
};

// Collects what a monitor reports, from its worker thread.
class Recorder {
 public:
  static void Added(const wchar_t* path, void* self) { static_cast<Recorder*>(self)->Add('a', path, L""); }
  static void Removed(const wchar_t* path, void* self) { static_cast<Recorder*>(self)->Add('r', path, L""); }
  static void Modified(const wchar_t* path, void* self) { static_cast<Recorder*>(self)->Add('m', path, L""); }
  static void Renamed(const wchar_t* oldPath, const wchar_t* newPath, void* self) {
    static_cast<Recorder*>(self)->Add('n', oldPath, newPath);
  }

  // Waits until a change of that kind and path has come: woken by each
  // report (the system reports within milliseconds), for at most 60 s on a
  // slow, busy machine.
  bool WaitFor(char what, const std::wstring& path) {
    std::unique_lock<std::mutex> hold(mutex_);
    return changed_.wait_for(hold, std::chrono::seconds(60), [&] { return Has(what, path); });
  }
  std::vector<Change> Changes() {
    std::lock_guard<std::mutex> hold(mutex_);
    return changes_;
  }
  int Count(char what, const std::wstring& path) {
    std::lock_guard<std::mutex> hold(mutex_);
    int n = 0;
    for (const Change& c : changes_) n += c.what == what && lstrcmpiW(c.path.c_str(), path.c_str()) == 0;
    return n;
  }

 private:
  void Add(char what, const wchar_t* path, const wchar_t* newPath) {
    std::lock_guard<std::mutex> hold(mutex_);
    changes_.push_back({what, path, newPath, GetCurrentThreadId()});
    changed_.notify_all();
  }
  bool Has(char what, const std::wstring& path) {
    for (const Change& c : changes_) {
      if (c.what == what && lstrcmpiW(c.path.c_str(), path.c_str()) == 0) return true;
    }
    return false;
  }
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Change> changes_;
};

class FileMonitorTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { drive_ = new MappedDrive; }
  static void TearDownTestSuite() {
    delete drive_;
    drive_ = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(qm::host::RunningUnderWine()) << "the drive is mapped through Wine's drive links: the tests run under Wine (./test.sh)";
    ASSERT_TRUE(drive_->ok()) << "no drive letter could be mapped";
    drive_->Clear();
  }
  CFileMonitor* NewMonitor(Recorder* r) {
    return new CFileMonitor(Recorder::Added, Recorder::Removed, Recorder::Modified, Recorder::Renamed,
                            kFileMonitorFilter, r);
  }
  static MappedDrive* drive_;
};
MappedDrive* FileMonitorTest::drive_ = nullptr;

// A new folder on the host's own file system, reached through drive Z:
// (a temporary folder of the prefix lies behind a "c:" link, which no
// Windows path can name on Z:).
class HostFolder {
 public:
  HostFolder() {
    static int counter = 0;
    path_ = L"Z:\\tmp\\qmmon-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(counter++);
    CreateDirectoryW(path_.c_str(), nullptr);
  }
  ~HostFolder() {
    std::error_code ec;
    std::filesystem::remove_all(std::filesystem::path(path_), ec);
  }
  const std::wstring& path() const { return path_; }

 private:
  std::wstring path_;
};

TEST_F(FileMonitorTest, RefusesWhatItCannotWatch) {
  Recorder r;
  CFileMonitor monitor(Recorder::Added, nullptr, nullptr, nullptr, kFileMonitorFilter, &r);
  wchar_t freeLetter = 0;
  DWORD used = GetLogicalDrives();
  for (wchar_t c = L'Y'; c > L'D' && !freeLetter; c--) {
    if (!(used & (1u << (c - L'A')))) freeLetter = c;
  }
  std::wstring unmapped = std::wstring(1, freeLetter) + L":\\Photos";
  const wchar_t* cases[] = {nullptr, L"", L"A:\\Photos", L"B:\\", L"\\\\server\\share\\Photos", L"Photos\\2009",
                            unmapped.c_str()};
  for (const wchar_t* path : cases) EXPECT_FALSE(monitor.AddDrive(path, nullptr)) << (path ? path : L"(null)");
  EXPECT_TRUE(monitor.WatchedRoots().empty());
  EXPECT_FALSE(monitor.RemoveDrive(drive_->Root().c_str()));
}

TEST_F(FileMonitorTest, WatchesEachDriveOnceFromItsRoot) {
  Recorder r;
  CFileMonitor monitor(Recorder::Added, nullptr, nullptr, nullptr, kFileMonitorFilter, &r);
  CreateDirectoryW(drive_->File(L"2009").c_str(), nullptr);
  EXPECT_TRUE(monitor.AddDrive(drive_->File(L"2009").c_str(), nullptr));
  EXPECT_TRUE(monitor.AddDrive(drive_->File(L"Other").c_str(), nullptr));
  ASSERT_EQ(monitor.WatchedRoots(), std::vector<std::wstring>{drive_->Root()});
  EXPECT_TRUE(monitor.RemoveDrive(drive_->File(L"2009\\x.jpg").c_str()));
  EXPECT_FALSE(monitor.RemoveDrive(drive_->Root().c_str()));
  EXPECT_TRUE(monitor.WatchedRoots().empty());
}

TEST_F(FileMonitorTest, ReportsEachKindOfChangeOnItsWorkerThread) {
  Recorder r;
  std::unique_ptr<CFileMonitor> monitor(NewMonitor(&r));
  ASSERT_TRUE(monitor->AddDrive(drive_->Root().c_str(), nullptr));
  std::wstring a = drive_->File(L"a.jpg"), b = drive_->File(L"b.jpg"), folder = drive_->File(L"New Folder");

  ASSERT_TRUE(qmtest::WriteFileBytes(a, std::string("one")));
  ASSERT_TRUE(r.WaitFor('a', a));
  ASSERT_TRUE(qmtest::WriteFileBytes(a, std::string("one and two")));
  ASSERT_TRUE(r.WaitFor('m', a));
  ASSERT_TRUE(MoveFileW(a.c_str(), b.c_str()));
  ASSERT_TRUE(r.WaitFor('n', a));
  ASSERT_TRUE(DeleteFileW(b.c_str()));
  ASSERT_TRUE(r.WaitFor('r', b));
  ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
  ASSERT_TRUE(r.WaitFor('a', folder));

  int renames = 0;
  for (const Change& c : r.Changes()) {
    EXPECT_NE(c.thread, GetCurrentThreadId());
    if (c.what == 'n') {
      renames++;
      EXPECT_EQ(c.newPath, b);
    }
  }
  EXPECT_EQ(renames, 1);
  monitor.reset();  // ends the worker with drives still watched
}

// A drive's watch misses, under Wine, what changes inside a folder that
// existed when it began; a folder watch sees it, and a change both watches
// see is reported once.
TEST_F(FileMonitorTest, AFolderWatchSeesInsideAFolderOlderThanTheWatch) {
  std::wstring old = drive_->File(L"old"), deeper = drive_->File(L"old\\deeper");
  ASSERT_TRUE(CreateDirectoryW(old.c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryW(deeper.c_str(), nullptr));
  Recorder r;
  std::unique_ptr<CFileMonitor> monitor(NewMonitor(&r));
  ASSERT_TRUE(monitor->AddDrive(drive_->Root().c_str(), nullptr));
  ASSERT_TRUE(monitor->AddFolder((old + L"\\").c_str()));
  EXPECT_TRUE(monitor->AddFolder(old.c_str())) << "watched already";
  for (const wchar_t* refused : {L"", L"A:\\x", L"relative", L"\\\\server\\share"}) {
    EXPECT_FALSE(monitor->AddFolder(refused)) << refused;
  }
  EXPECT_FALSE(monitor->AddFolder(drive_->File(L"missing").c_str()));
  EXPECT_EQ(monitor->WatchedRoots(), std::vector<std::wstring>{drive_->Root()});
  EXPECT_EQ(monitor->WatchedFolders(), std::vector<std::wstring>{old});

  std::wstring inside = old + L"\\new.jpg", top = drive_->File(L"top.jpg");
  ASSERT_TRUE(qmtest::WriteFileBytes(inside, std::string("x")));
  ASSERT_TRUE(r.WaitFor('a', inside));
  ASSERT_TRUE(MoveFileW(inside.c_str(), (old + L"\\renamed.jpg").c_str()));
  ASSERT_TRUE(r.WaitFor('n', inside));
  ASSERT_TRUE(qmtest::WriteFileBytes(top, std::string("x")));
  ASSERT_TRUE(r.WaitFor('a', top));
  // A folder younger than the drive's watch: both watches see inside it.
  std::wstring fresh = drive_->File(L"fresh"), freshFile = drive_->File(L"fresh\\a.jpg");
  ASSERT_TRUE(CreateDirectoryW(fresh.c_str(), nullptr));
  ASSERT_TRUE(r.WaitFor('a', fresh));
  ASSERT_TRUE(monitor->AddFolder(fresh.c_str()));
  ASSERT_TRUE(qmtest::WriteFileBytes(freshFile, std::string("x")));
  ASSERT_TRUE(r.WaitFor('a', freshFile));
  Sleep(300);  // a second report of the same change would have come by now
  EXPECT_EQ(r.Count('a', inside), 1);
  EXPECT_EQ(r.Count('n', inside), 1);
  EXPECT_EQ(r.Count('a', top), 1);
  EXPECT_EQ(r.Count('a', freshFile), 1);

  // A folder watch added later, and ended alone.
  std::wstring below = deeper + L"\\below.jpg";
  ASSERT_TRUE(monitor->AddFolder(deeper.c_str()));
  ASSERT_TRUE(qmtest::WriteFileBytes(below, std::string("x")));
  ASSERT_TRUE(r.WaitFor('a', below));
  EXPECT_TRUE(monitor->RemoveFolder(deeper.c_str()));
  EXPECT_FALSE(monitor->RemoveFolder(deeper.c_str()));
  EXPECT_FALSE(monitor->RemoveFolder(drive_->Root().c_str())) << "a drive watch is no folder watch";
  EXPECT_EQ(monitor->WatchedFolders(), (std::vector<std::wstring>{old, fresh}));
  EXPECT_TRUE(monitor->RemoveDrive(drive_->Root().c_str()));
  EXPECT_TRUE(monitor->WatchedFolders().empty()) << "a drive's root takes its folder watches along";
}

TEST_F(FileMonitorTest, RemovedAndStoppedWatchesReportNothing) {
  Recorder sentinel, removed, stopped;
  std::unique_ptr<CFileMonitor> live(NewMonitor(&sentinel)), gone(NewMonitor(&removed)),
      halted(NewMonitor(&stopped));
  for (CFileMonitor* m : {live.get(), gone.get(), halted.get()}) ASSERT_TRUE(m->AddDrive(drive_->Root().c_str(), nullptr));
  EXPECT_TRUE(gone->RemoveDrive(drive_->Root().c_str()));
  halted->RemoveAllDrives();
  EXPECT_TRUE(halted->AddDrive(drive_->Root().c_str(), nullptr));  // watched again, but stopped for good

  std::wstring file = drive_->File(L"late.png");
  ASSERT_TRUE(qmtest::WriteFileBytes(file, std::string("x")));
  ASSERT_TRUE(sentinel.WaitFor('a', file));
  Sleep(300);  // the other monitors would have heard the same change by now
  EXPECT_TRUE(removed.Changes().empty());
  EXPECT_TRUE(stopped.Changes().empty());
}

// Every watch record is freed: those given up one by one once their closed
// handles' reads come back, and at shut-down those still closing when the
// worker is told to end (no grace sleep here, so the end signal follows the
// removals at once).
TEST_F(FileMonitorTest, EveryWatchRecordIsFreedRemovedOrShutDown) {
  qm::seams::SleepHook previous = qm::seams::SetSleepHook([](uint32_t) {});
  Recorder r;
  for (int round = 0; round < 5; round++) {
    CFileMonitor monitor(Recorder::Added, nullptr, nullptr, nullptr, kFileMonitorFilter, &r);
    ASSERT_TRUE(monitor.AddDrive(drive_->Root().c_str(), nullptr));
    EXPECT_EQ(monitor.LiveWatchRecords(), 1);
    if (round == 0) {
      ASSERT_TRUE(monitor.RemoveDrive(drive_->Root().c_str()));
      // Freed once the closed handle's read comes back (60 s bound a slow,
      // busy machine).
      for (ULONGLONG start = GetTickCount64(); monitor.LiveWatchRecords() != 0 && GetTickCount64() - start < 60000;)
        Sleep(10);
      EXPECT_EQ(monitor.LiveWatchRecords(), 0) << "a removed watch";
      ASSERT_TRUE(monitor.AddDrive(drive_->Root().c_str(), nullptr));
    }
    monitor.Shutdown();
    EXPECT_EQ(monitor.LiveWatchRecords(), 0) << "round " << round;
  }
  qm::seams::SetSleepHook(previous);
}

TEST(FileMonitor, OnTheHostRootDriveWatchesTheFolderInUse) {
  ASSERT_TRUE(qm::host::RunningUnderWine()) << "the host's root drive is Wine's: the tests run under Wine (./test.sh)";
  ASSERT_TRUE(qm::host::IsHostRootDrive(L"Z:\\"));
  EXPECT_FALSE(qm::host::IsHostRootDrive(L"C:\\"));
  HostFolder host;
  std::wstring folder = host.path();
  Recorder r;
  CFileMonitor monitor(Recorder::Added, Recorder::Removed, nullptr, nullptr, kFileMonitorFilter, &r);
  ASSERT_TRUE(monitor.AddDrive((folder + L"\\picture.jpg").c_str(), nullptr));
  EXPECT_TRUE(monitor.AddDrive(folder.c_str(), nullptr));
  ASSERT_EQ(monitor.WatchedRoots(), std::vector<std::wstring>{folder});
  EXPECT_FALSE(monitor.AddDrive((folder + L"\\missing\\x.jpg").c_str(), nullptr));

  std::wstring file = folder + L"\\new.jpg";
  ASSERT_TRUE(qmtest::WriteFileBytes(file, std::string("x")));
  EXPECT_TRUE(r.WaitFor('a', file));
  EXPECT_TRUE(monitor.RemoveDrive(L"Z:\\"));
  EXPECT_TRUE(monitor.WatchedRoots().empty());
}

TEST(FileMonitor, AWatchedFolderThatVanishesLeavesAQuietWatch) {
  ASSERT_TRUE(qm::host::RunningUnderWine()) << "the host's root drive is Wine's: the tests run under Wine (./test.sh)";
  HostFolder host;
  std::wstring folder = host.path() + L"\\gone";
  ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
  Recorder r;
  CFileMonitor monitor(Recorder::Added, Recorder::Removed, nullptr, nullptr, kFileMonitorFilter, &r);
  ASSERT_TRUE(monitor.AddDrive(folder.c_str(), nullptr));
  std::wstring file = folder + L"\\a.jpg";
  ASSERT_TRUE(qmtest::WriteFileBytes(file, std::string("x")));
  ASSERT_TRUE(r.WaitFor('a', file));
  ASSERT_TRUE(DeleteFileW(file.c_str()));
  ASSERT_TRUE(r.WaitFor('r', file));
  ASSERT_TRUE(RemoveDirectoryW(folder.c_str()));
  Sleep(200);  // the worker meets the vanished folder
  EXPECT_TRUE(monitor.RemoveDrive(folder.c_str()));
}

TEST(FileMonitor, AnIdleMonitorEndsWithoutAWorker) {
  CFileMonitor monitor(nullptr, nullptr, nullptr, nullptr, kFileMonitorFilter, nullptr);
  EXPECT_FALSE(monitor.RemoveDrive(L"C:\\"));
  monitor.RemoveAllDrives();
  EXPECT_TRUE(monitor.WatchedRoots().empty());
}  // the destructor has no thread to wait for: a wait here would hang the test

TEST(FileMonitor, DriveLetterFromUnitMask) {
  const struct {
    DWORD mask;
    wchar_t letter;
  } cases[] = {{0, L'A' + 26}, {1, L'A'}, {0x4, L'C'}, {0x6, L'B'}, {0x2000000, L'Z'}, {0x4000000, L'A' + 26},
               {0x80000010, L'E'}};
  for (const auto& c : cases) EXPECT_EQ(DriveLetterFromUnitMask(c.mask), c.letter) << std::hex << c.mask;
}

}  // namespace
