// Navigation (the tree's selection fills the items view; address bar, title,
// back, forward, up), the address bar's keys, item activation (preview,
// folders, shortcuts, viewers) and the change notices reaching the browser
// and the viewers through the registered change windows.
#include <windows.h>
#include <shlwapi.h>

#include "browser_test_support.h"
#include "imaging/image.h"
#include "ui/skin/skin_wnd.h"
#include "ui/viewer/viewer_frame.h"

namespace browsertest {
namespace {

std::wstring NameOf(const std::wstring& path) { return PathFindFileNameW(path.c_str()); }

std::wstring PreviewName(CMainFrame* f) {
  CImage* image = f->GetImage();
  return image ? NameOf(image->path) : L"";
}

class NavigationTest : public BrowserTest {
 protected:
  // Shows a folder through the frame interface and waits for its items. The
  // tree may still be taking in the test folder's own creation from its
  // watcher (its children are rebuilt then), so a lost selection is asked
  // again, at most twice.
  bool GoTo(const std::wstring& folder, int items) {
    for (int attempt = 0; attempt < 3; attempt++) {
      if (!browser->OpenLocation(folder.c_str())) continue;
      if (PumpUntil([&] { return Items() == items && AddressText() == folder; })) return true;
    }
    return false;
  }
  void TypeIntoAddressBar(const std::wstring& text, wchar_t key) {
    SetWindowTextW(browser->addressBar.m_hWnd, text.c_str());
    SendMessageW(browser->addressBar.m_hWnd, WM_CHAR, key, 0);
    Pump();
  }
};

TEST_F(NavigationTest, TreeSelectionFillsTheItemsViewAddressBarAndTitle) {
  OpenFolder();
  EXPECT_EQ(dir.path(), AddressText());
  EXPECT_EQ(NameOf(dir.path()), Title());
  wchar_t frameText[MAX_PATH] = {};
  GetWindowTextW(browser->GetHwnd(), frameText, MAX_PATH);
  EXPECT_EQ(NameOf(dir.path()), frameText);
  EXPECT_EQ(0, browser->addressHistory.Find(dir.path().c_str())) << "the folder heads the address history";
  // Into the subfolder, back, forward and up.
  ASSERT_TRUE(GoTo(dir.File(L"album"), 1));
  SendMessageW(browser->GetHwnd(), WM_COMMAND, BrowserCmd::kBack, 0);
  ASSERT_TRUE(PumpUntil([&] { return Items() == 5; }));
  EXPECT_EQ(browser->itemsView.m_hWnd, GetFocus());
  SendMessageW(browser->GetHwnd(), WM_COMMAND, BrowserCmd::kForward, 0);
  ASSERT_TRUE(PumpUntil([&] { return Items() == 1; }));
  EXPECT_EQ(dir.File(L"album"), AddressText());
  SendMessageW(browser->GetHwnd(), WM_COMMAND, BrowserCmd::kUp, 0);
  ASSERT_TRUE(PumpUntil([&] { return Items() == 5; }));
  EXPECT_EQ(dir.path(), AddressText());
  EXPECT_EQ(0, browser->addressHistory.Find(dir.path().c_str()));
  EXPECT_EQ(1, browser->addressHistory.Find(dir.File(L"album").c_str()));
}

// A folder picked in the tree takes the tree's folder preview down (its
// pop-up of the folder under the pointer stood over the new items).
TEST_F(NavigationTest, AFolderPickedInTheTreeTakesTheFolderPreviewDown) {
  OpenFolder();
  AppSettings& s = theApp.Settings();
  s.folderPreviewActivate = true;
  s.folderPreviewCtrlActivate = true;
  s.folderPreviewThumbnails = 4;
  BYTE keys[256];
  GetKeyboardState(keys);
  keys[VK_CONTROL] = 0;
  SetKeyboardState(keys);
  CExplorerTreeViewCtrl& tree = browser->folderTree;
  tree.SetHoverPreview(true);
  HTREEITEM selected = tree.GetSelectedItem();
  tree.Expand(selected, TVE_EXPAND);
  HTREEITEM album = tree.GetChildItem(selected);
  ASSERT_NE(nullptr, album);
  tree.EnsureVisible(album);
  SetFocus(tree.m_hWnd);
  ASSERT_TRUE(browser->IsFocusInTree());
  RECT label = {};
  ASSERT_TRUE(tree.GetItemRect(album, &label, TRUE));
  tree.ShowFolderPreview((label.left + label.right) / 2, (label.top + label.bottom) / 2);
  ASSERT_TRUE(PumpUntil([&] { return tree.FolderPreview().IsWindowVisible() != FALSE; }));
  ASSERT_EQ(album, tree.PreviewedNode());
  ASSERT_TRUE(GoTo(dir.File(L"album"), 1));
  EXPECT_FALSE(tree.FolderPreview().IsWindowVisible());
  EXPECT_EQ(nullptr, tree.PreviewedNode());
}

TEST_F(NavigationTest, TitleCountsTheViewersThroughTheCheckedFiller) {
  OpenFolder();
  std::wstring name = NameOf(dir.path());
  EXPECT_EQ(name, browser->FormatTitle(name.c_str()));
  ASSERT_NE(nullptr, theApp.OpenFileInViewer(dir.File(L"a.bmp").c_str(), false, 0, true));
  EXPECT_EQ(name + L" - 1 viewer", browser->FormatTitle(name.c_str()));
  ASSERT_NE(nullptr, theApp.OpenFileInViewer(dir.File(L"b.bmp").c_str(), false, 0, true));
  browser->UpdateTitle();
  EXPECT_EQ(name + L" - 2 viewers", Title());
  // A name holding placeholders stays text: nothing is read past the values.
  EXPECT_EQ(L"%s%d%n - 2 viewers", browser->FormatTitle(L"%s%d%n"));
}

TEST_F(NavigationTest, AddressBarEnterEscapeAndBadAddresses) {
  OpenFolder();
  // Enter on a typed folder shows it and focuses the items view.
  TypeIntoAddressBar(dir.File(L"album"), VK_RETURN);
  ASSERT_TRUE(PumpUntil([&] { return Items() == 1; }));
  EXPECT_EQ(dir.File(L"album"), AddressText());
  EXPECT_EQ(browser->itemsView.m_hWnd, GetFocus());
  // Enter on a file shows its folder with the file focused and selected.
  TypeIntoAddressBar(dir.File(L"b.bmp"), VK_RETURN);
  ASSERT_TRUE(PumpUntil([&] { return Items() == 5; }));
  EXPECT_EQ(IndexOf(L"b.bmp"), browser->itemsView.GetFocusItem());
  EXPECT_EQ(1, browser->itemsView.GetSelectedCount());
  // Addresses that lead nowhere: one clear message each, the location kept.
  const std::wstring bad[] = {L"Q:\\no such folder\\x.jpg", L"garbage \x01\x7f <>|", dir.File(L"missing\\deeper"),
                              L"\\\\nohost\\noshare\\a.jpg", std::wstring(300, L'x'), L"\xD83D\xDE00.jpg"};
  for (const std::wstring& address : bad) {
    int before = qmtest::Ui().messageBoxes;
    TypeIntoAddressBar(address, VK_RETURN);
    EXPECT_EQ(before + 1, qmtest::Ui().messageBoxes) << qmtest::Narrow(address);
    EXPECT_EQ(L"The path was not found.", qmtest::Ui().lastText);
    EXPECT_EQ(5, Items());
  }
  // Escape restores the folder's path, all of it selected.
  TypeIntoAddressBar(L"C:\\typed", VK_ESCAPE);
  EXPECT_EQ(dir.path(), AddressText());
  DWORD start = 1, end = 0;
  SendMessageW(browser->addressBar.m_hWnd, EM_GETSEL, WPARAM(&start), LPARAM(&end));
  EXPECT_EQ(0u, start);
  EXPECT_EQ(dir.path().size(), size_t(end));
}

TEST(AddressEditTest, CtrlBackspaceRemovesTheWordBeforeTheCaret) {
  struct Case {
    const wchar_t* text;
    int caret;
    bool acts;
    const wchar_t* result;
    int newCaret;
  } cases[] = {
      {L"C:\\Photos\\Summer", 16, true, L"C:\\Photos\\", 10},
      {L"C:\\Photos\\", 10, true, L"C:\\", 3},
      {L"abc", 3, true, L"", 0},
      {L"C:\\Photos\\Summer 2008", 16, true, L"C:\\Photos\\ 2008", 10},
      {L"x\xE9t\xE9", 4, true, L"x\xE9", 2},  // a non-ASCII letter counts as a non-letter and stays
      {L"ab", 1, false, L"", 0},
      {L"ab", 0, false, L"", 0},
  };
  for (const Case& c : cases) {
    std::wstring result;
    int caret = -1;
    EXPECT_EQ(c.acts, DeleteWordBeforeCaret(c.text, c.caret, &result, &caret)) << qmtest::Narrow(c.text);
    if (!c.acts) continue;
    EXPECT_EQ(c.result, result) << qmtest::Narrow(c.text);
    EXPECT_EQ(c.newCaret, caret) << qmtest::Narrow(c.text);
  }
}

TEST_F(NavigationTest, AddressBarKeysOnTheControl) {
  OpenFolder();
  HWND edit = browser->addressBar.m_hWnd;
  SetFocus(edit);
  Pump();
  BYTE keys[256] = {};
  GetKeyboardState(keys);
  keys[VK_CONTROL] = 0x80;
  SetKeyboardState(keys);
  SetWindowTextW(edit, L"C:\\Photos\\Summer");
  SendMessageW(edit, EM_SETSEL, 16, 16);
  SendMessageW(edit, WM_KEYDOWN, VK_BACK, 0);
  SendMessageW(edit, WM_CHAR, 127, 0);  // what Ctrl+Backspace types: swallowed
  wchar_t text[MAX_PATH] = {};
  GetWindowTextW(edit, text, MAX_PATH);
  EXPECT_STREQ(L"C:\\Photos\\", text);
  DWORD start = 0, end = 0;
  SendMessageW(edit, EM_GETSEL, WPARAM(&start), LPARAM(&end));
  EXPECT_EQ(10u, start);
  // With a selection nothing happens.
  SendMessageW(edit, EM_SETSEL, 0, 3);
  SendMessageW(edit, WM_KEYDOWN, VK_BACK, 0);
  SendMessageW(edit, WM_CHAR, 127, 0);
  GetWindowTextW(edit, text, MAX_PATH);
  EXPECT_STREQ(L"C:\\Photos\\", text);
  keys[VK_CONTROL] = 0;
  SetKeyboardState(keys);
  // The wheel does nothing; without an owner Enter sends nothing.
  EXPECT_EQ(0, SendMessageW(edit, WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA), 0));
  browser->addressBar.owner = nullptr;
  int before = qmtest::Ui().messageBoxes;
  SetWindowTextW(edit, L"Q:\\nothing");
  SendMessageW(edit, WM_CHAR, VK_RETURN, 0);
  EXPECT_EQ(before, qmtest::Ui().messageBoxes);
  browser->addressBar.owner = browser->GetHwnd();
}

TEST_F(NavigationTest, FocusPreviewsAndActivationOpensFoldersShortcutsAndViewers) {
  OpenFolder();
  // Focusing a picture previews it.
  browser->itemsView.SetFocusItem(IndexOf(L"c.bmp"), true, true);
  Pump();
  EXPECT_EQ(L"c.bmp", PreviewName(browser));
  // Focusing the text file clears the preview.
  browser->itemsView.SetFocusItem(IndexOf(L"notes.txt"), true, true);
  Pump();
  EXPECT_EQ(L"", PreviewName(browser));
  // Activating a folder item enters it.
  browser->itemsView.SetFocusItem(IndexOf(L"album"), true, true);
  NotifyFromItemsView(IVN_ACTIVATE, IndexOf(L"album"), 0);
  ASSERT_TRUE(PumpUntil([&] { return Items() == 1; }));
  EXPECT_EQ(dir.File(L"album"), AddressText());
  // A shortcut to a folder opens its target.
  SendMessageW(browser->GetHwnd(), WM_COMMAND, BrowserCmd::kBack, 0);
  ASSERT_TRUE(PumpUntil([&] { return Items() == 5; }));
  ASSERT_HRESULT_SUCCEEDED(theApp.CreateShortcut(dir.File(L"album").c_str(), dir.File(L"to album.lnk").c_str(),
                                                 nullptr, nullptr));
  browser->ReloadSelectedFolder();
  theApp.ReloadItems(dir.path().c_str());
  ASSERT_TRUE(PumpUntil([&] { return Items() == 6; })) << Items();
  int link = -1;
  for (int i = 0; i < Items() && link < 0; i++) {
    wchar_t target[MAX_PATH] = {};
    LPCITEMIDLIST idList = browser->itemsView.Lists().GetItemIdListAt(i);
    // The listing shows a shortcut as its target, with the target's id list.
    if (i > IndexOf(L"album") && idList && SHGetPathFromIDListW(idList, target) && NameOf(target) == L"album") {
      link = i;
    }

  }
  ASSERT_GE(link, 0);
  browser->itemsView.SetFocusItem(link, true, true);
  NotifyFromItemsView(IVN_ACTIVATE, link, 0);
  ASSERT_TRUE(PumpUntil([&] { return Items() == 1; }));
  EXPECT_EQ(dir.File(L"album"), AddressText());
  SendMessageW(browser->GetHwnd(), WM_COMMAND, BrowserCmd::kBack, 0);
  ASSERT_TRUE(PumpUntil([&] { return Items() == 6; }));
  // Activating a picture opens one viewer on it, and the next one reuses it.
  browser->itemsView.DeselectAll(-1);
  browser->itemsView.SetFocusItem(IndexOf(L"b.bmp"), true, true);
  NotifyFromItemsView(IVN_ACTIVATE, IndexOf(L"b.bmp"), 0);
  Pump();
  ASSERT_EQ(1, theApp.GetViewerCount());
  auto* viewer = dynamic_cast<CImageFrame*>(theApp.GetViewerAt(0));
  ASSERT_NE(nullptr, viewer);
  ASSERT_NE(nullptr, viewer->GetImage());
  EXPECT_EQ(L"b.bmp", NameOf(viewer->GetImage()->path));
  browser->itemsView.DeselectAll(-1);
  browser->itemsView.SetFocusItem(IndexOf(L"a.bmp"), true, true);
  SendMessageW(browser->GetHwnd(), WM_COMMAND, BrowserCmd::kOpenViewer, 0);
  Pump();
  EXPECT_EQ(1, theApp.GetViewerCount());
  EXPECT_EQ(L"a.bmp", NameOf(viewer->GetImage()->path));
}

// A zip archive is listed among its folder's files, and it opens from there
// as a folder does: Enter and a double click on it (real input) show the
// archive's entries, and the address bar and the title name it.
TEST_F(NavigationTest, AZipArchiveInTheListOpensWithEnterAndADoubleClick) {
  ASSERT_TRUE(WriteZip(dir.File(L"arch.zip")));
  ASSERT_NE(nullptr, Open(dir.path().c_str()));
  ASSERT_TRUE(PumpUntil([&] { return Items() == 6; })) << Items();
  struct Way {
    const char* name;
    std::function<void(int)> open;
  } ways[] = {
      {"Enter",
       [&](int) {
         SetForegroundWindow(browser->owner->m_hWnd);
         SetFocus(browser->itemsView.m_hWnd);
         Pump();
         Press({VK_RETURN});
       }},
      {"a double click", [&](int index) { DoubleClickItem(index); }},
  };
  for (const Way& way : ways) {
    int zip = IndexOf(L"arch.zip");
    ASSERT_GE(zip, 0) << way.name;
    browser->itemsView.DeselectAll(-1);
    browser->itemsView.SetFocusItem(zip, true, true);
    Pump();
    way.open(zip);
    EXPECT_TRUE(PumpUntil([&] { return browser->GetItemsType() == kZipItems && Items() == 1; }))
        << way.name << ": " << Items() << " items of kind " << browser->GetItemsType();
    wchar_t inside[MAX_PATH] = {};
    browser->itemsView.Lists().GetItemPathAt(inside, MAX_PATH, 0);
    EXPECT_EQ(L"inside.txt", NameOf(inside)) << way.name;
    EXPECT_EQ(dir.File(L"arch.zip"), AddressText()) << way.name;
    EXPECT_EQ(L"arch.zip", Title()) << way.name;
    SendMessageW(browser->GetHwnd(), WM_COMMAND, BrowserCmd::kBack, 0);
    ASSERT_TRUE(PumpUntil([&] { return browser->GetItemsType() == kFolderItems && Items() == 6; })) << way.name;
  }
}

TEST_F(NavigationTest, ThreePicturesWithTwoViewersOpenTakeNewWindowsAndAllAreArranged) {
  OpenFolder();
  ASSERT_NE(nullptr, theApp.OpenFileInViewer(dir.File(L"a.bmp").c_str(), false, 0, true));
  ASSERT_NE(nullptr, theApp.OpenFileInViewer(dir.File(L"b.bmp").c_str(), false, 0, true));
  ASSERT_EQ(2, theApp.GetViewerCount());
  browser->itemsView.DeselectAll(-1);
  for (const wchar_t* name : {L"a.bmp", L"b.bmp", L"c.bmp"}) browser->itemsView.SetItemState(IndexOf(name), IIS_SELECTED, true);
  ASSERT_EQ(3, browser->itemsView.GetSelectedCount());
  theApp.Settings().viewerResizeFitImage = true;
  SendMessageW(browser->GetHwnd(), WM_COMMAND, BrowserCmd::kOpenViewer, 0);
  Pump();
  ASSERT_EQ(5, theApp.GetViewerCount());
  EXPECT_TRUE(theApp.Settings().viewerResizeFitImage) << "restored after the opening";
  // Arranged as one grid over the work area: no two viewers overlap.
  std::vector<RECT> rects;
  for (int i = 0; i < 5; i++) {
    RECT r;
    GetWindowRect(theApp.GetViewerAt(i)->owner->m_hWnd, &r);
    rects.push_back(r);
  }
  for (size_t i = 0; i < rects.size(); i++) {
    for (size_t j = i + 1; j < rects.size(); j++) {
      RECT meet;
      EXPECT_FALSE(IntersectRect(&meet, &rects[i], &rects[j])) << i << " and " << j;
    }
  }
  std::vector<std::wstring> shown;
  for (int i = 2; i < 5; i++) {
    CImage* image = dynamic_cast<CImageFrame*>(theApp.GetViewerAt(i))->GetImage();
    shown.push_back(image ? NameOf(image->path) : L"");
  }
  EXPECT_EQ((std::vector<std::wstring>{L"a.bmp", L"b.bmp", L"c.bmp"}), shown);
}

TEST_F(NavigationTest, ChangeNoticesReachTheBrowserAndTheViewers) {
  OpenFolder();
  auto* viewer = dynamic_cast<CImageFrame*>(theApp.OpenFileInViewer(dir.File(L"a.bmp").c_str(), false, 0, true));
  ASSERT_NE(nullptr, viewer);
  ASSERT_TRUE(PumpUntil([&] { return viewer->GetFirstItems() != nullptr; }));
  Pump();
  ASSERT_EQ(3, viewer->GetViewableCount());
  // A file gone: out of the items view and out of the viewer's count.
  ASSERT_TRUE(DeleteFileW(dir.File(L"c.bmp").c_str()));
  theApp.OnFileRemoved(kFolderPathLookup, dir.File(L"c.bmp").c_str(), 0, -1);
  Pump();
  EXPECT_EQ(4, Items());
  EXPECT_EQ(-1, IndexOf(L"c.bmp"));
  EXPECT_EQ(2, viewer->GetViewableCount());
  // A file added to the shown folder appears in the items view.
  WriteBmp(dir.File(L"e.bmp"), 10, 10, RGB(1, 2, 3));
  EXPECT_TRUE(theApp.OnFileAdded(kFolderPathLookup, dir.File(L"e.bmp").c_str(), 0, -1));
  Pump();
  EXPECT_EQ(5, Items());
  EXPECT_GE(IndexOf(L"e.bmp"), 0);
  // The preview view is the browser's image view for the redraw notices.
  EXPECT_EQ(&browser->previewView, changeWindows.BrowserImageView());
  EXPECT_EQ(viewer->GetImageView(), changeWindows.ViewerImageView(0));
  EXPECT_EQ(viewer->GetHwnd(), changeWindows.ViewerWindow(0));
  EXPECT_EQ(browser->GetHwnd(), changeWindows.BrowserWindow());
}

TEST_F(NavigationTest, AFolderThatVanishesLeavesAnEmptyViewAndNoCrash) {
  OpenFolder();
  ASSERT_TRUE(DeleteFileW(dir.File(L"album\\d.bmp").c_str()));
  ASSERT_TRUE(RemoveDirectoryW(dir.File(L"album").c_str()));
  // The tree still holds the node; selecting it lists nothing.
  EXPECT_TRUE(browser->OpenLocation(dir.path().c_str()));
  TypeIntoAddressBar(dir.File(L"album"), VK_RETURN);
  Pump();
  EXPECT_GE(qmtest::Ui().messageBoxes, 1);
  EXPECT_NE(nullptr, browser->GetHwnd());
}

}  // namespace
}  // namespace browsertest
