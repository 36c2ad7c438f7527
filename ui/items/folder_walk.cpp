// AddFilesRecursive: every file under a folder, depth-first.
//
// Links make a tree a graph: a junction or a symbolic link to an ancestor
// would walk forever. Folders that the system reports as reparse points are
// not entered; a folder whose identity (volume and file index) is already on
// the way down is not entered either, for links the system does not report
// as such (Wine shows Unix links as plain folders); and the walk stops at a
// fixed depth.
#include <string>
#include <vector>

#include "ui/items/items.h"

namespace {

struct FolderId {
  DWORD volume;
  DWORD indexHigh;
  DWORD indexLow;
  bool operator==(const FolderId&) const = default;
};

bool GetFolderId(const std::wstring& folder, FolderId* id) {
  HANDLE h = CreateFileW(folder.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info;
  bool ok = GetFileInformationByHandle(h, &info) != FALSE;
  CloseHandle(h);
  if (!ok) return false;
  *id = FolderId{info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
  return true;
}

void Walk(const std::wstring& folder, CItems* list, std::vector<FolderId>& path) {
  if (int(path.size()) > kMaxWalkDepth) return;
  FolderId id;
  if (GetFolderId(folder, &id)) {
    for (const FolderId& seen : path) {
      if (seen == id) return;
    }
    path.push_back(id);
  } else {
    path.push_back(FolderId{0, 0, 0});  // unknown identity: still counts for depth
  }
  std::wstring prefix = folder;
  if (!prefix.empty() && prefix.back() != L'\\') prefix += L'\\';
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW((prefix + L"*").c_str(), &data);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      const wchar_t* name = data.cFileName;
      if (name[0] == L'.' && (name[1] == 0 || (name[1] == L'.' && name[2] == 0))) continue;
      std::wstring full = prefix + name;
      if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        if (!(data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) Walk(full, list, path);
      } else {
        list->InsertItem(full.c_str(), -1);
      }
    } while (FindNextFileW(find, &data));
    FindClose(find);
  }
  path.pop_back();
}

}  // namespace

void AddFilesRecursive(const wchar_t* folder, CItems* list) {
  if (!folder || !list) return;
  std::vector<FolderId> path;
  Walk(folder, list, path);
}
