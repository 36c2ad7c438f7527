/*
 * Makes the system calls behind the device layer and decides which platform object answers them.
 * CurrentDevicePlatform hands out the installed platform, or the built-in one while none is set;
 * the built-in methods go straight to Win32. The installed pointer is shared by all threads and
 * not owned, so its object must outlive every use.
 */
#include "device/device_platform.h"

#include <atomic>

namespace {
DevicePlatform g_system;
std::atomic<DevicePlatform*> g_current{nullptr};
}  // namespace

DevicePlatform& CurrentDevicePlatform() {
  // Read once, so that a switch to null on another thread cannot fall between the test and the
  // dereference.
  DevicePlatform* p = g_current;
  return p ? *p : g_system;
}

void SetDevicePlatform(DevicePlatform* platform) { g_current = platform; }

HANDLE DevicePlatform::OpenDrive(wchar_t letter) {
  wchar_t path[] = L"\\\\.\\X:";
  path[4] = letter;
  HANDLE h = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  // CSptiDevice takes a null handle as closed, so CreateFileW's own failure value must not get
  // out.
  return h == INVALID_HANDLE_VALUE ? nullptr : h;
}

bool DevicePlatform::CloseDrive(HANDLE drive) { return CloseHandle(drive) != 0; }

bool DevicePlatform::PassThrough(HANDLE drive, SptiBlock* block) {
  DWORD returned = 0;
  return DeviceIoControl(drive, IOCTL_SCSI_PASS_THROUGH_DIRECT, block, sizeof *block, block, sizeof *block, &returned,
                         nullptr) != 0;
}

bool DevicePlatform::GetAddress(HANDLE drive, SCSI_ADDRESS* address) {
  DWORD returned = 0;
  return DeviceIoControl(drive, IOCTL_SCSI_GET_ADDRESS, nullptr, 0, address, sizeof *address, &returned, nullptr) !=
         0;
}

DWORD DevicePlatform::LastError() { return GetLastError(); }

HMODULE DevicePlatform::LoadAspi() { return LoadLibraryW(L"wnaspi32.dll"); }

FARPROC DevicePlatform::AspiEntry(HMODULE module, const char* name) { return GetProcAddress(module, name); }

bool DevicePlatform::FreeAspi(HMODULE module) { return FreeLibrary(module) != 0; }

DWORD DevicePlatform::WaitForRequest(HANDLE event, DWORD ms) { return WaitForSingleObject(event, ms); }
