// Seeded mutation fuzzing of the readers of outside data written here by
// hand: the 1/8-scale JPEG entropy decoder, the RAW loaders, the text
// subtitle readers, the ssf parser, the properties pane's metadata walk and
// the clipboard/TWAIN packed-bitmap reader. Each input is a real or fixture
// file with a few mutations (bit flips, interesting values, cut, repeated or
// removed runs), placed in memory flush against an inaccessible page, so a
// read past its end faults at once. Every access violation is counted, also
// one that a decoder's own fault guard would quietly turn into a failed
// decode; an input that runs longer than the watchdog's bound ends the run.
// The failing input is written beside the program's fixtures output for
// replay.
//
// QM_FUZZ_COUNT inputs per reader (a few thousand by default, for the test
// run, fewer for the slow RAW loaders; the long runs set 100000 or more)
// from QM_FUZZ_SEED (default 86); QM_FUZZ_DUMP names a folder that keeps a
// failing input.
#include <gtest/gtest.h>

#include <windows.h>

#include <exiv2/exiv2.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "imaging/bmp_codec.h"
#include "imaging/image.h"
#include "imaging/jpeg_codec.h"
#include "imaging/raw/raw_decoder.h"
#include "player/subtitles/ssf/ssf_stream.h"
#include "player/subtitles/ssf/ssf_subtitle_file.h"
#include "player/subtitles/subtitle_document.h"
#include "seh/seh_guard.h"
#include "tests/support/qmtest.h"
#include "ui/dialogs/twain_client.h"
#include "ui/items/items.h"
#include "ui/properties/metadata_rows.h"

namespace {

using Bytes = std::vector<uint8_t>;

// --- inputs --------------------------------------------------------------------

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

// One to four mutations; most land in the first kilobytes, where headers are.
Bytes Mutate(const Bytes& seed, Rng& rng) {
  Bytes b = seed;
  const int count = 1 + int(rng.Below(4));
  for (int m = 0; m < count && !b.empty(); m++) {
    const size_t span = rng.Below(4) == 0 ? b.size() : std::min<size_t>(b.size(), 4096);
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
// loop), or 300 s on the clock (an input that blocks). Counting processor
// time keeps a busy machine, where a slow input may wait minutes for a core,
// from passing for a hang.
DWORD WINAPI Watchdog(void*) {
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
    if (used >= 30 || ++still >= 300) {
      std::fprintf(stderr, "fuzz: an input ran %d s on the clock, %.0f s on a processor (input %llu)\n", still,
                   used, (unsigned long long)now);
      Dump(g_current.load(), L"-hang.bin");
      TerminateProcess(GetCurrentProcess(), 3);
    }
  }
}

// --- readers -----------------------------------------------------------------------

// A reader of one input placed at `data` (the same bytes also in `copy`, for
// readers that take a file: written to `file` first).
struct Reader {
  const char* name;
  std::vector<std::pair<std::string, std::string>> seeds;  // library, fixture name
  std::function<bool(const uint8_t* data, size_t size, const std::wstring& file)> run;
  size_t skip = 0;   // leading bytes of each seed file that are no part of the input
  size_t share = 1;  // the test run gives this reader 1/share of the inputs (the slow ones)
};

bool WriteTemp(const std::wstring& file, const uint8_t* data, size_t size) {
  HANDLE h = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  DWORD done = 0;
  bool ok = WriteFile(h, data, DWORD(size), &done, nullptr) && done == size;
  CloseHandle(h);
  return ok;
}

bool RunJpegEighth(const uint8_t* data, size_t size, const std::wstring&) {
  CImage* image = new CImage();
  JpegDecoder decoder;
  decoder.scale = 0.1;  // 1/8: the fast entropy decoder's case
  nDB::Stream stream(const_cast<uint8_t*>(data), uint32_t(size), uint32_t(size));
  bool ok = decoder.DecodeStream(&stream, image);
  image->Release();
  return ok;
}

bool RunRaw(const uint8_t* data, size_t size, const std::wstring& file) {
  if (!WriteTemp(file, data, size)) return false;
  CImage* image = new CImage();
  RawDecoder decoder;
  bool ok = decoder.Decode(file.c_str(), image);
  image->Release();
  return ok;
}

bool RunSubtitles(const uint8_t* data, size_t size, const std::wstring&) {
  CSimpleTextSubtitle doc;
  return doc.Open(data, size, DEFAULT_CHARSET, L"fuzz");
}

bool RunSsf(const uint8_t* data, size_t size, const std::wstring&) {
  try {
    ssf::MemoryInputStream stream(data, int64_t(size), false, false);
    ssf::SubtitleFile file;
    file.Parse(stream);
    return true;
  } catch (...) {
    return false;  // the parser's way of refusing
  }
}

bool RunMetadata(const uint8_t* data, size_t size, const std::wstring&) {
  CSimpleArray<CListItems*> groups;
  bool ok = false;
  try {
    Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(data, long(size));
    image->readMetadata();
    ok = AppendMetadataGroups(*image, [](const wchar_t* key) { return std::wstring(key); }, groups);
  } catch (...) {
  }
  for (int i = 0; i < groups.GetSize(); i++) groups[i]->Release();
  return ok;
}

// The clipboard's and the scanner's way: measured, then decoded as a packed bitmap.
bool RunPackedBitmap(const uint8_t* data, size_t size, const std::wstring&) {
  if (!CTwain::IsPackedBitmapWithin(data, size)) return false;
  CImage* image = new CImage();
  nDB::Stream stream(const_cast<uint8_t*>(data), uint32_t(size), uint32_t(size));
  BmpDecoder decoder;
  bool ok = decoder.DecodeStream(&stream, image, false);
  image->Release();
  return ok;
}

std::vector<Reader> Readers() {
  return {
      {"jpeg_eighth",
       {{"imaging", "j_base.jpg"}, {"imaging", "j_444.jpg"}, {"imaging", "j_gray.jpg"}, {"imaging", "j_100rows.jpg"},
        {"imaging", "j_cmyk.jpg"}, {"imaging", "j_prog.jpg"}, {"imaging", "t_64x48.jpg"}, {"imaging/raw", "heap.jpg"}},
       RunJpegEighth},
      {"raw",
       {{"imaging/raw", "a460.raw"}, {"imaging/raw", "canon_note.cr2"}, {"imaging/raw", "crw.bin"},
        {"imaging/raw", "dng12_mm.dng"}, {"imaging/raw", "fuji.raf"}, {"imaging/raw", "foveon_card.x3f"},
        {"imaging/raw", "kodak_rgb.dcr"}, {"imaging/raw", "minolta.mrw"}, {"imaging/raw", "leaf.tif"},
        {"imaging/raw", "heap.crw"}, {"imaging/raw", "e5000.raw"}, {"imaging/raw", "greycard.dng"}},
       RunRaw, 0, 12},
      {"subtitles",
       {{"player/subtitles", "made.srt"}, {"player/subtitles", "made.ass"}, {"player/subtitles", "hand.smi"},
        {"player/subtitles", "hand.sub"}, {"player/subtitles", "hand.svw"}, {"player/subtitles", "hand.rt"},
        {"player/subtitles", "hand.mpl2"}, {"player/subtitles", "hand.vpl"}, {"player/subtitles", "ja_utf16le.txt"}},
       RunSubtitles},
      {"ssf",
       {{"player/subtitles", "ssf/grammar.utf8.ssf"}, {"player/subtitles", "ssf/model.utf8.ssf"},
        {"player/subtitles", "ssf/styles.utf16le.ssf"}, {"player/subtitles", "ssf/nobom.ssf"}},
       RunSsf},
      // Exif with the maker notes of each make the pane reads, IPTC, XMP.
      {"metadata",
       {{"ui/properties", "base.jpg"}, {"ui/properties", "base.tif"}, {"ui/properties", "maker-canon.jpg"},
        {"ui/properties", "maker-fujifilm.jpg"}, {"ui/properties", "maker-minolta.jpg"},
        {"ui/properties", "maker-nikon.jpg"}, {"ui/properties", "maker-olympus.jpg"},
        {"ui/properties", "maker-panasonic.jpg"}, {"ui/properties", "maker-pentax.jpg"},
        {"ui/properties", "maker-sigma.jpg"}, {"ui/properties", "maker-sony.jpg"},
        {"ui/properties", "damaged-iptc.jpg"}, {"ui/properties", "damaged-xmp.jpg"}, {"imaging/raw", "heap.jpg"},
        {"imaging/raw", "canon_note.cr2"}, {"imaging/raw", "dng12_mm.dng"}},
       RunMetadata},
      // BMP files less their 14-byte file header are what the clipboard holds.
      {"packed_bitmap",
       {{"imaging", "bmp1.bmp"}, {"imaging", "bmp4.bmp"}, {"imaging", "bmp8.bmp"}, {"imaging", "bmp24.bmp"},
        {"imaging", "bf32v5.bmp"}, {"imaging", "bf565v3.bmp"}, {"imaging", "rle8.bmp"}, {"imaging", "rle4.bmp"},
        {"imaging", "topdown24.bmp"}, {"imaging", "os2_8.bmp"}},
       RunPackedBitmap, 14},
  };
}

size_t EnvNumber(const wchar_t* name, size_t fallback) {
  wchar_t value[32];
  DWORD n = GetEnvironmentVariableW(name, value, 32);
  return n && n < 32 ? size_t(_wtoi64(value)) : fallback;
}

// The fault guard's own handler is put in place by its first use and then
// comes first; ours is added after it, so that it comes before it.
bool StartWatching() {
  static bool guardReady = qm::seh::Guarded([] { return true; }, false);
  static HANDLE watchdog = CreateThread(nullptr, 0, Watchdog, nullptr, 0, nullptr);
  static PVOID handler = AddVectoredExceptionHandler(1, OnException);
  return guardReady && watchdog && handler;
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

class Fuzz : public ::testing::TestWithParam<int> {};

TEST_P(Fuzz, NeverFaultsOrHangs) {
  ASSERT_TRUE(StartWatching());
  const Reader reader = Readers()[size_t(GetParam())];
  const size_t count = EnvNumber(L"QM_FUZZ_COUNT", 2500 / reader.share);
  const uint64_t seed = EnvNumber(L"QM_FUZZ_SEED", 86);
  qmtest::TempDir dir;
  const std::wstring temp = dir.File(L"input.bin");
  g_dumpPath = dir.File(qmtest::Widen(reader.name));
  wchar_t keep[MAX_PATH];
  if (GetEnvironmentVariableW(L"QM_FUZZ_DUMP", keep, MAX_PATH)) g_dumpPath = std::wstring(keep) + L"\\" +
                                                                              qmtest::Widen(reader.name);

  // A long run may leave out the largest seeds (the RAW files that cameras
  // are told by the size of, several megabytes each, which mutations of
  // length no longer identify): QM_FUZZ_MAX_SEED bytes.
  const size_t maxSeed = EnvNumber(L"QM_FUZZ_MAX_SEED", SIZE_MAX);
  std::vector<Bytes> seeds;
  size_t largest = 0;
  for (const auto& [library, name] : reader.seeds) {
    Bytes bytes = qmtest::ReadFileBytes(qmtest::FixturePath(library, name));
    ASSERT_GT(bytes.size(), reader.skip) << "fixture " << library << "/" << name << " is missing";
    if (bytes.size() > maxSeed) continue;
    bytes.erase(bytes.begin(), bytes.begin() + ptrdiff_t(reader.skip));
    largest = std::max(largest, bytes.size());
    seeds.push_back(std::move(bytes));
  }
  ASSERT_FALSE(seeds.empty());
  GuardedBuffer buffer(largest * 2 + 4096);
  g_guard = buffer.Guard();
  Rng rng(seed ^ (uint64_t(GetParam()) << 32));
  const long violationsBefore = g_violations.load(), caughtBefore = qm::seh::CaughtFaults();
  const long hitsBefore = g_guardHits.load();
  size_t accepted = 0;
  const auto started = std::chrono::steady_clock::now();
  for (size_t i = 0; i < count; i++) {
    const Bytes input = Mutate(seeds[i % seeds.size()], rng);
    const uint8_t* data = buffer.Place(input);
    if (!data) continue;
    g_current = &input;
    accepted += reader.run(data, input.size(), temp);
    g_current = nullptr;
    g_progress++;
    if ((i + 1) % 5000 == 0) {  // long runs: a figure to report even when stopped
      std::printf("fuzz: %-13s %zu inputs so far\n", reader.name, i + 1);
      std::fflush(stdout);
    }
    if (g_violations.load() != violationsBefore || qm::seh::CaughtFaults() != caughtBefore) {
      ADD_FAILURE() << reader.name << ": a fault at input " << i << " (seed " << seed << ")";
      if (g_violations.load() == violationsBefore) Dump(&input, L"-caught.bin");
      break;
    }
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::printf("fuzz: %-13s %zu inputs (%zu read whole) in %.1f s, %ld guard-page hits\n", reader.name, count,
              accepted, seconds, g_guardHits.load() - hitsBefore);
}

INSTANTIATE_TEST_SUITE_P(Readers, Fuzz, ::testing::Range(0, 6), [](const ::testing::TestParamInfo<int>& info) {
  return std::string(Readers()[size_t(info.param)].name);
});

}  // namespace
