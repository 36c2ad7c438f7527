// Mode pages through the 6- or 10-byte mode commands, and the unit
// procedures built on the command set: loading and ejecting, the track
// range, speeds, and writing with a retry while the drive is busy.
#include <algorithm>
#include <cstring>

#include "scsi/scsi2.h"
#include "seams/seams.h"

namespace {
constexpr int kPageBuffer = 256;
// ModeSense and ModeSelect accept lengths up to 255, and the 10-byte layout needs 4 bytes more, so
// 259 is the most this buffer has to hold.
constexpr int kScratch = 260;
constexpr int kSpeedStep = 177;

int Big16(const uint8_t* p) { return p[0] << 8 | p[1]; }
}  // namespace

// Returns the setting that was in force before, not success; a caller that must know the outcome
// reads useMode10. Going to 10-byte commands takes a probe that the drive answers, going back to
// 6-byte ones does not.
bool SCSI2::SelectModeCommandSize(bool use10) {
  bool previous = useMode10 != 0;
  if (use10 == previous) return previous;
  TestUnitReady();
  if (use10) {
    uint8_t scratch[8] = {};
    // Page 3Fh stands for all pages, but 8 bytes fetch just the header, which is enough to see
    // whether the command is known.
    if (!ModeSense10(scratch, 8, 0x3F, 0)) return previous;
  }
  useMode10 = use10 ? 1 : 0;
  return previous;
}

bool SCSI2::ModeSense(uint8_t* buffer, int length, int page, int control) {
  if (!useMode10) return ModeSense6(buffer, length, page, control);
  if (length < 1 || length > 255) return false;
  uint8_t scratch[kScratch] = {};
  // The 10-byte header is 8 bytes long instead of 4. Below 4 bytes one extra is enough, because
  // only the length field is wider: for length 1 both of its bytes are fetched.
  if (!ModeSense10(scratch, length < 4 ? length + 1 : length + 4, page, control)) return false;
  if (length > 4) memcpy(buffer + 4, scratch + 8, size_t(length - 4));
  int total = Big16(scratch);
  // The length field does not count itself: 2 bytes here, 1 in the short layout, whose header is
  // also 4 bytes smaller. A total of 26 means 28 bytes, 24 in the short layout, so byte 0 becomes
  // 23.
  buffer[0] = uint8_t(total <= 2 ? total : total <= 5 ? 2 : total - 3);
  if (length > 1) buffer[1] = scratch[2];
  if (length > 2) buffer[2] = scratch[3];
  if (length > 3) buffer[3] = scratch[7];
  return true;
}

bool SCSI2::ModeSelect(uint8_t* buffer, int length, bool save, bool pageFormat) {
  if (!useMode10) return ModeSelect6(buffer, length, save, pageFormat);
  if (length < 1 || length > 255) return false;
  uint8_t scratch[kScratch] = {};
  if (length > 1) scratch[2] = buffer[1];
  if (length > 2) scratch[3] = buffer[2];
  if (length > 3) scratch[7] = buffer[3];
  int sent = length + 1;
  if (length > 3) {
    memcpy(scratch + 8, buffer + 4, size_t(length - 4));
    sent = length + 4;
  }
  return ModeSelect10(scratch, sent, save, pageFormat);
}

// Asks first for a few bytes to learn the size from byte 0, then for the whole answer. With 8
// descriptor bytes and a page length of 50, the result is at least 4 + 8 + 2 + 50 = 64, header
// included.
bool SCSI2::GetModePageLength(int page, int* length) {
  uint8_t b[kPageBuffer];
  int asked = 1;
  bool askedAgain = false, reread = false;
  for (;;) {
    memset(b, 0, sizeof b);
    *length = 0;
    TestUnitReady();
    if (!ModeSense(b, asked, page, 0)) {
      // Some answer may come for a full 4-byte header where a single byte was refused; this is
      // tried once.
      if (asked < 4 && !askedAgain) {
        asked = 4;
        askedAgain = true;
        continue;
      }
      return false;
    }
    TestUnitReady();
    if (!ModeSense(b, b[0] + 1, page, 0)) return false;
    int descriptors = b[3];
    // A header whose page would start past the buffer is garbage.
    if (4 + descriptors + 2 > kPageBuffer) return false;
    const uint8_t* p = b + 4 + descriptors;
    // A page length of 0 is doubted once: the next round asks for the header, the descriptors and
    // the first two bytes of the page, 14 bytes with 8 of descriptors.
    if (p[1] == 0 && !reread) {
      reread = true;
      asked = descriptors + 6;
      continue;
    }
    if ((p[0] & 0x3F) != page) return false;
    *length = std::max(b[0] + 1, 4 + descriptors + 2 + p[1]);
    // Answers longer than the page buffers cannot be read.
    if (*length > 255) {
      *length = 0;
      return false;
    }
    return p[1] != 0;
  }
}

bool SCSI2::GetModePage(int page, uint8_t* current, uint8_t* changeable, uint8_t* defaults, uint8_t* saved,
                        int* length) {
  if (!GetModePageLength(page, length)) return false;
  bool ok = true;
  uint8_t* buffers[4] = {current, changeable, defaults, saved};
  // The loop index is also the page control value, so the order of `buffers` must stay. Each
  // buffer given needs room for 255 bytes; a failed read does not stop the others.
  for (int control = 0; control < 4; ++control) {
    if (!buffers[control]) continue;
    TestUnitReady();
    if (!ModeSense(buffers[control], *length, page, control)) ok = false;
  }
  return ok;
}

// Changes the caller's buffer: fields that are reserved when sending are cleared, and a block
// length of 2048 goes into the first descriptor as 00 08 00. A negative blockLength keeps the one
// that was read.
bool SCSI2::SetModePage(uint8_t* b, int length, bool save, int blockLength) {
  b[0] = 0;
  b[2] = 0;
  if (b[3] != 0 && length >= 12) {
    b[5] = b[6] = b[7] = 0;
    if (blockLength >= 0) {
      b[9] = uint8_t(blockLength >> 16);
      b[10] = uint8_t(blockLength >> 8);
      b[11] = uint8_t(blockLength);
    }
  }
  bool pageFormat = (inquiryData[3] & 0x0F) >= 2;
  TestUnitReady();
  // A refused save falls back to a plain select, so true does not tell whether the drive stored
  // the page.
  if (save && ModeSelect(b, length, true, pageFormat)) return true;
  TestUnitReady();
  return ModeSelect(b, length, false, pageFormat);
}

// Only the last TEST UNIT READY decides the result. The earlier ones also take up unit attention
// conditions, which a drive reports once after a medium change. The medium is left locked until
// UnlockAndEject.
bool SCSI2::LoadMedium() {
  TestUnitReady();
  StartStopUnit(true, true, false);
  StartStopUnit(true, false, false);
  TestUnitReady();
  PreventRemoval(true);
  StartStopUnit(true, false, false);
  TestUnitReady();
  TestUnitReady();
  StartStopUnit(true, false, false);
  return TestUnitReady();
}

void SCSI2::UnlockAndEject(bool eject) {
  PreventRemoval(false);
  if (eject) StartStopUnit(false, true, false);
}

bool SCSI2::GetTrackRange(int* first, int* last) {
  uint8_t r[4] = {};
  // The length counts the bytes after itself; below 2, the track numbers in r[2] and r[3] did not
  // arrive.
  if (!ReadToc(r, 0, 4, false, 0) || Big16(r) <= 1) return false;
  if (first) *first = r[2];
  if (last) *last = r[3];
  return true;
}

bool SCSI2::GetCurrentSpeeds(int* readSpeed, int* writeSpeed) {
  const uint8_t* p = capabilityPage_.get();
  if (!p) return false;
  if (readSpeed) *readSpeed = Big16(p + 14);
  if (writeSpeed) *writeSpeed = p[1] >= 28 ? Big16(p + 28) : Big16(p + 20);
  return true;
}

bool SCSI2::SetSpeed(int readSpeed, int writeSpeed, int rotation) {
  int currentRead = 0, currentWrite = 0;
  if (GetCurrentSpeeds(&currentRead, &currentWrite)) {
    if (readSpeed < 0) readSpeed = currentRead;
    if (writeSpeed < 0) writeSpeed = currentWrite;
  }
  if (writeSpeed < 0 || writeSpeed > 0xFFFF) return false;
  // Only "invalid field in the command" (5/24h) leads to the next higher speed, for example 177,
  // 354, 531; any other failure ends the search.
  for (; writeSpeed <= 0xFFFF; writeSpeed += kSpeedStep) {
    if (SetCdSpeed(readSpeed, writeSpeed, rotation)) return true;
    bool invalidField = lastCheckCondition_ && (senseData[2] & 0x0F) == 5 && senseData[12] == 0x24;
    if (!invalidField) return false;
  }
  return true;
}

bool SCSI2::IsLongOperationInProgress() const {
  return (senseData[2] & 0x0F) == 2 && senseData[12] == 0x04 &&
         (senseData[13] == 0x04 || senseData[13] == 0x07 || senseData[13] == 0x08);
}

// Sends the same blocks to the same address until the drive takes them, with no limit on the
// number of tries. The abort flag is looked at only after a failed write.
int SCSI2::WriteWithRetry(const uint8_t* buffer, int lba, int bytes, int sectors) {
  for (;;) {
    int written = WriteSectors(buffer, lba, bytes, sectors);
    if (written >= 0) return written;
    // Only a drive that has just said it is busy is asked again: a request
    // that never reached it leaves older sense data behind.
    if (!lastCheckCondition_ || !IsLongOperationInProgress() || abortFlag) return -1;
    qm::seams::SleepMs(1000);
  }
}
