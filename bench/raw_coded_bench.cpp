// Coded camera RAW decoding speed: one generated 24-megapixel mosaic (6000 x
// 4000, 12-bit RGGB of soft gradients and fine detail) written three ways,
// uncompressed 16-bit words in a TIFF, a lossless-JPEG raw (one JPEG of two
// interleaved components, as Canon stores it) and a predictive-Huffman raw
// (Pentax's code with its table in the maker note), each loaded and decoded
// from end to end. Reports ms per file; the uncompressed file is the baseline.
//   raw_coded_bench [runs]
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/raw_bench_timing.h"
#include "imaging/raw/raw_decoder.h"

namespace {

using rawbench::Ms;

const int kWidth = 6000, kHeight = 4000;

uint16_t Sample(int y, int x) {
  int c = (y & 1) + (x & 1);
  double v = 0.35 + 0.25 * sin(x * 0.002 + c) * cos(y * 0.003) + 0.08 * sin(x * 0.9) * sin(y * 0.7);
  return uint16_t(v * 4000);
}

// A TIFF written in either byte order; directories are laid out by the caller.
struct Writer {
  bool big;
  std::vector<uint8_t> b;
  void U16(uint32_t v) {
    if (big) b.push_back(uint8_t(v >> 8)), b.push_back(uint8_t(v));
    else b.push_back(uint8_t(v)), b.push_back(uint8_t(v >> 8));
  }
  void U32(uint32_t v) {
    if (big) U16(v >> 16), U16(v & 0xFFFF);
    else U16(v & 0xFFFF), U16(v >> 16);
  }
  // A value that fits the entry is stored in it (shorts left-justified).
  void Entry(uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
    U16(tag), U16(type), U32(count);
    if (type == 3 && count == 1) U16(value), U16(0);
    else U32(value);
  }
};

// Bits, most significant first; JPEG byte stuffing when asked.
struct BitWriter {
  std::vector<uint8_t> out;
  uint64_t acc = 0;
  int n = 0;
  bool stuff = false;
  void Put(uint32_t value, int bits) {
    acc = (acc << bits) | (value & ((1u << bits) - 1));
    n += bits;
    while (n >= 8) {
      n -= 8;
      uint8_t byte = uint8_t(acc >> n);
      out.push_back(byte);
      if (stuff && byte == 0xFF) out.push_back(0);
    }
  }
  void Finish() {
    if (n) Put((1u << (8 - n)) - 1, 8 - n);
    for (int i = 0; i < 16; ++i) out.push_back(0);
  }
};

struct Code {
  uint16_t code;
  uint8_t length;
};

// A difference as a length class and its extra bits (JPEG magnitudes).
void PutDifference(BitWriter& w, const Code* codes, int d) {
  int length = 0;
  for (int a = d < 0 ? -d : d; a; a >>= 1) ++length;
  w.Put(codes[length].code, codes[length].length);
  if (length) w.Put(uint32_t(d < 0 ? d + (1 << length) - 1 : d), length);
}

// Canonical codes: symbols in order, lengths given per symbol.
void Canonical(const uint8_t* lengths, int symbols, Code* codes) {
  uint32_t code = 0;
  for (int length = 1; length <= 16; ++length, code <<= 1)
    for (int s = 0; s < symbols; ++s)
      if (lengths[s] == length) codes[s] = {uint16_t(code++), uint8_t(length)};
}

bool Save(const std::wstring& path, const std::vector<uint8_t>& bytes) {
  FILE* f = _wfopen(path.c_str(), L"wb");
  if (!f) return false;
  fwrite(bytes.data(), 1, bytes.size(), f);
  fclose(f);
  return true;
}

bool WriteUncompressed(const std::wstring& path) {
  Writer t{false, {}};
  t.b = {'I', 'I', 42, 0};
  t.U32(8);
  const uint32_t rawAt = 8 + 2 + 12 * 10 + 4 + 4;
  t.U16(10);
  t.Entry(256, 4, 1, kWidth);
  t.Entry(257, 4, 1, kHeight);
  t.Entry(258, 3, 1, 16);
  t.Entry(259, 3, 1, 1);
  t.Entry(262, 3, 1, 32803);
  t.Entry(271, 2, 4, 'Q' | 'M' << 8 | 'B' << 16);
  t.Entry(273, 4, 1, rawAt);
  t.Entry(277, 3, 1, 1);
  t.Entry(279, 4, 1, kWidth * kHeight * 2);
  t.Entry(33422, 1, 4, 0x02010100);
  t.U32(0);
  t.U32(0);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) t.U16(Sample(y, x));
  return Save(path, t.b);
}

// Canon's layout: make "Canon", no bits-per-sample tag (the size comes from
// the JPEG header), compression 6; one JPEG of 3000 two-component columns.
bool WriteLosslessJpeg(const std::wstring& path) {
  // One table: three 2-bit codes, then one code of each length 3 to 16.
  uint8_t lengths[17];
  for (int s = 0; s < 17; ++s) lengths[s] = uint8_t(s < 3 ? 2 : s);
  Code codes[17];
  Canonical(lengths, 17, codes);
  BitWriter bits;
  bits.stuff = true;
  int first[2] = {2048, 2048};
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      int v = Sample(y, x), c = x & 1;
      int pred = x < 2 ? first[c] : Sample(y, x - 2);
      if (x < 2) first[c] = v;
      PutDifference(bits, codes, v - pred);
    }
  bits.Finish();
  std::vector<uint8_t> jpeg = {0xFF, 0xD8, 0xFF, 0xC3, 0, 14, 12, kHeight >> 8, kHeight & 0xFF,
                               3000 >> 8, 3000 & 0xFF, 2, 1, 0x11, 0, 2, 0x11, 0, 0xFF, 0xC4, 0, 36, 0, 0, 3};
  for (int i = 0; i < 14; ++i) jpeg.push_back(1);
  for (int s = 0; s < 17; ++s) jpeg.push_back(uint8_t(s));
  jpeg.insert(jpeg.end(), {0xFF, 0xDA, 0, 10, 2, 1, 0, 2, 0, 1, 0, 0});
  jpeg.insert(jpeg.end(), bits.out.begin(), bits.out.end());
  jpeg.insert(jpeg.end(), {0xFF, 0xD9});

  Writer t{false, {}};
  t.b = {'I', 'I', 42, 0};
  t.U32(8);
  const uint32_t textAt = 8 + 2 + 12 * 5 + 4, jpegAt = textAt + 20;
  t.U16(5);
  t.Entry(259, 3, 1, 6);
  t.Entry(271, 2, 6, textAt);
  t.Entry(272, 2, 13, textAt + 6);
  t.Entry(273, 4, 1, jpegAt);
  t.Entry(279, 4, 1, uint32_t(jpeg.size()));
  t.U32(0);
  const char text[20] = "Canon\0Canon EOS QS";
  t.b.insert(t.b.end(), text, text + 20);
  t.b.insert(t.b.end(), jpeg.begin(), jpeg.end());
  return Save(path, t.b);
}

// Pentax's layout, big-endian: compression 65535; the Exif maker note ("AOC")
// holds tag 0x220, the code starts and lengths of the 13 difference classes.
bool WritePredictiveHuffman(const std::wstring& path) {
  const uint8_t lengths[13] = {2, 3, 3, 3, 3, 4, 5, 6, 7, 8, 9, 10, 11};
  Code codes[13];
  Canonical(lengths, 13, codes);
  BitWriter bits;
  int vertical[2][2] = {}, horizontal[2] = {};
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      int v = Sample(y, x), pred;
      if (x < 2) {
        pred = vertical[y & 1][x];
        vertical[y & 1][x] = v;
      } else {
        pred = horizontal[x & 1];
      }
      horizontal[x & 1] = v;
      PutDifference(bits, codes, v - pred);
    }
  bits.Finish();

  Writer t{true, {}};
  t.b = {'M', 'M', 0, 42};
  t.U32(8);
  const uint32_t ifd0 = 8, ifd0Entries = 12;
  const uint32_t textAt = ifd0 + 2 + 12 * ifd0Entries + 4;
  const char text[32] = "PENTAX Corporation\0PENTAX K-QM";
  const uint32_t exifAt = textAt + 32, noteAt = exifAt + 2 + 12 + 4;
  const uint32_t noteDir = noteAt + 6, blockAt = noteDir + 2 + 12 + 4, rawAt = blockAt + 54;
  t.U16(ifd0Entries);
  t.Entry(256, 4, 1, kWidth);
  t.Entry(257, 4, 1, kHeight);
  t.Entry(258, 3, 1, 12);
  t.Entry(259, 3, 1, 65535);
  t.Entry(262, 3, 1, 32803);
  t.Entry(271, 2, 19, textAt);
  t.Entry(272, 2, 12, textAt + 19);
  t.Entry(273, 4, 1, rawAt);
  t.Entry(277, 3, 1, 1);
  t.Entry(279, 4, 1, uint32_t(bits.out.size()));
  t.Entry(33422, 1, 4, 0x00010102);
  t.Entry(34665, 4, 1, exifAt);
  t.U32(0);
  t.b.insert(t.b.end(), text, text + 32);
  const uint32_t noteLength = rawAt - noteAt;
  t.U16(1);
  t.Entry(37500, 7, noteLength, noteAt);
  t.U32(0);
  t.b.insert(t.b.end(), {'A', 'O', 'C', 0, 'M', 'M'});
  t.U16(1);
  t.Entry(0x220, 7, 53, blockAt);
  t.U32(0);
  for (int i = 0; i < 14; ++i) t.b.push_back(0);
  for (const Code& c : codes) t.U16(uint32_t(c.code) << (12 - c.length));
  for (uint8_t l : lengths) t.b.push_back(l);
  t.b.push_back(0);
  t.b.insert(t.b.end(), bits.out.begin(), bits.out.end());
  return Save(path, t.b);
}

// Identification and the loader alone; -1 when the file is not read whole.
double LoadOnly(const std::wstring& path) {
  auto start = std::chrono::steady_clock::now();
  RawCore core;
  core.input = _wfopen(path.c_str(), L"rb");
  if (!core.input) return -1;
  _fseeki64(core.input, 0, SEEK_END);
  core.fileLength = _ftelli64(core.input);
  _fseeki64(core.input, 0, SEEK_SET);
  core.identify();
  bool ok = core.rawCount && core.pictureWidth == kWidth && core.pictureHeight == kHeight;
  if (ok) {
    core.workWidth = core.pictureWidth;
    core.workHeight = core.pictureHeight;
    core.allocate_pixels();
    core.seek(core.rawDataOffset);
    core.load_raw();
    ok = core.dataErrors == 0 && core.raw_cell(kHeight - 1, kWidth - 1) == Sample(kHeight - 1, kWidth - 1);
  }
  fclose(core.input);
  core.input = nullptr;
  return ok ? Ms(start) : -1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  int runs = argc > 1 ? _wtoi(argv[1]) : 3;
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  std::wstring folder = std::wstring(temp) + L"raw_coded_bench";
  CreateDirectoryW(folder.c_str(), nullptr);
  struct {
    const char* name;
    const wchar_t* file;
    bool (*write)(const std::wstring&);
  } files[] = {{"uncompressed 16-bit TIFF", L"\\plain.tif", WriteUncompressed},
               {"lossless JPEG (Canon)", L"\\ljpeg.cr2", WriteLosslessJpeg},
               {"predictive Huffman (Pentax)", L"\\huffman.pef", WritePredictiveHuffman}};
  printf("24-megapixel raw files, ms per file (best of %d)\n", runs);
  printf("  %-30s %10s %10s %10s\n", "", "size MB", "load", "decode");
  for (auto& f : files) {
    std::wstring path = folder + f.file;
    if (!f.write(path)) return 1;
    WIN32_FILE_ATTRIBUTE_DATA data;
    GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data);
    double load = 1e30, decode = 1e30;
    for (int r = 0; r < runs; ++r) load = std::min(load, LoadOnly(path));
    for (int r = 0; r < runs; ++r) decode = std::min(decode, rawbench::DecodeEntry(path, -1, -1, false, kWidth));
    printf("  %-30s %10.1f %10.0f %10.0f\n", f.name, data.nFileSizeLow / 1048576.0, load, decode);
    DeleteFileW(path.c_str());
  }
  return 0;
}
