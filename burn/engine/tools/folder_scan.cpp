#include "tools/folder_scan.h"

#include <tuple>
#include <vector>

#include "core/file.h"

namespace wlfilesystem {
namespace {
std::wstring ForwardSlashes(std::wstring path) {
  for (wchar_t& c : path)
    if (c == L'\\') c = L'/';
  return path;
}

// What makes a folder the same folder whatever path leads to it: its volume
// and its index there.
struct FolderId {
  DWORD volume = 0, high = 0, low = 0;
  bool operator==(const FolderId& o) const { return std::tie(volume, high, low) == std::tie(o.volume, o.high, o.low); }
};

bool GetFolderId(const std::wstring& path, FolderId* id) {
  HANDLE h = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info;
  bool ok = GetFileInformationByHandle(h, &info) != 0;
  CloseHandle(h);
  if (ok) *id = {info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
  return ok;
}
}  // namespace

bool AddFolderToFileSet(const std::wstring& folder, const std::wstring& prefix, FileSet* set, wlcore::Log* log) {
  struct Pending {
    std::wstring source, internal;
    std::vector<FolderId> ancestors;  // the folders that lead here, this one last
  };
  std::wstring top = ForwardSlashes(folder);
  FolderId topId;
  if (!wlcore::DirectoryExists(top.c_str()) || !GetFolderId(top, &topId)) {
    log->PrintLine(L"  Error: Unable to list folder \"%s\".", top.c_str());
    return false;
  }
  std::vector<Pending> pending{{top, prefix, {topId}}};
  while (!pending.empty()) {
    Pending current = std::move(pending.back());
    pending.pop_back();
    wlcore::Directory directory(current.source);
    for (auto it = directory.Begin(); it != directory.End(); ++it) {
      const WIN32_FIND_DATAW& data = it.Data();
      FileSetEntry entry;
      entry.internalPath = current.internal + L"/" + data.cFileName;
      entry.externalPath = current.source + L"/" + data.cFileName;
      if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        // Links are followed like folders, but one that leads back to a
        // folder on its own way would be listed without end; a folder that
        // cannot be opened adds nothing. Both leave the rest of the set.
        FolderId id;
        if (!GetFolderId(entry.externalPath, &id)) {
          log->PrintLine(L"  Warning: Leaving out \"%s\": the folder cannot be opened.", entry.externalPath.c_str());
          continue;
        }
        bool loop = false;
        for (const FolderId& ancestor : current.ancestors) loop = loop || ancestor == id;
        if (loop) {
          log->PrintLine(L"  Warning: Leaving out \"%s\": it leads back to a folder that holds it.",
                         entry.externalPath.c_str());
          continue;
        }
        entry.flags = FileSetEntry::kFolder;
        std::vector<FolderId> ancestors = current.ancestors;
        ancestors.push_back(id);
        pending.push_back({entry.externalPath, entry.internalPath, std::move(ancestors)});
      } else {
        entry.size = (uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
      }
      set->insert(std::move(entry));
    }
  }
  return true;
}

}  // namespace wlfilesystem
