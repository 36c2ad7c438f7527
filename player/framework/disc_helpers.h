// Services that touch the machine rather than the graph: what kind of disc
// sits in a drive and what to play from it, a library's normalised path and
// file version, and the process-wide list of libraries loaded for external
// objects.
#pragma once

#include <windows.h>

#include <cstdint>

#include "atl/atl.h"
#include "cd_toc.h"

enum DiscType { DiscNone = 0, DiscAudioCd = 1, DiscVideoCd = 2, DiscDvd = 3, DiscOther = 4 };

DiscType DetectDiscType(wchar_t drive, CAtlList<CStringW>& files);
// Appends "<drive>\trackNN.cda" for each audio track of the table, in
// track order (the entry of track i is entry i - 1).
void AppendAudioTrackFiles(const CdToc& toc, const CStringW& driveName, CAtlList<CStringW>& files);
void FindFilesMatching(const CStringW& pattern, CAtlList<CStringW>& files);
CStringW NormalizeLibraryPath(const CStringW& path);
uint64_t GetFileVersionNumber(const CStringW& path);

struct ExternalObjectLibrary {
  CStringW path;
  HMODULE module = nullptr;
  CLSID clsid = GUID_NULL;
};
// Used only from the user-interface thread.
extern CAtlList<ExternalObjectLibrary> ExternalObjectLibraries;
void UnloadExternalObjects();
