// The browser's file commands on many files: the batch rename of COUNT
// files (the renaming behind the dialog, names "bench0001.jpg" on), their
// delete to the trash (the delete command's call, no question), and the
// time until COUNT files that another process adds to a shown folder are in
// the items view. file-commands-bench.sh runs it beside a shell loop of mv
// and trash-put on the same number of files.
//   file_commands_bench.exe APP_DIR FOLDER COUNT
//   file_commands_bench.exe --write FOLDER COUNT   (the other process)
#include <windows.h>
#include <shlwapi.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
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

int WriteFiles(const std::wstring& folder, int count) {
  return MakeFiles(folder, L"added", count).size() == size_t(count) ? 0 : 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc == 4 && std::wstring(argv[1]) == L"--write") return WriteFiles(argv[2], _wtoi(argv[3]));
  if (argc < 4) {
    std::fwprintf(stderr, L"usage: file_commands_bench APP_DIR FOLDER COUNT\n");
    return 2;
  }
  const std::wstring appDir = argv[1], folder = argv[2];
  const int count = std::max(1, _wtoi(argv[3]));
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
  std::wstring command = L"\"" + std::wstring(self) + L"\" --write \"" + watched + L"\" " + std::to_wstring(count);
  STARTUPINFOW startup = {sizeof(startup)};
  PROCESS_INFORMATION process = {};
  start = NowMs();
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
    std::fprintf(stderr, "the writer did not start\n");
    return 1;
  }
  double writerDone = 0, lastReport = 0;
  bool shown = PumpUntil([&] {
    if (!writerDone && WaitForSingleObject(process.hProcess, 0) == WAIT_OBJECT_0) writerDone = NowMs() - start;
    if (NowMs() - start - lastReport > 10000) {  // how the intake goes, when it is slow
      lastReport = NowMs() - start;
      std::printf("  after %.0f ms: %d in the view\n", lastReport, browser->itemsView.GetItemCount());
      std::fflush(stdout);
    }
    return browser->itemsView.GetItemCount() >= count;
  });
  double showMs = NowMs() - start;
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  std::printf("%d files added by another process: in the view after %.0f ms (%s, %d in the view; the writer took %.0f ms)\n",
              count, showMs, shown ? "all shown" : "NOT all shown", browser->itemsView.GetItemCount(), writerDone);
  KillTimer(nullptr, changeTimer);
  if (CSkinWnd* window = theApp.GetMainFrameSkinWnd()) DestroyWindow(window->m_hWnd);
  PumpUntil([] { return false; }, 200);
  WTL::AtlAppModule()->RemoveMessageLoop();
  return shown && renamed == count ? 0 : 1;
}
