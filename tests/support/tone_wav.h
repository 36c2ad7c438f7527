// A small sound file the window tests write where they need a playable
// audio item: one second of a 16-bit mono square tone at 8 kHz as WAV.
#pragma once

#include <cstdint>
#include <string>

namespace qmtest {

inline std::string ToneWav() {
  const uint32_t rate = 8000;
  std::string pcm;
  for (uint32_t i = 0; i < rate; i++) {
    const int16_t v = (i / 10) % 2 ? 8000 : -8000;
    pcm.append(reinterpret_cast<const char*>(&v), 2);
  }
  auto u32 = [](uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [](uint16_t v) { return std::string(reinterpret_cast<const char*>(&v), 2); };
  return "RIFF" + u32(36 + uint32_t(pcm.size())) + "WAVEfmt " + u32(16) + u16(1) + u16(1) + u32(rate) +
         u32(rate * 2) + u16(2) + u16(16) + "data" + u32(uint32_t(pcm.size())) + pcm;
}

}  // namespace qmtest
