// Shared pieces of the skinned control tests: a visible host window at a
// fixed screen place that reflects its children's notifications back to them
// (as the program's panes do) and records what reaches it.
#pragma once

#include <windows.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "atl/atl.h"

struct HostNotice {
  UINT message;  // WM_COMMAND or WM_NOTIFY
  UINT id;
  UINT code;
  HWND from;
};

class ControlHost : public ATL::CWindowImpl<ControlHost, ATL::CWindow,
                                            ATL::CWinTraits<WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, WS_EX_TOPMOST>> {
 public:
  DECLARE_WND_CLASS_EX(L"qmControlHost", CS_DBLCLKS, COLOR_WINDOW)

  // Creates the host at (x, y) with the given client size.
  bool Open(int x, int y, int cx, int cy);
  ~ControlHost() {
    if (m_hWnd) DestroyWindow();
  }

  std::vector<HostNotice> notices;
  // Called for every WM_NOTIFY before it is recorded; may answer it.
  std::function<LRESULT(const NMHDR*)> onNotify;

  BEGIN_MSG_MAP(ControlHost)
  MESSAGE_HANDLER(WM_COMMAND, OnCommand)
  MESSAGE_HANDLER(WM_NOTIFY, OnNotify)
  REFLECT_NOTIFICATIONS()
  END_MSG_MAP()

  LRESULT OnCommand(UINT, WPARAM wParam, LPARAM lParam, BOOL& handled);
  LRESULT OnNotify(UINT, WPARAM wParam, LPARAM lParam, BOOL& handled);

  // The notices of one message kind.
  std::vector<HostNotice> Of(UINT message) const;
};

// The window text as a wide string.
std::wstring TextOf(HWND window);
// A window's rectangle in its parent's client coordinates.
RECT RectInParent(HWND window);
// Handles everything queued for this thread now.
void PumpMessages();

// The window's pixels as its window DC shows them now (BGR, alpha cleared).
struct WindowPicture {
  explicit WindowPicture(HWND window);
  uint32_t at(int x, int y) const {
    return x < 0 || y < 0 || x >= width || y >= height ? 0xFFFFFFFF : pixels[size_t(y) * size_t(width) + size_t(x)];
  }
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;
};

// Runs steps from inside a modal loop of the thread: each posted step is a
// WM_APP that the loop dispatches to this hidden window.
class ScriptWindow : public ATL::CWindowImpl<ScriptWindow, ATL::CWindow, ATL::CWinTraits<WS_POPUP, 0>> {
 public:
  DECLARE_WND_CLASS_EX(L"qmTestScript", 0, COLOR_WINDOW)
  ~ScriptWindow() {
    if (m_hWnd) DestroyWindow();
  }

  BEGIN_MSG_MAP(ScriptWindow)
  MESSAGE_HANDLER(WM_APP, OnStep)
  END_MSG_MAP()

  LRESULT OnStep(UINT, WPARAM index, LPARAM, BOOL&) {
    steps[index]();
    return 0;
  }
  // Queues a step behind what the thread's queue holds now.
  void Post(std::function<void()> step) {
    steps.push_back(std::move(step));
    PostMessage(WM_APP, steps.size() - 1, 0);
  }

  std::deque<std::function<void()>> steps;  // stable while a step adds more
};
