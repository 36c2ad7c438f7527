// The VCD reader over RIFF "CDXA" files of raw sectors: payload detection
// and length, the stream equal to the data wrapped, EDC handling, refused
// files, and the MPEG splitter reading through it.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "cdxa_reader.h"
#include "com_env.h"
#include "source_testing.h"
#include "mpeg_splitter.h"
#include "support/fixture_checks.h"
#include "support/qmtest.h"

namespace {

struct CdxaReaderTest : dshowtest::ComTest {};

using sourcetest::Fixture;
using sourcetest::kLib;

TEST_F(CdxaReaderTest, PayloadKindStartAndLength) {
  ASSERT_FIXTURE(kLib, "vcd.dat");
  struct Case {
    const char* file;
    const char* payload;
    GUID subtype;
    int64_t firstSector;
    bool cutToPayload;  // the length is the payload's own (AVI), else whole sectors
  } cases[] = {
      {"vcd.dat", "vcd.mpg", MEDIASUBTYPE_MPEG1System, 5, false},
      {"svcd.dat", "svcd.mpg", MEDIASUBTYPE_MPEG2_PROGRAM, 0, false},
      {"avi.dat", "small.avi", MEDIASUBTYPE_Avi, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::vector<BYTE> payload = qmtest::ReadFileBytes(Fixture(c.payload));
    ASSERT_FALSE(payload.empty());
    CCDXAStream stream;
    ASSERT_TRUE(stream.Load(Fixture(c.file)));
    EXPECT_EQ(stream.Subtype(), c.subtype);
    EXPECT_EQ(stream.FirstPayloadSector(), c.firstSector);
    const int64_t sectors = (int64_t(qmtest::ReadFileBytes(Fixture(c.file)).size()) - 44) / 2352;
    LONGLONG available = 0;
    const LONGLONG length = stream.Size(&available);
    EXPECT_EQ(available, length);
    EXPECT_EQ(length, c.cutToPayload ? int64_t(payload.size()) : (sectors - c.firstSector) * 2324);
    std::vector<BYTE> got = sourcetest::ReadAll(stream);
    ASSERT_GE(got.size(), payload.size());
    EXPECT_TRUE(std::equal(payload.begin(), payload.end(), got.begin()));
    EXPECT_TRUE(std::all_of(got.begin() + LONG(payload.size()), got.end(), [](BYTE b) { return b == 0; }));
    EXPECT_EQ(stream.SetPointer(length), S_FALSE);
    EXPECT_EQ(stream.SetPointer(-1), S_FALSE);
  }
}

TEST_F(CdxaReaderTest, RefusedFilesLeaveNoType) {
  ASSERT_FIXTURE(kLib, "badriff.dat");
  HRESULT hr = E_FAIL;
  auto* reader = new CCDXAReader(nullptr, &hr);
  reader->AddRef();
  ASSERT_EQ(hr, S_OK);
  ASSERT_EQ(reader->Load(Fixture("svcd.dat").c_str(), nullptr), S_OK);
  EXPECT_EQ(reader->OutputType()->subtype, MEDIASUBTYPE_MPEG2_PROGRAM);
  for (const char* file : {"badriff.dat", "badpack.dat", "svcd.mpg", "no-such.dat"}) {
    EXPECT_EQ(reader->Load(Fixture(file).c_str(), nullptr), E_FAIL) << file;
    EXPECT_FALSE(reader->OutputType()->IsValid()) << file;
  }
  EXPECT_EQ(reader->Release(), 0u);
}

// Sector 7 (stream sector 2) stores no EDC: read once. Sector 9 (stream
// sector 4) has a wrong one: read three times and used as read.
TEST_F(CdxaReaderTest, EdcChecks) {
  ASSERT_FIXTURE(kLib, "vcd.dat");
  std::vector<BYTE> file = qmtest::ReadFileBytes(Fixture("vcd.dat"));
  ASSERT_GT(file.size(), 44u + 12 * 2352);
  for (int sector : {0, 5, 6, 10}) EXPECT_EQ(CdromEdc(&file[44 + sector * 2352 + 16], 2336), 0u) << sector;
  EXPECT_NE(CdromEdc(&file[44 + 9 * 2352 + 16], 2336), 0u);
  CCDXAStream stream;
  ASSERT_TRUE(stream.Load(Fixture("vcd.dat")));
  std::vector<BYTE> mpg = qmtest::ReadFileBytes(Fixture("vcd.mpg"));
  BYTE buffer[100];
  DWORD read = 0;
  struct Case {
    int streamSector;
    int reads;
  } cases[] = {{1, 1}, {2, 1}, {4, 3}, {5, 1}};
  for (const Case& c : cases) {
    int before = stream.SectorReads();
    ASSERT_EQ(stream.SetPointer(c.streamSector * 2324 + 50), S_OK);
    ASSERT_EQ(stream.Read(buffer, 100, FALSE, &read), S_OK);
    EXPECT_EQ(stream.SectorReads() - before, c.reads) << c.streamSector;
    EXPECT_EQ(memcmp(buffer, &mpg[c.streamSector * 2324 + 50], 100), 0) << c.streamSector;
  }
}

// The MPEG splitter through the reader delivers what it delivers from the
// MPEG file itself (every pin's bytes).
TEST_F(CdxaReaderTest, VideoCdPlaysAsItsMpegFile) {
  ASSERT_FIXTURE(kLib, "vcd.dat");
  auto splitter = playertest::MakeFilter<CMpegSplitterFilter>;
  auto direct = sourcetest::PinBytes(Fixture("vcd.mpg"), splitter);
  ASSERT_EQ(direct.size(), 2u);
  EXPECT_TRUE(sourcetest::PinBytes(Fixture("vcd.dat"), splitter, playertest::MakeFilter<CCDXAReader>) == direct);
}

}  // namespace

namespace {

// Truncated and mutated files: loads may fail, reads stay within the
// stream, nothing crashes.
TEST_F(CdxaReaderTest, DamagedFiles) {
  ASSERT_FIXTURE(kLib, "vcd.dat");
  std::vector<BYTE> good = qmtest::ReadFileBytes(Fixture("vcd.dat"));
  qmtest::TempDir dir;
  std::wstring path = dir.File(L"damaged.dat");
  uint32_t seed = 43;
  auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
  for (int round = 0; round < 40; ++round) {
    std::vector<BYTE> bytes = good;
    if (round % 2) {
      bytes.resize(next() % bytes.size());
    } else {
      for (int k = 0; k < 30; ++k) bytes[next() % bytes.size()] = BYTE(next());
      if (round % 4 == 0) bytes[44 + 5 * 2352 + 24 + 4] = BYTE(next());  // the pack's first byte
    }
    ASSERT_TRUE(qmtest::WriteFileBytes(path, bytes));
    CCDXAStream stream;
    if (!stream.Load(path)) continue;
    LONGLONG available = 0;
    const LONGLONG length = stream.Size(&available);
    EXPECT_LE(length, LONGLONG(bytes.size()));
    std::vector<BYTE> all(size_t(length) + 10);
    DWORD read = 0;
    stream.SetPointer(0);
    stream.Read(all.data(), DWORD(all.size()), FALSE, &read);
    EXPECT_EQ(read, DWORD(length));
  }
}

}  // namespace
