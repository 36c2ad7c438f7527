// Tag and character-set conversion.
#include <gtest/gtest.h>
#include <windows.h>

#include "tag_conversion.h"
#include "text_file.h"

namespace {

// Checks the conversions between subtitle markups (HTML-like tags, SAMI, MicroDVD) and SSA
// override blocks, and between 8-bit charset text and Unicode. The markup tests run tables of
// input and expected output and print the input when a row fails. The charset tests hold 8-bit
// text in a wide string, one byte per unit, as WidenBytes makes it. A unit may therefore be half
// of a double-byte character, which is why the search functions take a charset.
struct Case {
  std::wstring in, out;
};

// HtmlTagsToSsa takes lower-case i, b and u only; upper-case and font tags pass through unchanged,
// unlike in SamiToSsa.
TEST(TagConversion, HtmlTags) {
  const Case cases[] = {
      {L"<i>a</i> <b>b</b> <u>c</u>", L"{\\i1}a{\\i} {\\b1}b{\\b} {\\u1}c{\\u}"},
      {L"<I>upper</I>", L"<I>upper</I>"},
      {L"<font color=red>x</font>", L"<font color=red>x</font>"},
  };
  for (const Case& c : cases) EXPECT_EQ(HtmlTagsToSsa(c.in), c.out) << c.in;
}

// SSA colours are in blue-green-red order, so #FF0000 becomes &H0000ff&. Black is the exception:
// 000000 comes out as white. Tags without a counterpart vanish but keep their content, an unclosed
// "<b" swallows the rest, and &amp; stays escaped while &NBSP; and &quot; are decoded.
TEST(TagConversion, Sami) {
  const Case cases[] = {
      {L"<I>x</I>", L"{\\i1}x{\\i}"},
      {L"<font color=#FF0000>r</font>", L"{\\c&H0000ff&}r{\\c}"},
      {L"<font color=\"#FF0000\">r", L"{\\c&H0000ff&}r"},
      {L"<font color=red>r", L"{\\c&H0000ff&}r"},
      {L"<FONT COLOR=Purple>p", L"{\\c&Hdb7093&}p"},
      {L"<font color=00ff00 color=blue>g", L"{\\c&H00ff00&}{\\c&Hff0000&}g"},
      {L"<font color=000000>w", L"{\\c&Hffffff&}w"},
      {L"<font face=Arial>f</font>", L"f{\\c}"},
      {L"<span class=x>s</span><p>t", L"st"},
      {L"a<b", L"a"},
      {L"&NBSP;x&amp;&quot;", L" x&amp;\""},
      {L"one<BR>two", L"one\\Ntwo"},
      {L"<b>bold</B>", L"{\\b1}bold{\\b}"},
  };
  for (const Case& c : cases) EXPECT_EQ(SamiToSsa(c.in), c.out) << c.in;
}

TEST(TagConversion, ReplaceNoCaseNeverRescansTheReplacement) {
  // The replacement contains the search text, so the search must go on behind what was inserted;
  // starting again inside it would never end.
  EXPECT_EQ(ReplaceNoCase(L"aXa", L"a", L"aa"), L"aaXaa");
  EXPECT_EQ(ReplaceNoCase(L"ABCabc", L"bc", L"-"), L"A-a-");
  EXPECT_EQ(ReplaceNoCase(L"none", L"x", L"y"), L"none");
}

// Italics survive as HTML tags, other closed blocks are removed, and a "{" that is never closed
// stays as text.
TEST(TagConversion, PlainText) {
  const Case cases[] = {
      {L"{\\i1}Hi{\\i} there{\\b1}!\\Nnext", L"<i>Hi</i> there!\nnext"},
      {L"a\\nb\\hc", L"a\nb c"},
      {L"{\\pos(1,2)}{\\c&H0000ff&}x{unclosed", L"x{unclosed"},
      {L"only } closing", L"only } closing"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SsaToPlainText(c.in, true, DEFAULT_CHARSET), c.out) << c.in;
    EXPECT_EQ(SsaToPlainText(c.in, false, ANSI_CHARSET), c.out) << c.in;
  }
}

// A lower-case y holds for its own line and is closed before \N, while an upper-case Y stays on.
// In {y:bi}a{Y:b}b|c the Y takes over bold, so only {\i} is written at the line end.
TEST(TagConversion, MicroDvd) {
  const Case cases[] = {
      {L"{y:i}Hello|World", L"{\\i1}Hello{\\i}\\NWorld"},
      {L"{Y:i}Hello|World", L"{\\i1}Hello\\NWorld"},
      {L"{c:$0000FF}Red", L"{\\c&Hff&}Red"},
      {L"{y:bi}a{Y:b}b|c", L"{\\b1\\i1}a{\\b1}b{\\i}\\Nc"},
      {L"{c:$ff}{f:Comic}{s:20}{h:128}x|y", L"{\\c&Hff&}{\\fnComic}{\\fs20.000000}{\\fe128}x{\\c}{\\fn}{\\fs}{\\fe}\\Ny"},
      {L"{o:10,20}z", L"{\\move(10,20,0,0,0,0)}z"},
      {L"{y:us}u", L"{\\u1\\s1}u"},
      // Codes it does not know, or whose numbers cannot be read, are dropped.
      {L"{x:what}a{c:$}b{s:big}c", L"abc"},
      {L"{f:{nested}t", L"{\\fnnested}t"},
      {L"{unclosed", L""},
  };
  for (const Case& c : cases) {
    std::wstring got = MicroDvdToSsa(c.in, true, DEFAULT_CHARSET);
    EXPECT_EQ(got, c.out) << c.in;
    // Whatever the input, blocks in the result must not nest and must all be closed; {f:{nested}
    // is the row that tempts both.
    int depth = 0;
    for (wchar_t ch : got) {
      if (ch == L'{') {
        EXPECT_EQ(depth++, 0) << c.in;
      }
      if (ch == L'}') {
        EXPECT_EQ(--depth, 0) << c.in;
      }
    }
    EXPECT_EQ(depth, 0) << c.in;
  }
}

// Shift-JIS characters whose trail byte is a brace or a bar (0x7B, 0x7C,
// 0x7D) are never taken for one in charset text.
TEST(CharsetText, TrailBytesAreNeverBraces) {
  // 0x8F 0x7B is U+65EC and 0x95 0x7D U+6276 in code page 932.
  std::wstring text = WidenBytes("\x8F\x7B" "a\x95\x7D{b}\x8E\x7C");
  // The units are 8F 7B a 95 7D { b } 8E 7C, so the real braces are at 5 and 7.
  EXPECT_EQ(FindTextChar(text, L'{', 0, false, SHIFTJIS_CHARSET), 5);
  EXPECT_EQ(FindTextChar(text, L'}', 0, false, SHIFTJIS_CHARSET), 7);
  EXPECT_EQ(FindTextChar(text, L'|', 0, false, SHIFTJIS_CHARSET), -1);
  EXPECT_EQ(FindTextChar(text, L'{', 0, false, ANSI_CHARSET), 1) << "in 1252 the same byte is a brace";
  // The search starts behind the brace at 5; results are counted from the start of the text, not
  // from the starting point.
  EXPECT_EQ(FindTextChar(text, L'{', 6, false, SHIFTJIS_CHARSET), -1);
  // A start beyond the end finds nothing instead of reading past the text.
  EXPECT_EQ(FindTextChar(L"abc", L'c', 5, true, 1), -1);
  EXPECT_EQ(FindTextChar(L"abcabc", L'a', 1, true, 1), 3);
  std::wstring plain = SsaToPlainText(text, false, SHIFTJIS_CHARSET);
  EXPECT_EQ(plain, WidenBytes("\x8F\x7B" "a\x95\x7D\x8E\x7C"));
  EXPECT_EQ(ReplaceTextChar(WidenBytes("\x8E\x7Cx|y"), L'|', L'\n', false, SHIFTJIS_CHARSET),
            WidenBytes("\x8E\x7Cx\ny"));
}

TEST(CharsetText, ConversionsBothWays) {
  std::wstring sjis = WidenBytes("\x93\xFA\x96\x7B" "ab");
  EXPECT_EQ(CharsetBytesToUnicode(sjis, SHIFTJIS_CHARSET), L"\u65e5\u672cab");
  EXPECT_EQ(UnicodeToCharsetBytes(L"\u65e5\u672cab", SHIFTJIS_CHARSET), sjis);
  EXPECT_EQ(CharsetBytesToUnicode(WidenBytes("\x80\xE9"), ANSI_CHARSET), L"\u20ac\u00e9");
  EXPECT_EQ(UnicodeToCharsetBytes(L"\u20ac\u00e9", ANSI_CHARSET), WidenBytes("\x80\xE9"));
  // A lead byte at the end stays as it is; a character with no byte becomes "?".
  EXPECT_EQ(CharsetBytesToUnicode(WidenBytes("a\x93"), SHIFTJIS_CHARSET), L"a\u0093");
  EXPECT_EQ(UnicodeToCharsetBytes(L"\u65e5", ANSI_CHARSET), L"?");
}

TEST(CharsetText, FeSwitchesTheCodePageInsideOneText) {
  // The number after \fe is a charset: 128 is SHIFTJIS_CHARSET, so 93 FA becomes one character. A
  // bare \fe goes back to the charset passed in, which makes the last E9 an "é" again.
  std::wstring bytes = WidenBytes("\xE9{\\fe128}\x93\xFA{\\fe}\xE9");
  EXPECT_EQ(CharsetBytesSsaToUnicode(bytes, ANSI_CHARSET), L"\u00e9{\\fe128}\u65e5{\\fe}\u00e9");
  EXPECT_EQ(UnicodeSsaToCharsetBytes(L"\u00e9{\\fe128}\u65e5{\\fe}\u00e9", ANSI_CHARSET), bytes);
  // A "{" without "}" ends the blocks: the rest is converted as text.
  EXPECT_EQ(CharsetBytesSsaToUnicode(WidenBytes("\xE9{x"), ANSI_CHARSET), L"\u00e9{x");
  // A trail byte 0x7D inside Shift-JIS text after "\fe128" is not the block's end.
  std::wstring tricky = WidenBytes("{\\fe128}\x95\x7D{\\b1}z");
  EXPECT_EQ(CharsetBytesSsaToUnicode(tricky, ANSI_CHARSET), L"{\\fe128}\u6276{\\b1}z");
}

}  // namespace
