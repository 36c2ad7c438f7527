// The file monitor: watch records, the completion port and its worker.
#include "app/changes/file_monitor.h"

#include <shlwapi.h>

#include <cstddef>
#include <cwchar>
#include <new>
#include <string>

#include "app/core/critical_section_lock.h"
#include "host/host_drives.h"
#include "seams/seams.h"

namespace {
constexpr ULONG_PTR kEndWorkerKey = 0;
constexpr uint32_t kCloseGraceMs = 100;
// After the end signal the worker waits this long for the completions of the
// watches it is closing, so that their records are freed before it ends.
constexpr DWORD kDrainMs = 1000;
}  // namespace

struct CFileMonitor::WatchRecord {
  HANDLE directory = INVALID_HANDLE_VALUE;
  wchar_t root[MAX_PATH] = {};
  alignas(8) unsigned char buffer[kFileMonitorBufferBytes];
  DWORD bytesReturned = 0;
  OVERLAPPED overlapped = {};
  bool subtree = true;  // false: a folder watch (AddFolder)
  std::atomic<bool> removed{false};
  // Completions of this record still to come (its pending read, a posted
  // removal). The record is freed when its handle is closed and none is left,
  // so a read that could not be restarted does not leak the record.
  std::atomic<LONG> outstanding{0};
};

wchar_t DriveLetterFromUnitMask(DWORD unitMask) {
  int bit = 0;
  for (; bit < 26; bit++) {
    if (unitMask & (1u << bit)) break;
  }
  return wchar_t(L'A' + bit);
}

CFileMonitor::CFileMonitor(FileChangeCallback onAdded, FileChangeCallback onRemoved, FileChangeCallback onModified,
                           FileRenameCallback onRenamed, DWORD filter, void* userData)
    : m_filter(filter),
      m_userData(userData),
      m_onAdded(onAdded),
      m_onRemoved(onRemoved),
      m_onModified(onModified),
      m_onRenamed(onRenamed) {
  m_gate.Attach(CreateEventW(nullptr, TRUE, TRUE, nullptr));
  m_ready = m_gate.IsValid();
}

CFileMonitor::~CFileMonitor() { Shutdown(); }

void CFileMonitor::Shutdown() {
  RemoveAllDrives();
  if (m_thread.IsValid()) {
    PostQueuedCompletionStatus(m_port, 0, kEndWorkerKey, nullptr);
    WaitForSingleObject(m_thread, INFINITE);
    m_thread.Close();
  }
  m_port.Close();
}

namespace {

// The folder to watch for `path`: its drive root, or on the host's root drive
// under Wine the folder itself (the folder holding it when it is a file).
// Empty when the path names no usable folder. A missing name stands for a
// file in its folder when `mustExist`, else for a vanished watched folder.
std::wstring WatchRootOf(const wchar_t* path, bool mustExist) {
  wchar_t root[MAX_PATH];
  lstrcpynW(root, path, MAX_PATH);
  if (!PathStripToRootW(root)) return {};
  if (!qm::host::IsHostRootDrive(root)) return root;
  wchar_t folder[MAX_PATH];
  if (!GetFullPathNameW(path, MAX_PATH, folder, nullptr)) return {};
  DWORD attributes = GetFileAttributesW(folder);
  if (attributes == INVALID_FILE_ATTRIBUTES && mustExist) {
    // A file not there (yet): the folder that would hold it.
    PathRemoveFileSpecW(folder);
    attributes = GetFileAttributesW(folder);
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) return {};
  }
  if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY)) PathRemoveFileSpecW(folder);
  PathRemoveBackslashW(folder);
  if (PathIsRootW(folder) || wcslen(folder) < 3) return root;  // "Z:" alone
  return folder;
}

}  // namespace

bool CFileMonitor::AddDrive(const wchar_t* path, HWND) {
  if (!m_ready || !path || !*path) return false;
  int drive = PathGetDriveNumberW(path);
  if (drive < 2) return false;  // no drive letter (-1), A: (0), B: (1)
  wchar_t driveRoot[4] = {wchar_t(L'A' + drive), L':', L'\\', 0};
  if (GetDriveTypeW(driveRoot) == DRIVE_CDROM) return false;
  std::wstring root = WatchRootOf(path, true);
  if (root.empty() || root.size() >= MAX_PATH) return false;
  return Watch(root, true);
}

namespace {

// The full form of a folder path: a root keeps its backslash, any other
// folder has none at the end. Empty when it cannot be had.
std::wstring FolderKey(const wchar_t* folder) {
  wchar_t full[MAX_PATH];
  DWORD n = GetFullPathNameW(folder, MAX_PATH, full, nullptr);
  if (n == 0 || n >= MAX_PATH) return {};
  if (PathIsRootW(full)) return full;
  PathRemoveBackslashW(full);
  return full;
}

}  // namespace

bool CFileMonitor::AddFolder(const wchar_t* folder) {
  if (!m_ready || !folder || !*folder) return false;
  int drive = PathGetDriveNumberW(folder);
  if (drive < 2) return false;
  wchar_t driveRoot[4] = {wchar_t(L'A' + drive), L':', L'\\', 0};
  if (GetDriveTypeW(driveRoot) == DRIVE_CDROM) return false;
  std::wstring key = FolderKey(folder);
  if (key.empty()) return false;
  DWORD attributes = GetFileAttributesW(key.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) return false;
  return Watch(key, false);
}

bool CFileMonitor::RemoveFolder(const wchar_t* folder) {
  if (!m_ready || !folder || !*folder) return false;
  std::wstring key = FolderKey(folder);
  CriticalSectionLock hold(m_lock);
  for (size_t i = 0; i < m_watches.size(); i++) {
    WatchRecord* watch = m_watches[i];
    if (watch->subtree || _wcsicmp(watch->root, key.c_str()) != 0) continue;
    HandToWorker(watch);
    m_watches.erase(m_watches.begin() + ptrdiff_t(i));
    m_folderWatches--;
    return true;
  }
  return false;
}

bool CFileMonitor::Watch(const std::wstring& root, bool subtree) {
  // Several threads open item lists and so add drives: the check, the port
  // and the list change together.
  CriticalSectionLock hold(m_lock);
  for (WatchRecord* watch : m_watches) {
    if (watch->subtree != subtree) continue;
    if (subtree ? root == watch->root : _wcsicmp(root.c_str(), watch->root) == 0) return true;
  }

  HANDLE directory = CreateFileW(root.c_str(), FILE_LIST_DIRECTORY,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_OVERLAPPED | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (directory == INVALID_HANDLE_VALUE) return false;
  WatchRecord* watch = new (std::nothrow) WatchRecord;
  if (!watch) {
    CloseHandle(directory);
    return false;
  }
  watch->directory = directory;
  watch->subtree = subtree;
  lstrcpynW(watch->root, root.c_str(), MAX_PATH);
  HANDLE port = CreateIoCompletionPort(directory, m_port, ULONG_PTR(watch), 0);
  if (port && !m_port.IsValid()) m_port.Attach(port);
  if (!port || !StartRead(watch)) {
    CloseHandle(directory);
    delete watch;
    return false;
  }
  m_watches.push_back(watch);
  m_liveRecords++;
  if (!subtree) m_folderWatches++;
  if (!m_thread.IsValid()) m_thread.Attach(CreateThread(nullptr, 0, WatchThread, this, 0, nullptr));
  return true;
}

bool CFileMonitor::RemoveDrive(const wchar_t* path) {
  if (!m_ready || !path || !*path) return false;
  std::wstring root = WatchRootOf(path, false);
  wchar_t driveRoot[MAX_PATH];
  lstrcpynW(driveRoot, path, MAX_PATH);
  bool wholeDrive = PathStripToRootW(driveRoot) && root == driveRoot;
  bool found = false;
  CriticalSectionLock hold(m_lock);
  for (size_t i = m_watches.size(); i-- > 0;) {
    WatchRecord* watch = m_watches[i];
    // On the host's root drive the root path stops every folder watched there.
    bool match = (watch->subtree && root == watch->root) || (wholeDrive && _wcsnicmp(watch->root, driveRoot, 3) == 0);
    if (root.empty() || !match) continue;
    if (!watch->subtree) m_folderWatches--;
    HandToWorker(watch);
    m_watches.erase(m_watches.begin() + ptrdiff_t(i));
    found = true;
  }
  return found;
}

void CFileMonitor::RemoveAllDrives() {
  if (!m_ready) return;
  m_stop = true;
  {
    CriticalSectionLock hold(m_lock);
    for (size_t i = m_watches.size(); i-- > 0;) HandToWorker(m_watches[i]);
    m_watches.clear();
    m_folderWatches = 0;
  }
  qm::seams::SleepMs(kCloseGraceMs);
}

std::vector<std::wstring> CFileMonitor::WatchedRoots() {
  std::vector<std::wstring> roots;
  CriticalSectionLock hold(m_lock);
  for (WatchRecord* watch : m_watches) {
    if (watch->subtree) roots.emplace_back(watch->root);
  }
  return roots;
}

std::vector<std::wstring> CFileMonitor::WatchedFolders() {
  std::vector<std::wstring> folders;
  CriticalSectionLock hold(m_lock);
  for (WatchRecord* watch : m_watches) {
    if (!watch->subtree) folders.emplace_back(watch->root);
  }
  return folders;
}

bool CFileMonitor::FolderWatchSees(const wchar_t* path) {
  if (m_folderWatches == 0) return false;
  wchar_t folder[MAX_PATH];
  lstrcpynW(folder, path, MAX_PATH);
  if (!PathRemoveFileSpecW(folder)) return false;
  CriticalSectionLock hold(m_lock);
  for (WatchRecord* watch : m_watches) {
    if (!watch->subtree && _wcsicmp(watch->root, folder) == 0) return true;
  }
  return false;
}

void CFileMonitor::HandToWorker(WatchRecord* watch) {
  watch->removed = true;
  watch->outstanding++;
  if (!PostQueuedCompletionStatus(m_port, 0, ULONG_PTR(watch), nullptr)) watch->outstanding--;
}

bool CFileMonitor::StartRead(WatchRecord* watch) {
  ZeroMemory(&watch->overlapped, sizeof(watch->overlapped));
  watch->outstanding++;
  if (ReadDirectoryChangesW(watch->directory, watch->buffer, kFileMonitorBufferBytes, watch->subtree, m_filter,
                            &watch->bytesReturned, &watch->overlapped, nullptr)) {
    return true;
  }
  watch->outstanding--;
  return false;
}

DWORD WINAPI CFileMonitor::WatchThread(void* self) {
  static_cast<CFileMonitor*>(self)->RunWorker();
  return 0;
}

bool CFileMonitor::ReleaseCompletion(WatchRecord* watch) {
  if (--watch->outstanding > 0 || watch->directory != INVALID_HANDLE_VALUE) return false;
  delete watch;
  m_liveRecords--;
  return true;
}

void CFileMonitor::RunWorker() {
  bool ending = false;
  for (;;) {
    // Told to end: first the records still closing get their completions.
    if (ending && m_liveRecords == 0) return;
    DWORD bytes = 0;
    ULONG_PTR key = 0;
    OVERLAPPED* overlapped = nullptr;
    BOOL ok = GetQueuedCompletionStatus(m_port, &bytes, &key, &overlapped, ending ? kDrainMs : INFINITE);
    if (!ok && !overlapped) return;  // the port failed, or the last completions never came
    if (key == kEndWorkerKey) {
      ending = true;
      continue;
    }
    WatchRecord* watch = reinterpret_cast<WatchRecord*>(key);
    if (watch->removed && watch->directory != INVALID_HANDLE_VALUE) {
      // Closing the handle completes the pending read, which comes back here.
      CloseHandle(watch->directory);
      watch->directory = INVALID_HANDLE_VALUE;
    }
    if (ReleaseCompletion(watch) || watch->directory == INVALID_HANDLE_VALUE) continue;
    if (!overlapped) continue;  // a posted notice for a watch still open
    if (ok && bytes > 0) ReportChanges(watch, bytes);
    // 0 bytes: the system's buffer overflowed and the changes are lost; the
    // callers cope with missing notices, so nothing is reported.
    StartRead(watch);  // when it fails the drive stays silent
  }
}

void CFileMonitor::ReportChanges(WatchRecord* watch, DWORD bytes) {
  WaitForSingleObject(m_gate, INFINITE);
  wchar_t oldPath[MAX_PATH] = {};
  DWORD offset = 0;
  while (!m_stop) {
    if (bytes < sizeof(FILE_NOTIFY_INFORMATION) || offset > bytes - sizeof(FILE_NOTIFY_INFORMATION)) break;
    auto* entry = reinterpret_cast<FILE_NOTIFY_INFORMATION*>(watch->buffer + offset);
    DWORD nameChars = entry->FileNameLength / sizeof(wchar_t);
    if (offset + offsetof(FILE_NOTIFY_INFORMATION, FileName) + uint64_t(nameChars) * sizeof(wchar_t) > bytes) break;
    wchar_t name[MAX_PATH];
    if (nameChars < MAX_PATH) {
      wmemcpy(name, entry->FileName, nameChars);
      name[nameChars] = 0;
      wchar_t path[MAX_PATH];
      lstrcpynW(path, watch->root, MAX_PATH);
      if (PathAppendW(path, name)) {
        // The folder watch of the item's folder reports it (a new name by its folder).
        const bool seen = watch->subtree && entry->Action != FILE_ACTION_RENAMED_OLD_NAME && FolderWatchSees(path);
        switch (entry->Action) {
          case FILE_ACTION_ADDED:
            if (m_onAdded && !seen) m_onAdded(path, m_userData);
            break;
          case FILE_ACTION_REMOVED:
            if (m_onRemoved && !seen) m_onRemoved(path, m_userData);
            break;
          case FILE_ACTION_MODIFIED:
            if (m_onModified && !seen) m_onModified(path, m_userData);
            break;
          case FILE_ACTION_RENAMED_OLD_NAME:
            lstrcpynW(oldPath, path, MAX_PATH);
            break;
          case FILE_ACTION_RENAMED_NEW_NAME:
            if (m_onRenamed && !seen) m_onRenamed(oldPath, path, m_userData);
            break;
          default:
            break;
        }
      }
    }
    if (entry->NextEntryOffset == 0) break;
    offset += entry->NextEntryOffset;
  }
}
