// Lays out and writes the UDF side of an image with the descriptor set of
// the DiscImageWriter (Udf). Called by the image writer in this order,
// interleaved with the ISO9660 writer and the file data:
//   AllocateHeader, AllocatePartition, (data placed),
//   WriteHeader, WritePartition, (data written), WriteTail.
//
// Layout (n = sector offset of the session; S = first descriptor sector):
//   3 sectors   recognition sequence BEA01, NSR02, TEA01 (area 0)
//   S           logical volume integrity descriptor (area 1 from here)
//   S+1..S+16   main sequence: primary, implementation use, partition,
//               logical volume, unallocated space, terminator, 10 zeros
//   S+17..S+32  reserve sequence, the same
//   ..n+255     zeros
//   n+256       anchor
//   n+257       file set descriptor = partition block 0 (the partition
//               starts here)
//   n+258..     file entries and identifier streams, P sectors (area 2)
//   ...         file data (placed by the image writer), then the closing
//               anchor after the last data sector
//
// So everything before S must end by n+222. When the ISO9660 path tables
// and directory records would not fit before the anchor, the image writer
// reserves the partition first and puts them after the UDF entries: the
// partition then covers them too and ends with the file data.
//
// Which nodes get entries: folders down to the maximum directory level of
// the data walk, and files that received data in this image (the caller's
// test); every other node is left out of the UDF tree, so no entry points
// outside the partition.
//
// Results: 1 success, 0 failure (logged).
#pragma once

#include <cstdint>
#include <functional>

#include "core/progress.h"
#include "image/file_set.h"
#include "image/file_tree.h"
#include "image/sector_out_stream.h"
#include "image/udf.h"

namespace wlfilesystem {

class UdfWriter {
 public:
  enum Area : uint8_t { kRecognition = 0, kDescriptors = 1, kEntries = 2 };

  UdfWriter(wlcore::Log* log, SectorOutStream* out, SectorManager* sectors, Udf* udf, bool takeFileTimes,
            uint32_t sectorOffset);

  // Folders deeper than maxDirLevel (the root is level 1) and files for
  // which hasData is false get no entry.
  void SetListing(int maxDirLevel, std::function<bool(const FileTreeNode&)> hasData);

  int AllocateHeader();
  int AllocatePartition(FileTree& tree);
  int WriteHeader();
  int WritePartition(FileTree& tree);
  int WriteTail();

  uint64_t GetAnchorSector() const { return uint64_t(offset_) + 256; }
  uint64_t GetPartitionStart() const { return uint64_t(offset_) + 257; }
  uint64_t GetPartitionSectors() const { return partitionSectors_; }
  uint32_t GetListedFiles() const { return files_; }
  uint32_t GetListedFolders() const { return folders_; }

 private:
  void ListChildren(FileTree& tree);
  UdfTime TimeOr(const tm* value) const;
  bool WriteNode(FileTreeNode& node, uint32_t* block, uint64_t* uniqueId);
  bool WriteFolderStream(FileTreeNode& folder, uint32_t streamBlock, uint64_t streamLength);
  uint64_t StreamLength(const FileTreeNode& folder) const;

  wlcore::Log* log_;          // not owned
  SectorOutStream* out_;      // not owned
  SectorManager* sectors_;    // not owned
  Udf* udf_;                  // not owned; the DiscImageWriter's
  bool takeFileTimes_;
  uint32_t offset_;
  int maxDirLevel_ = 8;
  std::function<bool(const FileTreeNode&)> hasData_;
  uint64_t partitionSectors_ = 0;  // P
  uint32_t files_ = 0, folders_ = 0;
  tm creation_{};
  UdfTime creationTime_{};
  std::vector<uint8_t> identifiers_;  // reused for every folder
};

}  // namespace wlfilesystem
