// storage_bench: the storage library's database against SQLite on the same
// workloads, in one program. Each workload inserts every record, flushes and
// reopens the file, looks every key up in random order, walks every record in
// key order, and deletes every record in random order. Printed per phase:
// records per second for both engines, and the file sizes.
//
//   storage_bench [folder]     (default: the temporary folder)
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "storage/storage.h"

#ifdef QM_HAVE_SQLITE
#include <sqlite3.h>
#endif

namespace {

constexpr uint32_t kCacheBytes = 6 << 20;  // the catalog's cache size

// Sizes must suit KeyOf and OpenNdb: keyBytes is at least 10, and a valueBytes above 200 switches
// both engines to their layout for large values.
struct Workload {
  const char* name;
  uint32_t records;
  uint32_t keyBytes;
  uint32_t valueBytes;
};

// One engine's figures for one workload. ok starts true and is only ever cleared, so a default
// Result counts as a pass; a size of -1 means the file could not be queried.
struct Result {
  double insert = 0, lookup = 0, walk = 0, remove = 0;  // seconds
  int64_t sizeFull = 0, sizeEmpty = 0;
  bool ok = true;
};

// Timing starts at construction, so each phase opens a block and makes its own Clock there;
// whatever stands between the blocks, such as reopening the file, goes untimed.
class Clock {
 public:
  Clock() : start_(std::chrono::steady_clock::now()) {}
  double Seconds() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  }

 private:
  std::chrono::steady_clock::time_point start_;
};

// Keys in a scrambled order, padded to a fixed width; values of fixed size.
std::string KeyOf(uint32_t i, uint32_t width) {
  // An odd multiplier is invertible modulo 2^32, so no two indexes collide. The products jump
  // about: 1 gives 2654435761, while 2 wraps to 1013904226 and sorts before it. Inserting by
  // rising i therefore does not insert in key order.
  const uint32_t mixed = i * 2654435761u;  // a bijection: distinct keys
  char digits[16];
  // Ten digits hold the largest uint32_t, 4294967295, and the zero padding makes byte order equal
  // to numeric order.
  std::snprintf(digits, sizeof(digits), "%010u", mixed);
  std::string k(width, '#');
  // The digits fill the last ten bytes: index 0 at width 16 gives ######0000000000. The width must
  // be at least 10, as the unsigned subtraction would wrap below that.
  std::memcpy(k.data() + (width - 10), digits, 10);
  return k;
}

std::string ValueOf(uint32_t i, uint32_t bytes) {
  std::string v(bytes, 0);
  // The xorshift steps below turn a zero state into zero for ever; the + 1 keeps record 0 from
  // starting there. The bytes depend only on i, so both engines store the same values.
  uint32_t x = i * 747796405u + 1;
  for (auto& c : v) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = char(x);
  }
  return v;
}

int64_t FileSize(const std::wstring& path) {
  WIN32_FILE_ATTRIBUTE_DATA a;
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &a)) return -1;
  // The high half is widened before the shift, since shifting a 32-bit value by 32 would not give
  // the upper bits.
  return int64_t(a.nFileSizeHigh) << 32 | a.nFileSizeLow;
}

// The stream points into the string and copies nothing, so the string has to outlive every call
// that uses the stream. That is why callers keep the key and value in named locals.
nDB::STREAM View(const std::string& s) {
  return nDB::STREAM{reinterpret_cast<uint8_t*>(const_cast<char*>(s.data())), uint32_t(s.size()),
                     uint32_t(s.size()), 0};
}

// --- the storage library ------------------------------------------------------

bool OpenNdb(nDB::Database& db, const std::wstring& path, int mode, const Workload& w, nDB::Table** table) {
  db.SetCacheSize(kCacheBytes, 0xFFFFFFFFu);
  if (!db.Open(path.c_str(), mode)) return false;
  // Short values stay in the cells; thumbnail-sized ones go to data pages.
  const bool longValues = w.valueBytes > 200;
  *table = db.OpenTable("bench", w.keyBytes, false, longValues ? 0 : w.valueBytes, longValues, true);
  return *table != nullptr;
}

void CloseNdb(nDB::Database& db, nDB::Table* table) {
  db.CloseTable(table);
  db.Close();
}

Result RunNdb(const Workload& w, const std::wstring& path, const std::vector<uint32_t>& order) {
  Result r;
  DeleteFileW(path.c_str());
  nDB::Database db;
  nDB::Table* t;
  // The comma expression clears ok and then returns r, leaving the times not yet measured at 0.
  if (!OpenNdb(db, path, nDB::kOpenCreate, w, &t)) return r.ok = false, r;
  {
    Clock c;
    for (uint32_t i = 0; i < w.records; ++i) {
      // Making the key and value is inside the timing here and in RunSqlite alike, so it adds the
      // same work to both and pulls the ratio slightly towards 1.
      const std::string k = KeyOf(i, w.keyBytes), v = ValueOf(i, w.valueBytes);
      const nDB::STREAM ks = View(k), vs = View(v);
      // &= does not short-circuit: the call is made even after an earlier failure, and one failure
      // stays recorded.
      r.ok &= t->Put(&ks, &vs);
    }
    // Closing before the clock is read charges the insert phase for whatever the close still has
    // to write, and lets the size be taken from a closed file.
    CloseNdb(db, t);
    r.insert = c.Seconds();
  }
  r.sizeFull = FileSize(path);
  if (!OpenNdb(db, path, nDB::kOpenExisting, w, &t)) return r.ok = false, r;
  {
    Clock c;
    std::vector<uint8_t> buffer(w.valueBytes);
    for (uint32_t i : order) {
      const std::string k = KeyOf(i, w.keyBytes);
      const nDB::STREAM ks = View(k);
      // An output stream starts with size 0 and the buffer's length as third field; the check
      // after Get compares the resulting size. The value's content is not compared.
      nDB::STREAM vs{buffer.data(), 0, uint32_t(buffer.size()), 0};
      r.ok &= t->Get(&ks, &vs) && vs.size == w.valueBytes;
    }
    r.lookup = c.Seconds();
  }
  {
    Clock c;
    std::vector<uint8_t> key(w.keyBytes), value(w.valueBytes);
    nDB::Cursor* cur = t->CreateCursor();
    uint32_t n = 0;
    for (bool more = cur->MoveFirst(); more; more = cur->MoveNext()) {
      nDB::STREAM ks{key.data(), 0, uint32_t(key.size()), 0}, vs{value.data(), 0, uint32_t(value.size()), 0};
      r.ok &= cur->Get(&ks, &vs);
      ++n;
    }
    cur->Release();
    // The count catches records that the walk skipped or returned twice, unless the two cancel
    // out.
    r.ok &= n == w.records;
    r.walk = c.Seconds();
  }
  {
    Clock c;
    for (uint32_t i : order) {
      const std::string k = KeyOf(i, w.keyBytes);
      const nDB::STREAM ks = View(k);
      r.ok &= t->Delete(&ks);
    }
    CloseNdb(db, t);
    r.remove = c.Seconds();
  }
  r.sizeEmpty = FileSize(path);
  DeleteFileW(path.c_str());
  return r;
}

// --- SQLite -------------------------------------------------------------------

#ifdef QM_HAVE_SQLITE
sqlite3* OpenSqlite(const std::string& path) {
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) return nullptr;
  char pragma[64];
  // A negative cache_size is in KiB, not pages: 6 MiB gives -6144, the same budget as the storage
  // library's.
  std::snprintf(pragma, sizeof(pragma), "PRAGMA cache_size=-%u", kCacheBytes / 1024);
  sqlite3_exec(db, pragma, nullptr, nullptr, nullptr);
  return db;
}

bool Exec(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

Result RunSqlite(const Workload& w, const std::string& path, const std::vector<uint32_t>& order) {
  Result r;
  std::remove(path.c_str());
  sqlite3* db = OpenSqlite(path);
  if (!db) return r.ok = false, r;
  // Small records in a clustered key tree; big ones in a rowid table with a
  // key index (SQLite's advice for large rows).
  const bool small = w.valueBytes <= 200;
  // The limit of 200 bytes matches OpenNdb's, so 16-byte values take the clustered table and
  // 4096-byte ones the rowid table.
  r.ok &= Exec(db, small ? "CREATE TABLE t(k BLOB PRIMARY KEY, v BLOB) WITHOUT ROWID"
                         : "CREATE TABLE t(k BLOB PRIMARY KEY, v BLOB)");
  sqlite3_stmt* st = nullptr;
  {
    Clock c;
    // Without a transaction around the loop, each insert would be committed on its own and the
    // commits would dominate the time.
    Exec(db, "BEGIN");
    sqlite3_prepare_v2(db, "INSERT INTO t(k, v) VALUES(?, ?)", -1, &st, nullptr);
    for (uint32_t i = 0; i < w.records; ++i) {
      const std::string k = KeyOf(i, w.keyBytes), v = ValueOf(i, w.valueBytes);
      // SQLITE_STATIC makes SQLite use the strings' memory without copying. They live until the
      // end of the iteration, past the step and the reset, and the next iteration binds anew
      // before stepping.
      sqlite3_bind_blob(st, 1, k.data(), int(k.size()), SQLITE_STATIC);
      sqlite3_bind_blob(st, 2, v.data(), int(v.size()), SQLITE_STATIC);
      r.ok &= sqlite3_step(st) == SQLITE_DONE;
      sqlite3_reset(st);
    }
    // The statement must be finalized before sqlite3_close, which refuses to close a connection
    // that still has one.
    sqlite3_finalize(st);
    r.ok &= Exec(db, "COMMIT");
    sqlite3_close(db);
    r.insert = c.Seconds();
  }
  r.sizeFull = FileSize(std::wstring(path.begin(), path.end()));
  db = OpenSqlite(path);
  {
    Clock c;
    // One read transaction: SQLite would otherwise lock and revalidate its
    // cache for every statement.
    Exec(db, "BEGIN");
    sqlite3_prepare_v2(db, "SELECT v FROM t WHERE k = ?", -1, &st, nullptr);
    std::vector<uint8_t> buffer(w.valueBytes);
    for (uint32_t i : order) {
      const std::string k = KeyOf(i, w.keyBytes);
      sqlite3_bind_blob(st, 1, k.data(), int(k.size()), SQLITE_STATIC);
      const bool row = sqlite3_step(st) == SQLITE_ROW;
      r.ok &= row && uint32_t(sqlite3_column_bytes(st, 0)) == w.valueBytes;
      // The column's memory is valid only until the statement is stepped or reset, so the copy
      // comes first. It also matches the other engine's Get, which fills a caller's buffer.
      if (row) std::memcpy(buffer.data(), sqlite3_column_blob(st, 0), buffer.size());
      sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    Exec(db, "COMMIT");
    r.lookup = c.Seconds();
  }
  {
    Clock c;
    // This needs no BEGIN: a single SELECT holds one read transaction for all its rows.
    sqlite3_prepare_v2(db, "SELECT k, v FROM t ORDER BY k", -1, &st, nullptr);
    std::vector<uint8_t> key(w.keyBytes), value(w.valueBytes);
    uint32_t n = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
      std::memcpy(key.data(), sqlite3_column_blob(st, 0), key.size());
      std::memcpy(value.data(), sqlite3_column_blob(st, 1), value.size());
      ++n;
    }
    sqlite3_finalize(st);
    r.ok &= n == w.records;
    r.walk = c.Seconds();
  }
  {
    Clock c;
    Exec(db, "BEGIN");
    sqlite3_prepare_v2(db, "DELETE FROM t WHERE k = ?", -1, &st, nullptr);
    for (uint32_t i : order) {
      const std::string k = KeyOf(i, w.keyBytes);
      sqlite3_bind_blob(st, 1, k.data(), int(k.size()), SQLITE_STATIC);
      // A DELETE that matches no row also ends in SQLITE_DONE, so this detects errors, not missing
      // keys.
      r.ok &= sqlite3_step(st) == SQLITE_DONE;
      sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    r.ok &= Exec(db, "COMMIT");
    sqlite3_close(db);
    r.remove = c.Seconds();
  }
  r.sizeEmpty = FileSize(std::wstring(path.begin(), path.end()));
  std::remove(path.c_str());
  return r;
}
#endif

// Turns seconds into records per second. The ratio is above 1 when the storage library is faster:
// 100,000 records in 0.5 s against 1.0 s print 200000, 100000 and 2.00x. Without SQLite, sql is
// ignored.
void PrintRow(const char* phase, uint32_t records, double ndb, double sql, bool haveSql) {
  const double a = records / ndb;
  if (!haveSql) {
    std::printf("  %-8s %14.0f\n", phase, a);
    return;
  }
  const double b = records / sql;
  std::printf("  %-8s %14.0f %14.0f %8.2fx\n", phase, a, b, a / b);
}

}  // namespace

int main(int argc, char** argv) {
  std::string folder;
  if (argc > 1) {
    folder = argv[1];
  } else {
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    folder = temp;
  }
  // An empty folder stays empty, which puts the files in the current directory.
  if (!folder.empty() && folder.back() != '\\' && folder.back() != '/') folder += '\\';
  // The two sets fall on either side of the 200-byte limit, and the data of each, about 412 MB and
  // 32 MB, far exceeds the 6 MiB cache.
  const Workload workloads[] = {
      {"100,000 records, 20-byte keys, 4 KiB values", 100000, 20, 4096},
      {"1,000,000 records, 16-byte keys, 16-byte values", 1000000, 16, 16},
  };
  bool allOk = true;
  for (const Workload& w : workloads) {
    std::vector<uint32_t> order(w.records);
    for (uint32_t i = 0; i < w.records; ++i) order[i] = i;
    // The fixed seed repeats the same order on every run of the program, and both engines get this
    // one vector for lookups and deletes.
    std::shuffle(order.begin(), order.end(), std::mt19937(1));
    const std::string ndbPath = folder + "storage_bench.qdb";
    const Result n = RunNdb(w, std::wstring(ndbPath.begin(), ndbPath.end()), order);
    Result s;
    bool haveSql = false;
#ifdef QM_HAVE_SQLITE
    s = RunSqlite(w, folder + "storage_bench.sqlite", order);
    haveSql = true;
#endif
    std::printf("%s\n", w.name);
    if (haveSql) std::printf("  %-8s %14s %14s %9s\n", "records/s", "nDB", "SQLite", "ratio");
    else std::printf("  %-8s %14s\n", "records/s", "nDB");
    PrintRow("insert", w.records, n.insert, s.insert, haveSql);
    PrintRow("lookup", w.records, n.lookup, s.lookup, haveSql);
    PrintRow("walk", w.records, n.walk, s.walk, haveSql);
    PrintRow("delete", w.records, n.remove, s.remove, haveSql);
    if (haveSql) {
      std::printf("  file size full : %12lld %14lld %8.2fx\n", (long long)n.sizeFull, (long long)s.sizeFull,
                  double(n.sizeFull) / double(s.sizeFull));
      std::printf("  file size empty: %12lld %14lld\n", (long long)n.sizeEmpty, (long long)s.sizeEmpty);
    } else {
      std::printf("  file size full : %12lld\n  file size empty: %12lld\n", (long long)n.sizeFull,
                  (long long)n.sizeEmpty);
    }
    if (!n.ok || !s.ok) std::printf("  CHECK FAILED: nDB %s, SQLite %s\n", n.ok ? "ok" : "wrong", s.ok ? "ok" : "wrong");
    allOk &= n.ok && s.ok;
    // Flushed per workload so that finished results show during the next long one, even when the
    // output goes to a file or pipe.
    std::fflush(stdout);
  }
  return allOk ? 0 : 1;
}
