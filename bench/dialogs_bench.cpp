// The dialogs' workers at work on many or large pictures, each run as the
// program runs it (the real dialog, its worker thread, the saving service):
//   dialogs_bench.exe APP_DIR convert SOURCE_FOLDER TARGET_FOLDER FORMAT_INDEX
//     every *.jpg of the folder converted by the convert progress dialog
//   dialogs_bench.exe APP_DIR convert-steps SOURCE_FOLDER TARGET_FOLDER FORMAT_INDEX
//     the decode and the save of the first five pictures, timed apart
//   dialogs_bench.exe APP_DIR find TREE TEXT
//     the find dialog over a tree with subfolders, until the search ended and
//     until every match is in the search-results list
//   dialogs_bench.exe APP_DIR preview WIDTH HEIGHT
//     one live-preview pass of the brightness dialog beside the bare filter
//   dialogs_bench.exe APP_DIR batch FOLDER COMMAND
//     the batch edit of every *.jpg (164 brightness +40, 476 quarter turn)
// dialogs-bench.sh makes the inputs and times the peers beside it.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/application.h"
#include "app/items/item_list.h"
#include "app/pictures/image_cache.h"
#include "app/pictures/skin_image_decoder.h"
#include "app/skin/skin_loader.h"
#include "bench_clock.h"
#include "imaging/filter_tone.h"
#include "imaging/image.h"
#include "imaging/image_format.h"
#include "ui/dialogs/adjustment_dialogs.h"
#include "ui/dialogs/batch_edit_dialog.h"
#include "ui/dialogs/convert_progress_dialog.h"
#include "ui/dialogs/find_dialog.h"
#include "ui/items/items.h"

namespace {

void PumpFor(double ms, const std::function<bool()>& done = [] { return false; }) {
  double end = NowMs() + ms;
  while (NowMs() < end && !done()) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    theApp.ProcessFileChanges();
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
  }
}

std::vector<std::wstring> Pictures(const std::wstring& folder) {
  std::vector<std::wstring> paths;
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW((folder + L"\\*.jpg").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return paths;
  do paths.push_back(folder + L"\\" + data.cFileName);
  while (FindNextFileW(find, &data));
  FindClose(find);
  std::sort(paths.begin(), paths.end());
  return paths;
}

int CountFiles(const std::wstring& folder) {
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return 0;
  int count = 0;
  do count += (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? 0 : 1;
  while (FindNextFileW(find, &data));
  FindClose(find);
  return count;
}

CFileItems* ListOf(const std::vector<std::wstring>& paths) {
  auto* list = new CFileItems;
  for (const std::wstring& path : paths) list->InsertItem(path.c_str(), -1);
  return list;
}

int Convert(const std::wstring& source, const std::wstring& target, int format) {
  std::vector<std::wstring> paths = Pictures(source);
  CFileItems* list = ListOf(paths);
  CConvertProgressDialog dialog;
  dialog.outputFormat = format;
  lstrcpynW(dialog.targetFolder, target.c_str(), MAX_PATH);
  dialog.collections.Add(list);
  for (size_t i = 0; i < paths.size(); i++) dialog.indices.push_back(int32_t(i));
  double start = NowMs();
  INT_PTR result = dialog.DoModal(nullptr);
  double ms = NowMs() - start;
  dialog.collections.RemoveAll();
  list->Release();
  int made = CountFiles(target);
  std::printf("convert of %zu pictures (format %d): %.0f ms, %d files made, %s\n", paths.size(), format, ms, made,
              result == IDOK ? "done" : "NOT done");
  return result == IDOK && made == int(paths.size()) ? 0 : 1;
}

// Where a conversion's time goes: the decode as the worker opens a picture,
// and the save, for the first few pictures of the folder.
int ConvertSteps(const std::wstring& source, const std::wstring& target, int format) {
  std::vector<std::wstring> paths = Pictures(source);
  const wchar_t* extension = GetImageFormatExtension(ImageFormatFromOutputIndex(format));
  for (size_t i = 0; i < paths.size() && i < 5; i++) {
    double start = NowMs();
    CImage* image = theApp.OpenImage(paths[i].c_str(), -1, -1, 0.0, false, false, true);
    if (!image) return 1;
    if (image->decodeThread) WaitForSingleObject(image->decodeThread, INFINITE);
    double decoded = NowMs();
    std::wstring out = target + L"\\" + CConvertProgressDialog::TargetName(paths[i].c_str(), extension);
    bool saved = theApp.SaveImage(out.c_str(), image, false, false, nullptr);
    double end = NowMs();
    theApp.ReleaseImage(image);
    std::printf("  picture %zu: decode %.0f ms, save %.0f ms%s\n", i + 1, decoded - start, end - decoded,
                saved ? "" : " (FAILED)");
  }
  return 0;
}

// The floor under Wine: a bare walk listing every folder of the tree once.
int WalkTree(const std::wstring& folder) {
  int entries = 0;
  std::vector<std::wstring> subfolders;
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileExW((folder + L"\\*").c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr,
                                 FIND_FIRST_EX_LARGE_FETCH);
  if (find == INVALID_HANDLE_VALUE) return 0;
  do {
    if (data.cFileName[0] == L'.' && (!data.cFileName[1] || (data.cFileName[1] == L'.' && !data.cFileName[2]))) continue;
    entries++;
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) subfolders.push_back(folder + L"\\" + data.cFileName);
  } while (FindNextFileW(find, &data));
  FindClose(find);
  for (const std::wstring& sub : subfolders) entries += WalkTree(sub);
  return entries;
}

int Find(const std::wstring& tree, const std::wstring& text) {
  WalkTree(tree);  // the host's caches as warm as for the search
  double walkStart = NowMs();
  int entries = WalkTree(tree);
  std::printf("a bare FindFirstFileExW walk of the tree: %d entries in %.0f ms\n", entries, NowMs() - walkStart);
  constexpr int32_t kSearchNumber = 7001;
  RegisterItemsFactory(CreateItems);
  theApp.Settings().style |= kShowPictures | kShowVideos | kShowAudio | kShowDocuments | kShowFolders | kShowOtherFiles;
  CItems* results = theApp.OpenItems(kSearchItems, ItemsKeyFromNumber(kSearchNumber), nullptr);
  CFindDialog dialog(kSearchNumber);
  if (!results || !dialog.Create(nullptr)) return 1;
  HWND d = dialog.m_hWnd;
  SetDlgItemTextW(d, CFindDialog::kText, text.c_str());
  SendMessageW(d, WM_COMMAND, MAKEWPARAM(CFindDialog::kText, CBN_EDITCHANGE), 0);
  dialog.SetFolder(tree.c_str());
  CheckDlgButton(d, CFindDialog::kSubfolders, BST_CHECKED);
  SendMessageW(d, WM_COMMAND, MAKEWPARAM(CFindDialog::kSubfolders, BN_CLICKED), 0);
  auto count = [&] {
    ItemsLock hold(results);
    return results->GetCount();
  };
  double start = NowMs();
  SendMessageW(d, WM_COMMAND, IDOK, 0);
  PumpFor(600000, [&] { return !dialog.IsSearching(); });
  double ended = NowMs() - start;
  // The last queued changes settle; the list stops growing.
  int last = -1;
  double listed = ended;
  while (count() != last) {
    last = count();
    listed = NowMs() - start;
    PumpFor(1000, [&] { return count() != last; });
  }
  std::printf("find \"%ls\" over the tree: search ended after %.0f ms, %d results in the list after %.0f ms\n",
              text.c_str(), ended, last, listed);
  dialog.DestroyWindow();
  PumpFor(300);
  theApp.ReleaseItems(results);
  return 0;
}

// A picture of the size whose pixels vary enough to keep the filter honest.
CImage* MakePicture(int width, int height) {
  auto* image = new CImage;
  if (!image->Create(width, height, 24, 0)) return nullptr;
  for (int y = 0; y < height; y++) {
    uint8_t* row = image->GetScanLine(y, true);
    for (int x = 0; x < width * 3; x++) row[x] = uint8_t(x * 5 + y * 3);
  }
  image->SetModified(false);
  return image;
}

// Counts the bands a pass asks to repaint, as the view's queue would take them.
class BandCountingView : public CImageViewBase {
 public:
  void QueueRepaint(const RECT&) override {
    double now = NowMs();
    if (bands++ == 0) firstBandAt = now;
    lastBandAt = now;
  }
  std::atomic<int> bands{0};
  std::atomic<double> firstBandAt{0}, lastBandAt{0};
};

// Finds the visible window of this process with the caption, from any thread.
HWND FindShown(const std::wstring& caption) {
  struct Search {
    const std::wstring* caption;
    HWND found;
  } search = {&caption, nullptr};
  EnumWindows(
      [](HWND w, LPARAM p) -> BOOL {
        auto* s = reinterpret_cast<Search*>(p);
        DWORD pid = 0;
        GetWindowThreadProcessId(w, &pid);
        wchar_t text[256] = {};
        if (pid != GetCurrentProcessId() || !IsWindowVisible(w)) return TRUE;
        InternalGetWindowText(w, text, 256);
        if (*s->caption != text) return TRUE;
        s->found = w;
        return FALSE;
      },
      LPARAM(&search));
  return search.found;
}

// Answers the brightness dialog (on whatever thread shows it) with +40 and OK;
// the time the answer was given, through `answeredAt`.
std::thread AnswerBrightness(std::atomic<double>* answeredAt) {
  std::wstring caption = theApp.GetLocalizedText(L"ID_BRIGHTNESSCONTRASTDLG");
  return std::thread([caption, answeredAt] {
    HWND d = nullptr;
    for (int i = 0; i < 60000 && !d; i++) {
      d = FindShown(caption);
      if (!d) Sleep(1);
    }
    if (!d) return;
    answeredAt->store(NowMs());
    SetDlgItemTextW(d, CBrightnessContrastDialog::kBrightnessEdit, L"40");
    PostMessageW(d, WM_COMMAND, IDOK, 0);
  });
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// The brightness dialog whose worker's passes are timed from the filter's
// start to its end: the pass itself, without the typing, the edit's change
// handling and the worker's wake that come before it.
class TimedBrightnessDialog : public CBrightnessContrastDialog {
 public:
  struct TimedFilter : Filter {
    Filter* inner = nullptr;
    std::atomic<double> startedAt{0}, endedAt{0};
    bool Apply(CImage* destination, const CImage* source) override {
      startedAt = NowMs();
      bool ok = inner->Apply(destination, source);
      endedAt = NowMs();
      return ok;
    }
  } timed;

 protected:
  Filter& PreviewFilter() override {
    timed.inner = &CBrightnessContrastDialog::PreviewFilter();
    return timed;
  }
};

int Preview(int width, int height) {
  std::unique_ptr<CImage, void (*)(CImage*)> source(MakePicture(width, height), [](CImage* i) { i->Release(); });
  if (!source) return 1;
  std::vector<double> bareTimes, passTimes, filterTimes, wakeTimes;
  constexpr int kRounds = 11;
  for (int round = 0; round < kRounds; round++) {
    // The bare filter into a copy made beforehand, as the working copy is.
    auto* out = new CImage(*source);
    FilterBrightnessContrast bare;
    bare.brightness = 40;
    bare.createDestination = 0;
    double start = NowMs();
    bool bareOk = bare.Apply(out, source.get());
    bareTimes.push_back(NowMs() - start);
    out->Release();

    auto* working = new CImage(*source);
    BandCountingView view;
    CBrightnessContrastDialog::remembered = {true, false};
    TimedBrightnessDialog dialog;
    dialog.sourceImage = source.get();
    dialog.workingImage = working;
    dialog.imageView = &view;
    std::atomic<double> answeredAt{0};
    std::thread answer = AnswerBrightness(&answeredAt);
    dialog.DoModal(nullptr);  // OK waits for the pass with the final values
    double closedAt = NowMs();
    answer.join();
    // From the typed value to the last band queued for repainting.
    passTimes.push_back(view.lastBandAt.load() - answeredAt.load());
    filterTimes.push_back(dialog.timed.endedAt.load() - dialog.timed.startedAt.load());
    wakeTimes.push_back(dialog.timed.startedAt.load() - answeredAt.load());
    std::printf("  round %d: bare filter %.1f ms (%s); value typed to the last band %.1f ms (%s, %d bands): the pass "
                "%.1f ms, begun %.1f ms after the typing; first band after %.1f ms, to the dialog closed by OK "
                "%.1f ms\n",
                round + 1, bareTimes.back(), bareOk ? "ok" : "FAILED", passTimes.back(),
                dialog.applied ? "applied" : "NOT applied", view.bands.load(), filterTimes.back(), wakeTimes.back(),
                view.firstBandAt.load() - answeredAt.load(), closedAt - answeredAt.load());
    working->Release();
  }
  double bareBest = *std::min_element(bareTimes.begin(), bareTimes.end());
  double passBest = *std::min_element(passTimes.begin(), passTimes.end());
  double filterBest = *std::min_element(filterTimes.begin(), filterTimes.end());
  std::printf("%dx%d brightness +40 over %d rounds: bare filter median %.1f ms, best %.1f ms; the worker's pass "
              "median %.1f ms, best %.1f ms: %.2fx median, %.2fx best; from the typed value to the last band "
              "median %.1f ms, best %.1f ms: %.2fx median, %.2fx best (the pass begun %.1f ms after the typing, "
              "median)\n",
              width, height, kRounds, Median(bareTimes), bareBest, Median(filterTimes), filterBest,
              Median(filterTimes) / Median(bareTimes), filterBest / bareBest, Median(passTimes), passBest,
              Median(passTimes) / Median(bareTimes), passBest / bareBest, Median(wakeTimes));
  return 0;
}

int Batch(const std::wstring& folder, int command) {
  std::vector<std::wstring> paths = Pictures(folder);
  CFileItems* list = ListOf(paths);
  std::vector<int> selection;
  for (size_t i = 0; i < paths.size(); i++) selection.push_back(int(i));
  CBrightnessContrastDialog::remembered = {};
  CFilterProgressDialog dialog;
  dialog.command = command;
  dialog.selection = &selection;
  dialog.itemLists = {list};
  std::atomic<double> answeredAt{0};
  std::thread answer;
  if (command == 164) answer = AnswerBrightness(&answeredAt);
  double start = NowMs();
  INT_PTR result = dialog.DoModal(nullptr);
  double end = NowMs();
  if (answer.joinable()) answer.join();
  double from = answeredAt.load() ? answeredAt.load() : start;
  std::printf("batch command %d over %zu pictures: %.0f ms from the settings' OK (%.0f ms with the dialog), %s\n",
              command, paths.size(), end - from, end - start, result == IDOK ? "done" : "NOT done");
  list->Release();
  return result == IDOK ? 0 : 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) {
    std::fwprintf(stderr, L"usage: dialogs_bench APP_DIR convert|find|preview|batch ...\n");
    return 2;
  }
  const std::wstring appDir = argv[1], what = argv[2];
  OleInitialize(nullptr);
  if (!LoadSkinFile(appDir + L"\\skin_default.dat", theApp.GetSkin(), ProgramSkinImageSource()) ||
      !theApp.ParseLanguageFile((appDir + L"\\language.xml").c_str())) {
    std::fwprintf(stderr, L"cannot load the skin or the language file of %ls\n", appDir.c_str());
    return 1;
  }
  theApp.LoadSettings();
  if (what == L"convert" && argc == 6) return Convert(argv[3], argv[4], _wtoi(argv[5]));
  if (what == L"convert-steps" && argc == 6) return ConvertSteps(argv[3], argv[4], _wtoi(argv[5]));
  if (what == L"find" && argc == 5) return Find(argv[3], argv[4]);
  if (what == L"preview" && argc == 5) return Preview(_wtoi(argv[3]), _wtoi(argv[4]));
  if (what == L"batch" && argc == 5) return Batch(argv[3], _wtoi(argv[4]));
  std::fwprintf(stderr, L"unknown or incomplete command: %ls\n", what.c_str());
  return 2;
}
