// The DVD title-set reader over dvdauthor's VIDEO_TS folder: the stream is
// the title set's VOBs in order (also when split over several files), reads
// inside and across sectors, refused names, and the MPEG splitter reading
// through it as from the VOB.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "com_env.h"
#include "source_testing.h"
#include "mpeg_splitter.h"
#include "support/fixture_checks.h"
#include "support/qmtest.h"
#include "vts_reader.h"

namespace {

struct VtsReaderTest : dshowtest::ComTest {};

using sourcetest::Fixture;
using sourcetest::kLib;

TEST_F(VtsReaderTest, StreamIsTheVobsInOrder) {
  ASSERT_FIXTURE(kLib, "dvd/VIDEO_TS/VTS_01_1.VOB");
  std::vector<BYTE> vob = qmtest::ReadFileBytes(Fixture("dvd/VIDEO_TS/VTS_01_1.VOB"));
  ASSERT_EQ(vob.size() % 2048, 0u);
  CVTSStream stream;
  ASSERT_TRUE(stream.Load(Fixture("dvd/VIDEO_TS/VTS_01_0.IFO")));
  EXPECT_TRUE(sourcetest::ReadAll(stream) == vob);

  // The same title set split over three VOB files.
  qmtest::TempDir dir;
  ASSERT_TRUE(qmtest::WriteFileBytes(dir.File(L"VTS_02_0.IFO"),
                                     qmtest::ReadFileBytes(Fixture("dvd/VIDEO_TS/VTS_01_0.IFO"))));
  const size_t cut1 = 2048 * 7, cut2 = 2048 * 60;
  ASSERT_TRUE(qmtest::WriteFileBytes(dir.File(L"VTS_02_1.VOB"), std::vector<BYTE>(vob.begin(), vob.begin() + cut1)));
  ASSERT_TRUE(qmtest::WriteFileBytes(dir.File(L"VTS_02_2.VOB"),
                                     std::vector<BYTE>(vob.begin() + cut1, vob.begin() + cut2)));
  ASSERT_TRUE(qmtest::WriteFileBytes(dir.File(L"VTS_02_3.VOB"), std::vector<BYTE>(vob.begin() + cut2, vob.end())));
  ASSERT_TRUE(qmtest::WriteFileBytes(dir.File(L"VTS_02_5.VOB"), std::vector<BYTE>(4096, 0xEE)));  // after a gap
  CVTSStream split;
  ASSERT_TRUE(split.Load(dir.File(L"vts_02_0.ifo")));
  EXPECT_TRUE(sourcetest::ReadAll(split) == vob);

  // 100 bytes at 4000: the end of sector 1 and 4 bytes of sector 2, and the
  // component back at sector 2.
  struct Case {
    LONGLONG at;
    DWORD count;
    uint32_t after;
  } cases[] = {{4000, 100, 2}, {2048 * 3, 2048, 4}, {2048 * 7 - 10, 20, 7}, {LONGLONG(vob.size()) - 5, 50, 0}};
  for (const Case& c : cases) {
    std::vector<BYTE> buffer(c.count);
    DWORD read = 0;
    ASSERT_EQ(split.SetPointer(c.at), S_OK);
    ASSERT_EQ(split.Read(buffer.data(), c.count, FALSE, &read), S_OK);
    const DWORD want = DWORD(std::min<LONGLONG>(c.count, LONGLONG(vob.size()) - c.at));
    ASSERT_EQ(read, want) << c.at;
    EXPECT_EQ(memcmp(buffer.data(), vob.data() + c.at, want), 0) << c.at;
    if (c.after) EXPECT_EQ(split.TitleSet().Position(), c.after) << c.at;
  }
  EXPECT_EQ(split.SetPointer(LONGLONG(vob.size()) + 2048), S_FALSE);
}

TEST_F(VtsReaderTest, RefusedNames) {
  ASSERT_FIXTURE(kLib, "dvd/VIDEO_TS/VTS_01_1.VOB");
  qmtest::TempDir dir;
  ASSERT_TRUE(qmtest::WriteFileBytes(dir.File(L"VTS_03_0.IFO"), std::vector<BYTE>(2048, 0)));  // not a VTS
  ASSERT_TRUE(qmtest::WriteFileBytes(dir.File(L"VTS_03_1.VOB"), std::vector<BYTE>(4096, 0)));
  ASSERT_TRUE(qmtest::WriteFileBytes(dir.File(L"VTS_04_0.IFO"),
                                     qmtest::ReadFileBytes(Fixture("dvd/VIDEO_TS/VTS_01_0.IFO"))));  // no VOB
  for (std::wstring name : {dir.File(L"VTS_03_0.IFO"), dir.File(L"VTS_04_0.IFO"), Fixture("dvd/VIDEO_TS/VIDEO_TS.IFO"),
                            Fixture("dvd/VIDEO_TS/VTS_01_1.VOB"), dir.File(L"VTS_09_0.IFO")}) {
    HRESULT hr = E_FAIL;
    auto* reader = new CVTSReader(nullptr, &hr);
    reader->AddRef();
    ASSERT_EQ(hr, S_OK);
    EXPECT_EQ(reader->Load(name.c_str(), nullptr), E_FAIL);
    EXPECT_EQ(reader->Release(), 0u);
  }
}

TEST_F(VtsReaderTest, TitleSetPlaysAsItsVob) {
  ASSERT_FIXTURE(kLib, "dvd/VIDEO_TS/VTS_01_1.VOB");
  auto splitter = playertest::MakeFilter<CMpegSplitterFilter>;
  auto direct = sourcetest::PinBytes(Fixture("dvd/VIDEO_TS/VTS_01_1.VOB"), splitter);
  ASSERT_GE(direct.size(), 2u);
  EXPECT_TRUE(sourcetest::PinBytes(Fixture("dvd/VIDEO_TS/VTS_01_0.IFO"), splitter, playertest::MakeFilter<CVTSReader>) ==
              direct);
}

}  // namespace
