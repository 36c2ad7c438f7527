// Shell icons for the items view. One shell icon call costs milliseconds
// under Wine (a folder's first one tens of them), far more than drawing the
// icon, and a first paint draws dozens. So a paint only draws icons kept
// here: a file's icon is asked once per extension (files whose icon is their
// own, such as programs, icon files and shortcuts, are still asked one by
// one), a plain folder's once for all, and each list's group header icon
// once, when the list is added.
#pragma once

#include <windows.h>

#include <shellapi.h>
#include <shlobj.h>

#include <cstdint>
#include <map>

class CItems;

// The shell call every icon goes through (SHGetFileInfoW by default); tests
// count the calls a paint makes by replacing it. Null restores the default.
using ShellFileInfoFunction = DWORD_PTR(WINAPI*)(LPCWSTR path, DWORD attributes, SHFILEINFOW* info, UINT size,
                                                 UINT flags);
void SetShellFileInfoFunction(ShellFileInfoFunction function);

// An icon to draw: either kept by a cache (never destroyed here) or made for
// this one use and destroyed with the holder.
class ShellIcon {
 public:
  ShellIcon() = default;
  ShellIcon(HICON icon, bool owned) : icon_(icon), owned_(owned) {}
  ~ShellIcon() {
    if (owned_ && icon_) DestroyIcon(icon_);
  }
  ShellIcon(ShellIcon&& other) noexcept : icon_(other.icon_), owned_(other.owned_) { other.icon_ = nullptr; }
  ShellIcon& operator=(ShellIcon&& other) noexcept;
  ShellIcon(const ShellIcon&) = delete;
  ShellIcon& operator=(const ShellIcon&) = delete;
  HICON get() const { return icon_; }
  // Hands an owned icon over to the caller (null for a kept one).
  HICON Release() {
    HICON icon = owned_ ? icon_ : nullptr;
    if (owned_) icon_ = nullptr;
    return icon;
  }
  explicit operator bool() const { return icon_ != nullptr; }

 private:
  HICON icon_ = nullptr;
  bool owned_ = false;
};

// A file's icon (large or small): the process-wide icon of its extension when
// the extension's files share one, else the file's own. A plain folder
// (neither read-only nor system, the marks of a folder with an icon of its
// own) shows the process-wide folder icon. Empty for "file://" names and
// files the shell does not know.
ShellIcon ShellIconOfPath(const wchar_t* path, bool large);
// The icon of a shell item (a folder or a virtual item), asked every time.
ShellIcon ShellIconOfIdList(LPCITEMIDLIST idList, bool large);

// The group header icons of one view, one per list, owned here. A folder's
// icon is asked on another thread (a folder's shell icon costs tens of
// milliseconds under Wine, which opening the folder should not wait for):
// its list waits for the icon under a token, and the icon that comes back
// under that token is kept unless the list went away in the meantime.
class CHeaderIcons {
 public:
  CHeaderIcons() = default;
  ~CHeaderIcons() { Clear(); }
  CHeaderIcons(const CHeaderIcons&) = delete;
  CHeaderIcons& operator=(const CHeaderIcons&) = delete;

  bool Has(const CItems* list) const { return icons_.count(list) != 0; }
  // Takes `icon` (null is kept too: that list has no icon).
  void Keep(const CItems* list, HICON icon);
  HICON Find(const CItems* list) const;
  void Remove(const CItems* list);
  void Clear();
  // `list`'s icon is being asked under `token`.
  void Expect(const CItems* list, uint64_t token);
  bool Pending(const CItems* list) const;
  bool AnyPending() const { return !pending_.empty(); }
  // Keeps `icon` for the list still waiting under `token`; false when none
  // waits (the caller destroys the icon).
  bool Arrive(uint64_t token, HICON icon);

 private:
  std::map<const CItems*, HICON> icons_;
  std::map<uint64_t, const CItems*> pending_;
};
