// Native long run of the damage walk (tests/native-damage.sh): every file
// named, whole, cut and damaged ROUNDS times, under the sanitizers.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "damage_walk.h"

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const int rounds = atoi(argv[1]);
  std::mt19937 random(20261214);
  long walked = 0;
  for (int i = 2; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    std::vector<uint8_t> original((std::istreambuf_iterator<char>(in)), {});
    if (original.empty()) return fprintf(stderr, "%s: missing\n", argv[i]), 1;
    matroskadamage::WalkEverything(original);
    for (int round = 0; round < rounds; ++round, ++walked) {
      if (round % 6 == 5)
        matroskadamage::WalkEverything(
            std::vector<uint8_t>(original.begin(), original.begin() + ptrdiff_t(random() % original.size())));
      else
        matroskadamage::WalkEverything(matroskadamage::Damaged(original, round, random));
    }
  }
  printf("%ld damaged files walked\n", walked);
  return 0;
}
