// The entropy decoding of a 1/8-scale JPEG decode, faster than the library's
// own for the case thumbnails live on.
//
// At 1/8 the library keeps only each block's DC coefficient for most
// components, yet its Huffman decoder still reads every AC symbol one code at
// a time. Here a table indexed by the next bits gives the whole codes (with
// their extra bits) that fit in them, how many bits they take and how far
// they move in the block, so a block whose ACs are not wanted is crossed two
// or three codes a lookup without extracting any value. Blocks whose ACs are
// wanted (chroma that the library scales with a 2 x 2 transform instead of
// upsampling) get their values, as the library's decoder would give them,
// from a table that gives a short code and its value at once; so do the DCs.
// The bit window is filled eight bytes at a time up to the next FF byte
// (found ahead with memchr), byte by byte across it. Everything after the
// coefficients (the transforms, upsampling, colour conversion) stays the
// library's, so the rows are byte for byte the library's own.
//
// It takes over from the library's Huffman decoder only for a plain
// sequential Huffman file of one interleaved scan, read from memory that
// holds the rest of the file. A data fault (a code no table has, data
// ending early, a restart marker out of place) is not repaired the library's
// way: the scan is marked failed and the caller decodes the file again
// without it, so damaged files come out exactly as the library makes them.
#pragma once

#include <cstdint>

#include "imaging/jpeg_library.h"

// Part of the library's private interface, as its internal header declares it: the
// entropy decoder object that the coefficient controller calls once an MCU.
struct jpeg_entropy_decoder {
  void (*start_pass)(j_decompress_ptr info);
  boolean (*decode_mcu)(j_decompress_ptr info, JBLOCKROW* mcu);
  boolean insufficient_data;
};

constexpr int kEighthFastBits = 10;
constexpr int kEighthGroupBits = 13;

struct JpegEighthTable {
  // Indexed by the next kEighthFastBits bits: the code's length (0: longer
  // than the index) in the low byte, its symbol in the high one.
  uint16_t code[1 << kEighthFastBits];
  // For AC tables, by the same index: the bits the code and its extra bits
  // take (0: code longer than the index) in the low 5 bits, and the step to
  // the next coefficient above them (0: end of block).
  uint16_t skip[1 << kEighthFastBits];
  // By the same index, for a code whose extra bits fit in the index too: the
  // bits both take in the low 6 bits (0: they do not fit; a shift by the
  // entry drops them), the value in the high 16. AC tables put the run of
  // zeros in bits 6 to 9 and mark the end of the block with bit 10 (a run of
  // sixteen zeros is left out: 0).
  int32_t value[1 << kEighthFastBits];
  // Codes longer than the index: a left-aligned 16-bit window below
  // limit[n] holds a code of n bits, whose symbol is symbols[first[n] + code].
  uint32_t limit[18];
  int32_t first[17];
  uint8_t symbols[256];
};

// Plain data (it lives in the decoder's calloc'd job); `pub` comes first, so
// the library's entropy pointer is the scan's address.
struct JpegEighthReader {
  const uint8_t* next;   // bytes not yet taken into `bits`
  const uint8_t* end;
  const uint8_t* clear;  // no FF from `next` up to here (`next` after a marker)
  uint64_t bits;         // left-aligned bit window
  int32_t count;         // bits in the window, fill included
  int32_t fill;          // zero bits appended after a marker or the end
  int32_t marker;        // the marker that stopped reading (0: none)
};

struct JpegEighthScan {
  jpeg_entropy_decoder pub;
  JpegEighthReader reader;
  int32_t lastDc[4];
  uint32_t restartsLeft;
  int32_t nextRestart;
  uint32_t mcusLeft;
  bool failed;
  int32_t blocks;
  uint8_t blockDc[10];  // table index of each block of an MCU
  uint8_t blockAc[10];
  uint8_t blockComponent[10];
  uint8_t blockValues[10];  // the block's AC values are wanted
  JpegEighthTable dc[4];
  JpegEighthTable ac[4];
  // For the AC tables of blocks whose ACs are dropped, by the next
  // kEighthGroupBits bits: the whole codes (with their extra bits) that fit
  // in them, taken together: the bits in the low 6 bits and above them the
  // step in the block, plus 128 when the last of them ends the block (255
  // when not even one code fits).
  uint16_t group[4][1 << kEighthGroupBits];
};

// Call right after jpeg_start_decompress. Installs the scan in place of the
// library's Huffman decoder and returns true when the decode qualifies (see
// above); otherwise leaves the library's decoder in place.
bool JpegInstallEighthScan(j_decompress_ptr info, JpegEighthScan* scan);
