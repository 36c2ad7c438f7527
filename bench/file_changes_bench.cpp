// file_changes_bench FOLDER [COUNT]: the cost of the file-change processing.
//
// 1. Processing: COUNT changes (added, modified, new name, removed, in turn)
//    queued through the application's queue and handled by
//    ProcessFileChanges, with the settle time passed at once (clock seam);
//    a browser and a viewer window receive every notice.
// 2. End to end: COUNT files made in FOLDER (watched by the application's
//    monitor), handled by ProcessFileChanges every 100 ms as the hidden
//    window's timer does, until every file has been reported.
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <string>

#include "app/application.h"
#include "app/items/item_list.h"
#include "seams/seams.h"

namespace {

std::atomic<uint64_t> g_now{0};
uint64_t ManualClock() { return g_now.load(); }
long g_notices = 0;

LRESULT CALLBACK CountNotices(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_ITEMSCHANGED) {
    g_notices++;
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

class BenchWindows : public CItemsChangeWindows {
 public:
  BenchWindows() {
    WNDCLASSW wc = {};
    wc.lpfnWndProc = CountNotices;
    wc.lpszClassName = L"QmBenchTarget";
    RegisterClassW(&wc);
    for (HWND& w : windows_) w = CreateWindowW(L"QmBenchTarget", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  }
  HWND BrowserWindow() override { return windows_[0]; }
  int ViewerCount() override { return 1; }
  HWND ViewerWindow(int) override { return windows_[1]; }
  CItems* ViewerItems(int) override { return nullptr; }
  bool InsertIntoItemsView(const wchar_t*, int32_t, INT_PTR, int32_t) override { return false; }
  void ItemInsertedIntoList(CItems*, int32_t) override {}
  void BeginBatchUpdate() override {}
  void EndBatchUpdate(bool) override {}
  void RenameInPrintList(const wchar_t*, const wchar_t*) override {}

 private:
  HWND windows_[2] = {};
};

double Seconds(LARGE_INTEGER a, LARGE_INTEGER b) {
  LARGE_INTEGER f;
  QueryPerformanceFrequency(&f);
  return double(b.QuadPart - a.QuadPart) / double(f.QuadPart);
}

void MeasureProcessing(const std::wstring& folder, int count) {
  qm::seams::ClockHook previous = qm::seams::SetClockHook(ManualClock);
  const int32_t actions[] = {kFileAdded, kFileModified, kFileRenamed, kFileRemoved};
  wchar_t path[MAX_PATH], newPath[MAX_PATH];
  g_notices = 0;
  LARGE_INTEGER start, end;
  QueryPerformanceCounter(&start);
  for (int i = 0; i < count;) {
    // The queue holds 30 records: fill it, let them settle, handle them.
    for (int n = 0; n < CFileChangeQueue::kRecordCount && i < count; n++, i++) {
      _snwprintf(path, MAX_PATH, L"%s\\IMG_%05d.jpg", folder.c_str(), i);
      _snwprintf(newPath, MAX_PATH, L"%s\\renamed_%05d.jpg", folder.c_str(), i);
      theApp.QueueFileChange(actions[i % 4], kFolderPathLookup, path, newPath, 0);
    }
    g_now += 101;
    theApp.ProcessFileChanges();
  }
  QueryPerformanceCounter(&end);
  qm::seams::SetClockHook(previous);
  double s = Seconds(start, end);
  std::printf("processing: %d changes in %.3f s = %.0f changes/s (%.1f us each), %ld notices\n", count, s,
              count / s, s * 1e6 / count, g_notices);
}

struct WriterArgs {
  std::wstring folder;
  int count;
};

// Makes the files, then removes them, as a copy and a delete from outside would.
DWORD WINAPI MakeAndRemoveFiles(void* arg) {
  auto* args = static_cast<WriterArgs*>(arg);
  wchar_t path[MAX_PATH];
  for (int pass = 0; pass < 2; pass++) {
    for (int i = 0; i < args->count; i++) {
      _snwprintf(path, MAX_PATH, L"%s\\e2e_%05d.jpg", args->folder.c_str(), i);
      if (pass == 1) {
        DeleteFileW(path);
        continue;
      }
      HANDLE h = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
      if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
  }
  return 0;
}

void MeasureEndToEnd(const std::wstring& folder, int count) {
  if (!theApp.AddDrive(folder.c_str(), nullptr)) {
    std::printf("end to end: the folder cannot be watched\n");
    return;
  }
  g_notices = 0;
  WriterArgs args{folder, count};
  LARGE_INTEGER start, end;
  QueryPerformanceCounter(&start);
  HANDLE writer = CreateThread(nullptr, 0, MakeAndRemoveFiles, &args, 0, nullptr);
  // Every removal gives two notices (browser and viewer); additions to a
  // folder no list shows give none. Stop when all came, or when the queue
  // stayed empty for 3 s after the last file was removed.
  ULONGLONG quietSince = GetTickCount64();
  for (;;) {
    long before = g_notices;
    Sleep(100);  // the hidden window's timer
    theApp.ProcessFileChanges();
    size_t pending;
    {
      CriticalSectionLock hold(theApp.FileChanges().Lock());
      pending = theApp.FileChanges().PendingCount();
    }
    if (g_notices != before || pending != 0) quietSince = GetTickCount64();
    bool written = WaitForSingleObject(writer, 0) == WAIT_OBJECT_0;
    if (written && (g_notices >= 2L * count || GetTickCount64() - quietSince > 3000)) break;
  }
  QueryPerformanceCounter(&end);
  CloseHandle(writer);
  double s = Seconds(start, end);
  std::printf("end to end: %d files made and removed; %ld removals reported in %.2f s = %.0f removals/s\n", count,
              g_notices / 2, s, (g_notices / 2) / s);
  theApp.RemoveDrive(folder.c_str());
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: file_changes_bench FOLDER [COUNT]\n");
    return 2;
  }
  std::wstring folder = argv[1];
  int count = argc > 2 ? _wtoi(argv[2]) : 10000;
  BenchWindows windows;
  theApp.SetItemsChangeWindows(&windows);
  MeasureProcessing(folder, count);
  MeasureEndToEnd(folder, count);
  theApp.SetItemsChangeWindows(nullptr);
  return 0;
}
