/*
 * Builds the byte headers that make a raw audio frame look like DVD data, and the subtype GUID for
 * a wave tag; the functions share no state.
 */
#include "dvd_audio.h"

#include <cstring>

namespace dvdaudio {

size_t WritePackHeader(uint8_t* out) {
  static const uint8_t kPack[kPackHeaderSize] = {0x00, 0x00, 0x01, 0xBA, 0x44, 0x00, 0x04,
                                                 0x00, 0x04, 0x01, 0x01, 0x89, 0xC3, 0xF8};
  memcpy(out, kPack, sizeof(kPack));
  return sizeof(kPack);
}

size_t WritePesHeader(uint8_t* out, size_t payload, uint8_t substream, uint16_t firstAccessUnit) {
  // The length field counts what follows it: 21 header bytes less the first 6, plus the payload. A
  // payload of 1792 gives 1807, stored as 07 0F.
  const size_t length = payload + 15;
  const uint8_t header[kPesHeaderSize] = {0x00, 0x00, 0x01, 0xBD, uint8_t(length >> 8), uint8_t(length),
                                          0x81, 0x80, 0x08, 0x21, 0x00, 0x01, 0x00, 0x01,
                                          0xFF, 0xFF, 0xFF, substream, 0x01, uint8_t(firstAccessUnit >> 8),
                                          uint8_t(firstAccessUnit)};
  memcpy(out, header, sizeof(header));
  return sizeof(header);
}

GUID WaveFormatSubtype(WORD tag) {
  return {tag, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
}

}  // namespace dvdaudio
