// nDB::Table and nDB::Cursor: cell limits, page format, splits, separators,
// key types, reads into caller buffers, and the cursor's positions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db_test_util.h"

namespace {

using namespace dbtest;

// A raw copy of a page, read through the cache.
std::vector<uint8_t> PageBytes(nDB::Database& db, uint32_t page) {
  nDB::PageFile& pf = db.GetPageFile();
  nDB::Page* p = pf.GetPage(page);
  // The bytes are copied before the page is released, so the caller holds no pointer into the
  // cache. Each GetPage is paired with a ReleasePage.
  std::vector<uint8_t> bytes(p->buffer, p->buffer + pf.GetPageSize());
  pf.ReleasePage(p);
  return bytes;
}

TEST(TableTest, CellLimits) {
  TempDb t;
  ASSERT_TRUE(t.Open());
  nDB::Table* fixedKeys = t.db.OpenKeyTable("fixed", 2730, false, true);
  // Opening a table with too long a key size is not where the limit shows; PutKey is what refuses.
  // With the default page of 8192 bytes, 8192 / 3 rounds down to 2730.
  nDB::Table* tooBig = t.db.OpenKeyTable("toobig", 2731, false, true);
  nDB::Table* var = t.db.OpenTable("var", 0, false, 0, false, true);
  // The fourth argument fixes the value size, here at 4 bytes.
  nDB::Table* fixedValues = t.db.OpenTable("fv", 0, false, 4, false, true);
  const std::string k2730(2730, 'k'), k2731(2731, 'k'), k255(255, 'k'), k256(256, 'k');
  const nDB::STREAM a = S(k2730), b = S(k2731), empty = S("");
  EXPECT_TRUE(fixedKeys->PutKey(&a));      // 2730 = page size / 3
  EXPECT_FALSE(tooBig->PutKey(&b));
  EXPECT_FALSE(fixedKeys->PutKey(&empty)); // wrong length
  EXPECT_TRUE(Put(var, k255, "v"));
  EXPECT_FALSE(Put(var, k256, "v"));       // inline keys hold at most 255 bytes
  EXPECT_FALSE(Put(var, "k", std::string(256, 'v')));
  EXPECT_FALSE(Put(var, "", "v"));         // keys are never empty
  // A fixed-size value may not be too short, but a longer one is cut: "abcdef" is accepted and
  // reads back as "abcd".
  EXPECT_FALSE(Put(fixedValues, "k", ""));
  EXPECT_FALSE(Put(fixedValues, "k", "abc"));
  EXPECT_TRUE(Put(fixedValues, "k", "abcdef"));
  EXPECT_EQ(Get(fixedValues, "k"), "abcd");
  // Only the 255-byte key went in; the refused calls left the count alone.
  EXPECT_EQ(var->GetEntryCount(), 1u);
}

TEST(TableTest, SlotTableOfAKeyOnlyIntTable) {
  TempDb t;
  ASSERT_TRUE(t.Open());
  nDB::Table* tab = t.db.OpenKeyTable("ints", 4, false, true);
  // The int-key calls work only on a table whose key type was set to kKeyInt; on a table of
  // another type they return false.
  tab->SetKeyType(nDB::kKeyInt);
  for (int i = 1; i <= 5; ++i) {
    nDB::STREAM none{nullptr, 0, 0, 0};
    EXPECT_TRUE(tab->PutByIntKey(i * 10, &none));
  }
  const std::vector<uint8_t> leaf = PageBytes(t.db, tab->GetHeader().root);
  EXPECT_EQ(nDB::Get16(leaf.data()), 5u);
  // The cells start at offset 10 and take 4 bytes each in this key-only table, so cell 4 lies at
  // 10 + 4 * 4 = 26.
  EXPECT_EQ(nDB::Get32(leaf.data() + 10 + 4 * 4), 50u);     // cell 4 holds 50
  // A slot is two bytes and holds the offset of its cell within the page, here 26.
  EXPECT_EQ(nDB::Get16(leaf.data() + 8192 - 2), 10u + 16);  // its slot at page size - 2
}

TEST(TableTest, IntKeysOrderAsIntegers) {
  TempDb t;
  ASSERT_TRUE(t.Open());
  nDB::Table* tab = t.db.OpenTable("ints", 4, false, 0, false, true);
  nDB::Table* str = t.db.OpenTable("str", 0, false, 0, false, true);
  tab->SetKeyType(nDB::kKeyInt);
  nDB::STREAM v = S("x");
  // Compared byte by byte in little-endian form, 256 (00 01 00 00) would come before 5 (05 00 00
  // 00). The walk below expects 5, 7, 256, 300, so the comparison must be by value.
  for (int k : {7, 5, 300, 256}) EXPECT_TRUE(tab->PutByIntKey(k, &v));
  EXPECT_FALSE(str->PutByIntKey(1, &v));       // another key type
  EXPECT_FALSE(tab->PutStringValue("a", "b"));
  EXPECT_TRUE(tab->ContainsIntKey(5));
  EXPECT_FALSE(tab->ContainsIntKey(6));
  // Page numbers are a key type of their own: 5 is present as an int key, yet the lookup by page
  // number fails.
  EXPECT_FALSE(tab->ContainsPageNumber(5));
  nDB::Cursor* c = tab->CreateCursor();
  std::vector<int> order;
  for (bool more = c->MoveFirst(); more; more = c->MoveNext()) {
    uint8_t key[4];
    // The fields are buffer, size, capacity and offset, so GetKey has room for four bytes here and
    // fills in the size itself.
    nDB::STREAM ks{key, 0, 4, 0};
    ASSERT_TRUE(c->GetKey(&ks));
    order.push_back(int(nDB::Get32(key)));
  }
  EXPECT_EQ(order, (std::vector<int>{5, 7, 256, 300}));
  EXPECT_TRUE(tab->DeleteByIntKey(7));
  EXPECT_FALSE(tab->DeleteByIntKey(7));
}

TEST(TableTest, SplitSeparatorIsTheShortestPrefix) {
  TempDb t;
  // The page is small on purpose: four values of 30 bytes and 21 bytes of keys make 141, more than
  // 128, so the leaf has to split.
  ASSERT_TRUE(t.Open(nDB::kOpenCreate, 128));
  nDB::Table* tab = t.db.OpenTable("fruit", 0, false, 0, false, true);
  const std::string v(30, 'v');
  for (const char* k : {"apricot", "banana", "cherry", "aa"}) ASSERT_TRUE(Put(tab, k, v));
  ASSERT_EQ(tab->GetHeader().depth, 1u);
  const std::vector<uint8_t> root = PageBytes(t.db, tab->GetHeader().root);
  EXPECT_EQ(nDB::Get16(root.data()), 1u);  // one separator
  EXPECT_EQ(root[6], 1u);                  // of one byte
  // "apricot" and "banana" already differ in their first byte, so "b" is enough to part the
  // leaves: "aa" and "apricot" sort below it, "banana" and "cherry" above.
  EXPECT_EQ(root[7], 'b');
  const nDB::STREAM a = S("banana"), b = S("apricot");
  EXPECT_EQ(nDB::PrefixBytes(&a, &b), 1u);
  for (const char* k : {"apricot", "banana", "cherry", "aa"}) EXPECT_EQ(Get(tab, k), v) << k;
}

TEST(TableTest, OverwriteWithALongerValueKeepsTheCount) {
  TempDb t;
  ASSERT_TRUE(t.Open(nDB::kOpenCreate, 256));
  nDB::Table* tab = t.db.OpenTable("t", 0, false, 0, false, true);
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(Put(tab, "k" + std::to_string(i), "short"));
  EXPECT_EQ(tab->GetHeader().leafPages, 1u);
  // Three values of 80 bytes take 240, and the keys and the one short value add 13. That makes 253
  // of 256 bytes before any page header or slot, so one leaf can't hold them.
  for (const char* k : {"k1", "k2", "k3"}) ASSERT_TRUE(Put(tab, k, std::string(80, 'L')));
  EXPECT_EQ(tab->GetEntryCount(), 4u);
  EXPECT_EQ(tab->GetHeader().leafPages, 2u);  // the bigger cell split the leaf
  EXPECT_EQ(Get(tab, "k1"), std::string(80, 'L'));
  const nDB::STREAM absent = S("zz"), v = S("v");
  // Replace does not insert: with an absent key it fails and the count stays at 4.
  EXPECT_FALSE(tab->Replace(&absent, &v));
  EXPECT_EQ(tab->GetEntryCount(), 4u);
}

TEST(TableTest, EmptyingATwoLeafTableLeavesARootLeaf) {
  for (bool longKeys : {false, true}) {
    SCOPED_TRACE(longKeys);
    TempDb t;
    ASSERT_TRUE(t.Open(nDB::kOpenCreate, 256));
    nDB::Table* tab = t.db.OpenTable("t", 0, longKeys, 0, false, true);
    // With inline keys the entries hold 8 * (4 + 30) = 272 bytes, more than one page of 256, which
    // forces the second leaf.
    for (int i = 0; i < 8; ++i) ASSERT_TRUE(Put(tab, "key" + std::to_string(i), std::string(30, 'v')));
    ASSERT_EQ(tab->GetHeader().depth, 1u);
    ASSERT_EQ(tab->GetHeader().leafPages, 2u);
    for (int i = 0; i < 8; ++i) ASSERT_TRUE(Delete(tab, "key" + std::to_string(i)));
    // The tree shrinks back to depth 0: the internal page is gone, and the one leaf that remains,
    // although empty, is both root and first leaf.
    EXPECT_EQ(tab->GetHeader().depth, 0u);
    EXPECT_EQ(tab->GetHeader().leafPages, 1u);
    EXPECT_EQ(tab->GetHeader().internalPages, 0u);
    EXPECT_EQ(tab->GetHeader().longBytes, 0u);  // separator copies freed too
    EXPECT_EQ(tab->GetHeader().firstLeaf, tab->GetHeader().root);
    EXPECT_EQ(tab->GetEntryCount(), 0u);
  }
}

TEST(TableTest, ReadingIntoACallersBuffer) {
  TempDb t;
  ASSERT_TRUE(t.Open());
  nDB::Table* inl = t.db.OpenTable("inline", 0, false, 0, false, true);
  // The fifth argument asks for long values, the third for long keys.
  nDB::Table* lng = t.db.OpenTable("long", 0, false, 0, true, true);
  std::string value(100, 0);
  for (int i = 0; i < 100; ++i) value[i] = char(i);
  // 40 of the 90 bytes from offset 10 are copied (the byte after the buffer
  // is a guard); an inline value reports all 90, a long one the 40 copied.
  const struct {
    nDB::Table* tab;
    uint32_t reported;
  } cases[] = {{inl, 90}, {lng, 40}};
  for (const auto& c : cases) {
    nDB::Table* tab = c.tab;
    ASSERT_TRUE(Put(tab, "k", value));
    uint8_t buf[41] = {};
    buf[40] = 0xEE;
    nDB::STREAM out{buf, 0, 40, 10};
    const nDB::STREAM k = S("k");
    ASSERT_TRUE(tab->Get(&k, &out));
    EXPECT_EQ(out.size, c.reported);
    // Byte i of the value holds i, so reading from offset 10 puts 10 first and 10 + 39 = 49 last.
    EXPECT_EQ(buf[0], 10);
    EXPECT_EQ(buf[39], 49);
    EXPECT_EQ(buf[40], 0xEE);
    // A stream over that record hands out only the buffer's bytes.
    nDB::Stream view;
    *view.GetSTREAM() = nDB::STREAM{buf, out.size, 40, 0};
    std::vector<uint8_t> read(100, 0xAA);
    // For the inline table the size is 90 while the capacity is 40, so Read has to respect both;
    // going by the size alone would run past the buffer.
    EXPECT_EQ(view.Read(read.data(), 100), 40u);
    EXPECT_EQ(read[39], 49);
    EXPECT_EQ(read[40], 0xAA);
    // An offset beyond the 100 bytes of the value is not an error: the call succeeds and reports a
    // size of zero, so success alone does not mean that bytes were read.
    nDB::STREAM past{buf, 0, 40, 200};
    ASSERT_TRUE(tab->Get(&k, &past));
    EXPECT_EQ(past.size, 0u);
    nDB::Stream grow;
    // A growable stream is given exactly the room the value needs, 100 bytes and not a rounded
    // amount.
    grow.ResetGrowable();
    ASSERT_TRUE(tab->Get(&k, grow.GetSTREAM()));
    EXPECT_EQ(grow.GetSize(), 100u);
    EXPECT_EQ(grow.GetCapacity(), 100u);
  }
}

TEST(CursorTest, PositionsAtTheEdges) {
  TempDb t;
  ASSERT_TRUE(t.Open(nDB::kOpenCreate, 256));
  nDB::Table* tab = t.db.OpenTable("t", 0, false, 0, false, true);
  nDB::Cursor* c = tab->CreateCursor();
  // On an empty table the moves, the delete and the seek all fail, and the cursor stays without a
  // position.
  EXPECT_FALSE(c->MoveFirst());
  EXPECT_FALSE(c->MoveLast());
  EXPECT_FALSE(c->MoveNext());
  EXPECT_FALSE(c->Delete());
  const nDB::STREAM k = S("k");
  EXPECT_FALSE(c->Seek(&k));
  EXPECT_FALSE(c->IsPositioned());
  // Sixteen entries of 32 bytes make 512, twice the page size, so the walk below has to cross from
  // one leaf to the next.
  for (char ch = 'a'; ch <= 'p'; ++ch) ASSERT_TRUE(Put(tab, std::string(2, ch), std::string(30, ch)));
  ASSERT_GE(tab->GetHeader().leafPages, 2u);
  std::string walked;
  for (bool more = c->MoveFirst(); more; more = c->MoveNext()) walked += CursorKey(c)[0];
  EXPECT_EQ(walked, "abcdefghijklmnop");
  // The two ends differ: stepping past the last entry loses the position, while stepping back from
  // the first fails and keeps it.
  EXPECT_FALSE(c->IsPositioned());
  ASSERT_TRUE(c->MoveFirst());
  EXPECT_FALSE(c->MovePrevious());
  EXPECT_EQ(CursorKey(c), "aa");  // still on the first entry
  const nDB::STREAM beyond = S("zz"), between = S("bb5"), exact = S("cc");
  // Seek returns true only for an exact match. On a miss it still positions the cursor, on the
  // next greater key ("bb5" leads to "cc") or on the last entry when no key is greater.
  EXPECT_FALSE(c->Seek(&beyond));
  EXPECT_EQ(CursorKey(c), "pp");  // the last entry
  EXPECT_TRUE(c->Seek(&exact));
  EXPECT_EQ(CursorKey(c), "cc");
  EXPECT_FALSE(c->Seek(&between));
  EXPECT_EQ(CursorKey(c), "cc");
  EXPECT_TRUE(c->Seek("dd"));
  EXPECT_EQ(CursorValue(c), std::string(30, 'd'));
  EXPECT_TRUE(c->Release());
  // The address of the table itself is not one of its cursors, so the release is refused.
  EXPECT_FALSE(tab->ReleaseCursor(reinterpret_cast<nDB::Cursor*>(tab)));
}

TEST(CursorTest, DeletingEverythingFromTheFirstEntry) {
  for (bool longKeys : {false, true}) {
    SCOPED_TRACE(longKeys);
    TempDb t;
    ASSERT_TRUE(t.Open(nDB::kOpenCreate, 512));
    nDB::Table* tab = t.db.OpenTable("t", 0, longKeys, 0, longKeys, true);
    // Starting at 1000 keeps each number at four digits, so that byte order and number order
    // agree.
    for (int i = 0; i < 200; ++i) ASSERT_TRUE(Put(tab, "key" + std::to_string(1000 + i), "value"));
    nDB::Cursor* c = tab->CreateCursor();
    ASSERT_TRUE(c->MoveFirst());
    int deleted = 0;
    // Delete leaves the cursor on the entry that followed the deleted one, so the loop needs no
    // MoveNext; a move as well would skip entries. The key must therefore rise each time, and
    // deleting the last entry leaves no position, which ends the loop.
    while (c->IsPositioned()) {
      const std::string before = CursorKey(c);
      ASSERT_TRUE(c->Delete());
      ++deleted;
      if (c->IsPositioned()) {
        EXPECT_GT(CursorKey(c), before);
      }
    }
    EXPECT_EQ(deleted, 200);
    EXPECT_EQ(tab->GetEntryCount(), 0u);
    EXPECT_FALSE(c->MoveFirst());
    c->Release();
  }
}

}  // namespace
