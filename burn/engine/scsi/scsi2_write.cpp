// Writing an image file as one track at once: the write parameters page,
// speed and simulation, the disc-space check, the data loop with its pad
// blocks, closing the track and fixating the session.
#include <algorithm>
#include <cstring>

#include "scsi/scsi2.h"
#include "seams/seams.h"

namespace {
constexpr int kPageBuffer = 256;
constexpr int kSpeedFactor = 177;  // kB/s of 1x
// Transfers between two looks at the drive's buffer.
constexpr int kBufferCheckInterval = 8;
// Polls (a second apart) a drive may stay busy after a close.
constexpr int kMaxBusyPolls = 900;

uint32_t Big32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
}  // namespace

// Reads the write parameters page, changes single fields and sends it back, so that the bits not
// touched here keep the drive's values. dvdMedium must be settled before the call, since it
// selects the write type.
bool SCSI2::SetDefaultWriteParameters(bool clearTestWrite) {
  uint8_t b[kPageBuffer] = {};
  int length = 0;
  if (!GetModePage(0x05, b, nullptr, nullptr, nullptr, &length) || length == 0) return false;
  // The page follows the 4-byte header and b[3] bytes of block descriptors.
  uint8_t* p = b + 4 + b[3];
  if (clearTestWrite) p[2] &= uint8_t(~0x10);
  p[2] = uint8_t((p[2] & 0xF0) | (dvdMedium ? 2 : 1));
  p[3] = uint8_t((p[3] & 0xF0) | 4);
  p[4] = uint8_t((p[4] & 0xF0) | 8);
  p[8] = 0;
  bool ok = SetModePage(b, length, false, -1);
  if (dvdMedium || ok) return ok;
  // A CD recorder that refused the first form gets a second with write type 2 and more fields
  // cleared. The test-write bit survives: a p[2] of 51h becomes 52h.
  p[3] &= 0x0F;
  p[7] &= uint8_t(~0x3F);
  p[2] = uint8_t((p[2] & ~0x2D) | 0x02);
  return SetModePage(b, length, false, -1);
}

// The defaults go first and the page is then read again, so the test-write bit is set on what the
// drive now holds. A null speed leaves the speed alone. The member `simulate`, which Fixate looks
// at, is not set here.
bool SCSI2::SetWriteSpeedAndSimulation(int32_t* speed, bool simulateWrite) {
  // A DVD's 1x counts as eight CD steps, so 2x is kept as 16 and sent as 16 * 177 = 2832.
  if (speed) writeSpeed = *speed * (dvdMedium ? 8 : 1);
  SetDefaultWriteParameters(false);
  uint8_t b[kPageBuffer] = {};
  int length = 0;
  if (!GetModePage(0x05, b, nullptr, nullptr, nullptr, &length) || length == 0) return false;
  uint8_t* p = b + 4 + b[3];
  p[2] = uint8_t(simulateWrite ? p[2] | 0x10 : p[2] & ~0x10);
  if (!SetModePage(b, length, false, -1)) return false;
  if (!speed) return true;
  // The product is formed in 64 bits and capped at the highest speed SetSpeed accepts.
  int kilobytes = int(std::min<int64_t>(int64_t(writeSpeed) * kSpeedFactor, 0xFFFF));
  return SetSpeed(-1, kilobytes, 0);
}

// Takes the larger of the two answers. READ CAPACITY gives the number of the last block, counted
// from 0, hence the added 1.
int32_t SCSI2::MediumCapacity() {
  int32_t capacity = -1;
  uint8_t info[34] = {};
  // Status 2 is a complete disc, whose lead-out fields are not used.
  if (ReadDiscInformation(info) && (info[2] & 3) != 2) {
    // Bytes 20 to 23 are a block number on a DVD but a time on a CD: 79:59:74 gives (79 * 60 + 59)
    // * 75 + 74 - 150 = 359849, the 150 frames being the two seconds before block 0.
    if (dvdMedium) {
      uint32_t end = Big32(info + 20);
      if (end != 0 && end != 0xFFFFFFFF) capacity = int32_t(std::min<uint32_t>(end, 0x7FFFFFFF));
    } else if (info[21] < 100 && info[22] < 60 && info[23] < 75 && (info[21] | info[22] | info[23])) {
      // minutes, seconds and frames on a CD
      capacity = (info[21] * 60 + info[22]) * 75 + info[23] - 150;
    }
  }
  // A formatted medium (DVD+RW, DVD-RAM) tells its size through READ CAPACITY.
  if (ReadCapacity() && lastBlock > 0 && lastBlock < 0x7FFFFFFF) capacity = std::max(capacity, int32_t(lastBlock + 1));
  return capacity;
}

bool SCSI2::CheckDiscSpace(int32_t endBlock) {
  int32_t capacity = MediumCapacity();
  // An unknown capacity is taken as that of a 74-minute CD, 332849 blocks here, whatever the
  // medium.
  if (capacity < 0) capacity = kCdEndBlock - 1;
  return endBlock <= capacity;
}

// Fits the write parameters to one CD track; a DVD keeps those already set. It has to follow
// SetWriteSpeedAndSimulation, which writes the default track mode and block type again.
bool SCSI2::PrepareTrack(const TrackEntry& track) {
  if (dvdMedium) return true;
  uint8_t b[kPageBuffer] = {};
  int length = 0;
  if (!GetModePage(0x05, b, nullptr, nullptr, nullptr, &length) || length == 0) return false;
  // The page's fields up to the ISRC must lie inside the buffer.
  if (4 + b[3] + 46 > kPageBuffer) return false;
  uint8_t* p = b + 4 + b[3];
  p[4] = uint8_t((p[4] & 0xF0) | (track.dataBlockType & 0x0F));
  p[3] = uint8_t((p[3] & 0xF0) | TrackModeOf(track.sectorType));
  // The low four bits become 1, track at once, and the upper ones stay, so 52h turns into 51h with
  // test write still on.
  p[2] = uint8_t((p[2] & ~0x0E) | 0x01);
  p[3] &= uint8_t(~0x20);
  memset(p + 10, 0, 4);
  if (track.isrc) {
    // 80h marks the ISRC as valid; a code shorter than 12 characters is filled up with zeros.
    p[32] = 0x80;
    memset(p + 33, 0, 12);
    for (int i = 0; i < 12 && track.isrc[i]; ++i) p[33 + i] = uint8_t(track.isrc[i]);
  } else {
    memset(p + 32, 0, 14);
  }
  return SetModePage(b, length, false, track.sectorSize);
}

// Reads on from the file's current position; the block address plays no part. The buffer must hold
// a full transfer, because whatever the file does not fill is zeroed, which gives the last sector
// its padding.
int SCSI2::ReadTrackData(const TrackEntry& track, int, uint8_t* buffer, int bytes) {
  if (bytes < track.sectorsPerTransfer * track.sectorSize)
    memset(buffer, 0, size_t(track.sectorsPerTransfer) * size_t(track.sectorSize));
  int32_t got = imageFile.Read(buffer, uint32_t(bytes));
  if (got < 0) return got;
  if (got < bytes) memset(buffer + got, 0, size_t(bytes - got));
  return got;
}

// Writes the image from startBlock on, then the pad blocks. An outputSize of 0 means up to the end
// of the file. `track.padBlocks` may be raised on the way, so the caller's entry changes.
bool SCSI2::WriteTrackData(TrackEntry& track) {
  if (track.sectorSize <= 0 || track.sectorsPerTransfer <= 0 ||
      int64_t(track.sectorsPerTransfer) * track.sectorSize > kTransferBytes)
    return false;
  totalBytes = track.outputSize;
  bytesWritten = 0;
  bufferFill = -1;
  int chunk = track.sectorsPerTransfer * track.sectorSize;
  int blocks = track.sectorsPerTransfer;
  int next = track.startBlock;
  int64_t read = 0;
  int64_t writtenBlocks = 0;
  for (int transfers = 0;; ++transfers) {
    if (abortFlag) return false;
    int asked = chunk;
    if (track.outputSize > 0 && track.outputSize - read < chunk) asked = int(track.outputSize - read);
    int got = ReadTrackData(track, next, transfer_, asked);
    if (got < 0) return false;
    if (got == 0) break;
    read += got;
    if (track.outputSize > 0 && read > track.outputSize) {
      got -= int(read - track.outputSize);
      read = track.outputSize;
    }
    int bytes = chunk;
    if (got < chunk) {
      // A short transfer is rounded up to whole sectors: 5000 bytes at 2048 become 3 blocks and
      // 6144 bytes, the tail being zeros from ReadTrackData.
      blocks = (got + track.sectorSize - 1) / track.sectorSize;
      bytes = chunk = blocks * track.sectorSize;
    }
    int written = WriteWithRetry(transfer_, next, bytes, blocks);
    if (written < 0) return false;
    // Counts the rounded size, so it can end slightly above totalBytes; pad blocks are not added.
    bytesWritten += written;
    next += written / track.sectorSize;
    writtenBlocks += written / track.sectorSize;
    if ((transfers + 1) % kBufferCheckInterval == 0) bufferFill = ReadBufferCapacity(nullptr, nullptr);
    if (track.outputSize > 0 && read >= track.outputSize) break;
  }
  // Raises the padding only as far as the minimum needs: a track 100 blocks short with 20 pad
  // blocks asked for gets 100, not 120, and a larger request is kept.
  if (!(track.flags & TrackEntry::kNoMinimumLength) && writtenBlocks < kMinimumTrackBlocks &&
      writtenBlocks + track.padBlocks < kMinimumTrackBlocks)
    track.padBlocks = int32_t(kMinimumTrackBlocks - writtenBlocks);
  if (track.padBlocks > 0) {
    int padded = 0;
    PadTrack(track, next, track.padBlocks * track.sectorSize, &padded);
  }
  return true;
}

bool SCSI2::PadTrack(const TrackEntry& track, int lba, int bytes, int* written) {
  int chunk = track.sectorsPerTransfer * track.sectorSize;
  if (chunk <= 0 || chunk > kTransferBytes) return false;
  // Uses the data loop's buffer, so it may run only once the data in it has been written.
  memset(transfer_, 0, size_t(chunk));
  int total = 0;
  while (bytes > 0) {
    if (abortFlag) return false;
    int now = chunk;
    // The last write is rounded up to whole sectors, which can take `bytes` below zero; the loop
    // therefore tests for more than 0.
    if (bytes < chunk) now = (bytes + track.sectorSize - 1) / track.sectorSize * track.sectorSize;
    int done = WriteWithRetry(transfer_, lba, now, now / track.sectorSize);
    if (done < 0) {
      *written = total;
      return false;
    }
    total += done;
    bytes -= done;
    lba += done / track.sectorSize;
  }
  *written = total;
  return total > 0;
}

bool SCSI2::CloseTrack(int, const TrackEntry& track) {
  if (dvdMedium || !(track.flags & TrackEntry::kAtOnce)) return true;
  // Without the immediate bit the command ends only when the drive's buffer is on the disc, or
  // fails at the wait limit of Execute.
  if (!SynchronizeCache(false)) return false;
  TestUnitReady();
  return true;
}

// True means that the drive is no longer busy, not that the operation before it succeeded: any
// sense key but NOT READY also ends the wait. With one second between polls the limit is about 15
// minutes.
bool SCSI2::WaitUntilReady() {
  const uint8_t cdb[6] = {};
  for (int poll = 0; poll < kMaxBusyPolls; ++poll) {
    uint8_t sense[kSenseBytes] = {};
    // Sense goes to a local buffer, so polling leaves senseData as the last command that kept
    // sense filled it.
    if (Execute(cdb, 6, nullptr, 0, 2, false, sense)) return true;
    // A drive that no longer answers ends the wait; a busy one says NOT READY.
    if (!lastCheckCondition_) return false;
    if ((sense[2] & 0x0F) != 2) return true;
    qm::seams::SleepMs(1000);
  }
  return false;
}

bool SCSI2::Fixate(int, const TrackEntry& lastTrack) {
  if (simulate) return true;  // nothing was burnt
  uint16_t profile = CurrentProfile();
  bool closeTrack = false, closeSession = false;
  switch (profile) {
    case 0x09:  // CD-R
    case 0x0A:  // CD-RW
      closeSession = true;
      break;
    case 0x11:  // DVD-R
    case 0x14:  // DVD-RW, sequential
    case 0x15:  // DVD-R dual layer
    case 0x16:
    case 0x1B:  // DVD+R
    case 0x2B:  // DVD+R dual layer
      closeTrack = closeSession = true;
      break;
    case 0:  // the drive does not say: by the medium
      closeSession = !dvdMedium;
      break;
    default:  // rewritable DVDs (DVD+RW, DVD-RAM, restricted overwrite) need no closing
      break;
  }
  if (!closeTrack && !closeSession) return true;
  // Data still in the drive's buffer must reach the disc before anything is closed.
  if (!SynchronizeCache(false)) return false;
  // The immediate bit makes the drive answer before the closing is done, which can outlast the 10
  // s command wait. WaitUntilReady must therefore finish before the session is closed.
  if (closeTrack && (!CloseTrackSession(1, lastTrack.trackNumber, true) || !WaitUntilReady())) return false;
  return !closeSession || (CloseTrackSession(2, 0, true) && WaitUntilReady());
}

// The first matching row wins and -1 matches any value, so the general row of a key must stay
// below its specific ones: 2/04/08 gives "long write in progress", 2/04/01 falls through to "drive
// not ready". The texts are literals and are not to be freed.
const wchar_t* SenseText(uint8_t key, uint8_t code, uint8_t qualifier) {
  struct Entry {
    int key, code, qualifier;
    const wchar_t* text;
  };
  static const Entry kTexts[] = {
      {2, 0x04, 0x04, L"format in progress"},
      {2, 0x04, 0x07, L"operation in progress"},
      {2, 0x04, 0x08, L"long write in progress"},
      {2, 0x3A, -1, L"no disc in the drive"},
      {3, 0x0C, -1, L"write error"},
      {3, 0x11, -1, L"unrecovered read error"},
      {3, 0x73, -1, L"power calibration area error"},
      {4, -1, -1, L"hardware error"},
      {5, 0x20, -1, L"invalid command"},
      {5, 0x21, -1, L"block address out of range"},
      {5, 0x24, -1, L"invalid field in the command"},
      {5, 0x26, -1, L"invalid field in the parameters"},
      {5, 0x30, -1, L"incompatible medium"},
      {5, 0x64, 0x00, L"illegal mode for this track"},
      {5, 0x64, 0x01, L"invalid packet size"},
      {6, 0x28, -1, L"the medium may have changed"},
      {6, 0x29, -1, L"power on or reset"},
      {2, -1, -1, L"drive not ready"},
      {3, -1, -1, L"medium error"},
      {5, -1, -1, L"illegal request"},
      {6, -1, -1, L"unit attention"},
      {0xB, -1, -1, L"command aborted"},
  };
  for (const Entry& e : kTexts)
    if (e.key == key && (e.code < 0 || e.code == code) && (e.qualifier < 0 || e.qualifier == qualifier)) return e.text;
  return L"unknown error";
}
