// Thumbnail making through the application's catalog: the worker limit as
// counted by a probe in the jobs, the visible items first, the settle rules
// of the scheduler, the base entries of big pictures, two jobs for a corrupt
// file, and lists that change or views that go away while jobs run.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <set>

#include "app/application.h"
#include "app/catalog/thumbnail_cache.h"
#include "app/items/item_list.h"
#include "app/items/shell_paths.h"
#include "imaging/image.h"
#include "imaging/read_buffer.h"
#include "ui/browser/itemsview/thumbnails/read_ahead.h"
#include "ui/browser/itemsview/thumbnails/thumbnail_shared.h"
#include "ui/browser/itemsview/thumbnails/thumbnail_workers.h"
#include "ui/items/items.h"
#include "view_test_support.h"

namespace {

// Counts the jobs running at once and the jobs per file; holds a job of a
// gated file at its start until the gate opens.
struct JobProbe {
  std::mutex lock;
  int running = 0;
  int most = 0;
  std::vector<std::wstring> order;
  std::map<std::wstring, int> starts;
  std::map<std::wstring, HANDLE> gates;
  int holdMs = 0;  // every job waits this long at its start
  void Reset() {
    std::lock_guard<std::mutex> hold(lock);
    running = most = 0;
    order.clear();
    starts.clear();
    for (auto& [path, gate] : gates) CloseHandle(gate);
    gates.clear();
    holdMs = 0;
  }
};
JobProbe g_probe;

void Probe(bool begin, const wchar_t* path) {
  HANDLE gate = nullptr;
  int hold = 0;
  {
    std::lock_guard<std::mutex> lock(g_probe.lock);
    if (begin) {
      g_probe.running++;
      g_probe.most = std::max(g_probe.most, g_probe.running);
      g_probe.order.push_back(path);
      g_probe.starts[path]++;
      auto it = g_probe.gates.find(path);
      if (it != g_probe.gates.end()) gate = it->second;
      hold = g_probe.holdMs;
    } else {
      g_probe.running--;
    }
  }
  if (gate) WaitForSingleObject(gate, 30000);
  if (hold) Sleep(DWORD(hold));
}

uint32_t Gradient(int x, int y) { return uint32_t((x * 255 / 800) << 16 | (y * 255 / 600) << 8 | 0x40); }
uint32_t Flat(int, int) { return 0x336699; }

class ThumbnailsTest : public ItemsViewFixture {
 protected:
  void SetUp() override {
    ItemsViewFixture::SetUp();
    g_probe.Reset();
    SetThumbnailJobProbe(Probe);
  }
  void TearDown() override {
    {
      std::lock_guard<std::mutex> lock(g_probe.lock);
      for (auto& [path, gate] : g_probe.gates) SetEvent(gate);
    }
    ItemsViewFixture::TearDown();
    SetThumbnailJobProbe(nullptr);
    g_probe.Reset();
  }
  std::vector<std::wstring> Bmps(const wchar_t* stem, int count, int w, int h, uint32_t (*color)(int, int)) {
    std::vector<std::wstring> paths;
    for (int i = 0; i < count; i++) {
      paths.push_back(dir_.File(stem + std::to_wstring(i) + L".bmp"));
      EXPECT_TRUE(WriteBmp(paths.back(), w, h, color));
    }
    return paths;
  }
  // Pumps the repaint timer while the scheduler and its jobs run.
  bool Settle(int timeoutMs = 20000) {
    return loop_->PumpUntil([&] { return view_->WaitForThumbnails(0); }, timeoutMs);
  }
  int Starts(const std::wstring& path) {
    std::lock_guard<std::mutex> lock(g_probe.lock);
    return g_probe.starts[path];
  }
  HANDLE Gate(const std::wstring& path) {
    std::lock_guard<std::mutex> lock(g_probe.lock);
    HANDLE gate = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    g_probe.gates[path] = gate;
    return gate;
  }
};

// Kept workers: calls handed over together all run at once (each waits here
// until all have started, so a worker set that made one call wait for
// another would never let them finish), each with a read buffer lent, and a
// second round starts no new thread.
TEST(ThumbnailWorkers, CallsRunAtOnceOnKeptThreadsWithABufferLent) {
  constexpr int kCalls = 5;
  struct Round {
    std::atomic<int> started{0}, finished{0}, lent{0};
    std::mutex lock;
    std::set<DWORD> threads;
    HANDLE allStarted = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ~Round() { CloseHandle(allStarted); }
  };
  auto call = [](void* param) -> DWORD {
    auto* round = static_cast<Round*>(param);
    if (ThreadReadBuffer()) round->lent++;
    {
      std::lock_guard<std::mutex> hold(round->lock);
      round->threads.insert(GetCurrentThreadId());
    }
    if (++round->started == kCalls) SetEvent(round->allStarted);
    if (WaitForSingleObject(round->allStarted, 10000) == WAIT_OBJECT_0) round->finished++;
    return 0;
  };
  auto run = [&](Round& round) {
    for (int i = 0; i < kCalls; i++) ASSERT_TRUE(RunOnThumbnailWorker(call, &round));
    DWORD start = GetTickCount();
    while (round.finished < kCalls && GetTickCount() - start < 20000) Sleep(10);
    EXPECT_EQ(round.finished.load(), kCalls) << "a call waited for another to end";
    EXPECT_EQ(round.lent.load(), kCalls);
    EXPECT_EQ(round.threads.size(), size_t(kCalls));
  };
  Round first;
  run(first);
  // Back to waiting before the next round, so that it needs no new thread.
  DWORD start = GetTickCount();
  while (CountThumbnailWorkers().waiting < kCalls && GetTickCount() - start < 10000) Sleep(10);
  int alive = CountThumbnailWorkers().alive;
  Round second;
  run(second);
  EXPECT_EQ(CountThumbnailWorkers().alive, alive);
}

// A held worker is started at once when none is alive, and the next call
// runs on it without a thread started for the call.
TEST(ThumbnailWorkers, AHoldStartsAWorkerThatTheNextCallFindsWaiting) {
  HoldThumbnailWorker();
  ThumbnailWorkerCounts held = CountThumbnailWorkers();
  EXPECT_GE(held.alive, 1);
  DWORD start = GetTickCount();
  while (CountThumbnailWorkers().waiting < 1 && GetTickCount() - start < 10000) Sleep(1);
  int alive = CountThumbnailWorkers().alive;
  HANDLE ran = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_TRUE(RunOnThumbnailWorker([](void* event) -> DWORD { return SetEvent(event); }, ran));
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(ran, 20000));
  EXPECT_EQ(alive, CountThumbnailWorkers().alive);
  CloseHandle(ran);
  ReleaseThumbnailWorker();
}

TEST_F(ThumbnailsTest, NeverMoreJobsThanTheWorkerLimit) {
  std::vector<std::wstring> paths = Bmps(L"p", 8, 320, 240, Gradient);
  for (int limit : {0, 1}) {
    g_probe.Reset();
    g_probe.holdMs = 150;  // jobs overlap when the limit lets them
    view_ = std::make_unique<CItemsViewCtrl>();
    view_->callbackUser = this;
    view_->workerLimit = limit;
    CreateView(IVM_THUMBNAILS);
    view_->SetThumbnailSize(100, 100);
    Show(FileList(paths));
    ASSERT_TRUE(Settle());
    EXPECT_EQ(limit == 0 ? 3 : 1, g_probe.most) << limit;
    EXPECT_EQ(8, int(g_probe.order.size())) << limit;  // cached entries of the first round settle nothing: new box
    for (int i = 0; i < 8; i++) EXPECT_TRUE(view_->GetItemState(i) & IIS_LOADED) << i;
    EXPECT_EQ(8, view_->GetFinishedCount());
    EXPECT_TRUE(view_->AllThumbnailsDone());
    EXPECT_FALSE(view_->IsLoadingThumbnails());
    theApp.Settings();  // (the cache is shared between the rounds)
    for (const std::wstring& p : paths) theApp.RemoveCachedThumbnails(p.c_str(), false, true);
  }
}

TEST_F(ThumbnailsTest, BigPicturesKeepABaseOfAtLeast300AndSmallOnesAreStoredWhole) {
  std::wstring big = Bmps(L"big", 1, 800, 600, Gradient)[0];
  std::wstring small = Bmps(L"small", 1, 64, 48, Flat)[0];
  CreateView(IVM_THUMBNAILS);
  view_->SetThumbnailSize(100, 100);
  Show(FileList({big, small}));
  ASSERT_TRUE(Settle());
  int32_t w = 0, h = 0, fw, fh;
  ASSERT_TRUE(theApp.LookupCachedThumbnail(big.c_str(), &w, &h, &fw, &fh, nullptr, false));
  EXPECT_EQ(300, w);  // the base entry
  EXPECT_EQ(225, h);
  EXPECT_EQ(800, fw);
  w = h = 100;
  ASSERT_TRUE(theApp.LookupCachedThumbnail(big.c_str(), &w, &h, &fw, &fh, nullptr, false));
  EXPECT_EQ(100, w);  // the box entry, made from the base
  EXPECT_EQ(75, h);
  EXPECT_EQ(75u << 16 | 100u, view_->GetItemSizeWord(0));
  w = h = 0;
  ASSERT_TRUE(theApp.LookupCachedThumbnail(small.c_str(), &w, &h, &fw, &fh, nullptr, false));
  EXPECT_EQ(64, w);
  EXPECT_EQ(48, h);
  EXPECT_TRUE(view_->GetItemState(0) & IIS_FINAL);

  // A second view settles both without a job: the small picture from its
  // cached whole entry, the big one from its box entry, which is lower than
  // the box and what its source size fits to.
  g_probe.Reset();
  view_ = std::make_unique<CItemsViewCtrl>();
  view_->callbackUser = this;
  CreateView(IVM_THUMBNAILS);
  view_->SetThumbnailSize(100, 100);
  Show(FileList({big, small}));
  ASSERT_TRUE(Settle());
  EXPECT_EQ(0, Starts(small));
  EXPECT_EQ(0, Starts(big));
  EXPECT_TRUE(view_->GetItemState(1) & IIS_LOADED);
  EXPECT_EQ(48u << 16 | 64u, view_->GetItemSizeWord(1));
  EXPECT_EQ(75u << 16 | 100u, view_->GetItemSizeWord(0));

  // In a 4:3 box the big picture's box entry fills the box: that is never
  // taken as settled, so each view makes it again (from the cached base).
  for (int round = 1; round <= 2; round++) {
    view_ = std::make_unique<CItemsViewCtrl>();
    view_->callbackUser = this;
    CreateView(IVM_THUMBNAILS);
    view_->SetThumbnailSize(120, 90);
    Show(FileList({big}));
    ASSERT_TRUE(Settle());
    EXPECT_EQ(round, Starts(big));
    EXPECT_EQ(90u << 16 | 120u, view_->GetItemSizeWord(0));
  }
}

TEST_F(ThumbnailsTest, APortraitCachedNarrowerThanTheBoxSettlesUntilItsFileChanges) {
  std::wstring portrait = Bmps(L"portrait", 1, 300, 600, Gradient)[0];
  CreateView(IVM_THUMBNAILS);
  view_->SetThumbnailSize(100, 100);
  Show(FileList({portrait}));
  ASSERT_TRUE(Settle());
  EXPECT_EQ(1, Starts(portrait));
  g_probe.Reset();
  view_ = std::make_unique<CItemsViewCtrl>();
  view_->callbackUser = this;
  CreateView(IVM_THUMBNAILS);
  view_->SetThumbnailSize(100, 100);
  Show(FileList({portrait}));
  ASSERT_TRUE(Settle());
  EXPECT_EQ(0, Starts(portrait));
  EXPECT_EQ(100u << 16 | 50u, view_->GetItemSizeWord(0));
  // A new write time drops the cached entries and makes it again.
  HANDLE file = CreateFileW(portrait.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, file);
  FILETIME later = {0x12345678, 0x01DA0000};
  SetFileTime(file, nullptr, nullptr, &later);
  CloseHandle(file);
  view_->RefreshThumbnail(0);
  ASSERT_TRUE(Settle());
  EXPECT_EQ(1, Starts(portrait));
}

// The view keeps what it drew, so a redraw reads no catalog record; but a
// newer thumbnail must replace the kept one. The first drawing of a folder
// shows (and keeps) the stored thumbnail of a file changed since, before
// the scheduler finds it outdated and a job makes it again.
TEST_F(ThumbnailsTest, AChangedFilesNewThumbnailReplacesTheOneKeptFromTheFirstDrawing) {
  std::wstring file = dir_.File(L"small.bmp");
  ASSERT_TRUE(WriteBmp(file, 100, 50, [](int, int) -> uint32_t { return 0xCC2200; }));
  CreateView(IVM_THUMBNAILS);
  view_->SetThumbnailSize(100, 100);
  Show(FileList({file}));
  ASSERT_TRUE(Settle());
  auto color = [&] {
    CImage* thumbnail = view_->GetItemThumbnail(0);
    if (!thumbnail) return uint32_t(0xFFFFFFFF);
    const uint8_t* p = thumbnail->GetPixel24(50, 25, true);
    uint32_t rgb = uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
    thumbnail->Release();
    return rgb;
  };
  EXPECT_EQ(0xCC2200u, color());

  view_ = std::make_unique<CItemsViewCtrl>();
  view_->callbackUser = this;
  CreateView(IVM_THUMBNAILS);
  view_->SetThumbnailSize(100, 100);
  ASSERT_TRUE(WriteBmp(file, 100, 50, [](int, int) -> uint32_t { return 0x0033AA; }));
  HANDLE handle = CreateFileW(file.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, handle);
  FILETIME later = {0x12345678, 0x01DA0000};
  SetFileTime(handle, nullptr, nullptr, &later);
  CloseHandle(handle);
  theApp.ReleaseImage(nullptr);  // the image cache forgets the old picture, as a change notice makes it
  HANDLE gate = Gate(file);
  {
    std::lock_guard<std::mutex> lock(g_probe.lock);
    g_probe.starts.clear();
  }
  view_->SetRedraw(false, false);
  Show(FileList({file}));
  view_->SetRedraw(true, true);  // the first drawing keeps the stored red one
  SetEvent(gate);
  ASSERT_TRUE(Settle());
  loop_->Pump();
  EXPECT_EQ(1, Starts(file));
  EXPECT_EQ(0x0033AAu, color()) << "the kept thumbnail outlived the one that replaced it";
}

// One visible item whose job hangs holds one slot, no more: the jobs of the
// other items, on the window and off it, still start up to the worker limit
// and finish while it is held.
TEST_F(ThumbnailsTest, AHeldVisibleJobHoldsBackNoItemOffTheWindow) {
  std::vector<std::wstring> paths = Bmps(L"w", 40, 64, 64, Flat);
  CreateView(IVM_THUMBNAILS, 480, 240);
  view_->SetThumbnailSize(100, 100);
  HANDLE gate = Gate(paths[0]);
  Show(FileList(paths));
  int last = view_->GetLastVisibleItem();
  ASSERT_GE(last, 3);
  ASSERT_LT(last, 30);
  ASSERT_TRUE(loop_->PumpUntil([&] {
    for (int i = 1; i < 40; i++) {
      if (!(view_->GetItemState(i) & IIS_LOADED)) return false;
    }
    return true;
  })) << "the items off the window waited for the held one";
  EXPECT_TRUE(view_->GetItemState(0) & IIS_LOADING);
  EXPECT_FALSE(view_->GetItemState(0) & IIS_LOADED);
  {
    std::lock_guard<std::mutex> lock(g_probe.lock);
    EXPECT_LE(g_probe.most, 3);
    for (int i = 0; i < 40; i++) EXPECT_EQ(1, g_probe.starts[paths[size_t(i)]]) << i;
  }
  SetEvent(gate);
  ASSERT_TRUE(Settle());
  for (int i = 0; i < 40; i++) EXPECT_TRUE(view_->GetItemState(i) & IIS_LOADED) << i;
  EXPECT_EQ(40, view_->GetFinishedCount());
}

// A folder shown again: drawing it reads each stored thumbnail, and one that
// is current settles its item there, with no job and no second repaint;
// one stored for an older write time, or of the box's own size, is left to
// the scheduler, which makes it again.
class FolderThumbnailsTest : public ThumbnailsTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr)));
    ThumbnailsTest::SetUp();
    RegisterItemsFactory(CreateItems);
    style_ = theApp.Settings().style;
    theApp.Settings().style = kShowPictures;
  }
  void TearDown() override {
    theApp.Settings().style = style_;
    ThumbnailsTest::TearDown();
    OleUninitialize();
  }
  uint32_t style_ = 0;
};

// Counts the read-ahead's finished reads and the threads they ran on; a
// read of the gated path waits at its start, after telling it began.
struct ReadAheadProbe {
  std::mutex lock;
  std::vector<std::wstring> read;
  std::set<DWORD> threads;
  std::wstring gated;
  HANDLE began = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE go = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  void Reset() {
    std::lock_guard<std::mutex> hold(lock);
    read.clear();
    threads.clear();
    gated.clear();
    ResetEvent(began);
    ResetEvent(go);
  }
  size_t Count() {
    std::lock_guard<std::mutex> hold(lock);
    return read.size();
  }
};
ReadAheadProbe g_readAhead;

void ReadAheadProbeCall(bool begin, const wchar_t* path) {
  bool gated;
  {
    std::lock_guard<std::mutex> hold(g_readAhead.lock);
    gated = begin && g_readAhead.gated == path;
    if (!begin) g_readAhead.read.push_back(path);
    g_readAhead.threads.insert(GetCurrentThreadId());
  }
  if (gated) {
    SetEvent(g_readAhead.began);
    WaitForSingleObject(g_readAhead.go, 30000);
  }
}

bool ReadsFinished(size_t count) {
  DWORD start = GetTickCount();
  while (g_readAhead.Count() < count && GetTickCount() - start < 20000) Sleep(1);
  return g_readAhead.Count() == count;
}

bool SamePixels(CImage* a, CImage* b) {
  return a && b && a->width == b->width && a->height == b->height && a->bitsPerPixel == b->bitsPerPixel &&
         std::memcmp(a->bits, b->bits, a->GetImageSize()) == 0;
}

class ReadAheadTest : public ThumbnailsTest {
 protected:
  void SetUp() override {
    ThumbnailsTest::SetUp();
    g_readAhead.Reset();
    CThumbnailReadAhead::SetProbe(ReadAheadProbeCall);
    folder_ = dir_.File(L"ahead");
    CImage* t = MakeTestThumbnail(100, 75, 7);
    for (const wchar_t* name : {L"a.jpg", L"b.jpg", L"c.jpg", L"d.jpg", L"e.jpg"})
      ASSERT_TRUE(theApp.StoreThumbnail((folder_ + L"\\" + name).c_str(), t, 100, 100));
    t->Release();
  }
  void TearDown() override {
    SetEvent(g_readAhead.go);
    CThumbnailReadAhead::SetProbe(nullptr);
    ThumbnailsTest::TearDown();
  }
  std::wstring Path(const wchar_t* name) { return folder_ + L"\\" + name; }
  std::wstring folder_;
};

// What was read ahead is what the catalog holds, handed over once, for the
// box it was read for; the paths past the count, a path dropped after its
// read and a second take find nothing, and the reads ran on a worker.
TEST_F(ReadAheadTest, HandsOverWhatTheCatalogHoldsOnceForItsBox) {
  CThumbnailReadAhead ahead;
  ASSERT_TRUE(ahead.Start(folder_ + L"\\", 100, 100, 3, false));
  ASSERT_TRUE(ReadsFinished(3));
  EXPECT_EQ((std::vector<std::wstring>{Path(L"a.jpg"), Path(L"b.jpg"), Path(L"c.jpg")}), g_readAhead.read);
  EXPECT_EQ(0u, g_readAhead.threads.count(GetCurrentThreadId()));

  CImage* stored = theApp.GetCachedThumbnail(Path(L"a.jpg").c_str(), 100, 100, 0xFFFFFF, false);
  ASSERT_NE(nullptr, stored);
  CImage* a = ahead.Take(Path(L"A.JPG"), 100, 100);  // paths match in any letter case
  EXPECT_TRUE(SamePixels(stored, a));
  EXPECT_TRUE(a && a->complete);
  if (a) EXPECT_EQ(1, a->refCount);
  if (a) a->Release();
  stored->Release();
  EXPECT_EQ(nullptr, ahead.Take(Path(L"a.jpg"), 100, 100));

  EXPECT_EQ(nullptr, ahead.Take(Path(L"b.jpg"), 60, 60));
  CImage* b = ahead.Take(Path(L"b.jpg"), 100, 100);
  EXPECT_NE(nullptr, b);
  if (b) b->Release();
  ahead.Drop(Path(L"c.jpg"));
  EXPECT_EQ(nullptr, ahead.Take(Path(L"c.jpg"), 100, 100));
  EXPECT_EQ(nullptr, ahead.Take(Path(L"d.jpg"), 100, 100));
  ahead.End();

  // From the end, last first.
  g_readAhead.Reset();
  CThumbnailReadAhead::SetProbe(ReadAheadProbeCall);
  ASSERT_TRUE(ahead.Start(folder_, 100, 100, 2, true));
  ASSERT_TRUE(ReadsFinished(2));
  EXPECT_EQ((std::vector<std::wstring>{Path(L"e.jpg"), Path(L"d.jpg")}), g_readAhead.read);
  CImage* e = ahead.Take(Path(L"e.jpg"), 100, 100);
  EXPECT_NE(nullptr, e);
  if (e) e->Release();
}

// The worker reads inside the catalog lock: a caller that holds that lock
// is handed the entry being read instead of waiting for it (which would
// wait for itself), and the worker's late result is not handed out.
TEST_F(ReadAheadTest, ACallerInsideTheCatalogLockDoesNotWaitForARead) {
  {
    std::lock_guard<std::mutex> hold(g_readAhead.lock);
    g_readAhead.gated = Path(L"a.jpg");
  }
  CThumbnailReadAhead ahead;
  ASSERT_TRUE(ahead.Start(folder_, 100, 100, 2, false));
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(g_readAhead.began, 20000));
  struct Caller {
    CThumbnailReadAhead* ahead;
    std::wstring path;
    CImage* taken = reinterpret_cast<CImage*>(1);
  } caller{&ahead, Path(L"a.jpg")};
  HANDLE thread = CreateThread(
      nullptr, 0,
      [](void* param) -> DWORD {
        auto* c = static_cast<Caller*>(param);
        CriticalSectionLock hold(theApp.CatalogLock());
        SetEvent(g_readAhead.go);  // the worker now waits for the lock
        c->taken = c->ahead->Take(c->path, 100, 100);
        return 0;
      },
      &caller, 0, nullptr);
  ASSERT_NE(nullptr, thread);
  DWORD waited = WaitForSingleObject(thread, 20000);
  CloseHandle(thread);
  ASSERT_EQ(WAIT_OBJECT_0, waited) << "the caller waited for a read that waited for the caller's lock";
  EXPECT_EQ(nullptr, caller.taken);
  ASSERT_TRUE(ReadsFinished(2));
  EXPECT_EQ(nullptr, ahead.Take(Path(L"a.jpg"), 100, 100));
  CImage* b = ahead.Take(Path(L"b.jpg"), 100, 100);
  EXPECT_NE(nullptr, b);
  if (b) b->Release();
}

TEST_F(FolderThumbnailsTest, ACurrentStoredThumbnailSettlesItsItemAsItIsDrawn) {
  for (bool readAhead : {false, true}) {
    SCOPED_TRACE(readAhead ? "read ahead" : "read as drawn");
    std::wstring folder = dir_.File(readAhead ? L"ahead" : L"again");
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    struct Case {
      const wchar_t* name;
      int width, height;
      bool touched;  // written again after its thumbnail was stored
      bool settlesWhenDrawn;
    } cases[] = {
        {L"a_wide.bmp", 300, 150, false, true},
        {L"b_touched.bmp", 300, 150, true, false},
        {L"c_square.bmp", 200, 200, false, false},
    };
    std::vector<std::wstring> paths;
    for (const Case& c : cases) {
      paths.push_back(folder + L"\\" + c.name);
      ASSERT_TRUE(WriteBmp(paths.back(), c.width, c.height, Gradient));
    }
    CreateView(IVM_THUMBNAILS);
    view_->SetThumbnailSize(100, 100);
    Show(OpenFolder(folder));
    ASSERT_EQ(3, view_->GetItemCount());
    ASSERT_TRUE(Settle());
    for (const std::wstring& p : paths) ASSERT_EQ(1, Starts(p));

    g_probe.Reset();
    FILETIME later = {0x12345678, 0x01DA0000};
    HANDLE file = CreateFileW(paths[1].c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, file);
    SetFileTime(file, nullptr, nullptr, &later);
    CloseHandle(file);
    // The made ones wait at their start, so what the drawing did is seen alone.
    std::vector<HANDLE> gates;
    for (const std::wstring& p : paths) gates.push_back(Gate(p));
    view_ = std::make_unique<CItemsViewCtrl>();
    view_->callbackUser = this;
    CreateView(IVM_THUMBNAILS);
    view_->SetThumbnailSize(100, 100);
    g_readAhead.Reset();
    CThumbnailReadAhead::SetProbe(ReadAheadProbeCall);
    if (readAhead) {
      // Every stored one is read (the touched one too: the drawing finds it
      // outdated) before the list is shown.
      view_->ReadAheadFolder(folder.c_str(), kSortByName, kSortAscending);
      EXPECT_TRUE(ReadsFinished(std::size(cases)));
    }
    Show(OpenFolder(folder));
    CThumbnailReadAhead::SetProbe(nullptr);
    EXPECT_EQ(readAhead ? std::size(cases) : 0u, g_readAhead.Count());
    for (size_t i = 0; i < std::size(cases); i++) {
      uint32_t state = view_->GetItemState(int(i));
      EXPECT_EQ(cases[i].settlesWhenDrawn, (state & IIS_LOADED) != 0) << i;
      EXPECT_FALSE(state & IIS_REDRAW) << i;
    }
    EXPECT_EQ(1, view_->GetFinishedCount());
    for (HANDLE gate : gates) SetEvent(gate);
    ASSERT_TRUE(Settle());
    for (size_t i = 0; i < std::size(cases); i++) {
      EXPECT_EQ(cases[i].settlesWhenDrawn ? 0 : 1, Starts(paths[i])) << i;
      EXPECT_TRUE(view_->GetItemState(int(i)) & IIS_LOADED) << i;
    }
    EXPECT_EQ(3, view_->GetFinishedCount());
    g_probe.Reset();
    view_ = std::make_unique<CItemsViewCtrl>();
    view_->callbackUser = this;
  }
}

TEST_F(ThumbnailsTest, ACorruptFileGetsTwoJobsAndFailsAndOthersFailWithoutOne) {
  std::wstring corrupt = dir_.File(L"corrupt.bmp");
  ASSERT_TRUE(qmtest::WriteFileBytes(corrupt, std::string("BM this is not a bitmap at all")));
  std::wstring text = dir_.File(L"notes.txt");
  ASSERT_TRUE(qmtest::WriteFileBytes(text, std::string("text")));
  std::wstring metafile = dir_.File(L"drawing.wmf");
  ASSERT_TRUE(qmtest::WriteFileBytes(metafile, std::string("wmf")));
  std::wstring video = dir_.File(L"clip.avi");
  ASSERT_TRUE(qmtest::WriteFileBytes(video, std::string("RIFF")));
  std::wstring gone = dir_.File(L"vanished.bmp");  // never written: the file is gone before its job runs
  // One job at a time: the scheduler waits for each job to end before its
  // next pass, so a first failure is always seen by a later pass. (With
  // more workers a first failure reported after the last complete scan
  // stays IIS_RETRY until the items change.)
  view_->workerLimit = 1;
  CreateView(IVM_THUMBNAILS);
  view_->SetThumbnailSize(100, 100);
  Show(FileList({corrupt, text, metafile, video, gone}));
  ASSERT_TRUE(Settle());
  EXPECT_EQ(2, Starts(corrupt));
  EXPECT_EQ(0, Starts(text));
  EXPECT_EQ(0, Starts(metafile));
  EXPECT_EQ(1, Starts(video));  // without a player the video stand-in gives no frame: one job
  EXPECT_EQ(2, Starts(gone));
  for (int i = 0; i < 5; i++) {
    uint32_t state = view_->GetItemState(i);
    EXPECT_TRUE(state & IIS_FAILED) << i;
    EXPECT_FALSE(state & (IIS_LOADING | IIS_LOADED)) << i;
  }
  EXPECT_EQ(5, view_->GetFinishedCount());
}

TEST_F(ThumbnailsTest, TheScanStartsAtTheFirstVisibleItem) {
  std::vector<std::wstring> paths = Bmps(L"v", 40, 64, 64, Flat);
  view_->workerLimit = 1;
  CreateView(IVM_THUMBNAILS, 480, 240);
  view_->SetThumbnailSize(100, 100);
  view_->SetRedraw(false, false);
  Show(FileList(paths));
  view_->SetRedraw(true, true);  // starts the scheduler at the top...
  ASSERT_TRUE(Settle());
  EXPECT_EQ(paths[0], g_probe.order.front());

  for (const std::wstring& p : paths) theApp.RemoveCachedThumbnails(p.c_str(), false, true);
  g_probe.Reset();
  view_ = std::make_unique<CItemsViewCtrl>();
  view_->callbackUser = this;
  view_->workerLimit = 1;
  CreateView(IVM_THUMBNAILS, 480, 240);
  view_->SetThumbnailSize(100, 100);
  view_->SetRedraw(false, false);
  {
    // Jobs that take a while: a scheduler that refills a freed slot at once
    // must not reach the visible items on its own before the scroll.
    std::lock_guard<std::mutex> lock(g_probe.lock);
    g_probe.holdMs = 50;
  }
  Show(FileList(paths));
  view_->SetRedraw(true, true);
  view_->ScrollTo(view_->GetScrollMax() / 2);  // ...and again where the window now is
  ptrdiff_t startedBefore = 0;
  {
    std::lock_guard<std::mutex> lock(g_probe.lock);
    startedBefore = ptrdiff_t(g_probe.order.size());
  }
  int first = view_->GetFirstVisibleItem();
  ASSERT_GT(first, 0);
  ASSERT_TRUE(Settle());
  auto at = std::find(g_probe.order.begin(), g_probe.order.end(), paths[size_t(first)]);
  ASSERT_NE(g_probe.order.end(), at);
  // Only the jobs started before the scroll, and the one the scheduler may
  // have picked as it happened, come first.
  EXPECT_LE(at - g_probe.order.begin(), startedBefore + 1);
  EXPECT_LT(startedBefore, first);  // the scan had not reached it on its own
  EXPECT_EQ(40u, std::set<std::wstring>(g_probe.order.begin(), g_probe.order.end()).size());
}

TEST_F(ThumbnailsTest, ARemovedItemsJobChangesNoOtherItem) {
  std::vector<std::wstring> paths = Bmps(L"r", 2, 320, 240, Gradient);
  HANDLE gate = Gate(paths[0]);
  view_->workerLimit = 1;
  CreateView(IVM_THUMBNAILS);
  view_->SetThumbnailSize(100, 100);
  CSearchResultItems* list = FileList(paths);
  Show(list);
  ASSERT_TRUE(loop_->PumpUntil([&] { return Starts(paths[0]) == 1; }));
  HANDLE gate1 = Gate(paths[1]);  // the second job waits too, so its state is seen before it runs
  view_->DeleteItemOf(list, 0);   // the item leaves while its job runs
  ASSERT_EQ(1, view_->GetItemCount());
  SetEvent(gate);
  ASSERT_TRUE(loop_->PumpUntil([&] { return Starts(paths[1]) == 1; }));
  EXPECT_FALSE(view_->GetItemState(0) & IIS_LOADED);  // r0's result did not land on r1
  int32_t w = 100, h = 100, fw, fh;
  EXPECT_TRUE(theApp.LookupCachedThumbnail(paths[0].c_str(), &w, &h, &fw, &fh, nullptr, false));  // its cache write stays
  SetEvent(gate1);
  ASSERT_TRUE(Settle());
  EXPECT_TRUE(view_->GetItemState(0) & IIS_LOADED);
}

TEST_F(ThumbnailsTest, DestroyingTheViewWhileAJobRunsLeavesTheJobHarmless) {
  std::vector<std::wstring> paths = Bmps(L"d", 2, 320, 240, Gradient);
  HANDLE gate = Gate(paths[0]);
  CreateView(IVM_THUMBNAILS);
  view_->SetThumbnailSize(100, 100);
  Show(FileList(paths));
  ASSERT_TRUE(loop_->PumpUntil([&] { return Starts(paths[0]) == 1; }));
  // Open the gate from another thread while the window waits for its jobs.
  HANDLE opener = CreateThread(
      nullptr, 0, [](void* g) -> DWORD { Sleep(300); SetEvent(static_cast<HANDLE>(g)); return 0; }, gate, 0, nullptr);
  DWORD start = GetTickCount();
  DestroyWindow(view_->m_hWnd);
  EXPECT_LT(GetTickCount() - start, 10000u);
  WaitForSingleObject(opener, INFINITE);
  CloseHandle(opener);
  view_.reset();
  // The job finished after the view had gone: it ends on its own (60 s bound
  // a slow, busy machine; the check then fails).
  auto running = [] {
    std::lock_guard<std::mutex> lock(g_probe.lock);
    return g_probe.running;
  };
  for (ULONGLONG start = GetTickCount64(); running() != 0 && GetTickCount64() - start < 60000;) Sleep(5);
  EXPECT_EQ(0, running());
}

TEST_F(ThumbnailsTest, DetailsPathListsAndInMemoryPicturesStartNoScheduler) {
  std::vector<std::wstring> paths = Bmps(L"n", 2, 32, 32, Flat);
  for (int mode : {IVM_DETAILS, IVM_PATHLIST}) {
    view_ = std::make_unique<CItemsViewCtrl>();
    view_->callbackUser = this;
    CreateView(mode);
    Show(FileList(paths));
    EXPECT_FALSE(view_->StartThumbnailThread()) << mode;
    EXPECT_FALSE(view_->IsThumbnailThreadRunning());
  }
  view_ = std::make_unique<CItemsViewCtrl>();
  view_->callbackUser = this;
  CreateView(IVM_THUMBNAILS);
  auto* rows = new CListItems();
  rows->texts.push_back(L"Label\tValue");
  Show(rows);
  EXPECT_FALSE(view_->StartThumbnailThread());
  EXPECT_EQ(0, Starts(paths[0]));
}

}  // namespace
