#include "tools/folder_scan.h"

#include <vector>

#include "core/file.h"

namespace wlfilesystem {
namespace {
std::wstring ForwardSlashes(std::wstring path) {
  for (wchar_t& c : path)
    if (c == L'\\') c = L'/';
  return path;
}
}  // namespace

bool AddFolderToFileSet(const std::wstring& folder, const std::wstring& prefix, FileSet* set, wlcore::Log* log) {
  struct Pending {
    std::wstring source, internal;
  };
  std::vector<Pending> pending{{ForwardSlashes(folder), prefix}};
  while (!pending.empty()) {
    Pending current = std::move(pending.back());
    pending.pop_back();
    if (!wlcore::DirectoryExists(current.source.c_str())) {
      log->PrintLine(L"  Error: Unable to list folder \"%s\".", current.source.c_str());
      return false;
    }
    wlcore::Directory directory(current.source);
    for (auto it = directory.Begin(); it != directory.End(); ++it) {
      const WIN32_FIND_DATAW& data = it.Data();
      FileSetEntry entry;
      entry.internalPath = current.internal + L"/" + data.cFileName;
      entry.externalPath = current.source + L"/" + data.cFileName;
      if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        entry.flags = FileSetEntry::kFolder;
        pending.push_back({entry.externalPath, entry.internalPath});
      } else {
        entry.size = (uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
      }
      set->insert(std::move(entry));
    }
  }
  return true;
}

}  // namespace wlfilesystem
