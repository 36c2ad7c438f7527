// Drive preparation, queries and settings of CCore2: events, readiness,
// tray, profile, speeds and the write parameters page.
#include <cstring>

#include "core/engine_log.h"
#include "core/translation.h"
#include "seams/seams.h"
#include "drive/core2.h"
#include "scsi/long_operation.h"

using wlcore::LogLine;

namespace {
constexpr int kMaxStartRetries = 10;

// 65535 stands for the whole operation and the fraction is cut off: 32768 gives 50, 65534 still
// 99.
uint8_t PercentOf(uint16_t indication) { return uint8_t(int(indication * 100.0 / 65535.0)); }
}  // namespace

// Each round asks for one event and takes the classes to ask for next from the reply, until
// nothing is pending. `handled` must not be null; it keeps the bits gathered so far even when a
// later command fails.
bool CCore2::HandleEvents(CCore2Device* device, CAdvancedProgress* progress, uint8_t* handled) {
  *handled = 0;
  if (!device) return false;
  uint8_t mask = 0xFF;
  int retries = 0;
  while (mask != 0) {
    uint8_t cdb[10] = {0x4A, 0x01, 0, 0, mask, 0, 0, 0, 0x08, 0};
    uint8_t reply[8] = {};
    if (!device->Transport(cdb, 10, reply, sizeof reply, kDataIn)) return false;
    // The reply's fourth byte lists the event classes the drive supports; zero there ends the
    // loop.
    mask = reply[3];
    uint8_t eventClass = reply[2] & 7;
    // No event: class 0, a reply whose length of 2 covers only the rest of the header, or event
    // code 0.
    if (eventClass == 0 || Big16(reply) == 2 || (reply[4] & 0x0F) == 0) return true;
    // Classes count from 1 and handled bits from bit 0, so class 4 (media) sets 0x08. A power
    // event that reports the active state (1) is only recorded.
    if (eventClass != 2 || reply[5] == 1) {
      *handled |= uint8_t(1u << (eventClass - 1));
      continue;
    }
    // Power management with the drive not active: start it.
    if (retries == kMaxStartRetries) {
      // Ten starts were accepted but the drive still reports another state; this counts as
      // success, so true does not prove an active drive.
      LogLine(L"  Warning: Unable to start the drive, aborting after %d retries.", retries);
      return true;
    }
    LogLine(L"  The drive is not in active state.");
    if (!StartStopUnit(device, kUnitStart, false)) {
      if (progress) progress->Notify(wlcore::Progress::kError, L"%s", GetTranslation(32));
      return false;
    }
    LogLine(L"   -> Started the disc to make it ready for access.");
    ++retries;
    *handled |= kEventPowerManagement;
  }
  return true;
}

// A drive that answers "not ready" for another reason than a format or a
// long write (for example with its tray opened during the wait) ends the
// wait on the user's cancel or after kMaxNotReadyPolls polls, instead of
// holding the operation for ever.
bool CCore2::WaitForUnit(CCore2Device* device, CAdvancedProgress* progress) {
  if (!device) return false;
  int notReady = 0;
  for (;;) {
    // The sleep comes before the first test as well, so even a drive that is ready at once costs
    // one second.
    qm::seams::SleepMs(1000);
    const uint8_t cdb[6] = {0x00, 0, 0, 0, 0, 0};
    uint8_t sense[24] = {}, status = 0;
    if (!device->TransportWithSense(cdb, 6, nullptr, 0, sense, &status, kDataIn)) return false;
    if (status == 0) return true;
    int kind = ClassifyLongOperationSense(sense);
    // Kinds 1 and 2 are the long operations under way; other sense counts towards the limit.
    if (kind != 1 && kind != 2) {
      if ((progress && progress->IsCanceled()) || ++notReady >= kMaxNotReadyPolls) {
        LogLine(L"  Error: The drive did not become ready (sense 0x%.2X/0x%.2X/0x%.2X).", SenseKey(sense),
                SenseCode(sense), SenseQualifier(sense));
        return false;
      }
      continue;
    }
    // The limit is for polls in a row: a single answer that shows a format or write in progress
    // starts the count again.
    notReady = 0;
    // Without a progress object a long operation cannot be canceled here and is polled until the
    // status is good or a command fails.
    if (!progress) continue;
    if (progress->IsCanceled()) {
      CloseTrackSession(device, 0, 0, true);  // stops a background format
      LockMedia(device, 0);
      return false;
    }
    if (!SenseProgressValid(sense)) {
      progress->SetProgress(100);
      return true;
    }
    progress->SetProgress(PercentOf(SenseProgress(sense)));
  }
}

int32_t CCore2::GetMediaEvent(CCore2Device* device) {
  if (!device) return 0;
  // In the request mask class n is bit n, so media (class 4) is 0x10 here, while HandleEvents
  // reports it as 0x08.
  uint8_t cdb[10] = {0x4A, 0x01, 0, 0, 0x10, 0, 0, 0, 0x08, 0};
  uint8_t reply[8] = {};
  if (!device->Transport(cdb, 10, reply, sizeof reply, kDataIn)) return 0;
  int32_t code = reply[4] & 0x0F;
  // Codes above 6 become 0, the same value a failed command gives, so callers cannot tell these
  // cases from no event.
  return code >= 1 && code <= 6 ? code : 0;
}

bool CCore2::LockMedia(CCore2Device* device, uint8_t prevent) {
  if (!device) return false;
  uint8_t cdb[6] = {0x1E, 0, 0, 0, prevent, 0};
  return device->Transport(cdb, 6, nullptr, 0, kDataIn);
}

// The action values are the command's own bits: 1 starts, 2 moves the tray, so load is 3. With
// `immediate` the drive answers before the movement is done, and success means only that it
// accepted the command.
bool CCore2::StartStopUnit(CCore2Device* device, int32_t action, bool immediate) {
  if (!device) return false;
  uint8_t cdb[6] = {0x1B, uint8_t(immediate ? 1 : 0), 0, 0, uint8_t(action), 0};
  uint8_t sense[24] = {}, status = 0;
  if (!device->TransportWithSense(cdb, 6, nullptr, 0, sense, &status, kDataIn)) return false;
  if (status == 0) return true;
  // Sense 2/3A/02 is "no medium, tray open". The load is tried once: the test on `action` keeps a
  // failing load from calling itself again, and the load's result becomes the caller's.
  if (SenseKey(sense) == 2 && SenseCode(sense) == 0x3A && SenseQualifier(sense) == 0x02 && action != kUnitLoad) {
    LogLine(L"  Warning: Unable to start media, trying to manually load it.");
    return StartStopUnit(device, kUnitLoad, immediate);
  }
  LogCommandFailure(L"  Error: Could not start or stop the unit.", cdb, 6, sense);
  return false;
}

bool CCore2::CloseTrackSession(CCore2Device* device, uint8_t function, uint16_t number, bool immediate) {
  // The close function is a three-bit field, hence the limit of 7.
  if (!device || function > 7) return false;
  uint8_t cdb[10] = {0x5B, uint8_t(immediate ? 1 : 0), function, 0, 0, 0, 0, 0, 0, 0};
  PutBig16(cdb + 4, number);
  return device->Transport(cdb, 10, nullptr, 0, kDataIn);
}

bool CCore2::GetProfile(CCore2Device* device, uint16_t* profile) {
  if (!device) return false;
  // Eight bytes hold just the feature header, whose last two are the current profile.
  uint8_t cdb[10] = {0x46, 0, 0, 0, 0, 0, 0, 0, 0x08, 0};
  uint8_t reply[8] = {};
  if (!device->Transport(cdb, 10, reply, sizeof reply, kDataIn)) return false;
  *profile = Big16(reply + 6);
  return true;
}

bool CCore2::GetMaxSpeeds(CCore2Device* device, uint16_t* readSpeed, uint16_t* writeSpeed) {
  if (!device) return false;
  uint8_t cdb[10] = {0x5A, 0, 0x2A, 0, 0, 0, 0, 0x00, 0xC0, 0};
  uint8_t reply[192] = {};
  if (!device->Transport(cdb, 10, reply, sizeof reply, kDataIn)) return false;
  *readSpeed = Big16(reply + 16);
  *writeSpeed = Big16(reply + 26);
  // The top bits of the page byte are flags, not part of the code. Both speeds are already stored
  // by now, so after a false return the caller's variables may hold meaningless values.
  if ((reply[8] & 0x3F) != 0x2A) {
    LogLine(L"  Warning: Received wrong code page 0x%.2X (expected 0x2A).", reply[8]);
    LogLine(L"  Debug: Read speed is %d, write speed is %d.", *readSpeed, *writeSpeed);
    return false;
  }
  return true;
}

bool CCore2::GetWriteSpeeds(CCore2Device* device, std::vector<uint32_t>* speeds) {
  uint16_t readSpeed = 0, writeSpeed = 0, profile = 0;
  if (!GetMaxSpeeds(device, &readSpeed, &writeSpeed)) return true;
  // Without a profile the steps cannot be worked out, so the maximum is the only entry.
  if (GetProfile(device, &profile))
    BuildWriteSpeedList(profile, writeSpeed, speeds);
  else
    speeds->push_back(writeSpeed);
  return true;
}

// Support is found by really setting each mode and seeing whether the drive accepts it. The last
// accepted mode stays set with test write off, so UpdateWriteParameters must be called again with
// the wanted mode before writing.
bool CCore2::GetSupportedWriteModes(CCore2Device* device, uint8_t* modes) {
  *modes = 0;
  static const uint32_t kProbes[] = {kWriteTrackAtOnce, kWriteRaw96r,    kWriteRaw16,    kWriteRaw96p,
                                     kWritePacket,      kWriteSessionAtOnce, kWriteLayerJump};
  for (uint32_t mode : kProbes)
    if (UpdateWriteParameters(device, false, mode, true)) *modes |= uint8_t(mode);
  return true;
}

bool CCore2::SetDiscSpeeds(CCore2Device* device, uint16_t readSpeed, uint16_t writeSpeed) {
  if (!device) return false;
  uint8_t cdb[12] = {0xBB, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x08};
  PutBig16(cdb + 2, readSpeed);
  PutBig16(cdb + 4, writeSpeed);
  return device->Transport(cdb, 12, nullptr, 0, kDataIn);
}

namespace {
struct WriteModeFields {
  uint32_t mode;
  uint8_t writeType, trackMode, dataBlockType;
};
constexpr WriteModeFields kWriteModeFields[] = {
    {kWritePacket, 0, 5, 8},  {kWriteTrackAtOnce, 1, 4, 8}, {kWriteSessionAtOnce, 2, 4, 8},
    {kWriteRaw96r, 3, 4, 3},  {kWriteRaw16, 3, 4, 1},       {kWriteRaw96p, 3, 4, 2},
    {kWriteLayerJump, 4, 4, 3},
};
}  // namespace

// Reads the write parameters page, changes only the fields concerned and sends it back, so the
// drive's other settings survive. A `writeMode` of 0 leaves the mode alone; otherwise it must be
// exactly one WriteMode value, since a combination matches no table row and leaves the fields
// zero.
bool CCore2::UpdateWriteParameters(CCore2Device* device, bool testWrite, uint32_t writeMode, bool judgeStatus) {
  if (!device) return false;
  uint8_t sensePage[10] = {0x5A, 0, 0x05, 0, 0, 0, 0, 0x00, 0x80, 0};
  uint8_t buffer[128] = {};
  if (!device->Transport(sensePage, 10, buffer, sizeof buffer, kDataIn) || (buffer[8] & 0x3F) != 0x05) return false;
  // The page follows the eight-byte mode parameter header.
  uint8_t* page = buffer + 8;
  page[2] = uint8_t(testWrite ? page[2] | 0x10 : page[2] & ~0x10);
  if (writeMode != 0) {
    // Only the low four bits are replaced, which keeps the test write bit (0x10) set just above.
    page[2] &= 0xF0;
    page[3] &= 0xF0;
    page[4] &= 0xF0;
    for (const WriteModeFields& f : kWriteModeFields) {
      if (f.mode != writeMode) continue;
      page[2] |= f.writeType;
      page[3] |= f.trackMode;
      page[4] |= f.dataBlockType;
      if (f.mode == kWritePacket) {
        page[3] &= uint8_t(~0x20);  // variable packets
        memset(page + 10, 0, 4);    // no packet size
      }
    }
  }
  // The parameter list is what was read: its length is the mode data length
  // and the two bytes that hold it.
  uint32_t length = uint32_t(Big16(buffer)) + 2;
  // The length comes from the drive and must not reach past the buffer. A mode data length of 58
  // gives 60 bytes, the header and a 52-byte page.
  if (length > sizeof buffer) length = sizeof buffer;
  uint8_t select[10] = {0x55, 0x10, 0, 0, 0, 0, 0, 0, 0, 0};
  PutBig16(select + 7, length);
  // The plain transport logs a refusal; the other path stays quiet, as a refused mode is a normal
  // answer when probing.
  if (!judgeStatus) return device->Transport(select, 10, buffer, length, kDataOut);
  uint8_t sense[24] = {}, status = 0;
  return device->TransportWithSense(select, 10, buffer, length, sense, &status, kDataOut) && status == 0;
}

bool BuildWriteSpeedList(uint16_t profile, uint16_t maxWriteSpeed, std::vector<uint32_t>* speeds) {
  uint32_t base = 0;
  if ((profile >= 0x01 && profile <= 0x05) || (profile >= 0x08 && profile <= 0x0A)) base = 176;
  else if ((profile >= 0x10 && profile <= 0x16) || profile == 0x1A || profile == 0x1B || profile == 0x2A ||
           profile == 0x2B)
    base = 1385;
  else if ((profile >= 0x40 && profile <= 0x43) || (profile >= 0x50 && profile <= 0x52))
    base = 36000;
  // The maximum in whole multiples of the base. An unlisted profile gets factor 1, hence the
  // maximum alone; profile 0 adds nothing.
  uint32_t factor = profile == 0 ? 0 : base ? maxWriteSpeed / base : 1;
  // Entries the caller already had lie before `first` and must not be scaled below.
  size_t first = speeds->size();
  // Steps shrink towards the low end: factor 16 gives 16, 12, 10, 8, 6, 4, 2, 1.
  for (uint32_t f = factor; f > 0;) {
    speeds->push_back(f);
    if (f == 2) f = 1;
    else if (f == 1) f = 0;
    else if (f <= 12) f -= 2;
    else if (f <= 24) f -= 4;
    else f = f > 8 ? f - 8 : 0;
  }
  if (factor == 0) return true;
  // Scaled by the drive's own maximum instead of the base, so the top entry stays close to it:
  // 22160 with factor 16 gives 1385 per step, from 22160 down to 1385.
  for (size_t i = first; i < speeds->size(); ++i) (*speeds)[i] = (*speeds)[i] * (maxWriteSpeed / factor);
  return true;
}
