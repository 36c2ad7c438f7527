// The fast 1/8 scan: rows byte for byte the library's own for every kind of
// sequential file (sampling, restart intervals, optimised tables with codes
// longer than its index, sizes that end mid-block), left to the library for
// the scans it does not take; damaged files through the decoder come out
// exactly as the library makes them.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "imaging/jpeg_codec.h"
#include "imaging/jpeg_eighth_scan.h"
#include "imaging/jpeg_library.h"
#include "storage/ndb_stream.h"

namespace {

struct Encoding {
  const char* name;
  int width, height;
  int components;         // 1 or 3
  int lumaH, lumaV;       // the first component's sampling (others 1 x 1)
  int quality;
  int noise;              // amplitude of the noise over the gradient
  unsigned restartMcus;   // restart interval in MCUs (0: none)
  int restartRows;        // restart interval in MCU rows (0: none)
  bool optimise;          // Huffman tables made for the picture
  bool progressive;
  bool arithmetic;
};

// A gradient with deterministic noise, encoded by the library in memory.
std::vector<uint8_t> Encode(const Encoding& e) {
  jpeg_compress_struct info;
  jpeg_error_mgr error;
  info.err = jpeg_std_error(&error);
  jpeg_create_compress(&info);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &out, &size);
  info.image_width = JDIMENSION(e.width);
  info.image_height = JDIMENSION(e.height);
  info.input_components = e.components;
  info.in_color_space = e.components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, e.quality, TRUE);
  if (e.components == 3) {
    info.comp_info[0].h_samp_factor = e.lumaH;
    info.comp_info[0].v_samp_factor = e.lumaV;
  }
  info.restart_interval = e.restartMcus;
  info.restart_in_rows = e.restartRows;
  info.optimize_coding = e.optimise ? TRUE : FALSE;
  info.arith_code = e.arithmetic ? TRUE : FALSE;
  if (e.progressive) jpeg_simple_progression(&info);
  jpeg_start_compress(&info, TRUE);
  std::vector<uint8_t> row(size_t(e.width) * e.components);
  uint32_t seed = 12345;
  while (info.next_scanline < info.image_height) {
    int y = int(info.next_scanline);
    for (int x = 0; x < e.width; x++) {
      for (int c = 0; c < e.components; c++) {
        seed = seed * 1103515245u + 12345u;
        int noise = e.noise ? int((seed >> 16) % unsigned(2 * e.noise + 1)) - e.noise : 0;
        int v = (x * (3 + c) + y * (5 - c)) % 256 + noise;
        row[size_t(x) * e.components + c] = uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
      }
    }
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&info, rows, 1);
  }
  jpeg_finish_compress(&info);
  std::vector<uint8_t> bytes(out, out + size);
  jpeg_destroy_compress(&info);
  std::free(out);
  return bytes;
}

struct Rows {
  bool installed = false;
  int width = 0, height = 0, components = 0;
  std::vector<uint8_t> pixels;
};

// The library's decompressor started on `bytes` at 1/`denominator`, to BGR
// or grey rows.
struct Decompressor {
  jpeg_decompress_struct info;
  jpeg_error_mgr error;
  Decompressor(const std::vector<uint8_t>& bytes, unsigned denominator) {
    info.err = jpeg_std_error(&error);
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, bytes.data(), (unsigned long)bytes.size());
    jpeg_read_header(&info, TRUE);
    info.scale_num = 1;
    info.scale_denom = denominator;
    info.out_color_space = info.num_components == 1 ? JCS_GRAYSCALE : JCS_EXT_BGR;
    jpeg_start_decompress(&info);
  }
  ~Decompressor() { jpeg_destroy_decompress(&info); }
};

// A 1/8 decode of `bytes` through the library, with the fast scan installed
// when `fast`.
Rows DecodeEighth(const std::vector<uint8_t>& bytes, bool fast) {
  Rows rows;
  Decompressor d(bytes, 8);
  auto scan = std::make_unique<JpegEighthScan>();
  if (fast) rows.installed = JpegInstallEighthScan(&d.info, scan.get());
  rows.width = int(d.info.output_width);
  rows.height = int(d.info.output_height);
  rows.components = d.info.output_components;
  size_t stride = size_t(rows.width) * rows.components;
  rows.pixels.resize(stride * rows.height);
  while (d.info.output_scanline < d.info.output_height) {
    JSAMPROW row = rows.pixels.data() + stride * d.info.output_scanline;
    jpeg_read_scanlines(&d.info, &row, 1);
  }
  if (rows.installed) {
    EXPECT_FALSE(scan->failed);
  }
  jpeg_finish_decompress(&d.info);
  return rows;
}

TEST(JpegEighthScan, GivesTheLibrarysRowsForEverySequentialScan) {
  const Encoding cases[] = {
      // name                   w    h  comps  H  V  q  noise rstMcu rstRow opt   prog   arith
      {"4:2:0",               203, 157, 3, 2, 2, 90, 40, 0, 0, false, false, false},
      {"4:4:4",               120, 88, 3, 1, 1, 90, 40, 0, 0, false, false, false},
      {"4:2:2",               131, 64, 3, 2, 1, 90, 40, 0, 0, false, false, false},
      {"4:4:0",               64, 131, 3, 1, 2, 90, 40, 0, 0, false, false, false},
      {"grey",                 97, 71, 1, 1, 1, 90, 40, 0, 0, false, false, false},
      {"restart every 3 MCUs", 203, 157, 3, 2, 2, 90, 40, 3, 0, false, false, false},
      {"restart every row",   150, 100, 3, 2, 2, 75, 20, 0, 1, false, false, false},
      {"grey restarts",        97, 71, 1, 1, 1, 90, 40, 7, 0, false, false, false},
      {"quality 100, loud",   160, 120, 3, 2, 2, 100, 120, 0, 0, false, false, false},
      {"optimised tables",    160, 120, 3, 2, 2, 95, 80, 0, 0, true, false, false},
      {"smooth, long runs",   200, 150, 3, 2, 2, 50, 0, 0, 0, false, false, false},
      {"smaller than a block",  5, 3, 3, 2, 2, 90, 40, 0, 0, false, false, false},
  };
  for (const Encoding& e : cases) {
    std::vector<uint8_t> bytes = Encode(e);
    Rows want = DecodeEighth(bytes, false), got = DecodeEighth(bytes, true);
    EXPECT_TRUE(got.installed) << e.name;
    ASSERT_EQ(got.width, want.width) << e.name;
    ASSERT_EQ(got.height, want.height) << e.name;
    EXPECT_TRUE(got.pixels == want.pixels) << e.name;
  }
}

TEST(JpegEighthScan, LeavesOtherScansToTheLibrary) {
  const Encoding cases[] = {
      {"progressive", 160, 120, 3, 2, 2, 90, 40, 0, 0, false, true, false},
      {"arithmetic", 160, 120, 3, 2, 2, 90, 40, 0, 0, false, false, true},
  };
  for (const Encoding& e : cases) {
    std::vector<uint8_t> bytes = Encode(e);
    Rows want = DecodeEighth(bytes, false), got = DecodeEighth(bytes, true);
    EXPECT_FALSE(got.installed) << e.name;
    EXPECT_TRUE(got.pixels == want.pixels) << e.name;
  }
  // Above 1/8 every block needs its AC values: nothing to skip.
  std::vector<uint8_t> bytes = Encode({"sequential", 160, 120, 3, 2, 2, 90, 40, 0, 0, false, false, false});
  Decompressor quarter(bytes, 4);
  auto scan = std::make_unique<JpegEighthScan>();
  EXPECT_FALSE(JpegInstallEighthScan(&quarter.info, scan.get()));
}

// Our decoder at 1/8 against the library alone on the same bytes.
void ExpectDecoderMatchesLibrary(const std::vector<uint8_t>& bytes, const std::string& name) {
  Rows want = DecodeEighth(bytes, false);
  std::vector<uint8_t> copy = bytes;
  nDB::Stream stream(copy.data(), uint32_t(copy.size()), uint32_t(copy.size()));
  CImage* image = new CImage();
  JpegDecoder decoder;
  decoder.scale = 0.1;
  ASSERT_TRUE(decoder.DecodeStream(&stream, image)) << name;
  ASSERT_EQ(image->width, want.width) << name;
  ASSERT_EQ(image->height, want.height) << name;
  size_t stride = size_t(want.width) * want.components;
  int differing = 0;
  for (int y = 0; y < want.height; y++)
    if (std::memcmp(image->GetScanLine(y, true), want.pixels.data() + stride * y, stride) != 0) differing++;
  EXPECT_EQ(differing, 0) << name << ": rows unlike the library's";
  image->Release();
}

TEST(JpegEighthScan, DamagedFilesComeOutAsTheLibraryMakesThem) {
  std::vector<uint8_t> plain = Encode({"plain", 203, 157, 3, 2, 2, 90, 40, 0, 0, false, false, false});
  std::vector<uint8_t> restarts = Encode({"restarts", 203, 157, 3, 2, 2, 90, 40, 3, 0, false, false, false});
  ExpectDecoderMatchesLibrary(plain, "whole");
  ExpectDecoderMatchesLibrary(restarts, "whole, with restarts");

  // Cut off halfway: the rest is the library's fill.
  ExpectDecoderMatchesLibrary(std::vector<uint8_t>(plain.begin(), plain.begin() + plain.size() / 2), "cut off");
  // The end-of-image marker missing.
  ExpectDecoderMatchesLibrary(std::vector<uint8_t>(plain.begin(), plain.end() - 2), "no end marker");

  // A restart marker out of sequence, and one turned into data.
  size_t firstRestart = 0;
  for (size_t i = restarts.size() / 3; i + 1 < restarts.size(); i++) {
    if (restarts[i] == 0xFF && restarts[i + 1] >= JPEG_RST0 && restarts[i + 1] <= JPEG_RST0 + 7) {
      firstRestart = i;
      break;
    }
  }
  ASSERT_NE(firstRestart, 0u);
  std::vector<uint8_t> swapped = restarts;
  swapped[firstRestart + 1] = uint8_t(JPEG_RST0 + ((swapped[firstRestart + 1] - JPEG_RST0 + 3) & 7));
  ExpectDecoderMatchesLibrary(swapped, "restart out of sequence");
  std::vector<uint8_t> lost = restarts;
  lost[firstRestart + 1] = 0x00;
  ExpectDecoderMatchesLibrary(lost, "restart marker lost");

  // Bytes of the data overwritten: codes no table has, runs past the block.
  for (int at : {3, 5, 7}) {
    std::vector<uint8_t> hit = plain;
    size_t from = hit.size() * size_t(at) / 10;
    for (size_t i = from; i < from + 16; i++) hit[i] = 0xFE;
    ExpectDecoderMatchesLibrary(hit, "overwritten at " + std::to_string(at) + "/10");
  }
}

// Whether the fast scan gives up on `bytes` (the decoder then starts again
// with the library's own decoder).
bool FastScanFails(const std::vector<uint8_t>& bytes) {
  Decompressor d(bytes, 8);
  auto scan = std::make_unique<JpegEighthScan>();
  if (!JpegInstallEighthScan(&d.info, scan.get())) return false;
  std::vector<uint8_t> row(size_t(d.info.output_width) * d.info.output_components);
  while (d.info.output_scanline < d.info.output_height && !scan->failed) {
    JSAMPROW out = row.data();
    jpeg_read_scanlines(&d.info, &out, 1);
  }
  return scan->failed;
}

// The rows each DecodeRows report announced, as they stood when announced.
struct RowReports {
  std::vector<std::pair<int32_t, int32_t>> batches;
  std::vector<std::vector<uint8_t>> rows;  // by row number, empty until reported
};
RowReports* g_rowReports = nullptr;

void RecordRows(CImage* image, int32_t state, int32_t first, int32_t count) {
  if (state != DecodeRows) return;
  g_rowReports->batches.emplace_back(first, count);
  for (int32_t y = first; y < first + count && y >= 0 && y < image->height; ++y) {
    const uint8_t* row = image->GetScanLine(y, true);
    g_rowReports->rows[size_t(y)].assign(row, row + size_t(image->width) * 3);
  }
}

// A damaged file whose fast scan fails after rows were reported: the second
// pass reports on from where the first stopped, so every row is reported
// once, in order, and stands as it was reported.
TEST(JpegEighthScan, DamagedFileReportsEachRowOnce) {
  // 100 rows at 1/8: three batches of 32 before the last rows.
  std::vector<uint8_t> plain = Encode({"tall", 203, 800, 3, 2, 2, 90, 40, 0, 0, false, false, false});
  std::vector<uint8_t> restarts = Encode({"tall restarts", 203, 800, 3, 2, 2, 90, 40, 3, 0, false, false, false});
  struct Damage {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  std::vector<Damage> damages;
  damages.push_back({"cut off at 8/10", std::vector<uint8_t>(plain.begin(), plain.begin() + plain.size() * 8 / 10)});
  // A marker in the middle of the data, where the scan has none.
  std::vector<uint8_t> stray = plain;
  size_t at = stray.size() * 6 / 10;
  stray[at] = 0xFF;
  stray[at + 1] = JPEG_RST0;
  damages.push_back({"stray marker at 6/10", stray});
  // A restart marker out of sequence, and one turned into data.
  size_t restart = 0;
  for (size_t i = restarts.size() * 7 / 10; i + 1 < restarts.size() && !restart; i++)
    if (restarts[i] == 0xFF && restarts[i + 1] >= JPEG_RST0 && restarts[i + 1] <= JPEG_RST0 + 7) restart = i;
  ASSERT_NE(restart, 0u);
  std::vector<uint8_t> swapped = restarts, lost = restarts;
  swapped[restart + 1] = uint8_t(JPEG_RST0 + ((swapped[restart + 1] - JPEG_RST0 + 3) & 7));
  lost[restart + 1] = 0x00;
  damages.push_back({"restart out of sequence at 7/10", swapped});
  damages.push_back({"restart marker lost at 7/10", lost});
  for (Damage& d : damages) {
    SCOPED_TRACE(d.name);
    ASSERT_TRUE(FastScanFails(d.bytes));
    nDB::Stream stream(d.bytes.data(), uint32_t(d.bytes.size()), uint32_t(d.bytes.size()));
    CImage* image = new CImage();
    JpegDecoder decoder;
    decoder.scale = 0.1;
    decoder.callback = RecordRows;
    RowReports reports;
    reports.rows.resize(100);
    g_rowReports = &reports;
    ASSERT_TRUE(decoder.DecodeStream(&stream, image));
    g_rowReports = nullptr;
    ASSERT_EQ(image->height, 100);
    std::vector<std::pair<int32_t, int32_t>> once = {{0, 32}, {32, 32}, {64, 32}, {96, 4}};
    EXPECT_EQ(reports.batches, once);
    EXPECT_EQ(image->rowsDecoded, 100);
    int changed = 0;
    for (int32_t y = 0; y < 100; ++y) {
      const uint8_t* row = image->GetScanLine(y, true);
      if (reports.rows[size_t(y)] != std::vector<uint8_t>(row, row + size_t(image->width) * 3)) changed++;
    }
    EXPECT_EQ(changed, 0) << "rows changed after they were reported";
    image->Release();
  }
}

}  // namespace
