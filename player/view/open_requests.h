// What the player view is asked to open: heap objects handed to
// OpenRequestedMedia, which deletes them when the load is done.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

struct OpenMediaData {
  virtual ~OpenMediaData() = default;
  std::wstring title;  // filled while loading: the first file rendered, or the disc's folder
  std::vector<std::wstring> subtitles;
};

struct OpenFileData : OpenMediaData {
  std::vector<std::wstring> files;  // rendered in order
  LONGLONG startTime = 0;           // 100 ns units
};

struct OpenDVDData : OpenMediaData {
  std::wstring path;  // empty: the navigator looks for a disc itself
};
