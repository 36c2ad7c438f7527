// The burning module's table of recording devices: 128 slots, each with an
// identity, a capability and a driver-information record. The burning
// actions and the recorder tool's driver name a device by its slot. The
// table starts empty (every slot holds its default records); nothing of the
// program adds to it, the drives that are burnt to come from the disc
// view's scan of the ASPI host adapters. Tests fill it before they read it.
//
// Readers may call from any thread: the table is not written while it is
// read.
#pragma once

#include <string>
#include <vector>

#include "console/console_pipe.h"
#include "scsi/device_records.h"

class CDeviceManager : public CConsolePipe {
 public:
  static constexpr int kSlots = 128;
  struct Device {
    DeviceIdentity identity;
    DeviceCapabilities capabilities;
    DeviceInfoEx info;
  };

  CDeviceManager();

  int GetDeviceCount() const { return count_; }
  // A slot outside 0 to 127 gives a record of defaults.
  DeviceIdentity* GetDeviceInfo(int slot);
  DeviceInfoEx* GetDeviceInfoEx(int slot);
  DeviceCapabilities* GetDeviceCap(int slot);
  // An optical drive; a recorder writes CD-R, CD-RW, DVD-R or DVD-RAM.
  bool IsDeviceReader(int slot);
  bool IsDeviceRecorder(int slot);
  // "vendor identification revision", at most 30 characters and the
  // terminator; "bus,target,lun" (the recorder tool's "dev=").
  static void GetDeviceName(const DeviceIdentity* identity, wchar_t* out);
  static void GetDeviceAddr(const DeviceIdentity* identity, wchar_t* out);

  // The slot of the device at `bus` and `target`, -1 when none is.
  int FindByAddress(int32_t bus, int32_t target) const;
  // Fills slots 0 on (at most 128) and sets the count; the rest hold defaults.
  void SetDevices(const std::vector<Device>& devices);

 private:
  void ProcessOutput(const char*) override {}
  void ProcessEnded() override {}
  Device& Slot(int slot);

  int count_ = 0;
  std::vector<Device> slots_;
};

extern CDeviceManager g_deviceManager;
