// Malformed input: each fault class fails cleanly (or decodes what is there),
// and truncated or mutated files never crash, hang or fault inside a decoder.
#include <gtest/gtest.h>

#include <memory>
#include <random>

#include "image_test_util.h"
#include "damaged_copies.h"
#include "seh/seh_guard.h"

namespace {

using imtest::DecoderFor;

TEST(BadInput, EachClassFailsCleanly) {
  struct Case {
    const char* name;
    bool result;
    // Checked apart from the result, because a decode may make its image ready and still fail:
    // bad_no_trailer.gif expects false with ready true.
    bool ready;
  } cases[] = {
      {"bad_short_header.bmp", false, false}, {"bad_pixel_offset.bmp", true, true},
      {"bad_huge.bmp", false, false},         {"bad_zero_width.bmp", false, false},
      {"bad_min_height.bmp", false, false},   {"bad_header_size.bmp", true, true},
      {"bad_color_count.bmp", false, false},  {"bad_rle_overrun.bmp", true, true},
      {"bad_ico_count.ico", false, false},    {"bad_ico_offset.ico", true, true},
      {"bad_lzw_code.gif", false, false},     {"bad_lzw_early_end.gif", false, false},
      {"bad_no_trailer.gif", false, true},    {"bad_huge_screen.gif", false, false},
      {"bad_zero_frame.gif", false, false},   {"bad_min_code.gif", false, false},
      {"bad_zero_mask.bmp", true, true},      {"tiny.gif", true, true},
  };
  // A guarded decoder can turn a fault into a plain false, which looks like a clean refusal in the
  // table. Only the fault count tells the two apart.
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

TEST(BadInput, TruncatedAndMutatedFilesNeverCrash) {
  const char* names[] = {"bmp24.bmp", "bmp8.bmp", "imrle8.bmp", "rle4.bmp", "bf565v5.bmp", "os2_8.bmp",
                         "bmp1.bmp", "bf32rgba.bmp", "icon4.ico", "icon_png.ico", "plain.gif", "interlaced.gif",
                         "anim.gif", "transparent.gif"};
  qmtest::TempDir dir;
  // The fixed seed gives the same random sequence on each run, so a failure can be repeated.
  std::mt19937 random(20240601);
  long faults = qm::seh::CaughtFaults();
  int decodes = 0;
  for (const char* name : names) {
    if (!qmtest::FixtureMade("imaging", name)) continue;
    std::vector<uint8_t> good = imtest::FixtureBytes(name);
    // Keeps the fixture's extension: bmp24.bmp is attempted as input.bmp. Each damaged copy of a
    // fixture overwrites the one before at this path.
    std::wstring path = dir.File(L"input" + qmtest::Widen(std::string(name).substr(std::string(name).find('.'))));
    auto attempt = [&](const std::vector<uint8_t>& bytes) {
      qmtest::WriteFileBytes(path, bytes);
      std::unique_ptr<Decoder> d = DecoderFor(name);
      CImage* image = new CImage();
      // The result is ignored on purpose, since a damaged copy may still decode or may be refused;
      // what counts is that the call returns and the fault count stays put.
      d->Load(path.c_str(), image);
      image->Release();
      ++decodes;
    };
    imtest::ForEachDamagedCopy(good, {48, 64, 120}, random, attempt);
  }
  // If the fixtures were skipped, the loop would decode nothing and the fault check would pass by
  // itself; this bound makes such a run fail.
  EXPECT_GT(decodes, 1000);
  EXPECT_EQ(qm::seh::CaughtFaults(), faults) << "a decoder faulted instead of checking its input";
}

}  // namespace
