// Lists and sorts one folder through the application's item lists (folder
// enumeration, listing filter, the temporary "Sort" database, reordering),
// by name and by date, and prints the median of several runs of each.
// With --tree: the folders tree and the browser's explorer tree expanding
// the folder (enumerate, names, icons, children buttons, sorting, insertion
// with drawing off) beside the application's listing of its folders sorted
// by name.
//   items_bench.exe [--tree] FOLDER [RUNS]
#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include "app/application.h"
#include "app/items/item_list.h"
#include "app/items/shell_paths.h"
#include "atl/atl.h"
#include "bench_clock.h"
#include "ui/items/explorertree/explorer_tree.h"
#include "ui/items/foldertree/folders_tree.h"
#include "ui/items/items.h"

namespace {

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The tree's parent: it reflects the notifications, as the browser does.
class TreeHost : public ATL::CWindowImpl<TreeHost, ATL::CWindow, ATL::CFrameWinTraits> {
 public:
  DECLARE_WND_CLASS(L"QmFolderTreeBenchHost")
  BEGIN_MSG_MAP(TreeHost)
  REFLECT_NOTIFICATIONS()
  END_MSG_MAP()
};

// Expands a node of the folder `runs` times (collapsed and emptied between
// runs) and prints the median beside the listing's.
void ExpandRuns(const char* name, CFoldersTreeViewCtrl& tree, LPITEMIDLIST id, int runs, double listingMs) {
  HTREEITEM root = nullptr;
  tree.InsertFolderItem(&root, TVI_ROOT, id, false);
  std::vector<double> expand;
  unsigned nodes = 0;
  for (int run = 0; run < runs; run++) {
    double start = NowMs();
    tree.Expand(root, TVE_EXPAND);
    expand.push_back(NowMs() - start);
    nodes = tree.GetCount() - 1;
    tree.Expand(root, TVE_COLLAPSE | TVE_COLLAPSERESET);
  }
  std::printf("%s expansion: %u nodes, median %.0f ms of %d runs (%.2fx the listing)\n", name, nodes,
              Median(expand), runs, Median(expand) / std::max(1.0, listingMs));
}

int BenchTree(LPITEMIDLIST id, int runs) {
  OleInitialize(nullptr);
  InitCommonControls();
  theApp.Settings().style = kShowFolders | kShowPictures;
  std::vector<double> listing;
  int listed = 0;
  for (int run = 0; run < runs; run++) {
    CItems* list = CreateItems(kFolderItems, id, nullptr);
    list->sortBy = kSortByName;
    list->sortOrder = kSortAscending;
    double start = NowMs();
    if (!theApp.LoadItems(list, true)) return 1;
    listing.push_back(NowMs() - start);
    listed = list->GetCount();
    list->Release();
  }
  std::printf("application's listing of the folders, by name: %d entries, median %.0f ms of %d runs\n", listed,
              Median(listing), runs);
  TreeHost host;
  RECT frame = {0, 0, 400, 600};
  host.Create(nullptr, frame, L"bench", WS_OVERLAPPEDWINDOW | WS_VISIBLE);
  RECT client;
  host.GetClientRect(&client);
  // The plain folders tree, and the explorer tree with the browser's styles.
  CFoldersTreeViewCtrl plain;
  plain.Create(host.m_hWnd, client, nullptr,
               WS_CHILD | WS_VISIBLE | TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT | TVS_SHOWSELALWAYS, 0,
               10002U);
  ExpandRuns("folders tree", plain, id, runs, Median(listing));
  plain.DestroyWindow();
  CExplorerTreeViewCtrl explorer;
  explorer.Create(host.m_hWnd, client, nullptr,
                  WS_CHILD | WS_VISIBLE | WS_TABSTOP | TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT |
                      TVS_EDITLABELS | TVS_SHOWSELALWAYS | TVS_NOTOOLTIPS | TVS_TRACKSELECT | TVS_SINGLEEXPAND,
                  0, 10002U);
  ExpandRuns("explorer tree", explorer, id, runs, Median(listing));
  explorer.DestroyWindow();
  host.DestroyWindow();
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const bool treeMode = argc > 1 && wcscmp(argv[1], L"--tree") == 0;
  if (treeMode) {
    argv++;
    argc--;
  }
  if (argc < 2) {
    std::fwprintf(stderr, L"usage: items_bench [--tree] FOLDER [RUNS]\n");
    return 2;
  }
  const int runs = argc > 2 ? std::max(1, _wtoi(argv[2])) : 5;
  CoInitialize(nullptr);
  RegisterItemsFactory(CreateItems);
  theApp.Settings().style = kShowPictures | kShowVideos | kShowAudio | kShowDocuments | kShowFolders | kShowOtherFiles;
  LPITEMIDLIST id = theApp.GetPidlFromPath(argv[1]);
  if (!id) {
    std::fwprintf(stderr, L"cannot parse %ls\n", argv[1]);
    return 1;
  }
  if (treeMode) {
    int result = BenchTree(id, runs);
    FreeIdList(id);
    return result;
  }
  // The directory enumeration alone, as the listing does it.
  std::vector<double> enumerate;
  int seen = 0;
  for (int run = 0; run < runs; run++) {
    double start = NowMs();
    std::wstring pattern = std::wstring(argv[1]) + L"\\*";
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr,
                                   FIND_FIRST_EX_LARGE_FETCH);
    seen = 0;
    if (find != INVALID_HANDLE_VALUE) {
      do seen++;
      while (FindNextFileW(find, &data));
      FindClose(find);
    }
    enumerate.push_back(NowMs() - start);
  }
  std::printf("enumerate only: %d entries, median %.0f ms of %d runs\n", seen, Median(enumerate), runs);
  struct Mode {
    const char* name;
    int32_t sortBy;
  } modes[] = {{"name", kSortByName}, {"date", kSortByDate}};
  for (const Mode& mode : modes) {
    std::vector<double> listAndSort, resort;
    int count = 0;
    for (int run = 0; run < runs; run++) {
      CItems* list = CreateItems(kFolderItems, id, nullptr);
      list->sortBy = mode.sortBy;
      list->sortOrder = kSortAscending;
      double start = NowMs();
      if (!theApp.LoadItems(list, true)) return 1;
      listAndSort.push_back(NowMs() - start);
      // The browser's change of sort direction: re-sort what the list holds.
      list->sortOrder = 2;
      start = NowMs();
      theApp.LoadItems(list, false);
      resort.push_back(NowMs() - start);
      count = list->GetCount();
      list->Release();
    }
    std::printf("list and sort by %s: %d entries, median %.0f ms of %d runs (re-sort only: %.0f ms)\n", mode.name,
                count, Median(listAndSort), runs, Median(resort));
  }
  FreeIdList(id);
  return 0;
}
