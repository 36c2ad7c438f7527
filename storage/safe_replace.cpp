/*
 * Replaces a file by way of a temporary in the same folder, so that the target keeps its old
 * content until the new content is complete and flushed. A SafeReplace creates the temporary,
 * Write or CopyFrom fills it, Flush forces it to the disk and Replace renames it over the target;
 * Commit does the last two. A failure in these steps records an error and deletes the temporary,
 * as does destruction before the rename. Process-wide atomics number the replacements and moves
 * and let a planned fault strike from a chosen one on.
 */
#include "storage/safe_replace.h"

#include <windows.h>

#include <atomic>
#include <cwchar>
#include <cwctype>

namespace nDB {

namespace {

std::atomic<int> g_fault{int(WriteFault::kNone)};
std::atomic<int> g_faultAt{0};
std::atomic<int> g_started{0};

std::wstring FolderOf(const std::wstring& path) {
  size_t slash = path.find_last_of(L"\\/");
  if (slash == std::wstring::npos) return L".";
  // "C:\x" keeps its root's backslash: "C:" alone is the drive's current folder.
  return path.substr(0, slash == 2 && path[1] == L':' ? 3 : slash);
}

// The fault planned for this replacement, if any: a failing disk keeps
// failing, so every replacement from the planned one on meets it.
WriteFault FaultFor(int number) {
  auto fault = WriteFault(g_fault.load());
  return number >= g_faultAt.load() ? fault : WriteFault::kNone;
}

// Write and CopyFrom have closed their handles by now, so the file is opened again, with write
// access because FlushFileBuffers demands it. A close error is reported only if the flush worked,
// which keeps the first error.
bool FlushPath(const wchar_t* path, uint32_t* error) {
  HANDLE file = CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    *error = GetLastError();
    return false;
  }
  bool ok = FlushFileBuffers(file) != FALSE;
  if (!ok) *error = GetLastError();
  if (!CloseHandle(file) && ok) {
    *error = GetLastError();
    ok = false;
  }
  return ok;
}

// Cuts the temporary to half its length: what a write that stopped part way
// leaves on the disk.
void CutShort(const wchar_t* path) {
  HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  LARGE_INTEGER size{};
  if (GetFileSizeEx(file, &size)) {
    size.QuadPart /= 2;
    if (SetFilePointerEx(file, size, nullptr, FILE_BEGIN)) SetEndOfFile(file);
  }
  CloseHandle(file);
}

}  // namespace

SafeReplace::SafeReplace(const wchar_t* target) : target_(target ? target : L"") {
  // The number is taken before any check, so a replacement that fails at once still counts.
  int number = g_started.fetch_add(1) + 1;
  fault_ = FaultFor(number);
  if (target_.empty()) {
    error_ = ERROR_INVALID_NAME;
    return;
  }
  if (fault_ == WriteFault::kReadOnly) {
    error_ = ERROR_WRITE_PROTECT;
    return;
  }
  wchar_t temp[MAX_PATH];
  // Passing 0 makes Windows choose an unused name and create the empty file. It has to be in the
  // target's folder because the final rename does not allow a copy to another volume.
  if (!GetTempFileNameW(FolderOf(target_).c_str(), kTemporaryPrefix, 0, temp)) {
    error_ = GetLastError();
    return;
  }
  temporary_ = temp;
}

SafeReplace::~SafeReplace() { Abandon(); }

// An error code of 0, possible after a short write that set none, becomes ERROR_GEN_FAILURE so
// that a failure never reads as success.
bool SafeReplace::Fail(uint32_t error) {
  error_ = error ? error : ERROR_GEN_FAILURE;
  Abandon();
  return false;
}

// Does nothing once the name is cleared, so it can run again from the destructor and cannot delete
// a file that has become the target.
void SafeReplace::Abandon() {
  if (!temporary_.empty()) DeleteFileW(temporary_.c_str());
  temporary_.clear();
}

bool SafeReplace::Write(const void* data, size_t size) {
  if (!Ready()) return false;
  // CREATE_ALWAYS empties the temporary, so a second Write replaces the first instead of adding to
  // it. A size of 0 leaves an empty file and succeeds.
  HANDLE file = CreateFileW(temporary_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return Fail(GetLastError());
  const auto* bytes = static_cast<const uint8_t*>(data);
  bool ok = true;
  while (ok && size > 0) {
    // WriteFile counts in 32 bits, so large data goes out in pieces of at most 1 GiB: 2.5 GiB
    // takes three calls.
    DWORD chunk = size > (1u << 30) ? (1u << 30) : DWORD(size), written = 0;
    ok = WriteFile(file, bytes, chunk, &written, nullptr) && written == chunk;
    bytes += chunk;
    size -= chunk;
  }
  // Read before CloseHandle, which could overwrite it.
  uint32_t error = ok ? 0 : GetLastError();
  if (!CloseHandle(file) && ok) {
    ok = false;
    error = GetLastError();
  }
  return ok || Fail(error);
}

bool SafeReplace::CopyFrom(const wchar_t* source) {
  if (!Ready()) return false;
  // FALSE allows overwriting, which is needed because the temporary already exists.
  return CopyFileW(source, temporary_.c_str(), FALSE) || Fail(GetLastError());
}

bool SafeReplace::Flush() {
  if (!Ready()) return false;
  if (fault_ == WriteFault::kWriteError || fault_ == WriteFault::kVolumeFull) {
    CutShort(temporary_.c_str());
    return Fail(fault_ == WriteFault::kVolumeFull ? ERROR_DISK_FULL : ERROR_WRITE_FAULT);
  }
  uint32_t error = 0;
  if (!FlushPath(temporary_.c_str(), &error)) return Fail(error);
  flushed_ = true;
  return true;
}

bool SafeReplace::Replace(bool replaceExisting) {
  // Only content known to be on the disk may take the target's place.
  if (!Ready() || !flushed_) return false;
  // Ends the process at the worst moment: the temporary is complete and flushed, the target still
  // old, and no destructor runs to delete the temporary.
  if (fault_ == WriteFault::kKilled) TerminateProcess(GetCurrentProcess(), 9);
  // A read-only file is never replaced behind the user's back: Windows'
  // rename refuses it, Wine's replaces it (measured). A caller that means
  // to replace it clears the attribute first.
  DWORD attributes = GetFileAttributesW(target_.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
    return Fail(ERROR_ACCESS_DENIED);
  DWORD flags = MOVEFILE_WRITE_THROUGH | (replaceExisting ? MOVEFILE_REPLACE_EXISTING : 0);
  // A failed rename deletes the temporary too, so another try needs a new object and the content
  // written again.
  if (!MoveFileExW(temporary_.c_str(), target_.c_str(), flags)) return Fail(GetLastError());
  temporary_.clear();  // it is the target now
  return true;
}

bool SafeReplace::Commit(bool replaceExisting) { return Flush() && Replace(replaceExisting); }

bool IsTemporaryFileName(const wchar_t* name) {
  if (!name) return false;
  const wchar_t* slash = wcsrchr(name, L'\\');
  if (slash) name = slash + 1;
  // The length test comes first so that the tail compared below cannot overlap the prefix and at
  // least one digit lies between them.
  const size_t prefix = wcslen(kTemporaryPrefix), length = wcslen(name);
  // The prefix, one to four hexadecimal digits, ".tmp".
  if (length < prefix + 5 || length > prefix + 8) return false;
  if (_wcsnicmp(name, kTemporaryPrefix, prefix) != 0 || _wcsicmp(name + length - 4, L".tmp") != 0) return false;
  for (const wchar_t* c = name + prefix; c < name + length - 4; c++) {
    if (!iswxdigit(*c)) return false;
  }
  return true;
}

// error is optional and written only on failure.
bool ReplaceFileContent(const wchar_t* target, const void* data, size_t size, uint32_t* error) {
  SafeReplace replace(target);
  bool ok = replace.Ready() && replace.Write(data, size) && replace.Commit();
  if (!ok && error) *error = replace.Error();
  return ok;
}

std::wstring SystemErrorText(uint32_t error) {
  wchar_t* text = nullptr;
  // The system allocates the text, hence LocalFree below. Inserts are ignored because no arguments
  // are passed for them. An unknown code gives an empty string.
  DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring out = n && text ? std::wstring(text, n) : std::wstring();
  if (text) LocalFree(text);
  while (!out.empty() && (out.back() == L'\n' || out.back() == L'\r' || out.back() == L' ')) out.pop_back();
  return out;
}

// Applies the planned fault to a move made without a SafeReplace, counted in the same sequence.
// The caller goes ahead only on true.
bool BeginMove(uint32_t* error) {
  switch (FaultFor(g_started.fetch_add(1) + 1)) {
    case WriteFault::kNone: return true;
    case WriteFault::kKilled: TerminateProcess(GetCurrentProcess(), 9); return false;
    case WriteFault::kReadOnly: *error = ERROR_WRITE_PROTECT; return false;
    case WriteFault::kVolumeFull: *error = ERROR_DISK_FULL; return false;
    default: *error = ERROR_WRITE_FAULT; return false;
  }
}

// With nth = 3 the first two replacements work and the third and later ones fail. The fault is
// cleared first and set last, so a thread starting a replacement meanwhile does not meet the new
// fault with the old count.
void SetWriteFault(WriteFault fault, int nth) {
  g_fault.store(int(WriteFault::kNone));
  g_started.store(0);
  g_faultAt.store(nth);
  g_fault.store(int(fault));
}

int ReplacementsStarted() { return g_started.load(); }

}  // namespace nDB
