// The frames' file commands in the browser: copy and move of the selection
// into a chosen folder, delete to the trash, and the wallpaper commands that
// need a shown picture.
#include <windows.h>
#include <shlwapi.h>

#include <string>
#include <vector>

#include "app/desktop/desktop_dialogs.h"
#include "browser_test_support.h"
#include "seams/seams.h"
#include "ui/skin/skin_wnd.h"

namespace browsertest {
namespace {

std::wstring g_title, g_chosen;
INT_PTR ChooseFolder(HWND, wchar_t* folder, const wchar_t* title, HWND) {
  g_title = title ? title : L"";
  if (g_chosen.empty()) return IDCANCEL;
  lstrcpynW(folder, g_chosen.c_str(), MAX_PATH);
  return IDOK;
}

// The XDG trash of this run (each run has its own data folder, named by
// XDG_DATA_HOME, else beside the Wine prefix).
std::wstring TrashFile(const wchar_t* name) {
  wchar_t unixPath[MAX_PATH] = {};
  std::wstring data;
  if (GetEnvironmentVariableW(L"XDG_DATA_HOME", unixPath, MAX_PATH)) {
    data = unixPath;
  } else if (GetEnvironmentVariableW(L"WINEPREFIX", unixPath, MAX_PATH)) {
    data = std::wstring(unixPath) + L"/../home/.local/share";
  }
  std::wstring path = L"Z:" + data + L"/Trash/files/" + name;
  for (wchar_t& c : path) c = c == L'/' ? L'\\' : c;
  return path;
}

// The copy dialog's own loop runs; other modal loops are cancelled.
bool RunCopyDialog(const wchar_t* what, HWND, INT_PTR* result) {
  if (lstrcmpW(what, L"CCopyProgressDialog") == 0) return false;
  *result = IDCANCEL;
  return true;
}

class FileOpsTest : public BrowserTest {
 protected:
  void SetUp() override {
    BrowserTest::SetUp();
    qmtest::Ui() = {};
    old_ = SetBrowseFolderDialog(ChooseFolder);
    oldModal_ = qm::seams::SetModalHook(RunCopyDialog);
    g_title.clear();
    g_chosen.clear();
    OpenFolder();
    SetForegroundWindow(browser->owner->m_hWnd);
    SetFocus(browser->itemsView.m_hWnd);
  }
  void TearDown() override {
    SetBrowseFolderDialog(old_);
    qm::seams::SetModalHook(oldModal_);
    qmtest::SetMessageBoxAnswer(IDCANCEL);
    BrowserTest::TearDown();
  }
  void Select(std::initializer_list<const wchar_t*> names) {
    SetFocus(browser->itemsView.m_hWnd);
    browser->itemsView.DeselectAll(-1);
    bool first = true;
    for (const wchar_t* name : names) {
      if (first) browser->itemsView.SetFocusItem(IndexOf(name), true, true);
      browser->itemsView.SetItemState(IndexOf(name), IIS_SELECTED, true);
      first = false;
    }
    // A file being read (preview, preload, thumbnail) cannot be moved.
    ASSERT_TRUE(PicturesRead()) << "the pictures are still being read";
  }
  void Command(UINT id) { SendMessageW(browser->GetHwnd(), WM_COMMAND, id, 0); }
  BrowseFolderDialogFn old_ = nullptr;
  qm::seams::ModalHook oldModal_ = nullptr;
};

TEST_F(FileOpsTest, CopyAndMoveToAChosenFolder) {
  std::vector<unsigned char> a = qmtest::ReadFileBytes(dir.File(L"a.bmp"));
  std::vector<unsigned char> b = qmtest::ReadFileBytes(dir.File(L"b.bmp"));
  Select({L"a.bmp", L"b.bmp"});
  ASSERT_EQ(2, browser->itemsView.GetSelectedCount());
  Command(234);  // cancelled: nothing
  EXPECT_EQ(theApp.GetLocalizedText(L"ID_STRING2"), g_title);
  EXPECT_EQ(1u, qmtest::FolderNames(dir.File(L"album")).size());

  g_chosen = dir.File(L"album");
  Command(234);
  EXPECT_EQ(a, qmtest::ReadFileBytes(dir.File(L"album\\a.bmp")));
  EXPECT_EQ(b, qmtest::ReadFileBytes(dir.File(L"album\\b.bmp")));
  EXPECT_TRUE(PathFileExistsW(dir.File(L"a.bmp").c_str())) << "a copy keeps the original";

  std::vector<unsigned char> c = qmtest::ReadFileBytes(dir.File(L"c.bmp"));
  Select({L"c.bmp"});
  g_title.clear();
  Command(235);
  EXPECT_EQ(theApp.GetLocalizedText(L"ID_STRING3"), g_title);
  EXPECT_EQ(c, qmtest::ReadFileBytes(dir.File(L"album\\c.bmp")));
  EXPECT_FALSE(PathFileExistsW(dir.File(L"c.bmp").c_str()));
}

TEST_F(FileOpsTest, DeleteSendsTheSelectionToTheTrash) {
  theApp.Settings().explorerConfirmDeletion = false;
  std::vector<unsigned char> a = qmtest::ReadFileBytes(dir.File(L"a.bmp"));
  Select({L"a.bmp", L"notes.txt"});
  // The command goes to the focused pane; the preview shown for the
  // selection may have been painted meanwhile, so the focus is set again.
  SetFocus(browser->itemsView.m_hWnd);
  ASSERT_EQ(browser->itemsView.m_hWnd, GetFocus()) << "the items view must hold the focus";
  ASSERT_EQ(2, browser->itemsView.GetSelectedCount());
  Command(196);  // the delete key's command, by the focused pane
  EXPECT_FALSE(PathFileExistsW(dir.File(L"a.bmp").c_str()));
  EXPECT_FALSE(PathFileExistsW(dir.File(L"notes.txt").c_str()));
  EXPECT_EQ(a, qmtest::ReadFileBytes(TrashFile(L"a.bmp"))) << qmtest::Narrow(TrashFile(L"a.bmp"));
  EXPECT_TRUE(PathFileExistsW(dir.File(L"b.bmp").c_str()));
  theApp.Settings().explorerConfirmDeletion = true;
}

TEST_F(FileOpsTest, WallpaperNeedsAShownPicture) {
  browser->ShowPreviewImage(nullptr, false);
  Command(32820);
  EXPECT_EQ(0, qmtest::Ui().messageBoxes);
  Select({L"b.bmp"});
  ASSERT_TRUE(PumpUntil([&] { return browser->GetImage() != nullptr; }));
  for (UINT id : {32820u, 32821u, 32822u, 32823u}) Command(id);  // each asks; Cancel changes nothing
  EXPECT_EQ(4, qmtest::Ui().messageBoxes);
}

TEST_F(FileOpsTest, ClosingTheBrowserClosesItsViewers) {
  Select({L"a.bmp", L"b.bmp"});
  Command(168);  // each selected picture in a viewer of its own
  ASSERT_TRUE(PumpUntil([] { return theApp.GetViewerCount() == 2; })) << theApp.GetViewerCount();
  SendMessageW(browser->GetHwnd(), WM_CLOSE, 0, 0);
  EXPECT_TRUE(PumpUntil([] { return theApp.GetViewerCount() == 0 && !theApp.GetMainFrameSkinWnd(); }))
      << theApp.GetViewerCount();
  browser = nullptr;
}

}  // namespace
}  // namespace browsertest
