// The USF reader: attribute values, the intermediate document, the
// conversion into styles and entries, and XML that must not be trusted.
#include <gtest/gtest.h>
#include <windows.h>

#include "reader_test_util.h"
#include "support/qmtest.h"
#include "subtitle_document.h"
#include "usf_subtitles.h"

namespace {

// Checks the USF reader in three steps: the parsers of single attribute values, whole documents
// opened through CSimpleTextSubtitle, and raw bytes loaded straight into CUSFSubtitles. The sample
// kUsf feeds the main test, whose expected numbers follow from the value rules checked first, such
// as percentages of a 640 by 480 script. The remaining tests cover which files are recognised as
// USF, their encodings, and limits on XML structure.
TEST(UsfValues, TimesColoursAlignmentsLengths) {
  struct {
    const wchar_t* text;
    int32_t ms;
  } times[] = {{L"00:00:02,500", 2500}, {L"0:00:01.5", 1005},  {L"1:02:03.456", 3723456}, {L"1500", 1500},
               {L"00:01", 1},           {L"::5", 5},           {L"1:00:00:00:000", -1},   {L"a:1", -1},
               {L"1.-2", 998},          {L" 3", 3}};
  // Fields count from the right as milliseconds, seconds, minutes and hours. The last is a plain
  // number and not a fraction, so 0:00:01.5 is 1000 + 5 = 1005, and 1.-2 is 1000 - 2 = 998. Empty
  // fields are zero; a fifth field or a letter gives -1.
  for (const auto& t : times) EXPECT_EQ(ParseUsfTime(t.text), t.ms) << t.text;
  struct {
    const wchar_t* text;
    uint32_t colour;
  } colours[] = {{L"", 0},
                 {L"#ff8000", 0x0080ff},
                 {L"##ff0000", 0x0000ff},
                 {L"#40ff0000", 0x400000ffu},
                 {L"#ffffffff", 0x7fffffffu},
                 {L"#xyz", 0},
                 {L"#", 0},
                 {L"red", 0x0000ff},
                 {L"Red", 0},
                 {L"nosuchcolour", 0}};
  // Red and blue change places: #ff8000 becomes 0x0080ff. With eight digits the first two stay on
  // top as alpha, so #40ff0000 gives 0x400000ff, and #ffffffff is held at 0x7fffffff. Names match
  // in lower case only, and what cannot be read gives 0.
  for (const auto& c : colours) EXPECT_EQ(ParseUsfColour(c.text), c.colour) << c.text;
  struct {
    const wchar_t* text;
    int number;
  } alignments[] = {{L"BottomLeft", 1}, {L"middlecenter", 5}, {L"TOPRIGHT", 9}, {L"Center", 2}, {L"", 2}};
  // The numbers follow the numeric keypad, with 1 at the bottom left and 9 at the top right. Case
  // is ignored, and an unknown or empty name means 2, bottom centre.
  for (const auto& a : alignments) EXPECT_EQ(UsfAlignmentNumber(a.text), a.number) << a.text;
  // A percentage is taken of the second argument, 10 * 640 / 100 = 64. Any other number stands for
  // itself with its unit ignored, and text without a number gives 0.
  EXPECT_EQ(ResolveUsfLength(L"10%", 640), 64);
  EXPECT_EQ(ResolveUsfLength(L"10%", 480), 48);
  EXPECT_EQ(ResolveUsfLength(L"12px", 640), 12);
  EXPECT_EQ(ResolveUsfLength(L"", 640), 0);
  EXPECT_EQ(ResolveUsfLength(L"x", 640), 0);
}

// The sample puts the root element inside a wrapper and adds a second root in lower case, whose
// subtitle must not appear. It also has a subtitle without stop or duration, which yields no
// entry.
const char kUsf[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE USFSubtitles SYSTEM \"USFV100.dtd\">\n"
    "<?xml-stylesheet type=\"text/xsl\" href=\"USFV100.xsl\"?>\n"
    "<wrapper><USFSubtitles version=\"1.0\">\n"
    " <metadata><title>t</title><author><name>n</name></author><language code=\"eng\"/></metadata>\n"
    " <styles>\n"
    "  <style name=\"default\"><fontstyle face=\"Times\" size=\"24\" color=\"#ff0000\" alpha=\"50\" weight=\"bolder\""
    " wrap=\"no\" outline-level=\"2\" shadow-level=\"1\"/><position alignment=\"TopLeft\" vertical-margin=\"10%\"/>"
    "</style>\n"
    "  <style name=\"X\"><group><fontstyle italic=\"yes\" wrap=\"auto\" color=\"white\" back-color=\"#40000000\"/>"
    "</group><position relative-to=\"Video\" horizontal-margin=\"12px\" rotate-x=\"15\"/></style>\n"
    "  <style name=\"Y\"><fontstyle weight=\"0\" alpha=\"300\"/><fontstyle underline=\"YES\"/></style>\n"
    " </styles>\n"
    " <effects><effect name=\"e\"><keyframes><keyframe position=\"0\"/></keyframes></effect></effects>\n"
    " <subtitles>\n"
    "  <subtitle start=\"00:00:01.000\" duration=\"500\"><text>Hello <b>big</b>   world\n  again &amp; "
    "<font face=\"Arial\" color=\"#ff8000\">Hi</font> <i>A</i></text></subtitle>\n"
    "  <subtitle start=\"1000\" stop=\"00:00:03.000\" duration=\"500\"><text style=\"X\" alignment=\"TopLeft\" "
    "rotate-z=\"30\" rotate-x=\"20\" rotate-y=\"10\" horizontal-margin=\"10%\">a<br/>b</text>"
    "<karaoke style=\"Y\"><k t=\"250\">dropped</k>x<i>y</i><u>z</u></karaoke></subtitle>\n"
    "  <subtitle start=\"5\"><text>no end</text></subtitle>\n"
    "  <subtitle start=\"6000\" stop=\"7000\"><text rotate-z=\"0\" vertical-margin=\"30\">"
    "<font size=\"30\" outline-level=\"3\" shadow-level=\"4\" back-color=\"#0000ff\" outline-color=\"red\" "
    "shadow-color=\"#102030\">s<![CDATA[cdata]]><!-- c --></font></text></subtitle>\n"
    " </subtitles>\n"
    "</USFSubtitles><usfsubtitles><subtitles><subtitle start=\"9\" stop=\"10\"><text>second root</text></subtitle>"
    "</subtitles></usfsubtitles></wrapper>\n";

TEST(UsfReader, StylesAndEntries) {
  qmtest::TempDir dir;
  std::wstring path = dir.File(L"film.usf");
  qmtest::WriteFileBytes(path, kUsf);
  CSimpleTextSubtitle doc;
  ASSERT_TRUE(doc.Open(path.c_str(), DEFAULT_CHARSET));
  EXPECT_EQ(doc.scriptWidth, 640);
  EXPECT_EQ(doc.scriptHeight, 480);
  EXPECT_EQ(doc.wrapStyle, 2);
  EXPECT_TRUE(doc.scaledBorderAndShadow);
  // A duration is added to the start (1000 + 500), but a stop time wins over it, giving 3000. The
  // text and karaoke of one subtitle make two entries with the same times. The karaoke time of 250
  // ms becomes 25 hundredths in \kf and the content of k is dropped. White space is collapsed,
  // &amp; stays escaped, and a rotation of 0 writes no tag.
  subtest::ExpectEntries(
      doc,
      {{1000, 1500, L"Hello {\\b1}big{\\b} world again &amp; {\\fnArial}{\\1c&H0080ff&}Hi{\\fn}{\\1c}{\\i1}A{\\i}"},
       {1000, 3000, L"{\\q1}{\\ry10}{\\rx20}{\\rz30}{\\an7}a\\Nb"},
       {1000, 3000, L"{\\kf25}x{\\i1}y{\\i}{\\u1}z{\\u}"},
       {6000, 7000,
        L"{\\fs30}{\\bord3}{\\shad4}{\\2c&Hff0000&}{\\3c&H0000ff&}{\\4c&H302010&}s{\\fs}{\\bord}{\\shad}{\\2c}{\\3c}"
        L"{\\4c}"}},
      "usf");
  // An entry that names no style gets Default.
  EXPECT_EQ(doc.GetEntry(0).style, L"Default");
  EXPECT_EQ(doc.GetEntry(1).style, L"X");
  // One horizontal margin sets both sides: 10% of 640 is 64. The vertical margin of entry 3
  // likewise sets top and bottom.
  EXPECT_EQ(doc.GetEntry(1).marginRect.left, 64);
  EXPECT_EQ(doc.GetEntry(1).marginRect.right, 64);
  EXPECT_EQ(doc.GetEntry(1).marginRect.top, 0);
  EXPECT_EQ(doc.GetEntry(3).marginRect.top, 30);
  EXPECT_EQ(doc.GetEntry(3).marginRect.bottom, 30);

  // The lower-case "default" is registered under its own name; the
  // document's Default was added by Open.
  const STSStyle* def = doc.styles.Find(L"default");
  ASSERT_NE(def, nullptr);
  EXPECT_EQ(def->fontName, L"Times");
  EXPECT_EQ(def->fontSize, 24.0);
  EXPECT_EQ(def->colors[0], 0x0000FFu);
  // The alpha attribute is a percentage of transparency: 255 * 50 / 100 = 127 in whole numbers.
  EXPECT_EQ(def->alpha[0], 127);
  EXPECT_EQ(def->alpha[1], 127);
  EXPECT_EQ(def->fontWeight, 600);
  EXPECT_EQ(def->alignment, 7);
  // Vertical percentages are taken of the script height, 10% of 480.
  EXPECT_EQ(def->marginRect.top, 48);
  // The file gives no horizontal margin, so the value here is not one read from it.
  EXPECT_EQ(def->marginRect.left, 20);
  EXPECT_EQ(def->outlineWidthY, 2.0);
  EXPECT_EQ(def->shadowDepthX, 1.0);
  EXPECT_EQ(def->charSet, 1);
  EXPECT_EQ(def->borderStyle, 0);

  // X inherits what it leaves empty from the Default style.
  const STSStyle* x = doc.styles.Find(L"X");
  ASSERT_NE(x, nullptr);
  // Times is the face set by the style named "default" in lower case, so that one serves as the
  // base.
  EXPECT_EQ(x->fontName, L"Times");
  EXPECT_TRUE(x->italic);
  EXPECT_EQ(x->colors[0], 0xFFFFFFu);
  EXPECT_EQ(x->alpha[0], 127);
  EXPECT_EQ(x->colors[1], 0u);
  // The colour's own alpha 0x40 is combined with the inherited 50%, which applies to what is left
  // of the range: 64 + 191 * 50 / 100 = 159.
  EXPECT_EQ(x->alpha[1], 0x40 + (255 - 0x40) * 50 / 100);
  EXPECT_EQ(x->relativeTo, 1);
  EXPECT_EQ(x->marginRect.left, 12);
  EXPECT_EQ(x->angleX, 15.0);
  EXPECT_EQ(x->alignment, 7);

  // Y: a later fontstyle replaces every attribute of an earlier one.
  const STSStyle* y = doc.styles.Find(L"Y");
  ASSERT_NE(y, nullptr);
  EXPECT_TRUE(y->underline);
  // The weight 0 and alpha 300 of the first fontstyle are gone, and the second gives neither, so
  // both values come from the base style: 600 and 127.
  EXPECT_EQ(y->fontWeight, 600);
  EXPECT_EQ(y->alpha[0], 127);
}

TEST(UsfReader, RecognitionAndEmptyFiles) {
  qmtest::TempDir dir;
  struct Case {
    const char* what;
    std::string xml;
    bool opens;
    int entries;
  } cases[] = {
      {"the exact name nowhere", "<usfsubtitles><subtitles><subtitle start=\"1\" stop=\"2\"><text>a</text>"
                                 "</subtitle></subtitles></usfsubtitles>", false, 0},
      {"no subtitles", "<USFSubtitles><styles><style name=\"A\"/></styles></USFSubtitles>", true, 0},
      {"not well-formed", "<USFSubtitles><subtitles></USFSubtitles>", false, 0},
      {"the name only in a comment", "<!-- USFSubtitles --><other/>", false, 0},
      {"the name in an 8-bit declared file",
       "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><USFSubtitles><subtitles><subtitle start=\"1\" stop=\"2\">"
       "<text>caf\xE9</text></subtitle></subtitles></USFSubtitles>", true, 1},
  };
  for (const auto& c : cases) {
    std::wstring path = dir.File(L"c.usf");
    qmtest::WriteFileBytes(path, c.xml);
    CSimpleTextSubtitle doc;
    EXPECT_EQ(doc.Open(path.c_str(), DEFAULT_CHARSET), c.opens) << c.what;
    // A refused file must leave no entries behind; a recognised file without subtitles still
    // opens, with none.
    EXPECT_EQ(doc.GetEntryCount(), c.entries) << c.what;
  }
  CSimpleTextSubtitle latin;
  // The row is picked by its index, so adding or moving rows above it changes which file is tested
  // here.
  qmtest::WriteFileBytes(dir.File(L"l.usf"), cases[4].xml);
  ASSERT_TRUE(latin.Open(dir.File(L"l.usf").c_str(), DEFAULT_CHARSET));
  // Byte E9 is read by the encoding the XML declares, not by the charset passed to Open.
  EXPECT_EQ(latin.GetEntry(0).text, L"caf\u00e9");

  // UTF-16 files are read too.
  std::wstring wide = L"<USFSubtitles><subtitles><subtitle start=\"1\" stop=\"2\"><text>\u65e5\u672c</text>"
                      L"</subtitle></subtitles></USFSubtitles>\n";
  std::string le = "\xFF\xFE";
  // UTF-16 LE stores the low byte first, after the mark FF FE.
  for (wchar_t c : wide) le += std::string{char(c & 0xFF), char(c >> 8)};
  qmtest::WriteFileBytes(dir.File(L"w.usf"), le);
  CSimpleTextSubtitle utf16;
  ASSERT_TRUE(utf16.Open(dir.File(L"w.usf").c_str(), DEFAULT_CHARSET));
  EXPECT_EQ(utf16.GetEntry(0).text, L"\u65e5\u672c");
}

// External entities are never resolved and no DTD is fetched; nesting that
// would run the recursive parser out of stack is refused.
TEST(UsfReader, UntrustedXml) {
  qmtest::TempDir dir;
  std::wstring secret = dir.File(L"secret.txt");
  qmtest::WriteFileBytes(secret, "TOPSECRET");
  std::string url = "file:///" + qmtest::Narrow(secret);
  std::string xml = "<?xml version=\"1.0\"?>\n<!DOCTYPE USFSubtitles [<!ENTITY e SYSTEM \"" + url +
                    "\"><!ENTITY % p SYSTEM \"http://127.0.0.1:1/x.dtd\"> %p;]>\n"
                    "<USFSubtitles><subtitles><subtitle start=\"1\" stop=\"2\"><text>&e;x</text></subtitle>"
                    "</subtitles></USFSubtitles>\n";
  qmtest::WriteFileBytes(dir.File(L"e.usf"), xml);
  CSimpleTextSubtitle doc;
  // The result is deliberately not checked: refusing the file and opening it without the entity's
  // text are both accepted. If nothing was loaded, the loop below has nothing to check.
  doc.Open(dir.File(L"e.usf").c_str(), DEFAULT_CHARSET);
  for (int32_t i = 0; i < doc.GetEntryCount(); i++) {
    EXPECT_EQ(doc.GetEntry(i).text.find(L"TOPSECRET"), std::wstring::npos);
  }

  std::string deep = "<USFSubtitles><subtitles><subtitle start=\"1\" stop=\"2\"><text>";
  // The "/>" is inside a quoted attribute value, so it does not close the element. A depth count
  // that ignored quotes would take each b for an empty element and stay low.
  for (int i = 0; i < 200000; i++) deep += "<b a='/>'>";
  deep += "x</text></subtitle></subtitles></USFSubtitles>";
  EXPECT_GT(XmlNestingDepth(deep), CUSFSubtitles::kMaxXmlDepth);
  CUSFSubtitles usf;
  EXPECT_FALSE(usf.LoadBytes(deep));
  // The depth is 2, from a to b or c. Tags inside the comment and the CDATA section do not count,
  // nor does the quoted "/>".
  EXPECT_EQ(XmlNestingDepth("<a><b/><c x=\"/>\"><!-- <d> --><![CDATA[<e>]]></c></a>"), 2);

  // Within the limit the same markup reads.
  std::string shallow = "<USFSubtitles><subtitles><subtitle start=\"1\" stop=\"2\"><text>";
  // With the four elements around them these make 104 levels.
  for (int i = 0; i < 100; i++) shallow += "<b>";
  shallow += "x";
  for (int i = 0; i < 100; i++) shallow += "</b>";
  shallow += "</text></subtitle></subtitles></USFSubtitles>";
  // The object that refused the deep document is used again, so the failed load must not disturb
  // this one; exactly one text may result.
  ASSERT_TRUE(usf.LoadBytes(shallow));
  ASSERT_EQ(usf.texts.size(), 1u);
  // Each pair adds {\b1} with 5 characters and {\b} with 4, and the "x" makes 901 in all, so no
  // level is lost.
  EXPECT_EQ(usf.texts[0]->text.size(), 100 * (5 + 4) + 1u);
}

}  // namespace
