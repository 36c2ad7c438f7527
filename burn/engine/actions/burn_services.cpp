/*
 * Holds the current progress dialog and burn project as atomic pointers, which threads can read
 * without a lock, and turns device records into drive addresses and display names.
 */
#include "actions/burn_services.h"

#include <atomic>

#include "core/translation.h"
#include "seams/seams.h"

namespace {
std::atomic<ProgressDialog*> g_dialog{nullptr};
std::atomic<BurnProject*> g_project{nullptr};
}  // namespace

ProgressDialog* GetProgressDialog() { return g_dialog; }
// Only the pointer is swapped: the earlier dialog is neither deleted nor waited for here.
void SetProgressDialog(ProgressDialog* dialog) { g_dialog = dialog; }
BurnProject* GetBurnProject() { return g_project; }
void SetBurnProject(BurnProject* project) { g_project = project; }

DriveAddress AddressOfDevice(const DeviceIdentity& d) {
  DriveAddress a;
  a.driveLetter = d.Letter;
  a.bus = d.Bus;
  a.target = d.Target;
  a.lun = d.Lun;
  return a;
}

std::wstring DeviceName(const DeviceIdentity& d) {
  wchar_t name[31];
  CDeviceManager::GetDeviceName(&d, name);
  return name;
}

int TranslatedMessageBox(HWND owner, int text, int caption, UINT style) {
  return qm::seams::ShowMessageBox(owner, GetTranslation(text), GetTranslation(caption), style);
}
