// The project's file-system settings as the image creation reads them, by the
// keys under which project files store them. The burn projects fill the
// global record when a project starts; before that it keeps its reset values.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct BootImageSetting {
  bool noBoot = false;     // "NoBoot"
  int32_t emulation = 0;   // "Emulation": 0 none, 1 floppy, 2 hard disk
  uint16_t loadSegment = 0, loadSize = 0;  // "LoadSegment", "LoadSize" (sectors)
  std::wstring fullPath;   // "FullPath"
  std::wstring localName;  // "LocalName" (not used by the image creation)
};

struct ProjectFileSystemSettings {
  int32_t identifier = 0;  // "FileSystem" "Identifier": 0 ISO9660, 1 + UDF, 2 DVD-Video, 3 UDF only
  int32_t isoLevel = 0;    // "ISO" "Level"
  int32_t format = 0;      // "ISO" "Format": 0 Mode 1, 1 Mode 2 XA (multisession)
  bool deepDirs = false;   // "ISO" "DeepDirs"
  bool joliet = true;      // "Joliet" "enable"
  bool longNames = true;   // "Joliet" "LongNames"
  bool omitVersionNumbers = false;  // "OmitVerNum"
  std::wstring label;      // "Label"
  std::wstring system, volumeSet, publisher, preparer;  // "Fields"
  std::wstring copyright, abstractFile, bibliographic;  // "Files"
  std::wstring albumName, albumArtist;                  // an audio project's CD-Text album
  std::vector<BootImageSetting> bootImages;             // "Boot" "Images"
  bool multiSession = false;
  uint32_t nextWritableAddress = 0;
};

extern ProjectFileSystemSettings g_projectSettings;
