// The settings compiler and the typed getters of the resource database.
#include <gtest/gtest.h>

#include <string>

#include "app/application.h"
#include "app/skin/skin_values.h"
#include "tests/support/qmtest.h"

namespace {

// The SETTING attributes come back as entries of their own: APP reads "Quill App" and COMPANY
// reads "Maker". Empty `children` still gives a well-formed document.
std::string SettingXml(const std::string& children) {
  return "<?xml version=\"1.0\"?><QUILLMARTEN><SETTING COMPANY=\"Maker\" APP=\"Quill App\" VERSION=\"10\">" +
         children + "</SETTING></QUILLMARTEN>";
}

// Compiles `xml` and opens the result as the program's resource database.
class ResourceDbTest : public ::testing::Test {
 protected:
  // theApp outlives the test, so an open database would leak into the next one. This runs before
  // `dir` is destroyed, and also after a failed ASSERT.
  void TearDown() override { theApp.CloseResourceDatabase(); }
  // False means that either the compile or the opening failed. A database that is still open from
  // an earlier call has to be closed first, since the compile writes the same app.dat again.
  bool CompileAndOpen(const std::string& xml) {
    qmtest::WriteFileBytes(dir.File(L"setting.xml"), xml);
    if (!CApplication::BuildSettingsDatabase(dir.path().c_str(), nullptr)) return false;
    return theApp.OpenResourceDatabaseFile(dir.File(L"app.dat").c_str());
  }
  qmtest::TempDir dir;
};

// An entry's key is the element and attribute name joined in upper case, so MAINFRAME width
// becomes MAINFRAME_WIDTH. ENABLE is stored under the element name alone, as 1 or 0. Numbers read
// up to the first non-digit: "12ab" gives 12. An absent entry reads as -1 or as an empty string.
TEST_F(ResourceDbTest, CompilesAttributesAndElements) {
  ASSERT_TRUE(CompileAndOpen(SettingXml(
      "<WEBSITE URL=\"www.example\"/><MAINFRAME width=\"12ab\"/><TAG ENABLE=\"true\"/><HELP ENABLE=\"false\"/>"
      "<UNKNOWN ENABLE=\"true\"/><TRAYICON/>")));
  wchar_t text[260];
  EXPECT_STREQ(L"Quill App", theApp.GetResourceString(L"APP", text, 260));
  EXPECT_STREQ(L"Maker", theApp.GetResourceString(L"COMPANY", text, 260));
  EXPECT_STREQ(L"www.example", theApp.GetResourceString(L"WEBSITE_URL", text, 260));
  EXPECT_EQ(12, theApp.GetResourceInt("MAINFRAME_WIDTH"));
  EXPECT_EQ(1, theApp.GetResourceIntW(L"TAG"));
  EXPECT_EQ(0, theApp.GetResourceInt("HELP"));
  EXPECT_FALSE(theApp.HasResource("UNKNOWN"));
  EXPECT_FALSE(theApp.HasResource("TRAYICON"));  // attribute absent: nothing written
  EXPECT_EQ(-1, theApp.GetResourceInt("MISSING"));
  EXPECT_STREQ(L"", theApp.GetResourceString(L"MISSING", text, 260));
  EXPECT_FALSE(theApp.IsTrayIconFlagSet());
  EXPECT_FALSE(qmtest::FileExists(dir.File(L"skin.dat")));
}

// Only the exact text "true" sets the flag; "True" and "yes" leave it off. The entry is written in
// all four cases, so its presence says nothing about the flag.
TEST_F(ResourceDbTest, TrayIconSwitchSetsTheFlagOnlyForTrue) {
  const struct {
    const char* value;
    bool flag;
    bool present;
  } cases[] = {{"true", true, true}, {"false", false, true}, {"True", false, true}, {"yes", false, true}};
  for (const auto& c : cases) {
    ASSERT_TRUE(CompileAndOpen(SettingXml(std::string("<TRAYICON ENABLE=\"") + c.value + "\"/>"))) << c.value;
    EXPECT_EQ(c.flag, theApp.IsTrayIconFlagSet()) << c.value;
    EXPECT_EQ(c.present, theApp.HasResource("TRAYICON")) << c.value;
    // Frees app.dat for the next round's compile. After the last round TearDown closes once more,
    // so closing a closed database has to be harmless.
    theApp.CloseResourceDatabase();
  }
}

// The 0 differs from the -1 of a missing entry: the value exists but has no number at its start.
TEST_F(ResourceDbTest, NumbersWithoutLeadingDigitsReadAsZero) {
  ASSERT_TRUE(CompileAndOpen(SettingXml("<MAINFRAME width=\"x12\"/>")));
  EXPECT_EQ(0, theApp.GetResourceInt("MAINFRAME_WIDTH"));
}

TEST_F(ResourceDbTest, SecondCompileReplacesTheFile) {
  ASSERT_TRUE(CompileAndOpen(SettingXml("<REG PATH=\"a\"/>")));
  theApp.CloseResourceDatabase();
  // The second source has no REG element, so a REG_PATH found afterwards could only be left over
  // from the first compile.
  ASSERT_TRUE(CompileAndOpen(SettingXml("")));
  EXPECT_FALSE(theApp.HasResource("REG_PATH"));
}

TEST_F(ResourceDbTest, MissingOrMalformedSourceWritesNothing) {
  // The folder is still empty here, so this is the case of the missing source; the next one has
  // elements that are not closed.
  EXPECT_FALSE(CApplication::BuildSettingsDatabase(dir.path().c_str(), nullptr));
  qmtest::WriteFileBytes(dir.File(L"setting.xml"), std::string("<QUILLMARTEN><SETTING>"));
  EXPECT_FALSE(CApplication::BuildSettingsDatabase(dir.path().c_str(), nullptr));
  EXPECT_FALSE(qmtest::FileExists(dir.File(L"app.dat")));
  // Opening must fail for an absent file instead of creating one.
  EXPECT_FALSE(theApp.OpenResourceDatabaseFile(dir.File(L"app.dat").c_str()));
  qmtest::WriteFileBytes(dir.File(L"garbage.dat"), std::string(9000, 'x'));
  EXPECT_FALSE(theApp.OpenResourceDatabaseFile(dir.File(L"garbage.dat").c_str()));
}

// Typed values written directly into a table "db", read as a skin is read.
TEST(ResourceValues, IntegersColoursAndFilesByLength) {
  qmtest::TempDir dir;
  nDB::Database db;
  ASSERT_TRUE(db.Open(dir.File(L"values.dat").c_str(), nDB::kOpenCreate));
  nDB::Table* table = db.OpenTable("db", 0, false, 0, true, true);
  ASSERT_NE(nullptr, table);
  // An ASSERT in here leaves only the lambda; the test itself goes on with the next value.
  auto put = [&](const char* key, const std::string& v) {
    nDB::STREAM s = {reinterpret_cast<uint8_t*>(const_cast<char*>(v.data())), uint32_t(v.size()), uint32_t(v.size()), 0};
    ASSERT_TRUE(table->PutByStringKey(key, &s));
  };
  put("INT", EncodeSkinInt(-7));
  // Two bytes are not the length of a stored integer, so the readers below give their fallback:
  // the caller's 5, or -1 from GetResourceInt.
  put("SHORT", std::string("\x01\x02", 2));
  put("UPPER", "FF8000");
  put("LOWER", "ff8000");
  // Five and seven digits bracket the one accepted length of six; both must give the caller's
  // default colour.
  put("FIVE", "FF800");
  put("SEVEN", "FF80001");
  put("file://dir/pic.bin", "payload");
  nDB::Stream work;
  EXPECT_EQ(-7, theApp.ReadResourceInt("INT", &work, 5, table));
  EXPECT_EQ(5, theApp.ReadResourceInt("SHORT", &work, 5, table));
  EXPECT_EQ(-1, theApp.GetResourceInt("SHORT", table));
  // The text is in red, green, blue order while a COLORREF keeps red in the lowest byte, so
  // "FF8000" becomes 0x0080FF.
  EXPECT_EQ(RGB(0xFF, 0x80, 0), theApp.ReadResourceColor("UPPER", &work, 1, table));
  EXPECT_EQ(RGB(0xFF, 0x80, 0), theApp.ReadResourceColor("LOWER", &work, 1, table));
  EXPECT_EQ(COLORREF(1), theApp.ReadResourceColor("FIVE", &work, 1, table));
  EXPECT_EQ(COLORREF(1), theApp.ReadResourceColor("SEVEN", &work, 1, table));

  wchar_t first[MAX_PATH], second[MAX_PATH], missing[MAX_PATH];
  ASSERT_TRUE(theApp.ExtractResourceFile(L"file://dir/pic.bin", first, table));
  // Extracting the same entry twice must give two files. A running number before the bare file
  // name keeps them apart: 0pic.bin, then 1pic.bin, with "dir/" dropped.
  ASSERT_TRUE(theApp.ExtractResourceFile(L"file://dir/pic.bin", second, table));
  EXPECT_STRNE(first, second);
  EXPECT_EQ(std::wstring(L"0pic.bin"), std::wstring(first).substr(std::wstring(first).rfind(L'\\') + 1));
  EXPECT_EQ(std::wstring(L"1pic.bin"), std::wstring(second).substr(std::wstring(second).rfind(L'\\') + 1));
  EXPECT_EQ(std::vector<unsigned char>({'p', 'a', 'y', 'l', 'o', 'a', 'd'}), qmtest::ReadFileBytes(first));
  EXPECT_FALSE(theApp.ExtractResourceFile(L"file://none.bin", missing, table));
  // The buffer holds a path even after a failure, so the result has to be checked, not the text.
  EXPECT_NE(0u, wcslen(missing));
  DeleteFileW(first);
  DeleteFileW(second);
  // The table belongs to the open database and is closed before it.
  db.CloseTable(table);
  db.Close();
}

TEST(ResourceValues, FileUrlsAreCaseSensitive) {
  EXPECT_TRUE(IsFileUrl("file://a"));
  EXPECT_TRUE(IsFileUrlW(L"file://"));
  EXPECT_FALSE(IsFileUrl("FILE://a"));
  EXPECT_FALSE(IsFileUrl("file:/"));
}

}  // namespace
