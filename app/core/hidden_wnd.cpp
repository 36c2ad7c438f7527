/*
 * Turns the messages that reach one never-shown window into calls on theApp, and adds and removes
 * the tray icon. A hand-over is checked for its sender, split into strings and then acted on by
 * its first string. A tray click either acts at once or opens a menu, whose choice is posted back
 * as WM_COMMAND for the command handlers to run. The icon is registered against m_hHiddenWnd, so
 * that window must exist before AddTrayIcon is called.
 */
#include "app/core/hidden_wnd.h"

#include <shlwapi.h>

#include "app/application.h"
#include "seams/seams.h"

// The search for each terminator is bounded by the units left, so it stops at the end of the data.
// For "a\0bc\0" (10 bytes, 5 units) `at` goes 0, 2, 5 and two strings come out; an eleventh byte
// would be lost in the division.
std::vector<std::wstring> ParseHandOverData(const void* data, DWORD bytes) {
  std::vector<std::wstring> strings;
  if (!data) return strings;
  const auto* text = static_cast<const wchar_t*>(data);
  size_t units = bytes / sizeof(wchar_t);
  size_t at = 0;
  while (at < units) {
    size_t length = wcsnlen(text + at, units - at);
    if (length == units - at) break;  // no terminator inside the data
    if (length == 0) break;           // an empty string ends the list
    strings.emplace_back(text + at, length);
    at += length + 1;
  }
  return strings;
}

// The name must match exactly, case included. GetClassNameW cuts a longer name to 63 characters,
// which still cannot equal the 13 of kHiddenWindowClass.
bool IsHandOverSender(HWND sender) {
  wchar_t name[64] = {};
  if (!sender || !IsWindow(sender) || !GetClassNameW(sender, name, 64)) return false;
  return wcscmp(name, kHiddenWindowClass) == 0;
}

LRESULT CHiddenWnd::OnCreate(UINT, WPARAM, LPARAM, BOOL&) {
  // Set before Create, so that the flag already holds while the view handles its creation
  // messages.
  m_videoView.Headless = true;  // it serves the video thumbnails and shows nothing
  m_videoView.Create(m_hWnd, WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 130);
  SetTimer(kFileChangeTimer, 100);
  return 0;
}

// Returns TRUE on every path, a refusal included, so the reply does not tell the sender what
// happened. The copied data is valid only until the return; ParseHandOverData makes strings of its
// own from it.
LRESULT CHiddenWnd::OnCopyData(UINT, WPARAM wParam, LPARAM lParam, BOOL&) {
  const auto* copy = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
  // Only another start of this program may hand data over: its sender
  // window is of the hidden-window class.
  if (!copy || !IsHandOverSender(reinterpret_cast<HWND>(wParam))) {
    TraceLine(L"handover-refused", nullptr);
    return TRUE;
  }
  if (copy->dwData == kHandOverShutdown) {
    TraceLine(L"shutdown", nullptr);
    // The browser's own teardown saves its layout and stops its thumbnail
    // workers before the catalog closes.
    if (CSkinWnd* browser = theApp.GetMainFrameSkinWnd()) ::DestroyWindow(browser->m_hWnd);
    theApp.CloseAllViewers();
    theApp.RemoveTrayIcon();
    // Only marks the queue to quit: this handler still returns, so the waiting sender gets its
    // reply before the message loop ends.
    PostQuitMessage(0);
    return TRUE;
  }
  if (copy->dwData != kHandOverArguments) return TRUE;
  // Only the first string is tried as a switch, ignoring case. "/print", "a.jpg", "b.jpg" prints
  // the two files, while "a.jpg", "/Print" is opened as two paths.
  std::vector<std::wstring> strings = ParseHandOverData(copy->lpData, copy->cbData);
  if (strings.empty()) {
    theApp.OpenBrowser(nullptr);
  } else if (lstrcmpiW(strings[0].c_str(), L"/Acquire") == 0) {
    theApp.StartAcquire();
  } else if (lstrcmpiW(strings[0].c_str(), L"/Print") == 0) {
    theApp.PrintFiles(m_hWnd, std::vector<std::wstring>(strings.begin() + 1, strings.end()), true);
  } else {
    OpenHandedOverPaths(strings);
    // Several files handed over at once lie in a grid, not on each other.
    if (theApp.GetViewerCount() > 1) theApp.ArrangeViewers(kArrangeGrid, 0);
  }
  return TRUE;
}

// Through OpenPath, so that the sender brings forward the window that shows
// what it handed over: the viewer of a file, not the browser.
void CHiddenWnd::OpenHandedOverPaths(const std::vector<std::wstring>& strings) {
  // Stays true until a file has been opened; folders do not change it. For a folder and then two
  // files, OpenPath gets false, false, true as its second argument.
  bool first = true;
  for (const std::wstring& path : strings) {
    const bool folder = PathIsDirectoryW(path.c_str()) != FALSE;
    theApp.OpenPath(path.c_str(), !folder && !first);
    if (!folder) first = false;
  }
}

LRESULT CHiddenWnd::OnTimer(UINT, WPARAM wParam, LPARAM, BOOL& handled) {
  // The message map presets `handled` to true, so it has to be cleared for a foreign timer to
  // reach the default processing.
  handled = wParam == kFileChangeTimer;
  if (handled) theApp.ProcessFileChanges();
  return 0;
}

LRESULT CHiddenWnd::OnGetForegroundHandle(UINT, WPARAM, LPARAM, BOOL&) {
  return reinterpret_cast<LRESULT>(theApp.GetForegroundHandle());
}

LRESULT CHiddenWnd::OnTrayNotify(UINT, WPARAM, LPARAM lParam, BOOL&) {
  if (lParam == WM_LBUTTONDOWN) {
    if (theApp.GetViewerCount() > 0) {
      BOOL unused;
      OnShowAllViewers(0, kCmdShowAllViewers, nullptr, unused);
    } else {
      OpenBrowserWhereItWas();
    }
  } else if (lParam == WM_RBUTTONDOWN) {
    ShowTrayMenu();
  }
  return 0;
}

void CHiddenWnd::ShowTrayMenu() {
  HMENU menu = CreatePopupMenu();
  AppendMenuW(menu, MF_STRING, kCmdOpenBrowser, theApp.GetLocalizedLabel(L"ID_OPEN_QUILLMARTEN").c_str());
  if (theApp.GetViewerCount() > 0) {
    AppendMenuW(menu, MF_STRING, kCmdShowAllViewers, theApp.GetLocalizedLabel(L"ID_WINDOW_SHOW_ALL_VIEWERS").c_str());
    AppendMenuW(menu, MF_STRING, kCmdCloseAllViewers,
                theApp.GetLocalizedLabel(L"ID_WINDOW_CLOSE_ALL_VIEWERS").c_str());
  }
  AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
  AppendMenuW(menu, MF_STRING, kCmdExit, theApp.GetLocalizedLabel(L"ID_APP_EXIT").c_str());
  POINT cursor;
  GetCursorPos(&cursor);
  // The cursor can lie on no monitor at all. Its x is then moved into the nearest work area, whose
  // right edge is exclusive: with a work area of 0 to 1920, x = 2000 becomes 1919.
  if (!MonitorFromPoint(cursor, MONITOR_DEFAULTTONULL)) {
    MONITORINFO info = {sizeof(info)};
    GetMonitorInfoW(MonitorFromPoint(cursor, MONITOR_DEFAULTTONEAREST), &info);
    if (cursor.x < info.rcWork.left) cursor.x = info.rcWork.left;
    if (cursor.x >= info.rcWork.right) cursor.x = info.rcWork.right - 1;
  }
  INT_PTR command = 0;
  if (!qm::seams::AnswerModal(L"TrayMenu", m_hWnd, &command)) {
    // Without the foreground, the menu would stay open when the user clicks elsewhere.
    // TPM_RETURNCMD makes the call return the chosen id, or 0 when the menu is dismissed, and then
    // nothing is posted.
    SetForegroundWindow();
    command = TrackPopupMenu(menu, TPM_RIGHTBUTTON | TPM_RETURNCMD, cursor.x, cursor.y, 0, m_hWnd, nullptr);
  }
  DestroyMenu(menu);
  if (command) PostMessage(WM_COMMAND, WPARAM(command), 0);
}

// An open browser is shown where it was; only a new one starts at home.
void CHiddenWnd::OpenBrowserWhereItWas() {
  theApp.OpenBrowser(theApp.GetMainFrameWnd() ? reinterpret_cast<const wchar_t*>(-1) : nullptr);
}

LRESULT CHiddenWnd::OnOpenBrowser(WORD, WORD, HWND, BOOL&) {
  OpenBrowserWhereItWas();
  return 0;
}

// Every viewer shown normally, the first one last so that it ends on top.
LRESULT CHiddenWnd::OnShowAllViewers(WORD, WORD, HWND, BOOL&) {
  // Held across the count and the loop, so that the indexes keep their meaning against threads
  // that take the same lock.
  CriticalSectionLock hold(theApp.ViewerListLock());
  const int count = theApp.GetViewerCount();
  for (int i = 0; i < count; i++) theApp.ShowViewer(i, SW_SHOWNORMAL);
  if (count > 0) theApp.ShowViewer(0, SW_SHOW);
  return 0;
}

LRESULT CHiddenWnd::OnCloseAllViewers(WORD, WORD, HWND, BOOL&) {
  theApp.CloseAllViewers();
  return 0;
}

LRESULT CHiddenWnd::OnExit(WORD, WORD, HWND, BOOL&) {
  theApp.ExitApplication();
  return 0;
}

// ---------------------------------------------------------------------------
// Tray icon

void CApplication::AddTrayIcon() {
  HICON icon = static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(378), IMAGE_ICON, 16, 16, 0));
  wchar_t tip[512];
  GetResourceString(L"APP", tip, 512);
  AddNotifyIcon(m_hHiddenWnd, 0, icon, tip);
  m_bTrayIconShown = true;
}

// The flag makes a repeated call do nothing.
void CApplication::RemoveTrayIcon() {
  if (!m_bTrayIconShown) return;
  RemoveNotifyIcon(m_hHiddenWnd, 0);
  m_bTrayIconShown = false;
}

// Takes ownership of `icon`, which the caller must not use afterwards. The pair of `owner` and
// `id` names the icon from here on, so SetNotifyIconTip and RemoveNotifyIcon need the same pair.
// The tip is cut to 127 characters.
void CApplication::AddNotifyIcon(HWND owner, UINT id, HICON icon, const wchar_t* tip) {
  NOTIFYICONDATAW data = {};
  data.cbSize = NOTIFYICONDATAW_V3_SIZE;
  data.hWnd = owner;
  data.uID = id;
  data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
  data.uCallbackMessage = WM_TRAYICONNOTIFY;
  data.hIcon = icon;
  lstrcpynW(data.szTip, tip ? tip : L"", 128);
  Shell_NotifyIconW(NIM_ADD, &data);
  if (icon) DestroyIcon(icon);  // the shell keeps its own copy
}

void CApplication::SetNotifyIconTip(HWND owner, UINT id, const wchar_t* tip) {
  NOTIFYICONDATAW data = {};
  data.cbSize = NOTIFYICONDATAW_V3_SIZE;
  data.hWnd = owner;
  data.uID = id;
  // Only the tip is flagged as valid, so the shell leaves the picture and the callback message as
  // they were.
  data.uFlags = NIF_TIP;
  lstrcpynW(data.szTip, tip ? tip : L"", 128);
  Shell_NotifyIconW(NIM_MODIFY, &data);
}

void CApplication::RemoveNotifyIcon(HWND owner, UINT id) {
  NOTIFYICONDATAW data = {};
  data.cbSize = NOTIFYICONDATAW_V3_SIZE;
  data.hWnd = owner;
  data.uID = id;
  Shell_NotifyIconW(NIM_DELETE, &data);
}
