// Damaged Ogg files: seeded mutations of every fixture (cuts, flipped
// bytes, fields set to 0 and all ones, damaged capture patterns and stream
// headers) opened, seeked and demultiplexed on the test's thread, every
// pin unpacking every page; and targeted fields (granule positions at the
// ends of the range, rates and time units of 0) through whole graphs, so
// that the times reach the pins' delivery. Nothing may crash, hang or
// allocate without bound. QM_OGG_DAMAGE_ROUNDS raises the rounds per file
// for a longer run by hand.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "com_env.h"
#include "field_mutator.h"
#include "graph_damage.h"
#include "ogg_test_support.h"
#include "support/fixture_checks.h"

using namespace oggtest;

namespace {

Bytes Mutate(const Bytes& good, std::mt19937& rng) {
  // Page fields and header fields are 1 to 8 bytes wide; hit the starts of
  // pages (where "OggS" is) more often than chance would.
  auto field = [](const Bytes& bytes, std::mt19937& rng) {
    if (rng() % 3 == 0) {
      for (size_t p = playertest::RandomOffset(bytes, rng, 4); p + 4 <= bytes.size(); ++p)
        if (!memcmp(&bytes[p], "OggS", 4)) return std::min(p + rng() % 40, bytes.size() - 4);
    }
    return playertest::RandomOffset(bytes, rng, 4);
  };
  // Damaged ids: a capture pattern, a stream type.
  static const char* const ids[8] = {"OggS", "Ogg!", "vorb", "vide", "audi", "text", "\x01vor", "\x05vor"};
  return playertest::MutateFields(good, rng, field, ids);
}

void Exercise(const Bytes& bytes) {
  MemoryReader reader(bytes);
  OpenSplitter s;
  s.AddRef();  // the pins' references never free it
  if (FAILED(s.CreateOutputPins(&reader)) || !s.InitDemux()) return;
  for (REFERENCE_TIME at : {REFERENCE_TIME(0), REFERENCE_TIME(10000000), s.Duration() / 2, INT64_MAX / 2}) {
    s.SeekDemux(at);
    // The demultiplexing loop, with every pin taken as connected.
    OggPage page;
    for (size_t p = 0; p < s.PinCount(); ++p) s.Pin(p)->ResetState(-1);
    for (int pages = 0; pages < 200 && s.File()->ReadPage(page); ++pages) {
      for (size_t p = 0; p < s.PinCount(); ++p) {
        COggSplitterOutputPin* pin = s.Pin(p);
        if (pin != static_cast<COggSplitterOutputPin*>(s.FindOutputPin(page.header.serial))) continue;
        pin->UnpackPage(page);
        while (pin->GetPacket()) {
        }
      }
    }
  }
  s.RemoveOutputPins();
}

}  // namespace

TEST(OggDamage, MutatedFixturesNeverCrashOrHang) {
  int rounds = 100;
  if (const char* more = getenv("QM_OGG_DAMAGE_ROUNDS")) rounds = std::max(rounds, atoi(more));
  const char* files[] = {"oggenc.ogg", "ffmpeg.ogg", "ogm.ogm", "mixed.ogg", "flac.ogg"};
  for (const char* name : files) {
    ASSERT_FIXTURE(kFixtureLibrary, name);
    SCOPED_TRACE(name);
    const Bytes good = ReadFile(name);
    ASSERT_GT(good.size(), 1000u);
    Exercise(good);
    std::mt19937 rng(12345);
    for (int i = 0; i < rounds; ++i) Exercise(Mutate(good, rng));
    // Every cut length through the header pages, where parsing is most fragile.
    for (size_t cut = 8; cut < std::min<size_t>(good.size(), 5000); cut += 37) Exercise(Bytes(good.begin(), good.begin() + cut));
  }
}

namespace {

class OggGraphDamage : public dshowtest::ComTest {};

// A page's granule position (8 bytes at offset 6, little-endian) at the
// ends of the range on pages that are not the last, the Vorbis sample rate
// and the stream headers' time unit and samples per unit set to 0.
std::vector<playertest::FieldEdit> TargetedEdits(const Bytes& file) {
  std::vector<playertest::FieldEdit> edits;
  const std::vector<size_t> pages = playertest::FindTag(file, "OggS");
  for (size_t k : {pages.size() / 2, pages.size() - 2}) {
    if (k >= pages.size()) continue;
    const std::string page = "granule of page " + std::to_string(k);
    for (uint64_t v : {uint64_t(INT64_MAX), uint64_t(INT64_MIN), uint64_t(0) - 2})
      playertest::AddEdit(edits, file, page, pages[k] + 6, playertest::LittleEndianBytes(v, 8));
  }
  for (size_t at : playertest::FindTag(file, "\x01" "vorbis"))
    playertest::AddEdit(edits, file, "Vorbis sample rate 0", at + 12, Bytes(4, 0));
  for (const char* kind : {"\x01" "video", "\x01" "audio", "\x01" "text"})
    for (size_t at : playertest::FindTag(file, kind)) {
      playertest::AddEdit(edits, file, "time unit 0", at + 17, Bytes(8, 0));
      playertest::AddEdit(edits, file, "samples per unit 0", at + 25, Bytes(8, 0));
      playertest::AddEdit(edits, file, "time unit at the top", at + 17, playertest::LittleEndianBytes(INT64_MAX, 8));
    }
  return edits;
}

}  // namespace

TEST_F(OggGraphDamage, TargetedFieldsThroughWholeGraphsNeverCrashOrHang) {
  qmtest::TempDir dir;
  for (const char* name : {"oggenc.ogg", "ffmpeg.ogg", "ogm.ogm", "gst_theora_vorbis.ogg", "gst_opus.ogg",
                           "gst_speex.ogg"}) {
    ASSERT_FIXTURE(kFixtureLibrary, name);
    SCOPED_TRACE(name);
    const Bytes good = ReadFile(name);
    playertest::ExpectDamagedGraphsEnd(good, TargetedEdits(good), dir.File(L"damaged.ogg"),
                                       playertest::MakeFilter<COggSourceFilter>);
  }
}
