/*
 * Wraps Win32 handles, attribute queries and find handles, and turns their failures into return
 * values. Path text is split and joined here without touching the disk, and folder creation walks
 * a path with the same level iterator. Questions about a path are answered from its attributes, so
 * they need no open handle. File times pass through the engine's clock, so a fixed zone applies to
 * them too.
 */
#include "core/file.h"

#include <cstdlib>

#include "core/clock.h"
#include "core/text.h"

namespace wlcore {
namespace {

bool IsSeparator(wchar_t c) { return c == L'/' || c == L'\\'; }

bool ReadAttributes(const wchar_t* path, WIN32_FILE_ATTRIBUTE_DATA* data) {
  return GetFileAttributesExW(path, GetFileExInfoStandard, data) != 0;
}

// The three times of an item in local broken-down form, read through its
// attributes (no handle is opened).
bool ReadTimes(const wchar_t* path, tm* access, tm* modification, tm* creation) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!ReadAttributes(path, &data)) return false;
  SYSTEMTIME a, m, c;
  // All three times are converted before the first output is written, so a failure leaves every
  // output untouched. A null output is skipped below.
  if (!FileTimeToLocal(data.ftLastAccessTime, &a) || !FileTimeToLocal(data.ftLastWriteTime, &m) ||
      !FileTimeToLocal(data.ftCreationTime, &c))
    return false;
  if (access) SystemTimeToTm(a, access);
  if (modification) SystemTimeToTm(m, modification);
  if (creation) SystemTimeToTm(c, creation);
  return true;
}

std::wstring TempFolder() {
  wchar_t folder[246];
  DWORD n = GetTempPathW(246, folder);
  // Zero means the call failed, and 246 or more that the path did not fit; the current folder then
  // serves instead.
  if (n == 0 || n >= 246) return L".\\";
  return folder;
}

}  // namespace

// ---- File ----

File::File(const std::wstring& path) : path_(path) {}
File::~File() { Close(); }

File::File(File&& other) noexcept : path_(std::move(other.path_)), handle_(other.handle_) {
  // The source must give up the handle, or both destructors would close it.
  other.handle_ = INVALID_HANDLE_VALUE;
}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    // The handle held so far is closed first, since overwriting it would leak it.
    Close();
    path_ = std::move(other.path_);
    handle_ = other.handle_;
    other.handle_ = INVALID_HANDLE_VALUE;
  }
  return *this;
}

bool File::Open(int mode) {
  // Reopening drops the old handle first. Close returns false on a file that is not open, hence
  // the IsOpen test before it.
  if (IsOpen() && !Close()) return false;
  DWORD access = GENERIC_READ, share = FILE_SHARE_READ | FILE_SHARE_WRITE, disposition = OPEN_EXISTING;
  // Any mode other than create or write keeps the read settings above.
  if (mode == kCreate || mode == kWrite) {
    access = GENERIC_WRITE;
    share = FILE_SHARE_READ;
    disposition = mode == kCreate ? CREATE_ALWAYS : OPEN_EXISTING;
  }
  handle_ = CreateFileW(path_.c_str(), access, share, nullptr, disposition, FILE_ATTRIBUTE_ARCHIVE, nullptr);
  return IsOpen();
}

bool File::Close() {
  if (!IsOpen()) return false;
  // When closing fails the handle is kept, so IsOpen stays true.
  if (!CloseHandle(handle_)) return false;
  handle_ = INVALID_HANDLE_VALUE;
  return true;
}

int64_t File::Read(void* buffer, uint32_t count) {
  DWORD done = 0;
  if (!IsOpen() || !ReadFile(handle_, buffer, count, &done, nullptr)) return -1;
  // The count may be less than asked for; at the end of the file it is 0, not -1.
  return done;
}

int64_t File::Write(const void* buffer, uint32_t count) {
  DWORD done = 0;
  if (!IsOpen() || !WriteFile(handle_, buffer, count, &done, nullptr)) return -1;
  return done;
}

int64_t File::Seek(int64_t distance, int mode) {
  if (!IsOpen()) return -1;
  DWORD method = mode == kFromStart ? FILE_BEGIN : mode == kFromEnd ? FILE_END : FILE_CURRENT;
  LARGE_INTEGER move, position;
  move.QuadPart = distance;
  if (!SetFilePointerEx(handle_, move, &position, method)) return -1;
  return position.QuadPart;
}

// A move by zero leaves the position alone and reports it.
int64_t File::Tell() { return Seek(0, kFromCurrent); }

int64_t File::Size() {
  if (!IsOpen()) return SizeByPath(path_.c_str());
  LARGE_INTEGER size;
  if (!GetFileSizeEx(handle_, &size)) return -1;
  return size.QuadPart;
}

bool File::Remove() {
  // The handle was opened without delete sharing, so deletion would fail while it is open. The
  // result is ignored because a closed file also gives false.
  Close();
  return RemoveByPath(path_.c_str());
}

int64_t File::SizeByPath(const wchar_t* path) {
  // The attributes carry the size: no need to open the file just for it.
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!ReadAttributes(path, &data)) return 0;
  if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return 0;
  // The high half is widened before the shift, as it has only 32 bits: high 1 and low 0 give
  // 4294967296.
  return int64_t((uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
}

bool File::GetFileTimes(const wchar_t* path, tm* access, tm* modification, tm* creation) {
  return ReadTimes(path, access, modification, creation);
}

bool File::IsHidden(const wchar_t* path) {
  DWORD attributes = GetFileAttributesW(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_HIDDEN);
}

bool File::ExistsByPath(const wchar_t* path) {
  DWORD attributes = GetFileAttributesW(path);
  // A folder does not count as an existing file.
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool File::RemoveByPath(const wchar_t* path) { return DeleteFileW(path) != 0; }

File File::Temp() {
  wchar_t name[MAX_PATH] = {};
  // With 0 as the number the system picks a unique name and creates the empty file, which reserves
  // the name.
  GetTempFileNameW(TempFolder().c_str(), L"tmp", 0, name);
  return File(name);
}

// ---- Path ----

Path::Iterator::Iterator(const std::wstring* path, bool begin) : path_(path) {
  // Returning here leaves atEnd_ at its default of true, which is also how the end iterator is
  // made.
  if (!begin || path->size() <= 1) return;
  atEnd_ = false;
  start_ = IsSeparator((*path)[0]) ? 1 : 0;
  end_ = start_;
  while (end_ < path->size() && !IsSeparator((*path)[end_])) ++end_;
}

std::wstring Path::Iterator::operator*() const {
  if (atEnd_) return L"NULL";
  return path_->substr(start_, end_ - start_);
}

Path::Iterator& Path::Iterator::operator++() {
  if (atEnd_) return *this;
  // Nothing follows the separator, or there is none. For "a/b/" the level "b" ends at 3, and 3 + 1
  // reaches the length 4, so the trailing separator yields no empty level.
  if (end_ + 1 >= path_->size()) {
    atEnd_ = true;
    return *this;
  }
  start_ = end_ + 1;
  end_ = start_;
  while (end_ < path_->size() && !IsSeparator((*path_)[end_])) ++end_;
  return *this;
}

bool Path::Iterator::operator==(const Iterator& other) const {
  if (atEnd_ || other.atEnd_) return atEnd_ == other.atEnd_;
  return **this == *other;
}

std::wstring Path::BaseName() const {
  size_t end = text_.size();
  // One trailing separator is dropped, so "a/b/" gives "b" and not an empty name.
  if (end > 0 && IsSeparator(text_[end - 1])) --end;
  size_t start = end;
  while (start > 0 && !IsSeparator(text_[start - 1])) --start;
  return text_.substr(start, end - start);
}

std::wstring Path::Extension() const {
  std::wstring base = BaseName();
  size_t dot = base.rfind(L'.');
  // The last dot counts: "x.tar.gz" gives "gz". Searching the base name alone keeps a dot in a
  // folder name from matching.
  return dot == std::wstring::npos ? std::wstring() : base.substr(dot + 1);
}

Path Path::operator+(const Path& other) const {
  if (text_.empty()) return other;
  if (other.text_.empty()) return *this;
  bool left = IsSeparator(text_.back()), right = IsSeparator(other.text_.front());
  // Exactly one separator ends up at the joint: "a/" and "/b" give "a/b", as do "a" and "b"
  // through the next case.
  if (left && right) return Path(text_ + other.text_.substr(1));
  if (!left && !right) return Path(text_ + L"/" + other.text_);
  return Path(text_ + other.text_);
}

// ---- Directory ----

bool DirectoryExists(const wchar_t* path) {
  DWORD attributes = GetFileAttributesW(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

Directory::~Directory() {
  for (HANDLE h : handles_) FindClose(h);
}

void Directory::Iterator::SkipDots() {
  // Checked in a loop because the two dot entries can follow each other; running out of entries
  // ends the listing.
  while (!atEnd_ && (wcscmp(data_.cFileName, L".") == 0 || wcscmp(data_.cFileName, L"..") == 0)) {
    if (!FindNextFileW(find_, &data_)) atEnd_ = true;
  }
}

// Each call starts a new listing with its own find handle. Copies of an iterator share that
// handle, so advancing one takes entries away from the other. The handle closes with the
// directory, and iterators must not be advanced after that.
Directory::Iterator Directory::Begin() {
  Iterator it;
  std::wstring pattern = path_;
  if (pattern.empty() || !IsSeparator(pattern.back())) pattern += L"/";
  pattern += L"*";
  it.find_ = FindFirstFileW(pattern.c_str(), &it.data_);
  if (it.find_ == INVALID_HANDLE_VALUE) return it;
  handles_.push_back(it.find_);
  it.atEnd_ = false;
  it.SkipDots();
  return it;
}

std::wstring Directory::Iterator::operator*() const { return atEnd_ ? L"NULL" : data_.cFileName; }

Directory::Iterator& Directory::Iterator::operator++() {
  if (atEnd_) return *this;
  if (!FindNextFileW(find_, &data_))
    atEnd_ = true;
  else
    SkipDots();
  return *this;
}

bool Directory::Iterator::operator==(const Iterator& other) const {
  // An iterator at the end equals only another at the end; its stale entry name is not compared.
  if (atEnd_ || other.atEnd_) return atEnd_ == other.atEnd_;
  return wcscmp(data_.cFileName, other.data_.cFileName) == 0;
}

bool Directory::RemoveByPath(const wchar_t* path) { return RemoveDirectoryW(path) != 0; }

bool Directory::GetTimes(const wchar_t* path, tm* access, tm* modification, tm* creation) {
  return ReadTimes(path, access, modification, creation);
}

bool Directory::Create(const wchar_t* path) {
  Path p(path);
  std::wstring text;
  // Levels are made from the top down, since CreateDirectoryW makes only the last one: "a/b" tries
  // "a/", then "a/b/". Levels that exist are passed over, and those already made stay when a later
  // one fails.
  for (Path::Iterator it = p.Begin(); it != p.End(); ++it) {
    text += *it + L"/";
    if (!DirectoryExists(text.c_str()) && !CreateDirectoryW(text.c_str(), nullptr)) return false;
  }
  return true;
}

Directory Directory::Temp() {
  std::wstring folder = TempFolder();
  wchar_t name[MAX_PATH] = {};
  std::wstring result;
  if (GetTempFileNameW(folder.c_str(), L"tmp", 0, name))
    result = name;
  else
    result = folder + L"file" + std::to_wstring(rand()) + L".tmp";
  // GetTempFileNameW has created a file of this name; it must go before a folder can take the
  // name.
  if (File::ExistsByPath(result.c_str())) File::RemoveByPath(result.c_str());
  return Directory(result);
}

}  // namespace wlcore
