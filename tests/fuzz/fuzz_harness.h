// The mutation tool behind every fuzz target: seeded mutations of real and
// fixture files, each placed in memory flush against an inaccessible page
// (a read past its end faults at once), every access violation counted
// (also one a decoder's own fault guard would quietly turn into a failed
// decode), and a watchdog that ends the run on an input that runs too long.
// The failing input is written out for replay.
//
// A fuzz target is a row of a reader table: its name, its seed files and a
// function that reads one input. A table becomes a group of tests with
// QM_FUZZ_READERS(Group, TableFunction); each group is its own ctest entry
// (the PARTS of tests/fuzz/CMakeLists.txt), so the groups run side by side.
//
// QM_FUZZ_COUNT inputs per reader (by default each reader's own short count,
// for the test run; the long runs set 100000 or more) from QM_FUZZ_SEED
// (default 86); QM_FUZZ_DUMP names a folder that keeps a failing input;
// QM_FUZZ_MAX_SEED leaves out seed files larger than that many bytes;
// QM_FUZZ_BLOCKED_SECONDS bounds an input that waits without working (300).
// Each reader's costliest inputs (processor time, peak memory) are reported
// after its run; QM_FUZZ_INPUT_SECONDS and QM_FUZZ_INPUT_MB fail the run on
// any input over them and write it out (input_costs.h).
// A long run of one reader, outside ctest and its bound on a test's time:
//   QM_FIXTURES=build/fixtures QM_FUZZ_COUNT=100000 QM_TEST_TIMEOUT=20000 \
//   tests/harness/test-program.sh build/wine-test build/tests/fuzz/fuzz_tests.exe \
//     --gtest_filter=Splitters/Fuzz.NeverFaultsOrHangs/matroska
// An input that found a fault is kept in regressions/READER-WHAT.EXT, where
// FuzzTool.KeptInputsReadSafely reads it again in every run.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace fuzz {

using Bytes = std::vector<uint8_t>;

// A seed: a fixture of `library`, by name, or every file of a fixture folder
// whose name ends in `name` after a '*' ("corpus/*.pcx"), each at most
// kMaxGlobSeed bytes and no more than kMaxGlobSeeds of them.
struct Seed {
  std::string library, name;
};
constexpr size_t kMaxGlobSeed = 256 * 1024;
constexpr size_t kMaxGlobSeeds = 24;

// Reads one input placed at `data` (flush against the guard page); readers
// that take a file write it to `file` first. True when the input was read
// whole (a picture decoded, a stream demultiplexed to its end): the share of
// such inputs is reported.
using ReadFn = std::function<bool(const uint8_t* data, size_t size, const std::wstring& file)>;

struct Reader {
  std::string name;
  std::vector<Seed> seeds;
  ReadFn run;
  size_t skip = 0;       // leading bytes of each seed file that are no part of the input
  size_t count = 2500;   // inputs in the test run
  // Seeds made in memory (for formats no outside tool writes).
  std::function<std::vector<Bytes>()> made;
  // Where most mutations land: the first bytes of an input, where headers
  // are; 0 for anywhere (the payloads fed to a decoder).
  size_t headerSpan = 4096;
  // Seeds longer than this are cut to it (long streams a decoder reads).
  size_t cutSeeds = SIZE_MAX;
  // Mends what a format checks before anything else reads the bytes (a
  // checksum), so that mutations reach the reader behind the check.
  std::function<void(Bytes&)> mend;
};

class Rng {
 public:
  explicit Rng(uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 1) {}
  uint64_t Next() {
    state_ ^= state_ >> 12;
    state_ ^= state_ << 25;
    state_ ^= state_ >> 27;
    return state_ * 0x2545F4914F6CDD1Dull;
  }
  size_t Below(size_t n) { return n ? size_t(Next() % n) : 0; }

 private:
  uint64_t state_;
};

// One to four mutations; most land in the first `headerSpan` bytes (none
// when 0: anywhere).
Bytes Mutate(const Bytes& seed, Rng& rng, size_t headerSpan = 4096);

// Writes bytes to a file (replacing it); false when that fails.
bool WriteTemp(const std::wstring& file, const uint8_t* data, size_t size);

// Runs `reader` over its mutated seeds; gtest failures name a fault or a
// missing seed. Used by the parameterised test below.
void RunReader(const Reader& reader);

// Starts the watchdog and the fault counter (idempotent).
bool StartWatching();

// gtest names a failing reader by its name.
inline void PrintTo(const Reader& reader, std::ostream* out) { *out << reader.name; }

class Fuzz : public ::testing::TestWithParam<Reader> {};

// Every reader table, for the kept inputs' test (regressions/NAME-WHAT.EXT
// goes to reader NAME).
bool RegisterReaders(std::vector<Reader> (*table)());

}  // namespace fuzz

#define QM_FUZZ_READERS(Group, Table)                                                          \
  [[maybe_unused]] static const bool Group##Registered = ::fuzz::RegisterReaders(Table);       \
  INSTANTIATE_TEST_SUITE_P(Group, Fuzz, ::testing::ValuesIn(Table()),                          \
                           [](const ::testing::TestParamInfo<::fuzz::Reader>& info) { return info.param.name; })
