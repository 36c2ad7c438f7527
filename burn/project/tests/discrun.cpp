// discrun SOURCE IMAGE WORKDIR [--vanish NAME] [--lock NAME] [--drive] [--cancel]: a burn
// project made in the disc view as a user makes it, burnt with the browser's Burn
// command through the burning actions and the progress window. The entries
// of SOURCE are dropped from a shell drop source onto the project list; then
// a new folder is made, "readme.txt" moved into it, "docs" renamed to
// "papers" and "empty.dat" removed. Without --drive the image recorder is
// chosen and IMAGE is the file name the user gives; with --drive the
// recorder the disc view found (the ASPI manager double's, configured by
// the caller) is chosen and burnt to, and IMAGE is not used. WORKDIR
// receives the project's manifest (one line per entry: D or F, its path on
// the disc, its source), screenshots of the disc view and the progress
// window, the progress window's status, device, events and the fullest
// buffer it showed while the burn ran, and the message
// boxes asked (each answered OK). With --vanish, NAME is deleted from SOURCE
// after the drop, before the burn; with --lock, NAME (a path below SOURCE)
// is held open without sharing while the burn runs, as a program using it
// would; with --cancel the user presses the progress window's Cancel as soon
// as the burn runs (and answers Yes if asked to confirm).
#include <windows.h>

#include <commctrl.h>
#include <ole2.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "actions/action_manager.h"
#include "core/translation.h"
#include "file_drop.h"
#include "model/project_adder.h"
#include "model/project_controller.h"
#include "seams/seams.h"
#include "support/qmtest.h"
#include "views/disc_burn.h"
#include "views/disc_view.h"
#include "views/progress_dialog.h"

namespace {

std::wstring g_image;

int ChooseImage(HWND, std::wstring* path) {
  *path = g_image;
  return 1;
}

FILE* g_report = nullptr;

int AnswerBox(HWND, const wchar_t* text, const wchar_t*, UINT type) {
  fwprintf(stdout, L"message box: %ls\n", text);
  if (g_report) fprintf(g_report, "message box %s\n", qmtest::Narrow(text).c_str());
  return (type & MB_TYPEMASK) == MB_YESNO ? IDYES : IDOK;
}

void Pump() {
  MSG m;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
}

std::vector<std::wstring> Entries(const std::wstring& folder) {
  std::vector<std::wstring> paths;
  for (const std::wstring& name : qmtest::FolderNames(folder)) paths.push_back(folder + L"\\" + name);
  return paths;
}

void WriteManifest(const std::wstring& path) {
  FILE* f = _wfopen(path.c_str(), L"wb");
  if (!f) return;
  std::vector<CProjectNode*> stack{g_projectTree.GetRootNode()};
  while (!stack.empty()) {
    CProjectNode* node = stack.back();
    stack.pop_back();
    for (const auto& child : node->children) {
      fprintf(f, "D\t%s%s\t-\n", qmtest::Narrow(child->item.GetFilePath()).c_str(),
              qmtest::Narrow(child->item.GetFileName()).c_str());
      stack.push_back(child.get());
    }
    for (const auto& file : node->files)
      fprintf(f, "F\t%s%s\t%s\n", qmtest::Narrow(file->GetFilePath()).c_str(),
              qmtest::Narrow(file->GetFileName()).c_str(), qmtest::Narrow(file->fullPath).c_str());
  }
  fclose(f);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 4) {
    fwprintf(stderr, L"usage: discrun SOURCE IMAGE WORKDIR [--vanish NAME] [--lock NAME] [--drive] [--cancel]\n");
    return 2;
  }
  const std::wstring source = argv[1], work = argv[3];
  g_image = argv[2];
  std::wstring vanish, lock;
  bool drive = false, cancel = false;
  for (int i = 4; i < argc; ++i) {
    if (std::wstring(argv[i]) == L"--cancel") cancel = true;
    if (std::wstring(argv[i]) == L"--vanish" && i + 1 < argc) vanish = argv[++i];
    if (std::wstring(argv[i]) == L"--lock" && i + 1 < argc) lock = argv[++i];
    if (std::wstring(argv[i]) == L"--drive") drive = true;
  }
  g_report = _wfopen((work + L"\\progress.txt").c_str(), L"wb");
  if (!g_report) return 2;
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
  OleInitialize(nullptr);
  INITCOMMONCONTROLSEX init{sizeof init, ICC_WIN95_CLASSES | ICC_USEREX_CLASSES};
  InitCommonControlsEx(&init);
  qm::seams::SetMessageBoxHook(AnswerBox);
  CActionManager::ChooseImageFile = ChooseImage;

  HWND host = CreateWindowExW(0, L"STATIC", L"Quillmarten", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN | WS_VISIBLE, 0, 0,
                              820, 520, nullptr, nullptr, nullptr, nullptr);
  auto view = std::make_unique<CDiscRecordViewCtrl>();
  view->Create(host, RECT{0, 0, 800, 480}, 1169);

  // The user drags the source's entries from the shell onto the list.
  FileDropObject drop(Entries(source));
  RECT c;
  GetClientRect(view->ListView(), &c);
  POINT at{c.right - 10, c.bottom - 10};
  ClientToScreen(view->ListView(), &at);
  DragAndDrop(view->ListDropTarget(), &drop, at);

  // New folder, a move into it, a rename and a removal.
  CProjectNode* root = g_projectTree.GetRootNode();
  BOOL handled = TRUE;
  g_projectController.SetTreeFocus();
  g_projectController.SetSelectedNode(root);
  g_projectController.OnNewFolder(0, 0, nullptr, handled);
  CProjectNode* made = g_projectController.LastNewFolder();
  {
    CProjectAdder adder;
    if (CProjectItem* readme = g_projectTree.FindChildItem(root, L"readme.txt")) adder.MoveItem(root, readme, made);
  }
  if (CProjectItem* docs = g_projectTree.FindChildItem(root, L"docs")) RenameProjectItem(root, docs, L"papers");
  if (CProjectItem* empty = g_projectTree.FindChildItem(root, L"empty.dat")) {
    g_projectController.RemoveReplacedItem(root, empty);
    g_projectTree.RefreshListView();
  }
  Pump();
  qmtest::CaptureWindowToPng(view->m_hWnd, work + L"\\disc-view.png");
  WriteManifest(work + L"\\manifest.txt");
  if (!vanish.empty()) DeleteFileW((source + L"\\" + vanish).c_str());
  HANDLE held = INVALID_HANDLE_VALUE;
  if (!lock.empty())
    held = CreateFileW((source + L"\\" + lock).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);

  // Burn: the browser's command on the chosen recorder. The disc view chose
  // the first drive it found, else the image recorder.
  const RecorderEntry recorder = view->GetSelectedRecorder();
  if ((recorder.kind == RecorderEntry::kDrive) != drive) return 3;
  fprintf(g_report, "recorders %d\n", int(view->Recorders().size()));
  if (!lock.empty()) fprintf(g_report, "locked %s\n", held != INVALID_HANDLE_VALUE ? "yes" : "no");
  if (!StartDiscBurn(host, recorder)) fprintf(g_report, "burn not started\n");
  if (cancel) {
    // Until the burn runs with its window (60 s bound a slow, busy machine;
    // the report then says the press came while stopped).
    const ULONGLONG start = GetTickCount64();
    while (!(CActionManager::RunningWorkers() > 0 && g_progressDlg.Window()) && GetTickCount64() - start < 60000) {
      Pump();
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 1, QS_ALLINPUT);
    }
    fprintf(g_report, "cancel pressed while %s\n", CActionManager::RunningWorkers() > 0 ? "running" : "stopped");
    SendMessageW(g_progressDlg.Window(), WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(g_progressDlg.Window(), IDCANCEL)));
  }
  // The buffer bar is sampled while the burn runs: it shows the drive's
  // buffer only during the write.
  // Bounded for a slow, busy machine; a burn still running after it is
  // reported, and the checks of its end then fail.
  int bufferSeen = -1;
  const ULONGLONG burnStart = GetTickCount64();
  auto burning = [] { return CActionManager::RunningWorkers() > 0 || g_progressDlg.Window() == nullptr; };
  while (burning() && GetTickCount64() - burnStart < 120000) {
    Pump();
    if (HWND bar = g_progressDlg.Window() ? GetDlgItem(g_progressDlg.Window(), CProgressDlg::kBufferBar) : nullptr)
      bufferSeen = std::max(bufferSeen, int(SendMessageW(bar, PBM_GETPOS, 0, 0)));
    Sleep(10);
  }
  if (burning()) fprintf(g_report, "burn still running after 120 s\n");
  Pump();
  HWND progress = g_progressDlg.Window();
  if (progress) qmtest::CaptureWindowToPng(progress, work + L"\\progress.png");
  FILE* report = g_report;
  fprintf(report, "%s\n", qmtest::Narrow(g_progressDlg.StatusText()).c_str());
  fprintf(report, "%s\n", qmtest::Narrow(g_progressDlg.TotalText()).c_str());
  fprintf(report, "device %s\n", qmtest::Narrow(g_progressDlg.DeviceText()).c_str());
  fprintf(report, "buffer seen %d\n", bufferSeen);
  for (int i = 0; i < g_progressDlg.EventCount(); ++i)
    fprintf(report, "event %d %s\n", g_progressDlg.EventIcon(i), qmtest::Narrow(g_progressDlg.EventText(i, 1)).c_str());
  fprintf(report, "ok %s owner %s\n", g_progressDlg.ButtonEnabled(IDOK) ? "enabled" : "disabled",
          IsWindowEnabled(host) ? "enabled" : "disabled");
  g_report = nullptr;
  fclose(report);
  if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
  // OK closes the window and gives the browser back.
  if (progress) SendMessageW(progress, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
  const bool ownerBack = IsWindowEnabled(host) != FALSE;
  view.reset();
  DestroyWindow(host);
  OleUninitialize();
  return ownerBack ? 0 : 4;
}
