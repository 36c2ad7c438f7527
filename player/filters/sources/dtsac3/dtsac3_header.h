// The first header of an elementary DTS, AC-3 or E-AC-3 stream, read into
// what the raw source needs to cut the stream into frames of one size: the
// frame size, the rates and the duration of a frame. No window code.
//
// Header bytes used (after the sync word):
//   DTS 7F FE 80 01: frame size - 1 in 14 bits from byte 5, the sampling
//     frequency index in bits 5..2 of byte 8, the bit rate index in the
//     low 2 bits of byte 8 and the top 3 of byte 9.
//   AC-3 0B 77 (77 0B byte-swapped): byte 4 fscod / frmsizecod (AC-3) or
//     fscod / numblkscod (E-AC-3), byte 5 bsid in its top 5 bits; E-AC-3
//     frmsiz in the low 3 bits of byte 2 and byte 3.
#pragma once

#include <cstddef>
#include <cstdint>

namespace dtsac3 {

enum class Kind { Dts, Ac3, Eac3 };

struct Format {
  Kind kind = Kind::Ac3;
  bool byteSwapped = false;       // an AC-3 family stream stored as 16-bit little-endian words
  uint32_t frameSize = 0;         // bytes, at least 1
  uint32_t samplesPerSec = 0;
  uint32_t avgBytesPerSec = 0;
  int64_t frameDuration = 0;      // 100-ns units, above 0
  uint8_t substream = 0;          // DVD substream id
  uint16_t tag = 0;               // WAVE_FORMAT tag
};

// The bytes needed from the start of the stream.
inline constexpr size_t kHeaderBytes = 12;

// False when the bytes start no stream this source can cut: another sync,
// a reserved or open rate (a DTS bit rate or sampling frequency of 0 would
// leave nothing to divide by), an AC-3 frmsizecod of 38 or more, a bsid
// outside 0..8 and 11..16, or too few bytes.
bool ParseHeader(const uint8_t* bytes, size_t size, Format& out);

}  // namespace dtsac3
