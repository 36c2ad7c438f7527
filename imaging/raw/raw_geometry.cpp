// Output geometry: Fuji 45-degree sensors turned upright, non-square pixels
// resampled to square ones, the orientation mapping of the output rows; and
// the embedded JPEG preview made self-contained, with an Exif block of our
// own when it has none.
//
// Exif block (1376 bytes, little-endian, offsets from its first byte):
//   0 "II", 42, first directory at 10;  10 count + 23 entries of 12 bytes;
//   288 next directory 0;  294 Exif directory (4 entries);  346 GPS directory
//   (10 entries);  468 bits per sample (unused);  476 five rationals: 300/1,
//   300/1, exposure, f-number, focal length;  516 GPS values (26 words);
//   620 description (512);  1132 make (64);  1196 model (64);
//   1260 software (32);  1292 date "YYYY:MM:DD hh:mm:ss" (20);  1312 artist (64).
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <utility>

#include "imaging/raw/raw_core.h"

// Each output pixel is mapped back into the slanted source and blended from the four pixels around
// that point. With d = 100 the output is 141 wide (100 / 0.7071): output (0,0) reads source row
// 100, column 0, and output (0,140) reads about row 1.0, column 99.0, so one output row climbs the
// source diagonally. Replaces pixels, so pointers into the old image are dead afterwards.
void RawCore::fuji_rotate() {
  if (!diagonalWidth) return;
  // At half scale the working image has half the rows, so the split row is halved too:
  // diagonalWidth 100 gives 99 at full scale and 50 at half.
  int d = (diagonalWidth - 1 + halfScale) >> halfScale;
  double s = sqrt(0.5);
  if (d >= pictureHeight) fail_decode();  // no diagonal layout fits
  uint16_t W = uint16_t(std::min(d / s, 65535.0)), H = uint16_t(std::min((pictureHeight - d) / s, 65535.0));
  // The extra element keeps the request above zero bytes when W or H is 0. The zero fill matters:
  // output pixels that the loop skips stay black.
  Pixel* image = static_cast<Pixel*>(calloc(size_t(W) * H + 1, sizeof(Pixel)));
  check_allocation(image, "fuji_rotate()");
  for (int row = 0; row < H; ++row)
    for (int col = 0; col < W; ++col) {
      float y = float(d + (row - col) * s), x = float((row + col) * s);
      int ur = int(y), uc = int(x);
      // The blend reads one row down and one column right, so the last usable source row is
      // pictureHeight - 2 and the last column pictureWidth - 2.
      if (ur > pictureHeight - 2 || uc > pictureWidth - 2 || ur < 0 || uc < 0) continue;
      float fr = y - ur, fc = x - uc;
      const Pixel* pix = pixels + size_t(ur) * pictureWidth + uc;
      for (int c = 0; c < channelCount; ++c)
        image[size_t(row) * W + col][c] =
            uint16_t(int((pix[0][c] * (1 - fc) + pix[1][c] * fc) * (1 - fr) +
                         (pix[pictureWidth][c] * (1 - fc) + pix[pictureWidth + 1][c] * fc) * fr));
    }
  // The old size is needed until the loop ends, because pictureWidth is the source row stride; it
  // is replaced together with the buffer.
  free(pixels);
  pixels = image;
  pictureWidth = W;
  pictureHeight = H;
  // Marks the picture as upright, so a second call returns at once.
  diagonalWidth = 0;
}

// Only the side that has to grow is resampled, so no samples are dropped: a ratio below 1 adds
// rows, a ratio above 1 adds columns. Ratio 0.5 turns 1000 rows into 2000, ratio 2 turns 1000
// columns into 2000. pixelRatio keeps its value, so call this once per picture.
void RawCore::stretch() {
  if (pixelRatio == 1) return;
  Pixel* image;
  // The resampled picture stays within the sizes a working image may have.
  double newSize = pixelRatio < 1 ? pictureHeight / pixelRatio + 0.5 : pictureWidth * pixelRatio + 0.5;
  // Written as a negated comparison so that a NaN size fails too. The first limit keeps the new
  // side within uint16_t, the second keeps the area at 2^28 pixels or less.
  if (!(newSize < 65536) || newSize * (pixelRatio < 1 ? pictureWidth : pictureHeight) > double(1 << 28)) fail_decode();
  if (pixelRatio < 1) {
    uint16_t newHeight = uint16_t(pictureHeight / pixelRatio + 0.5);
    image = static_cast<Pixel*>(calloc(size_t(pictureWidth) * newHeight + 1, sizeof(Pixel)));
    check_allocation(image, "stretch()");
    double rc = 0;
    // rc is the source position of the output row. With ratio 0.5, row 3 lies at 1.5 and is an
    // equal mix of source rows 1 and 2.
    for (int row = 0; row < newHeight; ++row, rc += pixelRatio) {
      int ur = int(rc);
      double frac = rc - ur;
      if (ur >= pictureHeight) ur = pictureHeight - 1;
      const Pixel* p0 = pixels + size_t(ur) * pictureWidth;
      // The last source row has no successor and is blended with itself, which returns it
      // unchanged whatever frac is.
      const Pixel* p1 = ur + 1 < pictureHeight ? p0 + pictureWidth : p0;
      for (int col = 0; col < pictureWidth; ++col)
        for (int c = 0; c < channelCount; ++c)
          image[size_t(row) * pictureWidth + col][c] = uint16_t(int(p0[col][c] * (1 - frac) + p1[col][c] * frac + 0.5));
    }
    pictureHeight = newHeight;
  } else {
    uint16_t newWidth = uint16_t(pictureWidth * pixelRatio + 0.5);
    image = static_cast<Pixel*>(calloc(size_t(pictureHeight) * newWidth + 1, sizeof(Pixel)));
    check_allocation(image, "stretch()");
    double rc = 0;
    // Same scheme sideways: the source position advances by 1 / pixelRatio, so ratio 2 moves half
    // a source column per output column.
    for (int col = 0; col < newWidth; ++col, rc += 1 / pixelRatio) {
      int uc = int(rc);
      double frac = rc - uc;
      if (uc >= pictureWidth) uc = pictureWidth - 1;
      int next = uc + 1 < pictureWidth ? uc + 1 : uc;
      for (int row = 0; row < pictureHeight; ++row) {
        const Pixel* p = pixels + size_t(row) * pictureWidth;
        for (int c = 0; c < channelCount; ++c)
          image[size_t(row) * newWidth + col][c] = uint16_t(int(p[uc][c] * (1 - frac) + p[next][c] * frac + 0.5));
      }
    }
    pictureWidth = newWidth;
  }
  free(pixels);
  pixels = image;
}

// Turns an output position into an index into the stored working image. The swap comes first
// because both flips count in stored rows and columns; when bit 4 is set, the caller's row runs
// over workWidth. In a 4 wide, 3 high image with orientation 6, output (0,0) becomes stored row 2,
// column 0, index 8: the lower left corner moves to the upper left, a clockwise quarter turn.
int RawCore::oriented_index(int row, int col) const {
  if (orientation & 4) std::swap(row, col);
  if (orientation & 2) row = workHeight - 1 - row;
  if (orientation & 1) col = workWidth - 1 - col;
  return row * workWidth + col;
}

namespace {

// Written byte by byte, so the block is little-endian on any host, as its "II" mark announces.
void Put16(uint8_t* p, unsigned v) { p[0] = uint8_t(v), p[1] = uint8_t(v >> 8); }
void Put32(uint8_t* p, unsigned v) { Put16(p, v & 0xFFFF), Put16(p + 2, v >> 16); }

// Appends one 12-byte entry to the directory whose count is at `count`.
void AddTiffEntry(uint8_t* count, unsigned tag, unsigned type, unsigned n, unsigned value) {
  // The stored count doubles as the write position, so entries land in call order. TIFF wants
  // ascending tags, hence callers must add them in that order and leave room for 12 bytes per
  // entry.
  unsigned entries = count[0] | count[1] << 8;
  uint8_t* e = count + 2 + 12 * entries;
  Put16(e, tag);
  Put16(e + 2, type);
  Put32(e + 4, n);
  // Values of up to four bytes sit inside the entry, lowest byte first: 0x202 as four bytes
  // becomes 2, 2, 0, 0. Anything larger is stored as an offset from the start of the block.
  if (type < 3 && n <= 4)
    for (int c = 0; c < 4; ++c) e[8 + c] = uint8_t(value >> (c << 3));
  else if (type == 3 && n <= 2)
    Put16(e + 8, value & 0xFFFF), Put16(e + 10, value >> 16);
  else
    Put32(e + 8, value);
  Put16(count, entries + 1);
}

}  // namespace

void RawCore::build_exif_header(uint8_t* block) const {
  // Text terminators, unused entry slots and the first directory's closing zero link all rely on
  // this clearing.
  memset(block, 0, 1376);
  block[0] = block[1] = 'I';
  Put16(block + 2, 42);
  Put32(block + 4, 10);
  uint8_t* first = block + 10;
  uint8_t* exif = block + 294;
  uint8_t* gps = block + 346;
  AddTiffEntry(first, 270, 2, 512, 620);
  AddTiffEntry(first, 271, 2, 64, 1132);
  AddTiffEntry(first, 272, 2, 64, 1196);
  // The string translates the internal flip bits to TIFF orientation codes: 0 gives 1, 3 gives 3,
  // 5 gives 8 and 6 gives 6.
  AddTiffEntry(first, 274, 3, 1, "12435867"[orientation & 7] - '0');
  AddTiffEntry(first, 282, 5, 1, 476);
  AddTiffEntry(first, 283, 5, 1, 484);
  AddTiffEntry(first, 284, 3, 1, 1);
  AddTiffEntry(first, 296, 3, 1, 2);
  AddTiffEntry(first, 305, 2, 32, 1260);
  AddTiffEntry(first, 306, 2, 20, 1292);
  AddTiffEntry(first, 315, 2, 64, 1312);
  AddTiffEntry(first, 34665, 4, 1, 294);
  AddTiffEntry(exif, 33434, 5, 1, 492);
  AddTiffEntry(exif, 33437, 5, 1, 500);
  AddTiffEntry(exif, 34855, 3, 1, unsigned(isoRating));
  AddTiffEntry(exif, 37386, 5, 1, 508);
  // The GPS directory is linked from the first one only when this word is set. Its offsets follow
  // the 26 words copied to 516: three rationals take 24 bytes, so the groups start at 516, 540 and
  // 564, then 588, 596 and 608.
  if (gpsFields[1]) {
    AddTiffEntry(first, 34853, 4, 1, 346);
    AddTiffEntry(gps, 0, 1, 4, 0x202);
    AddTiffEntry(gps, 1, 2, 2, gpsFields[29]);
    AddTiffEntry(gps, 2, 5, 3, 516);
    AddTiffEntry(gps, 3, 2, 2, gpsFields[30]);
    AddTiffEntry(gps, 4, 5, 3, 540);
    AddTiffEntry(gps, 5, 1, 1, gpsFields[31]);
    AddTiffEntry(gps, 6, 5, 1, 588);
    AddTiffEntry(gps, 7, 5, 3, 564);
    AddTiffEntry(gps, 18, 2, 12, 596);
    AddTiffEntry(gps, 29, 2, 12, 608);
  }
  // Numerator and denominator pairs in millionths, cut rather than rounded: an exposure of 0.01 s
  // is stored as 10000/1000000.
  const unsigned rationals[10] = {300, 1, 300, 1,
                                  unsigned(shutterTime * 1000000), 1000000,
                                  unsigned(fNumber * 1000000), 1000000,
                                  unsigned(focalLength * 1000000), 1000000};
  for (int i = 0; i < 10; ++i) Put32(block + 476 + 4 * i, rationals[i]);
  for (int i = 0; i < 26; ++i) Put32(block + 516 + 4 * i, gpsFields[i]);
  memcpy(block + 620, imageDescription, 512);
  memcpy(block + 1132, cameraMake, 64);
  memcpy(block + 1196, cameraModel, 64);
  memcpy(block + 1260, "pelmo v9.04", 12);
  time_t when = time_t(captureTime);
  struct tm t = {};
#ifdef _WIN32
  // The Windows function takes the result first and the time second, the reverse of the POSIX one
  // below.
  gmtime_s(&t, &when);
#else
  gmtime_r(&when, &t);
#endif
  char date[64];
  // The modulo holds the year to four digits, so the text fills the 19 characters copied below;
  // the cleared block supplies the terminator.
  snprintf(date, sizeof date, "%04d:%02d:%02d %02d:%02d:%02d", (t.tm_year + 1900) % 10000, t.tm_mon + 1, t.tm_mday,
           t.tm_hour, t.tm_min, t.tm_sec);
  memcpy(block + 1292, date, 19);
  memcpy(block + 1312, artistName, 64);
}

// Copies the preview behind a fresh start-of-image marker and puts an Exif segment in between when
// it lacks one. On false the caller's vector is unchanged, since it is cleared only after the
// whole preview has been read. Moves the file position.
bool RawCore::extract_jpeg_preview(std::vector<uint8_t>* jpeg) {
  // A preview must start with its own start-of-image marker and lie in the file.
  if (previewLength < 2 || int64_t(previewOffset) + previewLength > fileLength) return false;
  std::vector<uint8_t> data(previewLength);
  seek(previewOffset);
  if (fread(data.data(), 1, previewLength, input) < previewLength) return false;
  jpeg->clear();
  jpeg->reserve(previewLength + 1400);
  jpeg->push_back(0xFF);
  jpeg->push_back(0xD8);
  // Marker, segment marker and segment length take six bytes, so a leading Exif segment shows its
  // name at offset 6. The length test keeps those four bytes inside the data.
  if (previewLength > 10 && memcmp(data.data() + 6, "Exif", 4)) {
    // The segment length 0x0568 is 1384: its own two bytes, the six of the Exif name and the 1376
    // of the block. It must change if the block size does.
    static const uint8_t kApp1[10] = {0xFF, 0xE1, 0x05, 0x68, 'E', 'x', 'i', 'f', 0, 0};
    jpeg->insert(jpeg->end(), kApp1, kApp1 + 10);
    uint8_t block[1376];
    build_exif_header(block);
    jpeg->insert(jpeg->end(), block, block + 1376);
  }
  // The preview's first two bytes are left out because the marker was already written above.
  jpeg->insert(jpeg->end(), data.begin() + 2, data.end());
  return true;
}
