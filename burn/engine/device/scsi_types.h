// The records a drive command travels in: the pass-through block handed to
// the system's SCSI pass-through and the ASPI execute-command request block,
// with the transfer directions and the sense bytes callers read.
//
// Pass-through block (input and output of one call):
//   SCSI_PASS_THROUGH_DIRECT | 32-bit filler | 32 sense bytes
// Its Length and SenseInfoOffset fields come from sizeof/offsetof (44 and 48
// on 32-bit Windows), so the block is right for the build's pointer size.
//
// ASPI execute request (ASPI for Win32's SRB_ExecSCSICmd, packed to 1):
//   command 8 | status 8 | adapter 8 | flags 8 | reserved 32 | target 8 |
//   lun 8 | reserved 16 | buffer length 32 | buffer pointer | sense length 8 |
//   CDB length 8 | host status 8 | target status 8 | post-processing handle |
//   reserved pointer | 20 reserved | 16 CDB bytes | sense area
#pragma once

#include <windows.h>
#include <ntddscsi.h>

#include <cstddef>
#include <cstdint>

enum TransferDirection : int32_t { kDataIn = 0, kDataOut = 1, kNoDataPhase = 2 };

constexpr int kMaxCdbLength = 16;
constexpr int kSenseLength = 24;

struct SptiBlock {
  SCSI_PASS_THROUGH_DIRECT spt;
  ULONG filler;
  UCHAR sense[32];
};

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
  uint8_t reserved4[20];
  uint8_t cdb[16];
  uint8_t sense[kSenseLength + 8];
};
#pragma pack(pop)

constexpr uint8_t kAspiExecute = 2;
constexpr uint8_t kAspiPending = 0, kAspiCompleted = 1;
constexpr uint8_t kAspiStatusNoAdapters = 0xE8;

// Sense fields as the command set places them.
inline uint8_t SenseKey(const uint8_t* sense) { return sense[2] & 0x0F; }
inline uint8_t SenseCode(const uint8_t* sense) { return sense[12]; }
inline uint8_t SenseQualifier(const uint8_t* sense) { return sense[13]; }
inline bool SenseProgressValid(const uint8_t* sense) { return (sense[15] & 0x80) != 0; }
inline uint16_t SenseProgress(const uint8_t* sense) { return uint16_t(sense[16] << 8 | sense[17]); }

// The other share's sense classifier: 1 not ready, format in progress;
// 2 not ready, long write in progress; 3 and 4 two illegal-request cases
// (0x64/0x00 and 0x64/0x01); 0 anything else.
uint8_t ClassifySense(const uint8_t* sense);
