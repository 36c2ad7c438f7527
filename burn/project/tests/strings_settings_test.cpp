// The burning module's text table, size texts, path surgery, settings and
// the temporary-file register.
#include <gtest/gtest.h>

#include "core/file.h"
#include "core/temp_files.h"
#include "core/translation.h"
#include "drive/project_settings.h"
#include "settings/burn_setup.h"
#include "settings/system_info.h"
#include "support/qmtest.h"
#include "text/path_strings.h"
#include "tool/burn_settings.h"

using namespace burnproject;

// Checks the table as raw data. Some texts are format strings, so "%%" and "%d" must come back
// untouched, and leading or trailing blanks are part of a text.
TEST(TextTable, TextsByIdAsTheyStand) {
  EXPECT_STREQ(GetTranslation(0), L"Error");
  EXPECT_STREQ(GetTranslation(3), L"Question");
  EXPECT_STREQ(GetTranslation(136), L"Device: ");  // the blank belongs to the prefix
  EXPECT_STREQ(GetTranslation(60), L" (automatically detected)");
  EXPECT_STREQ(GetTranslation(137), L"Total progress: %d%%");
  EXPECT_STREQ(GetTranslation(273), L"The destination folder is a subfolder of the source folder.");
  EXPECT_STREQ(GetTranslation(316), L"Creating copy %d of %d.");
  // These three ids have an empty text, which must still be a real string and not null.
  for (int id : {256, 257, 258}) {
    ASSERT_NE(GetTranslation(id), nullptr);
    EXPECT_STREQ(GetTranslation(id), L"");
  }
  // This compares pointers, not characters: asking twice for an id must give the same storage.
  EXPECT_EQ(GetTranslation(58), GetTranslation(58));
  // Every other id has a text of its own, and none is cut off by the table.
  for (int id = 0; id < kTranslationCount; ++id) {
    if (id < 256 || id > 258) {
      EXPECT_GT(wcslen(GetTranslation(id)), 0u) << id;
    }
  }
  // An id just past either end gives an empty string, so a caller can use the result without a
  // null check.
  EXPECT_STREQ(GetTranslation(kTranslationCount), L"");
  EXPECT_STREQ(GetTranslation(-1), L"");
}

TEST(PathStrings, SizeTexts) {
  // Pairs both size texts for values at the unit borders. The unit is chosen from the byte count
  // before rounding, so 1048575 stays in KB and reads "1024.00 KB". The largest 64-bit value
  // becomes 2^64 as a double, and divided by 2^40 that is 16777216 in both forms.
  struct Case {
    uint64_t bytes;
    const wchar_t* size;
    const wchar_t* whole;
  } cases[] = {
      {0, L"0 Bytes", L"0 Bytes"},
      {1023, L"1023 Bytes", L"1023 Bytes"},
      {1024, L"1.00 KB", L"1 KB"},
      {1536, L"1.50 KB", L"1 KB"},
      {2047, L"2.00 KB", L"1 KB"},
      {1048575, L"1024.00 KB", L"1023 KB"},
      {1572864, L"1.50 MB", L"1 MB"},
      {737148924, L"703.00 MB", L"702 MB"},
      {1ull << 40, L"1.00 TB", L"1 TB"},
      {~0ull, L"16777216.00 TB", L"16777216 TB"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatSize(c.bytes), c.size) << c.bytes;
    EXPECT_EQ(FormatSizeWhole(c.bytes), c.whole) << c.bytes;
  }
}

TEST(PathStrings, PathSurgery) {
  std::wstring ext;
  EXPECT_TRUE(ExtractFileExtension(L"C:\\a\\track.cue", &ext));
  EXPECT_EQ(ext, L".cue");
  EXPECT_FALSE(ExtractFileExtension(L"C:\\a\\track", &ext));
  EXPECT_EQ(ext, L"");
  // False does not mean that `ext` is empty: a name that starts with its only dot returns false
  // and still hands over the text from that dot.
  EXPECT_FALSE(ExtractFileExtension(L".cue", &ext));
  EXPECT_EQ(ext, L".cue");

  std::wstring p = L"C:\\Temp\\tmp12.tmp";
  ChangeFileExtension(&p, L".bat");
  EXPECT_EQ(p, L"C:\\Temp\\tmp12.bat");
  // With no dot to cut at, the new extension is simply appended.
  p = L"C:\\Temp\\song";
  ChangeFileExtension(&p, L".wav");
  EXPECT_EQ(p, L"C:\\Temp\\song.wav");

  p = L"folder/sub\\name.txt";
  EXPECT_TRUE(ExtractFileName(&p));
  EXPECT_EQ(p, L"name.txt");
  // After the first call no separator is left, so the second reports false and keeps the name.
  EXPECT_FALSE(ExtractFileName(&p));
  EXPECT_EQ(p, L"name.txt");
  p = L"folder/sub\\name.txt";
  EXPECT_TRUE(ExtractFilePath(&p));
  EXPECT_EQ(p, L"folder/sub\\");
  p = L"name.txt";
  EXPECT_FALSE(ExtractFilePath(&p));
  EXPECT_EQ(p, L"name.txt");

  // Either kind of separator counts as a trailing one, so a path ending in '/' gets no backslash
  // added.
  for (const wchar_t* kept : {L"C:\\Temp\\", L"C:/Temp/"}) {
    p = kept;
    IncludeTrailingBackslash(&p);
    EXPECT_EQ(p, kept);
  }
  p = L"C:\\Temp";
  IncludeTrailingBackslash(&p);
  EXPECT_EQ(p, L"C:\\Temp\\");

  EXPECT_EQ(CopySubstring(L"abcdef", 2, 3), L"cde");
  // From index 2 only "c" is left of "abc". Asking for two characters gives nothing rather than a
  // shortened piece.
  EXPECT_EQ(CopySubstring(L"abc", 2, 2), L"");
  EXPECT_EQ(IndexOf(L"a/b/c", L'/'), 1);
  EXPECT_EQ(LastIndexOf(L"a/b/c", L'/'), 3);
  EXPECT_EQ(LastIndexOf(L"abc", L'/'), -1);
  p = L"a\\b/c\\";
  ForceSlashes(&p);
  EXPECT_EQ(p, L"a/b/c/");
  // The colon goes and the drive letter keeps its case, as the two calls with "c" and "D" show.
  EXPECT_EQ(MakeCygwinPath(L"c:\\x\\y"), L"/cygdrive/c/x/y");
  EXPECT_EQ(MakeCygwinPath(L"D:\\"), L"/cygdrive/D/");
}

TEST(BurnSettings, NewProjectLabelAndReset) {
  SYSTEMTIME t{};
  // The label is two-digit year, month and day, an underscore, then hour and minute, each padded
  // with a zero: 5 minutes past 14 becomes "1405".
  t.wYear = 2009, t.wMonth = 3, t.wDay = 24, t.wHour = 14, t.wMinute = 5;
  EXPECT_EQ(MakeProjectLabel(t), L"090324_1405");
  t.wYear = 2026, t.wMonth = 12, t.wDay = 12, t.wHour = 9, t.wMinute = 5;
  EXPECT_EQ(MakeProjectLabel(t), L"261212_0905");

  // These fields are moved away from their defaults first, so a reset that skipped one of them
  // would show.
  g_projectSettings.Identifier = 3;
  g_projectSettings.Joliet = false;
  g_projectSettings.Publisher = L"someone";
  g_projectSettings.bootImages.resize(2);
  ResetProjectSettings();
  EXPECT_EQ(g_projectSettings.Identifier, 0);
  EXPECT_TRUE(g_projectSettings.Joliet);
  EXPECT_TRUE(g_projectSettings.LongNames);
  EXPECT_FALSE(g_projectSettings.OmitVerNum);
  EXPECT_TRUE(g_projectSettings.Publisher.empty());
  EXPECT_TRUE(g_projectSettings.bootImages.empty());

  // A label of 130 characters is cut to 127 rather than refused.
  SetDiscLabel(std::wstring(130, L'x'));
  EXPECT_EQ(g_projectSettings.Label.size(), 127u);
}

// What every run starts from, field by field under the records' names.
TEST(BurnSettings, FreshRecordsHoldTheirDefaults) {
  const CGlobalSettings g;
  const CEraseSettings e;
  const CBurnImageSettings b;
  const CBurnAdvancedSettings a;
  const CProjectSettings p;
  const struct {
    const char* name;
    int value, expected;
  } fields[] = {
      {"Log", g.Log, 1}, {"Smoke", g.Smoke, 1}, {"GraceTime", g.GraceTime, 5}, {"FIFO", g.FIFO, 4},
      {"erase Mode", e.Mode, 1}, {"erase Force", e.Force, 0}, {"erase Eject", e.Eject, 1},
      {"erase Simulate", e.Simulate, 0}, {"erase Recorder", e.Recorder, 0}, {"erase Speed", e.Speed, -1},
      {"OnFly", b.OnFly, 0}, {"Verify", b.Verify, 0}, {"Eject", b.Eject, 1}, {"Simulate", b.Simulate, 0},
      {"BUP", b.BUP, 1}, {"PadTracks", b.PadTracks, 1}, {"Fixate", b.Fixate, 1}, {"Recorder", b.Recorder, 0},
      {"WriteMethod", b.WriteMethod, 0}, {"WriteSpeed", b.WriteSpeed, 0}, {"Copies", b.Copies, 1},
      {"Overburn", a.Overburn, 0}, {"Swab", a.Swab, 0}, {"IgnoreSize", a.IgnoreSize, 0}, {"Immed", a.Immed, 0},
      {"AudioMaster", a.AudioMaster, 1}, {"ForceSpeed", a.ForceSpeed, 0}, {"VariRec", a.VariRec, 0},
      {"VariRecValue", a.VariRecValue, 0}, {"Identifier", p.Identifier, 0}, {"Level", p.Level, 0},
      {"Format", p.Format, 0}, {"Joliet", p.Joliet, 1}, {"LongNames", p.LongNames, 1},
      {"OmitVerNum", p.OmitVerNum, 0}, {"DeepDirs", p.DeepDirs, 0},
  };
  // Flags and numbers are all held as int so that one loop can check them; the name in the message
  // tells which field failed.
  for (const auto& f : fields) EXPECT_EQ(f.value, f.expected) << f.name;
  for (const std::wstring* text : {&p.Label, &p.Publisher, &p.Preparer, &p.System, &p.VolumeSet, &p.Copyright,
                                   &p.Abstract, &p.Bibliographic, &p.AlbumName, &p.AlbumArtist})
    EXPECT_TRUE(text->empty());
}

TEST(BurnSettings, GlobalPathsBesideTheProgram) {
  InitGlobalSettings();
  wchar_t exe[MAX_PATH];
  GetModuleFileNameW(nullptr, exe, MAX_PATH);
  // ExtractFilePath keeps the last backslash, so sub-folder names can be appended directly.
  std::wstring folder = exe;
  ExtractFilePath(&folder);
  EXPECT_EQ(g_globalSettings.CdrtoolsPath, folder + L"cdrtools\\");
  // The form in which the tools name themselves: "/cygdrive/", the drive
  // letter, then the rest with forward slashes.
  std::wstring cygwin = L"/cygdrive/" + folder.substr(0, 1) + L"/" + folder.substr(3) + L"cdrtools/";
  // For a program in "C:\app\" the pieces above give "/cygdrive/C/app\cdrtools/"; substr(3) has
  // dropped "C:\", and this loop turns the backslashes that remain.
  for (wchar_t& c : cygwin)
    if (c == L'\\') c = L'/';
  EXPECT_EQ(g_globalSettings.CdrtoolsCygwinPath, cygwin);
  ASSERT_FALSE(g_globalSettings.TempPath.empty());
  // The final backslash lets a file name be appended to the path as it stands.
  EXPECT_EQ(g_globalSettings.TempPath.back(), L'\\');
  EXPECT_EQ(g_globalSettings.GraceTime, 5);
  EXPECT_EQ(g_globalSettings.FIFO, 4);
  EXPECT_TRUE(g_globalSettings.Smoke);
}

TEST(SystemInfo, VersionsAndStyles) {
  // Wine reports a Windows version and ships a comctl32 with a version
  // resource; the visual-styles answer must not crash either way.
  EXPECT_GE(SystemVersion().windowsMajor, 5u);
  EXPECT_GE(SystemVersion().commonControlsMajor, 5u);
  (void)VisualStyles().IsThemeActive();
  // The library must count as loaded whether or not a theme is active, which is why the answer of
  // IsThemeActive is not checked.
  EXPECT_TRUE(VisualStyles().IsLoaded());
}

TEST(TempFileRegister, RemovesFilesAndFoldersEvenAfterAFailedRun) {
  CTempFileRegister reg;
  std::wstring folder = reg.GetTempFolder();
  EXPECT_EQ(reg.GetTempFolder(), folder);  // made once
  EXPECT_TRUE(wlcore::DirectoryExists(folder.c_str()));
  qmtest::TempDir dir;
  const std::wstring sub = dir.File(L"decoded");
  CreateDirectoryW(sub.c_str(), nullptr);
  // A folder cannot be removed while a file is still in it, so a cleanup that merely followed the
  // order of registration would leave this one behind.
  reg.Add(sub);  // the folder first, its file later: both go
  const std::wstring track = sub + L"\\01 track.wav";
  ASSERT_TRUE(qmtest::WriteFileBytes(track, std::string("RIFF")));
  reg.Add(track);
  // Nothing exists at this path, as after a run that failed early; the entry must neither stop the
  // cleanup nor stay in the register.
  reg.Add(dir.File(L"never-made.iso"));
  reg.Cleanup();
  EXPECT_FALSE(qmtest::FileExists(track));
  EXPECT_FALSE(wlcore::DirectoryExists(sub.c_str()));
  // The register's own temporary folder goes as well, although the test never added it.
  EXPECT_FALSE(wlcore::DirectoryExists(folder.c_str()));
  EXPECT_TRUE(reg.Registered().empty());
}
