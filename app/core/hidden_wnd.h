// CHiddenWnd: the program's top-level window that is never shown. It
// receives the hand-over of a second instance (WM_COPYDATA), answers for the
// window to bring to the front, owns the tray icon, carries the 100 ms timer
// of the file-change queue and hosts a hidden player view.
//
// Hand-over (WM_COPYDATA, wParam = the sender's window, which must be of
// this program's class): dwData 0 carries NUL-terminated wide strings,
// dwData 100 asks the instance to quit. A string is used only when its
// terminator lies inside cbData.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "app/application.h"
#include "atl/atl.h"
#include "player/view/player_view.h"

constexpr wchar_t kHiddenWindowClass[] = L"Quillmarten10";
constexpr wchar_t kInstanceMutexName[] = L"Quillmarten10ReadyToFindInstance";
constexpr ULONG_PTR kHandOverArguments = 0;
constexpr ULONG_PTR kHandOverShutdown = 100;

enum HiddenCommand : UINT {
  kCmdOpenBrowser = 1025,
  kCmdShowAllViewers = 1026,
  kCmdCloseAllViewers = 176,
  kCmdExit = 8,
};
constexpr UINT_PTR kFileChangeTimer = 1000;

using CHiddenWndTraits = CWinTraits<WS_DISABLED, 0>;

class CHiddenWnd : public CWindowImpl<CHiddenWnd, CWindow, CHiddenWndTraits> {
 public:
  DECLARE_WND_CLASS(kHiddenWindowClass)

  BEGIN_MSG_MAP(CHiddenWnd)
    MESSAGE_HANDLER(WM_CREATE, OnCreate)
    MESSAGE_HANDLER(WM_COPYDATA, OnCopyData)
    MESSAGE_HANDLER(WM_TIMER, OnTimer)
    MESSAGE_HANDLER(WM_GETFOREGROUNDHANDLE, OnGetForegroundHandle)
    MESSAGE_HANDLER(WM_TRAYICONNOTIFY, OnTrayNotify)
    COMMAND_ID_HANDLER(kCmdOpenBrowser, OnOpenBrowser)
    COMMAND_ID_HANDLER(kCmdShowAllViewers, OnShowAllViewers)
    COMMAND_ID_HANDLER(kCmdCloseAllViewers, OnCloseAllViewers)
    COMMAND_ID_HANDLER(kCmdExit, OnExit)
  END_MSG_MAP()

  CVideoView m_videoView;

 private:
  LRESULT OnCreate(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnCopyData(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnTimer(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnGetForegroundHandle(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnTrayNotify(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnOpenBrowser(WORD, WORD, HWND, BOOL&);
  LRESULT OnShowAllViewers(WORD, WORD, HWND, BOOL&);
  LRESULT OnCloseAllViewers(WORD, WORD, HWND, BOOL&);
  LRESULT OnExit(WORD, WORD, HWND, BOOL&);
  void ShowTrayMenu();
  void OpenHandedOverPaths(const std::vector<std::wstring>& strings);
  void OpenBrowserWhereItWas();
};

// The strings of a hand-over: each NUL-terminated string whose terminator
// lies within `bytes`, up to the first empty string. A trailing string
// without its terminator is dropped.
std::vector<std::wstring> ParseHandOverData(const void* data, DWORD bytes);
// True when `sender` is a window of this program's hidden-window class.
bool IsHandOverSender(HWND sender);

// Single instance (instance.cpp).
// A message-only window of the hidden-window class that signs a hand-over.
HWND CreateHandOverSender();
HWND SendToRunningInstance(HWND window, const wchar_t* data, DWORD bytes);
void ShutdownRunningInstance();
