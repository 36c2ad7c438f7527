/*
 * Reads whole files into one heap block that each KeptReadBuffer keeps and grows. LendReadBuffer
 * publishes a buffer through a thread-local pointer, which ThreadReadBuffer returns until the
 * lender is destroyed.
 */
#include "imaging/read_buffer.h"

#include <new>

#include "storage/ndb_file.h"

namespace {

thread_local KeptReadBuffer* t_lent = nullptr;
// Growth in whole mebibytes, so pictures of nearly one size share a buffer.
constexpr size_t kGrowStep = size_t(1) << 20;

}  // namespace

const uint8_t* KeptReadBuffer::ReadWhole(nDB::File& file, uint32_t* size) {
  int64_t length = file.GetSize();
  if (length <= 0 || uint64_t(length) > kMaxKeptReadBytes) return nullptr;
  size_t wanted = size_t(length);
  if (wanted > capacity_) {
    // 1,500,000 bytes round up to 2 MiB, 2,097,152.
    size_t grown = (wanted + kGrowStep - 1) / kGrowStep * kGrowStep;
    // Freed before the new block is allocated, so the two never coexist; the zero capacity makes
    // the next call retry after a failure.
    data_.reset();
    capacity_ = 0;
    data_.reset(new (std::nothrow) uint8_t[grown]);
    if (!data_) return nullptr;
    capacity_ = grown;
  }
  if (file.Seek(0, 0) != 0) return nullptr;
  size_t done = 0;
  while (done < wanted) {
    int32_t got = file.Read(data_.get() + done, uint32_t(wanted - done));
    if (got <= 0) return nullptr;
    done += size_t(got);
  }
  *size = uint32_t(wanted);
  return data_.get();
}

LendReadBuffer::LendReadBuffer(KeptReadBuffer* buffer) : previous_(t_lent) { t_lent = buffer; }

LendReadBuffer::~LendReadBuffer() { t_lent = previous_; }

KeptReadBuffer* ThreadReadBuffer() { return t_lent; }
