#include "mapped_drive.h"

#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "host/host_drives.h"

namespace {

// A host path quoted for the shell.
std::string ShellQuoted(const std::string& s) {
  std::string quoted = "'";
  for (char c : s) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

}  // namespace

int RunHostCommand(const std::string& shellCommand) {
  // Wine starts a host program without a process handle to wait on (the
  // handle CreateProcess gives is null): the shell writes the status last,
  // into a file of its own, and the wait is for that file. Without the wait
  // a drive's link removed at the end of one test could go after the next
  // test had made it again (an import test found its new drive gone).
  qmtest::TempDir dir;
  std::wstring status = dir.File(L"status");
  std::string hostStatus = qm::host::HostPathOf(status.c_str());
  if (hostStatus.empty()) return -1;
  std::string script = "(" + shellCommand + "); echo $? >" + ShellQuoted(hostStatus + ".tmp") + "; mv " +
                       ShellQuoted(hostStatus + ".tmp") + " " + ShellQuoted(hostStatus);
  std::wstring line = L"sh -c \"" + qmtest::Widen(script) + L"\"";
  STARTUPINFOW si = {sizeof(si)};
  PROCESS_INFORMATION pi = {};
  if (!CreateProcessW(L"Z:\\bin\\sh", line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
    return -1;
  }
  if (pi.hThread) CloseHandle(pi.hThread);
  if (pi.hProcess) CloseHandle(pi.hProcess);
  // 60 s bound a slow, busy machine.
  for (ULONGLONG start = GetTickCount64(); !qmtest::FileExists(status) && GetTickCount64() - start < 60000;) Sleep(5);
  std::vector<unsigned char> bytes = qmtest::ReadFileBytes(status);
  return bytes.empty() ? -1 : atoi(std::string(bytes.begin(), bytes.end()).c_str());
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
  if (RunHostCommand("ln -sfn " + ShellQuoted(target) + " " + ShellQuoted(link_)) != 0) return;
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
  // Gone before the next test maps a drive, which may take the same letter.
  if (!link_.empty()) RunHostCommand("rm -f " + ShellQuoted(link_));
}

std::wstring MappedDrive::Root() const { return std::wstring(1, letter_) + L":\\"; }

void MappedDrive::Clear() {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(folder_.path()), ec)) {
    std::filesystem::remove_all(entry.path(), ec);
  }
}
