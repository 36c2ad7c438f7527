// The ssf subtitle file: the segment list's span cases and lookups, and
// which subtitles of a parsed file enter it.
#include <gtest/gtest.h>

#include "ssf_test_util.h"

using namespace ssftest;
using ssf::SubtitleFile;

namespace {

// "[start,stop):a b" per segment, items by their definitions' names.
std::string Segments(const SubtitleFile::SegmentList& list) {
  std::string out;
  for (size_t i = 0; i < list.Index(); ++i) {
    const SubtitleFile::Segment* s = list.GetSegment(i);
    char head[64];
    snprintf(head, sizeof(head), "%s[%g,%g):", out.empty() ? "" : " ", double(s->start), double(s->stop));
    out += head;
    for (size_t k = 0; k < s->subs.size(); ++k) {
      if (k) out += ',';
      for (wchar_t c : s->subs[k].pDef->m_name) out += char(c);
    }
  }
  return out;
}

}  // namespace

TEST(SsfSubtitleFileTest, SegmentsPartitionTheSpans) {
  struct Span {
    float start, stop;
  };
  struct Case {
    std::vector<Span> spans;  // inserted in order, named a, b, c ...
    const char* want;
  };
  const Case cases[] = {
      {{{1, 3}, {2, 4}}, "[1,2):a [2,3):a,b [3,4):b"},
      {{{1, 2}, {5, 6}}, "[1,2):a [2,5): [5,6):b"},
      {{{5, 6}, {1, 2}}, "[1,2):b [2,5): [5,6):a"},  // wholly before: a gap between
      {{{5, 6}, {1, 5}}, "[1,5):b [5,6):a"},          // ending at the first start: none
      {{{1, 2}, {1, 2}}, "[1,2):a,b"},
      {{{1, 1}, {2, 1}}, ""},  // no span
      {{{2, 4}, {1, 6}}, "[1,2):b [2,4):a,b [4,6):b"},
      {{{1, 2}, {2, 3}, {3, 4}, {1.5f, 3.5f}}, "[1,1.5):a [1.5,2):a,d [2,3):b,d [3,3.5):c,d [3.5,4):c"},
      {{{0, 10}, {2, 3}, {2, 3}, {4, 5}}, "[0,2):a [2,3):a,b,c [3,4):a [4,5):a,d [5,10):a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    ssf::NodeFactory f;
    SubtitleFile::SegmentList list;
    wchar_t name[2] = L"a";
    for (const Span& s : c.spans) {
      list.Insert(s.start, s.stop, f.CreateDef(nullptr, L"subtitle", name));
      ++name[0];
    }
    EXPECT_EQ(Segments(list), c.want);
  }
}

TEST(SsfSubtitleFileTest, LookupFindsTheSegmentOfATime) {
  ssf::NodeFactory f;
  SubtitleFile::SegmentList list;
  list.Insert(1, 2, f.CreateDef(nullptr, L"subtitle", L"a"));
  list.Insert(5, 6, f.CreateDef(nullptr, L"subtitle", L"b"));
  for (float t = 0; t < 9; t += 0.25f) {
    std::vector<SubtitleFile::SegmentItem> items;
    list.Lookup(t, items);
    const bool inA = t >= 1 && t < 2, inB = t >= 5 && t < 6;
    ASSERT_EQ(items.size(), size_t(inA || inB)) << t;
    if (!items.empty()) EXPECT_EQ(items[0].pDef->m_name, inA ? L"a" : L"b");
    // The gap is a segment of its own; before and after there is none.
    EXPECT_EQ(list.Find(t) != nullptr, t >= 1 && t < 6) << t;
  }
  // Many segments: every one found by bisection.
  SubtitleFile::SegmentList many;
  for (int i = 0; i < 1000; ++i) many.Insert(float(i * 2), float(i * 2 + 1), f.CreateDef());
  ASSERT_EQ(many.Index(), 1999u);
  for (size_t i = 0; i < many.Index(); ++i) {
    size_t at = 0;
    ASSERT_EQ(many.Find(float(i) + 0.5f, &at), many.GetSegment(i));
    EXPECT_EQ(at, i);
  }
  EXPECT_EQ(many.GetSegment(many.Index()), nullptr);
}

TEST(SsfSubtitleFileTest, SubtitlesOfAFileEnterTheList) {
  SubtitleFile file;
  ssf::FileInputStream s(Fixture("subtitles.utf16be.ssf").c_str());
  file.Parse(s);
  // Without text, without time or with a bad time: left out. The unnamed
  // one starts 0.5 s after the stop of "first" (by file order).
  std::string names;
  for (size_t i = 0; i < file.m_segments.Index(); ++i) {
    for (auto& item : file.m_segments.GetSegment(i)->subs) {
      std::string n;
      for (wchar_t c : item.pDef->m_name) n += char(c);
      if (item.pDef->IsNameUnknown()) n = "unnamed";
      if (names.find(n) == std::string::npos) names += n + " ";
    }
  }
  EXPECT_EQ(names, "first overlap unnamed later scaled ");
  std::vector<SubtitleFile::SegmentItem> items;
  file.m_segments.Lookup(3.6f, items);
  ASSERT_EQ(items.size(), 2u);
  // In insertion order: the relative one was read before "overlap".
  EXPECT_FLOAT_EQ(items[0].start, 3.5f);
  EXPECT_FLOAT_EQ(items[0].stop, 5.5f);
  EXPECT_FLOAT_EQ(items[1].start, 2);
  EXPECT_FLOAT_EQ(items[1].stop, 4);
  EXPECT_FLOAT_EQ(file.m_segments.GetSegment(file.m_segments.Index() - 1)->stop, 10.5f);

  // A file whose only subtitle has a malformed stop still parses.
  EXPECT_EQ(Parse(file, L"subtitle {time {start: 1; stop: \"x\";}; @ {t};};"), L"");
  EXPECT_TRUE(file.m_segments.IsEmpty());
  // A syntax error leaves the list empty.
  EXPECT_NE(Parse(file, L"subtitle {time {start: 1; stop: 2;}; @ {t};}; ."), L"");
  EXPECT_TRUE(file.m_segments.IsEmpty());
}

TEST(SsfSubtitleFileTest, AppendAddsTimedSubtitles) {
  SubtitleFile file;
  ASSERT_EQ(Parse(file, L"subtitle#a {time {start: 1; stop: 2;}; @ {a};};"), L"");
  ssf::WCharInputStream more(L"subtitle#sb {@ {b};}; subtitle#sc {time {start: 7; stop: 8;}; @ {c};}; style#x {};");
  file.Append(more, 4, 5, true);
  EXPECT_EQ(Segments(file.m_segments), "[1,2):a [2,4): [4,5):sb,sc");
  ssf::TimeSpan t;
  ssf::NameMap<float> offsets;
  ASSERT_TRUE(file.GetDefByName(L"sb")->GetAsTime(t, offsets));
  EXPECT_FLOAT_EQ(t.start.value, 4);
  EXPECT_EQ(t.stop.unit, L"s");
  ASSERT_TRUE(file.GetDefByName(L"sc")->GetAsTime(t, offsets));
  EXPECT_FLOAT_EQ(t.stop.value, 5);
}
