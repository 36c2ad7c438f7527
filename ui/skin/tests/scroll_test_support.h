// Pieces shared by the skinned scroll-bar tests: a top-level window with
// both scroll styles that records the scroll, command and notify messages it
// and its child get, the hooks installed for a test's duration, and a
// cursor the bars read from the test instead of the mouse.
#pragma once

#include <windows.h>

#include <vector>

struct RecordedMessage {
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  UINT notifyCode;  // WM_NOTIFY: the code
  UINT commandId;   // WM_NOTIFY from a bar's inserted button: its command id
};

class ScrollTestWindow {
 public:
  // A popup with WS_HSCROLL and WS_VSCROLL (and `extraStyle`) at (x, y).
  ScrollTestWindow(int x, int y, int width, int height, DWORD extraStyle = 0, DWORD exStyle = 0);
  // A child of `parent` with both scroll styles, control id 77.
  ScrollTestWindow(HWND parent, int x, int y, int width, int height);
  ~ScrollTestWindow();
  ScrollTestWindow(const ScrollTestWindow&) = delete;
  ScrollTestWindow& operator=(const ScrollTestWindow&) = delete;

  // Attaches skinned bars the way the program's views do: style 2, 15 x 15.
  // The system gives a new window with the scroll styles ranges of 0 to 100,
  // which the bars take over.
  bool AttachSkinned();
  // The scroll messages (WM_HSCROLL, WM_VSCROLL) received, as (message, request, position).
  std::vector<RecordedMessage> Scrolls() const;
  void Clear() { messages.clear(); }

  HWND hwnd = nullptr;
  // Scroll, command and notify messages, and the non-client right and
  // middle clicks and context menus that reached the window's own procedure.
  std::vector<RecordedMessage> messages;
  int Count(UINT message) const;
  // What the window's own procedure saw at WM_NCDESTROY.
  static WNDPROC procAtNcDestroy;
  static HANDLE propertyAtNcDestroy;
  static bool ncDestroySeen;
};

// Installs the hooks for a scope and removes them.
class HooksInstalled {
 public:
  HooksInstalled();
  ~HooksInstalled();
  bool ok = false;
};

// The bars read this cursor (screen coordinates) while the object lives.
class TestCursor {
 public:
  TestCursor();
  ~TestCursor();
  static void Set(int x, int y);
};

// A screen point inside the window at window coordinates (x, y).
POINT WindowToScreen(HWND window, int x, int y);
// Sends a non-client press at window coordinates, with the test cursor there.
void PressAt(HWND window, int x, int y, UINT message = WM_NCLBUTTONDOWN);
void MoveTo(HWND window, int x, int y);
void ReleaseAt(HWND window, int x, int y);
