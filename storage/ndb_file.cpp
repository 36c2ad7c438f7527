// nDB::File over the wide-character Win32 file calls.
#include "storage/ndb_file.h"

#include <windows.h>

namespace nDB {
namespace {

// Translates the library's flag word into CreateFileW arguments and wraps the resulting handle in
// calls that report failure as false or -1. Open, Close and the destructor manage one handle,
// where INVALID_HANDLE_VALUE means closed. Read, Write, Seek and SetSize share that handle's file
// pointer, so each call starts where the previous one left it. The free functions at the end work
// on paths.
struct OpenMode {
  DWORD access;
  DWORD share;
  DWORD disposition;
};

OpenMode ModeFromFlags(uint32_t flags) {
  OpenMode m;
  if (flags & kFileReadOnly) {
    m.access = GENERIC_READ;
    m.share = FILE_SHARE_READ;
  } else if (flags & kFileWriteOnly) {
    m.access = GENERIC_WRITE;
    m.share = 0;
  } else {
    m.access = GENERIC_READ | GENERIC_WRITE;
    m.share = 0;
  }
  const bool create = flags & kFileCreate;
  const bool exclusive = flags & kFileExclusive;
  const bool truncate = flags & kFileTruncate;
  // Order matters: create with exclusive is tested first, so 0x70 becomes CREATE_NEW and the
  // truncate bit has no effect. Exclusive alone (0x20) falls through to OPEN_EXISTING.
  if (create && exclusive)
    m.disposition = CREATE_NEW;
  else if (create && truncate)
    m.disposition = TRUNCATE_EXISTING;
  else if (truncate)
    m.disposition = CREATE_ALWAYS;
  else if (create)
    m.disposition = OPEN_ALWAYS;
  else
    m.disposition = OPEN_EXISTING;
  return m;
}

}  // namespace

File::File() : handle_(INVALID_HANDLE_VALUE) {}

File::File(const wchar_t* path, uint32_t flags, uint32_t ignored) : handle_(INVALID_HANDLE_VALUE) {
  // Not the virtual Open: a derived class is not constructed yet.
  File::Open(path, flags, ignored);
}

File::~File() {
  if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
}

bool File::Open(const wchar_t* path, uint32_t flags, uint32_t) {
  if (IsOpen()) Close();
  // A derived Close may keep the handle (MMFile only unmaps); never leak it.
  if (handle_ != INVALID_HANDLE_VALUE) File::Close();
  // Tested after the closing above, so a null path still closes the file that was open.
  if (!path) return false;
  const OpenMode m = ModeFromFlags(flags);
  HANDLE h = CreateFileW(path, m.access, m.share, nullptr, m.disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  // A failed CreateFileW returns the same value that marks a closed file, so it can be stored
  // untested.
  handle_ = h;
  return h != INVALID_HANDLE_VALUE;
}

bool File::Close() {
  if (handle_ == INVALID_HANDLE_VALUE) return false;
  const BOOL ok = CloseHandle(handle_);
  // Dropped even when CloseHandle fails, so a second Close returns false instead of closing the
  // handle again.
  handle_ = INVALID_HANDLE_VALUE;
  return ok != 0;
}

bool File::IsOpen() const { return handle_ != INVALID_HANDLE_VALUE; }

// Origins 0, 1 and 2 equal FILE_BEGIN, FILE_CURRENT and FILE_END, which is why the cast is enough.
int64_t File::Seek(int64_t offset, int origin) {
  if (origin < 0 || origin > 2) return -1;
  LARGE_INTEGER distance, result;
  distance.QuadPart = offset;
  if (!SetFilePointerEx(handle_, distance, &result, static_cast<DWORD>(origin))) return -1;
  return result.QuadPart;
}

int64_t File::GetPosition() {
  LARGE_INTEGER zero, result;
  zero.QuadPart = 0;
  if (!SetFilePointerEx(handle_, zero, &result, FILE_CURRENT)) return -1;
  return result.QuadPart;
}

int64_t File::GetSize() {
  LARGE_INTEGER size;
  if (!GetFileSizeEx(handle_, &size)) return -1;
  return size.QuadPart;
}

int32_t File::Read(void* buffer, uint32_t count) {
  DWORD done = 0;
  if (!ReadFile(handle_, buffer, count, &done, nullptr)) return -1;
  return static_cast<int32_t>(done);
}

int32_t File::Write(const void* buffer, uint32_t count) {
  DWORD done = 0;
  if (!WriteFile(handle_, buffer, count, &done, nullptr)) return -1;
  return static_cast<int32_t>(done);
}

bool File::Flush() { return FlushFileBuffers(handle_) != 0; }

bool File::SetSize(int64_t size) {
  // SetEndOfFile cuts or extends at the file pointer, so the pointer must move first. It stays at
  // the new end; seek again before reading or writing elsewhere.
  if (Seek(size, 0) < 0) return false;
  return SetEndOfFile(handle_) != 0;
}

}  // namespace nDB

bool CanOpenFile(const wchar_t* path) {
  nDB::File file;
  return file.Open(path, nDB::kFileReadOnly);
}

bool DeleteFilePath(const wchar_t* path) { return path && DeleteFileW(path) != 0; }

// MoveFileW fails when a file already exists at the new path, so nothing is overwritten.
bool MoveFilePath(const wchar_t* oldPath, const wchar_t* newPath) {
  return oldPath && newPath && MoveFileW(oldPath, newPath) != 0;
}
