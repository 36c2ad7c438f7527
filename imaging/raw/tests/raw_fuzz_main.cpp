// Native fuzzing harness of the RAW core (no Wine, no window code): decodes
// truncated and randomly mutated copies of the given files through the whole
// pipeline (identification, loader, balance, demosaicing, colour, geometry,
// preview extraction). Built and run by native-fuzz.sh with the sanitizers.
//   raw_fuzz ITERATIONS SEED FILE...
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "imaging/raw/raw_core.h"

namespace {

std::vector<uint8_t> ReadAll(const char* path) {
  std::vector<uint8_t> bytes;
  FILE* f = fopen(path, "rb");
  if (!f) return bytes;
  int c;
  while ((c = fgetc(f)) != EOF) bytes.push_back(uint8_t(c));
  fclose(f);
  return bytes;
}

void DecodeBytes(const std::vector<uint8_t>& bytes, bool half) {
  FILE* f = tmpfile();
  if (!f) return;
  fwrite(bytes.data(), 1, bytes.size(), f);
  rewind(f);
  RawCore* core = new RawCore();
  core->input = f;
  try {
    core->identify();
    if (core->rawCount && core->pictureWidth && core->pictureHeight) {
      std::vector<uint8_t> jpeg;
      core->extract_jpeg_preview(&jpeg);
      core->decodeHalf = half;
      core->halfScale = core->cfaPattern && half ? 1 : 0;
      core->workHeight = uint16_t((core->pictureHeight + core->halfScale) >> core->halfScale);
      core->workWidth = uint16_t((core->pictureWidth + core->halfScale) >> core->halfScale);
      core->allocate_pixels();
      core->seek(core->rawDataOffset);
      core->load_raw();
      if (core->process()) core->finish_geometry();
    }
  } catch (const RawFailure&) {
  }
  delete core;
  fclose(f);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return 2;
  long iterations = atol(argv[1]);
  std::mt19937 random(unsigned(atol(argv[2])));
  for (int i = 3; i < argc; ++i) {
    std::vector<uint8_t> good = ReadAll(argv[i]);
    if (good.empty()) return 1;
    DecodeBytes(good, false);
    for (size_t len = 1; len < good.size(); len += len < 256 ? 1 : good.size() / 64 + 1)
      DecodeBytes(std::vector<uint8_t>(good.begin(), good.begin() + long(len)), len & 1);
    for (long n = 0; n < iterations; ++n) {
      std::vector<uint8_t> bytes = good;
      int changes = 1 + int(random() % 8);
      for (int k = 0; k < changes; ++k) {
        size_t at = random() % (n % 3 ? bytes.size() : std::min<size_t>(bytes.size(), 512));
        bytes[at] = uint8_t(random() % 4 == 0 ? 0xFF : random() % 4 == 1 ? 0 : random());
      }
      DecodeBytes(bytes, n & 1);
    }
    printf("%s: done\n", argv[i]);
  }
  return 0;
}
