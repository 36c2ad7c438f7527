// The program's shortcuts in four shell folders (startup, desktop, start
// menu, quick launch), made through the shell link object. Every link points
// at the running executable.
#include <windows.h>
#include <objbase.h>
#include <shlobj.h>

#include <cstdio>
#include <string>

#include "app/application.h"
#include "app/core/system_services.h"

namespace {

struct ShortcutFamily {
  int folderId;                // CSIDL of the shell folder
  const wchar_t* linkFormat;   // formatted with the product word and version
  const wchar_t* arguments;    // or null
  const wchar_t* description;  // formatted like linkFormat; or null
};

constexpr ShortcutFamily kStartup = {CSIDL_STARTUP, L"%s %s.lnk", L"/TrayIcon", L"Quillmarten Tray Icon"};
constexpr ShortcutFamily kDesktop = {CSIDL_DESKTOP, L"%s %s.lnk", nullptr, L"%s %s"};
constexpr ShortcutFamily kStartMenu = {CSIDL_STARTMENU, L"%s %s.lnk", nullptr, L"%s %s"};
constexpr ShortcutFamily kQuickLaunch = {
    CSIDL_APPDATA, L"Microsoft\\Internet Explorer\\Quick Launch\\Launch %s %s.lnk", nullptr, nullptr};

std::wstring FormatProduct(const wchar_t* format) {
  wchar_t text[MAX_PATH];
  _snwprintf(text, MAX_PATH, format, kProductWord, kProductVersion);
  text[MAX_PATH - 1] = L'\0';
  return text;
}

// The family's link path; empty when the shell folder can't be had.
std::wstring LinkPath(const ShortcutFamily& family) {
  wchar_t folder[MAX_PATH];
  if (!g_pSHGetFolderPathW || FAILED(g_pSHGetFolderPathW(nullptr, family.folderId, nullptr, 0, folder))) {
    return std::wstring();
  }
  return std::wstring(folder) + L"\\" + FormatProduct(family.linkFormat);
}

bool HasShortcut(const ShortcutFamily& family) {
  std::wstring link = LinkPath(family);
  return !link.empty() && GetFileAttributesW(link.c_str()) != INVALID_FILE_ATTRIBUTES;
}

void CreateFamilyShortcut(const ShortcutFamily& family) {
  std::wstring link = LinkPath(family);
  if (link.empty()) return;
  // The quick-launch folder below the application data is the shell's to
  // make, and a fresh profile (a new Wine prefix) has none: the link could
  // not be saved there.
  SHCreateDirectoryExW(nullptr, link.substr(0, link.rfind(L'\\')).c_str(), nullptr);
  wchar_t exe[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, exe, MAX_PATH);
  std::wstring description = family.description ? FormatProduct(family.description) : std::wstring();
  theApp.CreateShortcut(exe, link.c_str(), family.arguments, family.description ? description.c_str() : nullptr);
}

void DeleteShortcut(const ShortcutFamily& family) {
  std::wstring link = LinkPath(family);
  if (!link.empty()) DeleteFileW(link.c_str());
}

}  // namespace

HRESULT CApplication::CreateShortcut(const wchar_t* target, const wchar_t* link, const wchar_t* arguments,
                                     const wchar_t* description) {
  CComPtr<IShellLinkW> shellLink;
  HRESULT hr = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                reinterpret_cast<void**>(&shellLink));
  if (FAILED(hr)) return hr;
  shellLink->SetPath(target);
  if (arguments) shellLink->SetArguments(arguments);
  if (description) shellLink->SetDescription(description);
  CComPtr<IPersistFile> file;
  hr = shellLink->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file));
  if (SUCCEEDED(hr)) hr = file->Save(link, TRUE);
  return hr;
}

bool CApplication::HasStartupShortcut() { return HasShortcut(kStartup); }
bool CApplication::HasDesktopShortcut() { return HasShortcut(kDesktop); }
bool CApplication::HasStartMenuShortcut() { return HasShortcut(kStartMenu); }
bool CApplication::HasQuickLaunchShortcut() { return HasShortcut(kQuickLaunch); }
void CApplication::CreateStartupShortcut() { CreateFamilyShortcut(kStartup); }
void CApplication::CreateDesktopShortcut() { CreateFamilyShortcut(kDesktop); }
void CApplication::CreateStartMenuShortcut() { CreateFamilyShortcut(kStartMenu); }
void CApplication::CreateQuickLaunchShortcut() { CreateFamilyShortcut(kQuickLaunch); }
void CApplication::DeleteStartupShortcut() { DeleteShortcut(kStartup); }
void CApplication::DeleteDesktopShortcut() { DeleteShortcut(kDesktop); }
void CApplication::DeleteStartMenuShortcut() { DeleteShortcut(kStartMenu); }
void CApplication::DeleteQuickLaunchShortcut() { DeleteShortcut(kQuickLaunch); }
