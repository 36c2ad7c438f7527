// SubViewer, MicroDVD and RealText readers, MicroDVD style codes and the
// RealText parser; hand-written files checked against what ffprobe reads.
#include <gtest/gtest.h>
#include <windows.h>

#include <memory>

#include "reader_test_util.h"
#include "realtext_parser.h"
#include "support/fixture_checks.h"
#include "support/qmtest.h"
#include "subtitle_document.h"
#include "subtitle_readers.h"
#include "tag_conversion.h"

namespace {

using subtest::ExpectEntries;
using subtest::OpenBytes;
using subtest::ReadPackets;

// Times here carry hundredths: 00:01:02:05 is 62 s plus 5 x 10 ms = 62050, and x99 adds 990 ms to
// 64 s. Header tags set a state that later entries inherit as override codes, which is why
// "it,st,ud" marks entry a and "no" clears it for b. A value equal to the default style's gives no
// code.
TEST(SubViewerReader, TimesTextAndTagState) {
  struct Case {
    const char* what;
    std::string file;
    bool opens;
    std::vector<subtest::Expect> entries;
  } cases[] = {
      {"hundredths and [br]", "00:00:01.50,00:00:03.00\nHello[br]World\n", true, {{1500, 3000, L"Hello\\NWorld"}}},
      {"any separator before the hundredths", "00:01:02:05,00:01:04x99\n x \n", true, {{62050, 64990, L"x"}}},
      {"a colour other than the default", "[COLF]&H00FF00\n00:00:01.00,00:00:02.00\nHi\n", true,
       {{1000, 2000, L"{\\c&H00FF00}Hi"}}},
      {"default size, face and colour add nothing",
       "[SIZE]18\n[FONT]arial\n[COLF]&HFFFFFF\n00:00:01.00,00:00:02.00\nHi\n", true, {{1000, 2000, L"Hi"}}},
      {"several tags on a line, values trimmed of commas",
       "[FONT]Times,[SIZE]24 ,[COLF]&HFFFFFF,[STYLE]it,bd\n00:00:01.00,00:00:02.00\nx\n", true,
       {{1000, 2000, L"{\\fnTimes\\fs24\\i1}x"}}},
      {"style flags kept until no", "[STYLE]it,st,ud\n0:0:1.0,0:0:2.0\na\n[STYLE]no\n0:0:3.0,0:0:4.0\nb\n", true,
       {{1000, 2000, L"{\\i1\\s1\\u1}a"}, {3000, 4000, L"b"}}},
      {"a short colour value stays", "[COLF]&\n0:0:1.0,0:0:2.0\nc\n", true, {{1000, 2000, L"{\\c&}c"}}},
      {"header names ignored", "[INFORMATION]\n[TITLE]t\n[END INFORMATION]\n0:0:1.0,0:0:2.0\nd\n", true,
       {{1000, 2000, L"d"}}},
      {"a timing line at the end has no text", "0:0:1.0,0:0:2.0\ne\n\n0:0:3.0,0:0:4.0\n", true,
       {{1000, 2000, L"e"}}},
      {"nine fields are not a timing line", "0:0:1.0,0:0:2\nf\n", false, {}},
      {"text first", "Hello\n0:0:1.0,0:0:2.0\nx\n", false, {}},
  };
  // A refused file is checked by the result of the open alone; entries and timing mode are
  // compared just for the cases that open.
  for (const auto& c : cases) {
    CSimpleTextSubtitle doc;
    EXPECT_EQ(OpenBytes(doc, c.file), c.opens) << c.what;
    if (c.opens) {
      ExpectEntries(doc, c.entries, c.what);
      EXPECT_EQ(doc.timingMode, 0) << c.what;
    }
  }
}

TEST(MicroDvdReader, FramesOpenEndsAndStyles) {
  CSimpleTextSubtitle doc;
  // The three open ends take different routes: 300 stops at the next start, 330; 500 would reach
  // 570 but is capped at 500 + 60 = 560; 700 has no follower and gets 760.
  ASSERT_TRUE(OpenBytes(doc, "{100}{200}Hello|World\n\n{300}{}A\n{330}{400}B\n{500}{}C\n{570}{600}D\n{700}{}E\n"));
  // An open end closes at the next start, but never beyond 60 frames.
  ExpectEntries(doc,
                {{100, 200, L"Hello\\NWorld"},
                 {300, 330, L"A"},
                 {330, 400, L"B"},
                 {500, 560, L"C"},
                 {570, 600, L"D"},
                 {700, 760, L"E"}},
                "frames");
  // Mode 1 means start and end are frame numbers, so a frame rate is needed to get time: frame 100
  // at 25 per second is 100 / 25 = 4 s, and frame 200 is 8 s.
  EXPECT_EQ(doc.timingMode, 1);
  EXPECT_EQ(doc.EntryStartMs(0, 25.0), 4000);
  EXPECT_EQ(doc.EntryEndMs(0, 25.0), 8000);

  CSimpleTextSubtitle styled;
  // A line that opens with a name in braces defines a style, and the timed lines after it use that
  // style. The name's case is normalised, so {DEFAULT} is stored as "Default" and {sIGN} as
  // "Sign"; Find is case-sensitive and needs exactly those forms.
  ASSERT_TRUE(OpenBytes(styled, "{DEFAULT}{c:$0000FF}{f:Times}{s:24}{y:bi}\n{1}{2}x\n{sIGN}{p:0}{h:128}\n{3}{4}y\n"));
  const STSStyle* def = styled.styles.Find(L"Default");
  ASSERT_NE(def, nullptr);
  EXPECT_EQ(def->colors[0], 0x0000FFu);
  EXPECT_EQ(def->fontName, L"Times");
  EXPECT_EQ(def->fontSize, 24.0);
  EXPECT_EQ(def->fontWeight, FW_BOLD);
  EXPECT_TRUE(def->italic);
  const STSStyle* sign = styled.styles.Find(L"Sign");
  ASSERT_NE(sign, nullptr);
  EXPECT_EQ(sign->alignment, 8);
  EXPECT_EQ(sign->charSet, 128);
  EXPECT_EQ(styled.GetEntry(0).style, L"Default");
  EXPECT_EQ(styled.GetEntry(1).style, L"Sign");

  // One line that doesn't fit fails the whole open, whether it comes before the valid line or
  // after it, as in the second file.
  const char* rejected[] = {"{}{x}\n{1}{2}a\n", "{1}{2}a\nplain text\n", "{x\n{1}{2}a\n"};
  for (const char* file : rejected) {
    CSimpleTextSubtitle bad;
    EXPECT_FALSE(OpenBytes(bad, file)) << file;
  }
}

TEST(MicroDvdReader, StyleCodes) {
  // Codes are read in either case, and an empty or unreadable value leaves the default: {p:} keeps
  // alignment 2, {s:x} keeps size 18 and {c:$zz} keeps white. The last row lacks its closing
  // brace, yet its italic flag still counts.
  struct Case {
    const wchar_t* text;
    int alignment, weight, italic, underline, strikeOut;
    uint32_t colour;
    double size;
  } cases[] = {
      {L"", 2, FW_BOLD, 0, 0, 0, 0xFFFFFF, 18},
      {L"{p:0}", 8, FW_BOLD, 0, 0, 0, 0xFFFFFF, 18},
      {L"{P:1}{Y:US}", 2, FW_BOLD, 0, 1, 1, 0xFFFFFF, 18},
      {L"{p:}{C:$ff00}{s:x}", 2, FW_BOLD, 0, 0, 0, 0xFF00, 18},
      {L"{c:$zz}{s:9.5}{y:i", 2, FW_BOLD, 1, 0, 0, 0xFFFFFF, 9.5},
  };
  for (const auto& c : cases) {
    // The function hands over a new style that the caller must delete, hence the unique_ptr.
    std::unique_ptr<STSStyle> s(MicroDvdStyleFromText(c.text));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->alignment, c.alignment) << c.text;
    EXPECT_EQ(s->fontWeight, c.weight) << c.text;
    EXPECT_EQ(s->italic, c.italic) << c.text;
    EXPECT_EQ(s->underline, c.underline) << c.text;
    EXPECT_EQ(s->strikeOut, c.strikeOut) << c.text;
    EXPECT_EQ(s->colors[0], c.colour) << c.text;
    EXPECT_EQ(s->fontSize, c.size) << c.text;
  }
}

using Spans = std::map<std::pair<int32_t, int32_t>, std::wstring>;

// The map is keyed by start and end in milliseconds, so spans iterate in time order. The parser is
// local, so the map is returned by value. Parse is expected to succeed on any text given here,
// even empty or cut short; EXPECT is used because ASSERT can't return from a function with a
// result.
Spans ParseRealText(const std::wstring& text) {
  CRealTextParser parser;
  EXPECT_TRUE(parser.Parse(text));
  return parser.document.timedText;
}

TEST(RealTextParser, WindowTimesAndTags) {
  // A span without an end closes at the next begin, or after 4000 ms if there is none or it lies
  // earlier. So begin 5 followed by begin 3 gives 5000-9000 and 3000-7000. Text stays in the
  // window until <clear/>, which is why the second row shows A and then AB. The window's own
  // duration doesn't limit a span: Bye runs to 6500.
  struct Case {
    const wchar_t* text;
    Spans spans;
  } cases[] = {
      {L"\n<window duration='10'><time begin='0'/>Hello <b>World</b><time begin='2.5'/><clear/>Bye</window>",
       {{{0, 2500}, L"Hello <b>World</b>"}, {{2500, 6500}, L"Bye"}}},
      {L"<time begin='1' end='3'/>A<time begin='2'/>B", {{{1000, 3000}, L"A"}, {{2000, 6000}, L"AB"}}},
      {L"<time begin='5'/>A<time begin='3'/>", {{{3000, 7000}, L"A"}, {{5000, 9000}, L"A"}}},
      {L"<time begin='1'/><font size='12' color='red'>x", {{{1000, 5000}, L"<font color=\"red\">x"}}},
      {L"<time begin='1'/><font size='18' color='red'>x</font>",
       {{{1000, 5000}, L"<font color=\"red\" size=\"18\">x</font>"}}},
      {L"<time begin='1'/><font size='+1'/>x", {{{1000, 5000}, L"<font size=\"+1\"></font>x"}}},
      {L"<time begin='1'/><!-- a > b -->x", {{{1000, 5000}, L"b -->x"}}},
      {L"<time begin='1'/><b>a<clear/>c</b>", {{{1000, 5000}, L"<b>c</b>"}}},
      {L"<time begin='1'/><b></b>", {}},
      {L"<TIME BEGIN='1' End='2'/>Ab<BR>c", {{{1000, 2000}, L"Ab\nc"}}},
      {L"<time begin='1'/>br b i font", {{{1000, 5000}, L"br b i font"}}},
      {L"<time begin='1'/><center/><required>x</required><u>y", {{{1000, 5000}, L"xy"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseRealText(c.text), c.spans) << c.text;

  CRealTextParser parser;
  // <center> leaves no mark in the text, so it is checked through the document's flag. Attribute
  // names are stored in lower case (Duration becomes duration), and the slash before ">" sets
  // isClose on the window tag.
  parser.Parse(L"<window type=\"generic\" Duration='5' /><center>");
  EXPECT_TRUE(parser.document.centered);
  EXPECT_EQ(parser.document.windowTag.name, L"window");
  EXPECT_EQ(parser.document.windowTag.attributes, (std::map<std::wstring, std::wstring>{{L"duration", L"5"},
                                                                                          {L"type", L"generic"}}));
  EXPECT_TRUE(parser.document.windowTag.isClose);
}

// Fields count in base 60 from the right, and the fraction is a true decimal: 1:02:03.04 is 3723 s
// plus 40 ms. The nine-field value comes to 173703464521689 s; times 1000 it exceeds 32 bits, and
// the low 32 bits, 0x7311e7a8, are what remains.
TEST(RealTextParser, TimeValues) {
  struct {
    const wchar_t* value;
    int32_t ms;
  } cases[] = {{L"5", 5000},       {L"2.5", 2500},  {L"2.500", 2500},        {L"0:00:04", 4000},
               {L"1:30", 90000},   {L"1:02:03.04", 3723040}, {L"", 0},        {L"x", 0},
               {L" 7", 7000},      {L"-1", -1000},  {L"1:2:3:4:5:6:7:8:9", int32_t(0x7311e7a8u)}};
  for (const auto& c : cases) EXPECT_EQ(CRealTextParser::ParseTime(c.value), c.ms) << c.value;
}

// Input that ends inside a tag ends the reading; what was shown before stays.
TEST(RealTextParser, InputEndingInsideATag) {
  // Each tail breaks off at a different point of a tag: after the bracket, in the name, in a
  // comment, in an attribute or at the closing slash. The unfinished <time begin='9' / must not
  // open a second span.
  const wchar_t* tails[] = {L"<",        L"</",       L"<b",        L"<b ",       L"<!",       L"<!-- x",
                            L"<font size=", L"<font size='1", L"<x a", L"<x /",    L"<time begin='9' /",
                            L"<i>\n</"};
  for (const wchar_t* tail : tails) {
    std::wstring text = std::wstring(L"<time begin='1'/>A") + tail;
    Spans spans = ParseRealText(text);
    // This has to stop the test on a wrong count, as begin() is dereferenced next. Just the times
    // are compared: 1000 plus the 4000 ms given to a span without an end.
    ASSERT_EQ(spans.size(), 1u) << text;
    EXPECT_EQ(spans.begin()->first, std::make_pair(1000, 5000)) << text;
  }
  EXPECT_TRUE(ParseRealText(L"<time").empty());
  EXPECT_TRUE(ParseRealText(L"").empty());
}

// A window that is never cleared grows with every time tag; a hostile file
// of many of them stops at the parser's work limit instead of filling memory.
TEST(RealTextParser, UnclearedWindowIsBounded) {
  std::wstring text;
  // The window would hold about 6 more characters at each tag, so storing all 100000 spans would
  // take some 30 billion characters. Each tag has its own start and end, which keeps the map keys
  // distinct and makes spans.size() a count of the spans stored.
  for (int i = 0; i < 100000; i++) text += L"<time begin='" + std::to_wstring(i) + L"' end='" + std::to_wstring(i + 1) + L"'/>words ";
  Spans spans = ParseRealText(text);
  size_t stored = 0;
  for (const auto& s : spans) stored += s.second.size();
  // The lower bound shows that what was read before the limit is kept; the upper one shows that
  // reading did stop early.
  EXPECT_GT(spans.size(), 100u);
  EXPECT_LT(spans.size(), 100000u);
  EXPECT_LE(int64_t(stored), CRealTextParser::kWorkLimit);
}

TEST(RealTextReader, EntriesInTimeOrder) {
  CSimpleTextSubtitle doc;
  // The begins run 5, 3, 20. The span at 5 gets 4 s because the next begin is earlier, while the
  // one at 3 lasts until 20 and still shows the uncleared text. The document must hold them sorted
  // by start, with angle tags turned into override codes.
  ASSERT_TRUE(OpenBytes(doc,
                        "<window duration='10'>\n  <time begin='5'/>Hello <b>World</b>\n<time begin='3'/>\n"
                        "<time begin='20' end='21'/><clear/><i>x</i><br/>y\n</window>\n"));
  ExpectEntries(doc,
                {{3000, 20000, L"Hello {\\b1}World{\\b}"},
                 {5000, 9000, L"Hello {\\b1}World{\\b}"},
                 {20000, 21000, L"{\\i1}x{\\i}\\Ny"}},
                "realtext");
  // A file whose spans hold no text yields no entries, and then the open fails.
  CSimpleTextSubtitle none;
  EXPECT_FALSE(OpenBytes(none, "<window><time begin='1'/></window>\n"));
}

// Drops whatever stands between angle brackets, turns a tag starting with lower-case <br into a
// line break and trims the result. A "<" without a ">" ends the copy there.
std::wstring WithoutAngleTags(const std::wstring& text) {
  std::wstring out;
  for (size_t i = 0; i < text.size(); i++) {
    if (text[i] != L'<') {
      out += text[i];
      continue;
    }
    size_t close = text.find(L'>', i);
    if (close == std::wstring::npos) break;
    if (text.compare(i, 3, L"<br") == 0) out += L'\n';
    // The loop's own i++ then steps past the ">".
    i = close;
  }
  return subtest::Trim(out);
}

// Where ffmpeg reads the format, our entries start when its packets do,
// and end with them where the file says when they end (ffmpeg ends a
// RealText span without an end at the window's duration, and a MicroDVD
// line without an end frame where the next begins). Texts compare once
// both are plain text.
TEST(ReadersAgainstFfprobe, SubViewerMicroDvdAndRealText) {
  struct Fixture {
    const char* name;
    int32_t mode;
  } fixtures[] = {{"hand.svw", 0}, {"hand.sub", 1}, {"hand.rt", 2}};
  for (const Fixture& f : fixtures) {
    ASSERT_TRUE(qmtest::FixtureMade("player/subtitles", f.name));
    ASSERT_TRUE(qmtest::FixtureMade("player/subtitles", std::string(f.name) + ".packets"));
    std::vector<subtest::Packet> packets =
        ReadPackets(qmtest::FixturePath("player/subtitles", std::string(f.name) + ".packets"));
    CSimpleTextSubtitle doc;
    ASSERT_TRUE(doc.Open(qmtest::FixturePath("player/subtitles", f.name).c_str(), DEFAULT_CHARSET)) << f.name;
    // For the MicroDVD file the starts and ends compared below are frame numbers, not
    // milliseconds.
    EXPECT_EQ(doc.timingMode, f.mode == 1 ? 1 : 0) << f.name;
    int32_t i = 0;
    for (const subtest::Packet& p : packets) {
      std::wstring data = qmtest::Widen(p.data);
      std::wstring text;
      // A packet whose end lies before its start counts as having no known end, so its end isn't
      // compared.
      bool endKnown = p.end >= p.start;
      if (f.mode == 0) {
        text = ReplaceNoCase(data, L"[br]", L"\n");
      } else if (f.mode == 1) {
        text = SsaToPlainText(MicroDvdToSsa(data, true, DEFAULT_CHARSET), true, DEFAULT_CHARSET);
      } else {
        text = WithoutAngleTags(data);
        endKnown = data.find(L"end=") != std::wstring::npos;
      }
      // A blank packet has no entry on our side, so i must not advance for it, or every later pair
      // would be shifted by one.
      if (subtest::Trim(text).empty()) continue;
      ASSERT_LT(i, doc.GetEntryCount()) << f.name;
      const STSEntry& e = doc.GetEntry(i);
      EXPECT_EQ(e.start, p.start) << f.name << " entry " << i;
      if (endKnown) EXPECT_EQ(e.end, p.end) << f.name << " entry " << i;
      std::wstring ours = SsaToPlainText(e.text, e.isUnicode, DEFAULT_CHARSET);
      // RealText entries go through the same stripping and trimming as the packet, so both sides
      // are compared in one form.
      EXPECT_EQ(f.mode == 2 ? WithoutAngleTags(ours) : ours, text) << f.name << " entry " << i;
      i++;
    }
    // Catches entries left over after the last packet. The minimum of three below keeps an empty
    // packet list from passing unnoticed.
    EXPECT_EQ(i, doc.GetEntryCount()) << f.name;
    EXPECT_GE(i, 3) << f.name;
  }
}

}  // namespace
