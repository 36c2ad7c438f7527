// wWinMain: the whole life of the program's process. One-shot switches do
// their job and end; otherwise: resources, single instance, OLE and the
// module, language, settings, catalog, the hidden window, the first window,
// the message loop, and the shut-down in reverse.
//
// Exit codes: 0 for every one-shot switch, a hand-over, a failed network
// start and a failed language file; 1 for a failed resource database, skin,
// instance mutex or catalog; else the value of the WM_QUIT that ended the loop.
#include <winsock2.h>
#include <windows.h>
#include <shlobj.h>
#include <shellapi.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/application.h"
#include "app/catalog/catalog_recovery.h"
#include "app/catalog/folder_index.h"
#include "app/core/hidden_wnd.h"
#include "app/desktop/install_switches.h"
#include "app/desktop/mail_copies.h"
#include "app/pictures/picture_metadata.h"
#include "app/pictures/picture_switches.h"
#include "ui/browser/frame_change_windows.h"
#include "ui/browser/main_frame.h"
#include "ui/dialogs/file_dialogs_install.h"
#include "ui/items/items.h"
#include "ui/viewer/viewer_frame.h"
#include "app/skin/skin_compiler.h"
#include "seams/seams.h"

CAppModule _Module;

namespace {

struct ProcessValues {
  wchar_t executablePath[MAX_PATH] = {};
  HANDLE instanceMutex = nullptr;
  qm::dynload::WinsockNames winsock;
  CComPtr<IMalloc> shellMalloc;
  CComPtr<IShellFolder> desktopFolder;
};
ProcessValues g_process;

// Tests set QM_TRACE_FILE: message boxes are then written to that file and
// answered at once, and modal loops are not run, so no start ever waits on
// a person.
int TraceMessageBox(HWND, const wchar_t* text, const wchar_t* caption, UINT) {
  std::wstring line = std::wstring(caption ? caption : L"") + L": " + (text ? text : L"");
  while (!line.empty() && line.back() == L'\n') line.pop_back();
  TraceLine(L"box", line.c_str());
  return IDOK;
}
bool TraceModal(const wchar_t* what, HWND, INT_PTR* result) {
  TraceLine(L"modal", what);
  *result = 0;
  return true;
}
void InstallTestSeams() {
  if (GetEnvironmentVariableW(L"QM_TRACE_FILE", nullptr, 0) == 0) return;
  qm::seams::SetMessageBoxHook(TraceMessageBox);
  qm::seams::SetModalHook(TraceModal);
}

bool IsSwitch(const std::vector<std::wstring>& args, const wchar_t* name) {
  return args.size() > 1 && lstrcmpiW(args[1].c_str(), name) == 0;
}

// Numbers of the picture switches: decimal, text that is no number reads 0.
int ReadNumber(const std::wstring& text) { return _wtoi(text.c_str()); }

// "/email file...": mails the files from a process of its own and stays
// alive until the mail client returns.
void SendEmailSwitch(const std::vector<std::wstring>& args) {
  auto* files = new CWideStringList;
  for (size_t i = 2; i < args.size(); i++) files->Add(args[i].c_str());
  LoadShFolder();
  // The e-mail pictures dialog takes its texts from the language file, which
  // only a full start loads otherwise.
  theApp.LoadLanguage();
  theApp.SendFilesByEmail(files, true);
}

// The one-shot switches; true when one was served (the process then ends with 0).
bool ServeOneShotSwitch(const std::vector<std::wstring>& args) {
  if (IsSwitch(args, L"/app.dat")) {
    if (args.size() > 2) CApplication::BuildSettingsDatabase(args[2].c_str(), args.size() > 3 ? args[3].c_str() : nullptr);
    return true;
  }
  if (IsSwitch(args, L"/skin.dat")) {
    if (args.size() > 2) BuildSkinDatabase(args[2].c_str(), args.size() > 3 ? args[3].c_str() : nullptr);
    return true;
  }
  if (IsSwitch(args, L"/shrink")) {
    if (args.size() == 6 && ReadNumber(args[4]) && ReadNumber(args[5])) {
      TraceLine(L"shrink", args[2].c_str());
      ShrinkImageFile(args[2].c_str(), args[3].c_str(), ReadNumber(args[4]), ReadNumber(args[5]));
    }
    return true;
  }
  if (IsSwitch(args, L"/crop")) {
    if (args.size() == 5 && ReadNumber(args[4])) {
      TraceLine(L"crop", args[2].c_str());
      CropImageFileToSquare(args[2].c_str(), args[3].c_str(), ReadNumber(args[4]));
    }
    return true;
  }
  if (IsSwitch(args, L"/Shutdown")) {
    ShutdownRunningInstance();
    return true;
  }
  if (IsSwitch(args, L"/Install")) {
    InstallProgram(args[0].c_str());
    return true;
  }
  if (IsSwitch(args, L"/Uninstall")) {
    ShutdownRunningInstance();
    UninstallProgram();
    return true;
  }
  if (IsSwitch(args, L"/email")) {
    SendEmailSwitch(args);
    return true;
  }
  return false;
}

void ShowStartupError(const wchar_t* text) { qm::seams::ShowMessageBox(nullptr, text, L"Error", MB_ICONERROR); }

// Steps 8 and 9: true when this process is the first instance.
enum class InstanceCheck { kFirst, kHandedOver, kFailed };
InstanceCheck CheckForRunningInstance(const std::vector<std::wstring>& args) {
  g_process.instanceMutex = CreateMutexW(nullptr, TRUE, kInstanceMutexName);
  if (!g_process.instanceMutex) return InstanceCheck::kFailed;
  if (GetLastError() == ERROR_ALREADY_EXISTS) WaitForSingleObject(g_process.instanceMutex, INFINITE);
  HWND running = FindWindowW(kHiddenWindowClass, nullptr);
  if (!running) return InstanceCheck::kFirst;
  auto handOver = [running](const wchar_t* data, DWORD bytes) {
    HWND foreground = SendToRunningInstance(running, data, bytes);
    if (foreground) SetForegroundWindow(FrontWindowOf(foreground));
  };
  if (args.size() <= 1) {
    handOver(nullptr, 0);
  } else if (lstrcmpiW(args[1].c_str(), L"/Print") == 0) {
    // The running instance reads a print request's pictures from the same
    // message as the switch; sent one by one they would open in viewers.
    std::wstring data;
    for (size_t i = 1; i < args.size(); i++) data.append(args[i]).push_back(L'\0');
    data.push_back(L'\0');
    handOver(data.c_str(), DWORD(data.size() * sizeof(wchar_t)));
  } else {
    for (size_t i = 1; i < args.size(); i++) {
      handOver(args[i].c_str(), DWORD((args[i].size() + 1) * sizeof(wchar_t)));
    }
  }
  return InstanceCheck::kHandedOver;
}

void LoadWinsockNames() { g_process.winsock = qm::dynload::LoadWinsockNames(); }

// Step 17: open the catalog, once more after salvaging a file that would not
// open (what cannot be salvaged is set aside, never deleted).
bool OpenCatalogOrReport(const std::wstring& path) {
  CriticalSectionLock hold(theApp.CatalogLock());
  if (theApp.OpenCatalog(path.c_str())) return true;
  TraceLine(L"catalog-recovery", SalvageUnopenedCatalog(path.c_str()) ? L"kept" : L"set aside");
  if (theApp.OpenCatalog(path.c_str())) return true;
  wchar_t text[MAX_PATH + 80];
  _snwprintf(text, MAX_PATH + 80, L"Load database failed!  Database file %s maybe corrupted\n", path.c_str());
  text[MAX_PATH + 79] = L'\0';
  theApp.ShowError(text, GetActiveWindow());
  return false;
}

void OpenFirstWindow(const std::vector<std::wstring>& args) {
  if (IsSwitch(args, L"/TrayIcon")) {
    if (!theApp.HasTrayIcon()) theApp.AddTrayIcon();
    return;
  }
  if (IsSwitch(args, L"/Acquire")) {
    theApp.StartAcquire();
    return;
  }
  if (IsSwitch(args, L"/Print")) {
    theApp.PrintFiles(nullptr, std::vector<std::wstring>(args.begin() + 2, args.end()), true);
    return;
  }
  for (size_t i = 1; i < args.size(); i++) {
    if (args[i].empty() || args[i][0] == L'/') continue;
    theApp.OpenPath(args[i].c_str(), true);
  }
  if (!theApp.GetForegroundHandle()) theApp.OpenBrowser(nullptr);
}

std::vector<std::wstring> CommandLineArguments() {
  std::vector<std::wstring> args;
  int count = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &count);
  for (int i = 0; i < count; i++) args.emplace_back(argv[i]);
  LocalFree(argv);
  return args;
}

int RunProgram(HINSTANCE instance, const std::vector<std::wstring>& args) {
  // Steps 4 and 5: resources.
  if (!theApp.OpenResourceDatabase()) {
    wchar_t path[MAX_PATH];
    theApp.GetResourceDatabasePath(path);
    ShowStartupError(path);
    return 1;
  }
  theApp.SelectSkin();
  if (!theApp.LoadSkin()) {
    ShowStartupError(L"Load skin file failed.");
    return 1;
  }
  // Steps 6 to 9: single instance.
  CHiddenWnd hiddenWindow;
  switch (CheckForRunningInstance(args)) {
    case InstanceCheck::kFailed: return 1;
    case InstanceCheck::kHandedOver: return 0;
    case InstanceCheck::kFirst: break;
  }
  // Steps 10 to 15. Failures of OLE and the module go unnoticed.
  OleInitialize(nullptr);
  _Module.Init(nullptr, instance);
  if (!theApp.LoadLanguage()) return 0;
  LoadShFolder();
  // The copies of e-mails older than a day have been read by their clients.
  RemoveOldMailCopies();
  LoadWinsockNames();
  SHGetMalloc(&g_process.shellMalloc);
  SHGetDesktopFolder(&g_process.desktopFolder);
  theApp.LoadSettings();
  // Steps 16 and 17: the catalog in the data folder.
  wchar_t dataFolder[MAX_PATH] = {};
  theApp.GetDataFolder(dataFolder, CSIDL_PERSONAL);
  wchar_t appName[512];
  theApp.GetResourceString(L"APP", appName, 512);
  std::wstring catalogPath = std::wstring(dataFolder) + L"\\" + appName + L".qdb";
  if (!OpenCatalogOrReport(catalogPath)) return 1;
  // Step 18: the folder index over the catalog's "FolderSymbol" table.
  theApp.FolderIndex().Attach(theApp.CatalogTable(kCatalogFolderSymbol), theApp.CatalogLock());
  theApp.FolderIndex().Reload();
  // Step 19: the user's tag catalogue.
  theApp.OpenUserTagCatalog();
  // Steps 20 to 23: the loop, the hidden window, the tray, the hooks.
  CMessageLoop loop;
  _Module.AddMessageLoop(&loop);
  loop.AddMessageFilter(&theApp);
  loop.AddIdleHandler(&theApp);
  hiddenWindow.Create(nullptr, nullptr, L"Hidden", WS_DISABLED, 0);
  theApp.SetHiddenWindow(&hiddenWindow, hiddenWindow.m_hWnd);
  if (theApp.IsTrayIconFlagSet()) theApp.AddTrayIcon();
  InstallScrollBarHooks();
  // Steps 24 to 26. The welcome wizard waits on a person: it comes up only
  // once the mutex is given up, so that a start meanwhile (a picture opened
  // from the file manager, "/Shutdown") hands over instead of waiting for it.
  theApp.HoldWelcomeWizard();
  OpenFirstWindow(args);
  ReleaseMutex(g_process.instanceMutex);
  TraceLine(L"running", nullptr);
  theApp.RunHeldWelcomeWizard();
  int result = loop.Run();

  // Shut-down.
  RemoveScrollBarHooks();
  theApp.RemoveTrayIcon();
  if (hiddenWindow.IsWindow()) hiddenWindow.DestroyWindow();
  theApp.SetHiddenWindow(nullptr, nullptr);
  loop.RemoveMessageFilter(&theApp);
  loop.RemoveIdleHandler(&theApp);
  _Module.RemoveMessageLoop();
  CloseHandle(g_process.instanceMutex);
  g_process.instanceMutex = nullptr;
  g_process.shellMalloc.Release();
  g_process.desktopFolder.Release();
  theApp.UnloadLanguage();
  _Module.Term();
  OleUninitialize();
  g_process.winsock = {};
  TraceLine(L"exit", std::to_wstring(result).c_str());
  return result;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR, int) {
  InstallTestSeams();
  // The application core makes item lists through the item model's factory.
  RegisterItemsFactory(CreateItems);
  // and the browser and viewer frames through the frames' factory.
  theApp.SetFrameFactory([](FrameKind kind) {
    return kind == FrameKind::kBrowser ? NewBrowserFrame() : NewViewerFrame();
  });
  // The change notices reach whichever browser and viewers are open.
  static CFrameChangeWindows changeWindows;
  theApp.SetItemsChangeWindows(&changeWindows);
  // The file dialogs answer the application core's questions.
  InstallFileDialogs();
  // Pictures read their Exif, IPTC and XMP through the metadata layer from
  // the first one on (the properties pane as much as a save).
  InstallMetadataReader();
  GetModuleFileNameW(nullptr, g_process.executablePath, MAX_PATH);
  WSADATA wsa;
  if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0) return 0;
  std::vector<std::wstring> args = CommandLineArguments();
  int result = 0;
  if (!ServeOneShotSwitch(args)) result = RunProgram(instance, args);
  WSACleanup();
  return result;
}
