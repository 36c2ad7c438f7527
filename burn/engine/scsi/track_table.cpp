/*
 * Fills the derived fields of a track table in place, each step reading what earlier ones left.
 * The lead-out is copied from the last track before transfer sizes are set, so it gets one too but
 * not the last-track flag. Pregaps must be settled before the starts, which would add an unset -1
 * as it is.
 */
#include "scsi/track_table.h"

#include <algorithm>

uint8_t TrackModeOf(uint32_t sectorType) {
  static const uint8_t kModes[8] = {0, 4, 4, 0, 0, 1, 0, 0};
  return kModes[sectorType & 7];
}

void SetupDiscAndLeadOut(int n, TrackEntry* t) {
  t[0].sectorType = t[1].sectorType;
  t[0].dataBlockType = t[1].dataBlockType;
  t[0].dataOffset = t[1].dataOffset;
  if (t[1].flags & TrackEntry::kAudio) t[0].flags |= TrackEntry::kAudio;
  TrackEntry& out = t[n + 1];
  out.inputSectorSize = t[n].inputSectorSize;
  out.sectorSize = t[n].sectorSize;
  out.flags = t[n].flags;
  out.sectorType = t[n].sectorType;
  out.dataBlockType = t[n].dataBlockType;
  out.dataOffset = t[n].dataOffset;
  out.pregap = 0;
}

bool SetTransferSizes(int n, TrackEntry* t) {
  t[1].flags |= TrackEntry::kFirstTrack;
  t[n].flags |= TrackEntry::kLastTrack;
  for (int k = 0; k <= n + 1; ++k) {
    int32_t larger = std::max(t[k].sectorSize, t[k].inputSectorSize);
    // Whole sectors per transfer: 64512 / 2048 gives 31, 64512 / 2352 gives 27. Without a sector
    // size the count is 0, avoiding a division by zero.
    t[k].sectorsPerTransfer = larger > 0 ? std::min(255, kTransferBytes / larger) : 0;
  }
  return true;
}

void SetDefaultPregaps(int n, TrackEntry* t) {
  for (int k = 1; k <= n; ++k) {
    if (t[k].pregap != -1) continue;
    if (k > 1 && (t[k].sectorType & 7) != (t[k - 1].sectorType & 7)) {
      t[k].pregap = 255;
      // With the flag cleared, ComputeTrackStarts adds this pregap to the start.
      t[k].flags &= ~TrackEntry::kPregapOfPrevious;
    } else {
      t[k].pregap = 150;
    }
  }
  t[n + 1].pregap = 0;
  t[n + 1].lengthWithoutPregap = 0;
  // A second pass, because the first may change the next track's pregap and flag.
  for (int k = 1; k <= n; ++k) {
    t[k].lengthWithoutPregap = t[k].sizeInBlocks;
    const TrackEntry& next = t[k + 1];
    if (k < n && (next.flags & TrackEntry::kPregapOfPrevious) && next.pregap > 0)
      t[k].lengthWithoutPregap -= next.pregap;
  }
}

int32_t ComputeTrackStarts(int n, TrackEntry* t) {
  // A first pregap of 150 brings track 1 to block 0.
  int32_t start = -150;
  for (int k = 1; k <= n; ++k) {
    TrackEntry& e = t[k];
    if (!(e.flags & TrackEntry::kPregapOfPrevious)) start += e.pregap;
    e.startBlock = start;
    // Rounds up: 2049 bytes in 2048-byte sectors take 2 blocks.
    int64_t blocks = e.inputSectorSize > 0 ? (e.inputSize + e.inputSectorSize - 1) / e.inputSectorSize : 0;
    int32_t length = int32_t(blocks) + e.padBlocks;
    if (!(e.flags & TrackEntry::kNoMinimumLength)) length = std::max(length, kMinimumTrackBlocks);
    if ((e.flags & TrackEntry::kAtOnce) && !(e.flags & TrackEntry::kAudio)) length += 2;  // run-out
    start += length;
  }
  t[n + 1].startBlock = start;
  t[n + 1].sizeInBlocks = kLeadOutBlocks;
  return start;
}
