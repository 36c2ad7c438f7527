#include "actions/burn_services.h"

#include <atomic>

#include "core/translation.h"
#include "seams/seams.h"

CDeviceManager g_deviceManager;

namespace {
std::atomic<ProgressDialog*> g_dialog{nullptr};
std::atomic<BurnProject*> g_project{nullptr};
}  // namespace

ProgressDialog* GetProgressDialog() { return g_dialog; }
void SetProgressDialog(ProgressDialog* dialog) { g_dialog = dialog; }
BurnProject* GetBurnProject() { return g_project; }
void SetBurnProject(BurnProject* project) { g_project = project; }

void CDeviceManager::SetDevices(std::vector<Device> devices) {
  if (devices.size() > size_t(kMaxDevices)) devices.resize(kMaxDevices);
  devices_ = std::move(devices);
}

const CDeviceManager::Device& CDeviceManager::At(int index) const {
  static const Device unscanned;
  return index >= 0 && size_t(index) < devices_.size() ? devices_[size_t(index)] : unscanned;
}

const DeviceIdentity& CDeviceManager::GetDeviceInfo(int index) const { return At(index).identity; }
const DeviceCapabilities& CDeviceManager::GetDeviceCap(int index) const { return At(index).capabilities; }
const std::string& CDeviceManager::GetDriverOptions(int index) const { return At(index).driverOptions; }

int CDeviceManager::FindByAddress(int32_t bus, int32_t target) const {
  for (size_t i = 0; i < devices_.size(); ++i)
    if (devices_[i].identity.bus == bus && devices_[i].identity.target == target) return int(i);
  return -1;
}

DriveAddress AddressOfDevice(const DeviceIdentity& d) {
  DriveAddress a;
  a.driveLetter = d.driveLetter;
  a.bus = d.bus;
  a.target = d.target;
  a.lun = d.lun;
  return a;
}

std::wstring DeviceName(const DeviceIdentity& d) { return d.vendor + L" " + d.identification + L" " + d.revision; }

int TranslatedMessageBox(HWND owner, int text, int caption, UINT style) {
  return qm::seams::ShowMessageBox(owner, GetTranslation(text), GetTranslation(caption), style);
}
