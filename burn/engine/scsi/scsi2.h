// A plainly named stand-in for the SCSI layer's device object of the
// engine's other share (its issue replaces it): the least the direct image
// write needs. It reaches the recorder through the ASPI part of the device
// layer by host adapter, target and logical unit, describes tracks in a
// table of TrackRecord, and writes a track from its image file with
// WRITE(10) in transfers of at most 0xFC00 bytes.
//
// Threads: the writer thread owns the object while it writes; another thread
// may only set `abortRequest` and read the two progress counters.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/file.h"
#include "device/core2_device.h"

struct TrackRecord {
  enum : uint32_t { kFirst = 0x100, kLast = 0x200, kPacket = 0x400 };
  int64_t inputSize = 0;   // bytes of the input track
  int64_t outputSize = 0;  // bytes for the output sector size
  int32_t start = 0;
  int32_t sectors = 0;
  int32_t padSectors = 0;
  int32_t pregap = 0;      // -1: the layer chooses
  int32_t index0Start = 0;
  int32_t inputSectorSize = 0, outputSectorSize = 0;
  int32_t sectorsPerTransfer = 0, packetSize = 0;
  uint8_t carried = 0;     // copied from record to record
  uint8_t trackCount = 0, trackIndex = 0, trackNumber = 0, trackType = 0, dataBlockType = 0;
  uint32_t sectorType = 0;
  uint32_t flags = 0;
  int32_t indexCount = 0;
  const int32_t* indexTable = nullptr;
  const char* isrc = nullptr;
  const void* text = nullptr;
};

// The track table: the disc start, up to 99 tracks, the lead-out.
constexpr int kTrackTableSize = 101;

class SCSI2 {
 public:
  static constexpr int32_t kMinimumTrackSectors = 300;
  static constexpr int32_t kLeadOutSectors = 6750;
  static constexpr uint32_t kMaxTransferBytes = 0xFC00;

  uint8_t hostAdapter = 0, target = 0, lun = 0;
  uint32_t writeSpeed = 0;  // a speed factor
  uint8_t testWrite = 0;
  std::atomic<bool> abortRequest{false};
  std::atomic<int64_t> trackBytes{0}, bytesWritten{0};
  bool mediumIsDvd = false;

  bool OpenImageFile(const std::wstring& path);
  void CloseImageFile();
  // The image file's size, -1 when none is open.
  int64_t ImageFileSize();

  bool LoadAspi(int* adapters, int* status);
  void UnloadAspi();
  // With `code`: 1 for a unit attention after a reset, else 99.
  bool TestUnitReady(int* code = nullptr);
  // The buffer fill in percent, -1 when the command fails.
  int ReadBufferCapacity(uint32_t* total, uint32_t* free);
  void IdentifyDrive();
  bool SetTrackFlags(int count, TrackRecord* tracks);
  bool SetTransferSizes(int count, TrackRecord* tracks);
  bool SetPregaps(int count, TrackRecord* tracks);
  // The lead-out start.
  int32_t SetTrackStarts(int count, TrackRecord* tracks);
  bool MakeCueSheet(int count, TrackRecord* tracks);
  bool ReadCapacity();
  bool SetSpeedAndTestWrite(uint32_t* speed, uint8_t testWriteFlag);
  bool CheckDiscCapacity(int32_t totalSectors);
  void SetWriteMode() { blockMode_ = 8; }
  bool ReadTocTrackNumbers(uint8_t* first, uint8_t* last);
  bool SetTrackWriteParameters(const TrackRecord& track);
  bool WriteTrackData(const TrackRecord& track);
  bool CloseTrack(int count, const TrackRecord& track);
  bool CloseSession();
  bool SynchronizeCache(bool immediate);
  void Finish(bool eject);

  // The cue sheet MakeCueSheet built last (session at once).
  const std::vector<uint8_t>& CueSheet() const { return cueSheet_; }
  uint32_t LastBlock() const { return lastBlock_; }

 private:
  bool Command(std::initializer_list<uint8_t> cdb, void* data = nullptr, uint32_t length = 0,
               int32_t direction = kDataIn);
  bool Open();

  CAspiDevice aspi_;
  std::unique_ptr<wlcore::File> image_;
  uint8_t blockMode_ = 0;
  uint32_t lastBlock_ = 0, blockLength_ = 0;
  std::vector<uint8_t> cueSheet_;
};
