/*
 * Decrypts traditional PKWARE zip encryption with three running keys seeded from the password;
 * each plain byte advances them, so data must be passed in order.
 */
#include "app/items/zip_crypto.h"

#include <zlib.h>

namespace {
uint32_t Crc32Byte(uint32_t crc, uint8_t b) {
  static const z_crc_t* table = get_crc_table();
  return table[(crc ^ b) & 0xFF] ^ (crc >> 8);
}
}  // namespace

ZipDecrypter::ZipDecrypter(const char* password) : keys_{305419896u, 591751049u, 878082192u} {
  for (const char* p = password ? password : ""; *p; p++) UpdateKeys(uint8_t(*p));
}

void ZipDecrypter::UpdateKeys(uint8_t plain) {
  keys_[0] = Crc32Byte(keys_[0], plain);
  keys_[1] = (keys_[1] + (keys_[0] & 0xFF)) * 134775813u + 1;
  keys_[2] = Crc32Byte(keys_[2], uint8_t(keys_[1] >> 24));
}

uint8_t ZipDecrypter::KeyStreamByte() const {
  uint32_t temp = (keys_[2] | 2) & 0xFFFF;
  return uint8_t((temp * (temp ^ 1)) >> 8);
}

void ZipDecrypter::Decrypt(uint8_t* data, size_t length) {
  for (size_t i = 0; i < length; i++) {
    data[i] ^= KeyStreamByte();
    // Must follow the XOR, because the keys advance with the decrypted byte.
    UpdateKeys(data[i]);
  }
}

bool ZipDecrypter::CheckHeader(uint8_t header[kHeaderSize], uint8_t checkByte) {
  // Also advances the keys past the header, which the data after it depends on.
  Decrypt(header, kHeaderSize);
  return header[kHeaderSize - 1] == checkByte;
}
