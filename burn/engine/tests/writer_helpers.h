// What the writer tests share: a fixed clock and zone, and a writer run into
// memory.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "core/clock.h"
#include "image/disc_image_writer.h"
#include "sinks.h"

namespace burntest {

class FixedClock {
 public:
  explicit FixedClock(long bias = -120) {
    SYSTEMTIME t{};
    t.wYear = 2024;
    t.wMonth = 5;
    t.wDay = 6;
    t.wHour = 7;
    wlcore::SetFixedClock(t, bias);
  }
  ~FixedClock() { wlcore::ClearFixedClock(); }
  FixedClock(const FixedClock&) = delete;
  FixedClock& operator=(const FixedClock&) = delete;
};

struct ImageRun {
  int code = 0;
  std::vector<uint8_t> bytes;
  RecordingLog log;
  RecordingProgress progress;
};

// Writes the set with a writer of `type`; `configure` adds boot images and
// options before Create.
inline void WriteImage(const wlfilesystem::FileSet& set, wlfilesystem::FileSystemType type, ImageRun* run,
                       const std::function<void(wlfilesystem::DiscImageWriter&)>& configure = {},
                       uint32_t sectorOffset = 0) {
  MemoryStream memory;
  wlfilesystem::SectorOutStream out(&memory, wlfilesystem::kSectorSize);
  wlfilesystem::DiscImageWriter writer(&run->log, type);
  writer.SetVolumeLabel(L"Test disc");
  if (configure) configure(writer);
  run->code = writer.Create(&out, set, &run->progress, sectorOffset, nullptr);
  run->bytes = std::move(memory.bytes);
}

// A file set entry of a file or folder.
inline wlfilesystem::FileSetEntry Entry(const std::wstring& internalPath, const std::wstring& externalPath,
                                        uint64_t size, bool folder = false) {
  wlfilesystem::FileSetEntry e;
  e.internalPath = internalPath;
  e.externalPath = externalPath;
  e.size = size;
  e.flags = folder ? wlfilesystem::FileSetEntry::kFolder : 0;
  return e;
}

}  // namespace burntest
