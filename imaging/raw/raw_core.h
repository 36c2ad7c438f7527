// RawCore: the whole state of one camera RAW conversion and the routines that
// share it (readers, TIFF parsing, camera identification, loaders, white
// balance, demosaicing, colour conversion, output geometry). It has no window
// code: it reads an open stdio stream and ends with a 16-bit working image and
// an output curve, so it also builds natively for fuzzing and benchmarks.
// RawDecoder (raw_decoder.h) wraps it for the image library.
//
// State: identify() resets every per-file member, then parsers fill them;
// process() turns the loaded mosaic into sRGB. Working samples are unsigned
// 16-bit, four channels per pixel; channel c is colour c of colorDescription.
// Fatal conditions (out of memory, an impossible size) end through fail_decode,
// which sets dataErrors to 1 and throws RawFailure; data errors are only counted.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// A float to int conversion that damaged data cannot push outside the int
// range (NaN reads as 0).
inline int SaturatingInt(double v) {
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return 2147483647;
  if (v <= -2147483648.0) return int(-2147483647 - 1);
  return int(v);
}

// Thrown by fail_decode; the decode entry tells it by dataErrors == 1.
struct RawFailure {
  int code;
};

// Loaders that identification can choose. The ones this build cannot read are
// listed so that the camera rules can name them; identification refuses a
// file whose loader is not built (rawCount 0).
enum class RawLoader : uint8_t {
  None,
  // built
  CanonCompressed,
  Unpacked,
  BitPacked,
  Nokia,
  Fuji,
  LeafHdr,
  Sinar4Shot,
  ThreeChannel,
  AdobeDngNc,
  Rollei10Bit,
  Dc120,
  EightBit,
  Unsupported,
  // named by the camera rules, not built yet
  Ljpeg,
  LjpegYcc,
  DngLjpeg,
  HasselbladPairs,
  NikonHuffman,
  PentaxHuffman,
  OlympusAdaptive,
  PanasonicBlocks,
  Radc,
  Quicktake,
  Rd175,
  Ps600,
  PhaseOne,
  PhaseOneC,
  SonyHuffman,
  SonyArw2,
  Sony,
  Kodak262,
  KodakRgbDelta,
  KodakYccDelta,
  KodakDelta,
  KodakYrgb,
  KodakPreview,
  FoveonX3,
  SmalSingle,
  SmalMulti,
};

bool IsLoaderBuilt(RawLoader loader);

using HuffmanTable = std::vector<uint16_t>;

struct LosslessJpegHeader {
  int32_t bits = 0;
  int32_t rows = 0;
  int32_t columns = 0;
  int32_t components = 0;
  int32_t subsampling = 0;
  int32_t predictor = 0;
  int32_t restartInterval = 0;
  int32_t predictors[6] = {};
  const HuffmanTable* tables[6] = {};
  HuffmanTable ownedTables[4];
  std::vector<uint16_t> rowBuffer;
};

struct TiffIfd {
  int32_t width, height, bitsPerSample, compression, photometric, offset, orientation, samples, byteCount;
};

using Pixel = uint16_t[4];

// What the Phase One directory says about its raw data and calibration.
struct PhaseOneRecord {
  int32_t format = 0, keyOffset = 0, black = 0, blackOffset = 0, splitColumn = 0, referenceValue = 0;
  float tag210 = 0;
};

class RawCore {
 public:
  RawCore();
  ~RawCore();
  RawCore(const RawCore&) = delete;
  RawCore& operator=(const RawCore&) = delete;

  // --- Input and identity ---
  FILE* input = nullptr;  // not owned: the caller opens and closes it
  int16_t byteOrder = 0x4949;
  wchar_t inputPath[260] = {};
  char cameraMake[64] = {}, cameraModel[64] = {}, modelExtra[64] = {}, artistName[64] = {};
  char imageDescription[512] = {};
  char colorDescription[5] = {};
  float flashState = 0, exposureBias = 0, isoRating = 0, shutterTime = 0, fNumber = 0, focalLength = 0;
  int64_t captureTime = 0;
  unsigned shotNumber = 0, modelId = 0, kodakComponentBits = 0;
  unsigned gpsFields[32] = {};

  // --- File layout ---
  unsigned rawDataOffset = 0, firstStripOffset = 0, previewOffset = 0, previewLength = 0;
  uint16_t previewWidth = 0, previewHeight = 0;
  unsigned previewFormat = 0, makerBlockOffset = 0, makerBlockLength = 0;
  std::vector<uint8_t> makerBlock;
  unsigned tiffIfdCount = 0, tiffSamplesPerPixel = 0, tiffBitsPerSample = 0, tiffCompression = 0;
  unsigned tileCols = 0, tileRows = 0, dngRevision = 0, fujiRowLayout = 0, shotIndex = 0;
  TiffIfd tiffIfds[10] = {};

  // --- Levels and flags ---
  unsigned blackLevel = 0;
  unsigned channelBlack[8] = {};
  unsigned whiteLevel = 0;
  unsigned cfaPattern = 0, exifCfaPattern = 0;
  int channelCount = 3;
  unsigned noColorMatrix = 1, mergeGreens = 0, zeroIsDead = 0, byteStuffing = 0, rawCount = 0;
  unsigned layeredSensor = 0, dataErrors = 0, loaderFlags = 0;

  // --- Geometry ---
  uint16_t sensorWidth = 0, sensorHeight = 0, pictureWidth = 0, pictureHeight = 0;
  uint16_t cropLeft = 0, cropTop = 0, halfScale = 0, workWidth = 0, workHeight = 0, diagonalWidth = 0;
  double pixelRatio = 1.0;
  int orientation = 0, tiffOrientation = 0;

  // --- Working image and tables ---
  Pixel* pixels = nullptr;  // owned (allocate_pixels / free_pixels)
  uint16_t toneCurve[0x10000] = {};
  uint16_t whiteBlock[8][8] = {};
  uint16_t sliceLayout[3] = {};
  uint16_t reducedRawScale[4] = {};
  double curveParams[6] = {0.45, 4.5, 0, 0, 0, 0};
  int32_t outputHistogram[4][0x2000] = {};

  // --- Options ---
  float brightness = 1.0f;
  int decodeHalf = 0, autoWhiteBalance = 0, fileMatrixMode = -1, outputSpace = 1, outputBits = 8;

  // --- Colour state ---
  float cameraMultipliers[4] = {}, daylightMultipliers[4] = {};
  float cameraMatrix[3][4] = {}, cameraToRgb[3][4] = {};

  // --- Selectors and run-time links ---
  RawLoader rawLoader = RawLoader::None, thumbRawLoader = RawLoader::None;
  const volatile uint8_t* cancelFlag = nullptr;  // the target's cancel byte, not owned

  // --- Reader state ---
  uint32_t bitBuffer = 0;
  int32_t bitCount = 0, bitStreamHalted = 0;
  uint64_t wordBitBuffer = 0;
  int32_t wordBitCount = 0;
  uint8_t blockBuffer[0x4001] = {};
  int32_t blockBitPosition = 0;

  int64_t fileLength = 0;  // taken by identify(); bounds every size read from the file

  // --- The stages the decode entry runs ---
  void identify();           // detect_camera with the orientation normalised and the size checks
  void allocate_pixels();    // workHeight x workWidth zeroed pixels (fails on a size beyond the file's word)
  void free_pixels();
  void load_raw();           // rawLoader under the loader contract; non-fatal exceptions are absorbed
  bool cancelled() const { return cancelFlag && *cancelFlag; }
  // Steps after loading: dead pixels, black folding, balance, demosaicing;
  // false when cancelled. Then finish_geometry (merge greens, Fuji rotation,
  // colour conversion, stretching, output curve).
  bool process();
  bool finish_geometry();
  // The sizes the picture reports before decoding (oriented full size).
  void full_size(int32_t* width, int32_t* height) const;
  int quality = 3;  // demosaicing choice of the last process()

  // --- Readers (byte order, bits, Huffman, lossless JPEG) ---
  void post_message(int level, const char* format, ...) const;
  void check_allocation(const void* pointer, const char* where);
  [[noreturn]] void fail_decode();
  void report_data_error();
  uint16_t decode_u16(const uint8_t* bytes) const;
  uint32_t decode_u32(const uint8_t* bytes) const;
  uint16_t read_u16();
  uint32_t read_u32();
  uint32_t read_tiff_int(int type);
  double read_tiff_real(int type);
  static float bits_as_float(uint32_t word);
  void read_u16_array(uint16_t* destination, size_t count);
  uint32_t bit_read(int n, const uint16_t* table);
  uint32_t read_bits(int n) { return bit_read(n, nullptr); }
  uint32_t read_code(const HuffmanTable& table) { return bit_read(table[0], table.data() + 1); }
  void reset_bits() { bit_read(-1, nullptr); }
  HuffmanTable make_decoder(const uint8_t*& cursor, const uint8_t* end);
  HuffmanTable make_decoder_at(const uint8_t* source, size_t length);
  bool ljpeg_start(LosslessJpegHeader* header, bool headerOnly);
  int32_t ljpeg_read_difference(const HuffmanTable& table);
  uint16_t* ljpeg_decode_row(int row, LosslessJpegHeader* header);
  void ljpeg_release(LosslessJpegHeader* header);
  uint32_t word_bit_read(int n, const uint16_t* table);
  uint32_t block_bit_read(int n);
  int color_at(int row, int col) const;
  uint16_t& raw_cell(int row, int col);
  static const uint8_t* find_bytes(const uint8_t* block, size_t blockLength, const void* needle, size_t needleLength);
  int get_byte();  // one input byte, -1 at the end
  int64_t tell() const;
  void seek(int64_t offset, int origin = SEEK_SET);

  // --- TIFF and Exif parsing ---
  void read_tiff_entry(unsigned base, unsigned* tag, unsigned* type, unsigned* count, int64_t* next);
  bool read_tiff_header(unsigned base);
  int read_tiff_directory(unsigned base);
  void choose_tiff_images();
  void read_exif_directory(unsigned base);
  void read_gps_directory(unsigned base);
  void read_kodak_directory(unsigned base);
  void read_scrambled_directory(unsigned offset, unsigned length, unsigned key);
  FILE* open_scratch_file();
  void read_linearization_table(unsigned count);
  void read_date_time(bool backwards);
  void read_line(char* field, size_t size);
  int tiffDepth = 0;  // nesting of read_tiff_directory, bounded

  // --- Maker notes and the CIFF heap ---
  void read_maker_note(unsigned base, unsigned prefix);
  void read_thumbnail_note(unsigned base, unsigned offsetTag, unsigned lengthTag);
  void read_capture_note(unsigned count);
  void read_ciff_heap(unsigned start, unsigned length, int depth = 0);

  // --- Maker containers ---
  PhaseOneRecord phaseOne;
  int leafPacketBudget = 0;
  void read_fuji_directory(unsigned offset);
  void read_minolta_header(unsigned base);
  void read_riff_chunk(int depth = 0);
  void read_phase_one_header(unsigned base);
  void read_sinar_index();
  void set_matrix_from_romm(const double (*m)[3]);
  void read_leaf_packets(unsigned offset, int depth = 0);
  void read_rollei_header();
  void read_smal_header(unsigned offset, int64_t fileSize);
  void read_cine_header();
  void read_foveon_string(unsigned offset, char* buffer, size_t size);
  void read_foveon_directory();
  bool read_jpeg_markers(unsigned offset);
  void parse_external_jpeg();
  // The companion JPEG's path for a raw file's path (empty when the name has
  // not the 8.3 form that cameras write).
  static std::wstring companion_jpeg_name(const std::wstring& path);
  static FILE* open_companion(const std::wstring& path);

  // --- Camera identification and rules ---
  void detect_camera();
  void apply_rules_a(const uint8_t* header, unsigned matchedSize);
  void apply_rules_b(const uint8_t* header, unsigned matchedSize);
  void apply_fuji_rule();
  void apply_minolta_rule();
  void apply_leaf_rule();
  void apply_panasonic_rule();
  void apply_kodak_rule();
  bool probe_high_row_bytes();
  bool probe_nikon_compressed();
  bool probe_tail_histogram();
  bool probe_12_byte_groups();
  void probe_e3700_family();
  bool probe_nonzero_tail();

  // --- Loaders ---
  void canon_compressed_load_raw();
  void crw_build_tables(unsigned number, HuffmanTable tables[2]);
  bool crw_has_low_bits();
  void unpacked_load_raw();
  void bit_packed_load_raw();
  void nokia_load_raw();
  void fuji_load_raw();
  void leaf_hdr_load_raw();
  void sinar_4shot_load_raw();
  void three_channel_load_raw();
  void adobe_dng_load_raw_nc();
  void dng_store_pixel(int row, int col, const uint16_t** samples);
  void rollei_10bit_load_raw();
  void dc120_load_raw();
  void eight_bit_load_raw();
  void fill_zero_pixels();
  void ljpeg_load_raw();
  void ljpeg_ycc_load_raw();
  void dng_ljpeg_load_raw();
  void hasselblad_pairs_load_raw();
  void nikon_huffman_load_raw();
  void pentax_huffman_load_raw();
  void olympus_adaptive_load_raw();
  void panasonic_blocks_load_raw();
  int kodak_delta_block(int16_t* out, int count);
  void kodak_yrgb_load_raw();
  void kodak_262_load_raw();
  void kodak_delta_load_raw();
  void kodak_ycc_delta_load_raw();
  void kodak_rgb_delta_load_raw();
  void kodak_preview_load_raw();
  // XORs `words` 32-bit words of data in place with the SRF key stream
  // (restarted from key when start is set).
  void sony_unscramble(uint8_t* data, int words, int start, uint32_t key);
  uint32_t sonyPad[128] = {};
  unsigned sonyPosition = 0;
  void sony_load_raw();
  void sony_huffman_load_raw();
  void sony_arw2_load_raw();
  unsigned smal_read_bit();
  void smal_segment_decode(const unsigned segment[2][2], int holes);
  static int median_of_four(int a, int b, int c, int d);
  void smal_repair_holes(int holes);
  void smal_single_load_raw();
  void smal_multi_load_raw();
  void phase_one_load_raw();
  void phase_one_load_raw_c();
  void phase_one_correct();
  void phase_one_flat_field(int isFloat, int colors);
  void phase_one_level_correction(int64_t at);
  uint16_t phase_one_pixel(int row, int col);
  void ps600_load_raw();
  void ps600_fixed_white_balance(int temperature);
  int ps600_color_ratio(int ratio[2], int margin);
  void ps600_auto_white_balance();
  void ps600_color_coefficients();
  void radc_load_raw();
  void quicktake_load_raw();
  void rd175_load_raw();

  // --- Foveon X3F decoding ---
  struct FoveonNode {
    uint16_t child[2];  // 0 = none (node 0 is the root and never a child)
    uint16_t leaf;
  };
  FoveonNode foveonNodes[2048] = {};
  unsigned foveonNextNode = 0;
  uint32_t foveonCodes[1024] = {};
  void foveon_build_tree(unsigned size, uint32_t code);
  void foveon_x3_load_raw();
  void foveon_read_camf();
  // The value of `key` in parameter list `list` of the CAMF block (a string
  // inside makerBlock), or nullptr.
  const char* foveon_camf_lookup(const char* list, const char* key) const;
  // The named CAMF matrix as 32-bit words with its three dimensions (unused
  // ones 1); empty when it is missing.
  std::vector<uint32_t> foveon_camf_matrix(unsigned dim[3], const char* name) const;
  int foveon_camf_copy(void* destination, unsigned n, const char* name) const;
  static std::vector<int16_t> foveon_make_curve(double max, double mul, double filt);
  static void foveon_make_curve_set(std::vector<int16_t> curves[3], const float dq[3], const float div[3], double filt);
  static int foveon_curve_lookup(const std::vector<int16_t>& curve, int v);
  float foveon_trimmed_mean(int row, int channel, const int range[2], float cfilt) const;
  void foveon_interpolate();

  // --- White balance, scaling, curves ---
  void scale_colors();
  void pre_interpolate();
  void build_gamma_curve(double pwr, double ts, int mode, int imax);
  int pattern_color(int row, int col) const { return int((cfaPattern >> (4 * (row & 7) + 2 * (col & 1))) & 3); }

  // --- Demosaicing ---
  void interpolate_border(int border);
  void bilinear_interpolate();
  void vng_interpolate();
  void ppg_demosaic();
  void ahd_interpolate();

  // --- Colour ---
  void lookup_camera_matrix(const char* make, const char* model);
  void set_fixed_matrix(int index);
  void set_camera_xyz(const double (*m)[3]);
  static void matrix_pseudo_inverse(const double (*in)[3], double (*out)[3], int n);
  void convert_to_rgb();
  void build_output_curve();

  // --- Output geometry and preview ---
  void fuji_rotate();
  void stretch();
  int oriented_index(int row, int col) const;
  // A complete JPEG of the embedded preview at previewOffset (with an Exif
  // block inserted when it has none); false when it cannot be read.
  bool extract_jpeg_preview(std::vector<uint8_t>* jpeg);
  void build_exif_header(uint8_t* block) const;
};

// The camera matrix table: prefix, black, maximum, matrix in 1/10000.
struct CameraMatrixRow {
  const char* prefix;
  uint16_t black;
  uint16_t maximum;
  int16_t matrix[12];
};
extern const CameraMatrixRow kCameraMatrices[];
extern const size_t kCameraMatrixCount;

// The headerless file-size table.
struct FileSizeRow {
  uint32_t size;
  const char* make;
  const char* model;
  bool companionJpeg;
};
extern const FileSizeRow kFileSizes[];
extern const size_t kFileSizeCount;
