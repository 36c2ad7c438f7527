/*
 * Serves reads by position from one cached block, which ReadAt refills from the first byte it
 * lacks. ReadFile tracks where the system file stands and seeks only when the wanted position
 * differs, so reads in order cost no seek. Open comes first: ReadAt clips requests to the size it
 * stores.
 */
#include "read_ahead_file.h"

#include <algorithm>
#include <cstring>

bool ReadAheadFile::Open(const wchar_t* path) {
  blockLength_ = 0;
  filePosition_ = -1;
  if (!file_.Open(path, nDB::kFileReadOnly)) return false;
  size_ = file_.GetSize();
  return size_ >= 0;
}

uint32_t ReadAheadFile::ReadFile(int64_t position, uint8_t* out, uint32_t size) {
  if (position != filePosition_ && file_.Seek(position, 0) != position) {
    filePosition_ = -1;
    return 0;
  }
  filePosition_ = position;
  uint32_t done = 0;
  while (done < size) {
    const int32_t got = file_.Read(out + done, size - done);
    if (got <= 0) {
      // The real position is in doubt after a failed read, so the next call must seek.
      filePosition_ = -1;
      break;
    }
    done += uint32_t(got);
    filePosition_ += got;
  }
  return done;
}

uint32_t ReadAheadFile::ReadAt(int64_t position, void* out, uint32_t size) {
  if (position < 0 || position >= size_) return 0;
  size = uint32_t(std::min<int64_t>(size, size_ - position));
  auto* to = static_cast<uint8_t*>(out);
  uint32_t done = 0;
  while (done < size) {
    const int64_t at = position + done;
    if (at >= blockStart_ && at < blockStart_ + blockLength_) {
      const uint32_t n = std::min<uint32_t>(size - done, uint32_t(blockStart_ + blockLength_ - at));
      memcpy(to + done, block_.data() + (at - blockStart_), n);
      done += n;
      continue;
    }
    // With 100000 bytes cached, a request for 400000 reads its last 300000 directly, leaving the
    // block as it was.
    if (size - done >= kBlockSize) {
      const uint32_t n = ReadFile(at, to + done, size - done);
      done += n;
      break;
    }
    if (block_.empty()) block_.resize(kBlockSize);
    blockStart_ = at;
    blockLength_ = ReadFile(at, block_.data(), uint32_t(std::min<int64_t>(kBlockSize, size_ - at)));
    if (blockLength_ == 0) break;
  }
  return done;
}
