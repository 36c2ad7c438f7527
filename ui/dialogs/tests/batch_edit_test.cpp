// The batch edit runs for real over copies of small camera-like JPEGs: its
// worker asks the settings with the real dialogs and writes the files, which
// are read back by jpegtran, identify and jpeginfo.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/application.h"
#include "app/items/item_list.h"
#include "app/pictures/image_cache.h"
#include "dialog_test_support.h"
#include "imaging/image.h"
#include "support/fixture_checks.h"
#include "support/qmtest.h"
#include "ui/dialogs/adjustment_dialogs.h"
#include "ui/dialogs/batch_edit_dialog.h"
#include "ui/items/items.h"

namespace {

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// A stand-in for the frame's image view: it shows a picture and answers the
// working-copy messages as the view does.
class TestView : public CImageViewBase {
 public:
  // The window pointer is stored only after CreateWindowW returns, so messages sent during
  // creation find a null self in Proc and go to DefWindowProcW.
  TestView() {
    WNDCLASSW wc = {};
    wc.lpfnWndProc = Proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"QmBatchTestView";
    RegisterClassW(&wc);
    m_hWnd = CreateWindowW(wc.lpszClassName, L"view", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr,
                           wc.hInstance, nullptr);
    SetWindowLongPtrW(m_hWnd, GWLP_USERDATA, LONG_PTR(this));
  }
  ~TestView() override {
    DestroyWindow(m_hWnd);
    if (m_image) theApp.ReleaseImage(m_image);
  }
  void QueueRepaint(const RECT&) override {}
  // Holds the original picture while m_image is a working copy, and is null again once the copy
  // has been kept or dropped.
  CImage* aside = nullptr;

 private:
  static LRESULT CALLBACK Proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    auto* self = reinterpret_cast<TestView*>(GetWindowLongPtrW(w, GWLP_USERDATA));
    // Begins a working copy: the shown picture moves to aside and m_image becomes a copy of it.
    // The path is copied by hand, so the copy names the same file as the original.
    if (self && m == WM_USER + 102) {
      self->aside = self->m_image;
      self->m_image = new CImage(*self->aside);
      lstrcpynW(self->m_image->path, self->aside->path, MAX_PATH);
      return 0;
    }
    // Ends the working copy. A nonzero wp keeps it and gives the original back to theApp; zero
    // releases the copy and shows the original again. The message needs an earlier WM_USER + 102,
    // since aside is used without a null check.
    if (self && m == WM_USER + 103) {
      if (wp) {
        theApp.ReleaseImage(self->aside);
      } else {
        self->m_image->Release();
        self->m_image = self->aside;
      }
      self->aside = nullptr;
      return 0;
    }
    return DefWindowProcW(w, m, wp, lp);
  }
};

// Gives each test its own copies of p1.jpg to p10.jpg in a temporary folder, so a run may replace
// them freely while the fixtures stay available as the unedited reference.
class BatchEditTest : public DialogTest {
 protected:
  void SetUp() override {
    DialogTest::SetUp();
    ASSERT_FIXTURE("ui/dialogs", "batch/p10.jpg");
    for (int i = 1; i <= 10; i++) {
      std::wstring name = L"p" + std::to_wstring(i) + L".jpg";
      std::wstring from = qmtest::FixturePath("ui/dialogs", "batch/" + qmtest::Narrow(name));
      // A fatal failure in SetUp keeps GoogleTest from running the test body, so no test works on
      // an incomplete set of copies.
      ASSERT_TRUE(CopyFileW(from.c_str(), dir.File(name).c_str(), FALSE));
    }
    // The hook is a static member shared by all dialogs, so one left set by another test would
    // fire in this one. TearDown clears it again even when an assertion has ended the body early.
    CFilterProgressDialog::fileStarted = nullptr;
  }
  void TearDown() override {
    CFilterProgressDialog::fileStarted = nullptr;
    DialogTest::TearDown();
  }

  // Runs `command` over the named files of the folder.
  INT_PTR Run(CFilterProgressDialog& dialog, int command, const std::vector<std::wstring>& names,
              std::vector<Script::Step> steps = {}) {
    auto* list = new CFileItems;
    for (const std::wstring& name : names) list->InsertItem(dir.File(name).c_str(), -1);
    std::vector<int> selection;
    // The indices follow the order of names, so the index passed to fileStarted counts them from
    // 0: index 2 is the third name.
    for (size_t i = 0; i < names.size(); i++) selection.push_back(int(i));
    dialog.command = command;
    // The dialog gets the address of a local vector, which is valid only until Run returns. The
    // call to DoModal must therefore stay inside this function.
    dialog.selection = &selection;
    dialog.itemLists = {list};
    INT_PTR result;
    {
      // The inner block ends the script as soon as the dialog has closed, before the list is
      // released.
      Script script(std::move(steps));
      result = dialog.DoModal(nullptr);
    }
    list->Release();
    return result;
  }

  qmtest::TempDir dir;
};

TEST_F(BatchEditTest, JpegQuarterTurnsAreLossless) {
  qmtest::TempDir expected;
  for (const char* name : {"p1.jpg", "p2.jpg", "p3.jpg"}) {
    std::wstring out = expected.File(qmtest::Widen(name));
    // The reference turns are made before the run, because the run replaces the files in dir.
    // Afterwards jpegtran would be turning pictures that are already turned.
    HostRun run = RunHost("jpegtran -rotate 90 -copy all -outfile " + HostQuoted(out) + " " +
                          HostQuoted(dir.File(qmtest::Widen(name))));
    ASSERT_EQ(run.status, 0) << run.output;
  }
  CFilterProgressDialog dialog;
  EXPECT_EQ(Run(dialog, 476, {L"p1.jpg", L"p2.jpg", L"p3.jpg"}), IDOK);
  for (const wchar_t* name : {L"p1.jpg", L"p2.jpg", L"p3.jpg"}) {
    SCOPED_TRACE(qmtest::Narrow(name));
    // Decoded pixels are compared, not file bytes, so the two files may differ in layout. Decoding
    // and encoding again would normally shift some values, which exact equality does not allow.
    EXPECT_EQ(RgbOf(dir.File(name)), RgbOf(expected.File(name)));
    HostRun size = RunHost("identify -format '%w %h' " + HostQuoted(dir.File(name)));
    // The 64 by 48 sources must come out 48 by 64, which a half turn or a flip would not give.
    EXPECT_EQ(size.output, "48 64");
    EXPECT_EQ(RunHost("jpeginfo -c " + HostQuoted(dir.File(name))).status, 0);
  }
  // The camera make must survive the turn, which shows that the metadata is carried over and not
  // only the picture.
  HostRun make = RunHost("exiftool -s3 -Make " + HostQuoted(dir.File(L"p1.jpg")));
  EXPECT_EQ(make.output, "Quillcam\n");
}

TEST_F(BatchEditTest, NewFilesBesideTakeTheFirstFreeName) {
  struct Case {
    std::vector<const wchar_t*> taken;
    const wchar_t* expected;
  } cases[] = {{{}, L"Flipped p2.jpg"},
               {{L"Flipped p2.jpg"}, L"Flipped (1) p2.jpg"},
               {{L"Flipped p2.jpg", L"Flipped (1) p2.jpg"}, L"Flipped (2) p2.jpg"}};
  // Each case has a fresh folder, so only the names in taken are in use. With "Flipped p2.jpg" and
  // "Flipped (1) p2.jpg" present, the counter has to go on to 2.
  for (const Case& c : cases) {
    SCOPED_TRACE(qmtest::Narrow(c.expected));
    qmtest::TempDir folder;
    std::wstring source = folder.File(L"p2.jpg");
    ASSERT_TRUE(CopyFileW(dir.File(L"p2.jpg").c_str(), source.c_str(), FALSE));
    for (const wchar_t* name : c.taken) ASSERT_TRUE(CopyFileW(source.c_str(), folder.File(name).c_str(), FALSE));
    EXPECT_EQ(BesideResultPath(source.c_str(), L"Flipped"), folder.File(c.expected));
  }
  // Through the worker: the source stays, the result is flipped beside it.
  ASSERT_TRUE(CopyFileW(dir.File(L"p2.jpg").c_str(), dir.File(L"Flipped p2.jpg").c_str(), FALSE));
  CFilterProgressDialog dialog;
  dialog.saveOption = 1;
  EXPECT_EQ(Run(dialog, 288, {L"p2.jpg"}), IDOK);
  // The plain name was taken just before the run, so the worker has to move on to the name with
  // (1).
  std::wstring result = dir.File(L"Flipped (1) p2.jpg");
  ASSERT_TRUE(Exists(result));
  // jpegtran writes to standard output here, and the redirection makes the file. The source can
  // still serve after the run because this save option leaves it unchanged, which the last check
  // confirms.
  HostRun flop = RunHost("jpegtran -flip horizontal " + HostQuoted(dir.File(L"p2.jpg")) + " > " +
                         HostQuoted(dir.File(L"flopped.jpg")));
  ASSERT_EQ(flop.status, 0);
  EXPECT_EQ(RgbOf(result), RgbOf(dir.File(L"flopped.jpg")));
  EXPECT_EQ(RgbOf(dir.File(L"p2.jpg")), RgbOf(qmtest::FixturePath("ui/dialogs", "batch/p2.jpg")));
}

// A metafile among the selection gets one message; the others are filtered
// into the other folder, and Enter and Escape leave the progress window alone.
TEST_F(BatchEditTest, MetafileIsSkippedWithOneMessageAndTheRestGoesToTheFolder) {
  // The file is empty and its handle is closed at once. With a share mode of 0, an open handle
  // would keep the worker from opening the file.
  HANDLE file = CreateFileW(dir.File(L"drawing.wmf").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  CloseHandle(file);
  qmtest::TempDir target;
  CFilterProgressDialog dialog;
  dialog.saveOption = 2;
  lstrcpynW(dialog.outputFolder, target.path().c_str(), MAX_PATH);
  static HWND s_dialog;
  // SendMessageW returns only after the dialog has handled the command, so both arrive while the
  // first file is being processed. If either closed the window, the result or the second picture
  // would show it.
  CFilterProgressDialog::fileStarted = [](CFilterProgressDialog& d, int index) {
    if (index != 0) return;
    s_dialog = d.m_hWnd;
    SendMessageW(d.m_hWnd, WM_COMMAND, IDOK, 0);
    SendMessageW(d.m_hWnd, WM_COMMAND, IDCANCEL, 0);
  };
  // Clears the recorded message boxes, so that the count of 1 below belongs to this run alone.
  qmtest::Ui() = {};
  EXPECT_EQ(Run(dialog, 464, {L"p3.jpg", L"drawing.wmf", L"p4.jpg"}), IDOK);
  EXPECT_EQ(qmtest::Ui().messageBoxes, 1);
  EXPECT_EQ(qmtest::Ui().lastText, Text(L"ID_FILTERPROGRESSDLG_MSG2"));
  EXPECT_FALSE(Exists(target.File(L"drawing.wmf")));
  for (const wchar_t* name : {L"p3.jpg", L"p4.jpg"}) {
    SCOPED_TRACE(qmtest::Narrow(name));
    std::wstring out = target.File(name);
    EXPECT_EQ(RunHost("identify -format '%w %h' " + HostQuoted(out)).output, "64 48");
    EXPECT_EQ(RunHost("jpeginfo -c " + HostQuoted(out)).status, 0);
    std::vector<unsigned char> in = RgbOf(dir.File(name)), inverted = RgbOf(out);
    ASSERT_EQ(in.size(), inverted.size());
    // A value and its inverse add up to 255, for example 40 and 215, so the mean of the sums must
    // be near 255. The margin of 4 allows for the loss of saving as JPEG again.
    long sum = 0;
    for (size_t i = 0; i < in.size(); i++) sum += in[i] + inverted[i];
    EXPECT_NEAR(double(sum) / in.size(), 255.0, 4.0);  // each channel near its inverse
  }
}

TEST_F(BatchEditTest, CancelDuringTheThirdOfTenStopsBeforeTheFourth) {
  std::vector<std::wstring> names;
  for (int i = 1; i <= 10; i++) names.push_back(L"p" + std::to_wstring(i) + L".jpg");
  // The cancel arrives when the third file starts. That file is still finished, so indices 0 to 2
  // end up turned and 3 to 9 keep their pixels, while the run returns IDCANCEL.
  CFilterProgressDialog::fileStarted = [](CFilterProgressDialog& d, int index) {
    if (index == 2) SendMessageW(d.m_hWnd, WM_COMMAND, CFilterProgressDialog::kCancel, 0);
  };
  CFilterProgressDialog dialog;
  EXPECT_EQ(Run(dialog, 475, names), IDCANCEL);
  for (int i = 0; i < 10; i++) {
    SCOPED_TRACE(i);
    std::string size = RunHost("identify -format '%w %h' " + HostQuoted(dir.File(names[i]))).output;
    EXPECT_EQ(size, "64 48");  // a half turn keeps the size: compare the pixels
    bool turned = RgbOf(dir.File(names[i])) !=
                  RgbOf(qmtest::FixturePath("ui/dialogs", "batch/" + qmtest::Narrow(names[i])));
    EXPECT_EQ(turned, i < 3);
  }
}

// Brightness over three files, replacing them, with the preview on: the
// first (shown) file is saved from the view's working copy; the others are
// decoded and filtered.
TEST_F(BatchEditTest, AdjustmentSavesTheShownPictureFromTheWorkingCopy) {
  // The remembered settings are static and would otherwise carry over from an earlier dialog, so
  // the test sets them itself.
  CBrightnessContrastDialog::remembered = {true, false};
  TestView view;
  view.m_image = theApp.OpenImage(dir.File(L"p1.jpg").c_str(), -1, -1, 0.0, false, false, true);
  ASSERT_TRUE(view.m_image);
  // Decoding may still be running on its own thread. Waiting for it ensures that the working copy
  // is taken from a finished picture.
  if (view.m_image->decodeThread) WaitForSingleObject(view.m_image->decodeThread, INFINITE);
  std::vector<unsigned char> before[3];
  // The pixels are read before the run, since the run replaces these files.
  for (int i = 0; i < 3; i++) before[i] = RgbOf(dir.File(L"p" + std::to_wstring(i + 1) + L".jpg"));
  CFilterProgressDialog dialog;
  dialog.imageView = &view;
  dialog.currentImage = view.m_image;
  EXPECT_EQ(Run(dialog, 164, {L"p1.jpg", L"p2.jpg", L"p3.jpg"},
                {WhenDialog(L"ID_BRIGHTNESSCONTRASTDLG",
                            [](HWND d) {
                              Type(d, CBrightnessContrastDialog::kBrightnessEdit, L"40");
                              Click(d, IDOK);
                            })}),
            IDOK);
  ASSERT_TRUE(view.m_image);
  EXPECT_FALSE(view.m_image->modified);  // the working copy itself was saved
  for (int i = 0; i < 3; i++) {
    SCOPED_TRACE(i);
    std::vector<unsigned char> after = RgbOf(dir.File(L"p" + std::to_wstring(i + 1) + L".jpg"));
    ASSERT_EQ(after.size(), before[i].size());
    double gain = 0;
    // Differences are signed, so darkened samples count against brightened ones. The test asks
    // only for a mean rise above 10, because bright samples have little room: one at 250 can rise
    // by 5 at most.
    for (size_t k = 0; k < after.size(); k++) gain += int(after[k]) - int(before[i][k]);
    EXPECT_GT(gain / after.size(), 10.0);
  }
}

TEST_F(BatchEditTest, CancelInTheSettingsEndsBeforeAnyFile) {
  CFilterProgressDialog dialog;
  // Cancelling the settings ends the run with IDOK, unlike the progress window's own cancel
  // button, which gives IDCANCEL. The unchanged pixels are what show that nothing was edited.
  EXPECT_EQ(Run(dialog, 471, {L"p1.jpg"},
                {WhenDialog(L"ID_INDEXEDCOLORDLG", [](HWND d) { Click(d, IDCANCEL); })}),
            IDOK);
  EXPECT_EQ(RgbOf(dir.File(L"p1.jpg")), RgbOf(qmtest::FixturePath("ui/dialogs", "batch/p1.jpg")));
}

}  // namespace
