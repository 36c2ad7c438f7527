// nDB::PageFile: cache sizing and policy, data chains across pages.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "storage/ndb_page_file.h"
#include "support/qmtest.h"

namespace {

using nDB::Page;
using nDB::PageFile;
using nDB::PageRef;

// Drives a page file through its cache, append chain and eviction. The constructor keeps a
// required order: page size while closed, cache limits before the cache is allocated, then page 0
// taken so that later pages number from 1. Tests append through the position held inside PageFile,
// so expected page numbers and offsets follow from the order of earlier appends. Pages obtained
// directly stay pinned until released, which the cache tests use to control what can be evicted.
struct OpenPageFile {
  // Declared before file so that it is destroyed after it; the directory outlives the page file
  // inside it.
  qmtest::TempDir dir;
  PageFile file;
  explicit OpenPageFile(uint16_t pageSize = 8192, uint32_t cacheBytes = 0x40000, uint32_t maxBytes = 0xFFFFFFFF) {
    EXPECT_TRUE(file.SetPageSize(pageSize));
    file.SetCacheSize(cacheBytes, maxBytes);
    EXPECT_TRUE(file.Open(dir.File(L"pages.db").c_str(), 0x40));
    EXPECT_TRUE(file.AllocateCache());
    // Page 0 belongs to the file header.
    EXPECT_EQ(file.AllocatePageNumber(false), 0u);
  }
  PageRef Append(const void* bytes, uint32_t n) {
    // A copy of the append position, passed by address because AppendData may move it: when the
    // current page is full or gone, the item starts on a new page.
    PageRef start = file.AppendPosition();
    EXPECT_TRUE(file.AppendData(bytes, n, &start, &file.AppendPosition()));
    return start;
  }
  uint16_t Live(uint32_t page) {
    Page* p = file.GetPage(page);
    // The live byte count is a 16-bit value at offset 4 of the page's header.
    const uint16_t live = nDB::Get16(p->buffer + 4);
    file.ReleasePage(p);
    return live;
  }
};

TEST(PageFileTest, CacheSizing) {
  // The default 0x40000 cache bytes divided by the page size, rounded down: 262144 / 100 gives
  // 2621.
  struct Case { uint16_t pageSize; uint32_t pages; } cases[] = {{8192, 32}, {100, 2621}, {4096, 64}};
  for (const auto& c : cases) {
    OpenPageFile f(c.pageSize);
    EXPECT_EQ(f.file.PreallocatedPages(), c.pages) << c.pageSize;
  }
  PageFile f;
  EXPECT_FALSE(f.SetPageSize(63));
  EXPECT_TRUE(f.SetPageSize(64));
  OpenPageFile open;
  EXPECT_FALSE(open.file.SetPageSize(4096));  // not while open
  EXPECT_FALSE(open.file.AllocateCache());    // only once
}

TEST(PageFileTest, CacheTooSmallForOnePageFails) {
  qmtest::TempDir dir;
  PageFile f;
  // No page size is set, so the default applies, and 4096 bytes cannot hold one such page.
  f.SetCacheSize(4096, 0xFFFFFFFF);
  ASSERT_TRUE(f.Open(dir.File(L"p.db").c_str(), 0x40));
  EXPECT_FALSE(f.AllocateCache());
}

TEST(PageFileTest, AppendSpansPagesAndCountsLiveBytes) {
  OpenPageFile f;
  std::vector<uint8_t> bytes(10000);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 7);
  const PageRef start = f.Append(bytes.data(), 10000);
  EXPECT_EQ(start.page, 1u);
  EXPECT_EQ(start.offset, 0u);
  EXPECT_EQ(f.file.AppendPosition().page, 2u);
  // A page of 8192 bytes has a 6-byte header and 8186 data bytes, so 10000 - 8186 = 1814 spill
  // onto page 2.
  EXPECT_EQ(f.file.AppendPosition().offset, 1814u);
  EXPECT_EQ(f.Live(1), 8186u);
  EXPECT_EQ(f.Live(2), 1814u);
  std::vector<uint8_t> back(10000);
  PageRef pos = start;
  ASSERT_TRUE(f.file.ReadData(back.data(), 10000, &pos, true));
  EXPECT_EQ(back, bytes);
  EXPECT_EQ(pos.page, 2u);
  EXPECT_EQ(pos.offset, 1814u);
}

TEST(PageFileTest, AppendWithNoRoomLeftStartsOnANewPage) {
  OpenPageFile f;
  std::vector<uint8_t> fill(8186, 1);
  // Fills page 1 exactly, leaving the append position at its end; the next item must report page
  // 2, offset 0, not page 1, offset 8186.
  f.Append(fill.data(), 8186);
  const uint8_t one = 9;
  const PageRef start = f.Append(&one, 1);
  EXPECT_EQ(start.page, 2u);
  EXPECT_EQ(start.offset, 0u);
  EXPECT_EQ(f.Live(2), 1u);
}

TEST(PageFileTest, FreeingTheAppendPagesOnlyItemStartsANewPage) {
  OpenPageFile f;
  const PageRef a = f.Append("abcdef", 6);
  // The page's live count drops from 6 to 0, so the page is given up and the append position must
  // stop pointing at it.
  EXPECT_TRUE(f.file.FreeData(a, 6));
  EXPECT_EQ(f.file.AppendPosition().page, nDB::kNoPage);
  const PageRef b = f.Append("xyz", 3);
  EXPECT_EQ(b.offset, 0u);
  EXPECT_EQ(b.page, 2u);  // no recycler: pages come from the end
}

TEST(PageFileTest, FreeDropsLiveCountsAndKeepsSharedPages) {
  OpenPageFile f;
  std::vector<uint8_t> big(9000, 5);
  const PageRef a = f.Append("head", 4);
  const PageRef b = f.Append(big.data(), 9000);
  const PageRef c = f.Append("tail", 4);
  // "head" takes 4 bytes and the big item the other 8182; its remaining 818 go to page 2, ahead of
  // "tail".
  EXPECT_EQ(f.Live(1), 8186u);
  ASSERT_TRUE(f.file.FreeData(b, 9000));
  EXPECT_EQ(f.Live(1), 4u);     // "head" keeps the first page
  EXPECT_EQ(f.Live(2), 4u);     // "tail" keeps the second
  char out[5] = {};
  PageRef pos = c;
  ASSERT_TRUE(f.file.ReadData(out, 4, &pos, false));
  EXPECT_STREQ(out, "tail");
  pos = a;
  ASSERT_TRUE(f.file.ReadData(out, 4, &pos, false));
  EXPECT_STREQ(out, "head");
}

TEST(PageFileTest, WriteCompareAndCopyData) {
  OpenPageFile f(128);  // 122 data bytes per page: items span several pages
  std::vector<uint8_t> a(500), b(500);
  for (int i = 0; i < 500; ++i) a[i] = b[i] = uint8_t(i);
  // The first difference: a[400] is 400 mod 256 = 144, below 255, so a orders before b, while the
  // first 400 bytes compare equal.
  b[400] = 0xFF;
  const PageRef ra = f.Append(a.data(), 500);
  // The first item fills four pages and 12 bytes of a fifth, so this one starts at offset 12 and
  // the page breaks of the two never line up during a comparison.
  const PageRef rb = f.Append(b.data(), 500);
  EXPECT_LT(f.file.CompareData(ra, 500, rb, 500), 0);
  EXPECT_GT(f.file.CompareData(rb, 500, ra, 500), 0);
  EXPECT_EQ(f.file.CompareData(ra, 400, rb, 400), 0);
  EXPECT_LT(f.file.CompareData(ra, 300, rb, 400), 0);  // equal prefix: shorter first
  PageRef copy;
  ASSERT_TRUE(f.file.CopyData(&copy, rb, 500));
  EXPECT_EQ(f.file.CompareData(copy, 500, rb, 500), 0);
  // Work on a copy, so that ra still names the item's start for the comparison after the
  // overwrite.
  PageRef pos = ra;
  ASSERT_TRUE(f.file.WriteData(b.data(), 500, &pos, true));
  EXPECT_EQ(f.file.CompareData(ra, 500, rb, 500), 0);
}

TEST(PageFileTest, EvictionWritesDirtyPagesAndReadsThemBack) {
  OpenPageFile f(4096, 4 * 4096);
  for (uint32_t i = 1; i <= 40; ++i) {
    Page* p = f.file.CreatePage(false);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->number, i);
    std::memset(p->buffer, int(i), 4096);
    // Without this release the page would stay pinned and could not be evicted to make room within
    // the four cached pages.
    f.file.ReleasePage(p);
  }
  EXPECT_EQ(f.file.CachedPages(), 4u);
  for (uint32_t i = 1; i <= 40; ++i) {
    Page* p = f.file.GetPage(i);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->buffer[100], uint8_t(i));
    f.file.ReleasePage(p);
  }
  EXPECT_EQ(f.file.GetPage(0), nullptr);   // the header page never goes through the cache
  EXPECT_EQ(f.file.GetPage(41), nullptr);  // beyond the page count
  ASSERT_TRUE(f.file.Flush(false));
  // Page 0 plus the 40 created pages.
  EXPECT_EQ(f.file.GetFile().GetSize(), 41 * 4096);
}

TEST(PageFileTest, OverflowPagesLiveOnlyWhilePinnedAndRespectTheMaximum) {
  // Two preallocated pages and a maximum of four, so the third and fourth pinned pages are
  // overflow.
  OpenPageFile f(4096, 2 * 4096, 4 * 4096);
  std::vector<Page*> held;
  for (int i = 0; i < 4; ++i) {
    Page* p = f.file.CreatePage(false);
    ASSERT_NE(p, nullptr);
    held.push_back(p);
  }
  EXPECT_EQ(f.file.CachedPages(), 4u);
  EXPECT_EQ(f.file.CreatePage(false), nullptr);  // maximum reached, all pinned
  for (Page* p : held) f.file.ReleasePage(p);
  EXPECT_EQ(f.file.CachedPages(), 2u);            // overflow descriptors went away
  // held.size() is 4, the number of the last page created, which was an overflow page.
  Page* p = f.file.GetPage(held.size());          // written out on release: reads back
  ASSERT_NE(p, nullptr);
  f.file.ReleasePage(p);
}

TEST(PageFileTest, FlushExtendsTheFileToThePageCount) {
  OpenPageFile f(4096);
  Page* p = f.file.CreatePage(false);
  Page* q = f.file.CreatePage(false);
  f.file.ReleasePage(p);
  // The highest-numbered page is dropped unwritten, so written pages alone need not reach the end;
  // Flush must still bring the file to the full page count.
  f.file.FreePage(q, false);  // never written
  ASSERT_TRUE(f.file.Flush(false));
  EXPECT_EQ(f.file.GetFile().GetSize(), int64_t(f.file.GetPageCount()) * 4096);
}

}  // namespace
