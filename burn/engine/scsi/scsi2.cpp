/*
 * Sends SCSI commands to one drive through an ASPI library loaded at run time. InitASPI must
 * succeed first; after that each command method fills a command block and hands it to Execute,
 * which sends it to the current hostAdapter, target and lun and waits for the end. All commands of
 * an object share one event and one set of sense bytes, so they must run one at a time.
 */
#include "scsi/scsi2.h"

#include <algorithm>
#include <cstring>

#include "device/device_platform.h"
#include "device/scsi_types.h"
#include "seams/seams.h"

namespace {
// Just enough to reach byte 13, the sense qualifier.
constexpr uint8_t kRequestSenseLength = 14;

struct SupportError {
  uint8_t status;
  const wchar_t* text;
};
constexpr SupportError kSupportErrors[] = {
    {kAspiStatusOldManager, L"Old ASPI manager."},
    {kAspiStatusRealMode, L"ASPI for Windows does not support real mode."},
    {kAspiStatusNoManager, L"Could not find the ASPI manager."},
    {kAspiStatusNoAdapters, L"No SCSI2 device found."},
};

void ErrorBox(const wchar_t* text, const wchar_t* caption) {
  qm::seams::ShowMessageBox(nullptr, text, caption, MB_OK | MB_ICONERROR);
}

// A request with a data buffer of its own: a request the drive never
// finishes stays with the manager, with its buffer, when the wait ends.
struct Request {
  // Request and data share one allocation: data is only the first byte of a buffer that Execute
  // makes as long as the transfer.
  AspiExecRequest srb;
  uint8_t data[1];
};
}  // namespace

SCSI2::SCSI2() = default;

SCSI2::~SCSI2() {
  if (aspi_) CurrentDevicePlatform().FreeAspi(aspi_);
  capabilityPage_.reset();
  imageFile.Close();
}

// Refuses to run while a library is loaded. When the manager reports an error the library stays
// loaded, so ExitASPI has to come before another try. Status and adapter count are filled in even
// then.
bool SCSI2::InitASPI(uint8_t* status, uint8_t* hostAdapterCount) {
  if (aspi_) return false;
  DevicePlatform& platform = CurrentDevicePlatform();
  aspi_ = platform.LoadAspi();
  if (!aspi_) {
    ErrorBox(L"The ASPI library \"WNASPI32.DLL\" was not found.\nDiscs cannot be written without an ASPI manager.",
             L"ASPI Manager");
    return false;
  }
  supportInfo_ = reinterpret_cast<AspiSupportInfoFunction>(platform.AspiEntry(aspi_, "GetASPI32SupportInfo"));
  if (!supportInfo_) {
    ErrorBox(L"GetProcAddress:\nGetASPI32SupportInfo not fount.", L"Error FS 003");
    ExitASPI();
    return false;
  }
  sendCommand_ = reinterpret_cast<AspiSendCommandFunction>(platform.AspiEntry(aspi_, "SendASPI32Command"));
  if (!sendCommand_) {
    ErrorBox(L"GetProcAddress:\npfnSendASPI32Command not found.", L"Error FS 004");
    ExitASPI();
    return false;
  }
  // The low byte is the number of adapters and the next one the status: 0x0102 means status 1 with
  // two adapters.
  DWORD info = supportInfo_();
  if (hostAdapterCount) *hostAdapterCount = uint8_t(info);
  if (status) *status = uint8_t(info >> 8);
  uint8_t support = uint8_t(info >> 8);
  if (support == kAspiCompleted) {
    // A manual-reset event, which Execute clears before each request.
    event_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    return event_ != nullptr;
  }
  if (support == kAspiStatusNoAdapters && quietWithoutDevices) return false;
  // Stands for any status that the table does not list.
  const wchar_t* text = L"Error initializing ASPI.";
  for (const SupportError& e : kSupportErrors)
    if (e.status == support) text = e.text;
  ErrorBox(text, L"GetASPISupportInfo:");
  return false;
}

// The two function pointers lead into the library and are cleared with it; Execute then refuses to
// send anything.
void SCSI2::ExitASPI() {
  if (event_) CloseHandle(event_);
  event_ = nullptr;
  if (aspi_) CurrentDevicePlatform().FreeAspi(aspi_);
  aspi_ = nullptr;
  supportInfo_ = nullptr;
  sendCommand_ = nullptr;
}

// Puts the drive's address and settings back to their defaults but leaves the ASPI library loaded.
// The capability page goes too, since it describes the drive selected before.
void SCSI2::ResetDevice() {
  hostAdapter = 1;
  writeSpeed = 1;
  target = 0;
  lun = 0;
  useMode10 = 0;
  dvdMedium = 0;
  recorder = 0;
  simulate = 0;
  memset(inquiryData, 0, sizeof inquiryData);
  lastBlock = 0;
  blockLength = 0;
  capabilityPage_.reset();
}

// Returns true only when the request completed. On failure the caller's data buffer is left
// untouched, and lastCheckCondition_ tells a drive that reported an error from a request that
// failed or timed out otherwise.
bool SCSI2::Execute(const uint8_t* cdb, int cdbLength, void* data, uint32_t length, int direction, bool keepSense,
                    uint8_t* requestSense) {
  lastCheckCondition_ = false;
  if (!sendCommand_ || !event_ || cdbLength > 16) return false;
  // Held on the heap: a request still pending after the wait may not be
  // freed while the manager can write to it.
  size_t size = sizeof(Request) + length;
  // Zeroed memory also gives empty sense bytes when the drive returns none.
  Request* request = static_cast<Request*>(calloc(1, size));
  if (!request) return false;
  AspiExecRequest& r = request->srb;
  r.command = kAspiExecute;
  r.hostAdapter = hostAdapter;
  r.target = target;
  r.lun = lun;
  // A direction is flagged only when there are bytes to move.
  r.flags = uint8_t(kAspiEventNotify | (direction == kDataIn && length ? kAspiDataIn : 0) |
                    (direction == kDataOut && length ? kAspiDataOut : 0));
  r.bufferLength = length;
  r.buffer = length ? request->data : nullptr;
  if (direction == kDataOut && length) memcpy(request->data, data, length);
  r.senseLength = kRequestSenseLength;
  r.cdbLength = uint8_t(cdbLength);
  r.postProcessing = event_;
  memcpy(r.cdb, cdb, size_t(cdbLength));
  // The top three bits of byte 1 carry the LUN, and the low five keep the command's own flags: LUN
  // 2 with flag 0x02 gives 0x42.
  r.cdb[1] = uint8_t((r.cdb[1] & 0x1F) | (lun << 5));
  // Has to come before the send: a signal left from the last request would end the wait at once,
  // and a later reset could wipe out this request's own.
  ResetEvent(event_);
  // A request that is finished on return is not waited for.
  if (sendCommand_(&r) == kAspiPending &&
      CurrentDevicePlatform().WaitForRequest(event_, kCommandWaitMs) != WAIT_OBJECT_0) {
    AspiAbortRequest abort{};
    abort.command = kAspiAbort;
    abort.hostAdapter = hostAdapter;
    abort.request = &r;
    sendCommand_(&abort);
    // The abort may have ended the request, so status and event are looked at once more without
    // waiting. Only a finished request may go on to be read and freed.
    if (r.status == kAspiPending && CurrentDevicePlatform().WaitForRequest(event_, 0) != WAIT_OBJECT_0) {
      return false;  // the manager still holds it: the block is left to it
    }
  }
  bool ok = r.status == kAspiCompleted;
  if (ok && direction == kDataIn && length) memcpy(data, request->data, length);
  if (requestSense) memcpy(requestSense, r.sense, kSenseBytes);
  if (!ok && r.status == kAspiFailed && r.targetStatus == kTargetCheckCondition) {
    lastCheckCondition_ = true;
    // Callers that pass false leave the sense bytes of an earlier command in place.
    if (keepSense) memcpy(senseData, r.sense, kSenseBytes);
  }
  free(request);
  return ok;
}

// ---- commands ----

bool SCSI2::Inquiry(uint8_t* buffer) {
  const uint8_t cdb[6] = {0x12, 0, 0, 0, kInquiryBytes, 0};
  return Execute(cdb, 6, buffer, kInquiryBytes, kDataIn, false);
}

bool SCSI2::InquiryDevice() { return Inquiry(inquiryData); }

// On failure *why is 1 for sense 6/29/00, a drive that was reset or switched on, and 99 for
// anything else. A request that timed out leaves the sense at zero and so gives 99 as well.
bool SCSI2::TestUnitReady(int* why) {
  const uint8_t cdb[6] = {};
  uint8_t sense[kSenseBytes] = {};
  if (Execute(cdb, 6, nullptr, 0, kNoDataPhase, false, sense)) return true;
  if (why) *why = (sense[2] & 0x0F) == 6 && sense[12] == 0x29 && sense[13] == 0 ? 1 : 99;
  return false;
}

bool SCSI2::ModeSense6(uint8_t* buffer, int length, int page, int control) {
  // The page code takes the low six bits and the control value the top two: page 0x2A with control
  // 2 gives 0xAA. The length field is one byte, and the transfer is cut the same way so that both
  // agree.
  const uint8_t cdb[6] = {0x1A, 0, uint8_t((page & 0x3F) | (control << 6)), 0, uint8_t(length), 0};
  return Execute(cdb, 6, buffer, uint8_t(length), kDataIn, true);
}

bool SCSI2::ModeSense10(uint8_t* buffer, int length, int page, int control) {
  // Here the length has two bytes, so up to 65535 can be asked for.
  const uint8_t cdb[10] = {0x5A, 0, uint8_t((page & 0x3F) | (control << 6)), 0, 0, 0, 0,
                           uint8_t(length >> 8), uint8_t(length), 0};
  return Execute(cdb, 10, buffer, uint16_t(length), kDataIn, true);
}

namespace {
uint8_t SelectFlags(bool save, bool pageFormat) { return save ? 0x01 : pageFormat ? 0x10 : 0; }
}  // namespace

bool SCSI2::ModeSelect6(uint8_t* buffer, int length, bool save, bool pageFormat) {
  const uint8_t cdb[6] = {0x15, SelectFlags(save, pageFormat), 0, 0, uint8_t(length), 0};
  return Execute(cdb, 6, buffer, uint8_t(length), kDataOut, true);
}

bool SCSI2::ModeSelect10(uint8_t* buffer, int length, bool save, bool pageFormat) {
  const uint8_t cdb[10] = {0x55, SelectFlags(save, pageFormat), 0, 0, 0, 0, 0, uint8_t(length >> 8), uint8_t(length),
                           0};
  return Execute(cdb, 10, buffer, uint16_t(length), kDataOut, true);
}

bool SCSI2::ReadDvdStructure(uint8_t* buffer, int length, int format) {
  const uint8_t cdb[12] = {0xAD, 0, 0, 0, 0, 0, uint8_t(uint32_t(length) >> 24), uint8_t(format),
                           uint8_t(length >> 8), uint8_t(length), 0, 0};
  return Execute(cdb, 12, buffer, uint16_t(length), kDataIn, true);
}

// Returns how full the drive's buffer is in percent, or -1 when the command fails, in which case
// *total and *free are not set.
int SCSI2::ReadBufferCapacity(int* total, int* free) {
  const uint8_t cdb[10] = {0x5C, 0, 0, 0, 0, 0, 0, 0, 12, 0};
  uint8_t r[12] = {};
  if (!Execute(cdb, 10, r, sizeof r, kDataIn, false)) return -1;
  auto big32 = [](const uint8_t* p) { return int(uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | p[2] << 8 | p[3]); };
  int length = big32(r + 4), space = big32(r + 8);
  if (total) *total = length;
  if (free) *free = space;
  // Avoids the division by zero below.
  if (length == 0) return 0;
  // Computed in 64 bits because the product with 100 can exceed an int. A buffer of 2000000 bytes
  // with 500000 free is 75 percent full; the clamp covers a drive that reports more free than
  // total.
  int64_t percent = (int64_t(length) - space) * 100 / length;
  return int(std::clamp<int64_t>(percent, 0, 100));
}

// Takes both the byte count, which sizes the transfer, and the sector count, which goes to the
// drive; the caller must keep them in step. Returns the bytes or -1.
int SCSI2::WriteSectors(const uint8_t* buffer, int lba, int bytes, int sectors) {
  const uint8_t cdb[10] = {0x2A, 0, uint8_t(lba >> 24), uint8_t(lba >> 16), uint8_t(lba >> 8), uint8_t(lba), 0,
                           uint8_t(sectors >> 8), uint8_t(sectors), 0};
  // The cast is harmless because Execute only copies from the buffer when data goes out.
  return Execute(cdb, 10, const_cast<uint8_t*>(buffer), uint32_t(bytes), kDataOut, true) ? bytes : -1;
}

bool SCSI2::SynchronizeCache(bool immediate) {
  // Address and block count stay zero, which covers the whole cache.
  const uint8_t cdb[10] = {0x35, uint8_t(immediate ? 0x02 : 0)};
  return Execute(cdb, 10, nullptr, 0, kNoDataPhase, false);
}

bool SCSI2::ReadToc(uint8_t* buffer, int track, int length, bool msf, int format) {
  const uint8_t cdb[10] = {0x43, uint8_t(msf ? 0x02 : 0), uint8_t(format & 0x0F), 0, 0, 0, uint8_t(track),
                           uint8_t(length >> 8), uint8_t(length), 0};
  return Execute(cdb, 10, buffer, uint16_t(length), kDataIn, false);
}

bool SCSI2::SetCdSpeed(int readSpeed, int writeSpeed, int rotation) {
  // A negative speed becomes 0xFFFF, which asks the drive for its highest speed.
  uint16_t r = readSpeed < 0 ? 0xFFFF : uint16_t(readSpeed), w = writeSpeed < 0 ? 0xFFFF : uint16_t(writeSpeed);
  const uint8_t cdb[12] = {0xBB, uint8_t(rotation & 3), uint8_t(r >> 8), uint8_t(r), uint8_t(w >> 8), uint8_t(w)};
  return Execute(cdb, 12, nullptr, 0, kNoDataPhase, true);
}

bool SCSI2::StartStopUnit(bool start, bool loadEject, bool immediate) {
  // Ejecting is start false with loadEject true, value 2; loading the tray is both true, value 3.
  const uint8_t cdb[6] = {0x1B, uint8_t(immediate ? 1 : 0), 0, 0, uint8_t((start ? 1 : 0) | (loadEject ? 2 : 0)), 0};
  return Execute(cdb, 6, nullptr, 0, kNoDataPhase, false);
}

bool SCSI2::PreventRemoval(bool prevent) {
  const uint8_t cdb[6] = {0x1E, 0, 0, 0, uint8_t(prevent ? 1 : 0), 0};
  return Execute(cdb, 6, nullptr, 0, kNoDataPhase, false);
}

bool SCSI2::ReadCapacity() {
  const uint8_t cdb[10] = {0x25};
  uint8_t r[8] = {};
  if (!Execute(cdb, 10, r, sizeof r, kDataIn, false)) return false;
  // The drive answers with the address of the last block, not a count, so the medium has lastBlock
  // + 1 blocks. After a failed command both members keep their old values.
  lastBlock = uint32_t(r[0]) << 24 | uint32_t(r[1]) << 16 | uint32_t(r[2]) << 8 | r[3];
  blockLength = uint32_t(r[4]) << 24 | uint32_t(r[5]) << 16 | uint32_t(r[6]) << 8 | r[7];
  return true;
}

// The buffer must hold at least 34 bytes.
bool SCSI2::ReadDiscInformation(uint8_t* buffer) {
  const uint8_t cdb[10] = {0x51, 0, 0, 0, 0, 0, 0, 0, 34, 0};
  return Execute(cdb, 10, buffer, 34, kDataIn, false);
}

// Asks only for the 8-byte header, whose last two bytes are the current profile. A failed command
// gives 0, the same as a drive that reports no current profile.
uint16_t SCSI2::CurrentProfile() {
  const uint8_t cdb[10] = {0x46, 0x01, 0, 0, 0, 0, 0, 0, 8, 0};
  uint8_t r[8] = {};
  if (!Execute(cdb, 10, r, sizeof r, kDataIn, false)) return 0;
  return uint16_t(r[6] << 8 | r[7]);
}

// With immediate set the drive answers before the closing is done, so success then means only that
// it was accepted.
bool SCSI2::CloseTrackSession(int function, int track, bool immediate) {
  const uint8_t cdb[10] = {0x5B, uint8_t(immediate ? 1 : 0), uint8_t(function & 7), 0, uint8_t(track >> 8),
                           uint8_t(track)};
  return Execute(cdb, 10, nullptr, 0, kNoDataPhase, true);
}
