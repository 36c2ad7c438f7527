// Every function the program finds at run time (GetProcAddress) is looked up
// here: the exports a system may lack, Wine's own exports, and the libraries
// that are loaded only while they are used. A module loaded here is owned by
// a CLibrary and freed when it goes.
#pragma once

#include <windows.h>
#include <mapi.h>

#include <utility>

struct addrinfo;

namespace qm::dynload {

// A library loaded with LoadLibraryW, freed by the destructor.
class CLibrary {
 public:
  CLibrary() = default;
  explicit CLibrary(const wchar_t* name) : module_(LoadLibraryW(name)) {}
  ~CLibrary() { Free(); }
  CLibrary(CLibrary&& other) noexcept : module_(std::exchange(other.module_, nullptr)) {}
  CLibrary& operator=(CLibrary&& other) noexcept {
    if (this != &other) {
      Free();
      module_ = std::exchange(other.module_, nullptr);
    }
    return *this;
  }
  CLibrary(const CLibrary&) = delete;
  CLibrary& operator=(const CLibrary&) = delete;

  bool IsLoaded() const { return module_ != nullptr; }
  HMODULE Module() const { return module_; }
  void Free();
  // The export `name` as a function of type Fn; null when missing.
  template <class Fn>
  Fn Find(const char* name) const {
    return reinterpret_cast<Fn>(FindExport(module_, name));
  }

 private:
  static FARPROC FindExport(HMODULE module, const char* name);
  HMODULE module_ = nullptr;
};

// kernel32: GetSystemTimes, which older systems lack.
using GetSystemTimesFn = BOOL(WINAPI*)(FILETIME*, FILETIME*, FILETIME*);
GetSystemTimesFn FindGetSystemTimes();

// Wine's own exports; Windows has neither. wine_get_unix_file_name returns a
// name on the process heap.
using UnixFileNameFn = char*(CDECL*)(const wchar_t*);
UnixFileNameFn FindWineUnixFileName();
bool HasWineVersionExport();

// ShFolder.DLL's SHGetFolderPathW, with the library that holds it.
using SHGetFolderPathWFn = HRESULT(WINAPI*)(HWND, int, HANDLE, DWORD, LPWSTR);
struct ShFolderLibrary {
  CLibrary library;
  SHGetFolderPathWFn getFolderPath = nullptr;
};
// Loads the library; both members are empty when it or the export is missing.
ShFolderLibrary LoadShFolderLibrary();

// WS2_32.dll's name lookups (getaddrinfo and freeaddrinfo), with the library.
using GetAddrInfoFn = int(WINAPI*)(const char*, const char*, const addrinfo*, addrinfo**);
using FreeAddrInfoFn = void(WINAPI*)(addrinfo*);
struct WinsockNames {
  CLibrary library;
  GetAddrInfoFn getAddrInfo = nullptr;
  FreeAddrInfoFn freeAddrInfo = nullptr;
};
// Both or neither: with one missing the library is freed again.
WinsockNames LoadWinsockNames();

// MAPI32.DLL's MAPISendMail (Simple MAPI), with the library, for one message.
struct SimpleMapiLibrary {
  CLibrary library;  // not loaded when the system has no MAPI32.DLL
  LPMAPISENDMAIL sendMail = nullptr;
};
SimpleMapiLibrary LoadSimpleMapi();

}  // namespace qm::dynload
