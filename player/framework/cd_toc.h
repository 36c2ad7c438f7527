// The table of contents IOCTL_CDROM_READ_TOC returns (804 bytes): a 16-bit
// big-endian length, the first and last track numbers, then 100 entries of
// 8 bytes: reserved, control (low 4 bits) and ADR (high 4 bits), track
// number, reserved, and the MSF address (reserved, minutes, seconds,
// frames). The entry after the last track is the lead-out. The system's
// header declares the control field as the first 4-bit field of the byte,
// which the compiler places in the low bits.
#pragma once

#include <windows.h>

#pragma pack(push, 1)
struct CdTocEntry {
  BYTE reserved;
  BYTE controlAdr;
  BYTE trackNumber;
  BYTE reserved1;
  BYTE address[4];
};
struct CdToc {
  BYTE length[2];
  BYTE firstTrack;
  BYTE lastTrack;
  CdTocEntry tracks[100];
};
#pragma pack(pop)
static_assert(sizeof(CdToc) == 804, "the TOC as the drive returns it");

// Bit 2 of the control field marks a data track; bits 0 (pre-emphasis), 1
// (copy permitted) and 3 (four channels) say nothing about the kind.
inline bool IsAudioTrack(const CdTocEntry& entry) { return (entry.controlAdr & 0x04) == 0; }
