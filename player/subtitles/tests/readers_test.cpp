// SubRip, brace-time and SAMI readers, the reader table and Open; files
// made by ffmpeg checked entry by entry against what ffprobe reads.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "support/fixture_checks.h"
#include "reader_test_util.h"
#include "support/qmtest.h"
#include "subtitle_document.h"
#include "subtitle_readers.h"
#include "tag_conversion.h"

namespace {

using subtest::Expect;
using subtest::ExpectEntries;
using subtest::OpenBytes;
using subtest::Packet;
using subtest::ReadPackets;
using subtest::Trim;

// The digits after the separator are a plain count of milliseconds, so 0:0:1.5 is 1005 and not
// 1500. A new entry needs its number line as well as its timing line; without the number, both the
// blank line and the timing line become part of the text before. Blank lines at the end of a text
// are dropped.
TEST(SubRipReader, Cases) {
  struct Case {
    const char* what;
    std::string file;
    bool opens;
    std::vector<Expect> entries;
  } cases[] = {
      {"one entry with italics", "1\n00:00:01,500 --> 00:00:03,000\nHello\n<i>World</i>\n\n", true,
       {{1500, 3000, L"Hello\\N{\\i1}World{\\i}"}}},
      {"digits after the separator count milliseconds", "1\n0:0:1.5 --> 0:0:3.0\nx\n", true, {{1005, 3000, L"x"}}},
      {"blank line inside the text stays", "1\n00:00:01,000 --> 00:00:02,000\na\n\nb\n\n2\n00:00:03,000 --> 00:00:04,000\nc\n",
       true, {{1000, 2000, L"a\\N\\Nb"}, {3000, 4000, L"c"}}},
      {"a block without its number joins the previous text",
       "1\n00:00:01,000 --> 00:00:02,000\na\n\n00:00:03,000 --> 00:00:04,000\nb\n", true,
       {{1000, 2000, L"a\\N\\N00:00:03,000 --> 00:00:04,000\\Nb"}}},
      {"text after the second time ignored", "5\r\n00:00:01,000 --> 00:00:02,000 X1:10 X2:20\r\nz\r\n", true,
       {{1000, 2000, L"z"}}},
      {"arrows without blanks", "1\n00:00:01,000-->00:00:02,000\nz\n", true, {{1000, 2000, L"z"}}},
      {"first line text fails", "Hello\n00:00:01,000 --> 00:00:02,000\n", false, {}},
  };
  for (const auto& c : cases) {
    CSimpleTextSubtitle doc;
    EXPECT_EQ(OpenBytes(doc, c.file), c.opens) << c.what;
    if (c.opens) ExpectEntries(doc, c.entries, c.what);
  }
}

// The braces hold hours, minutes and seconds: {0:1:2} is 62 s. "|" becomes a line break, while
// angle tags stay in the text as they are.
TEST(BraceTimeReader, Cases) {
  CSimpleTextSubtitle doc;
  ASSERT_TRUE(OpenBytes(doc, "{0:1:2}{0:1:5}Hello|World\n\n{1:0:0}{1:0:1}<i>kept</i>\n"));
  ExpectEntries(doc, {{62000, 65000, L"Hello\\NWorld"}, {3600000, 3601000, L"<i>kept</i>"}}, "brace");
  EXPECT_EQ(doc.timingMode, 0);
  // A Shift-JIS trail byte 0x7C is not a line break.
  CSimpleTextSubtitle sjis;
  // The length counts bytes: 7 for each brace group, 2 for the Shift-JIS character, then "|" and
  // "b", 18 in all. 0x7C is also the code of "|", so the split has to know the charset to take
  // just the second one as a break.
  ASSERT_TRUE(sjis.Open(reinterpret_cast<const uint8_t*>("{0:0:1}{0:0:2}\x8E\x7C|b"), 18, SHIFTJIS_CHARSET, L""));
  // The text keeps one byte per unit, so the expected string is widened byte by byte and not
  // decoded.
  EXPECT_EQ(sjis.GetEntry(0).text, WidenBytes("\x8E\x7C\\Nb"));
  CSimpleTextSubtitle bad;
  // The first line is valid, but the second fails the open, and the entry already read must not
  // remain in the document.
  EXPECT_FALSE(OpenBytes(bad, "{0:1:2}{0:1:5}ok\nnot a time\n"));
  EXPECT_EQ(bad.GetEntryCount(), 0);
}

TEST(SamiReader, Cases) {
  CSimpleTextSubtitle doc;
  // An entry ends where the next SYNC starts. The block at 3000 holds just &nbsp; and gives no
  // entry, but still ends Hello at 3000. The last block has no follower and gets INT32_MAX. A raw
  // line break inside the text is dropped, so "two" and "lines" join, while <br> becomes \N.
  ASSERT_TRUE(OpenBytes(doc,
                        "<SAMI><BODY>\n<SYNC Start=1000><P>Hello\n<SYNC START=3000><P>&nbsp;\n"
                        "<sync start=\"4000\"><p>two\nlines<br>x\n<SYNC Start=5000ms><P>last\n"));
  ExpectEntries(doc, {{1000, 3000, L"Hello"}, {4000, 5000, L"twolines\\Nx"}, {5000, INT32_MAX, L"last"}}, "sami");
  CSimpleTextSubtitle comment;
  // If the SYNC inside the comment were read, there would be an entry starting at 1.
  ASSERT_TRUE(OpenBytes(comment, "<SAMI>\n<!-- <SYNC Start=1> -->\n<SYNC Start=10>a\n"));
  ExpectEntries(comment, {{10, INT32_MAX, L"a"}}, "one-line comment skipped");
  CSimpleTextSubtitle none;
  // The same kind of SYNC line without the <SAMI> line before it isn't recognised.
  EXPECT_FALSE(OpenBytes(none, "<SYNC Start=10>a\n"));
}

TEST(TimedLineReader, Cases) {
  CSimpleTextSubtitle doc;
  // Hello has 5 characters, so it lasts 1000 + 5 x 50 = 1250 ms. "Two|lines" counts 3 + 1 + 5 = 9
  // and lasts 1450 ms, after its outer blanks are trimmed. "0:00:07" serves as time and text at
  // once, and its 7 characters give 1350 ms.
  ASSERT_TRUE(OpenBytes(doc, "0:01:05:Hello\n\n  1:00:00:Two|lines  \n0:00:07\n"));
  // Shown 1 s plus 50 ms a character (a line break counts as one).
  // The last line has no third ":", so its whole text is shown.
  ExpectEntries(doc, {{65000, 66250, L"Hello"}, {3600000, 3601450, L"Two\\Nlines"}, {7000, 8350, L"0:00:07"}},
                "timed lines");
  EXPECT_EQ(doc.timingMode, 0);
  CSimpleTextSubtitle sjis;
  // 8 bytes of time and 4 of text; as in the brace-time test, the 0x7C inside the character must
  // survive.
  ASSERT_TRUE(sjis.Open(reinterpret_cast<const uint8_t*>("0:00:01:\x8E\x7C|b"), 12, SHIFTJIS_CHARSET, L""));
  EXPECT_EQ(sjis.GetEntry(0).text, WidenBytes("\x8E\x7C\\Nb"));
  CSimpleTextSubtitle bad;
  // Three numbers are required. The second line has two, which fails the open and discards the
  // entry from the first.
  EXPECT_FALSE(OpenBytes(bad, "0:00:01:ok\n0:00 two numbers\n"));
  EXPECT_EQ(bad.GetEntryCount(), 0);
}

TEST(Mpl2Reader, CasesAndTextForm) {
  CSimpleTextSubtitle doc;
  // Times count tenths of a second: [25] is 2500 ms. A slash at the start of a line makes that
  // line alone italic, so the codes are closed before the \N. Blanks around each line are trimmed
  // before the slash is looked for.
  ASSERT_TRUE(OpenBytes(doc, "[10][25]/Hello|World\n\n [30][42] a | /b |c \n"));
  ExpectEntries(doc, {{1000, 2500, L"{\\i1}Hello{\\i0}\\NWorld"}, {3000, 4200, L"a\\N{\\i1}b{\\i0}\\Nc"}}, "mpl2");
  struct {
    const wchar_t* in;
    const wchar_t* out;
  } forms[] = {{L"", L""}, {L"|", L"\\N"}, {L"/", L"{\\i1}{\\i0}"}, {L"a//b", L"a//b"}, {L" /x ", L"{\\i1}x{\\i0}"}};
  // A lone slash still gives an empty italic pair, and slashes inside a line are ordinary text.
  for (const auto& f : forms) EXPECT_EQ(Mpl2ToSsa(f.in), f.out) << f.in;
  CSimpleTextSubtitle bad;
  EXPECT_FALSE(OpenBytes(bad, "[10][25]a\n[30]b\n"));
  EXPECT_EQ(bad.GetEntryCount(), 0);
}

TEST(OpenDocument, TableNamesAndSettings) {
  size_t count = 0;
  // The order of this table matters because a reader that fails after adding entries ends the
  // search, so a reader placed too early could keep the right one from being tried.
  const CSimpleTextSubtitle::ReaderEntry* readers = CSimpleTextSubtitle::Readers(count);
  ASSERT_GE(count, 7u);
  EXPECT_STREQ(readers[0].format, "SubRip");
  EXPECT_STREQ(readers[1].format, "brace-time");
  // Timed lines before the scripts, MPL2 after them.
  std::vector<std::string> names;
  for (size_t i = 0; i < count; i++) names.push_back(readers[i].format);
  // A name that isn't in the table gives count, the largest index possible. The check of MPL2
  // against count below therefore shows that it is present, and with it the names that must stand
  // before it.
  auto at = [&](const char* n) { return std::find(names.begin(), names.end(), n) - names.begin(); };
  EXPECT_LT(at("SAMI"), at("timed-line"));
  EXPECT_LT(at("timed-line"), at("SSA/ASS"));
  EXPECT_LT(at("XombieSub"), at("MPL2"));
  EXPECT_LT(at("MPL2"), ptrdiff_t(count));

  qmtest::TempDir dir;
  std::wstring path = dir.File(L"film.en.srt");
  // The literal is split after \xBF because a hex escape takes in every hex digit that follows,
  // and the "1" would become part of it.
  qmtest::WriteFileBytes(path, std::string("\xEF\xBB\xBF" "1\n00:00:01,000 --> 00:00:02,000\n\xC3\xA9t\xC3\xA9\n"));
  // The companion style file adds its styles and settings.
  qmtest::WriteFileBytes(path + L".style",
                         "[Script Info]\nPlayResX: 640\n[V4+ Styles]\nStyle: Sign,Arial,20,&H00FFFFFF,&H0,&H0,&H0,0,0,"
                         "0,0,100,100,0,0,1,2,2,8,10,10,10,0\n");
  CSimpleTextSubtitle doc;
  ASSERT_TRUE(doc.Open(path.c_str(), DEFAULT_CHARSET));
  // The part between the last two dots names the document; film.srt has no such part and is named
  // "film" further down.
  EXPECT_EQ(doc.name, L"en");
  // The byte order mark decides this, and it also makes the entry Unicode: the bytes C3 A9 become
  // the single character U+00E9.
  EXPECT_EQ(doc.sourceEncoding, Utf8);
  EXPECT_EQ(doc.sourcePath, path);
  EXPECT_EQ(doc.GetEntry(0).text, L"\u00e9t\u00e9");
  EXPECT_TRUE(doc.GetEntry(0).isUnicode);
  EXPECT_NE(doc.styles.Find(L"Sign"), nullptr);
  EXPECT_NE(doc.styles.Find(L"Default"), nullptr);
  // The width comes from the companion file, which gives no height, so 480 is derived from 640.
  // The film.srt below has no companion and ends up with 384 x 288.
  EXPECT_EQ(doc.scriptWidth, 640);
  EXPECT_EQ(doc.scriptHeight, 480);
  EXPECT_EQ(doc.GetSegmentCount(), 1);

  std::wstring plain = dir.File(L"film.srt");
  qmtest::WriteFileBytes(plain, std::string("1\n00:00:01,000 --> 00:00:02,000\nx\n"));
  CSimpleTextSubtitle other;
  ASSERT_TRUE(other.Open(plain.c_str(), DEFAULT_CHARSET));
  EXPECT_EQ(other.name, L"film");
  EXPECT_EQ(other.scriptWidth, 384);
  EXPECT_EQ(other.scriptHeight, 288);
  EXPECT_FALSE(other.GetEntry(0).isUnicode);

  CSimpleTextSubtitle none;
  EXPECT_FALSE(none.Open(dir.File(L"missing.srt").c_str(), DEFAULT_CHARSET));
  EXPECT_FALSE(OpenBytes(none, "nothing any reader knows\n"));
  EXPECT_EQ(none.GetEntryCount(), 0);
  // A failed open leaves no styles either, not even Default.
  EXPECT_EQ(none.styles.GetCount(), 0u);
  // A reader that fails after adding entries stops the search.
  EXPECT_FALSE(OpenBytes(none, "1\n00:00:01,000 --> 00:00:02,000\na\n\n2\n00:00:03,000 --> 00:00 garbage\n"));
  EXPECT_EQ(none.GetEntryCount(), 0);
}

// Our entries against ffprobe's packets of the same file: same times, and
// the same text once both are plain text (our own conversion back from
// override tags; packets of blank text are the ones we drop).
TEST(ReadersAgainstFfprobe, SubRipAssAndSami) {
  struct Fixture {
    const char* name;
    int skipFields;  // leading comma-separated fields of a packet (ASS)
    bool sami;
  } fixtures[] = {{"made.srt", 0, false}, {"made.ass", 8, false}, {"hand.smi", 0, true}};
  for (const Fixture& f : fixtures) {
    // An absent fixture is skipped here and the other files are still compared.
    if (!qmtest::FixtureMade("player/subtitles", f.name)) continue;
    if (!qmtest::FixtureMade("player/subtitles", std::string(f.name) + ".packets")) continue;
    std::vector<Packet> packets = ReadPackets(qmtest::FixturePath("player/subtitles", std::string(f.name) + ".packets"));
    CSimpleTextSubtitle doc;
    ASSERT_TRUE(doc.Open(qmtest::FixturePath("player/subtitles", f.name).c_str(), DEFAULT_CHARSET)) << f.name;
    int32_t i = 0;
    for (const Packet& p : packets) {
      std::string data = p.data;
      // Each pass cuts through the next comma, so 8 passes leave the text of an ASS packet with
      // its own commas intact. If there is no comma, find gives npos, npos + 1 is 0 and the string
      // stays whole.
      for (int k = 0; k < f.skipFields; k++) data = data.substr(data.find(',') + 1);
      std::wstring text = qmtest::Widen(data);
      if (f.sami) text = SamiToSsa(text);
      text = Trim(SsaToPlainText(text, true, DEFAULT_CHARSET));
      // Blank packets are passed over without advancing i, which counts our entries and not the
      // packets.
      if (text.empty()) continue;
      ASSERT_LT(i, doc.GetEntryCount()) << f.name;
      EXPECT_EQ(doc.GetEntry(i).start, p.start) << f.name << " entry " << i;
      EXPECT_EQ(doc.GetEntry(i).end, p.end) << f.name << " entry " << i;
      // 8-bit files (ffmpeg writes UTF-8 without a BOM) hold one byte a unit.
      const STSEntry& e = doc.GetEntry(i);
      // In the 8-bit case a character such as é is held as two units, C3 and A9. They are narrowed
      // back to bytes and decoded together; compared directly, they would never match the packet's
      // one character.
      std::wstring ours = e.isUnicode ? SsaToPlainText(e.text, true, DEFAULT_CHARSET)
                                      : qmtest::Widen(NarrowUnits(SsaToPlainText(e.text, false, ANSI_CHARSET)));
      EXPECT_EQ(ours, text) << f.name << " entry " << i;
      i++;
    }
    EXPECT_EQ(i, doc.GetEntryCount()) << f.name;
    EXPECT_GE(i, 3) << f.name;
  }
}

}  // namespace

// MPL2 and timed-line files read by ffprobe: the same start times (and MPL2
// end times) and texts; ffprobe ends a timed line at the next one's start,
// ours after a time that grows with the text, so only starts are compared.
TEST(ReadersAgainstFfprobe, Mpl2AndTimedLines) {
  struct Fixture {
    const char* name;
    bool ends;
  } fixtures[] = {{"hand.mpl2", true}, {"hand.vpl", false}};
  for (const Fixture& f : fixtures) {
    ASSERT_TRUE(qmtest::FixtureMade("player/subtitles", f.name));
    ASSERT_TRUE(qmtest::FixtureMade("player/subtitles", std::string(f.name) + ".packets"));
    std::vector<Packet> packets = ReadPackets(qmtest::FixturePath("player/subtitles", std::string(f.name) + ".packets"));
    CSimpleTextSubtitle doc;
    ASSERT_TRUE(doc.Open(qmtest::FixturePath("player/subtitles", f.name).c_str(), DEFAULT_CHARSET)) << f.name;
    // Nothing is skipped in this test, so entry i pairs with packet i. The counts must agree
    // first, or the indexing below could run past the packets.
    ASSERT_EQ(doc.GetEntryCount(), int32_t(packets.size())) << f.name;
    ASSERT_GE(packets.size(), 3u) << f.name;
    for (int32_t i = 0; i < doc.GetEntryCount(); i++) {
      const STSEntry& e = doc.GetEntry(i);
      const Packet& p = packets[size_t(i)];
      EXPECT_EQ(e.start, p.start) << f.name << " entry " << i;
      if (f.ends) {
        EXPECT_EQ(e.end, p.end) << f.name << " entry " << i;
      }
      std::wstring text = qmtest::Widen(p.data);
      // MPL2 packets still hold the raw line, so the expected text comes from our own converter.
      // Timed-line packets are trimmed, and their "|" is replaced by hand.
      std::wstring want = f.ends ? Mpl2ToSsa(text) : Trim(text);
      if (!f.ends) {
        // The search resumes at the place just replaced. The new text has no "|" in it, so the
        // loop moves on and ends.
        for (size_t k = 0; (k = want.find(L'|', k)) != std::wstring::npos;) want.replace(k, 1, L"\\N");
      }
      EXPECT_EQ(e.text, want) << f.name << " entry " << i;
    }
  }
}
