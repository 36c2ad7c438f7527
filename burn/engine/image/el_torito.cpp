/*
 * Collects boot images and writes the three El Torito parts of a disc: the boot record, the boot
 * catalogue and the image data. The Add methods check an image and queue it; the order of adding
 * is the catalogue order, and the first image becomes the default entry. AssignDataSectors must
 * run before WriteCatalog and WriteImages, since the entries hold the sectors it sets and the copy
 * is checked against the sizes it stores. The image files are opened or measured anew at each
 * stage rather than kept in memory.
 */
#include "image/el_torito.h"

#include <cstdio>
#include <cstring>

#include "core/file.h"
#include "core/stream.h"
#include "image/file_set.h"
#include "image/iso9660.h"

namespace wlfilesystem {
namespace {
// Both store the low byte first, whatever the byte order of the machine: 0x1234 becomes 34 12.
void Put16(uint8_t* p, uint16_t v) { p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); }
void Put32(uint8_t* p, uint32_t v) { for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i)); }

// A size that can't be read counts as 0, which AddFloppy then refuses as no floppy size.
uint64_t FileSize(const std::wstring& path) {
  int64_t size = wlcore::File::SizeByPath(path.c_str());
  return size < 0 ? 0 : uint64_t(size);
}
}  // namespace

// Only the exact byte sizes of 1.2, 1.44 and 2.88 MB floppies match; 1474560 is 80 tracks x 2
// sides x 18 sectors x 512 bytes. 0 means no match and is used as the refusal.
uint8_t FloppyMediaType(uint64_t size) {
  switch (size) {
    case 1228800: return 1;
    case 1474560: return 2;
    case 2949120: return 3;
    default: return 0;
  }
}

bool ElTorito::CanAdd(const std::wstring& path) const {
  return images_.size() < kMaxImages && wlcore::File::ExistsByPath(path.c_str()) &&
         !wlcore::DirectoryExists(path.c_str());
}

bool ElTorito::AddNoEmulation(const std::wstring& path, bool bootable, uint16_t loadSegment, uint16_t sectorCount) {
  if (!CanAdd(path)) return false;
  auto image = std::make_unique<BootImage>();
  image->fullPath = path;
  image->bootable = bootable;
  image->emulation = BootImage::kNoEmulation;
  image->loadSegment = loadSegment;
  image->sectorCount = sectorCount;
  images_.push_back(std::move(image));
  return true;
}

bool ElTorito::AddFloppy(const std::wstring& path, bool bootable) {
  if (!CanAdd(path)) return false;
  if (FloppyMediaType(FileSize(path)) == 0) {
    log_->PrintLine(L"  Error: Invalid file size for floppy emulated boot image.");
    return false;
  }
  auto image = std::make_unique<BootImage>();
  image->fullPath = path;
  image->bootable = bootable;
  image->emulation = BootImage::kFloppy;
  images_.push_back(std::move(image));
  return true;
}

bool ElTorito::AddHardDisk(const std::wstring& path, bool bootable) {
  if (!CanAdd(path)) return false;
  // The type is read only to prove that the image has exactly one partition. It isn't stored;
  // WriteEntry reads it again.
  uint8_t type = 0;
  if (!ReadSystemType(path, &type)) return false;
  auto image = std::make_unique<BootImage>();
  image->fullPath = path;
  image->bootable = bootable;
  image->emulation = BootImage::kHardDisk;
  images_.push_back(std::move(image));
  return true;
}

bool ElTorito::ReadSystemType(const std::wstring& path, uint8_t* type) {
  wlcore::FileInStream in(path);
  if (!in.Open()) {
    log_->PrintLine(L"  Error: Unable to obtain file handle to \"%s\".", path.c_str());
    return false;
  }
  uint8_t mbr[512];
  int64_t n = in.Read(mbr, sizeof mbr);
  if (n < 0) return false;
  if (n != 512 || mbr[510] != 0x55 || mbr[511] != 0xAA) {
    log_->PrintLine(L"  Error: Unable to locate MBR in default boot image.");
    return false;
  }
  int found = 0;
  // The four 16-byte partition entries of an MBR; the type is byte 4 of each, and type 0 marks an
  // unused entry. The result counts only when true is returned, as a second partition is found
  // after the first type has been stored.
  for (int offset : {446, 462, 478, 494}) {
    uint8_t partitionType = mbr[offset + 4];
    if (partitionType == 0) continue;
    if (++found > 1) {
      log_->PrintLine(L"  Error: Invalid boot image, it contains more than one partition.");
      return false;
    }
    *type = partitionType;
  }
  if (found == 0) {
    // Emulation boots the disk's one partition; an image without one cannot
    // boot.
    log_->PrintLine(L"  Error: Invalid boot image, it contains no partition.");
    return false;
  }
  return true;
}

uint64_t ElTorito::GetDataSectors() const {
  uint64_t sectors = 0;
  for (const auto& image : images_) sectors += SectorsOf(FileSize(image->fullPath));
  return sectors;
}

// Places the images back to back in whole sectors: with firstSector 100, an image of 5000 bytes
// takes 3 sectors and the next one starts at 103. The start is tested before it is narrowed,
// because a catalogue entry has 32 bits for it.
bool ElTorito::AssignDataSectors(uint64_t firstSector) {
  uint64_t current = firstSector;
  for (auto& image : images_) {
    if (current > 0xFFFFFFFFull) {
      log_->PrintLine(L"  Error: Sector offset overflow (%I64u), can not include boot image: %s.", current,
                      image->fullPath.c_str());
      return false;
    }
    image->dataSector = uint32_t(current);
    image->placedSectors = SectorsOf(FileSize(image->fullPath));
    current += image->placedSectors;
  }
  return true;
}

// Byte 0 stays zero, which marks the descriptor as a boot record. Firmware finds the catalogue
// through the little-endian sector number at byte 71.
bool ElTorito::WriteBootRecord(SectorOutStream& out, uint32_t catalogSector) {
  uint8_t d[kSectorSize] = {};
  memcpy(d + 1, "CD001", 5);
  d[6] = 1;
  memcpy(d + 7, "EL TORITO SPECIFICATION", 23);
  Put32(d + 71, catalogSector);
  return out.Write(d, kSectorSize) == kSectorSize;
}

bool ElTorito::WriteEntry(SectorOutStream& out, const BootImage& image) {
  uint8_t e[32] = {};
  e[0] = image.bootable ? 0x88 : 0;
  // Floppy size and partition type are taken from the file again, so an image that no longer
  // qualifies fails here instead of getting a wrong entry. Without emulation byte 1 stays 0.
  if (image.emulation == BootImage::kFloppy) {
    e[1] = FloppyMediaType(FileSize(image.fullPath));
    if (e[1] == 0) return false;
  } else if (image.emulation == BootImage::kHardDisk) {
    e[1] = 4;
    if (!ReadSystemType(image.fullPath, &e[4])) return false;
  }
  Put16(e + 2, image.loadSegment);
  Put16(e + 6, image.sectorCount);
  Put32(e + 8, image.dataSector);
  return out.Write(e, 32) == 32;
}

bool ElTorito::WriteCatalog(SectorOutStream& out) {
  uint8_t v[32] = {};
  v[0] = 1;
  memcpy(v + 4, "VELTRASCRIBER", 13);
  v[30] = 0x55;
  v[31] = 0xAA;
  // The 16 little-endian words of the validation entry must add up to 0 modulo 65536. The sum is
  // taken with the key bytes set and the checksum field still zero; a sum of 0x1234 would store
  // 0xEDCC.
  uint16_t sum = 0;
  for (int i = 0; i < 32; i += 2) sum = uint16_t(sum + (v[i] | (v[i + 1] << 8)));
  Put16(v + 28, uint16_t(0x10000 - sum));
  if (out.Write(v, 32) != 32) return false;
  if (images_.empty()) return false;
  if (!WriteEntry(out, *images_[0])) return false;
  // Every image after the first gets a section header of its own with one entry. 0x90 says more
  // headers follow, 0x91 marks the last: three images give IMAGE2 with 0x90 and IMAGE3 with 0x91.
  // The catalogue takes 64 bytes for each image, so 32 images fill a 2048-byte sector exactly.
  for (size_t k = 2; k <= images_.size(); ++k) {
    uint8_t h[32] = {};
    h[0] = k == images_.size() ? 0x91 : 0x90;
    Put16(h + 2, 1);
    char id[28];
    snprintf(id, sizeof id, "IMAGE%u", unsigned(k));
    memcpy(h + 4, id, strlen(id));
    if (out.Write(h, 32) != 32 || !WriteEntry(out, *images_[k - 1])) return false;
  }
  return out.BytesInSector() == 0 || out.PadSector();
}

// Writes in the order AssignDataSectors placed the images, so the stream must stand at its first
// sector when this is called.
bool ElTorito::WriteImages(SectorOutStream& out) {
  std::vector<uint8_t> buffer(65536);
  for (const auto& image : images_) {
    wlcore::FileInStream in(image->fullPath);
    if (!in.Open()) {
      log_->PrintLine(L"  Error: Unable to obtain file handle to \"%s\".", image->fullPath.c_str());
      return false;
    }
    // Exactly the size counted when the sectors were placed: a file that
    // changed since would shift everything after it.
    const uint64_t expected = image->placedSectors;
    if (SectorsOf(in.Size()) != expected) {
      log_->PrintLine(L"  Error: Boot image changed while the disc image was made: %s.", image->fullPath.c_str());
      return false;
    }
    uint64_t before = out.TotalWritten();
    while (!in.End()) {
      int64_t n = in.Read(buffer.data(), uint32_t(buffer.size()));
      // A read of 0 bytes before the end is an error too; otherwise the loop would never finish on
      // a file that stops delivering.
      if (n <= 0) {
        log_->PrintLine(L"  Error: Unable read file: %s.", image->fullPath.c_str());
        return false;
      }
      if (out.Write(buffer.data(), uint32_t(n)) != n) {
        log_->PrintLine(L"  Error: Unable write to disc image.");
        return false;
      }
    }
    if (out.BytesInSector() != 0 && !out.PadSector()) return false;
    // Counted after padding and from the stream itself, this catches a file that grew or shrank by
    // whole sectors during the copy, before the next image lands on a wrong sector.
    if ((out.TotalWritten() - before) / kSectorSize != expected) return false;
  }
  return true;
}

}  // namespace wlfilesystem
