// The browser's own timings, one per mode of this program:
//   browser_bench select APP_DIR FOLDER [RUNS]
//     from the selection of FOLDER in the folders tree until the items view
//     holds it and has painted its first screen, beside the application's
//     own listing of the same folder (enumerate, filter, sort by name),
//     alternating the two in each round; FOLDER's parent is shown between
//     the rounds, so every round selects FOLDER afresh.
//   browser_bench subfolders APP_DIR FOLDER [RUNS]
//     FOLDER shown with its subfolders' groups on, until every subfolder's
//     group is in the items view, beside the application's listing of every
//     subfolder one after another.
//   browser_bench paste APP_DIR FOLDER BMP [RUNS]
//     the pixels of BMP put on the clipboard as a packed bitmap and pasted
//     into FOLDER (written as the output format, JPEG by default).
// APP_DIR holds the built skin and language file.
#include <windows.h>
#include <shlwapi.h>

#include <algorithm>
#include <atomic>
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
#include "bench_clock.h"
#include "imaging/image_format.h"
#include "ui/browser/frame_change_windows.h"
#include "ui/browser/main_frame.h"
#include "ui/items/items.h"
#include "ui/skin/skin_wnd.h"
#include "ui/viewer/viewer_frame.h"

namespace {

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

std::wstring ParentOf(const std::wstring& folder) {
  std::wstring parent = folder;
  PathRemoveFileSpecW(parent.data());
  parent.resize(wcslen(parent.c_str()));
  return parent;
}

// The application as the program starts it (skin, language, items factory,
// settings), then the browser opened on `folder` with its first items in.
CMainFrame* StartBrowser(const std::wstring& appDir, const std::wstring& folder, CFrameChangeWindows* changeWindows) {
  OleInitialize(nullptr);
  WTL::AtlAppModule()->AddMessageLoop(&g_loop);
  if (!LoadSkinFile(appDir + L"\\skin_default.dat", theApp.GetSkin(), ProgramSkinImageSource()) ||
      !theApp.ParseLanguageFile((appDir + L"\\language.xml").c_str())) {
    std::fwprintf(stderr, L"cannot load the skin or the language file of %ls\n", appDir.c_str());
    return nullptr;
  }
  RegisterItemsFactory(CreateItems);  // as the program's start-up does
  theApp.SetFrameFactory([](FrameKind kind) -> CFrameBase* {
    return kind == FrameKind::kBrowser ? NewBrowserFrame() : NewViewerFrame();
  });
  theApp.SetItemsChangeWindows(changeWindows);
  theApp.SetTrayMode(false);
  // The program's start-up settings (this run's prefix has none stored: the
  // defaults), then the bench's own view choices.
  theApp.LoadSettings();
  AppSettings& s = theApp.Settings();
  s.style = kShowPictures | kShowVideos | kShowAudio | kShowDocuments | kShowFolders | kShowOtherFiles | 1;
  s.explorerRect = {0, 0, 1000, 750};
  s.explorerMode = IVM_THUMBNAILS;
  theApp.OpenBrowser(folder.c_str());
  auto* browser = dynamic_cast<CMainFrame*>(theApp.GetMainFrame());
  if (!browser) {
    std::fprintf(stderr, "the browser did not open\n");
    return nullptr;
  }
  PumpUntil([&] { return browser->itemsView.GetItemCount() > 0; });
  return browser;
}

void CloseBrowser() {
  if (CSkinWnd* window = theApp.GetMainFrameSkinWnd()) DestroyWindow(window->m_hWnd);
  Pump();
  WTL::AtlAppModule()->RemoveMessageLoop();
}

// The application's listing of `folder`, sorted by name: milliseconds, and
// the entries through `count`.
double TimeListing(const std::wstring& folder, int* count = nullptr) {
  LPITEMIDLIST id = theApp.GetPidlFromPath(folder.c_str());
  CItems* list = CreateItems(kFolderItems, id, nullptr);
  list->sortBy = kSortByName;
  list->sortOrder = kSortAscending;
  double start = NowMs();
  theApp.LoadItems(list, true);
  double took = NowMs() - start;
  if (count) *count = list->GetCount();
  list->Release();
  FreeIdList(id);
  return took;
}

// Shows `folder` until `ready`, asking again when a selection was dropped: a
// folder made just before the run may still be coming into the tree from its
// watcher, which drops a selection made meanwhile.
bool ShowUntil(CMainFrame* browser, const std::wstring& folder, const std::function<bool()>& ready) {
  for (int attempt = 0; attempt < 3; attempt++) {
    browser->OpenLocation(folder.c_str());
    double start = NowMs();
    while (NowMs() - start < 20000) {
      if (ready()) return true;
      Pump();
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 1, QS_ALLINPUT);
    }
  }
  return false;
}

std::vector<std::wstring> Subfolders(const std::wstring& folder) {
  std::vector<std::wstring> out;
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return out;
  do {
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && wcscmp(data.cFileName, L".") != 0 &&
        wcscmp(data.cFileName, L"..") != 0) {
      out.push_back(folder + L"\\" + data.cFileName);
    }
  } while (FindNextFileW(find, &data));
  FindClose(find);
  return out;
}

int MeasureSelection(const std::wstring& appDir, const std::wstring& folder, int runs) {
  const std::wstring parent = ParentOf(folder);
  CFrameChangeWindows changeWindows;
  CMainFrame* browser = StartBrowser(appDir, parent, &changeWindows);
  if (!browser) return 1;
  const int expected = CountFiles(folder);
  int first = 0;
  double took = TimeListing(folder, &first);
  std::printf("first listing: %d entries in %.0f ms\n", first, took);
  std::fflush(stdout);
  if (!ShowUntil(browser, folder, [&] { return browser->itemsView.GetItemCount() == expected; })) {
    wchar_t address[MAX_PATH] = {};
    GetWindowTextW(browser->addressBar.m_hWnd, address, MAX_PATH);
    std::fprintf(stderr, "the items view never showed the folder's %d items (%d shown, address %ls)\n", expected,
                 browser->itemsView.GetItemCount(), address);
    return 1;
  }
  std::vector<double> select, listing;
  for (int run = 0; run < runs; run++) {
    listing.push_back(TimeListing(folder));
    // The browser: back at the parent, then the folder selected in the tree
    // until the items view holds it and has painted.
    browser->OpenLocation(parent.c_str());
    PumpUntil([&] { return browser->itemsView.GetItemCount() < expected; });
    Pump();
    double start = NowMs();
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
  std::printf("folder of %d entries, %d rounds\n", expected, runs);
  std::printf("application's listing (sorted by name): median %.0f ms\n", Median(listing));
  std::printf("browser tree selection to the first screen: median %.0f ms (%.2fx the listing; target at most 1.3x)\n",
              Median(select), Median(select) / std::max(1.0, Median(listing)));
  CloseBrowser();
  return 0;
}

// The preloader's opens, timed on its worker thread.
std::atomic<int64_t> g_openMicros{0};
CItems* (*g_systemOpen)(int32_t, LPCITEMIDLIST) = nullptr;
CItems* TimedOpen(int32_t kind, LPCITEMIDLIST idList) {
  double start = NowMs();
  CItems* list = g_systemOpen(kind, idList);
  g_openMicros += int64_t((NowMs() - start) * 1000);
  return list;
}

int MeasureSubfolders(const std::wstring& appDir, const std::wstring& folder, int runs) {
  const std::wstring parent = ParentOf(folder);
  const std::vector<std::wstring> subfolders = Subfolders(folder);
  const int groups = int(subfolders.size()) + 1;  // the folder's own list first
  CFrameChangeWindows changeWindows;
  CMainFrame* browser = StartBrowser(appDir, parent, &changeWindows);
  if (!browser) return 1;
  theApp.Settings().thumbnailPaneShowSubfolder = true;
  g_systemOpen = CSubfolderPreloader::openList;
  CSubfolderPreloader::openList = TimedOpen;
  auto allGroups = [&] { return browser->itemsView.GetListCount() == groups; };
  if (!ShowUntil(browser, folder, allGroups)) {
    std::fprintf(stderr, "the items view never showed the %d groups (%d shown)\n", groups,
                 browser->itemsView.GetListCount());
    return 1;
  }
  std::vector<double> shown, listing, opens;
  int files = 0;
  for (int run = 0; run < runs; run++) {
    double all = 0;
    files = 0;
    for (const std::wstring& sub : subfolders) {
      int count = 0;
      all += TimeListing(sub, &count);
      files += count;
    }
    listing.push_back(all);
    browser->OpenLocation(parent.c_str());
    PumpUntil([&] { return browser->itemsView.GetListCount() == 1; });
    Pump();
    g_openMicros = 0;
    double start = NowMs();
    browser->OpenLocation(folder.c_str());
    if (!PumpUntil(allGroups)) {
      std::fprintf(stderr, "%d of %d groups shown\n", browser->itemsView.GetListCount(), groups);
      return 1;
    }
    UpdateWindow(browser->itemsView.m_hWnd);
    shown.push_back(NowMs() - start);
    opens.push_back(double(g_openMicros) / 1000);
  }
  std::printf("%d subfolders holding %d entries, %d rounds\n", groups - 1, files, runs);
  std::printf("application's listing of every subfolder (sorted by name): median %.0f ms\n", Median(listing));
  std::printf("browser folder shown until every subfolder group is in: median %.0f ms (%.2fx the listing; target at "
              "most 1.5x)\n",
              Median(shown), Median(shown) / std::max(1.0, Median(listing)));
  std::printf("of which the preloader's worker opening the subfolders: median %.0f ms\n", Median(opens));
  CloseBrowser();
  return 0;
}

// Puts the packed bitmap of a BMP file (the file without its 14-byte file
// header) on the clipboard.
bool PutBitmapOnClipboard(HWND owner, const std::wstring& bmp) {
  HANDLE file = CreateFileW(bmp.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER size = {};
  GetFileSizeEx(file, &size);
  bool ok = false;
  if (size.QuadPart > 14 && size.QuadPart < (1ll << 31)) {
    std::vector<char> bytes(size_t(size.QuadPart));
    DWORD read = 0;
    if (ReadFile(file, bytes.data(), DWORD(bytes.size()), &read, nullptr) && read == bytes.size()) {
      HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes.size() - 14);
      if (void* p = block ? GlobalLock(block) : nullptr) {
        memcpy(p, bytes.data() + 14, bytes.size() - 14);
        GlobalUnlock(block);
        ok = OpenClipboard(owner) && EmptyClipboard() && SetClipboardData(CF_DIB, block);
        CloseClipboard();
      }
      if (!ok && block) GlobalFree(block);
    }
  }
  CloseHandle(file);
  return ok;
}

int MeasurePaste(const std::wstring& appDir, const std::wstring& folder, const std::wstring& bmp, int runs) {
  CFrameChangeWindows changeWindows;
  CMainFrame* browser = StartBrowser(appDir, folder, &changeWindows);
  if (!browser) return 1;
  // Written as JPEG, with the program's JPEG settings.
  for (int index = 1; ImageFormatFromOutputIndex(index) != kFormatNone; index++) {
    if (ImageFormatFromOutputIndex(index) == kFormatJpeg) theApp.Settings().outputEncoderType = index;
  }
  if (!PutBitmapOnClipboard(browser->m_hWnd, bmp)) {
    std::fwprintf(stderr, L"cannot put %ls on the clipboard\n", bmp.c_str());
    return 1;
  }
  std::vector<double> paste;
  std::wstring written;
  for (int run = 0; run < runs; run++) {
    // The same first free name each round.
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((folder + L"\\*.jpg").c_str(), &data);
    if (find != INVALID_HANDLE_VALUE) {
      do DeleteFileW((folder + L"\\" + data.cFileName).c_str());
      while (FindNextFileW(find, &data));
      FindClose(find);
    }
    Pump();
    double start = NowMs();
    if (!browser->PasteClipboardImage(folder.c_str())) {
      std::fprintf(stderr, "the paste found no bitmap\n");
      return 1;
    }
    paste.push_back(NowMs() - start);
    Pump();
  }
  std::printf("paste of the bitmap written as %ls: median %.0f ms of %d\n",
              GetImageFormatExtension(ImageFormatFromOutputIndex(theApp.Settings().outputEncoderType)), Median(paste),
              runs);
  CloseBrowser();
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const std::wstring mode = argc > 1 ? argv[1] : L"";
  auto runsAt = [&](int i) { return argc > i ? std::max(1, _wtoi(argv[i])) : 5; };
  if (mode == L"select" && argc >= 4) return MeasureSelection(argv[2], argv[3], runsAt(4));
  if (mode == L"subfolders" && argc >= 4) return MeasureSubfolders(argv[2], argv[3], runsAt(4));
  if (mode == L"paste" && argc >= 5) return MeasurePaste(argv[2], argv[3], argv[4], runsAt(5));
  std::fwprintf(stderr,
                L"usage: browser_bench select APP_DIR FOLDER [RUNS]\n"
                L"       browser_bench subfolders APP_DIR FOLDER [RUNS]\n"
                L"       browser_bench paste APP_DIR FOLDER BMP [RUNS]\n");
  return 2;
}
