// Node images: icon pairs appended once to the application's file-type image
// list and shared by every node and every tree that shows them. Appending a
// pair per node made the list grow by two images for each node ever filled,
// and an expansion of thousands of folders spent most of its time there.
#include <windows.h>
#include <commctrl.h>
#include <shlobj.h>

#include <map>
#include <mutex>
#include <tuple>

#include "app/application.h"
#include "app/items/shell_paths.h"
#include "ui/items/foldertree/tree_util.h"

namespace foldertree {
namespace {

struct SharedIcons {
  std::mutex lock;
  bool folderLoaded = false;
  HICON folderClosed = nullptr, folderOpen = nullptr;
  IconPair folder;
  bool zipLoaded = false;
  IconPair zip;
  // (closed system index, open system index, link overlay) -> our pair.
  std::map<std::tuple<int, int, bool>, IconPair> shell;
};

SharedIcons& Icons() {
  static SharedIcons icons;
  return icons;
}

IconPair Append(HICON closed, HICON open) {
  HIMAGELIST list = theApp.GetFileTypeImageList();
  IconPair pair;
  pair.closed = closed ? ImageList_ReplaceIcon(list, -1, closed) : -1;
  pair.open = open ? ImageList_ReplaceIcon(list, -1, open) : pair.closed;
  return pair;
}

// The small closed and open icons of an item; the caller destroys them.
void LoadIcons(LPCITEMIDLIST absolute, UINT overlay, HICON* closed, HICON* open) {
  SHFILEINFOW first = {}, second = {};
  SHGetFileInfoW(reinterpret_cast<LPCWSTR>(absolute), 0, &first, sizeof(first),
                 SHGFI_PIDL | SHGFI_ICON | SHGFI_SMALLICON | overlay);
  SHGetFileInfoW(reinterpret_cast<LPCWSTR>(absolute), 0, &second, sizeof(second),
                 SHGFI_PIDL | SHGFI_ICON | SHGFI_SMALLICON | SHGFI_OPENICON | overlay);
  *closed = first.hIcon;
  *open = second.hIcon;
}

void LoadFolderIconsLocked(SharedIcons& icons) {
  if (icons.folderLoaded) return;
  icons.folderLoaded = true;
  for (int csidl : {CSIDL_WINDOWS, CSIDL_COOKIES, CSIDL_COMMON_DESKTOPDIRECTORY}) {
    LPITEMIDLIST list = nullptr;
    if (FAILED(SHGetSpecialFolderLocation(nullptr, csidl, &list)) || !list) continue;
    LoadIcons(list, 0, &icons.folderClosed, &icons.folderOpen);
    FreeIdList(list);
    return;
  }
}

}  // namespace

void LoadFolderIcons() {
  SharedIcons& icons = Icons();
  std::lock_guard<std::mutex> hold(icons.lock);
  LoadFolderIconsLocked(icons);
}

IconPair FolderIcons() {
  SharedIcons& icons = Icons();
  std::lock_guard<std::mutex> hold(icons.lock);
  LoadFolderIconsLocked(icons);
  if (icons.folder.closed < 0) icons.folder = Append(icons.folderClosed, icons.folderOpen);
  return icons.folder;
}

IconPair ZipIcons(LPCITEMIDLIST zip) {
  SharedIcons& icons = Icons();
  std::lock_guard<std::mutex> hold(icons.lock);
  if (icons.zipLoaded) return icons.zip;
  icons.zipLoaded = true;
  HICON closed = nullptr, open = nullptr;
  LoadIcons(zip, 0, &closed, &open);
  icons.zip = Append(closed, open);
  if (closed) DestroyIcon(closed);
  if (open) DestroyIcon(open);
  return icons.zip;
}

IconPair ShellIcons(LPCITEMIDLIST absolute, bool linkOverlay) {
  const UINT overlay = linkOverlay ? SHGFI_LINKOVERLAY : 0;
  SHFILEINFOW closedIndex = {}, openIndex = {};
  const bool indexed =
      SHGetFileInfoW(reinterpret_cast<LPCWSTR>(absolute), 0, &closedIndex, sizeof(closedIndex),
                     SHGFI_PIDL | SHGFI_SYSICONINDEX | SHGFI_SMALLICON) != 0 &&
      SHGetFileInfoW(reinterpret_cast<LPCWSTR>(absolute), 0, &openIndex, sizeof(openIndex),
                     SHGFI_PIDL | SHGFI_SYSICONINDEX | SHGFI_SMALLICON | SHGFI_OPENICON) != 0;
  const auto key = std::make_tuple(closedIndex.iIcon, openIndex.iIcon, linkOverlay);
  SharedIcons& icons = Icons();
  if (indexed) {
    std::lock_guard<std::mutex> hold(icons.lock);
    auto found = icons.shell.find(key);
    if (found != icons.shell.end()) return found->second;
  }
  HICON closed = nullptr, open = nullptr;
  LoadIcons(absolute, overlay, &closed, &open);
  std::lock_guard<std::mutex> hold(icons.lock);
  // Without system indexes there is nothing to share the pair by.
  IconPair pair;
  auto found = indexed ? icons.shell.find(key) : icons.shell.end();
  if (found != icons.shell.end()) {
    pair = found->second;
  } else {
    pair = Append(closed, open);
    if (indexed && pair.closed >= 0) icons.shell[key] = pair;
  }
  if (closed) DestroyIcon(closed);
  if (open) DestroyIcon(open);
  return pair;
}

bool IsPlainFolder(IShellFolder* parent, LPCITEMIDLIST relative, WIN32_FIND_DATAW* data) {
  if (!parent || !relative) return false;
  if (FAILED(SHGetDataFromIDListW(parent, relative, SHGDFIL_FINDDATA, data, sizeof(*data)))) return false;
  // Read-only or system folders may carry their own icon (desktop.ini);
  // links and junctions are resolved elsewhere.
  const DWORD special = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_REPARSE_POINT;
  return (data->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !(data->dwFileAttributes & special) &&
         data->cFileName[0];
}

}  // namespace foldertree
