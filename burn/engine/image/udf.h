// The UDF 1.02 descriptor set of an image (ECMA-167 descriptors, domain
// "*OSTA UDF Compliant"): the volume label, the descriptor templates, and one
// writer per descriptor that fills in its tag (CRC-16 of the body, then the
// checksum) and closes its sector with zeros.
//
// Every number is little-endian. Tag (16 bytes): identifier, version 2,
// checksum of bytes 0-3 and 5-15, serial 1, CRC, CRC length, location.
// Names are OSTA compressed Unicode: compression 16 (UTF-16, high byte
// first), or 8 in a DVD-Video image (the low byte of each code unit).
//
// The DVD-Video variant writes file entries with short allocation
// descriptors and two extended attributes (free EA space, DVD CGMS).
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "core/stream.h"
#include "image/file_set.h"
#include "image/iso9660.h"
#include "image/sector_out_stream.h"

namespace wlfilesystem {

// Largest extent of a normal image: the extent length keeps its two type
// bits clear (lengths below 2^30), and every extent ends on a block.
constexpr uint64_t kMaxUdfExtent = 0x3FFFF800ull;
// Files of a DVD-Video image are one short extent, so below 2^30 bytes.
constexpr uint64_t kMaxDvdVideoFile = 0x3FFFFFFFull;

// A 12-byte UDF timestamp, local time with the zone of the system.
struct UdfTime {
  uint8_t bytes[12];
};
UdfTime MakeUdfTime(const tm& local);

// What a file entry describes.
struct UdfEntry {
  bool folder = false;
  uint16_t linkCount = 1;
  uint64_t uniqueId = 0;
  uint64_t length = 0;      // information length in bytes
  uint32_t dataBlock = 0;   // partition block of the data or identifier stream
  UdfTime access{}, modification{}, attribute{};
};

class Udf {
 public:
  explicit Udf(bool dvdVideo);

  void SetVolumeLabel(const std::wstring& label);
  bool IsDvdVideo() const { return dvdVideo_; }

  // Bytes of a name in the image's compression: compression byte, then the
  // characters (at most maxChars of them).
  std::string EncodeName(const std::wstring& name, size_t maxChars) const;
  // Size of a child's file identifier descriptor, padded to 4 bytes.
  uint32_t IdentifierSize(const std::wstring& name) const;
  // Number of allocation descriptors a file of this length needs.
  static uint64_t ExtentCount(uint64_t length);

  bool WriteRecognition(SectorOutStream& out, const char* identifier);
  bool WriteIntegrity(SectorOutStream& out, uint32_t sector, const UdfTime& time, uint64_t uniqueId,
                      uint32_t partitionLength, uint32_t files, uint32_t folders);
  bool WritePrimary(SectorOutStream& out, uint32_t sector, uint32_t sequence, const UdfTime& time);
  bool WriteImplementationUse(SectorOutStream& out, uint32_t sector, uint32_t sequence);
  bool WritePartition(SectorOutStream& out, uint32_t sector, uint32_t sequence, uint32_t start, uint32_t length);
  bool WriteLogicalVolume(SectorOutStream& out, uint32_t sector, uint32_t sequence, uint32_t integritySector);
  bool WriteUnallocated(SectorOutStream& out, uint32_t sector, uint32_t sequence);
  bool WriteTerminator(SectorOutStream& out, uint32_t sector);
  bool WriteAnchor(SectorOutStream& out, uint32_t sector, uint32_t mainSector, uint32_t reserveSector);
  bool WriteFileSet(SectorOutStream& out, const UdfTime& time, uint32_t rootBlock);
  // A file entry at a partition block; false also for a file the variant
  // cannot describe.
  bool WriteFileEntry(SectorOutStream& out, uint32_t block, const UdfEntry& entry);
  // One file identifier descriptor into `buffer` (appended); the parent entry
  // when name is null.
  void AppendIdentifier(std::vector<uint8_t>* buffer, uint32_t tagBlock, const std::wstring* name, bool folder,
                        uint32_t entryBlock);

 private:
  // Fills the tag of a descriptor of `length` bytes and writes it, then zeros
  // to the end of its sector.
  bool Finish(SectorOutStream& out, uint8_t* d, uint16_t tagId, uint32_t length, uint32_t location);
  void FillTag(uint8_t* d, uint16_t tagId, uint32_t length, uint32_t location);

  bool dvdVideo_;
  wlcore::CrcStream crc_{wlcore::CrcStream::kCrc16Xmodem};
  uint8_t primary_[512];
  uint8_t partition_[512];
  uint8_t logical_[446];
};

}  // namespace wlfilesystem
