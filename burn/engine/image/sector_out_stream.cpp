/*
 * Counts the bytes the buffered stream accepts and makes zero padding from that count.
 */
#include "image/sector_out_stream.h"

namespace wlfilesystem {
namespace {
constexpr uint32_t kZeroBlock = 64 * 1024;
const uint8_t g_zeros[kZeroBlock] = {};
}  // namespace

int64_t SectorOutStream::Write(const void* buffer, uint32_t count) {
  int64_t n = BufferedOutStream::Write(buffer, count);
  // A failed write returns -1 and must leave both counters alone.
  if (n != -1) {
    inSector_ = (inSector_ + uint64_t(n)) % sectorSize_;
    total_ += uint64_t(n);
  }
  return n;
}

bool SectorOutStream::WriteZeros(uint64_t count) {
  while (count > 0) {
    uint32_t part = count < kZeroBlock ? uint32_t(count) : kZeroBlock;
    // Going through Write keeps the sector position right for padding too.
    if (Write(g_zeros, part) != int64_t(part)) return false;
    count -= part;
  }
  return true;
}

bool SectorOutStream::PadSector() { return WriteZeros(RemainingInSector()); }

}  // namespace wlfilesystem
