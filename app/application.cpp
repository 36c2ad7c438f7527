// Construction and destruction of the application object, its message-loop
// slots, and the process-wide values that come with it.
#include "app/application.h"

#include <shellapi.h>
#include <shlobj.h>
#include <tinyxml.h>
#include <winspool.h>

#include <atomic>
#include <cstdio>
#include <ctime>

#include "app/catalog/folder_index.h"
#include "app/core/app_clock.h"
#include "app/desktop/web_pages.h"
#include "app/items/zip_archive.h"
#include "app/pictures/image_cache.h"
#include "imaging/bitmap_pool.h"
#include "seams/seams.h"
#include "trace/debug_trace.h"

// Registered before the application object is built (same unit, earlier).
UINT WM_OPTIONSCHANGED = RegisterWindowMessageW(L"OptionsChanged");
UINT WM_GETFOREGROUNDHANDLE = RegisterWindowMessageW(L"QuillmartenGetForegroundHandle");
UINT WM_TRAYICONNOTIFY = RegisterWindowMessageW(L"TrayIconNotify");
UINT WM_GRAPHNOTIFY = RegisterWindowMessageW(L"WM_GRAPHNOTIFY");
// These zeros are set before any constructor runs, so they cannot overwrite the format numbers
// that the constructor of theApp stores later.
UINT CF_QM_TAG = 0, CF_QM_PRINTTEMPLATE = 0, CF_QM_PRINTLIST = 0, CF_QM_ZIP = 0;

CApplication theApp;

namespace {
// The product maker's web host.
constexpr wchar_t kWebsiteHost[] = L"www.quillmarten.example";
}  // namespace

// The cut keeps the separator: "C:\Apps\qm.exe" gives "C:\Apps\". With no separator, or when the
// call fails and leaves the zeroed buffer empty, the result is an empty string.
std::wstring GetExecutableFolder() {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring folder = path;
  size_t slash = folder.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::wstring() : folder.substr(0, slash + 1);
}

CRegKey OpenProductKey(HKEY root, REGSAM access, bool create) {
  CRegKey key;
  if (create) {
    key.Create(root, kProductKey, access);
  } else {
    key.Open(root, kProductKey, access);
  }
  return key;
}

void TraceLine(const wchar_t* kind, const wchar_t* text) {
  wchar_t file[MAX_PATH];
  DWORD n = GetEnvironmentVariableW(L"QM_TRACE_FILE", file, MAX_PATH);
  // 0 means the variable is unset or empty. A value of MAX_PATH or more is the size needed, and
  // then the buffer holds no usable path.
  if (n == 0 || n >= MAX_PATH) return;
  qm::trace::AppendToFile(file, std::wstring(kind) + L" " + (text ? text : L"") + L"\n");
}

// m_monitor is declared after m_fileChanges, so the queue already exists when the monitor is
// built. The static callbacks get the object back through the `this` passed last.
CApplication::CApplication()
    : m_monitor(OnMonitorAdded, OnMonitorRemoved, OnMonitorModified, OnMonitorRenamed, kFileMonitorFilter, this) {
  m_folderIndex = std::make_unique<CFolderIndex>();
  ReadOsVersion();
  m_startTime = int64_t(std::time(nullptr));
  BOOL active = FALSE;
  SystemParametersInfoW(SPI_GETSCREENSAVEACTIVE, 0, &active, 0);
  // Both flags start equal. Only EnableScreenSaver changes the second, so the destructor can tell
  // whether the program switched the screen saver off.
  m_bScreenSaverAtStart = m_bScreenSaverState = active == 1;
  ResetJpegOptions();
  CF_QM_TAG = RegisterClipboardFormatW(L"QuillmartenTagClipboardFormat");
  CF_QM_PRINTTEMPLATE = RegisterClipboardFormatW(L"QuillmartenPrintTemplateFormat");
  CF_QM_PRINTLIST = RegisterClipboardFormatW(L"QuillmartenPrintList");
  CF_QM_ZIP = RegisterClipboardFormatW(L"QuillmartenZipClipboardFormat");
  // The result is not checked: after a failure construction goes on and TemporaryStore() returns
  // null.
  OpenTemporaryStore();
  // A COLORREF is 0x00BBGGRR, so 0x2839D7 is red D7, green 39, blue 28: a red, not a blue.
  const COLORREF colors[5] = {0x000000, 0x666666, 0x2839D7, 0x3CB75A, 0xEE5F11};
  for (int i = 0; i < 5; i++) m_colors[i] = colors[i];
}

CApplication::~CApplication() {
  // The monitor thread may wait for a free record that nobody hands back now:
  // let it go, and end it before the queue its callbacks use is destroyed.
  m_fileChanges.Close();
  m_monitor.Shutdown();
  SaveSettings();
  ReleaseImage(nullptr);
  ReleaseItems(nullptr);
  CloseTagCatalogs();  // after the item lists that point at them
  {
    // One hold covers both calls, so a thread that takes this lock never finds the catalog closed
    // but its dirty flag not yet cleared.
    CriticalSectionLock hold(m_catalog.Lock());
    m_catalog.Close();
    m_catalog.SetDirty(false);
  }
  CloseResourceDatabase();
  // Restores only what the program changed: on at start and off now. If it was off at start, it is
  // left alone.
  if (m_bScreenSaverAtStart && !m_bScreenSaverState) EnableScreenSaver(true);
  m_images.ShutDown();
  for (CSharedZipArchive* archive : m_zipArchives) delete archive;
  m_zipArchives.clear();
  CloseTemporaryStore();
  m_language.reset();
  m_folderIndex.reset();
}

bool CApplication::OpenTemporaryStore() {
  wchar_t folder[MAX_PATH];
  // With 0 as its number, GetTempFileNameW picks a unique name and creates the empty file, so the
  // file exists before the database opens it.
  if (!GetTempPathW(MAX_PATH, folder) || !GetTempFileNameW(folder, L"qmx", 0, m_szTempStorePath)) return false;
  m_tempStore.SetCacheSize(0x100000);
  m_tempStore.SetPageSize(8192);
  if (!m_tempStore.Open(m_szTempStorePath, nDB::kOpenOrCreate)) return false;
  m_pCacheTable = m_tempStore.OpenTable("Cache", 0, false, 0, true, true);
  return m_pCacheTable != nullptr;
}

// Each step has its own test, so this also cleans up after an OpenTemporaryStore that stopped
// halfway. The order matters: table, then database, then the file, which must no longer be in use
// when it is deleted.
void CApplication::CloseTemporaryStore() {
  if (m_pCacheTable) m_tempStore.CloseTable(m_pCacheTable);
  m_pCacheTable = nullptr;
  if (m_tempStore.IsOpen()) m_tempStore.Close();
  if (m_szTempStorePath[0]) DeleteFilePath(m_szTempStorePath);
}

BOOL CApplication::PreTranslateMessage(MSG*) { return FALSE; }

BOOL CApplication::OnIdle() {
  m_catalog.FlushWhenIdle();
  BitmapPool().EmptyIfIdle(GetTickCount64());
  return FALSE;
}

// ---------------------------------------------------------------------------
// System services that belong to the object

bool CApplication::GetDataFolder(wchar_t* path, int folderId) {
  // The function is reached through a pointer that may be null; there is no data folder then.
  if (!g_pSHGetFolderPathW) return false;
  wchar_t special[MAX_PATH];
  if (FAILED(g_pSHGetFolderPathW(nullptr, folderId | CSIDL_FLAG_CREATE, nullptr, 0, special))) return false;
  _snwprintf(path, MAX_PATH, L"%s\\%s %s", special, kProductWord, kProductVersion);
  // _snwprintf writes no terminator when the text fills the buffer, so the last character is set
  // by hand. `path` must therefore hold MAX_PATH characters.
  path[MAX_PATH - 1] = L'\0';
  // This fails when the folder already exists, which is the usual case, so the result is ignored.
  // True means the path was composed.
  CreateDirectoryW(path, nullptr);
  return true;
}

void CApplication::EnableScreenSaver(bool on) {
  if (on == m_bScreenSaverState) return;
  // The last 0 keeps the change out of the user's profile and sends no broadcast. The flag follows
  // only when the system accepted the change.
  if (SystemParametersInfoW(SPI_SETSCREENSAVEACTIVE, on ? TRUE : FALSE, nullptr, 0)) m_bScreenSaverState = on;
}

namespace {
std::atomic<WebPageOpener> g_webPageOpener{nullptr};
}  // namespace

// Returns the opener that was set before, so a caller can put it back afterwards.
WebPageOpener SetWebPageOpener(WebPageOpener opener) { return g_webPageOpener.exchange(opener); }

// Pages of our own site always go over https.
bool CApplication::OpenWebPage(const wchar_t* address) {
  // `address` must come without a scheme, as GetWebsiteAddress delivers it.
  std::wstring url = std::wstring(L"https://") + address;
  // The pointer is loaded once, so the one tested is the one called even if another thread swaps
  // it in between.
  if (WebPageOpener opener = g_webPageOpener.load()) return opener(url.c_str());
  SHELLEXECUTEINFOW info = {sizeof(info)};
  info.fMask = SEE_MASK_UNICODE;
  info.lpVerb = L"open";
  info.lpFile = url.c_str();
  info.nShow = SW_SHOWNORMAL;
  return ShellExecuteExW(&info) != FALSE;
}

wchar_t* CApplication::GetWebsiteAddress(wchar_t* buffer, int bufferChars, const wchar_t* path) {
  std::wstring address = kWebsiteHost;
  if (path) address += path;
  lstrcpynW(buffer, address.c_str(), bufferChars);
  return buffer;
}

HINSTANCE CApplication::ShellExecuteVerb(const wchar_t* verb, const wchar_t* file) {
  SHELLEXECUTEINFOW info = {sizeof(info)};
  info.fMask = SEE_MASK_UNICODE;
  info.lpVerb = verb;
  info.lpFile = file;
  info.nShow = SW_SHOWNORMAL;
  ShellExecuteExW(&info);
  // As with ShellExecute, a value above 32 means success and a lower one is an error code.
  return info.hInstApp;
}

bool CApplication::DefaultPrinterExists() {
  DWORD size = 0;
  // With a null buffer the call fails even when a printer exists, so its result says nothing. The
  // size does: it includes the terminator and stays 0 without a default printer.
  GetDefaultPrinterW(nullptr, &size);
  return size != 0;
}

bool CApplication::EnsurePrinter(HWND owner, bool wait) {
  if (defaultPrinterExists()) return true;
  // Say why nothing prints: where the system has no wizard to add a printer
  // (Wine's does nothing) this is all a person sees.
  wchar_t app[512] = L"Quillmarten";
  GetResourceString(L"APP", app, 512);
  qm::seams::ShowMessageBox(owner, GetLocalizedText(L"ID_PRINTING_NOPRINTER").c_str(), app, MB_ICONINFORMATION);
  SHELLEXECUTEINFOW info = {sizeof(info)};
  info.fMask = SEE_MASK_UNICODE | SEE_MASK_NOCLOSEPROCESS;
  info.hwnd = owner;
  info.lpVerb = L"open";
  info.lpFile = L"rundll32";
  info.lpParameters = L"shell32,SHHelpShortcuts_RunDLL AddPrinter";
  info.nShow = SW_SHOWNORMAL;
  if (ShellExecuteExW(&info) && info.hProcess) {
    // This blocks the calling thread without handling messages until the started process ends.
    if (wait) WaitForSingleObject(info.hProcess, INFINITE);
    CloseHandle(info.hProcess);
  }
  // False even after a completed wait: the printer is not looked for again, so the caller has to
  // ask once more.
  return false;
}
