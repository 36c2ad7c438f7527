/*
 * Sends SCSI command blocks to a drive by one of two routes: the Windows pass-through interface
 * (SPTI) on a drive handle, or the ASPI manager's DLL addressed by adapter, target and unit.
 * CCore2Device tries SPTI first, falls back to ASPI, and remembers the choice in mode_, which then
 * steers its commands. On both routes Transport turns a bad drive status into false, while
 * TransportWithSense hands status and sense bytes to the caller to judge. The free functions at
 * the end map between drive letters, addresses and INQUIRY names by opening short-lived SPTI
 * devices, and ReadDiscInformation decodes a drive's reply into a struct.
 */
#include "device/core2_device.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/engine_log.h"

using wlcore::LogLine;
using wlcore::LogPrint;

namespace {
// In seconds. SPTI uses it when no other time-out was set for the command; the ASPI wait uses it
// throughout.
constexpr int32_t kDefaultTimeOut = 60;

// Both routes copy the command into a fixed array inside their request, so the length limit must
// be checked before that memcpy. The direction test treats the constants as one range from kDataIn
// to kNoDataPhase.
bool ValidCommand(const uint8_t* cdb, uint8_t cdbLength, int32_t direction) {
  return cdb && cdbLength <= kMaxCdbLength && direction >= kDataIn && direction <= kNoDataPhase;
}
}  // namespace

// Sense bytes are read in whole rows of eight and the first row is printed without a check, so s
// must hold kSenseLength bytes rounded up to a multiple of eight.
void LogCommandFailure(const wchar_t* heading, const uint8_t* cdb, int cdbLength, const uint8_t* s) {
  LogLine(L"%s", heading);
  LogPrint(L"  CDB:\t");
  for (int i = 0; i < cdbLength; ++i) LogPrint(i == 0 ? L"0x%.2X" : L",0x%.2X", cdb[i]);
  LogLine(L"");
  LogLine(L"  Sense:\t0x%.2X,0x%.2X,0x%.2X,0x%.2X,0x%.2X,0x%.2X,0x%.2X,0x%.2X", s[0], s[1], s[2], s[3], s[4], s[5],
          s[6], s[7]);
  for (int row = 8; row < kSenseLength; row += 8)
    LogLine(L"  \t0x%.2X,0x%.2X,0x%.2X,0x%.2X,0x%.2X,0x%.2X,0x%.2X,0x%.2X", s[row], s[row + 1], s[row + 2],
            s[row + 3], s[row + 4], s[row + 5], s[row + 6], s[row + 7]);
}

namespace {
void LogStatusFailure(uint8_t status, const uint8_t* cdb, int cdbLength, const uint8_t* sense) {
  wchar_t heading[64];
  _snwprintf(heading, 64, L"  Error: SCSI command failed, returned: 0x%.2X.", status);
  // _snwprintf writes no terminator when the text fills the buffer, so one is set by hand.
  heading[63] = 0;
  LogCommandFailure(heading, cdb, cdbLength, sense);
}
}  // namespace

// ---- SPTI ----

bool CSptiDevice::Open(wchar_t letter) {
  // An open handle is closed first; if that fails, the old handle is kept and the new drive is not
  // opened.
  if (handle_ && !Close()) return false;
  handle_ = CurrentDevicePlatform().OpenDrive(letter);
  return handle_ != nullptr;
}

bool CSptiDevice::Close() {
  if (!handle_) return false;
  // On failure handle_ is kept, so that a later Close can try again.
  if (!CurrentDevicePlatform().CloseDrive(handle_)) return false;
  handle_ = nullptr;
  return true;
}

// Fills the request block for both transport methods and issues it. True means only that Windows
// carried the request out; the drive's own verdict is in block->spt.ScsiStatus, which the callers
// read.
bool CSptiDevice::Send(const uint8_t* cdb, uint8_t cdbLength, void* data, uint32_t length, int32_t direction,
                       SptiBlock* block) {
  memset(block, 0, sizeof *block);
  SCSI_PASS_THROUGH_DIRECT& s = block->spt;
  s.Length = sizeof(SCSI_PASS_THROUGH_DIRECT);
  s.CdbLength = cdbLength;
  s.SenseInfoLength = kSenseLength;
  // The values are those of the Windows pass-through interface: 1 reads from the drive, 0 writes
  // to it and 2 stands for no stated direction.
  s.DataIn = direction == kDataIn ? 1 : direction == kDataOut ? 0 : 2;
  s.DataTransferLength = length;
  s.TimeOutValue = timeout_ >= 0 ? ULONG(timeout_) : kDefaultTimeOut;
  // A time-out that was set serves one command, even a failing one; the next gets the default
  // again unless it is set anew.
  timeout_ = -1;
  s.DataBuffer = data;
  // Windows writes the sense bytes at this offset from the start of the block, so spt and sense
  // must stay in one structure.
  s.SenseInfoOffset = offsetof(SptiBlock, sense);
  memcpy(s.Cdb, cdb, cdbLength);
  DevicePlatform& platform = CurrentDevicePlatform();
  if (!platform.PassThrough(handle_, block)) {
    if (logErrors_) LogLine(L"  DeviceIoControl failed, last error: %d.", int(platform.LastError()));
    return false;
  }
  return true;
}

bool CSptiDevice::Transport(const uint8_t* cdb, uint8_t cdbLength, void* data, uint32_t length, int32_t direction) {
  if (!handle_ || !ValidCommand(cdb, cdbLength, direction)) return false;
  SptiBlock block;
  if (!Send(cdb, cdbLength, data, length, direction, &block)) return false;
  if (block.spt.ScsiStatus == 0) return true;
  if (logErrors_) LogStatusFailure(block.spt.ScsiStatus, cdb, cdbLength, block.sense);
  return false;
}

// Returns true even when the drive refused the command, so the caller must look at the status or
// the sense bytes. The block was zeroed before sending, so sense bytes that were not delivered
// read as zero.
bool CSptiDevice::TransportWithSense(const uint8_t* cdb, uint8_t cdbLength, void* data, uint32_t length,
                                     uint8_t* sense, uint8_t* status, int32_t direction) {
  if (!handle_ || !ValidCommand(cdb, cdbLength, direction) || !sense) return false;
  SptiBlock block;
  if (!Send(cdb, cdbLength, data, length, direction, &block)) return false;
  memcpy(sense, block.sense, kSenseLength);
  if (status) *status = block.spt.ScsiStatus;
  return true;
}

bool CSptiDevice::GetAddress(SCSI_ADDRESS* address) {
  return handle_ && CurrentDevicePlatform().GetAddress(handle_, address);
}

// ---- ASPI ----

bool CAspiDevice::Load() {
  DevicePlatform& platform = CurrentDevicePlatform();
  // The module is kept when a later step fails, so another Load repeats the checks without loading
  // the DLL again, and Unload still frees it.
  if (!module_) module_ = platform.LoadAspi();
  if (!module_) {
    LogLine(L"  Error: Unable to load ASPI driver, wnaspi32.dll could not be loaded.");
    return false;
  }
  supportInfo_ = reinterpret_cast<AspiSupportInfoFunction>(platform.AspiEntry(module_, "GetASPI32SupportInfo"));
  sendCommand_ = reinterpret_cast<AspiSendCommandFunction>(platform.AspiEntry(module_, "SendASPI32Command"));
  if (!supportInfo_ || !sendCommand_) return false;
  // The manager's status is in the second byte of the result and the adapter count in the lowest:
  // 0x0102 gives status 0x01. A manager that reports no adapters is accepted as loaded.
  uint8_t status = uint8_t(supportInfo_() >> 8);
  if (status != kAspiCompleted && status != kAspiStatusNoAdapters) {
    LogLine(L"  Error: Unable to load ASPI driver, status code 0x%.2X.", status);
    return false;
  }
  loaded_ = true;
  return true;
}

bool CAspiDevice::Unload() {
  if (!module_) return false;
  CurrentDevicePlatform().FreeAspi(module_);
  // The entry points lie inside the freed module, so they are forgotten together with it.
  module_ = nullptr;
  supportInfo_ = nullptr;
  sendCommand_ = nullptr;
  loaded_ = false;
  return true;
}

// Only stores the address and sends nothing to the drive, so success does not show that a device
// answers there.
bool CAspiDevice::Open(int32_t hostAdapter, int32_t target, int32_t lun) {
  if (!loaded_) Load();
  if (!loaded_) return false;
  hostAdapter_ = hostAdapter;
  target_ = target;
  lun_ = lun;
  return true;
}

bool CAspiDevice::Close() {
  if (!IsOpen()) return false;
  hostAdapter_ = target_ = lun_ = -1;
  return true;
}

// Returns false only when the memory or the event cannot be had. Otherwise *result is a copy of
// the request, and the caller must read its status to learn how the command ended.
bool CAspiDevice::Execute(const uint8_t* cdb, uint8_t cdbLength, void* data, uint32_t length, int32_t direction,
                          AspiExecRequest* result) {
  // The request and its data live on the heap: one the manager still holds
  // after the wait is left to it, with its event, instead of being freed
  // under it.
  struct Held {
    AspiExecRequest request;
    uint8_t data[1];
  };
  // The data area follows the request in the same block. Zeroing clears the fields that are not
  // set below and gives the request its starting status.
  Held* held = static_cast<Held*>(calloc(1, sizeof(Held) + length));
  HANDLE done = held ? CreateEventW(nullptr, TRUE, FALSE, nullptr) : nullptr;
  if (!done) {
    free(held);
    return false;
  }
  AspiExecRequest* r = &held->request;
  r->command = kAspiExecute;
  r->hostAdapter = uint8_t(hostAdapter_);
  r->target = uint8_t(target_);
  r->lun = uint8_t(lun_);
  // Each value contains 0x40, which asks the manager to signal the event in postProcessing; 0x08
  // adds transfer from the drive and 0x10 transfer to it.
  r->flags = direction == kDataIn ? 0x48 : direction == kDataOut ? 0x50 : 0x40;
  r->bufferLength = length;
  r->buffer = data && length ? held->data : nullptr;
  if (direction == kDataOut && data && length) memcpy(held->data, data, length);
  r->senseLength = kSenseLength;
  r->cdbLength = cdbLength;
  memcpy(r->cdb, cdb, cdbLength);
  r->postProcessing = done;
  // Only a request reported as pending is waited for; one that ended at once goes straight to the
  // copying below.
  if (sendCommand_(r) == kAspiPending &&
      CurrentDevicePlatform().WaitForRequest(done, DWORD(kDefaultTimeOut) * 1000) != WAIT_OBJECT_0) {
    // A drive that stopped answering: the request is taken back from the
    // manager.
    AspiAbortRequest abort{};
    abort.command = kAspiAbort;
    abort.hostAdapter = r->hostAdapter;
    abort.request = r;
    sendCommand_(&abort);
    LogLine(L"  Error: The drive [%d,%d,%d] did not answer within %d seconds.", hostAdapter_, target_, lun_,
            kDefaultTimeOut);
    // After the abort the request may have ended after all, and then it is copied and freed like
    // any other. If it is still pending and the event is not signaled, the caller gets
    // kAspiAborted and its data buffer stays as it was.
    if (r->status == kAspiPending && CurrentDevicePlatform().WaitForRequest(done, 0) != WAIT_OBJECT_0) {
      *result = *r;
      result->status = kAspiAborted;
      return true;  // still the manager's: neither freed nor closed
    }
  }
  *result = *r;
  // The full length is copied whatever the command's status; bytes the drive did not deliver
  // arrive as zeros from calloc.
  if (direction == kDataIn && data && length) memcpy(data, held->data, length);
  CloseHandle(done);
  free(held);
  return true;
}

bool CAspiDevice::Transport(const uint8_t* cdb, uint8_t cdbLength, void* data, uint32_t length, int32_t direction) {
  // Unload clears sendCommand_ but leaves the stored address, so the pointer is tested as well as
  // IsOpen.
  if (!IsOpen() || !sendCommand_ || !ValidCommand(cdb, cdbLength, direction)) return false;
  AspiExecRequest r;
  if (!Execute(cdb, cdbLength, data, length, direction, &r)) return false;
  // The manager reports a failed request, and a non-zero target status shows that the drive itself
  // gave the reason, so its sense bytes are logged.
  if (r.status == kAspiFailed && r.targetStatus != 0) {
    LogStatusFailure(r.targetStatus, cdb, cdbLength, r.sense);
    return false;
  }
  if (r.status != kAspiCompleted) {
    LogLine(L"  SendASPI32Command failed, status: 0x%.2X, last error: %d.", r.status, int(GetLastError()));
    return false;
  }
  // A request the manager calls completed still counts as failed when the drive's status is not
  // zero.
  if (r.targetStatus == 0) return true;
  LogStatusFailure(r.targetStatus, cdb, cdbLength, r.sense);
  return false;
}

bool CAspiDevice::TransportWithSense(const uint8_t* cdb, uint8_t cdbLength, void* data, uint32_t length,
                                     uint8_t* sense, uint8_t* status, int32_t direction) {
  if (!IsOpen() || !sendCommand_ || !ValidCommand(cdb, cdbLength, direction) || !sense) return false;
  AspiExecRequest r;
  if (!Execute(cdb, cdbLength, data, length, direction, &r)) return false;
  // A failed request is let through because its sense bytes are what the caller asked for. For
  // other states, such as an aborted request, sense and status are left unwritten.
  if (r.status != kAspiCompleted && r.status != kAspiFailed) return false;  // it never reached the drive
  memcpy(sense, r.sense, kSenseLength);
  if (status) *status = r.targetStatus;
  return true;
}

// ---- the device ----

CCore2Device::~CCore2Device() {
  // Close ends only the active route and sets mode_ to kClosed even on failure. The direct calls
  // after it free the ASPI module, which closing does not do, and try again on an SPTI handle that
  // would not close.
  Close();
  aspi_.Unload();
  spti_.Close();
}

// ASPI is tried only when the drive letter cannot be opened through SPTI; it ignores the letter
// and uses bus as its host adapter number.
bool CCore2Device::Open(const DriveAddress& a) {
  if (mode_ != kClosed && !Close()) return false;
  if (spti_.Open(a.driveLetter)) {
    mode_ = kSpti;
    LogLine(L"  Opened device '%c' using SPTI.", a.driveLetter);
    return true;
  }
  if (aspi_.Open(a.bus, a.target, a.lun)) {
    mode_ = kAspi;
    LogLine(L"  Opened device [%d,%d,%d] using ASPI.", a.bus, a.target, a.lun);
    return true;
  }
  mode_ = kClosed;
  return false;
}

bool CCore2Device::Close() {
  bool closed = mode_ == kSpti ? spti_.Close() : mode_ == kAspi ? aspi_.Close() : false;
  mode_ = kClosed;
  return closed;
}

// Under ASPI this returns false and changes nothing, since that route waits a fixed time.
bool CCore2Device::SetTimeOut(int32_t seconds) { return mode_ == kSpti && spti_.SetTimeOut(seconds); }

bool CCore2Device::Transport(const uint8_t* cdb, uint8_t cdbLength, void* data, uint32_t length, int32_t direction) {
  if (mode_ == kSpti) return spti_.Transport(cdb, cdbLength, data, length, direction);
  if (mode_ == kAspi) return aspi_.Transport(cdb, cdbLength, data, length, direction);
  return false;
}

bool CCore2Device::TransportWithSense(const uint8_t* cdb, uint8_t cdbLength, void* data, uint32_t length,
                                      uint8_t* sense, uint8_t* status, int32_t direction) {
  if (mode_ == kSpti) return spti_.TransportWithSense(cdb, cdbLength, data, length, sense, status, direction);
  if (mode_ == kAspi) return aspi_.TransportWithSense(cdb, cdbLength, data, length, sense, status, direction);
  return false;
}

// ---- addresses ----

bool GetDriveLetterFromAddress(int32_t bus, int32_t target, int32_t lun, wchar_t* letter) {
  // Tries C to Z and stops at the first match; *letter is left unwritten when none matches. Error
  // logging is off because commands may well fail on letters that are not the drive sought.
  for (wchar_t l = L'C'; l <= L'Z'; ++l) {
    CSptiDevice spti;
    spti.SetLogErrors(false);
    if (!spti.Open(l)) continue;
    SCSI_ADDRESS address{};
    bool got = spti.GetAddress(&address);
    spti.Close();
    if (!got) continue;
    if (address.PortNumber == bus && address.TargetId == target && address.Lun == lun) {
      *letter = l;
      return true;
    }
  }
  return false;
}

namespace {
// The text in the file functions' code page, with its length in characters.
std::string Narrow(const std::wstring& text) {
  UINT codePage = AreFileApisANSI() ? CP_ACP : CP_OEMCP;
  // The length counts the terminator, so out ends in a zero that the resize below cuts off again.
  int n = WideCharToMultiByte(codePage, 0, text.c_str(), int(text.size()) + 1, nullptr, 0, nullptr, nullptr);
  std::string out(size_t(n > 0 ? n : 1), '\0');
  if (n > 0) WideCharToMultiByte(codePage, 0, text.c_str(), int(text.size()) + 1, out.data(), n, nullptr, nullptr);
  out.resize(strlen(out.c_str()));
  return out;
}
}  // namespace

bool GetDriveLetterFromInquiry(const std::wstring& vendor, const std::wstring& identification,
                               const std::wstring& revision, wchar_t* letter) {
  // The INQUIRY fields are 8, 16 and 4 bytes wide; longer texts never match.
  std::string v = Narrow(vendor).substr(0, 8), id = Narrow(identification).substr(0, 16),
              rev = Narrow(revision).substr(0, 4);
  // An INQUIRY command; 0xC0 asks for 192 bytes, the size of reply, and the two must be changed
  // together.
  const uint8_t cdb[6] = {0x12, 0, 0, 0, 0xC0, 0};
  for (wchar_t l = L'C'; l <= L'Z'; ++l) {
    CSptiDevice spti;
    spti.SetLogErrors(false);
    if (!spti.Open(l)) continue;
    uint8_t reply[192] = {};
    // Keeps a silent drive from holding up the scan for the default time. It must be set for each
    // letter, since every pass has a new device.
    spti.SetTimeOut(2);
    bool sent = spti.Transport(cdb, 6, reply, sizeof reply, kDataIn);
    spti.Close();
    if (!sent) continue;
    // Vendor, product and revision start at bytes 8, 16 and 32 of the reply. Each text is compared
    // over its own length after the cut, so "ABC" matches a field that begins with "ABCD", and an
    // empty text matches any field.
    if (memcmp(reply + 8, v.data(), v.size()) == 0 && memcmp(reply + 16, id.data(), id.size()) == 0 &&
        memcmp(reply + 32, rev.data(), rev.size()) == 0) {
      *letter = l;
      return true;
    }
  }
  return false;
}

// The reverse of GetDriveLetterFromAddress, with PortNumber again taken as the bus. The three
// outputs are written only on success.
bool GetAddressFromDriveLetter(wchar_t letter, int32_t* bus, int32_t* target, int32_t* lun) {
  CSptiDevice spti;
  spti.SetLogErrors(false);
  if (!spti.Open(letter)) return false;
  SCSI_ADDRESS address{};
  bool got = spti.GetAddress(&address);
  spti.Close();
  if (!got) return false;
  *bus = address.PortNumber;
  *target = address.TargetId;
  *lun = address.Lun;
  return true;
}

// ---- disc information ----

bool CCore2Info::ReadDiscInformation(CCore2Device* device, DiscInformation* info) {
  if (!device || !info) return false;
  // Bytes 7 and 8 hold the reply length with the high byte first: 0x0800 is 2048, the size of r.
  uint8_t cdb[10] = {0x51, 0, 0, 0, 0, 0, 0, 0x08, 0x00, 0};
  // Starts as zeros, so fields beyond the end of a shorter reply read as 0.
  std::vector<uint8_t> r(2048, 0);
  if (!device->Transport(cdb, 10, r.data(), uint32_t(r.size()), kDataIn)) return false;
  // Keeps the upper six bits of byte 7 and puts the erasable bit, which the drive reports in byte
  // 2, into the cleared low part.
  info->flags = uint8_t((r[7] & 0xFC) | ((r[2] & 0x10) ? DiscInformation::kErasable : 0));
  // Byte 2 packs several fields: 0x1E gives session state 3, disc status 2 and a set erasable bit.
  info->lastSessionState = uint8_t((r[2] >> 2) & 3);
  info->discStatus = uint8_t(r[2] & 3);
  info->discType = r[8];
  info->firstTrack = r[3];
  // The high bytes of the three counts lie apart from the low ones, in bytes 9 to 11: r[9] = 1 and
  // r[4] = 2 give 258 sessions.
  info->sessionCount = uint16_t(r[9] << 8 | r[4]);
  info->firstTrackInLastSession = uint16_t(r[10] << 8 | r[5]);
  info->lastTrackInLastSession = uint16_t(r[11] << 8 | r[6]);
  info->discIdentification = Big32(&r[12]);
  info->lastSessionLeadInStart = Big32(&r[16]);
  info->lastPossibleLeadOutStart = Big32(&r[20]);
  // Eight bytes with the highest first, so the first four form the upper half.
  info->barCode = uint64_t(Big32(&r[24])) << 32 | Big32(&r[28]);
  info->applicationCode = r[32];
  return true;
}
