// Burn projects: adding a tree of 50,000 files (500 folders of 100) to a
// project through the adder, with and without the disc view's tree and list
// views, beside a bare FindFirstFile walk of the same tree (the listing the
// adder cannot do without); then the project's size sum and its file set
// for the image writer; and one folder of 20,000 files. Prints files/s for each; run under Wine by hand:
//   project_add_bench.exe [WORK_FOLDER] [RUNS]
#include <windows.h>

#include <commctrl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "model/project_adder.h"
#include "model/project_controller.h"
#include "model/project_tree.h"
#include "seams/seams.h"

namespace {

// The tree has 500 x 100 = 50,000 files, and the rates printed at the end divide these constants
// by the median times. MakeTree builds only when its marker is absent, so after changing a count,
// delete the work folder or the old tree is measured.
constexpr int kFolders = 500, kFilesPerFolder = 100;
constexpr int kFiles = kFolders * kFilesPerFolder;
constexpr int kFlatFiles = 20000;  // one folder

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// The empty .made file is written last, so a run that was interrupted leaves no marker and the
// next one builds the tree again. CREATE_ALWAYS and the ignored result of CreateDirectoryW let
// that second pass go over what is already there.
void MakeTree(const std::wstring& root) {
  if (GetFileAttributesW((root + L"\\.made").c_str()) != INVALID_FILE_ATTRIBUTES) return;
  CreateDirectoryW(root.c_str(), nullptr);
  for (int d = 0; d < kFolders; ++d) {
    std::wstring folder = root + L"\\folder " + std::to_wstring(d);
    CreateDirectoryW(folder.c_str(), nullptr);
    for (int f = 0; f < kFilesPerFolder; ++f) {
      HANDLE h = CreateFileW((folder + L"\\file " + std::to_wstring(f) + L".dat").c_str(), GENERIC_WRITE, 0, nullptr,
                             CREATE_ALWAYS, 0, nullptr);
      DWORD written;
      // Four bytes a file give the size sum something to add up: 200,000 bytes over the whole
      // tree.
      WriteFile(h, "data", 4, &written, nullptr);
      CloseHandle(h);
    }
  }
  CloseHandle(CreateFileW((root + L"\\.made").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
}

// Uses the same marker scheme as MakeTree, but the files stay empty because only the time to add
// them is measured.
void MakeFlat(const std::wstring& folder) {
  if (GetFileAttributesW((folder + L"\\.made").c_str()) != INVALID_FILE_ATTRIBUTES) return;
  CreateDirectoryW(folder.c_str(), nullptr);
  for (int f = 0; f < kFlatFiles; ++f)
    CloseHandle(CreateFileW((folder + L"\\flat " + std::to_wstring(f) + L".dat").c_str(), GENERIC_WRITE, 0, nullptr,
                            CREATE_ALWAYS, 0, nullptr));
  CloseHandle(CreateFileW((folder + L"\\.made").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
}

// Counts files depth first and leaves folders out of the count. FindExInfoBasic leaves out the
// short names and the large fetch asks for bigger batches, which keeps the baseline close to the
// bare cost of listing. A folder that cannot be opened counts as 0.
int Walk(const std::wstring& folder) {
  int files = 0;
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileExW((folder + L"\\*").c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr,
                                 FIND_FIRST_EX_LARGE_FETCH);
  if (find == INVALID_HANDLE_VALUE) return 0;
  do {
    std::wstring name = data.cFileName;
    // In a do-while loop, continue jumps to the condition, so FindNextFileW still moves on.
    // Without this test the walk would recurse into the folder itself and its parent.
    if (name == L"." || name == L"..") continue;
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
      files += Walk(folder + L"\\" + name);
    else
      ++files;
  } while (FindNextFileW(find, &data));
  FindClose(find);
  return files;
}

// Takes a copy, so sorting leaves the caller's run order alone. With an even count it gives the
// upper of the two middle values: of four runs, the third smallest. The vector must not be empty.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  // GetTempPathW ends its result with a backslash, so the name is appended without one.
  const std::wstring root = argc > 1 ? argv[1] : std::wstring(temp) + L"project-add-bench";
  const int runs = argc > 2 ? _wtoi(argv[2]) : 3;
  MakeTree(root);
  // The flat folder lies beside the root, not in it, so neither the walk nor the adds of the tree
  // pick it up.
  const std::wstring flat = root + L"-flat";
  MakeFlat(flat);
  // The tree and list view classes must be registered before CreateWindowExW can create them.
  INITCOMMONCONTROLSEX init{sizeof init, ICC_TREEVIEW_CLASSES | ICC_LISTVIEW_CLASSES};
  InitCommonControlsEx(&init);
  // The host is created without WS_VISIBLE, so its two child controls exist and take items without
  // a window on the screen.
  HWND host = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 640, 480, nullptr, nullptr, nullptr, nullptr);
  HWND tree = CreateWindowExW(0, WC_TREEVIEWW, L"", WS_CHILD | WS_VISIBLE, 0, 0, 200, 480, host, nullptr, nullptr,
                              nullptr);
  HWND list = CreateWindowExW(0, WC_LISTVIEWW, L"", WS_CHILD | WS_VISIBLE | LVS_REPORT, 200, 0, 440, 480, host,
                              nullptr, nullptr, nullptr);
  std::vector<double> walk, bare, viewed, sizes, sets, flatAdds;
  uint64_t total = 0;
  size_t entries = 0;
  for (int run = 0; run < runs; ++run) {
    auto t = std::chrono::steady_clock::now();
    int found = Walk(root);
    walk.push_back(Seconds(t));
    // The test is for too few, not for an exact match, because the marker in the root is counted
    // too: a whole tree gives 50,001.
    if (found < kFiles) {
      fprintf(stderr, "tree incomplete: %d files\n", found);
      return 1;
    }
    for (bool views : {false, true}) {
      // Views and a new project are set up before the clock starts, so the adder alone is timed.
      // The two AttachViews calls take the handles in opposite order: tree then list here, list
      // then tree in the controller.
      g_projectTree.AttachViews(views ? tree : nullptr, views ? list : nullptr);
      g_projectController.AttachViews(nullptr, views ? list : nullptr, views ? tree : nullptr);
      g_projectController.NewDataProject(false);
      t = std::chrono::steady_clock::now();
      CProjectAdder adder;
      adder.AddPath(root, nullptr);
      (views ? viewed : bare).push_back(Seconds(t));
    }
    t = std::chrono::steady_clock::now();
    // Works on the project left by the last pass of the loop above, the one with views.
    total = CProjectTree::GetFolderSize(g_projectTree.GetRootNode());
    sizes.push_back(Seconds(t));
    t = std::chrono::steady_clock::now();
    wlfilesystem::FileSet set;
    g_projectTree.BuildFileSet(&set, g_projectTree.GetRootNode(), 0);
    sets.push_back(Seconds(t));
    entries = set.size();
    g_projectTree.AttachViews(nullptr, nullptr);
    // Starts a new project outside the timed part, before the flat folder is added.
    g_projectController.NewDataProject(false);
    t = std::chrono::steady_clock::now();
    {
      // The inner block destroys the adder before the clock is read, so its destructor is part of
      // this figure.
      CProjectAdder adder;
      adder.AddPath(flat, nullptr);
    }
    flatAdds.push_back(Seconds(t));
  }
  printf("tree: %d files in %d folders, %d runs (median)\n", kFiles, kFolders, runs);
  printf("%-40s %10.3f s %12.0f files/s\n", "FindFirstFile walk (baseline)", Median(walk), kFiles / Median(walk));
  printf("%-40s %10.3f s %12.0f files/s\n", "add to project, no views", Median(bare), kFiles / Median(bare));
  printf("%-40s %10.3f s %12.0f files/s\n", "add to project, tree and list views", Median(viewed),
         kFiles / Median(viewed));
  // Six decimals here, as a sum over nodes already in memory can take far less than a millisecond.
  printf("%-40s %10.6f s %12.0f files/s (%llu bytes)\n", "project size", Median(sizes), kFiles / Median(sizes),
         (unsigned long long)total);
  printf("%-40s %10.3f s %12.0f files/s (%zu entries)\n", "file set for the image writer", Median(sets),
         kFiles / Median(sets), entries);
  printf("%-40s %10.3f s %12.0f files/s\n", "add one folder of 20,000 files", Median(flatAdds),
         kFlatFiles / Median(flatAdds));
  g_projectTree.Clear();
  // Destroying the host destroys its child tree and list views as well.
  DestroyWindow(host);
  return 0;
}
