// The viewer's confirmation bar, undo, save, save as, discard and the save
// question asked before the viewer closes or moves on from an edited picture.
// Edits are made as the editing commands make them: the filtered copy shown
// modified, the picture before it in the view's undo slot.
#include <gtest/gtest.h>

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "app/application.h"
#include "imaging/codec_factory.h"
#include "imaging/filter_geometry.h"
#include "imaging/filter_tone.h"
#include "imaging/image.h"
#include "seams/seams.h"
#include "support/qmtest.h"
#include "ui/viewer/viewer_frame.h"
#include "view_test_support.h"
#include "viewer_test_fixture.h"

namespace {

using namespace viewertest;

// The file as a fresh decoder reads it: its size and the colour at a point.
struct OnDisk {
  // The zeros remain when the file cannot be decoded, so a failed read shows up as a size of 0 x 0
  // and black.
  int width = 0, height = 0, frames = 0;
  COLORREF at = 0;
};
// Decodes the file itself and never asks the viewer, so a test can tell what was saved from what
// is only on screen. The decoder is chosen by the path, and the image is released whether or not
// the load worked.
OnDisk ReadBack(const std::wstring& path, int x, int y) {
  OnDisk result;
  std::unique_ptr<Decoder> decoder(NewImageDecoder(GetImageFormatFromPath(path.c_str())));
  if (!decoder) return result;
  auto* image = new CImage;
  if (decoder->Load(path.c_str(), image) && image->bits) {
    result.width = image->width;
    result.height = image->height;
    result.frames = image->GetFrameCount();
    result.at = viewtest::ImagePixel(image, x, y);
  }
  image->Release();
  return result;
}

COLORREF ShownAt(CImageFrame* frame, int x, int y) { return viewtest::ImagePixel(frame->GetImage(), x, y); }

// Works channel by channel, so RGB(255, 0, 10) gives RGB(0, 255, 245). This is what a saved or
// shown pixel must be after Invert.
COLORREF Inverted(COLORREF c) { return RGB(255 - GetRValue(c), 255 - GetGValue(c), 255 - GetBValue(c)); }

// The save-as file dialog and the format options answer OK; the file dialog
// then proposes the picture's own name and type.
bool AnswerSaveAs(const wchar_t* what, HWND, INT_PTR* result) {
  qmtest::Ui().modalLoops++;
  std::wstring name = what;
  *result = name == L"CFileSaveAsDialog" || name == L"CPngOptionsDialog" ? IDOK : IDCANCEL;
  // Every dialog is reported as answered, so none opens and waits for a user; names other than the
  // two above get Cancel.
  return true;
}

// The tests share one way of making an edit, Edit, and one way of reading the bar, ShownButtons.
// Each starts with the save question on and the counters at zero, which the exact message box
// counts rely on.
class EditingTest : public ViewerTest {
 protected:
  void SetUp() override {
    ViewerTest::SetUp();
    // Static, so the file is parsed once for the whole run, while the result is still checked
    // before each test.
    static bool language = theApp.ParseLanguageFile(QM_LANGUAGE_FILE);
    ASSERT_TRUE(language) << "the shipped language file";
    theApp.Settings().viewerSaveConfirmation = true;
    qmtest::Ui() = {};
  }
  void TearDown() override {
    // A test may have left Yes or No as the answer; Cancel is put back.
    qmtest::SetMessageBoxAnswer(IDCANCEL);
    // Nothing may ask while the viewers close.
    for (int i = 0; i < theApp.GetViewerCount(); i++) {
      if (CImage* image = static_cast<CImageFrame*>(theApp.GetViewerAt(i))->GetImage()) image->modified = 0;
    }
    ViewerTest::TearDown();
  }

  // What an editing command leaves: the filtered copy shown and modified, the
  // picture before it in the undo slot.
  void Edit(CImageFrame* frame, Filter& filter, bool keepZoom) {
    CImage* source = frame->GetImage();
    ASSERT_NE(nullptr, source);
    // The undo slot gets a reference of its own, taken before ShowImage puts the edited copy in
    // the place of this picture.
    theApp.AddImageRef(source);
    auto* edited = new CImage(source->path, source->metadata);
    // The filter reads the source and writes into the new image, so the source stays as it was and
    // can be brought back by undo.
    ASSERT_TRUE(filter.Apply(edited, source));
    edited->SetModified(true);
    frame->imageView.SetUndoImage(source);
    frame->ShowImage(edited, keepZoom);
    frame->ShowEditedLayout();
    Pump();
  }
  // Inverting keeps the size, so the zoom is kept too, and the expected colour can be worked out
  // exactly with Inverted.
  void Invert(CImageFrame* frame) {
    FilterInvert invert;
    Edit(frame, invert, true);
  }
  // A hidden button is one with an empty rectangle. The slots come back in rising order, so the
  // result can be compared directly with a list such as {4, 5}.
  std::vector<int> ShownButtons(CImageFrame* frame) {
    std::vector<int> shown;
    for (int slot = 1; slot <= 5; slot++) {
      if (!IsRectEmpty(&frame->buttons[slot].rect)) shown.push_back(slot);
    }
    return shown;
  }
};

// The rows run in order on one viewer, so they test the changes between layouts as well: 3 after 4
// must hide slots 4 and 5 again, -1 twice must stay empty, and the unknown code 7 shows nothing.
TEST_F(EditingTest, ConfirmationBarShowsEachLayoutFromTheActionButtons) {
  CImageFrame* frame = OpenListed(L"a.png");
  struct Case {
    int code;
    std::vector<int> shown;
  } cases[] = {
      {3, {1, 2, 3}}, {4, {4, 5}}, {3, {1, 2, 3}}, {1, {1, 2}}, {-1, {}}, {-1, {}}, {4, {4, 5}}, {7, {}},
  };
  for (const Case& c : cases) {
    frame->ShowConfirmButtons(c.code);
    EXPECT_EQ(c.shown, ShownButtons(frame)) << c.code;
    // The first button begins 10 pixels after the start of the strip, and each further one 5
    // pixels after the right edge of the one before.
    int x = frame->actionButtonStart + 10;
    for (int slot : c.shown) {
      const CSkinButton& b = frame->buttons[slot];
      EXPECT_EQ(x, b.rect.left) << c.code << " slot " << slot;
      EXPECT_EQ(b.stateRects[b.state].right - b.stateRects[b.state].left, b.rect.right - b.rect.left);
      x = b.rect.right + 5;
    }
  }
  // The captions come from the language file and are drawn.
  EXPECT_EQ(L"Save", frame->buttons[4].caption);
  EXPECT_NE(0, frame->buttons[4].showText);
  // The bar moves with the strip when the window grows.
  frame->ShowConfirmButtons(4);
  RECT before = frame->buttons[4].rect;
  RECT window;
  GetWindowRect(frame->owner->m_hWnd, &window);
  // Only the height grows, by 40 pixels, so the button must move down by exactly 40 and keep its
  // left edge.
  SetWindowPos(frame->owner->m_hWnd, nullptr, 0, 0, window.right - window.left, window.bottom - window.top + 40,
               SWP_NOMOVE | SWP_NOZORDER);
  Pump();
  EXPECT_EQ(before.top + 40, frame->buttons[4].rect.top);
  EXPECT_EQ(before.left, frame->buttons[4].rect.left);
  viewtest::Keep(frame->owner->m_hWnd, "confirm_bar_save_discard");
}

// Compares image pointers and not just pixels: undo must bring back the very object that was shown
// before, not a copy or a picture read again from disk.
TEST_F(EditingTest, UndoBringsThePictureBackWithItsZoomOrAFreshOne) {
  CImageFrame* frame = OpenListed(L"e.png");  // 10 x 4000
  CImage* original = frame->GetImage();
  const double fitZoom = frame->imageView.zoom;
  // A turn changes the size: undo computes the zoom afresh.
  FilterRotate turn;
  turn.angle = 90.0;
  Edit(frame, turn, false);
  // The 10 x 4000 picture turned by 90 degrees is 4000 wide, so the zoom that fitted its height no
  // longer applies.
  ASSERT_EQ(4000, frame->GetImage()->width);
  EXPECT_NE(fitZoom, frame->imageView.zoom);
  SendMessageW(frame->GetHwnd(), WM_COMMAND, ViewerCmd::kUndo, 0);
  Pump();
  EXPECT_EQ(original, frame->GetImage());
  EXPECT_DOUBLE_EQ(fitZoom, frame->imageView.zoom);
  EXPECT_FALSE(frame->imageView.HasUndoImage());
  EXPECT_EQ(ConfirmLayout::kNone, frame->GetConfirmLayout());
  // A tone edit keeps the size: undo keeps zoom and scroll position.
  SendMessageW(frame->GetHwnd(), WM_COMMAND, ViewerCmd::kZoomActual, 0);
  // At actual size the 4000 pixel height leaves room to scroll, which the fitted picture would
  // not.
  frame->imageView.ScrollTo(0, 900, false);
  Pump();
  // The position is read back, as the view decides where it really ends up. It must be above 0, or
  // the comparison after undo would pass even if the scroll position had been lost.
  const int scrollY = frame->imageView.scrollY;
  ASSERT_GT(scrollY, 0);
  FilterBrightnessContrast brighter;
  brighter.brightness = 40;
  Edit(frame, brighter, true);
  EXPECT_EQ(ConfirmLayout::kSaveOrDiscard, frame->GetConfirmLayout());
  SendMessageW(frame->GetHwnd(), WM_COMMAND, ViewerCmd::kUndo, 0);
  Pump();
  EXPECT_EQ(original, frame->GetImage());
  EXPECT_DOUBLE_EQ(1.0, frame->imageView.zoom);
  EXPECT_EQ(scrollY, frame->imageView.scrollY);
  EXPECT_EQ(ConfirmLayout::kNone, frame->GetConfirmLayout());
  // One level: a second undo does nothing.
  SendMessageW(frame->GetHwnd(), WM_COMMAND, ViewerCmd::kUndo, 0);
  Pump();
  EXPECT_EQ(original, frame->GetImage());
}

// Saves twice, first unedited and then inverted. The write time shows that the first save left the
// file alone, and the colour read back shows that the second one reached the disk.
TEST_F(EditingTest, SaveWritesOnlyAModifiedPictureAndEmptiesUndo) {
  CImageFrame* frame = OpenListed(L"a.png");
  const std::wstring path = dir.File(L"a.png");
  const COLORREF before = ReadBack(path, 20, 20).at;
  WIN32_FILE_ATTRIBUTE_DATA facts = {}, after = {};
  GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &facts);
  // Lets the clock move on, so that an unwanted write would get a different time from the one just
  // noted.
  Sleep(20);
  SendMessageW(frame->GetHwnd(), WM_COMMAND, ViewerCmd::kSave, 0);  // not modified: nothing
  GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &after);
  EXPECT_EQ(0, CompareFileTime(&facts.ftLastWriteTime, &after.ftLastWriteTime));
  Invert(frame);
  EXPECT_EQ(std::vector<int>({4, 5}), ShownButtons(frame));
  SendMessageW(frame->GetHwnd(), WM_COMMAND, ViewerCmd::kSave, 0);
  Pump();
  EXPECT_EQ(Inverted(before), ReadBack(path, 20, 20).at);
  EXPECT_FALSE(frame->GetImage()->modified);
  EXPECT_FALSE(frame->imageView.HasUndoImage());
  EXPECT_EQ(std::vector<int>(), ShownButtons(frame));
  EXPECT_EQ(0, qmtest::Ui().messageBoxes);
}

// Yes writes only the frame on screen, so the first frame of the file turns lime. No writes all of
// them, so the first frame is still red. ReadBack looks at the file after the save, and each
// answer has its own copy of the GIF because the save goes over the file that was opened.
TEST_F(EditingTest, SaveAsOfSeveralFramesAsksWhetherOnlyTheShownOneIsWritten) {
  ASSERT_TRUE(CopyFileW(viewtest::Fixture("anim.gif").c_str(), dir.File(L"f.gif").c_str(), FALSE));
  ASSERT_TRUE(CopyFileW(viewtest::Fixture("anim.gif").c_str(), dir.File(L"g.gif").c_str(), FALSE));
  qm::seams::ModalHook old = qm::seams::SetModalHook(AnswerSaveAs);
  struct Case {
    const wchar_t* name;
    int answer;
    COLORREF written;  // the frame on screen is the second (lime)
  } cases[] = {{L"f.gif", IDYES, RGB(0, 255, 0)}, {L"g.gif", IDNO, RGB(255, 0, 0)}};
  for (const Case& c : cases) {
    CImageFrame* frame = OpenListed(c.name);
    // All frames must have arrived before they are counted and the second one is chosen.
    ASSERT_TRUE(PumpUntil([&] { return frame->GetImage() && frame->GetImage()->complete; }));
    ASSERT_EQ(3, frame->GetImage()->GetFrameCount());
    // The animation is stopped first, or it could move on from the frame selected next.
    frame->imageView.StopAnimation();
    frame->imageView.SetFrameIndex(1);
    qmtest::Ui() = {};
    qmtest::SetMessageBoxAnswer(c.answer);
    SendMessageW(frame->GetHwnd(), WM_COMMAND, ViewerCmd::kSaveAs, 0);
    Pump();
    EXPECT_EQ(1, qmtest::Ui().messageBoxes) << c.answer;
    EXPECT_EQ(theApp.GetLocalizedText(L"ID_STRING1"), qmtest::Ui().lastText);
    EXPECT_EQ(c.written, ReadBack(dir.File(c.name), 5, 5).at) << c.answer;
    EXPECT_FALSE(frame->busy);
  }
  // A modified picture saved elsewhere: the viewer shows its own file again.
  CImageFrame* frame = OpenListed(L"a.png");
  // The PNG has a single frame, so saving it under a name asks nothing even though it is edited.
  Invert(frame);
  qmtest::Ui() = {};
  SendMessageW(frame->GetHwnd(), WM_COMMAND, ViewerCmd::kSaveAs, 0);
  Pump();
  EXPECT_EQ(0, qmtest::Ui().messageBoxes);
  EXPECT_FALSE(frame->imageView.HasUndoImage());
  ASSERT_NE(nullptr, frame->GetImage());
  EXPECT_FALSE(frame->GetImage()->modified);
  qm::seams::SetModalHook(old);
}

// Each row edits a.png, posts a close and checks whether the viewer is still there, how many boxes
// came up and what the file holds. The row that really saves must stay last: it changes a.png on
// disk, and the rows before it expect the original colour.
TEST_F(EditingTest, ClosingAnEditedPictureAsksAndAFailedSaveKeepsTheViewer) {
  const std::wstring path = dir.File(L"a.png");
  const COLORREF original = ReadBack(path, 20, 20).at;
  struct Case {
    bool prompt;
    int answer;
    bool lockFile;  // the save cannot replace the file
    bool stays;
    int boxes;
    COLORREF onDisk;
  } cases[] = {
      {true, IDCANCEL, false, true, 1, original},
      {true, IDNO, false, false, 1, original},
      {false, IDCANCEL, false, false, 0, original},
      {true, IDYES, true, true, 2, original},  // the question, then the save's error
      {true, IDYES, false, false, 1, Inverted(original)},
  };
  for (const Case& c : cases) {
    theApp.Settings().viewerSaveConfirmation = c.prompt;
    CImageFrame* frame = OpenListed(L"a.png");
    Invert(frame);
    qmtest::Ui() = {};
    qmtest::SetMessageBoxAnswer(c.answer);
    // A share mode of 0 keeps everyone else from opening the file while the handle is held, which
    // makes the save fail.
    HANDLE lock = c.lockFile ? CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr)
                             : INVALID_HANDLE_VALUE;
    PostMessageW(frame->GetHwnd(), WM_CLOSE, 0, 0);
    Pump();
    // The lock has to go before ReadBack, which could not open the file otherwise.
    if (lock != INVALID_HANDLE_VALUE) CloseHandle(lock);
    EXPECT_EQ(c.stays ? 1 : 0, theApp.GetViewerCount()) << c.answer << " " << c.prompt;
    EXPECT_EQ(c.boxes, qmtest::Ui().messageBoxes) << c.answer;
    EXPECT_EQ(c.onDisk, ReadBack(path, 20, 20).at) << c.answer;
    if (c.stays) {
      EXPECT_TRUE(frame->GetImage()->modified);
      EXPECT_FALSE(frame->busy);
      // The viewer that stayed is removed by hand, unmodified, so the next row again counts from
      // no viewers.
      frame->GetImage()->modified = 0;
      DestroyWindow(frame->owner->m_hWnd);
      Pump();
    }
  }
  // The question names the file.
  theApp.Settings().viewerSaveConfirmation = true;
  CImageFrame* frame = OpenListed(L"a.png");
  Invert(frame);
  qmtest::Ui() = {};
  SendMessageW(frame->GetHwnd(), WM_CLOSE, 0, 0);
  // A position of 0 means that the text begins with these words.
  EXPECT_EQ(0u, qmtest::Ui().lastText.find(L"a.png has been modified")) << qmtest::Ui().lastText;
}

// Cancel must keep both the edited picture and the place in the list; No drops the edit and goes
// on to b.jpg. Each attempt asks once, which makes two boxes in all.
TEST_F(EditingTest, MovingOnFromAnEditAsksFirst) {
  CImageFrame* frame = OpenListed(L"a.png");
  Invert(frame);
  CImage* edited = frame->GetImage();
  qmtest::SetMessageBoxAnswer(IDCANCEL);
  SendMessageW(frame->GetHwnd(), WM_COMMAND, ViewerCmd::kNext, 0);
  Pump();
  EXPECT_EQ(edited, frame->GetImage());
  EXPECT_EQ(0, frame->CurrentPosition());
  qmtest::SetMessageBoxAnswer(IDNO);
  SendMessageW(frame->GetHwnd(), WM_COMMAND, ViewerCmd::kNext, 0);
  Pump();
  EXPECT_EQ(L"b.jpg", Shown(frame));
  EXPECT_EQ(2, qmtest::Ui().messageBoxes);
  EXPECT_FALSE(frame->imageView.HasUndoImage());
  EXPECT_EQ(ConfirmLayout::kNone, frame->GetConfirmLayout());
}

// The colour is taken before the edit and compared after the discard, so the test sees that the
// picture from the file is back on screen and not just that the modified flag was cleared.
TEST_F(EditingTest, DiscardOpensTheFileAgainAndHidesTheBar) {
  CImageFrame* frame = OpenListed(L"a.png");
  const COLORREF original = ShownAt(frame, 20, 20);
  Invert(frame);
  ASSERT_EQ(Inverted(original), ShownAt(frame, 20, 20));
  SendMessageW(frame->GetHwnd(), WM_COMMAND, ViewerCmd::kDiscard, 0);
  Pump();
  ASSERT_NE(nullptr, frame->GetImage());
  EXPECT_FALSE(frame->GetImage()->modified);
  EXPECT_EQ(original, ShownAt(frame, 20, 20));
  EXPECT_EQ(std::vector<int>(), ShownButtons(frame));
  EXPECT_TRUE(frame->imageView.HasUndoImage());  // the slot keeps its picture
}

}  // namespace
