/*
 * Keeps a fixed table of device records and answers questions about them by slot number.
 * SetDevices replaces the whole table, and the getters hand out pointers into it, so a caller's
 * change to a valid slot stays until the next SetDevices.
 */
#include "scsi/device_manager.h"

#include <algorithm>
#include <cwchar>

CDeviceManager g_deviceManager;

CDeviceManager::CDeviceManager() : slots_(size_t(kSlots)) {}

CDeviceManager::Device& CDeviceManager::Slot(int slot) {
  // Callers pass 0 to 127; anything else reads a record of defaults, which
  // is handed out fresh each time so that no caller can spoil it.
  static thread_local Device outside;
  if (slot >= 0 && slot < kSlots) return slots_[size_t(slot)];
  outside = Device{};
  return outside;
}

DeviceIdentity* CDeviceManager::GetDeviceInfo(int slot) { return &Slot(slot).identity; }
DeviceInfoEx* CDeviceManager::GetDeviceInfoEx(int slot) { return &Slot(slot).info; }
DeviceCapabilities* CDeviceManager::GetDeviceCap(int slot) { return &Slot(slot).capabilities; }

bool CDeviceManager::IsDeviceReader(int slot) { return GetDeviceInfo(slot)->Type == 0; }

bool CDeviceManager::IsDeviceRecorder(int slot) {
  const uint32_t writes = DeviceCapabilities::kWritesCdr | DeviceCapabilities::kWritesCdrw |
                          DeviceCapabilities::kWritesDvdr | DeviceCapabilities::kWritesDvdRam;
  return IsDeviceReader(slot) && (GetDeviceCap(slot)->Media & writes) != 0;
}

void CDeviceManager::GetDeviceName(const DeviceIdentity* d, wchar_t* out) {
  _snwprintf(out, 30, L"%s %s %s", d->Vendor, d->Identification, d->Revision);
  // _snwprintf adds no terminator when it cuts the text, so one is set here; out needs room for 31
  // characters.
  out[30] = 0;
}

void CDeviceManager::GetDeviceAddr(const DeviceIdentity* d, wchar_t* out) {
  _snwprintf(out, 36, L"%d,%d,%d", d->Bus, d->Target, d->Lun);
  out[35] = 0;
}

int CDeviceManager::FindByAddress(int32_t bus, int32_t target) const {
  // Stops at count_ because unused slots hold bus and target -1 and would match a search for those
  // values.
  for (int i = 0; i < count_; ++i)
    if (slots_[size_t(i)].identity.Bus == bus && slots_[size_t(i)].identity.Target == target) return i;
  return -1;
}

void CDeviceManager::SetDevices(const std::vector<Device>& devices) {
  // Resetting every slot first keeps a shorter list from leaving old records behind it.
  slots_.assign(size_t(kSlots), Device{});
  count_ = int(std::min(devices.size(), size_t(kSlots)));
  for (int i = 0; i < count_; ++i) slots_[size_t(i)] = devices[size_t(i)];
}
