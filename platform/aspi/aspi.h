// The ASPI for Win32 interface as this program uses it: the manager library's
// two entry points and the request blocks handed to "SendASPI32Command".
// Written from the layout the manager expects (packed to 1 byte); the
// static_asserts keep the fields where the manager looks for them on either
// pointer size.
//
// Execute-command request (command 2):
//   command 8 | status 8 | adapter 8 | flags 8 | reserved 32 | target 8 |
//   lun 8 | reserved 16 | buffer length 32 | buffer pointer | sense length 8 |
//   CDB length 8 | host status 8 | target status 8 | post-processing handle |
//   reserved pointer | 16 reserved | 16 CDB bytes | sense area
// Abort request (command 3):
//   command 8 | status 8 | adapter 8 | flags 8 | reserved 32 | request pointer
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

using AspiSupportInfoFunction = DWORD (*)();
using AspiSendCommandFunction = DWORD (*)(void* request);

constexpr uint8_t kAspiExecute = 2;
constexpr uint8_t kAspiAbort = 3;
// Request status.
constexpr uint8_t kAspiPending = 0, kAspiCompleted = 1, kAspiAborted = 2, kAspiFailed = 4;
constexpr uint8_t kAspiInvalidAdapter = 0x81, kAspiNoDevice = 0x82;
// Support-information status (high byte of GetASPI32SupportInfo).
constexpr uint8_t kAspiStatusOldManager = 0xE1, kAspiStatusRealMode = 0xE2, kAspiStatusNoManager = 0xE3,
                  kAspiStatusNoAdapters = 0xE8;
// Request flags.
constexpr uint8_t kAspiDataIn = 0x08, kAspiDataOut = 0x10, kAspiEventNotify = 0x40;
// Target status of a command that ended in CHECK CONDITION.
constexpr uint8_t kTargetCheckCondition = 2;

// The sense area a request carries; a request asks for at most this many.
constexpr int kAspiSenseArea = 32;

#pragma pack(push, 1)
struct AspiExecRequest {
  uint8_t command;  // 2: execute a SCSI command
  uint8_t status;   // 0 pending, 1 completed without error, others failed
  uint8_t hostAdapter;
  uint8_t flags;    // 0x40 event notification, 0x08 data in, 0x10 data out
  uint32_t reserved1;
  uint8_t target;
  uint8_t lun;
  uint16_t reserved2;
  uint32_t bufferLength;
  uint8_t* buffer;
  uint8_t senseLength;
  uint8_t cdbLength;
  uint8_t hostStatus;
  uint8_t targetStatus;
  void* postProcessing;  // the event set when the request completes
  void* reserved3;
  uint8_t reserved4[16];
  uint8_t cdb[16];
  uint8_t sense[kAspiSenseArea];
};

struct AspiAbortRequest {
  uint8_t command;  // 3
  uint8_t status;
  uint8_t hostAdapter;
  uint8_t flags;
  uint32_t reserved;
  void* request;  // the execute request to abort
};
#pragma pack(pop)

static_assert(offsetof(AspiExecRequest, bufferLength) == 12);
static_assert(offsetof(AspiExecRequest, buffer) == 16);
static_assert(offsetof(AspiExecRequest, senseLength) == 16 + sizeof(void*));
static_assert(offsetof(AspiExecRequest, postProcessing) == 20 + sizeof(void*));
static_assert(offsetof(AspiExecRequest, cdb) == 36 + 3 * sizeof(void*));
static_assert(offsetof(AspiAbortRequest, request) == 8);
