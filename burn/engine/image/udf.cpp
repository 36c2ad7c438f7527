/*
 * Builds UDF descriptors in local buffers at fixed byte offsets and streams them out one sector at
 * a time. The constructor prepares three templates with the fields that stay the same;
 * SetVolumeLabel adds the label to two of them, and the writers copy a template and fill in
 * sequence numbers, places and times. Since other descriptors copy the label out of the templates,
 * it has to be set before anything is written. Nearly every writer ends in Finish, which needs the
 * body complete because the tag holds its CRC. AppendIdentifier instead collects folder entries in
 * memory, each with its own tag.
 */
#include "image/udf.h"

#include <algorithm>
#include <cstring>

#include "core/clock.h"

namespace wlfilesystem {
namespace {

enum TagId : uint16_t {
  kTagPrimary = 1, kTagAnchor = 2, kTagImplementationUse = 4, kTagPartition = 5, kTagLogicalVolume = 6,
  kTagUnallocated = 7, kTagTerminator = 8, kTagIntegrity = 9, kTagFileSet = 256, kTagIdentifier = 257,
  kTagFileEntry = 261, kTagExtendedAttributes = 262,
};

constexpr uint16_t kUdfRevision = 0x0102;

// Shifting out single bytes gives little-endian fields whatever the host's byte order and the
// alignment of p.
void Put16(uint8_t* p, uint16_t v) { p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); }
void Put32(uint8_t* p, uint32_t v) { for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i)); }
void Put64(uint8_t* p, uint64_t v) { for (int i = 0; i < 8; ++i) p[i] = uint8_t(v >> (8 * i)); }

// Entity identifiers: flags byte, identifier, suffix.
void PutRegid(uint8_t* p, const char* id, const uint8_t* suffix, size_t suffixLength, uint8_t flags = 0) {
  // The field is 32 bytes: flags at 0, identifier at 1 to 23, suffix at 24 to 31. Neither copy is
  // checked, so an identifier may have at most 23 characters and a suffix at most 8 bytes.
  memset(p, 0, 32);
  p[0] = flags;
  memcpy(p + 1, id, strlen(id));
  memcpy(p + 24, suffix, suffixLength);
}
void PutImplementationId(uint8_t* p) {
  const uint8_t suffix[2] = {0, 0};  // OS class, OS identifier
  PutRegid(p, "*Veltrascriber", suffix, 2);
}
void PutUdfRegid(uint8_t* p, const char* id) {
  const uint8_t suffix[4] = {uint8_t(kUdfRevision), uint8_t(kUdfRevision >> 8), 0, 0};
  PutRegid(p, id, suffix, 4);
}
void PutDomainId(uint8_t* p) {
  const uint8_t suffix[3] = {uint8_t(kUdfRevision), uint8_t(kUdfRevision >> 8), 3};  // hard and soft protect
  PutRegid(p, "*OSTA UDF Compliant", suffix, 3);
}
void PutCharspec(uint8_t* p) {
  memset(p, 0, 64);
  memcpy(p + 1, "OSTA Compressed Unicode", 23);
}
// A d-string field: the encoded bytes, their count in the last byte. An
// empty text leaves the field all zeros.
void PutDString(uint8_t* p, size_t width, const std::string& encoded) {
  memset(p, 0, width);
  // A size of 1 is the compression byte alone, which is what EncodeName returns for an empty name.
  // Longer texts must fit in width - 1 bytes, or the count would overwrite their end.
  if (encoded.size() <= 1) return;
  memcpy(p, encoded.data(), encoded.size());
  p[width - 1] = uint8_t(encoded.size());
}
void PutLongAd(uint8_t* p, uint32_t length, uint32_t block) {
  memset(p, 0, 16);
  Put32(p, length);
  Put32(p + 4, block);
}

}  // namespace

UdfTime MakeUdfTime(const tm& t) {
  UdfTime out{};
  // Minutes east of UTC, without daylight saving, as 12-bit two's complement.
  long offset = -wlcore::GetTimeZoneBias();
  // The top four bits are type 1, local time, and the mask keeps a negative offset out of them:
  // +60 minutes gives 0x103C, -300 gives 0x1ED4.
  Put16(out.bytes, uint16_t(0x1000 | (uint16_t(offset) & 0x0FFF)));
  Put16(out.bytes + 2, uint16_t(t.tm_year + 1900));
  out.bytes[4] = uint8_t(t.tm_mon + 1);
  out.bytes[5] = uint8_t(t.tm_mday);
  out.bytes[6] = uint8_t(t.tm_hour);
  out.bytes[7] = uint8_t(t.tm_min);
  // A leap second arrives as 60 and is stored as 59. The bytes for fractions of a second stay
  // zero.
  out.bytes[8] = uint8_t(std::min(t.tm_sec, 59));
  return out;
}

Udf::Udf(bool dvdVideo) : dvdVideo_(dvdVideo) {
  memset(primary_, 0, sizeof primary_);
  PutImplementationId(primary_ + 344);
  PutImplementationId(primary_ + 388);
  PutCharspec(primary_ + 200);
  PutCharspec(primary_ + 264);
  // Volume set identifier: 16 hexadecimal digits, compression 8. Taken from
  // the clock (100 ns units), so discs differ from each other while a fixed
  // clock still gives the same image twice.
  SYSTEMTIME now;
  wlcore::GetLocalNow(&now);
  FILETIME stamp{};
  SystemTimeToFileTime(&now, &stamp);
  uint64_t value = (uint64_t(stamp.dwHighDateTime) << 32) | stamp.dwLowDateTime;
  uint8_t* set = primary_ + 72;
  set[0] = 8;
  // Takes the highest four bits first, so the digits read as one 16-digit number.
  for (int i = 0; i < 16; ++i) set[1 + i] = uint8_t("0123456789ABCDEF"[(value >> (60 - 4 * i)) & 15]);
  // The d-string count includes the compression byte: 1 + 16 digits.
  set[127] = 17;

  memset(partition_, 0, sizeof partition_);
  Put16(partition_ + 20, 1);  // allocated
  Put16(partition_ + 22, 0);
  const uint8_t none[1] = {0};
  // The suffix length is 0, so nothing is read from the placeholder array.
  PutRegid(partition_ + 24, "+NSR02", none, 0, dvdVideo ? 2 : 0);
  Put32(partition_ + 184, 1);  // read-only
  PutImplementationId(partition_ + 196);

  memset(logical_, 0, sizeof logical_);
  PutCharspec(logical_ + 20);
  Put32(logical_ + 212, kSectorSize);
  PutDomainId(logical_ + 216);
  // Block 0 is relative to the partition and must agree with WriteFileSet, which puts location 0
  // in its tag.
  PutLongAd(logical_ + 248, kSectorSize, 0);  // the file set descriptor
  PutImplementationId(logical_ + 272);
}

// "Ab" becomes the bytes 8, 41, 62 in a DVD-Video image and 16, 00, 41, 00, 62 otherwise
// (characters in hexadecimal). maxChars counts code units, not bytes.
std::string Udf::EncodeName(const std::wstring& name, size_t maxChars) const {
  size_t n = std::min(name.size(), maxChars);
  std::string out(1, char(dvdVideo_ ? 8 : 16));
  for (size_t i = 0; i < n; ++i) {
    if (!dvdVideo_) out += char(uint16_t(name[i]) >> 8);
    out += char(name[i] & 0xFF);
  }
  return out;
}

// Must give the same size as AppendIdentifier produces for a named child. "Ab" in a normal image
// takes 38 + 1 + 4 = 43 bytes, padded to 44. The cap of 127 keeps the encoded name at 255 bytes or
// less, the most its one-byte length field can hold.
uint32_t Udf::IdentifierSize(const std::wstring& name) const {
  uint32_t n = uint32_t(std::min<size_t>(name.size(), 127));
  return (38 + 1 + n * (dvdVideo_ ? 1 : 2) + 3) & ~3u;
}

uint64_t Udf::ExtentCount(uint64_t length) {
  // An empty file still gets one descriptor, of length 0. A file of 0x40000000 bytes needs two: a
  // full extent and 2048 bytes more.
  return length == 0 ? 1 : (length + kMaxUdfExtent - 1) / kMaxUdfExtent;
}

void Udf::SetVolumeLabel(const std::wstring& label) {
  // The limits follow from two bytes per character: 1 + 15 * 2 = 31 fills the 32-byte field up to
  // its count byte, and 1 + 63 * 2 = 127 does the same for the 128-byte one.
  PutDString(primary_ + 24, 32, EncodeName(label, 15));
  PutDString(logical_ + 84, 128, EncodeName(label, 63));
}

void Udf::FillTag(uint8_t* d, uint16_t tagId, uint32_t length, uint32_t location) {
  Put16(d, tagId);
  Put16(d + 2, 2);
  d[4] = 0;
  d[5] = 0;
  Put16(d + 6, 1);
  // The CRC covers everything after the 16 tag bytes, so the body must be final here. It goes in
  // before the checksum below, which sums the CRC bytes as well.
  crc_.Reset();
  crc_.Write(d + 16, length - 16);
  Put16(d + 8, uint16_t(crc_.Checksum()));
  Put16(d + 10, uint16_t(length - 16));
  Put32(d + 12, location);
  uint8_t sum = 0;
  // Byte 4 is the checksum's own place and is left out of the sum; readers compute it the same
  // way.
  for (int i = 0; i < 16; ++i)
    if (i != 4) sum = uint8_t(sum + d[i]);
  d[4] = sum;
}

bool Udf::Finish(SectorOutStream& out, uint8_t* d, uint16_t tagId, uint32_t length, uint32_t location) {
  FillTag(d, tagId, length, location);
  if (out.Write(d, length) != int64_t(length)) return false;
  // The test is needed because PadSector on a boundary would add a whole sector of zeros and shift
  // all that follows.
  return out.BytesInSector() == 0 || out.PadSector();
}

// Recognition descriptors carry no tag, so this writes the sector directly instead of through
// Finish. Exactly five bytes of the identifier are copied.
bool Udf::WriteRecognition(SectorOutStream& out, const char* identifier) {
  uint8_t d[kSectorSize] = {};
  memcpy(d + 1, identifier, 5);
  d[6] = 1;
  return out.Write(d, kSectorSize) == kSectorSize;
}

bool Udf::WriteIntegrity(SectorOutStream& out, uint32_t sector, const UdfTime& time, uint64_t uniqueId,
                         uint32_t partitionLength, uint32_t files, uint32_t folders) {
  uint8_t d[134] = {};
  memcpy(d + 16, time.bytes, 12);
  Put32(d + 28, 1);  // closed
  Put64(d + 40, uniqueId);
  Put32(d + 72, 1);
  // Length of the implementation use area, which starts at byte 88: 88 + 46 = 134, the size of the
  // buffer.
  Put32(d + 76, 46);
  Put32(d + 80, 0);  // free space
  Put32(d + 84, partitionLength);
  PutImplementationId(d + 88);
  Put32(d + 120, files);
  Put32(d + 124, folders);
  Put16(d + 128, kUdfRevision);
  Put16(d + 130, kUdfRevision);
  Put16(d + 132, kUdfRevision);
  return Finish(out, d, kTagIntegrity, sizeof d, sector);
}

bool Udf::WritePrimary(SectorOutStream& out, uint32_t sector, uint32_t sequence, const UdfTime& time) {
  uint8_t d[512];
  // Working on a copy leaves the template unchanged, so the descriptor can be written again with
  // another sector and sequence number.
  memcpy(d, primary_, sizeof d);
  Put32(d + 16, sequence);
  Put32(d + 20, sequence);
  Put16(d + 56, 1);
  Put16(d + 58, 1);
  Put16(d + 60, 2);
  Put16(d + 62, 2);
  Put32(d + 64, 1);
  Put32(d + 68, 1);
  memcpy(d + 376, time.bytes, 12);
  return Finish(out, d, kTagPrimary, sizeof d, sector);
}

bool Udf::WriteImplementationUse(SectorOutStream& out, uint32_t sector, uint32_t sequence) {
  uint8_t d[512] = {};
  Put32(d + 16, sequence);
  PutUdfRegid(d + 20, "*UDF LV Info");
  PutCharspec(d + 52);
  // Copies the label field whole, count byte included, so both descriptors name the volume
  // identically.
  memcpy(d + 116, logical_ + 84, 128);
  PutImplementationId(d + 352);
  return Finish(out, d, kTagImplementationUse, sizeof d, sector);
}

bool Udf::WritePartition(SectorOutStream& out, uint32_t sector, uint32_t sequence, uint32_t start,
                         uint32_t length) {
  uint8_t d[512];
  memcpy(d, partition_, sizeof d);
  Put32(d + 16, sequence);
  Put32(d + 188, start);
  Put32(d + 192, length);
  return Finish(out, d, kTagPartition, sizeof d, sector);
}

bool Udf::WriteLogicalVolume(SectorOutStream& out, uint32_t sector, uint32_t sequence, uint32_t integritySector) {
  uint8_t d[446];
  memcpy(d, logical_, sizeof d);
  Put32(d + 16, sequence);
  // One partition map of 6 bytes, the one filled in at byte 440; it ends the descriptor at 446.
  // Its partition number 0 matches the partition template.
  Put32(d + 264, 6);
  Put32(d + 268, 1);
  Put32(d + 432, kSectorSize);
  Put32(d + 436, integritySector);
  d[440] = 1;
  d[441] = 6;
  Put16(d + 442, 1);
  Put16(d + 444, 0);
  return Finish(out, d, kTagLogicalVolume, sizeof d, sector);
}

bool Udf::WriteUnallocated(SectorOutStream& out, uint32_t sector, uint32_t sequence) {
  // The count of allocation descriptors at byte 20 stays zero, so the descriptor ends after 24
  // bytes.
  uint8_t d[24] = {};
  Put32(d + 16, sequence);
  return Finish(out, d, kTagUnallocated, sizeof d, sector);
}

bool Udf::WriteTerminator(SectorOutStream& out, uint32_t sector) {
  uint8_t d[512] = {};
  return Finish(out, d, kTagTerminator, sizeof d, sector);
}

bool Udf::WriteAnchor(SectorOutStream& out, uint32_t sector, uint32_t mainSector, uint32_t reserveSector) {
  uint8_t d[512] = {};
  // Both descriptor sequences are announced as 16 sectors long, so that much room has to be set
  // aside for each.
  Put32(d + 16, 16 * kSectorSize);
  Put32(d + 20, mainSector);
  Put32(d + 24, 16 * kSectorSize);
  Put32(d + 28, reserveSector);
  return Finish(out, d, kTagAnchor, sizeof d, sector);
}

bool Udf::WriteFileSet(SectorOutStream& out, const UdfTime& time, uint32_t rootBlock) {
  uint8_t d[512] = {};
  memcpy(d + 16, time.bytes, 12);
  Put16(d + 28, 3);
  Put16(d + 30, 3);
  Put32(d + 32, 1);
  Put32(d + 36, 1);
  PutCharspec(d + 48);
  memcpy(d + 112, logical_ + 84, 128);
  PutCharspec(d + 240);
  memcpy(d + 304, primary_ + 24, 32);
  // rootBlock is the partition block of the root folder's file entry, not of its contents.
  PutLongAd(d + 400, kSectorSize, rootBlock);
  PutDomainId(d + 416);
  return Finish(out, d, kTagFileSet, sizeof d, 0);
}

bool Udf::WriteFileEntry(SectorOutStream& out, uint32_t block, const UdfEntry& e) {
  uint64_t extents = dvdVideo_ ? 1 : ExtentCount(e.length);
  // 24 bytes of header, 52 for the free space attribute and 56 for the CGMS one.
  uint32_t eaLength = dvdVideo_ ? 132 : 0;
  uint32_t adLength = uint32_t(extents) * (dvdVideo_ ? 8 : 16);
  // The entry must fit in one sector. In a normal image (2048 - 176) / 16 = 117 extents fit; a
  // longer file is refused before anything is written.
  if ((dvdVideo_ && e.length > kMaxDvdVideoFile) || 176 + eaLength + uint64_t(adLength) > kSectorSize)
    return false;
  uint8_t d[kSectorSize] = {};
  // ICB tag
  Put16(d + 20, 4);  // strategy 4
  Put16(d + 24, 1);  // one entry
  d[27] = e.folder ? 4 : 5;
  // The flags tell readers which descriptor form follows, so they must change together with the 8
  // or 16 bytes chosen above.
  Put16(d + 34, dvdVideo_ ? 0x230 : 0x21);
  Put32(d + 36, 0xFFFFFFFF);
  Put32(d + 40, 0xFFFFFFFF);
  Put32(d + 44, 0x14A5);
  Put16(d + 48, e.linkCount);
  Put64(d + 56, e.length);
  Put64(d + 64, SectorsOf(e.length));
  memcpy(d + 72, e.access.bytes, 12);
  memcpy(d + 84, e.modification.bytes, 12);
  memcpy(d + 96, e.attribute.bytes, 12);
  Put32(d + 108, 1);
  PutImplementationId(d + 128);
  Put64(d + 160, e.uniqueId);
  Put32(d + 168, eaLength);
  Put32(d + 172, adLength);
  uint8_t* p = d + 176;
  if (dvdVideo_) {
    // Extended attribute header, free EA space, DVD CGMS information.
    Put32(p + 16, 24);
    Put32(p + 20, 132);
    // Needs the two offsets in place, as its CRC covers them, and must run before Finish takes the
    // CRC of the whole entry.
    FillTag(p, kTagExtendedAttributes, 24, block);
    uint8_t* free = p + 24;
    Put32(free, 2048);
    free[4] = 1;
    Put32(free + 8, 52);
    Put32(free + 12, 4);
    PutUdfRegid(free + 16, "*UDF FreeEASpace");
    uint8_t* cgms = p + 76;
    Put32(cgms, 2048);
    cgms[4] = 1;
    Put32(cgms + 8, 56);
    Put32(cgms + 12, 8);
    PutUdfRegid(cgms + 16, "*UDF DVD CGMS Info");
    // Each attribute's 48-byte header is summed and the result stored right behind it, so types,
    // lengths and identifiers have to be set first.
    for (uint8_t* attribute : {free, cgms}) {
      uint16_t sum = 0;
      for (int i = 0; i < 48; ++i) sum = uint16_t(sum + attribute[i]);
      Put16(attribute + 48, sum);
    }
    p += 132;
    // The size check above keeps the length below 2^30, so the two type bits of this field stay
    // clear.
    Put32(p, uint32_t(e.length));
    Put32(p + 4, e.dataBlock);
  } else {
    uint64_t remaining = e.length;
    uint32_t dataBlock = e.dataBlock;
    // The data is taken to lie in one run: each full extent moves the start on by 524287 blocks.
    // For 0x40000000 bytes at block 100 the second descriptor covers 2048 bytes at block 524387.
    for (uint64_t i = 0; i < extents; ++i, p += 16) {
      uint64_t part = std::min(remaining, kMaxUdfExtent);
      PutLongAd(p, uint32_t(part), dataBlock);
      remaining -= part;
      dataBlock += uint32_t(kMaxUdfExtent / kSectorSize);
    }
  }
  // The tag covers only the bytes in use; the rest of the sector is zeros outside the CRC.
  return Finish(out, d, kTagFileEntry, 176 + eaLength + adLength, block);
}

void Udf::AppendIdentifier(std::vector<uint8_t>* buffer, uint32_t tagBlock, const std::wstring* name, bool folder,
                           uint32_t entryBlock) {
  std::string encoded = name ? EncodeName(*name, 127) : std::string();
  // The parent entry has no name, not even a compression byte, and so takes 40 bytes.
  uint32_t size = (38 + uint32_t(encoded.size()) + 3) & ~3u;
  size_t at = buffer->size();
  buffer->resize(at + size, 0);
  // Taken after the resize, which may move the buffer.
  uint8_t* d = buffer->data() + at;
  Put16(d + 16, 1);
  // Bit 1 marks a folder and bit 3 the parent, which is a folder too: 2 + 8 = 10.
  d[18] = uint8_t(name ? (folder ? 2 : 0) : 10);
  d[19] = uint8_t(encoded.size());
  PutLongAd(d + 20, kSectorSize, entryBlock);
  memcpy(d + 38, encoded.data(), encoded.size());
  // The CRC runs over the padded size, so the zeros behind the name are part of it.
  FillTag(d, kTagIdentifier, size, tagBlock);
}

}  // namespace wlfilesystem
