// Helpers of the shell extension's tests: registration through regsvr32,
// registry reads, a data object carrying dropped names.
#pragma once

#include <windows.h>
#include <objidl.h>

#include <string>
#include <vector>

// Runs Wine's 64-bit regsvr32 silently on the extension; its exit code.
int RunRegsvr32(bool unregister);

// The default value (name null) or a named text value; "<missing>" when absent.
std::wstring RegText(HKEY root, const std::wstring& key, const wchar_t* value = nullptr);
bool RegKeyExists(HKEY root, const std::wstring& key);
bool RegValueExists(HKEY root, const std::wstring& key, const wchar_t* value);

// A data object whose CF_HDROP holds the names; with `withDrop` false it
// offers no CF_HDROP at all.
IDataObject* MakeDropData(const std::vector<std::wstring>& names, bool withDrop = true);

// "InstallPath" of the program's key under HKEY_LOCAL_MACHINE; an empty text
// removes the value.
void SetInstallPath(const std::wstring& folder);
// The five "ContextMenu" switches; -1 removes a value, -2 writes it as text.
void SetSwitches(int browse, int subfolder, int view, int print, int email);
