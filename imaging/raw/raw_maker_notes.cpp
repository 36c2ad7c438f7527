// Exif maker notes: the maker's header form decides the byte order and the
// offset base of the note's directory; the maker tags then give white balance,
// black levels, shooting data, the thumbnail and sometimes the raw data's
// position. Also the small thumbnail directories some notes point to.
//
// One maker's encrypted white-balance block (tag 167) is descrambled with two
// 256-byte tables of its format that this build does not have: that tag is
// not read, and the camera multipliers keep what other tags set.
//
// Bounds: at most 1000 entries a note; the Konica/Minolta scan stops at 16 KiB
// and at the end of the file; the capture note stops at its count and at the
// end of the file.
#include <cctype>
#include <cmath>
#include <cstring>

#include "imaging/raw/raw_core.h"

namespace {

bool Begins(const char* text, const char* prefix) { return !strncmp(text, prefix, strlen(prefix)); }

}  // namespace

// Goes through a small directory for two tags that the caller names. The offset is made absolute
// with base; the length is taken as it stands.
void RawCore::read_thumbnail_note(unsigned base, unsigned offsetTag, unsigned lengthTag) {
  unsigned entries = read_u16();
  if (entries > 1000) return;
  for (unsigned e = 0; e < entries && !feof(input); ++e) {
    unsigned tag, type, count;
    int64_t next;
    read_tiff_entry(base, &tag, &type, &count, &next);
    if (tag == offsetTag) previewOffset = read_u32() + base;
    if (tag == lengthTag) previewLength = read_u32();
    seek(next);
  }
}

// Recognises the header form, sets byte order and base from it, then walks the entries. For nested
// notes prefix becomes the upper half of the tag numbers, so tag 0x0200 under 0x2040 is matched as
// 0x20400200. The caller's byte order is put back on return.
void RawCore::read_maker_note(unsigned base, unsigned prefix) {
  const int16_t savedOrder = byteOrder;
  // The eleventh byte stays zero, so the header is always a terminated string. The strcmp tests
  // below thus need a zero byte right after the name, while Begins accepts anything there.
  char header[11] = {};
  if (fread(header, 1, 10, input)) {}
  if (Begins(header, "KDK") || Begins(header, "VER") || Begins(header, "IIII") || Begins(header, "MMMM")) return;
  if (Begins(header, "KC") || Begins(header, "MLY")) {
    // Konica/Minolta: the multipliers are four words (x, 256, y, 256) somewhere in the note.
    byteOrder = 0x4D4D;
    unsigned w[4] = {};
    for (;;) {
      int64_t at = tell();
      if (at >= int64_t(rawDataOffset) || at >= 16384 || feof(input)) break;
      // The shifts do not keep file order: words 400, 300, 256, 256 end up as w = {400, 256, 300,
      // 256}. The scan moves on after a match, so the last one wins.
      w[0] = w[2];
      w[2] = w[1];
      w[1] = w[3];
      w[3] = read_u16();
      if (w[1] == 256 && w[3] == 256 && w[0] > 256 && w[0] < 640 && w[2] > 256 && w[2] < 640)
        for (int c = 0; c < 4; ++c) cameraMultipliers[c] = float(w[c]);
    }
    byteOrder = savedOrder;
    return;
  }
  if (!strcmp(header, "Nikon")) {
    // A complete TIFF header follows the ten bytes, and offsets in the note count from there.
    base = unsigned(tell());
    // The order mark is two equal bytes, so it reads the same under either byte order.
    byteOrder = int16_t(read_u16());
    if (read_u16() != 42) {
      byteOrder = savedOrder;
      return;
    }
    unsigned offset = read_u32();
    // Eight bytes of that header are already read, and the directory offset counts from its start.
    seek(int64_t(offset) - 8, SEEK_CUR);
  } else if (!strcmp(header, "OLYMPUS")) {
    // Here offsets count from the start of the note itself.
    base = unsigned(tell() - 10);
    seek(-2, SEEK_CUR);
    byteOrder = int16_t(read_u16());
    read_u16();
  } else if (Begins(header, "FUJIFILM") || Begins(header, "SONY") || !strcmp(header, "Panasonic")) {
    byteOrder = 0x4949;
    seek(2, SEEK_CUR);
  } else if (!strcmp(header, "OLYMP") || !strcmp(header, "LEICA") || !strcmp(header, "Ricoh") ||
             !strcmp(header, "EPSON")) {
    seek(-2, SEEK_CUR);
  } else if (!strcmp(header, "AOC") || !strcmp(header, "QVC")) {
    seek(-4, SEEK_CUR);
  } else {
    // No known header: the ten bytes already belong to the directory, so go back to its start.
    seek(-10, SEEK_CUR);
  }

  unsigned entries = read_u16();
  if (entries > 1000) {
    byteOrder = savedOrder;
    return;
  }
  unsigned whiteIndex = 0, serial = 0, version = 0;
  uint8_t block[324] = {};
  const bool pentax = strstr(cameraMake, "PENTAX") != nullptr;
  // Two big-endian words in units of 1/256 are the red and blue factors: 512 means 2.0.
  auto scale256 = [&] {
    byteOrder = 0x4D4D;
    cameraMultipliers[0] = read_u16() / 256.0f;
    cameraMultipliers[2] = read_u16() / 256.0f;
  };
  auto rggb = [&] {
    // The file order is red, green, green, blue, while slot 2 is blue and slot 3 the second green;
    // i ^ (i >> 1) turns 0, 1, 2, 3 into 0, 1, 3, 2.
    for (int i = 0; i < 4; ++i) cameraMultipliers[i ^ (i >> 1)] = read_u16();
    seek(22, SEEK_CUR);
    for (int i = 0; i < 4; ++i) reducedRawScale[i ^ (i >> 1)] = read_u16();
  };
  for (unsigned e = 0; e < entries && !feof(input); ++e) {
    unsigned tag, type, count;
    int64_t next;
    read_tiff_entry(base, &tag, &type, &count, &next);
    tag |= prefix << 16;
    // These two tags carry the same values as 4120 and 4119 and are renamed so the blocks further
    // down handle them.
    if (pentax && tag == 27) tag = 4120;
    if (pentax && tag == 28) tag = 4119;
    // Each block below is one check of the maker table, in its order; a
    // "continue" is a step that ends the entry.
    if (tag == 2 && strstr(cameraMake, "NIKON")) {
      read_u16();
      isoRating = read_u16();
    }
    if (tag == 4 && count > 26 && count < 35) {
      read_u32();
      unsigned v = read_u16();
      // 0x7FFF means no value, and an ISO already known is kept. For v = 160 the result is 50 *
      // 2^(5 - 4) = 100.
      if (v != 0x7FFF && isoRating == 0) isoRating = float(50 * pow(2, v / 32.0 - 4));
      read_u16();
      v = read_u16();
      // In steps of 1/64 of a power of two: 192 gives 2^3, aperture 8.
      if (v != 0x7FFF && fNumber == 0) fNumber = float(pow(2, v / 64.0));
      v = read_u16();
      // The signed value counts down in 1/32 steps: 224 gives 2^-7, or 1/128 second.
      if (v != 0xFFFF && shutterTime == 0) shutterTime = float(pow(2, int16_t(v) / -32.0));
      read_u16();
      // Kept for the white-balance tags 41 and 164, which need this entry to come before them.
      whiteIndex = read_u16();
      read_u16();
      shotNumber = read_u16();
    }
    if ((tag == 4 || tag == 276) && Begins(cameraMake, "KONICA")) {
      seek(tag == 4 ? 140 : 160, SEEK_CUR);
      switch (read_u16()) {
        case 72: orientation = 0; break;
        case 76: orientation = 6; break;
        case 82: orientation = 5; break;
        default: break;
      }
    }
    if (tag == 7 && type == 2 && count > 20) read_line(modelExtra, sizeof modelExtra);
    if (tag == 8 && type == 4) shotNumber = read_u32();
    if (tag == 9 && !strcmp(cameraMake, "Canon")) {
      if (fread(artistName, 1, 64, input)) {}
      artistName[63] = 0;
    }
    if (tag == 12 && count == 4) {
      cameraMultipliers[0] = float(read_tiff_real(int(type)));
      cameraMultipliers[2] = float(read_tiff_real(int(type)));
    }
    if (tag == 13 && type == 7 && read_u16() == 0xAAAA) {
      memset(block, 0, sizeof block);
      if (fread(block, 1, sizeof block, input)) {}
      const uint8_t* mark = find_bytes(block, sizeof block, "\xBB\xBB", 2);
      if (mark) {
        // The code sits ten bytes after the mark and picks a digit of the string: 1 gives
        // orientation 6.
        size_t i = size_t(mark - block) + 10;
        if (i < 70 && block[i] < 3) orientation = "065"[block[i]] - '0';
      }
    }
    if (tag == 16 && type == 4) modelId = read_u32();
    if (tag == 17 && rawCount && Begins(cameraMake, "NIKON")) {
      seek(int64_t(read_u32()) + base);
      read_tiff_directory(base);
    }
    if (tag == 20 && count == 2560 && type == 7) {
      seek(1248, SEEK_CUR);
      scale256();
    }
    if (tag == 21 && type == 2 && rawCount) {
      if (fread(cameraModel, 1, 64, input)) {}
      cameraModel[63] = 0;
    }
    if (tag == 29) {
      int c;
      while ((c = get_byte()) != EOF && c != 0) serial = serial * 10 + unsigned(isdigit(c) ? c - '0' : c % 10);
    }
    if (tag == 129 && type == 4) {
      rawDataOffset = read_u32();
      seek(int64_t(rawDataOffset) + 41);
      sensorHeight = uint16_t(read_u16() * 2);
      sensorWidth = read_u16();
      cfaPattern = 0x61616161;
    }
    if (tag == 41 && type == 1) {
      // The string maps the white setting to a 32-byte record: setting 5 gives record 7, at 7 * 32
      // + 8 = 232 bytes. Settings from 18 up use record 0.
      int c = whiteIndex < 18 ? "012347800000005896"[whiteIndex] - '0' : 0;
      seek(c * 32 + 8, SEEK_CUR);
      for (int i = 0; i < 4; ++i) cameraMultipliers[i ^ (i >> 1) ^ 1] = float(read_u32());
    }
    if (((tag == 129 || tag == 256) && type == 7) || (tag == 640 && type == 1)) {
      // The entry's data is the preview itself, so its position and count are enough.
      previewOffset = unsigned(tell());
      previewLength = count;
    }
    if (tag == 136 && type == 4) {
      previewOffset = read_u32();
      // Zero means there is no preview and must stay zero.
      if (previewOffset) previewOffset += base;
    }
    if (tag == 137 && type == 4) previewLength = read_u32();
    if (tag == 140 || tag == 150) makerBlockOffset = unsigned(tell());
    if (tag == 151) {
      // Four ASCII digits become a number, so "0102" is 102; the version decides where the
      // multipliers lie.
      for (int i = 0; i < 4; ++i) version = version * 10 + unsigned(get_byte() - '0');
      if (version == 100) {
        seek(68, SEEK_CUR);
        for (int i = 0; i < 4; ++i) cameraMultipliers[(i >> 1) | ((i & 1) << 1)] = read_u16();
      } else if (version == 102) {
        seek(6, SEEK_CUR);
        rggb();
        seek(next);
        continue;
      } else if (version == 103) {
        seek(16, SEEK_CUR);
        for (int i = 0; i < 4; ++i) cameraMultipliers[i] = read_u16();
      }
      if (version >= 200) {
        if (version != 205) seek(280, SEEK_CUR);
        if (fread(block, 1, sizeof block, input)) {}
      }
    }
    if (tag == 164 && type == 3) {
      // A white setting takes 48 bytes, so setting 2 starts at byte 96.
      seek(int64_t(whiteIndex) * 48, SEEK_CUR);
      for (int c = 0; c < 3; ++c) cameraMultipliers[c] = read_u16();
    }
    // Tag 167: the descrambling tables are not part of this build (see the top).
    if (tag == 512 && count == 3) {
      read_u32();
      shotNumber = read_u32();
    }
    if (tag == 512 && count == 4)
      for (int i = 0; i < 4; ++i) channelBlack[i ^ (i >> 1)] = read_u16();
    if (tag == 513 && count == 4) {
      rggb();
      seek(next);
      continue;
    }
    if (tag == 544 && count == 53) makerBlockOffset = unsigned(tell() + 14);
    if (tag == 1025 && type == 4 && count == 4)
      for (int i = 0; i < 4; ++i) channelBlack[i ^ (i >> 1)] = read_u32();
    if (tag == 3585) read_capture_note(count);
    if (tag == 3712 && count == 256 && type == 7) {
      seek(48, SEEK_CUR);
      cameraMultipliers[0] = float(read_u16() * 508 * 1.078 / 65536);
      cameraMultipliers[2] = float(read_u16() * 382 * 1.173 / 65536);
    }
    if (tag == 3840 && type == 7) {
      if (count == 614) {
        seek(176, SEEK_CUR);
      } else if (count == 734 || count == 1502) {
        seek(148, SEEK_CUR);
      } else {
        // For other sizes the position of the multipliers is not known, so the entry is left.
        seek(next);
        continue;
      }
      scale256();
    }
    if ((tag == 4113 && count == 9) || tag == 0x20400200)
      for (int i = 0; i < 3; ++i)
        for (int c = 0; c < 3; ++c) cameraMatrix[i][c] = int16_t(read_u16()) / 256.0f;
    if ((tag == 4114 || tag == 0x20400600) && count == 4)
      for (int i = 0; i < 4; ++i) channelBlack[i ^ (i >> 1)] = read_u16();
    // Tag 0x20400100 passes both this test and the next, so its first word is red and its second
    // blue.
    if (tag == 4119 || tag == 0x20400100) cameraMultipliers[0] = read_u16() / 256.0f;
    if (tag == 4120 || tag == 0x20400100) cameraMultipliers[2] = read_u16() / 256.0f;
    if (tag == 8209 && count == 2) scale256();
    // Matches 0x2000, 0x2010 and so on up to 0x2070. The jump must precede the checks for 8224 and
    // 8256, which read a directory at the new position.
    if ((tag | 0x70) == 0x2070 && type == 4) seek(int64_t(read_u32()) + base);
    if (tag == 8208 && type != 7) rawLoader = RawLoader::OlympusAdaptive;
    if (tag == 8224) read_thumbnail_note(base, 257, 258);
    // The nested directory goes through the same header check; with no known header it is read
    // from its first byte.
    if (tag == 8256) read_maker_note(base, 0x2040);
    if (tag == 45096) {
      seek(int64_t(read_u32()) + base);
      read_thumbnail_note(base, 136, 137);
    }
    if (tag == 16385 && count > 500) {
      seek(count == 582 ? 50 : count == 653 ? 68 : count == 5120 ? 142 : 126, SEEK_CUR);
      rggb();
    }
    // Whatever a block above has read or skipped, the next entry starts at its own position.
    seek(next);
  }
  (void)serial;
  byteOrder = savedOrder;
}

// Walks the little-endian records of a capture note, looking for the orientation. A record has a
// tag, 14 skipped bytes and a length, 22 bytes in all, then its data.
void RawCore::read_capture_note(unsigned count) {
  const int16_t savedOrder = byteOrder;
  byteOrder = 0x4949;
  seek(22, SEEK_CUR);
  int64_t offset = 22;
  while (offset + 22 < int64_t(count) && !feof(input)) {
    unsigned recordTag = read_u32();
    seek(14, SEEK_CUR);
    // The stored length includes its own four bytes: 6 means two bytes of data, and offset then
    // grows by 24. Since k is not negative past the check, the loop always moves forward.
    int64_t k = int64_t(read_u32()) - 4;
    if (k < 0) break;  // a record shorter than its own length field
    if (recordTag == 0x76A43207) {
      orientation = read_u16();
      seek(k - 2, SEEK_CUR);
    } else {
      seek(k, SEEK_CUR);
    }
    offset += 22 + k;
  }
  byteOrder = savedOrder;
}
