// The mutation tool's machinery: mutations, the guard page, the fault
// counter, the watchdog, the seeds and the run over one reader's inputs.
#include "fuzz_harness.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <cwctype>

#include "input_costs.h"
#include "seh/seh_guard.h"
#include "tests/support/peak_memory.h"
#include "tests/support/qmtest.h"

namespace fuzz {

Bytes Mutate(const Bytes& seed, Rng& rng, size_t headerSpan) {
  Bytes b = seed;
  const int count = 1 + int(rng.Below(4));
  for (int m = 0; m < count && !b.empty(); m++) {
    const size_t span = rng.Below(4) == 0 || headerSpan == 0 ? b.size() : std::min<size_t>(b.size(), headerSpan);
    const size_t at = rng.Below(span);
    switch (rng.Below(8)) {
      case 0: b[at] ^= uint8_t(1u << rng.Below(8)); break;
      case 1: b[at] = uint8_t(rng.Next()); break;
      case 2: {
        static const uint8_t kBytes[] = {0x00, 0xFF, 0x7F, 0x80, 0x01, 0xFE, 0x10, 0x40};
        b[at] = kBytes[rng.Below(sizeof(kBytes))];
        break;
      }
      case 3: {  // a 16- or 32-bit field set to an edge value
        static const uint32_t kWords[] = {0, 0xFFFFFFFFu, 0x7FFFFFFFu, 0x80000000u, 0xFFFFu, 0x10000u, 1, 0x7FFFu};
        const uint32_t v = kWords[rng.Below(8)];
        const size_t n = rng.Below(2) ? 4 : 2;
        for (size_t i = 0; i < n && at + i < b.size(); i++) b[at + i] = uint8_t(v >> (8 * i));
        break;
      }
      case 4: b.resize(at + 1); break;  // cut short
      case 5: {                          // a run removed
        const size_t n = std::min(b.size() - at, 1 + rng.Below(64));
        b.erase(b.begin() + ptrdiff_t(at), b.begin() + ptrdiff_t(at + n));
        break;
      }
      case 6: {  // a run repeated
        const size_t n = std::min(b.size() - at, 1 + rng.Below(64));
        Bytes run(b.begin() + ptrdiff_t(at), b.begin() + ptrdiff_t(at + n));
        b.insert(b.begin() + ptrdiff_t(at), run.begin(), run.end());
        break;
      }
      default: b[at] = uint8_t(b[at] + 1 + rng.Below(3)); break;
    }
  }
  return b;
}

namespace {

// Memory whose last usable byte lies just before an inaccessible page.
class GuardedBuffer {
 public:
  explicit GuardedBuffer(size_t capacity) {
    size_ = (capacity + 4095) / 4096 * 4096;
    base_ = static_cast<uint8_t*>(VirtualAlloc(nullptr, size_ + 4096, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    DWORD old;
    if (base_) VirtualProtect(base_ + size_, 4096, PAGE_NOACCESS, &old);
  }
  ~GuardedBuffer() {
    if (base_) VirtualFree(base_, 0, MEM_RELEASE);
  }
  GuardedBuffer(const GuardedBuffer&) = delete;
  GuardedBuffer& operator=(const GuardedBuffer&) = delete;
  // The bytes, ending at the guard page; null when they do not fit.
  uint8_t* Place(const Bytes& bytes) {
    if (!base_ || bytes.size() > size_) return nullptr;
    uint8_t* at = base_ + size_ - bytes.size();
    if (!bytes.empty()) std::memcpy(at, bytes.data(), bytes.size());
    return at;
  }
  const uint8_t* Guard() const { return base_ + size_; }

 private:
  uint8_t* base_ = nullptr;
  size_t size_ = 0;
};

// --- faults and hangs ------------------------------------------------------------

std::atomic<long> g_violations{0};
std::atomic<long> g_guardHits{0};
std::atomic<uint64_t> g_progress{0};
std::atomic<const Bytes*> g_current{nullptr};
std::wstring g_dumpPath;
const uint8_t* g_guard = nullptr;

void Dump(const Bytes* input, const wchar_t* kind) {
  if (!input || g_dumpPath.empty()) return;
  std::wstring path = g_dumpPath + kind;
  qmtest::WriteFileBytes(path, *input);
  std::fprintf(stderr, "fuzz: %s input written to %s\n", qmtest::Narrow(kind).c_str(),
               qmtest::Narrow(path).c_str());
}

// Sees every access violation first, also those a decoder's guard catches.
LONG CALLBACK OnException(EXCEPTION_POINTERS* info) {
  if (info->ExceptionRecord->ExceptionCode != EXCEPTION_ACCESS_VIOLATION) return EXCEPTION_CONTINUE_SEARCH;
  if (g_violations++ == 0) Dump(g_current.load(), L"-fault.bin");
  const ULONG_PTR address = info->ExceptionRecord->ExceptionInformation[1];
  if (g_guard && address >= ULONG_PTR(g_guard) && address < ULONG_PTR(g_guard) + 4096) g_guardHits++;
  return EXCEPTION_CONTINUE_SEARCH;
}

// The processor time this process has used so far, in seconds.
double ProcessorSeconds() {
  FILETIME created, exited, kernel, user;
  if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) return 0;
  auto seconds = [](const FILETIME& t) { return double((uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 1e7; };
  return seconds(kernel) + seconds(user);
}

// Ends the process when one input runs too long: 30 s of processor time (a
// loop), or 300 s on the clock (an input that blocks; QM_FUZZ_BLOCKED_SECONDS
// sets another bound). Counting processor
// time keeps a busy machine, where a slow input may wait minutes for a core,
// from passing for a hang.
DWORD WINAPI Watchdog(void*) {
  wchar_t bound[16];
  const DWORD n = GetEnvironmentVariableW(L"QM_FUZZ_BLOCKED_SECONDS", bound, 16);
  const int blockedBound = n && n < 16 && _wtoi(bound) > 0 ? _wtoi(bound) : 300;
  uint64_t seen = g_progress.load();
  double since = ProcessorSeconds();
  int still = 0;
  for (;;) {
    Sleep(1000);
    uint64_t now = g_progress.load();
    if (now != seen) {
      seen = now;
      since = ProcessorSeconds();
      still = 0;
      continue;
    }
    const double used = ProcessorSeconds() - since;
    if (used >= 30 || ++still >= blockedBound) {
      std::fprintf(stderr, "fuzz: an input ran %d s on the clock, %.0f s on a processor (input %llu)\n", still,
                   used, (unsigned long long)now);
      Dump(g_current.load(), L"-hang.bin");
      TerminateProcess(GetCurrentProcess(), 3);
    }
  }
}


size_t EnvNumber(const wchar_t* name, size_t fallback) {
  wchar_t value[32];
  DWORD n = GetEnvironmentVariableW(name, value, 32);
  return n && n < 32 ? size_t(_wtoi64(value)) : fallback;
}

double EnvFraction(const wchar_t* name, double fallback) {
  wchar_t value[32];
  DWORD n = GetEnvironmentVariableW(name, value, 32);
  return n && n < 32 && _wtof(value) > 0 ? _wtof(value) : fallback;
}

// The bounds of QM_FUZZ_INPUT_SECONDS and QM_FUZZ_INPUT_MB (input_costs.h):
// an input over either fails the run, and is written out (the first few).
struct CostBounds {
  double seconds = EnvFraction(L"QM_FUZZ_INPUT_SECONDS", 0);
  size_t bytes = EnvNumber(L"QM_FUZZ_INPUT_MB", 0) << 20;
  int dumped = 0;
  static constexpr int kMostDumped = 20;
  void Check(const std::string& reader, const InputCost& cost, const Bytes& input) {
    const bool slow = seconds > 0 && cost.seconds > seconds, large = bytes > 0 && cost.peakRise > bytes;
    if (!slow && !large) return;
    ADD_FAILURE() << reader << ": input " << cost.index << " (" << cost.size << " bytes) took " << cost.seconds
                  << " s of processor time and " << (cost.peakRise >> 20) << " MB at its peak";
    if (dumped++ < kMostDumped) Dump(&input, (L"-costly-" + std::to_wstring(cost.index) + L".bin").c_str());
  }
};

// Whether `name` starts with `head` and ends with `tail`, letters in any case.
bool MatchesNoCase(const std::wstring& name, const std::wstring& head, const std::wstring& tail) {
  if (head.size() + tail.size() > name.size()) return false;
  auto same = [](const std::wstring& s, size_t at, const std::wstring& part) {
    for (size_t i = 0; i < part.size(); i++)
      if (std::towlower(s[at + i]) != std::towlower(part[i])) return false;
    return true;
  };
  return same(name, 0, head) && same(name, name.size() - tail.size(), tail);
}

// The files a seed names: one fixture, or the matching files of a folder
// ("corpus/*.pcx", "psd_*.psd": at most kMaxGlobSeeds, spread over the
// sorted list, none larger than kMaxGlobSeed). An empty list is a failure.
std::vector<std::wstring> SeedFiles(const Seed& seed) {
  const size_t star = seed.name.find('*');
  if (star == std::string::npos) return {qmtest::FixturePath(seed.library, seed.name)};
  const size_t slash = seed.name.rfind('/', star);
  const std::string folder = slash == std::string::npos ? "" : seed.name.substr(0, slash);
  const size_t from = slash == std::string::npos ? 0 : slash + 1;
  const std::wstring head = qmtest::Widen(seed.name.substr(from, star - from));
  const std::wstring tail = qmtest::Widen(seed.name.substr(star + 1));
  std::wstring dir = qmtest::FixturePath(seed.library, folder);
  while (!dir.empty() && (dir.back() == L'\\' || dir.back() == L'/')) dir.pop_back();
  std::vector<std::wstring> found;
  for (const std::wstring& name : qmtest::FolderNames(dir)) {
    if (!MatchesNoCase(name, head, tail)) continue;
    const std::wstring path = dir + L"\\" + name;
    WIN32_FILE_ATTRIBUTE_DATA info;
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &info) || info.nFileSizeHigh ||
        info.nFileSizeLow > kMaxGlobSeed || info.nFileSizeLow == 0)
      continue;
    found.push_back(path);
  }
  if (found.size() <= kMaxGlobSeeds) return found;
  std::vector<std::wstring> spread;
  for (size_t i = 0; i < kMaxGlobSeeds; i++) spread.push_back(found[i * found.size() / kMaxGlobSeeds]);
  return spread;
}

uint64_t NameHash(const std::string& name) {
  uint64_t h = 1469598103934665603ull;
  for (char c : name) h = (h ^ uint8_t(c)) * 1099511628211ull;
  return h;
}

}  // namespace

bool WriteTemp(const std::wstring& file, const uint8_t* data, size_t size) {
  HANDLE h = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  DWORD done = 0;
  bool ok = WriteFile(h, data, DWORD(size), &done, nullptr) && done == size;
  CloseHandle(h);
  return ok;
}

// The fault guard's own handler is put in place by its first use and then
// comes first; ours is added after it, so that it comes before it.
bool StartWatching() {
  static bool guardReady = qm::seh::Guarded([] { return true; }, false);
  static HANDLE watchdog = CreateThread(nullptr, 0, Watchdog, nullptr, 0, nullptr);
  static PVOID handler = AddVectoredExceptionHandler(1, OnException);
  return guardReady && watchdog && handler;
}

void RunReader(const Reader& reader) {
  ASSERT_TRUE(StartWatching());
  const size_t count = EnvNumber(L"QM_FUZZ_COUNT", reader.count);
  const uint64_t seed = EnvNumber(L"QM_FUZZ_SEED", 86);
  qmtest::TempDir dir;
  const std::wstring temp = dir.File(L"input.bin");
  g_dumpPath = dir.File(qmtest::Widen(reader.name));
  wchar_t keep[MAX_PATH];
  if (GetEnvironmentVariableW(L"QM_FUZZ_DUMP", keep, MAX_PATH))
    g_dumpPath = std::wstring(keep) + L"\\" + qmtest::Widen(reader.name);

  // A long run may leave out the largest seeds (the RAW files that cameras
  // are told by the size of, several megabytes each, which mutations of
  // length no longer identify): QM_FUZZ_MAX_SEED bytes.
  const size_t maxSeed = EnvNumber(L"QM_FUZZ_MAX_SEED", SIZE_MAX);
  std::vector<Bytes> seeds;
  size_t largest = 0;
  auto keepSeed = [&](Bytes bytes) {
    if (bytes.size() > maxSeed || bytes.size() <= reader.skip) return;
    if (bytes.size() > reader.cutSeeds) bytes.resize(reader.cutSeeds);
    bytes.erase(bytes.begin(), bytes.begin() + ptrdiff_t(reader.skip));
    largest = std::max(largest, bytes.size());
    seeds.push_back(std::move(bytes));
  };
  for (const Seed& s : reader.seeds) {
    const std::vector<std::wstring> files = SeedFiles(s);
    ASSERT_FALSE(files.empty()) << "no seed file for " << s.library << "/" << s.name;
    for (const std::wstring& path : files) {
      Bytes bytes = qmtest::ReadFileBytes(path);
      ASSERT_GT(bytes.size(), reader.skip) << "fixture " << qmtest::Narrow(path) << " is missing";
      keepSeed(std::move(bytes));
    }
  }
  if (reader.made)
    for (Bytes& bytes : reader.made()) keepSeed(std::move(bytes));
  ASSERT_FALSE(seeds.empty());
  GuardedBuffer buffer(largest * 2 + 4096);
  g_guard = buffer.Guard();
  Rng rng(seed ^ NameHash(reader.name));
  const long violationsBefore = g_violations.load(), caughtBefore = qm::seh::CaughtFaults();
  const long hitsBefore = g_guardHits.load();
  size_t accepted = 0, run = 0, seedsWhole = 0;
  InputCosts costs;
  CostBounds bounds;
  const auto started = std::chrono::steady_clock::now();
  for (size_t i = 0; i < count; i++) {
    // Every seed is read once as it is, first: a reader that refuses its
    // own seeds would make the run a test of its refusal only.
    Bytes input = i < seeds.size() ? seeds[i] : Mutate(seeds[i % seeds.size()], rng, reader.headerSpan);
    if (reader.mend && i >= seeds.size() && rng.Below(4) != 0) reader.mend(input);  // a quarter keep their damage
    const uint8_t* data = buffer.Place(input);
    if (!data) continue;
    g_current = &input;
    const double processorBefore = ProcessorSeconds();
    const qmtest::PeakMemory memory;
    const bool whole = reader.run(data, input.size(), temp);
    const InputCost cost{i, input.size(), ProcessorSeconds() - processorBefore, memory.Rise()};
    accepted += whole;
    run++;
    g_current = nullptr;
    g_progress++;
    costs.Note(cost);
    bounds.Check(reader.name, cost, input);
    if (i < seeds.size()) seedsWhole += whole;
    if ((i + 1) % 5000 == 0) {  // long runs: a figure to report even when stopped
      std::printf("fuzz: %-16s %zu inputs so far\n", reader.name.c_str(), i + 1);
      std::fflush(stdout);
    }
    if (g_violations.load() != violationsBefore || qm::seh::CaughtFaults() != caughtBefore) {
      ADD_FAILURE() << reader.name << ": a fault at input " << i << " (seed " << seed << ")";
      if (g_violations.load() == violationsBefore) Dump(&input, L"-caught.bin");
      break;
    }
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::printf("fuzz: %-16s %zu inputs (%zu read whole, %.1f%%) in %.1f s, %zu of %zu seeds whole, %ld guard-page hits\n",
              reader.name.c_str(), run, accepted, run ? 100.0 * double(accepted) / double(run) : 0.0, seconds,
              seedsWhole, seeds.size(), g_guardHits.load() - hitsBefore);
  std::printf("fuzz: %-16s %s\n", reader.name.c_str(), costs.Report().c_str());
  // Some seeds are refused by design (a stream kind with no pin); a reader
  // that reads none of them whole is tested on its refusals only.
  EXPECT_GT(seedsWhole, 0u) << reader.name << ": no seed was read whole";
  std::fflush(stdout);
}

TEST_P(Fuzz, NeverFaultsOrHangs) { RunReader(GetParam()); }

std::vector<std::vector<Reader> (*)()>& Tables() {
  static std::vector<std::vector<Reader> (*)()> tables;
  return tables;
}

bool RegisterReaders(std::vector<Reader> (*table)()) {
  Tables().push_back(table);
  return true;
}

// The inputs that found a fault, kept small beside the tool, each read
// again by the reader its name starts with: none may fault or hang.
TEST(FuzzTool, KeptInputsReadSafely) {
  ASSERT_TRUE(StartWatching());
  const std::wstring folder = QM_FUZZ_REGRESSIONS;
  const std::vector<std::wstring> names = qmtest::FolderNames(folder);
  ASSERT_FALSE(names.empty()) << "no kept inputs in " << qmtest::Narrow(folder);
  qmtest::TempDir dir;
  for (const std::wstring& name : names) {
    SCOPED_TRACE(qmtest::Narrow(name));
    const std::string readerName = qmtest::Narrow(name.substr(0, name.find(L'-')));
    const Reader* reader = nullptr;
    std::vector<Reader> all;
    for (auto table : Tables())
      for (Reader& r : table()) all.push_back(std::move(r));
    for (const Reader& r : all)
      if (r.name == readerName) reader = &r;
    ASSERT_TRUE(reader) << "no reader " << readerName;
    const Bytes input = qmtest::ReadFileBytes(folder + L"\\" + name);
    ASSERT_FALSE(input.empty());
    GuardedBuffer buffer(input.size());
    g_guard = buffer.Guard();
    const long violations = g_violations.load(), caught = qm::seh::CaughtFaults();
    g_current = &input;
    reader->run(buffer.Place(input), input.size(), dir.File(L"input.bin"));
    g_current = nullptr;
    g_progress++;
    EXPECT_EQ(g_violations.load(), violations);
    EXPECT_EQ(qm::seh::CaughtFaults(), caught);
  }
}

// The tool sees what it is there to see: one byte read past an input, even
// inside a decoder's fault guard, is counted as a fault on the guard page.
TEST(FuzzTool, AReadPastTheInputIsCaught) {
  ASSERT_TRUE(StartWatching());
  GuardedBuffer buffer(100);
  g_guard = buffer.Guard();
  const Bytes input(37, 0x5A);
  const uint8_t* data = buffer.Place(input);
  ASSERT_TRUE(data);
  const long violations = g_violations.load(), hits = g_guardHits.load();
  EXPECT_EQ(qm::seh::Guarded([&] { return int(data[input.size() - 1]); }, -1), 0x5A);
  EXPECT_EQ(g_violations.load(), violations);
  EXPECT_EQ(qm::seh::Guarded([&] { return int(static_cast<const volatile uint8_t*>(data)[input.size()]); }, -1), -1);
  EXPECT_EQ(g_violations.load(), violations + 1);
  EXPECT_EQ(g_guardHits.load(), hits + 1);
  EXPECT_GT(qm::seh::CaughtFaults(), 0);
  g_violations = violations;  // the fuzz runs count their own
}

}  // namespace fuzz
