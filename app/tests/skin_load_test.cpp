// The program's skin sheet comes through the image cache: decoded on a
// decoder thread, premultiplied, kept as the one shared skin image outside
// the cache, later skins copied into it; a cut sheet fails the load.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/application.h"
#include "app/pictures/skin_image_decoder.h"
#include "app/skin/skin_database.h"
#include "tests/support/qmtest.h"

namespace {

const std::wstring kAppDir = QM_APP_DIR;

// A skin table holding only the sheet, given as bytes.
SkinMemoryTable SheetOnly(const std::string& sheet) {
  SkinMemoryTable t;
  t.Put("SKIN_FILE", "sheet.png");
  t.Put("file://sheet.png", sheet);
  return t;
}

std::string BuiltSheetBytes() {
  std::unique_ptr<SkinDatabaseReader> table = OpenSkinDatabase(kAppDir + L"\\skin_default.dat");
  std::string sheet;
  if (table) table->Get("file://" + ReadSkinText(*table, "SKIN_FILE"), &sheet);
  return sheet;
}

TEST(ProgramSkinTest, SheetsComeThroughTheImageCache) {
  const size_t cached = theApp.CachedImageCount();
  Skin skin;
  ASSERT_TRUE(LoadSkinFile(kAppDir + L"\\skin_default.dat", skin, ProgramSkinImageSource()));
  ASSERT_TRUE(skin.image.IsLoaded());
  CImage* shared = skin.image.image();
  EXPECT_EQ(32, shared->bitsPerPixel);
  EXPECT_FALSE(shared->loading);
  EXPECT_FALSE(theApp.IsImageCached(shared));
  EXPECT_EQ(cached, theApp.CachedImageCount());
  // Premultiplied: no colour channel above its pixel's alpha, and some
  // pixels partly transparent.
  int partly = 0, above = 0;
  for (int y = 0; y < shared->height; ++y) {
    for (int x = 0; x < shared->width; ++x) {
      const uint8_t* p = shared->GetPixel32(x, y, true);
      partly += p[3] > 0 && p[3] < 255;
      above += p[0] > p[3] || p[1] > p[3] || p[2] > p[3];
    }
  }
  EXPECT_GT(partly, 0);
  EXPECT_EQ(0, above);

  const HDC dc = skin.image.dc();
  ASSERT_TRUE(LoadSkinFile(kAppDir + L"\\skin_light.dat", skin, ProgramSkinImageSource()));
  EXPECT_EQ(shared, skin.image.image());
  EXPECT_EQ(dc, skin.image.dc());
  EXPECT_EQ(GetCurrentObject(dc, OBJ_BITMAP), shared->bitmap);
  EXPECT_EQ(cached, theApp.CachedImageCount());
}

TEST(ProgramSkinTest, CutOrForeignSheetFailsTheLoad) {
  const std::string sheet = BuiltSheetBytes();
  ASSERT_GT(sheet.size(), 1000u);
  {
    Skin skin;
    SkinMemoryTable whole = SheetOnly(sheet);
    EXPECT_TRUE(LoadSkinFromTable(whole, skin, ProgramSkinImageSource()));
  }
  for (const std::string& bad : {sheet.substr(0, sheet.size() / 2), std::string("no picture at all")}) {
    SCOPED_TRACE(bad.size());
    Skin skin;
    SkinMemoryTable table = SheetOnly(bad);
    EXPECT_FALSE(LoadSkinFromTable(table, skin, ProgramSkinImageSource()));
    EXPECT_FALSE(skin.image.IsLoaded());
  }
}

}  // namespace
