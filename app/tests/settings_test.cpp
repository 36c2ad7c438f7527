// User settings: defaults, ranges, types and the round trip through the registry.
#include <gtest/gtest.h>

#include <string>

#include "app/application.h"
#include "tests/support/qmtest.h"

namespace {

// Works on the real product key of the current user, which is deleted before and after each test.
// Settings that user had are lost.
class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LoadShFolder();
    // Values left by a run that broke off would otherwise pass for stored settings.
    RegDeleteTreeW(HKEY_CURRENT_USER, kProductKey);
    key = OpenProductKey(HKEY_CURRENT_USER, KEY_ALL_ACCESS, true);
    ASSERT_NE(nullptr, HKEY(key));
  }
  void TearDown() override {
    key.Close();
    RegDeleteTreeW(HKEY_CURRENT_USER, kProductKey);
  }
  void Dword(const wchar_t* name, uint32_t v) {
    RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof(v));
  }
  // Takes any type and byte count, so a test can store values that do not fit their setting.
  // `size` is in bytes, terminator included: L"1" takes 4.
  void Raw(const wchar_t* name, DWORD type, const void* bytes, DWORD size) {
    RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(bytes), size);
  }
  CRegKey key;
};

TEST_F(SettingsTest, MissingValuesAndMissingKeyGiveTheDefaults) {
  // SetUp has created the key, so it is removed again to load with no key at all, not just an
  // empty one.
  key.Close();
  RegDeleteTreeW(HKEY_CURRENT_USER, kProductKey);
  theApp.LoadSettings();
  // Opened again only after the load, so that the load ran without the key.
  key = OpenProductKey(HKEY_CURRENT_USER, KEY_ALL_ACCESS, true);
  const AppSettings& s = theApp.Settings();
  EXPECT_EQ(47u, s.style);
  EXPECT_EQ(1, s.sortBy);
  EXPECT_EQ(100, s.explorerThumbnailWidth);
  EXPECT_EQ(3000, s.slideShowDelay);
  EXPECT_EQ(COLORREF(0x505050), s.viewerBackgroundClr);
  EXPECT_STREQ(L"PHOTO", s.outputFilenamePrefix);
  EXPECT_TRUE(s.explorerShowToolbar);
  EXPECT_FALSE(s.trayIcon);
  EXPECT_EQ(85, s.jpegQuality);
  EXPECT_NE(0, s.homeFolder[0]);
  EXPECT_STREQ(s.homeFolder, s.outputFilenamePath);
  EXPECT_TRUE(theApp.AreSettingsLoaded());
}

// Values outside a range come back inside it: a thumbnail width of 10 becomes 25 and a height of
// 1000 becomes 300. The splitter position has to keep its negative value, -3. Member pointers let
// one loop check all the rows.
TEST_F(SettingsTest, RangesAndTypes) {
  const struct {
    const wchar_t* name;
    uint32_t stored;
    int32_t AppSettings::*member;
    int32_t expected;
  } cases[] = {
      {L"SortBy", 0, &AppSettings::sortBy, 1},
      {L"SortOrder", 9, &AppSettings::sortOrder, 2},
      {L"ExplorerThumbnailWidth", 10, &AppSettings::explorerThumbnailWidth, 25},
      {L"ExplorerThumbnailHeight", 1000, &AppSettings::explorerThumbnailHeight, 300},
      {L"SlideShowDelay", 50, &AppSettings::slideShowDelay, 100},
      {L"OutuptSettingEncoderType", 12, &AppSettings::outputEncoderType, 1},
      {L"ViewerMouseWheel", uint32_t(-5), &AppSettings::viewerMouseWheel, 0},
      {L"ExplorerPropertiesSplitterRestorePos", uint32_t(-3), &AppSettings::explorerPropertiesSplitterRestorePos, -3},
  };
  for (const auto& c : cases) Dword(c.name, c.stored);
  Dword(L"ExplorerShowToolbar", 2);  // anything but 1 is off
  Raw(L"TrayIcon", REG_SZ, L"1", 4);  // wrong type: missing
  // Stored in thousandths: 2500 loads as 2.5 and is saved as 2500 again.
  Dword(L"MarqueeWidth", 2500);
  // Five bytes end in the middle of the third character, so the value counts as missing and the
  // default PHOTO stands.
  Raw(L"OutuptSettingFilenamePrefix", REG_SZ, L"ABC", 5);        // odd byte length
  // Well formed, 17 characters and the terminator in 36 bytes, but the folder does not exist, so
  // another home folder is used. The output path then follows that one.
  Raw(L"ExplorerHomeFolder", REG_SZ, L"C:\\no\\such\\folder", 36);
  Raw(L"OutuptSettingFilenamePath", REG_BINARY, L"XYZ", 8);  // wrong type
  theApp.LoadSettings();
  const AppSettings& s = theApp.Settings();
  for (const auto& c : cases) EXPECT_EQ(c.expected, s.*c.member) << c.name;
  EXPECT_FALSE(s.explorerShowToolbar);
  EXPECT_FALSE(s.trayIcon);
  EXPECT_DOUBLE_EQ(2.5, s.marqueeWidth);
  EXPECT_STREQ(L"PHOTO", s.outputFilenamePrefix);
  EXPECT_STRNE(L"C:\\no\\such\\folder", s.homeFolder);
  EXPECT_STREQ(s.homeFolder, s.outputFilenamePath);

  // Saving writes the corrected values, not those first stored: SortBy went in as 0 and is 1
  // afterwards.
  theApp.SaveSettings();
  uint32_t saved = 0;
  ASSERT_TRUE(ReadRegDword(key, L"MarqueeWidth", &saved));
  EXPECT_EQ(2500u, saved);
  ASSERT_TRUE(ReadRegDword(key, L"SortBy", &saved));
  EXPECT_EQ(1u, saved);
  EXPECT_FALSE(ReadRegDword(key, L"ExplorerShowCaption", &saved));  // not saved
}

TEST_F(SettingsTest, BrowserRectanglesMustOverlapTheWorkArea) {
  RECT work;
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  const wchar_t* full[] = {L"ExplorerLeft", L"ExplorerTop", L"ExplorerRight", L"ExplorerBottom"};
  // Starts 100 pixels right of the work area, so the two cannot overlap and the whole work area is
  // used instead.
  const LONG away[] = {work.right + 100, work.top, work.right + 500, work.bottom};
  for (int i = 0; i < 4; i++) Dword(full[i], uint32_t(away[i]));
  const wchar_t* compact[] = {L"ExplorerCompactLeft", L"ExplorerCompactTop", L"ExplorerCompactRight"};
  // The bottom is left out. Three good values do not make a rectangle, so the default compact one
  // is expected.
  for (int i = 0; i < 3; i++) Dword(compact[i], 10);  // one value missing
  theApp.LoadSettings();
  const AppSettings& s = theApp.Settings();
  EXPECT_TRUE(EqualRect(&work, &s.explorerRect));
  RECT expected = DefaultCompactRect(work);
  EXPECT_TRUE(EqualRect(&expected, &s.explorerCompactRect));
  EXPECT_EQ(420, expected.right - expected.left);

  // Lies inside the work area, so it must be kept as stored and not be replaced by the work area.
  const LONG inside[] = {work.left + 5, work.top + 5, work.left + 300, work.top + 200};
  for (int i = 0; i < 4; i++) Dword(full[i], uint32_t(inside[i]));
  theApp.LoadSettings();
  EXPECT_EQ(work.left + 300, theApp.Settings().explorerRect.right);
}

TEST(SettingsTableCheck, NamesAreUniqueAndDefaultsInRange) {
  size_t count = 0;
  const SettingDescriptor* table = SettingsTable(&count);
  // Also keeps the loops below from passing on an empty table.
  ASSERT_GT(count, 100u);
  for (size_t i = 0; i < count; i++) {
    // Two settings of one name would share a registry value and overwrite each other when saved.
    for (size_t j = i + 1; j < count; j++) EXPECT_STRNE(table[i].name, table[j].name);
    // Only these two kinds have their default checked against low and high.
    if (table[i].kind == SettingDescriptor::kClamp || table[i].kind == SettingDescriptor::kRange) {
      EXPECT_GE(table[i].defaultNumber, table[i].low) << table[i].name;
      EXPECT_LE(table[i].defaultNumber, table[i].high) << table[i].name;
    }
  }
}

}  // namespace
