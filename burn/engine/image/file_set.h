// The hand-over from a project to the image writer, and what every file-system
// writer of an image shares:
//
// - FileSet: FileSetEntry records (files and folders) ordered by
//   FileComparator: the DVD-Video key (DVD-Video sets only), then the level
//   (separators in the internal path, plus 1 for a folder), then the internal
//   path in code-unit order. So every folder comes before its contents and a
//   folder's files before its subfolders. Entries equal in all keys are one.
// - SectorManager: hands out sectors front to back. Areas are reserved in the
//   order they are written, so the image is produced without seeking. Sector
//   numbers are absolute (they include the sector offset).
// - The message table: fixed English texts that the writers pass to Progress.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>

namespace wlfilesystem {

// The directory record fields of an entry that exists in an earlier session.
struct ImportedEntry {
  uint8_t fileFlags = 0;
  uint8_t fileUnitSize = 0;
  uint8_t interleaveGapSize = 0;
  uint16_t volumeSequenceNumber = 0;
  uint32_t extentLocation = 0;
  uint32_t dataLength = 0;
  uint8_t recordingDate[7] = {};
};

struct FileSetEntry {
  enum : uint8_t { kFolder = 1, kImported = 2 };
  uint8_t flags = 0;
  uint64_t size = 0;
  std::wstring internalPath;  // "/docs/readme.txt"
  std::wstring externalPath;  // the source on disk, "/" as separator
  const ImportedEntry* importedData = nullptr;  // not owned

  bool IsFolder() const { return flags & kFolder; }
  bool IsImported() const { return flags & kImported; }
};

// Number of "/" and "\" in the path.
int CountSeparators(const std::wstring& path);
// The level of an entry: its separators, plus 1 for a folder.
int CountPathLevels(const FileSetEntry& entry);
uint32_t GetDvdVideoSortKey(const std::wstring& path);

struct FileComparator {
  explicit FileComparator(bool dvd = false) : dvdVideo(dvd) {}
  bool operator()(const FileSetEntry& a, const FileSetEntry& b) const;
  bool dvdVideo;
};

using FileSet = std::set<FileSetEntry, FileComparator>;

// Sector count of a byte length: 0 for 0, else rounded up.
inline uint64_t SectorsOf(uint64_t bytes) { return (bytes + 2047) / 2048; }

class SectorManager {
 public:
  explicit SectorManager(uint64_t firstFree) : nextFree_(firstFree) {}
  void AllocateBytes(const void* owner, uint8_t area, uint64_t bytes) {
    AllocateSectors(owner, area, SectorsOf(bytes));
  }
  void AllocateSectors(const void* owner, uint8_t area, uint64_t sectors);
  void AllocateDataSectors(uint64_t sectors);
  // 0 for an area never allocated.
  uint64_t GetStart(const void* owner, uint8_t area) const;
  uint64_t GetNextFree() const { return nextFree_; }
  uint64_t GetDataStart() const { return dataStart_; }
  uint64_t GetDataLength() const { return dataLength_; }

 private:
  uint64_t nextFree_;
  uint64_t dataStart_ = 0;
  uint64_t dataLength_ = 0;
  std::map<std::pair<const void*, uint8_t>, uint64_t> starts_;
};

enum MessageId {
  kMsgDeepStructure = 0,
  kMsgSkipping = 1,
  kMsgSkippingLarge = 2,
  kMsgLargeNotVisible = 3,
  kMsgPathTableTooLarge = 4,
  kMsgOpenForWriting = 5,
  kMsgOpenForReading = 6,
  kMsgBuildingTree = 7,
  kMsgWritingData = 8,
  kMsgWritingIsoPathTables = 9,
  kMsgWritingJolietPathTables = 10,
  kMsgWritingDirEntries = 11,
  kMsgNameChanged = 12,
  kMsgChangedWhileWritten = 13,
};
// The English text of a message; an empty text for an unknown id.
const wchar_t* GetMessageText(int id);

}  // namespace wlfilesystem
