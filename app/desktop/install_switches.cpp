/*
 * Makes the program known to Windows at installation and withdraws part of that at removal.
 * Installing walks the file-type tables twice, once to map extensions to class names and once to
 * create those classes, and both passes build the name through one helper so that they agree. A
 * refused key or an unavailable service skips its own step and the remaining ones still run.
 */
#include "app/desktop/install_switches.h"

#include <windows.h>
#include <objbase.h>
#include <shlwapi.h>
#include <sti.h>

#include <cstdio>
#include <string>

#include "app/application.h"
#include "app/core/system_services.h"
#include "app/desktop/file_associations.h"
#include "app/desktop/file_type_table.h"
#include "app/desktop/registry_text.h"
#include "app/resources/settings.h"

namespace {

constexpr wchar_t kRegisteredApplicationsKey[] = L"Software\\RegisteredApplications";
// Version 2 of the still-image interface with the Unicode flag.
constexpr DWORD kStillImageVersion = 0x1000002;

std::wstring CapabilitiesKey() { return std::wstring(kProductKey) + L"\\Capabilities"; }

// For ".jpg" this is the product word followed by ".AssocFile.jpg". _snwprintf writes no
// terminator when the text fills the buffer, hence the forced one.
std::wstring FileTypeClass(const wchar_t* extension) {
  wchar_t name[64];
  _snwprintf(name, 64, L"%s.AssocFile%s", kProductWord, extension);
  name[63] = L'\0';
  return name;
}

// Calls `use` with the still-image interface when it can be made.
template <typename Use>
void WithStillImage(Use use) {
  CComPtr<IStillImageW> sti;
  if (FAILED(StiCreateInstanceW(GetModuleHandleW(nullptr), kStillImageVersion, &sti, nullptr)) || !sti) return;
  use(sti.p);
}

// Visits ".flv" twice, as it stands in two tables; both rows hold the same id and description, so
// the second visit writes the same values again.
template <typename Visit>
void ForEachFileTypeRow(Visit visit) {
  for (FileTypeTableKind kind : {kPictureTypes, kVideoTypes, kAudioTypes}) {
    size_t count = 0;
    const FileTypeRow* rows = FileTypeTable(kind, &count);
    for (size_t i = 0; i < count; i++) visit(rows[i]);
  }
}

void WriteCapabilities(const std::wstring& exe) {
  CRegKey capabilities;
  if (capabilities.Create(HKEY_LOCAL_MACHINE, CapabilitiesKey().c_str(), KEY_WRITE) == ERROR_SUCCESS) {
    WriteRegText(capabilities, L"ApplicationDescription", kStillImageAppName);
  }
  CRegKey associations;
  if (associations.Create(HKEY_LOCAL_MACHINE, (CapabilitiesKey() + L"\\FileAssociations").c_str(), KEY_WRITE) ==
      ERROR_SUCCESS) {
    ForEachFileTypeRow([&](const FileTypeRow& row) {
      WriteRegText(associations, row.extension, FileTypeClass(row.extension).c_str());
    });
  }
  // The value's data is the capabilities key's path relative to HKEY_LOCAL_MACHINE, through which
  // Windows finds the entries written above.
  CRegKey registered;
  if (registered.Create(HKEY_LOCAL_MACHINE, kRegisteredApplicationsKey, KEY_WRITE) == ERROR_SUCCESS) {
    WriteRegText(registered, kRegisteredAppName, CapabilitiesKey().c_str());
  }
  ForEachFileTypeRow([&](const FileTypeRow& row) {
    CRegKey classKey;
    if (classKey.Create(HKEY_CLASSES_ROOT, FileTypeClass(row.extension).c_str(), KEY_WRITE) != ERROR_SUCCESS) return;
    WriteRegText(classKey, nullptr, row.description);
    WriteRegDefault(classKey, L"DefaultIcon", FileTypeDefaultIcon(exe, row.id).c_str());
    // The quotes keep a program or file path with blanks in one argument; the shell replaces %1
    // with the opened file.
    WriteRegDefault(classKey, L"shell\\open\\command", (L"\"" + exe + L"\" \"%1\"").c_str());
  });
}

}  // namespace

void InstallProgram(const wchar_t* programName) {
  // The program name is quoted: a folder with blanks would otherwise split
  // the command the still-image service runs.
  std::wstring command = std::wstring(L"\"") + programName + L"\" /Acquire";
  WithStillImage([&](IStillImageW* sti) {
    sti->RegisterLaunchApplication(const_cast<wchar_t*>(kStillImageAppName), command.data());
  });
  wchar_t exe[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, exe, MAX_PATH);
  // The folder comes from the running module, not from `programName`: C:\Apps\Q\q.exe is cut to
  // C:\Apps\Q.
  wchar_t folder[MAX_PATH];
  lstrcpynW(folder, exe, MAX_PATH);
  PathRemoveFileSpecW(folder);
  if (CRegKey product = OpenProductKey(HKEY_LOCAL_MACHINE, KEY_WRITE, true); product) {
    WriteRegText(product, L"InstallPath", folder);
  }
  if (IsWindowsVistaOrLater()) WriteCapabilities(exe);
}

void UninstallProgram() {
  // The default-programs service behind the association test is a COM
  // object; this switch runs before the program initialises COM.
  HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  // The shortcut deletions find their folders through g_pSHGetFolderPathW and do nothing while it
  // is null, so they must stay between the load and the unload.
  LoadShFolder();
  UnassociateAllFileTypes();
  theApp.DeleteDesktopShortcut();
  theApp.DeleteStartupShortcut();
  theApp.DeleteStartMenuShortcut();
  theApp.DeleteQuickLaunchShortcut();
  UnloadShFolder();
  WithStillImage([](IStillImageW* sti) { sti->UnregisterLaunchApplication(const_cast<wchar_t*>(kStillImageAppName)); });
  // S_FALSE (COM was already initialised on this thread) also counts as success and needs its own
  // CoUninitialize; a failed call must not be balanced.
  if (SUCCEEDED(com)) CoUninitialize();
}
