// The "SubPicture" pin in Wine's filter graph: written DVD, CVD and SVCD
// units beside ffmpeg's MPEG-2 stream, each output picture against the same
// picture decoded without subpictures with the unit's area blended in;
// units cut over samples, one unit ending another, forced units and the
// compositing switch, highlights (pending, and removed with the picture
// delivered again).
#include <thread>

#include "decoder_graph.h"
#include "subpic_units.h"
#include "subpic_writer.h"

using namespace mpeg2dectest;
using namespace subpictest;

namespace {

constexpr DWORD kHighlight = 1, kCompositing = 2;

struct Area {
  int left, top, right, bottom;
  int y, contrast;  // the colour blended over it
};

// The luma plane of an I420 sample with the areas blended in.
std::vector<BYTE> Blended(const std::vector<BYTE>& sample, int pitch, int h, std::initializer_list<Area> areas) {
  std::vector<BYTE> luma(sample.begin(), sample.begin() + long(pitch) * h);
  for (const Area& a : areas)
    for (int y = a.top; y < a.bottom; ++y)
      for (int x = a.left; x < a.right; ++x) {
        BYTE& v = luma[size_t(y * pitch + x)];
        v = BYTE(v - (((v - a.y) * a.contrast) >> 4));
      }
  return luma;
}

size_t Mismatches(const std::vector<BYTE>& sample, const std::vector<BYTE>& luma) {
  size_t n = 0;
  for (size_t i = 0; i < luma.size(); ++i) n += sample[i] != luma[i];
  return n;
}

CMediaType SubpictureType(const GUID& major, const GUID& subtype) {
  CMediaType mt;
  mt.InitMediaType();
  mt.SetType(&major);
  mt.SetSubtype(&subtype);
  return mt;
}

class SubpicPinTest : public Mpeg2DecFilterTest {
 protected:
  void SetUp() override {
    Mpeg2DecFilterTest::SetUp();
    ASSERT_FIXTURE(kLibrary, "m2_closed.m2v");
    stream_ = ReadFixture("m2_closed.m2v");
    type_ = StreamType(stream_, false, MEDIATYPE_Video);
    plain_ = Play(Cut(stream_, 4000), type_, kI420).samples;
    ASSERT_EQ(plain_.size(), 25u);
    pitch_ = int(plain_[0].data.size() * 2 / 3 / 288);
  }
  Result WithSubpictures(const Subpictures& s, const std::function<void(CMpeg2DecFilter*)>& configure = {}) {
    return Play(Cut(stream_, 4000), type_, kI420, configure, false, false, &s);
  }
  const std::vector<BYTE>& PlainAt(REFERENCE_TIME start) {
    for (const Sink::Sample& s : plain_)
      if (s.start == start) return s.data;
    ADD_FAILURE() << "no picture at " << start;
    return plain_[0].data;
  }

  std::vector<BYTE> stream_;
  CMediaType type_;
  std::vector<Sink::Sample> plain_;
  int pitch_ = 0;
};

}  // namespace

TEST_F(SubpicPinTest, UnitsCutOverSamplesShowFromTheirStartUntilTheNextUnit) {
  DvdOptions first, second;
  first.x = 32, first.y = 32;
  second.x = 200, second.y = 100;
  const Bytes a = DvdUnit(Box(64, 32, 1), first), b = DvdUnit(Box(48, 16, 3), second);
  // The first unit in three samples, only the first timed; the second at picture 10.
  Subpictures s;
  s.pieces = AsPes({{Bytes(a.begin(), a.begin() + 10), 0},
                    {Bytes(a.begin() + 10, a.begin() + 40)},
                    {Bytes(a.begin() + 40, a.end())},
                    {b, 10 * kFrame}},
                   0xBD, 0x20);
  s.type = SubpictureType(MEDIATYPE_MPEG2_PES, MEDIASUBTYPE_DVD_SUBPICTURE);
  const Result r = WithSubpictures(s);
  ASSERT_EQ(r.samples.size(), plain_.size());
  for (size_t i = 0; i < r.samples.size(); ++i) {
    const std::vector<BYTE> want =
        i < 10 ? Blended(plain_[i].data, pitch_, 288, {{32, 32, 96, 64, 224, 15}})
               : Blended(plain_[i].data, pitch_, 288, {{200, 100, 248, 116, 32, 15}});
    EXPECT_EQ(Mismatches(r.samples[i].data, want), 0u) << "picture " << i;
  }
}

TEST_F(SubpicPinTest, ForcedUnitsAndTheCompositingSwitch) {
  struct Case {
    bool forced, compositing, forcedSubtitles, shown;
  } cases[] = {
      {true, false, true, true},    // compositing off: forced units only,
      {false, false, true, false},  // not the others,
      {true, false, false, false},  // and only while ForcedSubtitles is on (no highlight)
      {false, true, false, true},   // compositing on: every unit
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "forced " << c.forced << " compositing " << c.compositing << " setting "
                                    << c.forcedSubtitles);
    DvdOptions o;
    o.x = 32, o.y = 32, o.forced = c.forced;
    Subpictures s;
    s.pieces = {{DvdUnit(Box(64, 32, 1), o), 0}};
    s.type = SubpictureType(MEDIATYPE_Video, MEDIASUBTYPE_DVD_SUBPICTURE);
    const Result r = WithSubpictures(s, [&](CMpeg2DecFilter* d) {
      LONG on = c.compositing;
      SetSubpicProperty(d, kCompositing, &on, sizeof on);
      d->SetForcedSubtitles(c.forcedSubtitles);
    });
    ASSERT_FALSE(r.samples.empty());
    const std::vector<BYTE> want =
        c.shown ? Blended(plain_[0].data, pitch_, 288, {{32, 32, 96, 64, 224, 15}}) : Blended(plain_[0].data, pitch_, 288, {});
    EXPECT_EQ(Mismatches(r.samples[0].data, want), 0u);
  }
}

TEST_F(SubpicPinTest, APendingHighlightAndItsRemovalDeliverThePictureAgain) {
  // An invisible unit (every contrast 0) at 0; a highlight for it sent
  // before it arrives shows part of it in entry 1 at full contrast. After
  // the second picture another thread removes every highlight: the
  // picture on screen goes out again, without it.
  DvdOptions o;
  o.x = 32, o.y = 32;
  o.colCon[2] = o.colCon[3] = 0;
  HANDLE removed = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::thread remover;
  Subpictures s;
  s.pieces = {{DvdUnit(Box(64, 32, 1), o), 0}};
  s.type = SubpictureType(MEDIATYPE_Video, MEDIASUBTYPE_DVD_SUBPICTURE);
  s.gate = removed;
  s.gateAt = Cut(stream_, 4000).size() - 1;  // the video waits for the removal before its last piece
  s.onSample = [&](CMpeg2DecFilter* d, size_t i) {
    if (i != 1) return;
    remover = std::thread([d, removed] {
      subpic::SubpictureHighlight none = {};
      SetSubpicProperty(d, kHighlight, &none, sizeof none);
      SetEvent(removed);
    });
  };
  s.afterRun = [&] { remover.join(); };
  const Result r = WithSubpictures(s, [](CMpeg2DecFilter* d) {
    subpic::SubpictureHighlight h = {1, 0, 0, 0, 40, 40, 72, 56, {0x00, 0x10, 0x00, 0xF0}};
    SetSubpicProperty(d, kHighlight, &h, sizeof h);
  });
  CloseHandle(removed);
  ASSERT_EQ(r.samples.size(), plain_.size() + 1);
  size_t again = 0;
  for (size_t i = 1; i < r.samples.size(); ++i)
    if (r.samples[i].start == r.samples[i - 1].start) again = i;
  ASSERT_GE(again, 2u) << "one picture delivered twice, after the second";
  // The removal holds from the next picture drawn; the streaming thread may
  // draw a few before the picture on screen goes out again. So: highlighted
  // pictures (at least the first two), then only plain ones, the repeated
  // picture among them.
  size_t firstPlain = r.samples.size();
  for (size_t i = 0; i < r.samples.size(); ++i) {
    const std::vector<BYTE>& plain = PlainAt(r.samples[i].start);
    const bool highlighted = Mismatches(r.samples[i].data, Blended(plain, pitch_, 288, {{40, 40, 72, 56, 224, 15}})) == 0;
    const bool bare = Mismatches(r.samples[i].data, Blended(plain, pitch_, 288, {})) == 0;
    if (firstPlain == r.samples.size() && bare) firstPlain = i;
    EXPECT_TRUE(i < firstPlain ? highlighted : bare) << "picture " << i;
  }
  EXPECT_GE(firstPlain, 2u);
  EXPECT_LE(firstPlain, again);
}

TEST_F(SubpicPinTest, CvdAndSvcdUnitsAreDrawnCentredLow) {
  // Sent for the top left corner: drawn from x (352 - 64) / 2 and y
  // (3 x 288 - 32) / 4. SVCD samples carry 4 bytes before the unit.
  const Colour4 colours[4] = {{16, 128, 128, 0}, {235, 128, 128, 15}, {16, 128, 128, 0}, {16, 128, 128, 0}};
  Bytes svcd = {0, 0, 0, 0};
  const Bytes svcdUnit = SvcdUnit(Box(64, 32, 1), 0, 0, colours);
  svcd.insert(svcd.end(), svcdUnit.begin(), svcdUnit.end());
  struct Case {
    const char* name;
    GUID subtype;
    Bytes unit;
  } cases[] = {{"CVD", MEDIASUBTYPE_CVD_SUBPICTURE, CvdUnit(Box(64, 32, 1), 0, 0, colours)},
               {"SVCD", MEDIASUBTYPE_SVCD_SUBPICTURE, svcd}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Subpictures s;
    s.pieces = {{c.unit, 0}};
    s.type = SubpictureType(MEDIATYPE_Video, c.subtype);
    const Result r = WithSubpictures(s);
    ASSERT_FALSE(r.samples.empty());
    const int left = (pitch_ - 64) / 2, top = (3 * 288 - 32) / 4;
    EXPECT_EQ(Mismatches(r.samples[0].data, Blended(plain_[0].data, pitch_, 288, {{left, top, left + 64, top + 32, 235, 15}})),
              0u);
  }
}
