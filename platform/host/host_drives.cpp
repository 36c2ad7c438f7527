/*
 * Recognises Wine by its exports and turns Windows paths into host paths, giving an empty string
 * on failure.
 */
#include "host/host_drives.h"

#include <windows.h>

#include "dynload/run_time_functions.h"

namespace qm::host {

bool RunningUnderWine() { return qm::dynload::HasWineVersionExport(); }

std::string HostPathOf(const wchar_t* path) {
  qm::dynload::UnixFileNameFn toUnix = qm::dynload::FindWineUnixFileName();
  if (!toUnix || !path) return {};
  char* name = toUnix(path);
  if (!name) return {};
  std::string result = name;
  // Wine allocates the name on the process heap.
  HeapFree(GetProcessHeap(), 0, name);
  return result;
}

bool IsHostRootDrive(const wchar_t* root) {
  std::string host = HostPathOf(root);
  // An empty path differs from "/", so a failed lookup counts as not the root.
  return host == "/";
}

}  // namespace qm::host
