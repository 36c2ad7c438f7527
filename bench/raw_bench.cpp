// Camera RAW decoding speed: a generated 24-megapixel raw file (6000 x 4000,
// 16-bit RGGB mosaic of soft gradients and fine detail) decoded from end to
// end with each demosaicing method (AHD, PPG, VNG), at half size, and the
// embedded-preview path for a small request. Reports ms per file.
//   raw_bench [runs]
#include <windows.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "imaging/jpeg_codec.h"
#include "bench/raw_bench_timing.h"
#include "imaging/raw/raw_decoder.h"

namespace {

using rawbench::DecodeEntry;
using rawbench::Ms;

// Low byte first, to match the "II" byte order mark of the file; Put32 writes the low half first
// for the same reason.
void Put16(std::vector<uint8_t>& b, uint32_t v) { b.push_back(uint8_t(v)), b.push_back(uint8_t(v >> 8)); }
void Put32(std::vector<uint8_t>& b, uint32_t v) { Put16(b, v & 0xFFFF), Put16(b, v >> 16); }
// One 12-byte directory entry. The value is written as 32 bits even for a short, which works in
// little-endian order: 16 becomes 10 00 00 00, and a reader taking the first two bytes still gets
// 16.
void Entry(std::vector<uint8_t>& b, uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
  Put16(b, tag), Put16(b, type), Put32(b, count), Put32(b, value);
}

// A TIFF raw file: IFD0 = the mosaic, its sub-directory = a JPEG preview
// made of the JPEG encoder's output for a 1600 x 1067 picture.
bool WriteRawFile(const wchar_t* path, const std::vector<uint8_t>& jpeg) {
  const uint32_t w = 6000, h = 4000;
  std::vector<uint8_t> b;
  b.insert(b.end(), {'I', 'I', 42, 0});
  Put32(b, 8);
  // Offsets are worked out before anything is written, so they must agree with the entry counts
  // below. With 11 entries dataAt is 146 and subAt 154; with 8 in the sub-directory jpegAt is 264.
  // Adding or removing an entry means changing the factor here and the count written before the
  // entries.
  uint32_t dataAt = 8 + 2 + 12 * 11 + 4, subAt = dataAt + 8;
  uint32_t jpegAt = subAt + 2 + 12 * 8 + 4 + 8, rawAt = jpegAt + uint32_t(jpeg.size());
  // Rounds up to an even offset; the padding byte after the JPEG does the same to the data. A JPEG
  // of 1001 bytes ends at 1265, so the mosaic starts at 1266.
  rawAt += rawAt & 1;
  Put16(b, 11);
  // TIFF wants the entries of a directory in ascending tag order, so a new one goes in by its
  // number.
  Entry(b, 256, 4, 1, w);
  Entry(b, 257, 4, 1, h);
  Entry(b, 258, 3, 1, 16);
  Entry(b, 259, 3, 1, 1);
  Entry(b, 262, 3, 1, 32803);
  // Three letters and a closing zero fill the four value bytes, so the string needs no offset.
  Entry(b, 271, 2, 4, 'Q' | 'M' << 8 | 'B' << 16);
  Entry(b, 273, 4, 1, rawAt);
  Entry(b, 277, 3, 1, 1);
  Entry(b, 279, 4, 1, w * h * 2);
  Entry(b, 330, 4, 1, subAt);
  // Stored low byte first this reads 0, 1, 1, 2, the RGGB order that the sample loop below
  // follows.
  Entry(b, 33422, 1, 4, 0x02010100);
  Put32(b, 0);
  // Fills the 8 bytes between dataAt and subAt; without them the sub-directory would start too
  // early.
  Put32(b, 0), Put32(b, 0);
  Put16(b, 8);
  Entry(b, 254, 4, 1, 1);
  Entry(b, 256, 4, 1, 1600);
  Entry(b, 257, 4, 1, 1067);
  Entry(b, 258, 3, 1, 8);
  Entry(b, 259, 3, 1, 7);
  Entry(b, 273, 4, 1, jpegAt);
  Entry(b, 277, 3, 1, 3);
  Entry(b, 279, 4, 1, uint32_t(jpeg.size()));
  Put32(b, 0);
  Put32(b, 0), Put32(b, 0);
  b.insert(b.end(), jpeg.begin(), jpeg.end());
  if (b.size() & 1) b.push_back(0);
  FILE* f = _wfopen(path, L"wb");
  if (!f) return false;
  fwrite(b.data(), 1, b.size(), f);
  // The mosaic is written a row at a time, so its 48,000,000 bytes are never held in memory
  // together.
  std::vector<uint16_t> row(w);
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      int c = (y & 1) + (x & 1);  // 0 R, 1 G, 2 B
      // The terms keep v between 0.02 and 0.68, so the samples run from about 1200 to 40800 and
      // neither go negative nor overflow 16 bits.
      double v = 0.35 + 0.25 * sin(x * 0.002 + c) * cos(y * 0.003) + 0.08 * sin(x * 0.9) * sin(y * 0.7);
      row[x] = uint16_t(v * 60000);
    }
    fwrite(row.data(), 2, w, f);
  }
  fclose(f);
  return true;
}

// Encodes the picture to a file in the folder and returns that file's bytes, or an empty vector if
// it cannot be opened.
std::vector<uint8_t> MakePreviewJpeg(const std::wstring& folder) {
  CImage* image = new CImage();
  image->Create(1600, 1067, 24, 0);
  for (int y = 0; y < 1067; ++y) {
    uint8_t* row = image->GetScanLine(y, true);
    // x counts bytes, so x / 3 is the pixel column and its three channels get the same value: a
    // grey diagonal ramp that repeats every 256 pixels.
    for (int x = 0; x < 1600 * 3; ++x) row[x] = uint8_t((x / 3 + y) & 0xFF);
  }
  std::wstring path = folder + L"\\preview.jpg";
  JpegEncoder encoder;
  encoder.Encode(path.c_str(), image);
  image->Release();
  std::vector<uint8_t> bytes;
  FILE* f = _wfopen(path.c_str(), L"rb");
  if (!f) return bytes;
  // An int, so that the byte 0xFF stays distinct from EOF.
  int c;
  while ((c = fgetc(f)) != EOF) bytes.push_back(uint8_t(c));
  fclose(f);
  return bytes;
}

// The pipeline of the decode entry with the demosaicing method chosen here.
double DecodeWith(const std::wstring& path, int method) {
  auto start = std::chrono::steady_clock::now();
  RawCore core;
  core.input = _wfopen(path.c_str(), L"rb");
  core.identify();
  // The order matters: identify supplies the picture size and the data offset, the working size is
  // set before the pixels are allocated, and the file is positioned before load_raw reads it.
  // Taking the whole picture size keeps this at full resolution.
  core.workWidth = core.pictureWidth;
  core.workHeight = core.pictureHeight;
  core.allocate_pixels();
  core.seek(core.rawDataOffset);
  core.load_raw();
  core.scale_colors();
  core.pre_interpolate();
  if (method == 0) core.ahd_interpolate();
  if (method == 1) core.ppg_demosaic();
  if (method == 2) core.vng_interpolate();
  core.finish_geometry();
  fclose(core.input);
  core.input = nullptr;
  // The time is taken before core is destroyed, so releasing its buffers is not counted.
  return Ms(start);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  int runs = argc > 1 ? _wtoi(argv[1]) : 3;
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  std::wstring folder = std::wstring(temp) + L"raw_bench";
  CreateDirectoryW(folder.c_str(), nullptr);
  std::wstring path = folder + L"\\bench.tif";
  // The file is written once, outside the timings, and shared by all the decodes below.
  if (!WriteRawFile(path.c_str(), MakePreviewJpeg(folder))) return 1;
  printf("24-megapixel raw file, ms per file (best of %d)\n", runs);
  const char* names[] = {"AHD", "PPG", "VNG"};
  for (int m = 0; m < 3; ++m) {
    double best = 1e30;
    for (int r = 0; r < runs; ++r) best = std::min(best, DecodeWith(path, m));
    printf("  %-28s %9.0f\n", names[m], best);
  }
  struct {
    const char* name;
    int w, h;
    bool preview;
  } entries[] = {{"decode entry, full size", -1, -1, false},
                 {"decode entry, half size", 1500, 1000, false},
                 {"embedded preview (640x480)", 640, 480, true}};
  for (auto& e : entries) {
    double best = 1e30;
    // DecodeEntry returns -1 on failure and the minimum keeps it, so a row showing -1 means that
    // at least one run failed.
    for (int r = 0; r < runs; ++r) best = std::min(best, DecodeEntry(path, e.w, e.h, e.preview));
    printf("  %-28s %9.0f\n", e.name, best);
  }
  DeleteFileW(path.c_str());
  return 0;
}
