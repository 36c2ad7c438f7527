/*
 * Gathers small services over Windows: the system version, a smoothed CPU load, folder names, text
 * conversions and the run-time loading of SHGetFolderPathW. The parts are independent of each
 * other, but some keep state that sets an order of calls. ReadOsVersion must run before
 * IsWindowsVistaOrLater, and LoadShFolder must succeed before g_pSHGetFolderPathW is used.
 * CCpuUsage measures between two calls, so its first one has nothing to report.
 */
#include "app/core/system_services.h"

#include <cstdio>
#include <cstring>
#include <utility>

#include "app/application.h"

OSVERSIONINFOW g_osVersion = {};

void ReadOsVersion() {
  // GetVersionExW fails unless the size is filled in beforehand.
  g_osVersion.dwOSVersionInfoSize = sizeof(g_osVersion);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  GetVersionExW(&g_osVersion);
#pragma GCC diagnostic pop
}

// False as long as ReadOsVersion has not run, since the zeroed platform id does not match.
bool IsWindowsVistaOrLater() {
  return g_osVersion.dwPlatformId == VER_PLATFORM_WIN32_NT && g_osVersion.dwMajorVersion > 5;
}

// ---------------------------------------------------------------------------
// CPU usage

namespace {
uint64_t FileTimeValue(const FILETIME& t) { return (uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime; }
}  // namespace

// Every system this program runs on has GetSystemTimes; it is looked up at
// run time as on systems that lack it.
CCpuUsage::CCpuUsage() : m_getSystemTimes(qm::dynload::FindGetSystemTimes()) {}

// When the function is missing or fails, all three stay 0. If that is so for every sample, the
// total is 0 and the usage is reported as 0.
void CCpuUsage::GetSystemTimes(uint64_t* idle, uint64_t* kernel, uint64_t* user) {
  *idle = *kernel = *user = 0;
  FILETIME i, k, u;
  if (m_getSystemTimes && m_getSystemTimes(&i, &k, &u)) {
    *idle = FileTimeValue(i);
    *kernel = FileTimeValue(k);
    *user = FileTimeValue(u);
  }
}

uint16_t CCpuUsage::GetCpuUsage() {
  CriticalSectionLock hold(m_lock);
  DWORD tick = GetTickCount();
  // Within 200 ms of the last sample the old average is returned, as so short a span would measure
  // badly. The unsigned subtraction survives the wrap of the tick count: from 0xFFFFFFF0 to 50 it
  // gives 66.
  if (m_sampleTime != 0 && ((tick - m_sampleTick) & 0x7FFFFFFF) <= 200) return m_average;
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  uint64_t idle, kernel, user;
  GetSystemTimes(&idle, &kernel, &user);
  if (m_sampleTime == 0) {
    m_average = 0;
  } else {
    uint64_t total = (kernel - m_kernel) + (user - m_user);
    // With idle up by 60, kernel by 80 and user by 20, the total is 100, busy is 40 and the usage
    // 40 percent.
    uint64_t busy = total - (idle - m_idle);  // the kernel time includes the idle time
    uint16_t usage = total ? uint16_t(busy * 100 / total) : 0;
    // A ring of the last five samples. Until it is full only the filled entries are averaged: 10,
    // 20 and 60 give 30.
    m_samples[m_nextSample] = usage;
    m_nextSample = (m_nextSample + 1) % 5;
    if (m_sampleCount < 5) m_sampleCount++;
    uint32_t sum = 0;
    for (int j = 0; j < m_sampleCount; j++) sum += m_samples[j];
    m_average = uint16_t(sum / uint32_t(m_sampleCount));
  }
  m_idle = idle;
  m_kernel = kernel;
  m_user = user;
  m_sampleTime = FileTimeValue(now);
  // 0 means that no sample has been taken, so a real reading must not be 0.
  if (m_sampleTime == 0) m_sampleTime = 1;
  m_sampleTick = tick;
  return m_average;
}

// ---------------------------------------------------------------------------
// Paths and names

bool GetInstallPath(wchar_t* path, int pathChars) {
  // True means the path came from the registry. On false `path` is filled as well, with the
  // program's own folder, so the result tells the source and not a failure.
  if (CRegKey key = OpenProductKey(HKEY_LOCAL_MACHINE, KEY_READ, false); key) {
    if (ReadRegText(key, L"InstallPath", path, size_t(pathChars))) return true;
  }
  std::wstring folder = GetExecutableFolder();
  lstrcpynW(path, folder.c_str(), pathChars);
  return false;
}

void GetNewFolderName(wchar_t* buffer, int bufferChars, int number) {
  if (number == 0) {
    lstrcpynW(buffer, theApp.GetLocalizedText(L"ID_FOLDERS_TREE_VIEW_CTRL_STRING1").c_str(), bufferChars);
    return;
  }
  std::wstring format = theApp.GetLocalizedText(L"ID_FOLDERS_TREE_VIEW_CTRL_STRING2");
  // The text is a format with one number; anything else in it is refused
  // rather than handed to the formatter.
  size_t at = format.find(L"%d");
  // Accepts the format only when its first percent sign starts "%d" and no other follows;
  // otherwise a number is added at the end. With number 2, "Folder (%d)" gives "Folder (2)" and
  // "50% (%d)" gives "50% (%d) 2".
  if (at == std::wstring::npos || format.find(L'%', at + 2) != std::wstring::npos ||
      format.find(L'%') != at) {
    format += L" %d";
    at = format.rfind(L"%d");
  }
  std::wstring text = format.substr(0, at) + std::to_wstring(number) + format.substr(at + 2);
  lstrcpynW(buffer, text.c_str(), bufferChars);
}

bool CreateUniqueNewFolder(const wchar_t* parent, wchar_t* path) {
  // Number 0 is the plain name, later ones carry their number. The first name not in use is tried
  // once: if creating it fails, the result is false and no further number is tried, though `path`
  // is already set.
  for (int number = 0; number < 100000; number++) {
    wchar_t name[MAX_PATH];
    GetNewFolderName(name, MAX_PATH, number);
    std::wstring candidate = parent;
    if (!candidate.empty() && candidate.back() != L'\\') candidate += L'\\';
    candidate += name;
    if (GetFileAttributesW(candidate.c_str()) != INVALID_FILE_ATTRIBUTES) continue;
    lstrcpynW(path, candidate.c_str(), MAX_PATH);
    return CreateDirectoryW(candidate.c_str(), nullptr) != 0;
  }
  return false;
}

// ---------------------------------------------------------------------------
// Text conversions

std::wstring Utf8ToWideString(const char* text) {
  if (!text || !*text) return std::wstring();
  // Malformed UTF-8 fails as a whole and gives an empty string. The length -1 makes the count
  // include the terminator, which the resize below takes off again.
  int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, nullptr, 0);
  if (n <= 0) return std::wstring();
  std::wstring out(size_t(n), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, out.data(), n);
  out.resize(size_t(n - 1));
  return out;
}

std::string WideToAnsi(const wchar_t* text) {
  if (!text || !*text) return std::string();
  int n = WideCharToMultiByte(CP_THREAD_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return std::string();
  std::string out(size_t(n), '\0');
  WideCharToMultiByte(CP_THREAD_ACP, 0, text, -1, out.data(), n, nullptr, nullptr);
  out.resize(size_t(n - 1));
  return out;
}

std::wstring AnsiToWide(const char* text, int length) {
  if (!text || length == 0) return std::wstring();
  int n = MultiByteToWideChar(CP_THREAD_ACP, 0, text, length, nullptr, 0);
  if (n <= 0) return std::wstring();
  std::wstring out(size_t(n), L'\0');
  MultiByteToWideChar(CP_THREAD_ACP, 0, text, length, out.data(), n);
  // Only a negative length means terminated text, whose terminator was counted and is cut here.
  // With a given length of 3 exactly three bytes are converted, and there is nothing to cut.
  if (length < 0) out.resize(size_t(n - 1));
  return out;
}

bool IsFileUrl(const char* text) { return text && std::strncmp(text, "file://", 7) == 0; }

bool IsFileUrlW(const wchar_t* text) { return IsFileUrl(WideToAnsi(text).c_str()); }

// ---------------------------------------------------------------------------
// ShFolder

SHGetFolderPathWFn g_pSHGetFolderPathW = nullptr;
namespace {
qm::dynload::CLibrary g_shFolder;
}  // namespace

bool LoadShFolder() {
  if (g_pSHGetFolderPathW) return true;
  qm::dynload::ShFolderLibrary loaded = qm::dynload::LoadShFolderLibrary();
  // The library is kept in a global because the function pointer is valid only while its module
  // stays loaded.
  g_shFolder = std::move(loaded.library);
  g_pSHGetFolderPathW = loaded.getFolderPath;
  return g_pSHGetFolderPathW != nullptr;
}

void UnloadShFolder() {
  // Cleared before the library is freed, so that the pointer never outlives the code it points to;
  // LoadShFolder can then load it anew.
  g_pSHGetFolderPathW = nullptr;
  g_shFolder.Free();
}
