// nDB::PageFile: set-up, the page cache and flushing.
#include "storage/ndb_page_file.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace nDB {
namespace {

constexpr uint16_t kDefaultPageSize = 8192;
constexpr uint32_t kDefaultCacheBytes = 0x40000;
constexpr uint16_t kMinPageSize = 64;
constexpr char kJournalMagic[4] = {'Q', 'M', 'J', '1'};
constexpr uint32_t kMaxJournalHeader = 64;

uint32_t Fnv1a(const uint8_t* bytes, size_t length, uint32_t hash = 2166136261u) {
  for (size_t i = 0; i < length; ++i) hash = (hash ^ bytes[i]) * 16777619u;
  return hash;
}

bool ReadFully(File* f, int64_t at, void* buffer, uint32_t length) {
  return f->Seek(at, 0) == at && f->Read(buffer, length) == int32_t(length);
}

bool WriteFully(File* f, int64_t at, const void* buffer, uint32_t length) {
  return f->Seek(at, 0) == at && f->Write(buffer, length) == int32_t(length);
}

}  // namespace

PageFile::PageFile()
    : recycler_(nullptr), block_(nullptr), descriptors_(nullptr), newest_(nullptr), oldest_(nullptr),
      cachedCount_(0), cacheAllocated_(false), open_(false), file_(&ownFile_), journal_(nullptr) {
  Reset();
}

PageFile::~PageFile() { Close(); }

void PageFile::Reset() {
  recycler_ = nullptr;
  pageSize_ = kDefaultPageSize;
  pageCount_ = 0;
  append_ = PageRef{kNoPage, 0};
  newFile_ = false;
  cacheBytes_ = kDefaultCacheBytes;
  maxBytes_ = 0xFFFFFFFFu;
  preallocated_ = 0;
  failed_ = false;
  changed_ = false;
  unsynced_ = false;
  durable_ = true;
  markOffset_ = 0;
  markLength_ = 0;
  journalPath_.clear();
  journalOn_ = false;
  journalUnsynced_ = false;
  committedPages_ = 0;
  journaled_.clear();
}

bool PageFile::UseFile(File* file) {
  if (open_) return false;
  file_ = file ? file : &ownFile_;
  return true;
}

void PageFile::SetChangeMark(uint32_t offset, const uint8_t* bytes, uint32_t length) {
  markOffset_ = offset;
  markLength_ = bytes ? std::min<uint32_t>(length, sizeof(markBytes_)) : 0;
  if (markLength_) std::memcpy(markBytes_, bytes, markLength_);
}

bool PageFile::UseJournal(File* journal) {
  if (open_) return false;
  journal_ = journal;
  return true;
}

// The caller's journal, or the own one opened (made when missing) on first use.
File* PageFile::JournalFile() {
  if (journal_) return journal_->IsOpen() || journal_->Open(journalPath_.c_str(), kFileCreate) ? journal_ : nullptr;
  if (journalPath_.empty()) return nullptr;
  if (!ownJournal_.IsOpen() && !ownJournal_.Open(journalPath_.c_str(), kFileCreate)) return nullptr;
  return &ownJournal_;
}

// A fresh journal for the transaction starting now: the committed header,
// synced before the change mark may reach the file. Without a journal (none
// can be made, a scratch file, nothing committed yet) the file is only
// marked; a journal that fails to be written fails the page file, like any
// other write.
bool PageFile::StartJournal() {
  journalOn_ = false;
  journaled_.clear();
  const uint32_t headerLength = markOffset_ + markLength_;
  if (!durable_ || committedPages_ == 0 || !markLength_ || headerLength > kMaxJournalHeader) return true;
  File* j = JournalFile();
  if (!j) return true;
  uint8_t head[14 + kMaxJournalHeader + 4];
  std::memcpy(head, kJournalMagic, 4);
  Put16(head + 4, pageSize_);
  Put32(head + 6, committedPages_);
  Put32(head + 10, headerLength);
  if (!ReadFully(file_, 0, head + 14, headerLength)) return failed_ = true, false;
  Put32(head + 14 + headerLength, Fnv1a(head, 14 + headerLength));
  const uint32_t length = 14 + headerLength + 4;
  if (!j->SetSize(0) || !WriteFully(j, 0, head, length) || !j->Flush()) return failed_ = true, false;
  journaled_.assign(committedPages_, false);
  journalOn_ = true;
  return true;
}

// Appends a committed page's bytes before its first overwrite since the
// commit; the caller syncs the journal before writing the file.
bool PageFile::JournalPage(uint32_t number) {
  if (!journalOn_ || number == 0 || number >= committedPages_ || journaled_[number]) return true;
  File* j = JournalFile();
  std::vector<uint8_t> record(size_t(pageSize_) + 8);
  Put32(record.data(), number);
  if (!j || !ReadFully(file_, int64_t(number) * pageSize_, record.data() + 4, pageSize_)) return false;
  Put32(record.data() + 4 + pageSize_, Fnv1a(record.data(), size_t(pageSize_) + 4));
  const int64_t end = j->GetSize();
  if (end < 0 || !WriteFully(j, end, record.data(), uint32_t(record.size()))) return false;
  journaled_[number] = true;
  journalUnsynced_ = true;
  return true;
}

bool PageFile::SyncJournal() {
  if (!journalUnsynced_) return true;
  File* j = JournalFile();
  if (!j || !j->Flush()) return false;
  journalUnsynced_ = false;
  return true;
}

// After a commit the journal is of no more use; a clean close removes the
// own one (a caller's is only emptied).
void PageFile::EndJournal(bool closing) {
  journalOn_ = false;
  journalUnsynced_ = false;
  journaled_.clear();
  if (journal_) {
    if (journal_->IsOpen()) journal_->SetSize(0);
    if (closing) journal_->Close();
    return;
  }
  if (ownJournal_.IsOpen()) {
    ownJournal_.SetSize(0);
    if (closing) ownJournal_.Close();
  }
  if (closing && !journalPath_.empty()) DeleteFilePath(journalPath_.c_str());
}

void PageFile::EndChange() {
  changed_ = false;
  committedPages_ = pageCount_;
  EndJournal(false);
}

bool PageFile::RollBack() {
  const uint32_t headerLength = markOffset_ + markLength_;
  if (!open_ || failed_ || !markLength_ || headerLength > kMaxJournalHeader) return false;
  uint8_t disk[kMaxJournalHeader];
  if (!ReadFully(file_, 0, disk, headerLength) || std::memcmp(disk + markOffset_, markBytes_, markLength_) != 0)
    return false;
  File* j = nullptr;
  if (journal_) {
    j = journal_->IsOpen() || journal_->Open(journalPath_.c_str(), 0) ? journal_ : nullptr;
  } else if (!journalPath_.empty() && ownJournal_.Open(journalPath_.c_str(), 0)) {
    j = &ownJournal_;
  }
  if (!j) return false;
  uint8_t head[14 + kMaxJournalHeader + 4];
  if (!ReadFully(j, 0, head, 14) || std::memcmp(head, kJournalMagic, 4) != 0 || Get32(head + 10) != headerLength ||
      !ReadFully(j, 14, head + 14, headerLength + 4) ||
      Get32(head + 14 + headerLength) != Fnv1a(head, 14 + headerLength))
    return false;
  // The journal belongs to this file: the marked header is the committed one
  // but for the mark.
  if (std::memcmp(head + 14, disk, markOffset_) != 0) return false;
  const uint16_t pageSize = Get16(head + 4);
  const uint32_t pages = Get32(head + 6);
  if (pageSize < kMinPageSize) return false;
  std::vector<uint8_t> record(size_t(pageSize) + 8);
  for (int64_t at = 14 + headerLength + 4;; at += int64_t(record.size())) {
    if (!ReadFully(j, at, record.data(), uint32_t(record.size()))) break;
    if (Get32(record.data() + 4 + pageSize) != Fnv1a(record.data(), size_t(pageSize) + 4)) break;
    const uint32_t number = Get32(record.data());
    if (number == 0 || number >= pages) break;
    if (!WriteFully(file_, int64_t(number) * pageSize, record.data() + 4, pageSize)) return failed_ = true, false;
  }
  if (!file_->SetSize(int64_t(pages) * pageSize) || !file_->Flush() ||
      !WriteFully(file_, 0, head + 14, headerLength) || !file_->Flush())
    return failed_ = true, false;
  j->SetSize(0);
  j->Flush();
  return true;
}

// Every write goes through here first: refused once failed, and the first
// write after a commit puts the change mark on disk (and syncs it, so that no
// changed page can reach the disk before it).
bool PageFile::BeginChange() {
  if (failed_) return false;
  if (changed_) return true;
  changed_ = true;
  if (!markLength_) return true;
  if (!StartJournal()) return false;
  if (file_->Seek(markOffset_, 0) != int64_t(markOffset_) ||
      file_->Write(markBytes_, markLength_) != int32_t(markLength_)) {
    failed_ = true;
    return false;
  }
  unsynced_ = true;
  return Sync();
}

bool PageFile::WriteAt(int64_t offset, const void* bytes, uint32_t length) {
  if (!open_ || !BeginChange()) return false;
  unsynced_ = true;
  if (file_->Seek(offset, 0) != offset || file_->Write(bytes, length) != int32_t(length)) {
    failed_ = true;
    return false;
  }
  return true;
}

bool PageFile::Sync() {
  if (failed_) return false;
  if (!unsynced_) return true;
  if (durable_ && !file_->Flush()) {
    failed_ = true;
    return false;
  }
  unsynced_ = false;
  return true;
}

bool PageFile::Resize(int64_t size) {
  if (!BeginChange()) return false;
  // Committed pages cut off the end are journaled like overwritten ones.
  for (uint32_t n = uint32_t((size + pageSize_ - 1) / pageSize_); n < committedPages_; ++n)
    if (!JournalPage(n)) return failed_ = true, false;
  if (!SyncJournal()) return failed_ = true, false;
  unsynced_ = true;
  if (!file_->SetSize(size)) {
    failed_ = true;
    return false;
  }
  return true;
}

bool PageFile::SetPageSize(uint16_t pageSize) {
  if (open_ || pageSize < kMinPageSize) return false;
  pageSize_ = pageSize;
  return true;
}

void PageFile::SetCacheSize(uint32_t cacheBytes, uint32_t maxBytes) {
  cacheBytes_ = cacheBytes;
  maxBytes_ = maxBytes;
}

bool PageFile::Open(const wchar_t* path, uint32_t flags, uint32_t ignored) {
  if (open_) return false;
  if (!file_->Open(path, flags, ignored)) return false;
  const int64_t size = file_->GetSize();
  if (size < 0) {
    file_->Close();
    return false;
  }
  newFile_ = size == 0;
  // A file opened for writing may have a journal beside it.
  if (!(flags & kFileReadOnly) && path && (journal_ || file_ == &ownFile_)) journalPath_ = std::wstring(path) + L"-journal";
  open_ = true;
  return true;
}

bool PageFile::AllocateCache() {
  if (cacheAllocated_ || pageSize_ < kMinPageSize) return false;
  const uint32_t pages = cacheBytes_ / pageSize_;
  if (pages == 0) return false;
  block_ = static_cast<uint8_t*>(std::calloc(pages, pageSize_));
  descriptors_ = block_ ? new (std::nothrow) Page[pages] : nullptr;
  if (!descriptors_) {
    std::free(block_);
    block_ = nullptr;
    return false;
  }
  cacheBytes_ = pages * pageSize_;
  preallocated_ = pages;
  index_.reserve(pages * 2);
  for (uint32_t i = 0; i < pages; ++i) {
    descriptors_[i].buffer = block_ + size_t(i) * pageSize_;
    PushBack(&descriptors_[i]);
  }
  cachedCount_ = pages;
  cacheAllocated_ = true;
  return true;
}

void PageFile::FreeCache() {
  for (Page* p = newest_; p;) {
    Page* next = p->older;
    if (p->overflow) {
      delete[] p->buffer;
      delete p;
    }
    p = next;
  }
  newest_ = oldest_ = nullptr;
  index_.clear();
  delete[] descriptors_;
  descriptors_ = nullptr;
  std::free(block_);
  block_ = nullptr;
  cachedCount_ = 0;
  cacheAllocated_ = false;
}

void PageFile::Close() {
  if (open_) {
    Flush(true);
    FreeCache();
    // A file left marked keeps its journal for the next open to roll back.
    const bool clean = !changed_ && !failed_;
    file_->Close();
    if (clean) EndJournal(true);
    else if (journal_) journal_->Close();
    else ownJournal_.Close();
    open_ = false;
  }
  Reset();
}

void PageFile::StoreHeaderFields(uint8_t out[12]) const {
  Put16(out, pageSize_);
  Put32(out + 2, pageCount_);
  PutRef(out + 6, append_);
}

void PageFile::LoadHeaderFields(const uint8_t in[12]) {
  pageSize_ = Get16(in);
  pageCount_ = Get32(in + 2);
  append_ = GetRef(in + 6);
  committedPages_ = pageCount_;
}

// --- recency list -----------------------------------------------------------

void PageFile::Unlink(Page* p) {
  (p->newer ? p->newer->older : newest_) = p->older;
  (p->older ? p->older->newer : oldest_) = p->newer;
  p->newer = p->older = nullptr;
}

void PageFile::PushFront(Page* p) {
  p->newer = nullptr;
  p->older = newest_;
  (newest_ ? newest_->newer : oldest_) = p;
  newest_ = p;
}

void PageFile::PushBack(Page* p) {
  p->older = nullptr;
  p->newer = oldest_;
  (oldest_ ? oldest_->older : newest_) = p;
  oldest_ = p;
}

// Takes a descriptor out of service: an overflow one is deleted, a
// preallocated one holds no page and becomes the first victim.
void PageFile::Forget(Page* p) {
  if (p->number != kNoPage) index_.erase(p->number);
  Unlink(p);
  if (p->overflow) {
    delete[] p->buffer;
    delete p;
    --cachedCount_;
    return;
  }
  p->number = kNoPage;
  p->dirty = false;
  p->pins = 0;
  p->checkedTag = 0;
  PushBack(p);
}

// --- pages ------------------------------------------------------------------

bool PageFile::ReadPage(Page* p) {
  if (file_->Seek(int64_t(p->number) * pageSize_, 0) < 0) return false;
  const int32_t n = file_->Read(p->buffer, pageSize_);
  if (n == pageSize_) return true;
  // A page allocated in this session but not yet written lies past the end of
  // the file; it reads as zeros.
  if (n >= 0 && p->number < pageCount_ && file_->GetSize() <= int64_t(p->number) * pageSize_ + n) {
    std::memset(p->buffer + n, 0, pageSize_ - n);
    return true;
  }
  return false;
}

bool PageFile::WritePage(Page* p) {
  if (!p->dirty || p->number == kNoPage) return true;
  if (!BeginChange()) return false;
  if (!JournalPage(p->number) || !SyncJournal()) {
    failed_ = true;
    return false;
  }
  unsynced_ = true;
  const int64_t at = int64_t(p->number) * pageSize_;
  if (file_->Seek(at, 0) != at || file_->Write(p->buffer, pageSize_) != pageSize_) {
    // The page stays dirty in the cache, which keeps serving it.
    failed_ = true;
    return false;
  }
  p->dirty = false;
  return true;
}

Page* PageFile::NewPage(uint32_t number) {
  Page* victim = nullptr;
  for (Page* p = oldest_; p; p = p->newer) {
    if (p->pins) continue;
    if (p->dirty && !WritePage(p)) continue;  // keep pages we could not write
    victim = p;
    break;
  }
  if (victim) {
    if (victim->number != kNoPage) index_.erase(victim->number);
    Unlink(victim);
  } else {
    if (cachedCount_ >= maxBytes_ / pageSize_) return nullptr;
    victim = new (std::nothrow) Page;
    if (!victim) return nullptr;
    victim->buffer = new (std::nothrow) uint8_t[pageSize_];
    if (!victim->buffer) {
      delete victim;
      return nullptr;
    }
    victim->overflow = true;
    ++cachedCount_;
  }
  PushFront(victim);
  std::memset(victim->buffer, 0, pageSize_);
  victim->number = number;
  victim->pins = 1;
  victim->dirty = false;
  victim->checkedTag = 0;
  index_[number] = victim;
  return victim;
}

// A zero-filled dirty buffer for a page number that was just allocated; a
// stale cached copy of that number (a freed page) is reused.
Page* PageFile::FreshPage(uint32_t number) {
  auto it = index_.find(number);
  Page* p;
  if (it != index_.end()) {
    p = it->second;
    ++p->pins;
    Unlink(p);
    PushFront(p);
    std::memset(p->buffer, 0, pageSize_);
    p->checkedTag = 0;
  } else {
    p = NewPage(number);
    if (!p) return nullptr;
  }
  p->dirty = true;
  return p;
}

Page* PageFile::GetPage(uint32_t number) {
  if (!cacheAllocated_ || number == 0 || number >= pageCount_) return nullptr;
  auto it = index_.find(number);
  if (it != index_.end()) {
    Page* p = it->second;
    ++p->pins;
    if (p != newest_) {
      Unlink(p);
      PushFront(p);
    }
    return p;
  }
  Page* p = NewPage(number);
  if (!p) return nullptr;
  if (!ReadPage(p)) {
    Forget(p);
    return nullptr;
  }
  return p;
}

uint32_t PageFile::AllocatePageNumber(bool refill) {
  if (recycler_) {
    const uint32_t n = recycler_->AllocatePage(refill);
    if (n != kNoPage && n != 0 && n < pageCount_) return n;
  }
  if (pageCount_ >= 0xFFFFFFFEu) return kNoPage;
  return pageCount_++;
}

Page* PageFile::CreatePage(bool refill) {
  if (!cacheAllocated_) return nullptr;
  const uint32_t n = AllocatePageNumber(refill);
  if (n == kNoPage) return nullptr;
  Page* p = FreshPage(n);
  if (!p) {
    if (recycler_) recycler_->FreePage(n, refill, true);
    else if (n + 1 == pageCount_) --pageCount_;
  }
  return p;
}

void PageFile::ReleasePage(Page* p) {
  if (!p) return;
  if (p->pins) --p->pins;
  // Overflow buffers live only while pinned; one we cannot write stays cached
  // until a later flush or eviction manages it.
  if (p->overflow && p->pins == 0 && WritePage(p)) Forget(p);
}

void PageFile::FreePage(Page* p, bool tableFlag) {
  if (!p) return;
  const uint32_t number = p->number;
  Forget(p);
  if (number == kNoPage) return;
  if (append_.page == number) append_.page = kNoPage;
  if (recycler_) recycler_->FreePage(number, tableFlag, true);
}

void PageFile::DiscardPage(uint32_t number) {
  auto it = index_.find(number);
  if (it != index_.end() && it->second->pins == 0) Forget(it->second);
}

bool PageFile::CopyPage(uint32_t destination, uint32_t source) {
  if (destination == source) return false;
  Page* s = GetPage(source);
  if (!s) return false;
  Page* d = GetPage(destination);
  if (!d) {
    ReleasePage(s);
    return false;
  }
  std::memcpy(d->buffer, s->buffer, pageSize_);
  d->dirty = true;
  d->checkedTag = 0;
  s->dirty = false;
  ReleasePage(d);
  ReleasePage(s);
  return true;
}

bool PageFile::Flush(bool flushFreeCache) {
  if (!open_ || failed_) return false;
  // The committed bytes of every page about to be overwritten first, with
  // one sync of the journal for them all.
  bool anyDirty = false;
  for (Page* p = newest_; p; p = p->older) anyDirty = anyDirty || (p->dirty && p->number != kNoPage);
  if (anyDirty && !BeginChange()) return false;
  for (Page* p = newest_; p; p = p->older)
    if (p->dirty && p->number != kNoPage && !JournalPage(p->number)) return failed_ = true, false;
  if (!SyncJournal()) return failed_ = true, false;
  for (Page* p = newest_; p; p = p->older)
    if (!WritePage(p)) return false;
  if (flushFreeCache && recycler_) {
    recycler_->FlushCache();
    for (Page* p = newest_; p; p = p->older)
      if (!WritePage(p)) return false;
  }
  // Pages allocated and freed again without ever being written leave the file
  // short of page count x page size; the header must still match the size.
  const int64_t want = int64_t(pageCount_) * pageSize_;
  const int64_t size = file_->GetSize();
  if (size < 0 || (size < want && !Resize(want))) {
    failed_ = true;
    return false;
  }
  return Sync();
}

bool PageFile::Trim() {
  if (failed_) return false;
  if (!recycler_) return true;
  const uint32_t n = pageCount_;
  const uint32_t trimmed = recycler_->TrimFreeTail(n);
  if (pageCount_ != n || trimmed >= n) return true;
  pageCount_ = trimmed;
  // Cached copies of the dropped pages must never be written back.
  for (Page* p = oldest_; p;) {
    Page* next = p->newer;
    if (p->number != kNoPage && p->number >= trimmed) Forget(p);
    p = next;
  }
  return Resize(int64_t(trimmed) * pageSize_);
}

}  // namespace nDB
