// nDB::PageFile data chains: variable-length items appended across data pages.
//
// Walking an item: in a page the bytes available from an offset are
// page size - 6 - offset; the walk continues on the next link at offset 0,
// and follows a link only while bytes remain, so a stale link is never read.
// Every walk is bounded by the item's length (each page after the first gives
// at least one byte), so a loop in a damaged chain cannot trap it.
#include <algorithm>
#include <cstring>

#include "storage/ndb_page_file.h"

namespace nDB {
namespace {

constexpr uint32_t kPiece = 4096;

}  // namespace

bool PageFile::AppendData(const void* source, uint32_t length, PageRef* start, PageRef* end) {
  if (!cacheAllocated_) return false;
  const uint32_t usable = pageSize_ - kDataPageHeader;
  if (length == 0) {
    *end = *start;
    return true;
  }
  PageRef pos = *start;
  Page* page;
  if (pos.page == kNoPage) {
    const uint32_t n = AllocatePageNumber(true);
    page = n == kNoPage ? nullptr : FreshPage(n);
    pos = PageRef{n, 0};
  } else {
    page = GetPage(pos.page);
  }
  if (!page) return false;
  if (pos.offset > usable) {
    ReleasePage(page);
    return false;
  }
  PageRef first = pos;
  const uint8_t* src = static_cast<const uint8_t*>(source);
  uint32_t left = length;
  bool onFirstPage = true;
  for (;;) {
    const uint32_t room = usable - pos.offset;
    const uint32_t n = std::min(room, left);
    uint8_t* data = page->buffer + kDataPageHeader + pos.offset;
    if (src) {
      std::memcpy(data, src, n);
      src += n;
    } else {
      std::memset(data, 0, n);
    }
    Put16(page->buffer + 4, uint16_t(Get16(page->buffer + 4) + n));
    page->checkedTag = 0;
    pos.offset = uint16_t(pos.offset + n);
    page->dirty = true;
    left -= n;
    if (left == 0) break;
    const uint32_t nextNumber = AllocatePageNumber(true);
    Page* next = nextNumber == kNoPage ? nullptr : FreshPage(nextNumber);
    if (!next) {
      *start = first;
      *end = PageRef{page->number, pos.offset};
      ReleasePage(page);
      return false;
    }
    Put32(page->buffer, nextNumber);
    if (onFirstPage && n == 0) first = PageRef{nextNumber, 0};
    ReleasePage(page);
    page = next;
    pos = PageRef{nextNumber, 0};
    onFirstPage = false;
  }
  *start = first;
  *end = pos;
  ReleasePage(page);
  return true;
}

bool PageFile::ReserveData(uint32_t length, PageRef* start) {
  *start = append_;
  return AppendData(nullptr, length, start, &append_);
}

bool PageFile::WalkData(Walk walk, uint8_t* bytes, uint32_t length, PageRef* position, bool advance) {
  if (length == 0) return true;
  if (!PlausibleDataLength(length)) return false;
  const uint32_t usable = pageSize_ - kDataPageHeader;
  PageRef pos = *position;
  if (pos.offset > usable) return false;
  Page* page = GetPage(pos.page);
  if (!page) return false;
  uint32_t left = length;
  bool ok = true;
  while (left) {
    if (pos.offset == usable) {
      const uint32_t next = Get32(page->buffer);
      Page* nextPage = next == pos.page ? nullptr : GetPage(next);
      if (!nextPage) {
        ok = false;
        break;
      }
      ReleasePage(page);
      page = nextPage;
      pos = PageRef{next, 0};
    }
    const uint32_t n = std::min<uint32_t>(usable - pos.offset, left);
    uint8_t* data = page->buffer + kDataPageHeader + pos.offset;
    if (walk != Walk::Read) page->checkedTag = 0;  // a damaged file may alias a node page
    if (walk == Walk::Read) {
      if (bytes) std::memcpy(bytes, data, n);
    } else if (walk == Walk::Write) {
      std::memcpy(data, bytes, n);
      page->dirty = true;
    } else {
      const uint16_t live = Get16(page->buffer + 4);
      const uint16_t rest = live > n ? uint16_t(live - n) : 0;
      Put16(page->buffer + 4, rest);
      page->dirty = true;
      if (rest == 0) {
        // The rest of this walk never comes back to this page: take the link
        // now, then free it.
        left -= n;
        pos.offset = uint16_t(pos.offset + n);
        const uint32_t next = Get32(page->buffer);
        FreePage(page, true);
        page = nullptr;
        if (left == 0) break;
        page = next == pos.page ? nullptr : GetPage(next);
        if (!page) return false;
        pos = PageRef{next, 0};
        continue;
      }
    }
    if (bytes) bytes += n;
    left -= n;
    pos.offset = uint16_t(pos.offset + n);
  }
  if (page) ReleasePage(page);
  if (ok && advance) *position = pos;
  return ok;
}

bool PageFile::ReadData(void* destination, uint32_t length, PageRef* position, bool advance) {
  return WalkData(Walk::Read, static_cast<uint8_t*>(destination), length, position, advance);
}

bool PageFile::WriteData(const void* source, uint32_t length, PageRef* position, bool advance) {
  return WalkData(Walk::Write, const_cast<uint8_t*>(static_cast<const uint8_t*>(source)), length, position,
                  advance);
}

bool PageFile::FreeData(PageRef position, uint32_t length) {
  return WalkData(Walk::Free, nullptr, length, &position, false);
}

int PageFile::CompareData(PageRef a, uint32_t lengthA, PageRef b, uint32_t lengthB) {
  uint8_t bufA[kPiece], bufB[kPiece];
  uint32_t left = std::min(lengthA, lengthB);
  while (left) {
    const uint32_t n = std::min(left, kPiece);
    if (!ReadData(bufA, n, &a, true) || !ReadData(bufB, n, &b, true)) return 0;
    for (uint32_t i = 0; i < n; ++i)
      if (bufA[i] != bufB[i]) return bufA[i] < bufB[i] ? -1 : 1;
    left -= n;
  }
  return lengthA < lengthB ? -1 : lengthA > lengthB ? 1 : 0;
}

bool PageFile::CopyData(PageRef* newStart, PageRef source, uint32_t length) {
  uint8_t buf[kPiece];
  bool first = true;
  uint32_t left = length;
  *newStart = append_;
  while (left) {
    const uint32_t n = std::min(left, kPiece);
    if (!ReadData(buf, n, &source, true)) return false;
    PageRef start = append_;
    if (!AppendData(buf, n, &start, &append_)) return false;
    if (first) *newStart = start;
    first = false;
    left -= n;
  }
  return true;
}

}  // namespace nDB

