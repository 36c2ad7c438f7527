// A CD drive as the CD audio reader uses it: the table of contents and raw
// 2352-byte audio sectors. The system drive goes through the CD-ROM device
// controls; tests put a drive of their own behind the opener seam. The
// table of contents is laid out in cd_toc.h.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>

#include "cd_toc.h"

inline constexpr DWORD kCdSectorBytes = 2352;

class CdDrive {
 public:
  virtual ~CdDrive() = default;
  virtual bool ReadToc(CdToc& toc) = 0;
  // One CD-DA sector at the logical block; false when the drive fails.
  virtual bool ReadRawSector(uint32_t lba, BYTE* sector) = 0;
};

// Opens the drive of a letter; null when it cannot be opened.
using CdDriveOpener = std::function<std::unique_ptr<CdDrive>(wchar_t letter)>;
std::unique_ptr<CdDrive> OpenCdDrive(wchar_t letter);

// Test seam: while it lives, drives are opened by `opener`.
class ScopedCdDriveOpener {
 public:
  explicit ScopedCdDriveOpener(CdDriveOpener opener);
  ~ScopedCdDriveOpener();
  ScopedCdDriveOpener(const ScopedCdDriveOpener&) = delete;
  ScopedCdDriveOpener& operator=(const ScopedCdDriveOpener&) = delete;
};
