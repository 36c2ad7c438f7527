// Media types of RealMedia streams: RealVideo as VideoInfo (and VideoInfo2
// first when a key frame codes another size than the format header), and
// RealAudio by codec FOURCC, with AC-3 before "DNET" and AAC before
// "RAAC"/"RACP". The format blocks carry the stream's type-specific data.
#pragma once

#include <windows.h>

#include <cstdint>

#include "atl/atl.h"
#include "dshow/mediatype.h"

struct RmStreamProperties;

inline GUID RmFourccSubtype(const char* c) {
  const uint32_t code = uint32_t(BYTE(c[0])) | uint32_t(BYTE(c[1])) << 8 | uint32_t(BYTE(c[2])) << 16 | uint32_t(BYTE(c[3])) << 24;
  return {code, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
}
inline constexpr GUID kAc3Subtype = {0x00002000, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
inline constexpr GUID kAacSubtype = {0x000000FF, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};

// Appends the stream's types, preferred first; none for a stream that gets
// no pin. False only when memory ran out.
bool RealVideoMediaTypes(const RmStreamProperties& s, CAtlArray<CMediaType>& types);
bool RealAudioMediaTypes(const RmStreamProperties& s, CAtlArray<CMediaType>& types);
