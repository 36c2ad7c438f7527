// The file object: DocType checks, the Segment's level-1 elements through
// the seek head or by walking, the first Cluster's time, the primary
// track, chapter lookup, and resynchronisation after damaged headers.
#include <gtest/gtest.h>

#include "ebml_builder.h"
#include "matroska_file.h"

using namespace MatroskaReader;
using namespace ebmltest;

namespace {

Bytes Track(uint64_t number, uint64_t type) { return El(0xAE, {U(0xD7, number), U(0x83, type)}); }
Bytes Cluster(uint64_t timecode, const Bytes& blocks = {}) { return El(kIdCluster, {U(0xE7, timecode), blocks}); }
Bytes CuesOf(uint64_t time) { return El(kIdCues, {El(0xBB, {U(0xB3, time), El(0xB7, {U(0xF7, 1), U(0xF1, 0)})})}); }

struct Opened {
  std::unique_ptr<CMemoryMatroskaFile> file;
  HRESULT hr;
};

Opened Open(const Bytes& bytes) {
  Opened o{std::make_unique<CMemoryMatroskaFile>(bytes), E_FAIL};
  o.hr = o.file->Init();
  return o;
}

TEST(MatroskaFileTest, DocTypeAndVersion) {
  struct Case {
    std::string docType;
    uint64_t readVersion;
    HRESULT hr;
  } cases[] = {{"matroska", 2, S_OK}, {"matroska", 3, E_FAIL}, {"Matroska", 2, E_FAIL}, {"webm", 2, E_FAIL},
                 // Zero bytes after a string are padding.
                 {std::string("matroska\0", 9), 2, S_OK}, {std::string("matroska\0\0\0", 11), 2, S_OK},
                 {std::string("matroska\0x", 10), 2, S_OK}, {std::string("matrosk\0a", 9), 2, E_FAIL},
                 {std::string("webm\0", 5), 2, E_FAIL}};
  Bytes segment = SegmentOf({{kIdInfo, El(kIdInfo, {U(0x2AD7B1, 1000000)})}}, {});
  for (const Case& c : cases)
    EXPECT_EQ(Open(Cat({EbmlHeader(c.docType, c.readVersion), segment})).hr, c.hr) << c.docType.c_str();
  EXPECT_EQ(Open(Cat({Bytes{0x1A, 0x45, 0xDF, 0xA4}, segment})).hr, E_FAIL);  // not the magic
  EXPECT_EQ(Open(Bytes{0x1A, 0x45}).hr, E_FAIL);
}

TEST(MatroskaFileTest, LevelOneElementsThroughTheSeekHeadOrByWalking) {
  const Bytes info = El(kIdInfo, {S(0x7BA9, "T")}), tracks = El(kIdTracks, {Track(1, 1)});
  const Bytes chapters = El(kIdChapters, {El(0x45B9, {El(0xB6, {U(0x73C4, 5)})})});
  const Bytes attachments = El(kIdAttachments, {El(0x61A7, {S(0x466E, "a.ttf"), El(0x465C, Bytes{1, 2, 3})})});
  const std::vector<std::pair<uint32_t, Bytes>> layout = {{kIdInfo, info},           {kIdTracks, tracks},
                                                           {kIdCluster, Cluster(1000)}, {kIdCues, CuesOf(0)},
                                                           {kIdChapters, chapters},   {kIdAttachments, attachments}};
  struct Case {
    std::vector<uint32_t> listed;
    size_t cues, chaptersRead, attachmentsRead;
  } cases[] = {
      {{kIdInfo, kIdTracks, kIdCues, kIdChapters, kIdAttachments}, 1, 1, 1},
      {{kIdInfo, kIdTracks}, 0, 0, 0},  // the walk stops after three: nothing else is looked for
      {{}, 1, 0, 0},                    // no seek head: every child walked, Cues read, not the others
  };
  for (const Case& c : cases) {
    Opened o = Open(Cat({EbmlHeader(), SegmentOf(layout, c.listed)}));
    ASSERT_EQ(o.hr, S_OK);
    const Segment& s = o.file->segment;
    EXPECT_EQ(s.Info.Title, L"T");
    ASSERT_EQ(s.Tracks.size(), 1u);
    EXPECT_EQ(s.Cues.size(), c.cues) << c.listed.size();
    EXPECT_EQ(s.Chapters.size(), c.chaptersRead) << c.listed.size();
    EXPECT_EQ(s.Attachments.size(), c.attachmentsRead) << c.listed.size();
    EXPECT_EQ(o.file->startTime, 10000000);  // Cluster Timecode 1000 at the default scale: one second
  }
  // A seek-head entry for the Cluster that points at the Cues: start time 0.
  Bytes segment = SegmentOf({{kIdInfo, info}, {kIdCues, CuesOf(0)}, {kIdCluster, Cluster(1000)}}, {kIdInfo});
  Opened o = Open(Cat({EbmlHeader(), segment}));
  ASSERT_EQ(o.hr, S_OK);
  EXPECT_EQ(o.file->startTime, 10000000);
  Opened w = Open(Cat({EbmlHeader(), SegmentOf({{kIdInfo, info}, {kIdCluster, CuesOf(0)}, {kIdTags, Cluster(1000)}},
                                               {kIdCluster})}));
  ASSERT_EQ(w.hr, S_OK);
  EXPECT_EQ(w.file->startTime, 0);
  EXPECT_EQ(Open(Cat({EbmlHeader(), SegmentOf({{kIdInfo, info}}, {})})).file->startTime, 0);
}

TEST(MatroskaFileTest, TimesTracksAndChapters) {
  Segment s;
  EXPECT_EQ(s.TimecodeToRefTime(-5), -50000);
  struct Case {
    std::vector<std::pair<uint64_t, uint64_t>> tracks;  // number, type
    uint64_t primary;
  } cases[] = {{{{2, 2}, {1, 1}}, 1}, {{{3, 2}, {4, 2}}, 3}, {{{5, 17}}, 1}, {{}, 1}, {{{0, 1}, {7, 2}}, 7}};
  for (const Case& c : cases) {
    Bytes entries;
    for (auto [number, type] : c.tracks) entries = Cat({entries, Track(number, type)});
    Opened o = Open(Cat({EbmlHeader(), SegmentOf({{kIdTracks, El(kIdTracks, entries)}}, {})}));
    ASSERT_EQ(o.hr, S_OK);
    EXPECT_EQ(o.file->segment.FindPrimaryTrack(), c.primary);
  }
  Bytes chapters = El(kIdChapters, {El(0x45B9, {El(0xB6, {U(0x73C4, 5), El(0xB6, {U(0x73C4, 6)})})})});
  // Seek head, Info and Tracks end the walk; the Chapters come through the seek head.
  Opened o = Open(Cat({EbmlHeader(), SegmentOf({{kIdInfo, El(kIdInfo, Bytes{})},
                                                {kIdTracks, El(kIdTracks, {Track(1, 1)})},
                                                {kIdChapters, chapters}},
                                               {kIdInfo, kIdTracks, kIdChapters})}));
  ASSERT_EQ(o.hr, S_OK);
  Segment& seg = o.file->segment;
  ChapterAtom* edition = seg.LookupChapterAtom(0, 0);
  ASSERT_TRUE(edition);
  EXPECT_EQ(edition->ChapterAtoms.size(), 1u);
  ChapterAtom* nested = seg.LookupChapterAtom(6, 0);
  ASSERT_TRUE(nested);
  EXPECT_EQ(nested->ChapterUID, 6u);
  EXPECT_FALSE(seg.LookupChapterAtom(0, 1));
  EXPECT_FALSE(seg.LookupChapterAtom(99, 0));
}

TEST(MatroskaFileTest, ClustersAfterDamagedHeaders) {
  // Three Clusters; the bytes after the first are damaged (an ID whose first
  // byte is 0x05): the walk finds the second by scanning. A Cluster whose
  // size byte is 0 ends the walk.
  Bytes first = Cluster(1), second = Cluster(2), third = Cluster(3);
  Bytes damaged = Cat({first, {0x05, 0x81, 0x00, 0x33}, second, third});
  Opened o = Open(Cat({EbmlHeader(), El(kIdSegment, damaged)}));
  ASSERT_EQ(o.hr, S_OK);
  CElementNode root(o.file.get());
  std::unique_ptr<CElementNode> segment = root.GetFirstChild(kIdSegment, true);
  ASSERT_TRUE(segment);
  std::unique_ptr<CElementNode> cluster = segment->GetFirstChild(kIdCluster, true);
  ASSERT_TRUE(cluster);
  std::vector<uint64_t> times;
  do {
    MatroskaReader::Cluster c;
    c.ParseTimecodeOnly(cluster.get());
    times.push_back(c.Timecode);
  } while (cluster->Next(true));
  EXPECT_EQ(times, (std::vector<uint64_t>{1, 2, 3}));

  Bytes broken = second;
  broken[4] = 0x00;  // the size byte after the four ID bytes
  Opened b = Open(Cat({EbmlHeader(), El(kIdSegment, Cat({first, broken, third}))}));
  ASSERT_EQ(b.hr, S_OK);
  CElementNode root2(b.file.get());
  segment = root2.GetFirstChild(kIdSegment, true);
  cluster = segment->GetFirstChild(kIdCluster, true);
  ASSERT_TRUE(cluster);
  EXPECT_FALSE(cluster->Next(true));
}

}  // namespace
