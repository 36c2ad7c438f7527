// Malformed input for the PSD, PSP, TGA, PCX, Sun raster, WBMP, Photo CD and
// metafile decoders: each fault class (crafted by codec_fixtures.py) fails
// cleanly or decodes what is there, and truncated or mutated files never
// crash, hang or fault inside a decoder.
#include <memory>
#include <random>

#include "codec_check.h"
#include "damaged_copies.h"
#include "seh/seh_guard.h"

namespace {

using imtest::DecoderFor;

TEST(CodecBadInput, EachClassFailsCleanly) {
  struct Case {
    const char* name;
    bool result;
    bool ready;
  } cases[] = {
      // PSD: short header, version, section past the end, huge size, PackBits overrun, no channels.
      {"bad_psd_short.psd", false, false}, {"bad_psd_version.psd", false, false},
      {"bad_psd_section.psd", false, false}, {"bad_psd_huge.psd", false, false},
      {"bad_psd_packbits.psd", true, true}, {"bad_psd_no_channels.psd", false, true},
      // PSP: signature, block past the end, no picture, bad deflate data, huge sizes, palette count.
      {"bad_psp_signature.psp", false, false}, {"bad_psp_block_length.psp", false, false},
      {"bad_psp_no_picture.psp", false, false}, {"bad_psp_inflate.psp", true, true},
      {"bad_psp_huge.psp", false, false}, {"bad_psp_palette_count.psp", false, false},
      // TGA: 33 bits, huge size, run past the picture, map index past the palette, short data.
      {"bad_tga_bits.tga", false, false}, {"bad_tga_huge.tga", false, false},
      {"bad_tga_rle_overrun.tga", true, true}, {"bad_tga_map_index.tga", true, true},
      {"bad_tga_truncated.tga", true, true},
      // PCX: manufacturer, run past the buffer, lines shorter than the width, zero planes,
      // x max below x min, huge size.
      {"bad_pcx_manufacturer.pcx", false, false}, {"bad_pcx_run_overrun.pcx", true, true},
      {"bad_pcx_short_lines.pcx", true, true}, {"bad_pcx_zero_planes.pcx", false, false},
      {"bad_pcx_inverted.pcx", false, false}, {"bad_pcx_huge.pcx", false, false},
      // Sun raster: magic, type, map length, runs past the rows, huge size, short data.
      {"bad_ras_magic.ras", false, false}, {"bad_ras_type.ras", false, false},
      {"bad_ras_map.ras", false, false}, {"bad_ras_rle_overrun.ras", true, true},
      {"bad_ras_huge.ras", false, false}, {"bad_ras_truncated.ras", true, true},
      // WBMP: endless integer, huge size, short rows, header running off the end.
      {"bad_wbmp_integer.wbmp", false, false}, {"bad_wbmp_huge.wbmp", false, false},
      {"bad_wbmp_short.wbmp", true, true}, {"bad_wbmp_header.wbmp", false, false},
      // Photo CD shorter than its Base picture; metafiles: no scale, not a metafile.
      {"bad_pcd_short.pcd", false, true}, {"bad_wmf_units.wmf", false, false},
      {"bad_emf_bitmap.emf", false, false},
  };
  long faults = qm::seh::CaughtFaults();
  for (const Case& c : cases) {
    if (!qmtest::FixtureMade("imaging", c.name)) continue;
    std::unique_ptr<Decoder> d = DecoderFor(c.name);
    CImage* image = new CImage();
    EXPECT_EQ(d->Load(imtest::Fixture(c.name).c_str(), image), c.result) << c.name;
    EXPECT_EQ(image->ready != 0, c.ready) << c.name;
    image->Release();
  }
  EXPECT_EQ(qm::seh::CaughtFaults(), faults) << "a decoder faulted instead of checking its input";
}

TEST(CodecBadInput, TruncatedAndMutatedFilesNeverCrash) {
  const char* names[] = {"psd_rgb.psd",      "psd_rgb_raw.psd",   "psd_bitmap.psd", "psd_cmyk16.psd",
                         "psp8_deflate.psp", "psp24_deflate.psp", "psp_jpeg.psp",   "psp8_raw.psp",
                         "tga24_rle.tga",    "nb_tga8_rle.tga",   "tga32.tga",      "pcx8.pcx",
                         "nb_pcx4planes.pcx", "nb_pcx2packed.pcx", "pcx24.pcx",     "sun8.ras",
                         "nb_sun24_rle.ras", "nb_sun1.ras",       "wbmp1.wbmp",     "wbmp_ext_header.wbmp",
                         "pcd_base.pcd",     "plain.wmf",         "placeable.wmf"};
  qmtest::TempDir dir;
  std::mt19937 random(20240613);
  long faults = qm::seh::CaughtFaults();
  int decodes = 0;
  std::string faulted;  // the fixtures whose variants faulted in our parsers
  long playerFaults = 0;
  for (const char* name : names) {
    const long before = qm::seh::CaughtFaults();
    if (!qmtest::FixtureMade("imaging", name)) continue;
    std::vector<uint8_t> good = imtest::FixtureBytes(name);
    std::string ext = std::string(name).substr(std::string(name).rfind('.'));
    // Metafile records are played by the system's converter, which trusts
    // what lies inside each record: the guard turns its faults into failure.
    const bool metafile = ext == ".wmf";
    std::wstring path = dir.File(L"input" + qmtest::Widen(ext));
    auto attempt = [&](const std::vector<uint8_t>& bytes) {
      qmtest::WriteFileBytes(path, bytes);
      std::unique_ptr<Decoder> d = DecoderFor(name);
      CImage* image = new CImage();
      d->Load(path.c_str(), image);
      image->Release();
      ++decodes;
    };
    const int mutations = ext == ".pcd" ? 10 : metafile ? 40 : 120;  // PCD pixels are not parsed
    imtest::ForEachDamagedCopy(good, {48, 64, mutations}, random, attempt);
    if (metafile) playerFaults += qm::seh::CaughtFaults() - before;
    else if (qm::seh::CaughtFaults() != before) faulted += std::string(" ") + name;
  }
  EXPECT_GT(decodes, 3000);
  EXPECT_EQ(qm::seh::CaughtFaults() - playerFaults, faults) << "a decoder faulted instead of checking its input:" << faulted;
}

}  // namespace
