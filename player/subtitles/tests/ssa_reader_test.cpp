// SSA, ASS, v4++ and XombieSub scripts.
#include <gtest/gtest.h>
#include <windows.h>

#include "subtitle_document.h"

namespace {

// Opens a script from memory under the name "s". The size is passed along, so the bytes need no
// terminating null.
bool OpenScript(CSimpleTextSubtitle& doc, const std::string& text) {
  return doc.Open(reinterpret_cast<const uint8_t*>(text.data()), text.size(), DEFAULT_CHARSET, L"s");
}

// The script mixes regular lines with odd ones: no PlayResY, a style name with a leading star,
// negative spacing and outline, a three-digit time fraction, a style reference in another case,
// and commas in the last text.
const char kAss[] =
    "[Script Info]\n"
    "; a comment\n"
    "ScriptType: v4.00+\n"
    "PlayResX: 1280\n"
    "WrapStyle: 2\n"
    "Collisions: Reverse\n"
    "ScaledBorderAndShadow: yes\n"
    "\n"
    "[V4+ Styles]\n"
    "Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, Bold, Italic, "
    "Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, Shadow, Alignment, MarginL, "
    "MarginR, MarginV, Encoding\n"
    "Style: *Sign,Verdana,24.5,&H80FFFFFF,&H000000FF,&H00102030,&HC0000000,-1,1,1,0,90,110,-2,15,3,-1,2.5,7,11,"
    "12,13,128\n"
    "Style: Default,Arial,20,&H00FFFFFF,&H000000FF,&H0,&H0,0,0,0,0,100,100,0,0,1,2,2,2,10,10,10,1\n"
    "\n"
    "[Events]\n"
    "Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n"
    "Dialogue: 0,0:00:01.00,0:00:02.00,Default,,0000,0000,0000,,Hello\n"
    "Dialogue: 3,0:01:02.50,0:01:03.123,*default,Bob,1,2,3,Banner;20,{\\i1}Moving{\\i}\n"
    "Dialogue: 1,0:00:05.00,0:00:06.00,Sign,,0,0,0,,a, b, c\n";

TEST(SsaReader, AssScript) {
  CSimpleTextSubtitle doc;
  ASSERT_TRUE(OpenScript(doc, kAss));
  EXPECT_EQ(doc.scriptWidth, 1280);
  // Derived from the width, as the script gives no height: 1280 goes with 1024.
  EXPECT_EQ(doc.scriptHeight, 1024);
  EXPECT_EQ(doc.wrapStyle, 2);
  EXPECT_EQ(doc.collisionOrder, 1);
  EXPECT_TRUE(doc.scaledBorderAndShadow);
  ASSERT_EQ(doc.GetEntryCount(), 3);
  const STSEntry& a = doc.GetEntry(0);
  EXPECT_EQ(a.start, 1000);
  EXPECT_EQ(a.end, 2000);
  EXPECT_EQ(a.text, L"Hello");
  EXPECT_EQ(a.effect, L"");
  const STSEntry& b = doc.GetEntry(1);
  EXPECT_EQ(b.start, 62500);
  // The digits 123 are taken as 123 hundredths, 1230 ms, so the end is 64230 and not 63123.
  EXPECT_EQ(b.end, 63000 + 1230) << "the fraction is read as hundredths";
  EXPECT_EQ(b.layer, 3);
  // The line says "*default". The star is removed and the name is brought to the stored spelling,
  // without which a case-sensitive lookup would miss the style.
  EXPECT_EQ(b.style, L"Default");
  EXPECT_EQ(b.actor, L"Bob");
  EXPECT_EQ(b.effect, L"Banner;20");
  EXPECT_EQ(b.marginRect.left, 1);
  EXPECT_EQ(b.marginRect.right, 2);
  // An ASS line has one vertical margin, and it fills both top and bottom.
  EXPECT_EQ(b.marginRect.top, 3);
  EXPECT_EQ(b.marginRect.bottom, 3);
  // Text is the last field and takes the rest of the line, commas included.
  EXPECT_EQ(doc.GetEntry(2).text, L"a, b, c");

  const STSStyle* s = doc.styles.Find(L"Sign");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->fontName, L"Verdana");
  EXPECT_EQ(s->fontSize, 24.5);
  // A colour value splits in two: the top byte of &H80FFFFFF goes to alpha (0x80) and the lower 24
  // bits to the colour.
  EXPECT_EQ(s->colors[0], 0x00FFFFFFu);
  EXPECT_EQ(s->alpha[0], 0x80);
  EXPECT_EQ(s->colors[2], 0x00102030u);
  EXPECT_EQ(s->alpha[3], 0xC0);
  // Bold is a flag in the file and a weight in the style: -1 gives 700, and the 0 of the Default
  // style gives 400.
  EXPECT_EQ(s->fontWeight, 700);
  EXPECT_TRUE(s->italic);
  EXPECT_TRUE(s->underline);
  EXPECT_EQ(s->fontScaleX, 90);
  EXPECT_EQ(s->fontSpacing, 0) << "negative spacing is lost";
  EXPECT_EQ(s->angleZ, 15);
  // The file's border style 3 is stored as 1; the v4 style A below has 1 in the file and is stored
  // as 0.
  EXPECT_EQ(s->borderStyle, 1);
  EXPECT_EQ(s->outlineWidthX, 0) << "negative outline becomes 0";
  EXPECT_EQ(s->shadowDepthY, 2.5);
  EXPECT_EQ(s->alignment, 7);
  EXPECT_EQ(s->marginRect.left, 11);
  EXPECT_EQ(s->marginRect.right, 12);
  EXPECT_EQ(s->marginRect.top, 13);
  EXPECT_EQ(s->charSet, 128);
  EXPECT_EQ(doc.styles.Find(L"Default")->fontWeight, 400);
}

TEST(SsaReader, SsaV4AndV4PlusPlus) {
  CSimpleTextSubtitle ssa;
  // The v4 layout has decimal colours, an old alignment code and one alpha field. Code 6 is top
  // centre and becomes 8, 10 is middle centre and becomes 5, and 3 at the bottom right stays 3.
  ASSERT_TRUE(OpenScript(ssa,
                         "[Script Info]\nScriptType: v4.00\nPlayResY: 480\n[V4 Styles]\n"
                         "Style: A,Arial,20,65535,255,16711680,0,0,0,1,2,3,6,10,20,30,300,0\n"
                         "Style: B,Arial,20,65535,255,0,0,0,0,1,2,3,10,10,20,30,0,0\n"
                         "Style: C,Arial,20,65535,255,0,0,0,0,1,2,3,3,10,20,30,0,0\n"
                         "[Events]\nDialogue: Marked=0,0:00:01.00,0:00:02.00,A,,0,0,0,,v4 text\n"));
  EXPECT_EQ(ssa.scriptWidth, 640);
  EXPECT_EQ(ssa.scriptHeight, 480);
  const STSStyle* a = ssa.styles.Find(L"A");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->alignment, 8);
  EXPECT_EQ(ssa.styles.Find(L"B")->alignment, 5);
  EXPECT_EQ(ssa.styles.Find(L"C")->alignment, 3);
  // The alpha field says 300, which is limited to 255. The last alpha doesn't follow it and stays
  // at 128.
  EXPECT_EQ(a->alpha[0], 255);
  EXPECT_EQ(a->alpha[2], 255);
  EXPECT_EQ(a->alpha[3], 128);
  // Outline and shadow end up with one colour, although the style line holds two different values
  // for them.
  EXPECT_EQ(a->colors[2], a->colors[3]);
  EXPECT_EQ(a->borderStyle, 0);
  ASSERT_EQ(ssa.GetEntryCount(), 1);
  EXPECT_EQ(ssa.GetEntry(0).text, L"v4 text");

  CSimpleTextSubtitle plus;
  // This layout has separate top and bottom margins, in styles as well as in lines: 10,11,12,13
  // are left, right, top and bottom, and relativeTo is read after the charset.
  ASSERT_TRUE(OpenScript(plus,
                         "[Script Info]\nScriptType: v4.00++\n[V4++ Styles]\n"
                         "Style: P,Arial,20,&H0,&H0,&H0,&H0,0,0,0,0,100,100,0,0,1,2,2,2,10,11,12,13,0,1\n"
                         "[Events]\nDialogue: 0,0:00:01.00,0:00:02.00,P,,1,2,3,4,,v4++\n"));
  const STSStyle* p = plus.styles.Find(L"P");
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->marginRect.top, 12);
  EXPECT_EQ(p->marginRect.bottom, 13);
  EXPECT_EQ(p->relativeTo, 1);
  ASSERT_EQ(plus.GetEntryCount(), 1);
  EXPECT_EQ(plus.GetEntry(0).marginRect.bottom, 4);
  EXPECT_EQ(plus.GetEntry(0).marginRect.top, 3);
}

TEST(SsaReader, KeysAndVersions) {
  // Either size alone derives the other, and with both given neither is changed, whatever their
  // order. A blank before the colon makes the key unknown, so the last script falls back to 384 x
  // 288. The section heading is enough for the open to succeed without entries.
  struct Case {
    const char* script;
    int width, height;
  } sizes[] = {
      {"[Script Info]\nPlayResX: 1280\n", 1280, 1024}, {"[Script Info]\nPlayResX: 640\n", 640, 480},
      {"[Script Info]\nPlayResY: 480\n", 640, 480},    {"[Script Info]\nPlayResY: 1024\n", 1280, 1024},
      {"[Script Info]\nPlayResY: 600\nPlayResX: 1000\n", 1000, 600},
      {"[Script Info]\nPlayResX : 640\n", 384, 288},
  };
  for (const auto& c : sizes) {
    CSimpleTextSubtitle doc;
    ASSERT_TRUE(OpenScript(doc, c.script)) << c.script;
    EXPECT_EQ(doc.scriptWidth, c.width) << c.script;
    EXPECT_EQ(doc.scriptHeight, c.height) << c.script;
    EXPECT_EQ(doc.GetEntryCount(), 0);
  }
  // An ASS line without a ScriptType line is read in the old layout: the
  // layer goes to the dropped number.
  CSimpleTextSubtitle old;
  ASSERT_TRUE(OpenScript(old, "[Events]\nDialogue: 4,0:00:01.00,0:00:02.00,Default,,0,0,0,,x\n"));
  ASSERT_EQ(old.GetEntryCount(), 1);
  EXPECT_EQ(old.GetEntry(0).layer, 0);
  CSimpleTextSubtitle five;
  ASSERT_TRUE(OpenScript(five, "[Script Info]\nScriptType: 5\n[Events]\nDialogue: 4,0:00:01.00,0:00:02.00,D,,0,0,0,,x\n"));
  EXPECT_EQ(five.GetEntry(0).layer, 0) << "\"5\" names no version";

  // Malformed guarded lines fail the open; the others are ignored.
  for (const char* bad : {"[Script Info]\nPlayResX: wide\n", "[Script Info]\nWrapStyle:\n",
                          "[V4+ Styles]\nStyle: X,Arial,big\n", "[Events]\nDialogue: 0,0:00:xx\n"}) {
    CSimpleTextSubtitle doc;
    EXPECT_FALSE(OpenScript(doc, bad)) << bad;
  }
  // Empty values are accepted for these keys, unlike WrapStyle above, where an empty value fails
  // the open.
  CSimpleTextSubtitle lenient;
  EXPECT_TRUE(OpenScript(lenient, "[Script Info]\nCollisions:\nScaledBorderAndShadow:\nTitle: x\n"));
}

TEST(XombieReader, StylesAndLines) {
  CSimpleTextSubtitle doc;
  // A style is stored under its two names joined by an underscore, and a line's two style fields
  // are joined the same way. The star on "*main" goes, so the line finds "main_big".
  ASSERT_TRUE(OpenScript(doc,
                         "version=1.0\nscreenhorizontal=800\n"
                         "style=main,big,Tahoma,30,&HFFFFFF,0,0,0,1,2,3,4,-1,1,0,0,1,80,90,-1,5,6,7,3,2,-3,9,1,2,3,0\n"
                         "line=D,x,2,0:00:01.250,0:00:02.5,*main,big,Ann,1,2,3,Hi there\n"
                         "line=C,x,2,0:00:03.0,0:00:04.0,main,big,Ann,1,2,3,skipped\n"));
  EXPECT_EQ(doc.scriptWidth, 800);
  // Derived from screenhorizontal alone: 800 gives 600.
  EXPECT_EQ(doc.scriptHeight, 600);
  const STSStyle* s = doc.styles.Find(L"main_big");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->fontName, L"Tahoma");
  EXPECT_EQ(s->alpha[0], 1);
  EXPECT_EQ(s->alpha[3], 4);
  EXPECT_EQ(s->fontWeight, 700);
  EXPECT_EQ(s->edgeBlur, 1);
  // The file says -1. Negative spacing becomes 0, and so does the shadow depth of -3 further down.
  EXPECT_EQ(s->fontSpacing, 0);
  EXPECT_EQ(s->angleX, 5);
  EXPECT_EQ(s->angleZ, 7);
  EXPECT_EQ(s->borderStyle, 1);
  EXPECT_EQ(s->outlineWidthX, 2);
  EXPECT_EQ(s->shadowDepthX, 0);
  EXPECT_EQ(s->alignment, 9);
  EXPECT_EQ(s->charSet, 0);
  // The line marked C is left out, and just the one marked D becomes an entry.
  ASSERT_EQ(doc.GetEntryCount(), 1);
  const STSEntry& e = doc.GetEntry(0);
  EXPECT_EQ(e.start, 1250);
  // 0:00:02.5 is 2 s plus 5 ms, while .250 in the start is 250 ms. The digits aren't scaled by
  // their number.
  EXPECT_EQ(e.end, 2005) << "milliseconds are a count";
  EXPECT_EQ(e.layer, 2);
  EXPECT_EQ(e.style, L"main_big") << "leading stars go";
  EXPECT_EQ(e.actor, L"Ann");
  EXPECT_EQ(e.text, L"Hi there");

  CSimpleTextSubtitle none;
  EXPECT_FALSE(OpenScript(none, "version=1\nline=C,x,0,0:0:0.0,0:0:1.0,a,b,c,0,0,0,t\n"));
}

}  // namespace
