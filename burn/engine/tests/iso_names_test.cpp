// Name conversion of each interchange level and of Joliet, and the descriptor
// text fields.
#include <gtest/gtest.h>

#include <cstring>

#include "image/iso9660.h"

using namespace wlfilesystem;

namespace {

TEST(Iso9660NamesTest, ConversionByLevel) {
  struct Case {
    InterchangeLevel level;
    bool version;
    const wchar_t* name;
    bool folder;
    const char* expected;
  } cases[] = {
      {Level1, true, L"readme", false, "README.;1"},  // the separator stays without extension
      {Level1, false, L"readme", false, "README"},
      {Level2, true, L"a long name without any extension at all", false, "A_LONG_NAME_WITHOUT_ANY_EXTENS.;1"},
      {Level1, true, L"Report.final.txt", false, "REPORT_F.TXT;1"},
      {Level1, true, L"my.folder", true, "MY_FOLDE"},
      {Level1, false, L"archive.tar.gz", false, "ARCHIVE_.GZ"},
      {Level1, true, L"naïve café.jpeg", false, "NA_VE_CA.JPE;1"},
      {Level1, true, L"name.", false, "NAME.;1"},
      {Level3, true, L"abcdefghij.txt", false, "ABCDEFGH.TXT;1"},
      {Level2, true, L"a very long file name that goes on.text", false, "A_VERY_LONG_FILE_NAME_THAT.TEXT;1"},
      {Level2, true, L"short.txt", false, "SHORT.TXT;1"},
      {Level2, false, L"a folder with a long long name", true, "A_FOLDER_WITH_A_LONG_LONG_NAME"},
      {Iso9660_1999, true, L"photo.jpg", false, "PHOTO.JPG"},
      {Level1, true, L"\U0001F600.txt", false, "_.TXT;1"},  // one character, one "_"
  };
  for (const Case& c : cases) {
    Iso9660 iso;
    iso.SetInterchangeLevel(c.level);
    iso.SetIncludeVersionInfo(c.version);
    EXPECT_EQ(iso.MakeName(c.name, c.folder), c.expected) << int(c.level) << " " << c.expected;
  }
  Iso9660 iso;
  EXPECT_EQ(iso.GetMaxDirLevel(), 8);
  iso.SetRelaxMaxDirLevel(true);
  EXPECT_EQ(iso.GetMaxDirLevel(), 255);
}

TEST(JolietNamesTest, LongNamesAreCutKeepingTheExtension) {
  Joliet joliet;
  std::wstring seventy(70, L'n');
  EXPECT_EQ(joliet.MakeName(seventy, false), seventy.substr(0, 64) + L";1");
  EXPECT_EQ(joliet.MakeName(seventy, true), seventy.substr(0, 64));
  EXPECT_EQ(joliet.MakeName(seventy + L".jpeg", false), seventy.substr(0, 59) + L".jpeg;1");
  EXPECT_EQ(joliet.MakeName(L"what? a*b:c;d", false), L"what_ a_b_c_d;1");
  joliet.SetLongNames(true);
  joliet.SetIncludeVersionInfo(false);
  EXPECT_EQ(joliet.MakeName(seventy, false), seventy);
}

// A cut never ends in the first half of a surrogate pair: the pair goes
// whole or not at all, in the base and in the extension.
TEST(JolietNamesTest, CutsKeepSurrogatePairsWhole) {
  const std::wstring smile = L"\U0001F600";  // two code units
  const std::wstring n63(63, L'n'), n60(60, L'n');
  struct Case {
    std::wstring name, expected;
  } cases[] = {
      {n63 + smile + L"tail", n63 + L";1"},                        // the pair would be cut at unit 64
      {n63.substr(0, 62) + smile + L"tail", n63.substr(0, 62) + smile + L";1"},  // ends exactly at 64
      {n60.substr(0, 59) + smile + smile + L".jpg", n60.substr(0, 59) + L".jpg;1"},  // base cut before the pair
      {L"x." + std::wstring(62, L'e') + smile, L"x." + std::wstring(62, L'e') + L";1"},  // extension cut
  };
  Joliet joliet;
  for (const Case& c : cases) {
    std::wstring made = joliet.MakeName(c.name, false);
    EXPECT_EQ(made, c.expected) << made.size();
    for (size_t i = 0; i + 1 < made.size(); ++i)
      if (made[i] >= 0xD800 && made[i] <= 0xDBFF) EXPECT_TRUE(made[i + 1] >= 0xDC00 && made[i + 1] <= 0xDFFF);
  }
}

TEST(DescriptorFieldsTest, LabelsAreConvertedAndBlankPadded) {
  Iso9660 iso;
  iso.SetVolumeLabel(L"My Photos 2024!");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(iso.PrimaryDescriptor() + 40), 32),
            "MY_PHOTOS_2024_" + std::string(17, ' '));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(iso.PrimaryDescriptor() + 574), 45), kApplicationId);
  Joliet joliet;
  joliet.SetVolumeLabel(L"Photos: Été 2024 and more");
  const uint8_t* label = joliet.SupplementaryDescriptor() + 40;
  EXPECT_EQ(label[0], 0);
  EXPECT_EQ(label[1], 'P');
  EXPECT_EQ(label[13], '_');    // ":" substituted
  EXPECT_EQ(label[17], 0xC9);   // É kept
  EXPECT_EQ(label[31], '4');    // 16 characters at most
  const uint8_t* copyright = joliet.SupplementaryDescriptor() + 702;
  EXPECT_EQ(copyright[35], 0x20);
  EXPECT_EQ(copyright[36], 0);  // 37-byte field: 18 blanks and a final 0
}

}  // namespace
