// The bit reader of CD2VDecoder: the project's files read as one stream in
// 2048-byte blocks (a short read continues with the next file; the last
// file is read again from its start), the video packets of a program
// stream, and a 64-bit window of stream bits.
//
// Every search is bounded: a budget of blocks, started by each header
// search, ends reading (the window then fills with zeros and the searches
// stop) once more than the whole file set plus 4 MB has been read without
// finding what was asked, so a file set without pictures cannot hang.
#include <algorithm>
#include <cstring>

#include "d2v_decoder.h"

namespace d2v {

void CD2VDecoder::SeekFile(int file, int64_t position) {
  currentFile_ = file;
  _fseeki64(files_[size_t(file)].get(), position, SEEK_SET);
}

void CD2VDecoder::ResetBitReader() {
  bufferPos_ = bufferLen_ = 0;
  payloadLeft_ = 0;
  window_ = 0;
  bitCount_ = 0;
  Refill();
}

void CD2VDecoder::StartBudget() {
  budgetEnd_ = blocksRead_ + budgetBlocks_;
  exhausted_ = false;
}

void CD2VDecoder::FillBlock() {
  bufferPos_ = 0;
  bufferLen_ = sizeof(buffer_);
  if (blocksRead_ >= budgetEnd_ || files_.empty()) {
    exhausted_ = true;
    std::memset(buffer_, 0, sizeof(buffer_));
    return;
  }
  ++blocksRead_;
  size_t got = std::fread(buffer_, 1, sizeof(buffer_), files_[size_t(currentFile_)].get());
  // Empty files give nothing however often they are read.
  size_t emptyReads = 0;
  while (got < sizeof(buffer_)) {
    if (size_t(currentFile_) + 1 < files_.size()) ++currentFile_;
    std::FILE* f = files_[size_t(currentFile_)].get();
    _fseeki64(f, 0, SEEK_SET);
    size_t more = std::fread(buffer_ + got, 1, sizeof(buffer_) - got, f);
    got += more;
    if (more == 0 && ++emptyReads > files_.size()) {
      std::memset(buffer_ + got, 0, sizeof(buffer_) - got);
      exhausted_ = true;
      break;
    }
  }
}

uint8_t CD2VDecoder::RawByte() {
  if (bufferPos_ >= bufferLen_) FillBlock();
  return buffer_[bufferPos_++];
}

void CD2VDecoder::SkipRaw(uint32_t count) {
  while (count > 0 && !exhausted_) {
    if (bufferPos_ >= bufferLen_) FillBlock();
    uint32_t step = std::min(count, bufferLen_ - bufferPos_);
    bufferPos_ += step;
    count -= step;
  }
}

// Program streams: finds the next video payload (PES packets of stream
// 0xE0 with an MPEG-2 header); packs, system headers, padding and other
// streams are passed over.
void CD2VDecoder::FindNextPayload() {
  auto read4 = [this] {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = v << 8 | RawByte();
    return v;
  };
  uint32_t code = read4();
  while (!exhausted_) {
    while ((code & 0xFFFFFF00u) != 0x100u && !exhausted_) code = code << 8 | RawByte();
    if (exhausted_) return;
    const uint32_t id = code & 0xFF;
    if (id == 0xBA) {
      SkipRaw(8);
    } else if (id == 0xE0) {
      uint32_t length = uint32_t(RawByte()) << 8;
      length |= RawByte();
      const uint8_t first = RawByte();
      if ((first & 0xC0) == 0x80) {
        RawByte();
        const uint32_t headerLength = RawByte();
        SkipRaw(headerLength);
        payloadLeft_ = length >= 3 + headerLength ? length - 3 - headerLength : 0;
        if (payloadLeft_ > 0) return;
      } else {
        SkipRaw(length > 0 ? length - 1 : 0);
      }
    } else if (id >= 0xBB) {
      uint32_t length = uint32_t(RawByte()) << 8;
      length |= RawByte();
      SkipRaw(length);
    }
    code = read4();
  }
}

uint8_t CD2VDecoder::VideoByte() {
  if (project_.streamType == 0) return RawByte();
  while (payloadLeft_ == 0) {
    if (exhausted_) return 0;
    FindNextPayload();
  }
  --payloadLeft_;
  return RawByte();
}

void CD2VDecoder::Refill() {
  // Eight stream bytes in a row in the buffer (and, in a program stream, in
  // the current packet): take what fits in one load instead of byte by byte.
  const uint32_t inBuffer = bufferLen_ - bufferPos_;
  const uint32_t contiguous = project_.streamType == 0 ? inBuffer : std::min(inBuffer, payloadLeft_);
  if (contiguous >= 8) {
    const int take = (64 - bitCount_) >> 3;
    uint64_t next;
    std::memcpy(&next, buffer_ + bufferPos_, 8);
    next = __builtin_bswap64(next);
    // The bytes taken, placed just below the bits the window holds.
    window_ |= (next >> (64 - 8 * take)) << (64 - 8 * take - bitCount_);
    bufferPos_ += uint32_t(take);
    if (project_.streamType != 0) payloadLeft_ -= uint32_t(take);
    bitCount_ += 8 * take;
    return;
  }
  while (bitCount_ <= 56) {
    window_ |= uint64_t(VideoByte()) << (56 - bitCount_);
    bitCount_ += 8;
  }
}

void CD2VDecoder::NextStartCode() {
  Flush(bitCount_ & 7);
  while (Show(24) != 1 && !exhausted_) Flush(8);
}

}  // namespace d2v
