// The skin list and the choice of the current skin.
#include <gtest/gtest.h>

#include "app/skin/skin_list.h"
#include "tests/support/qmtest.h"

namespace {

TEST(SkinList, ReadsSkinsInOrderAndChooses) {
  qmtest::TempDir dir;
  const std::wstring path = dir.File(L"Skin.xml");
  ASSERT_TRUE(qmtest::WriteFileBytes(path, std::string(
      "<Skin><Dark name=\"Dark\" file=\"a.dat\"/><Light name=\"Light\" file=\"b.dat\"/>"
      "<Dark name=\"Again\" file=\"c.dat\"/><NoFile name=\"x\"/></Skin>")));
  // The XML has four children on purpose: a repeated Dark, and NoFile, which has no file
  // attribute.
  SkinList list;
  ASSERT_TRUE(ReadSkinList(path, &list));
  EXPECT_EQ(list.ids, (std::vector<std::wstring>{L"Dark", L"Light", L"Dark", L"NoFile"}));
  // Two children of one name both give the first one's attributes.
  EXPECT_EQ(list.names, (std::vector<std::wstring>{L"Dark", L"Light", L"Dark", L"x"}));
  // The missing file attribute still gives an entry, an empty string, so one index means the same
  // skin in ids, names and files.
  EXPECT_EQ(list.files, (std::vector<std::wstring>{L"a.dat", L"b.dat", L"a.dat", L""}));

  EXPECT_EQ(ChooseSkin(L"Light", list), L"Light");
  EXPECT_EQ(ChooseSkin(L"light", list), L"Dark");  // letter case counts
  EXPECT_EQ(ChooseSkin(L"", list), L"Dark");
  // An empty list has no first skin to fall back on, so the wanted id comes back unchanged.
  EXPECT_EQ(ChooseSkin(L"Kept", SkinList{}), L"Kept");

  std::wstring file;
  ASSERT_TRUE(SkinFilePath(L"C:\\prog", L"Light", list, &file));
  EXPECT_EQ(file, L"C:\\prog\\b.dat");
  // "Gone" is not in the list, so the path is built from the first entry's file, a.dat.
  ASSERT_TRUE(SkinFilePath(L"C:\\prog", L"Gone", list, &file));
  EXPECT_EQ(file, L"C:\\prog\\a.dat");
  EXPECT_FALSE(SkinFilePath(L"C:\\prog", L"Dark", SkinList{}, &file));
}

TEST(SkinList, UnreadableListLeavesTheListAlone) {
  qmtest::TempDir dir;
  SkinList list;
  // This entry is a marker: it must survive two failed reads, one of a missing file and one of
  // malformed XML.
  list.ids.push_back(L"keep");
  EXPECT_FALSE(ReadSkinList(dir.File(L"Skin.xml"), &list));
  ASSERT_TRUE(qmtest::WriteFileBytes(dir.File(L"bad.xml"), std::string("<Skin><Dark></Skin>")));
  EXPECT_FALSE(ReadSkinList(dir.File(L"bad.xml"), &list));
  EXPECT_EQ(list.ids.size(), 1u);
  EXPECT_TRUE(list.names.empty());
}

}  // namespace
