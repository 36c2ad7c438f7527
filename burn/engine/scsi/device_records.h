// The device manager's records of one recording device: its identity (SCSI
// address, vendor and model texts, drive letter, device type), its
// capabilities and the recording tool's driver information.
#pragma once

#include <windows.h>

#include <cstdint>

// <windows.h> maps DeviceCapabilities to the printer call DeviceCapabilitiesW;
// the record here has that name.
#undef DeviceCapabilities

struct DeviceIdentity {
  // Type: 0 an optical drive ("CD-ROM"), 1 communication, 2 disk, 3 juke box,
  // 4 optical storage, 5 printer, 6 processor, 7 scanner, 8 tape, 9 WORM,
  // -1 any other.
  bool Removable = false;
  int32_t Type = 0;
  wchar_t Vendor[9] = {};
  wchar_t Identification[17] = {};
  wchar_t Revision[5] = {};
  wchar_t Letter = 0;  // 0: none known
  int32_t Bus = -1, Target = -1, Lun = -1;
};

struct DeviceCapabilities {
  // Media: what the drive reads and writes.
  enum : uint32_t {
    kReadsCdr = 0x1, kWritesCdr = 0x2, kReadsCdrw = 0x4, kWritesCdrw = 0x8, kReadsDvdRom = 0x10,
    kReadsDvdr = 0x20, kWritesDvdr = 0x40, kReadsDvdRam = 0x80, kWritesDvdRam = 0x100,
  };
  // General: a few of its flags (test writing, buffer-underrun-free
  // recording, ejecting).
  enum : uint32_t { kTestWrite = 0x100, kBurnFree = 0x200, kEject = 0x800 };
  uint32_t Media = 0;
  uint32_t General = 0;
  uint32_t DigitalAudio = 0;
  uint32_t RW = 0;
  uint32_t Audio = 0;
  uint32_t DigitalOutput = 0;
  int32_t NumVolLevels = 0;
  int32_t BufferSize = 0;  // kilobytes
  int32_t CopyManagementRevision = 0;
  uint8_t LoadType = 0;
  uint8_t RotationControl = 0;
  uint8_t DigitalAudioBL = 0;
  // Kilobytes per second, CD speed factor, DVD speed factor.
  int32_t MaxWriteSpeed[3] = {};
  int32_t MaxReadSpeed[3] = {};
  int32_t CurrentWriteSpeed[3] = {};
  int32_t CurrentReadSpeed[3] = {};
};

// The recording tool's driver-flags text, then its supported-modes text.
struct DeviceInfoEx {
  char DriverFlags[1024] = {};
  char SupportedModes[1024] = {};
};
