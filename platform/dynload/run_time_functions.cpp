/*
 * Looks up functions by name, either in modules the process already has or in libraries loaded on
 * demand, and returns typed pointers that are null when the export is missing. Each loader returns
 * the library together with its pointers, which stay valid only while that object, or the one it
 * is moved into, keeps the module loaded.
 */
#include "dynload/run_time_functions.h"

#include "dynload/d3dx_library.h"

#include <cwchar>

namespace qm::dynload {

void CLibrary::Free() {
  if (module_) FreeLibrary(module_);
  // Cleared so that the destructor does nothing after an explicit Free.
  module_ = nullptr;
}

FARPROC CLibrary::FindExport(HMODULE module, const char* name) {
  return module ? GetProcAddress(module, name) : nullptr;
}

namespace {

// An export of a module the process always has loaded; null when missing.
FARPROC FindInProcess(const wchar_t* module, const char* name) {
  // Adds no reference to the module, so there is nothing to free.
  HMODULE loaded = GetModuleHandleW(module);
  return loaded ? GetProcAddress(loaded, name) : nullptr;
}

}  // namespace

GetSystemTimesFn FindGetSystemTimes() {
  return reinterpret_cast<GetSystemTimesFn>(FindInProcess(L"kernel32.dll", "GetSystemTimes"));
}

UnixFileNameFn FindWineUnixFileName() {
  return reinterpret_cast<UnixFileNameFn>(FindInProcess(L"kernel32.dll", "wine_get_unix_file_name"));
}

bool HasWineVersionExport() { return FindInProcess(L"ntdll.dll", "wine_get_version") != nullptr; }

ShFolderLibrary LoadShFolderLibrary() {
  ShFolderLibrary shFolder{CLibrary(L"ShFolder.DLL")};
  shFolder.getFolderPath = shFolder.library.Find<SHGetFolderPathWFn>("SHGetFolderPathW");
  if (!shFolder.getFolderPath) shFolder.library.Free();
  return shFolder;
}

WinsockNames LoadWinsockNames() {
  WinsockNames names{CLibrary(L"WS2_32.dll")};
  names.getAddrInfo = names.library.Find<GetAddrInfoFn>("getaddrinfo");
  names.freeAddrInfo = names.library.Find<FreeAddrInfoFn>("freeaddrinfo");
  // The early return destroys names, whose CLibrary frees the module.
  if (!names.getAddrInfo || !names.freeAddrInfo) return {};
  return names;
}

SimpleMapiLibrary LoadSimpleMapi() {
  SimpleMapiLibrary mapi{CLibrary(L"MAPI32.DLL")};
  mapi.sendMail = mapi.library.Find<LPMAPISENDMAIL>("MAPISendMail");
  // The library stays loaded even without the export, so callers must test sendMail itself.
  return mapi;
}

D3DXShaderLibrary LoadD3DXShaderLibrary() {
  D3DXShaderLibrary d3dx;
  // The lowest version wins: with only 27 and 30 installed, 24 to 26 fail to load, 27 is kept and
  // 30 is never tried.
  for (int version = 24; version <= 35 && !d3dx.module_; ++version) {
    if (version == 33) continue;
    wchar_t name[32];
    swprintf(name, 32, L"d3dx9_%d.dll", version);
    d3dx.module_ = LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (d3dx.module_) d3dx.version = version;
  }
  if (d3dx.module_) {
    d3dx.compileShader = reinterpret_cast<D3DXCompileShaderFn>(GetProcAddress(d3dx.module_, "D3DXCompileShader"));
    d3dx.disassembleShader =
        reinterpret_cast<D3DXDisassembleShaderFn>(GetProcAddress(d3dx.module_, "D3DXDisassembleShader"));
  }
  return d3dx;
}

}  // namespace qm::dynload
