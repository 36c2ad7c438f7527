// Damaged RealMedia files: seeded mutations of every fixture and of written
// files (cuts, flipped bytes, sizes and lengths set to 0 and all ones,
// damaged chunk ids) opened, indexed, seeked and demultiplexed on the
// test's thread, and the output pin fed damaged segments. Nothing may
// crash, hang or allocate without bound. QM_RM_DAMAGE_ROUNDS raises the
// rounds per file for a longer run by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>

#include "rm_test_support.h"
#include "support/fixture_checks.h"

using namespace rmtest;

namespace {

std::vector<BYTE> Mutate(const std::vector<BYTE>& good, std::mt19937& rng) {
  std::vector<BYTE> bytes = good;
  auto at = [&](size_t room) { return bytes.size() > room ? size_t(rng() % (bytes.size() - room)) : 0; };
  const int edits = 1 + int(rng() % 4);
  for (int e = 0; e < edits && bytes.size() > 8; ++e) {
    switch (rng() % 7) {
      case 0: bytes.resize(8 + rng() % (bytes.size() - 8)); break;
      case 1: bytes[at(1)] ^= BYTE(1u << (rng() % 8)); break;
      case 2: memset(&bytes[at(4)], 0, 4); break;
      case 3: memset(&bytes[at(4)], 0xFF, 4); break;
      case 4: {
        const uint32_t v = rng();
        memcpy(&bytes[at(4)], &v, 4);
        break;
      }
      case 5: memset(&bytes[at(2)], 0xFF, 2); break;  // a 16-bit length
      case 6: {
        const char* ids[] = {"DATA", "INDX", "MDPR", ".SUB", "CONT", "PROP", ".ra\xFD", ".RMF"};
        memcpy(&bytes[at(4)], ids[rng() % 8], 4);
        break;
      }
    }
  }
  return bytes;
}

void Exercise(const std::vector<BYTE>& bytes) {
  MemoryReader reader(bytes);
  OpenSplitter s;
  if (FAILED(s.CreateOutputPins(&reader))) return;
  if (!s.InitDemux()) return;
  UINT count = 0;
  s.GetKeyFrameCount(count);
  for (REFERENCE_TIME at : {REFERENCE_TIME(0), REFERENCE_TIME(10000000), REFERENCE_TIME(INT64_MAX / 2)}) {
    s.SeekDemux(at);
    s.RunDemuxLoop();
  }
}

// A file of every kind the writer makes, for the mutations to work on.
std::vector<BYTE> WrittenFile() {
  RmWriter w;
  w.FileHeader().Properties(1000, 4);
  w.Stream({0, kRealVideoMime, "v", RealVideoHeader("RV40", 176, 144)});
  AudioSpec cook;
  w.Stream({1, kRealAudioMime, "a", RealAudioHeader(cook)});
  AudioSpec aac;
  aac.version = 4;
  aac.fourcc = "raac";
  aac.codecData = {2, 0x12, 0x10};
  w.Stream({2, kRealAudioMime, "", RealAudioHeader(aac)});
  w.Stream({3, kFileInfoMime, "", FileInfo({{"CHAPTER01TIME", "00:00:00.500"}, {"CHAPTER01NAME", "One"}})});
  w.Content("t", "a", "c", "d");
  w.BeginData();
  for (uint32_t t = 0; t < 1000; t += 100) {
    w.Packet(0, t, t % 500 == 0, Segments({{0x00, 300, 0, std::vector<BYTE>(150, 1)}, {0x80, 300, 150, std::vector<BYTE>(150, 2)}}));
    w.Packet(1, t, true, std::vector<BYTE>(300, 3));
    w.Packet(2, t, true, {0x00, 0x20, 0x00, 0x03, 0x00, 0x02, 9, 9, 9, 8, 8});
  }
  w.EndData().Index(0, {{0, w.offsets[0], 0}, {500, w.offsets[15], 15}});
  w.Texts({{"first", "hello"}, {"second", std::string("\0x", 2)}});
  return w.bytes;
}

}  // namespace

TEST(RealMediaDamage, MutatedFilesNeverCrashOrHang) {
  int rounds = 150;
  if (const char* more = getenv("QM_RM_DAMAGE_ROUNDS")) rounds = std::max(rounds, atoi(more));
  std::vector<std::pair<std::string, std::vector<BYTE>>> files;
  for (const char* name : {"rv10_ac3.rm", "rv20_ac3.rm", "rv20.rm"}) {
    ASSERT_TRUE(qmtest::FixtureMade(kFixtureLibrary, name)) << name;
    files.emplace_back(name, ReadFile(Fixture(name)));
  }
  files.emplace_back("written", WrittenFile());
  for (const auto& [name, good] : files) {
    SCOPED_TRACE(name);
    ASSERT_GT(good.size(), 500u);
    Exercise(good);
    std::mt19937 rng(4711);
    for (int i = 0; i < rounds; ++i) Exercise(Mutate(good, rng));
    // Every cut length through the headers, where the walk is most fragile.
    for (size_t cut = 4; cut < std::min<size_t>(good.size(), 700); cut += 5)
      Exercise(std::vector<BYTE>(good.begin(), good.begin() + cut));
  }
}
