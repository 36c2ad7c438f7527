// File-change processing: the queue's settle time and bound, the handlers'
// effect on the image cache, and the notices the windows get, in order.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "app/application.h"
#include "app/items/item_list.h"
#include "app/pictures/image_cache.h"
#include "host/host_drives.h"
#include "mapped_drive.h"
#include "seams/seams.h"
#include "support/qmtest.h"

namespace {

// Drives file changes through theApp's queue and checks which notices reach the windows and what
// happens to cached images. The fixture replaces the queue's clock with g_now and its sleep with
// CountingSleep, so a test decides when a change has settled. FakeWindows registers itself with
// theApp and writes the notices it gets to a shared log; a test queues changes, calls Drain and
// compares that log. Other tests use a queue of their own, call LongFormOfPath directly, or let
// the application's monitor report real changes on a mapped drive.
std::atomic<uint64_t> g_now{1000000};
uint64_t ManualClock() { return g_now.load(); }
// Set to 0 just before a monitor thread starts, so that MonitorWaited sees only sleeps from then
// on.
std::atomic<int> g_sleeps{0};
// Sleeps 1 ms whatever was asked, which keeps a waiting thread from spinning and the test short.
// It leaves g_now alone, so waiting settles no change.
void CountingSleep(uint32_t) {
  g_sleeps++;
  Sleep(1);
}
// Until a monitor thread has slept in the queue at least once; false after
// 60 s (a slow, busy machine).
bool MonitorWaited() {
  // Uses the system's tick count and Sleep directly: g_now moves only by hand, and a sleep through
  // the hook would count itself.
  for (ULONGLONG start = GetTickCount64(); g_sleeps == 0 && GetTickCount64() - start < 60000;) Sleep(1);
  return g_sleeps != 0;
}

// Holds its own copy of the path, so a test can compare it however long the sender's change info
// lives.
struct Notice {
  int window;  // 0 browser, 1.. viewers
  int32_t code;
  std::wstring path;
  bool operator==(const Notice& o) const { return window == o.window && code == o.code && path == o.path; }
};

// A browser and two viewers as message-only windows that log what they get.
class FakeWindows : public CItemsChangeWindows {
 public:
  FakeWindows() {
    WNDCLASSW wc = {};
    wc.lpfnWndProc = Proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"QmChangeTarget";
    // The class is never unregistered, so for later objects this call fails and CreateWindowW uses
    // the class that is already there.
    RegisterClassW(&wc);
    for (int i = 0; i < 3; i++) {
      windows_[i] = CreateWindowW(L"QmChangeTarget", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
      // Proc is static and reads this number to tell which window got the message.
      SetWindowLongPtrW(windows_[i], GWLP_USERDATA, LONG_PTR(i));
    }
    theApp.SetItemsChangeWindows(this);
  }
  // Unregisters before the windows go, so theApp is not left with destroyed ones. A test's local
  // object ends before TearDown, whose Drain therefore reaches no fake window.
  ~FakeWindows() override {
    theApp.SetItemsChangeWindows(nullptr);
    for (HWND w : windows_) DestroyWindow(w);
  }
  HWND BrowserWindow() override { return windows_[0]; }
  int ViewerCount() override { return 2; }
  HWND ViewerWindow(int viewer) override { return windows_[1 + viewer]; }
  CItems* ViewerItems(int) override { return nullptr; }
  bool InsertIntoItemsView(const wchar_t*, int32_t, INT_PTR, int32_t) override { return false; }
  void ItemInsertedIntoList(CItems*, int32_t) override {}
  void BeginBatchUpdate() override { begins++; }
  // Counts only the outermost end, while begins counts each call.
  void EndBatchUpdate(bool outermost) override { ends += outermost ? 1 : 0; }
  void RenameInPrintList(const wchar_t* oldPath, const wchar_t* newPath) override {
    printRenames.push_back(std::wstring(oldPath) + L">" + newPath);
  }

  // Static because Proc has no object to reach. It outlives each FakeWindows, so SetUp has to
  // clear it.
  static std::vector<Notice>& Log() {
    static std::vector<Notice> log;
    return log;
  }
  int begins = 0;
  int ends = 0;
  std::vector<std::wstring> printRenames;

 private:
  // Windows runs a window procedure on the thread that created the window, here the test's, so the
  // log needs no lock.
  static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_ITEMSCHANGED) {
      auto* info = reinterpret_cast<CItemsChangeInfo*>(wParam);
      Log().push_back({int(GetWindowLongPtrW(hwnd, GWLP_USERDATA)), info->code, info->path ? info->path : L""});
      return 0;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
  }
  HWND windows_[3] = {};
};

class FileChangesTest : public ::testing::Test {
 protected:
  // The hooks come first, because Drain settles changes by moving g_now. It clears out whatever an
  // earlier test left in the application's queue.
  void SetUp() override {
    previousClock_ = qm::seams::SetClockHook(ManualClock);
    previousSleep_ = qm::seams::SetSleepHook(CountingSleep);
    FakeWindows::Log().clear();
    Drain();
  }
  void TearDown() override {
    // Must come before the hooks are restored: the remaining changes were queued under the manual
    // clock and settle by it.
    Drain();
    qm::seams::SetClockHook(previousClock_);
    qm::seams::SetSleepHook(previousSleep_);
  }
  // Lets every queued change settle and handles it.
  static void Drain() {
    // 1000 ms is well past the 100 ms settle time, so whatever is queued by now is due.
    g_now += 1000;
    theApp.ProcessFileChanges();
  }
  static size_t Pending() {
    // The count is read under the queue's lock, since monitor threads may be adding records.
    CriticalSectionLock hold(theApp.FileChanges().Lock());
    return theApp.FileChanges().PendingCount();
  }
  qm::seams::ClockHook previousClock_ = nullptr;
  qm::seams::SleepHook previousSleep_ = nullptr;
};

// With the first change at 0 and the second at 60, the ages are 100 and 40 ms at the first call,
// 101 and 41 at the second, and 101 for the second change at the third. A change is due only when
// older than 100 ms.
TEST_F(FileChangesTest, ChangesWaitUntilTheyAreOlderThan100Ms) {
  FakeWindows windows;
  theApp.QueueFileChange(kFileRemoved, kFolderPathLookup, L"C:\\a\\1.jpg", nullptr, 0);
  g_now += 60;
  theApp.QueueFileChange(kFileModified, kFolderPathLookup, L"C:\\a\\2.jpg", nullptr, 0);
  g_now += 40;  // the first is exactly 100 ms old: it still waits
  theApp.ProcessFileChanges();
  EXPECT_TRUE(FakeWindows::Log().empty());
  g_now += 1;
  theApp.ProcessFileChanges();
  // One change gives three notices: one for the browser and one for each of the two viewers.
  ASSERT_EQ(FakeWindows::Log().size(), 3u);  // the removal only
  EXPECT_EQ(Pending(), 1u);
  g_now += 60;
  theApp.ProcessFileChanges();
  EXPECT_EQ(FakeWindows::Log().size(), 6u);
  EXPECT_EQ(Pending(), 0u);
}

// The comparison covers the whole log, so it also shows that changes are handled in queue order
// and that one change reaches all three windows before the next begins.
TEST_F(FileChangesTest, EachChangeReachesTheWindowsInItsOrder) {
  FakeWindows windows;
  theApp.QueueFileChange(kFileRemoved, kFolderPathLookup, L"C:\\a\\gone.jpg", nullptr, 0);
  theApp.QueueFileChange(kFileRenamed, kFolderPathLookup, L"C:\\a\\old.jpg", L"C:\\a\\new.jpg", 0);
  theApp.QueueFileChange(kFileModified, kFolderPathLookup, L"C:\\a\\edited.jpg", nullptr, 0);
  Drain();
  const std::vector<Notice> expected = {
      // removed: browser, then the viewers from the last
      {0, 3, L"C:\\a\\gone.jpg"}, {2, 3, L"C:\\a\\gone.jpg"}, {1, 3, L"C:\\a\\gone.jpg"},
      // new name: browser, then the viewers, with the new path
      {0, 4, L"C:\\a\\new.jpg"}, {1, 4, L"C:\\a\\new.jpg"}, {2, 4, L"C:\\a\\new.jpg"},
      // modified: the viewers first
      {1, 7, L"C:\\a\\edited.jpg"}, {2, 7, L"C:\\a\\edited.jpg"}, {0, 7, L"C:\\a\\edited.jpg"}};
  EXPECT_EQ(FakeWindows::Log(), expected);
  EXPECT_EQ(windows.printRenames, std::vector<std::wstring>{L"C:\\a\\old.jpg>C:\\a\\new.jpg"});
}

TEST_F(FileChangesTest, OnlyBatchesOfMoreThanThreeSuspendTheBrowser) {
  FakeWindows windows;
  // Removals of the same path do not share a record, so these count as three changes, and the four
  // below as a batch of four.
  for (int i = 0; i < 3; i++) theApp.QueueFileChange(kFileRemoved, kFolderPathLookup, L"C:\\x.jpg", nullptr, 0);
  Drain();
  EXPECT_EQ(windows.begins, 0);
  for (int i = 0; i < 4; i++) theApp.QueueFileChange(kFileRemoved, kFolderPathLookup, L"C:\\x.jpg", nullptr, 0);
  Drain();
  EXPECT_EQ(windows.begins, 1);
  EXPECT_EQ(windows.ends, 1);
  EXPECT_EQ(theApp.UpdateDepth(), 0);
}

TEST_F(FileChangesTest, AFullQueueMakesTheMonitorWaitAndLosesNothing) {
  FakeWindows windows;
  // Repeated removals each take a record, so this loop fills the queue. It runs on the test's
  // thread and must stop at kRecordCount, as one more call would wait for a drain that only this
  // thread does.
  for (int i = 0; i < CFileChangeQueue::kRecordCount; i++) {
    ASSERT_TRUE(theApp.QueueFileChange(kFileRemoved, kFolderPathLookup, L"C:\\f.jpg", nullptr, 0));
  }
  g_sleeps = 0;
  std::atomic<bool> queued{false};
  std::thread monitor([&] {
    theApp.QueueFileChange(kFileRemoved, kFolderPathLookup, L"C:\\last.jpg", nullptr, 0);
    queued = true;
  });
  EXPECT_TRUE(MonitorWaited()) << "the 31st change did not wait for a free record";
  // Nothing has been drained yet, so no record can be free and the call must still be waiting.
  EXPECT_FALSE(queued);
  // Frees records so that the monitor can finish; joining first would wait forever. The last
  // change may be queued only after this drain, hence the second one after the join.
  Drain();
  monitor.join();
  Drain();
  size_t browserNotices = 0;
  for (const Notice& n : FakeWindows::Log()) browserNotices += n.window == 0;
  EXPECT_EQ(browserNotices, size_t(CFileChangeQueue::kRecordCount + 1));
  EXPECT_EQ(FakeWindows::Log().back().path, L"C:\\last.jpg");
}

// A new file is reported as added, then modified (often more than once):
// one record, handled as both. A removal or a new name in between keeps the
// later report apart.
TEST_F(FileChangesTest, ReportsOfOneFileShareARecord) {
  FakeWindows windows;
  theApp.QueueFileChange(kFileAdded, kFolderPathLookup, L"C:\\a\\new.jpg", nullptr, 0);
  theApp.QueueFileChange(kFileModified, kFolderPathLookup, L"C:\\a\\new.jpg", nullptr, 0);
  theApp.QueueFileChange(kFileModified, kFolderPathLookup, L"C:\\A\\NEW.JPG", nullptr, 0);
  theApp.QueueFileChange(kFileModified, kFolderPathLookup, L"C:\\a\\edited.jpg", nullptr, 0);
  theApp.QueueFileChange(kFileModified, kFolderPathLookup, L"C:\\a\\edited.jpg", nullptr, 0);
  // The first three reports share one record, as paths are compared without case, and the two of
  // edited.jpg share another.
  EXPECT_EQ(Pending(), 2u);
  theApp.QueueFileChange(kFileRemoved, kFolderPathLookup, L"C:\\a\\edited.jpg", nullptr, 0);
  theApp.QueueFileChange(kFileModified, kFolderPathLookup, L"C:\\a\\edited.jpg", nullptr, 0);
  theApp.QueueFileChange(kFileRenamed, kFolderPathLookup, L"C:\\a\\new.jpg", L"C:\\a\\moved.jpg", 0);
  theApp.QueueFileChange(kFileModified, kFolderPathLookup, L"C:\\a\\moved.jpg", nullptr, 0);
  theApp.QueueFileChange(kFileModified, kFolderPathLookup, L"C:\\a\\new.jpg", nullptr, 0);
  // None of the five later reports joins an earlier record: 2 + 5 = 7. The last one names new.jpg
  // again, but the rename lies between it and the first record.
  EXPECT_EQ(Pending(), 7u);
  Drain();
  std::vector<std::pair<int32_t, std::wstring>> browser;
  for (const Notice& n : FakeWindows::Log())
    if (n.window == 0) browser.emplace_back(n.code, n.path);
  const std::vector<std::pair<int32_t, std::wstring>> expected = {
      {7, L"C:\\a\\new.jpg"},      // added (no open list shows it) and modified
      {7, L"C:\\a\\edited.jpg"},   // the two reports of it before its removal
      {3, L"C:\\a\\edited.jpg"},   {7, L"C:\\a\\edited.jpg"}, {4, L"C:\\a\\moved.jpg"},
      {7, L"C:\\a\\moved.jpg"},    {7, L"C:\\a\\new.jpg"}};
  EXPECT_EQ(browser, expected);
}

TEST(FileChangeQueue, ClosingLetsAWaitingMonitorGo) {
  // This test has no fixture, so it sets the sleep hook itself and must restore it at the end.
  qm::seams::SleepHook previous = qm::seams::SetSleepHook(CountingSleep);
  CFileChangeQueue queue;
  for (int i = 0; i < CFileChangeQueue::kRecordCount; i++) {
    ASSERT_TRUE(queue.Queue(kFileAdded, kFolderPathLookup, L"C:\\a.jpg", nullptr, 0));
  }
  g_sleeps = 0;
  // -1 means that Queue has not returned yet, which keeps it apart from the 0 expected after
  // Close.
  std::atomic<int> result{-1};
  std::thread monitor([&] { result = queue.Queue(kFileAdded, kFolderPathLookup, L"C:\\b.jpg", nullptr, 0); });
  EXPECT_TRUE(MonitorWaited()) << "the change did not wait for a free record";
  queue.Close();  // shut-down: nobody processes the queue any more
  monitor.join();
  EXPECT_EQ(result, 0);
  // A closed queue refuses further changes.
  EXPECT_FALSE(queue.Queue(kFileAdded, kFolderPathLookup, L"C:\\c.jpg", nullptr, 0));
  qm::seams::SetSleepHook(previous);
}

// A 2 x 1 24-bit BMP.
std::string TinyBmp() {
  const unsigned char bytes[] = {'B', 'M', 62, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0, 2, 0, 0, 0, 1, 0,
                                 0,   0,   1,  0, 24, 0, 0, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                 0,   0,   0,  0, 0, 0, 0, 0, 255, 255, 255, 255, 0, 0};
  // The length is passed because the data holds zero bytes, at which a string built from the
  // pointer alone would end.
  return std::string(reinterpret_cast<const char*>(bytes), sizeof(bytes));
}

// Returns once no decoder is running in the whole application, so the cache checks do not race
// with one. The caller must release the image. A time-out is only an EXPECT, since ASSERT cannot
// be used in a function that returns a value.
CImage* OpenDecoded(const std::wstring& path) {
  CImage* image = theApp.OpenImage(path.c_str(), -1, -1, 0, false, true, true);
  for (ULONGLONG start = GetTickCount64(); theApp.RunningDecoderCount() != 0 && GetTickCount64() - start < 60000;)
    Sleep(5);
  EXPECT_EQ(0, theApp.RunningDecoderCount()) << "the decoder did not end";
  return image;
}

TEST_F(FileChangesTest, ModifiedAndRenamedFilesKeepTheImageCacheTrue) {
  qmtest::TempDir dir;
  std::wstring edited = dir.File(L"edited.bmp"), same = dir.File(L"same.bmp"), moved = dir.File(L"moved.bmp");
  for (const std::wstring& p : {edited, same, moved}) ASSERT_TRUE(qmtest::WriteFileBytes(p, TinyBmp()));
  CImage* a = OpenDecoded(edited);
  CImage* b = OpenDecoded(same);
  CImage* c = OpenDecoded(moved);
  ASSERT_TRUE(a && b && c);

  // A later write time on one file; the other is reported but unchanged.
  HANDLE h = CreateFileW(edited.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  // Adding 1 to the high half moves the time by 2^32 units of 100 ns, about 7 minutes, which is
  // enough to differ from the time kept in the image.
  FILETIME later = a->fileTime;
  later.dwHighDateTime += 1;
  SetFileTime(h, nullptr, nullptr, &later);
  CloseHandle(h);
  std::wstring renamed = dir.File(L"renamed.bmp");
  theApp.QueueFileChange(kFileModified, kFolderPathLookup, edited.c_str(), nullptr, 0);
  theApp.QueueFileChange(kFileModified, kFolderPathLookup, same.c_str(), nullptr, 0);
  // The file is not renamed on disk; the report alone must give the cached image its new path.
  theApp.QueueFileChange(kFileRenamed, kFolderPathLookup, moved.c_str(), renamed.c_str(), 0);
  Drain();
  EXPECT_FALSE(theApp.IsImageCached(a));  // its holder keeps it
  EXPECT_TRUE(theApp.IsImageCached(b));
  EXPECT_TRUE(theApp.IsImageCached(c));
  EXPECT_EQ(std::wstring(c->path), renamed);

  // Here too the file still exists: the reported removal is enough to drop its image from the
  // cache.
  theApp.QueueFileChange(kFileRemoved, kFolderPathLookup, same.c_str(), nullptr, 0);
  Drain();
  EXPECT_FALSE(theApp.IsImageCached(b));
  // Each image was opened once and is released once, including the two the cache has already
  // dropped.
  for (CImage* image : {a, b, c}) theApp.ReleaseImage(image);
}

TEST(FileChangeQueue, ReportedShortNamesTakeTheirLongForm) {
  qmtest::TempDir dir;
  std::wstring longName = dir.File(L"A Long Folder Name");
  ASSERT_TRUE(CreateDirectoryW(longName.c_str(), nullptr));
  wchar_t shortName[MAX_PATH] = {};
  GetShortPathNameW(longName.c_str(), shortName, MAX_PATH);
  wchar_t out[MAX_PATH];
  // A volume may be set to keep no short names; GetShortPathNameW then returns the long one and
  // there is nothing to convert.
  if (wcschr(shortName, L'~')) {
    LongFormOfPath(shortName, out);
    EXPECT_EQ(lstrcmpiW(out, longName.c_str()), 0) << shortName;
  }
  // Three paths that must come back as they are: one without a short name, one whose file does not
  // exist, and an empty one.
  const wchar_t* unchanged[] = {L"C:\\plain\\name.jpg", L"C:\\vanished\\NAME~1.JPG", L""};
  for (const wchar_t* path : unchanged) {
    LongFormOfPath(path, out);
    EXPECT_STREQ(out, path);
  }
}

// End to end: the application's own monitor on a mapped drive, through the
// queue, to the windows.
TEST_F(FileChangesTest, TheApplicationsMonitorFeedsTheQueue) {
  MappedDrive drive;
  ASSERT_TRUE(qm::host::RunningUnderWine()) << "the drive is mapped through Wine's drive links: the tests run under Wine (./test.sh)";
  ASSERT_TRUE(drive.ok()) << "no drive letter could be mapped";
  FakeWindows windows;
  ASSERT_TRUE(theApp.AddDrive(drive.File(L"Photos").c_str(), nullptr));
  std::wstring file = drive.File(L"shot.jpg");
  ASSERT_TRUE(qmtest::WriteFileBytes(file, std::string("x")));
  // The removal is the last change made, so its notices are expected to end the log whatever the
  // creation reported before.
  ASSERT_TRUE(DeleteFileW(file.c_str()));
  // The monitor's thread hears the change through the host's notices and
  // queues it; it settles before a drain hands it on (60 s bound a slow,
  // busy machine; the log check below then fails).
  for (ULONGLONG start = GetTickCount64(); GetTickCount64() - start < 60000; Sleep(10)) {
    // Each pass moves g_now on by 1000 ms, so a change queued before it is handled in this pass.
    // The loop itself is timed by the system's tick count.
    Drain();
    bool seen = false;
    for (const Notice& n : FakeWindows::Log()) seen |= n.window == 0 && n.code == 3 && n.path == file;
    if (seen) break;
  }
  EXPECT_TRUE(theApp.RemoveDrive(drive.Root().c_str()));
  const std::vector<Notice>& log = FakeWindows::Log();
  ASSERT_GE(log.size(), 3u);
  // A removal reaches the browser first and then the two viewers, so the browser's notice is third
  // from the end. Counting from the end leaves open how many notices the creation gave.
  EXPECT_EQ(log[log.size() - 3], (Notice{0, 3, file}));
}

}  // namespace
