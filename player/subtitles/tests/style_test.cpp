// Styles: text form, comparison, font description, the field tokenizer and
// the colour names.
#include <gtest/gtest.h>
#include <windows.h>

#include <set>

#include "html_colors.h"
#include "sts_style.h"

namespace {

// 34 fields joined by ";" with none after the last. Reals have six decimals, colours six hex
// digits and alphas two.
const wchar_t kDefaultText[] =
    L"20;20;20;20;2;0;2.000000;2.000000;3.000000;3.000000;0xffffff;0x00ffff;0x000000;0x000000;0x00;0x00;0x00;"
    L"0x80;1;Arial;18.000000;100.000000;100.000000;0.000000;700;0;0;0;0;0.000000;0.000000;0.000000;0.000000;2";

TEST(StyleText, DefaultFormatsAndParsesBack) {
  STSStyle style;
  EXPECT_EQ(style.ToText(), kDefaultText);
  STSStyle back;
  // Changed beforehand so that the comparison proves FromText wrote the name and didn't just leave
  // a default in place.
  back.fontName = L"Other";
  back.FromText(kDefaultText);
  EXPECT_TRUE(back == style);
}

TEST(StyleText, EveryFieldRoundTrips) {
  // Almost every member gets a value other than its default and different from its neighbours, so
  // a field that is lost or swapped with another breaks the comparison.
  STSStyle s;
  s.marginRect = RECT{1, 2, 3, 4};
  s.alignment = 7;
  s.borderStyle = 1;
  // Fractions such as 1.5 and 0.25 are exact in binary and in six decimals, so they survive the
  // text form without rounding.
  s.outlineWidthX = 1.5;
  s.outlineWidthY = 2.5;
  s.shadowDepthX = 0.25;
  s.shadowDepthY = 4;
  s.colors[0] = 0x123456;
  s.colors[1] = 0xabcdef;
  s.colors[2] = 0x0000ff;
  s.colors[3] = 0x00ff00;
  s.alpha[0] = 1;
  s.alpha[1] = 2;
  s.alpha[2] = 0xfe;
  s.alpha[3] = 0xff;
  s.charSet = 128;
  s.fontName = L"Times New Roman";
  s.fontSize = 31.5;
  s.fontScaleX = 80;
  s.fontScaleY = 120;
  s.fontSpacing = 2;
  s.fontWeight = 400;
  s.italic = s.underline = s.strikeOut = 1;
  s.edgeBlur = 3;
  s.gaussianBlur = 1.25;
  s.angleZ = 10;
  s.angleX = -20;
  s.angleY = 30.5;
  s.relativeTo = 1;
  s.shearX = 0.5;  // not part of the text form
  STSStyle back;
  back.FromText(s.ToText());
  EXPECT_TRUE(back == s) << back.ToText();
  EXPECT_EQ(back.marginRect.right, 3);
  EXPECT_EQ(back.marginRect.top, 2);
  // Checked apart because the comparison above ignores shear and would pass with either value.
  EXPECT_EQ(back.shearX, 0.0);
}

TEST(StyleText, MalformedAndShortTexts) {
  STSStyle s;
  // Ends without a separator: the last field repeats for the fields left,
  // so the 33rd value (an angle) also gives relativeTo.
  std::wstring text = kDefaultText;
  // Removes the last field, relativeTo, and then turns the field now last into 5 with no separator
  // after it. That one value is read twice, once as angleY and once as relativeTo.
  text = text.substr(0, text.rfind(L';'));
  text.replace(text.rfind(L';') + 1, std::wstring::npos, L"5.000000");
  s.FromText(text);
  EXPECT_EQ(s.angleY, 5.0);
  EXPECT_EQ(s.relativeTo, 5);
  EXPECT_EQ(s.alignment, 2);

  // Ends with the separator: the next field fails and the defaults stay.
  std::wstring cut = std::wstring(kDefaultText).substr(0, 40);
  cut = cut.substr(0, cut.rfind(L';') + 1);
  s.marginRect.left = 99;
  // The leading 7 parses well before the ninth field fails. Neither it nor the 99 set earlier may
  // remain: a failure resets the whole style, not just the fields still unread.
  s.FromText(L"7;" + cut.substr(3));
  EXPECT_TRUE(s == STSStyle());

  for (const wchar_t* bad : {L"", L"no separators", L"x;y;z", L"1;2;3;4;5;6;abc;"}) {
    s.alignment = 9;
    s.FromText(bad);
    EXPECT_TRUE(s == STSStyle()) << bad;
  }
}

TEST(StyleCompare, ShearIgnoredNameCaseCounts) {
  STSStyle a, b;
  b.shearX = 1;
  b.shearY = 2;
  EXPECT_TRUE(a == b);
  b.fontName = L"arial";
  EXPECT_FALSE(a == b);
  EXPECT_FALSE(a.FontEquals(b));
  STSStyle c;
  // The default here is 0x80. Alpha counts in the full comparison but not in FontEquals, which
  // does look at the face name, case included.
  c.alpha[3] = 0;
  EXPECT_FALSE(a == c);
  EXPECT_TRUE(a.FontEquals(c));
}

TEST(StyleFont, LogFontFromStyle) {
  HDC screen = GetDC(nullptr);
  // The expected height depends on the screen's resolution, so it is computed from the same value
  // and not fixed.
  int dpi = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  struct Case {
    double size;
    // The size is rounded to whole points before scaling: 18.4 gives 18 and 18.5 gives 19. At 96
    // dpi, 18 points are 18 x 96 / 72 = 24. The minus sign makes GDI take it as character height,
    // not cell height.
    int height;
  } cases[] = {{18.4, -MulDiv(18, dpi, 72)}, {18.5, -MulDiv(19, dpi, 72)}};
  for (const Case& c : cases) {
    STSStyle s;
    s.fontSize = c.size;
    LOGFONTW lf;
    // Fills the structure with a known pattern, so a member that ToLogFont doesn't set can be
    // recognised by it.
    memset(&lf, 0x5A, sizeof lf);
    s.ToLogFont(lf);
    EXPECT_EQ(lf.lfHeight, c.height) << c.size;
    EXPECT_EQ(lf.lfWidth, 0x5A5A5A5A) << "members not named stay";
  }
  if (dpi == 96) {
    STSStyle s;
    s.fontSize = 18.4;
    LOGFONTW lf = {};
    s.ToLogFont(lf);
    EXPECT_EQ(lf.lfHeight, -24);
  }
  STSStyle s;
  // lfCharSet is one byte, so 0x180 keeps its low byte, 0x80. The 40-letter name is cut to 31, as
  // lfFaceName has room for 32 with the null.
  s.charSet = 0x180;
  s.fontName = std::wstring(40, L'F');
  s.italic = s.strikeOut = 1;
  s.fontWeight = 400;
  LOGFONTW lf = {};
  s.ToLogFont(lf);
  EXPECT_EQ(lf.lfCharSet, 0x80);
  EXPECT_EQ(std::wstring(lf.lfFaceName), std::wstring(31, L'F'));
  EXPECT_EQ(lf.lfItalic, 255);
  EXPECT_EQ(lf.lfUnderline, 0);
  EXPECT_EQ(lf.lfStrikeOut, 255);
  EXPECT_EQ(lf.lfWeight, 400);
}

TEST(Tokenizer, FieldsAndNumbers) {
  // NextField removes what it returns from the string. Leading blanks are dropped and trailing
  // ones stay. With no separator left the string isn't consumed, and one that is blank throws an
  // int.
  std::wstring t = L"  a b ,c";
  EXPECT_EQ(NextField(t, L','), L"a b ");
  EXPECT_EQ(NextField(t, L','), L"c");
  EXPECT_EQ(NextField(t, L','), L"c") << "no separator left: the same field again";
  std::wstring empty = L"   ";
  EXPECT_THROW(NextField(empty, L','), int);

  struct IntCase {
    const wchar_t* text;
    // Digits are read up to the first character that doesn't fit, so 12abc is 12. Eight hex digits
    // fill the int as bits, which makes &H80FFFFFF negative.
    int value;
  } ints[] = {{L"0x1F", 31}, {L"&H1F", 31}, {L"12abc", 12}, {L"-7", -7}, {L"&H80FFFFFF", int(0x80FFFFFF)},
              {L" 42", 42},  {L"0x", 0}};
  for (const IntCase& c : ints) {
    std::wstring s = c.text;
    EXPECT_EQ(NextInt(s, L','), c.value) << c.text;
  }
  for (const wchar_t* bad : {L"abc", L",5", L"&Hzz", L""}) {
    std::wstring s = bad;
    EXPECT_THROW(NextInt(s, L','), int) << bad;
  }
  std::wstring r = L"2.5,0.1,x";
  EXPECT_EQ(NextReal(r, L','), 2.5);
  // The value passes through a float, so 0.1 comes back as the nearest float widened to double,
  // not as the double 0.1.
  EXPECT_EQ(NextReal(r, L','), double(0.1f));
  EXPECT_THROW(NextReal(r, L','), int);
}

TEST(StyleMap, OwnsItsStyles) {
  // Freeing deletes; destroying without a free deletes too (a leak check
  // would name either; here the map must at least be empty after Free).
  CSTSStyleMap map;
  map.SetAt(L"Default", new STSStyle);
  map.SetAt(L"default", new STSStyle);
  EXPECT_EQ(map.GetCount(), 2u) << "names are case-sensitive";
  EXPECT_NE(map.Find(L"Default"), nullptr);
  EXPECT_EQ(map.Find(L"DEFAULT"), nullptr);
  map.Free();
  EXPECT_EQ(map.GetCount(), 0u);
  CSTSStyleMap other;
  other.SetAt(L"x", new STSStyle);
}

TEST(HtmlColors, TableAndLookups) {
  size_t count = 0;
  const HtmlColorName* table = HtmlColorTable(count);
  EXPECT_EQ(count, 138u);
  std::set<std::wstring> names;
  for (size_t i = 0; i < count; i++) {
    std::wstring name = table[i].name;
    // insert reports false for a name seen before.
    EXPECT_TRUE(names.insert(name).second) << "duplicate " << i;
    for (wchar_t c : name) EXPECT_TRUE(c >= L'a' && c <= L'z') << i;
    EXPECT_LE(table[i].rgb, 0xFFFFFFu);
    // Reset for each name, so that a result from the previous one can't pass as this one's.
    uint32_t rgb = 0;
    EXPECT_TRUE(LookupHtmlColor(name, rgb));
    EXPECT_EQ(rgb, table[i].rgb);
  }
  // These pin the table's own values and spellings, which differ in places from the CSS names:
  // aqua is 0x00FF80 here, and "paleturqoise" is found while "paleturquoise" isn't. "Red" is
  // missed because the lookup is case-sensitive.
  struct Case {
    const wchar_t* name;
    uint32_t rgb;
  } cases[] = {{L"red", 0xFF0000},     {L"firebrick", 0xB22222},   {L"purple", 0x9370DB}, {L"aqua", 0x00FF80},
               {L"white", 0xFFFFFF},   {L"brown", 0xA52A2A},       {L"fuchsia", 0xFF00EE}, {L"khaki", 0xF0EB8C},
               {L"lavender", 0xE6E6FE}, {L"paleturqoise", 0xAFEEEE}, {L"comflowerblue", 0x6495ED}};
  for (const Case& c : cases) {
    uint32_t rgb = 0;
    EXPECT_TRUE(LookupHtmlColor(c.name, rgb)) << c.name;
    EXPECT_EQ(rgb, c.rgb) << c.name;
  }
  uint32_t rgb = 0;
  for (const wchar_t* missing : {L"Red", L"paleturquoise", L"cornflowerblue", L""}) {
    EXPECT_FALSE(LookupHtmlColor(missing, rgb)) << missing;
  }
}

}  // namespace
