// The D2V decoder on ffmpeg-made MPEG-2 files: every frame's luma against
// ffmpeg's decoding (within 45 dB; the inverse transforms round
// differently), frame count and order, and the frame cache's work.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "d2v_decoder.h"
#include "d2v_fixtures.h"
#include "support/fixture_checks.h"
#include "support/qmtest.h"

namespace {

using namespace d2vtest;

struct Reference {
  int width = 0, height = 0;
  std::vector<uint8_t> yuv;
  size_t FrameBytes() const { return size_t(width) * height * 3 / 2; }
  size_t Frames() const { return yuv.size() / FrameBytes(); }
  const uint8_t* Luma(size_t n) const { return yuv.data() + n * FrameBytes(); }
};

Reference LoadReference(const std::string& name, int width, int height) {
  Reference r{width, height, {}};
  std::string bytes = ReadText(FixtureFile(name + ".yuv"));
  r.yuv.assign(bytes.begin(), bytes.end());
  return r;
}

// PSNR of YUY2 luma against a planar luma plane.
double LumaPsnr(const uint8_t* yuy2, int pitch, const uint8_t* luma, int width, int height) {
  double sum = 0;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const double d = double(yuy2[size_t(y) * pitch + 2 * x]) - luma[size_t(y) * width + x];
      sum += d * d;
    }
  if (sum == 0) return 99;
  return 10 * std::log10(255.0 * 255.0 * width * height / sum);
}

struct Clip {
  const char* name;
  int width, height;
  std::string referenceName;
};

const Clip kClips[] = {
    {"prog", 352, 288, "prog"}, {"tff", 720, 576, "tff"},     {"bff", 352, 288, "bff"},  {"gop5", 352, 288, "gop5"},
    {"gop15", 352, 288, "gop15"}, {"c422", 352, 288, "c422"}, {"split", 352, 288, "prog"},
};

// Every clip with the fixed-point transform, and the interlaced program
// stream with each of the four.
TEST(D2VDecoder, FramesMatchFfmpegInOrder) {
  qmtest::TempDir dir;
  std::vector<std::pair<Clip, int>> runs;
  for (const Clip& clip : kClips) runs.emplace_back(clip, 1);
  for (int idct : {2, 3, 4}) runs.emplace_back(kClips[1], idct);
  for (const auto& [clip, idct] : runs) {
    if (!qmtest::FixtureMade(kLibrary, std::string(clip.name) + ".d2v")) continue;
    const Reference ref = LoadReference(clip.referenceName, clip.width, clip.height);
    ASSERT_GT(ref.Frames(), 10u) << clip.name;
    d2v::CD2VDecoder decoder;
    const std::string project = ProjectCopy(dir, clip.name, {{"iDCT_Algorithm", std::to_string(idct)}});
    ASSERT_EQ(decoder.Open(project.c_str(), d2v::kOutputYuy2), 1) << clip.name;
    ASSERT_EQ(decoder.ClipWidth(), clip.width);
    ASSERT_EQ(decoder.ClipHeight(), clip.height);
    // The last two pictures of a project are not indexed fully.
    ASSERT_EQ(decoder.FrameCount(), ref.Frames() - 2) << clip.name;
    const int pitch = 2 * clip.width;
    std::vector<uint8_t> frame(size_t(pitch) * clip.height);
    for (uint32_t n = 0; n < decoder.FrameCount(); ++n) {
      ASSERT_TRUE(decoder.Decode(frame.data(), n, pitch));
      const double psnr = LumaPsnr(frame.data(), pitch, ref.Luma(n), clip.width, clip.height);
      ASSERT_GE(psnr, 45.0) << clip.name << " idct " << idct << " frame " << n;
    }
  }
}

// Any frame reached directly (a seek to its GOP) equals the same frame
// reached in order; frames of the current GOP come from the cache.
TEST(D2VDecoder, FramesInAnyOrderEqualFramesInOrder) {
  qmtest::TempDir dir;
  for (const char* name : {"prog", "tff", "gop15"}) {
    if (!qmtest::FixtureMade(kLibrary, std::string(name) + ".d2v")) continue;
    const std::string project = ProjectCopy(dir, name);
    d2v::CD2VDecoder inOrder, jumping;
    ASSERT_EQ(inOrder.Open(project.c_str(), d2v::kOutputYuy2), 1);
    ASSERT_EQ(jumping.Open(project.c_str(), d2v::kOutputYuy2), 1);
    const int pitch = 2 * inOrder.ClipWidth();
    const size_t bytes = size_t(pitch) * inOrder.ClipHeight();
    std::vector<std::vector<uint8_t>> frames;
    for (uint32_t n = 0; n < inOrder.FrameCount(); ++n) {
      frames.emplace_back(bytes);
      ASSERT_TRUE(inOrder.Decode(frames.back().data(), n, pitch));
    }
    // Each picture decoded once in order: the frames and the anchors that
    // the last GOP's final frames wait for.
    EXPECT_LE(inOrder.counters().pictures, inOrder.FrameCount() + 3) << name;
    EXPECT_EQ(inOrder.counters().seeks, 1u) << name;
    std::vector<uint8_t> frame(bytes);
    const uint32_t count = jumping.FrameCount();
    const uint32_t order[] = {count - 1, 5, 0, 17, 16, 3, count / 2, count / 2 + 1, 1, count - 2};
    for (uint32_t n : order) {
      ASSERT_TRUE(jumping.Decode(frame.data(), n, pitch));
      ASSERT_EQ(frame, frames[n]) << name << " frame " << n;
    }
    // Frames of the current GOP again: nothing decoded.
    ASSERT_TRUE(jumping.Decode(frame.data(), 2, pitch));
    const uint64_t before = jumping.counters().pictures;
    ASSERT_TRUE(jumping.Decode(frame.data(), 1, pitch));
    ASSERT_TRUE(jumping.Decode(frame.data(), 0, pitch));
    EXPECT_EQ(jumping.counters().pictures, before) << name;
    EXPECT_EQ(frame, frames[0]);
    EXPECT_FALSE(jumping.Decode(frame.data(), count, pitch));
  }
}

// Crops and the luminance adjustment against the same frame decoded plain.
TEST(D2VDecoder, CropsAndLuminanceAdjustTheOutput) {
  ASSERT_FIXTURE(kLibrary, "prog.d2v");
  qmtest::TempDir dir;
  d2v::CD2VDecoder plain, cropped, brighter;
  ASSERT_EQ(plain.Open(ProjectCopy(dir, "prog").c_str(), d2v::kOutputYuy2), 1);
  ASSERT_EQ(cropped.Open(ProjectCopy(dir, "prog", {{"Picture_Size", "8,4,16,2,0,0"}}).c_str(), d2v::kOutputYuy2), 1);
  ASSERT_EQ(brighter.Open(ProjectCopy(dir, "prog", {{"Luminance", "256,-16"}}).c_str(), d2v::kOutputYuy2), 1);
  ASSERT_EQ(cropped.ClipWidth(), 352 - 18);
  ASSERT_EQ(cropped.ClipHeight(), 288 - 12);
  const int pitch = 2 * 352, croppedPitch = 2 * cropped.ClipWidth();
  std::vector<uint8_t> a(size_t(pitch) * 288), b(size_t(croppedPitch) * cropped.ClipHeight()), c(a.size());
  for (uint32_t n : {0u, 7u}) {
    ASSERT_TRUE(plain.Decode(a.data(), n, pitch));
    ASSERT_TRUE(cropped.Decode(b.data(), n, croppedPitch));
    ASSERT_TRUE(brighter.Decode(c.data(), n, pitch));
    // Luma from row 8, column 16; chroma from column 8 of the half-width planes.
    for (int y = 0; y < cropped.ClipHeight(); ++y)
      ASSERT_EQ(0, memcmp(b.data() + size_t(y) * croppedPitch, a.data() + size_t(y + 8) * pitch + 32,
                          size_t(croppedPitch)))
          << "row " << y;
    // Y' = clamp(2Y - 16); chroma unchanged.
    for (size_t i = 0; i < a.size(); i += 2) {
      ASSERT_EQ(c[i], std::clamp(2 * a[i] - 16, 0, 255)) << i;
      ASSERT_EQ(c[i + 1], a[i + 1]) << i;
    }
  }
}

// Damaged MPEG-2 data: bytes changed all over the stream (the first
// sequence header kept) decode to some picture for every frame, in order
// and out of order, without a crash or a hang.
TEST(D2VDecoder, MutatedStreamsNeverCrash) {
  ASSERT_FIXTURE(kLibrary, "prog.d2v");
  qmtest::TempDir dir;
  const std::string media = FixtureFile("prog.m2v");
  const std::string original = ReadText(media);
  ASSERT_GT(original.size(), 100000u);
  std::mt19937 rng(4444);
  for (int round = 0; round < 6; ++round) {
    std::string damaged = original;
    const int edits = round < 3 ? 20 : 400;
    for (int e = 0; e < edits; ++e) damaged[200 + rng() % (damaged.size() - 200)] = char(rng());
    const std::wstring copy = dir.File(L"damaged" + std::to_wstring(round) + L".m2v");
    ASSERT_TRUE(qmtest::WriteFileBytes(copy, damaged));
    std::string project = ReadText(ProjectCopy(dir, "prog"));
    const std::string path = qmtest::Narrow(copy);
    project.replace(project.find(media) - std::to_string(media.size()).size() - 1,
                    std::to_string(media.size()).size() + 1 + media.size(), std::to_string(path.size()) + " " + path);
    const std::wstring projectPath = dir.File(L"damaged" + std::to_wstring(round) + L".d2v");
    ASSERT_TRUE(qmtest::WriteFileBytes(projectPath, project));
    d2v::CD2VDecoder decoder;
    ASSERT_EQ(decoder.Open(qmtest::Narrow(projectPath).c_str(), d2v::kOutputYuy2), 1) << round;
    const int pitch = 2 * decoder.ClipWidth();
    std::vector<uint8_t> frame(size_t(4) * decoder.ClipWidth() * decoder.ClipHeight());
    for (uint32_t n = 0; n < decoder.FrameCount(); ++n) decoder.Decode(frame.data(), n, pitch);
    for (uint32_t n : {20u, 3u, 30u, 0u}) decoder.Decode(frame.data(), n % decoder.FrameCount(), pitch);
  }
}

}  // namespace
