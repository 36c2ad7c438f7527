// The browser's confirmation bar (buttons 2 to 6 of its toolbar strip), undo
// and save of an edited preview, and the Yes/No question asked when the
// preview moves on from an edit. Edits are made as the editing commands make
// them: the filtered copy previewed modified, the picture before it in the
// preview's undo slot.
#include <windows.h>
#include <shlwapi.h>

#include <memory>
#include <vector>

#include "browser_test_support.h"
#include "imaging/codec_factory.h"
#include "imaging/filter_tone.h"
#include "imaging/image.h"
#include "seams/seams.h"
#include "dialog_test_support.h"
#include "ui/dialogs/dialog_requests.h"
#include "ui/dialogs/save_images_dialog.h"

namespace browsertest {
namespace {

COLORREF FileColour(const std::wstring& path) {
  std::unique_ptr<Decoder> decoder(NewImageDecoder(GetImageFormatFromPath(path.c_str())));
  auto* image = new CImage;
  COLORREF colour = CLR_INVALID;
  if (decoder && decoder->Load(path.c_str(), image) && image->bits && image->bitsPerPixel == 24) {
    const uint8_t* p = image->GetScanLine(0, true);
    colour = RGB(p[2], p[1], p[0]);
  }
  image->Release();
  return colour;
}

// What the batch path hands the progress dialog; the save-images dialog
// runs for real (its modal loop is not answered here).
struct BatchRecord {
  std::wstring asked;
  std::vector<int> indices;
  UINT command = 0;
  int saveMode = -1;
};
BatchRecord g_batch;
bool AnswerBatch(const wchar_t* what, HWND, INT_PTR* result) {
  auto* progress = dynamic_cast<CFilterProgressDialogRequest*>(CDialogRequest::Current());
  if (!progress) return false;
  g_batch.asked += std::wstring(what) + L";";
  g_batch.indices = progress->indices;
  g_batch.command = progress->command;
  g_batch.saveMode = progress->saveMode;
  *result = IDOK;
  return true;
}

class BrowserEditingTest : public BrowserTest {
 protected:
  void SetUp() override {
    BrowserTest::SetUp();
    qmtest::Ui() = {};
    ASSERT_NE(nullptr, Open(dir.path().c_str()));
    ASSERT_TRUE(PumpUntil([&] { return Items() == 5; })) << Items();
  }
  void TearDown() override {
    if (browser && browser->GetImage()) browser->GetImage()->modified = 0;
    qmtest::SetMessageBoxAnswer(IDCANCEL);
    BrowserTest::TearDown();
  }
  void Preview(const wchar_t* name) {
    int index = browser->itemsView.Lists().FindItem(dir.File(name).c_str());
    browser->itemsView.DeselectAll(-1);
    browser->itemsView.SetFocusItem(index, true, true);
    browser->itemsView.SetItemState(index, IIS_SELECTED, true);  // also when it had the focus already
    // An edit saved over a file that is still being read would fail.
    ASSERT_TRUE(PicturesRead()) << "the pictures are still being read";
  }
  void Invert() {
    CImage* source = browser->GetImage();
    ASSERT_NE(nullptr, source);
    ASSERT_TRUE(PumpUntil([&] { return source->complete != 0; }));
    theApp.AddImageRef(source);
    auto* edited = new CImage(source->path, source->metadata);
    FilterInvert invert;
    ASSERT_TRUE(invert.Apply(edited, source));
    edited->SetModified(true);
    browser->previewView.SetUndoImage(source);
    browser->ShowPreviewImage(edited, true);
    browser->ShowConfirmButtons(5);
    Pump();
  }
  std::vector<int> ShownButtons() {
    std::vector<int> shown;
    for (int i = 2; i <= 6; i++) {
      if (!IsRectEmpty(&browser->buttons[i].rect)) shown.push_back(i);
    }
    return shown;
  }
};

TEST_F(BrowserEditingTest, ConfirmationBarLayoutsFollowTheBrowsersCodes) {
  RECT client;
  GetClientRect(browser->GetHwnd(), &client);
  struct Case {
    int code;
    std::vector<int> shown;
  } cases[] = {{4, {2, 3, 4}}, {5, {5, 6}}, {2, {2, 3}}, {-1, {}}, {3, {}}, {5, {5, 6}}};
  for (const Case& c : cases) {
    browser->ShowConfirmButtons(c.code);
    EXPECT_EQ(c.shown, ShownButtons()) << c.code;
    int x = browser->leftButtonsEnd + 10;
    for (int i : c.shown) {
      const CSkinButton& b = browser->buttons[i];
      EXPECT_EQ(x, b.rect.left) << c.code;
      EXPECT_EQ(client.top + b.y, b.rect.top) << c.code;
      x = b.rect.right + 5;
    }
  }
  // A new layout of the window keeps the bar shown.
  browser->UpdateLayout();
  EXPECT_EQ(std::vector<int>({5, 6}), ShownButtons());
  EXPECT_EQ(L"Discard", browser->buttons[6].caption);
}

TEST_F(BrowserEditingTest, UndoAndSaveActOnThePreview) {
  Preview(L"a.bmp");
  CImage* original = browser->GetImage();
  ASSERT_NE(nullptr, original);
  Invert();
  EXPECT_EQ(std::vector<int>({5, 6}), ShownButtons());
  SendMessageW(browser->GetHwnd(), WM_COMMAND, 57643, 0);  // undo
  Pump();
  EXPECT_EQ(original, browser->GetImage());
  EXPECT_EQ(std::vector<int>(), ShownButtons());
  Invert();
  SendMessageW(browser->GetHwnd(), WM_COMMAND, BrowserCmd::kSave, 0);
  Pump();
  EXPECT_EQ(RGB(55, 255, 255), FileColour(dir.File(L"a.bmp")));
  EXPECT_FALSE(browser->GetImage()->modified);
  EXPECT_FALSE(browser->previewView.HasUndoImage());
  EXPECT_EQ(std::vector<int>(), ShownButtons());
  EXPECT_EQ(0, qmtest::Ui().messageBoxes);
}

TEST_F(BrowserEditingTest, MovingThePreviewOnAsksYesOrNo) {
  struct Case {
    int answer;
    COLORREF onDisk;
  } cases[] = {{IDNO, RGB(200, 0, 0)}, {IDCANCEL, RGB(200, 0, 0)}, {IDYES, RGB(55, 255, 255)}};
  for (const Case& c : cases) {
    Preview(L"a.bmp");
    Invert();
    qmtest::Ui() = {};
    qmtest::SetMessageBoxAnswer(c.answer);
    Preview(L"b.bmp");
    EXPECT_EQ(1, qmtest::Ui().messageBoxes) << c.answer;
    EXPECT_EQ(L"b.bmp", std::wstring(PathFindFileNameW(browser->GetImage()->path))) << c.answer;
    EXPECT_EQ(c.onDisk, FileColour(dir.File(L"a.bmp"))) << c.answer;
    EXPECT_FALSE(browser->busy);
  }
  EXPECT_EQ(0u, qmtest::Ui().lastText.find(L"a.bmp has been modified")) << qmtest::Ui().lastText;
}

TEST_F(BrowserEditingTest, OpeningAnEditedPreviewInAViewerAsksFirst) {
  struct Case {
    int answer;
    COLORREF onDisk;
  } cases[] = {{IDNO, RGB(200, 0, 0)}, {IDYES, RGB(55, 255, 255)}};
  for (const Case& c : cases) {
    Preview(L"a.bmp");
    Invert();
    qmtest::Ui() = {};
    qmtest::SetMessageBoxAnswer(c.answer);
    SendMessageW(browser->GetHwnd(), WM_COMMAND, BrowserCmd::kOpenViewer, 0);
    EXPECT_EQ(1, qmtest::Ui().messageBoxes) << c.answer;
    EXPECT_EQ(0u, qmtest::Ui().lastText.find(L"a.bmp has been modified")) << qmtest::Ui().lastText;
    EXPECT_EQ(c.onDisk, FileColour(dir.File(L"a.bmp"))) << c.answer;
    // The preview no longer holds an unsaved edit: the viewer and the
    // preview show the same picture, the one on disk.
    ASSERT_NE(nullptr, browser->GetImage());
    EXPECT_FALSE(browser->GetImage()->modified) << c.answer;
    EXPECT_EQ(1, theApp.GetViewerCount()) << c.answer;
    theApp.CloseAllViewers();
    EXPECT_TRUE(PumpUntil([] { return theApp.GetViewerCount() == 0; }));
  }
}

TEST_F(BrowserEditingTest, ImageCommandsEditThePreviewOrGoToTheBatch) {
  constexpr UINT kInvert = 464;
  // One previewed picture: edited in memory, the file untouched.
  Preview(L"a.bmp");
  ASSERT_TRUE(PumpUntil([&] { return browser->GetImage() && browser->GetImage()->complete; }));
  SendMessageW(browser->GetHwnd(), WM_COMMAND, kInvert, 0);
  Pump();
  ASSERT_NE(nullptr, browser->GetImage());
  EXPECT_TRUE(browser->GetImage()->modified);
  EXPECT_EQ(std::vector<int>({5, 6}), ShownButtons());
  EXPECT_EQ(RGB(200, 0, 0), FileColour(dir.File(L"a.bmp")));
  EXPECT_FALSE(browser->busy);
  browser->GetImage()->modified = 0;
  // A file that is no picture: refused with its message.
  qmtest::Ui() = {};
  Preview(L"notes.txt");
  SendMessageW(browser->GetHwnd(), WM_COMMAND, kInvert, 0);
  EXPECT_EQ(1, qmtest::Ui().messageBoxes);
  EXPECT_EQ(theApp.GetLocalizedText(L"ID_STRING4"), qmtest::Ui().lastText);
  // Two selected: the batch, after the save-images dialog (Cancel ends it).
  theApp.Settings().explorerBatchProcessedSaveConfirmation = true;
  qm::seams::ModalHook old = qm::seams::SetModalHook(AnswerBatch);
  int a = browser->itemsView.Lists().FindItem(dir.File(L"a.bmp").c_str());
  int b = browser->itemsView.Lists().FindItem(dir.File(L"b.bmp").c_str());
  browser->itemsView.DeselectAll(-1);
  browser->itemsView.SetFocusItem(a, true, true);
  browser->itemsView.SetItemState(b, IIS_SELECTED, true);
  Pump();
  using S = CSaveImagesDialog;
  std::wstring current;
  auto batch = [&](std::function<void(HWND)> act) {
    g_batch = {};
    Script script({WhenDialog(L"ID_SAVEIMAGESDLG", act)});
    SendMessageW(browser->GetHwnd(), WM_COMMAND, kInvert, 0);
  };
  batch([&](HWND d) {
    SendMessageW(d, WM_COMMAND, S::kUseCurrent, 0);
    current = ControlText(d, S::kFolder);
    Click(d, IDCANCEL);
  });
  EXPECT_EQ(L"", g_batch.asked);
  EXPECT_EQ(dir.path(), current) << "the shown folder is the current one";
  batch([](HWND d) {
    SendMessageW(GetDlgItem(d, S::kRename), BM_CLICK, 0, 0);
    Click(d, IDOK);
  });
  EXPECT_EQ(L"CFilterProgressDialog;", g_batch.asked);
  EXPECT_EQ(std::vector<int>({a, b}), g_batch.indices);
  EXPECT_EQ(kInvert, g_batch.command);
  EXPECT_EQ(1, g_batch.saveMode);
  EXPECT_TRUE(theApp.Settings().explorerBatchProcessedSaveConfirmation);
  batch([](HWND d) {
    SendMessageW(GetDlgItem(d, S::kDoNotShowAgain), BM_CLICK, 0, 0);
    Click(d, IDOK);
  });
  EXPECT_EQ(L"CFilterProgressDialog;", g_batch.asked);
  EXPECT_FALSE(theApp.Settings().explorerBatchProcessedSaveConfirmation) << "do not show again";
  // With the question off the batch starts at once.
  g_batch = {};
  SendMessageW(browser->GetHwnd(), WM_COMMAND, kInvert, 0);
  EXPECT_EQ(L"CFilterProgressDialog;", g_batch.asked);
  qm::seams::SetModalHook(old);
  theApp.Settings().explorerBatchProcessedSaveConfirmation = true;
  EXPECT_EQ(RGB(200, 0, 0), FileColour(dir.File(L"a.bmp")));
}

// The marquee options (width 16, height 8, fixed) and the save-as dialogs
// (the proposed name, BMP) answer OK.
bool AnswerMarqueeAndSaveAs(const wchar_t* what, HWND, INT_PTR* result) {
  g_batch.asked += std::wstring(what) + L";";
  if (auto* options = dynamic_cast<CMarqueeOptionsDialogRequest*>(CDialogRequest::Current())) {
    options->mode = 1;
    options->width = 16;
    options->height = 8;
  }
  *result = IDOK;
  return true;
}

TEST_F(BrowserEditingTest, MarqueeCropsThePreviewInPlaceOrIntoAFile) {
  const HWND hwnd = browser->GetHwnd();
  auto command = [&](UINT id) {
    SendMessageW(hwnd, WM_COMMAND, id, 0);
    Pump();
  };
  Preview(L"a.bmp");  // 40 x 30
  ASSERT_TRUE(PumpUntil([&] { return browser->GetImage() && browser->GetImage()->complete; }));
  CImage* original = browser->GetImage();
  command(195);
  ASSERT_TRUE(browser->previewView.IsMarqueeEnabled());
  EXPECT_EQ(std::vector<int>({2, 3, 4}), ShownButtons());
  // A marquee drawn backwards and partly outside: cut to the part inside.
  browser->previewView.marquee = {30, 25, -10, 5};
  command(1201);  // OK crops
  ASSERT_NE(original, browser->GetImage());
  EXPECT_EQ(30, browser->GetImage()->width);
  EXPECT_EQ(20, browser->GetImage()->height);
  EXPECT_TRUE(browser->GetImage()->modified);
  EXPECT_TRUE(browser->previewView.HasUndoImage());
  EXPECT_EQ(std::vector<int>({5, 6}), ShownButtons());
  EXPECT_EQ(RGB(200, 0, 0), FileColour(dir.File(L"a.bmp"))) << "an in-place crop waits for Save";
  // The marquee on and off over the edit brings back Save and Discard;
  // its context menu's cancel (108) switches it off as 195 does.
  command(195);
  EXPECT_EQ(std::vector<int>({2, 3, 4}), ShownButtons());
  command(108);
  EXPECT_FALSE(browser->previewView.IsMarqueeEnabled());
  EXPECT_EQ(std::vector<int>({5, 6}), ShownButtons());
  command(57643);  // undo
  EXPECT_EQ(original, browser->GetImage());

  // The bar's Options with the marquee on: a fixed 16 x 8 output, then the
  // crop into a file the user names, which the browser then shows.
  qm::seams::ModalHook old = qm::seams::SetModalHook(AnswerMarqueeAndSaveAs);
  g_batch = {};
  command(61696);
  EXPECT_EQ(L"", g_batch.asked) << "no options while the marquee is off";
  command(195);
  command(61696);
  EXPECT_EQ(L"CMarqueeOptionsDialog;", g_batch.asked);
  EXPECT_TRUE(browser->previewView.IsMarqueeConstrained());
  browser->previewView.marquee = {0, 0, 20, 10};
  command(349);
  qm::seams::SetModalHook(old);
  browser->previewView.SetMarqueeAspect(false, 0, 0);
  EXPECT_EQ(L"CMarqueeOptionsDialog;CFileSaveAsDialog;", g_batch.asked);
  std::unique_ptr<Decoder> decoder(NewImageDecoder(kFormatBmp));
  auto* written = new CImage;
  ASSERT_TRUE(decoder->Load(dir.File(L"a.bmp").c_str(), written));
  EXPECT_EQ(16, written->width);
  EXPECT_EQ(8, written->height);
  written->Release();
  // The browser goes to the new file (here the old name) in its folder and
  // shows what is now in it, not the picture it showed before.
  EXPECT_EQ(IndexOf(L"a.bmp"), browser->itemsView.GetFocusItem());
  ASSERT_TRUE(PumpUntil([&] {
    CImage* shown = browser->GetImage();
    return shown && shown->complete && shown->fullWidth == 16 && shown->fullHeight == 8;
  })) << "still showing " << browser->GetImage()->fullWidth << " x " << browser->GetImage()->fullHeight;
  EXPECT_FALSE(browser->GetImage()->modified);
}

}  // namespace
}  // namespace browsertest
