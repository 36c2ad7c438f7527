/*
 * Converts between the byte strings of a skin table and integers, colours and text, and keeps such
 * a table in a map. EncodeSkinInt and ReadSkinInt mirror each other byte by byte. The typed reads
 * fetch an entry through Get and, for integers and colours, check its length before converting.
 * Colours then pass through HexToBytes, while ParseSkinNumber handles decimal text and touches no
 * table.
 */
#include "app/skin/skin_values.h"

#include <climits>

bool SkinMemoryTable::Put(const std::string& key, const std::string& value) {
  entries_[key] = value;
  return true;
}

bool SkinMemoryTable::Get(const std::string& key, std::string* value) {
  auto it = entries_.find(key);
  if (it == entries_.end()) return false;
  // A null `value` asks only whether the key exists; on a miss the caller's string stays
  // untouched.
  if (value) *value = it->second;
  return true;
}

bool SkinMemoryTable::Has(const std::string& key) { return entries_.count(key) != 0; }

// 'G' is 16, masked to 0, so letters past F wrap; '#' fails.
static bool HexDigit(char c, unsigned char* nibble) {
  if (c >= '0' && c <= '9') {
    *nibble = static_cast<unsigned char>(c - '0');
  } else if (c >= 'A' && c <= 'Z') {
    *nibble = static_cast<unsigned char>((c - 'A' + 10) & 0x0F);
  } else if (c >= 'a' && c <= 'z') {
    *nibble = static_cast<unsigned char>((c - 'a' + 10) & 0x0F);
  } else {
    return false;
  }
  return true;
}

bool HexToBytes(unsigned char* out, const char* text, int count) {
  for (int i = 0; i < count; ++i) {
    unsigned char nibble;
    if (!HexDigit(text[i], &nibble)) return false;
    if (i % 2 == 0) {
      // The even digit assigns the whole byte, so `out` needs no clearing: "2E" gives 0x20, then
      // 0x2E.
      out[i / 2] = static_cast<unsigned char>(nibble << 4);
    } else {
      out[i / 2] |= nibble;
    }
  }
  return true;
}

std::string EncodeSkinInt(int32_t value) {
  uint32_t v = static_cast<uint32_t>(value);
  std::string bytes(4, '\0');
  // 300 (0x12C) becomes 2C 01 00 00.
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  return bytes;
}

int32_t ParseSkinNumber(const char* text) {
  if (!text) return 0;
  while (*text == ' ' || *text == '\t' || *text == '\r' || *text == '\n') ++text;
  bool negative = false;
  if (*text == '-' || *text == '+') negative = *text++ == '-';
  int64_t value = 0;
  for (; *text >= '0' && *text <= '9'; ++text) {
    value = value * 10 + (*text - '0');
    // Clamping at each digit keeps the 64-bit value from overflowing; the limit is one above
    // INT_MAX so that -2147483648 survives negation.
    if (value > int64_t(INT_MAX) + 1) value = int64_t(INT_MAX) + 1;
  }
  if (negative) value = -value;
  if (value > INT_MAX) value = INT_MAX;
  return static_cast<int32_t>(value);
}

int32_t ReadSkinInt(SkinTableReader& table, const std::string& key, int32_t defaultValue) {
  std::string bytes;
  if (!table.Get(key, &bytes) || bytes.size() != 4) return defaultValue;
  uint32_t v = 0;
  // Without the unsigned cast, a byte from 0x80 up would sign-extend over the higher bytes.
  for (int i = 0; i < 4; ++i) v |= uint32_t(static_cast<unsigned char>(bytes[i])) << (8 * i);
  return static_cast<int32_t>(v);
}

COLORREF ReadSkinColor(SkinTableReader& table, const std::string& key, COLORREF defaultValue) {
  std::string digits;
  if (!table.Get(key, &digits) || digits.size() != 6) return defaultValue;
  // Digits that are not hex stop the conversion; the bytes converted until
  // then stand and the rest stay 0.
  unsigned char rgb[3] = {0, 0, 0};
  HexToBytes(rgb, digits.c_str(), 6);
  // "2E3035" becomes 0x0035302E, red lowest.
  return RGB(rgb[0], rgb[1], rgb[2]);
}

bool HasSkinColor(SkinTableReader& table, const std::string& key) {
  std::string digits;
  return table.Get(key, &digits) && digits.size() == 6;
}

std::string ReadSkinText(SkinTableReader& table, const std::string& key) {
  std::string text;
  table.Get(key, &text);
  return text;
}
