// The records a drive command travels in: the pass-through block handed to
// the system's SCSI pass-through and the ASPI execute-command request block,
// with the transfer directions and the sense bytes callers read.
//
// Pass-through block (input and output of one call):
//   SCSI_PASS_THROUGH_DIRECT | 32-bit filler | 32 sense bytes
// Its Length and SenseInfoOffset fields come from sizeof/offsetof (44 and 48
// on 32-bit Windows), so the block is right for the build's pointer size.
//
// The ASPI request blocks are platform/aspi's.
#pragma once

#include <windows.h>
#include <ntddscsi.h>

#include <cstddef>
#include <cstdint>

#include "aspi/aspi.h"

enum TransferDirection : int32_t { kDataIn = 0, kDataOut = 1, kNoDataPhase = 2 };

constexpr int kMaxCdbLength = 16;
constexpr int kSenseLength = 24;

struct SptiBlock {
  SCSI_PASS_THROUGH_DIRECT spt;
  ULONG filler;
  UCHAR sense[32];
};

// Sense fields as the command set places them.
inline uint8_t SenseKey(const uint8_t* sense) { return sense[2] & 0x0F; }
inline uint8_t SenseCode(const uint8_t* sense) { return sense[12]; }
inline uint8_t SenseQualifier(const uint8_t* sense) { return sense[13]; }
inline bool SenseProgressValid(const uint8_t* sense) { return (sense[15] & 0x80) != 0; }
inline uint16_t SenseProgress(const uint8_t* sense) { return uint16_t(sense[16] << 8 | sense[17]); }
