// Registration through Wine's own regsvr32, read back from the registry.
#include <windows.h>
#include <oleauto.h>

#include <gtest/gtest.h>

#include <string>

#include "shellext/tests/shellext_util.h"

namespace {

const std::wstring kClsid = QM_SHEXT_CLSID_TEXT;
const std::wstring kAppId = QM_SHEXT_APPID_TEXT;
const std::wstring kLibId = QM_SHEXT_LIBID_TEXT;
const std::wstring kClassKey = L"CLSID\\" + kClsid;
const std::wstring kApproved = L"Software\\Microsoft\\Windows\\CurrentVersion\\Shell Extensions\\Approved";
// The "*" key covers files of every type and the "Folder" key covers folders, so the handler has
// to appear under both.
const wchar_t* const kHandlerKeys[] = {L"*\\ShellEx\\ContextMenuHandlers\\QuillmartenShExt",
                                       L"Folder\\ShellEx\\ContextMenuHandlers\\QuillmartenShExt"};

// The module path as the system reports it (backslashes).
std::wstring ModulePath() {
  wchar_t full[MAX_PATH] = {};
  // GetFullPathNameW also turns forward slashes into backslashes, so the result can be compared
  // with the InprocServer32 text character by character. It does not check that the file exists.
  GetFullPathNameW(QM_SHEXT_DLL, MAX_PATH, full, nullptr);
  return full;
}

// LoadRegTypeLib looks up version 1.0 in the registry and then loads the library named there, so
// true means both that the entry exists and that its file can be read.
bool TypeLibRegistered() {
  GUID libid;
  if (FAILED(CLSIDFromString(kLibId.c_str(), &libid))) return false;
  ITypeLib* lib = nullptr;
  if (FAILED(LoadRegTypeLib(libid, 1, 0, LOCALE_NEUTRAL, &lib))) return false;
  lib->Release();
  return true;
}

void ExpectRegistered() {
  // A null value name stands for the key's default value. The AppID rows check both directions:
  // the id leads to the name, and the module's file name leads back to the id.
  const struct {
    std::wstring key;
    const wchar_t* value;
    std::wstring expected;
  } rows[] = {
      {L"AppID\\" + kAppId, nullptr, L"QuillmartenDLL"},
      {L"AppID\\QuillmartenDLL.DLL", L"AppID", kAppId},
      {L"QuillmartenDLL.QuillmartenShExt.1", nullptr, L"QuillmartenShExt Class"},
      {L"QuillmartenDLL.QuillmartenShExt.1\\CLSID", nullptr, kClsid},
      {L"QuillmartenDLL.QuillmartenShExt", nullptr, L"QuillmartenShExt Class"},
      {L"QuillmartenDLL.QuillmartenShExt\\CLSID", nullptr, kClsid},
      {L"QuillmartenDLL.QuillmartenShExt\\CurVer", nullptr, L"QuillmartenDLL.QuillmartenShExt.1"},
      {kClassKey, nullptr, L"QuillmartenShExt Class"},
      {kClassKey, L"AppID", kAppId},
      {kClassKey + L"\\ProgID", nullptr, L"QuillmartenDLL.QuillmartenShExt.1"},
      {kClassKey + L"\\VersionIndependentProgID", nullptr, L"QuillmartenDLL.QuillmartenShExt"},
      {kClassKey + L"\\InprocServer32", nullptr, ModulePath()},
      {kClassKey + L"\\InprocServer32", L"ThreadingModel", L"Apartment"},
      {kClassKey + L"\\TypeLib", nullptr, kLibId},
      {kHandlerKeys[0], nullptr, kClsid},
      {kHandlerKeys[1], nullptr, kClsid},
  };
  // An absent key or value reads as "<missing>", which equals none of the expected texts, so it
  // fails here like a wrong value and the message names the key.
  for (const auto& r : rows) EXPECT_EQ(r.expected, RegText(HKEY_CLASSES_ROOT, r.key, r.value)) << r.key;
  EXPECT_TRUE(RegKeyExists(HKEY_CLASSES_ROOT, kClassKey + L"\\Programmable"));
  // In the Approved list the class id is the name of the value and the description is its data.
  EXPECT_EQ(L"Quillmarten", RegText(HKEY_LOCAL_MACHINE, kApproved, kClsid.c_str()));
  EXPECT_TRUE(TypeLibRegistered());
}

// Runs the whole life cycle in one test because each stage builds on the registry state the
// previous one left behind.
TEST(ShellExtRegistration, RegisterTwiceThenUnregister) {
  ASSERT_EQ(0, RunRegsvr32(false));
  ExpectRegistered();

  // A second registration replaces the class key and the handler keys whole.
  RegSetKeyValueW(HKEY_CLASSES_ROOT, (kClassKey + L"\\Stale").c_str(), nullptr, REG_SZ, L"x", 4);
  // The size is in bytes: "x" and its terminator are two characters of two bytes each, hence 4.
  // RegSetKeyValueW creates the subkey when it is absent.
  RegSetKeyValueW(HKEY_CLASSES_ROOT, (std::wstring(kHandlerKeys[0]) + L"\\Stale").c_str(), nullptr, REG_SZ, L"x", 4);
  RegSetKeyValueW(HKEY_CLASSES_ROOT, (kClassKey + L"\\Programmable\\Stale").c_str(), nullptr, REG_SZ, L"x", 4);
  ASSERT_EQ(0, RunRegsvr32(false));
  // Replacing the keys must not lose anything, so the full set is checked again before looking for
  // the leftovers.
  ExpectRegistered();
  EXPECT_FALSE(RegKeyExists(HKEY_CLASSES_ROOT, kClassKey + L"\\Stale"));
  EXPECT_FALSE(RegKeyExists(HKEY_CLASSES_ROOT, std::wstring(kHandlerKeys[0]) + L"\\Stale"));
  // This one sits a level deeper, so it goes only if the old class key is removed with its whole
  // tree.
  EXPECT_FALSE(RegKeyExists(HKEY_CLASSES_ROOT, kClassKey + L"\\Programmable\\Stale"));

  // Other programs' handlers and values stay.
  RegSetKeyValueW(HKEY_CLASSES_ROOT, L"*\\ShellEx\\ContextMenuHandlers\\Other", nullptr, REG_SZ, L"x", 4);
  // This value shares its key with the extension's own entry, so unregistering has to delete a
  // single value and not the key.
  RegSetKeyValueW(HKEY_LOCAL_MACHINE, kApproved.c_str(), L"{other}", REG_SZ, L"x", 4);
  ASSERT_EQ(0, RunRegsvr32(true));
  // Checking the top keys is enough, since a registry key cannot exist without its parent.
  const std::wstring gone[] = {L"AppID\\" + kAppId, L"AppID\\QuillmartenDLL.DLL",
                               L"QuillmartenDLL.QuillmartenShExt.1", L"QuillmartenDLL.QuillmartenShExt",
                               kClassKey, kHandlerKeys[0], kHandlerKeys[1]};
  for (const auto& key : gone) EXPECT_FALSE(RegKeyExists(HKEY_CLASSES_ROOT, key)) << key;
  // These parents are shared with other software; removing one of them would take foreign
  // registrations along.
  const std::wstring kept[] = {L"AppID", L"CLSID", L"*\\ShellEx\\ContextMenuHandlers",
                               L"Folder\\ShellEx\\ContextMenuHandlers", L"*\\ShellEx\\ContextMenuHandlers\\Other"};
  for (const auto& key : kept) EXPECT_TRUE(RegKeyExists(HKEY_CLASSES_ROOT, key)) << key;
  EXPECT_TRUE(RegKeyExists(HKEY_LOCAL_MACHINE, kApproved));
  EXPECT_FALSE(RegValueExists(HKEY_LOCAL_MACHINE, kApproved, kClsid.c_str()));
  EXPECT_TRUE(RegValueExists(HKEY_LOCAL_MACHINE, kApproved, L"{other}"));
  EXPECT_FALSE(TypeLibRegistered());
  // Unregistering leaves the two foreign entries in place, so the test removes them itself to keep
  // them out of later runs.
  RegDeleteTreeW(HKEY_CLASSES_ROOT, L"*\\ShellEx\\ContextMenuHandlers\\Other");
  RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, kApproved.c_str(), L"{other}");
}

}  // namespace
