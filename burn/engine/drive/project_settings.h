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

struct CProjectSettings {
  int32_t Identifier = 0;  // "FileSystem" "Identifier": 0 ISO9660, 1 + UDF, 2 DVD-Video, 3 UDF only
  int32_t Level = 0;       // "ISO" "Level"
  int32_t Format = 0;      // "ISO" "Format": 0 Mode 1, 1 Mode 2 XA (multisession)
  bool DeepDirs = false;   // "ISO" "DeepDirs"
  bool Joliet = true;      // "Joliet" "enable"
  bool LongNames = true;   // "Joliet" "LongNames"
  bool OmitVerNum = false;  // "OmitVerNum"
  std::wstring Label;      // "Label"
  std::wstring System, VolumeSet, Publisher, Preparer;  // "Fields"
  std::wstring Copyright, Abstract, Bibliographic;      // "Files"
  std::wstring AlbumName, AlbumArtist;                  // an audio project's CD-Text album
  std::vector<BootImageSetting> bootImages;             // "Boot" "Images"
  bool multiSession = false;
  uint32_t nextWritableAddress = 0;
};

extern CProjectSettings g_projectSettings;
