// Painting through one memory bitmap of the client size, copied to the
// window in one piece: the controls whose texts or bars change many times a
// second do not flicker.
#pragma once

#include <windows.h>

#include <algorithm>

// Begins and ends the paint; `draw(dc, client)` paints the whole client area.
template <typename Draw>
void PaintOffscreen(HWND window, Draw draw) {
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(window, &paint);
  RECT client;
  GetClientRect(window, &client);
  HDC memory = CreateCompatibleDC(dc);
  HBITMAP bitmap = CreateCompatibleBitmap(dc, std::max<LONG>(client.right, 1), std::max<LONG>(client.bottom, 1));
  HGDIOBJ old = SelectObject(memory, bitmap);
  draw(memory, client);
  BitBlt(dc, 0, 0, client.right, client.bottom, memory, 0, 0, SRCCOPY);
  SelectObject(memory, old);
  DeleteObject(bitmap);
  DeleteDC(memory);
  EndPaint(window, &paint);
}
