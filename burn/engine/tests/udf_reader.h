// A small reader of the UDF side of the images the writer makes, written
// apart from the writer's code: it checks every tag (checksum, CRC, location)
// and walks the anchor, the descriptor sequence, the file set and the
// directories, as the tests need them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace burntest {

struct UdfExtent {
  uint32_t length = 0;  // the whole 32-bit field, type bits included
  uint32_t block = 0;
};

struct UdfNode {
  std::wstring path;  // "/a/b.txt"
  bool folder = false;
  uint32_t entryBlock = 0;
  uint64_t length = 0;
  uint16_t linkCount = 0;
  uint64_t uniqueId = 0;
  std::vector<UdfExtent> extents;
};

struct UdfImage {
  std::string problems;  // empty when the reader found nothing wrong
  uint32_t integritySector = 0, mainSequence = 0, reserveSequence = 0;
  uint32_t partitionStart = 0, partitionLength = 0;
  uint32_t closingAnchor = 0;  // 0 when there is none at the last sector
  uint32_t files = 0, folders = 0;  // from the integrity descriptor
  std::vector<uint8_t> volumeId;    // the primary descriptor's d-string
  std::vector<UdfNode> nodes;       // root first, then depth first
};

UdfImage ReadUdf(const std::vector<uint8_t>& bytes, uint32_t sectorOffset = 0);
// The bytes of a file as its extents give them.
std::vector<uint8_t> UdfFileBytes(const std::vector<uint8_t>& bytes, const UdfImage& image, const UdfNode& node);
const UdfNode* FindUdfNode(const UdfImage& image, const std::wstring& path);

}  // namespace burntest
