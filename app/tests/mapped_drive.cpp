#include "mapped_drive.h"

#include <windows.h>

#include <filesystem>

#include "host/host_drives.h"

namespace {

std::wstring Quoted(const std::string& s) { return L"\"" + qmtest::Widen(s) + L"\""; }

}  // namespace

int RunHostProgram(const std::wstring& program, const std::wstring& commandLine) {
  STARTUPINFOW si = {sizeof(si)};
  PROCESS_INFORMATION pi = {};
  std::wstring line = commandLine;
  if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
    return -1;
  }
  WaitForSingleObject(pi.hProcess, 10000);
  DWORD code = DWORD(-1);
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return int(code);
}

MappedDrive::MappedDrive() {
  char prefix[MAX_PATH];
  DWORD n = GetEnvironmentVariableA("WINEPREFIX", prefix, MAX_PATH);
  std::string target = qm::host::HostPathOf(folder_.path().c_str());
  if (n == 0 || n >= MAX_PATH || target.empty()) return;
  DWORD used = GetLogicalDrives();
  wchar_t letter = 0;
  for (wchar_t c = L'Q'; c <= L'Y' && !letter; c++) {
    if (!(used & (1u << (c - L'A')))) letter = c;
  }
  if (!letter) return;
  link_ = std::string(prefix) + "/dosdevices/" + char(towlower(letter)) + ":";
  RunHostProgram(L"Z:\\bin\\ln", L"ln -sfn " + Quoted(target) + L" " + Quoted(link_));
  // Wait until the drive shows our folder: a marker file made through the
  // folder's own path appears on the drive.
  qmtest::WriteFileBytes(folder_.File(L"drive.marker"), std::string("x"));
  std::wstring marker = std::wstring(1, letter) + L":\\drive.marker";
  // No notice tells when Wine has read its drive list again: the marker is
  // looked for every 50 ms, for up to 60 s on a slow, busy machine (about a
  // second is usual).
  for (ULONGLONG start = GetTickCount64(); GetTickCount64() - start < 60000; Sleep(50)) {
    if (GetFileAttributesW(marker.c_str()) != INVALID_FILE_ATTRIBUTES) {
      letter_ = letter;
      break;
    }
  }
  DeleteFileW(folder_.File(L"drive.marker").c_str());
}

MappedDrive::~MappedDrive() {
  if (!link_.empty()) RunHostProgram(L"Z:\\bin\\rm", L"rm -f " + Quoted(link_));
}

std::wstring MappedDrive::Root() const { return std::wstring(1, letter_) + L":\\"; }

void MappedDrive::Clear() {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(folder_.path()), ec)) {
    std::filesystem::remove_all(entry.path(), ec);
  }
}
