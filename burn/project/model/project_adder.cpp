#include "model/project_adder.h"

#include <memory>
#include <set>

#include "actions/burn_services.h"
#include "core/file.h"
#include "core/text.h"
#include "model/audio_tracks.h"
#include "model/project_controller.h"
#include "text/path_strings.h"

int ShowAdderError(int textId) { return TranslatedMessageBox(nullptr, textId, 0, MB_OK | MB_ICONERROR); }

namespace {

void ToDos(const FILETIME& written, uint16_t* date, uint16_t* time) {
  *date = *time = 0;
  FILETIME local;
  if (FileTimeToLocalFileTime(&written, &local)) FileTimeToDosDateTime(&local, date, time);
}

void PathTimes(const std::wstring& path, bool folder, uint16_t* date, uint16_t* time) {
  *date = *time = 0;
  tm modified{};
  bool read = folder ? wlcore::Directory::GetTimes(path.c_str(), nullptr, &modified, nullptr)
                     : wlcore::File::GetFileTimes(path.c_str(), nullptr, &modified, nullptr);
  if (read) wlcore::TmToDosDateTime(modified, date, time);
}

// A key that names a folder on disk whatever the path that leads to it:
// volume serial and file index. Empty when the folder cannot be opened.
std::wstring FolderIdentity(const std::wstring& path) {
  HANDLE h = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return std::wstring();
  BY_HANDLE_FILE_INFORMATION info{};
  bool ok = GetFileInformationByHandle(h, &info);
  CloseHandle(h);
  if (!ok || (info.nFileIndexHigh == 0 && info.nFileIndexLow == 0)) return std::wstring();
  wchar_t key[64];
  swprintf(key, 64, L"%08lx:%08lx%08lx", info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow);
  return key;
}

}  // namespace

bool CProjectAdder::AddPath(const std::wstring& path, CProjectNode* target) {
  if (!target) target = g_projectTree.GetCurrentNode();
  if (!target) return false;
  if (wlcore::DirectoryExists(path.c_str())) {
    if (g_projectController.GetViewMode() == 1) {
      ShowAdderError(7);
      return false;
    }
    CProjectNode* folder = AddFolderByPath(target, path);
    std::vector<Pending> stack;
    // A folder met twice on the way down (a link or junction back up the
    // tree) would be listed for ever: each one is listed once per add. A
    // folder's identity costs a volume query (milliseconds under Wine), and
    // only a link can lead back, so identities are taken from the first
    // link on, together with those of the folders listed before it.
    std::set<std::wstring> listed;
    std::vector<std::wstring> unchecked{path};
    bool checking = false;
    AddFolderContents(Pending{folder, path, false}, &stack);
    while (!stack.empty()) {
      Pending next = stack.back();
      stack.pop_back();
      if (next.link && !checking) {
        checking = true;
        for (const std::wstring& seen : unchecked)
          if (std::wstring key = FolderIdentity(seen); !key.empty()) listed.insert(key);
        unchecked.clear();
      }
      if (!checking) {
        unchecked.push_back(next.directory);
      } else if (std::wstring key = FolderIdentity(next.directory); !key.empty() && !listed.insert(key).second) {
        skippedLoops_.push_back(next.directory);
        continue;
      }
      AddFolderContents(next, &stack);
    }
    g_projectTree.RefreshListView();
    return true;
  }
  if (g_projectController.GetViewMode() == 1) {
    if (!AddTrack(target, path)) return false;
  } else {
    AddFileByPath(target, path);
  }
  g_projectTree.RefreshListView();
  return true;
}

CProjectItem* CProjectAdder::AddTrack(CProjectNode* folder, const std::wstring& path) {
  int64_t length = 0;
  if (!MeasureTrack(path, &length)) {
    ShowAdderError(37);
    return nullptr;
  }
  if (length < 0) length = 0;
  auto item = std::make_unique<CProjectItem>();
  item->SetFileName(burnproject::LastComponent(path));
  item->SetFilePath(folder->ContentPath());
  item->fullPath = path;
  item->GetTrackData()->length = uint64_t(length);
  // A mixed project counts bytes: a second of audio fills 75 sectors of
  // 2,048 bytes. An audio project counts milliseconds.
  item->size = g_projectController.GetProjectType() == CProjectController::kMixed
                   ? uint64_t(length / 1000) * 75 * 2048
                   : uint64_t(length);
  CProjectItem* made = item.get();
  folder->files.push_back(std::move(item));
  g_projectController.MeterAdd(made->size);
  return made;
}

CProjectNode* CProjectAdder::AddFolderByPath(CProjectNode* target, const std::wstring& path) {
  std::wstring name = burnproject::LastComponent(path);
  if (name.empty()) {
    // A drive root ("D:\") names itself by its letter.
    name = path.substr(0, path.find_first_of(L":\\/"));
  }
  uint16_t date, time;
  PathTimes(path, true, &date, &time);
  return AddFolder(target, name, path, date, time);
}

CProjectNode* CProjectAdder::AddFolder(CProjectNode* folder, const std::wstring& name, const std::wstring& fullPath,
                                       uint16_t date, uint16_t time) {
  if (!fresh_)
    if (CProjectNode* existing = g_projectTree.FindChildFolder(folder, name)) return existing;
  auto node = std::make_unique<CProjectNode>(folder);
  node->item.SetFileName(name);
  node->item.SetFilePath(folder->ContentPath());
  node->item.fullPath = fullPath;
  node->item.typeName = ShellTypeName(fullPath, true);
  node->item.dosDate = date;
  node->item.dosTime = time;
  CProjectNode* made = node.get();
  folder->children.push_back(std::move(node));
  g_projectTree.InsertTreeItem(folder->treeItem, made);
  return made;
}

void CProjectAdder::AddFolderContents(const Pending& pending, std::vector<Pending>* stack) {
  CProjectNode* folder = pending.node;
  std::wstring directory = pending.directory;
  burnproject::IncludeTrailingBackslash(&directory);
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileExW((directory + L"*").c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr,
                                 FIND_FIRST_EX_LARGE_FETCH);
  if (find == INVALID_HANDLE_VALUE) return;
  // A folder that held nothing before its listing gets only the listing's
  // own entries, whose names the file system keeps apart: no lookups, which
  // would cost a folder of n files n * n / 2 name comparisons.
  fresh_ = folder->children.empty() && folder->files.empty();
  do {
    const std::wstring name = data.cFileName;
    if (name == L"." || name == L"..") continue;
    uint16_t date, time;
    ToDos(data.ftLastWriteTime, &date, &time);
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      stack->push_back(Pending{AddFolder(folder, name, directory + name, date, time), directory + name,
                               (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0});
    } else {
      const uint64_t size = (uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
      AddFile(folder, name, directory + name, date, time, size);
    }
  } while (FindNextFileW(find, &data));
  fresh_ = false;
  FindClose(find);
}

bool CProjectAdder::ClearName(CProjectNode* folder, const std::wstring& name, const std::wstring& fullPath) {
  if (fresh_) return true;
  CProjectItem* existing = g_projectTree.FindChildItem(folder, name);
  if (!existing) return true;
  if (!question_.AskReplaceFile(fullPath, existing)) return false;
  g_projectController.RemoveReplacedItem(folder, existing);
  return true;
}

CProjectItem* CProjectAdder::AddFileByPath(CProjectNode* target, const std::wstring& path) {
  const std::wstring name = burnproject::LastComponent(path);
  uint16_t date, time;
  PathTimes(path, false, &date, &time);
  int64_t size = wlcore::File::SizeByPath(path.c_str());
  return AddFile(target, name, path, date, time, size > 0 ? uint64_t(size) : 0);
}

CProjectItem* CProjectAdder::AddFile(CProjectNode* folder, const std::wstring& name, const std::wstring& fullPath,
                                     uint16_t date, uint16_t time, uint64_t size) {
  if (!ClearName(folder, name, fullPath)) return nullptr;
  auto item = std::make_unique<CProjectItem>();
  item->SetFileName(name);
  item->SetFilePath(folder->ContentPath());
  item->fullPath = fullPath;
  item->typeName = ShellTypeName(name, false);
  item->dosDate = date;
  item->dosTime = time;
  item->size = size;
  CProjectItem* made = item.get();
  folder->files.push_back(std::move(item));
  g_projectController.MeterAdd(size);
  return made;
}

bool CProjectAdder::MoveItem(CProjectNode* source, CProjectItem* item, CProjectNode* destination) {
  if (g_projectController.GetViewMode() == 1 || !source || !item || !destination) return false;
  // A folder into itself or below itself is refused before any question, so
  // that no entry is replaced for a move that cannot happen.
  if (item->IsFolder()) {
    CProjectNode* node = g_projectTree.FindNodeOfItem(source, item);
    if (node && CProjectTree::IsSelfOrAncestor(node, destination)) {
      ShowAdderError(273);
      return false;
    }
  }
  if (CProjectItem* existing = g_projectTree.FindChildItem(destination, item->GetFileName())) {
    if (existing == item) return false;
    if (!question_.AskReplaceItem(item, existing)) return false;
    // The entry replaced must not be the one moved nor hold it.
    if (existing->IsFolder()) {
      CProjectNode* node = g_projectTree.FindNodeOfItem(destination, existing);
      if (node && CProjectTree::IsSelfOrAncestor(node, source)) {
        ShowAdderError(273);
        return false;
      }
    }
    g_projectController.RemoveReplacedItem(destination, existing);
  }
  if (!g_projectTree.MoveItem(source, item, destination)) {
    ShowAdderError(273);
    return false;
  }
  g_projectTree.RefreshListView();
  return true;
}
