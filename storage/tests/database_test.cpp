// nDB::Database: file layout, open modes, tables by name, application data,
// free-page recycling and trimming.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "db_test_util.h"
#include "storage/ndb_recycler.h"

namespace {

using namespace dbtest;

// Checks nDB::Database on real files, both through its interface and by reading the raw bytes it
// leaves. Most tests take a TempDb, change something, close the database and open it again,
// because only the second open shows what reached the file. Table pointers belong to the open
// database, so they are fetched anew after each reopen. The page tests rely on the layout fixed by
// the first test: a new file has four pages, so the next page made is number 4.
TEST(DatabaseTest, NewFileLayout) {
  TempDb t;
  ASSERT_TRUE(t.Open(nDB::kOpenCreate));
  EXPECT_TRUE(t.db.IsNewFile());
  t.db.Close();
  const std::vector<unsigned char> f = qmtest::ReadFileBytes(t.path);
  // The four pages are the file header (0), the page with both table headers (1), the directory's
  // root leaf (2) and the free-page table's root leaf (3).
  ASSERT_EQ(f.size(), 4u * 8192);
  EXPECT_EQ(std::memcmp(f.data(), "Quil", 4), 0);
  EXPECT_EQ(std::memcmp(f.data() + 51, "DB", 2), 0);
  EXPECT_EQ(f[4], 0);
  EXPECT_EQ(nDB::Get32(f.data() + 5), 2u);             // header block
  EXPECT_EQ(nDB::Get16(f.data() + 21), 8192u);         // page size
  EXPECT_EQ(nDB::Get32(f.data() + 23), 4u);            // page count
  EXPECT_EQ(nDB::GetRef(f.data() + 33).page, 1u);      // directory header at (1, 0)
  EXPECT_EQ(nDB::GetRef(f.data() + 33).offset, 0u);
  EXPECT_EQ(nDB::GetRef(f.data() + 39).offset, 50u);   // free-page table header at (1, 50)
  EXPECT_EQ(nDB::GetRef(f.data() + 45).page, nDB::kNoPage);
  // The directory's stored header names its root leaf, page 2, and value size 6.
  const unsigned char* dir = f.data() + 8192 + 6;
  EXPECT_EQ(nDB::Get32(dir), 2u);
  EXPECT_EQ(nDB::Get32(dir + 17), 6u);
  EXPECT_EQ(dir[21], 1);
  // Stored offsets count from behind the 6-byte page head, so the header at (1, 50) begins at byte
  // 8192 + 6 + 50 = 8248.
  const unsigned char* free = dir + 50;
  EXPECT_EQ(nDB::Get32(free), 3u);
  EXPECT_EQ(free[21], 3);
  EXPECT_EQ(nDB::Get32(free + 46), 1u);                // key-only
}

// Modes run from 0 (create) to 3 (read-only), and the values on either side, -1 and 4, must be
// refused even over a good file. An empty file opens in mode 2 but not in mode 3, which cannot
// write the missing structure.
TEST(DatabaseTest, OpenModes) {
  struct Case { const char* name; int fileState; int mode; bool opens; };  // 0 missing, 1 empty, 2 database
  const Case cases[] = {
      {"read-only missing", 0, 3, false}, {"read-only empty", 1, 3, false}, {"read-only db", 2, 3, true},
      {"existing missing", 0, 2, false},  {"existing empty", 1, 2, true},   {"existing db", 2, 2, true},
      {"open-or-create missing", 0, 1, true}, {"create over db", 2, 0, true}, {"bad mode", 2, 4, false},
      {"negative mode", 2, -1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDb t;
    if (c.fileState == 1) {
      ASSERT_TRUE(qmtest::WriteFileBytes(t.path, std::string()));
    }
    if (c.fileState == 2) {
      ASSERT_TRUE(t.Open(nDB::kOpenCreate));
      nDB::Table* tab = t.db.OpenTable("t", 0, false, 0, false, true);
      ASSERT_TRUE(Put(tab, "k", "v"));
      t.db.CloseTable(tab);
      t.db.Close();
    }
    // Goes past TempDb::Open to hand the raw mode number to the database.
    EXPECT_EQ(t.db.Open(t.path.c_str(), c.mode), c.opens);
    EXPECT_EQ(t.db.IsOpen(), c.opens);
    if (c.opens && c.fileState == 2) {
      nDB::Table* tab = t.db.OpenTable("t", 0, false, 0, false, false);
      if (c.mode == 0) {
        EXPECT_EQ(tab, nullptr);  // truncated
      } else {
        ASSERT_NE(tab, nullptr);
        EXPECT_EQ(Get(tab, "k"), "v");
        EXPECT_EQ(Put(tab, "k2", "v2"), c.mode != 3);
      }
    }
  }
}

TEST(DatabaseTest, EveryTableKindSurvivesCloseAndReopen) {
  TempDb t;
  // At 8192 bytes a page, this value needs at least three pages, so it tests chained storage.
  const std::string big(20000, 'x');
  {
    ASSERT_TRUE(t.Open());
    nDB::Table* strings = t.db.OpenTable("strings", 0, false, 0, false, true);
    nDB::Table* ints = t.db.OpenTable("ints", 4, false, 0, true, true);
    nDB::Table* longs = t.db.OpenTable("longs", 0, true, 0, true, true);
    nDB::Table* fixed = t.db.OpenTable("fixed", 8, false, 6, false, true);
    nDB::Table* keys = t.db.OpenKeyTable("keys", 0, true, true);
    ASSERT_TRUE(strings && ints && longs && fixed && keys);
    // The key type is set while the table is still empty, before any key has been ordered by it.
    ints->SetKeyType(nDB::kKeyInt);
    EXPECT_TRUE(strings->PutStringValue("name", "value"));
    nDB::STREAM v = S(big);
    EXPECT_TRUE(ints->PutByIntKey(42, &v));
    EXPECT_TRUE(Put(longs, std::string(5000, 'k'), big));
    EXPECT_TRUE(Put(fixed, "abcdefgh", "123456789"));  // stores the first 6 bytes
    const std::string longKey(9000, 'q');
    nDB::STREAM k = S(longKey);
    EXPECT_TRUE(keys->PutKey(&k));
    for (nDB::Table* tab : {strings, ints, longs, fixed, keys}) t.db.CloseTable(tab);
    t.db.Close();
  }
  for (int mode : {nDB::kOpenExisting, nDB::kOpenReadOnly}) {
    SCOPED_TRACE(mode);
    ASSERT_TRUE(t.db.Open(t.path.c_str(), mode));
    // The reopening calls pass zeros and false where the tables were made with other sizes and
    // flags; what the file stores must win.
    nDB::Table* strings = t.db.OpenTable("strings", 0, false, 0, false, false);
    nDB::Table* ints = t.db.OpenTable("ints", 0, false, 0, false, false);
    nDB::Table* longs = t.db.OpenTable("longs", 0, false, 0, false, false);
    nDB::Table* fixed = t.db.OpenTable("fixed", 0, false, 0, false, false);
    nDB::Table* keys = t.db.OpenKeyTable("keys", 0, false, false);
    ASSERT_TRUE(strings && ints && longs && fixed && keys);
    EXPECT_EQ(Get(strings, "name"), "value");
    EXPECT_EQ(ints->GetKeyType(), nDB::kKeyInt);  // the stored type comes back
    nDB::Stream v;
    v.ResetGrowable();
    EXPECT_TRUE(ints->GetByIntKey(42, v.GetSTREAM()));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(v.GetData()), v.GetSize()), big);
    EXPECT_EQ(Get(longs, std::string(5000, 'k')), big);
    EXPECT_EQ(Get(fixed, "abcdefgh"), "123456");
    const std::string longKey(9000, 'q');
    nDB::STREAM k = S(longKey);
    EXPECT_TRUE(keys->Contains(&k));
    EXPECT_EQ(fixed->GetHeader().valueSize, 6u);  // stored layout, not the arguments
    // Closes with five tables still open. Their pointers are not used again; the next round opens
    // its own.
    t.db.Close();
  }
}

TEST(DatabaseTest, SameTableTwiceIsOneObjectWithTwoReferences) {
  TempDb t;
  ASSERT_TRUE(t.Open());
  nDB::Table* a = t.db.OpenTable("t", 0, false, 0, false, true);
  // The arguments differ from the first call on purpose of the check: a table already open comes
  // back as it is, and they change nothing.
  nDB::Table* b = t.db.OpenTable("t", 4, true, 0, true, true);
  EXPECT_EQ(a, b);
  EXPECT_TRUE(Put(a, "k", "v"));
  t.db.CloseTable(a);
  EXPECT_EQ(Get(b, "k"), "v");  // still alive after one close
  t.db.CloseTable(b);
  EXPECT_EQ(t.db.OpenTable("missing", 0, false, 0, false, false), nullptr);
  // This name has 20 characters, which is too long even when creation is allowed; the empty name
  // is refused as well.
  EXPECT_EQ(t.db.OpenTable("a-name-of-twenty-chr", 0, false, 0, false, true), nullptr);
  EXPECT_EQ(t.db.OpenTable("", 0, false, 0, false, true), nullptr);
}

TEST(DatabaseTest, RenameTable) {
  TempDb t;
  ASSERT_TRUE(t.Open());
  nDB::Table* a = t.db.OpenTable("old", 0, false, 0, false, true);
  nDB::Table* other = t.db.OpenTable("other", 0, false, 0, false, true);
  ASSERT_TRUE(Put(a, "k", "v"));
  EXPECT_TRUE(t.db.RenameTable("old", "new"));
  // The open object takes the new name at once, so a pointer obtained before the rename stays
  // usable.
  EXPECT_STREQ(a->GetName(), "new");
  EXPECT_FALSE(t.db.RenameTable("missing", "x"));
  EXPECT_FALSE(t.db.RenameTable("new", "other"));  // would orphan "other"
  t.db.CloseTable(a);
  t.db.CloseTable(other);
  t.db.Close();
  // The reopen proves that the directory in the file was changed and not just the open object.
  ASSERT_TRUE(t.Open(nDB::kOpenExisting));
  EXPECT_EQ(t.db.OpenTable("old", 0, false, 0, false, false), nullptr);
  nDB::Table* b = t.db.OpenTable("new", 0, false, 0, false, false);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(Get(b, "k"), "v");
}

TEST(DatabaseTest, UserDataBlock) {
  TempDb t;
  ASSERT_TRUE(t.Open());
  nDB::Stream s;
  EXPECT_FALSE(t.db.ReadUserData(&s));
  const std::string text = "abcdefghijklmnopqrstuvwxyz";  // 26 bytes: a 30-byte item
  nDB::Stream w(const_cast<char*>(text.data()), 26, 26);
  nDB::PageFile& pf = t.db.GetPageFile();
  const uint16_t before = pf.AppendPosition().offset;
  ASSERT_TRUE(t.db.WriteUserData(&w));
  // The 26 bytes take 30 in the page, 4 more than the data itself.
  EXPECT_EQ(pf.AppendPosition().offset, before + 30);
  nDB::Page* p = pf.GetPage(1);
  // Bytes 4 and 5 of the page count what is in use. The second write gives back 30 and takes 30,
  // so the count must not move; without the release it would grow by 30 on every write.
  const uint16_t live = nDB::Get16(p->buffer + 4);
  pf.ReleasePage(p);
  ASSERT_TRUE(t.db.WriteUserData(&w));  // frees the first 30 bytes first
  p = pf.GetPage(1);
  EXPECT_EQ(nDB::Get16(p->buffer + 4), live);
  pf.ReleasePage(p);
  t.db.Close();
  ASSERT_TRUE(t.Open(nDB::kOpenReadOnly));
  ASSERT_TRUE(t.db.ReadUserData(&s));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(s.GetData()), s.GetSize()), text);
  // The stream comes back rewound, so a caller can read from its start.
  EXPECT_EQ(s.GetPosition(), 0u);
}

TEST(DatabaseTest, FreePagesAreRecycledAndTrimmedAtClose) {
  TempDb t;
  ASSERT_TRUE(t.Open());
  nDB::Table* tab = t.db.OpenTable("thumbs", 0, false, 0, true, true);
  const std::string value(4096, 'v');
  // An ASSERT inside the lambda leaves only the lambda; the test itself goes on after a failed
  // put.
  auto fill = [&] {
    for (int i = 0; i < 300; ++i) ASSERT_TRUE(Put(tab, "key" + std::to_string(i), value));
  };
  fill();
  t.db.Flush(true);
  // One fill stores 300 * 4096 = 1228800 bytes, about 150 pages. The peak is read after a flush
  // and stays fixed for all rounds.
  const uint32_t peak = t.db.GetPageFile().GetPageCount();
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < 300; ++i) ASSERT_TRUE(Delete(tab, "key" + std::to_string(i)));
    EXPECT_EQ(tab->GetEntryCount(), 0u);
    fill();
    t.db.Flush(true);
    // The two spare pages are a total and not an allowance per round. Without reuse, each round
    // would add about 150 pages and the first check would already fail.
    EXPECT_LE(t.db.GetPageFile().GetPageCount(), peak + 2) << round;
  }
  EXPECT_EQ(t.db.GetPageFile().GetFile().GetSize(), int64_t(t.db.GetPageFile().GetPageCount()) * 8192);
  // Empty the table: the pages at the end are free and the close cuts them off.
  for (int i = 0; i < 300; ++i) ASSERT_TRUE(Delete(tab, "key" + std::to_string(i)));
  t.db.CloseTable(tab);
  t.db.Close();
  // From some 150 pages down to at most 8, or 65536 bytes.
  EXPECT_LE(t.FileSize(), 8 * 8192);
  ASSERT_TRUE(t.Open(nDB::kOpenExisting));
  tab = t.db.OpenTable("thumbs", 0, false, 0, true, false);
  ASSERT_NE(tab, nullptr);
  EXPECT_EQ(tab->GetEntryCount(), 0u);
  // Filling again after the trim shows that the shortened file can grow and that no cut page is
  // still handed out as free.
  fill();
  EXPECT_EQ(Get(tab, "key17"), value);
}

TEST(DatabaseTest, RecyclerCachesTwoThenUsesTheTable) {
  TempDb t;
  ASSERT_TRUE(t.Open());
  nDB::PageFile& pf = t.db.GetPageFile();
  // Every page made must be released again, or it would stay held. The new file owns pages 0 to 3,
  // hence the numbers.
  for (int i = 0; i < 6; ++i) pf.ReleasePage(pf.CreatePage(true));  // pages 4..9
  nDB::_NDBPageRecycler* r = t.db.GetRecycler();
  r->FreePage(5, true, true);
  EXPECT_EQ(r->Cached().size(), 1u);
  r->FreePage(4, true, true);
  // Page 5 was freed first, yet the cache lists 4 before 5: it is kept in ascending order.
  EXPECT_EQ(r->Cached(), (std::vector<uint32_t>{4, 5}));
  r->FreePage(6, true, true);
  EXPECT_EQ(r->Cached().size(), 2u);
  // The cache is full at two, so the third freed page becomes an entry in the free-page table.
  EXPECT_EQ(t.db.GetFreePageTable()->GetEntryCount(), 1u);
  // The lowest cached page is given out first, which keeps use near the start of the file and
  // leaves the end free for trimming.
  EXPECT_EQ(r->AllocatePage(false), 4u);
}

TEST(DatabaseTest, TrimCutsFreePagesAtTheEnd) {
  TempDb t;
  ASSERT_TRUE(t.Open());
  nDB::PageFile& pf = t.db.GetPageFile();
  for (int i = 0; i < 6; ++i) pf.ReleasePage(pf.CreatePage(true));
  ASSERT_EQ(pf.GetPageCount(), 10u);
  // Pages 4 to 6 are not freed, so the trim has to stop at page 6 and keep 7 pages, 57344 bytes.
  for (uint32_t p : {7u, 8u, 9u}) t.db.GetRecycler()->FreePage(p, true, false);
  EXPECT_TRUE(pf.Trim());
  EXPECT_EQ(pf.GetPageCount(), 7u);
  EXPECT_EQ(pf.GetFile().GetSize(), 7 * 8192);
  // The entries of the cut pages must go too; one left behind would later hand out a page beyond
  // the end of the file.
  EXPECT_EQ(t.db.GetFreePageTable()->GetEntryCount(), 0u);
}

TEST(DatabaseTest, CloseWritesTheHeadersOfTablesLeftOpen) {
  TempDb t;
  ASSERT_TRUE(t.Open());
  nDB::Table* tab = t.db.OpenTable("t", 0, false, 0, false, true);
  // Some 23000 bytes of keys and values outgrow a single page, so the table's header changes after
  // its creation and a stale one would lose entries.
  for (int i = 0; i < 2000; ++i) ASSERT_TRUE(Put(tab, "key" + std::to_string(i), "value"));
  t.db.Close();  // the table was never closed nor flushed
  ASSERT_TRUE(t.Open(nDB::kOpenReadOnly));
  tab = t.db.OpenTable("t", 0, false, 0, false, false);
  ASSERT_NE(tab, nullptr);
  EXPECT_EQ(tab->GetEntryCount(), 2000u);
  EXPECT_EQ(Get(tab, "key1999"), "value");
}

// The object was never opened, so each call must cope without a file. Flush, Compact and Close
// have no result checked here; they just have to return.
TEST(DatabaseTest, ClosedDatabaseRefusesEverything) {
  nDB::Database db;
  nDB::Stream s;
  EXPECT_EQ(db.OpenTable("t", 0, false, 0, false, true), nullptr);
  EXPECT_FALSE(db.ReadUserData(&s));
  EXPECT_FALSE(db.WriteUserData(&s));
  EXPECT_FALSE(db.RenameTable("a", "b"));
  db.Flush(true);
  db.Compact();
  db.Close();
  // The page size can be set while the database is closed, but a size as small as 10 is refused.
  EXPECT_TRUE(db.SetPageSize(1024));
  EXPECT_FALSE(db.SetPageSize(10));
}

}  // namespace
