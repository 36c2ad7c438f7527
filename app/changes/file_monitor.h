// CFileMonitor: watches drives for changes to files and folders and calls one
// of four callbacks for each change (added, removed, modified, given a new
// name). The application object owns one, and the browser's folder tree
// owns a second one.
//
// A drive is watched from its root with its subtree, a single folder (for
// callers that show folders, where Wine's subtree watches fall short) without
// it, through
// ReadDirectoryChangesW on one I/O completion port that one worker thread per
// monitor serves (WatchThread). The callbacks run on that thread only and
// must only queue work. On the drive that Wine maps to the host's root folder
// the monitor watches the folder it is given instead of the root (see
// platform/host/host_drives.h).
//
// States: ready (no drives, no thread) -> watching (the first AddDrive made the
// port and the worker) -> stopped (RemoveAllDrives: nothing is reported any
// more, for good) -> destroyed (the worker is told to end and waited for).
//
// A watch record's address is the completion key of its handle. The watch
// list is changed by the caller's thread under the lock; the worker only
// touches records the port hands it, and frees a removed record once its
// handle is closed and no completion of it is still on the way.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "atl/atl_base.h"
#include "atl/atl_handles.h"

using FileChangeCallback = void (*)(const wchar_t* path, void* userData);
using FileRenameCallback = void (*)(const wchar_t* oldPath, const wchar_t* newPath, void* userData);

// FILE_NOTIFY_CHANGE_FILE_NAME | _DIR_NAME | _SIZE | _LAST_WRITE | _CREATION:
// the filter both monitors of the program use.
constexpr DWORD kFileMonitorFilter = 91;
// The change buffer of one watch.
constexpr DWORD kFileMonitorBufferBytes = 0x40000;

class CFileMonitor {
 public:
  // Any callback may be null.
  CFileMonitor(FileChangeCallback onAdded, FileChangeCallback onRemoved, FileChangeCallback onModified,
               FileRenameCallback onRenamed, DWORD filter, void* userData);
  ~CFileMonitor();
  CFileMonitor(const CFileMonitor&) = delete;
  CFileMonitor& operator=(const CFileMonitor&) = delete;

  // Watches the drive of `path` (the window is not used). True when the drive
  // is watched afterwards, also when it already was. False for an empty path,
  // a path without a drive letter, A:, B:, CD-ROM drives and roots that
  // cannot be opened.
  bool AddDrive(const wchar_t* path, HWND window);
  // Stops watching the drive of `path`; false when it was not watched. A
  // drive root stops the folder watches on that drive too.
  bool RemoveDrive(const wchar_t* path);
  // Watches one folder for changes of the items directly inside it, on any
  // drive: a drive's watch misses, under Wine, the changes inside folders
  // that existed when it began. A change that a drive's watch and a folder
  // watch both see is reported once, by the folder watch. True when the
  // folder is watched afterwards, also when it already was; false for what
  // AddDrive refuses and for a path that is not an existing folder.
  bool AddFolder(const wchar_t* folder);
  // Stops watching the folder; false when it was not watched by AddFolder.
  bool RemoveFolder(const wchar_t* folder);
  // Stops every watch; from now on nothing is reported.
  void RemoveAllDrives();
  // What the destructor does: stops every watch and ends the worker, waiting
  // for it. An owner calls it before the members its callbacks use are
  // destroyed. Safe to call twice.
  void Shutdown();

  // The roots of the drive watches now, in the order they were added.
  std::vector<std::wstring> WatchedRoots();
  // The folders of the folder watches now, in the order they were added.
  std::vector<std::wstring> WatchedFolders();
  // Watch records not freed yet: those watched now and those still closing.
  // 0 after Shutdown once every closed watch has had its last completion.
  LONG LiveWatchRecords() const { return m_liveRecords; }

 private:
  struct WatchRecord;

  static DWORD WINAPI WatchThread(void* self);
  // Opens a watch of `root` (with its subtree or not) unless one is open.
  bool Watch(const std::wstring& root, bool subtree);
  // A folder watch sees the changes of the folder that holds `path`.
  bool FolderWatchSees(const wchar_t* path);
  void RunWorker();
  bool StartRead(WatchRecord* watch);
  void ReportChanges(WatchRecord* watch, DWORD bytes);
  void HandToWorker(WatchRecord* watch);  // caller holds the lock
  // One completion of the record has come back; frees the record when its
  // handle is closed and no other is on the way. True when it was freed.
  bool ReleaseCompletion(WatchRecord* watch);

  bool m_ready = false;
  ATL::CHandle m_thread;
  std::atomic<bool> m_stop{false};
  ATL::CHandle m_port;
  ATL::CComAutoCriticalSection m_lock;
  std::vector<WatchRecord*> m_watches;
  std::atomic<LONG> m_liveRecords{0};
  std::atomic<int> m_folderWatches{0};
  ATL::CHandle m_gate;  // manual reset; the worker waits on it before each batch
  DWORD m_filter = 0;
  void* m_userData = nullptr;
  FileChangeCallback m_onAdded = nullptr;
  FileChangeCallback m_onRemoved = nullptr;
  FileChangeCallback m_onModified = nullptr;
  FileRenameCallback m_onRenamed = nullptr;
};

// 'A' plus the number of the lowest set bit among the first 26 bits of a
// volume's unit mask; 'A' + 26 when none is set.
wchar_t DriveLetterFromUnitMask(DWORD unitMask);
