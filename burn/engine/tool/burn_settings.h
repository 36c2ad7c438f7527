// What the recorder-tool driver reads but does not own: the recorder's
// identity and capabilities from the device manager, and the global, burn
// and advanced burn settings. Plain records with their reset values; the
// device manager and the burn projects fill them once they exist.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "scsi/device_records.h"

struct GlobalSettings {
  bool log = true;      // "Log"
  bool smoke = true;    // "Smoke": the progress window may start its visual effects
  int graceTime = 5;    // "GraceTime", seconds
  int fifo = 4;         // "FIFO", megabytes
  std::wstring toolsFolder;  // the folder of the burning tools, ending in "\"
  std::wstring tempPath;     // "TempPath"; empty: the system's temporary folder
};

struct BurnImageSettings {
  bool eject = true, simulate = false, bup = true, padTracks = true, fixate = true;
  // 0 session at once, 1 track at once, 2 track at once with pregap 0,
  // 3 raw96r, 4 raw16, 5 raw96p.
  int writeMethod = 0;
  int writeSpeed = 0;
  int copies = 1;
  bool onFly = false;   // "OnFly": stream the image into the recorder tool
  bool verify = false;  // "Verify": compare the disc with the project afterwards
  int recorder = 0;     // the device manager's index of the recorder
};

struct EraseSettings {
  int mode = 1;
  bool force = false, eject = true, simulate = false;
  int recorder = 0;
  int speed = -1;
};

struct BurnAdvancedSettings {
  bool overburn = false, swab = false, ignoreSize = false, immed = false, audioMaster = true, forceSpeed = false,
       variRec = false;
  int variRecValue = 0;
};

extern GlobalSettings g_globalSettings;
extern BurnImageSettings g_burnImageSettings;
extern BurnAdvancedSettings g_burnAdvancedSettings;
extern EraseSettings g_eraseSettings;

// "/cygdrive/c/rest" for "C:\rest" (the drive letter as it stands).
std::wstring MakeCygwinPath(const std::wstring& windowsPath);
