/*
 * Installs a font from memory, once through a temporary file and once directly, and checks that it
 * appears to this process and is gone afterwards; character set conversion is tested last. The
 * font tests first create an OwnTempFolder, so that CountTempFonts sees the files of this process
 * alone. Counts and family lookups taken before the installation are the baseline for those after
 * it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "font_installer.h"
#include "support/fixture_checks.h"
#include "support/qmtest.h"

namespace {

// Temporary files the installer made ("g_f" is all of the prefix the
// system uses).
int CountTempFonts() {
  // GetTempPathW looks at TMP on every call, so it follows the change OwnTempFolder makes. Its
  // result ends in a backslash, which is why the pattern is appended directly.
  wchar_t folder[MAX_PATH + 1] = {};
  GetTempPathW(MAX_PATH, folder);
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW((std::wstring(folder) + L"g_f*.tmp").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return 0;
  int n = 0;
  // FindFirstFileW has already delivered the first match, so it is counted before the search moves
  // on.
  do ++n;
  while (FindNextFileW(find, &data));
  FindClose(find);
  return n;
}

// The process's temporary folder moved to a folder of its own while it
// lives: other test programs that install fonts share the prefix's one.
class OwnTempFolder {
 public:
  // An unset TMP leaves m_old empty, and the destructor then removes the variable again. The
  // destructor's body runs before m_dir is destroyed, so TMP is restored before the folder's
  // object goes.
  OwnTempFolder() {
    wchar_t old[MAX_PATH + 1] = {};
    DWORD n = GetEnvironmentVariableW(L"TMP", old, MAX_PATH + 1);
    if (n && n <= MAX_PATH) m_old = old;
    SetEnvironmentVariableW(L"TMP", m_dir.path().c_str());
  }
  ~OwnTempFolder() { SetEnvironmentVariableW(L"TMP", m_old.empty() ? nullptr : m_old.c_str()); }
  OwnTempFolder(const OwnTempFolder&) = delete;
  OwnTempFolder& operator=(const OwnTempFolder&) = delete;

 private:
  qmtest::TempDir m_dir;
  std::wstring m_old;
};

// Returns no bytes when the fixture isn't there, so callers must check for an empty result before
// installing.
std::vector<unsigned char> SomeFont() {
  if (!qmtest::FixtureMade("player/framework", "attached.ttf")) return {};
  return qmtest::ReadFileBytes(qmtest::FixturePath("player/framework", "attached.ttf"));
}

// Whether a font family of that name is known to this process.
bool HaveFamily(const wchar_t* family) {
  HDC dc = GetDC(nullptr);
  LOGFONTW lf = {};
  lf.lfCharSet = DEFAULT_CHARSET;
  wcscpy(lf.lfFaceName, family);
  bool found = false;
  // The callback runs once per matching font; returning 0 stops after the first, which is enough.
  // It captures nothing so that it converts to a plain function pointer, and the flag travels
  // through the LPARAM.
  EnumFontFamiliesExW(
      dc, &lf, [](const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM p) -> int {
        *reinterpret_cast<bool*>(p) = true;
        return 0;
      },
      reinterpret_cast<LPARAM>(&found), 0);
  ReleaseDC(nullptr, dc);
  return found;
}

TEST(FontInstallerTest, FontLivesInATemporaryFileUntilRemoved) {
  OwnTempFolder temp;
  std::vector<unsigned char> font = SomeFont();
  ASSERT_FALSE(font.empty());
  int before = CountTempFonts();
  // The machine may have this family installed already, so the state after removal is compared
  // with this one and not with false.
  bool knownBefore = HaveFamily(L"DejaVu Sans");
  {
    CFontInstaller installer;
    ASSERT_TRUE(installer.Install(font.data(), UINT(font.size())));
    EXPECT_TRUE(HaveFamily(L"DejaVu Sans"));
    ASSERT_EQ(installer.FontFiles().size(), 1u);
    EXPECT_EQ(CountTempFonts(), before + 1);
    // Copied, because RemoveAllFonts empties the list and the path is still needed to look for the
    // file.
    std::wstring file = installer.FontFiles()[0];
    EXPECT_NE(file.find(L"g_f"), std::wstring::npos);
    installer.RemoveAllFonts();
    EXPECT_TRUE(installer.FontFiles().empty());
    EXPECT_FALSE(qmtest::FileExists(file));
    EXPECT_EQ(HaveFamily(L"DejaVu Sans"), knownBefore);
  }
  EXPECT_EQ(CountTempFonts(), before);

  // The memory path on its own, removed by the destructor.
  {
    CFontInstaller installer;
    EXPECT_TRUE(installer.AddFontFromMemory(font.data(), UINT(font.size())));
    EXPECT_EQ(installer.MemoryFontCount(), 1u);
  }
}

TEST(FontInstallerTest, BytesThatAreNoFontLeaveNothingBehind) {
  OwnTempFolder temp;
  int before = CountTempFonts();
  CFontInstaller installer;
  std::vector<unsigned char> junk(400, 0x5A);
  EXPECT_FALSE(installer.Install(junk.data(), UINT(junk.size())));
  EXPECT_TRUE(installer.FontFiles().empty());
  EXPECT_EQ(installer.MemoryFontCount(), 0u);
  EXPECT_EQ(CountTempFonts(), before);
}

TEST(FontInstallerTest, CharacterSets) {
  // 65001 is the UTF-8 code page and not a character set value; it passes through unchanged, which
  // lets the conversions below name UTF-8 directly.
  EXPECT_EQ(CharsetToCodePage(65001), 65001u);
  EXPECT_EQ(CharsetToCodePage(SHIFTJIS_CHARSET), 932u);
  EXPECT_EQ(CharsetToCodePage(RUSSIAN_CHARSET), 1251u);
  // "é" from Windows-1252 to UTF-8 and back.
  EXPECT_EQ(ConvertCharset("\xE9", ANSI_CHARSET, 65001), std::string("\xC3\xA9"));
  // The Eastern European set is Windows-1250, where "é" is the byte E9 just as in Windows-1252.
  EXPECT_EQ(ConvertCharset("\xC3\xA9", 65001, EASTEUROPE_CHARSET), std::string("\xE9"));
  EXPECT_EQ(ConvertCharset("", 0, 65001), std::string());
}

}  // namespace
