/*
 * Takes paths and zip keys apart, follows shell links, and turns item id lists into paths. The id
 * list functions walk raw bytes from one 16-bit size to the next, and the lists they build get
 * their two terminating zero bytes by hand. A path from an id list is the shell's answer first,
 * then possibly a shortcut's target. What outlives a call is the cached desktop path, guarded by
 * its own mutex, and the desktop folder object, obtained once.
 */
#include "app/items/shell_paths.h"

#include <shlwapi.h>

#include <cstring>
#include <mutex>

#include "atl/atl_com.h"
#include "atl/atl_handles.h"

namespace {

// Copied out bytewise because items follow each other at byte offsets, so a size field may sit at
// an odd address.
uint16_t ItemSize(LPCITEMIDLIST item) {
  uint16_t size;
  std::memcpy(&size, item, sizeof(size));
  return size;
}

LPITEMIDLIST Allocate(UINT bytes) { return static_cast<LPITEMIDLIST>(CoTaskMemAlloc(bytes)); }

// The desktop folder's path, asked of the shell again only once the user's
// shell-folder settings have changed since: every folder listing asks it,
// and the shell's answer costs one to two milliseconds under Wine. When
// the settings cannot be watched, the shell is asked every time.
class DesktopPath {
 public:
  bool Get(wchar_t* path) {
    std::lock_guard<std::mutex> hold(m_lock);
    if (!m_known || Changed()) {
      // Watched before the shell is asked: a change made meanwhile is seen next time.
      Watch();
      m_known = SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_DESKTOP, nullptr, 0, m_path));
      // A failure leaves m_known false, so the next call asks the shell again.
      if (!m_known) return false;
    }
    lstrcpynW(path, m_path, MAX_PATH);
    return true;
  }

 private:
  // The zero timeout only polls the event. Without a working watch this is true on each call,
  // which is what disables the cache.
  bool Changed() const { return !m_watching || WaitForSingleObject(m_changed, 0) != WAIT_TIMEOUT; }
  void Watch() {
    m_watching = false;
    if (!m_key && m_key.Open(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders",
                             KEY_NOTIFY) != ERROR_SUCCESS)
      return;
    if (!m_changed.IsValid()) m_changed.Attach(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!m_changed.IsValid()) return;
    // The event is manual-reset and stays signalled until cleared here. A registration reports a
    // single change, so each refresh has to clear the event and register again, in that order.
    ResetEvent(m_changed);
    m_watching = RegNotifyChangeKeyValue(m_key, FALSE, REG_NOTIFY_CHANGE_NAME | REG_NOTIFY_CHANGE_LAST_SET,
                                         m_changed, TRUE) == ERROR_SUCCESS;
  }

  std::mutex m_lock;
  CRegKey m_key;
  CHandle m_changed;
  bool m_watching = false;
  bool m_known = false;
  wchar_t m_path[MAX_PATH] = {};
};

}  // namespace

void SplitPath(wchar_t* folder, wchar_t* name, const wchar_t* path) {
  lstrcpynW(name, PathFindFileNameW(path), MAX_PATH);
  lstrcpynW(folder, path, MAX_PATH);
  // A bare name has no folder part (PathRemoveFileSpec would keep it).
  if (PathFindFileNameW(path) == path) {
    folder[0] = L'\0';
    return;
  }
  PathRemoveFileSpecW(folder);
}

void SplitArchivePath(const wchar_t* key, wchar_t* archive, wchar_t* inner) {
  lstrcpynW(archive, key, MAX_PATH);
  wchar_t* bar = wcschr(archive, L'|');
  if (inner) inner[0] = L'\0';
  if (!bar) return;
  *bar = L'\0';
  if (inner) {
    // The bar is looked up again in the key, because the copy in `archive` has just been cut
    // there. For "a.zip|dir\x.txt", `archive` is "a.zip" and `inner` becomes "dir\x.txt".
    const wchar_t* after = wcschr(key, L'|') + 1;
    lstrcpynW(inner, after, MAX_PATH);
  }
}

bool SplitNumberedName(wchar_t* base, wchar_t* extension, int* number, const wchar_t* name) {
  // Without an extension this points at the terminating zero, so the digits are then looked for at
  // the very end of the name.
  const wchar_t* ext = PathFindExtensionW(name);
  lstrcpynW(extension, ext, MAX_PATH);
  const wchar_t* digits = ext;
  while (digits > name && digits[-1] >= L'0' && digits[-1] <= L'9') digits--;
  // `base` and `number` are left unwritten in this case.
  if (digits == ext) return false;
  wchar_t run[MAX_PATH];
  // The count passed includes the terminator. In "IMG_0012.jpg" the digits start at 4 and the
  // extension at 8, so 4 + 1 characters give "0012", read as 12; the base likewise takes 4 + 1 for
  // "IMG_".
  lstrcpynW(run, digits, int(ext - digits) + 1 < MAX_PATH ? int(ext - digits) + 1 : MAX_PATH);
  *number = StrToIntW(run);
  int baseChars = int(digits - name);
  lstrcpynW(base, name, baseChars + 1 < MAX_PATH ? baseChars + 1 : MAX_PATH);
  return true;
}

// Loads the link file into a shell link object, resolves it and reads its path into a local
// buffer, so a failure at a later step leaves `target` empty. COM must be initialized on the
// calling thread.
HRESULT ResolveShortcut(const wchar_t* linkPath, wchar_t* target) {
  target[0] = L'\0';
  CComPtr<IShellLinkW> link;
  HRESULT hr = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                reinterpret_cast<void**>(&link));
  if (FAILED(hr)) return hr;
  CComPtr<IPersistFile> file;
  hr = link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file));
  wchar_t found[MAX_PATH] = {};
  if (SUCCEEDED(hr)) {
    hr = file->Load(linkPath, STGM_READ);
    // No dialog appears when the target is missing, but SLR_UPDATE lets the link file itself be
    // rewritten when the target has moved.
    if (SUCCEEDED(hr)) hr = link->Resolve(nullptr, SLR_NO_UI | SLR_UPDATE);
    if (SUCCEEDED(hr)) hr = link->GetPath(found, MAX_PATH, nullptr, SLGP_RAWPATH);
    wchar_t description[MAX_PATH];
    if (SUCCEEDED(hr)) hr = link->GetDescription(description, MAX_PATH);
  }
  if (FAILED(hr)) return hr;
  lstrcpynW(target, found, MAX_PATH);
  return S_OK;
}

bool GetPathFromIdList(LPCITEMIDLIST idList, wchar_t* path) {
  if (!idList) {
    static DesktopPath desktop;
    return desktop.Get(path);
  }
  if (!SHGetPathFromIDListW(idList, path)) return false;
  // A folder is never a shortcut file: skip the link object for it (the
  // folders tree asks this for every node it takes a change for), and the
  // drive's type too: under Wine that asks the mount manager, two to four
  // milliseconds per call.
  if (PathIsDirectoryW(path)) return true;
  wchar_t root[MAX_PATH];
  // PathStripToRoot cuts its buffer in place, so it works on a copy.
  lstrcpynW(root, path, MAX_PATH);
  bool removable = PathStripToRootW(root) && GetDriveTypeW(root) == DRIVE_REMOVABLE;
  if (!removable) {
    wchar_t target[MAX_PATH];
    // Failure is no error here: a file that is not a link keeps the path the shell gave.
    if (SUCCEEDED(ResolveShortcut(path, target))) lstrcpynW(path, target, MAX_PATH);
  }
  return true;
}

// Adds up the items until a zero size. Items of 20 and 30 bytes give 50; null and a list holding
// only the terminator both give 0.
UINT GetIdListSize(LPCITEMIDLIST list) {
  if (!list) return 0;
  UINT total = 0;
  const BYTE* p = reinterpret_cast<const BYTE*>(list);
  for (uint16_t n; (n = ItemSize(reinterpret_cast<LPCITEMIDLIST>(p + total))) != 0;) total += n;
  return total;
}

LPITEMIDLIST CombineIdLists(LPCITEMIDLIST first, LPCITEMIDLIST second) {
  UINT a = GetIdListSize(first), b = GetIdListSize(second);
  // Two empty lists give null, not a lone terminator, so cloning an empty list also returns null.
  if (a == 0 && b == 0) return nullptr;
  // The 2 extra bytes hold the terminator: sizes 50 and 30 need 82 bytes, with zeros at 80 and 81.
  LPITEMIDLIST out = Allocate(a + b + 2);
  if (!out) return nullptr;
  BYTE* p = reinterpret_cast<BYTE*>(out);
  if (a) std::memcpy(p, first, a);
  if (b) std::memcpy(p + a, second, b);
  p[a + b] = 0;
  p[a + b + 1] = 0;
  return out;
}

LPITEMIDLIST CloneIdList(LPCITEMIDLIST list) { return CombineIdLists(list, nullptr); }

// Returns a pointer into the caller's list, not a copy, so it must not be freed. Null means that
// `item` was the last one or the terminator itself.
LPITEMIDLIST GetNextIdListItem(LPCITEMIDLIST item) {
  if (!item) return nullptr;
  uint16_t n = ItemSize(item);
  if (n == 0) return nullptr;
  auto next = reinterpret_cast<LPITEMIDLIST>(const_cast<BYTE*>(reinterpret_cast<const BYTE*>(item)) + n);
  return ItemSize(next) == 0 ? nullptr : next;
}

// Null when the list has fewer than `count` items. A count of 0 gives an allocated list with just
// the terminator, unlike CloneIdList on an empty list.
LPITEMIDLIST CloneIdListPrefix(LPCITEMIDLIST list, int count) {
  if (!list || count < 0) return nullptr;
  const BYTE* p = reinterpret_cast<const BYTE*>(list);
  UINT total = 0;
  for (int i = 0; i < count; i++) {
    uint16_t n = ItemSize(reinterpret_cast<LPCITEMIDLIST>(p + total));
    if (n == 0) return nullptr;
    total += n;
  }
  LPITEMIDLIST out = Allocate(total + 2);
  if (!out) return nullptr;
  BYTE* o = reinterpret_cast<BYTE*>(out);
  if (total) std::memcpy(o, p, total);
  o[total] = 0;
  o[total + 1] = 0;
  return out;
}

// The result points into `list`; for an empty list it is the list itself.
LPITEMIDLIST FindLastIdListItem(LPCITEMIDLIST list) {
  if (!list) return nullptr;
  LPITEMIDLIST item = const_cast<LPITEMIDLIST>(list);
  for (LPITEMIDLIST next; (next = GetNextIdListItem(item)) != nullptr;) item = next;
  return item;
}

int GetIdListItemCount(LPCITEMIDLIST list) {
  if (!list) return 0;
  int count = 0;
  const BYTE* p = reinterpret_cast<const BYTE*>(list);
  for (uint16_t n; (n = ItemSize(reinterpret_cast<LPCITEMIDLIST>(p))) != 0; p += n) count++;
  return count;
}

void FreeIdList(LPITEMIDLIST list) {
  if (list) CoTaskMemFree(list);
}

IShellFolder* GetDesktopShellFolder() {
  static IShellFolder* desktop = nullptr;
  static std::once_flag once;
  // Runs once even with several threads calling, and a failure is kept too: later calls return
  // null without asking again.
  std::call_once(once, [] {
    if (FAILED(SHGetDesktopFolder(&desktop))) desktop = nullptr;
  });
  return desktop;
}

bool IdListsEqual(LPCITEMIDLIST a, LPCITEMIDLIST b) {
  IShellFolder* desktop = GetDesktopShellFolder();
  if (!desktop || !a || !b) return false;
  HRESULT hr = desktop->CompareIDs(0, a, b);
  // The low 16 bits of a successful result hold the order of the two items, and 0 there means
  // equal.
  return SUCCEEDED(hr) && HRESULT_CODE(hr) == 0;
}

bool ShouldIgnoreChangedPath(const wchar_t*) { return false; }
