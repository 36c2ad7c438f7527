// What the burning dialogs ask of the system they run on, filled once: the
// visual-styles library (reached by name so that the module also runs where
// it is missing) and the Windows and common-controls versions.
#pragma once

#include <windows.h>

#include <cstdint>

class CVisualStyles {
 public:
  CVisualStyles() : library_(LoadLibraryW(L"uxtheme.dll")) {}
  ~CVisualStyles() {
    if (library_) FreeLibrary(library_);
  }
  CVisualStyles(const CVisualStyles&) = delete;
  CVisualStyles& operator=(const CVisualStyles&) = delete;

  bool IsLoaded() const { return library_ != nullptr; }
  // The library's "IsThemeActive", looked up on each call; false without it.
  bool IsThemeActive() const;

 private:
  HMODULE library_;
};

struct CSystemVersion {
  CSystemVersion();
  uint32_t windowsMajor = 0, windowsMinor = 0;
  // The major file version of "comctl32.dll"; 0 without a version resource.
  uint32_t commonControlsMajor = 0;

  bool HasCommonControls6() const { return commonControlsMajor >= 6; }
};

const CVisualStyles& VisualStyles();
const CSystemVersion& SystemVersion();
