// What the device layer needs of the system to reach a drive: opening a
// drive by letter, the SCSI pass-through and address queries on it, and the
// ASPI manager library with its two entry points. The system's own calls by
// default; a test installs a platform of its own (a fake recorder) in their
// place, so every command the engine sends can be answered without a drive.
#pragma once

#include <windows.h>

#include "device/scsi_types.h"

class DevicePlatform {
 public:
  virtual ~DevicePlatform() = default;
  // "\\.\X:" with read and write access, shared, existing; null on failure.
  virtual HANDLE OpenDrive(wchar_t letter);
  virtual bool CloseDrive(HANDLE drive);
  // IOCTL_SCSI_PASS_THROUGH_DIRECT with the block as input and output; false
  // when the request did not reach the drive (LastError says why).
  virtual bool PassThrough(HANDLE drive, SptiBlock* block);
  // IOCTL_SCSI_GET_ADDRESS.
  virtual bool GetAddress(HANDLE drive, SCSI_ADDRESS* address);
  virtual DWORD LastError();

  // "wnaspi32.dll" by name; null when it cannot be loaded.
  virtual HMODULE LoadAspi();
  virtual FARPROC AspiEntry(HMODULE module, const char* name);
  virtual bool FreeAspi(HMODULE module);
  // Waits for an ASPI request's completion event for at most `ms`
  // (WaitForSingleObject's result); tests shorten the limit.
  virtual DWORD WaitForRequest(HANDLE event, DWORD ms);
};

// The platform in use (the system's unless a test installed one).
DevicePlatform& CurrentDevicePlatform();
// Seam: null goes back to the system's.
void SetDevicePlatform(DevicePlatform* platform);
