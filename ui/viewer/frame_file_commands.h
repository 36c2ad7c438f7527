// The file commands both frames carry with the same rules: copy or move the
// selected files into a chosen folder, delete them (from a tag list only the
// entries), send them by e-mail and make the shown picture the wallpaper.
// The application core does the work; these collect the selection from the
// frame and choose the arguments. A frame gives: GetItemsType,
// LockItems (a reference the caller gives back), GetItemPath and
// GetSelectedIndices.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "app/application.h"
#include "app/items/item_list.h"
#include "imaging/image.h"
#include "ui/skin/wide_string_list.h"

struct FrameFileCommand {
  enum : UINT {
    kCopyToFolder = 234,
    kMoveToFolder = 235,
    kDeleteSelected = 106,
    kEmail = 197,
    kWallpaperCenter = 32820,
    kWallpaperRemove = 32823,
  };
};

namespace frame_files {

// The tag entries of the selection leave their tag folder; no file is touched.
void RemoveTagEntries(const std::vector<CItems*>& lists, const std::vector<int>& localIndices);
// The folder chosen for a copy or move; false when the user cancelled.
bool AskTargetFolder(const std::wstring& start, bool copy, wchar_t* folder);
void SetWallpaper(CImage* image, int style);

template <class Frame>
std::vector<std::wstring> SelectedPaths(Frame& frame) {
  std::vector<int> selected;
  frame.GetSelectedIndices(selected);
  std::vector<std::wstring> paths;
  for (int index : selected) {
    wchar_t path[MAX_PATH] = {};
    frame.GetItemPath(path, MAX_PATH, index);
    if (path[0]) paths.push_back(path);
  }
  return paths;
}

// The folder a list shows; empty for lists of other kinds.
inline std::wstring FolderOfList(CItems* list) {
  return list && list->GetKind() == kFolderItems ? static_cast<CFolderItemsData*>(list)->folderPath : std::wstring();
}

// 234 copies, 235 moves; only folder lists and search results. The folder
// browser starts in `start` (the frame's first list's folder, if any).
template <class Frame>
void CopyMoveToFolder(Frame& frame, HWND window, bool copy, const std::wstring& start) {
  int kind = frame.GetItemsType();
  if (kind != kFolderItems && kind != kSearchItems) return;
  std::vector<std::wstring> paths = SelectedPaths(frame);
  if (paths.empty()) return;
  wchar_t folder[MAX_PATH] = {};
  if (!AskTargetFolder(start, copy, folder)) return;
  theApp.CopyOrMoveItems(window, paths, folder, copy);
}

// 106: a tag list loses the entries; other lists (not archives) send the
// files to the recycle bin. `releaseFile` closes what the frame itself holds
// open of a path before it goes.
template <class Frame, class Release>
void DeleteSelected(Frame& frame, HWND window, bool confirm, Release releaseFile) {
  int kind = frame.GetItemsType();
  if (kind == -1 || kind == kZipItems) return;
  std::vector<int> selected;
  frame.GetSelectedIndices(selected);
  if (selected.empty()) return;
  if (kind == kTagItems) {
    std::vector<CItems*> lists;
    std::vector<int> local;
    for (int index : selected) {
      int at = index;
      CItems* list = frame.LockItems(&at);
      if (!list) continue;
      lists.push_back(list);
      local.push_back(at);
    }
    RemoveTagEntries(lists, local);
    for (CItems* list : lists) theApp.ReleaseItems(list);
    return;
  }
  std::wstring block;
  int count = 0;
  for (const std::wstring& path : SelectedPaths(frame)) {
    releaseFile(path);
    block += path;
    block += L'\0';
    count++;
  }
  if (count == 0) return;
  block += L'\0';
  theApp.DeleteFiles(window, block.c_str(), count, confirm);
}

template <class Frame>
void EmailSelected(Frame& frame) {
  std::vector<std::wstring> paths = SelectedPaths(frame);
  if (paths.empty()) return;
  auto* list = new CWideStringList;
  for (const std::wstring& path : paths) list->Add(path.c_str());
  theApp.SendFilesByEmail(list, false);
}

}  // namespace frame_files
