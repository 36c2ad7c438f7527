// Traditional PKWARE decryption of zip entries. zlib's minizip reads
// encrypted entries only in raw form (its own decryption is compiled out),
// so the archive code decrypts the raw bytes here and inflates them itself.
//
// An encrypted entry's data starts with a 12-byte header; after decryption
// its last byte must equal the check byte (the high byte of the entry's CRC,
// or of its DOS time when the sizes follow in a data descriptor). A wrong
// password fails that check (or, 1 time in 256, the CRC at the end).
#pragma once

#include <cstddef>
#include <cstdint>

class ZipDecrypter {
 public:
  static constexpr size_t kHeaderSize = 12;
  explicit ZipDecrypter(const char* password);
  // Decrypts the header in place; false when the check byte does not match.
  bool CheckHeader(uint8_t header[kHeaderSize], uint8_t checkByte);
  void Decrypt(uint8_t* data, size_t length);

 private:
  void UpdateKeys(uint8_t plain);
  uint8_t KeyStreamByte() const;
  uint32_t keys_[3];
};
