// External editors and the address history in the registry, and starting
// an editor.
#include <gtest/gtest.h>

#include <windows.h>
#include <shlwapi.h>

#include <string>

#include "app/application.h"
#include "app/desktop/external_editors.h"
#include "app/desktop/registry_text.h"
#include "app/tests/shell_util.h"
#include "tests/support/qmtest.h"

namespace {

// Checks how theApp loads and saves its external editors and its address history, and how it
// starts an editor. Both lists live under HKEY_CURRENT_USER as values named by their index, "0",
// "1" and so on. The registry tests seed a key with SetValues, call the load or save method, then
// compare the list or the values that RegText reads back. The launch test uses no registry key and
// watches the count of message boxes instead.
const std::wstring kEditors = L"Software\\Quillmarten\\Quillmarten 10\\Editors";
const std::wstring kAddress = L"Software\\Quillmarten\\Quillmarten 10\\Address";

// The key is deleted first, because a value left from an earlier step could fill a gap the test
// relies on. A failed ASSERT leaves only this helper, and the calling test goes on.
void SetValues(const std::wstring& key, const std::vector<std::pair<std::wstring, std::wstring>>& values) {
  SHDeleteKeyW(HKEY_CURRENT_USER, key.c_str());
  HKEY k;
  ASSERT_EQ(ERROR_SUCCESS,
            RegCreateKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &k, nullptr));
  for (const auto& [name, text] : values) WriteRegText(k, name.c_str(), text.c_str());
  RegCloseKey(k);
}

class EditorsTest : public ::testing::Test {
 protected:
  // Runs even when an ASSERT ended the test early, so neither key reaches the next test.
  void TearDown() override {
    SHDeleteKeyW(HKEY_CURRENT_USER, kEditors.c_str());
    SHDeleteKeyW(HKEY_CURRENT_USER, kAddress.c_str());
  }
};

TEST_F(EditorsTest, LoadStopsAtTheFirstGapAndSaveDropsTheRest) {
  // "2" is missing, so loading ends after two editors and "3" is not reached.
  SetValues(kEditors, {{L"0", L"C:\\paint\\paint.exe|Paint"},
                       {L"1", L"C:\\Program Files\\Ed\\ed.exe|Ed|Pro"},
                       {L"3", L"C:\\never.exe|Never"}});
  CExternalEditorList editors;
  theApp.LoadEditors(editors);
  ASSERT_EQ(2u, editors.size());
  EXPECT_EQ(L"Paint", editors[0]->Name());
  EXPECT_EQ(L"C:\\paint\\paint.exe", editors[0]->Path());
  EXPECT_EQ(L"Ed|Pro", editors[1]->Name()) << "split at the first bar";
  theApp.FreeEditors(editors);

  // "4" is the gap here: saving two editors writes "0" and "1", deletes "2" and "3", and stops at
  // "4".
  SetValues(kEditors, {{L"0", L"a|A"}, {L"1", L"b|B"}, {L"2", L"c|C"}, {L"3", L"d|D"}, {L"5", L"e|E"}});
  CExternalEditorList two = {new CExternalEditor(L"X", L"x.exe"), new CExternalEditor(L"Y", L"y.exe")};
  EXPECT_TRUE(theApp.SaveEditors(two));
  theApp.FreeEditors(two);
  // The value holds the path before the name, the reverse of the constructor's arguments.
  EXPECT_EQ(L"x.exe|X", RegText(HKEY_CURRENT_USER, kEditors, L"0"));
  EXPECT_EQ(L"y.exe|Y", RegText(HKEY_CURRENT_USER, kEditors, L"1"));
  // Values are deleted until one is missing: "5", behind the gap, stays.
  EXPECT_EQ(L"<missing>", RegText(HKEY_CURRENT_USER, kEditors, L"2"));
  EXPECT_EQ(L"<missing>", RegText(HKEY_CURRENT_USER, kEditors, L"3"));
  EXPECT_EQ(L"e|E", RegText(HKEY_CURRENT_USER, kEditors, L"5"));

  // Without a bar the whole text is the path.
  SetValues(kEditors, {{L"0", L"C:\\tools\\plain.exe"}});
  CExternalEditorList plain;
  theApp.LoadEditors(plain);
  ASSERT_EQ(1u, plain.size());
  EXPECT_EQ(L"C:\\tools\\plain.exe", plain[0]->Path());
  theApp.FreeEditors(plain);

  SHDeleteKeyW(HKEY_CURRENT_USER, kEditors.c_str());
  CExternalEditorList none;
  theApp.LoadEditors(none);
  EXPECT_TRUE(none.empty());
}

TEST_F(EditorsTest, AddressHistoryDropsDuplicatesAndMissingFolders) {
  qmtest::TempDir a, b;
  std::wstring upper = a.path();
  CharUpperW(upper.data());
  // Of four values two remain: "2" names no folder, and "0" equals "3" when case is ignored, so
  // b's path comes first.
  SetValues(kAddress, {{L"0", a.path()}, {L"1", b.path()}, {L"2", L"C:\\no such folder"}, {L"3", upper}});
  CWideStringList folders;
  ASSERT_TRUE(theApp.LoadAddressHistory(folders));
  ASSERT_EQ(2, folders.GetCount());
  EXPECT_EQ(b.path(), folders.GetAt(0));
  EXPECT_EQ(upper, folders.GetAt(1)) << "kept once, at its last occurrence";

  CWideStringList one;
  one.Add(b.path().c_str());
  EXPECT_TRUE(theApp.SaveAddressHistory(one));
  EXPECT_EQ(b.path(), RegText(HKEY_CURRENT_USER, kAddress, L"0"));
  EXPECT_EQ(L"<missing>", RegText(HKEY_CURRENT_USER, kAddress, L"1"));

  // A missing key makes this method return false, while LoadEditors just leaves its list empty.
  SHDeleteKeyW(HKEY_CURRENT_USER, kAddress.c_str());
  CWideStringList empty;
  EXPECT_FALSE(theApp.LoadAddressHistory(empty));
}

TEST(EditorLaunch, CommandLineQuotingAndFailure) {
  struct Case {
    const wchar_t* file;
    const wchar_t* commandLine;
  } cases[] = {{L"C:\\My Pictures\\a b.jpg", L" \"C:\\My Pictures\\a b.jpg\""},
               {L"C:\\pics\\a.jpg", L" C:\\pics\\a.jpg"},
               {nullptr, L""}};
  for (const Case& c : cases) EXPECT_EQ(c.commandLine, EditorCommandLine(c.file));

  wchar_t system[MAX_PATH];
  GetSystemDirectoryW(system, MAX_PATH);
  qmtest::TempDir dir;
  std::wstring file = dir.File(L"with blank.txt");
  ASSERT_TRUE(qmtest::WriteFileBytes(file, std::string("x")));
  // The counter runs on across tests, so only its difference from here counts.
  int boxes = qmtest::Ui().messageBoxes;
  EXPECT_TRUE(theApp.LaunchEditor((std::wstring(system) + L"\\attrib.exe").c_str(), file.c_str()));
  EXPECT_EQ(boxes, qmtest::Ui().messageBoxes);
  EXPECT_FALSE(theApp.LaunchEditor(dir.File(L"missing.exe").c_str(), file.c_str()));
  EXPECT_EQ(boxes + 1, qmtest::Ui().messageBoxes) << "a failed start says so";
}

}  // namespace
