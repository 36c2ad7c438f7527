// nDB::File and nDB::MMFile: one operating-system file handle behind a small
// table of virtual operations, and a memory-mapped variant of it.
//
// Every file reader of the program derives from nDB::File, so the results
// below are a contract: failures are false or -1, never an exception, and a
// failed operation leaves the object usable (a failed Open leaves it closed).
//
// Open flags (one 32-bit word):
//   0x01 read only (others may read), 0x02 write only, neither: read/write.
//   0x10|0x20 create new (fails when it exists)
//   0x10|0x40 truncate existing (fails when missing)
//   0x40      create always (existing file truncated)
//   0x10      open always (created when missing)
//   none of 0x10/0x20/0x40: open existing only.
#pragma once

#include <cstdint>

namespace nDB {

enum : uint32_t {
  kFileReadOnly = 0x01,
  kFileWriteOnly = 0x02,
  kFileCreate = 0x10,
  kFileExclusive = 0x20,
  kFileTruncate = 0x40,
};

class File {
 public:
  File();
  // Opens at once; the caller tests IsOpen. The third argument is ignored.
  File(const wchar_t* path, uint32_t flags, uint32_t ignored = 666);
  virtual ~File();
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  virtual bool Open(const wchar_t* path, uint32_t flags, uint32_t ignored = 666);
  // True when a handle was open and closing it succeeded.
  virtual bool Close();
  virtual bool IsOpen() const;
  // origin: 0 begin, 1 current, 2 end. Returns the new position or -1.
  virtual int64_t Seek(int64_t offset, int origin);
  virtual int64_t GetPosition();
  virtual int64_t GetSize();
  // Bytes transferred (0 at end of file) or -1 on an operating-system error.
  virtual int32_t Read(void* buffer, uint32_t count);
  virtual int32_t Write(const void* buffer, uint32_t count);
  virtual bool Flush();
  virtual bool SetSize(int64_t size);

  // The operating-system handle (a HANDLE; INVALID_HANDLE_VALUE while closed).
  void* GetHandle() const { return handle_; }

 protected:
  void* handle_;
};

// A file mapped into memory. Map with a path opens and maps it; Map with a
// null path maps the file already open, or, when none is open, creates an
// anonymous mapping of the mapping size backed by the system's page file.
class MMFile : public File {
 public:
  MMFile();
  ~MMFile() override;

  // Unmaps the view and closes the mapping; the file handle stays open.
  bool Close() override;
  // Flushes the whole mapped view to the file.
  bool Flush() override;
  virtual bool Map(const wchar_t* path, uint32_t flags, uint32_t ignored = 666);

  // Bytes to map; 0 maps the whole file. Read by the next Map.
  void SetMappingSize(uint32_t size) { mappingSize_ = size; }
  uint32_t GetMappingSize() const { return mappingSize_; }
  // The mapped view, null when nothing is mapped.
  uint8_t* GetData() const { return view_; }
  // The mapping object (a HANDLE; INVALID_HANDLE_VALUE when none).
  void* GetMappingHandle() const { return mapping_; }

 private:
  uint8_t* view_;
  void* mapping_;
  uint32_t flags_;
  uint32_t mappingSize_;
};

}  // namespace nDB

// Free file helpers of the storage library (global, as every layer calls them).
// True when the path can be opened read-only (the file is closed at once).
bool CanOpenFile(const wchar_t* path);
// True when the file was deleted.
bool DeleteFilePath(const wchar_t* path);
// True when the file now has the new path.
bool MoveFilePath(const wchar_t* oldPath, const wchar_t* newPath);
