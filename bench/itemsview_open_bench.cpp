// itemsview_open_bench SKIN FOLDER CATALOG BOX cold|warm: opening a folder in
// the items view, from the application's listing of FOLDER to every visible
// thumbnail shown (made or read back, stored, repainted), in a 1024 x 768
// view with BOX x BOX thumbnails and the default three thumbnail jobs. Cold
// empties CATALOG first; warm keeps what an earlier run stored. Prints the
// time (and the listing's share of it), then the visible files one a line
// ("visible: PATH"), then the time to read and inflate those thumbnails
// from the catalog alone on one thread, in the same process right after.
// itemsview_open_bench SKIN LIST CATALOG BOX alone: only that read, of the
// paths in the file LIST (one a line), in a process of its own: no earlier
// read has filled the catalog's page cache or the pool of released bitmaps.
// itemsview-open-bench.sh runs it beside vipsthumbnail on the same files.
#include <windows.h>

#include <commctrl.h>
#include <shellapi.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/application.h"
#include "app/catalog/folder_index.h"
#include "app/items/item_list.h"
#include "app/items/shell_paths.h"
#include "bench_clock.h"
#include "bench_skin_host.h"
#include "ui/browser/itemsview/items_view.h"
#include "ui/items/items.h"
#include "ui/skin/scroll_hooks.h"

namespace {

constexpr int kWidth = 1024, kHeight = 768;
constexpr double kTimeoutMs = 300000;

void Pump() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
}

// Every visible item has its thumbnail (or has failed) and has been repainted.
bool VisibleShown(CItemsViewCtrl& view) {
  int first = view.GetFirstVisibleItem(), last = view.GetLastVisibleItem();
  if (first < 0 || last < first) return false;
  for (int i = first; i <= last; i++) {
    uint32_t state = view.GetItemState(i);
    if (!(state & (IIS_LOADED | IIS_FAILED)) || (state & IIS_REDRAW)) return false;
  }
  return true;
}

// Every visible item has its thumbnail (or has failed), repainted or not.
bool VisibleSettled(CItemsViewCtrl& view) {
  int first = view.GetFirstVisibleItem(), last = view.GetLastVisibleItem();
  if (first < 0 || last < first) return false;
  for (int i = first; i <= last; i++) {
    if (!(view.GetItemState(i) & (IIS_LOADED | IIS_FAILED))) return false;
  }
  return true;
}

bool OpenCatalog(const std::wstring& path, bool cold) {
  if (cold) DeleteFileW(path.c_str());
  CriticalSectionLock hold(theApp.CatalogLock());
  if (!theApp.OpenCatalog(path.c_str())) return false;
  theApp.FolderIndex().Attach(theApp.CatalogTable(kCatalogFolderSymbol), theApp.CatalogLock());
  theApp.FolderIndex().Reload();
  return true;
}

void CloseCatalog() {
  theApp.ReleaseImage(nullptr);
  CriticalSectionLock hold(theApp.CatalogLock());
  theApp.Catalog().Flush(false);
  theApp.CloseCatalog();
  theApp.SetCatalogDirty(false);
}

// Reads and inflates the stored thumbnails of the paths listed in `listFile`.
int ReadAlone(const std::wstring& listFile, const std::wstring& catalog, int box) {
  std::vector<std::wstring> paths;
  FILE* in = _wfopen(listFile.c_str(), L"rb");
  char buffer[4 * MAX_PATH];
  while (in && std::fgets(buffer, sizeof(buffer), in)) {
    std::string line = buffer;
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    if (line.empty()) continue;
    int chars = MultiByteToWideChar(CP_UTF8, 0, line.c_str(), int(line.size()), nullptr, 0);
    std::wstring path(size_t(chars), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, line.c_str(), int(line.size()), path.data(), chars);
    paths.push_back(path);
  }
  if (in) std::fclose(in);
  if (paths.empty()) {
    std::fwprintf(stderr, L"no paths in %ls\n", listFile.c_str());
    return 1;
  }
  if (!OpenCatalog(catalog, false)) {
    std::fwprintf(stderr, L"cannot open the catalog %ls\n", catalog.c_str());
    return 1;
  }
  double start = NowMs();
  int found = 0;
  for (const std::wstring& path : paths) {
    if (CImage* thumbnail = theApp.GetCachedThumbnail(path.c_str(), box, box, 0xFFFFFF, false)) {
      found++;
      thumbnail->Release();
    }
  }
  double took = NowMs() - start;
  std::printf("catalog alone, own process: %d of %d thumbnails read and inflated in %.1f ms\n", found,
              int(paths.size()), took);
  CloseCatalog();
  return found == int(paths.size()) ? 0 : 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 6) {
    std::fprintf(stderr, "usage: itemsview_open_bench SKIN FOLDER|LIST CATALOG BOX cold|warm|alone\n");
    return 2;
  }
  std::wstring folder = argv[2], catalog = argv[3];
  int box = _wtoi(argv[4]);
  bool cold = std::wstring(argv[5]) == L"cold";
  if (box <= 0) return 2;
  OleInitialize(nullptr);
  InitCommonControls();
  RegisterItemsFactory(CreateItems);
  theApp.Settings().style = kShowPictures | kShowFolders;
  BenchSkinHost host;
  if (!host.Load(argv[1])) return 1;
  // The program routes the scroll-bar functions to its skinned bars at start.
  if (!InstallScrollBarHooks()) {
    std::fprintf(stderr, "cannot install the scroll-bar hooks\n");
    return 1;
  }
  // Set up as for a view run (the skin's bitmaps made), so both start alike.
  if (std::wstring(argv[5]) == L"alone") return ReadAlone(folder, catalog, box);
  if (!OpenCatalog(catalog, cold)) {
    std::fwprintf(stderr, L"cannot open the catalog %ls\n", catalog.c_str());
    return 1;
  }
  HWND frame = CreateWindowExW(0, L"STATIC", L"", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, kWidth, kHeight,
                               nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  int result = 0;
  {
    CItemsViewCtrl view;
    view.releaseCallback = [](CItems* list, void*) { theApp.ReleaseItems(list); };
    view.Create(frame, RECT{0, 0, kWidth, kHeight}, 100);
    view.SetViewMode(IVM_THUMBNAILS);
    view.SetThumbnailSize(box, box);
    Pump();
    // The running program has drawn shell icons (its folder tree) before it
    // opens a folder; the shell's first icon call loads its icon lists, a
    // one-time cost of several hundred milliseconds under Wine.
    {
      SHFILEINFOW info = {};
      if (SHGetFileInfoW(L"C:\\", 0, &info, sizeof(info), SHGFI_ICON | SHGFI_SMALLICON) && info.hIcon)
        DestroyIcon(info.hIcon);
    }

    double start = NowMs();
    // As the browser does before it lists the folder it opens.
    view.ReadAheadFolder(folder.c_str(), kSortByName, kSortAscending);
    LPITEMIDLIST id = theApp.GetPidlFromPath(folder.c_str());
    CItems* list = id ? CreateItems(kFolderItems, id, nullptr) : nullptr;
    if (id) FreeIdList(id);
    if (!list) {
      std::fwprintf(stderr, L"cannot list %ls\n", folder.c_str());
      return 1;
    }
    list->sortBy = kSortByName;
    list->sortOrder = kSortAscending;
    theApp.LoadItems(list, true);
    double listed = NowMs() - start;
    view.AddItems(list);
    double added = NowMs() - start;
    list->Release();
    double settled = -1;
    while (!VisibleShown(view) && NowMs() - start < kTimeoutMs) {
      if (settled < 0 && VisibleSettled(view)) settled = NowMs() - start;
      Pump();
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 1, QS_ALLINPUT);
    }
    double shown = NowMs() - start;
    if (settled < 0) settled = shown;
    int first = view.GetFirstVisibleItem(), last = view.GetLastVisibleItem();
    std::vector<std::wstring> visible;
    int failed = 0;
    for (int i = first; i >= 0 && i <= last; i++) {
      wchar_t path[MAX_PATH] = L"";
      if (view.Lists().GetItemPathAt(path, MAX_PATH, i)) visible.push_back(path);
      failed += (view.GetItemState(i) & IIS_FAILED) != 0;
    }
    if (!VisibleShown(view)) {
      std::printf("NOT all visible thumbnails shown within %.0f s\n", kTimeoutMs / 1000);
      result = 1;
    }
    std::printf("%s: %d items, %d visible thumbnails shown in %.1f ms (%d failed); the listing took %.1f ms\n",
                cold ? "cold" : "warm", view.GetItemCount(), int(visible.size()), shown, failed, listed);
    std::printf("   steps: listed %.1f ms, added and first painted %.1f ms, every visible state final %.1f ms,"
                " repainted %.1f ms\n", listed, added, settled, shown);
    for (const std::wstring& path : visible) std::printf("visible: %ls\n", path.c_str());
    view.StopThumbnailWork();
    view.WaitForThumbnails(60000);

    // The same thumbnails read back and inflated from the catalog alone.
    theApp.ReleaseImage(nullptr);
    double readStart = NowMs();
    int found = 0;
    for (const std::wstring& path : visible) {
      if (CImage* thumbnail = theApp.GetCachedThumbnail(path.c_str(), box, box, 0xFFFFFF, false)) {
        found++;
        thumbnail->Release();
      }
    }
    std::printf("catalog alone: %d of %d thumbnails read and inflated in %.1f ms\n", found, int(visible.size()),
                NowMs() - readStart);
    view.RemoveAllItems();
  }
  DestroyWindow(frame);
  CloseCatalog();
  return result;
}
