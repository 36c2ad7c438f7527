#include "ui/browser/itemsview/shell_icons.h"

#include <shlwapi.h>

#include <atomic>
#include <cwctype>
#include <iterator>
#include <mutex>
#include <string>

namespace {

std::atomic<ShellFileInfoFunction> g_fileInfo{nullptr};

HICON AskShell(LPCWSTR what, UINT flags, bool large) {
  ShellFileInfoFunction ask = g_fileInfo.load();
  if (!ask) ask = SHGetFileInfoW;
  SHFILEINFOW info = {};
  if (!ask(what, 0, &info, sizeof(info), flags | SHGFI_ICON | (large ? SHGFI_LARGEICON : SHGFI_SMALLICON)))
    return nullptr;
  return info.hIcon;
}

// Types whose files each show their own icon (the type's default icon is
// "%1" or an icon handler reads the file); the list catches the common ones
// where the registry says nothing.
bool FilesShareTypeIcon(const std::wstring& extension) {
  static const wchar_t* const kOwnIcons[] = {L".exe", L".ico", L".cur", L".ani", L".lnk", L".url",
                                             L".pif", L".scr", L".icl", L".cpl", L".msc"};
  for (const wchar_t* own : kOwnIcons) {
    if (extension == own) return false;
  }
  wchar_t type[MAX_PATH] = L"";
  LONG size = sizeof(type);
  if (RegQueryValueW(HKEY_CLASSES_ROOT, extension.c_str(), type, &size) != ERROR_SUCCESS || !type[0]) return true;
  std::wstring progId = type;
  wchar_t icon[2 * MAX_PATH] = L"";
  size = sizeof(icon);
  if (RegQueryValueW(HKEY_CLASSES_ROOT, (progId + L"\\DefaultIcon").c_str(), icon, &size) == ERROR_SUCCESS &&
      wcsstr(icon, L"%1"))
    return false;
  HKEY handler = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, (progId + L"\\shellex\\IconHandler").c_str(), 0, KEY_READ, &handler) ==
      ERROR_SUCCESS) {
    RegCloseKey(handler);
    return false;
  }
  return true;
}

// The icons of the extensions seen so far, for the life of the process (a
// few dozen types; past the bound files are asked one by one). A type whose
// files have icons of their own is kept with a null icon, so the registry is
// read once per type too.
class ExtensionIcons {
 public:
  static constexpr size_t kMaxTypes = 512;

  // The entry kept under `key`; false when there is none yet.
  bool Find(const std::wstring& key, HICON* icon) {
    std::lock_guard<std::mutex> hold(lock_);
    auto found = icons_.find(key);
    if (found == icons_.end()) return false;
    *icon = found->second;
    return true;
  }
  // Keeps `icon` under `key` unless another thread kept one first or the
  // bound is reached; true when the cache owns `icon` now.
  bool Keep(const std::wstring& key, HICON icon) {
    std::lock_guard<std::mutex> hold(lock_);
    if (icons_.size() >= kMaxTypes) return false;
    return icons_.emplace(key, icon).second;
  }

 private:
  std::mutex lock_;
  std::map<std::wstring, HICON> icons_;  // never destroyed: drawn until the process ends
};

ExtensionIcons& TypeIcons() {
  static ExtensionIcons icons;
  return icons;
}

}  // namespace

void SetShellFileInfoFunction(ShellFileInfoFunction function) { g_fileInfo.store(function); }

ShellIcon& ShellIcon::operator=(ShellIcon&& other) noexcept {
  if (this != &other) {
    if (owned_ && icon_) DestroyIcon(icon_);
    icon_ = other.icon_;
    owned_ = other.owned_;
    other.icon_ = nullptr;
  }
  return *this;
}

ShellIcon ShellIconOfPath(const wchar_t* path, bool large) {
  if (!path[0] || wcsncmp(path, L"file://", 7) == 0) return {};
  std::wstring key = PathFindExtensionW(path);
  for (wchar_t& c : key) c = wchar_t(std::towlower(c));
  // A folder named like a file is asked on its own. A missing file has no
  // icon, as the shell says, and is not asked: asking it made Wine's shell
  // read the whole folder for a name that is not there, once per cell on
  // every paint while another program deleted the shown files.
  DWORD attributes = GetFileAttributesW(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) return {};
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
      !(attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_SYSTEM))) {
    // No extension holds a backslash: this key never meets a type's.
    key = large ? L"\\folder|L" : L"\\folder|S";
    HICON icon = nullptr;
    if (TypeIcons().Find(key, &icon) && icon) return ShellIcon(icon, false);
    icon = AskShell(path, 0, large);
    if (icon && TypeIcons().Keep(key, icon)) return ShellIcon(icon, false);
    return ShellIcon(icon, true);
  }
  if (key.size() < 2 || (attributes & FILE_ATTRIBUTE_DIRECTORY))
    return ShellIcon(AskShell(path, 0, large), true);
  std::wstring extension = key;
  key += large ? L"|L" : L"|S";
  HICON icon = nullptr;
  if (TypeIcons().Find(key, &icon)) {
    if (icon) return ShellIcon(icon, false);
    return ShellIcon(AskShell(path, 0, large), true);
  }
  if (!FilesShareTypeIcon(extension)) {
    TypeIcons().Keep(key, nullptr);
    return ShellIcon(AskShell(path, 0, large), true);
  }
  icon = AskShell(path, 0, large);
  if (icon && TypeIcons().Keep(key, icon)) return ShellIcon(icon, false);
  return ShellIcon(icon, true);
}

ShellIcon ShellIconOfIdList(LPCITEMIDLIST idList, bool large) {
  return ShellIcon(AskShell(reinterpret_cast<LPCWSTR>(idList), SHGFI_PIDL, large), true);
}

void CHeaderIcons::Keep(const CItems* list, HICON icon) {
  Remove(list);
  icons_[list] = icon;
}

HICON CHeaderIcons::Find(const CItems* list) const {
  auto found = icons_.find(list);
  return found == icons_.end() ? nullptr : found->second;
}

void CHeaderIcons::Expect(const CItems* list, uint64_t token) {
  Remove(list);
  pending_[token] = list;
}

bool CHeaderIcons::Pending(const CItems* list) const {
  for (const auto& entry : pending_) {
    if (entry.second == list) return true;
  }
  return false;
}

bool CHeaderIcons::Arrive(uint64_t token, HICON icon) {
  auto found = pending_.find(token);
  if (found == pending_.end()) return false;
  const CItems* list = found->second;
  pending_.erase(found);
  icons_[list] = icon;
  return true;
}

void CHeaderIcons::Remove(const CItems* list) {
  for (auto it = pending_.begin(); it != pending_.end();) {
    it = it->second == list ? pending_.erase(it) : std::next(it);
  }
  auto found = icons_.find(list);
  if (found == icons_.end()) return;
  if (found->second) DestroyIcon(found->second);
  icons_.erase(found);
}

void CHeaderIcons::Clear() {
  pending_.clear();
  for (auto& entry : icons_) {
    if (entry.second) DestroyIcon(entry.second);
  }
  icons_.clear();
}
