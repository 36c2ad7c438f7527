// The skin compiler over a small hand-written source.
#include <gtest/gtest.h>

#include <tinyxml.h>

#include "app/skin/skin_compiler.h"
#include "app/skin/skin_database.h"
#include "tests/support/qmtest.h"

namespace {

// Besides plain values, the source holds the awkward ones: a second MENU, numbers written "1px"
// and "abc", the unknown word "sideways", an element no table names, and a listed file that SetUp
// does not create.
const char kSource[] = R"(<?xml version="1.0"?>
<QUILLMARTEN>
  <SKIN file="sheet.png" x_title="34" color_title_text="E4E6EB" color_status_text="#9499A3">
    <MENU color_bk="2E3035" left="1" top="2" width="16" height="16" align="center" valign="middle"/>
    <MENU color_bk="FFFFFF"/>
    <SPLITTER bar="5" edge="1px" edge_color="44474E"/>
    <VIEWER_ZOOM_EDIT align="center" x="300" width="48"/>
    <MP_TIMER text_color="E4E6EB" width="84"/>
    <LOGO align="right" valign="sideways" x="-8"/>
    <CLOSE_BTN align="center" valign="bottom" text_color="102030" text_color_1="FF0000"
               width="30" height="22" left_0="100" top_0="50" left_4="228"/>
    <WAIT_ANIMATION frame="12" timeout="80"/>
    <BORDER color="1E1F22" mode="1" tl_left="4" b_height="4" bkgnd_width="abc"/>
    <RECORDDISC_METER_BK bkgnd_left="7"/>
    <MAIN_ZOOM_SLIDER align="right" x="170" y="14" width="120" o_left="9" nn_height="4"/>
    <MAIN_TAG color_text="E4E6EB" active_left_left="3" hover_right_height="26"/>
    <NOT_AN_ELEMENT x="1"/>
  </SKIN>
  <FILE>
    <sheet.png/>
    missing.png
  </FILE>
</QUILLMARTEN>
)";

// Compiles kSource into a memory table, so the tests see the raw entries without a database file
// between. Googletest builds a new fixture for each test, so the table starts empty.
class SkinCompiler : public ::testing::Test {
 protected:
  void SetUp() override {
    // Both files must be in the folder before the compile below, which reads skin.xml and embeds
    // the bytes of sheet.png.
    ASSERT_TRUE(qmtest::WriteFileBytes(dir_.File(L"skin.xml"), std::string(kSource)));
    // The explicit length of 9 carries the zero byte and what follows it into the file; built from
    // the bare literal, the string would end after "PNG".
    ASSERT_TRUE(qmtest::WriteFileBytes(dir_.File(L"sheet.png"), std::string("PNG\0bytes", 9)));
    TiXmlDocument source;
    ASSERT_TRUE(LoadSkinSource(dir_.path(), &source));
    CompileSkinSource(source, dir_.path(), table_);
  }

  // A missing key is reported by name and reads as empty, and the test goes on. The check on Get
  // is what tells a missing entry from one stored empty, such as SKIN_LOGO_VALIGN.
  std::string Entry(const char* key) {
    std::string value;
    EXPECT_TRUE(table_.Get(key, &value)) << key;
    return value;
  }

  qmtest::TempDir dir_;
  SkinMemoryTable table_;
};

TEST_F(SkinCompiler, WritesEveryPresentAttributeInItsEncoding) {
  // `value` is a std::string because encoded integers contain zero bytes: 34 is 22 00 00 00, which
  // a C string comparison would cut short.
  struct Case {
    const char* key;
    std::string value;
  };
  // Keys must be distinct, since the number of rows is compared with the number of entries. The
  // same word encodes differently by element kind: "center" is 1 for the MENU image but 2 for
  // CLOSE_BTN, and "right" is 2 for LOGO but 3 for the slider. "1px" yields 1 and "abc" yields 0,
  // and the slider's x and y are stored under left and top.
  const Case cases[] = {
      {"SKIN_FILE", "sheet.png"},
      {"SKIN_TITLE_X", EncodeSkinInt(34)},
      {"SKIN_COLOR_TITLE_TEXT", "E4E6EB"},
      {"SKIN_COLOR_STATUS_TEXT", "#9499A3"},  // stored unchanged; reads as black
      {"MENU_COLOR_BK", "2E3035"},            // the first MENU counts
      {"SPLITTER_BAR", EncodeSkinInt(5)},
      {"SPLITTER_BAR_EDGE", EncodeSkinInt(1)},
      {"SPLITTER_BAR_EDGE_COLOR", "44474E"},
      {"VIEWER_ZOOM_EDIT_ALIGN", EncodeSkinInt(2)},
      {"VIEWER_ZOOM_EDIT_X", EncodeSkinInt(300)},
      {"VIEWER_ZOOM_EDIT_WIDTH", EncodeSkinInt(48)},
      {"MP_TIMER_TEXT_COLOR", "E4E6EB"},
      {"MP_TIMER_WIDTH", EncodeSkinInt(84)},
      // The image "MENU" shares its element with the menu colours.
      {"SKIN_MENU_ALIGN", EncodeSkinInt(1)},
      {"SKIN_MENU_VALIGN", EncodeSkinInt(4)},
      {"SKIN_MENU_LEFT", EncodeSkinInt(1)},
      {"SKIN_MENU_TOP", EncodeSkinInt(2)},
      {"SKIN_MENU_WIDTH", EncodeSkinInt(16)},
      {"SKIN_MENU_HEIGHT", EncodeSkinInt(16)},
      {"SKIN_LOGO_ALIGN", EncodeSkinInt(2)},
      {"SKIN_LOGO_VALIGN", ""},  // an unknown word: an empty entry
      {"SKIN_LOGO_X", EncodeSkinInt(-8)},
      {"SKIN_CLOSE_BTN_ALIGN", EncodeSkinInt(2)},  // buttons count from 1
      {"SKIN_CLOSE_BTN_VALIGN", EncodeSkinInt(6)},
      {"SKIN_CLOSE_BTN_TEXT_COLOR", "102030"},
      {"SKIN_CLOSE_BTN_TEXT_COLOR_1", "FF0000"},
      {"SKIN_CLOSE_BTN_WIDTH", EncodeSkinInt(30)},
      {"SKIN_CLOSE_BTN_HEIGHT", EncodeSkinInt(22)},
      {"SKIN_CLOSE_BTN_LEFT_0", EncodeSkinInt(100)},
      {"SKIN_CLOSE_BTN_TOP_0", EncodeSkinInt(50)},
      {"SKIN_CLOSE_BTN_LEFT_4", EncodeSkinInt(228)},
      {"SKIN_WAIT_ANIMATION_FRAME", EncodeSkinInt(12)},
      {"SKIN_WAIT_ANIMATION_TIMEOUT", EncodeSkinInt(80)},
      {"SKIN_BORDER_color", "1E1F22"},
      {"SKIN_BORDER_mode", EncodeSkinInt(1)},
      {"SKIN_BORDER_tl_left", EncodeSkinInt(4)},
      {"SKIN_BORDER_b_height", EncodeSkinInt(4)},
      {"SKIN_BORDER_bkgnd_width", EncodeSkinInt(0)},
      {"SKIN_RECORDDISC_METER_BK_bkgnd_left", EncodeSkinInt(7)},
      {"SKIN_MAIN_ZOOM_SLIDER_align", EncodeSkinInt(3)},
      {"SKIN_MAIN_ZOOM_SLIDER_left", EncodeSkinInt(170)},
      {"SKIN_MAIN_ZOOM_SLIDER_top", EncodeSkinInt(14)},
      {"SKIN_MAIN_ZOOM_SLIDER_width", EncodeSkinInt(120)},
      {"SKIN_MAIN_ZOOM_SLIDER_o_left", EncodeSkinInt(9)},
      {"SKIN_MAIN_ZOOM_SLIDER_nn_height", EncodeSkinInt(4)},
      {"SKIN_MAIN_TAG_COLOR", "E4E6EB"},
      {"SKIN_MAIN_TAG_active_left_left", EncodeSkinInt(3)},
      {"SKIN_MAIN_TAG_hover_right_height", EncodeSkinInt(26)},
      {"file://sheet.png", std::string("PNG\0bytes", 9)},
  };
  for (const Case& c : cases) EXPECT_EQ(Entry(c.key), c.value) << c.key;
  // The loop found each distinct key, so equal counts mean that the table holds exactly these
  // entries; an extra one, say for missing.png, would raise the size.
  EXPECT_EQ(table_.entries().size(), std::size(cases));  // nothing else: no absent attribute, no stray element
}

// The suite has a name of its own because googletest does not let TEST and TEST_F share one.
TEST(SkinCompilerFiles, MissingOrMalformedSourceWritesNothing) {
  qmtest::TempDir dir;
  // The folder is still empty here, so there is no skin.xml to open.
  EXPECT_FALSE(BuildSkinDatabase(dir.path().c_str(), nullptr));
  // SKIN is never closed, so the end tag of QUILLMARTEN does not match and the XML is malformed.
  ASSERT_TRUE(qmtest::WriteFileBytes(dir.File(L"skin.xml"), std::string("<QUILLMARTEN><SKIN></QUILLMARTEN>")));
  EXPECT_FALSE(BuildSkinDatabase(dir.path().c_str(), nullptr));
  // With a null output path the result would have gone to this name, so its absence shows that
  // neither failed call left a file behind.
  EXPECT_FALSE(qmtest::FileExists(dir.File(L"skin.dat")));
}

// Without an output path the skin file is "skin.dat" in the source folder;
// compiling again replaces it whole.
TEST(SkinCompilerFiles, WritesSkinDatAndReplacesIt) {
  qmtest::TempDir dir;
  ASSERT_TRUE(qmtest::WriteFileBytes(dir.File(L"skin.xml"),
                                     std::string("<QUILLMARTEN><SKIN file=\"a.png\" x_title=\"3\"/></QUILLMARTEN>")));
  ASSERT_TRUE(BuildSkinDatabase(dir.path().c_str(), nullptr));
  {
    // The inner block destroys this reader before skin.dat is compiled again, so the test holds no
    // open reader on the file being replaced.
    std::unique_ptr<SkinDatabaseReader> skin = OpenSkinDatabase(dir.File(L"skin.dat"));
    ASSERT_TRUE(skin);
    EXPECT_EQ(ReadSkinText(*skin, "SKIN_FILE"), "a.png");
    EXPECT_EQ(ReadSkinInt(*skin, "SKIN_TITLE_X", 0), 3);
  }
  // The second source drops the file attribute and changes x_title, so an old entry that outlived
  // the replacement would show up as SKIN_FILE.
  ASSERT_TRUE(qmtest::WriteFileBytes(dir.File(L"skin.xml"),
                                     std::string("<QUILLMARTEN><SKIN x_title=\"4\"/></QUILLMARTEN>")));
  ASSERT_TRUE(BuildSkinDatabase(dir.path().c_str(), dir.File(L"other.dat").c_str()));
  // This names explicitly the path that the first compile chose by default, where the earlier skin
  // file already exists.
  ASSERT_TRUE(BuildSkinDatabase(dir.path().c_str(), dir.File(L"skin.dat").c_str()));
  std::unique_ptr<SkinDatabaseReader> skin = OpenSkinDatabase(dir.File(L"skin.dat"));
  ASSERT_TRUE(skin);
  EXPECT_FALSE(skin->Has("SKIN_FILE"));
  // The default 0 differs from both the old 3 and the new 4, so neither a missing entry nor a
  // stale one can pass.
  EXPECT_EQ(ReadSkinInt(*skin, "SKIN_TITLE_X", 0), 4);
  EXPECT_TRUE(OpenSkinDatabase(dir.File(L"other.dat")));
}

}  // namespace
