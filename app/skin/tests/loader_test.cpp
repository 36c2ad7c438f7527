// Reading skin entries into the records, from an in-memory table.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "app/skin/skin_loader.h"

namespace {

void PutInt(SkinMemoryTable& t, const std::string& key, int v) { t.Put(key, EncodeSkinInt(v)); }

bool SameRect(const RECT& r, int l, int t, int rr, int b) {
  return r.left == l && r.top == t && r.right == rr && r.bottom == b;
}

const int kClose = 4;  // "CLOSE_BTN"

TEST(SkinRecordsLoad, ButtonColoursOffsetsAndStates) {
  SkinMemoryTable t;
  t.Put("SKIN_CLOSE_BTN_TEXT_COLOR", "102030");
  t.Put("SKIN_CLOSE_BTN_TEXT_COLOR_1", "FF0000");
  t.Put("SKIN_CLOSE_BTN_ALIGN", EncodeSkinInt(3));
  PutInt(t, "SKIN_CLOSE_BTN_X", 32);
  PutInt(t, "SKIN_CLOSE_BTN_Y", 4);
  PutInt(t, "SKIN_CLOSE_BTN_WIDTH", 30);
  PutInt(t, "SKIN_CLOSE_BTN_HEIGHT", 22);
  for (int d = 0; d < 5; ++d) {
    PutInt(t, "SKIN_CLOSE_BTN_LEFT_" + std::to_string(d), 100 + 32 * d);
    PutInt(t, "SKIN_CLOSE_BTN_TOP_" + std::to_string(d), 50);
  }
  SkinRecords r;
  ReadSkinRecords(t, r);
  CSkinButtonInfo b = r.buttons[kClose];
  EXPECT_EQ(b.x, 32);
  EXPECT_EQ(b.y, 4);
  EXPECT_EQ(b.align, 3);
  EXPECT_EQ(b.valign, 0);  // no key: the constructed value stays
  for (int d = 0; d < 5; ++d) {
    EXPECT_EQ(b.textColors[d].GetRgb(), d == 1 ? RGB(0xFF, 0, 0) : RGB(0x10, 0x20, 0x30)) << d;
    EXPECT_TRUE(SameRect(b.stateRects[d], 100 + 32 * d, 50, 130 + 32 * d, 72)) << d;
  }

  // A second skin without "SKIN_CLOSE_BTN_X" and without the state-0 left
  // edge: the offset stays, the left edge reads as 0.
  SkinMemoryTable second;
  PutInt(second, "SKIN_CLOSE_BTN_WIDTH", 10);
  PutInt(second, "SKIN_CLOSE_BTN_HEIGHT", 10);
  ReadSkinRecords(second, r);
  EXPECT_EQ(r.buttons[kClose].x, 32);
  EXPECT_EQ(r.buttons[kClose].align, 3);
  EXPECT_TRUE(SameRect(r.buttons[kClose].stateRects[0], 0, 0, 10, 10));
  EXPECT_EQ(r.buttons[kClose].textColors[1].GetRgb(), 0u);
}

TEST(SkinRecordsLoad, ImagesKeepAnchorsOnlyWhenMissing) {
  SkinRecords r;
  r.images[0].align = 2;
  r.images[0].valign = 5;
  r.images[0].x = 9;
  SkinMemoryTable t;
  t.Put("SKIN_LOGO_VALIGN", "");  // an unknown word compiled to an empty entry
  PutInt(t, "SKIN_LOGO_LEFT", 10);
  PutInt(t, "SKIN_LOGO_TOP", 20);
  PutInt(t, "SKIN_LOGO_WIDTH", 30);
  PutInt(t, "SKIN_LOGO_HEIGHT", 40);
  ReadSkinRecords(t, r);
  EXPECT_EQ(r.images[0].align, 2);
  EXPECT_EQ(r.images[0].valign, 0);
  EXPECT_EQ(r.images[0].x, 0);
  EXPECT_TRUE(SameRect(r.images[0].rect, 10, 20, 40, 60));
}

TEST(SkinRecordsLoad, BackgroundsSlidersTabAndValues) {
  SkinMemoryTable t;
  t.Put("SKIN_EDIT_color", "FFFFFF");
  t.Put("SKIN_EDIT_TEXT_COLOR", "000080");
  PutInt(t, "SKIN_EDIT_mode", 1);
  PutInt(t, "SKIN_EDIT_tl_left", 5);
  PutInt(t, "SKIN_EDIT_tl_top", 6);
  PutInt(t, "SKIN_EDIT_tl_width", 2);
  PutInt(t, "SKIN_EDIT_tl_height", 3);
  t.Put("SKIN_BORDER_color", "#123456");  // seven characters: no fill
  PutInt(t, "SKIN_RECORDDISC_METER_BK_b_height", 4);
  PutInt(t, "SKIN_MAIN_ZOOM_SLIDER_align", 3);
  PutInt(t, "SKIN_MAIN_ZOOM_SLIDER_left", 170);
  PutInt(t, "SKIN_MAIN_ZOOM_SLIDER_width", 120);
  PutInt(t, "SKIN_MAIN_ZOOM_SLIDER_o_left", 7);
  PutInt(t, "SKIN_MAIN_ZOOM_SLIDER_o_width", 12);
  t.Put("SKIN_MAIN_TAG_COLOR", "00FF00");
  PutInt(t, "SKIN_MAIN_TAG_hover_right_left", 40);
  PutInt(t, "SKIN_MAIN_TAG_hover_right_height", 26);
  PutInt(t, "VIEWER_ZOOM_EDIT_X", 300);
  PutInt(t, "VIEWER_ZOOM_EDIT_Y", 10);
  PutInt(t, "VIEWER_ZOOM_EDIT_WIDTH", 48);
  PutInt(t, "VIEWER_ZOOM_EDIT_HEIGHT", 20);
  t.Put("MENU_COLOR_BK_SELECTED", "3D8BFD");
  PutInt(t, "SPLITTER_BAR", 5);

  Skin skin;
  ASSERT_TRUE(LoadSkinFromTable(t, skin, SkinImageSource{}));  // no bitmap in this skin
  SkinRecords& r = skin.records;
  const CSkinBkgndPos& edit = r.backgrounds[kSkinBkgndEdit];
  EXPECT_TRUE(edit.hasFill);
  EXPECT_EQ(edit.fillColor, RGB(255, 255, 255));
  EXPECT_EQ(edit.textColor, RGB(0, 0, 0x80));
  EXPECT_EQ(edit.mode, 1);
  EXPECT_TRUE(SameRect(edit.topLeft, 5, 6, 7, 9));
  EXPECT_FALSE(r.backgrounds[1].hasFill);
  EXPECT_EQ(r.backgrounds[33].bottomEdge.bottom, 4);
  EXPECT_EQ(r.backgrounds[35].bottomEdge.bottom, 4);  // same element as 33
  EXPECT_EQ(r.sliders[1].align, 3);
  EXPECT_TRUE(SameRect(r.sliders[1].position, 170, 0, 290, 0));
  EXPECT_TRUE(SameRect(r.sliders[1].pieces[4], 7, 0, 19, 0));
  EXPECT_EQ(r.tabButton.textColor.GetRgb(), RGB(0, 255, 0));
  EXPECT_FLOAT_EQ(r.tabButton.textColor.GetHue(), 120.0f);  // the HSL side follows
  EXPECT_TRUE(SameRect(r.tabButton.parts[2][2], 40, 0, 40, 26));
  EXPECT_TRUE(SameRect(r.values.viewerZoomEdit, 300, 10, 348, 30));
  EXPECT_EQ(r.values.menuBkSelected, RGB(0x3D, 0x8B, 0xFD));
  EXPECT_EQ(r.values.splitterBar, 5);
  EXPECT_NE(skin.editBrush, nullptr);
  EXPECT_FALSE(skin.image.IsLoaded());
}

TEST(SkinRecordsLoad, AnimationKeepsWhatTheSkinLacks) {
  SkinRecords r;
  SkinMemoryTable first;
  PutInt(first, "SKIN_WAIT_ANIMATION_FRAME", 12);
  PutInt(first, "SKIN_WAIT_ANIMATION_TIMEOUT", 80);
  PutInt(first, "SKIN_WAIT_ANIMATION_LEFT", 100);
  PutInt(first, "SKIN_WAIT_ANIMATION_TOP", 200);
  PutInt(first, "SKIN_WAIT_ANIMATION_WIDTH", 24);
  PutInt(first, "SKIN_WAIT_ANIMATION_HEIGHT", 24);
  ReadSkinRecords(first, r);
  SkinMemoryTable second;
  PutInt(second, "SKIN_WAIT_ANIMATION_TIMEOUT", 50);
  ReadSkinRecords(second, r);
  EXPECT_EQ(r.animation.frameCount, 12);
  EXPECT_EQ(r.animation.timeout, 50);
  EXPECT_TRUE(SameRect(r.animation.rect, 100, 200, 124, 224));
}

// A 32-bit picture with straight alpha, as a decoder leaves it.
CImage* MakeSheet(int width, int height, const std::vector<uint8_t>& bgra) {
  CImage* image = new CImage();
  EXPECT_TRUE(image->Create(width, height, 32, 0));
  std::memcpy(image->bits, bgra.data(), bgra.size());
  image->hasAlpha = 1;
  image->MarkComplete();
  return image;
}

// Opens the sheets of `sheets` in turn and records what is opened, what
// given back and which file the loader extracted.
struct SheetScript {
  std::vector<CImage*> sheets;
  size_t next = 0;
  std::vector<CImage*> released;
  std::wstring extracted;

  SkinImageSource Source() {
    return SkinImageSource{[this](const std::wstring& path) -> CImage* {
                             extracted = path;
                             EXPECT_NE(GetFileAttributesW(path.c_str()), INVALID_FILE_ATTRIBUTES);
                             return next < sheets.size() ? sheets[next++] : nullptr;
                           },
                           [this](CImage* image) {
                             released.push_back(image);
                             image->Release();
                           }};
  }
};

// The embedded file the skin names is decoded, premultiplied and becomes the
// one shared image with its DC; later skins are copied into that image (also
// at another size) and given back, and the DC keeps drawing the shared image.
TEST(SkinRecordsLoad, SharedImageReplacedInPlace) {
  SkinMemoryTable t;
  t.Put("SKIN_FILE", "sheet.bin");
  t.Put("file://sheet.bin", "embedded bytes");
  SheetScript script;
  CImage* first = MakeSheet(2, 1, {200, 100, 50, 128, 10, 20, 30, 255});
  CImage* second = MakeSheet(3, 2, std::vector<uint8_t>(24, 255));
  script.sheets = {first, second};

  Skin skin;
  ASSERT_TRUE(LoadSkinFromTable(t, skin, script.Source()));
  EXPECT_EQ(skin.image.image(), first);  // kept, not given back
  EXPECT_TRUE(script.released.empty());
  const HDC dc = skin.image.dc();
  ASSERT_NE(dc, nullptr);
  EXPECT_EQ(GetCurrentObject(dc, OBJ_BITMAP), first->bitmap);
  EXPECT_EQ(GetFileAttributesW(script.extracted.c_str()), INVALID_FILE_ATTRIBUTES);  // deleted after use
  const uint8_t* p = first->bits;
  EXPECT_EQ(p[0], 100);  // 200 * 128 / 255
  EXPECT_EQ(p[1], 50);
  EXPECT_EQ(p[2], 25);
  EXPECT_EQ(p[3], 128);
  EXPECT_EQ(p[4], 10);  // opaque: unchanged

  const HBITMAP firstBitmap = first->bitmap;
  ASSERT_TRUE(LoadSkinFromTable(t, skin, script.Source()));
  EXPECT_EQ(skin.image.image(), first);
  EXPECT_EQ(skin.image.dc(), dc);
  ASSERT_EQ(script.released, std::vector<CImage*>{second});
  EXPECT_EQ(skin.image.width(), 3);
  EXPECT_EQ(skin.image.height(), 2);
  EXPECT_EQ(GetCurrentObject(dc, OBJ_BITMAP), first->bitmap);
  EXPECT_EQ(GetObjectType(firstBitmap), 0u);  // the replaced pixels are freed, not leaked
  EXPECT_EQ(GetPixel(dc, 2, 1), RGB(255, 255, 255));

  // A bitmap that does not decode fails the load and leaves the records and
  // the shared image.
  PutInt(t, "SKIN_TITLE_X", 34);
  EXPECT_FALSE(LoadSkinFromTable(t, skin, script.Source()));
  EXPECT_EQ(skin.records.values.titleX, 0);
  EXPECT_EQ(skin.image.dc(), dc);
  EXPECT_EQ(skin.image.width(), 3);
}

TEST(SkinRecordsLoad, ExtractionPicksAFreeName) {
  SkinMemoryTable t;
  t.Put("file://x.png", "abc");
  std::wstring a, b;
  ASSERT_TRUE(ExtractSkinFile(t, "file://x.png", &a));
  ASSERT_TRUE(ExtractSkinFile(t, "file://x.png", &b));
  EXPECT_NE(a, b);
  EXPECT_EQ(a.substr(a.size() - 6), L"0x.png");
  EXPECT_EQ(b.substr(b.size() - 6), L"1x.png");
  DeleteFileW(a.c_str());
  DeleteFileW(b.c_str());
  std::wstring c;
  EXPECT_FALSE(ExtractSkinFile(t, "file://missing.png", &c));
}

}  // namespace
