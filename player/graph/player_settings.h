// The application's player fields that the graph builders read: the
// application core writes them once at start, with the other settings, and
// never changes them afterwards.
#pragma once

#include <windows.h>

struct PlayerSettings {
  int videoRendererType = 3;  // the windowed VMR-7
  // 1 from Windows 5.1 on: no Overlay Mixer for DVDs.
  BYTE windowsVersionFlag = 0;
  UINT sourceOptions = 0xFFFFFFFF;
  UINT transformOptions = 0xFFFFFFFE;
};

// The process's settings; the Windows-version flag is read from the system
// on first use.
PlayerSettings& ThePlayerSettings();
