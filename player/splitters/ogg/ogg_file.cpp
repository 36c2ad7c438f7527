#include "ogg_file.h"

#include <algorithm>

#include <cstring>

namespace {

// Pages are read through a cache: each fill is one trip through the upstream
// reader (64 KiB, as the other splitters here, rather than 2 KiB).
constexpr int kCache = 1 << 16;
constexpr int64_t kSearchLimit = 65536;  // candidate offsets without a break event
constexpr int64_t kSyncBlock = 4096;     // the most candidate offsets one read covers
constexpr DWORD kCapture = 0x5367674F;   // "OggS" read little-endian

}  // namespace

COggFile::COggFile(IAsyncReader* reader, HRESULT& hr) : CBaseSplitterFile(reader, hr, kCache, false, false) {
  if (FAILED(hr)) return;
  Seek(0);
  hr = Sync() ? S_OK : E_FAIL;
}

namespace {

OggBreakTest EventTest(HANDLE event) {
  if (!event) return nullptr;
  return [event] { return WaitForSingleObject(event, 0) == WAIT_OBJECT_0; };
}

}  // namespace

bool COggFile::Sync(HANDLE breakEvent) { return Sync(EventTest(breakEvent)); }

// The search reads blocks that grow from a few bytes (a page read finds its
// pattern at once) rather than four bytes a position: refusing a file that
// is not Ogg read 64 Ki times. A break is tested every 64 Ki positions.
bool COggFile::Sync(const OggBreakTest& broken) {
  const int64_t start = GetPosition();
  const int64_t limit = broken ? GetAvailableLength() - start : kSearchLimit;
  BYTE block[kSyncBlock + 3];
  int64_t size = 16;
  for (int64_t at = 0; at < limit;) {
    if (broken && at % 65536 == 0 && broken()) break;
    const int64_t n = std::min({size, limit - at, 65536 - at % 65536});
    const int64_t have = std::min(n + 3, GetAvailableLength() - (start + at));
    Seek(start + at);
    if (have < 4 || ReadBytes(block, have) != S_OK) break;
    for (int64_t k = 0; k + 4 <= have && k < n; ++k)
      if (!memcmp(block + k, "OggS", 4)) {
        Seek(start + at + k);
        return true;
      }
    at += n;
    size = std::min<int64_t>(size * 2, kSyncBlock);
  }
  Seek(start);
  return false;
}

bool COggFile::ReadHeader(OggPageHeader& header, HANDLE breakEvent) {
  return ReadHeader(header, EventTest(breakEvent));
}

bool COggFile::ReadHeader(OggPageHeader& header, const OggBreakTest& broken) {
  if (!Sync(broken)) return false;
  return ReadBytes(reinterpret_cast<BYTE*>(&header), sizeof header) == S_OK && header.capture == kCapture;
}

bool COggFile::ReadPage(OggPage& page, bool full, HANDLE breakEvent) {
  return ReadPage(page, full, EventTest(breakEvent));
}

bool COggFile::ReadPage(OggPage& page, bool full, const OggBreakTest& broken) {
  memset(&page.header, 0, sizeof page.header);
  page.segments.clear();
  if (!ReadHeader(page.header, broken)) {
    page.body.clear();
    return false;
  }
  BYTE table[255];
  const int n = page.header.segments;
  if (n && ReadBytes(table, n) != S_OK) {
    page.body.clear();
    return false;
  }
  size_t length = 0;
  for (int k = 0; k < n; ++k) {
    page.segments.push_back(table[k]);
    length += table[k];
  }
  if (full) {
    // Sized from the last page's body, not from empty: the read overwrites
    // every byte, so only growth is cleared.
    page.body.resize(length);
    return length == 0 || ReadBytes(page.body.data(), int64_t(length)) == S_OK;
  }
  page.body.clear();
  // A body running past the data fails here as a read would.
  if (GetPosition() + int64_t(length) > GetAvailableLength()) return false;
  Seek(GetPosition() + int64_t(length));
  page.segments.clear();
  return true;
}
