/*
 * Gives the dialogs their shared helpers: language texts for controls and message boxes, typed
 * values under one registry key, and small operations on number fields, folder fields and paths.
 * SettingsKey opens its key in the constructor and closes it in the destructor. A failed open
 * leaves a null handle, on which every read and write returns false, so callers can use the holder
 * without asking IsOpen first.
 */
#include "ui/dialogs/dialog_texts.h"

#include "app/application.h"
#include "app/files/file_operations.h"
#include "seams/seams.h"

namespace {
constexpr wchar_t kSettingsKey[] = L"Software\\Quillmarten\\Quillmarten 10";
}

void SetDialogTexts(HWND dialog, const DialogText* texts, size_t count) {
  for (size_t i = 0; i < count; i++) {
    std::wstring text = theApp.GetLocalizedText(texts[i].key);
    if (texts[i].id == 0) {
      SetWindowTextW(dialog, text.c_str());
    } else {
      SetDlgItemTextW(dialog, texts[i].id, text.c_str());
    }
  }
}

std::wstring LocalizedFormat(const wchar_t* key, const std::vector<std::wstring>& arguments) {
  return FillPlaceholders(theApp.GetLocalizedText(key), arguments);
}

std::wstring ApplicationName() {
  wchar_t name[512] = {};
  theApp.GetResourceString(L"APP", name, 512);
  // The buffer decides, not a return value: if it is still empty after the lookup, the product
  // word stands in.
  return name[0] ? std::wstring(name) : std::wstring(kProductWord);
}

int ShowDialogMessage(HWND owner, const wchar_t* key, UINT type) {
  return qm::seams::ShowMessageBox(owner, theApp.GetLocalizedText(key).c_str(), ApplicationName().c_str(), type);
}

SettingsKey::SettingsKey() {
  if (RegCreateKeyExW(HKEY_CURRENT_USER, kSettingsKey, 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &key_, nullptr) !=
      ERROR_SUCCESS)
    key_ = nullptr;
}

SettingsKey::SettingsKey(const wchar_t* subkey, bool create) {
  std::wstring path = std::wstring(kSettingsKey) + L"\\" + subkey;
  // Without `create` a missing subkey stays missing and the holder is simply not open.
  LONG status = create ? RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr,
                                         &key_, nullptr)
                       : RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ | KEY_WRITE, &key_);
  if (status != ERROR_SUCCESS) key_ = nullptr;
}

SettingsKey::~SettingsKey() {
  if (key_) RegCloseKey(key_);
}

bool SettingsKey::ReadDword(const wchar_t* name, DWORD* value) const {
  if (!key_) return false;
  // The data goes into a local first, so the caller's value changes only after type and size have
  // passed.
  DWORD type = 0, data = 0, size = sizeof data;
  if (RegQueryValueExW(key_, name, nullptr, &type, reinterpret_cast<BYTE*>(&data), &size) != ERROR_SUCCESS ||
      type != REG_DWORD || size != sizeof data)
    return false;
  *value = data;
  return true;
}

bool SettingsKey::ReadText(const wchar_t* name, wchar_t* text, int maxChars) const {
  if (!key_) return false;
  // One extra element holds the terminator: maxChars 259 gives 260 elements, or 520 bytes. A
  // longer stored text makes the query fail instead of being cut.
  std::vector<wchar_t> data(size_t(maxChars) + 1);
  DWORD type = 0, size = DWORD(data.size() * sizeof(wchar_t));
  if (RegQueryValueExW(key_, name, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size) != ERROR_SUCCESS)
    return false;
  if (type != REG_SZ && type != REG_EXPAND_SZ) return false;
  // The query has set size to the bytes stored: "ab" with its terminator is 6 bytes, so chars is 3
  // and data[2] must be the terminator.
  size_t chars = size / sizeof(wchar_t);
  // The stored text must end with its terminator inside the buffer.
  if (chars == 0 || data[chars - 1] != L'\0') return false;
  // The caller's buffer must hold maxChars + 1 characters.
  lstrcpynW(text, data.data(), maxChars + 1);
  return true;
}

bool SettingsKey::WriteDword(const wchar_t* name, DWORD value) {
  return key_ && RegSetValueExW(key_, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value) ==
                     ERROR_SUCCESS;
}

bool SettingsKey::WriteText(const wchar_t* name, const wchar_t* text) {
  // The size is in bytes and includes the terminator, 8 for "abc"; ReadText refuses a text stored
  // without it.
  return key_ && RegSetValueExW(key_, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                                DWORD((lstrlenW(text) + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
}

int ReadNumberField(HWND dialog, int id) {
  BOOL ok = FALSE;
  // A failed read also returns 0, so only `ok` tells it from a typed zero. TRUE admits a minus
  // sign.
  int value = int(GetDlgItemInt(dialog, id, &ok, TRUE));
  if (ok) return value;
  MessageBeep(MB_OK);
  SetFocus(GetDlgItem(dialog, id));
  return 0;
}

void BrowseIntoField(HWND dialog, int id) {
  wchar_t folder[MAX_PATH] = {};
  GetDlgItemTextW(dialog, id, folder, MAX_PATH);
  if (theApp.BrowseForFolder(folder, nullptr)) SetDlgItemTextW(dialog, id, folder);
}

std::wstring JoinPath(const std::wstring& folder, const wchar_t* name) {
  // "C:\" and "a" give "C:\a"; an empty folder gives "\a".
  return folder + (!folder.empty() && folder.back() == L'\\' ? L"" : L"\\") + name;
}

// Letter by letter: lstrcmpW is the locale's comparison, which under Wine
// builds sort keys, and a folder walk asks this of every entry.
bool IsDotEntry(const wchar_t* name) {
  return name[0] == L'.' && (name[1] == L'\0' || (name[1] == L'.' && name[2] == L'\0'));
}

std::wstring WithoutTrailingBackslash(const std::wstring& path) {
  // The length excludes the terminator, so 259 characters is the longest path accepted.
  if (path.size() >= MAX_PATH) return std::wstring();
  std::wstring out = path;
  // A bare "C:" would mean the current folder of that drive, not its root.
  bool driveRoot = out.size() == 3 && out[1] == L':' && out[2] == L'\\';
  if (!out.empty() && out.back() == L'\\' && !driveRoot) out.pop_back();
  return out;
}

bool PathExistsAtAll(const wchar_t* path) { return path[0] && GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES; }
