// Damaged database files: every operation fails cleanly (false, null, -1),
// nothing crashes or loops, and the object stays usable afterwards.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "db_test_util.h"

namespace {

using namespace dbtest;
using Bytes = std::vector<unsigned char>;

// Damages database files in fixed and random ways and checks that nDB::Database refuses them or
// works on them without crashing or hanging. The tests make a valid file, patch its bytes in
// memory, write them back and open the result. A broken header or a wrong length must be refused
// and the file left as it was; damage further in may open, and Exercise then drives the tables.
// The patch offsets count in pages of this size, so it must equal the page size the files are made
// with.
constexpr uint32_t kPage = 1024;

// A small valid database: string, long-value and long-key tables.
Bytes MakeGoodFile(const std::wstring& path) {
  Bytes bytes = WriteSampleDatabase(path);
  EXPECT_FALSE(bytes.empty());
  return bytes;
}

// Runs every kind of operation on whatever opened; none may crash or hang.
void Exercise(nDB::Database& db) {
  // Results are dropped from here on: damage or a read-only open may make a call fail, and what
  // counts is that it returns.
  nDB::Stream s;
  db.ReadUserData(&s);
  for (const char* name : {"strings", "values", "keys", "missing"}) {
    nDB::Table* t = db.OpenTable(name, 0, false, 0, false, false);
    if (!t) continue;
    Get(t, "key5");
    Put(t, "key5", "new");
    Delete(t, "key7");
    Put(t, "fresh", std::string(3000, 'z'));
    nDB::Cursor* c = t->CreateCursor();
    int steps = 0;
    // The cap bounds the walk when damaged links form a ring. Steps 0, 5, 10 and so on delete the
    // entry under the cursor, so MoveNext must also carry on from a removed entry.
    for (bool more = c->MoveFirst(); more && steps < 100000; more = c->MoveNext(), ++steps) {
      CursorValue(c);
      if (steps % 5 == 0) c->Delete();
    }
    // The count runs on from the first walk, so the higher cap leaves this one at least 100000
    // moves.
    for (bool more = c->MoveLast(); more && steps < 200000; more = c->MovePrevious(), ++steps) CursorKey(c);
    const nDB::STREAM k = S("key1");
    c->Seek(&k);
    c->Release();
    db.CloseTable(t);
  }
  db.Flush(true);
  db.Close();
}

// The three modes run before the bytes are compared, so an open-or-create that put a new database
// in place of the damaged file would show. kOpenCreate is not among them, since it truncates what
// it finds.
void ExpectOpenFails(const std::wstring& path, const Bytes& bytes) {
  ASSERT_TRUE(qmtest::WriteFileBytes(path, bytes));
  for (int mode : {nDB::kOpenOrCreate, nDB::kOpenExisting, nDB::kOpenReadOnly}) {
    nDB::Database db;
    EXPECT_FALSE(db.Open(path.c_str(), mode)) << mode;
    // Creation is allowed here, so null shows that a failed open leaves no database in which a
    // table could be made.
    EXPECT_EQ(db.OpenTable("strings", 0, false, 0, false, true), nullptr);
  }
  EXPECT_EQ(qmtest::ReadFileBytes(path), bytes);  // left untouched
}

TEST(BadInputTest, FilesThatAreNoDatabaseDoNotOpen) {
  qmtest::TempDir dir;
  const std::wstring good = dir.File(L"good.qdb"), bad = dir.File(L"bad.qdb");
  const Bytes file = MakeGoodFile(good);
  // The cases below cut a whole page off the end and patch up to byte 52; a shorter file would
  // push those iterators out of range.
  ASSERT_GT(file.size(), 8u * kPage);
  std::mt19937 rng(7);
  Bytes garbage(file.size());
  for (auto& b : garbage) b = uint8_t(rng());
  struct Case { const char* name; Bytes bytes; };
  std::vector<Case> cases = {
      {"zero-filled", Bytes(4 * kPage, 0)},
      {"garbage", garbage},
      {"header only, claims more pages", Bytes(file.begin(), file.begin() + 53)},
      {"cut to 52 bytes", Bytes(file.begin(), file.begin() + 52)},
      {"one byte short", Bytes(file.begin(), file.end() - 1)},
      {"last page missing", Bytes(file.begin(), file.end() - kPage)},
  };
  // Each call changes one field in its own copy of the good file. Numbers are stored low byte
  // first: {0, 8} reads as 2048 where the pages are 1024, and {0xF0, 0xFF} as offset 65520.
  auto patched = [&](const char* name, size_t at, std::initializer_list<unsigned char> bytes) {
    Bytes b = file;
    std::copy(bytes.begin(), bytes.end(), b.begin() + at);
    cases.push_back({name, b});
  };
  patched("wrong magic", 0, {'Q', 'u', 'i', 'x'});
  patched("wrong trailer", 51, {'D', 'C'});
  patched("page size 0", 21, {0, 0});
  patched("page size 63", 21, {63, 0});
  patched("page size lies", 21, {0, 8});
  patched("page count lies", 23, {0xFF, 0xFF, 0, 0});
  patched("directory on page 0", 33, {0, 0, 0, 0});
  patched("directory beyond the file", 33, {0xFF, 0xFF, 0xFF, 0x7F});
  patched("free table offset beyond the page", 43, {0xFF, 0xFF});
  patched("append offset beyond the page", 31, {0xF0, 0xFF});
  patched("user data beyond the file", 45, {0xFE, 0xFF, 0, 0});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectOpenFails(bad, c.bytes);
  }
  // The same object opens a good file afterwards.
  nDB::Database db;
  ASSERT_TRUE(qmtest::WriteFileBytes(bad, Bytes(4, 0)));
  EXPECT_FALSE(db.Open(bad.c_str(), nDB::kOpenExisting));
  db.SetPageSize(kPage);
  ASSERT_TRUE(db.Open(good.c_str(), nDB::kOpenReadOnly));
  nDB::Table* t = db.OpenTable("strings", 0, false, 0, false, false);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(Get(t, "key5"), "value5");
}

TEST(BadInputTest, ALoopInALeafChainEndsTheWalk) {
  qmtest::TempDir dir;
  const std::wstring path = dir.File(L"loop.qdb");
  MakeGoodFile(path);
  nDB::TableHeader h;
  {
    nDB::Database db;
    ASSERT_TRUE(db.Open(path.c_str(), nDB::kOpenReadOnly));
    nDB::Table* t = db.OpenTable("strings", 0, false, 0, false, false);
    ASSERT_NE(t, nullptr);
    h = t->GetHeader();
  }
  // First and last leaf must differ, or the two patches would hit one page.
  ASSERT_GT(h.leafPages, 2u);
  Bytes f = qmtest::ReadFileBytes(path);
  // The last leaf's next link points back at the first leaf, and the first
  // leaf's previous link at the last.
  nDB::Put32(f.data() + size_t(h.lastLeaf) * kPage + 6, h.firstLeaf);
  // A leaf keeps its previous link at byte 2 and its next link at byte 6. With the first leaf on
  // page 5, this write lands at 5 * 1024 + 2 = 5122.
  nDB::Put32(f.data() + size_t(h.firstLeaf) * kPage + 2, h.lastLeaf);
  ASSERT_TRUE(qmtest::WriteFileBytes(path, f));
  nDB::Database db;
  ASSERT_TRUE(db.Open(path.c_str(), nDB::kOpenExisting));
  nDB::Table* t = db.OpenTable("strings", 0, false, 0, false, false);
  ASSERT_NE(t, nullptr);
  nDB::Cursor* c = t->CreateCursor();
  int steps = 0;
  for (bool more = c->MoveFirst(); more; more = c->MoveNext()) ASSERT_LT(++steps, 100000);
  for (bool more = c->MoveLast(); more; more = c->MovePrevious()) ASSERT_LT(++steps, 200000);
  c->Release();
  db.CloseTable(t);
  Exercise(db);
}

TEST(BadInputTest, ALoopInADataChainEndsTheRead) {
  qmtest::TempDir dir;
  const std::wstring path = dir.File(L"chain.qdb");
  {
    nDB::Database db;
    db.SetPageSize(kPage);
    ASSERT_TRUE(db.Open(path.c_str(), nDB::kOpenCreate));
    nDB::Table* t = db.OpenTable("values", 0, false, 0, true, true);
    ASSERT_TRUE(Put(t, "big", std::string(20000, 'b')));
    db.CloseTable(t);
    db.Close();
  }
  Bytes f = qmtest::ReadFileBytes(path);
  // Every data page whose link leads on is pointed at itself or back a page.
  const uint32_t pages = uint32_t(f.size() / kPage);
  int patched = 0;
  for (uint32_t p = 1; p < pages; ++p) {
    unsigned char* page = f.data() + size_t(p) * kPage;
    const uint32_t next = nDB::Get32(page);
    // Picks pages that link forward and are full: 1024 less the 6-byte page head gives 1018. The
    // length test keeps other kinds of page from being patched by chance.
    if (next > p && next < pages && nDB::Get16(page + 4) == kPage - 6) {
      // Alternates the two loops: the first match points at itself, the second at the page before
      // it.
      nDB::Put32(page, patched % 2 ? p - 1 : p);
      ++patched;
    }
  }
  ASSERT_GT(patched, 2);
  ASSERT_TRUE(qmtest::WriteFileBytes(path, f));
  nDB::Database db;
  ASSERT_TRUE(db.Open(path.c_str(), nDB::kOpenExisting));
  nDB::Table* t = db.OpenTable("values", 0, false, 0, false, false);
  ASSERT_NE(t, nullptr);
  const auto v = Get(t, "big");
  // Both refusal and a value of full length pass, and the content is not compared; a value of
  // another length fails.
  EXPECT_TRUE(!v || v->size() == 20000);
  Delete(t, "big");
  db.CloseTable(t);
  Exercise(db);
}

TEST(BadInputTest, MutatedFilesNeverCrash) {
  qmtest::TempDir dir;
  const std::wstring good = dir.File(L"good.qdb"), bad = dir.File(L"bad.qdb");
  const Bytes file = MakeGoodFile(good);
  std::mt19937 rng(99);
  for (int round = 0; round < 150; ++round) {
    SCOPED_TRACE(round);
    Bytes b = file;
    // Damage a few bytes past the file header: node pages, links, lengths.
    const int edits = 1 + rng() % 8;
    for (int e = 0; e < edits; ++e) {
      // Starts at byte 1024, so page 0 with the file header stays whole and damage reaches the
      // code behind the header checks.
      const size_t at = kPage + rng() % (b.size() - kPage);
      b[at] = uint8_t(rng() % 3 == 0 ? 0xFF : rng());
    }
    ASSERT_TRUE(qmtest::WriteFileBytes(bad, b));
    nDB::Database db;
    db.SetPageSize(kPage);
    // A refused open is a valid outcome. Rounds 0, 3, 6 and so on open read-only, where the
    // changes Exercise tries must be turned down.
    if (db.Open(bad.c_str(), round % 3 == 0 ? nDB::kOpenReadOnly : nDB::kOpenExisting)) Exercise(db);
  }
}

}  // namespace
