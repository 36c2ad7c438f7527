// The browser's file commands on many files: the batch rename of COUNT
// files (the renaming behind the dialog, names "bench0001.jpg" on), their
// delete to the trash (the delete command's call, no question), and what
// another process does to a shown folder: COUNT pictures written into it,
// then renamed, then deleted, each timed until the items view shows it
// (every written picture in the view with its thumbnail started, every new
// name in the view, the view empty), with the longest message round trip to
// the browser window meanwhile. file-commands-bench.sh runs it beside a shell
// loop of mv and trash-put on the same number of files.
//   file_commands_bench.exe APP_DIR FOLDER COUNT [PICTURE]
//   file_commands_bench.exe --write|--rename|--delete FOLDER COUNT [PICTURE]
//     (the other process; --write copies PICTURE, or writes a small file)
#include <windows.h>
#include <shlwapi.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/application.h"
#include "app/pictures/skin_image_decoder.h"
#include "app/skin/skin_loader.h"
#include "atl/atl.h"
#include "bench_clock.h"
#include "ui/browser/frame_change_windows.h"
#include "ui/browser/main_frame.h"
#include "ui/dialogs/batch_rename_dialog.h"
#include "ui/dialogs/sequence_names.h"
#include "ui/items/items.h"
#include "ui/skin/skin_wnd.h"
#include "ui/viewer/viewer_frame.h"

namespace {

WTL::CMessageLoop g_loop;

// The program's hidden window hands the settled file changes on every 100 ms;
// without it the change queue fills and the monitor waits for good.
void CALLBACK ProcessFileChangesTick(HWND, UINT, UINT_PTR, DWORD) { theApp.ProcessFileChanges(); }

bool PumpUntil(const std::function<bool()>& done, double limitMs = 120000) {
  double start = NowMs();
  while (!done()) {
    if (NowMs() - start > limitMs) return false;
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (!g_loop.PreTranslateMessage(&msg)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
      }
    }
    g_loop.OnIdle(0);
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 1, QS_ALLINPUT);
  }
  return true;
}

bool WriteSmallFile(const std::wstring& path) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const char bytes[64] = "not a picture, only a file to rename and delete";
  bool ok = WriteFile(file, bytes, sizeof(bytes), &written, nullptr) && written == sizeof(bytes);
  CloseHandle(file);
  return ok;
}

std::vector<std::wstring> MakeFiles(const std::wstring& folder, const wchar_t* stem, int count) {
  CreateDirectoryW(folder.c_str(), nullptr);
  std::vector<std::wstring> paths;
  for (int i = 0; i < count; i++) {
    wchar_t name[64];
    swprintf(name, 64, L"%ls%05d.JPG", stem, i);
    paths.push_back(folder + L"\\" + name);
    if (!WriteSmallFile(paths.back())) return {};
  }
  return paths;
}

int CountNames(const std::wstring& folder, const wchar_t* pattern) {
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW((folder + L"\\" + pattern).c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return 0;
  int count = 0;
  do count++;
  while (FindNextFileW(find, &data));
  FindClose(find);
  return count;
}

// The other process's side: COUNT files "added00000.JPG" on written into the
// folder (copies of PICTURE when given), renamed to "moved00000.JPG" on, or
// deleted.
int OtherProcess(const std::wstring& what, const std::wstring& folder, int count, const wchar_t* picture) {
  for (int i = 0; i < count; i++) {
    wchar_t added[64], moved[64];
    swprintf(added, 64, L"\\added%05d.JPG", i);
    swprintf(moved, 64, L"\\moved%05d.JPG", i);
    bool ok = false;
    if (what == L"--write") {
      ok = picture ? CopyFileW(picture, (folder + added).c_str(), TRUE) != FALSE : WriteSmallFile(folder + added);
    } else if (what == L"--rename") {
      ok = MoveFileW((folder + added).c_str(), (folder + moved).c_str()) != FALSE;
    } else if (what == L"--delete") {
      ok = DeleteFileW((folder + moved).c_str()) != FALSE;
    }
    if (!ok) return 1;
  }
  return 0;
}

// Sends WM_NULL to the window every 10 ms from a thread of its own and keeps
// the longest round trip: how long the user interface would keep a user
// waiting.
class RoundTripProbe {
 public:
  explicit RoundTripProbe(HWND window)
      : thread_([this, window] {
          while (!stop_) {
            double start = NowMs();
            DWORD_PTR result = 0;
            SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, 600000, &result);
            double took = NowMs() - start;
            if (took > longest_) longest_ = took;
            if (took > 100) slow_++;
            Sleep(10);
          }
          ended_ = true;
        }) {}
  ~RoundTripProbe() { Stop(); }
  // Its last message may be on its way: answered while the thread ends.
  void Stop() {
    stop_ = true;
    PumpUntil([this] { return ended_.load(); });
    if (thread_.joinable()) thread_.join();
  }
  double Longest() const { return longest_; }
  int Slow() const { return slow_; }

 private:
  std::atomic<bool> stop_{false}, ended_{false};
  std::atomic<double> longest_{0};
  std::atomic<int> slow_{0};
  std::thread thread_;
};

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc >= 4 && argv[1][0] == L'-') return OtherProcess(argv[1], argv[2], _wtoi(argv[3]), argc > 4 ? argv[4] : nullptr);
  if (argc < 4) {
    std::fwprintf(stderr, L"usage: file_commands_bench APP_DIR FOLDER COUNT\n");
    return 2;
  }
  const std::wstring appDir = argv[1], folder = argv[2];
  const int count = std::max(1, _wtoi(argv[3]));
  const std::wstring picture = argc > 4 ? argv[4] : L"";
  OleInitialize(nullptr);
  WTL::AtlAppModule()->AddMessageLoop(&g_loop);
  if (!LoadSkinFile(appDir + L"\\skin_default.dat", theApp.GetSkin(), ProgramSkinImageSource()) ||
      !theApp.ParseLanguageFile((appDir + L"\\language.xml").c_str())) {
    std::fwprintf(stderr, L"cannot load the skin or the language file of %ls\n", appDir.c_str());
    return 1;
  }

  // Batch rename: every file a new name in its folder.
  const std::wstring renameFolder = folder + L"\\rename";
  std::vector<std::wstring> paths = MakeFiles(renameFolder, L"IMG_", count);
  if (paths.empty()) return 1;
  std::vector<std::wstring> failed;
  double start = NowMs();
  RenameInSequence(nullptr, paths, renameFolder, 1, MakeNamingPattern(L"bench", 4), &failed);
  double renameMs = NowMs() - start;
  int renamed = CountNames(renameFolder, L"bench*.jpg");
  std::printf("batch rename of %d files: %.0f ms (%d renamed, %zu failed)\n", count, renameMs, renamed, failed.size());

  // Delete to the trash: the renamed files, no question.
  std::wstring block;
  for (int i = 1; i <= count; i++) {
    wchar_t name[32];
    swprintf(name, 32, L"\\bench%04d.jpg", i);
    block += renameFolder + name;
    block += L'\0';
  }
  block += L'\0';
  start = NowMs();
  theApp.DeleteFiles(nullptr, block.c_str(), count, false);
  double deleteMs = NowMs() - start;
  std::printf("delete of %d files to the trash: %.0f ms (%d left)\n", count, deleteMs,
              CountNames(renameFolder, L"*.jpg"));

  // Files added by another process until the items view shows them all. The
  // browser's lists are made through the factory the program registers at
  // its start.
  RegisterItemsFactory(CreateItems);
  CFrameChangeWindows changeWindows;
  theApp.SetFrameFactory([](FrameKind kind) -> CFrameBase* {
    return kind == FrameKind::kBrowser ? NewBrowserFrame() : NewViewerFrame();
  });
  theApp.SetItemsChangeWindows(&changeWindows);
  theApp.SetTrayMode(false);
  // The program's start-up settings (this run's prefix has none stored: the
  // defaults), then the bench's own view choices.
  theApp.LoadSettings();
  AppSettings& s = theApp.Settings();
  s.style = kShowPictures | kShowVideos | kShowAudio | kShowDocuments | kShowFolders | kShowOtherFiles | 1;
  s.explorerRect = {0, 0, 1000, 750};
  const std::wstring watched = folder + L"\\watched";
  CreateDirectoryW(watched.c_str(), nullptr);
  theApp.OpenBrowser(watched.c_str());
  UINT_PTR changeTimer = SetTimer(nullptr, 0, 100, ProcessFileChangesTick);
  auto* browser = dynamic_cast<CMainFrame*>(theApp.GetMainFrame());
  if (!browser) {
    std::fprintf(stderr, "the browser did not open\n");
    return 1;
  }
  PumpUntil([] { return false; }, 2000);  // the tree and the watch settle
  wchar_t self[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  CItemsViewCtrl& view = browser->itemsView;
  // How many of the view's items have a new name, and how many have their
  // thumbnail made, being made or given up.
  auto movedCount = [&] {
    CItems* list = view.Lists().GetAt(0);
    if (!list || list->GetKind() != kFolderItems) return 0;
    ItemsLock hold(list);
    const auto& names = static_cast<CFolderItemsData*>(list)->names;
    return int(std::count_if(names.begin(), names.end(), [](const std::wstring& n) { return n.rfind(L"moved", 0) == 0; }));
  };
  auto startedCount = [&] {
    int started = 0;
    for (int i = 0, n = view.GetItemCount(); i < n; i++) {
      if (view.GetItemState(i) & (IIS_LOADED | IIS_LOADING | IIS_FAILED)) started++;
    }
    return started;
  };
  struct Step {
    const char* what;
    const wchar_t* option;
    std::function<bool()> done;
  };
  const Step steps[] = {
      {"written", L"--write", [&] { return view.GetItemCount() >= count && startedCount() >= count; }},
      {"renamed", L"--rename", [&] { return movedCount() >= count; }},
      {"deleted", L"--delete", [&] { return view.GetItemCount() == 0; }},
  };
  bool allShown = true;
  for (const Step& step : steps) {
    std::wstring command = L"\"" + std::wstring(self) + L"\" " + step.option + L" \"" + watched + L"\" " +
                           std::to_wstring(count) + (picture.empty() ? L"" : L" \"" + picture + L"\"");
    STARTUPINFOW startup = {sizeof(startup)};
    PROCESS_INFORMATION process = {};
    RoundTripProbe probe(browser->GetHwnd());
    start = NowMs();
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
      std::fprintf(stderr, "the other process did not start\n");
      return 1;
    }
    double writerDone = 0, lastReport = 0, lastCheck = 0;
    bool shown = PumpUntil([&] {
      double now = NowMs() - start;
      if (!writerDone && WaitForSingleObject(process.hProcess, 0) == WAIT_OBJECT_0) writerDone = now;
      if (now - lastReport > 10000) {  // how the intake goes, when it is slow
        lastReport = now;
        std::printf("  after %.0f ms: %d in the view, %d new names, %d thumbnails started\n", now,
                    view.GetItemCount(), movedCount(), startedCount());
        std::fflush(stdout);
      }
      if (!writerDone || now - lastCheck < 20) return false;
      lastCheck = now;
      return step.done();
    });
    double shownMs = NowMs() - start;
    probe.Stop();
    DWORD exitCode = 1;
    GetExitCodeProcess(process.hProcess, &exitCode);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    std::printf("%d files %s by another process: the view followed %.0f ms after its last change (%s; %d in the "
                "view, %d new names, %d thumbnails started; the other process took %.0f ms%s); longest message "
                "round trip %.0f ms, %d over 100 ms\n",
                count, step.what, shownMs - writerDone, shown ? "all shown" : "NOT all shown", view.GetItemCount(),
                movedCount(), startedCount(), writerDone, exitCode ? ", FAILED" : "", probe.Longest(), probe.Slow());
    std::fflush(stdout);
    allShown = allShown && shown && exitCode == 0;
    if (!shown) break;
  }
  KillTimer(nullptr, changeTimer);
  if (CSkinWnd* window = theApp.GetMainFrameSkinWnd()) DestroyWindow(window->m_hWnd);
  PumpUntil([] { return false; }, 200);
  WTL::AtlAppModule()->RemoveMessageLoop();
  return allShown && renamed == count ? 0 : 1;
}
