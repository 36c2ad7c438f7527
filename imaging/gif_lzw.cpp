/*
 * Turns variable-width LZW codes into palette indexes, keeping all state between calls so that a
 * string may run from one row into the next. ReadCode gathers bits across sub-blocks and counts
 * codes in `next_`; DecodeRow expands a code through the prefix chain onto a stack and then
 * defines the entry `next_ - 2`. Start must succeed before the first row of an image.
 */
#include "imaging/gif_lzw.h"

bool GifLzwDecoder::Start(const ByteReader* in, size_t* pos, int minCodeSize) {
  // Codes are never wider than 12 bits: a larger minimum size is refused.
  if (minCodeSize < 1 || minCodeSize > 11) return false;
  in_ = in;
  pos_ = pos;
  minCodeSize_ = minCodeSize;
  clear_ = 1 << minCodeSize;
  end_ = clear_ + 1;
  ResetTable();
  for (int i = 0; i < kTableSize; ++i) suffix_[i] = uint8_t(i);
  depth_ = 0;
  accumulator_ = 0;
  bits_ = 0;
  blockLeft_ = blockIndex_ = 0;
  return true;
}

void GifLzwDecoder::ResetTable() {
  // kNone marks an entry as undefined, which is how DecodeRow recognises a code used before its
  // definition.
  for (uint16_t& p : prefix_) p = kNone;
  next_ = clear_ + 2;
  width_ = minCodeSize_ + 1;
  limit_ = 1 << width_;
  previous_ = -1;
}

bool GifLzwDecoder::ReadCode(int* code) {
  while (bits_ < width_) {
    if (blockLeft_ == 0) {
      // A zero-length sub-block while codes are still needed ends the image
      // data: fail rather than read past its terminator.
      if (!in_->Has(*pos_, 1)) return false;
      int length = in_->U8((*pos_)++);
      if (length == 0 || !in_->Has(*pos_, size_t(length))) return false;
      for (int i = 0; i < length; ++i) block_[i] = in_->U8(*pos_ + i);
      *pos_ += size_t(length);
      blockLeft_ = length;
      blockIndex_ = 0;
    }
    // Codes are packed from the low bit up. With 9-bit codes the bytes 0x00, 0x03 give 0x300: the
    // low 9 bits are 256, and 1 stays for the next code.
    accumulator_ |= uint32_t(block_[blockIndex_++]) << bits_;
    --blockLeft_;
    bits_ += 8;
  }
  *code = int(accumulator_ & ((1u << width_) - 1));
  accumulator_ >>= width_;
  bits_ -= width_;
  // Counted for every code, including the first after a clear, which defines nothing; that is why
  // the entry being defined is `next_ - 2`. The width grows once `next_` passes `limit_` (513 for
  // 9 bits) and stops at 12.
  ++next_;
  if (next_ > limit_ && width_ < 12) {
    limit_ <<= 1;
    ++width_;
  }
  return true;
}

int GifLzwDecoder::FirstPixel(int code) const {
  // The link limit ends the walk even if damaged data made the chain circular.
  for (int links = 0; code > clear_ && links < kTableSize; ++links) {
    if (code >= kTableSize || prefix_[code] == kNone) return -1;
    code = prefix_[code];
  }
  return code > clear_ ? -1 : code;
}

bool GifLzwDecoder::DecodeRow(uint8_t* row, int32_t length) {
  // Pixels left over from a string that crossed the end of the previous row come first.
  int32_t i = 0;
  while (depth_ > 0 && i < length) row[i++] = stack_[--depth_];
  while (i < length) {
    int c;
    if (!ReadCode(&c)) return false;
    if (c == end_) {
      if (i != length - 1) return false;
      return true;  // the last pixel keeps its value
    }
    if (c == clear_) {
      ResetTable();
      continue;
    }
    if (c < clear_) {
      row[i++] = uint8_t(c);
    } else {
      int k = c;
      if (prefix_[c] == kNone) {
        // Only the code being defined right now may be used before its entry exists.
        if (c != next_ - 2 || previous_ < 0) return false;
        int first = FirstPixel(previous_);
        if (first < 0 || next_ - 2 >= kTableSize) return false;
        // The string is the previous one plus its own first pixel. After pixel 5, code 258 means
        // 5, 5. This pixel is pushed first because it must come out last.
        stack_[depth_++] = uint8_t(first);
        suffix_[next_ - 2] = uint8_t(first);
        k = previous_;
      }
      int steps = 0;
      // The chain runs from the last pixel to the first, so the stack reverses it.
      while (k > clear_ && k < kTableSize && steps < kTableSize) {
        if (depth_ >= kTableSize) return false;
        stack_[depth_++] = suffix_[k];
        k = prefix_[k];
        ++steps;
      }
      if (steps >= kTableSize - 1 || k >= kTableSize || depth_ >= kTableSize) return false;
      stack_[depth_++] = uint8_t(k);
      while (depth_ > 0 && i < length) row[i++] = stack_[--depth_];
    }
    // Defines previous string plus first pixel of the current one. Once 4096 entries exist,
    // nothing is added until a clear code.
    if (previous_ >= 0 && next_ - 2 < kTableSize) {
      int first = FirstPixel(c == next_ - 2 ? previous_ : c);
      if (first < 0) return false;
      prefix_[next_ - 2] = uint16_t(previous_);
      suffix_[next_ - 2] = uint8_t(first);
    }
    previous_ = c;
  }
  return true;
}
