// What the ISO9660 writer asks of the El Torito boot part: the catalogue and
// the boot images sit right after the volume descriptors, and the boot record
// is one of them. The image writer passes null while there are no boot images.
#pragma once

#include <cstdint>

#include "image/sector_out_stream.h"

namespace wlfilesystem {

class BootSupport {
 public:
  virtual ~BootSupport() = default;
  virtual bool HasImages() const = 0;
  virtual uint64_t CatalogBytes() const = 0;
  // Sum of the images' whole-sector sizes.
  virtual uint64_t ImageSectors() const = 0;
  // Gives each image its sector, from firstSector on.
  virtual bool PlaceImages(uint64_t firstSector) = 0;
  virtual bool WriteBootRecord(SectorOutStream& out, uint32_t catalogSector) = 0;
  virtual bool WriteCatalog(SectorOutStream& out) = 0;
  virtual bool WriteImages(SectorOutStream& out) = 0;
};

}  // namespace wlfilesystem
