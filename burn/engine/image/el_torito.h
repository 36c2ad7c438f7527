// The El Torito boot images of an image: the list the burning action fills,
// the checks made when an image is added, and the three structures the
// ISO9660 writer asks for right after its volume descriptors.
//
// Boot record (one volume descriptor): type 0, "CD001", version 1, the boot
// system identifier at byte 7, the catalogue sector at byte 71.
// Catalogue, 32-byte entries, closed with zeros to its sector end:
//   validation entry  1, platform 0, "VELTRASCRIBER", checksum, 55 AA
//   default entry     the first image
//   per further image a section header (0x90; 0x91 for the last one,
//                     "IMAGEk") and its section entry
//   entry             indicator 0x88/0, media type, load segment, system
//                     type, sector count, load sector
// The images follow the catalogue in list order, each in whole sectors.
//
// An image is refused when it is missing or is a folder, when a floppy image
// is not 1.2, 1.44 or 2.88 MB, and when a hard-disk image has no master boot
// record with exactly one partition.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/progress.h"
#include "image/boot_support.h"
#include "image/iso9660.h"

namespace wlfilesystem {

struct BootImage {
  enum Emulation { kNoEmulation = 0, kFloppy = 1, kHardDisk = 2 };
  std::wstring fullPath;
  bool bootable = true;
  int emulation = kNoEmulation;
  uint16_t loadSegment = 0;
  uint16_t sectorCount = 1;
  uint32_t dataSector = 0;
  // Whole sectors placed for the image (AssignDataSectors); its bytes must
  // fill exactly these when written.
  uint64_t placedSectors = 0;
};

class ElTorito : public BootSupport {
 public:
  // Section headers count their entries in 16 bits and name the image with
  // its position; more images than this are refused.
  static constexpr size_t kMaxImages = 65535;

  explicit ElTorito(wlcore::Log* log) : log_(log) {}

  bool AddNoEmulation(const std::wstring& path, bool bootable, uint16_t loadSegment, uint16_t sectorCount);
  bool AddFloppy(const std::wstring& path, bool bootable);
  bool AddHardDisk(const std::wstring& path, bool bootable);

  size_t GetCount() const { return images_.size(); }
  const BootImage& GetImage(size_t i) const { return *images_[i]; }
  uint64_t GetCatalogSize() const { return 64 * uint64_t(images_.size()); }
  uint64_t GetDataSectors() const;
  bool AssignDataSectors(uint64_t firstSector);
  bool WriteBootRecord(SectorOutStream& out, uint32_t catalogSector) override;
  bool WriteCatalog(SectorOutStream& out) override;
  bool WriteImages(SectorOutStream& out) override;

  // BootSupport
  bool HasImages() const override { return !images_.empty(); }
  uint64_t CatalogBytes() const override { return GetCatalogSize(); }
  uint64_t ImageSectors() const override { return GetDataSectors(); }
  bool PlaceImages(uint64_t firstSector) override { return AssignDataSectors(firstSector); }

 private:
  bool CanAdd(const std::wstring& path) const;
  // The partition type of a hard-disk image's only partition.
  bool ReadSystemType(const std::wstring& path, uint8_t* type);
  bool WriteEntry(SectorOutStream& out, const BootImage& image);

  wlcore::Log* log_;  // not owned
  std::vector<std::unique_ptr<BootImage>> images_;
};

// The boot media type of a floppy image size, 0 for any other size.
uint8_t FloppyMediaType(uint64_t size);

}  // namespace wlfilesystem
