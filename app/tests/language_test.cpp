// Text lookups with their fallbacks, and the shipped text table.
#include <gtest/gtest.h>
#include <tinyxml.h>

#include <string>

#include "app/application.h"
#include "tests/support/qmtest.h"

namespace {

const char kLanguages[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Language>"
    "<english display=\"English\" MENU_SHORTCUT_SEP=\"|\" NEW_LINE_SEP=\". \">"
    "<ID_OPEN>&amp;Open|Ctrl+O</ID_OPEN><ID_ONLY_EN>Only English</ID_ONLY_EN><ID_EMPTY></ID_EMPTY>"
    "<ID_TWO>First. Second</ID_TWO></english>"
    "<german display=\"Deutsch\" MENU_SHORTCUT_SEP=\"|\" MENU_EXT_SEP=\"...\">"
    "<ID_OPEN>&amp;\xC3\x96" "ffnen|Strg+O</ID_OPEN><ID_EMPTY></ID_EMPTY><ID_TWO>Erste. Zweite</ID_TWO></german>"
    "</Language>";

class LanguageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qmtest::WriteFileBytes(dir.File(L"language.xml"), std::string(kLanguages));
    ASSERT_TRUE(theApp.ParseLanguageFile(dir.File(L"language.xml").c_str()));
    theApp.SetLanguage(L"english");
  }
  void TearDown() override {
    theApp.SetLanguage(L"english");
    theApp.UnloadLanguage();
  }
  qmtest::TempDir dir;
};

TEST_F(LanguageTest, FallsBackToEnglishThenToTheKey) {
  const struct {
    const wchar_t* language;
    const wchar_t* key;
    const wchar_t* text;
  } cases[] = {
      {L"german", L"ID_OPEN", L"&\u00D6ffnen|Strg+O"},
      {L"german", L"ID_ONLY_EN", L"Only English"},
      {L"german", L"ID_FAILED", L"ID_FAILED"},
      {L"german", L"ID_EMPTY", L"ID_EMPTY"},
      {L"English", L"ID_ONLY_EN", L"Only English"},  // no such language: english
      {L"english", L"ID_NOWHERE", L"ID_NOWHERE"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(std::wstring(c.text), theApp.GetTextInLanguage(c.key, c.language)) << c.language << L" " << c.key;
  }
}

TEST_F(LanguageTest, MenuTextsLabelsAndFirstLines) {
  EXPECT_EQ(L"&Open\tCtrl+O", theApp.GetLocalizedMenuText(L"ID_OPEN"));
  // No MENU_EXT_SEP in english: the empty separator is found at 0, the cut falls at the shortcut.
  EXPECT_EQ(L"Open", theApp.GetLocalizedLabel(L"ID_OPEN"));
  EXPECT_EQ(L"First", theApp.GetLocalizedFirstLine(L"ID_TWO"));
  theApp.SetLanguage(L"german");
  // MENU_EXT_SEP defined but absent from the text: the label keeps the shortcut.
  EXPECT_EQ(L"\u00D6ffnen|Strg+O", theApp.GetLocalizedLabel(L"ID_OPEN"));
  // No NEW_LINE_SEP in german: the first line is empty.
  EXPECT_EQ(L"", theApp.GetLocalizedFirstLine(L"ID_TWO"));
  EXPECT_EQ(L"Deutsch", theApp.GetCurrentLanguageAttribute(L"display"));
  EXPECT_EQ(L"", theApp.GetLanguageAttribute(L"french", L"display"));
}

TEST_F(LanguageTest, LanguageNamesInDocumentOrder) {
  CWideStringList names;
  ASSERT_TRUE(theApp.GetLanguageNames(names));
  ASSERT_EQ(2, names.GetCount());
  EXPECT_STREQ(L"english", names.GetAt(0));
  EXPECT_STREQ(L"german", names.GetAt(1));
}

// The texts are looked up through an index made when the file is read; it
// must answer as the document read element by element: the first language
// and the first key element of a name win, an empty first one falls back to
// english, and a key the program never heard of is found when the file has it.
TEST_F(LanguageTest, IndexAnswersAsTheDocumentReadInOrder) {
  const std::string longKey(70, 'K');  // longer than the names narrowed in place
  const std::string file =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Language>"
      "<english><ID_TWICE>First</ID_TWICE><ID_TWICE>Second</ID_TWICE><ID_EMPTY_FIRST>English</ID_EMPTY_FIRST>"
      "<ID_ADDED_ELSEWHERE>Added</ID_ADDED_ELSEWHERE><" + longKey + ">Long</" + longKey + "></english>"
      "<german><ID_EMPTY_FIRST></ID_EMPTY_FIRST><ID_EMPTY_FIRST>Zweite</ID_EMPTY_FIRST>"
      "<ID_TWICE>Erste</ID_TWICE></german>"
      "<german><ID_ONLY_LATER>Never</ID_ONLY_LATER><ID_TWICE>Later</ID_TWICE></german></Language>";
  qmtest::WriteFileBytes(dir.File(L"other.xml"), file);
  ASSERT_TRUE(theApp.ParseLanguageFile(dir.File(L"other.xml").c_str()));
  const std::wstring longWide(longKey.begin(), longKey.end());
  const struct {
    const wchar_t* language;
    const wchar_t* key;
    const wchar_t* text;
  } cases[] = {
      {L"english", L"ID_TWICE", L"First"},
      {L"german", L"ID_TWICE", L"Erste"},
      {L"german", L"ID_EMPTY_FIRST", L"English"},
      {L"german", L"ID_ONLY_LATER", L"ID_ONLY_LATER"},
      {L"german", L"ID_ADDED_ELSEWHERE", L"Added"},
      {L"german", longWide.c_str(), L"Long"},
      {L"german", L"ID_OPEN", L"ID_OPEN"},  // only in the file read before
  };
  for (const auto& c : cases) {
    EXPECT_EQ(std::wstring(c.text), theApp.GetTextInLanguage(c.key, c.language)) << c.language << L" " << c.key;
  }
  // A file that cannot be read leaves the texts as they were; unloading
  // leaves only the keys.
  EXPECT_FALSE(theApp.ParseLanguageFile(dir.File(L"missing.xml").c_str()));
  EXPECT_EQ(L"Added", theApp.GetTextInLanguage(L"ID_ADDED_ELSEWHERE", L"english"));
  theApp.UnloadLanguage();
  EXPECT_EQ(L"ID_TWICE", theApp.GetTextInLanguage(L"ID_TWICE", L"english"));
}

// Every text of the shipped file, looked up, is what a walk of its document
// finds.
TEST(LanguageFile, ShippedTextsMatchAWalkOfTheDocument) {
  const std::wstring path = QM_APP_SOURCE L"\\data\\language.xml";
  ASSERT_TRUE(theApp.ParseLanguageFile(path.c_str()));
  TiXmlDocument document;
  ASSERT_TRUE(document.LoadFile(WideToAnsi(path.c_str()).c_str(), TIXML_DEFAULT_ENCODING));
  const TiXmlElement* root = document.FirstChildElement("Language");
  ASSERT_NE(nullptr, root);
  size_t checked = 0;
  for (const TiXmlElement* language = root->FirstChildElement(); language; language = language->NextSiblingElement()) {
    if (root->FirstChildElement(language->Value()) != language) continue;  // never reached either
    const std::wstring name = Utf8ToWideString(language->Value());
    const TiXmlElement* english = root->FirstChildElement("english");
    for (const TiXmlElement* entry = language->FirstChildElement(); entry; entry = entry->NextSiblingElement()) {
      std::wstring expected = entry->FirstChild() ? Utf8ToWideString(entry->FirstChild()->Value()) : L"";
      const TiXmlElement* inEnglish = english ? english->FirstChildElement(entry->Value()) : nullptr;
      if (expected.empty() && inEnglish && inEnglish->FirstChild())
        expected = Utf8ToWideString(inEnglish->FirstChild()->Value());
      const std::wstring key = Utf8ToWideString(entry->Value());
      if (expected.empty()) expected = key;
      // A later element of the same name is never reached.
      if (language->FirstChildElement(entry->Value()) != entry) continue;
      EXPECT_EQ(expected, theApp.GetTextInLanguage(key.c_str(), name.c_str())) << name << L" " << key;
      ++checked;
    }
  }
  EXPECT_GT(checked, 500u);
  theApp.UnloadLanguage();
}

TEST(LanguageFile, MalformedFileIsRefused) {
  qmtest::TempDir dir;
  qmtest::WriteFileBytes(dir.File(L"language.xml"), std::string("<Language><english>"));
  EXPECT_FALSE(theApp.ParseLanguageFile(dir.File(L"language.xml").c_str()));
  EXPECT_FALSE(theApp.ParseLanguageFile(dir.File(L"missing.xml").c_str()));
}

// Every key the application core shows has an English text in the shipped file.
TEST(LanguageFile, ShippedTableHoldsTheCoreKeys) {
  ASSERT_TRUE(theApp.ParseLanguageFile(QM_APP_SOURCE L"\\data\\language.xml"));
  const wchar_t* keys[] = {
      L"ID_APP_EXIT", L"ID_CANCEL", L"ID_COLLECTIONS_EXISTS", L"ID_CONFIRMATION", L"ID_COPYING",
      L"ID_COPYPROGRESSDLG_MSG1", L"ID_EDITOR_LAUNCH_FAILED", L"ID_FAILED", L"ID_FOLDERS_TREE_VIEW_CTRL_STRING1",
      L"ID_FOLDERS_TREE_VIEW_CTRL_STRING2", L"ID_MOVING", L"ID_OPEN_QUILLMARTEN", L"ID_PATHNOTEXISTS",
      L"ID_SAVE_CONFIRMATION", L"ID_SAVE_FAILED", L"ID_TAGS", L"ID_TOOLS_WALLPAPER_CENTER",
      L"ID_TOOLS_WALLPAPER_TILE", L"ID_TOOLS_WALLPAPER_STRETCH", L"ID_TOOLS_WALLPAPER_REMOVE",
      L"ID_WALLPAPER_REMOVE", L"ID_WALLPAPER_SET", L"ID_WINDOW_CLOSE_ALL_VIEWERS", L"ID_WINDOW_SHOW_ALL_VIEWERS"};
  for (const wchar_t* key : keys) EXPECT_NE(std::wstring(key), theApp.GetTextInLanguage(key, L"english")) << key;
  wchar_t name[MAX_PATH];
  GetNewFolderName(name, MAX_PATH, 0);
  EXPECT_STREQ(L"New Folder", name);
  GetNewFolderName(name, MAX_PATH, 2);
  EXPECT_STREQ(L"New Folder (2)", name);
  qmtest::TempDir dir;
  CreateDirectoryW(dir.File(L"New Folder").c_str(), nullptr);
  CreateDirectoryW(dir.File(L"New Folder (1)").c_str(), nullptr);
  wchar_t made[MAX_PATH];
  ASSERT_TRUE(CreateUniqueNewFolder(dir.path().c_str(), made));
  EXPECT_EQ(dir.File(L"New Folder (2)"), std::wstring(made));
  theApp.UnloadLanguage();
}

}  // namespace
