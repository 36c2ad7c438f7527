// nDB::PageFile: one nDB::File seen as an array of fixed-size pages, with a
// cache of page buffers, an append area of data pages that holds
// variable-length items spanning pages (data chains), and a hook to the
// free-page recycler of the database.
//
// Page n occupies bytes [n x page size, (n + 1) x page size). Page 0 holds the
// file header and never goes through the cache. After a flush the file's size
// is page count x page size.
//
// Data page (numbers little-endian):
//   offset 0  u32  next page of the chain (followed only while bytes remain)
//   offset 4  u16  live bytes stored in this page
//   offset 6  ...  data; a PageRef offset counts from here
// Items are appended strictly in order; freeing an item drops its bytes from
// the live counts of its pages, and a page whose count reaches 0 is freed.
//
// Cache: preallocated descriptors in one block, plus overflow descriptors that
// exist only while pinned. A recency list (most recent first) picks victims
// from its cold end; a hash index finds cached pages.
//
// Failures stick: once a write, a resize or a flush of the file has failed,
// the page file writes nothing more until it is closed (Failed() tells), so
// what reached the disk is never followed by writes that assume it did.
// Reads are still served from the cache and from the file.
//
// Change mark: the owner of the file's header may name a few header bytes
// that are overwritten, before the first change after each commit, with
// bytes that make the header invalid; its commit (WriteAt of the whole
// header, Sync, EndChange) makes it valid again. A file left between the two
// (a failure, or a process killed between flushes) is then refused when
// opened instead of being read with a mix of old and new pages.
//
// Rollback journal: pages are changed in place, so a page of the last commit
// may be overwritten before the next one (a leaf rewritten, a freed page
// reused). Before the first such write of each page since the commit, the
// page's committed bytes go to the journal ("<file>-journal", or a caller's
// file), which is synced before the page is written. Opening a marked file
// for writing puts the journaled pages and the committed header back and cuts
// the file to its committed length: the last flush is restored whole. The
// journal is emptied at each commit and deleted by a clean close; a file
// marked without a journal (or opened read-only) is still refused.
//
// Journal layout (integers LE):
//   0  4  "QMJ1"             4  2  page size        6  4  committed page count
//  10  4  header length n   14  n  committed file header (trailer valid)
//  14+n 4 FNV-1a of bytes 0..14+n
//  then records: u32 page number, page-size bytes, u32 FNV-1a of both
// A record cut short or failing its sum ends the journal (it was never synced,
// so its page was never overwritten).
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "storage/ndb_file.h"

namespace nDB {

constexpr uint32_t kNoPage = 0xFFFFFFFFu;
constexpr uint32_t kDataPageHeader = 6;

#pragma pack(push, 1)
// A position in the page file: page number, then offset (6 bytes on disk).
struct PageRef {
  uint32_t page;
  uint16_t offset;
};
#pragma pack(pop)
static_assert(sizeof(PageRef) == 6, "PageRef is stored as 6 bytes");

inline bool operator==(const PageRef& a, const PageRef& b) { return a.page == b.page && a.offset == b.offset; }

// A cache descriptor.
struct Page {
  uint32_t number = kNoPage;  // kNoPage while it holds no page
  uint8_t* buffer = nullptr;  // page-size bytes
  bool dirty = false;
  uint32_t pins = 0;          // holders using the buffer
  bool overflow = false;      // created beyond the preallocated set
  uint32_t checkedTag = 0;    // which node layout was verified since it was read
  Page* newer = nullptr;      // recency list neighbours
  Page* older = nullptr;
};

// Where freed page numbers go and new ones come from (the database's).
class PageRecycler {
 public:
  // A free page number, or kNoPage (the page file then appends a page).
  virtual uint32_t AllocatePage(bool refill) = 0;
  virtual void FreePage(uint32_t page, bool tableAllowed, bool cacheAllowed) = 0;
  // The page count after dropping free pages at the end of the file.
  virtual uint32_t TrimFreeTail(uint32_t pageCount) = 0;
  // Moves numbers held in memory to durable storage.
  virtual void FlushCache() = 0;

 protected:
  ~PageRecycler() = default;
};

class PageFile {
 public:
  PageFile();
  ~PageFile();
  PageFile(const PageFile&) = delete;
  PageFile& operator=(const PageFile&) = delete;

  // Set-up, only while closed. Close resets every size to its default.
  void Reset();
  bool SetPageSize(uint16_t pageSize);
  void SetCacheSize(uint32_t cacheBytes, uint32_t maxBytes);
  // False: Sync writes nothing to the disk (for a file thrown away after
  // use; the writes and their order are unchanged). True after Reset.
  void SetDurable(bool durable) { durable_ = durable; }
  bool Open(const wchar_t* path, uint32_t flags, uint32_t ignored = 666);
  bool AllocateCache();
  // Flushes (with the free-page cache), frees the cache, closes, resets.
  void Close();

  // The file layer the page file reads and writes through: its own by
  // default, or a caller's (a derived nDB::File, e.g. a test's) set while
  // closed; null goes back to its own. Kept across Close.
  bool UseFile(File* file);
  // The journal file of a caller's file layer (set while closed, kept across
  // Close); without one, only the page file's own file has a journal.
  bool UseJournal(File* journal);
  // For a writable open whose header carries the change mark: restores the
  // last commit from the journal. True when it did; false (nothing written)
  // when there is no journal that belongs to this file.
  bool RollBack();

  bool IsOpen() const { return open_; }
  bool IsNewFile() const { return newFile_; }
  uint16_t GetPageSize() const { return pageSize_; }
  uint32_t GetPageCount() const { return pageCount_; }
  PageRef& AppendPosition() { return append_; }
  void SetRecycler(PageRecycler* recycler) { recycler_ = recycler; }
  PageRecycler* GetRecycler() const { return recycler_; }
  File& GetFile() { return *file_; }

  // Sticky failure (see above).
  bool Failed() const { return failed_; }
  void SetFailed() { failed_ = true; }
  // The change mark: length bytes (at most 4) written at offset before the
  // first change after a commit. Cleared by Close.
  void SetChangeMark(uint32_t offset, const uint8_t* bytes, uint32_t length);
  // Something was written since the last EndChange.
  bool Changed() const { return changed_; }
  // Writes bytes at a file offset outside the page cache (the header on
  // page 0), after the change mark; false, and failed, unless all were written.
  bool WriteAt(int64_t offset, const void* bytes, uint32_t length);
  // Flushes the file's buffers when anything was written since the last sync.
  bool Sync();
  // The owner's header is valid again: the next change writes the mark
  // first, and the journal starts afresh from this commit.
  void EndChange();

  // The 12 header bytes: page size (u16), page count (u32), append position.
  void StoreHeaderFields(uint8_t out[12]) const;
  void LoadHeaderFields(const uint8_t in[12]);

  // Pages: every page obtained is handed back exactly once (release or free).
  Page* GetPage(uint32_t number);
  Page* CreatePage(bool refill);
  uint32_t AllocatePageNumber(bool refill);
  void ReleasePage(Page* page);
  void FreePage(Page* page, bool tableFlag);
  bool CopyPage(uint32_t destination, uint32_t source);
  // Forgets a cached, unpinned page without writing it (its number was freed).
  void DiscardPage(uint32_t number);
  bool Flush(bool flushFreeCache);
  bool Trim();

  // Data chains.
  bool AppendData(const void* source, uint32_t length, PageRef* start, PageRef* end);
  bool ReserveData(uint32_t length, PageRef* start);
  bool ReadData(void* destination, uint32_t length, PageRef* position, bool advance);
  bool WriteData(const void* source, uint32_t length, PageRef* position, bool advance);
  bool FreeData(PageRef position, uint32_t length);
  int CompareData(PageRef a, uint32_t lengthA, PageRef b, uint32_t lengthB);
  bool CopyData(PageRef* newStart, PageRef source, uint32_t length);
  // No item can be longer than every data byte the file could hold.
  bool PlausibleDataLength(uint64_t length) const {
    return length <= uint64_t(pageCount_) * (pageSize_ - kDataPageHeader);
  }

  // Cache figures, for tests.
  uint32_t PreallocatedPages() const { return preallocated_; }
  uint32_t CachedPages() const { return cachedCount_; }

 private:
  enum class Walk { Read, Write, Free };
  Page* NewPage(uint32_t number);
  Page* FreshPage(uint32_t number);
  bool ReadPage(Page* page);
  bool WritePage(Page* page);
  bool BeginChange();
  bool Resize(int64_t size);
  bool JournalActive() const { return journalOn_; }
  bool StartJournal();
  bool JournalPage(uint32_t number);
  bool SyncJournal();
  void EndJournal(bool closing);
  File* JournalFile();
  void Unlink(Page* page);
  void PushFront(Page* page);
  void PushBack(Page* page);
  void Forget(Page* page);
  void FreeCache();
  bool WalkData(Walk walk, uint8_t* bytes, uint32_t length, PageRef* position, bool advance);

  PageRecycler* recycler_;
  uint16_t pageSize_;
  uint32_t pageCount_;
  PageRef append_;
  bool newFile_;
  uint32_t cacheBytes_;
  uint32_t maxBytes_;
  uint8_t* block_;
  uint32_t preallocated_;
  Page* descriptors_;
  Page* newest_;
  Page* oldest_;
  uint32_t cachedCount_;
  std::unordered_map<uint32_t, Page*> index_;
  bool cacheAllocated_;
  bool open_;
  bool failed_;
  bool changed_;    // written since the last commit (the mark is on disk)
  bool unsynced_;   // written since the last sync
  bool durable_;    // syncs reach the disk
  uint32_t markOffset_;
  uint32_t markLength_;
  uint8_t markBytes_[4];
  File ownFile_;
  File* file_;
  // Journal (see above). committedPages_ is the page count of the last commit.
  File ownJournal_;
  File* journal_;            // a caller's, or null for the own one
  std::wstring journalPath_; // the own journal's path; empty: none
  bool journalOn_;           // the journal holds the committed header
  bool journalUnsynced_;
  uint32_t committedPages_;
  std::vector<bool> journaled_;
};

// Holds one page of a PageFile and hands it back when it goes out of scope.
class PageHandle {
 public:
  PageHandle() = default;
  PageHandle(PageFile* file, Page* page) : file_(file), page_(page) {}
  ~PageHandle() { Release(); }
  PageHandle(const PageHandle&) = delete;
  PageHandle& operator=(const PageHandle&) = delete;
  PageHandle(PageHandle&& other) noexcept : file_(other.file_), page_(other.page_) { other.page_ = nullptr; }
  PageHandle& operator=(PageHandle&& other) noexcept {
    if (this != &other) {
      Release();
      file_ = other.file_;
      page_ = other.page_;
      other.page_ = nullptr;
    }
    return *this;
  }

  explicit operator bool() const { return page_ != nullptr; }
  Page* get() const { return page_; }
  uint8_t* data() const { return page_->buffer; }
  uint32_t number() const { return page_->number; }
  void MarkDirty() { page_->dirty = true; }
  void Release() {
    if (page_) file_->ReleasePage(page_);
    page_ = nullptr;
  }
  void Free(bool tableFlag) {
    if (page_) file_->FreePage(page_, tableFlag);
    page_ = nullptr;
  }

 private:
  PageFile* file_ = nullptr;
  Page* page_ = nullptr;
};

// Little-endian helpers for page contents.
inline uint16_t Get16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
inline uint32_t Get32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline void Put16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
inline void Put32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}
inline PageRef GetRef(const uint8_t* p) { return PageRef{Get32(p), Get16(p + 4)}; }
inline void PutRef(uint8_t* p, PageRef r) {
  Put32(p, r.page);
  Put16(p + 4, r.offset);
}

}  // namespace nDB
