// The track table of a write through the SCSI2 device object: entry 0
// describes the disc (lead-in), entries 1 to n the tracks (n at most 99),
// entry n + 1 the lead-out. The burn's writer thread owns it.
#pragma once

#include <cstdint>

struct TrackEntry {
  enum : uint32_t {
    kNoAudioHeader = 0x80,
    kFirstTrack = 0x100,
    kLastTrack = 0x200,
    kAudio = 0x1,
    kAtOnce = 0x1000,
    kPregapOfPrevious = 0x2000,
    kNoMinimumLength = 0x10000,
  };
  void* reserved1 = nullptr;
  void* reserved2 = nullptr;
  int64_t inputSize = 0;   // bytes of the source
  int64_t outputSize = 0;  // bytes to write; 0 or less: until the file ends
  int32_t startBlock = 0;
  int32_t sizeInBlocks = 0;
  int32_t padBlocks = 0;
  int32_t pregap = -1;  // -1: not set
  int32_t lengthWithoutPregap = 0;
  int32_t inputSectorSize = 0;
  int32_t sectorSize = 0;
  int32_t sectorsPerTransfer = 0;
  int32_t packetSize = 0;
  uint8_t dataOffset = 0;  // of user data in a raw sector; copied only
  uint8_t trackCount = 0;
  uint8_t index = 0;
  uint8_t trackNumber = 0;
  uint8_t trackType = 0;      // 1 data
  uint8_t dataBlockType = 0;  // of the write parameters page (8: Mode 1, 2048 bytes)
  uint32_t sectorType = 0;    // bits 0-2 select the track mode
  uint32_t flags = 0;
  uint32_t indexCount = 0;
  const int32_t* indexTable = nullptr;
  const char* isrc = nullptr;  // 12 characters when set
};

constexpr int kTrackTableSize = 101;
constexpr int32_t kTransferBytes = 64512;
constexpr int32_t kMinimumTrackBlocks = 300;
constexpr int32_t kLeadOutBlocks = 6750;

// The write parameters page's track mode for a sector type.
uint8_t TrackModeOf(uint32_t sectorType);

void SetupDiscAndLeadOut(int count, TrackEntry* table);
bool SetTransferSizes(int count, TrackEntry* table);
void SetDefaultPregaps(int count, TrackEntry* table);
// The first block after the last track (the lead-out's start).
int32_t ComputeTrackStarts(int count, TrackEntry* table);
inline int CheckTrackTable(const TrackEntry*) { return 0; }
