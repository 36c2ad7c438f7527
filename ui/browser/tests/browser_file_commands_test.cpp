// The browser's file and edit commands: the dialogs they open (convert,
// batch rename, import, find) with the busy flag held while a modal one
// runs, real runs of those dialogs driven with posted input, and the
// commands that act on the focused pane (delete, view modes, reveal, new
// folder).
#include <windows.h>
#include <shlwapi.h>

#include <string>
#include <vector>

#include "app/desktop/desktop_dialogs.h"
#include "browser_test_support.h"
#include "dialog_test_support.h"
#include "imaging/image.h"
#include "seams/seams.h"
#include "ui/dialogs/batch_rename_dialog.h"
#include "ui/dialogs/convert_dialog.h"
#include "ui/dialogs/find_dialog.h"
#include "ui/items/items.h"
#include "ui/skin/skin_wnd.h"

namespace browsertest {
namespace {

// What the modal seam was asked: how often, and whether the browser was
// busy each time.
struct ModalRecord {
  int asked = 0;
  int askedBusy = 0;
};
ModalRecord g_modal;
bool RecordModal(const wchar_t*, HWND, INT_PTR* result) {
  g_modal.asked++;
  CFrameBase* browser = theApp.GetMainFrame();
  if (browser && browser->busy) g_modal.askedBusy++;
  *result = IDCANCEL;
  return true;
}

const wchar_t* g_removable = nullptr;  // the root the drive-type seam calls removable
UINT FakeDriveType(const wchar_t* root) {
  return g_removable && lstrcmpiW(root, g_removable) == 0 ? DRIVE_REMOVABLE : DRIVE_FIXED;
}

std::vector<std::wstring> g_revealed;
bool RecordReveal(const wchar_t* parameters) {
  g_revealed.push_back(parameters);
  return true;
}

std::wstring g_pickerStart, g_pickerTitle, g_picked;
INT_PTR PickFolder(HWND, wchar_t* folder, const wchar_t* title, HWND) {
  g_pickerStart = folder;
  g_pickerTitle = title ? title : L"";
  if (g_picked.empty()) return IDCANCEL;
  lstrcpynW(folder, g_picked.c_str(), MAX_PATH);
  return IDOK;
}

class FileCommandsTest : public BrowserTest {
 protected:
  void SetUp() override {
    BrowserTest::SetUp();
    qmtest::Ui() = {};
    OpenFolder();
    oldReveal_ = CMainFrame::revealHook;
    oldDriveType_ = CMainFrame::driveTypeHook;
    CMainFrame::revealHook = RecordReveal;
    CMainFrame::driveTypeHook = FakeDriveType;
  }
  void TearDown() override {
    CMainFrame::revealHook = oldReveal_;
    CMainFrame::driveTypeHook = oldDriveType_;
    BrowserTest::TearDown();
  }
  void Command(UINT id) { SendMessageW(browser->GetHwnd(), WM_COMMAND, id, 0); }
  void Focus(HWND window) {
    SetForegroundWindow(browser->owner->m_hWnd);
    SetFocus(window);
    Pump();
  }
  // Selects the named items, the first of them focused, with the items view focused.
  void Select(std::vector<const wchar_t*> names) {
    Focus(browser->itemsView.m_hWnd);
    browser->itemsView.DeselectAll(-1);
    for (size_t i = 0; i < names.size(); i++) {
      int index = IndexOf(names[i]);
      if (i == 0) browser->itemsView.SetFocusItem(index, true, true);
      browser->itemsView.SetItemState(index, IIS_SELECTED, true);
    }
    Pump();
  }
  void PreviewFirst(std::vector<const wchar_t*> names) {
    Select(names);
    ASSERT_TRUE(PumpUntil([&] { return browser->GetImage() && browser->GetImage()->complete; }));
  }
  bool Exists(const wchar_t* name) { return PathFileExistsW(dir.File(name).c_str()) != FALSE; }

  CMainFrame::RevealFn oldReveal_ = nullptr;
  UINT (*oldDriveType_)(const wchar_t*) = nullptr;
};

TEST_F(FileCommandsTest, DialogCommandsAskTheirDialogWhileTheBrowserIsBusy) {
  qm::seams::ModalHook old = qm::seams::SetModalHook(RecordModal);
  std::wstring drive = L"Q:\\";
  struct Case {
    const char* what;
    std::function<void()> arrange;
    UINT command;
    int asked;
    int messages;
  } cases[] = {
      {"convert without a picture", [&] { Select({L"notes.txt"}); }, BrowserCmd::kConvert, 0, 0},
      {"convert with a picture", [&] { PreviewFirst({L"a.bmp", L"b.bmp"}); }, BrowserCmd::kConvert, 1, 0},
      {"batch rename of one", [&] { Select({L"a.bmp"}); }, BrowserCmd::kBatchRename, 0, 0},
      {"batch rename of two", [&] { Select({L"a.bmp", L"c.bmp"}); }, BrowserCmd::kBatchRename, 1, 0},
      {"batch rename from the tree", [&] {
         Select({L"a.bmp", L"c.bmp"});
         Focus(browser->folderTree.m_hWnd);
       }, BrowserCmd::kBatchRename, 0, 0},
      {"import without a removable drive", [&] { g_removable = nullptr; }, BrowserCmd::kImport, 0, 1},
      {"import with one", [&] { g_removable = drive.c_str(); }, BrowserCmd::kImport, 1, 0},
  };
  for (const Case& c : cases) {
    c.arrange();
    g_modal = {};
    qmtest::Ui() = {};
    Command(c.command);
    EXPECT_EQ(c.asked, g_modal.asked) << c.what;
    EXPECT_EQ(c.asked, g_modal.askedBusy) << c.what;
    EXPECT_EQ(c.messages, qmtest::Ui().messageBoxes) << c.what;
    if (c.messages) {
      EXPECT_EQ(theApp.GetLocalizedText(L"ID_MAINFRAME_MSG5"), qmtest::Ui().lastText) << c.what;
    }
    EXPECT_FALSE(browser->busy) << c.what;
  }
  g_removable = nullptr;
  qm::seams::SetModalHook(old);
  EXPECT_TRUE(Exists(L"a.bmp") && Exists(L"c.bmp")) << "nothing renamed after Cancel";
}

// Another program deletes the shown picture and the one after it: inside
// the batch the focus moves on without showing each picture on the way; the
// batch's end shows the item that has the focus then.
TEST_F(FileCommandsTest, ABatchOfRemovalsShowsOnlyTheFocusItAlightsOn) {
  PreviewFirst({L"a.bmp"});
  ASSERT_EQ(dir.File(L"a.bmp"), browser->lastActivatedPath);
  const std::wstring gone[] = {dir.File(L"a.bmp"), dir.File(L"b.bmp")};
  theApp.BeginUpdate();
  for (const std::wstring& path : gone) {
    ASSERT_TRUE(DeleteFileW(path.c_str()));
    theApp.OnFileRemoved(kFolderPathLookup, path.c_str(), 0, -1);
    EXPECT_EQ(dir.File(L"a.bmp"), browser->lastActivatedPath) << "shown inside the batch";
  }
  theApp.EndUpdate();
  EXPECT_EQ(3, Items());
  wchar_t focused[MAX_PATH] = {};
  ASSERT_TRUE(browser->itemsView.Lists().GetItemPathAt(focused, MAX_PATH, browser->itemsView.GetFocusItem()));
  EXPECT_EQ(std::wstring(focused), browser->lastActivatedPath);
  EXPECT_TRUE(PumpUntil([&] { return browser->GetImage() && std::wstring(browser->GetImage()->path) == focused; }))
      << focused;
}

// Files another program adds to the shown folder in one batch (a search's
// results come the same way): the status bar tells the count once, when the
// batch ends, and a single file outside a batch tells it at once.
TEST_F(FileCommandsTest, ABatchOfAddedFilesTellsTheCountAtItsEnd) {
  browser->itemsView.DeselectAll(-1);
  Pump();
  int before = Items();
  auto told = [&](int count) { return browser->statusText == std::to_wstring(count) + L" items"; };
  browser->UpdateStatusText();
  ASSERT_TRUE(told(before)) << qmtest::Narrow(browser->statusText);
  theApp.BeginUpdate();
  for (int i = 0; i < 5; i++) {
    std::wstring path = dir.File((L"added" + std::to_wstring(i) + L".bmp").c_str());
    ASSERT_TRUE(qmtest::WriteFileBytes(path, std::string("BM")));
    theApp.OnFileAdded(kFolderPathLookup, path.c_str(), 0, -1);
    EXPECT_TRUE(told(before)) << "told inside the batch: " << qmtest::Narrow(browser->statusText);
  }
  theApp.EndUpdate();
  EXPECT_EQ(before + 5, Items());
  EXPECT_TRUE(told(before + 5)) << qmtest::Narrow(browser->statusText);
  std::wstring single = dir.File(L"single.bmp");
  ASSERT_TRUE(qmtest::WriteFileBytes(single, std::string("BM")));
  theApp.OnFileAdded(kFolderPathLookup, single.c_str(), 0, -1);
  EXPECT_TRUE(told(before + 6)) << qmtest::Narrow(browser->statusText);
}

TEST_F(FileCommandsTest, BatchRenameRenamesTheSelectionInViewOrder) {
  qm::seams::ModalHook old = qm::seams::SetModalHook(nullptr);
  Select({L"c.bmp", L"a.bmp"});
  {
    Script script({WhenDialog(L"ID_BATCHRENAMEDLG", [](HWND d) {
      Type(d, CBatchRenameDialog::kPrefix, L"pic");
      Type(d, CBatchRenameDialog::kStart, L"1");
      Type(d, CBatchRenameDialog::kPadding, L"0");
      Click(d, IDOK);
    })});
    Command(BrowserCmd::kBatchRename);
  }
  qm::seams::SetModalHook(old);
  EXPECT_FALSE(Exists(L"a.bmp"));
  EXPECT_FALSE(Exists(L"c.bmp"));
  EXPECT_TRUE(Exists(L"b.bmp"));
  // View order (by name), not the order of selecting: a is first.
  std::vector<unsigned char> first = qmtest::ReadFileBytes(dir.File(L"pic1.bmp"));
  ASSERT_GT(first.size(), 60u);
  EXPECT_EQ(200, first[54 + 2]) << "pic1.bmp is the red a.bmp";
  EXPECT_TRUE(Exists(L"pic2.bmp"));
}

TEST_F(FileCommandsTest, ConvertWritesTheSelectedPicturesIntoTheChosenFolder) {
  qm::seams::ModalHook old = qm::seams::SetModalHook(nullptr);
  PreviewFirst({L"a.bmp", L"b.bmp"});
  std::wstring target = dir.File(L"album");
  std::wstring shownFolder;
  {
    Script script({WhenDialog(L"ID_CONVERTPROGRESSDLG", [&](HWND d) {
      shownFolder = ControlText(d, CConvertDialog::kFolder);
      HWND list = GetDlgItem(d, CConvertDialog::kFormats);
      SendMessageW(list, CB_SETCURSEL, 3, 0);  // PNG
      SendMessageW(d, WM_COMMAND, MAKEWPARAM(CConvertDialog::kFormats, CBN_SELCHANGE), LPARAM(list));
      Type(d, CConvertDialog::kFolder, target);
      Click(d, IDOK);
    })});
    Command(BrowserCmd::kConvert);
  }
  qm::seams::SetModalHook(old);
  EXPECT_EQ(dir.path(), shownFolder) << "the dialog starts in the preview's folder";
  EXPECT_TRUE(PathFileExistsW(dir.File(L"album\\a.png").c_str()));
  EXPECT_TRUE(PathFileExistsW(dir.File(L"album\\b.png").c_str()));
  EXPECT_FALSE(PathFileExistsW(dir.File(L"album\\c.png").c_str())) << "only the selection";
  EXPECT_FALSE(browser->busy);
}

TEST_F(FileCommandsTest, FindShowsOneModelessDialogOnTheTreesFolder) {
  EXPECT_FALSE(theApp.IsSearchRunning());
  Command(BrowserCmd::kFind);
  ASSERT_NE(nullptr, browser->findDialog);
  HWND dialog = browser->findDialog->m_hWnd;
  ASSERT_NE(nullptr, dialog);
  EXPECT_TRUE(IsWindowVisible(dialog));
  EXPECT_EQ(dir.path(), ControlText(dialog, CFindDialog::kFolder));
  EXPECT_EQ(browser->owner->m_hWnd, GetWindow(dialog, GW_OWNER));
  EXPECT_FALSE(browser->busy) << "a modeless dialog leaves the browser free";
  // Closing hides it; the next find shows the same window again.
  SendMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
  EXPECT_FALSE(IsWindowVisible(dialog));
  Command(BrowserCmd::kFind);
  EXPECT_EQ(dialog, browser->findDialog->m_hWnd);
  EXPECT_TRUE(IsWindowVisible(dialog));
  // While its search runs the application core hears of it.
  SetDlgItemTextW(dialog, CFindDialog::kText, L"b.");
  SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(CFindDialog::kText, CBN_EDITCHANGE), 0);
  SendMessageW(dialog, WM_COMMAND, IDOK, 0);
  EXPECT_TRUE(theApp.IsSearchRunning());
  // The tree switches to the search results, so that they are seen arriving.
  ASSERT_NE(nullptr, browser->folderTree.SearchResultsNode());
  EXPECT_EQ(browser->folderTree.SearchResultsNode(), browser->folderTree.GetSelectedItem());
  EXPECT_TRUE(PumpUntil([&] { return browser->GetItemsType() == kSearchItems; }));
  // The worker waits for room in the change queue, which the program empties
  // on its timer.
  EXPECT_TRUE(PumpUntil([] {
    theApp.ProcessFileChanges();
    return !theApp.IsSearchRunning();
  }));
  EXPECT_TRUE(PumpUntil([&] {
    theApp.ProcessFileChanges();
    return browser->searchResults->GetCount() == 1;
  }))
      << browser->searchResults->GetCount();
  EXPECT_TRUE(PumpUntil([&] { return Items() == 1; })) << "the items view shows the result";
  // The browser's window takes the dialog with it.
  DestroyWindow(browser->owner->m_hWnd);
  browser = nullptr;
  Pump();
  EXPECT_FALSE(IsWindow(dialog));
}

TEST_F(FileCommandsTest, BrowseForFolderShowsTheChosenFolder) {
  BrowseFolderDialogFn old = SetBrowseFolderDialog(PickFolder);
  g_picked.clear();
  SendMessageW(browser->GetHwnd(), WM_COMMAND, BrowserCmd::kBrowseForFolder, 0);
  EXPECT_EQ(dir.path(), g_pickerStart) << "starts at the tree's folder";
  EXPECT_EQ(theApp.GetLocalizedText(L"ID_MAINFRAME_MSG8"), g_pickerTitle);
  EXPECT_EQ(5, Items()) << "cancelled: nothing changes";
  g_picked = dir.File(L"album");
  SendMessageW(browser->GetHwnd(), WM_COMMAND, BrowserCmd::kBrowseForFolder, 0);
  EXPECT_TRUE(PumpUntil([&] { return Items() == 1; })) << Items();
  EXPECT_EQ(g_picked, AddressText());
  SetBrowseFolderDialog(old);
}

TEST_F(FileCommandsTest, PaneCommandsActOnTheFocusedPane) {
  // View modes: the items view's mode and the focus.
  Focus(browser->folderTree.m_hWnd);
  struct Mode {
    UINT command;
    int mode;
  } modes[] = {{BrowserCmd::kViewDetails, IVM_DETAILS}, {BrowserCmd::kViewTiles, IVM_TILES},
               {BrowserCmd::kViewThumbnails, IVM_THUMBNAILS}};
  for (const Mode& m : modes) {
    Command(m.command);
    EXPECT_EQ(m.mode, browser->itemsView.GetViewMode()) << m.command;
    EXPECT_EQ(m.mode, theApp.Settings().explorerMode) << m.command;
    EXPECT_EQ(browser->itemsView.m_hWnd, GetFocus()) << m.command;
  }
  // Reveal: the focus item, or the first item when nothing is selected.
  g_revealed.clear();
  Select({L"b.bmp"});
  Command(BrowserCmd::kReveal);
  browser->itemsView.DeselectAll(-1);
  Pump();
  Command(BrowserCmd::kReveal);
  wchar_t first[MAX_PATH] = {};
  browser->itemsView.Lists().GetItemPathAt(first, MAX_PATH, 0);
  // "/select," alone: with "/n," before it, Wine's file manager opens at the
  // desktop (Windows' opens a window of its own either way).
  EXPECT_EQ((std::vector<std::wstring>{L"/select,\"" + dir.File(L"b.bmp") + L"\"",
                                       L"/select,\"" + std::wstring(first) + L"\""}),
            g_revealed);
  // New folder from the tree: made in the tree's folder, focused, its name being edited.
  Focus(browser->folderTree.m_hWnd);
  Command(BrowserCmd::kNewFolder);
  int created = browser->itemsView.GetFocusItem();
  ASSERT_GE(created, 0);
  wchar_t path[MAX_PATH] = {};
  browser->itemsView.Lists().GetItemPathAt(path, MAX_PATH, created);
  EXPECT_TRUE(PathIsDirectoryW(path)) << qmtest::Narrow(path);
  EXPECT_EQ(dir.path(), std::wstring(path).substr(0, dir.path().size()));
  EXPECT_EQ(6, Items());
  EXPECT_TRUE(browser->itemsView.IsEditingLabel());
}

}  // namespace
}  // namespace browsertest
