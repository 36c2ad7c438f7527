/*
 * Turns lists of strings into movable global-memory blocks and back, in two layouts: a DROPFILES
 * header with a list behind it, and a bare list with two NULs after each string. The writers size
 * the block first and rely on zeroed memory for the terminators they do not copy; the caller owns
 * the result. The readers hold the block through one scope guard, copy the strings out and leave
 * the block itself to the caller. A list cut off by the block's end still succeeds with the
 * strings completed before it.
 */
#include "ui/items/foldertree/transfer_blocks.h"

#include <shlobj.h>

namespace {

// A locked block, unlocked at the end of the scope.
class LockedBlock {
 public:
  // A null handle or a failed lock leaves bytes_ null, and size() then reports 0, so a check of
  // the size covers both.
  explicit LockedBlock(HGLOBAL block)
      : block_(block), size_(block ? GlobalSize(block) : 0), bytes_(block ? static_cast<const BYTE*>(GlobalLock(block)) : nullptr) {}
  ~LockedBlock() {
    if (bytes_) GlobalUnlock(block_);
  }
  LockedBlock(const LockedBlock&) = delete;
  LockedBlock& operator=(const LockedBlock&) = delete;
  const BYTE* bytes() const { return bytes_; }
  SIZE_T size() const { return bytes_ ? size_ : 0; }

 private:
  HGLOBAL block_;
  SIZE_T size_;
  const BYTE* bytes_;
};

}  // namespace

HGLOBAL MakeDropFilesBlock(const std::vector<std::wstring>& paths) {
  // Starts at 1 for the NUL that ends the list. One path C:\a needs 1 + 5 = 6 characters behind
  // the header.
  size_t chars = 1;
  for (const std::wstring& path : paths) chars += path.size() + 1;
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(DROPFILES) + chars * sizeof(wchar_t));
  if (!block) return nullptr;
  auto* header = static_cast<DROPFILES*>(GlobalLock(block));
  header->pFiles = sizeof(DROPFILES);
  header->fWide = TRUE;
  auto* out = reinterpret_cast<wchar_t*>(header + 1);
  for (const std::wstring& path : paths) {
    wmemcpy(out, path.c_str(), path.size() + 1);
    out += path.size() + 1;
  }
  GlobalUnlock(block);
  return block;
}

bool ReadDropFilesBlock(HGLOBAL block, std::vector<std::wstring>* paths) {
  paths->clear();
  LockedBlock locked(block);
  if (locked.size() < sizeof(DROPFILES)) return false;
  const auto* header = reinterpret_cast<const DROPFILES*>(locked.bytes());
  if (header->pFiles < sizeof(DROPFILES) || header->pFiles >= locked.size()) return false;
  const BYTE* at = locked.bytes() + header->pFiles;
  const BYTE* end = locked.bytes() + locked.size();
  if (header->fWide) {
    auto* p = reinterpret_cast<const wchar_t*>(at);
    // Rounded down to whole characters: of 9 remaining bytes, 8 are read.
    auto* last = reinterpret_cast<const wchar_t*>(end - (end - at) % sizeof(wchar_t));
    while (p < last && *p) {
      const wchar_t* start = p;
      while (p < last && *p) ++p;
      if (p == last) break;  // no terminator inside the block
      // An overlong path is skipped, and the walk goes on behind its NUL.
      if (p - start < MAX_PATH) paths->emplace_back(start, p);
      ++p;
    }
  } else {
    auto* p = reinterpret_cast<const char*>(at);
    auto* last = reinterpret_cast<const char*>(end);
    while (p < last && *p) {
      const char* start = p;
      while (p < last && *p) ++p;
      if (p == last) break;
      if (p - start < MAX_PATH) {
        wchar_t wide[MAX_PATH];
        // With an explicit length no NUL is written, so the returned count is what delimits the
        // string. A path that fails to convert is left out.
        int n = MultiByteToWideChar(CP_ACP, 0, start, int(p - start), wide, MAX_PATH - 1);
        if (n > 0) paths->emplace_back(wide, size_t(n));
      }
      ++p;
    }
  }
  return true;
}

HGLOBAL MakeZipBlock(const std::vector<std::wstring>& strings) {
  size_t chars = 1;
  for (const std::wstring& s : strings) chars += s.size() + 2;
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, chars * sizeof(wchar_t));
  if (!block) return nullptr;
  auto* out = static_cast<wchar_t*>(GlobalLock(block));
  for (const std::wstring& s : strings) {
    wmemcpy(out, s.c_str(), s.size());
    out += s.size() + 2;
  }
  GlobalUnlock(block);
  return block;
}

bool ReadZipBlock(HGLOBAL block, std::vector<std::wstring>* strings) {
  strings->clear();
  LockedBlock locked(block);
  if (!locked.bytes()) return false;
  auto* p = reinterpret_cast<const wchar_t*>(locked.bytes());
  auto* last = p + locked.size() / sizeof(wchar_t);
  while (p < last && *p) {
    const wchar_t* start = p;
    while (p < last && *p) ++p;
    if (p == last) break;  // runs past the block
    if (p - start < MAX_PATH) strings->emplace_back(start, p);
    ++p;
    // Without this step the second NUL would look like the end of the list.
    if (p < last && *p == 0) ++p;  // the second NUL
  }
  return true;
}
