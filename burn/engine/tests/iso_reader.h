// A small reader of the images the writer makes, independent of the writer's
// own code: volume descriptors, path tables and directory records, as the
// tests need them to check structure and order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace burntest {

struct DirRecord {
  std::string id;  // raw identifier bytes (UCS-2 big-endian in Joliet)
  uint32_t extent = 0, length = 0;
  uint8_t flags = 0;
  uint8_t date[7] = {};
};

struct PathRecord {
  std::string id;
  uint32_t extent = 0;
  uint16_t parent = 0;
};

struct Hierarchy {
  bool present = false;
  uint32_t rootExtent = 0, rootLength = 0;
  uint32_t pathTableSize = 0, pathL = 0, pathM = 0;
  std::vector<PathRecord> pathTable;     // from the type L table
  std::vector<PathRecord> pathTableM;    // from the type M table
  // Every folder's records (without "." and "..") by the folder's extent.
  std::vector<std::pair<uint32_t, std::vector<DirRecord>>> folders;
  std::string problems;  // what the reader found wrong, empty when none
};

struct Image {
  uint32_t volumeSpace = 0;
  std::string volumeId;
  std::vector<uint8_t> descriptorTypes;
  Hierarchy iso, joliet;
  Hierarchy enhanced;  // the enhanced descriptor's (type 2, version 2)
};

Image ReadImage(const std::vector<uint8_t>& bytes);
// A Joliet identifier as a wide string.
std::wstring FromUcs2(const std::string& id);

}  // namespace burntest
