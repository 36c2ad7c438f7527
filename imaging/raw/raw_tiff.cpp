// TIFF, Exif, GPS and Kodak directories of camera files into the decoder's
// members, one TiffIfd record per image directory (at most 10), and the choice
// of the raw image, its loader and the thumbnail among them.
//
// Bounds: at most 10 records and 512 entries per directory; nested directories
// each take a record, so nesting ends with the table; element counts are
// multiplied in 64 bits before a value is sought.
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <new>
#include <string>

#include "imaging/raw/raw_core.h"

namespace {

// The string is indexed by TIFF type, one digit per size: type 3 gives 2 bytes, type 5 gives 8.
// Unknown types count as one byte per element.
int TypeSize(unsigned type) {
  static const char kSizes[] = "11124811248488";
  return type < 14 ? kSizes[type] - '0' : 1;
}

bool StartsWith(const char* text, const char* prefix) { return !strncmp(text, prefix, strlen(prefix)); }

const double kD65White[3] = {0.950456, 1, 1.088754};

}  // namespace

// The newline is consumed but not stored. A full field leaves the rest of the line unread, and
// size must be at least 1 because the terminator is written regardless.
void RawCore::read_line(char* field, size_t size) {
  size_t i = 0;
  int c;
  while (i + 1 < size && (c = get_byte()) != EOF && c != '\n') field[i++] = char(c);
  field[i] = 0;
}

// Leaves the file at the entry's value. Up to four bytes sit in the entry itself, so two 16-bit
// values are read in place while three (6 bytes) are reached through an offset. The position of
// the next entry is taken before that jump, and callers seek to it when done.
void RawCore::read_tiff_entry(unsigned base, unsigned* tag, unsigned* type, unsigned* count, int64_t* next) {
  *tag = read_u16();
  *type = read_u16();
  *count = read_u32();
  *next = tell() + 4;
  // 32-bit sums: a directory read from a copied block has a negative base.
  if (uint64_t(TypeSize(*type)) * *count > 4) seek(int64_t(uint32_t(read_u32() + base)));
}

// Follows the chain of directories after a TIFF header. It changes byteOrder without restoring it,
// so a caller in the middle of another directory has to save the order itself.
bool RawCore::read_tiff_header(unsigned base) {
  seek(base);
  // Both bytes of the mark are equal, so it reads correctly whatever byte order was set before.
  byteOrder = int16_t(read_u16());
  if (byteOrder != 0x4949 && byteOrder != 0x4D4D) return false;
  read_u16();
  for (int guard = 0; guard < 64; ++guard) {
    unsigned offset = read_u32();
    if (!offset || feof(input)) break;
    seek(int64_t(offset) + base);
    // On success read_tiff_directory leaves the file just after its entries, which is where the
    // next pass reads the offset of the following directory. The guard ends chains that loop back
    // on themselves.
    if (read_tiff_directory(base)) break;
  }
  return true;
}

// Entries beyond the stored ones repeat the last value, and that value becomes the white level.
// With 1000 entries, places 1000 to 4095 copy entry 999.
void RawCore::read_linearization_table(unsigned count) {
  unsigned n = count < 4096 ? count : 4096;
  if (n == 0) return;  // an empty table has nothing to extend
  read_u16_array(toneCurve, n);
  for (unsigned i = n; i < 4096; ++i) toneCurve[i] = toneCurve[i - 1];
  whiteLevel = toneCurve[4095];
}

// With backwards set, the 19 characters are stored in reverse, so the first byte read lands in
// place 18. Text that does not give six numbers leaves captureTime as it was.
void RawCore::read_date_time(bool backwards) {
  char text[20] = {};
  for (int i = 0; i < 19; ++i) {
    int c = get_byte();
    text[backwards ? 18 - i : i] = char(c == EOF ? 0 : c);
  }
  int f[6];
  if (sscanf(text, "%d:%d:%d %d:%d:%d", &f[0], &f[1], &f[2], &f[3], &f[4], &f[5]) != 6) return;
  struct tm t = {};
  t.tm_year = f[0] - 1900;
  t.tm_mon = f[1] - 1;
  t.tm_mday = f[2];
  t.tm_hour = f[3];
  t.tm_min = f[4];
  t.tm_sec = f[5];
  // mktime takes the fields as local time, here without daylight saving. It returns -1 on failure,
  // which the test for a positive value drops along with dates before 1970.
  t.tm_isdst = 0;
  time_t value = mktime(&t);
  if (value > 0) captureTime = value;
}

// Claims the next TiffIfd record, applies the tags to it or to the decoder's members, and combines
// the colour tags at the end. A return of 1 means that the table is full or the entry count is
// implausible, and callers stop following directories. After a normal return the file stands
// behind the last entry.
int RawCore::read_tiff_directory(unsigned base) {
  if (tiffIfdCount >= 10) return 1;
  unsigned ifd = tiffIfdCount++;
  unsigned entries = read_u16();
  if (entries > 512) return 1;
  // Identity and unit defaults let a directory that has only some of the colour tags go through
  // the same products at the end.
  double cc[4][4] = {}, cm[4][3] = {}, ab[4] = {1, 1, 1, 1}, asn[4] = {}, xyz[3] = {1, 1, 1};
  for (int i = 0; i < 4; ++i) cc[i][i] = 1;
  int matrixPresent = 0;
  unsigned blackRows = 1, blackCols = 1, patternLength = 16;
  uint8_t patternBytes[16] = {}, planeColors[4] = {0, 1, 2, 3};
  bool havePattern = false;
  unsigned curve[6] = {0, 0, 0, 0, 0, 4095};
  unsigned imaconLength = 0;
  unsigned scrambledOffset = 0, scrambledLength = 0, scrambledKey = 0;
  int limit = channelCount < 1 ? 1 : channelCount > 4 ? 4 : channelCount;

  // Translates pattern bytes to channel numbers through planeColors and packs 16 positions of two
  // bits, position 0 lowest. A shorter pattern repeats, so 0, 1, 1, 2 gives 0x94 in each byte, the
  // layout color_at reads. patternLength is a divisor here and must not be 0.
  auto buildPattern = [&]() {
    int colors = channelCount < 1 ? 1 : channelCount > 4 ? 4 : channelCount;
    uint8_t lookup[256] = {};
    for (int c = 0; c < colors; ++c) lookup[planeColors[c]] = uint8_t(c);
    colorDescription[colors] = 0;
    cfaPattern = 0;
    for (int i = 15; i >= 0; --i) cfaPattern = (cfaPattern << 2) | (lookup[patternBytes[i % patternLength]] & 3);
  };
  // Without a usable pattern the first value is the common black level. With one, the values of
  // the repeat tile go to channelBlack by colour, and the common level is cleared so that it is
  // not counted twice. The tile size has to be known before this runs.
  auto blackLevelTag = [&](unsigned type) {
    blackLevel = unsigned(int64_t(read_tiff_real(int(type))));
    if (cfaPattern == 0 || cfaPattern == ~0u) return;
    unsigned d[4];
    d[0] = blackLevel;
    d[1] = blackCols == 2 ? unsigned(int64_t(read_tiff_real(int(type)))) : d[0];
    d[2] = blackRows == 2 ? unsigned(int64_t(read_tiff_real(int(type)))) : d[0];
    d[3] = blackCols == 2 && blackRows == 2 ? unsigned(int64_t(read_tiff_real(int(type)))) : d[1];
    // Gives the second green of a three-colour mosaic channel 3, so that it can hold its own black
    // level: 0x94 in each byte becomes 0xB4, and the tile's channels 0, 1, 1, 2 become 0, 1, 3, 2.
    if (channelCount == 3)
      cfaPattern |= ((cfaPattern >> 2 & 0x22222222) | (cfaPattern << 2 & 0x88888888)) & (cfaPattern << 1);
    for (int c = 0; c < 4; ++c) channelBlack[(cfaPattern >> (2 * c)) & 3] = d[c];
    blackLevel = 0;
  };
  auto stripOffset = [&]() {
    TiffIfd& r = tiffIfds[ifd];
    r.offset = int32_t(read_u32() + base);
    // No depth so far means that the directory may not describe its image, so the data is probed
    // for a JPEG header and the sizes are taken from there.
    if (!r.bitsPerSample) {
      seek(uint32_t(r.offset));
      LosslessJpegHeader jh;
      if (ljpeg_start(&jh, true)) {
        r.compression = 6;
        r.width = jh.columns;
        r.height = jh.rows;
        r.bitsPerSample = jh.bits;
        r.samples = jh.components;
        // An even number of components without subsampling means that neighbouring mosaic samples
        // are stored as components: 2000 columns of 2 components are 4000 pixels across.
        if (!jh.subsampling && (jh.components & 1) == 0) r.width *= jh.components;
        int16_t saved = byteOrder;
        // In an Exif JPEG the embedded TIFF header starts 12 bytes in, after the start marker, the
        // segment marker, its length and the six-byte Exif identifier. Its byte order may differ,
        // hence the save and restore around the call.
        read_tiff_header(uint32_t(r.offset) + 12);
        byteOrder = saved;
      }
    }
  };

  for (unsigned e = 0; e < entries; ++e) {
    unsigned tag, type, count;
    int64_t next;
    read_tiff_entry(base, &tag, &type, &count, &next);
    // Looked up afresh for each entry because tag 330 can move ifd on to the next record.
    TiffIfd& r = tiffIfds[ifd < 10 ? ifd : 9];
    switch (tag) {
      case 2: case 256: case 61441: r.width = int32_t(read_tiff_int(int(type))); break;
      case 3: case 257: case 61442: r.height = int32_t(read_tiff_int(int(type))); break;
      case 11: case 305: {
        char software[64];
        read_line(software, sizeof software);
        if (StartsWith(software, "Adobe") || StartsWith(software, "pelmo") || StartsWith(software, "UFRaw") ||
            StartsWith(software, "Bibble") || StartsWith(software, "Nikon Scan") ||
            !strcmp(software, "Digital Photo Professional"))
          rawCount = 0;
        break;
      }
      case 17: case 18:
        // Tags 17 and 18 fill places 0 and 2. The values are fixed point with 256 as one, so 512
        // becomes 2.0.
        if (type == 3 && count == 1) cameraMultipliers[(tag - 17) * 2] = read_u16() / 256.0f;
        break;
      case 23:
        if (type == 3) isoRating = read_u16();
        break;
      case 36: case 37: case 38: cameraMultipliers[tag - 36] = read_u16(); break;
      case 39:
        if (count >= 50 && cameraMultipliers[0] == 0) {
          seek(12, SEEK_CUR);
          for (int c = 0; c < 3; ++c) cameraMultipliers[c] = read_u16();
        }
        break;
      case 46:
        // The bytes are tested in order, so none is consumed unless the type is 7. A JPEG start
        // marker makes the value a preview, which begins two bytes before the current position.
        if (type == 7 && get_byte() == 0xFF && get_byte() == 0xD8) {
          previewOffset = unsigned(tell() - 2);
          previewLength = count;
        }
        break;
      case 258: case 61443:
        // The number of depth values is the number of samples; only the first depth is read and
        // stands for the rest.
        r.samples = int32_t(count & 7);
        r.bitsPerSample = int32_t(read_tiff_int(int(type)));
        break;
      case 259: r.compression = read_u16(); break;
      case 262: r.photometric = read_u16(); break;
      case 270:
        if (fread(imageDescription, 1, 512, input)) {}
        imageDescription[511] = 0;
        break;
      case 271: read_line(cameraMake, sizeof cameraMake); break;
      case 272: read_line(cameraModel, sizeof cameraModel); break;
      case 273: case 513: case 61447: stripOffset(); break;
      // Maps the TIFF orientation to the decoder's own code by position in the string: 1 gives 0,
      // 3 gives 3 and 6 gives 6, while 8 is masked to place 0 and gives 5.
      case 274: r.orientation = "50132467"[read_u16() & 7] - '0'; break;
      case 277: r.samples = int32_t(read_tiff_int(int(type)) & 7); break;
      case 279: case 514: case 61448: r.byteCount = int32_t(read_u32()); break;
      case 280:
        if (type == 4) {
          rawLoader = RawLoader::PanasonicBlocks;
          loaderFlags = 0x2008;
          stripOffset();
        }
        break;
      case 291: read_linearization_table(count); break;
      case 306: read_date_time(false); break;
      case 315:
        if (fread(artistName, 1, 64, input)) {}
        artistName[63] = 0;
        break;
      case 322: tileCols = read_tiff_int(int(type)); break;
      case 323: tileRows = read_tiff_int(int(type)); break;
      case 324:
        // With several tiles the record points at the list of tile offsets, where the file stands
        // now; with a single tile it takes the offset itself.
        r.offset = int32_t(count > 1 ? unsigned(tell()) : read_u32());
        if (count == 4) {
          rawLoader = RawLoader::Sinar4Shot;
          rawCount = 5;
        }
        break;
      case 330:
        if (!strcmp(cameraModel, "DSLR-A100") && r.width == 3872) {
          rawLoader = RawLoader::SonyHuffman;
          rawDataOffset = read_u32() + base;
          if (ifd < 9) ++ifd;  // the following tags fill the next record (never past the table)
        } else {
          for (unsigned i = 0; i < count && i < 64; ++i) {
            int64_t saved = tell();
            seek(int64_t(read_u32()) + base);
            // The nested call leaves the file elsewhere, so the place in the offset list is saved
            // first and stepped by 4 afterwards. A refusal ends the list.
            if (read_tiff_directory(base)) break;
            seek(saved + 4);
          }
        }
        break;
      case 400:
        strcpy(cameraMake, "Sarnoff");
        whiteLevel = 0xFFF;
        break;
      // The four values are the inner knees of a curve running from 0 to 4095. Each entry adds a
      // step to the one before it, and the step doubles from segment to segment: 1, 2, 4, 8, 16.
      case 28688:
        for (int c = 0; c < 4; ++c) curve[c + 1] = (read_u16() >> 2) & 0xFFF;
        for (int i = 0; i < 5; ++i)
          for (unsigned j = curve[i] + 1; j <= curve[i + 1] && j < 0x10000; ++j)
            toneCurve[j] = uint16_t(toneCurve[j - 1] + (1 << i));
        break;
      case 29264:
        read_minolta_header(unsigned(tell()));
        // A zero width makes the sensor area 0, so that choose_tiff_images accepts the largest
        // usable record whatever size was set before.
        sensorWidth = 0;
        break;
      case 29184: scrambledOffset = read_u32(); break;
      case 29185: scrambledLength = read_u32(); break;
      case 29217: scrambledKey = read_u32(); break;
      case 29443:
        // Exchanges the first two places: the file's first value goes to index 1 and its second to
        // index 0, while the other two keep their order.
        for (int c = 0; c < 4; ++c) cameraMultipliers[c ^ (c < 2)] = read_u16();
        break;
      case 29459: {
        for (int c = 0; c < 4; ++c) cameraMultipliers[c] = read_u16();
        // Two values of 1024 in the middle are taken as the greens, and the last pair is swapped;
        // otherwise the first pair is. Either way the greens end up at places 1 and 3.
        int i = cameraMultipliers[1] == 1024 && cameraMultipliers[2] == 1024 ? 2 : 0;
        std::swap(cameraMultipliers[i], cameraMultipliers[i + 1]);
        break;
      }
      case 33405: read_line(modelExtra, sizeof modelExtra); break;
      case 65026:
        if (type == 2) read_line(modelExtra, sizeof modelExtra);
        break;
      case 33422: case 64777: {
        // At most 16 positions are used. Distinct colours are counted through a bit mask, and
        // channelCount and the pattern change only when one to four colours are found.
        patternLength = count > 16 ? 16 : count;
        if (patternLength == 0) break;
        for (unsigned i = 0; i < patternLength; ++i) patternBytes[i] = uint8_t(get_byte());
        uint32_t seen = 0;
        int colors = 0;
        for (unsigned i = 0; i < patternLength; ++i) {
          if (patternBytes[i] < 32 && !(seen & (1u << patternBytes[i]))) {
            seen |= 1u << patternBytes[i];
            ++colors;
          }
        }
        // More than four colours cannot be held by a pixel: the pattern is refused.
        if (colors < 1 || colors > 4 || seen == 0) break;
        channelCount = colors;
        // The mask shows which colour codes occur. 0x38 means codes 3, 4 and 5, which become
        // channels 0, 1 and 2; 0x3A also has code 1, which becomes channel 3.
        if (seen == 0x38) planeColors[0] = 3, planeColors[1] = 4, planeColors[2] = 5;
        if (seen == 0x3A) planeColors[0] = 5, planeColors[1] = 3, planeColors[2] = 4, planeColors[3] = 1;
        havePattern = true;
        buildPattern();
        break;
      }
      case 33424: case 65024:
        seek(int64_t(read_u32()) + base);
        read_kodak_directory(base);
        break;
      case 33434: shutterTime = float(read_tiff_real(int(type))); break;
      case 33437: fNumber = float(read_tiff_real(int(type))); break;
      case 34303: strcpy(cameraMake, "Leaf"); break;
      case 34306:
        for (int c = 0; c < 4; ++c) {
          unsigned v = read_u16();
          // The file holds reciprocals, so 2048 becomes a multiplier of 2.0; zero is kept as 0 to
          // avoid the division. The XOR swaps the places within each pair.
          cameraMultipliers[c ^ 1] = v ? 4096.0f / v : 0;
        }
        break;
      case 34307: {
        char text[8] = {};
        if (fread(text, 1, 7, input)) {}
        if (strncmp(text, "MATRIX", 6)) break;
        channelCount = 4;
        noColorMatrix = 0;
        for (int i = 0; i < 3; ++i)
          for (int c = 0; c < 4; ++c) {
            float v = 0;
            // A number that cannot be parsed leaves the matrix cell at its previous value.
            if (fscanf(input, "%f", &v) == 1) cameraToRgb[i][c ^ 1] = v;
          }
        break;
      }
      case 34310:
        read_leaf_packets(unsigned(tell()));
        strcpy(cameraMake, "Leaf");
        break;
      case 34665:
        seek(int64_t(read_u32()) + base);
        read_exif_directory(base);
        break;
      case 34853:
        seek(int64_t(read_u32()) + base);
        read_gps_directory(base);
        break;
      case 37122: kodakComponentBits = read_u32(); break;
      case 37386: focalLength = float(read_tiff_real(int(type))); break;
      case 37393: shotNumber = read_tiff_int(int(type)); break;
      case 37400:
        noColorMatrix = 0;
        for (int i = 0; i < 3; ++i) {
          // Each row has four numbers and the first is not used, but it must be read to reach the
          // other three.
          read_tiff_real(int(type));
          for (int c = 0; c < 3; ++c) cameraToRgb[i][c] = float(read_tiff_real(int(type)));
        }
        break;
      case 46275:
        strcpy(cameraMake, "Imacon");
        rawDataOffset = unsigned(tell());
        imaconLength = count;
        break;
      case 46279:
        // Tag 46275 must come first, since the length it stores decides below how the image is
        // laid out.
        if (!imaconLength) break;
        seek(78, SEEK_CUR);
        sensorWidth = uint16_t(read_u32());
        sensorHeight = uint16_t(read_u32());
        cropLeft = uint16_t(read_u32() & 7);
        pictureWidth = uint16_t(sensorWidth - cropLeft - (read_u32() & 7));
        cropTop = uint16_t(read_u32() & 7);
        pictureHeight = uint16_t(sensorHeight - cropTop - (read_u32() & 7));
        if (sensorWidth == 7262) pictureHeight = 5444, pictureWidth = 7244, cropLeft = 7;
        seek(52, SEEK_CUR);
        for (int c = 0; c < 3; ++c) cameraMultipliers[c] = float(read_tiff_real(11));
        seek(114, SEEK_CUR);
        orientation = (read_u16() >> 7) * 90;
        // Six bytes per pixel is three 16-bit samples, so the data is full colour and has no
        // mosaic. The sizes are then swapped for a quarter turn and the orientation is cleared.
        if (uint64_t(pictureWidth) * pictureHeight * 6 == imaconLength) {
          if (orientation % 180 == 90) std::swap(pictureWidth, pictureHeight);
          orientation = 0;
          cfaPattern = 0;
        }
        snprintf(cameraModel, sizeof cameraModel, "Ixpress %d-Mp", int(uint64_t(pictureHeight) * pictureWidth / 1000000));
        rawLoader = RawLoader::ThreeChannel;
        if (cfaPattern) {
          // An odd left margin shifts the mosaic by one column, so each pair of colours changes
          // places: the tile 0, 1, 1, 2 becomes 1, 0, 2, 1, which packs to 0x61.
          if (cropLeft & 1) cfaPattern = 0x61616161;
          rawLoader = RawLoader::Unpacked;
        }
        whiteLevel = 0xFFFF;
        break;
      case 50454: case 50455: {
        // The count is held to the file's length before memory is reserved. The extra byte keeps
        // the text terminated for strchr and sscanf.
        if (count == 0 || int64_t(count) > fileLength) break;
        std::vector<char> text(size_t(count) + 1, 0);
        size_t got = fread(text.data(), 1, count, input);
        text[got] = 0;
        for (char* line = text.data(); line && *line;) {
          if (!strncmp(line, "Neutral ", 8))
            sscanf(line + 8, "%f %f %f", &cameraMultipliers[0], &cameraMultipliers[1], &cameraMultipliers[2]);
          char* end = strchr(line, '\n');
          line = end ? end + 1 : nullptr;
        }
        break;
      }
      case 50458:
        if (!cameraMake[0]) strcpy(cameraMake, "Hasselblad");
        break;
      case 50459: {
        int16_t savedOrder = byteOrder;
        int64_t p = tell();
        // This block has its own byte order, and its offsets count from its start p. Putting the
        // record count back gives up the records it added, so they cannot be chosen as images,
        // while members set by its tags remain.
        unsigned savedCount = tiffIfdCount;
        byteOrder = int16_t(read_u16());
        read_u16();
        seek(p + read_u32());
        read_tiff_directory(unsigned(p));
        whiteLevel = 0xFFFF;
        tiffIfdCount = savedCount;
        byteOrder = savedOrder;
        break;
      }
      case 50706:
        // Packs four version bytes with the first one highest, so 1, 4, 0, 0 becomes 0x01040000,
        // the form ljpeg_read_difference compares with.
        for (int c = 0; c < 4; ++c) dngRevision = (dngRevision << 8) + unsigned(get_byte() & 0xFF);
        if (!cameraMake[0]) strcpy(cameraMake, "DNG");
        rawCount = 1;
        break;
      case 50710: {
        unsigned n = count > 4 ? 4 : count;
        if (n == 0 || !havePattern) break;  // plane colours without a pattern are ignored
        channelCount = int(n);
        for (unsigned c = 0; c < n; ++c) planeColors[c] = uint8_t(get_byte());
        buildPattern();
        break;
      }
      case 50711:
        if (read_u16() == 2) {
          diagonalWidth = 1;
          cfaPattern = 0x49494949;
        }
        break;
      case 50712: read_linearization_table(count); break;
      case 50713:
        // blackLevelTag uses these sizes to decide how many values to read, so this tag has to
        // come before 50714.
        blackRows = read_u16();
        blackCols = read_u16();
        break;
      case 50714: blackLevelTag(type); break;
      case 61450:
        blackRows = blackCols = 2;
        blackLevelTag(type);
        break;
      case 50715: case 50716: {
        if (count == 0 || count > 0x10000) break;
        double sum = 0;
        for (unsigned i = 0; i < count; ++i) sum += read_tiff_real(int(type));
        // The mean of the deltas is added to the level already set and rounded: deltas 1, 2, 3, 4
        // on a level of 100 give 2.5 + 0.5 + 100 = 103.
        blackLevel = unsigned(int64_t(sum / count + 0.5 + blackLevel));
        break;
      }
      case 50717: whiteLevel = read_tiff_int(int(type)); break;
      case 50718: {
        double ratio = read_tiff_real(int(type));
        double divisor = read_tiff_real(int(type));
        pixelRatio = ratio / divisor;
        if (!(pixelRatio > 0.01 && pixelRatio < 100)) pixelRatio = 1;  // a damaged ratio keeps square pixels
        break;
      }
      case 50721: case 50722:
        for (int row = 0; row < limit; ++row)
          for (int j = 0; j < 3; ++j) cm[row][j] = read_tiff_real(int(type));
        matrixPresent = 1;
        break;
      case 50723: case 50724:
        for (int i = 0; i < limit; ++i)
          for (int c = 0; c < limit; ++c) cc[i][c] = read_tiff_real(int(type));
        break;
      case 50727:
        for (int c = 0; c < limit; ++c) ab[c] = read_tiff_real(int(type));
        break;
      case 50728:
        for (int c = 0; c < limit; ++c) asn[c] = read_tiff_real(int(type));
        break;
      case 50729:
        xyz[0] = read_tiff_real(int(type));
        xyz[1] = read_tiff_real(int(type));
        // The file stores only x and y; z is what remains to 1. Dividing by the D65 white turns
        // the three into scale factors for the camera matrix columns.
        xyz[2] = 1 - xyz[0] - xyz[1];
        for (int c = 0; c < 3; ++c) xyz[c] /= kD65White[c];
        break;
      case 50740:
        if (!dngRevision) {
          // The absolute position is kept because read_minolta_header moves the file, and the same
          // place is then read again as a directory.
          int64_t j = int64_t(read_u32()) + base;
          read_minolta_header(unsigned(j));
          seek(j);
          read_tiff_directory(base);
        }
        break;
      case 50752: read_u16_array(sliceLayout, 3); break;
      case 50829: {
        unsigned top = read_tiff_int(int(type)), left = read_tiff_int(int(type));
        unsigned bottom = read_tiff_int(int(type)), right = read_tiff_int(int(type));
        cropTop = uint16_t(top);
        cropLeft = uint16_t(left);
        pictureHeight = uint16_t(bottom - top);
        pictureWidth = uint16_t(right - left);
        break;
      }
      case 61440: read_tiff_directory(base); break;
      case 61454:
        // The values arrive as green, red, blue: the index runs 1, 0, 2.
        for (int i = 0; i < 3; ++i) cameraMultipliers[(4 - i) % 3] = float(read_tiff_int(int(type)));
        break;
      case 64772:
        if (count >= 13) {
          seek(16, SEEK_CUR);
          rawDataOffset = read_u32();
          seek(28, SEEK_CUR);
          rawDataOffset += read_u32();
          rawLoader = RawLoader::BitPacked;
        }
        break;
      default: break;
    }
    // Handlers may stop anywhere, even inside another directory, so the position is set anew after
    // each entry.
    seek(next);
  }
  // Offset, length and key come from three separate tags, so the block can be read only after the
  // loop.
  if (scrambledLength) {
    // Back to the end of the entries, where a chain of directories goes on.
    const int64_t resume = tell();
    read_scrambled_directory(scrambledOffset, scrambledLength, scrambledKey);
    seek(resume);
  }
  // Worked out again because the pattern and plane colour tags may have changed channelCount since
  // the start.
  limit = channelCount < 1 ? 1 : channelCount > 4 ? 4 : channelCount;
  // DNG colour: calibration times analog balance, then the camera matrix.
  for (int i = 0; i < limit; ++i)
    for (int c = 0; c < limit; ++c) cc[i][c] *= ab[i];
  // Each cell is the calibration row times the camera matrix column, scaled by the white factor of
  // that column. This waits until the entries are read, since the factors come from different
  // tags.
  if (matrixPresent) {
    double camXyz[4][3] = {};
    for (int c = 0; c < limit; ++c)
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < limit; ++j) camXyz[c][i] += cc[c][j] * cm[j][i] * xyz[i];
    set_camera_xyz(camXyz);
  }
  // The tag gives the camera's response to neutral, so the multipliers are its reciprocals: 0.5
  // becomes 2. A zero response gives 0 instead of a division.
  if (asn[0] != 0) {
    cameraMultipliers[3] = 0;
    for (int c = 0; c < limit; ++c) cameraMultipliers[c] = asn[c] != 0 ? float(1 / asn[c]) : 0;
  }
  // With no matrix to absorb it, the diagonal of the calibration is divided out of the daylight
  // multipliers.
  if (!matrixPresent)
    for (int c = 0; c < limit; ++c)
      if (cc[c][c] != 0) daylightMultipliers[c] = float(daylightMultipliers[c] / cc[c][c]);
  return 0;
}

// Reads exposure data and hands the maker note on to read_maker_note. The image size tags are used
// only for EASTMAN cameras while fewer than three directories have been recorded, because they
// overwrite the sensor size.
void RawCore::read_exif_directory(unsigned base) {
  bool kodak = StartsWith(cameraMake, "EASTMAN") && tiffIfdCount < 3;
  unsigned entries = read_u16();
  if (entries > 1000) return;
  for (unsigned e = 0; e < entries; ++e) {
    unsigned tag, type, count;
    int64_t next;
    read_tiff_entry(base, &tag, &type, &count, &next);
    switch (tag) {
      case 33434: shutterTime = float(read_tiff_real(int(type))); break;
      case 33437: fNumber = float(read_tiff_real(int(type))); break;
      case 34855: isoRating = read_u16(); break;
      case 36867: case 36868: read_date_time(false); break;
      case 37500: read_maker_note(base, 0); break;
      case 37377: {
        // The tag holds a base-2 logarithm of the speed, so 5 means 2^-5, or 1/32 second. The
        // bound of 128 keeps the result within the range of a float.
        double e2 = -read_tiff_real(int(type));
        if (e2 < 128) shutterTime = float(pow(2, e2));
        break;
      }
      // The aperture is stored as twice the base-2 logarithm of the f-number: 6 gives 2^3 = 8.
      case 37378: fNumber = float(pow(2, read_tiff_real(int(type)) / 2)); break;
      case 37386: focalLength = float(read_tiff_real(int(type))); break;
      case 40962:
        if (kodak) sensorWidth = uint16_t(read_u32());
        break;
      case 40963:
        if (kodak) sensorHeight = uint16_t(read_u32());
        break;
      case 41730:
        // The word packs two 16-bit dimensions, both 2. Each of the four colours that follow is
        // repeated in the four bytes of the pattern at its own two bits, so 0, 1, 1, 2 gives
        // 0x94949494.
        if (read_u32() == 0x20002) {
          exifCfaPattern = 0;
          for (int c = 0; c < 8; c += 2) exifCfaPattern |= (unsigned(get_byte() & 0xFF) * 0x01010101u) << c;
        }
        break;
      default: break;
    }
    seek(next);
  }
}

// Packs the values into fixed places of gpsFields: tags 2, 4 and 7 take six words each from 0, 6
// and 12, tag 6 takes 18 and 19, the texts of tags 18 and 29 start at 20 and 23, and the single
// letters of tags 1, 3 and 5 go to 29, 30 and 31.
void RawCore::read_gps_directory(unsigned base) {
  unsigned entries = read_u16();
  if (entries > 1000) return;
  for (unsigned e = 0; e < entries; ++e) {
    unsigned tag, type, count;
    int64_t next;
    read_tiff_entry(base, &tag, &type, &count, &next);
    switch (tag) {
      case 1: case 3: case 5: gpsFields[29 + tag / 2] = unsigned(get_byte() & 0xFF); break;
      case 2: case 4: case 7:
        for (int c = 0; c < 6; ++c) gpsFields[tag / 3 * 6 + c] = read_u32();
        break;
      case 6:
        for (int c = 0; c < 2; ++c) gpsFields[18 + c] = read_u32();
        break;
      case 18: case 29: {
        char text[12] = {};
        // At most 11 characters are kept. The buffer starts as zeros, so the 12 bytes copied into
        // three words hold no leftovers; a count of 0 is skipped because read_line needs room for
        // its terminator.
        unsigned n = count < 12 ? count : 12;
        if (n > 0) read_line(text, n);
        memcpy(&gpsFields[14 + tag / 3], text, 12);
        break;
      }
      default: break;
    }
    seek(next);
  }
}

// The white balance index w selects which later tags apply, so an entry only has effect if the one
// that sets w came before it. With w = 1 the scales are in tag 2131 and the polynomial in 2141; -2
// means that no setting has been chosen.
void RawCore::read_kodak_directory(unsigned base) {
  int w = -2;
  double t = 6500, mul[3] = {1, 1, 1};
  unsigned entries = read_u16();
  if (entries > 1024) return;
  static const unsigned kWbTags[7] = {64037, 64040, 64039, 64041, 0, 0, 64042};
  for (unsigned e = 0; e < entries; ++e) {
    unsigned tag, type, count;
    int64_t next;
    read_tiff_entry(base, &tag, &type, &count, &next);
    if (tag == 1020) w = int(read_tiff_int(int(type)));
    if (tag == 1021 && count == 72) {
      seek(40, SEEK_CUR);
      for (int c = 0; c < 3; ++c) {
        unsigned v = read_u16();
        cameraMultipliers[c] = v ? 2048.0f / v : 0;
      }
      w = -2;
    }
    if (tag == 2118) t = read_tiff_int(int(type));
    if (int(tag) == 2130 + w)
      for (int c = 0; c < 3; ++c) mul[c] = read_tiff_real(int(type));
    if (int(tag) == 2140 + w && w >= 0)
      for (int c = 0; c < 3; ++c) {
        // Evaluates a cubic in the colour temperature divided by 100, so the default of 6500 gives
        // k = 65. The multiplier is 2048 over that value times the scale, and a zero product
        // leaves the old multiplier alone.
        double r[4], k = t / 100;
        for (double& v : r) v = read_tiff_real(int(type));
        double s = r[0] + r[1] * k + r[2] * k * k + r[3] * k * k * k;
        if (s * mul[c] != 0) cameraMultipliers[c] = float(2048 / (s * mul[c]));
      }
    if (tag == 2317) read_linearization_table(count);
    if (tag == 6020) isoRating = float(read_tiff_int(int(type)));
    if (tag == 64013) w = get_byte();
    // The zeros in kWbTags mark settings without a tag of their own, and the range test comes
    // first so that w = -2 cannot index the table.
    if (w >= 0 && w < 7 && kWbTags[w] && tag == kWbTags[w])
      for (int c = 0; c < 3; ++c) cameraMultipliers[c] = float(read_u32());
    if (tag == 64019) pictureWidth = uint16_t(read_tiff_int(int(type)));
    // Rounds an odd height up to the next even one: 1001 becomes 1002.
    if (tag == 64020) pictureHeight = uint16_t((read_tiff_int(int(type)) + 1) & ~1u);
    seek(next);
  }
}

// Runs on the records gathered by read_tiff_directory: it picks the raw image, derives its loader
// from compression, depth and byte count, and then picks a preview from the other records.
void RawCore::choose_tiff_images() {
  previewFormat = 16;
  if (previewOffset) {
    seek(previewOffset);
    LosslessJpegHeader jh;
    if (ljpeg_start(&jh, true)) {
      previewFormat = unsigned(jh.bits);
      previewWidth = uint16_t(jh.columns);
      previewHeight = uint16_t(jh.rows);
    }
  }
  int raw = -1, maxSamples = 0;
  for (unsigned i = 0; i < tiffIfdCount && i < 10; ++i) {
    const TiffIfd& r = tiffIfds[i];
    if (r.samples > maxSamples) maxSamples = r.samples > 3 ? 3 : r.samples;
    // The largest area wins, and it must exceed the sensor size already known; of equal ones the
    // first stays. Three-sample records with compression 6 are left out, and both sides must fit
    // 16 bits because the sensor size is stored that way.
    if ((r.compression != 6 || r.samples != 3) && (r.width | r.height) < 0x10000 && r.width > 0 && r.height > 0 &&
        int64_t(r.width) * r.height > int64_t(sensorWidth) * sensorHeight) {
      sensorWidth = uint16_t(r.width);
      sensorHeight = uint16_t(r.height);
      tiffBitsPerSample = unsigned(r.bitsPerSample);
      tiffCompression = unsigned(r.compression);
      rawDataOffset = unsigned(r.offset);
      tiffOrientation = r.orientation;
      tiffSamplesPerPixel = unsigned(r.samples);
      raw = int(i);
    }
  }
  // Runs from the last record to the first, so the earliest record with a nonzero orientation
  // decides, even over the raw image's own.
  for (int i = int(tiffIfdCount < 10 ? tiffIfdCount : 10); i--;)
    if (tiffIfds[i].orientation) tiffOrientation = tiffIfds[i].orientation;
  // A loader already set by a tag is kept, so the compression is consulted only when there is
  // none.
  if (raw >= 0 && rawLoader == RawLoader::None) {
    const TiffIfd& r = tiffIfds[raw];
    switch (tiffCompression) {
      case 0: case 1:
        switch (tiffBitsPerSample) {
          case 8: rawLoader = RawLoader::EightBit; break;
          case 12:
            if (r.photometric == 2) loaderFlags = 6;
            rawLoader = StartsWith(cameraMake, "PENTAX") ? RawLoader::Unpacked : RawLoader::BitPacked;
            break;
          case 14: case 16: rawLoader = RawLoader::Unpacked; break;
          default: break;
        }
        // Eight bytes for five pixels points to a padded 12-bit packing, whatever depth the tag
        // gave: 4000 by 3000 pixels take 19,200,000 bytes. This follows the switch so that it
        // overrides the choice made there.
        if (uint64_t(unsigned(r.byteCount)) * 5 == uint64_t(sensorWidth) * sensorHeight * 8) {
          tiffBitsPerSample = 12;
          rawLoader = RawLoader::BitPacked;
          loaderFlags = 17;
        }
        break;
      case 6: case 7: case 99: rawLoader = RawLoader::Ljpeg; break;
      case 262: rawLoader = RawLoader::Kodak262; break;
      case 32767:
        // The byte count tells the variants of this compression apart: one byte per pixel is the
        // ARW2 form, a size other than plain packing is Huffman coded, and an exact match falls
        // through to the bit-packed loader with loaderFlags at 16.
        if (unsigned(r.byteCount) == unsigned(sensorWidth) * sensorHeight) {
          tiffBitsPerSample = 12;
          rawLoader = RawLoader::SonyArw2;
          break;
        }
        if (uint64_t(unsigned(r.byteCount)) * 8 != uint64_t(sensorWidth) * sensorHeight * tiffBitsPerSample) {
          sensorHeight = uint16_t(sensorHeight + 8);
          rawLoader = RawLoader::SonyHuffman;
          break;
        }
        loaderFlags = 15;
        [[fallthrough]];
      case 32769:
        loaderFlags += 1;
        [[fallthrough]];
      case 32770: case 32773: rawLoader = RawLoader::BitPacked; break;
      // Leaves the loader unset without clearing rawCount, unlike an unknown compression.
      case 32867: break;
      case 34713: rawLoader = RawLoader::NikonHuffman; break;
      case 65000:
        switch (r.photometric) {
          case 2: rawLoader = RawLoader::KodakRgbDelta; cfaPattern = 0; break;
          case 6: rawLoader = RawLoader::KodakYccDelta; cfaPattern = 0; break;
          case 32803: rawLoader = RawLoader::KodakDelta; break;
          default: break;
        }
        break;
      case 65535: rawLoader = RawLoader::PentaxHuffman; break;
      default: rawCount = 0;
    }
  }
  // Outside DNG, three-sample data and 8-bit data are treated as finished pictures, with
  // exceptions for certain depths, Kodak cameras and the debug marking.
  if (!dngRevision) {
    bool threeSamples = raw >= 0 && tiffSamplesPerPixel == 3 && tiffIfds[raw].byteCount != 0 &&
                        tiffBitsPerSample != 14 && tiffBitsPerSample != 2048;
    bool eightBit = tiffBitsPerSample == 8 && !strstr(cameraMake, "KODAK") && !strstr(cameraMake, "Kodak") &&
                    !strstr(modelExtra, "DEBUG RAW");
    if (threeSamples || eightBit) rawCount = 0;
  }
  int thumb = -1;
  for (unsigned i = 0; i < tiffIfdCount && i < 10; ++i) {
    const TiffIfd& r = tiffIfds[i];
    if (int(i) == raw || r.samples != maxSamples) continue;
    int64_t bits1 = int64_t(r.bitsPerSample) + 1, pbits1 = int64_t(previewFormat) + 1;
    if (bits1 == 0 || pbits1 == 0) continue;
    // A damaged depth can make the square exceed 64 bits: the area then counts as nothing.
    uint64_t pden = pbits1 >= (int64_t(1) << 32) ? UINT64_MAX : uint64_t(pbits1) * uint64_t(pbits1);
    // Compares area divided by the square of depth plus one, so large and shallow images win. At
    // 160 by 120, 8 bits score 19200 / 81 = 237 and 16 bits only 66. The winner becomes the new
    // standard for the records after it.
    if (int64_t(r.width) * r.height / (bits1 * bits1) > int64_t(uint64_t(previewWidth) * previewHeight / pden)) {
      previewWidth = uint16_t(r.width);
      previewHeight = uint16_t(r.height);
      previewOffset = unsigned(r.offset);
      previewLength = unsigned(r.byteCount);
      previewFormat = unsigned(r.bitsPerSample);
      thumb = int(i);
    }
  }
  if (thumb >= 0) {
    const TiffIfd& r = tiffIfds[thumb];
    // Packs the sample count above the five low bits that hold the depth: three samples of 8 bits
    // give 8 + 96 = 104.
    previewFormat |= unsigned(r.samples) << 5;
    if (r.compression == 1 && r.bitsPerSample > 8) thumbRawLoader = RawLoader::KodakPreview;
    if (r.compression == 65000) thumbRawLoader = r.photometric == 6 ? RawLoader::KodakYccDelta : RawLoader::KodakRgbDelta;
  }
}

// Sony keeps a directory (white balance among others) in a block XORed with
// the SRF key stream; its offsets are file offsets, so the directory is read
// from a copy in a temporary file with the block's offset as a negative base.
void RawCore::read_scrambled_directory(unsigned offset, unsigned length, unsigned key) {
  if (int64_t(length) > fileLength) return;
  std::vector<uint8_t> block;
  try {
    block.assign(length, 0);
  } catch (const std::bad_alloc&) {
    return;
  }
  seek(offset);
  size_t got = fread(block.data(), 1, length, input);
  (void)got;
  // The length is passed in whole 32-bit words, so up to three trailing bytes are not included.
  sony_unscramble(block.data(), int(length / 4), 1, key);
  FILE* saved = input;
  FILE* temp = open_scratch_file();
  if (!temp) return;
  fwrite(block.data(), 1, block.size(), temp);
  input = temp;
  seek(0);
  try {
    // The negative base relies on 32-bit wrapping in read_tiff_entry: with the block at 0x1000, an
    // entry's offset of 0x1040 becomes 0x40 in the copy.
    read_tiff_directory(0u - offset);
  } catch (...) {
    // The original file must be back in input before the exception travels on, or later code would
    // use the closed temporary one.
    input = saved;
    fclose(temp);
    throw;
  }
  input = saved;
  fclose(temp);
}

// A file for the reader's own use, gone when closed. tmpfile() writes to the
// drive's root on Windows, which may not be writable, so the user's temporary
// folder is used.
FILE* RawCore::open_scratch_file() {
  // The object's address and a process-wide counter form the name, so readers working at the same
  // time in one process do not share a file.
  static std::atomic<unsigned> serial{0};
  std::error_code error;
  std::filesystem::path folder = std::filesystem::temp_directory_path(error);
  if (error) return tmpfile();
  std::filesystem::path path =
      folder / ("qmraw-" + std::to_string(uintptr_t(this)) + "-" + std::to_string(serial++) + ".tmp");
#ifdef _WIN32
  return _wfopen(path.c_str(), L"w+bD");  // D: deleted when closed
#else
  FILE* file = fopen(path.c_str(), "w+b");
  // Here an open file outlives its name, so removing it at once makes the data vanish when the
  // file is closed, even if the program ends early.
  if (file) std::filesystem::remove(path, error);
  return file;
#endif
}
