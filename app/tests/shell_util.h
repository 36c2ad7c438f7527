// Helpers of the desktop-service tests: pictures of a given size written by
// the program's own encoders, registry reads, and the system version the
// association code sees.
#pragma once

#include <windows.h>
#include <objbase.h>

#include <string>

#include "app/core/system_services.h"

// Writes a w x h picture in the format of the path's extension.
bool WriteTestPicture(const std::wstring& path, int w, int h, unsigned char shade = 0x80);
// The full size the program reads from a picture's header; 0 x 0 when unreadable.
SIZE PictureSize(const std::wstring& path);

// The default value (subkey null) or the named string value under root\key;
// "<missing>" when absent.
std::wstring RegText(HKEY root, const std::wstring& key, const wchar_t* name = nullptr);
bool RegKeyExists(HKEY root, const std::wstring& key);
// Number of values of root\key (-1 when the key is missing).
int RegValueCount(HKEY root, const std::wstring& key);

// Sets the system version the program tests for (IsWindowsVistaOrLater)
// for one scope: 5.1 is Windows XP, 6.0 Vista.
class ScopedWindowsVersion {
 public:
  ScopedWindowsVersion(DWORD major, DWORD minor) : saved_(g_osVersion) {
    g_osVersion.dwMajorVersion = major;
    g_osVersion.dwMinorVersion = minor;
    g_osVersion.dwPlatformId = VER_PLATFORM_WIN32_NT;
  }
  ~ScopedWindowsVersion() { g_osVersion = saved_; }
  ScopedWindowsVersion(const ScopedWindowsVersion&) = delete;
  ScopedWindowsVersion& operator=(const ScopedWindowsVersion&) = delete;

 private:
  OSVERSIONINFOW saved_;
};

// COM for one scope on the calling thread.
class ScopedCom {
 public:
  ScopedCom() : hr_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
  ~ScopedCom() {
    if (SUCCEEDED(hr_)) CoUninitialize();
  }
  ScopedCom(const ScopedCom&) = delete;
  ScopedCom& operator=(const ScopedCom&) = delete;

 private:
  HRESULT hr_;
};
