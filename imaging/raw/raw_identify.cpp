// Camera identification: the container by its signature (or, for headerless
// sensor dumps, by the exact file length), the maker and model texts
// normalised, the per-camera rules, then defaults and the colour matrix.
#include <algorithm>
#include <cctype>
#include <cstring>

#include "imaging/raw/raw_core.h"

namespace {

// A maker text containing one of these words is cut down to that word. The match is
// case-sensitive, and a text holding two of them takes the one listed first, so the order matters.
// Later comparisons with cameraMake depend on these exact spellings.
const char* const kMakers[] = {"Canon", "NIKON", "EPSON", "KODAK", "Kodak", "OLYMPUS", "PENTAX", "MINOLTA",
                               "Minolta", "Konica", "CASIO", "Sinar", "Phase One", "SAMSUNG", "Mamiya", "MOTOROLA"};

// Strips trailing blanks only, not tabs; the text must already be terminated.
void TrimRight(char* text) {
  size_t n = strlen(text);
  while (n && text[n - 1] == ' ') text[--n] = 0;
}

// The end of text counts as a mismatch, so a text shorter than n fails without being read past its
// terminator. The casts keep bytes above 127 valid for tolower.
bool PrefixNoCase(const char* text, const char* prefix, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (tolower((unsigned char)text[i]) != tolower((unsigned char)prefix[i]) || !text[i]) return false;
  return true;
}

}  // namespace

// The last gate in detect_camera: a loader for which this returns false makes the file unreadable.
// A loader left out of a build needs its own case beside None, as the default accepts the rest.
bool IsLoaderBuilt(RawLoader loader) {
  switch (loader) {
    case RawLoader::None:
      return false;
    default:
      return true;
  }
}

// Headerless dumps are recognised by an exact byte count, so one camera may need several rows.
// Keep lengths unique: the scan does not stop at a hit, and a later row would overwrite an earlier
// one. A true last field makes the scan call parse_external_jpeg as well. The texts are copied as
// they stand, and an empty model may end up as a "width x height" name.
const FileSizeRow kFileSizes[] = {
    {62464, "Kodak", "DC20", false},
    {124928, "Kodak", "DC20", false},
    {1652736, "Kodak", "DCS200", false},
    {4159302, "Kodak", "C330", false},
    {4162462, "Kodak", "C330", false},
    {460800, "Kodak", "C603v", false},
    {614400, "Kodak", "C603v", false},
    {6163328, "Kodak", "C603", false},
    {6166488, "Kodak", "C603", false},
    {9116448, "Kodak", "C603y", false},
    {311696, "ST Micro", "STV680 VGA", false},
    {787456, "Creative", "PC-CAM 600", false},
    {1138688, "Minolta", "RD175", false},
    {3840000, "Foculus", "531C", false},
    {786432, "AVT", "F-080C", false},
    {1447680, "AVT", "F-145C", false},
    {1920000, "AVT", "F-201C", false},
    {5067304, "AVT", "F-510C", false},
    {5067316, "AVT", "F-510C", false},
    {10134608, "AVT", "F-510C", false},
    {10134620, "AVT", "F-510C", false},
    {16157136, "AVT", "F-810C", false},
    {1409024, "Sony", "XCD-SX910CR", false},
    {2818048, "Sony", "XCD-SX910CR", false},
    {3884928, "Micron", "2010", false},
    {6624000, "Pixelink", "A782", false},
    {13248000, "Pixelink", "A782", false},
    {6291456, "RoverShot", "3320AF", false},
    {6553440, "Canon", "PowerShot A460", false},
    {6653280, "Canon", "PowerShot A530", false},
    {6573120, "Canon", "PowerShot A610", false},
    {9219600, "Canon", "PowerShot A620", false},
    {9243240, "Canon", "PowerShot A470", false},
    {10341600, "Canon", "PowerShot A720 IS", false},
    {10383120, "Canon", "PowerShot A630", false},
    {12945240, "Canon", "PowerShot A640", false},
    {15636240, "Canon", "PowerShot A650", false},
    {5298000, "Canon", "PowerShot SD300", false},
    {7710960, "Canon", "PowerShot S3 IS", false},
    {15467760, "Canon", "PowerShot SX110 IS", false},
    {18653760, "Canon", "PowerShot SX20 IS", false},
    {5939200, "OLYMPUS", "C770UZ", false},
    {1581060, "NIKON", "E900", true},
    {2465792, "NIKON", "E950", true},
    {2940928, "NIKON", "E2100", true},
    {4771840, "NIKON", "E990", true},
    {4775936, "NIKON", "E3700", true},
    {5869568, "NIKON", "E4300", true},
    {5865472, "NIKON", "E4500", true},
    {7438336, "NIKON", "E5000", true},
    {8998912, "NIKON", "COOLPIX S6", true},
    {1976352, "CASIO", "QV-2000UX", true},
    {3217760, "CASIO", "QV-3*00EX", true},
    {6218368, "CASIO", "QV-5700", true},
    {6054400, "CASIO", "QV-R41", true},
    {7530816, "CASIO", "QV-R51", true},
    {7684000, "CASIO", "QV-4000", true},
    {2937856, "CASIO", "EX-S20", true},
    {4948608, "CASIO", "EX-S100", true},
    {7542528, "CASIO", "EX-Z50", true},
    {7753344, "CASIO", "EX-Z55", true},
    {7816704, "CASIO", "EX-Z60", true},
    {10843712, "CASIO", "EX-Z75", true},
    {10834368, "CASIO", "EX-Z750", true},
    {12310144, "CASIO", "EX-Z850", true},
    {15499264, "CASIO", "EX-Z1050", true},
    {7426656, "CASIO", "EX-P505", true},
    {9313536, "CASIO", "EX-P600", true},
    {10979200, "CASIO", "EX-P700", true},
    {3178560, "PENTAX", "Optio S", true},
    {4841984, "PENTAX", "Optio S", true},
    {6114240, "PENTAX", "Optio S4", true},
    {10702848, "PENTAX", "Optio 750Z", true},
    {15980544, "AGFAPHOTO", "DC-833m", true},
    {16098048, "SAMSUNG", "S85", true},
    {16215552, "SAMSUNG", "S85", true},
    {20487168, "SAMSUNG", "WB550", true},
    {24000000, "SAMSUNG", "WB550", true},
    {12582980, "Sinar", "", false},
    {33292868, "Sinar", "", false},
    {44390468, "Sinar", "", false},
};
const size_t kFileSizeCount = sizeof kFileSizes / sizeof kFileSizes[0];

// Fills the members from the container, then from defaults and camera rules, each step building on
// the one before. rawCount carries the verdict: 0 means no readable raw picture, and steps 7 to 12
// are then skipped. DNG files leave after step 8 and rejoin at the final defaults. Metadata and
// preview fields may be filled even when rawCount ends at 0.
void RawCore::detect_camera() {
  // 1. Reset the per-file members.
  cfaPattern = ~0u;
  // -1 means not stated. Step 13 resolves it, so 0 can remain a real answer, "upright".
  orientation = tiffOrientation = -1;
  sliceLayout[0] = 0;
  fujiRowLayout = diagonalWidth = sensorWidth = sensorHeight = cropTop = cropLeft = pictureWidth = pictureHeight = 0;
  // A white level of 0 means unknown and is later derived from the bit depth.
  whiteLevel = modelId = 0;
  isoRating = shutterTime = fNumber = focalLength = 0;
  tiffIfdCount = previewOffset = previewLength = previewWidth = previewHeight = rawDataOffset = makerBlockLength = 0;
  tiffBitsPerSample = tiffCompression = kodakComponentBits = byteStuffing = dngRevision = loaderFlags = 0;
  captureTime = 0;
  shotNumber = tiffSamplesPerPixel = blackLevel = layeredSensor = mergeGreens = dataErrors = zeroIsDead = 0;
  cameraMake[0] = cameraModel[0] = modelExtra[0] = artistName[0] = imageDescription[0] = colorDescription[0] = 0;
  memset(tiffIfds, 0, sizeof tiffIfds);
  memset(gpsFields, 0, sizeof gpsFields);
  memset(channelBlack, 0, sizeof channelBlack);
  memset(whiteBlock, 0, sizeof whiteBlock);
  // A loader still at None by step 12 makes the file unreadable.
  rawLoader = thumbRawLoader = RawLoader::None;
  // Tells step 11 that a colour matrix still has to be looked up by camera name.
  noColorMatrix = 1;
  rawCount = 1;
  pixelRatio = 1.0;
  tileCols = tileRows = 2147483647;
  // Neutral starting values: daylight gains of 1 for three channels, and an identity colour
  // conversion in which the fourth channel contributes nothing.
  for (int i = 0; i < 4; ++i) {
    cameraMultipliers[i] = i == 1 ? 1.0f : 0.0f;
    daylightMultipliers[i] = i < 3 ? 1.0f : 0.0f;
    for (int j = 0; j < 3; ++j) {
      cameraMatrix[j][i] = 0;
      cameraToRgb[j][i] = j == i ? 1.0f : 0.0f;
    }
  }
  channelCount = 3;
  // Identity curve: until a file supplies its own, a sample below 0x4000 maps to itself.
  for (int i = 0; i < 0x4000; ++i) toneCurve[i] = uint16_t(i);

  // 2. The header.
  seek(0);
  // The first two bytes double as the byte order mark, "II" or "MM". Both letters are equal, so
  // the value does not depend on the order it is read in.
  byteOrder = int16_t(read_u16());
  // Bytes 2 to 5; the "HEAPCCDR" branch takes them as the position of its heap.
  unsigned headerLength = read_u32();
  uint8_t head[32] = {};
  seek(0);
  // The buffer was cleared first, so a file shorter than 32 bytes is compared as if padded with
  // zeros.
  size_t headBytes = fread(head, 1, 32, input);
  (void)headBytes;
  seek(0, SEEK_END);
  fileLength = tell();
  int64_t L = fileLength;
  // Stays 0 when a signature matched, so the camera rules can tell a headerless file from one with
  // a container.
  unsigned matchedSize = 0;

  // 3. Signatures.
  const uint8_t* found = nullptr;
  // Looks for the mark at offsets 0 to 28, the last place where four bytes still fit into the
  // header buffer. This runs before the plain TIFF test because such a file may also start with a
  // TIFF byte order mark.
  for (int i = 0; i + 4 <= 32 && !found; ++i)
    if (!memcmp(head + i, "MMMM", 4) || !memcmp(head + i, "IIII", 4)) found = head + i;
  if (found) {
    read_phase_one_header(unsigned(found - head));
    // A mark away from the start means something precedes it, so the file is tried as TIFF as
    // well.
    if (found != head && read_tiff_header(0)) choose_tiff_images();
  } else if (byteOrder == 0x4949 || byteOrder == 0x4D4D) {
    if (!memcmp(head + 6, "HEAPCCDR", 8)) {
      rawDataOffset = headerLength;
      // The length is clamped at 0: a heap position of 500 in a 100-byte file would otherwise give
      // -400 and wrap to a huge unsigned size.
      read_ciff_heap(headerLength, unsigned(std::max<int64_t>(0, L - int64_t(headerLength))));
    } else if (read_tiff_header(0)) {
      choose_tiff_images();
    }
  } else if (!memcmp(head, "\xff\xd8\xff\xe1", 4) && !memcmp(head + 6, "Exif", 4)) {
    // The segment length at offset 4 includes its own two bytes, so 4 plus that length is the
    // first byte after the Exif segment.
    seek(4);
    rawDataOffset = 4 + read_u16();
    seek(rawDataOffset);
    // 0xFF there would be the next JPEG marker, so the file goes on as a normal JPEG. Otherwise
    // the TIFF header is read at 12, behind two markers, the length and the six-byte Exif name.
    if (get_byte() != 0xFF) read_tiff_header(12);
    // The file itself begins as a JPEG, so its preview starts at 0; step 11 does not probe the
    // size of a preview at that position.
    previewOffset = 0;
  } else if (!memcmp(head + 25, "ARECOYK", 7)) {
    strcpy(cameraMake, "Contax");
    strcpy(cameraModel, "N Digital");
    seek(33);
    read_date_time(true);
    seek(60);
    // The index runs 0, 1, 3, 2, so the third and fourth stored values change places.
    for (int c = 0; c < 4; ++c) cameraMultipliers[c ^ (c >> 1)] = float(read_u32());
  } else if (!strcmp((const char*)head, "PXN")) {
    strcpy(cameraMake, "Logitech");
    strcpy(cameraModel, "Fotoman Pixtura");
  } else if (!strcmp((const char*)head, "qktk")) {
    strcpy(cameraMake, "Apple");
    strcpy(cameraModel, "QuickTake 100");
  } else if (!strcmp((const char*)head, "qktn")) {
    strcpy(cameraMake, "Apple");
    strcpy(cameraModel, "QuickTake 150");
  } else if (!memcmp(head, "FUJIFILM", 8)) {
    seek(84);
    previewOffset = read_u32();
    previewLength = read_u32();
    seek(92);
    read_fuji_directory(read_u32());
    // A preview that starts beyond 120 leaves room in the header for a second directory position.
    // If that is nonzero the file holds two pictures, and shotIndex selects whether the second
    // directory is read too.
    if (previewOffset > 120) {
      seek(120);
      unsigned second = read_u32();
      if (second) rawCount += 1;
      if (rawCount == 2 && shotIndex) read_fuji_directory(second);
    }
    seek(100);
    rawDataOffset = read_u32();
    read_tiff_header(rawDataOffset);
    // Twelve bytes into the preview lies the TIFF header of its Exif segment.
    read_tiff_header(previewOffset + 12);
    choose_tiff_images();
  } else if (!memcmp(head, "\0\1\0\1\0\x40", 6)) {
    seek(6);
    if (fread(cameraMake, 1, 8, input)) {}
    if (fread(cameraModel, 1, 8, input)) {}
    if (fread(modelExtra, 1, 16, input)) {}
    // The three fields have fixed widths and need not end in a zero, so terminators are added
    // here.
    cameraMake[8] = cameraModel[8] = modelExtra[16] = 0;
    rawDataOffset = read_u16();
    // Skips two bytes between the data offset and the sensor size.
    read_u16();
    sensorWidth = read_u16();
    sensorHeight = read_u16();
    rawLoader = RawLoader::Nokia;
    cfaPattern = 0x61616161;
  } else if (!memcmp(head, "RIFF", 4)) {
    seek(0);
    read_riff_chunk();
  } else if (!memcmp(head, "DSC-Image", 9)) {
    read_rollei_header();
  } else if (!memcmp(head, "PWAD", 4)) {
    read_sinar_index();
  } else if (!memcmp(head, "\0MRM", 4)) {
    read_minolta_header(0);
  } else if (!memcmp(head, "FOVb", 4)) {
    read_foveon_directory();
  } else if (!memcmp(head, "CI", 2)) {
    read_cine_header();
  } else {
    for (size_t i = 0; i < kFileSizeCount; ++i) {
      if (int64_t(kFileSizes[i].size) != L) continue;
      strcpy(cameraMake, kFileSizes[i].make);
      strcpy(cameraModel, kFileSizes[i].model);
      if (kFileSizes[i].companionJpeg) parse_external_jpeg();
    }
    // Set even when no row matched, so the camera rules still receive the length.
    matchedSize = unsigned(L);
  }

  // 4. Unknown makers.
  if (!cameraMake[0]) read_smal_header(0, L);
  if (!cameraMake[0]) {
    // Cleared before the marker scan rather than after, so whatever that scan sets is kept.
    rawCount = 0;
    read_jpeg_markers(0);
  }

  // 5. Normalise the texts.
  for (const char* maker : kMakers)
    if (strstr(cameraMake, maker)) strcpy(cameraMake, maker);
  if (!strncmp(cameraMake, "KODAK", 5)) {
    // The first suffix found ends the loop, so at most one cut is made. A maker name left in front
    // of the model is removed further down.
    for (const char* cut : {" DIGITAL CAMERA", " Digital Camera", "FILE VERSION"}) {
      char* at = strstr(cameraModel, cut);
      if (at) {
        *at = 0;
        break;
      }
    }
  }
  // The strlen calls below need these terminators, since file data may have filled the arrays to
  // the end.
  cameraMake[63] = cameraModel[63] = modelExtra[63] = artistName[63] = 0;
  imageDescription[511] = 0;
  TrimRight(cameraMake);
  TrimRight(cameraModel);
  size_t makeLength = strlen(cameraMake);
  // The maker is dropped from the model only when a blank follows it, so a model that merely
  // begins with the same letters is kept. For a five-letter maker, 58 bytes move down from offset
  // 6, which ends exactly at byte 64.
  if (makeLength && PrefixNoCase(cameraModel, cameraMake, makeLength) && cameraModel[makeLength] == ' ')
    memmove(cameraModel, cameraModel + makeLength + 1, 64 - makeLength - 1);
  if (!strncmp(cameraModel, "Digital Camera ", 15)) memmove(cameraModel, cameraModel + 15, 64 - 15);
  cameraModel[63] = 0;

  // 6.
  if (!rawCount) goto orientation;

  // 7. Default geometry.
  if (!pictureHeight) pictureHeight = sensorHeight;
  if (!pictureWidth) pictureWidth = sensorWidth;
  // On diagonal sensors the stored picture is derived from the sensor width, and the order counts
  // because the new width uses the old height. With sensor width 4000 and height 3000,
  // diagonalWidth becomes 2000, the width 5000 and the height 4999. The ratio is set to 1 so that
  // stretch() leaves the picture alone.
  if (diagonalWidth) {
    diagonalWidth = uint16_t((sensorWidth + 1) >> 1);
    pictureWidth = uint16_t(pictureHeight + diagonalWidth);
    pictureHeight = uint16_t(pictureWidth - 1);
    pixelRatio = 1;
  }
  // These tests want an exact pair of sizes, and none of the reduced sizes matches a later test,
  // so at most one of the four applies.
  if (pictureHeight == 2624 && pictureWidth == 3936) pictureHeight = 2616, pictureWidth = 3896;
  if (pictureHeight == 3136 && pictureWidth == 4864) pictureHeight = 3124, pictureWidth = 4688;
  if (pictureHeight == 3136 && pictureWidth == 4736)
    pictureHeight = 3122, pictureWidth = 4684, cropTop = 2, cfaPattern = 0x16161616;
  if (pictureWidth == 4096 && pictureHeight == 3014) pictureWidth = 4014;

  // 8. DNG files.
  if (dngRevision) {
    // Without a stated pattern a DNG counts as having no colour mosaic, and 0 stands for that from
    // here on.
    if (cfaPattern == ~0u) cfaPattern = 0;
    // With a mosaic, several samples per pixel are separate raw pictures; without one, they are
    // the colour channels of a single picture.
    if (cfaPattern)
      rawCount = tiffSamplesPerPixel;
    else
      channelCount = int(tiffSamplesPerPixel);
    // In TIFF terms 1 is uncompressed and 7 is JPEG. Other values leave the loader as it was, and
    // None is rejected below.
    if (tiffCompression == 1) rawLoader = RawLoader::AdobeDngNc;
    if (tiffCompression == 7) rawLoader = RawLoader::DngLjpeg;
    // Skips the camera rules, the matrix lookup and the default mosaic.
    goto finalDefaults;
  }

  // 9. Maker defaults.
  if (!strcmp(cameraMake, "Canon")) {
    // The container decides: files with the heap signature use a different compression from the
    // TIFF-based ones.
    rawLoader = !memcmp(head + 6, "HEAPCCDR", 8) ? RawLoader::CanonCompressed : RawLoader::Ljpeg;
  }
  if (!strcmp(cameraMake, "NIKON")) {
    if (rawLoader == RawLoader::None) rawLoader = RawLoader::BitPacked;
    // A model starting with E gets flag 2, plus 4 when no data offset is known, so a dump
    // recognised by its length gets 6.
    if (cameraModel[0] == 'E') loaderFlags |= 2 + (rawDataOffset ? 0 : 4);
  }
  if (!strcmp(cameraMake, "CASIO")) {
    rawLoader = RawLoader::BitPacked;
    whiteLevel = 0xF7F;
  }

  // 10. Per-camera rules.
  apply_rules_a(head, matchedSize);
  apply_rules_b(head, matchedSize);

  // 11. Completion.
  if (!cameraModel[0]) snprintf(cameraModel, sizeof cameraModel, "%dx%d", pictureWidth, pictureHeight);
  // Must wait until the rules have run, since ~0 marks a pattern that nobody has set; 0 is left
  // alone because it means no mosaic.
  if (cfaPattern == ~0u) cfaPattern = 0x94949494;
  // The lookup goes by name, so maker and model must be in their final form here.
  if (noColorMatrix) lookup_camera_matrix(cameraMake, cameraModel);
  if (rawLoader == RawLoader::Radc && noColorMatrix) lookup_camera_matrix("Apple", "Quicktake");
  // The size is taken from the preview's own JPEG header when no directory gave one. If that
  // header cannot be parsed, the size stays 0.
  if (previewOffset && !previewHeight) {
    seek(previewOffset);
    LosslessJpegHeader jh;
    if (ljpeg_start(&jh, true)) {
      previewWidth = uint16_t(jh.columns);
      previewHeight = uint16_t(jh.rows);
    }
  }

finalDefaults:
  // 12. Final defaults.
  if (!tiffBitsPerSample) tiffBitsPerSample = 12;
  // 12 bits give 4095. Depths of 32 and more are handled apart because shifting a 32-bit value by
  // 32 is undefined.
  if (!whiteLevel) whiteLevel = tiffBitsPerSample >= 32 ? 0xFFFFFFFFu : (1u << tiffBitsPerSample) - 1;
  if (rawLoader == RawLoader::None || pictureHeight < 22) rawCount = 0;
  if (rawLoader == RawLoader::Unsupported) {
    fprintf(stderr, "%ls: You must link pelmo with libjpeg!!\n", inputPath);
    rawCount = 0;
  }
  if (!IsLoaderBuilt(rawLoader)) rawCount = 0;  // named by a rule, not readable by this build
  if (!colorDescription[0]) strcpy(colorDescription, channelCount == 3 ? "RGB" : "GMCY");
  if (!sensorHeight) sensorHeight = pictureHeight;
  if (!sensorWidth) sensorWidth = pictureWidth;
  // Gives the second green its own number. In a pair of neighbouring cells, a 1 beside a 2 becomes
  // 3, while a 1 beside a 0 stays 1. So 0x94949494 becomes 0xB4B4B4B4: 9 holds the cells 1 and 2
  // and turns into B, 4 holds 0 and 1 and is kept.
  if (cfaPattern && channelCount == 3) {
    unsigned p = cfaPattern;
    cfaPattern = p | ((((p >> 2) & 0x22222222) | ((p << 2) & 0x88888888)) & (p << 1));
  }

// Also reached directly when no raw picture was found, so the orientation is settled for those
// files too. A value set on its own wins over the one from the TIFF directory; with neither, the
// picture counts as upright.
orientation:
  // 13. Orientation.
  if (orientation == -1) orientation = tiffOrientation;
  if (orientation == -1) orientation = 0;
}

// Runs the detection, then rejects results whose numbers cannot fit the file, and last turns the
// angle into flip bits. A rejected file is marked by rawCount 0, not by an error, so the caller
// must test that.
void RawCore::identify() {
  detect_camera();
  if (channelCount < 1 || channelCount > 4) rawCount = 0;
  // Sizes are held against the file: no loader packs more than eight samples
  // into a byte, and the working image never exceeds 2^28 pixels.
  uint64_t area = std::max(uint64_t(pictureWidth) * pictureHeight, uint64_t(sensorWidth) * sensorHeight);
  // The flat 65536 is slack for very small files: 1,000,000 bytes allow up to 8,065,536 pixels.
  // The area was computed in 64 bits, so large sides cannot wrap.
  if (area > (uint64_t(1) << 28) || area > uint64_t(fileLength) * 8 + 65536) rawCount = 0;
  if (pictureWidth < 1) rawCount = 0;
  // The offset makes negative angles positive: -90 becomes 270 and then code 5. Values 0 to 7 pass
  // unchanged, so an orientation already given as flip bits survives.
  int o = (orientation + 3600) % 360;
  if (o == 90) o = 6;
  else if (o == 180) o = 3;
  else if (o == 270) o = 5;
  // Other angles have no code: only the three orientation bits are used.
  orientation = o & 7;
}
