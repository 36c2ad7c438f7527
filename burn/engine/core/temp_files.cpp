#include "core/temp_files.h"

#include "core/file.h"

CTempFileRegister g_tempFiles;

void CTempFileRegister::Add(const std::wstring& path) {
  std::lock_guard<std::mutex> hold(lock_);
  files_.push_back(path);
}

std::wstring CTempFileRegister::GetTempFolder() {
  std::lock_guard<std::mutex> hold(lock_);
  if (folder_.empty()) {
    wlcore::Directory folder = wlcore::Directory::Temp();
    wlcore::Directory::Create(folder.Name());
    folder_ = folder.Name();
  }
  return folder_;
}

void CTempFileRegister::Cleanup() {
  std::lock_guard<std::mutex> hold(lock_);
  if (!folder_.empty()) wlcore::Directory::RemoveByPath(folder_.c_str());
  folder_.clear();
  // Files first, then folders: a folder registered before the files made
  // in it is empty by the time it is removed.
  for (const std::wstring& path : files_)
    if (wlcore::File::ExistsByPath(path.c_str())) wlcore::File::RemoveByPath(path.c_str());
  for (const std::wstring& path : files_)
    if (wlcore::DirectoryExists(path.c_str())) wlcore::Directory::RemoveByPath(path.c_str());
  files_.clear();
}

std::vector<std::wstring> CTempFileRegister::Registered() {
  std::lock_guard<std::mutex> hold(lock_);
  return files_;
}
