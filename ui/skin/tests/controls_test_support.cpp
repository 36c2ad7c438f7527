/*
 * Gives the control tests a parent window that reflects its children's commands and logs commands
 * and notifications in one list, along with helpers that read a window's text, place and pixels.
 * Tests send or pump messages first and then read the list, which nothing here clears.
 */
#include "controls_test_support.h"

#include "skin_test_support.h"

bool ControlHost::Open(int x, int y, int cx, int cy) {
  RECT r = {x, y, x + cx, y + cy};
  return Create(nullptr, &r, L"controls") != nullptr;
}

LRESULT ControlHost::OnCommand(UINT, WPARAM wParam, LPARAM lParam, BOOL& handled) {
  // Commands from children are reflected first (their own focus notices),
  // then recorded.
  if (lParam) ReflectNotifications(WM_COMMAND, wParam, lParam, handled);
  notices.push_back({WM_COMMAND, LOWORD(wParam), HIWORD(wParam), reinterpret_cast<HWND>(lParam)});
  handled = TRUE;
  return 0;
}

LRESULT ControlHost::OnNotify(UINT, WPARAM, LPARAM lParam, BOOL& handled) {
  const NMHDR* nm = reinterpret_cast<const NMHDR*>(lParam);
  // Runs before the notice is logged, so the callback does not find the current one in `notices`.
  LRESULT answer = onNotify ? onNotify(nm) : 0;
  notices.push_back({WM_NOTIFY, UINT(nm->idFrom), nm->code, nm->hwndFrom});
  handled = TRUE;
  return answer;
}

std::vector<HostNotice> ControlHost::Of(UINT message) const {
  std::vector<HostNotice> out;
  for (const HostNotice& n : notices) {
    if (n.message == message) out.push_back(n);
  }
  return out;
}

std::wstring TextOf(HWND window) {
  int n = GetWindowTextLengthW(window);
  std::wstring text(size_t(n) + 1, L'\0');
  GetWindowTextW(window, text.data(), n + 1);
  text.resize(size_t(n));
  return text;
}

RECT RectInParent(HWND window) {
  RECT r;
  GetWindowRect(window, &r);
  // The RECT is mapped as two corner points.
  MapWindowPoints(nullptr, GetParent(window), reinterpret_cast<POINT*>(&r), 2);
  return r;
}

void PumpMessages() {
  MSG msg;
  // A WM_QUIT is removed like any other message and does not end this loop.
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

WindowPicture::WindowPicture(HWND window) {
  RECT r;
  // On failure or an empty window the size stays 0, and at() answers 0xFFFFFFFF everywhere.
  if (!GetWindowRect(window, &r) || r.right <= r.left || r.bottom <= r.top) return;
  width = r.right - r.left;
  height = r.bottom - r.top;
  Surface surface(width, height);
  HDC dc = GetWindowDC(window);
  BitBlt(surface.dc(), 0, 0, width, height, dc, 0, 0, SRCCOPY);
  ReleaseDC(window, dc);
  GdiFlush();
  pixels = surface.Copy();
  for (uint32_t& p : pixels) p = Rgb(p);
}
