// The subtitle document: entries, segments, timing, lookups and styles.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <random>

#include "support/qmtest.h"
#include "subtitle_document.h"

namespace {

using List = std::vector<int32_t>;
// A segment as a plain value with ==, so whole vectors can be compared with literals in one check.
struct Seg {
  int32_t start, end;
  List entries;
  bool operator==(const Seg& o) const { return start == o.start && end == o.end && entries == o.entries; }
};

// Copies the lists, so the result stays valid while later inserts change the document's own
// segments.
std::vector<Seg> Segments(const CSimpleTextSubtitle& doc) {
  std::vector<Seg> out;
  for (int32_t i = 0; i < doc.GetSegmentCount(); i++) {
    const STSSpan& s = doc.GetSegment(i);
    out.push_back(Seg{s.start, s.end, s.entries});
  }
  return out;
}

// Inserts Unicode text with default style and read order. With the default text the entry is kept
// unless it ends before it starts.
void Add(CSimpleTextSubtitle& doc, int32_t start, int32_t end, const std::wstring& text = L"x") {
  doc.InsertEntry(text, true, start, end);
}

TEST(DocumentEntries, InsertTrimsAndNormalises) {
  CSimpleTextSubtitle doc;
  // Both are refused without an exception: the first has only white space, the second ends before
  // it starts.
  Add(doc, 0, 10, L"   ");
  Add(doc, 20, 10, L"late");
  EXPECT_EQ(doc.GetEntryCount(), 0);
  // Outer white space goes, the inner line break becomes \N, and the asterisks before the style
  // name are removed.
  doc.InsertEntry(L"  a\r\nb\n", true, 0, 10, L"**Title");
  // A zero-length entry is kept, unlike one with a negative length, and an empty style name
  // becomes Default.
  doc.InsertEntry(L"c", false, 5, 5, L"");
  ASSERT_EQ(doc.GetEntryCount(), 2);
  EXPECT_EQ(doc.GetEntry(0).text, L"a\\Nb");
  EXPECT_EQ(doc.GetEntry(0).style, L"Title");
  EXPECT_EQ(doc.GetEntry(1).style, L"Default");
  // The dropped entries used up no read order, so the second kept one has 1.
  EXPECT_EQ(doc.GetEntry(1).readOrder, 1);
  EXPECT_FALSE(doc.GetEntry(1).isUnicode);
  EXPECT_THROW(doc.GetEntry(2), CSubtitleError);
  EXPECT_THROW(doc.GetEntry(-1), CSubtitleError);
}

TEST(DocumentSegments, RebuiltExamples) {
  // In the first case the times 0, 5, 10 and 20 bound three segments. The second shows that a gap
  // becomes a segment with an empty list. In the last two a zero-length entry splits the segment
  // around it but is listed in neither half.
  struct Case {
    std::vector<std::pair<int, int>> entries;
    std::vector<Seg> segments;
  } cases[] = {
      {{{0, 10}, {5, 20}}, {{0, 5, {0}}, {5, 10, {0, 1}}, {10, 20, {1}}}},
      {{{0, 10}, {20, 30}}, {{0, 10, {0}}, {10, 20, {}}, {20, 30, {1}}}},
      {{{5, 5}, {0, 10}}, {{0, 5, {1}}, {5, 10, {1}}}},
      {{{0, 10}, {0, 10}, {3, 3}}, {{0, 3, {0, 1}}, {3, 10, {0, 1}}}},
  };
  for (const Case& c : cases) {
    CSimpleTextSubtitle doc;
    for (auto [s, e] : c.entries) Add(doc, s, e);
    // InsertEntry has already made segments; this replaces them with ones computed from all
    // entries.
    doc.RebuildSegments();
    EXPECT_EQ(Segments(doc), c.segments);
  }
}

TEST(DocumentSegments, InsertedExamples) {
  CSimpleTextSubtitle doc;
  Add(doc, 0, 10);
  Add(doc, 20, 30);
  // Inserting makes no segment for the gap from 10 to 20; only a rebuild does.
  EXPECT_EQ(Segments(doc), (std::vector<Seg>{{0, 10, {0}}, {20, 30, {1}}}));
  Add(doc, 5, 25);
  // The new entry splits the segments it overlaps at 5 and 25. The stretch from 10 to 20 still has
  // no segment of its own until a rebuild.
  EXPECT_EQ(Segments(doc), (std::vector<Seg>{{0, 5, {0}}, {5, 10, {0, 2}}, {20, 25, {1, 2}}, {25, 30, {1}}}));
  // Reaches past both ends, so besides joining every list it gets a segment of its own at the
  // front and at the back.
  Add(doc, -5, 40);
  EXPECT_EQ(Segments(doc), (std::vector<Seg>{{-5, 0, {3}},
                                             {0, 5, {0, 3}},
                                             {5, 10, {0, 2, 3}},
                                             {20, 25, {1, 2, 3}},
                                             {25, 30, {1, 3}},
                                             {30, 40, {3}}}));
  // Read order 0 goes behind entry 0 (read order 0 too) and in front of the rest.
  doc.InsertEntry(L"y", true, 6, 8, L"", L"", L"", RECT{}, 0, 0);
  // 6 to 8 cuts the segment 5 to 10 in three, and only the middle part lists entry 4. Its place
  // there follows read order, not index.
  EXPECT_EQ(Segments(doc)[2], (Seg{5, 6, {0, 2, 3}}));
  EXPECT_EQ(Segments(doc)[3], (Seg{6, 8, {0, 4, 2, 3}}));
  EXPECT_EQ(Segments(doc)[4], (Seg{8, 10, {0, 2, 3}}));
}

// 100,000 random entries (overlapping, equal starts, zero-length and
// dropped ones) inserted one by one: every segment of positive length shows
// exactly the entries that cover it, in read order; then rebuilt segments,
// FindEntryAt and FindSegmentAt against references computed here.
TEST(DocumentSegments, RandomModel) {
  std::mt19937 rng(4811);
  CSimpleTextSubtitle doc;
  struct E {
    int32_t start, end;
  };
  std::vector<E> kept;
  for (int i = 0; i < 100000; i++) {
    int32_t start = int32_t(rng() % 20000000);
    // Rounds down to a multiple of 10,000, so about a quarter of the entries share 2,000 possible
    // starts.
    if (rng() % 4 == 0) start -= start % 10000;  // many equal starts
    int32_t length = int32_t(rng() % 3000);
    if (rng() % 20 == 0) length = 0;
    if (rng() % 50 == 0) length = -5;  // dropped: ends before it starts
    bool blank = rng() % 50 == 0;      // dropped: no text
    Add(doc, start, start + length, blank ? L" \t" : L"t");
    // Mirrors what the document accepts, so an index into kept is also the entry's index. Read
    // order equals that index, which lets the lists be checked with is_sorted.
    if (length >= 0 && !blank) kept.push_back(E{start, start + length});
  }
  ASSERT_EQ(doc.GetEntryCount(), int32_t(kept.size()));
  // Taken before SortEntries, so these are the segments as single inserts left them.
  std::vector<Seg> segs = Segments(doc);
  size_t listed = 0;
  for (size_t k = 0; k < segs.size(); k++) {
    const Seg& s = segs[k];
    ASSERT_LE(s.start, s.end) << k;
    if (k > 0) {
      ASSERT_LE(segs[k - 1].end, s.start) << k;
      ASSERT_LE(segs[k - 1].start, s.start) << k;
    }
    ASSERT_TRUE(std::is_sorted(s.entries.begin(), s.entries.end())) << k;
    ASSERT_TRUE(std::adjacent_find(s.entries.begin(), s.entries.end()) == s.entries.end()) << k;
    // Zero-length segments are left out here and in the loop below; the two totals are comparable
    // only if both skip them.
    if (s.start < s.end) listed += s.entries.size();
    for (int32_t i : s.entries) ASSERT_TRUE(kept[size_t(i)].start <= s.start && s.end <= kept[size_t(i)].end) << k;
  }
  // Every segment an entry covers lists it: with the lists' own entries all
  // covering, the counts agree only when the lists are exact.
  size_t covering = 0;
  for (size_t i = 0; i < kept.size(); i++) {
    // Finds the first segment starting at or after the entry's start. This relies on the ascending
    // starts asserted above; an earlier segment cannot lie wholly inside the entry.
    auto it = std::lower_bound(segs.begin(), segs.end(), kept[i].start,
                               [](const Seg& s, int32_t t) { return s.start < t; });
    for (; it != segs.end() && it->start < kept[i].end; ++it) {
      if (it->start == it->end || it->end > kept[i].end) continue;
      ASSERT_TRUE(std::binary_search(it->entries.begin(), it->entries.end(), int32_t(i))) << i;
      covering++;
    }
  }
  EXPECT_EQ(listed, covering);

  // Sorted and rebuilt: contiguous segments between each pair of distinct
  // times, with the entries covering each.
  doc.SortEntries();
  // Sorting renumbers the entries, so indexes into kept no longer match. The model is read back
  // from the document instead.
  std::vector<E> sorted;
  for (int32_t i = 0; i < doc.GetEntryCount(); i++) sorted.push_back(E{doc.GetEntry(i).start, doc.GetEntry(i).end});
  // Compares starts only; the order among equal starts is left open.
  ASSERT_TRUE(std::is_sorted(sorted.begin(), sorted.end(), [](const E& a, const E& b) { return a.start < b.start; }));
  std::vector<int32_t> times;
  for (const E& e : sorted) {
    times.push_back(e.start);
    times.push_back(e.end);
  }
  std::sort(times.begin(), times.end());
  // unique removes only neighbouring duplicates, so the sort must come first. N distinct times
  // then bound N - 1 segments, gaps included.
  times.erase(std::unique(times.begin(), times.end()), times.end());
  segs = Segments(doc);
  ASSERT_EQ(segs.size(), times.size() - 1);
  std::vector<size_t> counts(segs.size());
  for (size_t k = 0; k < segs.size(); k++) {
    ASSERT_EQ(segs[k].start, times[k]);
    ASSERT_EQ(segs[k].end, times[k + 1]);
  }
  // A sweep: +1 at the start's segment, -1 at the end's.
  std::vector<int64_t> delta(segs.size() + 1);
  // With times 0, 5, 10 and 20, an entry from 5 to 20 adds 1 at index 1 and takes it off at 3, so
  // segments 1 and 2 count it. An entry ending at the last time needs the extra slot of delta.
  for (const E& e : sorted) {
    if (e.start == e.end) continue;
    delta[size_t(std::lower_bound(times.begin(), times.end(), e.start) - times.begin())]++;
    delta[size_t(std::lower_bound(times.begin(), times.end(), e.end) - times.begin())]--;
  }
  int64_t running = 0;
  for (size_t k = 0; k < segs.size(); k++) {
    running += delta[k];
    // The sum so far is the number of entries covering segment k, found without looking at the
    // document's lists.
    ASSERT_EQ(int64_t(segs[k].entries.size()), running) << k;
    ASSERT_TRUE(std::is_sorted(segs[k].entries.begin(), segs[k].entries.end())) << k;
    for (int32_t i : segs[k].entries) ASSERT_TRUE(sorted[size_t(i)].start <= segs[k].start && segs[k].end <= sorted[size_t(i)].end);
  }

  for (int probe = 0; probe < 20000; probe++) {
    // Runs from -2000 to 20,001,999, so some probes can fall before the first entry or behind the
    // last start.
    int32_t t = int32_t(rng() % 20004000) - 2000;
    // Random times seldom hit a start exactly, so every third probe takes one, to reach the
    // equality rule.
    if (probe % 3 == 0) t = sorted[rng() % sorted.size()].start;
    // FindEntryAt: the last entry when t is at or after its start, else the
    // first starting at t, else the last starting before t, else -1.
    int32_t expected;
    // Must be tested first: with starts 0, 10 and 10, time 10 gives the last entry, 2, and not the
    // first match, 1.
    if (t >= sorted.back().start) {
      expected = int32_t(sorted.size() - 1);
    } else {
      auto lo = std::lower_bound(sorted.begin(), sorted.end(), t, [](const E& e, int32_t v) { return e.start < v; });
      if (lo != sorted.end() && lo->start == t) {
        expected = int32_t(lo - sorted.begin());
      } else {
        // lo is the first entry starting after t, so the one before it is wanted; when t precedes
        // them all this gives -1.
        expected = int32_t(lo - sorted.begin()) - 1;
      }
    }
    ASSERT_EQ(doc.FindEntryAt(t, 25), expected) << t;

    // -7 is no possible result, so a value left unwritten would show.
    int32_t index = -7, count = -7;
    const STSSpan* found = doc.FindSegmentAt(t, 25, &index, &count);
    ASSERT_EQ(count, int32_t(segs.size()));
    if (t < segs.front().start) {
      EXPECT_EQ(found, nullptr);
      EXPECT_EQ(index, -1);
    } else if (t >= segs.back().end) {
      EXPECT_EQ(found, nullptr);
      EXPECT_EQ(index, int32_t(segs.size()));
    } else {
      // Takes the last boundary at or before t. Segments are half-open, so a time on a boundary
      // belongs to the segment that starts there.
      auto at = std::upper_bound(times.begin(), times.end(), t) - times.begin() - 1;
      EXPECT_EQ(index, int32_t(at)) << t;
      // An empty segment yields null though its index is reported. The last one is returned even
      // when empty, as it is when a zero-length entry lies behind all the others.
      bool shows = !segs[size_t(at)].entries.empty() || size_t(at) == segs.size() - 1;
      EXPECT_EQ(found != nullptr, shows) << t;
      if (found) {
        EXPECT_EQ(found->start, segs[size_t(at)].start);
      }
    }
  }
}

TEST(DocumentLookups, EntryAndSegmentEdges) {
  CSimpleTextSubtitle doc;
  for (int32_t s : {0, 10, 10, 20}) Add(doc, s, s + 5);
  // At 10 the first of two equal starts wins. At 15 the result is entry 2 although it has ended:
  // the lookup goes by starts and ignores ends.
  struct Case {
    int32_t t, entry;
  } cases[] = {{10, 1}, {15, 2}, {25, 3}, {-5, -1}, {0, 0}, {20, 3}, {3, 0}};
  for (const Case& c : cases) EXPECT_EQ(doc.FindEntryAt(c.t, 25), c.entry) << c.t;
  // An index out of range gives -1 here, where GetEntry throws.
  EXPECT_EQ(doc.EntryStartMs(4, 25), -1);
  EXPECT_EQ(doc.SegmentEndMs(-1, 25), -1);

  CSimpleTextSubtitle gaps;
  Add(gaps, 0, 10);
  Add(gaps, 20, 30);
  // Without the rebuild the gap would have no segment, and index 1 and the count of 3 below would
  // not hold.
  gaps.RebuildSegments();
  int32_t index = 99, count = 0;
  EXPECT_EQ(gaps.FindSegmentAt(15, 25, &index, &count), nullptr);
  EXPECT_EQ(index, 1) << "the gap's index is reported";
  EXPECT_EQ(count, 3);
  // The end is exclusive, so 30 is already behind the last segment and the index equals the count.
  EXPECT_EQ(gaps.FindSegmentAt(30, 25, &index), nullptr);
  EXPECT_EQ(index, 3);
  EXPECT_EQ(gaps.FindSegmentAt(-1, 25, &index), nullptr);
  EXPECT_EQ(index, -1);
  ASSERT_NE(gaps.FindSegmentAt(25, 25, &index), nullptr);
  EXPECT_EQ(index, 2);
  ASSERT_NE(gaps.FindSegmentAt(0, 25), nullptr);

  CSimpleTextSubtitle empty;
  // Shows that an empty document writes the count but leaves the index as it was.
  index = 42;
  EXPECT_EQ(empty.FindSegmentAt(0, 25, &index, &count), nullptr);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(index, 42);
  EXPECT_EQ(empty.FindEntryAt(0, 25), -1);
}

TEST(DocumentTiming, FrameModeAndConversions) {
  CSimpleTextSubtitle doc;
  Add(doc, 100, 101);
  Add(doc, 1, 2);
  // In mode 1 the stored numbers are frames: frame 100 at 25 per second is 4000 ms.
  doc.timingMode = 1;
  EXPECT_EQ(doc.EntryStartMs(0, 25), 4000);
  EXPECT_EQ(doc.EntryStartMs(1, 25), 40);
  // 1000 / 23.976 is 41.7: 41 when looked up, but 42 after the conversion below.
  EXPECT_EQ(doc.EntryStartMs(1, 23.976), 41) << "lookups truncate";
  // A mode the document does not know yields 0 and not an error.
  doc.timingMode = 7;
  EXPECT_EQ(doc.EntryStartMs(0, 25), 0);
  doc.timingMode = 1;
  // Also sets the mode to milliseconds, which is what makes the second call below do nothing.
  doc.FramesToMilliseconds(23.976);
  EXPECT_EQ(doc.timingMode, 0);
  EXPECT_EQ(doc.GetEntry(1).start, 42) << "conversion rounds";
  doc.FramesToMilliseconds(25);  // already milliseconds: nothing
  EXPECT_EQ(doc.GetEntry(1).start, 42);
  doc.MillisecondsToFrames(25);
  EXPECT_EQ(doc.timingMode, 1);
  // Frame 100 went through 23.976 and came back through 25: 4171 * 25 / 1000 is 104.3.
  EXPECT_EQ(doc.GetEntry(0).start, 104) << "4171 ms at 25 frames per second";
  // The segments are converted too: the first starts with entry 1, whose 42 ms become frame 1.
  EXPECT_EQ(doc.GetSegment(0).start, 1);
}

class CountingDocument : public CSimpleTextSubtitle {
 public:
  // Counts the notifications, so the test can tell which operations report a change.
  void OnChanged() override { changes++; }
  int changes = 0;
};

TEST(DocumentStyles, RegisterRenamesAClash) {
  CountingDocument doc;
  doc.InsertEntry(L"a", true, 0, 1, L"Default");
  doc.InsertEntry(L"b", true, 0, 1, L"Title5");
  // An empty name registers as Default, so the next call meets an equal style and the count stays
  // 1. The test deletes none of the styles it hands over.
  doc.RegisterStyle(L"", new STSStyle);
  doc.RegisterStyle(L"Default", new STSStyle);  // equal: the new one is dropped
  EXPECT_EQ(doc.styles.GetCount(), 1u);
  STSStyle* other = new STSStyle;
  other->fontSize = 30;
  // On a clash the new style takes the name and the old one moves to Default2. Entries that used
  // the old style follow it, so their look does not change.
  doc.RegisterStyle(L"Default", other);
  EXPECT_EQ(doc.styles.Find(L"Default"), other);
  ASSERT_NE(doc.styles.Find(L"Default2"), nullptr);
  // The untouched size of 18 proves that the older style was the one renamed.
  EXPECT_EQ(doc.styles.Find(L"Default2")->fontSize, 18.0);
  EXPECT_EQ(doc.GetEntry(0).style, L"Default2");

  doc.RegisterStyle(L"Title5", new STSStyle);
  STSStyle* t = new STSStyle;
  t->italic = 1;
  // A name ending in a number is counted up, so the old style becomes Title6 and not Title52.
  doc.RegisterStyle(L"Title5", t);
  EXPECT_NE(doc.styles.Find(L"Title6"), nullptr);
  EXPECT_EQ(doc.GetEntry(1).style, L"Title6");
  // Neither inserting entries nor registering styles notifies; sorting does, once.
  EXPECT_EQ(doc.changes, 0);
  doc.SortEntries();
  EXPECT_EQ(doc.changes, 1);
}

TEST(DocumentStyles, DefaultsUnknownsAndEntryStyles) {
  CSimpleTextSubtitle doc;
  doc.InsertEntry(L"a", true, 0, 1, L"Ghost");
  doc.InsertEntry(L"b", true, 0, 1, L"Ghost");
  doc.InsertEntry(L"c", true, 0, 1, L"Phantom");
  STSStyle copy;
  // Looking up a missing style returns null and creates nothing, while copying it falls back to a
  // generated Default.
  EXPECT_EQ(doc.StyleOfEntry(0), nullptr);
  EXPECT_TRUE(doc.CopyStyleOfEntry(0, copy)) << "makes the default style";
  EXPECT_TRUE(doc.defaultStyleGenerated);
  EXPECT_EQ(doc.styles.Find(L"Default")->charSet, 1);
  // The style exists already, so the requested character set 128 is not applied; the call only
  // clears the generated mark.
  STSStyle* def = doc.EnsureDefaultStyle(128);
  EXPECT_EQ(def->charSet, 1);
  EXPECT_FALSE(doc.defaultStyleGenerated);

  qmtest::Ui() = {};
  qmtest::SetMessageBoxAnswer(IDOK);
  doc.ReplaceUnknownStyles();
  // Two entries share Ghost, so three entries raise two boxes.
  EXPECT_EQ(qmtest::Ui().messageBoxes, 2) << "once per unknown name";
  EXPECT_NE(qmtest::Ui().lastText.find(L"Unknown style found: \"Phantom\", changed to \"Default\"!"),
            std::wstring::npos);
  for (int i = 0; i < 3; i++) EXPECT_EQ(doc.GetEntry(i).style, L"Default");

  CSimpleTextSubtitle quiet;
  quiet.InsertEntry(L"a", true, 0, 1, L"A");
  quiet.InsertEntry(L"b", true, 0, 1, L"B");
  qmtest::Ui() = {};
  qmtest::SetMessageBoxAnswer(IDCANCEL);
  // Cancel at the first unknown name means that no box appears for the second.
  quiet.ReplaceUnknownStyles();
  EXPECT_EQ(qmtest::Ui().messageBoxes, 1) << "Cancel ends the warnings";

  CSimpleTextSubtitle rel;
  STSStyle* d = new STSStyle;
  d->relativeTo = 1;
  rel.RegisterStyle(L"Default", d);
  rel.RegisterStyle(L"Sign", new STSStyle);
  rel.InsertEntry(L"s", true, 0, 1, L"Sign");
  // Sign keeps its initial relativeTo, which defers to Default, so the copy receives 1 from there.
  ASSERT_TRUE(rel.CopyStyleOfEntry(0, copy));
  EXPECT_EQ(copy.relativeTo, 1) << "2 takes the value of Default";
  // A bad index throws, while an unknown style name only falls back.
  EXPECT_THROW(rel.CopyStyleOfEntry(3, copy), CSubtitleError);
}

TEST(DocumentText, TwoFormsAndPlainText) {
  CSimpleTextSubtitle doc;
  STSStyle* sjis = new STSStyle;
  // The character set of the entry's style decides how its bytes and Unicode are converted into
  // each other.
  sjis->charSet = SHIFTJIS_CHARSET;
  doc.RegisterStyle(L"JP", sjis);
  // The false flag marks byte text: each wide character carries one Shift-JIS byte, so the two
  // kanji take four.
  doc.InsertEntry(WidenBytes("{\\i1}\x93\xFA{\\i}\n\x96\x7B"), false, 0, 1, L"JP");
  EXPECT_EQ(doc.EntryTextWide(0), L"{\\i1}\u65e5{\\i}\\N\u672c");
  // false asks for the plain form, with <i> tags and real line breaks in place of override codes
  // and \N.
  EXPECT_EQ(doc.EntryTextWide(0, false), L"<i>\u65e5</i>\n\u672c");
  EXPECT_EQ(doc.EntryTextBytes(0, false), "<i>\x93\xFA</i>\n\x96\x7B");
  // The entry keeps its byte form: the Unicode text is converted on the way in, and only
  // ConvertEntryText switches the form.
  doc.SetEntryText(0, std::wstring(L"\u672c\n\u65e5"), true);
  EXPECT_EQ(doc.GetEntry(0).text, WidenBytes("\x96\x7B\\N\x93\xFA"));
  doc.ConvertEntryText(0, true);
  EXPECT_TRUE(doc.GetEntry(0).isUnicode);
  EXPECT_EQ(doc.GetEntry(0).text, L"\u672c\\N\u65e5");
  EXPECT_EQ(doc.EntryTextMultibyte(0), WidenBytes("\x96\x7B\\N\x93\xFA"));
}

TEST(DocumentCopy, CopyAndConcatenate) {
  CSimpleTextSubtitle a, b;
  Add(a, 0, 100, L"a0");
  Add(a, 200, 300, L"a1");
  a.RegisterStyle(L"Default", new STSStyle);
  a.scriptWidth = 640;
  a.name = L"en";
  Add(b, 0, 50, L"b0");
  STSStyle* bs = new STSStyle;
  bs->fontSize = 40;
  b.RegisterStyle(L"Default", bs);

  CSimpleTextSubtitle c;
  c.Copy(a);
  EXPECT_EQ(c.GetEntryCount(), 2);
  EXPECT_EQ(c.GetSegmentCount(), a.GetSegmentCount());
  EXPECT_EQ(c.scriptWidth, 640);
  EXPECT_EQ(c.name, L"en");
  EXPECT_NE(c.styles.Find(L"Default"), a.styles.Find(L"Default")) << "styles are copied, not shared";

  // b0 moves from 0-50 to 250-300, and its read order continues after the two entries already
  // there.
  c.Concatenate(b, 250);  // a1 starts before 250: kept
  ASSERT_EQ(c.GetEntryCount(), 3);
  EXPECT_EQ(c.GetEntry(2).start, 250);
  EXPECT_EQ(c.GetEntry(2).readOrder, 2);
  // The two Default styles differ in font size, so registering b's causes the usual renaming.
  EXPECT_NE(c.styles.Find(L"Default2"), nullptr);
  a.Concatenate(b, 150);  // a1 starts after 150: cut
  ASSERT_EQ(a.GetEntryCount(), 2);
  EXPECT_EQ(a.GetEntry(1).text, L"b0");
  // A negative time appends at the last end, here 200, where b0 finished after its move to 150.
  a.Concatenate(b, -1);  // behind the last end
  EXPECT_EQ(a.GetEntry(2).start, 200);
}

}  // namespace
