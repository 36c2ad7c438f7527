// A CD drive as the CD audio reader uses it: the table of contents and raw
// 2352-byte audio sectors. The system drive goes through the CD-ROM device
// controls; tests put a drive of their own behind the opener seam.
//
// CdToc is the layout IOCTL_CDROM_READ_TOC returns (804 bytes): a 16-bit
// big-endian length, the first and last track numbers, then 100 entries of
// 8 bytes: reserved, control (low 4 bits) and ADR (high 4 bits), track
// number, reserved, and the MSF address (reserved, minutes, seconds,
// frames). The entry after the last track is the lead-out.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>

#pragma pack(push, 1)
struct CdTocEntry {
  BYTE reserved;
  BYTE controlAdr;
  BYTE trackNumber;
  BYTE reserved1;
  BYTE address[4];
};
struct CdToc {
  BYTE length[2];
  BYTE firstTrack;
  BYTE lastTrack;
  CdTocEntry tracks[100];
};
#pragma pack(pop)
static_assert(sizeof(CdToc) == 804, "the TOC as the drive returns it");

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
