// Damaged DSM files: seeded mutations of files of the test-only writer
// (cuts, flipped bits, packet lengths of 0 and all ones, length sizes
// changed, property and seek-point payloads overrunning their packets)
// opened, seeked and demultiplexed on the test's thread. Nothing may crash,
// hang or allocate without bound. QM_DSM_DAMAGE_ROUNDS raises the rounds
// for a longer run by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>

#include "dsm_test_support.h"

using namespace dsmtest;

namespace {

Bytes Written(int samples, bool points) {
  DsmWriter w;
  w.FileInfo({{"TITL", "damaged"}, {"AUTH", "x"}})
      .StreamInfo(1, {{"NAME", "video"}, {"LANG", "eng"}})
      .MediaType(1, MEDIATYPE_Video, MEDIASUBTYPE_RGB24, false, true, 0, FORMAT_VideoInfo, Bytes(88, 1))
      .MediaType(2, MEDIATYPE_Audio, MEDIASUBTYPE_PCM, true, false, 4, FORMAT_WaveFormatEx, Bytes(18, 2))
      .Resource("r", "d", "application/x-truetype-font", Bytes(64, 3))
      .Chapters({{0, "a"}, {5000000, "b"}});
  if (points) w.SeekPoints({{0, 0}, {4000000, 900}, {8000000, 1800}});
  for (int i = 0; i < samples; ++i) {
    w.Sample(1, i % 5 == 0, true, i * 400000LL, 400000, Bytes(40 + i % 7, BYTE(i)));
    w.Sample(2, true, i != 3, i * 400000LL, 400000, Bytes(30, BYTE(i)));
  }
  return w.bytes;
}

// The first byte of a packet header ("DSMS" then the type byte) near a
// random place.
size_t PacketNear(const Bytes& b, std::mt19937& rng) {
  size_t i = size_t(rng() % (b.size() - 16));
  for (size_t n = 0; n < 65536 && i + 16 < b.size(); ++n, ++i)
    if (b[i] == 'D' && b[i + 1] == 'S' && b[i + 2] == 'M' && b[i + 3] == 'S') return i + 4;
  return size_t(rng() % (b.size() - 16));
}

Bytes Mutate(const Bytes& good, std::mt19937& rng) {
  Bytes b = good;
  const int edits = 1 + int(rng() % 4);
  for (int e = 0; e < edits && b.size() > 32; ++e) {
    const size_t at = PacketNear(b, rng);
    switch (rng() % 6) {
      case 0: b.resize(8 + rng() % (b.size() - 8)); break;
      case 1: b[rng() % b.size()] ^= BYTE(1u << (rng() % 8)); break;
      case 2: b[at + 1] = rng() % 2 ? 0xFF : 0x00; break;   // the length's first byte
      case 3: b[at] = BYTE((b[at] & 0xF8) | (rng() % 8)); break;  // the length's size
      case 4: b[at] = BYTE((rng() % 8) << 3 | (b[at] & 7)); break;  // the type
      case 5: b.insert(b.begin() + long(at), BYTE(rng())); break;  // a byte out of place
    }
  }
  return b;
}

void Exercise(const Bytes& bytes) {
  MemoryReader reader(bytes);
  OpenDsm s;
  if (FAILED(s.CreateOutputPins(&reader)) || !s.InitDemux()) return;
  UINT count = 0;
  s.GetKeyFrameCount(count);
  std::vector<REFERENCE_TIME> frames(count + 1);
  s.GetKeyFrames(&TIME_FORMAT_MEDIA_TIME, frames.data(), count);
  for (REFERENCE_TIME t : {REFERENCE_TIME(0), REFERENCE_TIME(9000000), REFERENCE_TIME(INT64_MAX / 4)}) {
    s.SeekDemux(t);
    s.RunDemuxLoop();
  }
}

}  // namespace

TEST(DsmDamageTest, MutatedFilesNeverCrashOrHang) {
  int rounds = 200;
  if (const char* env = getenv("QM_DSM_DAMAGE_ROUNDS")) rounds = std::max(1, atoi(env));
  std::mt19937 rng(1717);
  for (const Bytes& good : {Written(30, true), Written(30, false), Written(400, false)}) {
    for (int r = 0; r < rounds; ++r) Exercise(Mutate(good, rng));
  }
}
