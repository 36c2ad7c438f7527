// Small services of the application object that need no window: the CPU
// usage sampler, the system version tests, the installation path, new
// folder names, UTF-8 conversion and the resource-key helpers.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "atl/atl_base.h"
#include "dynload/run_time_functions.h"

// Samples the system's CPU usage as a moving average of the last five
// samples taken at least 200 ms apart. Safe to call from several threads.
class CCpuUsage {
 public:
  CCpuUsage();
  CCpuUsage(const CCpuUsage&) = delete;
  CCpuUsage& operator=(const CCpuUsage&) = delete;

  // Idle, kernel and user times in 100 ns units; all 0 when unavailable.
  void GetSystemTimes(uint64_t* idle, uint64_t* kernel, uint64_t* user);
  uint16_t GetCpuUsage();

 private:
  ATL::CComAutoCriticalSection m_lock;
  qm::dynload::GetSystemTimesFn m_getSystemTimes = nullptr;
  uint64_t m_idle = 0, m_kernel = 0, m_user = 0;
  uint64_t m_sampleTime = 0;  // file time of the previous sample, 0 before the first
  DWORD m_sampleTick = 0;
  uint16_t m_samples[5] = {};
  int m_sampleCount = 0;
  int m_nextSample = 0;
  uint16_t m_average = 0;
};

// The version record filled by the application object's constructor.
extern OSVERSIONINFOW g_osVersion;
void ReadOsVersion();
bool IsWindowsVistaOrLater();

// "InstallPath" of the product key under HKEY_LOCAL_MACHINE and true; the
// executable's folder and false when it cannot be read.
bool GetInstallPath(wchar_t* path, int pathChars);

// The text of a new folder's name for number 0, 1, 2, ...
void GetNewFolderName(wchar_t* buffer, int bufferChars, int number);
bool CreateUniqueNewFolder(const wchar_t* parent, wchar_t* path);

// UTF-8 to wide; empty when the text is not valid UTF-8.
std::wstring Utf8ToWideString(const char* text);
// Wide to the thread's ANSI code page and back (names of the databases and
// of the XML documents are compared in that form).
std::string WideToAnsi(const wchar_t* text);
std::wstring AnsiToWide(const char* text, int length = -1);

// The text begins with "file://" (case-sensitive).
bool IsFileUrl(const char* text);
bool IsFileUrlW(const wchar_t* text);

// SHGetFolderPathW taken from "ShFolder.DLL" at start-up; every special-folder
// lookup of the program calls through it. Null until LoadShFolder.
using SHGetFolderPathWFn = qm::dynload::SHGetFolderPathWFn;
extern SHGetFolderPathWFn g_pSHGetFolderPathW;
bool LoadShFolder();
void UnloadShFolder();
