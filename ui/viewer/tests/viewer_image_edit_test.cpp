// The image commands in the viewer: the lossless JPEG turn of an unedited
// file, the filter path with undo and the confirmation bar, the live-preview
// dialogs (answered through their requests), the commands that must do
// nothing, saving at once with the save question off, and bad input.
#include <gtest/gtest.h>

#include <windows.h>

#include <functional>
#include <memory>
#include <string>

#include "app/application.h"
#include "app/changes/items_change.h"
#include "imaging/codec_factory.h"
#include "imaging/image.h"
#include "seams/seams.h"
#include "support/qmtest.h"
#include "ui/dialogs/dialog_requests.h"
#include "ui/viewer/viewer_frame.h"
#include "view_test_support.h"
#include "viewer_test_fixture.h"

namespace {

using namespace viewertest;

// The tests copy fixture files into a temporary folder, open one in a viewer and drive it with
// WM_COMMAND ids. They judge the result by the identity of the picture object, its modified flag,
// the confirmation layout, the undo state and the number of message boxes. Dialogs are answered by
// a modal hook that logs each name in g_asked and lets g_answer fill in the request. Both are
// globals, so a case must set them before it sends its command.
constexpr UINT kBrightness = 164, kColorBalance = 282, kInvert = 464, kImageSize = 167,
               kTurnRight = 476, kTurnAngle = 478;

// A picture decoded from a file by a fresh decoder (one reference).
CImage* Decode(const std::wstring& path) {
  // A non-null result belongs to the caller, who must Release it. A missing decoder, a failed load
  // or a picture without bits gives null, and the half-made image is released here.
  std::unique_ptr<Decoder> decoder(NewImageDecoder(GetImageFormatFromPath(path.c_str())));
  auto* image = new CImage;
  if (!decoder || !decoder->Load(path.c_str(), image) || !image->bits) {
    image->Release();
    return nullptr;
  }
  return image;
}

// Null on either side counts as different, so two failed decodes can't pass as equal pictures.
bool SamePixels(const CImage* a, const CImage* b) {
  if (!a || !b || a->width != b->width || a->height != b->height || a->bitsPerPixel != b->bitsPerPixel) return false;
  for (int y = 0; y < a->height; y++) {
    // Only the bytes that hold pixels are compared, not the padding at a row's end: a row of 240
    // pixels at 24 bits compares 720 bytes.
    if (memcmp(a->GetScanLine(y, true), b->GetScanLine(y, true), size_t(a->width) * a->bitsPerPixel / 8)) return false;
  }
  return true;
}

// The dialogs' answers: a function that sets the request's values and gives
// its result.
std::function<INT_PTR(CDialogRequest*)> g_answer;
// Names are appended, each with a semicolon, so a second, unexpected dialog breaks the comparison
// too; an empty string means that none was asked.
std::wstring g_asked;
// With no g_answer set the dialog counts as cancelled, but its name is still logged, so a case
// that expects no dialog fails on g_asked.
bool AnswerDialog(const wchar_t* what, HWND, INT_PTR* result) {
  g_asked += std::wstring(what) + L";";
  *result = g_answer ? g_answer(CDialogRequest::Current()) : IDCANCEL;
  return true;
}

// The viewers hear of changed files as the program's change windows tell them.
class ViewerChangeWindows : public CItemsChangeWindows {
 public:
  // Only the viewer queries below give real answers. There is no browser window here, and the
  // insert, batch and print list calls do nothing.
  HWND BrowserWindow() override { return nullptr; }
  int ViewerCount() override { return theApp.GetViewerCount(); }
  HWND ViewerWindow(int viewer) override { return theApp.GetViewerAt(viewer)->GetHwnd(); }
  CItems* ViewerItems(int viewer) override { return theApp.GetViewerAt(viewer)->GetFirstItems(); }
  bool InsertIntoItemsView(const wchar_t*, int32_t, INT_PTR, int32_t) override { return false; }
  void ItemInsertedIntoList(CItems*, int32_t) override {}
  void BeginBatchUpdate() override {}
  void EndBatchUpdate(bool) override {}
  void RenameInPrintList(const wchar_t*, const wchar_t*) override {}
};

class ImageEditTest : public ViewerTest {
 protected:
  void SetUp() override {
    ViewerTest::SetUp();
    // The application keeps a pointer to a member of this fixture, so TearDown must take it back
    // before the fixture is destroyed.
    theApp.SetItemsChangeWindows(&changeWindows);
    theApp.Settings().viewerSaveConfirmation = true;
    oldHook = qm::seams::SetModalHook(AnswerDialog);
    g_answer = nullptr;
    g_asked.clear();
    qmtest::Ui() = {};
    // Every file is there before the folder is first listed (and cached).
    const std::pair<const char*, const wchar_t*> copies[] = {
        {"turn.jpg", L"t.jpg"}, {"mono.bmp", L"m.bmp"}, {"nothing.jpg", L"n.jpg"}, {"pic.png", L"p.png"}};
    for (const auto& copy : copies) {
      ASSERT_TRUE(CopyFileW(viewtest::Fixture(copy.first).c_str(), dir.File(copy.second).c_str(), FALSE));
    }
    // The content is deliberately no metafile: the test that uses it needs a listed .wmf item, not
    // a picture that decodes.
    ASSERT_TRUE(qmtest::WriteFileBytes(dir.File(L"w.wmf"), std::string("not really a metafile")));
  }
  void TearDown() override {
    theApp.SetItemsChangeWindows(nullptr);
    qm::seams::SetModalHook(oldHook);
    g_answer = nullptr;
    // A test may end with an unsaved edit on show. Clearing the flag here means no viewer enters
    // the base teardown with a modified picture.
    for (int i = 0; i < theApp.GetViewerCount(); i++) {
      if (CImage* image = static_cast<CImageFrame*>(theApp.GetViewerAt(i))->GetImage()) image->modified = 0;
    }
    ViewerTest::TearDown();
  }
  CImageFrame* OpenDecoded(const wchar_t* name) {
    CImageFrame* frame = OpenListed(name);
    // This waits for loading to end, not to succeed, so it also serves the file that can't be
    // decoded.
    EXPECT_TRUE(PumpUntil([&] { return frame->GetImage() && !frame->GetImage()->loading; }));
    EXPECT_NE(-1, frame->CurrentIndex());
    return frame;
  }
  void Command(CImageFrame* frame, UINT id) {
    // SendMessageW returns only after the frame has handled the command; Pump then runs what the
    // handler posted.
    SendMessageW(frame->GetHwnd(), WM_COMMAND, id, 0);
    Pump();
  }
  qm::seams::ModalHook oldHook = nullptr;
  ViewerChangeWindows changeWindows;
};

TEST_F(ImageEditTest, TurningAnUneditedJpegRewritesTheFileLosslessly) {
  CImageFrame* frame = OpenDecoded(L"t.jpg");
  CImage* before = frame->GetImage();
  ASSERT_EQ(320, before->width);
  Command(frame, kTurnRight);
  // The file is what jpegtran makes of it, and the viewer decodes it again.
  CImage* expected = Decode(viewtest::Fixture("turn-cw.jpg"));
  CImage* written = Decode(dir.File(L"t.jpg"));
  EXPECT_TRUE(SamePixels(expected, written));
  // The comparison above doesn't stop the test on failure, so either picture may be null here.
  if (expected) expected->Release();
  if (written) written->Release();
  // The new decode arrives later, so the wait needs both a different object and the end of its
  // loading. A quarter turn makes the old height the new width: 320 becomes 240.
  ASSERT_TRUE(PumpUntil([&] { return frame->GetImage() && frame->GetImage() != before && !frame->GetImage()->loading; }));
  EXPECT_EQ(240, frame->GetImage()->width);
  EXPECT_FALSE(frame->GetImage()->modified);
  EXPECT_EQ(ConfirmLayout::kNone, frame->GetConfirmLayout());
  EXPECT_FALSE(frame->imageView.HasUndoImage()) << "the file itself changed";
  EXPECT_EQ(0, qmtest::Ui().messageBoxes);
  EXPECT_FALSE(frame->busy);
  viewtest::Keep(frame->owner->m_hWnd, "lossless_turn");
}

TEST_F(ImageEditTest, WithUnsavedEditsATurnTakesTheFilterPath) {
  CImageFrame* frame = OpenDecoded(L"t.jpg");
  WIN32_FILE_ATTRIBUTE_DATA facts = {}, after = {};
  GetFileAttributesExW(dir.File(L"t.jpg").c_str(), GetFileExInfoStandard, &facts);
  Command(frame, kInvert);
  // Kept to show below that undo goes back one step, to this same inverted object and not to the
  // unedited picture.
  CImage* inverted = frame->GetImage();
  ASSERT_TRUE(inverted->modified);
  EXPECT_EQ(ConfirmLayout::kSaveOrDiscard, frame->GetConfirmLayout());
  Command(frame, kTurnRight);
  GetFileAttributesExW(dir.File(L"t.jpg").c_str(), GetFileExInfoStandard, &after);
  EXPECT_EQ(0, CompareFileTime(&facts.ftLastWriteTime, &after.ftLastWriteTime)) << "the file stays as it was";
  ASSERT_NE(inverted, frame->GetImage());
  EXPECT_EQ(240, frame->GetImage()->width);
  EXPECT_TRUE(frame->GetImage()->modified);
  EXPECT_EQ(ConfirmLayout::kSaveOrDiscard, frame->GetConfirmLayout());
  Command(frame, ViewerCmd::kUndo);
  EXPECT_EQ(inverted, frame->GetImage());
}

TEST_F(ImageEditTest, LivePreviewDialogsAndTheCommandsThatDoNothing) {
  struct Case {
    const char* what;
    const wchar_t* file;
    UINT command;
    std::function<INT_PTR(CDialogRequest*)> answer;
    const wchar_t* asked;  // the dialogs asked, in order
    bool edited;
  } cases[] = {
      {"brightness 0/0", L"p.png", kBrightness, [](CDialogRequest*) { return INT_PTR(IDOK); },
       L"CBrightnessContrastDialog;", false},
      {"brightness cancelled", L"p.png", kBrightness,
       [](CDialogRequest* d) {
         // The value is set although the answer is cancel, to prove that a cancelled dialog's
         // values are dropped.
         static_cast<CBrightnessContrastDialogRequest*>(d)->brightness = 30;
         return INT_PTR(IDCANCEL);
       },
       L"CBrightnessContrastDialog;", false},
      {"brightness 30", L"p.png", kBrightness,
       [](CDialogRequest* d) {
         static_cast<CBrightnessContrastDialogRequest*>(d)->brightness = 30;
         return INT_PTR(IDOK);
       },
       L"CBrightnessContrastDialog;", true},
      {"brightness 30 previewed", L"p.png", kBrightness,
       [](CDialogRequest* d) {
         auto* dialog = static_cast<CBrightnessContrastDialogRequest*>(d);
         dialog->brightness = 30;
         dialog->previewOn = true;
         return INT_PTR(IDOK);
       },
       L"CBrightnessContrastDialog;", true},
      {"colour balance on 1 bit", L"m.bmp", kColorBalance, nullptr, L"", false},
      {"angle 0", L"p.png", kTurnAngle, [](CDialogRequest*) { return INT_PTR(IDOK); }, L"CRotateCanvasDialog;",
       false},
      {"size past the limit", L"p.png", kImageSize,
       [](CDialogRequest* d) {
         auto* dialog = static_cast<CImageSizeDialogRequest*>(d);
         dialog->mode = 0;
         // Each side is 1048576, about 1.1 trillion pixels in all. The request must be dropped
         // without an edit or a message box.
         dialog->width = 1 << 20;
         dialog->height = 1 << 20;
         return INT_PTR(IDOK);
       },
       L"CImageSizeDialog;", false},
      {"size halved", L"p.png", kImageSize,
       [](CDialogRequest* d) {
         auto* dialog = static_cast<CImageSizeDialogRequest*>(d);
         // The dialog must come filled with the picture's own width before the answer changes
         // anything.
         EXPECT_EQ(300, dialog->width);
         dialog->mode = 1;
         dialog->percent = 50;
         return INT_PTR(IDOK);
       },
       L"CImageSizeDialog;", true},
      {"a picture that failed to decode", L"n.jpg", kInvert, nullptr, L"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CImageFrame* frame = OpenDecoded(c.file);
    CImage* before = frame->GetImage();
    // A failed decode still leaves an image object in the frame, so this holds for n.jpg as well.
    ASSERT_NE(nullptr, before);
    const double zoom = frame->imageView.zoom;
    g_answer = c.answer;
    g_asked.clear();
    qmtest::Ui() = {};
    Command(frame, c.command);
    EXPECT_EQ(c.asked, g_asked);
    EXPECT_EQ(0, qmtest::Ui().messageBoxes) << qmtest::Narrow(qmtest::Ui().lastText);
    EXPECT_FALSE(frame->busy);
    if (c.edited) {
      ASSERT_NE(before, frame->GetImage());
      EXPECT_TRUE(frame->GetImage()->modified);
      EXPECT_TRUE(frame->imageView.HasUndoImage());
      EXPECT_EQ(ConfirmLayout::kSaveOrDiscard, frame->GetConfirmLayout());
      if (c.command == kBrightness) EXPECT_DOUBLE_EQ(zoom, frame->imageView.zoom) << "brightness keeps the zoom";
      // Undo must bring back the original object itself. It also leaves an unmodified picture on
      // show before the window is destroyed below.
      Command(frame, ViewerCmd::kUndo);
      EXPECT_EQ(before, frame->GetImage());
    } else {
      EXPECT_EQ(before, frame->GetImage());
      EXPECT_FALSE(before->modified);
      EXPECT_FALSE(frame->imageView.HasUndoImage());
      EXPECT_EQ(ConfirmLayout::kNone, frame->GetConfirmLayout());
    }
    DestroyWindow(frame->owner->m_hWnd);
    Pump();
  }
}

TEST_F(ImageEditTest, MetafilesAreRefusedAndEditsAreWrittenAtOnceWithTheQuestionOff) {
  // A metafile item: the command is refused with its message.
  CImageFrame* frame = OpenListed(L"w.wmf");
  Command(frame, kInvert);
  EXPECT_EQ(1, qmtest::Ui().messageBoxes);
  EXPECT_EQ(theApp.GetLocalizedText(L"ID_STRING4"), qmtest::Ui().lastText);
  EXPECT_FALSE(frame->busy);
  DestroyWindow(frame->owner->m_hWnd);
  Pump();
  // "ViewerSaveConfirmation" off: the edit goes to the file at once.
  theApp.Settings().viewerSaveConfirmation = false;
  // The refusal above left a count of one, which would spoil the check for no message boxes at the
  // end.
  qmtest::Ui() = {};
  frame = OpenDecoded(L"p.png");
  CImage* before = frame->GetImage();
  // Taken as a plain value before the command, so the check doesn't depend on what becomes of the
  // old picture.
  const COLORREF original = viewtest::ImagePixel(before, 20, 20);
  Command(frame, kInvert);
  EXPECT_FALSE(frame->GetImage()->modified);
  EXPECT_EQ(ConfirmLayout::kNone, frame->GetConfirmLayout());
  // Decoding from disk proves that the edit reached the file. PNG is lossless, so the inverted
  // colour must match exactly: a channel of 200 becomes 55.
  CImage* written = Decode(dir.File(L"p.png"));
  ASSERT_NE(nullptr, written);
  EXPECT_EQ(RGB(255 - GetRValue(original), 255 - GetGValue(original), 255 - GetBValue(original)),
            viewtest::ImagePixel(written, 20, 20));
  written->Release();
  EXPECT_EQ(0, qmtest::Ui().messageBoxes);
}

}  // namespace
