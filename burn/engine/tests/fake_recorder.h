// A fake recorder behind the device platform seam: the emulated drives of
// platform/aspi (the same as the ASPI manager double's) reached through the
// SCSI pass-through by letter and through an in-process ASPI library of its
// own by host adapter, target and lun. Requests complete at once, except
// those that hang, which stay pending until they are aborted.
#pragma once

#include <windows.h>

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "aspi/drive_emulator.h"
#include "device/device_platform.h"

namespace burntest {

using aspidouble::DriveBus;
using aspidouble::Fault;
using aspidouble::FakeDrive;
using aspidouble::RecordedCommand;
using aspidouble::Sense;

class FakeRecorder : public DevicePlatform, public DriveBus {
 public:
  // Installs itself as the device platform; the destructor puts the system's
  // back.
  FakeRecorder();
  ~FakeRecorder() override;
  FakeRecorder(const FakeRecorder&) = delete;
  FakeRecorder& operator=(const FakeRecorder&) = delete;

  // The ASPI library: missing, its entry points missing, its support status.
  bool aspiPresent = true, aspiEntries = true;
  uint8_t aspiStatus = 1;
  int aspiLoads = 0, aspiFrees = 0, aspiAborts = 0;

  HANDLE OpenDrive(wchar_t letter) override;
  bool CloseDrive(HANDLE drive) override;
  bool PassThrough(HANDLE drive, SptiBlock* block) override;
  bool GetAddress(HANDLE drive, SCSI_ADDRESS* address) override;
  DWORD LastError() override { return 1117; }  // ERROR_IO_DEVICE
  HMODULE LoadAspi() override;
  FARPROC AspiEntry(HMODULE module, const char* name) override;
  bool FreeAspi(HMODULE module) override;

 private:
  static DWORD AspiSupportInfo();
  static DWORD AspiSendCommand(void* request);
};

}  // namespace burntest
