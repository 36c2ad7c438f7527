/*
 * Keeps the external editors and the address history as numbered registry values, and starts an
 * editor on a file. Both lists share the same helpers: OpenListKey finds the subkey, and
 * WriteNumberedValues stores the texts without gaps from "0" up. That matters because the loaders
 * stop at the first number they cannot read. Editors are loaded as heap objects that the caller
 * gives back through FreeEditors.
 */
#include "app/desktop/external_editors.h"

#include <windows.h>
#include <shlwapi.h>

#include <cstdio>

#include "app/application.h"
#include "app/desktop/registry_text.h"
#include "app/resources/settings.h"
#include "seams/seams.h"

namespace {

// These limits bound the loading; WriteNumberedValues stores as many texts as it is given.
constexpr int kMaxEditors = 10;
constexpr int kMaxAddresses = 10;

CRegKey OpenListKey(const wchar_t* subkey, bool create) {
  wchar_t path[MAX_PATH];
  _snwprintf(path, MAX_PATH, L"%s\\%s", kProductKey, subkey);
  // _snwprintf adds no terminator when the text fills the buffer.
  path[MAX_PATH - 1] = L'\0';
  CRegKey key;
  if (create) {
    key.Create(HKEY_CURRENT_USER, path);
  } else {
    key.Open(HKEY_CURRENT_USER, path);
  }
  return key;
}

std::wstring ValueName(size_t index) { return std::to_wstring(index); }

// Writes the texts as values "0", "1", ... and deletes the values after the
// last one until a delete fails. False when a write fails.
bool WriteNumberedValues(const wchar_t* subkey, const std::vector<std::wstring>& texts) {
  CRegKey key = OpenListKey(subkey, true);
  if (!key) return true;
  for (size_t i = 0; i < texts.size(); i++) {
    if (!WriteRegText(key, ValueName(i).c_str(), texts[i].c_str())) return false;
  }
  // Clears what a longer earlier list left behind, which the loaders would otherwise read as part
  // of this one: after saving 3 texts over 5, "3" and "4" go and the failed delete of "5" ends the
  // loop.
  for (size_t i = texts.size(); key.DeleteValue(ValueName(i).c_str()) == ERROR_SUCCESS; i++) {
  }
  return true;
}

}  // namespace

std::wstring EditorCommandLine(const wchar_t* file) {
  if (!file) return std::wstring();
  std::wstring quoted = file;
  if (quoted.find(L' ') != std::wstring::npos) quoted = L"\"" + quoted + L"\"";
  // The leading blank takes the place of the program name, so that standard argument parsing sees
  // an empty name followed by the file.
  return L" " + quoted;
}

void CApplication::LoadEditors(CExternalEditorList& editors) {
  CRegKey key = OpenListKey(L"Editors", false);
  if (!key) return;
  for (int i = 0; i < kMaxEditors; i++) {
    std::wstring value;
    if (!ReadRegString(key, ValueName(size_t(i)).c_str(), &value)) break;
    // The program always writes "path|name"; a value without the bar is an
    // editor whose path is the whole value, named after it.
    size_t bar = value.find(L'|');
    // Splits at the first bar. A Windows path cannot contain one, so further bars belong to the
    // name.
    std::wstring path = value.substr(0, bar);
    std::wstring name = bar == std::wstring::npos ? value : value.substr(bar + 1);
    editors.push_back(new CExternalEditor(name, path));
  }
}

bool CApplication::SaveEditors(const CExternalEditorList& editors) {
  std::vector<std::wstring> values;
  for (const CExternalEditor* editor : editors) values.push_back(editor->Path() + L"|" + editor->Name());
  return WriteNumberedValues(L"Editors", values);
}

void CApplication::FreeEditors(CExternalEditorList& editors) {
  // Taken by reference so that each entry becomes null; the list keeps its length, and a second
  // call deletes nothing twice.
  for (CExternalEditor*& editor : editors) {
    delete editor;
    editor = nullptr;
  }
}

bool CApplication::LaunchEditor(const wchar_t* executable, const wchar_t* file) {
  std::wstring commandLine = EditorCommandLine(file);
  STARTUPINFOW startup = {sizeof(startup)};
  PROCESS_INFORMATION process = {};
  // CreateProcessW may write into the command line, so it gets the string's own buffer. The
  // breakaway flag keeps the editor out of a job this process belongs to.
  if (CreateProcessW(executable, commandLine.data(), nullptr, nullptr, FALSE, CREATE_BREAKAWAY_FROM_JOB, nullptr,
                     nullptr, &startup, &process)) {
    // Closing the handles does not end the editor; it only drops this process's hold on it.
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
  }
  std::wstring text = GetLocalizedText(L"ID_EDITOR_LAUNCH_FAILED");
  std::wstring caption = GetLocalizedText(L"ID_FAILED");
  qm::seams::ShowMessageBox(GetFocus(), text.c_str(), caption.c_str(), MB_ICONINFORMATION);
  return false;
}

bool CApplication::LoadAddressHistory(CWideStringList& folders) {
  CRegKey key = OpenListKey(L"Address", false);
  if (!key) return false;
  std::vector<std::wstring> list;
  for (int i = 0; i < folders.GetCount(); i++) list.emplace_back(folders.GetAt(i));
  for (int i = 0; i < kMaxAddresses; i++) {
    std::wstring folder;
    if (!ReadRegString(key, ValueName(size_t(i)).c_str(), &folder)) break;
    // Merges the stored folders behind the current ones, ignoring case: current X, A and stored A,
    // B give X, A, B. The erase comes before the directory test, so a stored folder that is gone
    // also leaves the current list.
    std::erase_if(list, [&](const std::wstring& entry) { return lstrcmpiW(entry.c_str(), folder.c_str()) == 0; });
    if (PathIsDirectoryW(folder.c_str())) list.push_back(folder);
  }
  key.Close();
  folders.RemoveAll();
  for (const std::wstring& folder : list) folders.Add(folder.c_str());
  return true;
}

bool CApplication::SaveAddressHistory(const CWideStringList& folders) {
  std::vector<std::wstring> values;
  for (int i = 0; i < folders.GetCount(); i++) values.emplace_back(folders.GetAt(i));
  return WriteNumberedValues(L"Address", values);
}
