// The templates file: units, the paper rule, keywords, malformed and hostile
// files, and the slot array's insertion.
#include <climits>
#include <string>

#include <gtest/gtest.h>
#include <tinyxml.h>

#include "support/qmtest.h"
#include "ui/print/print_templates.h"

namespace {

// 8.5 by 11 inches in twips, 1440 to the inch.
constexpr int kLetterWidth = 12240, kLetterHeight = 15840;

// Does not look at the parse result, so broken documents reach LoadDocument as they are. Loading
// into the same object again replaces its earlier templates, which the hostile-file test relies
// on.
void Load(CPrintTemplates& templates, const std::string& xml, int pageWidth = kLetterWidth,
          int pageHeight = kLetterHeight) {
  TiXmlDocument document;
  document.Parse(xml.c_str());
  templates.LoadDocument(document, pageWidth, pageHeight);
}

TEST(PrintTemplates, PaperRuleAndUnits) {
  // A paper is kept when each side lies less than 720 twips, half an inch, from the page's. 8
  // inches is 11520 twips, exactly 720 off, and is refused; 8.0007 inches truncates to 11521,
  // which is 719 off, and is kept. A4 fails on its height, 999 twips too tall.
  const struct {
    const char* paper;
    bool kept;
  } kPapers[] = {
      {R"(unit="inch" width="8.5" height="11")", true},
      {R"(unit="cm" width="21.6" height="27.9")", true},  // 12245 x 15817
      {R"(unit="inch" width="11" height="8.5")", false},  // landscape
      {R"(unit="mm" width="210" height="297")", false},   // A4: 11907 x 16839
      {R"(width="8" height="11")", false},                // 720 twips narrower: refused
      {R"(width="8.0007" height="11")", true},            // 721 twips narrower
      {R"(width="9" height="11")", false},                // 720 twips wider
      {R"(unit="INCH" width="  8.5in" height="11")", true},  // unknown unit: inch; number read up to "in"
  };
  for (const auto& paper : kPapers) {
    CPrintTemplates templates;
    Load(templates, std::string("<template><t ") + paper.paper + "><s/></t></template>");
    EXPECT_EQ(templates.GetSize(), paper.kept ? 1 : 0) << paper.paper;
  }
}

TEST(PrintTemplates, SlotsInFileOrder) {
  CPrintTemplates templates;
  Load(templates, R"(<?xml version="1.0"?>
<!-- two templates for letter and one for landscape letter -->
<template>
  <page unit="inch" width="8.5" height="11">
    <photo unit="inch" x="0.5" y="1" width="4" height="6" mode="CroppedRotated"/>
    <photo unit="cm" x="10" y="2.54" width="5" height="5" mode="StretchFit"/>
    <photo unit="mm" x="100" y="0" width="0.01" height="1" mode="stretchfit"/>
    text is skipped
    <photo x="1" mode="Stretch"/>
  </page>
  <landscape unit="inch" width="11" height="8.5"><photo x="0.5" y="1" width="4" height="6" mode="Cropped"/></landscape>
  <empty unit="mm" width="216" height="279"/>
</template>)");
  // The landscape template is 3600 twips off on both sides and is dropped; the page and the empty
  // one are near enough to letter.
  ASSERT_EQ(templates.GetSize(), 2);
  const CPrintTemplate& page = templates[0];
  ASSERT_EQ(page.GetSize(), 4);
  // Each row is mode, x, y, width, height in twips, with fractions dropped: 5 cm is 2834.6 and
  // gives 2834. The expected 100 mm is 5670 while 10 cm is 5669, which fits 56.7 twips per
  // millimetre against 1440 / 2.54 per centimetre. The unit is read for each photo by itself.
  const int kExpected[4][5] = {
      {CroppedRotated, 720, 1440, 5760, 8640},
      {StretchFit, 5669, 1440, 2834, 2834},
      {Custom, 5670, 0, 0, 56},  // a keyword in other letter case is Custom
      {Stretch, 1440, 0, 0, 0},  // missing numbers read as 0
  };
  for (int i = 0; i < 4; i++) {
    const CPrintTemplateSlot& s = page[i];
    EXPECT_EQ((std::vector<int>{s.mode, s.x, s.y, s.width, s.height}),
              (std::vector<int>(kExpected[i], kExpected[i] + 5)))
        << i;
    // The fields are joined with OR, so the result is 0 only if every one of them is 0.
    EXPECT_EQ(s.angle | s.cropX | s.cropY | s.cropWidth | s.cropHeight, 0);
  }
  EXPECT_EQ(templates[1].GetSize(), 0);  // kept, without slots

  EXPECT_EQ(DrawModeFromKeyword("CenterRotated"), CenterRotated);
  EXPECT_EQ(DrawModeFromKeyword("Custom"), Custom);
  EXPECT_EQ(DrawModeFromKeyword(nullptr), Custom);
}

TEST(PrintTemplates, MalformedAndHostileFiles) {
  // The unclosed file contains a template that would fit letter, yet it must give nothing: a
  // document that fails to parse is refused as a whole rather than read up to the error.
  const char* kFiles[] = {
      "",
      "<templates><t width=\"8.5\" height=\"11\"><s/></t></templates>",  // another root
      "<template><t width=\"8.5\" height=\"11\"><s/></t>",                // not closed
      "not xml at all",
  };
  for (const char* xml : kFiles) {
    CPrintTemplates templates;
    Load(templates, xml);
    EXPECT_EQ(templates.GetSize(), 0) << xml;
  }
  // Numbers beyond every range are held at the ends of 32 bits; a page of
  // the largest size never matches through an overflowing difference.
  CPrintTemplates templates;
  Load(templates, R"(<template><t width="8.5" height="11">
      <s x="1e300" y="-1e300" width="nan" height="99999999999" mode=""/></t>
      <t width="-1e300" height="1e300"><s/></t></template>)");
  ASSERT_EQ(templates.GetSize(), 1);
  const CPrintTemplateSlot& s = templates[0][0];
  // The slot names no unit, so inches apply and each number is scaled by 1440 before it is held to
  // the int range. Text that reads as not-a-number becomes 0.
  EXPECT_EQ(s.x, INT_MAX);
  EXPECT_EQ(s.y, INT_MIN);
  EXPECT_EQ(s.width, 0);
  EXPECT_EQ(s.height, INT_MAX);
  // The oversized paper is held at INT_MAX, equal to the page passed here, so the difference is 0
  // and the template is kept.
  Load(templates, R"(<template><t width="1e300" height="1e300"><s/></t></template>)", INT_MAX, INT_MAX);
  EXPECT_EQ(templates.GetSize(), 1);
  // The width is held at INT_MIN against a page of INT_MAX. Their true distance is 4294967295,
  // which in 32 bits would wrap to 1 or -1 and pass as a near match, so the comparison needs a
  // wider type.
  Load(templates, R"(<template><t width="-1e300" height="11"><s/></t></template>)", INT_MAX, kLetterHeight);
  EXPECT_EQ(templates.GetSize(), 0);
}

TEST(PrintTemplates, FileAndMissingFile) {
  qmtest::TempDir dir;
  std::wstring path = dir.File(L"PrintTemplates.xml");
  ASSERT_TRUE(qmtest::WriteFileBytes(path, std::string(R"(<template><a width="8.5" height="11"><s width="1"/></a>
      <b width="8.5" height="11"><s/><s/></b></template>)")));
  CPrintTemplates templates;
  templates.LoadFile(path.c_str(), kLetterWidth, kLetterHeight);
  ASSERT_EQ(templates.GetSize(), 2);
  EXPECT_EQ(templates[0].GetSize(), 1);
  EXPECT_EQ(templates[1].GetSize(), 2);
  // The object still holds two templates at this point; a file that cannot be read must clear
  // them, not leave the old list in place.
  templates.LoadFile(dir.File(L"none.xml").c_str(), kLetterWidth, kLetterHeight);
  EXPECT_EQ(templates.GetSize(), 0);
}

TEST(PrintTemplates, SlotArrayInsertion) {
  CPrintTemplate slots;
  CPrintTemplateSlot slot = {};
  slot.x = 1;
  ASSERT_TRUE(slots.Add(slot));
  EXPECT_EQ(slots.GetSize(), 1);
  slot.x = 2;
  ASSERT_TRUE(slots.Add(slot));
  slot.x = 3;
  // Inserting at index 0 moves the others up, so 1, 2 becomes 3, 1, 2.
  ASSERT_TRUE(slots.Add(slot, 0));  // third element: capacity 4
  EXPECT_EQ(slots[0].x, 3);
  EXPECT_EQ(slots[1].x, 1);
  EXPECT_EQ(slots[2].x, 2);
  // Index 7 lies past the end of three slots: the call reports failure and the array stays as it
  // was.
  EXPECT_FALSE(slots.Add(slot, 7));
  EXPECT_EQ(slots.GetSize(), 3);
}

}  // namespace

namespace {

// The templates the program ships: each paper gets its layouts, and every
// slot lies inside the page less quarter-inch margins.
TEST(PrintTemplates, ShippedFile) {
  // Letter and A4, each upright and on its side, in twips. The last number is how many templates
  // the shipped file has for that paper, so it must be updated when layouts are added or removed.
  const struct {
    int width, height, templates;
  } kPapers[] = {{12240, 15840, 6}, {15840, 12240, 2}, {11907, 16839, 5}, {16839, 11907, 2}};
  for (const auto& paper : kPapers) {
    CPrintTemplates templates;
    templates.LoadFile(QM_PRINT_TEMPLATES, paper.width, paper.height);
    ASSERT_EQ(templates.GetSize(), paper.templates) << paper.width;
    for (int t = 0; t < templates.GetSize(); t++) {
      ASSERT_GT(templates[t].GetSize(), 0);
      for (int i = 0; i < templates[t].GetSize(); i++) {
        const CPrintTemplateSlot& s = templates[t][i];
        EXPECT_EQ(s.mode, CroppedRotated);
        EXPECT_GE(s.x, 0);
        EXPECT_GE(s.y, 0);
        // Slot positions count from inside the left and top margins, so both margins, 2 * 360
        // twips, come off the page's size: on letter a slot may reach 11520.
        EXPECT_LE(s.x + s.width, paper.width - 720) << t << " " << i;
        EXPECT_LE(s.y + s.height, paper.height - 720) << t << " " << i;
      }
    }
  }
}

}  // namespace
