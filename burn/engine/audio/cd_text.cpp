/*
 * Packs album and track texts into 18-byte packs, titles first, then performers. WriteFile resets
 * the pending bytes, pack counter and failure flag; WriteText fills the pending bytes across text
 * boundaries, and Flush passes them to WritePack. This shared state allows one file at a time per
 * object.
 */
#include "audio/cd_text.h"

#include <windows.h>

#include <algorithm>
#include <cstring>

#include "core/ansi_strings.h"

namespace {
// A text in the code page of the file functions, cut to 159 bytes.
std::string ToFileCodePage(const std::wstring& text) {
  char bytes[160] = {};
  UnicodeToAnsi(bytes, text.c_str(), 160);
  return bytes;
}
}  // namespace

CCDText::CCDText() {
  uint16_t bit[8];
  bit[0] = 0x1021;
  // bit[i] is the CRC of a byte with only bit i set; the CRC is linear, so entry 3 is 0x1021 ^
  // 0x2042 = 0x3063.
  for (int i = 1; i < 8; ++i) bit[i] = uint16_t((bit[i - 1] << 1) ^ ((bit[i - 1] & 0x8000) ? 0x1021 : 0));
  for (int j = 0; j < 256; ++j) {
    uint16_t value = 0;
    for (int i = 0; i < 8; ++i)
      if (j & (1 << i)) value ^= bit[i];
    crcTable_[j] = value;
  }
}

uint16_t CCDText::Crc16(const uint8_t* bytes, size_t count) const {
  uint16_t crc = 0;
  for (size_t i = 0; i < count; ++i) crc = uint16_t((crc << 8) ^ crcTable_[((crc >> 8) ^ bytes[i]) & 0xFF]);
  return crc;
}

void CCDText::WritePack(wlcore::File& file, uint8_t* pack) {
  // The index must be set before the CRC, which covers it; it wraps after 255.
  pack[2] = uint8_t(sequence_++);
  uint16_t crc = uint16_t(~Crc16(pack, 16));
  pack[16] = uint8_t(crc >> 8);
  pack[17] = uint8_t(crc);
  if (file.Write(pack, 18) != 18) failed_ = true;
}

// Each pack carries the track and character position of the text whose byte
// starts it, also when that byte was left over from an earlier text.
void CCDText::WriteText(wlcore::File& file, uint8_t type, int track, const std::string& text) {
  uint32_t written = 0, total = uint32_t(text.size()) + 1;  // with its zero byte
  while (written < total) {
    // With "Hello" (6 bytes with its zero) then "Goodbye" (8), the first pack takes 6 of each
    // under Hello's track; the second starts at Goodbye's position 6.
    if (pendingCount_ == 0) {
      packTrack_ = track;
      packPosition_ = written;
    }
    uint32_t piece = std::min(12 - pendingCount_, total - written);
    memcpy(pending_ + pendingCount_, text.c_str() + written, piece);
    pendingCount_ += piece;
    written += piece;
    if (pendingCount_ == 12) Flush(file, type);
  }
}

void CCDText::Flush(wlcore::File& file, uint8_t type) {
  if (pendingCount_ == 0) return;
  uint8_t pack[18] = {type, uint8_t(packTrack_), 0, uint8_t(std::min<uint32_t>(packPosition_, 15))};
  memcpy(pack + 4, pending_, pendingCount_);
  WritePack(file, pack);
  pendingCount_ = 0;
}

bool CCDText::WriteFile(const std::wstring& path, const std::wstring& albumTitle, const std::wstring& albumPerformer,
                        const std::vector<CDTextTrack>& tracks) {
  wlcore::File file(path);
  if (!file.Open(wlcore::File::kCreate)) return false;
  pendingCount_ = 0;
  sequence_ = 0;
  failed_ = false;
  for (uint8_t type : {uint8_t(0x80), uint8_t(0x81)}) {
    bool titles = type == 0x80;
    const std::wstring& album = titles ? albumTitle : albumPerformer;
    // An empty album text is left out, but an empty track text still writes its zero byte.
    if (!album.empty()) WriteText(file, type, 0, ToFileCodePage(album));
    for (size_t i = 0; i < tracks.size(); ++i)
      WriteText(file, type, int(i + 1), ToFileCodePage(titles ? tracks[i].title : tracks[i].performer));
    // A pack has one type, so leftover titles must go out before performers start.
    Flush(file, type);
  }
  return !failed_;
}
