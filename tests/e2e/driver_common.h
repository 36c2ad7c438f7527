// What the end-to-end drivers share: the program's windows found from
// another process, keys sent to it, and each step said as "ok" or "FAIL".
#pragma once

#include <windows.h>

#include <cstdio>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

namespace e2e {

// The program's process (0 until known), the shots' folder, failed steps.
inline DWORD g_pid = 0;
inline std::wstring g_shots;
inline int g_failures = 0;

inline void Say(const char* step, bool ok, const std::wstring& detail = L"") {
  std::printf("%s %s %ls\n", ok ? "ok  " : "FAIL", step, detail.c_str());
  std::fflush(stdout);
  if (!ok) g_failures++;
}

// Polls until `done`, at most `ms` (a loaded machine is slow to decode a
// camera picture and to paint).
inline bool WaitFor(const std::function<bool()>& done, DWORD ms = 60000) {
  for (DWORD waited = 0;; waited += 50) {
    if (done()) return true;
    if (waited >= ms) return false;
    Sleep(50);
  }
}

// As WaitFor, with the bound on the clock: for a look that itself takes
// long on a loaded machine (a large screen grab).
inline bool WaitOnClock(const std::function<bool()>& done, ULONGLONG ms) {
  const ULONGLONG start = GetTickCount64();
  for (;;) {
    if (done()) return true;
    if (GetTickCount64() - start >= ms) return false;
    Sleep(50);
  }
}

// The visible top-level windows of the program (of any process but this
// one until the program is known).
inline std::vector<HWND> ProgramWindows() {
  std::vector<HWND> found;
  EnumWindows(
      [](HWND w, LPARAM p) -> BOOL {
        DWORD pid = 0;
        GetWindowThreadProcessId(w, &pid);
        bool ours = g_pid ? pid == g_pid : pid != GetCurrentProcessId();
        if (ours && IsWindowVisible(w)) reinterpret_cast<std::vector<HWND>*>(p)->push_back(w);
        return TRUE;
      },
      LPARAM(&found));
  return found;
}

inline std::wstring ClassOf(HWND w) {
  wchar_t name[128] = {};
  GetClassNameW(w, name, 128);
  return name;
}

// The dialog the program shows now, if any.
inline HWND ProgramDialog() {
  for (HWND top : ProgramWindows()) {
    if (ClassOf(top) == L"#32770") return top;
  }
  return nullptr;
}

inline std::wstring Title(HWND w) {
  wchar_t text[512] = {};
  GetWindowTextW(w, text, 512);  // another process's window: no message is sent
  return text;
}

inline bool TitleHas(HWND w, const std::wstring& part) { return w && Title(w).find(part) != std::wstring::npos; }

// A mouse event at a point of the screen, in the absolute units SendInput
// takes (0..65535 across the screen).
inline INPUT MouseAt(POINT at, DWORD flags) {
  int sw = GetSystemMetrics(SM_CXSCREEN), sh = GetSystemMetrics(SM_CYSCREEN);
  INPUT in = {};
  in.type = INPUT_MOUSE;
  in.mi.dx = LONG((at.x * 65535 + sw / 2) / (sw - 1));
  in.mi.dy = LONG((at.y * 65535 + sh / 2) / (sh - 1));
  in.mi.dwFlags = flags | MOUSEEVENTF_ABSOLUTE;
  return in;
}

// The pointer moved there and clicked `times` times, in one go.
inline void Click(POINT at, int times) {
  std::vector<INPUT> in = {MouseAt(at, MOUSEEVENTF_MOVE)};
  for (int n = 0; n < times; n++) {
    in.push_back(MouseAt(at, MOUSEEVENTF_LEFTDOWN));
    in.push_back(MouseAt(at, MOUSEEVENTF_LEFTUP));
  }
  SendInput(UINT(in.size()), in.data(), sizeof(INPUT));
}

inline void SendKeys(std::initializer_list<WORD> held, WORD key) {
  std::vector<INPUT> in;
  auto add = [&](WORD vk, bool up) {
    INPUT i = {};
    i.type = INPUT_KEYBOARD;
    i.ki.wVk = vk;
    i.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    in.push_back(i);
  };
  for (WORD h : held) add(h, false);
  add(key, false);
  add(key, true);
  for (auto h = held.end(); h != held.begin();) add(*--h, true);
  SendInput(UINT(in.size()), in.data(), sizeof(INPUT));
}

}  // namespace e2e
