// Where the items view reads the clock, sleeps and reads the pointer and
// the primary button outside its messages (the scroll thread, the slow-click
// rule, the rubber band's loop). The system's by default; tests set their
// own so that nothing waits on real time or a real mouse.
#pragma once

#include <windows.h>

#include <cstdint>

struct ItemsViewInputSource {
  DWORD (*tickCount)();              // GetTickCount
  void (*sleep)(DWORD ms);           // Sleep
  int64_t (*calendarSeconds)();      // the calendar time in whole seconds
  bool (*primaryButtonDown)();       // GetAsyncKeyState of the primary button
  bool (*cursorPos)(POINT* screen);  // GetCursorPos
};

// Null restores the system's.
void SetItemsViewInputSource(const ItemsViewInputSource* source);
const ItemsViewInputSource& ItemsViewInput();

inline void ItemsViewSleep(DWORD ms) { ItemsViewInput().sleep(ms); }
inline bool ItemsViewCursor(POINT* screen) { return ItemsViewInput().cursorPos(screen); }

// The impulse of a scroll distance: c = 1; while d > 0, d -= c, c += 1.
int ScrollImpulse(int distance);
