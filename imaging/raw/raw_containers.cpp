// Maker containers around the raw data: Fuji RAF directories, Minolta MRW
// blocks, RIFF chunks, the Phase One directory, the Sinar index, Leaf packets,
// the Rollei text header, SMaL and CINE headers, the X3F section directory,
// the JPEG marker walk and the companion JPEG of some raw files.
//
// Bounds: a Fuji directory of at most 255 entries; RIFF chunks and Leaf
// packets nested at most 16 deep and walked only forwards; at most 256 X3F
// properties; a Rollei header ends at "EOHD" or the end of the file; a JPEG
// marker walk ends at the scan, at a segment that does not move forward, or
// at the end of the file.
#include <cctype>
#include <cmath>
#include <cstring>
#include <ctime>
#include <cwctype>
#include <string>

#include "imaging/raw/raw_core.h"

namespace {

constexpr int kMaxNesting = 16;

// Each row adds up to about 1, so a neutral colour stays neutral through the conversion.
const double kRommToSrgb[3][3] = {
    {2.034193, -0.727420, -0.306766}, {-0.228811, 1.231729, -0.002922}, {-0.008565, -0.153273, 1.161839}};

// The position is the back type number stored in the file, so entries must not be moved or closed
// up.
const char* const kLeafBacks[21] = {"",         "DCB2",     "Volare",    "Cantare",   "CMost",     "Valeo 6", "Valeo 11",
                                    "Valeo 22", "Valeo 11p", "Valeo 17", "",          "Aptus 17",  "Aptus 22", "Aptus 75",
                                    "Aptus 65", "Aptus 54S", "Aptus 65S", "Aptus 75S", "AFi 5",    "AFi 6",   "AFi 7"};

// Indexed by quarter turns plus the mosaic offset, modulo 4, in read_leaf_packets, which repeats
// the chosen byte four times to fill cfaPattern.
const uint8_t kLeafMosaic[4] = {0x94, 0x61, 0x16, 0x49};

const char* const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The last comparison is true only when both texts end together, so "Jan" does not equal
// "January". The casts keep negative char values away from tolower, which does not accept them.
bool NoCaseEqual(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b)
    if (tolower((unsigned char)*a) != tolower((unsigned char)*b)) return false;
  return *a == *b;
}

// strncpy writes no terminator when the text fills the field, so the last byte is set by hand;
// longer text is cut.
void CopyText(char* field, size_t size, const char* text) {
  strncpy(field, text, size - 1);
  field[size - 1] = 0;
}

}  // namespace

void RawCore::read_fuji_directory(unsigned offset) {
  seek(offset);
  unsigned entries = read_u32();
  if (entries > 255) return;
  for (unsigned e = 0; e < entries && !feof(input); ++e) {
    unsigned tag = read_u16();
    unsigned size = read_u16();
    int64_t start = tell();
    if (tag == 0x100) {
      sensorHeight = read_u16();
      sensorWidth = read_u16();
    } else if (tag == 0x121) {
      pictureHeight = read_u16();
      pictureWidth = read_u16();
      if (pictureWidth == 4284) pictureWidth = 4287;
    } else if (tag == 0x130) {
      int first = get_byte(), second = get_byte();
      // The top bit of the first byte, so 0 or 1. It serves as a shift count after the loop.
      fujiRowLayout = unsigned(first & 0xFF) >> 7;
      rawLoader = (second & 8) ? RawLoader::Unpacked : RawLoader::Fuji;
    } else if (tag == 0x2FF0) {
      // The xor swaps neighbours: the four values in file order go to slots 1, 0, 3, 2.
      for (int i = 0; i < 4; ++i) cameraMultipliers[i ^ 1] = read_u16();
    }
    // Jumping from the recorded start makes the walk independent of how much of an entry was read.
    seek(start + size);
  }
  // With no sensor height known, the data is taken as bit-packed with a default pattern.
  if (!sensorHeight) {
    cfaPattern = 0x16161616;
    rawLoader = RawLoader::BitPacked;
    loaderFlags = 24;
  }
  // Applied after the loop because the size and layout entries may come in either order. Layout 1
  // doubles the height and halves the width: 2000 high by 3000 wide becomes 4000 by 1500.
  pictureHeight = uint16_t(pictureHeight << fujiRowLayout);
  pictureWidth = uint16_t(pictureWidth >> fujiRowLayout);
}

void RawCore::read_minolta_header(unsigned base) {
  const int16_t savedOrder = byteOrder;
  seek(base);
  // Filled with 0xFF so that a failed read cannot pass the test for a leading zero.
  uint8_t mark[4] = {0xFF, 0xFF, 0xFF, 0xFF};
  if (fread(mark, 1, 4, input)) {}
  if (mark[0] != 0 || mark[1] != 'M' || mark[2] != 'R') return;
  // The fourth mark byte doubles as the byte order: 0x49 * 0x101 is 0x4949, 0x4D gives 0x4D4D. It
  // has to be set before the length is read on the next line.
  byteOrder = int16_t(mark[3] * 0x101);
  int64_t end = int64_t(base) + read_u32() + 8;
  unsigned h = 0, w = 0;
  for (int64_t s = tell(); s < end && s < fileLength; s = tell()) {
    uint8_t t[4] = {};
    if (fread(t, 1, 4, input) < 4) break;
    // Put together by hand, high byte first, so the tag constants hold in either byte order.
    unsigned tag = unsigned(t[0]) << 24 | t[1] << 16 | t[2] << 8 | t[3];
    unsigned size = read_u32();
    if (tag == 0x00505244) {
      seek(8, SEEK_CUR);
      h = read_u16();
      w = read_u16();
    } else if (tag == 0x00574247) {
      read_u32();
      int k = !strcmp(cameraModel, "DiMAGE A200") ? 3 : 0;
      // i ^ (i >> 1) gives the slots 0, 1, 3, 2; with k = 3 they become 3, 2, 0, 1.
      for (int i = 0; i < 4; ++i) cameraMultipliers[i ^ (i >> 1) ^ k] = read_u16();
    } else if (tag == 0x00545457) {
      read_tiff_header(unsigned(tell()));
      rawDataOffset = unsigned(end);
    }
    // The 8 covers the tag and the size word, which the stored size does not include.
    seek(s + int64_t(size) + 8);
  }
  // The size waits in locals until here, so the block's figures win over whatever the embedded
  // TIFF header set.
  sensorHeight = uint16_t(h);
  sensorWidth = uint16_t(w);
  byteOrder = savedOrder;
}

// Reads one chunk and leaves the file position behind it; RIFF and LIST chunks call it again for
// their contents. The byte order is set anew on each call because a nested reader may have changed
// it.
void RawCore::read_riff_chunk(int depth) {
  if (depth > kMaxNesting) return;
  byteOrder = 0x4949;
  char tag[5] = {};
  if (fread(tag, 1, 4, input) < 4) return;
  unsigned size = read_u32();
  int64_t end = tell() + size;
  if (!strcmp(tag, "RIFF") || !strcmp(tag, "LIST")) {
    read_u32();
    // A chunk head takes 8 bytes, so the walk stops when fewer are left before the end.
    for (int64_t at = tell(); at + 7 < end && !feof(input); at = tell()) {
      read_riff_chunk(depth + 1);
      if (tell() <= at) break;  // a chunk that does not move the walk on
    }
  } else if (!strcmp(tag, "nctg")) {
    while (tell() + 7 < end && !feof(input)) {
      unsigned i = read_u16();
      unsigned n = read_u16();
      // The shift is done before the comparison, so entries 19 and 20 both match. No seek follows
      // in this branch: the date reader and the extra byte together have to use up the 20 bytes of
      // the entry.
      if ((i + 1) >> 1 == 10 && n == 20) {
        read_date_time(false);
        get_byte();
      } else {
        seek(n, SEEK_CUR);
      }
    }
  } else if (!strcmp(tag, "IDIT") && size < 64) {
    // Sizes below 64 leave at least one zero byte at the end, which sscanf needs.
    char text[64] = {};
    if (fread(text, 1, size, input)) {}
    char month[64] = {};
    int day, hour, minute, second, year;
    // The leading weekday is skipped and not counted, so a complete text gives 6 converted fields.
    if (sscanf(text, "%*s %63s %d %d:%d:%d %d", month, &day, &hour, &minute, &second, &year) == 6) {
      struct tm t = {};
      int m = 0;
      while (m < 12 && !NoCaseEqual(month, kMonths[m])) ++m;
      t.tm_mon = m;
      t.tm_mday = day;
      t.tm_hour = hour;
      t.tm_min = minute;
      t.tm_sec = second;
      t.tm_year = year - 1900;
      t.tm_isdst = 0;
      // mktime reads the fields as local time and returns -1 on failure, which the test for a
      // positive value drops.
      time_t value = mktime(&t);
      if (value > 0) captureTime = value;
    }
    seek(end);
  } else {
    seek(size, SEEK_CUR);
  }
}

void RawCore::read_phase_one_header(unsigned base) {
  phaseOne = PhaseOneRecord();
  seek(base);
  // The byte order comes from the first word itself and must be in place before the mark and the
  // directory offset are read.
  byteOrder = int16_t(read_u32() & 0xFFFF);
  if (read_u32() >> 8 != 0x526177) return;
  seek(int64_t(base) + read_u32());
  unsigned entries = read_u32();
  read_u32();
  for (unsigned e = 0; e < entries && !feof(input); ++e) {
    unsigned tag = read_u32();
    unsigned type = read_u32();
    unsigned length = read_u32();
    unsigned data = read_u32();
    (void)type;
    // Remembered before the jump to the entry's data, so that each entry can move the file
    // position freely.
    int64_t next = tell();
    seek(int64_t(base) + data);
    switch (tag) {
      // The two low bits pick 0, 6, 5 or 3; a data value of 1 gives orientation 6.
      case 0x100: orientation = "0653"[data & 3] - '0'; break;
      case 0x106: {
        double m[3][3];
        for (auto& row : m)
          for (double& v : row) v = read_tiff_real(11);
        set_matrix_from_romm(m);
        break;
      }
      case 0x107:
        for (int c = 0; c < 3; ++c) cameraMultipliers[c] = float(read_tiff_real(11));
        break;
      case 0x108: sensorWidth = uint16_t(data); break;
      case 0x109: sensorHeight = uint16_t(data); break;
      case 0x10A: cropLeft = uint16_t(data); break;
      case 0x10B: cropTop = uint16_t(data); break;
      case 0x10C: pictureWidth = uint16_t(data); break;
      case 0x10D: pictureHeight = uint16_t(data); break;
      case 0x10E: phaseOne.format = int32_t(data); break;
      case 0x10F: rawDataOffset = base + data; break;
      case 0x110:
        makerBlockOffset = base + data;
        makerBlockLength = length;
        break;
      // Points at the data word inside the directory entry, 4 bytes before the next entry, and not
      // at base + data as the block entries do.
      case 0x112: phaseOne.keyOffset = int32_t(next - 4); break;
      case 0x210: phaseOne.tag210 = bits_as_float(data); break;
      case 0x21A: phaseOne.referenceValue = int32_t(data); break;
      case 0x21C: firstStripOffset = base + data; break;
      case 0x21D: phaseOne.black = int32_t(data); break;
      // Counted from the left crop edge, so it uses the cropLeft known at this moment: column 2000
      // with a crop of 48 gives 1952.
      case 0x222: phaseOne.splitColumn = int32_t(data - cropLeft); break;
      case 0x223: phaseOne.blackOffset = int32_t(base + data); break;
      // Reading 63 bytes into the cleared field keeps a terminator. The name is cut where "
      // camera" begins.
      case 0x301: {
        memset(cameraModel, 0, sizeof cameraModel);
        if (fread(cameraModel, 1, 63, input)) {}
        char* cut = strstr(cameraModel, " camera");
        if (cut) *cut = 0;
        break;
      }
      default: break;
    }
    seek(next);
  }
  rawLoader = phaseOne.format < 3 ? RawLoader::PhaseOne : RawLoader::PhaseOneC;
  whiteLevel = 0xFFFF;
  strcpy(cameraMake, "Phase One");
  // A model name already present is kept; otherwise the sensor height tells the known backs apart.
  if (cameraModel[0]) return;
  switch (sensorHeight) {
    case 2060: strcpy(cameraModel, "LightPhase"); break;
    case 2682: strcpy(cameraModel, "H 10"); break;
    case 4128: strcpy(cameraModel, "H 20"); break;
    case 5488: strcpy(cameraModel, "H 25"); break;
    default: break;
  }
}

void RawCore::read_sinar_index() {
  byteOrder = 0x4949;
  seek(4);
  unsigned entries = read_u32();
  seek(read_u32());
  for (unsigned e = 0; e < entries && !feof(input); ++e) {
    unsigned offset = read_u32();
    read_u32();
    char name[9] = {};
    if (fread(name, 1, 8, input)) {}
    if (!strcmp(name, "META")) makerBlockOffset = offset;
    if (!strcmp(name, "THUMB")) previewOffset = offset;
    if (!strcmp(name, "RAW0")) rawDataOffset = offset;
  }
  // Make and model share one 64-byte text, split at its first space, so later spaces stay in the
  // model. The sensor size is read straight after that text, so the 64 bytes must be consumed
  // before it.
  seek(int64_t(makerBlockOffset) + 20);
  memset(cameraMake, 0, sizeof cameraMake);
  if (fread(cameraMake, 1, 64, input)) {}
  cameraMake[63] = 0;
  char* space = strchr(cameraMake, ' ');
  if (space) {
    CopyText(cameraModel, sizeof cameraModel, space + 1);
    *space = 0;
  }
  sensorWidth = read_u16();
  sensorHeight = read_u16();
  rawLoader = RawLoader::Unpacked;
  read_u32();
  previewWidth = read_u16();
  previewHeight = read_u16();
  whiteLevel = 0x3FFF;
}

// The product takes camera values through m first and through kRommToSrgb second; swapping the
// factors would give a different matrix.
void RawCore::set_matrix_from_romm(const double (*m)[3]) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      double sum = 0;
      for (int k = 0; k < 3; ++k) sum += kRommToSrgb[i][k] * m[k][j];
      cameraMatrix[i][j] = float(sum);
    }
}

// Walks a chain of packets and tries each payload as a chain of its own; a payload that does not
// start with the packet mark ends the nested call at once. The outermost call sets the packet
// budget that the nested calls share. The plane count and mosaic offset are locals, so they
// combine only within one chain, while orientation is shared between levels.
void RawCore::read_leaf_packets(unsigned offset, int depth) {
  if (depth == 0) leafPacketBudget = 4096;
  if (depth > kMaxNesting) return;
  int planes = 0, mosaicOffset = 0;
  seek(offset);
  while (leafPacketBudget > 0 && read_u32() == 0x504B5453) {
    --leafPacketBudget;  // nested payloads can reread a chain: the whole walk is bounded
    read_u32();
    char name[41] = {};
    if (fread(name, 1, 40, input)) {}
    unsigned size = read_u32();
    int64_t from = tell();
    // The numbers are stored as text in the payload; one that cannot be read counts as 0.
    auto readInt = [&] {
      int v = 0;
      return fscanf(input, "%d", &v) == 1 ? v : 0;
    };
    if (!strcmp(name, "JPEG_preview_data")) {
      previewOffset = unsigned(from);
      previewLength = size;
    } else if (!strcmp(name, "ShootObj_back_type")) {
      int i = readInt();
      if (i >= 0 && i < 21) strcpy(cameraModel, kLeafBacks[i]);
    } else if (!strcmp(name, "icc_camera_to_tone_matrix")) {
      double m[3][3];
      for (auto& row : m)
        for (double& v : row) v = bits_as_float(read_u32());
      set_matrix_from_romm(m);
    } else if (!strcmp(name, "CaptProf_color_matrix")) {
      double m[3][3];
      for (auto& row : m)
        for (double& v : row) {
          float f = 0;
          v = fscanf(input, "%f", &f) == 1 ? f : 0;
        }
      set_matrix_from_romm(m);
    } else if (!strcmp(name, "CaptProf_number_of_planes")) {
      planes = readInt();
    } else if (!strcmp(name, "CaptProf_raw_data_rotation")) {
      orientation = readInt();
    } else if (!strcmp(name, "CaptProf_mosaic_pattern")) {
      // Four numbers are read, and the position of the one equal to 1 gives the offset; positions
      // 0, 1, 2, 3 become 0, 1, 3, 2, the order going round a 2 x 2 cell.
      for (int c = 0; c < 4; ++c)
        if (readInt() == 1) mosaicOffset = c ^ (c >> 1);
    } else if (!strcmp(name, "ImgProf_rotation_angle")) {
      // Leaves the difference between the two angles, so the raw data rotation has to be read
      // before this packet.
      orientation = readInt() - orientation;
    } else if (!strcmp(name, "NeutObj_neutrals") && cameraMultipliers[0] == 0) {
      // Braced initialisers are evaluated from left to right, so n follows the file order. The
      // first number is divided by each of the other three: 1000 over 500 gives 2. A zero divisor
      // gives multiplier 0.
      int n[4] = {readInt(), readInt(), readInt(), readInt()};
      for (int c = 0; c < 3; ++c) cameraMultipliers[c] = n[c + 1] ? float(double(n[0]) / n[c + 1]) : 0.0f;
    }
    read_leaf_packets(unsigned(from), depth + 1);
    if (feof(input)) break;
    // The nested call has moved the file position, so the next packet is found from the saved
    // start.
    seek(from + size);
  }
  // Chains without a plane count leave the pattern alone. For one plane, an angle of 90 and offset
  // 3 give (1 + 3) & 3 = 0, so 0x94 is repeated to 0x94949494; other counts mean no mosaic.
  if (planes) {
    cfaPattern = planes == 1 ? 0x01010101u * kLeafMosaic[(orientation / 90 + mosaicOffset) & 3] : 0;
  }
}

void RawCore::read_rollei_header() {
  seek(0);
  struct tm t = {};
  int day = 0, month = 0, year = 0, hour = 0, minute = 0, second = 0;
  char line[128];
  // Each line is split at "=" into key and value, and one without "=" gets an empty value. Short
  // keys are padded with spaces to three characters, which the comparisons include.
  while (fgets(line, sizeof line, input) && strncmp(line, "EOHD", 4)) {
    char* value = strchr(line, '=');
    if (value)
      *value++ = 0;
    else
      value = line + strlen(line);
    if (!strcmp(line, "DAT")) sscanf(value, "%d.%d.%d", &day, &month, &year);
    if (!strcmp(line, "TIM")) sscanf(value, "%d:%d:%d", &hour, &minute, &second);
    if (!strcmp(line, "HDR")) previewOffset = unsigned(atoi(value));
    if (!strcmp(line, "X  ")) sensorWidth = uint16_t(atoi(value));
    if (!strcmp(line, "Y  ")) sensorHeight = uint16_t(atoi(value));
    if (!strcmp(line, "TX ")) previewWidth = uint16_t(atoi(value));
    if (!strcmp(line, "TY ")) previewHeight = uint16_t(atoi(value));
  }
  // The raw data follows a preview of 2 bytes a pixel: offset 512 with 320 x 240 gives 512 +
  // 153600 = 154112.
  rawDataOffset = previewOffset + unsigned(previewWidth) * previewHeight * 2;
  t.tm_mday = day;
  // struct tm counts months from 0 and years from 1900. With no date line the zeros give no
  // positive time, and captureTime stays as it was.
  t.tm_mon = month - 1;
  t.tm_year = year - 1900;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  t.tm_isdst = 0;
  time_t value = mktime(&t);
  if (value > 0) captureTime = value;
  strcpy(cameraMake, "Rollei");
  strcpy(cameraModel, "d530flex");
}

void RawCore::read_smal_header(unsigned offset, int64_t fileSize) {
  seek(int64_t(offset) + 2);
  byteOrder = 0x4949;
  int version = get_byte();
  if (version == 6) seek(5, SEEK_CUR);
  // The header stores the length of the whole file; a mismatch ends the reading before any size,
  // name or loader is set. Version 6 has 5 more bytes before this field.
  if (int64_t(read_u32()) != fileSize) return;
  if (version > 6) rawDataOffset = read_u32();
  sensorHeight = pictureHeight = read_u16();
  sensorWidth = pictureWidth = read_u16();
  strcpy(cameraMake, "SMaL");
  snprintf(cameraModel, sizeof cameraModel, "v%d %dx%d", version, pictureWidth, pictureHeight);
  if (version == 6) rawLoader = RawLoader::SmalSingle;
  if (version == 9) rawLoader = RawLoader::SmalMulti;
}

void RawCore::read_cine_header() {
  byteOrder = 0x4949;
  seek(4);
  // Holds 1 or 0 as a switch until the frame count is multiplied in: a first value other than 2
  // leaves no frames.
  rawCount = read_u16() == 2 ? 1 : 0;
  seek(14, SEEK_CUR);
  rawCount *= read_u32();
  unsigned imageHeader = read_u32();
  unsigned setup = read_u32();
  unsigned offsets = read_u32();
  captureTime = read_u32();
  unsigned later = read_u32();
  if (later) captureTime = later;
  seek(int64_t(imageHeader) + 4);
  sensorWidth = uint16_t(read_u32());
  sensorHeight = uint16_t(read_u32());
  read_u16();
  switch (read_u16()) {
    case 8: rawLoader = RawLoader::EightBit; break;
    case 16: rawLoader = RawLoader::Unpacked; break;
    default: break;
  }
  seek(int64_t(setup) + 792);
  strcpy(cameraMake, "CINE");
  snprintf(cameraModel, sizeof cameraModel, "%d", int(read_u32()));
  seek(12, SEEK_CUR);
  // Just the low 24 bits choose the pattern. An unknown value sets the frame count to zero.
  switch (read_u32() & 0xFFFFFF) {
    case 3: cfaPattern = 0x94949494; break;
    case 4: cfaPattern = 0x49494949; break;
    default: rawCount = 0; break;
  }
  seek(72, SEEK_CUR);
  // Adding ten full turns brings negative angles into range: -90 wraps to 3510, and 3510 % 360 is
  // 270.
  switch ((read_u32() + 3600) % 360) {
    case 270: orientation = 4; break;
    case 180: orientation = 1; break;
    case 90: orientation = 7; break;
    case 0: orientation = 2; break;
    default: break;
  }
  cameraMultipliers[0] = float(read_tiff_real(11));
  cameraMultipliers[2] = float(read_tiff_real(11));
  // Turns a bit depth into the largest value: 12 gives 4095. The remainder keeps the shift below
  // 32, where it would be undefined.
  whiteLevel = ~(~0u << (read_u32() % 32));
  seek(668, SEEK_CUR);
  shutterTime = float(read_u32() / 1000000000.0);
  seek(offsets);
  // The table holds 8 bytes a frame. An index beyond the frame count falls back to the first
  // entry.
  if (shotIndex < rawCount) seek(int64_t(shotIndex) * 8, SEEK_CUR);
  rawDataOffset = read_u32() + 8;
  read_u32();  // the high half of the 64-bit offset
}

// Text is stored in 16-bit units; the low byte of each is kept. Reading stops at a zero unit, the
// end of the file or size - 1 characters, and the result is terminated in each case.
void RawCore::read_foveon_string(unsigned offset, char* buffer, size_t size) {
  seek(offset);
  size_t i = 0;
  while (i + 1 < size) {
    unsigned c = read_u16();
    if (c == 0 || feof(input)) break;
    buffer[i++] = char(c);
  }
  buffer[i] = 0;
}

void RawCore::read_foveon_directory() {
  byteOrder = 0x4949;
  seek(36);
  orientation = int(read_u32());
  // The last four bytes of the file hold the offset of the directory.
  seek(-4, SEEK_END);
  seek(read_u32());
  if (read_u32() != 0x64434553) return;
  read_u32();
  unsigned entries = read_u32();
  int images = 0;
  for (unsigned e = 0; e < entries && !feof(input); ++e) {
    unsigned o = read_u32();
    unsigned length = read_u32();
    unsigned kind = read_u32();
    int64_t next = tell();
    seek(o);
    // A section's own mark carries the lowest byte of its kind in the top byte: kind 0x47414D49
    // needs 0x69434553. A mismatch ends the walk, and layeredSensor is not set here.
    if (read_u32() != (0x20434553u | (kind << 24))) return;
    switch (kind) {
      case 0x47414D49:
      case 0x32414D49: {
        seek(12, SEEK_CUR);
        unsigned w = read_u32(), h = read_u32();
        // The image larger in both directions supplies the raw data; the upper limits keep the
        // values within the 16-bit fields.
        if (w > sensorWidth && h > sensorHeight && w < 0x10000 && h < 0x10000) {
          sensorWidth = uint16_t(w);
          sensorHeight = uint16_t(h);
          rawDataOffset = o + 24;
        }
        seek(int64_t(o) + 28);
        int b0 = get_byte(), b1 = get_byte();
        // Of the images that start with a JPEG mark, the longest becomes the preview.
        if (b0 == 0xFF && b1 == 0xD8 && length >= 28 && previewLength < length - 28) {
          previewOffset = o + 28;
          previewLength = length - 28;
        }
        // Fallback when no JPEG was seen by the second image: that image serves as the preview,
        // with its data at 24 and its size taken from the section.
        if (++images == 2 && !previewLength) {
          previewOffset = o + 24;
          previewWidth = uint16_t(w);
          previewHeight = uint16_t(h);
        }
        break;
      }
      case 0x464D4143:
        makerBlockOffset = o + 24;
        makerBlockLength = length >= 28 ? length - 28 : 0;
        if (makerBlockLength > 0x20000) makerBlockLength = 0x20000;
        break;
      case 0x504F5250: {
        read_u32();
        unsigned count = read_u32();
        seek(12, SEEK_CUR);
        // The texts follow a 24-byte head and 8 bytes for each property, so 10 properties put them
        // at o + 104. This uses the stored count and must come before the limit below.
        unsigned texts = o + count * 8 + 24;
        if (count > 256) count = 256;
        std::vector<unsigned> at(size_t(count) * 2);
        // Offsets count 16-bit characters, hence the doubling. They are read in one go because
        // fetching a string moves the file position.
        for (unsigned& a : at) a = texts + read_u32() * 2;
        for (unsigned i = 0; i < count; ++i) {
          char name[64], value[64];
          read_foveon_string(at[2 * i], name, sizeof name);
          read_foveon_string(at[2 * i + 1], value, sizeof value);
          if (!strcmp(name, "ISO")) isoRating = float(atoi(value));
          if (!strcmp(name, "CAMMANUF")) strcpy(cameraMake, value);
          if (!strcmp(name, "CAMMODEL")) strcpy(cameraModel, value);
          if (!strcmp(name, "WB_DESC")) strcpy(modelExtra, value);
          if (!strcmp(name, "TIME")) captureTime = atoi(value);
          if (!strcmp(name, "EXPTIME")) shutterTime = float(atoi(value) / 1000000.0);
          if (!strcmp(name, "APERTURE")) fNumber = float(atof(value));
          if (!strcmp(name, "FLENGTH")) focalLength = float(atof(value));
        }
        break;
      }
      default: break;
    }
    seek(next);
  }
  layeredSensor = 1;
}

// Returns true once the start mark is found, whether or not a segment held metadata.
bool RawCore::read_jpeg_markers(unsigned offset) {
  seek(offset);
  if (get_byte() != 0xFF || get_byte() != 0xD8) return false;
  for (;;) {
    int64_t before = tell();
    if (get_byte() != 0xFF) break;
    int marker = get_byte();
    if (marker == 0xDA || marker == EOF) break;
    // JPEG lengths are big-endian, and the order is set again for each segment because the
    // segment's contents switch it below.
    byteOrder = 0x4D4D;
    // The stored length includes its own two bytes.
    int length = read_u16() - 2;
    int64_t s = tell();
    if (marker == 0xC0 || marker == 0xC3) {
      get_byte();
      sensorHeight = read_u16();
      sensorWidth = read_u16();
    }
    // A segment holding a heap starts with its byte order and header length; the heap begins after
    // that header and takes the rest of the segment.
    byteOrder = int16_t(read_u16());
    unsigned headerLength = read_u32();
    // The mark is the text "HEAP" whatever the segment's byte order.
    char mark[4] = {};
    if (fread(mark, 1, 4, input) == 4 && !memcmp(mark, "HEAP", 4))
      read_ciff_heap(unsigned(s + headerLength), unsigned(length - int64_t(headerLength)));
    // An Exif segment has a six-byte identifier before its TIFF header.
    if (read_tiff_header(unsigned(s + 6))) choose_tiff_images();
    if (s + length <= before || feof(input)) break;
    seek(s + length);
  }
  return true;
}

// Returns null if the file cannot be opened; the caller closes the handle.
FILE* RawCore::open_companion(const std::wstring& path) {
#ifdef _WIN32
  return _wfopen(path.c_str(), L"rb");
#else
  std::string narrow;
  for (wchar_t c : path) narrow += char(c);
  return fopen(narrow.c_str(), "rb");
#endif
}

// Works on names of eight characters with a three-letter extension and returns an empty string for
// others. A raw name gets a JPG extension in matching case and, if it starts with a digit, its
// halves swapped: 1234ABCD.CRW gives ABCD1234.JPG. A JPG name leads to the next number:
// IMG_0199.JPG gives IMG_0200.JPG.
std::wstring RawCore::companion_jpeg_name(const std::wstring& path) {
  size_t slash = path.find_last_of(L'/');
  if (slash == std::wstring::npos) slash = path.find_last_of(L'\\');
  size_t nameStart = slash == std::wstring::npos ? 0 : slash + 1;
  size_t dot = path.find_last_of(L'.');
  // A dot before the name belongs to a folder, not to an extension.
  if (dot == std::wstring::npos || dot < nameStart) return std::wstring();
  if (path.size() - dot != 4 || dot - nameStart != 8) return std::wstring();
  std::wstring jpeg = path;
  std::wstring ext = path.substr(dot);
  bool isJpg = towlower(ext[1]) == L'j' && towlower(ext[2]) == L'p' && towlower(ext[3]) == L'g';
  if (!isJpg) {
    jpeg.replace(dot, 4, iswupper(ext[1]) ? L".JPG" : L".jpg");
    if (iswdigit(path[nameStart])) {
      for (size_t i = 0; i < 4; ++i) jpeg[nameStart + i] = path[nameStart + 4 + i];
      for (size_t i = 0; i < 4; ++i) jpeg[nameStart + 4 + i] = path[nameStart + i];
    }
  } else {
    // The next number: digits before the dot counted upwards, nines carrying;
    // the carry stops at the first character that is not a digit.
    for (size_t i = dot; i-- > nameStart;) {
      if (!iswdigit(jpeg[i])) break;
      if (jpeg[i] != L'9') {
        ++jpeg[i];
        break;
      }
      jpeg[i] = L'0';
    }
  }
  return jpeg;
}

void RawCore::parse_external_jpeg() {
  std::wstring path = inputPath;
  std::wstring jpeg = companion_jpeg_name(path);
  if (jpeg.empty()) return;
  if (jpeg != path) {
    FILE* companion = open_companion(jpeg);
    if (companion) {
      // The header readers work on the members input and fileLength, so both are exchanged for the
      // companion's and put back afterwards; later reads must reach the raw file again.
      FILE* raw = input;
      int64_t rawLength = fileLength;
      input = companion;
      fseek(companion, 0, SEEK_END);
      fileLength = tell();
      // In a JPEG that opens with an Exif segment, the TIFF header sits at 12: start mark 2,
      // segment marker 2, length 2, identifier 6.
      read_tiff_header(12);
      // An offset found here would refer to the companion, which is closed below, so it is
      // cleared.
      previewOffset = 0;
      rawCount = 1;
      fclose(companion);
      input = raw;
      fileLength = rawLength;
    }
  }
  if (!captureTime) fprintf(stderr, "Failed to read metadata from %ls\n", jpeg.c_str());
}
