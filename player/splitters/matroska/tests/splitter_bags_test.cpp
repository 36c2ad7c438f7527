// Files built here and opened by the source filter: chapter trees whose
// UIDs loop, and a font carried by the file, usable by this process only
// while the file is open.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "matroska_fixtures.h"
#include "damage_walk.h"
#include "com_env.h"
#include "dump_tools.h"
#include "ebml_builder.h"
#include "graph_damage.h"
#include "matroska_splitter.h"
#include "support/qmtest.h"

namespace {

using namespace ebmltest;
using MatroskaReader::kIdAttachments;
using MatroskaReader::kIdChapters;
using MatroskaReader::kIdCluster;
using MatroskaReader::kIdInfo;
using MatroskaReader::kIdTracks;

// A chapter atom: UID, start in ms, title, child atoms.
Bytes Atom(uint64_t uid, uint64_t startMs, const std::string& title, const Bytes& children = {}) {
  return El(0xB6, {U(0x73C4, uid), U(0x91, startMs * 1000000),
                   El(0x80, {S(0x85, title), S(0x437C, "eng")}), children});
}

// A file of one subtitle track, one block, and the chapters and
// attachments given, reached through the seek head.
Bytes FileWith(const Bytes& chapters, const Bytes& attachments) {
  const Bytes info = El(kIdInfo, {U(0x2AD7B1, 1000000), F(0x4489, 1000.0)});
  const Bytes tracks =
      El(kIdTracks, {El(0xAE, {U(0xD7, 1), U(0x73C5, 1), U(0x83, 17), S(0x86, "S_TEXT/UTF8")})});
  const Bytes cluster = El(kIdCluster, {U(0xE7, 0), SimpleBlock(0, 0x80, {'h', 'i'})});
  std::vector<std::pair<uint32_t, Bytes>> children = {{kIdInfo, info}, {kIdTracks, tracks}};
  std::vector<uint32_t> listed = {kIdInfo, kIdTracks};
  if (!chapters.empty()) children.push_back({kIdChapters, chapters}), listed.push_back(kIdChapters);
  if (!attachments.empty()) children.push_back({kIdAttachments, attachments}), listed.push_back(kIdAttachments);
  children.push_back({kIdCluster, cluster});
  return Cat({EbmlHeader(), SegmentOf(children, listed)});
}

class MatroskaBagsTest : public dshowtest::ComTest {
 protected:
  CMatroskaSourceFilter* Open(const Bytes& bytes) {
    const std::wstring path = dir.File(L"built.mkv");
    EXPECT_TRUE(qmtest::WriteFileBytes(path, std::vector<unsigned char>(bytes.begin(), bytes.end())));
    HRESULT hr = S_OK;
    auto* source = new CMatroskaSourceFilter(nullptr, &hr);
    source->AddRef();
    EXPECT_EQ(source->Load(path.c_str(), nullptr), S_OK);
    return source;
  }
  qmtest::TempDir dir;
};

// Child atoms that resolve to an atom already walked (their ancestor, or
// the edition itself through UID 0) are skipped; the walk goes on after them.
TEST_F(MatroskaBagsTest, ChapterUidsThatLoopAreWalkedOnce) {
  const Bytes edition = El(0x45B9, {Atom(5, 0, "Part", Cat({Atom(6, 1000, "Scene", Cat({Atom(5, 1500, "Again"),
                                                                                          Atom(0, 1600, "Edition")}))})),
                                    Atom(7, 2000, "Closing", Atom(7, 2500, "Itself"))});
  CMatroskaSourceFilter* source = Open(FileWith(El(kIdChapters, edition), {}));
  const struct {
    REFERENCE_TIME time;
    const wchar_t* name;
  } expected[] = {{0, L"Part"}, {10000000, L"+ Scene"}, {20000000, L"Closing"}};
  ASSERT_EQ(source->GetChapterCount(), 3u);
  for (DWORD i = 0; i < 3; ++i) {
    REFERENCE_TIME time = -1;
    BSTR name = nullptr;
    ASSERT_EQ(source->GetChapter(i, &time, &name), S_OK);
    EXPECT_EQ(time, expected[i].time);
    EXPECT_STREQ(name, expected[i].name);
    SysFreeString(name);
  }
  source->Release();
}

// Frames of every size around the few-byte header reads and the reader's
// windowed reads, back to back in one Cluster, and the same file cut inside
// its last frame and inside its last block's header: each sample carries
// exactly its frame (the part of it the data holds), never bytes of a
// neighbour or of an earlier read.
TEST_F(MatroskaBagsTest, FramesOfAnySizeArriveWhole) {
  const size_t sizes[] = {1, 5, 59, 63, 64, 65, 200, 245, 249, 250, 251, 256, 257, 3, 4096, 2, 12000, 70, 300, 1, 5000};
  const Bytes info = El(kIdInfo, {U(0x2AD7B1, 1000000), F(0x4489, 1000.0)});
  const Bytes tracks = El(kIdTracks, {El(0xAE, {U(0xD7, 1), U(0x73C5, 1), U(0x83, 2), S(0x86, "A_MPEG/L3"),
                                                El(0xE1, {F(0xB5, 44100.0), U(0x9F, 2)})})});
  std::vector<Bytes> frames;
  Bytes blocks = U(0xE7, 0);
  for (size_t k = 0; k < std::size(sizes); ++k) {
    Bytes frame(sizes[k]);
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = uint8_t(k * 37 + i * 7 + (i >> 8));
    blocks = Cat({blocks, SimpleBlock(int16_t(k * 10), 0x80, frame)});
    frames.push_back(frame);
  }
  const Bytes whole = Cat({EbmlHeader(), SegmentOf({{kIdInfo, info}, {kIdTracks, tracks}, {kIdCluster, El(kIdCluster, blocks)}},
                                                   {kIdInfo, kIdTracks})});
  const size_t last = frames.back().size();
  const struct {
    const char* name;
    size_t cut;       // bytes taken off the end
    size_t lastKept;  // of the last frame; 0: no sample for it
  } cases[] = {{"whole", 0, last}, {"cut inside the last frame", last - 1234, 1234}, {"cut inside the last header", last + 3, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes bytes(whole.begin(), whole.end() - ptrdiff_t(c.cut));
    const std::wstring path = dir.File(L"sizes.mkv");
    ASSERT_TRUE(qmtest::WriteFileBytes(path, std::vector<unsigned char>(bytes.begin(), bytes.end())));
    std::map<std::string, std::vector<BYTE>> payloads;
    playertest::DumpOptions options;
    options.bytes = &payloads;
    std::vector<std::string> lines;
    ASSERT_EQ(playertest::PacketDump(path, playertest::MakeFilter<CMatroskaSplitterFilter>, options, lines), S_OK);
    std::vector<Bytes> expected(frames.begin(), frames.end() - 1);
    if (c.lastKept) expected.push_back(Bytes(frames.back().begin(), frames.back().begin() + ptrdiff_t(c.lastKept)));
    ASSERT_EQ(lines.size(), expected.size());
    ASSERT_EQ(payloads.size(), 1u);
    const std::vector<BYTE>& got = payloads.begin()->second;
    size_t at = 0;
    for (size_t k = 0; k < expected.size(); ++k) {
      std::istringstream words(lines[k]);
      std::vector<std::string> fields;
      for (std::string w; words >> w;) fields.push_back(w);
      ASSERT_GE(fields.size(), 6u);
      EXPECT_EQ(std::stoul(fields[fields.size() - 4]), expected[k].size()) << "frame " << k;
      ASSERT_LE(at + expected[k].size(), got.size()) << "frame " << k;
      EXPECT_TRUE(std::equal(expected[k].begin(), expected[k].end(), got.begin() + ptrdiff_t(at))) << "frame " << k;
      at += expected[k].size();
    }
    EXPECT_EQ(at, got.size());
  }
}

// Blocks go to the pin of the track they name, whatever its number (one
// past the small numbers, and 0, a damaged file's): SimpleBlocks and
// BlockGroups mixed, a block of a track without a pin dropped, and a
// BlockGroup without a Block dropped rather than given the frame of the
// block before it.
TEST_F(MatroskaBagsTest, BlocksReachThePinOfTheirTrackNumber) {
  const Bytes info = El(kIdInfo, {U(0x2AD7B1, 1000000), F(0x4489, 1000.0)});
  auto audio = [](uint64_t number) {
    return El(0xAE, {U(0xD7, number), U(0x73C5, number + 1), U(0x83, 2), S(0x86, "A_MPEG/L3"),
                     El(0xE1, {F(0xB5, 44100.0), U(0x9F, 2)})});
  };
  const Bytes tracks = El(kIdTracks, {audio(1), audio(200), audio(0)});
  // A block payload: the track number as an element size, time, flags, frame.
  auto block = [](const Bytes& number, int16_t time, uint8_t flags, size_t size) {
    return Cat({number, BigEndian(uint16_t(time), 2), {flags}, Bytes(size, uint8_t(size * 17))});
  };
  const Bytes one = {0x81}, twoHundred = {0x40, 0xC8}, nine = {0x89}, zero = {0x80};
  const Bytes cluster = El(kIdCluster, {U(0xE7, 0), El(0xA3, block(one, 0, 0x80, 2)),
                                        El(0xA3, block(twoHundred, 10, 0x80, 3)), El(0xA3, block(nine, 20, 0x80, 4)),
                                        El(0xA0, {U(0x9B, 5)}),
                                        El(0xA0, {El(0xA1, block(one, 30, 0, 5)), U(0x9B, 7), U(0xFB, 1)}),
                                        El(0xA3, block(one, 40, 0x80, 6)), El(0xA3, block(zero, 50, 0x80, 1))});
  const Bytes bytes = Cat({EbmlHeader(), SegmentOf({{kIdInfo, info}, {kIdTracks, tracks}, {kIdCluster, cluster}},
                                                   {kIdInfo, kIdTracks})});
  const std::wstring path = dir.File(L"numbers.mkv");
  ASSERT_TRUE(qmtest::WriteFileBytes(path, std::vector<unsigned char>(bytes.begin(), bytes.end())));
  std::vector<std::string> lines;
  ASSERT_EQ(playertest::PacketDump(path, playertest::MakeFilter<CMatroskaSplitterFilter>, {}, lines), S_OK);
  // Each line without its MD5: pin, start, stop, size, sync, discontinuity.
  std::vector<std::string> got;
  for (const std::string& line : lines) got.push_back(line.substr(0, line.rfind(' ')));
  const std::vector<std::string> expected = {
      "English (Audio 1) 0 300000 2 1 1",       // stops where the next of its track starts
      "English (Audio 1) 300000 370000 5 0 0",  // the group's duration and reference
      "English (Audio 1) 400000 400001 6 1 0",
      "English (Audio 2) 100000 100001 3 1 1",
      "English (Audio 3) 500000 500001 1 1 1",
  };
  EXPECT_EQ(got, expected);
}

// A file whose tracks open but which holds no Cluster (one cut short
// before its first): the graph still runs to its end, with no samples.
TEST_F(MatroskaBagsTest, AFileWithoutClustersRunsToItsEnd) {
  const Bytes info = El(kIdInfo, {U(0x2AD7B1, 1000000), F(0x4489, 1000.0)});
  const Bytes tracks = El(kIdTracks, {El(0xAE, {U(0xD7, 1), U(0x73C5, 1), U(0x83, 2), S(0x86, "A_MPEG/L3"),
                                                El(0xE1, {F(0xB5, 44100.0), U(0x9F, 2)})})});
  const Bytes bytes = Cat({EbmlHeader(), SegmentOf({{kIdInfo, info}, {kIdTracks, tracks}}, {kIdInfo, kIdTracks})});
  const std::wstring path = dir.File(L"empty.mkv");
  ASSERT_TRUE(qmtest::WriteFileBytes(path, std::vector<unsigned char>(bytes.begin(), bytes.end())));
  playertest::DumpOptions options;
  options.timeoutMs = 60000;  // a bound for a graph that never ends, not a speed limit
  std::vector<std::string> lines;
  EXPECT_EQ(playertest::PacketDump(path, playertest::MakeFilter<CMatroskaSplitterFilter>, options, lines), S_OK);
  EXPECT_TRUE(lines.empty());
}

// Damaged copies of fixtures run through whole graphs: cut at the first
// Cluster and at fractions of the file, and seeded damage of the reader's
// mutation run. The splitter may refuse a copy or end its pass early, but
// every graph it runs comes to its end.
TEST_F(MatroskaBagsTest, DamagedFilesRunToTheirEnd) {
  std::mt19937 random(20261216);
  for (const char* name : {"vorbis_xiph.mkv", "subs.mkv"}) {
    const std::vector<unsigned char> original = qmtest::ReadFileBytes(matroskatest::Fixture(name));
    ASSERT_FALSE(original.empty()) << name << ": fixture missing";
    const unsigned char clusterId[] = {0x1F, 0x43, 0xB6, 0x75};
    const size_t firstCluster =
        size_t(std::search(original.begin(), original.end(), std::begin(clusterId), std::end(clusterId)) - original.begin());
    ASSERT_LT(firstCluster, original.size()) << name;
    std::vector<std::vector<unsigned char>> copies;
    for (size_t cut : {firstCluster, original.size() / 4, original.size() / 2, original.size() * 3 / 4})
      copies.emplace_back(original.begin(), original.begin() + ptrdiff_t(cut));
    for (int round = 0; round < 3; ++round) {
      const std::vector<uint8_t> damaged =
          matroskadamage::Damaged(std::vector<uint8_t>(original.begin(), original.end()), round, random);
      copies.emplace_back(damaged.begin(), damaged.end());
    }
    for (size_t i = 0; i < copies.size(); ++i) {
      SCOPED_TRACE(std::string(name) + " copy " + std::to_string(i));
      const std::wstring path = dir.File(L"damaged.mkv");
      ASSERT_TRUE(qmtest::WriteFileBytes(path, copies[i]));
      playertest::DumpOptions options;
      options.timeoutMs = 30000;  // a bound for a graph that never ends, not a speed limit
      std::vector<std::string> lines;
      EXPECT_NE(playertest::PacketDump(path, playertest::MakeFilter<CMatroskaSplitterFilter>, options, lines), E_ABORT);
    }
  }
}

// Targeted fields through whole graphs: the value bytes of the time scale,
// the segment's duration, the first clusters' times and the default frame
// durations at the top of their range and at 0 (the lengths kept), on files
// from ffmpeg, mkvmerge and GStreamer.
std::vector<playertest::FieldEdit> TargetedEdits(const std::vector<BYTE>& file) {
  std::vector<playertest::FieldEdit> edits;
  // An element's value: its ID, a one-byte size, the value of that size.
  auto values = [&](const std::vector<BYTE>& id, const char* what, size_t most) {
    size_t found = 0;
    for (size_t at : playertest::FindTag(file, id.data(), id.size())) {
      const size_t sizeAt = at + id.size();
      if (sizeAt >= file.size() || !(file[sizeAt] & 0x80) || found++ >= most) continue;
      const size_t length = file[sizeAt] & 0x7F;
      if (length == 0 || length > 8) continue;
      std::vector<BYTE> top(length, 0xFF);
      if (length == 8 && id.size() == 2) top[0] = 0x7F;  // a float: the largest finite double's top byte
      playertest::AddEdit(edits, file, std::string(what) + " at the top", sizeAt + 1, top);
      playertest::AddEdit(edits, file, std::string(what) + " 0", sizeAt + 1, std::vector<BYTE>(length, 0));
    }
  };
  values({0x2A, 0xD7, 0xB1}, "time scale", 1);
  values({0x44, 0x89}, "duration", 1);
  values({0x23, 0xE3, 0x83}, "default duration", 2);
  // A cluster's time: the first E7 element after the cluster's header.
  size_t clusters = 0;
  for (size_t at : playertest::FindTag(file, "\x1F\x43\xB6\x75", 4)) {
    for (size_t p = at + 5; p < at + 14 && p + 2 < file.size(); ++p)
      if (file[p] == 0xE7 && (file[p + 1] & 0x80) && (file[p + 1] & 0x7F) >= 1 && (file[p + 1] & 0x7F) <= 8) {
        const size_t length = file[p + 1] & 0x7F;
        playertest::AddEdit(edits, file, "cluster time at the top", p + 2, std::vector<BYTE>(length, 0xFF));
        break;
      }
    if (++clusters == 2) break;
  }
  return edits;
}

TEST_F(MatroskaBagsTest, TargetedFieldsThroughWholeGraphsNeverCrashOrHang) {
  for (const char* name : {"h264_aac.mkv", "mpeg2_noprivate.mkv", "gst_h264_vorbis.mkv"}) {
    SCOPED_TRACE(name);
    const std::vector<unsigned char> read = qmtest::ReadFileBytes(matroskatest::Fixture(name));
    ASSERT_FALSE(read.empty()) << name << ": fixture missing";
    const std::vector<BYTE> good(read.begin(), read.end());
    playertest::ExpectDamagedGraphsEnd(good, TargetedEdits(good), dir.File(L"damaged.mkv"),
                                       playertest::MakeFilter<CMatroskaSourceFilter>);
  }
}

// The DejaVu font of the fixtures under a family name nothing else has
// (the same length, in the name table's UTF-16 and single-byte records).
std::vector<unsigned char> RenamedFont(const std::string& family) {
  std::vector<unsigned char> font = qmtest::ReadFileBytes(matroskatest::Fixture("attached.ttf"));
  const std::string from = "DejaVu Sans";
  auto replace = [&](const std::string& a, const std::string& b) {
    for (size_t at = 0; at + a.size() <= font.size(); ++at)
      if (std::equal(a.begin(), a.end(), font.begin() + ptrdiff_t(at))) std::copy(b.begin(), b.end(), font.begin() + ptrdiff_t(at));
  };
  std::string wideFrom, wideTo;
  for (size_t i = 0; i < from.size(); ++i) wideFrom += '\0', wideFrom += from[i], wideTo += '\0', wideTo += family[i];
  replace(wideFrom, wideTo);
  replace(from, family);
  return font;
}

// The faces of that family this process can enumerate.
int Faces(const wchar_t* family) {
  HDC dc = GetDC(nullptr);
  LOGFONTW lf = {};
  lf.lfCharSet = DEFAULT_CHARSET;
  wcsncpy(lf.lfFaceName, family, LF_FACESIZE - 1);
  int faces = 0;
  auto count = [](const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM p) -> int { return ++*reinterpret_cast<int*>(p); };
  EnumFontFamiliesExW(dc, &lf, count, reinterpret_cast<LPARAM>(&faces), 0);
  ReleaseDC(nullptr, dc);
  return faces;
}

// Files in a folder matching a pattern.
int Count(const std::wstring& pattern) {
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW(pattern.c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return 0;
  int n = 0;
  do ++n;
  while (FindNextFileW(find, &data));
  FindClose(find);
  return n;
}

// Registered fonts of the system whose value name holds `family`.
int Registered(const wchar_t* family) {
  HKEY key;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\Windows NT\\CurrentVersion\\Fonts", 0, KEY_READ, &key))
    return 0;
  int n = 0;
  wchar_t name[512];
  for (DWORD i = 0, length = 512; RegEnumValueW(key, i, name, &length, nullptr, nullptr, nullptr, nullptr) == 0;
       ++i, length = 512)
    n += wcsstr(name, family) != nullptr;
  RegCloseKey(key);
  return n;
}

TEST_F(MatroskaBagsTest, EmbeddedFontsArePrivateWhileTheFileIsOpen) {
  ASSERT_TRUE(qmtest::HaveFixture(matroskatest::kFixtureLibrary, "attached.ttf")) << "attached.ttf is missing";
  const std::string family = "QmMkvFont01";
  const wchar_t* wideFamily = L"QmMkvFont01";
  const std::vector<unsigned char> font = RenamedFont(family);
  const Bytes attachment = El(kIdAttachments, {El(0x61A7, {S(0x466E, "caption.ttf"), S(0x4660, "application/x-truetype-font"),
                                                           El(0x465C, Bytes(font.begin(), font.end())), U(0x46AE, 9)})});
  wchar_t temp[MAX_PATH + 1] = L"", windows[MAX_PATH + 1] = L"";
  GetTempPathW(MAX_PATH, temp);
  GetWindowsDirectoryW(windows, MAX_PATH);
  const std::wstring tempFonts = std::wstring(temp) + L"g_f*.tmp", systemFonts = std::wstring(windows) + L"\\Fonts\\*";
  const int tempBefore = Count(tempFonts), systemBefore = Count(systemFonts);
  ASSERT_EQ(Faces(wideFamily), 0);

  CMatroskaSourceFilter* source = Open(FileWith({}, attachment));
  EXPECT_GT(Faces(wideFamily), 0) << "the font is not installed while the file is open";
  EXPECT_EQ(Count(systemFonts), systemBefore) << "the font went into the system's fonts";
  EXPECT_EQ(Registered(wideFamily), 0) << "the font was registered with the system";
  source->Release();

  EXPECT_EQ(Faces(wideFamily), 0) << "the font stayed after the file was closed";
  EXPECT_EQ(Count(tempFonts), tempBefore) << "a temporary font file was left behind";
}

}  // namespace
