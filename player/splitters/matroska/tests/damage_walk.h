// The reader core walked as the splitter walks a file, and one damaged copy
// of a file; shared by the damage test and the native sanitizer run.
#pragma once

#include <random>
#include <vector>

#include "matroska_file.h"

namespace matroskadamage {

using namespace MatroskaReader;

// Returns the number of blocks read (to show the walk did something).
inline int WalkEverything(std::vector<uint8_t> bytes) {
  CMemoryMatroskaFile file(std::move(bytes));
  if (FAILED(file.Init())) return 0;
  int blocks = 0;
  CElementNode root(&file);
  std::unique_ptr<CElementNode> segment = root.GetFirstChild(kIdSegment, true);
  if (!segment) return 0;
  std::unique_ptr<CElementNode> cluster = segment->GetFirstChild(kIdCluster, true);
  for (int clusters = 0; cluster; ++clusters) {
    Cluster c;
    c.ParseTimecodeOnly(cluster.get());
    if (std::unique_ptr<CElementNode> block = cluster->GetFirstBlock()) {
      do {
        BlockGroup group;
        if (block->ID == kIdBlockGroup) group.Parse(block.get(), true);
        else group.Block.Parse(block.get(), true);
        ++blocks;
        for (auto& tracks : file.segment.Tracks)
          for (auto& t : *tracks)
            if (t->TrackNumber == group.Block.TrackNumber)
              for (auto& frame : group.Block.BlockData) t->DecodeContent(*frame, kScopeFrames);
      } while (block->NextBlock());
    }
    if (!cluster->Next(true)) break;
  }
  for (auto& tracks : file.segment.Tracks)
    for (auto& t : *tracks) t->DecodeContent(t->CodecPrivate, kScopeCodecPrivate);
  for (int edition = 0; file.segment.LookupChapterAtom(0, edition); ++edition) file.segment.LookupChapterAtom(101, edition);
  return blocks;
}

// Damage of kind round % 5: byte flips, a size byte 0, an all-ones
// ("unknown") size, an eight-byte size as large as sizes get, a block ID
// damaged inside a Cluster.
inline std::vector<uint8_t> Damaged(const std::vector<uint8_t>& original, int round, std::mt19937& random) {
  std::vector<uint8_t> bytes = original;
  const size_t at = random() % bytes.size();
  switch (round % 5) {
    case 0:  // flips
      for (int i = 0; i < 8; ++i) bytes[random() % bytes.size()] ^= uint8_t(1 + random() % 255);
      break;
    case 1:  // a size byte 0 (EBML sizes start with a marker bit; try where one is)
      for (size_t i = at; i < bytes.size(); ++i)
        if (bytes[i] >= 0x81 && bytes[i] <= 0xFE) {
          bytes[i] = 0;
          break;
        }
      break;
    case 2:  // an all-ones ("unknown") one-byte size
      for (size_t i = at; i < bytes.size(); ++i)
        if (bytes[i] >= 0x81 && bytes[i] <= 0xFE) {
          bytes[i] = 0xFF;
          break;
        }
      break;
    case 3:  // an eight-byte size of all ones after the marker: as large as a size gets
      if (at + 8 < bytes.size()) {
        bytes[at] = 0x01;
        for (int i = 1; i < 8; ++i) bytes[at + size_t(i)] = 0xFE;
      }
      break;
    case 4:  // a block element's ID damaged (the walk resynchronises)
      for (size_t i = at; i < bytes.size(); ++i)
        if (bytes[i] == 0xA3 || bytes[i] == 0xA0) {
          bytes[i] = uint8_t(random() % 16);
          break;
        }
      break;
  }
  return bytes;
}

}  // namespace matroskadamage
