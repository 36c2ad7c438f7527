// nDB::Database: one paged key/value database file.
//
// File header (53 bytes at offset 0 of page 0; page 0 holds nothing else):
//   0  4  magic "Quil"
//   4  1  header byte (0 in a new file; carried unchanged)
//   5 16  header block (u32 2 then 12 zero bytes in a new file; carried)
//  21  2  page size          23  4  page count
//  27  6  append position of the data pages (page -1 when none)
//  33  6  PageRef of the directory table's 50-byte header
//  39  6  PageRef of the free-page table's 50-byte header
//  45  6  PageRef of the application data block (page -1 when none)
//  51  2  trailer "DB"
// The directory maps table names (up to 19 bytes) to the PageRef of each
// table's stored header; the free-page table lists free page numbers. A new
// file has the header on page 0, both stored headers on data page 1, the
// directory's root leaf on page 2 and the free-page table's on page 3.
//
// States: closed -> open (new or existing, writable or read-only) -> closed.
// After Flush and Close the file header, the stored table headers and the
// free-page table agree with each other and with the file's size.
//
// A flush writes every page first and the file header last. Before the first
// change after a flush the header's trailer is overwritten, and the committed
// bytes of each page are journaled before the page is overwritten (see
// ndb_page_file.h). A file whose later changes were never flushed (a crash,
// or a failure) is rolled back to its last flush by the next writable open,
// or refused when it has no journal or is opened read-only, rather than read
// as a mix of two states.
//
// Failures stick: after a failed write, resize or flush of the file the
// database is failed until closed. Changes are refused (false or null),
// lookups and cursors still answer from what is cached and on disk, nothing
// more is written, and Flush and Close return false. The file then holds its
// last flush, or is refused when opened.
#pragma once

#include <cstdint>
#include <vector>

#include "storage/ndb_page_file.h"
#include "storage/ndb_stream.h"
#include "storage/ndb_table.h"

namespace nDB {

class _NDBPageRecycler;

enum OpenMode : int {
  kOpenCreate = 0,          // an existing file is truncated
  kOpenOrCreate = 1,        // a missing or empty file becomes a new database
  kOpenExisting = 2,        // read and write; an empty file becomes a new database
  kOpenReadOnly = 3,        // the file must exist and hold a database
};

constexpr uint32_t kFileHeaderSize = 53;

class Database {
 public:
  Database();
  virtual ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // Before every Open that should not use the defaults (8192-byte pages,
  // 0x40000 cache bytes, no maximum); Close resets them.
  bool SetPageSize(uint16_t pageSize);
  bool SetCacheSize(uint32_t cacheBytes, uint32_t maxBytes = 0xFFFFFFFFu);
  // A scratch database, whose file is deleted after use, needs no commit to
  // survive a crash: SetDurable(false) keeps every write and its order but
  // no sync waits for the disk. Durable by default; Close resets it.
  void SetDurable(bool durable) { file_.SetDurable(durable); }

  bool Open(const wchar_t* path, int mode);
  bool IsOpen() const { return open_; }
  bool IsReadOnly() const { return readOnly_; }
  // The file was empty when opened: the database was just created.
  bool IsNewFile() const { return file_.IsNewFile(); }
  // Writes every open table's header (user tables should be closed first),
  // compacts, and closes the file. False when the database failed (then
  // nothing was written) or the last flush failed.
  bool Close();
  // False when closed, failed, or a write of the flush failed.
  bool Flush(bool flushFreeCache);
  // A write of the file failed since it was opened (see above).
  bool HasFailed() const { return file_.Failed(); }
  // This open found changes after the last flush and rolled them back.
  bool WasRolledBack() const { return recovered_; }

  // Key or value size 0 means variable length; the long flags keep keys or
  // values as data items. The layout matters only when the table is created.
  Table* OpenTable(const char* name, uint32_t keySize, bool longKeys, uint32_t valueSize, bool longValues,
                   bool create);
  Table* OpenKeyTable(const char* name, uint32_t keySize, bool longKeys, bool create);
  void CloseTable(Table* table);
  bool RenameTable(const char* oldName, const char* newName);

  bool ReadUserData(Stream* stream);
  bool WriteUserData(Stream* stream);

  // Moves table roots into lower free pages and trims free pages off the end
  // of the file. Runs only while no user table is open.
  void Compact();

  // For tests and tools.
  PageFile& GetPageFile() { return file_; }
  Table* GetDirectory() const { return directory_; }
  Table* GetFreePageTable() const { return freeTable_; }
  _NDBPageRecycler* GetRecycler() const { return recycler_; }

 protected:
  bool ReadHeader();
  bool WriteHeader();

 private:
  Table* OpenTableWithLayout(const char* name, uint32_t keySize, bool longKeys, uint32_t valueSize,
                             bool longValues, bool keyOnly, bool create);
  Table* FindOpenTable(const char* name) const;
  bool ValidRef(PageRef ref, bool noneAllowed) const;
  bool ValidTableHeader(const TableHeader& header) const;
  bool LoadTableHeader(PageRef ref, TableHeader* header);
  void StoreTableHeader(Table* table);
  bool NewRootLeaf(TableHeader* header, bool refill);
  bool CreateFile();
  bool LoadFile();
  bool MoveRootDown(TableHeader* header, uint32_t* oldRoot);
  void Teardown();

  std::vector<Table*> tables_;
  Table* directory_;
  Table* freeTable_;
  PageFile file_;
  bool open_;
  bool readOnly_;
  uint8_t headerByte_;
  uint8_t headerBlock_[16];
  PageRef directoryRef_;
  PageRef freeTableRef_;
  PageRef userDataRef_;
  _NDBPageRecycler* recycler_;
  uint8_t lastHeader_[kFileHeaderSize];  // the header as last committed
  bool headerOnDisk_;
  bool recovered_;
};

}  // namespace nDB
