// Subpicture units on their own: DVD, CVD and SVCD units from the test
// writer parsed and blended into a small I420 picture, pixel by pixel
// against worked values; commands, control sequences, highlights, clipping
// and damaged units.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <tuple>

#include "subpic_units.h"
#include "subpic_writer.h"

using namespace subpic;
using namespace subpictest;

namespace {

constexpr size_t kGuard = 64;

// A picture of Y 100 and chroma 128 whose planes each have guard bytes after them.
struct TestPicture {
  TestPicture(int pitch, int height) : pitch(pitch), height(height) {
    for (int i = 0; i < 3; ++i) {
      const size_t size = i ? size_t(pitch / 2) * size_t(height / 2) : size_t(pitch) * size_t(height);
      planes[i].assign(size + kGuard, i ? 128 : 100);
      std::fill(planes[i].begin() + long(size), planes[i].end(), 0xEE);
    }
  }
  Picture view() { return {{planes[0].data(), planes[1].data(), planes[2].data()}, pitch, height}; }
  // (plane, x, y) -> value of every sample that changed.
  std::map<std::tuple<int, int, int>, int> Changed() const {
    std::map<std::tuple<int, int, int>, int> out;
    for (int i = 0; i < 3; ++i) {
      const int w = i ? pitch / 2 : pitch, h = i ? height / 2 : height;
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
          if (planes[i][size_t(y * w + x)] != (i ? 128 : 100)) out[{i, x, y}] = planes[i][size_t(y * w + x)];
    }
    return out;
  }
  bool GuardsIntact() const {
    for (const auto& p : planes)
      for (size_t i = p.size() - kGuard; i < p.size(); ++i)
        if (p[i] != 0xEE) return false;
    return true;
  }
  int pitch, height;
  std::vector<uint8_t> planes[3];
};

PaletteEntry gDefaults[16] = {{0, 0, 128, 128}, {0, 224, 128, 128}, {0, 128, 128, 128}, {0, 32, 128, 128}};

template <class Unit>
std::unique_ptr<Unit> Parsed(const Bytes& bytes, Time start = 0) {
  auto unit = std::make_unique<Unit>(start, bytes.data(), bytes.size());
  EXPECT_TRUE(unit->Parse());
  return unit;
}

using Pixels = std::map<std::tuple<int, int, int>, int>;

}  // namespace

TEST(SubpicUnitsTest, DvdPixelsTakeTheirPaletteEntryAndContrast) {
  // Rows 0 1 2 3 / 3 3 1 1 at (2, 1). From Y 100: entry 1 (Y 224) at
  // contrast 15 gives 217, entry 2 (128) 127, entry 3 (32) 37; value 0 has
  // contrast 0 and stays.
  const Bitmap b = {4, 2, {0, 1, 2, 3, 3, 3, 1, 1}};
  DvdOptions o;
  o.x = 2, o.y = 1;
  {
    TestPicture pic(16, 8);
    Parsed<dvdspu>(DvdUnit(b, o))->Render(0, pic.view(), gDefaults, false);
    const Pixels want = {{{0, 3, 1}, 217}, {{0, 4, 1}, 127}, {{0, 5, 1}, 37},
                         {{0, 2, 2}, 37},  {{0, 3, 2}, 37},  {{0, 4, 2}, 217}, {{0, 5, 2}, 217}};
    EXPECT_EQ(pic.Changed(), want);
  }
  {
    // A palette set: value 1 names entry 5 (Y 200, V byte 60, U byte 240)
    // at contrast 8; values 2 and 3 are invisible. Chroma moves on the even
    // line only, at sample (x + 1) / 2.
    PaletteEntry palette[16] = {};
    palette[5][1] = 200, palette[5][2] = 60, palette[5][3] = 240;
    o.colCon[0] = 0x00, o.colCon[1] = 0x50, o.colCon[2] = 0x00, o.colCon[3] = 0x80;
    TestPicture pic(16, 8);
    Parsed<dvdspu>(DvdUnit(b, o))->Render(0, pic.view(), palette, true);
    const Pixels want = {{{0, 3, 1}, 150}, {{0, 4, 2}, 150}, {{0, 5, 2}, 150}, {{1, 2, 1}, 184},
                         {{1, 3, 1}, 184}, {{2, 2, 1}, 94},  {{2, 3, 1}, 94}};
    EXPECT_EQ(pic.Changed(), want);
  }
}

// One pixel blended into a picture of Y 100, U and V 128 (pitch 8, height
// 5): contrast 0, 1, 8 and 15, toward lighter and darker colours, each
// plane (Cb into U, Cr into V), odd lines without chroma, the first and the
// last columns, and the last line of an odd height, which has no chroma row.
TEST(SubpicUnitsTest, BlendedPixelsAsWorkedValues) {
  struct Case {
    const char* name;
    Colour colour;  // contrast, Y, Cr, Cb
    int x, y;
    Pixels want;    // (plane, x, y) -> value; plane 1 is U, 2 is V
  } cases[] = {
      {"contrast 0", {0, 235, 16, 240}, 3, 2, {}},
      {"contrast 15 up, odd line", {15, 235, 16, 240}, 3, 1, {{{0, 3, 1}, 227}}},
      {"contrast 15 to black: 15/16 of the way", {15, 0, 128, 128}, 4, 3, {{{0, 4, 3}, 7}}},
      {"contrast 15 down, even line", {15, 16, 16, 240}, 2, 2, {{{0, 2, 2}, 22}, {{1, 1, 1}, 233}, {{2, 1, 1}, 23}}},
      {"contrast 8, first column", {8, 200, 60, 240}, 0, 0, {{{0, 0, 0}, 150}, {{1, 0, 0}, 184}, {{2, 0, 0}, 94}}},
      // -10 >> 4 is -1 (arithmetic): one step even at contrast 1.
      {"contrast 1, small differences", {1, 110, 127, 129}, 1, 0, {{{0, 1, 0}, 101}, {{1, 1, 0}, 129}}},
      {"last column: chroma of the row's last sample", {15, 235, 16, 240}, 7, 0,
       {{{0, 7, 0}, 227}, {{1, 3, 0}, 233}, {{2, 3, 0}, 23}}},
      {"column before the last", {15, 235, 16, 240}, 6, 2, {{{0, 6, 2}, 227}, {{1, 3, 1}, 233}, {{2, 3, 1}, 23}}},
      {"last line of an odd height", {15, 235, 16, 240}, 5, 4, {{{0, 5, 4}, 227}}},
  };
  for (const Case& c : cases) {
    TestPicture pic(8, 5);
    BlendSubpicturePixel(pic.view(), c.x, c.y, c.colour);
    EXPECT_EQ(pic.Changed(), c.want) << c.name;
    EXPECT_TRUE(pic.GuardsIntact()) << c.name;
  }
}

TEST(SubpicUnitsTest, DvdRunsOfEveryCodeLengthAndTheFillToTheLineEnd) {
  // Runs of 2 (one nibble), 9 (two), 40 (three) and 100 (four) pixels, then
  // 20 pixels written as the fill code.
  Bitmap b = {171, 2, {}};
  for (int y = 0; y < 2; ++y)
    for (auto [n, v] : {std::pair{2, 1}, {9, 2}, {40, 3}, {100, 1}, {20, 2}}) b.pixels.insert(b.pixels.end(), size_t(n), uint8_t(v));
  DvdOptions o;
  o.fillLast = true;
  TestPicture pic(192, 4);
  Parsed<dvdspu>(DvdUnit(b, o))->Render(0, pic.view(), gDefaults, false);
  for (int y = 0; y < 2; ++y) {
    std::map<int, int> counts;
    for (int x = 0; x < 192; ++x) ++counts[pic.planes[0][size_t(y * 192 + x)]];
    EXPECT_EQ(counts, (std::map<int, int>{{217, 102}, {127, 29}, {37, 40}, {100, 21}})) << "line " << y;
  }
}

TEST(SubpicUnitsTest, AreasPastThePictureAreCut) {
  // Full-contrast units reaching past the right and bottom edges, the
  // rightmost column on an even line included: nothing lands outside a plane.
  TestPicture pic(16, 8);
  DvdOptions o;
  o.x = 10, o.y = 5;
  Parsed<dvdspu>(DvdUnit(Box(20, 9, 1), o))->Render(0, pic.view(), gDefaults, false);
  const Colour four[4] = {{15, 200, 20, 20}, {15, 200, 20, 20}, {15, 200, 20, 20}, {15, 200, 20, 20}};
  const Colour4 c4[4] = {{200, 20, 20, 15}, {200, 20, 20, 15}, {200, 20, 20, 15}, {200, 20, 20, 15}};
  Parsed<cvdspu>(CvdUnit(Box(40, 30, 1), 0, 0, c4))->Render(0, pic.view(), gDefaults, false);
  Parsed<svcdspu>(SvcdUnit(Box(40, 30, 2), 0, 0, c4))->Render(0, pic.view(), gDefaults, false);
  DrawSubpictureRun(pic.view(), four[0], 1000, -500, 7, {-100, -100, 1000, 1000});
  EXPECT_TRUE(pic.GuardsIntact());
  EXPECT_NE(pic.planes[0][6 * 16 + 15], 100) << "the corner inside is drawn";
  EXPECT_NE(pic.planes[1][3 * 8 + 7], 128);
}

TEST(SubpicUnitsTest, DvdCommandsAndControlSequences) {
  const Bitmap b = Box(4, 2, 1);
  {
    // A colour and contrast change (0x07, length 6) whose bytes, read as
    // commands, would set the forced flag: stepped over whole.
    DvdOptions o;
    o.extraCommands = {0x07, 0x00, 0x06, 0x00, 0x00, 0x00, 0x00};
    o.stopDelay = 100;
    auto unit = Parsed<dvdspu>(DvdUnit(b, o), 5000);
    EXPECT_FALSE(unit->forced) << "0x07 stepped over by its length";
    EXPECT_EQ(unit->sphli.colCon[1], 0x10) << "the commands after it are read";
    EXPECT_EQ(unit->stop, 5000 + (100 * 10000 / 90) * 1024);
    EXPECT_EQ(std::tie(unit->sphli.startX, unit->sphli.stopX, unit->sphli.stopY), std::make_tuple(uint16_t(0), uint16_t(4), uint16_t(2)));
    o.forced = true;
    EXPECT_TRUE(Parsed<dvdspu>(DvdUnit(b, o))->forced);
  }
  {
    // Cut in three: no parse until the last piece.
    const Bytes whole = DvdUnit(b, DvdOptions());
    dvdspu unit(0, whole.data(), 3);
    EXPECT_FALSE(unit.Parse());
    unit.Append(whole.data() + 3, 10);
    EXPECT_FALSE(unit.Parse());
    unit.Append(whole.data() + 13, whole.size() - 13);
    EXPECT_TRUE(unit.Parse());
  }
  {
    // A second sequence at delay 90 (about 0.1 s) turns value 1 to entry 3
    // (colour indexes count once a palette is set).
    DvdOptions o;
    o.later = {{90, Bytes{0x03, 0x32, 0x30}}};
    auto unit = Parsed<dvdspu>(DvdUnit(b, o));
    ASSERT_EQ(unit->records.size(), 2u);
    const Time change = (90 * 10000 / 90) * 1024;
    for (auto [t, y] : {std::pair{change - 1, 217}, {change, 37}}) {
      TestPicture pic(8, 4);
      unit->Render(t, pic.view(), gDefaults, true);
      EXPECT_EQ(pic.planes[0][0], y) << t;
    }
    // A highlight: its rectangle cuts the area, its colours replace the unit's.
    unit->highlight = std::make_unique<SubpictureHighlight>(SubpictureHighlight{1, 0, 0, 0, 1, 0, 3, 1, {0x00, 0x20, 0x00, 0xF0}});
    TestPicture pic(8, 4);
    unit->Render(0, pic.view(), gDefaults, true);
    EXPECT_EQ(pic.Changed(), (Pixels{{{0, 1, 0}, 127}, {{0, 2, 0}, 127}}));
  }
}

TEST(SubpicUnitsTest, CvdAndSvcdUnitsAreCentredAtThreeQuartersOfTheHeight) {
  // Transmitted at the top left; drawn from x (32 - 8) / 2 and y
  // (3 x 16 + 0 - 4) / 4.
  const Colour4 colours[4] = {{16, 128, 128, 0}, {235, 128, 128, 15}, {81, 90, 240, 15}, {50, 128, 128, 8}};
  Bitmap b = {8, 4, {}};
  for (int y = 0; y < 4; ++y) b.pixels.insert(b.pixels.end(), {0, 1, 1, 1, 1, 1, 2, 3});
  struct Case {
    const char* name;
    std::unique_ptr<spu> unit;
  } cases[] = {{"CVD", Parsed<cvdspu>(CvdUnit(b, 0, 0, colours, 9000), 10)},
               {"SVCD", Parsed<svcdspu>(SvcdUnit(b, 0, 0, colours, 9000), 10)}};
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.unit->stop, 10 + 1000000);
    TestPicture pic(32, 16);
    c.unit->Render(0, pic.view(), gDefaults, false);
    Pixels want;
    for (int y = 11; y < 15; ++y) {
      for (int x = 13; x < 18; ++x) want[{0, x, y}] = 100 - (((100 - 235) * 15) >> 4);
      want[{0, 18, y}] = 100 - (((100 - 81) * 15) >> 4);
      want[{0, 19, y}] = 100 - (((100 - 50) * 8) >> 4);
    }
    for (int cy : {6, 7}) {
      for (int cx = 7; cx < 9; ++cx) want[{1, cx, cy}] = 128, want[{2, cx, cy}] = 128;
      want[{1, 9, cy}] = 128 - (((128 - 240) * 15) >> 4), want[{2, 9, cy}] = 128 - (((128 - 90) * 15) >> 4);
      want[{1, 10, cy}] = 128, want[{2, 10, cy}] = 128;
    }
    for (auto it = want.begin(); it != want.end();) it = it->second == (std::get<0>(it->first) ? 128 : 100) ? want.erase(it) : ++it;
    EXPECT_EQ(pic.Changed(), want);
  }
}

TEST(SubpicUnitsTest, DamagedUnitsStayInsideTheirBytesAndThePicture) {
  const Colour4 colours[4] = {{16, 128, 128, 15}, {235, 128, 128, 15}, {81, 90, 240, 15}, {50, 128, 128, 15}};
  DvdOptions o;
  o.later = {{40, Bytes{0x04, 0xFF, 0xFF}}};
  const Bytes sources[3] = {DvdUnit(Box(30, 12, 1), o), CvdUnit(Box(30, 12, 2), 4, 4, colours, 900),
                            SvcdUnit(Box(30, 12, 3), 4, 4, colours, 900)};
  std::mt19937 random(47);
  for (int round = 0; round < 3000; ++round) {
    const int kind = round % 3;
    Bytes bytes = sources[kind];
    const int changes = 1 + int(random() % 6);
    for (int i = 0; i < changes; ++i) bytes[random() % bytes.size()] = uint8_t(random());
    if (random() % 4 == 0) bytes.resize(random() % bytes.size());
    std::unique_ptr<spu> unit;
    if (kind == 0) unit = std::make_unique<dvdspu>(0, bytes.data(), bytes.size());
    if (kind == 1) unit = std::make_unique<cvdspu>(0, bytes.data(), bytes.size());
    if (kind == 2) unit = std::make_unique<svcdspu>(0, bytes.data(), bytes.size());
    unit->Parse();
    TestPicture pic(48, 24);
    unit->Render(0, pic.view(), gDefaults, false);
    unit->highlight = std::make_unique<SubpictureHighlight>(SubpictureHighlight{1, 0, 0, 0, 0, 0, 4000, 4000, {0xFF, 0xFF, 0xFF, 0xFF}});
    unit->Render(0, pic.view(), gDefaults, true);
    ASSERT_TRUE(pic.GuardsIntact()) << "round " << round;
  }
}
