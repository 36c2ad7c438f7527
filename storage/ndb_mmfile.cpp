// nDB::MMFile over the Win32 file-mapping calls.
#include "storage/ndb_file.h"

#include <windows.h>

namespace nDB {

MMFile::MMFile() : view_(nullptr), mapping_(INVALID_HANDLE_VALUE), flags_(0), mappingSize_(0) {}

MMFile::~MMFile() {
  MMFile::Close();
  File::Close();
}

bool MMFile::Close() {
  if (view_) UnmapViewOfFile(view_);
  view_ = nullptr;
  if (mapping_ != INVALID_HANDLE_VALUE) CloseHandle(mapping_);
  mapping_ = INVALID_HANDLE_VALUE;
  return true;
}

bool MMFile::Flush() { return view_ && FlushViewOfFile(view_, 0) != 0; }

bool MMFile::Map(const wchar_t* path, uint32_t flags, uint32_t ignored) {
  Close();
  flags_ = flags;
  if (path && !File::Open(path, flags, ignored)) return false;
  const bool readOnly = flags == kFileReadOnly;
  // With no file open the handle is INVALID_HANDLE_VALUE, which asks for an
  // anonymous mapping backed by the system's page file.
  HANDLE m = CreateFileMappingW(handle_, nullptr, readOnly ? PAGE_READONLY : PAGE_READWRITE, 0, mappingSize_, nullptr);
  if (!m) {
    mapping_ = INVALID_HANDLE_VALUE;
    return false;
  }
  mapping_ = m;
  view_ = static_cast<uint8_t*>(MapViewOfFile(m, readOnly ? FILE_MAP_READ : FILE_MAP_ALL_ACCESS, 0, 0, 0));
  return view_ != nullptr;
}

}  // namespace nDB
