// The application's player fields that the graph builders read: written
// once at start, never changed afterwards. A stand-in for the fields of the
// application object until the player view reads them from there and
// writes them here at start-up.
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
