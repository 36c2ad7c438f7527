// The buffered stream every byte of an image passes through. It follows how
// far the bytes handed to it stand inside the current sector, so that writers
// can close a sector with zeros.
#pragma once

#include <cstdint>

#include "core/stream.h"

namespace wlfilesystem {

class SectorOutStream : public wlcore::BufferedOutStream {
 public:
  SectorOutStream(wlcore::OutStream* target, uint32_t sectorSize, uint32_t bufferSize = 0)
      : BufferedOutStream(target, bufferSize), sectorSize_(sectorSize) {}

  int64_t Write(const void* buffer, uint32_t count) override;
  uint64_t BytesInSector() const { return inSector_; }
  uint32_t RemainingInSector() const { return uint32_t(sectorSize_ - inSector_); }
  // Zeros up to the next sector boundary; a whole sector when the stream
  // stands on a boundary, so callers call it only inside a sector.
  bool PadSector();
  // count zero bytes, written in large blocks.
  bool WriteZeros(uint64_t count);
  // Bytes accepted since construction: writers check that each area ends
  // where it was placed.
  uint64_t TotalWritten() const { return total_; }

 private:
  uint32_t sectorSize_;
  uint64_t inSector_ = 0;
  uint64_t total_ = 0;
};

}  // namespace wlfilesystem
