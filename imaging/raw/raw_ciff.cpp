// Canon CIFF heaps (CRW files and some JPEG files): a block of data items with
// its record table at the end, records that can themselves be heaps. Read into
// the camera names, orientation, compression code, thumbnail, exposure data,
// white balance, sensor size and capture time.
//
// The scrambled white-balance form (record 0x0032 of other lengths than 768)
// and the white-sample block (record 0x1030) are XORed with a key pair of the
// maker's format that this build does not have: those records are not read,
// and the camera multipliers keep what other records set (the decode balances
// from the picture itself).
//
// Bounds: at most 100 records a heap, heaps nested at most 8 deep.
#include <cmath>
#include <cstring>

#include "imaging/raw/raw_core.h"

namespace {

constexpr int kMaxHeapDepth = 8;

int Digit(const char* digits, int index) {
  if (index < 0 || index >= int(strlen(digits))) return -1;
  return digits[index] - '0';
}

}  // namespace

void RawCore::read_ciff_heap(unsigned start, unsigned length, int depth) {
  if (depth > kMaxHeapDepth || length < 4) return;
  int64_t heap = start;
  seek(heap + length - 4);
  int64_t table = int64_t(read_u32()) + heap;
  seek(table);
  unsigned records = read_u16();
  if (records > 100) return;
  int whiteIndex = -1;  // set by the shot information, per heap
  for (unsigned r = 0; r < records; ++r) {
    unsigned type = read_u16();
    unsigned size = read_u32();
    int64_t next = tell() + 4;
    seek(heap + read_u32());
    if ((((type >> 8) + 8) | 8) == 0x38) {
      read_ciff_heap(unsigned(tell()), size, depth + 1);
    }
    switch (type) {
      case 0x0810:
        if (fread(artistName, 1, 64, input)) {}
        artistName[63] = 0;
        break;
      case 0x080A: {
        memset(cameraMake, 0, sizeof cameraMake);
        if (fread(cameraMake, 1, 64, input)) {}
        size_t makeLength = strnlen(cameraMake, 64);
        seek(int64_t(makeLength) - 63, SEEK_CUR);
        memset(cameraModel, 0, sizeof cameraModel);
        if (fread(cameraModel, 1, 64, input)) {}
        cameraMake[63] = cameraModel[63] = 0;
        break;
      }
      case 0x1810:
        seek(12, SEEK_CUR);
        orientation = int(read_u32());
        break;
      case 0x1835: tiffCompression = read_u32(); break;
      case 0x2007:
        previewOffset = unsigned(tell());
        previewLength = size;
        break;
      case 0x1818: {
        read_u32();
        float a = bits_as_float(read_u32());
        float b = bits_as_float(read_u32());
        shutterTime = float(pow(2, -a));
        fNumber = float(pow(2, b / 2));
        break;
      }
      case 0x102A: {
        read_u32();
        isoRating = float(50 * pow(2, read_u16() / 32.0 - 4));
        read_u16();
        fNumber = float(pow(2, int16_t(read_u16()) / 64.0));
        shutterTime = float(pow(2, -int16_t(read_u16()) / 32.0));
        read_u16();
        whiteIndex = read_u16();
        if (whiteIndex > 17) whiteIndex = 0;
        seek(32, SEEK_CUR);
        if (shutterTime > 1000000) shutterTime = float(read_u16() / 10.0);
        break;
      }
      case 0x102C:
        if (read_u16() > 512) {
          seek(118, SEEK_CUR);
          for (int i = 0; i < 4; ++i) cameraMultipliers[i ^ 2] = read_u16();
        } else {
          seek(98, SEEK_CUR);
          for (int i = 0; i < 4; ++i) cameraMultipliers[i ^ (i >> 1) ^ 1] = read_u16();
        }
        break;
      case 0x0032:
        if (size == 768) {
          seek(72, SEEK_CUR);
          for (int i = 0; i < 4; ++i) {
            unsigned v = read_u16();
            cameraMultipliers[i ^ (i >> 1)] = v ? 1024.0f / float(v) : 0.0f;
          }
          if (whiteIndex == 0) cameraMultipliers[0] = -1;
        }
        // Other lengths hold the scrambled form (see the top of this file).
        break;
      case 0x10A9: {
        if (size > 66) whiteIndex = Digit("0134567028", whiteIndex);
        if (whiteIndex < 0) break;  // no shot information yet, or no column for it
        seek(2 + int64_t(whiteIndex) * 8, SEEK_CUR);
        for (int i = 0; i < 4; ++i) cameraMultipliers[i ^ (i >> 1)] = read_u16();
        break;
      }
      case 0x1031:
        read_u16();
        sensorWidth = read_u16();
        sensorHeight = read_u16();
        break;
      case 0x5029:
        focalLength = float(int32_t(size) >> 16);
        if ((size & 0xFFFF) == 2) focalLength /= 32;
        break;
      case 0x5813: flashState = bits_as_float(size); break;
      case 0x5814: exposureBias = bits_as_float(size); break;
      case 0x5817: shotNumber = size; break;
      case 0x5834: modelId = size; break;
      case 0x580E: captureTime = int32_t(size); break;
      case 0x180E: captureTime = read_u32(); break;
      default: break;
    }
    seek(next);
  }
}
