// "/Install" run by the real program (on the system version Wine reports)
// and in-process as on Windows XP, and "/Uninstall"'s undo, all checked by
// reading the registry back.
#include <gtest/gtest.h>

#include <windows.h>
#include <shlwapi.h>

#include <string>

#include "app/application.h"
#include "app/desktop/file_associations.h"
#include "app/desktop/file_type_table.h"
#include "app/desktop/install_switches.h"
#include "app/tests/process_util.h"
#include "app/tests/shell_util.h"

namespace {

const std::wstring kProduct = L"Software\\Quillmarten\\Quillmarten 10";
const std::wstring kCapabilities = kProduct + L"\\Capabilities";
const std::wstring kStillImageApps = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\StillImage\\Registered Applications";

// Only "/Install" writes the product key under HKEY_LOCAL_MACHINE here;
// other programs' starts look there for their language file.
void RemoveInstallation() {
  SHDeleteKeyW(HKEY_LOCAL_MACHINE, kProduct.c_str());
  SHDeleteValueW(HKEY_LOCAL_MACHINE, L"Software\\RegisteredApplications", L"Quillmarten");
  for (FileTypeTableKind kind : {kPictureTypes, kVideoTypes, kAudioTypes}) {
    size_t count = 0;
    const FileTypeRow* rows = FileTypeTable(kind, &count);
    for (size_t i = 0; i < count; i++) {
      SHDeleteKeyW(HKEY_CLASSES_ROOT, (std::wstring(L"Quillmarten.AssocFile") + rows[i].extension).c_str());
    }
  }
  SHDeleteValueW(HKEY_LOCAL_MACHINE, kStillImageApps.c_str(), kStillImageAppName);
}

class InstallSwitchTest : public ::testing::Test {
 protected:
  void SetUp() override { RemoveInstallation(); }
  void TearDown() override { RemoveInstallation(); }
};

TEST_F(InstallSwitchTest, ProgramWritesRegistrationCapabilitiesAndClasses) {
  ProgramCopy program;
  ASSERT_EQ(0, program.Run({L"/Install"}));
  std::wstring exe = program.exe();
  EXPECT_EQ(program.folder(), RegText(HKEY_LOCAL_MACHINE, kProduct, L"InstallPath"));
  // The still-image launch entry carries the program name quoted (the
  // service appends its own device and event placeholders).
  std::wstring launch = RegText(HKEY_LOCAL_MACHINE, kStillImageApps, kStillImageAppName);
  EXPECT_EQ(0u, launch.find(L"\"" + exe + L"\" /Acquire"));
  std::printf("still-image launch entry: %ls\n", launch.c_str());

  // The program asks the system's version (the earlier systems' path is
  // tested in-process below); the test prefix reports a later system.
  ASSERT_TRUE(IsWindowsVistaOrLater()) << "the system reports a version before Vista";
  EXPECT_EQ(L"Quillmarten Photo & Video Software",
            RegText(HKEY_LOCAL_MACHINE, kCapabilities, L"ApplicationDescription"));
  EXPECT_EQ(kCapabilities, RegText(HKEY_LOCAL_MACHINE, L"Software\\RegisteredApplications", L"Quillmarten"));
  EXPECT_EQ(71, RegValueCount(HKEY_LOCAL_MACHINE, kCapabilities + L"\\FileAssociations"));
  int classes = 0;
  for (FileTypeTableKind kind : {kPictureTypes, kVideoTypes, kAudioTypes}) {
    size_t count = 0;
    const FileTypeRow* rows = FileTypeTable(kind, &count);
    for (size_t i = 0; i < count; i++) {
      const FileTypeRow& row = rows[i];
      std::wstring cls = std::wstring(L"Quillmarten.AssocFile") + row.extension;
      EXPECT_EQ(cls, RegText(HKEY_LOCAL_MACHINE, kCapabilities + L"\\FileAssociations", row.extension));
      EXPECT_EQ(row.description, RegText(HKEY_CLASSES_ROOT, cls)) << "description as it stands, blanks included";
      // The type's icon numbered as the association pages number it (the
      // program's icons test resolves these numbers).
      EXPECT_EQ(exe + L"," + std::to_wstring(row.id - 9), RegText(HKEY_CLASSES_ROOT, cls + L"\\DefaultIcon"));
      EXPECT_EQ(L"\"" + exe + L"\" \"%1\"", RegText(HKEY_CLASSES_ROOT, cls + L"\\shell\\open\\command"));
      classes++;
    }
  }
  EXPECT_EQ(72, classes);
}

TEST_F(InstallSwitchTest, BeforeVistaOnlyTheLaunchEntryAndInstallPath) {
  ScopedWindowsVersion xp(5, 1);
  InstallProgram(L"C:\\Program Files\\Quillmarten\\Quillmarten.exe");
  std::wstring launch = RegText(HKEY_LOCAL_MACHINE, kStillImageApps, kStillImageAppName);
  EXPECT_EQ(0u, launch.find(L"\"C:\\Program Files\\Quillmarten\\Quillmarten.exe\" /Acquire"));
  std::wstring folder = GetExecutableFolder();
  if (!folder.empty() && folder.back() == L'\\') folder.pop_back();
  EXPECT_EQ(folder, RegText(HKEY_LOCAL_MACHINE, kProduct, L"InstallPath"));
  EXPECT_FALSE(RegKeyExists(HKEY_LOCAL_MACHINE, kCapabilities));
  EXPECT_EQ(L"<missing>", RegText(HKEY_LOCAL_MACHINE, L"Software\\RegisteredApplications", L"Quillmarten"));
  EXPECT_FALSE(RegKeyExists(HKEY_CLASSES_ROOT, L"Quillmarten.AssocFile.jpg"));
}

// The real program's "/Uninstall" (this test program runs alone, so no
// other test's instance is asked to quit).
TEST_F(InstallSwitchTest, ProgramUninstallRemovesShortcutsAndLaunchEntryKeepsInstallPath) {
  ScopedCom com;
  ProgramCopy program;
  ASSERT_EQ(0, program.Run({L"/Install"}));
  ASSERT_TRUE(LoadShFolder());
  theApp.CreateDesktopShortcut();
  theApp.CreateStartupShortcut();
  ASSERT_TRUE(theApp.HasDesktopShortcut());
  ASSERT_EQ(0, program.Run({L"/uninstall"}));
  EXPECT_FALSE(theApp.HasDesktopShortcut());
  EXPECT_FALSE(theApp.HasStartupShortcut());
  EXPECT_EQ(L"<missing>", RegText(HKEY_LOCAL_MACHINE, kStillImageApps, kStillImageAppName));
  EXPECT_EQ(program.folder(), RegText(HKEY_LOCAL_MACHINE, kProduct, L"InstallPath"));
  EXPECT_TRUE(program.Trace().empty()) << "the switches report nothing";
}

// "/Uninstall" without the shut-down of a running instance (other tests'
// programs may be running in this prefix).
TEST_F(InstallSwitchTest, UninstallUndoesAssociationsShortcutsAndLaunchEntry) {
  ScopedCom com;
  ScopedWindowsVersion xp(5, 1);
  InstallProgram(L"Quillmarten.exe");
  bool launchWritten = RegText(HKEY_LOCAL_MACHINE, kStillImageApps, kStillImageAppName) != L"<missing>";
  SHDeleteKeyW(HKEY_CLASSES_ROOT, L".x3f");
  ASSERT_TRUE(AssociateFileType(86, true));
  ASSERT_TRUE(LoadShFolder());
  theApp.CreateDesktopShortcut();
  ASSERT_TRUE(theApp.HasDesktopShortcut());

  UninstallProgram();
  LoadShFolder();  // the switch unloads it; the other tests need it
  EXPECT_FALSE(IsFileTypeAssociated(86));
  EXPECT_FALSE(RegKeyExists(HKEY_CLASSES_ROOT, L"Quillmarten.x3f"));
  EXPECT_FALSE(theApp.HasDesktopShortcut());
  EXPECT_EQ(L"<missing>", RegText(HKEY_LOCAL_MACHINE, kStillImageApps, kStillImageAppName));
  EXPECT_NE(L"<missing>", RegText(HKEY_LOCAL_MACHINE, kProduct, L"InstallPath")) << "InstallPath stays";
  std::printf("still-image entry was %s by the service\n", launchWritten ? "written" : "not written");
}

}  // namespace
