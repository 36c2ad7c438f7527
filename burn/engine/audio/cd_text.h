// CD-Text files for the recorder tool: the album's and each audio track's
// title and performer packed into 18-byte packs, no header.
//
//   byte 0      pack type: 0x80 title, 0x81 performer
//   byte 1      track of the text whose bytes start the pack (0 the album)
//   byte 2      the pack's index in the file (over both types)
//   byte 3      characters of that text before the pack, at most 15 (the
//               upper bits are the block number, 0)
//   bytes 4-15  the texts one after another, each with its zero byte; the
//               last pack of a type is padded with zeros
//   bytes 16-17 the complement of the CRC-16 (0x1021, initial 0, not
//               reflected) of bytes 0-15, high byte first
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/file.h"

struct CDTextTrack {
  std::wstring title, performer;
};

class CCDText {
 public:
  CCDText();

  // Writes the file; false when it cannot be created or a pack cannot be
  // written (a full disc must not pass for a saved file).
  bool WriteFile(const std::wstring& path, const std::wstring& albumTitle, const std::wstring& albumPerformer,
                 const std::vector<CDTextTrack>& tracks);
  uint16_t Crc16(const uint8_t* bytes, size_t count) const;

 private:
  // Packs the text (with its zero byte) after the pending bytes; a byte
  // that does not fill a pack stays pending for the next text.
  void WriteText(wlcore::File& file, uint8_t type, int track, const std::string& text);
  // Writes the pending bytes as a pack, zero-padded.
  void Flush(wlcore::File& file, uint8_t type);
  void WritePack(wlcore::File& file, uint8_t* pack);

  uint16_t crcTable_[256];
  uint8_t pending_[12] = {};
  uint32_t pendingCount_ = 0;
  uint32_t sequence_ = 0;
  // Track and character position of the text whose byte starts the pending
  // pack.
  int packTrack_ = 0;
  uint32_t packPosition_ = 0;
  bool failed_ = false;
};
