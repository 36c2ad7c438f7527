// What the recorder-tool driver reads but does not own: the recorder's
// identity and capabilities from the device manager, and the global, burn
// and advanced burn settings. Plain records with their reset values; the
// device manager and the burn projects fill them once they exist.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "scsi/device_records.h"

// The burning module's settings records, one global instance each, under
// the names the module's settings keys give them. Every run starts from the
// values below: nothing stores the records or reads them back, so there are
// no older names to honour.
struct CGlobalSettings {
  bool Log = true;        // trace lines go to the engine log only while set
  bool Smoke = true;      // the progress window may start its visual effects
  int GraceTime = 5;      // seconds the recorder tool waits before writing
  int FIFO = 4;           // the recorder tool's input buffer, megabytes
  std::wstring TempPath;  // folder of decoded tracks, ending in ""; empty: the system's temporary folder
  // The folder of the burning tools, ending in "", and its "/cygdrive/"
  // form, with which the tools begin their messages. Set both through
  // SetCdrtoolsPath.
  std::wstring CdrtoolsPath, CdrtoolsCygwinPath;
};

struct CBurnImageSettings {
  bool Eject = true, Simulate = false, BUP = true, PadTracks = true, Fixate = true;
  // 0 session at once, 1 track at once, 2 track at once with pregap 0,
  // 3 raw96r, 4 raw16, 5 raw96p.
  int WriteMethod = 0;
  int WriteSpeed = 0;  // -1: the tool chooses
  int Copies = 1;
  bool OnFly = false;   // stream the image into the recorder tool
  bool Verify = false;  // compare the disc with the project afterwards
  int Recorder = 0;     // the device manager's index of the recorder
};

struct CEraseSettings {
  int Mode = 1;  // the erase method
  bool Force = false, Eject = true, Simulate = false;
  int Recorder = 0;
  int Speed = -1;  // -1: the drive chooses
};

struct CBurnAdvancedSettings {
  bool Overburn = false, Swab = false, IgnoreSize = false, Immed = false, AudioMaster = true, ForceSpeed = false,
       VariRec = false;
  int VariRecValue = 0;
};

extern CGlobalSettings g_globalSettings;
extern CBurnImageSettings g_burnImageSettings;
extern CBurnAdvancedSettings g_burnAdvancedSettings;
extern CEraseSettings g_eraseSettings;

// "/cygdrive/c/rest" for "C:\rest" (the drive letter as it stands).
std::wstring MakeCygwinPath(const std::wstring& windowsPath);
// Sets the tools folder and its "/cygdrive/" form together.
void SetCdrtoolsPath(const std::wstring& folder);
