// The browser's content pane: the print and disc views opened and closed by
// their commands (the splitter bar moved down for them and put back), the
// print list filled with the selected pictures, the question for a picture
// of several pages, compact mode switching to full first, a missing printer;
// the disc view's Burn, and the browser's rename and Escape in its project;
// the preview's zoom commands.
#include <windows.h>

#include <commctrl.h>

#include <algorithm>
#include <string>
#include <vector>

#include "browser_test_support.h"
#include "burn/engine/actions/action_manager.h"
#include "burn/project/model/project_adder.h"
#include "burn/project/views/disc_view.h"
#include "burn/project/views/progress_dialog.h"
#include "imaging/image.h"
#include "seams/seams.h"
#include "ui/print/print_view.h"

namespace browsertest {
namespace {

// These tests run a browser window through WM_COMMAND and then read its panes, buttons and
// settings back. The fixture opens a folder of sample items for each test and replaces the printer
// check with a function that answers g_printer, so the print command can be let through or refused
// at will. Commands are sent synchronously and their direct effects can be checked at once, while
// pictures and burns finish in the background and have to be waited for with PumpUntil. Settings,
// skin values and hooks live outside the fixture, so a changed one can reach the next test unless
// it is put back.
bool g_printer = true;
bool FakePrinter(HWND) { return g_printer; }

class ContentTest : public BrowserTest {
 protected:
  // CompactContentTest passes 0x7E, which differs from this default only in the lowest bit, and
  // its browser starts outside full mode.
  explicit ContentTest(uint32_t style = 0x7F) : BrowserTest(style) {}
  void SetUp() override {
    BrowserTest::SetUp();
    // Clears the recorded message boxes, so a test that expects a count of 0 or 1 sees only its
    // own.
    qmtest::Ui() = {};
    old_ = CMainFrame::ensurePrinterHook;
    CMainFrame::ensurePrinterHook = FakePrinter;
    // Set again for each test, because the print toggle test leaves it false and the variable
    // outlives the fixture.
    g_printer = true;
    OpenFolder();
  }
  // The hook is a static member of CMainFrame and outlives the test, so the saved one goes back
  // here, before the base class takes down its part.
  void TearDown() override {
    CMainFrame::ensurePrinterHook = old_;
    BrowserTest::TearDown();
  }
  // SendMessageW returns only when the browser has handled the command. What the handler posts or
  // loads in the background is not done by then and needs Pump or PumpUntil.
  void Command(UINT id) { SendMessageW(browser->GetHwnd(), WM_COMMAND, id, 0); }
  // The first name also gets the focus, the others are only selected. Select({b.bmp, notes.txt,
  // a.bmp}) selects three items with the focus on b.bmp, whatever their order in the view. The
  // order of the names therefore matters to tests that look at the preview.
  void Select(std::vector<const wchar_t*> names) {
    browser->itemsView.DeselectAll(-1);
    for (size_t i = 0; i < names.size(); i++) {
      int index = IndexOf(names[i]);
      if (i == 0) browser->itemsView.SetFocusItem(index, true, true);
      browser->itemsView.SetItemState(index, IIS_SELECTED, true);
    }
    Pump();
  }
  // Reads the paths in list order, so comparing the result with a vector checks the order as well
  // as the contents.
  std::vector<std::wstring> PrintList() {
    std::vector<std::wstring> paths;
    for (int i = 0; i < browser->printListView.GetItemCount(); i++) {
      wchar_t path[MAX_PATH] = {};
      browser->printListView.Lists().GetItemPathAt(path, MAX_PATH, i);
      paths.push_back(path);
    }
    return paths;
  }
  bool (*old_)(HWND) = nullptr;
};

class CompactContentTest : public ContentTest {
 protected:
  CompactContentTest() : ContentTest(0x7E) {}
};

TEST_F(ContentTest, PrintTogglesThePrintViewAndPutsTheBarBack) {
  Select({L"b.bmp", L"notes.txt", L"a.bmp"});
  // The preview has to be loaded first. Otherwise the later check that it is emptied would also
  // hold for a picture that had never arrived.
  ASSERT_TRUE(PumpUntil([&] { return browser->GetImage() && browser->GetImage()->complete; }));
  int bar = browser->innerSplit.GetSplitterPos();
  Command(BrowserCmd::kPrint);
  ASSERT_TRUE(browser->IsPrintViewOpen());
  // The handle is kept because the view is gone after the second command, and IsWindow then needs
  // the old value.
  HWND view = browser->printView->m_hWnd;
  EXPECT_EQ(view, browser->innerSplit.GetSplitterPane(0));
  EXPECT_EQ(view, GetParent(browser->printListView.m_hWnd));
  EXPECT_TRUE(IsWindowVisible(browser->printListView.m_hWnd));
  // The bar stands 10 pixels below the height the view asks for: a view that needs 180 puts it at
  // 190.
  EXPECT_EQ(browser->printView->GetRequiredHeight() + 10, browser->innerSplit.GetSplitterPos());
  EXPECT_EQ(nullptr, browser->GetImage()) << "the preview is emptied";
  EXPECT_FALSE(IsWindowVisible(browser->previewView.GetHwnd()));
  // The selected pictures in view order; the text file is left out.
  EXPECT_EQ((std::vector<std::wstring>{dir.File(L"a.bmp"), dir.File(L"b.bmp")}), PrintList());
  EXPECT_EQ(0, qmtest::Ui().messageBoxes);
  // Again: closed, the bar back, the focused item previewed again.
  Command(BrowserCmd::kPrint);
  EXPECT_FALSE(browser->IsPrintViewOpen());
  EXPECT_FALSE(IsWindow(view));
  EXPECT_EQ(browser->m_hWnd, GetParent(browser->printListView.m_hWnd));
  EXPECT_FALSE(IsWindowVisible(browser->printListView.m_hWnd));
  EXPECT_EQ(bar, browser->innerSplit.GetSplitterPos());
  EXPECT_EQ(browser->previewView.GetHwnd(), browser->innerSplit.GetSplitterPane(0));
  ASSERT_TRUE(PumpUntil([&] { return browser->GetImage() != nullptr; }));
  // b.bmp and not a.bmp, although a.bmp comes first in the view: Select gave the focus to the
  // first name it was passed.
  EXPECT_EQ(dir.File(L"b.bmp"), std::wstring(browser->GetImage()->path));
  // Without a printer nothing opens.
  g_printer = false;
  Command(BrowserCmd::kPrint);
  EXPECT_FALSE(browser->IsPrintViewOpen());
  EXPECT_EQ(browser->previewView.GetHwnd(), browser->innerSplit.GetSplitterPane(0));
}

// A print hand-over ("/Print", a viewer's print): the handed-over files
// make a new print list, not the selection nor the last list; with the
// print view open they join its list.
TEST_F(ContentTest, PrintFilesMakeANewPrintListOfTheHandedOverFiles) {
  // The initialiser of saved runs before the constructor body, so it holds the old function when
  // the lambda takes its place. The destructor puts it back even when a failed ASSERT leaves the
  // test early.
  struct PrinterSeam {
    bool (*saved)() = theApp.defaultPrinterExists;
    PrinterSeam() { theApp.defaultPrinterExists = [] { return true; }; }
    ~PrinterSeam() { theApp.defaultPrinterExists = saved; }
  } printer;
  Select({L"a.bmp"});
  // Opened and closed once so that a.bmp stays behind in the print list. The hand-over below must
  // replace that list and not add to it.
  Command(BrowserCmd::kPrint);
  Command(BrowserCmd::kPrint);
  ASSERT_FALSE(browser->IsPrintViewOpen());
  ASSERT_EQ((std::vector<std::wstring>{dir.File(L"a.bmp")}), PrintList());
  // The selection is now b.bmp, the old list a.bmp and the handed-over files c.bmp and d.bmp, so a
  // list taken from the wrong source cannot match by chance.
  Select({L"b.bmp"});
  theApp.PrintFiles(nullptr, {dir.File(L"c.bmp"), dir.File(L"album\\d.bmp")}, false);
  Pump();
  ASSERT_TRUE(browser->IsPrintViewOpen());
  EXPECT_EQ((std::vector<std::wstring>{dir.File(L"c.bmp"), dir.File(L"album\\d.bmp")}), PrintList());
  theApp.PrintFiles(nullptr, {dir.File(L"b.bmp")}, false);
  Pump();
  EXPECT_TRUE(browser->IsPrintViewOpen());
  EXPECT_EQ((std::vector<std::wstring>{dir.File(L"c.bmp"), dir.File(L"album\\d.bmp"), dir.File(L"b.bmp")}),
            PrintList());
  EXPECT_EQ(0, qmtest::Ui().messageBoxes);
  // Opened again by its command, the print view takes the selection again.
  Command(BrowserCmd::kPrint);
  Select({L"a.bmp"});
  Command(BrowserCmd::kPrint);
  EXPECT_EQ((std::vector<std::wstring>{dir.File(L"a.bmp")}), PrintList());
}

TEST_F(ContentTest, ANewSkinColourReachesTheDiscViewAndTheFolderPreviews) {
  // The disc view is open before the colours change, so ApplySkinColors has to reach controls that
  // already exist.
  Command(BrowserCmd::kRecordDisc);
  ASSERT_TRUE(browser->IsDiscViewOpen());
  SkinValues& values = theApp.GetSkin().records.values;
  // A copy, while values is a reference into the application's skin: the three colours set below
  // change the skin itself.
  const SkinValues before = values;
  values.folderBk = RGB(1, 2, 3);
  values.folderText = RGB(200, 201, 202);
  values.folderPreviewBk = RGB(4, 5, 6);
  browser->ApplySkinColors(0);
  EXPECT_EQ(RGB(1, 2, 3), TreeView_GetBkColor(browser->folderTree.m_hWnd));
  EXPECT_EQ(RGB(1, 2, 3), TreeView_GetBkColor(browser->discView->TreeView()));
  EXPECT_EQ(RGB(200, 201, 202), TreeView_GetTextColor(browser->discView->TreeView()));
  EXPECT_EQ(RGB(1, 2, 3), ListView_GetBkColor(browser->discView->ListView()));
  EXPECT_EQ(RGB(1, 2, 3), ListView_GetTextBkColor(browser->discView->ListView()));
  EXPECT_EQ(RGB(200, 201, 202), ListView_GetTextColor(browser->discView->ListView()));
  EXPECT_EQ(RGB(4, 5, 6), browser->folderTree.FolderPreview().View().colorBackground);
  // The tree's icons are drawn over the new background.
  EXPECT_EQ(RGB(1, 2, 3), ImageList_GetBkColor(theApp.GetFileTypeImageList()));
  // The old values are applied once more after being put back, since the file type image list
  // belongs to the application and would otherwise keep the test's background colour.
  values = before;
  browser->ApplySkinColors(0);
  Command(BrowserCmd::kConfirmCancel);
}

TEST_F(ContentTest, DiscViewTakesTheBarAndBurnCaptionAndCancelClosesIt) {
  // Taken before any view opens. The last check expects this position again although the disc,
  // print and disc views have followed each other in between, so a swap must not replace the
  // remembered position with that of a view.
  int bar = browser->innerSplit.GetSplitterPos();
  Command(BrowserCmd::kRecordDisc);
  ASSERT_TRUE(browser->IsDiscViewOpen());
  EXPECT_EQ(browser->discView->m_hWnd, browser->innerSplit.GetSplitterPane(0));
  EXPECT_EQ(200, browser->innerSplit.GetSplitterPos());
  EXPECT_EQ(ConfirmLayout::kOkCancel, browser->GetConfirmLayout());
  // Button 2 is the confirming button of the strip: it reads Burn for the disc view and OK for the
  // print view further down.
  EXPECT_EQ(theApp.GetLocalizedText(L"ID_DISCRECORD_BURN"), browser->buttons[2].caption);
  ASSERT_NE(nullptr, browser->discView->Selector());
  EXPECT_EQ(browser->m_hWnd, GetParent(browser->discView->Selector())) << "the recorder box in the strip";
  // It stands right of the Burn and Cancel buttons, inside the strip, and
  // covers no button.
  RECT box, strip;
  GetWindowRect(browser->discView->Selector(), &box);
  // GetWindowRect gives screen coordinates, but the strip and the button rectangles are relative
  // to the browser window. A RECT is converted as two points, hence the 2.
  MapWindowPoints(nullptr, browser->m_hWnd, reinterpret_cast<POINT*>(&box), 2);
  browser->GetToolbarRect(&strip);
  EXPECT_EQ(230, box.right - box.left);
  EXPECT_EQ(browser->buttons[3].rect.right + 10, box.left);
  EXPECT_GE(box.top, strip.top);
  EXPECT_LE(box.bottom, strip.bottom);
  for (const CSkinButton& button : browser->buttons) {
    RECT overlap;
    // IntersectRect returns FALSE for rectangles that merely touch and for empty ones, so a button
    // without an area passes.
    EXPECT_FALSE(IntersectRect(&overlap, &box, &button.rect)) << qmtest::Narrow(button.caption);
  }
  // Print while the disc view is open: the disc view goes, the print view comes.
  Command(BrowserCmd::kPrint);
  EXPECT_FALSE(browser->IsDiscViewOpen());
  EXPECT_TRUE(browser->IsPrintViewOpen());
  EXPECT_EQ(theApp.GetLocalizedText(L"ID_OK"), browser->buttons[2].caption);
  Command(BrowserCmd::kRecordDisc);
  EXPECT_FALSE(browser->IsPrintViewOpen());
  ASSERT_TRUE(browser->IsDiscViewOpen());
  // The bar's Cancel closes it.
  Command(BrowserCmd::kConfirmCancel);
  EXPECT_FALSE(browser->IsDiscViewOpen());
  EXPECT_EQ(ConfirmLayout::kNone, browser->GetConfirmLayout());
  EXPECT_EQ(bar, browser->innerSplit.GetSplitterPos());
}

// ChooseImage is installed as a plain function pointer and can capture nothing, so the path
// reaches it through this global.
std::wstring g_imagePath;
int ChooseImage(HWND, std::wstring* path) {
  *path = g_imagePath;
  return 1;
}

// Burn with the image recorder chosen: the project goes into the file the
// user names, and the browser's whole window stays disabled until the
// progress window's OK.
TEST_F(ContentTest, BurnWritesTheProjectAndTheBrowserWaitsForTheProgressWindow) {
  Command(BrowserCmd::kRecordDisc);
  ASSERT_TRUE(browser->IsDiscViewOpen());
  // The rest depends on the image recorder, which takes its target from ChooseImageFile and needs
  // no drive.
  ASSERT_EQ(RecorderEntry::kImageRecorder, browser->discView->GetSelectedRecorder().kind);
  {
    // The block ends the adder's life before the burn starts; the added node stays in
    // g_projectTree.
    CProjectAdder adder;
    ASSERT_TRUE(adder.AddPath(dir.File(L"a.bmp"), g_projectTree.GetRootNode()));
  }
  qmtest::TempDir out;
  g_imagePath = out.File(L"project.iso");
  auto* previous = CActionManager::ChooseImageFile;
  // The replacement is in place only during the command, which is enough because the file name is
  // asked for before SendMessageW returns.
  CActionManager::ChooseImageFile = ChooseImage;
  Command(BrowserCmd::kConfirmOk);
  CActionManager::ChooseImageFile = previous;
  HWND root = GetAncestor(browser->m_hWnd, GA_ROOT);
  // The worker count is also 0 before a burn has started, so the progress window must exist as
  // well.
  ASSERT_TRUE(PumpUntil([] { return CActionManager::RunningWorkers() == 0 && g_progressDlg.Window(); }));
  EXPECT_FALSE(IsWindowEnabled(root));
  EXPECT_EQ(L"Status: Operation completed.", g_progressDlg.StatusText());
  // The picture's bytes and its disc name are in the image.
  std::vector<unsigned char> image = qmtest::ReadFileBytes(g_imagePath), picture = qmtest::ReadFileBytes(dir.File(L"a.bmp"));
  // std::search finds an empty pattern at the very start, so a picture that could not be read
  // would seem to be in the image.
  ASSERT_FALSE(picture.empty());
  EXPECT_NE(image.end(), std::search(image.begin(), image.end(), picture.begin(), picture.end()));
  // ISO 9660 writes the name in capitals with a version number behind a semicolon, so a.bmp is
  // stored as A.BMP;1.
  const std::string isoName = "A.BMP;1";
  EXPECT_NE(image.end(), std::search(image.begin(), image.end(), isoName.begin(), isoName.end()));
  SendMessageW(g_progressDlg.Window(), WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
  EXPECT_TRUE(IsWindowEnabled(root));
  EXPECT_TRUE(browser->IsDiscViewOpen()) << "the project stays for another burn";
}

// The browser's rename starts the editor of the project view with the focus;
// Escape ends it without taking the typed name.
TEST_F(ContentTest, RenameAndEscapeReachTheProjectViews) {
  Command(BrowserCmd::kRecordDisc);
  ASSERT_TRUE(browser->IsDiscViewOpen());
  CDiscRecordViewCtrl& view = *browser->discView;
  {
    CProjectAdder adder;
    ASSERT_TRUE(adder.AddPath(dir.File(L"a.bmp"), g_projectTree.GetRootNode()));
  }
  CProjectNode* root = g_projectTree.GetRootNode();
  const std::wstring label = root->item.GetFileName();
  // The tree and the list go through the same steps, but each has its own message for its edit
  // control, so every row brings the function that fetches it.
  struct {
    HWND window;
    HWND (*editor)(HWND);
  } cases[] = {{view.TreeView(), [](HWND w) { return TreeView_GetEditControl(w); }},
               {view.ListView(), [](HWND w) { return ListView_GetEditControl(w); }}};
  for (auto& c : cases) {
    // The list needs a row to rename, so its first one is selected and focused; the tree is used
    // with the selection it has.
    if (c.window == view.ListView()) ListView_SetItemState(c.window, 0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    SetFocus(c.window);
    Pump();
    Command(BrowserCmd::kRename);
    HWND editor = c.editor(c.window);
    ASSERT_TRUE(editor && IsWindowVisible(editor)) << (c.window == view.TreeView() ? "tree" : "list");
    SetWindowTextW(editor, L"typed");
    Command(211);  // Escape
    Pump();
    // The editor counts as ended when there is no handle or when its window is hidden.
    EXPECT_FALSE(c.editor(c.window) && IsWindowVisible(c.editor(c.window)));
  }
  // Checked after both rounds: "typed" must have reached neither the project's label nor the added
  // file.
  EXPECT_EQ(label, root->item.GetFileName());
  ASSERT_EQ(1u, root->files.size());
  EXPECT_EQ(L"a.bmp", root->files[0]->GetFileName());
}

TEST_F(CompactContentTest, PrintInCompactModeSwitchesToFullModeFirst) {
  ASSERT_FALSE(browser->IsFullMode());
  Command(BrowserCmd::kPrint);
  EXPECT_TRUE(browser->IsFullMode());
  ASSERT_TRUE(browser->IsPrintViewOpen());
  // Closes the print view first, because leaving full mode with it open would bring up the
  // question tested below.
  Command(BrowserCmd::kPrint);
  SendMessageW(browser->GetHwnd(), WM_COMMAND, BrowserCmd::kModeCompact, 0);
  EXPECT_FALSE(browser->IsFullMode());
}

TEST_F(ContentTest, CompactModeAsksToCloseThePrintOrDiscView) {
  struct Case {
    UINT view;
    int answer;
    const wchar_t* question;
  } cases[] = {{BrowserCmd::kRecordDisc, IDCANCEL, L"ID_DISCRECORD_EXIT"},
               {BrowserCmd::kRecordDisc, IDOK, L"ID_DISCRECORD_EXIT"},
               {BrowserCmd::kPrint, IDCANCEL, L"ID_PRINTING_EXIT"},
               {BrowserCmd::kPrint, IDOK, L"ID_PRINTING_EXIT"}};
  for (const Case& c : cases) {
    // An OK round leaves the browser in compact mode, so each round goes back to full mode before
    // it opens its view.
    Command(BrowserCmd::kModeFull);
    Command(c.view);
    ASSERT_TRUE(browser->IsPrintOrDiscViewOpen()) << c.view;
    // Cleared after the view has opened, so the count of 1 belongs to the mode switch alone.
    qmtest::Ui() = {};
    qmtest::SetMessageBoxAnswer(c.answer);
    Command(BrowserCmd::kModeCompact);
    bool switched = c.answer == IDOK;
    EXPECT_EQ(1, qmtest::Ui().messageBoxes) << c.view;
    EXPECT_EQ(theApp.GetLocalizedText(c.question), qmtest::Ui().lastText) << c.view;
    EXPECT_EQ(!switched, browser->IsFullMode()) << c.view << " " << c.answer;
    EXPECT_EQ(!switched, browser->IsPrintOrDiscViewOpen()) << c.view << " " << c.answer;
    if (switched) {
      EXPECT_EQ(ConfirmLayout::kNone, browser->GetConfirmLayout()) << c.view;
    }
    if (!switched) Command(c.view);  // closes it
  }
  // The answer is shared state, so the last round's OK is not left standing for later tests.
  qmtest::SetMessageBoxAnswer(IDCANCEL);
  // Without either view the switch asks nothing.
  Command(BrowserCmd::kModeFull);
  qmtest::Ui() = {};
  Command(BrowserCmd::kModeCompact);
  EXPECT_EQ(0, qmtest::Ui().messageBoxes);
  EXPECT_FALSE(browser->IsFullMode());
}

TEST_F(ContentTest, ZoomCommandsActOnThePreview) {
  Select({L"a.bmp"});
  ASSERT_TRUE(PumpUntil([&] { return browser->GetImage() && browser->GetImage()->complete; }));
  struct Case {
    UINT command;
    int mode;
    double zoom;  // 0: not checked
  } cases[] = {
      {BrowserCmd::kZoomActual, kZoomActualSize, 1.0},   {BrowserCmd::kZoomIn, kZoomCustom, 0},
      {BrowserCmd::kZoom100, kZoomCustom, 1.0},          {BrowserCmd::kZoomEnlargeToFit, kZoomEnlargeToFit, 0},
      {BrowserCmd::kZoomFitWidth, kZoomEnlargeToFit, 0},  // no effect in the browser
      {BrowserCmd::kZoomShrinkToFit, kZoomShrinkToFit, 0}, {BrowserCmd::kZoomCustom, kZoomCustom, 1.0},
  };
  // The rows run in order on one preview and build on each other. Fit width comes right after
  // enlarge to fit, so an unchanged mode shows that it did nothing.
  for (const Case& c : cases) {
    Command(c.command);
    EXPECT_EQ(c.mode, browser->previewView.zoomMode) << c.command;
    if (c.zoom > 0) {
      EXPECT_DOUBLE_EQ(c.zoom, browser->previewView.zoom) << c.command;
    }
    EXPECT_FALSE(browser->busy);
  }
}

TEST_F(ContentTest, ThumbnailSizeScaleAndButtons) {
  struct Scale {
    int position;
    int pixels;
  } scale[] = {{0, 50}, {5, 55}, {10, 60}, {50, 100}, {51, 101}, {60, 110}, {75, 175}, {99, 295}};
  // In this table positions up to 60 give position + 50 percent, and from 75 to 99 it rises by
  // five a step on average: 175 + 24 * 5 = 295. The conversion to int cuts off, so a factor
  // slightly under 1.1 would show as 109.
  for (const Scale& s : scale)
    EXPECT_EQ(s.pixels, int(CMainFrame::SizeFactorFromSliderPos(s.position) * 100.0)) << s.position;
  // Factors outside the scale end at its limits: 0.3 lies below the smallest, 0.5, and gives 0,
  // while 3.5 lies above 2.95 and gives 99.
  EXPECT_EQ(0, CMainFrame::SliderPosFromFactor(0.3));
  EXPECT_EQ(50, CMainFrame::SliderPosFromFactor(1.0));
  EXPECT_EQ(60, CMainFrame::SliderPosFromFactor(1.1));
  EXPECT_EQ(99, CMainFrame::SliderPosFromFactor(3.5));
  // The strip's two buttons: ten steps, never below 0 nor past the end.
  auto click = [&](UINT button) {
    NMHDR header = {browser->GetHwnd(), button, UINT(NM_CLICK)};
    SendMessageW(browser->GetHwnd(), WM_NOTIFY, button, LPARAM(&header));
  };
  struct Step {
    int from;
    UINT button;
    int to;
  } steps[] = {{4, 26, 0}, {30, 26, 20}, {50, 27, 60}, {95, 27, 99}};
  // Button 26 steps down and 27 up. From 30 the step is a full ten to 20, while 4 stops at 0 and
  // 95 at 99.
  for (const Step& s : steps) {
    browser->zoomSlider.SetPos(uint64_t(s.from));
    click(s.button);
    EXPECT_EQ(uint64_t(s.to), browser->zoomSlider.position) << s.from << " " << s.button;
    int pixels = int(CMainFrame::SizeFactorFromSliderPos(s.to) * 100.0);
    // The size is stored as a whole percentage, the same for height and width: position 60 stores
    // 110.
    EXPECT_EQ(pixels, theApp.Settings().explorerThumbnailHeight) << s.from;
    EXPECT_EQ(pixels, theApp.Settings().explorerThumbnailWidth) << s.from;
  }
  // A mode switch sets the slider from that mode's size.
  theApp.Settings().explorerCompactThumbnailHeight = theApp.Settings().explorerCompactThumbnailWidth = 110;
  // The compact size of 110 corresponds to position 60.
  Command(BrowserCmd::kModeCompact);
  EXPECT_EQ(60u, browser->zoomSlider.position);
  Command(BrowserCmd::kModeFull);
  // The last click above went from 95 to 99 and stored 295 for full mode, which leads back to 99.
  EXPECT_EQ(99u, browser->zoomSlider.position);
}

}  // namespace
}  // namespace browsertest
