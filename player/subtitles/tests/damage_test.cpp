// Bad input: mutated and truncated files of every format, very long lines,
// a million entries, invalid UTF-8 and half UTF-16 units. Readers fail
// cleanly or read what they can; never a crash or a hang.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <random>

#include "support/fixture_checks.h"
#include "support/qmtest.h"
#include "subtitle_document.h"
#include "tag_conversion.h"

namespace {

// One small script per format. Adjacent string literals join, so an element ends only at a comma;
// dropping one would merge two formats into a single sample.
const char* const kSamples[] = {
    "1\n00:00:01,500 --> 00:00:03,000\nHello\n<i>World</i>\n\n2\n00:00:04,000 --> 00:00:05,000\nBye\n",
    "{0:1:2}{0:1:5}Hello|World\n{0:1:6}{0:1:8}{\\fe128}x|y\n",
    "<SAMI><BODY>\n<SYNC Start=1000><P>Hello<br><font color=\"#ff0000\">red</font>\n<SYNC Start=3000>&nbsp;\n",
    "[Script Info]\nScriptType: v4.00+\nPlayResX: 640\n[V4+ Styles]\nStyle: S,Arial,20,&H80FFFFFF,&H0,&H0,&H0,0,"
    "0,0,0,100,100,0,0,1,2,2,2,10,10,10,0\n[Fonts]\nfontname: a.ttf\n!!!!!!!!\n\n[Events]\nDialogue: 0,0:00:01.00,"
    "0:00:02.00,S,,0,0,0,,{\\i1}Hi{\\i}\\Nthere\n",
    "[Script Info]\nScriptType: v4.00\n[V4 Styles]\nStyle: A,Arial,20,65535,255,0,0,0,0,1,2,3,6,10,20,30,300,0\n"
    "[Events]\nDialogue: Marked=0,0:00:01.00,0:00:02.00,A,,0,0,0,,v4\n",
    "version=1\nstyle=a,b,Arial,20,0,0,0,0,0,0,0,0,0,0,0,0,0,100,100,0,0,0,0,1,2,2,2,1,1,1,0\n"
    "line=D,x,0,0:00:01.0,0:00:02.0,a,b,n,0,0,0,text\n",
    "0:01:05:Hello|World\n0:01:09:{\\fe128}x|y\n",
    "[10][25]/Hello|World\n[30][42]a||/b|\n",
    "[INFORMATION]\n[TITLE]x\n[END INFORMATION]\n[COLF]&H00FF00,[STYLE]it,bd,[SIZE]24,[FONT]Times\n"
    "00:00:01.50,00:00:03.00\nHello[br]World\n\n00:01:02.05,00:01:04.99\nSecond\n",
    "{DEFAULT}{c:$0000FF}{f:Arial}{s:24}{y:bi}{h:128}\n{100}{200}Hello|{y:i}World\n{250}{}open\n{300}{400}x\n",
    "<window duration='10'><time begin='1.5' end='3'/>Hello <b>World</b><font size='18' color='red'>x</font>"
    "<time begin='4'/><clear/>Bye<br/>now<!-- c --><time begin='0:00:07.25'/><center/>last</window>\n",
    "<?xml version=\"1.0\"?>\n<USFSubtitles><styles><style name=\"Default\"><fontstyle color=\"#ff0000\" "
    "alpha=\"50\" wrap=\"no\"/><position alignment=\"TopLeft\" vertical-margin=\"10%\"/></style></styles>\n"
    "<subtitles><subtitle start=\"00:00:01.000\" duration=\"500\"><text style=\"X\" rotate-z=\"5\">Hi <b>b</b> "
    "<font face=\"A\" color=\"red\">f</font><k t=\"250\"/><br/>&amp;</text></subtitle></subtitles></USFSubtitles>\n",
};

// The length is passed along with the pointer, so zero bytes inside the data reach the reader.
// Callers that only look for crashes ignore the result.
bool OpenBytes(CSimpleTextSubtitle& doc, const std::string& bytes, int charset = DEFAULT_CHARSET) {
  return doc.Open(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), charset, L"d");
}

// Walks what a caller would: every entry's text in both forms and plain.
void Touch(CSimpleTextSubtitle& doc) {
  // The cap of 50 bounds the work per document, since this runs for thousands of damaged inputs.
  // The count is read anew on each pass.
  for (int32_t i = 0; i < doc.GetEntryCount() && i < 50; i++) {
    doc.EntryTextWide(i, false);
    doc.EntryTextMultibyte(i, false);
  }
  // The results are dropped: here it matters only that the lookups return. 1500 ms lies inside the
  // first entry of several samples.
  doc.FindSegmentAt(1500, 25);
  doc.FindEntryAt(1500, 25);
}

TEST(Damage, MutatedAndTruncatedSamples) {
  // With a fixed seed the same mutations come up on each run, so a failure can be repeated.
  std::mt19937 rng(48);
  // Each sample runs bare and behind a UTF-8 byte order mark, which changes how the encoding is
  // detected.
  const std::string prefixes[] = {"", "\xEF\xBB\xBF"};
  for (const char* sample : kSamples) {
    for (const std::string& prefix : prefixes) {
      std::string base = prefix + sample;
      // Starts with an empty file and grows by 3 bytes, so cuts fall inside tags, times and the
      // byte order mark.
      for (size_t cut = 0; cut <= base.size(); cut += 3) {
        CSimpleTextSubtitle doc;
        OpenBytes(doc, base.substr(0, cut));
        Touch(doc);
      }
      for (int round = 0; round < 150; round++) {
        std::string bytes = base;
        int changes = 1 + int(rng() % 6);
        for (int k = 0; k < changes; k++) {
          // The remainder needs a non-empty string; the check at the end of this loop keeps it so.
          size_t at = rng() % bytes.size();
          switch (rng() % 4) {
            case 0: bytes[at] = char(rng()); break;
            // The literal has nine characters, so % 9 picks real ones and not its terminating
            // zero.
            case 1: bytes.insert(at, 1, "{}|:,\n<>\\"[rng() % 9]); break;
            // Erasing stops at the end of the string, and at is below its size, so this cannot
            // throw.
            case 2: bytes.erase(at, 1 + rng() % 8); break;
            // Bytes 0x80 to 0xFF land as stray lead or trail bytes in UTF-8 and Shift-JIS.
            case 3: bytes[at] = char(0x80 + rng() % 0x80); break;
          }
          if (bytes.empty()) bytes = "x";
        }
        CSimpleTextSubtitle doc;
        OpenBytes(doc, bytes, round % 3 == 0 ? SHIFTJIS_CHARSET : DEFAULT_CHARSET);
        // Runs whether or not Open succeeded: a document that refused its file must still answer
        // calls.
        Touch(doc);
      }
    }
  }
}

// Every reader's fixture, mutated with a fixed seed; every tenth document
// that opens is also written in the six formats.
TEST(Damage, MutatedFixtures) {
  const char* const fixtures[] = {"made.srt", "made.ass", "hand.smi", "hand.mpl2",
                                  "hand.vpl", "hand.svw", "hand.sub", "hand.rt"};
  std::mt19937 rng(49);
  qmtest::TempDir dir;
  int opened = 0;
  for (const char* name : fixtures) {
    ASSERT_TRUE(qmtest::FixtureMade("player/subtitles", name));
    std::vector<unsigned char> raw = qmtest::ReadFileBytes(qmtest::FixturePath("player/subtitles", name));
    const std::string base(raw.begin(), raw.end());
    ASSERT_FALSE(base.empty()) << name;
    for (int round = 0; round < 120; round++) {
      std::string bytes = base;
      // One to eight changes, drawn once before the countdown.
      for (int k = 1 + int(rng() % 8); k > 0; k--) {
        size_t at = rng() % bytes.size();
        switch (rng() % 5) {
          case 0: bytes[at] = char(rng()); break;
          // Fifteen characters, so index 15 picks the terminating zero and a zero byte is among
          // the insertions.
          case 1: bytes.insert(at, 1, "{}[]|:,.\n<>/=\"'"[rng() % 16]); break;
          case 2: bytes.erase(at, 1 + rng() % 16); break;
          // Repeats up to 63 bytes in place, which doubles tags and whole lines. substr makes a
          // copy first, so inserting into the same string is fine.
          case 3: bytes.insert(at, bytes.substr(at, rng() % 64)); break;
          // A digit over any byte makes times that are still numbers but out of order or range.
          case 4: bytes[at] = char('0' + rng() % 10); break;
        }
        if (bytes.empty()) bytes = "x";
      }
      CSimpleTextSubtitle doc;
      if (!OpenBytes(doc, bytes)) continue;
      Touch(doc);
      // The counter runs on across all fixtures, so which documents are saved depends on how many
      // opened before.
      if (++opened % 10 != 0) continue;
      for (int type = 0; type < 6; type++) EXPECT_TRUE(doc.SaveAs(dir.File(L"m"), type, 25.0, Utf8)) << name;
    }
  }
  // Guards against a test that passes because nothing opened: of 960 rounds more than 100 must,
  // and so at least ten are written in each format.
  EXPECT_GT(opened, 100);
}

TEST(Damage, LongLinesInvalidUtf8AndHalfUtf16) {
  std::string huge(4 * 1024 * 1024, 'a');
  // 97 % 6 is 1, so the six markup characters come in turn, one every 97 characters.
  for (size_t i = 0; i < huge.size(); i += 97) huge[i] = "{}|<>\\"[i % 6];
  // The UTF-16 strings need explicit lengths because they contain zeros. The last is cut to 15
  // bytes, which leaves half a unit at the end. Literals are split where a digit would otherwise
  // join the escape before it.
  const std::string files[] = {
      "1\n00:00:01,000 --> 00:00:02,000\n" + huge + "\n",
      "{0:0:1}{0:0:2}" + huge + "\n",
      "<SAMI>\n<SYNC Start=1>" + huge + "\n",
      "[Script Info]\n[Events]\nDialogue: Marked=0,0:00:01.00,0:00:02.00,D,,0,0,0,," + huge + "\n",
      "\xEF\xBB\xBF" "1\n00:00:01,000 --> 00:00:02,000\n\xC3\xFF\xE2\x82\xF0\x80\x80\xC0\n",
      std::string("\xFF\xFE" "1\0\n\0" "0\0", 8),
      std::string("\xFE\xFF\0{\0" "0\0:\0" "0\0:\0" "1\0}", 15),
  };
  for (const std::string& f : files) {
    CSimpleTextSubtitle doc;
    OpenBytes(doc, f);
    Touch(doc);
  }
  CSimpleTextSubtitle doc;
  // The file with index 1 has no header and one line, so entry 0 must hold the whole long text.
  ASSERT_TRUE(OpenBytes(doc, files[1]));
  size_t bars = size_t(std::count(huge.begin(), huge.end(), '|'));
  EXPECT_EQ(doc.GetEntry(0).text.size(), huge.size() + bars) << "each | is a \\N";
  // Plain-text and MicroDVD conversion of a long text with many blocks.
  std::wstring many;
  // Each piece leaves "x" and a line break once the tag is gone, so 20,000 pieces give 40,000
  // characters.
  for (int i = 0; i < 20000; i++) many += L"{\\b1}x|";
  EXPECT_EQ(SsaToPlainText(many, true, 1).size(), 40000u);
  EXPECT_FALSE(MicroDvdToSsa(many, true, 1).empty());
}

TEST(Damage, MillionEntries) {
  std::string text;
  // The longest line, {555:33:18}{555:33:19}e999999 and its newline, is 30 bytes, so the buffer
  // does not grow.
  text.reserve(32u * 1000000);
  char line[64];
  for (int i = 0; i < 1000000; i++) {
    // Entry i shows during second 2i and leaves the next second empty, so no two entries touch.
    int s = i * 2;
    snprintf(line, sizeof line, "{%d:%d:%d}{%d:%d:%d}e%d\n", s / 3600, s / 60 % 60, s % 60, (s + 1) / 3600,
             (s + 1) / 60 % 60, (s + 1) % 60, i);
    text += line;
  }
  CSimpleTextSubtitle doc;
  ASSERT_TRUE(OpenBytes(doc, text));
  EXPECT_EQ(doc.GetEntryCount(), 1000000);
  // One segment per entry plus one for each of the 999,999 gaps between them.
  EXPECT_EQ(doc.GetSegmentCount(), 1999999);
  EXPECT_EQ(doc.GetEntry(999999).text, L"e999999");
  // 1,999,998,500 ms still fits in 32 signed bits; a wider spacing of the entries could overflow
  // here.
  const STSSpan* s = doc.FindSegmentAt(999999 * 2000 + 500, 25);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->entries, std::vector<int32_t>{999999});

  // 200,000 entries shown at once: one segment listing them all.
  text.clear();
  // Identical times give only two distinct boundaries, hence a single segment.
  for (int i = 0; i < 200000; i++) text += std::to_string(i + 1) + "\n00:00:01,000 --> 00:00:02,000\nsame\n\n";
  CSimpleTextSubtitle same;
  ASSERT_TRUE(OpenBytes(same, text));
  ASSERT_EQ(same.GetSegmentCount(), 1);
  EXPECT_EQ(same.GetSegment(0).entries.size(), 200000u);
}

}  // namespace
