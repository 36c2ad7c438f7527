// Wallpaper sizing and setting, the four shortcut families made and
// resolved through the shell link object, and the folder picker's seam.
#include <gtest/gtest.h>

#include <windows.h>
#include <shlobj.h>

#include <string>

#include "app/application.h"
#include "app/desktop/desktop_dialogs.h"
#include "app/desktop/wallpaper.h"
#include "app/tests/process_util.h"
#include "app/tests/shell_util.h"
#include "tests/support/qmtest.h"

namespace {

// Checks the size and style chosen for a picture on a 1280 x 1024 screen. Filling takes the larger
// scale: 3000 x 2000 gives 1024 / 2000 = 0.512 and so 1536 x 1024, wider than the screen. Fitting
// takes the smaller: 1280 / 3000 gives 1280 x 853, the fraction dropped. A planned size of 0 x 0
// means that the picture is not resized.
TEST(WallpaperPlan, SizesAndStylesOnAScreen) {
  struct Case {
    int style, w, h, screenW, screenH;
    bool remove;
    int tw, th;
    DWORD systemStyle;
  } cases[] = {
      {0, 3000, 2000, 1280, 1024, false, 1536, 1024, kWallpaperCentre},  // larger both ways: fills the screen
      {2, 3000, 2000, 1280, 1024, false, 1280, 853, kWallpaperCentre},   // fitted inside, centred
      {0, 2000, 500, 1280, 1024, false, 1280, 320, kWallpaperCentre},    // only wider: fits inside
      {0, 500, 2000, 1280, 1024, false, 256, 1024, kWallpaperCentre},  // only taller
      {1, 3000, 2000, 1280, 1024, false, 0, 0, kWallpaperTile},
      {0, 800, 600, 1280, 1024, false, 0, 0, kWallpaperCentre},  // smaller: its own size
      {1, 800, 600, 1280, 1024, false, 0, 0, kWallpaperTile},
      {2, 800, 600, 1280, 1024, false, 0, 0, kWallpaperStretch},
      {3, 800, 600, 1280, 1024, true, 0, 0, 0},
      {9, 800, 600, 1280, 1024, true, 0, 0, 0},
  };
  for (const Case& c : cases) {
    WallpaperPlan plan = PlanWallpaper(c.style, c.w, c.h, c.screenW, c.screenH);
    EXPECT_EQ(c.remove, plan.remove) << c.style << " " << c.w << "x" << c.h;
    // A plan that removes the wallpaper has no meaningful size or style, so the zeros in those
    // rows are not compared.
    if (c.remove) continue;
    EXPECT_EQ(c.tw, plan.width) << c.style << " " << c.w << "x" << c.h;
    EXPECT_EQ(c.th, plan.height) << c.style << " " << c.w << "x" << c.h;
    EXPECT_EQ(c.systemStyle, plan.systemStyle) << c.style << " " << c.w << "x" << c.h;
  }
}

std::wstring CurrentWallpaper() {
  wchar_t path[MAX_PATH] = {};
  SystemParametersInfoW(SPI_GETDESKWALLPAPER, MAX_PATH, path, 0);
  return path;
}

// Message boxes are answered by the test support and counted from SetUp on, so Asked() is not
// affected by earlier tests. The answer is shared by the whole program, hence TearDown puts it
// back to cancel.
class WallpaperTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(LoadShFolder());
    before_ = qmtest::Ui().messageBoxes;
  }
  void TearDown() override { qmtest::SetMessageBoxAnswer(IDCANCEL); }
  int Asked() const { return qmtest::Ui().messageBoxes - before_; }
  ScopedCom com_;
  qmtest::TempDir dir_;
  int before_ = 0;
};

// The steps build on each other: cancel, set, remove, then an unreadable file. Each starts from
// the wallpaper the one before it left.
TEST_F(WallpaperTest, SetAsksStoresAFittedBitmapAndRemoves) {
  HDC screen = GetDC(nullptr);
  int screenW = GetDeviceCaps(screen, HORZRES), screenH = GetDeviceCaps(screen, VERTRES);
  ReleaseDC(nullptr, screen);
  std::wstring picture = dir_.File(L"wide.png");
  // Twice as wide as the screen and half as high, so it is larger one way only and gets fitted.
  // The scale is 1/2: on 1280 x 1024, a picture of 2560 x 512 becomes 1280 x 256, which is the
  // full width and a quarter of the height.
  ASSERT_TRUE(WriteTestPicture(picture, screenW * 2, screenH / 2));

  qmtest::SetMessageBoxAnswer(IDCANCEL);
  std::wstring previous = CurrentWallpaper();
  theApp.SetDesktopWallpaper(picture.c_str(), 0);
  EXPECT_EQ(1, Asked());
  EXPECT_EQ(previous, CurrentWallpaper()) << "cancel changes nothing";

  qmtest::SetMessageBoxAnswer(IDOK);
  theApp.SetDesktopWallpaper(picture.c_str(), 0);
  std::wstring wallpaper = CurrentWallpaper();
  ASSERT_NE(std::wstring::npos, wallpaper.find(L"'s Wallpaper - Quillmarten.bmp")) << qmtest::Narrow(wallpaper);
  // Position 0 means that the path begins with the data folder; the bitmap is stored there and not
  // beside the picture.
  EXPECT_EQ(0u, wallpaper.find(DataFolder() + L"\\"));
  SIZE size = PictureSize(wallpaper);
  EXPECT_EQ(screenW, size.cx);
  EXPECT_EQ(screenH / 4, size.cy);

  theApp.SetDesktopWallpaper(picture.c_str(), 3);
  // Removal asks as well: the cancelled call, the accepted one and this one make three.
  EXPECT_EQ(3, Asked());
  EXPECT_EQ(L"", CurrentWallpaper());

  // A picture that can't be read ends quietly and leaves the wallpaper.
  std::wstring broken = dir_.File(L"broken.jpg");
  ASSERT_TRUE(qmtest::WriteFileBytes(broken, std::string("not a picture")));
  theApp.SetDesktopWallpaper(broken.c_str(), 1);
  EXPECT_EQ(L"", CurrentWallpaper());
}

struct Link {
  std::wstring target, arguments, description;
};
// Reads a link file back through the shell. If a step fails, the fields stay empty, and the caller
// notices by the target, which can't equal the program's path then.
Link ResolveLink(const std::wstring& path) {
  Link link;
  IShellLinkW* shellLink = nullptr;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                              reinterpret_cast<void**>(&shellLink)))) {
    return link;
  }
  IPersistFile* file = nullptr;
  if (SUCCEEDED(shellLink->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
    if (SUCCEEDED(file->Load(path.c_str(), STGM_READ))) {
      wchar_t text[MAX_PATH] = {};
      shellLink->GetPath(text, MAX_PATH, nullptr, 0);
      link.target = text;
      // Emptied before each read, so a call that fails leaves an empty field and not the text of
      // the one before.
      text[0] = 0;
      shellLink->GetArguments(text, MAX_PATH);
      link.arguments = text;
      text[0] = 0;
      shellLink->GetDescription(text, MAX_PATH);
      link.description = text;
    }
    file->Release();
  }
  shellLink->Release();
  return link;
}

// The create flag makes the folder if the profile lacks it. On failure the result is empty.
std::wstring ShellFolder(int id) {
  wchar_t path[MAX_PATH] = {};
  SHGetFolderPathW(nullptr, id | CSIDL_FLAG_CREATE, nullptr, 0, path);
  return path;
}

TEST(Shortcuts, FamiliesAreCreatedResolvedAndDeleted) {
  ScopedCom com;
  ASSERT_TRUE(LoadShFolder());
  // A fresh profile has no quick-launch folder: the family's creation makes it.
  const std::wstring quickLaunch = ShellFolder(CSIDL_APPDATA) + L"\\Microsoft\\Internet Explorer\\Quick Launch";
  // RemoveDirectoryW works on empty folders only, so the link goes first. The ASSERT stops the
  // test if anything else keeps the folder alive, because creation of the folder would then go
  // untested.
  DeleteFileW((quickLaunch + L"\\Launch Quillmarten 10.lnk").c_str());
  RemoveDirectoryW(quickLaunch.c_str());
  ASSERT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(quickLaunch.c_str()));
  wchar_t exe[MAX_PATH];
  GetModuleFileNameW(nullptr, exe, MAX_PATH);
  // One row for each family, with its three operations as member pointers so that the same loop
  // can run them on theApp.
  struct Family {
    bool (CApplication::*has)();
    void (CApplication::*create)();
    void (CApplication::*remove)();
    std::wstring link, arguments, description;
  } families[] = {
      {&CApplication::HasStartupShortcut, &CApplication::CreateStartupShortcut, &CApplication::DeleteStartupShortcut,
       ShellFolder(CSIDL_STARTUP) + L"\\Quillmarten 10.lnk", L"/TrayIcon", L"Quillmarten Tray Icon"},
      {&CApplication::HasDesktopShortcut, &CApplication::CreateDesktopShortcut, &CApplication::DeleteDesktopShortcut,
       ShellFolder(CSIDL_DESKTOP) + L"\\Quillmarten 10.lnk", L"", L"Quillmarten 10"},
      {&CApplication::HasStartMenuShortcut, &CApplication::CreateStartMenuShortcut,
       &CApplication::DeleteStartMenuShortcut, ShellFolder(CSIDL_STARTMENU) + L"\\Quillmarten 10.lnk", L"",
       L"Quillmarten 10"},
      {&CApplication::HasQuickLaunchShortcut, &CApplication::CreateQuickLaunchShortcut,
       &CApplication::DeleteQuickLaunchShortcut,
       ShellFolder(CSIDL_APPDATA) + L"\\Microsoft\\Internet Explorer\\Quick Launch\\Launch Quillmarten 10.lnk", L"",
       L""},
  };
  // Removing first clears a link left by an earlier run, and must do no harm when there is none.
  for (const Family& f : families) {
    (theApp.*f.remove)();
    EXPECT_FALSE((theApp.*f.has)()) << qmtest::Narrow(f.link);
    (theApp.*f.create)();
    EXPECT_TRUE((theApp.*f.has)()) << qmtest::Narrow(f.link);
    Link link = ResolveLink(f.link);
    // Compared without regard to case, because the shell may return the path in another case than
    // the module name has.
    EXPECT_EQ(0, lstrcmpiW(exe, link.target.c_str())) << qmtest::Narrow(link.target);
    EXPECT_EQ(f.arguments, link.arguments);
    EXPECT_EQ(f.description, link.description);
    (theApp.*f.remove)();
    EXPECT_FALSE((theApp.*f.has)()) << qmtest::Narrow(f.link);
  }
  qmtest::TempDir dir;
  // CreateShortcut does not make a missing folder; the quick-launch family above has to do that
  // itself.
  EXPECT_TRUE(FAILED(theApp.CreateShortcut(exe, dir.File(L"missing\\x.lnk").c_str(), nullptr, nullptr)));
}

wchar_t g_picked[MAX_PATH];
// Stands in for the folder dialog. It is passed as a plain function pointer and can't capture
// anything, so the title it was given goes into a global.
INT_PTR PickFolder(HWND, wchar_t* folder, const wchar_t* title, HWND) {
  if (title) lstrcpynW(g_picked, title, MAX_PATH);
  lstrcpyW(folder, L"C:\\chosen");
  return IDOK;
}

TEST(FolderPicker, CopiesTheChoiceBackOnlyOnOk) {
  wchar_t folder[MAX_PATH] = L"C:\\start";
  // A baseline, since the counter is shared with other tests. One more loop shows that the real
  // dialog was run and cancelled.
  int modal = qmtest::Ui().modalLoops;
  EXPECT_FALSE(theApp.BrowseForFolder(folder, nullptr)) << "the test's modal answer is cancel";
  EXPECT_EQ(modal + 1, qmtest::Ui().modalLoops);
  EXPECT_STREQ(L"C:\\start", folder);
  SetBrowseFolderDialog(PickFolder);
  EXPECT_TRUE(theApp.BrowseForFolder(folder, L"Copy to"));
  // Put back before the results are checked, so that later tests get the normal dialog again.
  SetBrowseFolderDialog(nullptr);
  EXPECT_STREQ(L"C:\\chosen", folder);
  EXPECT_STREQ(L"Copy to", g_picked);
}

}  // namespace
