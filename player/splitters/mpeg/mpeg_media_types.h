// Media subtype helpers shared by the MPEG splitters.
#pragma once

#include <windows.h>

#include <cstdint>

namespace mpeg {

constexpr uint32_t Fourcc(const char (&s)[5]) {
  return uint32_t(BYTE(s[0])) | uint32_t(BYTE(s[1])) << 8 | uint32_t(BYTE(s[2])) << 16 | uint32_t(BYTE(s[3])) << 24;
}

// The FOURCC or wave-format-tag subtype {XXXXXXXX-0000-0010-8000-00AA00389B71}.
inline GUID WaveSubtype(uint32_t code) {
  return {code, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
}

}  // namespace mpeg
