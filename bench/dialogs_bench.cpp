// The dialogs' workers at work on many or large pictures, each run as the
// program runs it (the real dialog, its worker thread, the saving service):
//   dialogs_bench.exe APP_DIR convert SOURCE_FOLDER TARGET_FOLDER FORMAT_INDEX
//     every *.jpg of the folder converted by the convert progress dialog
//   dialogs_bench.exe APP_DIR convert-steps SOURCE_FOLDER TARGET_FOLDER FORMAT_INDEX
//     the decode and the save of the first five pictures, timed apart
//   dialogs_bench.exe APP_DIR find TREE TEXT [ROUNDS]
//     the find dialog over a tree with subfolders, until the search ended and
//     until every match is in the search-results list, the changes taken by
//     a 100 ms timer as in the program and as soon as they settle, beside a
//     bare walk and our search's walk finding nothing; with each search's
//     timeline (find_timeline.h); best and median over ROUNDS (5)
//   dialogs_bench.exe APP_DIR find-browser TREE TEXT [ROUNDS]
//     the same search through the browser's Find, until its items view shows
//     every result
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
#include "app/changes/file_change_queue.h"
#include "app/core/critical_section_lock.h"
#include "app/items/item_list.h"
#include "app/pictures/image_cache.h"
#include "app/pictures/skin_image_decoder.h"
#include "app/skin/skin_loader.h"
#include "atl/atl.h"
#include "bench_clock.h"
#include "find_timeline.h"
#include "imaging/filter_tone.h"
#include "imaging/image.h"
#include "imaging/image_format.h"
#include "seams/seams.h"
#include "ui/browser/frame_change_windows.h"
#include "ui/browser/main_frame.h"
#include "ui/dialogs/adjustment_dialogs.h"
#include "ui/dialogs/batch_edit_dialog.h"
#include "ui/dialogs/convert_progress_dialog.h"
#include "ui/dialogs/find_dialog.h"
#include "ui/items/items.h"
#include "ui/skin/skin_wnd.h"
#include "ui/viewer/viewer_frame.h"

namespace {

void Pass();

// The program's message loop once a browser runs (its windows' message
// filters and idle handlers); null before.
WTL::CMessageLoop* g_loop = nullptr;

// Runs the message loop until `done` or the time is up; with `passEachTurn`
// the settled file changes are taken at every turn (else a timer does it).
void PumpFor(double ms, const std::function<bool()>& done = [] { return false; }, bool passEachTurn = false) {
  double end = NowMs() + ms;
  while (NowMs() < end && !done()) {
    MSG msg;
    bool handled = false;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (WTL::CMessageLoop::IsIdleMessage(&msg)) handled = true;
      if (g_loop && g_loop->PreTranslateMessage(&msg)) continue;
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    // As the program's loop: the idle handlers run when the queue has
    // emptied after a message other than a paint or a mouse move, not at
    // every wait.
    if (g_loop && handled) g_loop->OnIdle(0);
    if (passEachTurn) Pass();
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

// How the settled changes are handed on: by a 100 ms timer, as the
// program's hidden window does, or at every turn of the message loop (a
// result taken as soon as it has settled: the most the queue allows).
enum class Intake { kTimer, kEachTurn };

// The user-interface thread's share of a search: the change passes, and in
// them the browser's insertions and batch ends (its redraws).
struct ChangeCosts {
  double pass = 0, insert = 0, end = 0;
  int inserts = 0, ends = 0;
} g_costs;

// One pass of the change processing, noted in the running search's timeline.
struct PassNotes {
  SearchTimeline* timeline = nullptr;
  std::function<int()> held;
} g_pass;

void Pass() {
  bool pending = false;
  {
    CFileChangeQueue& queue = theApp.FileChanges();
    CriticalSectionLock hold(queue.Lock());
    pending = queue.PendingCount() > 0;
  }
  double t0 = NowMs();
  theApp.ProcessFileChanges();
  g_costs.pass += NowMs() - t0;
  if (g_pass.timeline) g_pass.timeline->Pass(NowMs(), g_pass.held(), pending);
}

void CALLBACK PassTick(HWND, UINT, UINT_PTR, DWORD) { Pass(); }

double ProcessorMs() {
  FILETIME created, exited, kernel, user;
  GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
  auto ms = [](FILETIME t) { return double((uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 10000.0; };
  return ms(kernel) + ms(user);
}

struct SearchRun {
  double ended = 0;      // the worker reported its end
  double held = 0;       // the last result in the list or view
  int count = 0;
  double processor = 0;  // this process's processor time meanwhile
  SearchTimeline::Summary timeline;
};

// Types `text` into the find dialog, presses Find and pumps until the search
// ended and every result it queued is in the list or view `held` counts.
SearchRun RunSearch(CFindDialog& dialog, const std::wstring& folder, const std::wstring& text, Intake intake,
                    std::function<int()> held) {
  HWND d = dialog.m_hWnd;
  SetDlgItemTextW(d, CFindDialog::kText, text.c_str());
  SendMessageW(d, WM_COMMAND, MAKEWPARAM(CFindDialog::kText, CBN_EDITCHANGE), 0);
  dialog.SetFolder(folder.c_str());
  CheckDlgButton(d, CFindDialog::kSubfolders, BST_CHECKED);
  SendMessageW(d, WM_COMMAND, MAKEWPARAM(CFindDialog::kSubfolders, BN_CLICKED), 0);
  auto nothingPending = [] {
    CFileChangeQueue& queue = theApp.FileChanges();
    CriticalSectionLock hold(queue.Lock());
    return queue.PendingCount() == 0;
  };
  SearchTimeline timeline;
  SearchRun run;
  g_pass = {&timeline, held};
  UINT_PTR timer = intake == Intake::kTimer ? SetTimer(nullptr, 0, 100, PassTick) : 0;
  double processor = ProcessorMs();
  double start = NowMs();
  timeline.Begin(start);
  SendMessageW(d, WM_COMMAND, IDOK, 0);
  PumpFor(600000, [&] { return !dialog.IsSearching(); }, intake == Intake::kEachTurn);
  run.ended = NowMs() - start;
  // Every result is queued before the end is reported: the last pass that
  // empties the queue brings the last of them.
  PumpFor(600000, nothingPending, intake == Intake::kEachTurn);
  run.processor = ProcessorMs() - processor;
  timeline.End();
  if (timer) KillTimer(nullptr, timer);
  g_pass = {};
  run.timeline = timeline.Sum();
  run.held = std::max(run.timeline.lastHeld, 0.0);
  run.count = held();
  return run;
}

void PrintRun(const char* what, const SearchRun& run) {
  std::printf("  %s: search ended after %.0f ms, %d results in after %.0f ms, %.0f ms of processor time\n    %s\n",
              what, run.ended, run.count, run.held, run.processor, SearchTimeline::Describe(run.timeline).c_str());
}

struct Figures {
  std::vector<double> values;
  double Best() const { return values.empty() ? 0 : *std::min_element(values.begin(), values.end()); }
  double Median() const {
    std::vector<double> v = values;
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
  }
};

void PrintFigures(const char* what, const Figures& ours, const Figures& walk) {
  std::printf("%s: best %.0f ms, median %.0f ms; %.2fx the bare walk's best, %.2fx its median\n", what, ours.Best(),
              ours.Median(), ours.Best() / walk.Best(), ours.Median() / walk.Median());
}

// What the change queue allows at best with the program's timer: the
// records come back at a tick and are queued again just after it, so at the
// next tick they are younger than the settle time and wait for the one after.
void PrintQueueFloor(int results) {
  constexpr int kTickMs = 100;
  const int cycles = (results + CFileChangeQueue::kRecordCount - 1) / CFileChangeQueue::kRecordCount;
  const int ticks = int(CFileChangeQueue::kSettleMs) / kTickMs + 1;  // the first tick with the age past the settle time
  std::printf("  the change queue's floor for %d results: %d cycles of %d records, each %d ticks of %d ms: %d ms\n",
              results, cycles, CFileChangeQueue::kRecordCount, ticks, kTickMs, cycles * ticks * kTickMs);
}

int AnswerOk(HWND, const wchar_t*, const wchar_t*, UINT) { return IDOK; }

// A text no name of the tree holds: the search walks the whole tree and
// queues nothing, which times our walk without the queue.
constexpr const wchar_t* kNoMatch = L"qzxq";

int Find(const std::wstring& tree, const std::wstring& text, int rounds) {
  WalkTree(tree);  // the host's caches as warm as for the search
  qm::seams::SetMessageBoxHook(AnswerOk);  // "nothing found" after the walk without matches
  constexpr int32_t kSearchNumber = 7001;
  RegisterItemsFactory(CreateItems);
  theApp.Settings().style |= kShowPictures | kShowVideos | kShowAudio | kShowDocuments | kShowFolders | kShowOtherFiles;
  CItems* results = theApp.OpenItems(kSearchItems, ItemsKeyFromNumber(kSearchNumber), nullptr);
  CFindDialog dialog(kSearchNumber);
  if (!results || !dialog.Create(nullptr)) return 1;
  auto count = [&] {
    ItemsLock hold(results);
    return results->GetCount();
  };
  Figures walk, ownWalk, timer, eachTurn;
  int found = -1;
  bool same = true;
  for (int round = 1; round <= rounds; round++) {
    double walkStart = NowMs();
    int entries = WalkTree(tree);
    walk.values.push_back(NowMs() - walkStart);
    std::printf("round %d: a bare FindFirstFileExW walk of the tree: %d entries in %.0f ms\n", round, entries,
                walk.values.back());
    SearchRun none = RunSearch(dialog, tree, kNoMatch, Intake::kEachTurn, count);
    ownWalk.values.push_back(none.ended);
    std::printf("  our search's walk, nothing found: %.0f ms, %.0f ms of processor time\n", none.ended, none.processor);
    SearchRun byTimer = RunSearch(dialog, tree, text, Intake::kTimer, count);
    timer.values.push_back(byTimer.held);
    PrintRun("find, changes taken by a 100 ms timer as the program takes them", byTimer);
    SearchRun byTurn = RunSearch(dialog, tree, text, Intake::kEachTurn, count);
    eachTurn.values.push_back(byTurn.held);
    PrintRun("find, changes taken as soon as they settle", byTurn);
    if (found < 0) found = byTimer.count;
    same = same && byTimer.count == found && byTurn.count == found && none.count == 0;
    std::fflush(stdout);
  }
  std::printf("find \"%ls\" over the tree, %d rounds, %d results:\n", text.c_str(), rounds, found);
  PrintFigures("  the bare FindFirstFileExW walk", walk, walk);
  PrintFigures("  our search's walk, nothing found", ownWalk, walk);
  PrintFigures("  find, every result in the list, changes taken by a 100 ms timer", timer, walk);
  PrintFigures("  find, every result in the list, changes taken as soon as they settle", eachTurn, walk);
  PrintQueueFloor(found);
  dialog.DestroyWindow();
  PumpFor(300);
  theApp.ReleaseItems(results);
  return same ? 0 : 1;
}

// The program's change windows, timed.
class TimedChangeWindows : public CFrameChangeWindows {
 public:
  bool InsertIntoItemsView(const wchar_t* path, int32_t kind, INT_PTR key, int32_t itemId) override {
    double start = NowMs();
    bool inserted = CFrameChangeWindows::InsertIntoItemsView(path, kind, key, itemId);
    g_costs.insert += NowMs() - start;
    g_costs.inserts++;
    return inserted;
  }
  void EndBatchUpdate(bool outermost) override {
    double start = NowMs();
    CFrameChangeWindows::EndBatchUpdate(outermost);
    g_costs.end += NowMs() - start;
    g_costs.ends++;
  }
};

double ThreadMs(HANDLE thread) {
  FILETIME created, exited, kernel, user;
  GetThreadTimes(thread, &created, &exited, &kernel, &user);
  auto ms = [](FILETIME t) { return double((uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 10000.0; };
  return ms(kernel) + ms(user);
}

// The search as the user makes it: the browser's Find command and dialog,
// its items view showing the search results as they come, the changes taken
// by a 100 ms timer as the program's hidden window takes them.
int FindInBrowser(const std::wstring& tree, const std::wstring& text, int rounds) {
  WalkTree(tree);
  qm::seams::SetMessageBoxHook(AnswerOk);
  WTL::CMessageLoop loop;
  WTL::AtlAppModule()->AddMessageLoop(&loop);
  g_loop = &loop;
  RegisterItemsFactory(CreateItems);
  TimedChangeWindows changeWindows;
  theApp.SetFrameFactory([](FrameKind kind) -> CFrameBase* {
    return kind == FrameKind::kBrowser ? NewBrowserFrame() : NewViewerFrame();
  });
  theApp.SetItemsChangeWindows(&changeWindows);
  theApp.SetTrayMode(false);
  AppSettings& s = theApp.Settings();
  s.style = kShowPictures | kShowVideos | kShowAudio | kShowDocuments | kShowFolders | kShowOtherFiles | 1;
  s.explorerRect = {0, 0, 1000, 750};
  theApp.OpenBrowser(tree.c_str());
  auto* browser = dynamic_cast<CMainFrame*>(theApp.GetMainFrame());
  if (!browser) {
    std::fprintf(stderr, "the browser did not open\n");
    return 1;
  }
  PumpFor(2000);  // the tree and the first folder settle
  SendMessageW(browser->GetHwnd(), WM_COMMAND, BrowserCmd::kFind, 0);
  if (!browser->findDialog || !browser->findDialog->m_hWnd) {
    std::fprintf(stderr, "the find dialog did not open\n");
    return 1;
  }
  // What the view shows of the search results (nothing while it shows another list).
  auto shown = [&] { return browser->GetItemsType() == kSearchItems ? browser->itemsView.GetItemCount() : 0; };
  Figures walk, timer;
  int found = -1;
  bool same = true;
  for (int round = 1; round <= rounds; round++) {
    double walkStart = NowMs();
    WalkTree(tree);
    walk.values.push_back(NowMs() - walkStart);
    std::printf("round %d: the bare walk %.0f ms\n", round, walk.values.back());
    g_costs = {};
    double uiBefore = ThreadMs(GetCurrentThread());
    SearchRun run = RunSearch(*browser->findDialog, tree, text, Intake::kTimer, shown);
    PrintRun("find in the browser, every result in its items view", run);
    std::printf("    the user-interface thread: %.0f ms of processor time; %.0f ms in the change passes, of which "
                "%.0f ms inserting %d results into the items view and %.0f ms in %d batch ends (redrawing it)\n",
                ThreadMs(GetCurrentThread()) - uiBefore, g_costs.pass, g_costs.insert, g_costs.inserts, g_costs.end,
                g_costs.ends);
    timer.values.push_back(run.held);
    if (found < 0) found = run.count;
    same = same && run.count == found && run.count == browser->searchResults->GetCount();
    std::fflush(stdout);
  }
  std::printf("find \"%ls\" in the browser, %d rounds, %d results shown:\n", text.c_str(), rounds, found);
  PrintFigures("  the bare FindFirstFileExW walk", walk, walk);
  PrintFigures("  find in the browser, every result in its items view", timer, walk);
  PrintQueueFloor(found);
  if (CSkinWnd* window = theApp.GetMainFrameSkinWnd()) DestroyWindow(window->m_hWnd);
  PumpFor(300);
  g_loop = nullptr;
  WTL::AtlAppModule()->RemoveMessageLoop();
  return same && found > 0 ? 0 : 1;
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
  int rounds = argc == 6 ? std::max(1, _wtoi(argv[5])) : 5;
  if (what == L"find" && (argc == 5 || argc == 6)) return Find(argv[3], argv[4], rounds);
  if (what == L"find-browser" && (argc == 5 || argc == 6)) return FindInBrowser(argv[3], argv[4], rounds);
  if (what == L"preview" && argc == 5) return Preview(_wtoi(argv[3]), _wtoi(argv[4]));
  if (what == L"batch" && argc == 5) return Batch(argv[3], _wtoi(argv[4]));
  std::fwprintf(stderr, L"unknown or incomplete command: %ls\n", what.c_str());
  return 2;
}
