// What the drivers that reach the program as a hand would share: its
// windows found by class, the screen under a window, a click, a dialog's
// words. (In a namespace of its own: older drivers keep helpers of these
// names in their own files.)
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "driver_common.h"
#include "support/qmtest.h"

namespace e2e::hand {

// The first visible window of the class among the program's windows and
// their descendants; it makes the program known.
inline HWND FindProgramWindow(const wchar_t* cls) {
  struct Search {
    const wchar_t* cls;
    HWND hit;
  } search = {cls, nullptr};
  for (HWND top : ProgramWindows()) {
    if (ClassOf(top) == cls) search.hit = top;
    if (!search.hit) {
      EnumChildWindows(
          top,
          [](HWND w, LPARAM p) -> BOOL {
            auto* s = reinterpret_cast<Search*>(p);
            if (IsWindowVisible(w) && ClassOf(w) == s->cls) {
              s->hit = w;
              return FALSE;
            }
            return TRUE;
          },
          LPARAM(&search));
    }
    if (search.hit) {
      if (!g_pid) GetWindowThreadProcessId(search.hit, &g_pid);
      return search.hit;
    }
  }
  return nullptr;
}

// The screen under a rectangle, as 32-bit pixels (blue, green, red, unused).
inline std::vector<unsigned char> Grab(const RECT& r) {
  int width = r.right - r.left, height = r.bottom - r.top;
  if (width <= 0 || height <= 0) return {};
  std::vector<unsigned char> pixels(size_t(width) * size_t(height) * 4);
  BITMAPINFO bi = {};
  bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
  bi.bmiHeader.biWidth = width;
  bi.bmiHeader.biHeight = -height;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  HDC screen = GetDC(nullptr);
  HDC mem = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
  HGDIOBJ old = SelectObject(mem, bitmap);
  BitBlt(mem, 0, 0, width, height, screen, r.left, r.top, SRCCOPY);
  SelectObject(mem, old);
  GetDIBits(mem, bitmap, 0, UINT(height), pixels.data(), &bi, DIB_RGB_COLORS);
  DeleteObject(bitmap);
  DeleteDC(mem);
  ReleaseDC(nullptr, screen);
  return pixels;
}

// Pixels grabbed from the rectangle, kept as the picture `name`.
inline void WriteShot(const RECT& r, const std::vector<unsigned char>& pixels, const std::wstring& name) {
  if (pixels.empty()) return;
  qmtest::WritePng(g_shots + L"\\" + name, r.right - r.left, r.bottom - r.top, pixels.data(), (r.right - r.left) * 4);
}

inline void ShotRect(const RECT& r, const std::wstring& name) { WriteShot(r, Grab(r), name); }

// The screen under the window, as the user sees it.
inline void Shot(HWND w, const std::wstring& name) {
  RECT r;
  if (GetWindowRect(w, &r)) ShotRect(r, name);
}

// A window's shot once its painting has settled: a box that has just
// appeared may show its frame before its words. Two grabs alike, half a
// second apart, or the last one after five seconds.
inline void ShotWhenStill(HWND w, const std::wstring& name) {
  RECT r;
  if (!GetWindowRect(w, &r)) return;
  std::vector<unsigned char> last = Grab(r);
  for (int i = 0; i < 10; ++i) {
    Sleep(500);
    if (!GetWindowRect(w, &r)) return;
    std::vector<unsigned char> now = Grab(r);
    bool same = now == last;
    last = std::move(now);
    if (same) break;
  }
  WriteShot(r, last, name);
}

// The pointer goes there first and rests, as a hand's does, so that a
// skinned button is hot before it is pressed.
inline void Click(POINT at) {
  auto send = [&](DWORD flags) {
    INPUT in = MouseAt(at, flags);
    SendInput(1, &in, sizeof(INPUT));
  };
  send(MOUSEEVENTF_MOVE);
  Sleep(300);
  send(MOUSEEVENTF_MOVE);
  Sleep(300);
  send(MOUSEEVENTF_LEFTDOWN);
  Sleep(100);
  send(MOUSEEVENTF_LEFTUP);
}

// A click on the caption's close box, as a hand closes a window; true once
// the window has gone.
inline bool CloseWithCloseBox(HWND w, DWORD ms = 30000) {
  RECT r;
  if (!GetWindowRect(w, &r)) return false;
  Click({r.right - 17, r.top + 15});
  return WaitFor([&] { return !IsWindow(w); }, ms);
}

// The texts of a dialog's controls, one a line.
inline std::wstring DialogTexts(HWND dialog) {
  std::wstring texts;
  EnumChildWindows(
      dialog,
      [](HWND w, LPARAM p) -> BOOL {
        wchar_t text[1024] = {};
        SendMessageW(w, WM_GETTEXT, 1024, LPARAM(text));
        if (text[0]) *reinterpret_cast<std::wstring*>(p) += std::wstring(text) + L"\n";
        return TRUE;
      },
      LPARAM(&texts));
  return texts;
}

// The program's message box or dialog once it comes (null when none came
// in `ms`), with the texts of its controls.
inline HWND AwaitDialog(std::wstring* texts, DWORD ms = 30000) {
  HWND box = nullptr;
  WaitFor([&] { return (box = ProgramDialog()) != nullptr; }, ms);
  *texts = box ? DialogTexts(box) : L"";
  return box;
}

// Enter on the box, as a hand would answer it; true once it has gone.
inline bool AnswerWithEnter(HWND box, DWORD ms = 10000) {
  SetForegroundWindow(box);
  SendKeys({}, VK_RETURN);
  return WaitFor([&] { return !IsWindow(box); }, ms);
}

}  // namespace e2e::hand
