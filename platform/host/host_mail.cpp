#include "host/host_mail.h"

#include <shlwapi.h>

#include <cstring>

namespace qm::host {

namespace {

// Wine marks its built-in PE libraries with this text right after the DOS
// header, where a linker puts its stub program.
bool IsWineBuiltin(HMODULE module) {
  constexpr char kMark[] = "Wine builtin DLL";
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(module);
  if (!module || dos->e_magic != IMAGE_DOS_SIGNATURE || dos->e_lfanew < LONG(0x40 + sizeof(kMark) - 1)) return false;
  return std::memcmp(reinterpret_cast<const char*>(module) + 0x40, kMark, sizeof(kMark) - 1) == 0;
}

// The library of the default mail program registered for the machine; empty
// when none is.
bool RegisteredMailLibrary(wchar_t* library, DWORD capacity) {
  wchar_t client[MAX_PATH] = {};
  DWORD size = sizeof(client);
  if (RegGetValueW(HKEY_LOCAL_MACHINE, L"Software\\Clients\\Mail", nullptr, RRF_RT_REG_SZ, nullptr, client, &size) !=
          ERROR_SUCCESS ||
      !client[0]) {
    return false;
  }
  wchar_t key[MAX_PATH + 32];
  wnsprintfW(key, MAX_PATH + 32, L"Software\\Clients\\Mail\\%s", client);
  for (const wchar_t* value : {L"DLLPathEx", L"DLLPath"}) {
    size = capacity * sizeof(wchar_t);
    // Only the file's name is wanted: an expandable path is taken as written.
    const DWORD types = RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND;
    if (RegGetValueW(HKEY_LOCAL_MACHINE, key, value, types, nullptr, library, &size) == ERROR_SUCCESS && library[0]) {
      return true;
    }
  }
  return false;
}

}  // namespace

bool MailLayerDropsAttachments(HMODULE mapi) {
  if (!IsWineBuiltin(mapi)) return false;
  wchar_t library[MAX_PATH] = {};
  if (!RegisteredMailLibrary(library, MAX_PATH)) return true;
  return lstrcmpiW(PathFindFileNameW(library), L"winemapi.dll") == 0;
}

}  // namespace qm::host
