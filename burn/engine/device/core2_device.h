// A handle on one drive for direct MMC commands: through the system's SCSI
// pass-through on the drive letter (SPTI) when that opens, else through the
// ASPI manager library by host adapter, target and logical unit. One command
// descriptor block at a time, with an optional data buffer; the plain
// transport judges the drive's status (and logs a failure), the one with
// sense hands status and 24 sense bytes back unjudged.
//
// States: closed (mode 2) -> Open -> SPTI (0) or ASPI (1) -> Close or
// destruction -> closed. Opening an open device closes it first. The ASPI
// library, once loaded by a device object, stays loaded until the object is
// destroyed. Objects are cheap: each operation makes its own, on its thread.
//
// Log lines go to the engine log (core/engine_log.h).
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "device/device_platform.h"
#include "device/scsi_types.h"

// The address part of a device manager record.
struct DriveAddress {
  wchar_t driveLetter = 0;
  int32_t bus = -1, target = -1, lun = -1;
};

class CSptiDevice {
 public:
  CSptiDevice() = default;
  ~CSptiDevice() { Close(); }
  CSptiDevice(const CSptiDevice&) = delete;
  CSptiDevice& operator=(const CSptiDevice&) = delete;

  bool Open(wchar_t letter);
  bool Close();
  bool IsOpen() const { return handle_ != nullptr; }
  // A time-out for the next command only; that command consumes it.
  bool SetTimeOut(int32_t seconds) {
    timeout_ = seconds;
    return true;
  }
  bool Transport(const uint8_t* cdb, uint8_t cdbLength, void* data, uint32_t length, int32_t direction);
  bool TransportWithSense(const uint8_t* cdb, uint8_t cdbLength, void* data, uint32_t length, uint8_t* sense,
                          uint8_t* status, int32_t direction);
  bool GetAddress(SCSI_ADDRESS* address);
  void SetLogErrors(bool on) { logErrors_ = on; }

 private:
  // Sends the block; false (logged with logErrors) when it did not arrive.
  bool Send(const uint8_t* cdb, uint8_t cdbLength, void* data, uint32_t length, int32_t direction, SptiBlock* block);

  HANDLE handle_ = nullptr;
  int32_t timeout_ = -1;
  bool logErrors_ = true;
};

class CAspiDevice {
 public:
  CAspiDevice() = default;
  ~CAspiDevice() { Unload(); }
  CAspiDevice(const CAspiDevice&) = delete;
  CAspiDevice& operator=(const CAspiDevice&) = delete;

  bool Load();
  bool Unload();
  bool Open(int32_t hostAdapter, int32_t target, int32_t lun);
  bool Close();
  bool IsOpen() const { return hostAdapter_ != -1 && target_ != -1 && lun_ != -1; }
  bool IsLoaded() const { return loaded_; }
  bool Transport(const uint8_t* cdb, uint8_t cdbLength, void* data, uint32_t length, int32_t direction);
  bool TransportWithSense(const uint8_t* cdb, uint8_t cdbLength, void* data, uint32_t length, uint8_t* sense,
                          uint8_t* status, int32_t direction);

 private:
  // Builds, sends and waits for one request.
  bool Execute(const uint8_t* cdb, uint8_t cdbLength, void* data, uint32_t length, int32_t direction,
               AspiExecRequest* request);

  HMODULE module_ = nullptr;
  AspiSupportInfoFunction supportInfo_ = nullptr;
  AspiSendCommandFunction sendCommand_ = nullptr;
  bool loaded_ = false;
  int32_t hostAdapter_ = -1, target_ = -1, lun_ = -1;
};

class CCore2Device {
 public:
  enum Mode : int32_t { kSpti = 0, kAspi = 1, kClosed = 2 };

  CCore2Device() = default;
  ~CCore2Device();
  CCore2Device(const CCore2Device&) = delete;
  CCore2Device& operator=(const CCore2Device&) = delete;

  bool Open(const DriveAddress& address);
  bool Close();
  bool IsOpen() const { return mode_ != kClosed; }
  Mode GetMode() const { return mode_; }
  bool SetTimeOut(int32_t seconds);
  bool Transport(const uint8_t* cdb, uint8_t cdbLength, void* data, uint32_t length, int32_t direction);
  bool TransportWithSense(const uint8_t* cdb, uint8_t cdbLength, void* data, uint32_t length, uint8_t* sense,
                          uint8_t* status, int32_t direction);

 private:
  CSptiDevice spti_;
  CAspiDevice aspi_;
  Mode mode_ = kClosed;
};

// The failure report of a command the drive refused: `heading` (the error
// line), the CDB bytes and the 24 sense bytes, in the engine log.
void LogCommandFailure(const wchar_t* heading, const uint8_t* cdb, int cdbLength, const uint8_t* sense);

// Drive letters and SCSI addresses, C: to Z:, nothing logged.
bool GetDriveLetterFromAddress(int32_t bus, int32_t target, int32_t lun, wchar_t* letter);
bool GetDriveLetterFromInquiry(const std::wstring& vendor, const std::wstring& identification,
                               const std::wstring& revision, wchar_t* letter);
bool GetAddressFromDriveLetter(wchar_t letter, int32_t* bus, int32_t* target, int32_t* lun);

struct DiscInformation {
  enum : uint8_t { kErasable = 0x02 };
  enum : uint8_t { kEmpty = 0, kAppendable = 1, kComplete = 2, kOther = 3 };
  uint8_t flags = 0;
  uint8_t lastSessionState = 0;
  uint8_t discStatus = 0;
  uint8_t discType = 0;
  uint8_t firstTrack = 0;
  uint16_t sessionCount = 0;
  uint16_t firstTrackInLastSession = 0;
  uint16_t lastTrackInLastSession = 0;
  uint32_t discIdentification = 0;
  uint32_t lastSessionLeadInStart = 0;
  uint32_t lastPossibleLeadOutStart = 0;
  uint64_t barCode = 0;
  uint8_t applicationCode = 0;
};

class CCore2Info {
 public:
  // READ DISC INFORMATION; false for a null argument or a failed command.
  bool ReadDiscInformation(CCore2Device* device, DiscInformation* info);
};

// Big-endian fields of command blocks and replies.
inline void PutBig16(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 8);
  p[1] = uint8_t(v);
}
inline void PutBig32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}
inline uint16_t Big16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }
inline uint32_t Big32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
