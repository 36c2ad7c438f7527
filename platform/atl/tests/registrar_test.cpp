// Registry scripts, run against a scratch key of the current user.
#include <gtest/gtest.h>

#include <string>

#include "atl/atl_registrar.h"

namespace {

// The script below spells out the same path as nested keys, so the two have to be changed
// together.
const wchar_t kScratch[] = L"Software\\QmRegistrarTest";

// Reads a text value, or the default value of the key when value is null. A missing key, another
// value type or a text too long for the buffer all give "<missing>", which keeps a failure apart
// from an empty text.
std::wstring ReadText(const std::wstring& key, const wchar_t* value) {
  wchar_t buffer[512] = {};
  DWORD bytes = sizeof(buffer);
  if (RegGetValueW(HKEY_CURRENT_USER, key.c_str(), value, RRF_RT_REG_SZ, nullptr, buffer, &bytes) != ERROR_SUCCESS)
    return L"<missing>";
  return buffer;
}

bool KeyExists(const std::wstring& key) {
  HKEY h = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) return false;
  RegCloseKey(h);
  return true;
}

bool ValueExists(const std::wstring& key, const wchar_t* value) {
  // With no buffer to fill, the call only reports whether the value is there, whatever its type.
  return RegGetValueW(HKEY_CURRENT_USER, key.c_str(), value, RRF_RT_ANY, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

// Gives each test an empty scratch key and a registrar that knows two replacements.
class RegistrarTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Also clears what an aborted earlier run may have left behind; if nothing is there, the
    // failure is ignored.
    RegDeleteTreeW(HKEY_CURRENT_USER, kScratch);
    // Braces, quotes and a blank all mean something in the script language. They must reach the
    // registry as plain text once they come in through a replacement.
    reg_.AddReplacement(L"MODULE", L"C:\\Some Folder\\my {odd} 'name'.dll");
    reg_.AddReplacement(L"APPID", L"{11111111-2222-3333-4444-555555555555}");
  }
  void TearDown() override {
    RegDeleteTreeW(HKEY_CURRENT_USER, kScratch);
    RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\A");  // left by the half-run malformed scripts
  }

  std::wstring Key(const std::wstring& sub) { return std::wstring(kScratch) + L"\\" + sub; }

  ATL::CRegObject reg_;
};

// Holds one example of each feature the tests look at. NoRemove keys outlive unregistration,
// ForceRemove keys are rebuilt from nothing, plain keys are updated in place, and Delete removes a
// key while registering. The values cover a hexadecimal number, bytes, a doubled percent sign and
// a doubled quote, and braces appear both as blocks and inside names.
const wchar_t kScript[] = LR"(
HKCU
{
  NoRemove Software
  {
    NoRemove QmRegistrarTest
    {
      val Approved = s 'yes'
      Plain = s 'Plain Class'
      {
        CLSID = s '%APPID%'
      }
      ForceRemove Forced = s 'Forced Class'
      {
        InprocServer32 = s '%MODULE%'
        {
          val ThreadingModel = s 'Apartment'
        }
        'Programmable'
        val Count = d 0x2A
        val Blob = b 00FF10
        val Percent = s '100%%'
      }
      NoRemove Kept
      {
        {0AB33053-C5EA-4C3D-B389-EB4477241FA9} = s 'guid key'
        val {1D129F5A-A15B-419A-966D-F26E4FB9F69B} = s 'guid value'
        Handler = s 'it''s'
      }
      Delete Stale
    }
  }
}
)";

TEST_F(RegistrarTest, RegisterWritesKeysValuesAndReplacements) {
  // The child makes Stale a key with contents, so Delete has to remove a whole tree. The size of 4
  // is in bytes: the letter and its terminator at two bytes each.
  ASSERT_EQ(ERROR_SUCCESS, RegSetKeyValueW(HKEY_CURRENT_USER, Key(L"Stale\\Child").c_str(), nullptr, REG_SZ, L"x", 4));
  ASSERT_EQ(S_OK, reg_.StringRegister(kScript));
  EXPECT_EQ(L"yes", ReadText(kScratch, L"Approved"));
  EXPECT_EQ(L"Plain Class", ReadText(Key(L"Plain"), nullptr));
  EXPECT_EQ(L"{11111111-2222-3333-4444-555555555555}", ReadText(Key(L"Plain\\CLSID"), nullptr));
  EXPECT_EQ(L"C:\\Some Folder\\my {odd} 'name'.dll", ReadText(Key(L"Forced\\InprocServer32"), nullptr));
  EXPECT_EQ(L"Apartment", ReadText(Key(L"Forced\\InprocServer32"), L"ThreadingModel"));
  EXPECT_TRUE(KeyExists(Key(L"Forced\\Programmable")));
  EXPECT_EQ(L"100%", ReadText(Key(L"Forced"), L"Percent"));
  DWORD count = 0, bytes = sizeof(count);
  ASSERT_EQ(ERROR_SUCCESS, RegGetValueW(HKEY_CURRENT_USER, Key(L"Forced").c_str(), L"Count", RRF_RT_REG_DWORD, nullptr,
                                        &count, &bytes));
  // The script gives the number as 0x2A, which is 2 * 16 + 10 = 42.
  EXPECT_EQ(42u, count);
  BYTE blob[8] = {};
  bytes = sizeof(blob);
  ASSERT_EQ(ERROR_SUCCESS, RegGetValueW(HKEY_CURRENT_USER, Key(L"Forced").c_str(), L"Blob", RRF_RT_REG_BINARY, nullptr,
                                        blob, &bytes));
  // The six digits 00FF10 make three bytes, 00, FF and 10, so index 1 holds FF.
  EXPECT_EQ(3u, bytes);
  EXPECT_EQ(0xFF, blob[1]);
  EXPECT_EQ(L"it's", ReadText(Key(L"Kept\\Handler"), nullptr));
  EXPECT_EQ(L"guid key", ReadText(Key(L"Kept\\{0AB33053-C5EA-4C3D-B389-EB4477241FA9}"), nullptr));
  EXPECT_EQ(L"guid value", ReadText(Key(L"Kept"), L"{1D129F5A-A15B-419A-966D-F26E4FB9F69B}"));
  EXPECT_FALSE(KeyExists(Key(L"Stale")));
}

TEST_F(RegistrarTest, ForceRemoveReplacesTheKeyWholeOnASecondRegistration) {
  ASSERT_EQ(S_OK, reg_.StringRegister(kScript));
  // Plants one foreign subkey under a ForceRemove key and one under a plain key. Only the first
  // may disappear when the script runs again.
  RegSetKeyValueW(HKEY_CURRENT_USER, Key(L"Forced\\Extra").c_str(), nullptr, REG_SZ, L"x", 4);
  RegSetKeyValueW(HKEY_CURRENT_USER, Key(L"Plain\\Extra").c_str(), nullptr, REG_SZ, L"x", 4);
  ASSERT_EQ(S_OK, reg_.StringRegister(kScript));
  EXPECT_FALSE(KeyExists(Key(L"Forced\\Extra")));
  EXPECT_TRUE(KeyExists(Key(L"Plain\\Extra")));  // a plain key is only updated
  EXPECT_EQ(L"Apartment", ReadText(Key(L"Forced\\InprocServer32"), L"ThreadingModel"));
}

TEST_F(RegistrarTest, UnregisterRemovesWhatIsNotKeptAndMayRunTwice) {
  ASSERT_EQ(S_OK, reg_.StringRegister(kScript));
  // Adds a key and a value that the script doesn't mention. Unregistering must leave both alone
  // while it removes the script's own entries around them.
  RegSetKeyValueW(HKEY_CURRENT_USER, Key(L"Kept\\Other").c_str(), nullptr, REG_SZ, L"x", 4);
  RegSetKeyValueW(HKEY_CURRENT_USER, kScratch, L"Foreign", REG_SZ, L"x", 4);
  ASSERT_EQ(S_OK, reg_.StringUnregister(kScript));
  EXPECT_TRUE(KeyExists(kScratch));
  EXPECT_FALSE(ValueExists(kScratch, L"Approved"));
  EXPECT_TRUE(ValueExists(kScratch, L"Foreign"));
  EXPECT_FALSE(KeyExists(Key(L"Plain")));
  EXPECT_FALSE(KeyExists(Key(L"Forced")));
  // The key itself stays because of NoRemove, but the subkeys and the value that the script wrote
  // into it are gone.
  EXPECT_TRUE(KeyExists(Key(L"Kept")));
  EXPECT_FALSE(KeyExists(Key(L"Kept\\Handler")));
  EXPECT_FALSE(KeyExists(Key(L"Kept\\{0AB33053-C5EA-4C3D-B389-EB4477241FA9}")));
  EXPECT_FALSE(ValueExists(Key(L"Kept"), L"{1D129F5A-A15B-419A-966D-F26E4FB9F69B}"));
  EXPECT_TRUE(KeyExists(Key(L"Kept\\Other")));
  // Everything removable has gone by now, so finding nothing to delete must still count as
  // success.
  EXPECT_EQ(S_OK, reg_.StringUnregister(kScript));
}

// Runs every script in both directions, since unregistering must reject bad syntax as well. Some
// scripts can create keys before the error is reached, and they do so outside the scratch key,
// which is why TearDown clears a second path.
TEST_F(RegistrarTest, MalformedScriptsFail) {
  const wchar_t* bad[] = {
      L"HKXX { A }",                          // unknown root
      L"HKCU { NoRemove Software { A = s 'x' }",       // missing brace
      L"HKCU { NoRemove Software { A = s '%NOPE%' } }",  // unknown replacement
      L"HKCU { NoRemove Software { A = q 'x' } }",     // unknown value kind
      L"HKCU { NoRemove Software { A = d 12z } }",     // not a number
      L"HKCU { NoRemove Software { A = s 'open } }",   // open quote
      L"HKCU { NoRemove Software { val = s 'x' } }",   // value without a name
  };
  for (const wchar_t* script : bad) {
    EXPECT_TRUE(FAILED(reg_.StringRegister(script))) << script;
    EXPECT_TRUE(FAILED(reg_.StringUnregister(script))) << script;
  }
  EXPECT_EQ(E_INVALIDARG, reg_.StringRegister(nullptr));
}

// A resource that can't be found must come back as a failure code, not as an empty script that
// succeeds.
TEST_F(RegistrarTest, MissingResourceIsAnError) {
  EXPECT_TRUE(FAILED(reg_.ResourceRegister(GetModuleHandleW(nullptr), 9999)));
}

}  // namespace
