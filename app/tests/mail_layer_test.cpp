// Which mail layer drops attachments (platform/host/host_mail.h): Wine's own
// MAPI32.DLL with no mail program registered or with its "Native Mail
// Client" does; with another registered program, or another MAPI32.DLL, the
// message is handed over and the check says no.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "host/host_mail.h"

namespace {

constexpr wchar_t kMailKey[] = L"Software\\Clients\\Mail";

// The machine's mail settings as a test leaves them: the default program
// (none when empty) and the test's own program's key removed.
class MailRegistry {
 public:
  MailRegistry() {
    DWORD size = sizeof(saved_);
    hadDefault_ = RegGetValueW(HKEY_LOCAL_MACHINE, kMailKey, nullptr, RRF_RT_REG_SZ, nullptr, saved_, &size) ==
                  ERROR_SUCCESS;
  }
  ~MailRegistry() {
    HKEY key;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kMailKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) ==
        ERROR_SUCCESS) {
      if (hadDefault_) {
        RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(saved_),
                       DWORD((wcslen(saved_) + 1) * sizeof(wchar_t)));
      } else {
        RegDeleteValueW(key, nullptr);
      }
      RegDeleteKeyW(key, L"Test Mail Program");
      RegCloseKey(key);
    }
  }
  // Registers "Test Mail Program" with its library in `value` and makes it
  // the default; a null client removes the default.
  static void Use(const wchar_t* client, const wchar_t* value = nullptr, const wchar_t* library = nullptr,
                  DWORD type = REG_SZ) {
    HKEY key;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kMailKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    if (client) {
      RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(client),
                     DWORD((wcslen(client) + 1) * sizeof(wchar_t)));
    } else {
      RegDeleteValueW(key, nullptr);
    }
    if (value) {
      HKEY program;
      ASSERT_EQ(RegCreateKeyExW(key, L"Test Mail Program", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &program, nullptr),
                ERROR_SUCCESS);
      RegSetValueExW(program, value, 0, type, reinterpret_cast<const BYTE*>(library),
                     DWORD((wcslen(library) + 1) * sizeof(wchar_t)));
      RegCloseKey(program);
    }
    RegCloseKey(key);
  }

 private:
  wchar_t saved_[MAX_PATH] = {};
  bool hadDefault_ = false;
};

TEST(MailLayer, WinesOwnLayerDropsAttachmentsARegisteredProgramDoesNot) {
  HMODULE mapi = LoadLibraryW(L"MAPI32.DLL");
  ASSERT_NE(mapi, nullptr);
  MailRegistry restore;
  struct Case {
    const wchar_t* client;
    const wchar_t* value;
    const wchar_t* library;
    DWORD type;
    bool drops;
  } cases[] = {
      {L"Native Mail Client", nullptr, nullptr, REG_SZ, true},  // as a new prefix has it
      {nullptr, nullptr, nullptr, REG_SZ, true},                // no mail program at all
      {L"Test Mail Program", L"DLLPath", L"C:\\mail\\WINEMAPI.DLL", REG_SZ, true},
      {L"Test Mail Program", L"DLLPath", L"C:\\mail\\mymail.dll", REG_SZ, false},
      {L"Test Mail Program", L"DLLPathEx", L"%ProgramFiles%\\Mail\\mymail.dll", REG_EXPAND_SZ, false},
  };
  for (const Case& c : cases) {
    MailRegistry::Use(c.client, c.value, c.library, c.type);
    EXPECT_EQ(qm::host::MailLayerDropsAttachments(mapi), c.drops)
        << (c.client ? "client" : "none") << " " << (c.library ? "library" : "-");
  }
  // Another MAPI32.DLL than Wine's (a mail program's own) is never doubted.
  MailRegistry::Use(nullptr);
  EXPECT_FALSE(qm::host::MailLayerDropsAttachments(GetModuleHandleW(nullptr)));
  EXPECT_FALSE(qm::host::MailLayerDropsAttachments(nullptr));
  FreeLibrary(mapi);
}

}  // namespace
