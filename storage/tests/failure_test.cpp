// Write failures and kills: a workload runs over a file layer in memory that
// fails one write, short-writes one, fails one flush or one resize, or stops
// reaching the disk after a given write (a killed process), at every step in
// turn. The database must stop writing at the failure, refuse changes, still
// answer lookups, report the failure from Flush and Close, and the file must
// then open as one of its flushed states or not at all.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "db_test_util.h"

namespace {

using namespace dbtest;

enum class Fault { kNone, kWriteError, kShortWrite, kFlushError, kResizeError, kKill };

// An nDB::File over bytes in memory (the "disk", which outlives it).
class TestFile : public nDB::File {
 public:
  struct WriteCall {
    int64_t offset;
    uint32_t length;
  };

  explicit TestFile(std::vector<uint8_t>* disk) : disk_(disk) {}
  // A second file of the same process (the journal): faults count across both.
  TestFile(std::vector<uint8_t>* disk, TestFile* sibling) : disk_(disk), c_(sibling->c_) {}

  // The at-th call of the fault's kind fails (for kKill: the at-th write and
  // every later write, flush and resize report success and change nothing).
  void Arm(Fault fault, int at) {
    c_->fault = fault;
    c_->at = at;
  }
  bool Fired() const { return c_->fired; }
  // The process counts as killed: what it does from here on is not checked.
  bool Killed() const { return c_->fired && c_->fault == Fault::kKill; }
  // Writes, flushes or resizes that reached the disk after the fault fired.
  int CallsAfterFault() const { return c_->afterFault; }
  int Writes() const { return c_->writes; }
  int Flushes() const { return c_->flushes; }
  int Resizes() const { return c_->resizes; }
  std::vector<WriteCall>& Log() { return c_->log; }

  bool Open(const wchar_t*, uint32_t flags, uint32_t) override {
    if (flags & nDB::kFileTruncate) disk_->clear();
    open_ = true;
    position_ = 0;
    return true;
  }
  bool Close() override {
    const bool was = open_;
    open_ = false;
    return was;
  }
  bool IsOpen() const override { return open_; }
  int64_t Seek(int64_t offset, int origin) override {
    const int64_t base = origin == 0 ? 0 : origin == 1 ? position_ : int64_t(disk_->size());
    if (origin < 0 || origin > 2 || base + offset < 0) return -1;
    return position_ = base + offset;
  }
  int64_t GetPosition() override { return position_; }
  int64_t GetSize() override { return int64_t(disk_->size()); }
  int32_t Read(void* buffer, uint32_t count) override {
    const int64_t size = int64_t(disk_->size());
    const uint32_t n = position_ >= size ? 0 : uint32_t(std::min<int64_t>(count, size - position_));
    if (n) std::memcpy(buffer, disk_->data() + position_, n);
    position_ += n;
    return int32_t(n);
  }
  int32_t Write(const void* buffer, uint32_t count) override {
    ++c_->writes;
    if (Dropped(c_->writes)) return int32_t(count);
    if (Fire(Fault::kWriteError, c_->writes)) return -1;
    const uint32_t n = Fire(Fault::kShortWrite, c_->writes) ? count / 2 : count;
    c_->log.push_back({position_, n});
    if (disk_->size() < uint64_t(position_) + n) disk_->resize(size_t(position_) + n);
    std::memcpy(disk_->data() + position_, buffer, n);
    position_ += n;
    return int32_t(n);
  }
  bool Flush() override {
    ++c_->flushes;
    if (Dropped(0)) return true;
    if (Fire(Fault::kFlushError, c_->flushes)) return false;
    c_->log.push_back({-1, 0});
    return true;
  }
  bool SetSize(int64_t size) override {
    ++c_->resizes;
    if (Dropped(0)) return true;
    if (Fire(Fault::kResizeError, c_->resizes)) return false;
    disk_->resize(size_t(size));
    return true;
  }

 private:
  // True for the armed call; calls that reach the disk after it are counted.
  bool Fire(Fault kind, int call) {
    if (c_->fired) {
      ++c_->afterFault;
      return false;
    }
    if (c_->fault == kind && call == c_->at) return c_->fired = true;
    return false;
  }
  // A killed process: from the armed write on nothing reaches the disk.
  bool Dropped(int write) {
    if (c_->fault != Fault::kKill) return false;
    if (write == c_->at) c_->fired = true;
    return c_->fired;
  }

  // What a kill stops is every file of the process: a database file and its
  // journal share one set of counts.
  struct Counts {
    Fault fault = Fault::kNone;
    int at = 0;
    bool fired = false;
    int afterFault = 0;
    int writes = 0, flushes = 0, resizes = 0;
    std::vector<WriteCall> log;
  };

  std::vector<uint8_t>* disk_;
  bool open_ = false;
  int64_t position_ = 0;
  Counts own_;
  Counts* c_ = &own_;
};

// What a reopened file may hold.
struct State {
  bool hasTable = false;
  std::map<std::string, std::string> rows;
  std::optional<std::string> userData;
  bool operator==(const State& o) const {
    return hasTable == o.hasTable && rows == o.rows && userData == o.userData;
  }
};

std::string ValueFor(int i, int round) {
  // Mostly short values, every fifth one spanning several 512-byte pages.
  const size_t n = i % 5 == 0 ? 1500 + i : 20 + (i * 13) % 60;
  std::string v(n, '\0');
  for (size_t j = 0; j < n; ++j) v[j] = char('a' + (i * 7 + j + round) % 26);
  return v;
}

std::string KeyFor(int i) {
  char k[16];
  std::snprintf(k, sizeof(k), "key%03d", (i * 37) % 101);
  return k;
}

// Runs the workload over the file. `committed` ends as the states the file
// may hold: the last completed flush, and the one under way when the fault
// fired. Expectations on a failed database are checked on the way.
class Workload {
 public:
  explicit Workload(TestFile* file, TestFile* journal = nullptr) : file_(file), journal_(journal) {}

  void Run() {
    db_.GetPageFile().UseFile(file_);
    db_.GetPageFile().UseJournal(journal_);
    db_.SetPageSize(512);
    db_.SetCacheSize(4 * 512);  // few buffers: pages are evicted between flushes
    if (!Commit([&] { return db_.Open(L"test.qdb", nDB::kOpenCreate); })) return;
    created = !file_->Fired();
    Commit([&] {
      tab_ = db_.OpenTable("t", 0, false, 0, true, true);
      state_.hasTable = tab_ != nullptr;
      return tab_ != nullptr && !db_.HasFailed();
    });
    if (!tab_) return;
    for (int i = 0; i < 60; ++i) {
      Change(Put(tab_, KeyFor(i), ValueFor(i, 0)), [&] { state_.rows[KeyFor(i)] = ValueFor(i, 0); });
      if (i % 15 == 14) Commit([&] { return db_.Flush(i % 30 == 29); });
    }
    for (int i = 0; i < 60; i += 3)
      Change(Delete(tab_, KeyFor(i)), [&] { state_.rows.erase(KeyFor(i)); });
    for (int i = 1; i < 60; i += 3) {
      const nDB::STREAM k = S(KeyFor(i));
      const std::string v = ValueFor(i, 1);
      const nDB::STREAM vs = S(v);
      Change(tab_->Replace(&k, &vs), [&] { state_.rows[KeyFor(i)] = v; });
    }
    const std::string user = "application block " + std::string(700, 'u');
    Commit([&] {
      nDB::Stream s(const_cast<char*>(user.data()), uint32_t(user.size()), uint32_t(user.size()));
      // A healthy database takes the block in memory even when its flush fails.
      if (!failedBefore_) state_.userData = user;
      return db_.WriteUserData(&s);
    });
    for (int i = 60; i < 75; ++i)
      Change(Put(tab_, KeyFor(i), ValueFor(i, 2)), [&] { state_.rows[KeyFor(i)] = ValueFor(i, 2); });
    CheckReads();
    // The newest pages become free, so closing trims the file.
    for (int i = 60; i < 75; ++i) Change(Delete(tab_, KeyFor(i)), [&] { state_.rows.erase(KeyFor(i)); });
    Commit([&] {
      db_.CloseTable(tab_);
      tab_ = nullptr;
      return db_.Close();
    });
  }

  std::vector<State> committed;
  bool created = false;  // the new file was made whole before any fault

 private:
  // A change made while the database is healthy must succeed; once it has
  // failed, every change is refused.
  template <typename Apply>
  void Change(bool ok, Apply apply) {
    if (file_->Killed()) {
      if (ok) apply();
      return;
    }
    if (!failedBefore_ && !db_.HasFailed()) {
      EXPECT_TRUE(ok);
    } else if (failedBefore_) {
      EXPECT_FALSE(ok) << "a change was accepted by a failed database";
    }
    if (ok) apply();
    NoteFailure();
  }

  // A flushing step: succeeds and commits its state while healthy; fails,
  // and adds its state as a possible one, when the fault fires inside it.
  template <typename Step>
  bool Commit(Step step) {
    const bool wasFired = file_->Fired();
    const bool ok = step();
    const bool firedHere = !wasFired && file_->Fired();
    if (!wasFired && !firedHere) {
      EXPECT_TRUE(ok) << "a flush failed without a fault";
      committed = {state_};
    } else if (firedHere) {
      committed.push_back(state_);
    }
    if (failedBefore_ && !file_->Killed()) {
      EXPECT_FALSE(ok) << "a failed database reported a successful flush";
    }
    NoteFailure();
    return ok;
  }

  void NoteFailure() {
    if (db_.HasFailed()) {
      EXPECT_TRUE(file_->Fired()) << "failed without a fault";
      failedBefore_ = true;
    }
  }

  // Lookups keep answering from memory after a failure.
  void CheckReads() {
    if (file_->Killed()) return;
    EXPECT_EQ(tab_->GetEntryCount(), state_.rows.size());
    for (const auto& [key, value] : state_.rows) {
      const std::optional<std::string> got = Get(tab_, key);
      if (file_->Killed()) return;  // the lookup itself evicted a page at the kill
      EXPECT_EQ(got, value) << key;
    }
  }

  TestFile* file_;
  TestFile* journal_;
  nDB::Database db_;
  nDB::Table* tab_ = nullptr;
  State state_;
  bool failedBefore_ = false;
};

// Opens the disk through a healthy layer, read-only, or for writing with the
// journal's disk: nullopt when refused.
std::optional<State> Reopen(std::vector<uint8_t>* disk, std::vector<uint8_t>* journalDisk = nullptr,
                            bool* rolledBack = nullptr) {
  TestFile plain(disk);
  TestFile journal(journalDisk ? journalDisk : disk, &plain);
  nDB::Database db;
  db.GetPageFile().UseFile(&plain);
  if (journalDisk) db.GetPageFile().UseJournal(&journal);
  if (!db.Open(L"test.qdb", journalDisk ? nDB::kOpenExisting : nDB::kOpenReadOnly)) return std::nullopt;
  if (rolledBack) *rolledBack = db.WasRolledBack();
  State s;
  if (nDB::Table* t = db.OpenTable("t", 0, false, 0, true, false)) {
    s.hasTable = true;
    nDB::Cursor* c = t->CreateCursor();
    for (bool more = c->MoveFirst(); more; more = c->MoveNext()) s.rows[CursorKey(c)] = CursorValue(c);
    c->Release();
    EXPECT_EQ(t->GetEntryCount(), s.rows.size());
    db.CloseTable(t);
  }
  nDB::Stream user;
  if (db.ReadUserData(&user)) s.userData = std::string(reinterpret_cast<const char*>(user.GetData()), user.GetSize());
  EXPECT_TRUE(db.Close());
  return s;
}

int CallsOf(Fault fault) {
  std::vector<uint8_t> disk;
  TestFile file(&disk);
  Workload w(&file);
  w.Run();
  EXPECT_EQ(file.CallsAfterFault(), 0);
  switch (fault) {
    case Fault::kFlushError: return file.Flushes();
    case Fault::kResizeError: return file.Resizes();
    default: return file.Writes();
  }
}

TEST(FailureTest, UnfailedWorkloadEndsInItsLastState) {
  std::vector<uint8_t> disk;
  TestFile file(&disk);
  Workload w(&file);
  w.Run();
  ASSERT_EQ(w.committed.size(), 1u);
  EXPECT_EQ(w.committed[0].rows.size(), 40u);
  EXPECT_GT(file.Resizes(), 0) << "the workload ends with a trim";
  const std::optional<State> reopened = Reopen(&disk);
  ASSERT_TRUE(reopened);
  EXPECT_TRUE(*reopened == w.committed[0]);
}

class FaultSweep : public ::testing::TestWithParam<Fault> {};

TEST_P(FaultSweep, FileHoldsAFlushedStateOrIsRefused) {
  const Fault fault = GetParam();
  const int calls = CallsOf(fault);
  ASSERT_GT(calls, fault == Fault::kResizeError ? 0 : 10);
  int refused = 0, flushed = 0;
  for (int at = 1; at <= calls; ++at) {
    SCOPED_TRACE("fault at call " + std::to_string(at));
    std::vector<uint8_t> disk;
    TestFile file(&disk);
    file.Arm(fault, at);
    Workload w(&file);
    w.Run();
    ASSERT_TRUE(file.Fired());
    if (fault != Fault::kKill) {
      EXPECT_EQ(file.CallsAfterFault(), 0) << "the file was written after a failure";
    }
    const std::optional<State> reopened = Reopen(&disk);
    if (!reopened) {
      ++refused;
      continue;
    }
    ++flushed;
    const bool known = std::any_of(w.committed.begin(), w.committed.end(),
                                   [&](const State& s) { return s == *reopened; });
    ASSERT_TRUE(known) << "the reopened file holds " << reopened->rows.size()
                       << " rows, a state that was never flushed";
  }
  // Both outcomes occur: a failure of the first write after a flush leaves
  // that flush, one after pages were written leaves a refused file.
  if (fault == Fault::kWriteError || fault == Fault::kKill) {
    EXPECT_GT(refused, 0);
    EXPECT_GT(flushed, 0);
  }
}

// With a journal nothing is refused: a kill or a failed write at any point
// leaves a file that opens for writing as its last flush (or the flush under
// way when it struck), and a second open finds nothing more to roll back.
class JournalSweep : public ::testing::TestWithParam<Fault> {};

TEST_P(JournalSweep, FileOpensAsItsLastFlush) {
  const Fault fault = GetParam();
  int calls = 0;
  {
    std::vector<uint8_t> disk, journalDisk;
    TestFile file(&disk);
    TestFile journal(&journalDisk, &file);
    Workload w(&file, &journal);
    w.Run();
    calls = file.Writes();
    EXPECT_TRUE(journalDisk.empty()) << "a clean close leaves an empty journal";
  }
  ASSERT_GT(calls, 10);
  int rolledBack = 0;
  for (int at = 1; at <= calls; ++at) {
    SCOPED_TRACE("fault at write " + std::to_string(at));
    std::vector<uint8_t> disk, journalDisk;
    TestFile file(&disk);
    TestFile journal(&journalDisk, &file);
    file.Arm(fault, at);
    Workload w(&file, &journal);
    w.Run();
    ASSERT_TRUE(file.Fired());
    if (!w.created) continue;  // struck while the file was first made: nothing to keep
    bool back = false;
    const std::optional<State> reopened = Reopen(&disk, &journalDisk, &back);
    ASSERT_TRUE(reopened) << "a journaled file was refused";
    rolledBack += back;
    const bool known = std::any_of(w.committed.begin(), w.committed.end(),
                                   [&](const State& s) { return s == *reopened; });
    ASSERT_TRUE(known) << "the reopened file holds " << reopened->rows.size()
                       << " rows, a state that was never flushed";
    bool again = true;
    const std::optional<State> second = Reopen(&disk, &journalDisk, &again);
    ASSERT_TRUE(second);
    EXPECT_FALSE(again);
    EXPECT_TRUE(*second == *reopened);
  }
  EXPECT_GT(rolledBack, calls / 4) << "most faults strike between flushes";
}

INSTANTIATE_TEST_SUITE_P(Faults, JournalSweep, ::testing::Values(Fault::kWriteError, Fault::kKill),
                         [](const ::testing::TestParamInfo<Fault>& info) {
                           return std::string(info.param == Fault::kKill ? "Kill" : "WriteError");
                         });

std::string FaultName(const ::testing::TestParamInfo<Fault>& info) {
  static const char* const kNames[] = {"None", "WriteError", "ShortWrite", "FlushError", "ResizeError", "Kill"};
  return kNames[int(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultSweep,
                         ::testing::Values(Fault::kWriteError, Fault::kShortWrite, Fault::kFlushError,
                                           Fault::kResizeError, Fault::kKill),
                         FaultName);

// A flush writes the change mark first, then the pages, syncs, and writes the
// header last, followed by a sync.
TEST(FailureTest, FlushWritesPagesBeforeTheHeader) {
  std::vector<uint8_t> disk;
  TestFile file(&disk);
  nDB::Database db;
  db.GetPageFile().UseFile(&file);
  db.SetCacheSize(4 * 8192);
  ASSERT_TRUE(db.Open(L"test.qdb", nDB::kOpenCreate));
  nDB::Table* tab = db.OpenTable("t", 0, false, 0, true, true);
  ASSERT_NE(tab, nullptr);
  for (int i = 0; i < 40; ++i) ASSERT_TRUE(Put(tab, KeyFor(i), ValueFor(i, 0)));
  file.Log().clear();
  ASSERT_TRUE(db.Flush(true));
  const std::vector<TestFile::WriteCall> log = file.Log();
  // Mark and its sync, pages, sync, header, sync.
  ASSERT_GE(log.size(), 6u);
  const size_t n = log.size();
  EXPECT_EQ(log[0].offset, int64_t(nDB::kFileHeaderSize - 2)) << "the change mark comes first";
  EXPECT_EQ(log[1].offset, -1) << "the mark is synced before any page";
  for (size_t i = 2; i + 3 < n; ++i) EXPECT_GE(log[i].offset, 8192) << "page writes only, at " << i;
  EXPECT_EQ(log[n - 3].offset, -1) << "the pages are synced before the header";
  EXPECT_EQ(log[n - 2].offset, 0) << "the header is the last write";
  EXPECT_EQ(log[n - 2].length, nDB::kFileHeaderSize);
  EXPECT_EQ(log[n - 1].offset, -1) << "a sync ends the flush";
  // Between flushes the header on disk is marked, and refused by a reader.
  ASSERT_TRUE(Put(tab, "another", "value"));
  for (int i = 100; i < 400; ++i) ASSERT_TRUE(Put(tab, KeyFor(i) + "x", ValueFor(i, 3)));
  std::vector<uint8_t> copy = disk;
  EXPECT_FALSE(Reopen(&copy)) << "a file with unflushed pages on disk was opened";
  // A flush with nothing changed writes nothing.
  ASSERT_TRUE(db.Flush(false));
  file.Log().clear();
  ASSERT_TRUE(db.Flush(false));
  EXPECT_TRUE(file.Log().empty());
  db.CloseTable(tab);
  EXPECT_TRUE(db.Close());
}

}  // namespace

// A scratch database syncs nothing yet writes the same file: reopened, it
// holds what a durable one holds. Close makes the next open durable again.
TEST(FailureTest, AScratchDatabaseWritesWithoutSyncs) {
  std::vector<uint8_t> durableDisk, scratchDisk;
  int flushes[2] = {};
  for (bool durable : {true, false}) {
    std::vector<uint8_t>* disk = durable ? &durableDisk : &scratchDisk;
    TestFile file(disk);
    nDB::Database db;
    db.GetPageFile().UseFile(&file);
    db.SetPageSize(512);
    db.SetCacheSize(4 * 512);  // few buffers: pages are written before the close
    db.SetDurable(durable);
    ASSERT_TRUE(db.Open(L"test.qdb", nDB::kOpenCreate));
    nDB::Table* tab = db.OpenTable("t", 0, false, 0, true, true);
    ASSERT_NE(tab, nullptr);
    for (int i = 0; i < 60; ++i) ASSERT_TRUE(Put(tab, KeyFor(i), ValueFor(i, 0)));
    ASSERT_TRUE(db.Flush(true));
    for (int i = 0; i < 60; i += 4) ASSERT_TRUE(Delete(tab, KeyFor(i)));
    db.CloseTable(tab);
    ASSERT_TRUE(db.Close());
    flushes[durable] = file.Flushes();
    if (!durable) {
      // Closed, the setting is gone: the same object opened again syncs.
      ASSERT_TRUE(db.Open(L"test.qdb", nDB::kOpenExisting));
      nDB::Table* again = db.OpenTable("t", 0, false, 0, true, false);
      ASSERT_NE(again, nullptr);
      ASSERT_TRUE(Put(again, "after", "reopen"));
      db.CloseTable(again);
      ASSERT_TRUE(db.Close());
      EXPECT_GT(file.Flushes(), 0);
      ASSERT_TRUE(Reopen(&scratchDisk).has_value());
    }
  }
  EXPECT_GT(flushes[1], 0);
  EXPECT_EQ(flushes[0], 0);
  std::optional<State> durableState = Reopen(&durableDisk);
  ASSERT_TRUE(durableState.has_value());
  EXPECT_EQ(durableState->rows.size(), 45u);
  // The scratch file was reopened and changed above: compare its first state.
  std::optional<State> scratchState = Reopen(&scratchDisk);
  ASSERT_TRUE(scratchState.has_value());
  scratchState->rows.erase("after");
  EXPECT_EQ(scratchState, durableState);
}
