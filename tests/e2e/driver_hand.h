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

inline void WriteShot(const RECT& r, const std::vector<unsigned char>& pixels, const wchar_t* name) {
  if (pixels.empty()) return;
  qmtest::WritePng(g_shots + L"\\" + name, r.right - r.left, r.bottom - r.top, pixels.data(), (r.right - r.left) * 4);
}

inline void Shot(HWND w, const wchar_t* name) {
  RECT r;
  if (GetWindowRect(w, &r)) WriteShot(r, Grab(r), name);
}

// A window's shot once its painting has settled: a box that has just
// appeared may show its frame before its words. Two grabs alike, half a
// second apart, or the last one after five seconds.
inline void ShotWhenStill(HWND w, const wchar_t* name) {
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

}  // namespace e2e::hand
