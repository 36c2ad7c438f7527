// Truncated and mutated files of every library codec: a clean failure or a
// (partial) picture, never a fault, a hang or an unbounded allocation.
#include <gtest/gtest.h>

#include <memory>
#include <random>

#include "codec_lib_test_util.h"
#include "damaged_copies.h"
#include "seh/seh_guard.h"

namespace {

using imtest::DecoderFor;

TEST(CodecLibBadInput, TruncatedAndMutatedFilesNeverCrash) {
  const char* names[] = {"j_prog.jpg", "j_100rows.jpg", "j_cmyk.jpg", "p_p4_i.png", "p_rgba16.png", "tf_g4.tif",
                         "tf_ycbcr.tif", "tf_multi.tif", "tf_planar.tif", "j2_rgb.j2k", "j2_sub.j2k",
                         "n_p6.ppm",   "n_p1.pbm",      "jb_1001.jbg",  "tf_pal4_tiled.tif"};
  qmtest::TempDir dir;
  // The fixed seed makes the generator give the same sequence on every run, so a failure can be
  // repeated.
  std::mt19937 random(20261213);
  // The count is taken before the loop and must be unchanged after it: a fault caught by the guard
  // would otherwise look like an ordinary failed decode.
  long faults = qm::seh::CaughtFaults();
  int decodes = 0;
  for (const char* name : names) {
    if (!qmtest::FixtureMade("imaging", name)) continue;
    std::vector<uint8_t> good = imtest::FixtureBytes(name);
    std::string extension = std::string(name).substr(std::string(name).rfind('.'));
    std::wstring path = dir.File(L"input" + qmtest::Widen(extension));
    // Each copy overwrites the same file and gets a new decoder and image, so no state carries
    // over. The result of Load is ignored because failure and a partial picture are both
    // acceptable.
    auto attempt = [&](const std::vector<uint8_t>& bytes) {
      qmtest::WriteFileBytes(path, bytes);
      std::unique_ptr<Decoder> d = DecoderFor(name);
      CImage* image = new CImage();
      d->Load(path.c_str(), image);
      EXPECT_FALSE(image->loading);
      image->Release();
      ++decodes;
    };
    imtest::ForEachDamagedCopy(good, {40, 48, 60}, random, attempt);
  }
  // Fixtures that were not made are skipped, so this floor keeps the test from passing with hardly
  // anything decoded.
  EXPECT_GT(decodes, 1000);
  EXPECT_EQ(qm::seh::CaughtFaults(), faults) << "a decoder faulted instead of checking its input";
}

}  // namespace
