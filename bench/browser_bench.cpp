// The browser selecting a folder of many files: from the selection in the
// folders tree until the items view holds the folder and has painted its
// first screen, beside the application's own listing of the same folder
// (enumerate, filter, sort by name), alternating the two in each round.
//   browser_bench.exe APP_DIR FOLDER [RUNS]
// APP_DIR holds the built skin and language file; FOLDER's parent is shown
// between the rounds, so every round selects FOLDER afresh.
#include <windows.h>
#include <shlwapi.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "app/application.h"
#include "app/items/item_list.h"
#include "app/items/shell_paths.h"
#include "app/pictures/skin_image_decoder.h"
#include "app/skin/skin_loader.h"
#include "atl/atl.h"
#include "ui/browser/frame_change_windows.h"
#include "ui/browser/main_frame.h"
#include "ui/items/items.h"
#include "ui/skin/skin_wnd.h"
#include "ui/viewer/viewer_frame.h"

namespace {

double NowMs() {
  LARGE_INTEGER f, c;
  QueryPerformanceFrequency(&f);
  QueryPerformanceCounter(&c);
  return double(c.QuadPart) * 1000.0 / double(f.QuadPart);
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

WTL::CMessageLoop g_loop;

void Pump() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (!g_loop.PreTranslateMessage(&msg)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
  g_loop.OnIdle(0);
}

// Pumps until `done` or 120 s; false on time-out.
bool PumpUntil(const std::function<bool()>& done) {
  double start = NowMs();
  while (!done()) {
    if (NowMs() - start > 120000) return false;
    Pump();
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 1, QS_ALLINPUT);
  }
  return true;
}

int CountFiles(const std::wstring& folder) {
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &data);
  int count = 0;
  if (find == INVALID_HANDLE_VALUE) return 0;
  do {
    if (wcscmp(data.cFileName, L".") != 0 && wcscmp(data.cFileName, L"..") != 0) count++;
  } while (FindNextFileW(find, &data));
  FindClose(find);
  return count;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) {
    std::fwprintf(stderr, L"usage: browser_bench APP_DIR FOLDER [RUNS]\n");
    return 2;
  }
  const std::wstring appDir = argv[1];
  const std::wstring folder = argv[2];
  const int runs = argc > 3 ? std::max(1, _wtoi(argv[3])) : 5;
  std::wstring parent = folder;
  PathRemoveFileSpecW(parent.data());
  parent.resize(wcslen(parent.c_str()));

  OleInitialize(nullptr);
  WTL::AtlAppModule()->AddMessageLoop(&g_loop);
  if (!LoadSkinFile(appDir + L"\\skin_default.dat", theApp.GetSkin(), ProgramSkinImageSource()) ||
      !theApp.ParseLanguageFile((appDir + L"\\language.xml").c_str())) {
    std::fwprintf(stderr, L"cannot load the skin or the language file of %ls\n", appDir.c_str());
    return 1;
  }
  CFrameChangeWindows changeWindows;
  RegisterItemsFactory(CreateItems);  // as the program's start-up does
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
  s.explorerMode = IVM_THUMBNAILS;

  const int expected = CountFiles(folder);
  theApp.OpenBrowser(parent.c_str());
  auto* browser = dynamic_cast<CMainFrame*>(theApp.GetMainFrame());
  if (!browser) {
    std::fprintf(stderr, "the browser did not open\n");
    return 1;
  }
  PumpUntil([&] { return browser->itemsView.GetItemCount() > 0; });

  {
    LPITEMIDLIST first = theApp.GetPidlFromPath(folder.c_str());
    CItems* list = CreateItems(kFolderItems, first, nullptr);
    double start = NowMs();
    theApp.LoadItems(list, true);
    std::printf("first listing: %d entries in %.0f ms\n", list->GetCount(), NowMs() - start);
    std::fflush(stdout);
    list->Release();
    FreeIdList(first);
  }
  // One untimed selection first: a folder made just before the run may
  // still be coming into the tree from its watcher, which drops a selection
  // made meanwhile; it is asked again then.
  bool ready = false;
  for (int attempt = 0; attempt < 3 && !ready; attempt++) {
    browser->OpenLocation(folder.c_str());
    double start = NowMs();
    while (!ready && NowMs() - start < 20000) {
      Pump();
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 1, QS_ALLINPUT);
      ready = browser->itemsView.GetItemCount() == expected;
    }
  }
  if (!ready) {
    wchar_t address[MAX_PATH] = {};
    GetWindowTextW(browser->addressBar.m_hWnd, address, MAX_PATH);
    std::fprintf(stderr, "the items view never showed the folder's %d items (%d shown, address %ls)\n", expected,
                 browser->itemsView.GetItemCount(), address);
    return 1;
  }

  std::vector<double> select, listing;
  LPITEMIDLIST id = theApp.GetPidlFromPath(folder.c_str());
  for (int run = 0; run < runs; run++) {
    // The core's listing of the folder, sorted by name.
    CItems* list = CreateItems(kFolderItems, id, nullptr);
    list->sortBy = kSortByName;
    list->sortOrder = kSortAscending;
    double start = NowMs();
    theApp.LoadItems(list, true);
    listing.push_back(NowMs() - start);
    list->Release();

    // The browser: back at the parent, then the folder selected in the tree
    // until the items view holds it and has painted.
    browser->OpenLocation(parent.c_str());
    PumpUntil([&] { return browser->itemsView.GetItemCount() < expected; });
    Pump();
    start = NowMs();
    browser->OpenLocation(folder.c_str());
    bool shown = PumpUntil([&] { return browser->itemsView.GetItemCount() == expected; });
    UpdateWindow(browser->itemsView.m_hWnd);
    double took = NowMs() - start;
    if (!shown) {
      std::fprintf(stderr, "the items view showed %d of %d items\n", browser->itemsView.GetItemCount(), expected);
      return 1;
    }
    select.push_back(took);
  }
  FreeIdList(id);
  std::printf("folder of %d entries, %d rounds\n", expected, runs);
  std::printf("application's listing (sorted by name): median %.0f ms\n", Median(listing));
  std::printf("browser tree selection to the first screen: median %.0f ms (%.2fx the listing; target at most 1.3x)\n",
              Median(select), Median(select) / std::max(1.0, Median(listing)));
  if (CSkinWnd* window = theApp.GetMainFrameSkinWnd()) DestroyWindow(window->m_hWnd);
  Pump();
  WTL::AtlAppModule()->RemoveMessageLoop();
  return 0;
}
