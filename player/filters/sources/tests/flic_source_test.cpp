// The FLIC source: frames of animations using every chunk kind equal to
// ffmpeg's decode (in order, in any order, and through the filter in Wine's
// graph), frame durations, refused files, packets that run past their line or
// the picture, and damaged files.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "atl/atl.h"
#include "com_env.h"
#include "flic_file.h"
#include "flic_source.h"
#include "source_testing.h"
#include "support/fixture_checks.h"

namespace {

using sourcetest::Fixture;
using sourcetest::kLib;
using Bytes = std::vector<uint8_t>;

// ffmpeg's MD5 of each frame, one line a frame after the comment lines.
std::vector<std::string> FrameMd5s(const char* name) {
  std::ifstream in(qmtest::Narrow(Fixture(name)));
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    const size_t comma = line.rfind(',');
    out.push_back(line.substr(line.find_first_not_of(' ', comma + 1)));
  }
  return out;
}

// The MD5 of 32-bit 0x00RRGGBB pixels as ffmpeg's BGR24 bytes. ffmpeg
// widens the 6-bit components of an FLI palette as v << 2 | v >> 4 (63 to
// 255) where this source multiplies by 4 (63 to 252): for FLI the components
// are widened the same way first, which keeps the comparison exact.
std::string Bgr24Md5(const uint8_t* rgb32, size_t pixels, bool fli) {
  Bytes bgr(pixels * 3);
  for (size_t i = 0; i < pixels; ++i)
    for (int c = 0; c < 3; ++c) bgr[i * 3 + c] = uint8_t(rgb32[i * 4 + c] | (fli ? rgb32[i * 4 + c] >> 6 : 0));
  return playertest::Md5Hex(bgr.data(), bgr.size());
}

// Pixels of the drawn picture that are not their index's palette colour.
size_t PixelsOffPalette(flic::FlicFile& f) {
  const size_t pixels = size_t(f.Width()) * f.Height();
  const uint32_t* rgb = f.PictureRgb32();
  size_t off = 0;
  for (size_t i = 0; i < pixels; ++i) off += rgb[i] != f.Palette()[f.Picture()[i]];
  return off;
}

// The drawn picture's MD5 as ffmpeg's framemd5 gives it.
std::string PictureMd5(flic::FlicFile& f) {
  EXPECT_EQ(PixelsOffPalette(f), 0u);
  return Bgr24Md5(reinterpret_cast<const uint8_t*>(f.PictureRgb32()), size_t(f.Width()) * f.Height(), !f.IsFlc());
}

// A small FLIC file put together chunk by chunk.
void Put16(Bytes& b, unsigned v) { b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8)}); }
void Put32(Bytes& b, uint32_t v) { Put16(b, v & 0xFFFF), Put16(b, v >> 16); }
Bytes Chunk(uint16_t type, const Bytes& data) {
  Bytes b;
  Put32(b, uint32_t(6 + data.size()));
  Put16(b, type);
  b.insert(b.end(), data.begin(), data.end());
  return b;
}
Bytes Frame(const std::vector<Bytes>& subchunks) {
  Bytes body;
  for (const Bytes& s : subchunks) body.insert(body.end(), s.begin(), s.end());
  Bytes b;
  Put32(b, uint32_t(16 + body.size()));
  Put16(b, 0xF1FA);
  Put16(b, unsigned(subchunks.size()));
  b.resize(16);
  b.insert(b.end(), body.begin(), body.end());
  return b;
}
Bytes Flic(uint16_t magic, int width, int height, int speed, const std::vector<Bytes>& frames) {
  Bytes b(128);
  b[4] = uint8_t(magic), b[5] = uint8_t(magic >> 8);
  b[8] = uint8_t(width), b[10] = uint8_t(height), b[12] = 8;
  b[16] = uint8_t(speed), b[17] = uint8_t(speed >> 8);
  for (const Bytes& f : frames) b.insert(b.end(), f.begin(), f.end());
  return b;
}
// Colours 0..3 as grey levels 0, 0x40, 0x80, 0xC0 (COLOR_256, one packet).
Bytes GreyPalette() {
  Bytes p = {1, 0, 0, 0};
  for (int i = 0; i < 256; ++i) p.insert(p.end(), {uint8_t(i * 64), uint8_t(i * 64), uint8_t(i * 64)});
  return Chunk(4, p);
}

class FlicSourceTest : public dshowtest::ComTest {
 protected:
  void SetUp() override {
    ComTest::SetUp();
    for (const char* name : {"anim.fli", "anim.flc", "anim.fli.framemd5", "anim.flc.framemd5"})
      ASSERT_FIXTURE(kLib, name);
  }
  std::wstring Write(const Bytes& bytes, const wchar_t* name = L"t.flc") {
    const std::wstring path = dir.File(name);
    EXPECT_TRUE(qmtest::WriteFileBytes(path, bytes));
    return path;
  }
  // The rows of the picture after frame n of a small file.
  // The picture's indices, row by row (its drawn pixels checked against them).
  static std::vector<Bytes> Rows(flic::FlicFile& f) {
    EXPECT_EQ(PixelsOffPalette(f), 0u);
    std::vector<Bytes> rows;
    for (int y = 0; y < f.Height(); ++y)
      rows.emplace_back(f.Picture() + size_t(y) * f.Width(), f.Picture() + size_t(y + 1) * f.Width());
    return rows;
  }
  qmtest::TempDir dir;
};

TEST_F(FlicSourceTest, FramesEqualFfmpegInOrderAndInAnyOrder) {
  for (const char* name : {"anim.fli", "anim.flc"}) {
    SCOPED_TRACE(name);
    const std::vector<std::string> expected = FrameMd5s((std::string(name) + ".framemd5").c_str());
    ASSERT_EQ(expected.size(), 8u);
    flic::FlicFile f;
    ASSERT_EQ(f.Open(Fixture(name).c_str()), flic::FlicFile::OpenResult::Ok);
    ASSERT_EQ(f.FrameCount(), 8);
    for (int n = 0; n < 8; ++n) {
      f.GoTo(n);
      EXPECT_EQ(PictureMd5(f), expected[size_t(n)]) << "frame " << n;
    }
    // Frame 6 sets the whole picture but not the palette: straight to it
    // from a fresh file, it must still show frame 0's colours.
    const int orders[][5] = {{6, 2, 7, 0, 5}, {3, 1, 4, 4, 2}};
    for (const auto& order : orders) {
      flic::FlicFile g;
      ASSERT_EQ(g.Open(Fixture(name).c_str()), flic::FlicFile::OpenResult::Ok);
      for (int n : order) {
        g.GoTo(n);
        EXPECT_EQ(PictureMd5(g), expected[size_t(n)]) << "frame " << n << " out of order";
      }
    }
  }
}

// A closed file's picture memory serves the next file: nothing of the old
// pictures may show in the new one, before or after its first frame.
TEST_F(FlicSourceTest, FileOpenedAfterAnotherStartsBlank) {
  const std::vector<std::string> expected = FrameMd5s("anim.flc.framemd5");
  ASSERT_EQ(expected.size(), 8u);
  const uint8_t* old = nullptr;
  {
    flic::FlicFile f;
    ASSERT_EQ(f.Open(Fixture("anim.flc").c_str()), flic::FlicFile::OpenResult::Ok);
    f.GoTo(7);
    old = f.Picture();
  }
  flic::FlicFile g;
  ASSERT_EQ(g.Open(Fixture("anim.flc").c_str()), flic::FlicFile::OpenResult::Ok);
  ASSERT_EQ(g.Picture(), old) << "the memory was not handed on, so this case shows nothing";
  const size_t pixels = size_t(g.Width()) * g.Height();
  EXPECT_EQ(std::count(g.Picture(), g.Picture() + pixels, 0), ptrdiff_t(pixels));
  const uint32_t* rgb = g.PictureRgb32();
  EXPECT_EQ(std::count(rgb, rgb + pixels, 0u), ptrdiff_t(pixels));
  for (int n : {6, 0, 3}) {
    g.GoTo(n);
    EXPECT_EQ(PictureMd5(g), expected[size_t(n)]) << "frame " << n;
  }
}

TEST_F(FlicSourceTest, FilterDeliversTimedRgb32FramesInWineGraph) {
  const struct {
    const char* name;
    bool fli;
    int width, height;
    REFERENCE_TIME duration;
  } cases[] = {{"anim.fli", true, 96, 64, 5 * 10000000LL / 70}, {"anim.flc", false, 100, 60, 400000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::string> expected = FrameMd5s((std::string(c.name) + ".framemd5").c_str());
    std::map<std::string, std::vector<BYTE>> bytes;
    std::vector<std::string> lines;
    playertest::DumpOptions options;
    options.bytes = &bytes;
    ASSERT_EQ(playertest::PacketDump(Fixture(c.name), playertest::MakeFilter<CFLICSource>, options, lines), S_OK);
    ASSERT_EQ(lines.size(), 8u);
    const std::vector<BYTE>& all = bytes["Output"];
    const size_t frameBytes = size_t(c.width) * c.height * 4;
    ASSERT_EQ(all.size(), frameBytes * 8);
    for (size_t n = 0; n < 8; ++n) {
      EXPECT_EQ(Bgr24Md5(all.data() + n * frameBytes, frameBytes / 4, c.fli), expected[n]) << "frame " << n;
      std::istringstream line(lines[n]);
      std::string pin;
      REFERENCE_TIME start = -1, stop = -1;
      long size = 0;
      int sync = 0, discontinuity = 0;
      line >> pin >> start >> stop >> size >> sync >> discontinuity;
      EXPECT_EQ(start, REFERENCE_TIME(n) * c.duration);
      EXPECT_EQ(stop, start + c.duration);
      EXPECT_EQ(sync, 1);
      EXPECT_EQ(discontinuity, int(n == 0));
    }
  }
}

TEST_F(FlicSourceTest, LoadsOnceWithItsTypeAndRefusesOtherFiles) {
  HRESULT hr = E_FAIL;
  CComPtr<IBaseFilter> filter(new CFLICSource(nullptr, &hr));
  CComQIPtr<IFileSourceFilter> file(filter);
  const std::wstring path = Fixture("anim.flc");
  ASSERT_EQ(file->Load(path.c_str(), nullptr), S_OK);
  sourcetest::ExpectLoadedOnce(filter, path);

  auto* stream = static_cast<CFLICStream*>(static_cast<CFLICSource*>(filter.p)->GetPin(0));
  CMediaType mt;
  EXPECT_EQ(stream->GetMediaType(-1, &mt), E_INVALIDARG);
  EXPECT_EQ(stream->GetMediaType(1, &mt), VFW_S_NO_MORE_ITEMS);
  ASSERT_EQ(stream->GetMediaType(0, &mt), S_OK);
  EXPECT_EQ(mt.subtype, MEDIASUBTYPE_RGB32);
  EXPECT_TRUE(mt.bTemporalCompression);
  EXPECT_EQ(mt.lSampleSize, 100u * 60 * 4);
  ASSERT_EQ(mt.cbFormat, 88u);
  const auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(mt.pbFormat);
  EXPECT_EQ(vih->AvgTimePerFrame, 400000);
  EXPECT_EQ(vih->bmiHeader.biWidth, 100);
  EXPECT_EQ(vih->bmiHeader.biHeight, -60);
  EXPECT_EQ(vih->bmiHeader.biBitCount, 32);
  EXPECT_EQ(stream->CheckMediaType(&mt), S_OK);
  CMediaType other(mt);
  other.SetSubtype(&MEDIASUBTYPE_RGB24);
  EXPECT_EQ(stream->CheckMediaType(&other), E_INVALIDARG);

  const Bytes good = qmtest::ReadFileBytes(Fixture("anim.flc"));
  auto with = [&](size_t at, std::initializer_list<uint8_t> bytes) {
    Bytes b = good;
    std::copy(bytes.begin(), bytes.end(), b.begin() + at);
    return b;
  };
  const std::pair<const char*, Bytes> refused[] = {
      {"wrong magic", with(4, {0x13, 0xAF})},
      {"depth 16", with(12, {16, 0})},
      {"width 0", with(8, {0, 0})},
      {"header cut", Bytes(good.begin(), good.begin() + 100)},
      {"no frames", Bytes(good.begin(), good.begin() + 128 + 22)},
      {"first frame size 0", with(128 + 22, {0, 0, 0, 0})},
      {"first frame size 15", with(128 + 22, {15, 0, 0, 0})},
  };
  for (const auto& [what, bytes] : refused) {
    CComPtr<IBaseFilter> f(new CFLICSource(nullptr, &hr));
    EXPECT_EQ(CComQIPtr<IFileSourceFilter>(f)->Load(Write(bytes).c_str(), nullptr), E_FAIL) << what;
  }
  CComPtr<IBaseFilter> missing(new CFLICSource(nullptr, &hr));
  EXPECT_EQ(CComQIPtr<IFileSourceFilter>(missing)->Load(dir.File(L"none.fli").c_str(), nullptr), E_FAIL);
}

TEST_F(FlicSourceTest, FrameDurationFollowsFlavourAndSpeed) {
  const Bytes frame = Frame({Chunk(13, {})});
  const struct {
    uint16_t magic;
    int speed;
    int64_t duration;
  } cases[] = {
      {0xAF11, 0, 142857}, {0xAF11, 1, 142857}, {0xAF11, 7, 1000000}, {0xAF12, 0, 10000}, {0xAF12, 40, 400000},
  };
  for (const auto& c : cases) {
    flic::FlicFile f;
    ASSERT_EQ(f.Open(Write(Flic(c.magic, 4, 2, c.speed, {frame, frame})).c_str()), flic::FlicFile::OpenResult::Ok);
    EXPECT_EQ(f.FrameDuration(), c.duration) << std::hex << c.magic << std::dec << " speed " << c.speed;
    EXPECT_EQ(f.FrameCount(), 2);
  }
}

// Packets that would write past the end of their line stop there; lines
// below the picture are not written; the data that follows is read on.
TEST_F(FlicSourceTest, PacketsPastTheLineOrPictureAreClipped) {
  const Bytes brunOver = {
      0, 0xF4, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // line 0: 12 literals of 1 (8 fit)
      0, 20, 2,                                      // line 1: a run of 20 twos
      0, 8, 3,                                       // line 2: eight threes
      0, 100, 1,                                     // line 3: a run far past the end
  };
  const Bytes deltaFli = {
      2, 0, 9, 0,              // from line 2, nine lines (two exist)
      1, 6, 0xFD, 0,           // line 2: skip 6, run of 3 zeros (2 fit)
      2, 0, 0xFF, 0, 9, 1, 0,  // line 3: a run of 1 zero, then skip 9 (outside) and a literal
      1, 0, 1, 0,              // lines 4..: below the picture
  };
  const Bytes deltaFlc = {
      3, 0,                          // three lines
      0xFF, 0xFF,                    // skip one line
      1, 0, 3, 3, 0, 0, 0, 0, 0, 0,  // line 1: skip 3, three words of zeros (5 pixels fit)
      1, 0, 6, 0xFE, 5, 5,           // line 2: skip 6, the word 5 5 twice (one fits)
      0xF0, 0xFF,                    // skip 16 lines: below the picture
      1, 0, 0, 1, 1, 1,
  };
  flic::FlicFile f;
  ASSERT_EQ(f.Open(Write(Flic(0xAF12, 8, 4, 1,
                              {Frame({GreyPalette(), Chunk(15, brunOver)}), Frame({Chunk(12, deltaFli)}),
                               Frame({Chunk(7, deltaFlc)})}))
                       .c_str()),
            flic::FlicFile::OpenResult::Ok);
  f.GoTo(0);
  EXPECT_EQ(Rows(f), (std::vector<Bytes>{{1, 1, 1, 1, 1, 1, 1, 1},
                                         {2, 2, 2, 2, 2, 2, 2, 2},
                                         {3, 3, 3, 3, 3, 3, 3, 3},
                                         {1, 1, 1, 1, 1, 1, 1, 1}}));
  f.GoTo(1);
  EXPECT_EQ(Rows(f), (std::vector<Bytes>{{1, 1, 1, 1, 1, 1, 1, 1},
                                         {2, 2, 2, 2, 2, 2, 2, 2},
                                         {3, 3, 3, 3, 3, 3, 0, 0},
                                         {0, 1, 1, 1, 1, 1, 1, 1}}));
  f.GoTo(2);
  EXPECT_EQ(Rows(f), (std::vector<Bytes>{{1, 1, 1, 1, 1, 1, 1, 1},
                                         {2, 2, 2, 0, 0, 0, 0, 0},
                                         {3, 3, 3, 3, 3, 3, 5, 5},
                                         {0, 1, 1, 1, 1, 1, 1, 1}}));
}

// Words of DELTA_FLC at the right edge of an odd-width picture: the last
// pixel word and a packet on the same line both land; a repeated word is
// cut between its two colours.
TEST_F(FlicSourceTest, LastPixelWordAndPacketsOnOneLine) {
  const Bytes delta = {1, 0, 9, 0x80, 1, 0, 0, 1, 2, 2};  // one line: last pixel 9; skip 0, one word 2 2
  flic::FlicFile f;
  ASSERT_EQ(f.Open(Write(Flic(0xAF12, 5, 1, 1, {Frame({GreyPalette(), Chunk(13, {})}), Frame({Chunk(7, delta)})}))
                       .c_str()),
            flic::FlicFile::OpenResult::Ok);
  f.GoTo(1);
  EXPECT_EQ(Rows(f), (std::vector<Bytes>{{2, 2, 0, 0, 9}}));
  // A repeated word of two colours running past the edge: cut inside a word.
  const Bytes pairs = {1, 0, 1, 0, 1, 0xFD, 7, 8};  // one line: skip 1, the word 7 8 three times
  flic::FlicFile p;
  ASSERT_EQ(p.Open(Write(Flic(0xAF12, 5, 1, 1, {Frame({GreyPalette(), Chunk(13, {})}), Frame({Chunk(7, pairs)})}),
                         L"p.flc")
                       .c_str()),
            flic::FlicFile::OpenResult::Ok);
  p.GoTo(1);
  EXPECT_EQ(Rows(p), (std::vector<Bytes>{{0, 7, 8, 7, 8}}));
  // COLOR_64 components are 6-bit: 63 is 252.
  const Bytes color64 = {1, 0, 0, 1, 63, 0xFF, 1};
  flic::FlicFile g;
  ASSERT_EQ(g.Open(Write(Flic(0xAF11, 2, 1, 1, {Frame({Chunk(11, color64)})}), L"c.fli").c_str()),
            flic::FlicFile::OpenResult::Ok);
  g.GoTo(0);
  EXPECT_EQ(g.Palette()[0], 0xFCFC04u);
}

// Cut and mutated copies of both animations: opening and decoding every
// frame never crashes, never writes outside the picture, and draws every
// pixel in its palette colour.
TEST_F(FlicSourceTest, DamagedFilesNeverCrash) {
  std::mt19937 rng(43);
  for (const char* name : {"anim.fli", "anim.flc"}) {
    const Bytes good = qmtest::ReadFileBytes(Fixture(name));
    for (int round = 0; round < 150; ++round) {
      Bytes b = good;
      if (round % 3 == 0) {
        b.resize(rng() % b.size());
      } else {
        for (int k = 0; k < 1 + round % 20; ++k) b[128 + rng() % (b.size() - 128)] = uint8_t(rng());
      }
      flic::FlicFile f;
      if (f.Open(Write(b).c_str()) != flic::FlicFile::OpenResult::Ok) continue;
      for (int n = 0; n < f.FrameCount(); ++n) {
        f.GoTo(n);
        ASSERT_EQ(PixelsOffPalette(f), 0u) << name << " round " << round << " frame " << n;
      }
      f.GoTo(0);
      EXPECT_LE(f.FrameCount(), 8);
    }
  }
}

}  // namespace
