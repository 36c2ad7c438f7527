// Never-crash loops: truncated and mutated copies of a file of every family
// decode to a picture or fail cleanly, without crashing, hanging or
// allocating beyond what the file's size allows.
#include <gtest/gtest.h>

#include <random>

#include "imaging/raw/raw_decoder.h"
#include "imaging/raw/tests/raw_test_util.h"
#include "imaging/tests/damaged_copies.h"

namespace {

// Feeds every damaged copy of one fixture through a fresh RawDecoder by way of a temporary file,
// accepting success or failure from Load, then loads the untouched fixture and requires exactly
// the result given in decodable. That last load keeps the loop honest: if the decoder refused the
// good file too, the copies would prove little.
void DecodeDamaged(const std::string& file, const imtest::DamageOptions& options, int requestW, int requestH,
                   bool preview, bool decodable = true) {
  std::vector<unsigned char> good = qmtest::ReadFileBytes(rawtest::Fixture(file));
  // An ASSERT returns from this helper only, so a caller looping over files still goes on to the
  // next one.
  ASSERT_FALSE(good.empty()) << file;
  qmtest::TempDir dir;
  // All copies share this one path, each overwriting the last. The name ends in .tif whatever the
  // format, so the fixture's own extension is not there to help the decoder.
  std::wstring path = dir.File(L"damaged.tif");
  // A fixed seed gives the same number sequence on every run, so a failing copy can be reproduced.
  std::mt19937 random(1234);
  int attempts = 0, decoded = 0;
  imtest::ForEachDamagedCopy(std::vector<uint8_t>(good.begin(), good.end()), options, random,
                             [&](const std::vector<uint8_t>& bytes) {
                               qmtest::WriteFileBytes(path, std::vector<unsigned char>(bytes.begin(), bytes.end()));
                               // A new decoder for each copy keeps state left by one damaged file
                               // from hiding or causing a failure in the next.
                               RawDecoder decoder;
                               decoder.requestedWidth = requestW;
                               decoder.requestedHeight = requestH;
                               decoder.preview = preview ? 1 : 0;
                               CImage* image = new CImage();
                               bool ok = decoder.Load(path.c_str(), image);
                               // Damaged input may load with wrong pixels or not at all; only a
                               // non-empty picture without a positive width is an error.
                               if (ok && !image->IsEmpty()) {
                                 EXPECT_GT(image->width, 0);
                                 ++decoded;
                               }
                               image->Release();
                               ++attempts;
                             });
  // Without this check a run that produced no copies would pass without testing anything.
  EXPECT_GT(attempts, 0) << file;
  // The undamaged file itself decodes (unless its loader is not built).
  RawDecoder decoder;
  CImage* image = new CImage();
  EXPECT_EQ(decoder.Load(rawtest::Fixture(file).c_str(), image), decodable) << file;
  image->Release();
}

}  // namespace

TEST(RawBadInput, DamagedFilesOfEveryFamilyNeverCrash) {
  const imtest::DamageOptions small{40, 64, 80};
  struct Case {
    const char* file;
    imtest::DamageOptions options;
    int requestW, requestH;
    bool preview;
  } cases[] = {
      {"tiff16_ii.tif", small, -1, -1, false}, {"tiff12_mm.tif", small, -1, -1, false},
      {"dng12_mm.dng", small, -1, -1, false},  {"smooth_linear.dng", small, 40, 30, false},
      {"nokia.raw", small, -1, -1, false},     {"sinar4.tif", small, -1, -1, false},
      {"imacon.tif", small, -1, -1, false},    {"preview.tif", small, 32, 24, true},
      {"portrait.tif", small, 32, 24, true},   {"stv680.raw", {10, 16, 20}, 100, 100, false},
      {"dc120.tif", {10, 64, 20}, 200, 200, false},
  };
  // The decodable argument is left at true, so each undamaged file here must load with the same
  // tests passing for its copies.
  for (const Case& c : cases) DecodeDamaged(c.file, c.options, c.requestW, c.requestH, c.preview);
}

TEST(RawBadInput, DamagedMakerContainersNeverCrash) {
  const imtest::DamageOptions small{40, 64, 80};
  for (const char* file : {"heap.crw", "nikon_note.nef", "canon_note.cr2", "olympus_note.orf", "fuji.raf",
                           "minolta.mrw", "sinar.raw", "leaf_packets.tif", "rollei.rdc", "phantom.cine"})
    DecodeDamaged(file, small, -1, -1, false);
  // Metadata only: their loaders are refused or the files hold no raw data.
  for (const char* file : {"nikon.avi", "heap.jpg"})
    DecodeDamaged(file, small, -1, -1, false, false);
}

TEST(RawBadInput, DamagedCodedDataNeverCrash) {
  const imtest::DamageOptions small{40, 64, 80};
  for (const char* file : {"slices.cr2", "tiles.dng", "tiles_linear.dng", "pairs.3fr", "nikon12.nef", "nikon14.nef",
                           "pentax.pef", "olympus.orf", "panasonic.rw2", "sony2.arw", "sony1.arw", "kodak_delta.dcr",
                           "kodak_rgb.dcr", "kodak262.dcr", "smal6.raw", "smal9.raw", "phase1.iiq", "phase1c.iiq",
                           "phase1cal.iiq", "ps600.crw", "foveon_fixed.x3f", "foveon_tree.x3f",
                           "foveon_padded.x3f", "foveon_card.x3f", "radc.qtk", "quicktake.qtk", "sony.srf", "kodak_ycc.dcr",
                           "kodak_yrgb.raw", "nikon_split.nef", "sraw.cr2", "smal9_coded.raw", "radc243.kdc"})
    DecodeDamaged(file, small, -1, -1, false);
}

TEST(RawBadInput, DamagedCompressedBlocksNeverCrash) {
  std::vector<unsigned char> good = qmtest::ReadFileBytes(rawtest::Fixture("crw.bin"));
  ASSERT_FALSE(good.empty());
  std::mt19937 random(99);
  imtest::ForEachDamagedCopy(std::vector<uint8_t>(good.begin(), good.end()), {40, 600, 100}, random,
                             [&](const std::vector<uint8_t>& bytes) {
                               // The block has no container to identify, so the geometry, pattern
                               // and loader that identify() would otherwise supply are set by
                               // hand.
                               rawtest::CoreOnBytes f(bytes);
                               RawCore& core = f.core();
                               core.sensorWidth = 96;
                               core.sensorHeight = 62;
                               core.pictureWidth = core.workWidth = 90;
                               core.pictureHeight = core.workHeight = 60;
                               // The crop stays inside the sensor: rows 2 + 60 = 62 reach its last
                               // row, and columns 4 + 90 = 94 leave two of the 96 on the right.
                               core.cropTop = 2;
                               core.cropLeft = 4;
                               core.cfaPattern = 0x94949494;
                               core.rawLoader = RawLoader::CanonCompressed;
                               // Sizes must be set before this call, and the pixels allocated
                               // before load_raw() fills them.
                               core.allocate_pixels();
                               EXPECT_NO_THROW(core.load_raw());
                             });
}

TEST(RawBadInput, ImpossibleSizesAreRefusedBeforeAllocating) {
  // A directory claiming a 60000 x 60000 raw image in a file of a few hundred bytes.
  rawtest::TiffBuilder t;
  // Tags 256 to 259 claim uncompressed 16-bit samples, 60000 x 60000 x 2 = 7.2 billion bytes,
  // while tags 273 and 279 point to a strip of just 100 bytes at offset 8.
  t.First(t.Directory({t.Long(256, {60000}), t.Long(257, {60000}), t.Short(258, {16}), t.Short(259, {1}),
                       t.Ascii(271, "Quillmarten"), t.Long(273, {8}), t.Long(279, {100})}));
  rawtest::CoreOnBytes f(t.bytes());
  f.core().identify();
  // A count of zero means identify() itself turned the image down, before any call to
  // allocate_pixels() or load_raw().
  EXPECT_EQ(f.core().rawCount, 0u);
}
