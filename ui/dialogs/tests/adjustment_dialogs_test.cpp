// The live-preview adjustment dialogs run for real over a source picture and
// its working copy, driven with posted input: the preview worker's result is
// compared byte for byte with the bare filter's, Cancel with the source.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <vector>

#include "app/application.h"
#include "app/pictures/image_cache.h"
#include "dialog_test_support.h"
#include "imaging/filter_tone.h"
#include "imaging/image.h"
#include "support/qmtest.h"
#include "ui/dialogs/adjustment_dialogs.h"
#include "ui/dialogs/dialog_requests.h"
#include "ui/dialogs/editing_dialogs_install.h"

namespace {

// Gives up one reference instead of deleting, because the picture is reference counted and the
// dialog or the compare view may take references of their own during a test.
struct ImageDeleter {
  void operator()(CImage* image) const { image->Release(); }
};
using ImagePtr = std::unique_ptr<CImage, ImageDeleter>;

// A picture of the depth with every pixel different enough to show a filter:
// 8 bits with a palette of 256 greys-and-colours, 32 bits with varying alpha.
ImagePtr MakePicture(int bpp, int width = 61, int height = 37) {
  ImagePtr image(new CImage);
  image->Create(width, height, bpp, bpp == 8 ? 256 : 0);
  if (bpp == 8) {
    // The third component wraps at 256, so entry 37 gets 259 - 256 = 3; neighbouring entries
    // therefore differ in all three colours.
    for (int i = 0; i < 256; i++) image->palette[i] = RgbaColor{uint8_t(i), uint8_t(255 - i), uint8_t(i * 7), 0};
    image->UpdateColorTable();
  }
  for (int y = 0; y < height; y++) {
    uint8_t* row = image->GetScanLine(y, true);
    // Bytes are filled, not pixels: 61 pixels of 24 bits are 183 bytes. The sum wraps at 256, so
    // in row 0 byte 51 is 255 and byte 52 is 4.
    for (int x = 0; x < width * bpp / 8; x++) row[x] = uint8_t(x * 5 + y * 3);  // row padding stays 0
  }
  if (bpp == 32) image->hasAlpha = 1;
  // Cleared last, after the drawing, so a mark found later on the working copy comes from the
  // dialog.
  image->SetModified(false);
  return image;
}

// Compares the raw bits, row padding included, and then the palette. The sizes must match first,
// since memcmp reads that many bytes from both pictures. The palette matters at 8 bits, where a
// filter may change the colours and leave the indices alone. The modified flag is not compared.
bool SamePixels(const CImage* a, const CImage* b) {
  if (a->GetImageSize() != b->GetImageSize()) return false;
  if (std::memcmp(a->bits, b->bits, a->GetImageSize()) != 0) return false;
  if (a->colorCount != b->colorCount) return false;
  return a->colorCount == 0 || std::memcmp(a->palette, b->palette, sizeof(RgbaColor) * a->colorCount) == 0;
}

// The picture the bare filter makes of the source.
template <class F>
ImagePtr Filtered(const CImage* source, F& filter) {
  // The source is not touched, so one source can give the expected picture for several settings of
  // a filter.
  ImagePtr out(new CImage);
  EXPECT_TRUE(filter.Apply(out.get(), source));
  return out;
}

// Counts the bands the dialog asks to repaint, from any thread.
// With `slowMs`, each band holds the worker that long (a pass that lasts).
class CountingView : public CImageViewBase {
 public:
  void QueueRepaint(const RECT&) override {
    // Runs on the thread that reports the band, hence the atomic counter. The count goes up before
    // the sleep, so a waiting script step sees the band while its worker is still held here.
    bands++;
    if (slowMs) Sleep(slowMs);
  }
  std::atomic<int> bands{0};
  // Not atomic, so a test sets it before the dialog runs and leaves it alone until the dialog has
  // closed.
  DWORD slowMs = 0;
};

// The owner frame: records the compare-view messages and gives back the
// pictures it is handed.
class OwnerWindow {
 public:
  // The class stays registered after the first test. Registering it again then fails, which does
  // no harm, as CreateWindowW finds the earlier registration.
  OwnerWindow() {
    WNDCLASSW wc = {};
    wc.lpfnWndProc = Proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"QmAdjustmentOwner";
    RegisterClassW(&wc);
    window = CreateWindowW(wc.lpszClassName, L"owner", WS_OVERLAPPEDWINDOW, 0, 0, 200, 200, nullptr, nullptr,
                           wc.hInstance, nullptr);
    // Messages sent during CreateWindowW arrive before this pointer is set, which is why Proc
    // checks self for null.
    SetWindowLongPtrW(window, GWLP_USERDATA, LONG_PTR(this));
  }
  ~OwnerWindow() { DestroyWindow(window); }
  HWND window;
  std::vector<CImage*> compare;  // what each message carried (0 closes)

 private:
  // The message hands over one reference to the picture in wParam, and the receiver has to release
  // it; otherwise the count of 1 that the compare test expects would not hold. The pointer stays
  // in the list for comparing its address, not for reading the picture. A null picture asks to
  // close the view and has nothing to release.
  static LRESULT CALLBACK Proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    auto* self = reinterpret_cast<OwnerWindow*>(GetWindowLongPtrW(w, GWLP_USERDATA));
    if (m == WM_SHOWCOMPAREIMAGE && self) {
      auto* image = reinterpret_cast<CImage*>(wp);
      self->compare.push_back(image);
      if (image) image->Release();
      return 0;
    }
    return DefWindowProcW(w, m, wp, lp);
  }
};

// Holds the owner window and the view that the dialogs report to. The remembered check boxes are
// static members of the dialog classes, so SetUp resets them; otherwise a test would open with the
// preview or compare state left by the one before it.
class AdjustmentDialogTest : public DialogTest {
 protected:
  void SetUp() override {
    DialogTest::SetUp();
    CBrightnessContrastDialog::remembered = {};
    CPosterizeDialog::remembered = {};
    CColorBalanceDialog::remembered = {};
    CHueSaturationDialog::remembered = {};
  }
  template <class D>
  void Attach(D& dialog, CImage* source, CImage* working) {
    // To be called before DoModal. The dialog gets plain pointers here, so the pictures are
    // declared ahead of the dialog in each test and outlive it.
    dialog.ownerFrame = owner.window;
    dialog.sourceImage = source;
    dialog.workingImage = working;
    dialog.imageView = &view;
  }
  OwnerWindow owner;
  CountingView view;
};

// A step on the dialog with the caption of `key`; `act` returns true when done.
Script::Step On(const wchar_t* key, std::function<bool(HWND)> act) {
  // A missing dialog gives false, as does an action that is not finished, so the step counts as
  // done just when the dialog was found and the action succeeded. The action is copied into the
  // step, because the step runs later, inside DoModal.
  return [key, act] {
    HWND d = FindDialog(Text(key));
    return d && act(d);
  };
}

// Sent, so the click has been handled when the call returns and the next line can check its
// effect.
void ClickNow(HWND dialog, int id) { SendMessageW(GetDlgItem(dialog, id), BM_CLICK, 0, 0); }

// With the preview off, the dialog returns the values and leaves the working copy alone. applied
// tells the owner which case it has: false here means that it still has to run the filter itself.
TEST_F(AdjustmentDialogTest, FirstOpenShowsNothingAndOkWithoutPreviewLeavesTheFilteringToTheOwner) {
  ImagePtr source = MakePicture(24), working(new CImage(*source));
  CBrightnessContrastDialog dialog;
  Attach(dialog, source.get(), working.get());
  std::vector<std::wstring> untranslated;
  bool previewShown = true, compareShown = true;
  Script script({On(L"ID_BRIGHTNESSCONTRASTDLG", [&](HWND d) {
    untranslated = UntranslatedTexts(d);
    previewShown = IsChecked(d, CAdjustmentDialogBase::kPreviewBox);
    compareShown = IsChecked(d, CAdjustmentDialogBase::kCompareBox);
    Type(d, CBrightnessContrastDialog::kBrightnessEdit, L"40");
    Type(d, CBrightnessContrastDialog::kContrastEdit, L"-20");
    Click(d, IDOK);
    return true;
  })});
  EXPECT_EQ(dialog.DoModal(nullptr), IDOK);
  EXPECT_TRUE(untranslated.empty()) << qmtest::Narrow(untranslated.empty() ? L"" : untranslated[0]);
  EXPECT_FALSE(previewShown);
  EXPECT_FALSE(compareShown);
  EXPECT_TRUE(owner.compare.empty());
  EXPECT_EQ(dialog.brightness, 40);
  EXPECT_EQ(dialog.contrast, -20);
  EXPECT_FALSE(dialog.applied);
  EXPECT_TRUE(SamePixels(working.get(), source.get()));
  EXPECT_FALSE(working->modified);
}

// OK must not return a picture made from older values. The brightness change can already have
// started a pass with 55 and 0 when the contrast is typed, so the result is compared with a filter
// run at 55 and 30.
TEST_F(AdjustmentDialogTest, OkRightAfterAChangeLeavesTheWorkingCopyOfTheReturnedValues) {
  // Larger than the default picture, so that a pass takes longer and OK is more likely to arrive
  // during one.
  ImagePtr source = MakePicture(24, 640, 480), working(new CImage(*source));
  CBrightnessContrastDialog dialog;
  Attach(dialog, source.get(), working.get());
  HWND slider = nullptr;
  Script script({On(L"ID_BRIGHTNESSCONTRASTDLG", [&](HWND d) {
    ClickNow(d, CAdjustmentDialogBase::kPreviewBox);
    // The slider moves the edit; then the contrast is typed and OK follows
    // at once, while a pass may still run.
    slider = GetDlgItem(d, CBrightnessContrastDialog::kBrightnessSlider);
    // TBM_SETPOS moves the slider without telling the parent, so the WM_HSCROLL that a drag would
    // cause is sent by hand.
    SendMessageW(slider, TBM_SETPOS, TRUE, 55);
    SendMessageW(d, WM_HSCROLL, MAKEWPARAM(TB_THUMBTRACK, 55), LPARAM(slider));
    Type(d, CBrightnessContrastDialog::kContrastEdit, L"30");
    SendMessageW(d, WM_COMMAND, IDOK, 0);
    return true;
  })});
  EXPECT_EQ(dialog.DoModal(nullptr), IDOK);
  EXPECT_EQ(dialog.brightness, 55);
  EXPECT_EQ(dialog.contrast, 30);
  EXPECT_TRUE(dialog.applied);
  EXPECT_TRUE(working->modified);
  EXPECT_GT(view.bands.load(), 0);
  // The expected picture is made by the filter alone from the untouched source, so an adjustment
  // applied on top of an earlier preview would show as a difference.
  FilterBrightnessContrast bare;
  bare.brightness = 55;
  bare.contrast = 30;
  EXPECT_TRUE(SamePixels(working.get(), Filtered(source.get(), bare).get()));
  EXPECT_TRUE(CBrightnessContrastDialog::remembered.preview);
  EXPECT_FALSE(CBrightnessContrastDialog::remembered.compare);
}

TEST_F(AdjustmentDialogTest, CancelAfterPreviewsRestoresTheWorkingCopyByteForByteAtEveryDepth) {
  for (int bpp : {8, 24, 32}) {
    SCOPED_TRACE(bpp);
    // The first member is the preview box and the second the compare box; the dialog opens with
    // the preview on and needs no click.
    CBrightnessContrastDialog::remembered = {true, false};
    ImagePtr source = MakePicture(bpp), working(new CImage(*source));
    CBrightnessContrastDialog dialog;
    Attach(dialog, source.get(), working.get());
    bool changedWhilePreviewing = false;
    Script script({On(L"ID_BRIGHTNESSCONTRASTDLG",
                      [&](HWND d) {
                        // The typing and the wait are separate steps: the dialog must go on
                        // handling messages while the worker makes the preview that the next step
                        // waits for.
                        Type(d, CBrightnessContrastDialog::kBrightnessEdit, L"-70");
                        return true;
                      }),
                   [&] { return !SamePixels(working.get(), source.get()); },
                   On(L"ID_BRIGHTNESSCONTRASTDLG", [&](HWND d) {
                     changedWhilePreviewing = true;
                     // A second change right before Escape can start another pass, so Cancel has
                     // to end that pass before it restores the picture.
                     Type(d, CBrightnessContrastDialog::kContrastEdit, L"60");
                     PressKey(d, VK_ESCAPE);
                     return true;
                   })});
    EXPECT_EQ(dialog.DoModal(nullptr), IDCANCEL);
    EXPECT_TRUE(changedWhilePreviewing);
    EXPECT_TRUE(SamePixels(working.get(), source.get()));
    EXPECT_FALSE(dialog.applied);
    EXPECT_TRUE(CBrightnessContrastDialog::remembered.preview);  // Cancel keeps what was remembered
  }
}

// Follows the preview from on to off. Unchecking the box puts the source pixels back, and values
// typed after that are returned without being applied.
TEST_F(AdjustmentDialogTest, PreviewTurnedOffRestoresAndOffAgainKeepsThePictureUntilOk) {
  ImagePtr source = MakePicture(24), working(new CImage(*source));
  CBrightnessContrastDialog::remembered = {true, false};
  CBrightnessContrastDialog dialog;
  Attach(dialog, source.get(), working.get());
  bool restored = false;
  Script script({On(L"ID_BRIGHTNESSCONTRASTDLG",
                    [&](HWND d) {
                      Type(d, CBrightnessContrastDialog::kBrightnessEdit, L"50");
                      return true;
                    }),
                 [&] { return !SamePixels(working.get(), source.get()); },
                 On(L"ID_BRIGHTNESSCONTRASTDLG", [&](HWND d) {
                   ClickNow(d, CAdjustmentDialogBase::kPreviewBox);
                   // Checked straight after the sent click, so the restoring has to be finished
                   // within the click's handler.
                   restored = SamePixels(working.get(), source.get());
                   // With the preview off this value must not reach the working copy; the
                   // comparison with the source after DoModal covers it.
                   Type(d, CBrightnessContrastDialog::kBrightnessEdit, L"20");
                   Click(d, IDOK);
                   return true;
                 })});
  EXPECT_EQ(dialog.DoModal(nullptr), IDOK);
  EXPECT_TRUE(restored);
  EXPECT_FALSE(dialog.applied);
  EXPECT_TRUE(SamePixels(working.get(), source.get()));
  EXPECT_FALSE(CBrightnessContrastDialog::remembered.preview);
}

// The limits are -100 and 100, so 101 and -101 are the nearest refused numbers and bring up the
// range message. A text that is no number brings no message, but it blocks OK just the same.
TEST_F(AdjustmentDialogTest, ValuesOutOfRangeOrNoNumberKeepTheDialogOpen) {
  struct Case {
    int edit;
    const wchar_t* typed;
    int messages;
  } cases[] = {{CBrightnessContrastDialog::kBrightnessEdit, L"101", 1},
               {CBrightnessContrastDialog::kBrightnessEdit, L"-101", 1},
               {CBrightnessContrastDialog::kContrastEdit, L"x", 0}};
  ImagePtr source = MakePicture(24), working(new CImage(*source));
  CBrightnessContrastDialog dialog;
  Attach(dialog, source.get(), working.get());
  std::vector<Script::Step> steps;
  for (const Case& c : cases) {
    // The case is captured by value, because the steps run inside DoModal, after the loop and its
    // variable are gone.
    steps.push_back(On(L"ID_BRIGHTNESSCONTRASTDLG", [&, c](HWND d) {
      // Both fields go back to a valid 0, as the case before left a refused text behind. The
      // recorder is cleared after this, so it counts the messages of this case's typing alone.
      Type(d, CBrightnessContrastDialog::kBrightnessEdit, L"0");
      Type(d, CBrightnessContrastDialog::kContrastEdit, L"0");
      qmtest::Ui() = {};
      Type(d, c.edit, c.typed);
      int slider = int(SendDlgItemMessageW(d, CBrightnessContrastDialog::kBrightnessSlider, TBM_GETPOS, 0, 0));
      EXPECT_EQ(qmtest::Ui().messageBoxes, c.messages) << qmtest::Narrow(c.typed);
      if (c.messages) EXPECT_EQ(qmtest::Ui().lastText, L"Please enter a number from -100 to 100.");
      EXPECT_EQ(GetFocus(), GetDlgItem(d, c.edit)) << qmtest::Narrow(c.typed);
      // The slider still stands at 0: a refused number is not carried over to it.
      EXPECT_EQ(slider, 0) << qmtest::Narrow(c.typed);
      SendMessageW(d, WM_COMMAND, IDOK, 0);
      EXPECT_TRUE(IsWindowVisible(d)) << qmtest::Narrow(c.typed);
      return true;
    }));
  }
  steps.push_back(On(L"ID_BRIGHTNESSCONTRASTDLG", [](HWND d) {
    // The last case left 0 in the brightness and x in the contrast, so correcting the contrast is
    // enough for OK to go through. 100 is the upper limit itself and is accepted.
    Type(d, CBrightnessContrastDialog::kContrastEdit, L"100");
    Click(d, IDOK);
    return true;
  }));
  Script script(steps);
  EXPECT_EQ(dialog.DoModal(nullptr), IDOK);
  EXPECT_EQ(dialog.contrast, 100);
}

// Two runs share the remembered state: the first turns comparing on and ends with OK, the second
// turns it off and ends with Cancel. The box must therefore still be remembered as on at the end.
TEST_F(AdjustmentDialogTest, CompareOpensTheViewWithTheSourceAndIsRememberedOnlyByOk) {
  ImagePtr source = MakePicture(24), working(new CImage(*source));
  {
    CBrightnessContrastDialog dialog;
    Attach(dialog, source.get(), working.get());
    Script script({On(L"ID_BRIGHTNESSCONTRASTDLG", [&](HWND d) {
      ClickNow(d, CAdjustmentDialogBase::kCompareBox);
      Click(d, IDOK);
      return true;
    })});
    EXPECT_EQ(dialog.DoModal(nullptr), IDOK);
  }
  ASSERT_EQ(owner.compare.size(), 2u);  // shown by the click, closed with the window
  EXPECT_EQ(owner.compare[0], source.get());
  EXPECT_EQ(owner.compare[1], nullptr);
  EXPECT_EQ(source->refCount, 1);  // the receiver gave its reference back
  // Emptied so that the second run counts its own messages from zero.
  owner.compare.clear();
  {
    CBrightnessContrastDialog dialog;  // opens comparing; Cancel keeps that
    Attach(dialog, source.get(), working.get());
    bool shownAtOnce = false;
    Script script({On(L"ID_BRIGHTNESSCONTRASTDLG", [&](HWND d) {
      // A size of 1 means that the message to show the view was sent while the dialog opened,
      // without a click on the box.
      shownAtOnce = IsChecked(d, CAdjustmentDialogBase::kCompareBox) && owner.compare.size() == 1;
      ClickNow(d, CAdjustmentDialogBase::kCompareBox);
      Click(d, IDCANCEL);
      return true;
    })});
    EXPECT_EQ(dialog.DoModal(nullptr), IDCANCEL);
    EXPECT_TRUE(shownAtOnce);
  }
  EXPECT_TRUE(CBrightnessContrastDialog::remembered.compare);
}

TEST_F(AdjustmentDialogTest, PosterizeShowsFourLevelsAtOnceWithThePreviewAndChecksTheRange) {
  ImagePtr source = MakePicture(24), working(new CImage(*source));
  CPosterizeDialog::remembered = {true, false};
  CPosterizeDialog dialog;
  Attach(dialog, source.get(), working.get());
  // Keeps the filter's own default, which the dialog has to open with, for no level is typed
  // before the first comparison.
  FilterPosterize four;
  ImagePtr expected = Filtered(source.get(), four);
  std::vector<std::wstring> messages;
  // Waits for the first preview with no input at all; it passes once the worker has finished the
  // whole picture.
  Script script({[&] { return SamePixels(working.get(), expected.get()); },
                 On(L"ID_POSTERIZEDLG", [&](HWND d) {
                   // The nearest numbers on either side of the range 2 to 255.
                   for (const wchar_t* typed : {L"1", L"256"}) {
                     qmtest::Ui() = {};
                     Type(d, CPosterizeDialog::kLevelsEdit, typed);
                     messages.push_back(qmtest::Ui().lastText);
                   }
                   // A valid number has to replace the refused 256, or OK would keep the dialog
                   // open.
                   Type(d, CPosterizeDialog::kLevelsEdit, L"2");
                   Click(d, IDOK);
                   return true;
                 })});
  EXPECT_EQ(dialog.DoModal(nullptr), IDOK);
  EXPECT_EQ(messages, (std::vector<std::wstring>{L"Please enter a number from 2 to 255.",
                                                 L"Please enter a number from 2 to 255."}));
  EXPECT_EQ(dialog.levels, 2);
  EXPECT_TRUE(dialog.applied);
  FilterPosterize two;
  two.levels = 2;
  EXPECT_TRUE(SamePixels(working.get(), Filtered(source.get(), two).get()));
}

// The three sliders are shared by the tone ranges, so switching the range must store nothing in
// the wrong set and must show the values of the new one. The shadows get 35, the highlights must
// then show 0, and going back to the shadows must show 35 again.
TEST_F(AdjustmentDialogTest, ColorBalanceKeepsOneSetPerToneRange) {
  ImagePtr source = MakePicture(24), working(new CImage(*source));
  CColorBalanceDialog::remembered = {true, false};
  CColorBalanceDialog dialog;
  Attach(dialog, source.get(), working.get());
  std::wstring highlightsShown, shadowsShown;
  int highlightsSlider = -1;
  Script script({On(L"ID_COLORBALANCEDLG", [&](HWND d) {
    EXPECT_TRUE(IsChecked(d, CColorBalanceDialog::kMidtones));
    ClickNow(d, CColorBalanceDialog::kShadows);
    HWND slider = GetDlgItem(d, CColorBalanceDialog::kCyanRedSlider);
    SendMessageW(slider, TBM_SETPOS, TRUE, 35);
    SendMessageW(d, WM_HSCROLL, MAKEWPARAM(TB_THUMBTRACK, 35), LPARAM(slider));
    ClickNow(d, CColorBalanceDialog::kHighlights);
    highlightsShown = ControlText(d, CColorBalanceDialog::kCyanRedEdit);
    // The slider is read as well as the edit, since both have to follow the switch.
    highlightsSlider = int(SendMessageW(slider, TBM_GETPOS, 0, 0));
    ClickNow(d, CColorBalanceDialog::kShadows);
    shadowsShown = ControlText(d, CColorBalanceDialog::kCyanRedEdit);
    ClickNow(d, CColorBalanceDialog::kMidtones);
    Type(d, CColorBalanceDialog::kMagentaGreenEdit, L"50");
    // One click takes the box from its opening state to off, which the expected value of 0 below
    // confirms.
    ClickNow(d, CColorBalanceDialog::kPreserveLuminosity);
    qmtest::Ui() = {};
    Type(d, CColorBalanceDialog::kYellowBlueEdit, L"-101");
    EXPECT_EQ(qmtest::Ui().lastText, L"Please enter a number from -100 to 100.");
    // Replaces the refused -101, which would otherwise block OK.
    Type(d, CColorBalanceDialog::kYellowBlueEdit, L"0");
    Click(d, IDOK);
    return true;
  })});
  EXPECT_EQ(dialog.DoModal(nullptr), IDOK);
  EXPECT_EQ(highlightsShown, L"0");
  EXPECT_EQ(highlightsSlider, 0);
  EXPECT_EQ(shadowsShown, L"35");
  // The first index is the tone range, 0 for shadows and 1 for midtones, and the second the pair
  // of colours: balance[1][1] is the midtones' magenta and green.
  EXPECT_EQ(dialog.balance[0][0], 35);
  EXPECT_EQ(dialog.balance[1][1], 50);
  EXPECT_EQ(dialog.balance[0][2], 0);
  EXPECT_EQ(dialog.preserveLuminosity, 0);
  EXPECT_TRUE(dialog.applied);
  FilterColorBalance bare;
  // The filter has one array for each pair of colours, indexed by the tone range, so the dialog's
  // balance[0][0] corresponds to cyanRed[0].
  bare.cyanRed[0] = 35;
  bare.magentaGreen[1] = 50;
  bare.preserveLuminosity = 0;
  EXPECT_TRUE(SamePixels(working.get(), Filtered(source.get(), bare).get()));
}

// Works on an 8-bit picture, where SamePixels compares the palette too. Values set for channel 3
// must stay in force when the edits go back to showing channel 0.
TEST_F(AdjustmentDialogTest, HueSaturationKeepsOneSetPerChannel) {
  ImagePtr source = MakePicture(8), working(new CImage(*source));
  CHueSaturationDialog::remembered = {true, false};
  CHueSaturationDialog dialog;
  Attach(dialog, source.get(), working.get());
  FilterHueSaturation bare;
  bare.hue[3] = 90;
  bare.saturation[3] = -40;
  ImagePtr expected = Filtered(source.get(), bare);
  std::wstring message;
  std::wstring channelZeroHue;
  int bandsBefore = 0;
  bool unchanged = false;
  Script script({On(L"ID_HUESATURATIONDLG",
                    [&](HWND d) {
                      // CB_SETCURSEL does not notify the parent, so CBN_SELCHANGE is sent after
                      // it; the edits then belong to channel 3.
                      SendDlgItemMessageW(d, CHueSaturationDialog::kChannel, CB_SETCURSEL, 3, 0);
                      SendMessageW(d, WM_COMMAND, MAKEWPARAM(CHueSaturationDialog::kChannel, CBN_SELCHANGE),
                                   LPARAM(GetDlgItem(d, CHueSaturationDialog::kChannel)));
                      Type(d, CHueSaturationDialog::kHueEdit, L"90");
                      Type(d, CHueSaturationDialog::kSaturationEdit, L"-40");
                      qmtest::Ui() = {};
                      // 181 is too much for the lightness, and the message must name its own
                      // limits of -100 and 100, not the wider ones of the hue.
                      Type(d, CHueSaturationDialog::kLightnessEdit, L"181");
                      message = qmtest::Ui().lastText;
                      Type(d, CHueSaturationDialog::kLightnessEdit, L"0");
                      return true;
                    }),
                 [&] { return SamePixels(working.get(), expected.get()); },
                 On(L"ID_HUESATURATIONDLG",
                    [&](HWND d) {
                      // Back to channel 0: the edits show its zeros, one more pass runs,
                      // and the picture stays as it is.
                      bandsBefore = view.bands;
                      SendDlgItemMessageW(d, CHueSaturationDialog::kChannel, CB_SETCURSEL, 0, 0);
                      SendMessageW(d, WM_COMMAND, MAKEWPARAM(CHueSaturationDialog::kChannel, CBN_SELCHANGE),
                                   LPARAM(GetDlgItem(d, CHueSaturationDialog::kChannel)));
                      channelZeroHue = ControlText(d, CHueSaturationDialog::kHueEdit);
                      return true;
                    }),
                 [&] { return view.bands > bandsBefore; },
                 On(L"ID_HUESATURATIONDLG", [&](HWND d) {
                   unchanged = SamePixels(working.get(), expected.get());
                   Click(d, IDOK);
                   return true;
                 })});
  EXPECT_EQ(dialog.DoModal(nullptr), IDOK);
  EXPECT_EQ(message, L"Please enter a number from -100 to 100.");
  EXPECT_EQ(channelZeroHue, L"0");
  EXPECT_EQ(dialog.hue[3], 90);
  EXPECT_EQ(dialog.saturation[3], -40);
  EXPECT_EQ(dialog.hue[0], 0);
  EXPECT_TRUE(unchanged);
  EXPECT_TRUE(dialog.applied);
}

// The hue reaches from -180 to 180, wider than the other fields: 181 is refused with those limits
// in the message, and -180, the lower limit itself, is accepted. The preview is off here, so the
// test looks at the returned value and not at the picture.
TEST_F(AdjustmentDialogTest, HueOutOfItsOwnRange) {
  ImagePtr source = MakePicture(24), working(new CImage(*source));
  CHueSaturationDialog dialog;
  Attach(dialog, source.get(), working.get());
  std::wstring message;
  Script script({On(L"ID_HUESATURATIONDLG", [&](HWND d) {
    qmtest::Ui() = {};
    Type(d, CHueSaturationDialog::kHueEdit, L"181");
    message = qmtest::Ui().lastText;
    Type(d, CHueSaturationDialog::kHueEdit, L"-180");
    Click(d, IDOK);
    return true;
  })});
  EXPECT_EQ(dialog.DoModal(nullptr), IDOK);
  EXPECT_EQ(message, L"Please enter a number from -180 to 180.");
  EXPECT_EQ(dialog.hue[0], -180);
}

// A camera-size picture: Cancel in the middle of a pass stops the worker
// within a band and the working copy is the source again.
TEST_F(AdjustmentDialogTest, CancelDuringAPassOnALargePictureStopsWithinABand) {
  ImagePtr source = MakePicture(24, 6000, 4000), working(new CImage(*source));
  CBrightnessContrastDialog::remembered = {true, false};
  CBrightnessContrastDialog dialog;
  Attach(dialog, source.get(), working.get());
  // Each reported band holds the worker for 50 ms, which leaves time for Cancel to arrive while
  // most of the picture is still to be done.
  view.slowMs = 50;
  int bandsAtCancel = 0;
  Script script({On(L"ID_BRIGHTNESSCONTRASTDLG",
                    [&](HWND d) {
                      Type(d, CBrightnessContrastDialog::kBrightnessEdit, L"30");
                      return true;
                    }),
                 [&] { return view.bands > 0; },
                 On(L"ID_BRIGHTNESSCONTRASTDLG", [&](HWND d) {
                   // Read just before Cancel; the worker may still report the band it is busy
                   // with, hence the + 1 in the check below.
                   bandsAtCancel = view.bands;
                   SendMessageW(d, WM_COMMAND, IDCANCEL, 0);
                   return true;
                 })});
  EXPECT_EQ(dialog.DoModal(nullptr), IDCANCEL);
  EXPECT_LE(view.bands.load(), bandsAtCancel + 1);
  // The integer division gives 13, so at most 12 bands may have been reported. This bounds the
  // total, where the check above bounds what follows Cancel.
  EXPECT_LT(view.bands.load(), 4000 / 300);
  EXPECT_TRUE(SamePixels(working.get(), source.get()));
}

// The frames ask the requests; once installed, the real dialog answers and
// its values and preview come back through the request.
TEST_F(AdjustmentDialogTest, InstalledDialogAnswersTheFramesRequest) {
  // Puts the real dialogs behind the requests; until then a request has no dialog from here to
  // run.
  InstallEditingDialogs();
  ImagePtr source = MakePicture(24), working(new CImage(*source));
  CPosterizeDialog::remembered = {true, false};
  CPosterizeDialogRequest request;
  request.owner = owner.window;
  request.source = source.get();
  request.target = working.get();
  Script script({On(L"ID_POSTERIZEDLG", [&](HWND d) {
    Type(d, CPosterizeDialog::kLevelsEdit, L"3");
    Click(d, IDOK);
    return true;
  })});
  EXPECT_EQ(request.DoModal(nullptr), IDOK);
  // The runner is shared by the whole program, so it is taken out again before another test can
  // reach it.
  CDialogRequest::SetRunner(nullptr);
  EXPECT_EQ(request.levels, 3);
  // Tells the frame that the target already holds the filtered picture, as the comparison below
  // confirms.
  EXPECT_TRUE(request.previewOn);
  FilterPosterize three;
  three.levels = 3;
  EXPECT_TRUE(SamePixels(working.get(), Filtered(source.get(), three).get()));
}

}  // namespace
