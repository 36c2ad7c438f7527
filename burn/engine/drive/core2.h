// The engine's drive-side operations object. This part holds the image
// creation: the project's file system written into a stream or a file, or
// only measured, through the disc image writer configured from the
// project's settings (g_projectSettings).
//
// Results are the image writer's: 1 image complete, 0 failed (logged),
// -1 canceled through the progress object.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "core/progress.h"
#include "core/stream.h"
#include "drive/project_settings.h"
#include "image/file_set.h"

class CCore2 {
 public:
  using FileMap = std::map<std::wstring, std::wstring>;

  // The engine log (not owned); null writes no lines.
  void SetLog(wlcore::Log* log) { log_ = log; }

  int32_t CreateImage(wlcore::OutStream* output, const wlfilesystem::FileSet& files, wlcore::Progress* progress,
                      FileMap* fileMap);
  int32_t CreateImageFile(const std::wstring& path, const wlfilesystem::FileSet& files, wlcore::Progress* progress,
                          FileMap* fileMap);
  int32_t GetImageSize(const wlfilesystem::FileSet& files, wlcore::Progress* progress, uint64_t* size);

  // The writer's file-system type for the project's "Identifier" and Joliet
  // switch.
  static int FileSystemTypeOf(const ProjectFileSystemSettings& settings);

 private:
  wlcore::Log* log_ = nullptr;
};

extern CCore2 g_core2;
