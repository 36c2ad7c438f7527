// Files, paths and folders of the burning engine: a thin layer over the
// system's file functions. Every path is a wide string; "/" and "\" are both
// separators. Failures are return values only (false, 0 or -1); nothing here
// logs or throws.
#pragma once

#include <windows.h>

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

namespace wlcore {

// One file by path, with an open handle or none. Read, write and seek results
// are signed 64-bit; -1 means failure.
class File {
 public:
  enum OpenMode { kRead = 0, kCreate = 1, kWrite = 2 };
  enum SeekMode { kFromCurrent = 0, kFromStart = 1, kFromEnd = 2 };

  explicit File(const std::wstring& path);
  ~File();
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;

  // Mode 0 reads an existing file (sharing read and write); 1 creates or
  // truncates for writing; 2 writes an existing file (both share read).
  bool Open(int mode);
  bool Close();
  bool IsOpen() const { return handle_ != INVALID_HANDLE_VALUE; }
  int64_t Read(void* buffer, uint32_t count);
  int64_t Write(const void* buffer, uint32_t count);
  int64_t Seek(int64_t distance, int mode);
  int64_t Tell();
  // The open file's size, or SizeByPath when closed; -1 on a size error.
  int64_t Size();
  const wchar_t* Name() const { return path_.c_str(); }
  bool Exists() const { return ExistsByPath(path_.c_str()); }
  bool Remove();

  // 0 when the file cannot be found, -1 on a size error, else its size.
  static int64_t SizeByPath(const wchar_t* path);
  // Access, modification and creation times in local time; the outputs are
  // left untouched on failure.
  static bool GetFileTimes(const wchar_t* path, tm* access, tm* modification, tm* creation);
  static bool IsHidden(const wchar_t* path);
  static bool ExistsByPath(const wchar_t* path);
  static bool RemoveByPath(const wchar_t* path);
  // A closed File on a new, empty, unique file in the temporary folder.
  static File Temp();

 private:
  std::wstring path_;
  HANDLE handle_ = INVALID_HANDLE_VALUE;
};

// A path string that can be walked level by level and joined.
class Path {
 public:
  // Walks the levels: a path of 0 or 1 characters has none; a leading
  // separator is skipped and one trailing separator ignored; two separators in
  // a row give an empty level. Two iterators are equal when both are at the
  // end, or neither is and their level texts are equal.
  class Iterator {
   public:
    Iterator() = default;
    Iterator(const std::wstring* path, bool begin);
    std::wstring operator*() const;  // "NULL" at the end
    Iterator& operator++();
    bool operator==(const Iterator& other) const;
    bool operator!=(const Iterator& other) const { return !(*this == other); }

   private:
    const std::wstring* path_ = nullptr;
    bool atEnd_ = true;
    size_t start_ = 0;  // first character of the level
    size_t end_ = 0;    // separator after it, or the length
  };

  explicit Path(std::wstring text) : text_(std::move(text)) {}
  const wchar_t* Name() const { return text_.c_str(); }
  const std::wstring& Text() const { return text_; }
  Iterator Begin() const { return Iterator(&text_, true); }
  Iterator End() const { return Iterator(&text_, false); }
  std::wstring BaseName() const;
  std::wstring Extension() const;
  Path operator+(const Path& other) const;

 private:
  std::wstring text_;
};

bool DirectoryExists(const wchar_t* path);

// A folder that can be listed, created level by level and removed. The find
// handles of its listings are owned by the directory and closed with it.
class Directory {
 public:
  class Iterator {
   public:
    Iterator() = default;
    std::wstring operator*() const;  // the entry's name, "NULL" at the end
    Iterator& operator++();
    bool operator==(const Iterator& other) const;
    bool operator!=(const Iterator& other) const { return !(*this == other); }
    // The system's record of the current entry (attributes, size, times).
    const WIN32_FIND_DATAW& Data() const { return data_; }

   private:
    friend class Directory;
    void SkipDots();
    HANDLE find_ = INVALID_HANDLE_VALUE;  // owned by the Directory
    bool atEnd_ = true;
    WIN32_FIND_DATAW data_{};
  };

  explicit Directory(std::wstring path) : path_(std::move(path)) {}
  ~Directory();
  Directory(const Directory&) = delete;
  Directory& operator=(const Directory&) = delete;
  Directory(Directory&& other) noexcept : path_(std::move(other.path_)), handles_(std::move(other.handles_)) {
    other.handles_.clear();
  }

  const wchar_t* Name() const { return path_.c_str(); }
  Iterator Begin();
  Iterator End() const { return Iterator(); }
  bool Exists() const { return DirectoryExists(path_.c_str()); }
  bool Remove() { return RemoveByPath(path_.c_str()); }
  bool Create() { return Create(path_.c_str()); }

  static bool RemoveByPath(const wchar_t* path);
  static bool GetTimes(const wchar_t* path, tm* access, tm* modification, tm* creation);
  // Creates every missing level of the path.
  static bool Create(const wchar_t* path);
  // A new unique name in the temporary folder; the folder is not created.
  static Directory Temp();

 private:
  std::wstring path_;
  std::vector<HANDLE> handles_;
};

}  // namespace wlcore
