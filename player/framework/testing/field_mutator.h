// Seeded damage for the splitters' damage tests: a copy of a good file with
// one to four edits (a cut, a flipped bit, a 4-byte field set to 0, to all
// ones or to a random value, or one of the format's ids written over a
// field). Each test picks where its fields start and which ids it writes.
#pragma once

#include <windows.h>

#include <cstring>
#include <random>
#include <vector>

namespace playertest {

// A random offset with `room` bytes after it (0 when the file is shorter).
inline size_t RandomOffset(const std::vector<BYTE>& bytes, std::mt19937& rng, size_t room) {
  return bytes.size() > room ? size_t(rng() % (bytes.size() - room)) : 0;
}

// `field(bytes, rng)` gives the start of a 4-byte field to damage.
template <class FieldFn>
std::vector<BYTE> MutateFields(const std::vector<BYTE>& good, std::mt19937& rng, FieldFn field,
                               const char* const (&ids)[8]) {
  std::vector<BYTE> bytes = good;
  const int edits = 1 + int(rng() % 4);
  for (int e = 0; e < edits && bytes.size() > 8; ++e) {
    switch (rng() % 6) {
      case 0: bytes.resize(8 + rng() % (bytes.size() - 8)); break;
      case 1: bytes[RandomOffset(bytes, rng, 1)] ^= BYTE(1u << (rng() % 8)); break;
      case 2: memset(&bytes[field(bytes, rng)], 0, 4); break;
      case 3: memset(&bytes[field(bytes, rng)], 0xFF, 4); break;
      case 4: {
        const uint32_t v = rng();
        memcpy(&bytes[field(bytes, rng)], &v, 4);
        break;
      }
      case 5: memcpy(&bytes[field(bytes, rng)], ids[rng() % 8], 4); break;
    }
  }
  return bytes;
}

}  // namespace playertest
