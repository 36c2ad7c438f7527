// Closing the browser (viewers with it, the program's end unless the tray
// keeps it, the settings saved by the last window), the disc view's OK, the
// slide show from the browser, the favourites and the preview's preparation
// for an adjustment, and a viewer handing its file back to the browser.
#include <windows.h>
#include <shlwapi.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "actions/action_manager.h"
#include "app/resources/settings.h"
#include "browser_test_support.h"
#include "burn/project/views/disc_view.h"
#include "imaging/image.h"
#include "ui/dialogs/dialog_requests.h"
#include "ui/items/items.h"
#include "ui/skin/skin_wnd.h"
#include "ui/viewer/viewer_frame.h"

namespace browsertest {
namespace {

// Installed as CMainFrame::ensurePrinterHook, it says yes whatever window it is given, so print
// commands do not depend on a printer being present.
bool FakePrinter(HWND) { return true; }
// DefaultPrinter reads this at each call, so a test can take the printer away and give it back
// midway without changing the hook. SetUp sets it to true again.
bool g_defaultPrinter = true;
bool DefaultPrinter() { return g_defaultPrinter; }

// Carries data both ways: AnswerSlideShow writes offer and asked for the test to check, and the
// test fills in choice beforehand as the answer to give.
struct SlideAnswer {
  bool offer[4] = {};
  int asked = 0;
  SlideShowChoice choice;
};
SlideAnswer g_slide;
// Takes the place of the slide show dialog. It copies the four offer flags into g_slide, where
// they can be checked after the command returns, and answers IDOK with the prepared choice.
INT_PTR AnswerSlideShow(HWND, const bool offer[4], SlideShowChoice& choice) {
  g_slide.asked++;
  for (int i = 0; i < 4; i++) g_slide.offer[i] = offer[i];
  choice = g_slide.choice;
  return IDOK;
}

std::vector<HWND> g_imageOwners;
// Returns 0 and leaves the path untouched, which stands for no file chosen. The owner windows are
// kept so that a test can check both how often it was asked and over which window.
int ChooseNoImageFile(HWND owner, std::wstring*) {
  g_imageOwners.push_back(owner);
  return 0;
}

// A value that is missing reads as 0, so a test should store something other than 0 to tell a save
// from no save.
DWORD StoredDword(const wchar_t* name) {
  DWORD value = 0, size = sizeof(value);
  RegGetValueW(HKEY_CURRENT_USER, kProductKey, name, RRF_RT_REG_DWORD, nullptr, &value, &size);
  return value;
}

class CloseTest : public BrowserTest {
 protected:
  void SetUp() override {
    BrowserTest::SetUp();
    qmtest::Ui() = {};
    oldPrinter_ = CMainFrame::ensurePrinterHook;
    CMainFrame::ensurePrinterHook = FakePrinter;
    oldDefaultPrinter_ = theApp.defaultPrinterExists;
    g_defaultPrinter = true;
    theApp.defaultPrinterExists = DefaultPrinter;
    oldSlide_ = SetSlideShowDialogRunner(AnswerSlideShow);
    g_slide = {};
  }
  // Tray mode is switched off here because the exit test ends its last pass with it on. The saved
  // hooks go back before the base class tears down, so the next test starts with the original
  // ones.
  void TearDown() override {
    theApp.SetTrayMode(false);
    SetSlideShowDialogRunner(oldSlide_);
    CMainFrame::ensurePrinterHook = oldPrinter_;
    theApp.defaultPrinterExists = oldDefaultPrinter_;
    BrowserTest::TearDown();
  }
  void Command(UINT id) { SendMessageW(browser->GetHwnd(), WM_COMMAND, id, 0); }
  // Leaves exactly the named items selected, with the focus on the first: {a.bmp, b.bmp} focuses
  // a.bmp and selects both. The old selection is cleared first, and the items view gets the
  // keyboard focus as it would from a user.
  void Select(std::vector<const wchar_t*> names) {
    SetForegroundWindow(browser->owner->m_hWnd);
    SetFocus(browser->itemsView.m_hWnd);
    browser->itemsView.DeselectAll(-1);
    for (size_t i = 0; i < names.size(); i++) {
      int index = IndexOf(names[i]);
      if (i == 0) browser->itemsView.SetFocusItem(index, true, true);
      browser->itemsView.SetItemState(index, IIS_SELECTED, true);
    }
    Pump();
  }
  // The cast gives null for a viewer that is not a CImageFrame. Callers use the result unchecked,
  // so they first make sure that GetViewerCount reports a viewer.
  CImageFrame* Viewer(int index) { return dynamic_cast<CImageFrame*>(theApp.GetViewerAt(index)); }
  // Waits for the viewers and the main frame together, since Exit has to close both. Tests set
  // browser to null afterwards because its window no longer exists.
  bool BrowserGone() {
    return PumpUntil([] { return theApp.GetViewerCount() == 0 && !theApp.GetMainFrameSkinWnd(); });
  }
  bool (*oldPrinter_)(HWND) = nullptr;
  bool (*oldDefaultPrinter_)() = nullptr;
  SlideShowDialogRunner oldSlide_ = nullptr;
};

TEST_F(CloseTest, ExitClosesTheViewersAndEndsTheProgramUnlessTheTrayKeepsIt) {
  for (bool tray : {false, true}) {
    OpenFolder();
    theApp.SetTrayMode(tray);
    Select({L"a.bmp", L"b.bmp"});
    Command(168);
    ASSERT_TRUE(PumpUntil([] { return theApp.GetViewerCount() == 2; })) << tray;
    // Reset just before Exit, so that only a quit caused by this command is counted.
    quits = 0;
    Command(BrowserCmd::kExit);
    EXPECT_TRUE(BrowserGone()) << tray;
    browser = nullptr;
    // Without the tray (false) a quit must have been asked for; with the tray (true) quits must
    // still be 0.
    EXPECT_EQ(!tray, quits > 0) << tray;
  }
}

TEST_F(CloseTest, TheLastWindowToCloseSavesTheSettings) {
  // LoadSettings below reads from a key that has just been deleted, which would lose the fixture's
  // settings. They are copied here and put back after the load.
  AppSettings kept = theApp.Settings();
  RegDeleteTreeW(HKEY_CURRENT_USER, kProductKey);
  theApp.LoadSettings();  // from now on saving writes
  theApp.Settings() = kept;
  // No viewer open: the browser saves.
  OpenFolder();
  theApp.Settings().explorerThumbnailXSpace = 7;
  Command(BrowserCmd::kExit);
  ASSERT_TRUE(BrowserGone());
  EXPECT_EQ(7u, StoredDword(L"ExplorerThumbnailXSpace"));
  // A viewer still open: it saves when it goes, the browser does not.
  OpenFolder();
  Select({L"a.bmp"});
  Command(BrowserCmd::kOpenViewer);
  ASSERT_TRUE(PumpUntil([] { return theApp.GetViewerCount() == 1; }));
  // The stored value is still 7 from the first save, so 8 tells the two windows apart: 7 after the
  // browser goes shows that it did not save, 8 after the viewer goes shows that the viewer did.
  theApp.Settings().explorerThumbnailXSpace = 8;
  // The window is destroyed directly because the Exit command would close the viewer too.
  DestroyWindow(browser->owner->m_hWnd);
  browser = nullptr;
  Pump();
  EXPECT_EQ(7u, StoredDword(L"ExplorerThumbnailXSpace"));
  DestroyWindow(theApp.GetViewerAt(0)->owner->m_hWnd);
  Pump();
  EXPECT_EQ(8u, StoredDword(L"ExplorerThumbnailXSpace"));
}

TEST_F(CloseTest, DiscViewOkWritesTheProjectForTheChosenRecorder) {
  OpenFolder();
  auto oldChoose = CActionManager::ChooseImageFile;
  CActionManager::ChooseImageFile = ChooseNoImageFile;
  g_imageOwners.clear();
  Command(BrowserCmd::kRecordDisc);
  ASSERT_TRUE(browser->IsDiscViewOpen());
  ASSERT_EQ(RecorderEntry::kImageRecorder, browser->discView->GetSelectedRecorder().kind);
  // 1201 acts as OK while the disc view is open. The fake chooser gives no file, so the view must
  // stay open; 1192 then closes it.
  Command(1201);
  EXPECT_EQ(std::vector<HWND>{GetAncestor(browser->GetHwnd(), GA_ROOT)}, g_imageOwners)
      << "asked for the image file over the browser's window";
  EXPECT_TRUE(browser->IsDiscViewOpen());
  Command(1192);
  EXPECT_FALSE(browser->IsDiscViewOpen());
  // Without the disc view OK is the marquee's (nothing here).
  Command(1201);
  // Still one entry, so the second 1201 did not ask for an image file.
  EXPECT_EQ(1u, g_imageOwners.size());
  CActionManager::ChooseImageFile = oldChoose;
}

TEST_F(CloseTest, SlideShowPlaysTheFolderOrEveryPictureBelowIt) {
  // Adds a sixth entry to the folder's usual five, and serves at the end as the place with nothing
  // to play.
  ASSERT_TRUE(CreateDirectoryW(dir.File(L"empty").c_str(), nullptr));
  ASSERT_NE(nullptr, Open(dir.path().c_str()));
  ASSERT_TRUE(PumpUntil([&] { return Items() == 6; })) << Items();
  Select({L"b.bmp"});
  // The first field is playChoice, 0 for the shown list. The last is in seconds: 2.5 becomes a
  // slideInterval of 2500 milliseconds.
  g_slide.choice = {0, 1, 1, 0, 2.5};
  Command(207);
  ASSERT_EQ(1, g_slide.asked);
  EXPECT_TRUE(!g_slide.offer[0] && g_slide.offer[1] && g_slide.offer[2] && !g_slide.offer[3])
      << "a folder: the shown list and its subfolders";
  ASSERT_EQ(1, theApp.GetViewerCount());
  CImageFrame* viewer = Viewer(0);
  EXPECT_TRUE(viewer->slideShowRunning);
  EXPECT_EQ(2500, viewer->slideInterval);
  EXPECT_EQ(1, viewer->slideOrder);
  EXPECT_TRUE(viewer->slideLoop);
  EXPECT_EQ(kZoomShrinkToFit, viewer->imageView.zoomMode);
  ASSERT_TRUE(PumpUntil([&] { return viewer->GetImage() != nullptr; }));
  EXPECT_NE(std::wstring::npos, std::wstring(viewer->GetImage()->path).find(L"b.bmp"));
  DestroyWindow(viewer->owner->m_hWnd);
  Pump();

  // The second choice: the pictures of the folder and its subfolders, in listing order.
  g_slide.choice = {1, 0, 0, 0, 3.0};
  Command(207);
  ASSERT_EQ(1, theApp.GetViewerCount());
  viewer = Viewer(0);
  CItems* list = viewer->GetFirstItems();
  ASSERT_NE(nullptr, list);
  EXPECT_EQ(kFileItems, list->GetKind());
  std::vector<std::wstring> paths;
  for (int i = 0; i < list->GetCount(); i++) {
    wchar_t path[MAX_PATH] = {};
    list->GetItemPath(path, MAX_PATH, i);
    paths.push_back(PathFindFileNameW(path));
  }
  // Sorted so that the comparison covers which pictures are listed, not their order. d.bmp is not
  // in the shown folder, so it proves that subfolders were searched, and notes.txt must be left
  // out.
  std::sort(paths.begin(), paths.end());
  EXPECT_EQ((std::vector<std::wstring>{L"a.bmp", L"b.bmp", L"c.bmp", L"d.bmp"}), paths);
  DestroyWindow(viewer->owner->m_hWnd);
  Pump();

  // Nothing to play: the message, no viewer.
  browser->OpenLocation(dir.File(L"empty").c_str());
  ASSERT_TRUE(PumpUntil([&] { return Items() == 0 && browser->GetItemsType() == kFolderItems; }));
  struct Empty {
    int choice;
    const wchar_t* message;
  } empty[] = {{0, L"ID_NO_IMAGE_CURRENT_FOLDER"}, {1, L"ID_NO_IMAGE_CURRENT_SUBFOLDERS"}};
  for (const Empty& e : empty) {
    // Cleared on each pass so that the first message cannot satisfy the check for the second.
    qmtest::Ui() = {};
    g_slide.choice.playChoice = e.choice;
    Command(207);
    EXPECT_EQ(theApp.GetLocalizedText(e.message), qmtest::Ui().lastText) << e.choice;
    EXPECT_EQ(0, theApp.GetViewerCount()) << e.choice;
  }
}

TEST_F(CloseTest, FavouritesOpenTheFirstCatalogueOrChangeNothing) {
  OpenFolder();
  HTREEITEM before = TreeView_GetSelection(browser->folderTree.m_hWnd);
  Command(BrowserCmd::kGotoFavorites);
  EXPECT_EQ(before, TreeView_GetSelection(browser->folderTree.m_hWnd)) << "no catalogue";
  EXPECT_FALSE(browser->SelectTagFolder(0, nullptr));
  DestroyWindow(browser->owner->m_hWnd);
  browser = nullptr;
  Pump();

  ASSERT_TRUE(theApp.OpenTagCatalog(dir.File(L"tags.db").c_str(), true, L"Tags"));
  ASSERT_NE(nullptr, Open(nullptr));
  HTREEITEM root = browser->folderTree.CatalogNodes().front();
  // The menu's command and the keyboard's favourites key do the same.
  const struct {
    const char* what;
    std::function<void()> ask;
  } ways[] = {{"the command", [&] { Command(BrowserCmd::kGotoFavorites); }},
              {"the favourites key", [&] {
                 // WM_APPCOMMAND carries the command and its device flag in the high word of
                 // lParam, hence the 0 as the low word. APPCOMMAND_BROWSER_FAVORITES is 6 and
                 // FAPPCOMMAND_KEY is 0, which gives 0x00060000.
                 SendMessageW(browser->m_hWnd, WM_APPCOMMAND, WPARAM(browser->m_hWnd),
                              MAKELPARAM(0, FAPPCOMMAND_KEY | APPCOMMAND_BROWSER_FAVORITES));
               }}};
  for (const auto& way : ways) {
    // Each way starts from the plain folder again; otherwise the second would find the catalogue
    // already selected by the first and pass without doing anything.
    browser->OpenLocation(dir.path().c_str());
    ASSERT_TRUE(PumpUntil([&] { return browser->GetItemsType() == kFolderItems; })) << way.what;
    ASSERT_NE(root, TreeView_GetSelection(browser->folderTree.m_hWnd)) << way.what;
    way.ask();
    EXPECT_EQ(root, TreeView_GetSelection(browser->folderTree.m_hWnd)) << way.what;
    EXPECT_EQ(browser->itemsView.m_hWnd, GetFocus()) << way.what;
    EXPECT_EQ(kTagItems, browser->GetItemsType()) << way.what;
    EXPECT_EQ(0, browser->itemsView.GetSelectedCount()) << way.what;
  }
  // The browser is still showing the catalogue's items, so it goes before the catalogues are
  // closed.
  DestroyWindow(browser->owner->m_hWnd);
  browser = nullptr;
  Pump();
  theApp.CloseTagCatalogs();
}

TEST_F(CloseTest, BeforeAnAdjustmentThePreviewShowsTheWholeDecodedPicture) {
  OpenFolder();
  Select({L"b.bmp"});
  ASSERT_TRUE(PumpUntil([&] { return browser->GetImage() != nullptr; }));
  // Shown: only the zoom goes back to shrink to fit.
  CImage* shown = browser->GetImage();
  browser->previewView.SetZoom(kZoomCustom, 2.0, nullptr);
  // The message is sent, not posted, so its effect can be checked as soon as it returns. The same
  // CImage pointer afterwards shows that the picture was not loaded again.
  EXPECT_EQ(0, SendMessageW(browser->GetHwnd(), 120, 0, 0));
  EXPECT_EQ(kZoomShrinkToFit, browser->previewView.zoomMode);
  EXPECT_EQ(shown, browser->GetImage());
  // Hidden: the pane comes back with the focused picture, decoded.
  Command(222);
  ASSERT_EQ(1, browser->innerSplit.GetSinglePaneMode());
  Select({L"c.bmp"});
  // Nothing is pumped between this and the checks, so c.bmp must be completely decoded by the time
  // the message returns.
  SendMessageW(browser->GetHwnd(), 120, 0, 0);
  EXPECT_EQ(-1, browser->innerSplit.GetSinglePaneMode());
  ASSERT_NE(nullptr, browser->GetImage());
  EXPECT_NE(std::wstring::npos, std::wstring(browser->GetImage()->path).find(L"c.bmp"));
  EXPECT_TRUE(browser->GetImage()->complete);
  EXPECT_FALSE(browser->GetImage()->loading);
  EXPECT_EQ(kZoomShrinkToFit, browser->previewView.zoomMode);
}

TEST_F(CloseTest, AViewerHandsItsFileBackToTheBrowser) {
  OpenFolder();
  // Enter in the viewer: the browser selects the file, the viewer closes.
  Select({L"a.bmp"});
  Command(BrowserCmd::kOpenViewer);
  ASSERT_TRUE(PumpUntil([] { return theApp.GetViewerCount() == 1; }));
  // Moves the browser away from the viewer's file, so that a focus back on a.bmp can only come
  // from the viewer's Enter.
  Select({L"c.bmp"});
  SendMessageW(Viewer(0)->GetHwnd(), WM_KEYDOWN, VK_RETURN, 0);
  EXPECT_TRUE(PumpUntil([] { return theApp.GetViewerCount() == 0; }));
  EXPECT_EQ(IndexOf(L"a.bmp"), browser->itemsView.GetFocusItem());
  EXPECT_EQ(1, browser->itemsView.GetSelectedCount());

  // Print in the viewer without a printer: a message says so, the print view stays closed.
  g_defaultPrinter = false;
  Select({L"b.bmp"});
  Command(BrowserCmd::kOpenViewer);
  ASSERT_TRUE(PumpUntil([] { return theApp.GetViewerCount() == 1; }));
  int boxes = qmtest::Ui().messageBoxes;
  SendMessageW(Viewer(0)->GetHwnd(), WM_COMMAND, 57607, 0);
  Pump();
  EXPECT_FALSE(browser->IsPrintViewOpen());
  EXPECT_EQ(boxes + 1, qmtest::Ui().messageBoxes);
  EXPECT_EQ(theApp.GetLocalizedText(L"ID_PRINTING_NOPRINTER"), qmtest::Ui().lastText);
  DestroyWindow(Viewer(0)->owner->m_hWnd);
  Pump();
  g_defaultPrinter = true;

  // Print in the viewer: the browser's print list takes the file, then the next one.
  for (const wchar_t* name : {L"b.bmp", L"c.bmp"}) {
    Select({name});
    Command(BrowserCmd::kOpenViewer);
    ASSERT_TRUE(PumpUntil([] { return theApp.GetViewerCount() == 1; }));
    SendMessageW(Viewer(0)->GetHwnd(), WM_COMMAND, 57607, 0);
    Pump();
    ASSERT_TRUE(browser->IsPrintViewOpen()) << qmtest::Narrow(name);
    // Print leaves the viewer open. It is closed here so that the next pass, waiting for a count
    // of 1, finds its own viewer at index 0.
    DestroyWindow(Viewer(0)->owner->m_hWnd);
    Pump();
  }
  std::vector<std::wstring> printed;
  for (int i = 0; i < browser->printListView.GetItemCount(); i++) {
    wchar_t path[MAX_PATH] = {};
    browser->printListView.Lists().GetItemPathAt(path, MAX_PATH, i);
    printed.push_back(PathFindFileNameW(path));
  }
  // The whole list is compared, so the second Print must add to the first one's entry, in the
  // order sent and without repeats.
  EXPECT_EQ((std::vector<std::wstring>{L"b.bmp", L"c.bmp"}), printed);
}

}  // namespace
}  // namespace browsertest
