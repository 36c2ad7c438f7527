// DVD-style packaging of AC-3 and DTS frames, shared by the raw DTS/AC-3
// source and the AVI to AC-3/DTS filter:
//
//   pack header (14 bytes): 00 00 01 BA 44 00 04 00 04 01 01 89 C3 F8
//   private stream 1 PES header (21 bytes):
//     00 00 01 BD, packet length (16-bit big-endian: payload + 15),
//     81 80 08, PTS 21 00 01 00 01, stuffing FF FF FF,
//     substream id (80 AC-3, 88 DTS, C0 E-AC-3), 01 (frames),
//     first access unit pointer (16-bit big-endian).
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

namespace dvdaudio {

inline constexpr size_t kPackHeaderSize = 14;
inline constexpr size_t kPesHeaderSize = 21;
inline constexpr uint8_t kSubstreamAc3 = 0x80, kSubstreamDts = 0x88, kSubstreamEac3 = 0xC0;
inline constexpr WORD kTagAc3 = 0x2000, kTagDts = 0x2001;
// The largest payload whose PES packet length still fits 16 bits.
inline constexpr size_t kMaxPesPayload = 0xFFFF - 15;

// Each writes its header at `out` and returns its size.
size_t WritePackHeader(uint8_t* out);
size_t WritePesHeader(uint8_t* out, size_t payload, uint8_t substream, uint16_t firstAccessUnit);

// The media subtype of a WAVE_FORMAT tag: the tag in the first 32 bits of
// {XXXXXXXX-0000-0010-8000-00AA00389B71}.
GUID WaveFormatSubtype(WORD tag);

}  // namespace dvdaudio
