// The value dialogs run for real, driven with posted input: what they show
// at the start, the ranges OK refuses, and the values the owner reads.
#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/application.h"
#include "dialog_test_support.h"
#include "support/qmtest.h"
#include "ui/dialogs/dialog_requests.h"
#include "ui/dialogs/editing_dialogs_install.h"
#include "ui/dialogs/value_dialogs.h"
#include "ui/dialogs/zoom_dialog_request.h"

namespace {

// Each test queues a Script whose step runs once the dialog with the given caption key is up,
// reads and changes controls by id inside the modal loop, and copies what it saw into captured
// locals. DoModal blocks until such a step closes the dialog, so the Script has to be built first,
// and the expectations follow after DoModal returns. theApp.Settings() is shared by the whole
// process, so the fixture clears the marquee fields after the base set-up. The last test goes
// through the request objects instead of the dialog classes.
class ValueDialogTest : public DialogTest {
 protected:
  void SetUp() override {
    DialogTest::SetUp();
    auto& s = theApp.Settings();
    s.marqueeDimensions = false;
    s.marqueeWidth = s.marqueeHeight = 0;
  }
};

// The action runs while DoModal is still on the stack, so it may capture the test's locals by
// reference.
Script::Step On(const wchar_t* key, std::function<void(HWND)> act) { return WhenDialog(key, act); }

TEST_F(ValueDialogTest, MarqueeOptionsStartFromThePictureOrTheStoredRatio) {
  // A stored ratio counts only when both sides are set: 16 and 9 are shown as they are, while 1.5
  // with a height of 0 is dropped as a pair and the picture's 3000 and 2000 appear.
  struct Case {
    bool storedFixed;
    double storedWidth, storedHeight;
    std::wstring width, height;
  } cases[] = {{false, 0, 0, L"3000", L"2000"}, {false, 16, 9, L"16", L"9"}, {true, 1.5, 0, L"3000", L"2000"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(qmtest::Narrow(c.width));
    auto& s = theApp.Settings();
    s.marqueeDimensions = c.storedFixed;
    s.marqueeWidth = c.storedWidth;
    s.marqueeHeight = c.storedHeight;
    CMarqueeOptionsDialog dialog;
    dialog.ratioWidth = 3000;
    dialog.ratioHeight = 2000;
    std::vector<std::wstring> untranslated;
    bool freeChecked = false, editsEnabled = false, enabledAfterFixed = false;
    std::wstring width, height;
    Script script({On(L"ID_MARQUEEOPTIONSDLG", [&](HWND d) {
      // The opening state is read before the click on the fixed choice below, because that click
      // enables the edits.
      untranslated = UntranslatedTexts(d);
      freeChecked = IsChecked(d, CMarqueeOptionsDialog::kFree);
      editsEnabled = IsEnabled(d, CMarqueeOptionsDialog::kWidth) && IsEnabled(d, CMarqueeOptionsDialog::kHeight);
      width = ControlText(d, CMarqueeOptionsDialog::kWidth);
      height = ControlText(d, CMarqueeOptionsDialog::kHeight);
      SendMessageW(GetDlgItem(d, CMarqueeOptionsDialog::kFixed), BM_CLICK, 0, 0);
      enabledAfterFixed = IsEnabled(d, CMarqueeOptionsDialog::kWidth) && IsEnabled(d, CMarqueeOptionsDialog::kHeight);
      Click(d, IDCANCEL);
    })});
    EXPECT_EQ(dialog.DoModal(nullptr), IDCANCEL);
    EXPECT_TRUE(untranslated.empty());
    EXPECT_EQ(freeChecked, !c.storedFixed);
    EXPECT_EQ(editsEnabled, c.storedFixed);
    EXPECT_TRUE(enabledAfterFixed);
    EXPECT_EQ(width, c.width);
    EXPECT_EQ(height, c.height);
    EXPECT_EQ(s.marqueeDimensions, c.storedFixed);  // Cancel changes nothing
    EXPECT_EQ(s.marqueeWidth, c.storedWidth);
  }
}

TEST_F(ValueDialogTest, MarqueeOkChecksTheRatioAndStoresIt) {
  CMarqueeOptionsDialog dialog;
  std::wstring message;
  bool stayed = false;
  Script script({On(L"ID_MARQUEEOPTIONSDLG", [&](HWND d) {
    // The fixture leaves the dialog opening on the free choice with both edits disabled, so the
    // fixed choice comes first.
    SendMessageW(GetDlgItem(d, CMarqueeOptionsDialog::kFixed), BM_CLICK, 0, 0);
    Type(d, CMarqueeOptionsDialog::kWidth, L"10000");
    Type(d, CMarqueeOptionsDialog::kHeight, L"2.5");
    // The recorded message is cleared here so that lastText can only come from the OK that
    // follows.
    qmtest::Ui() = {};
    // Sent, not posted: the OK handler has finished when this returns, so the message and the
    // focus can be read on the next lines.
    SendMessageW(d, WM_COMMAND, IDOK, 0);
    message = qmtest::Ui().lastText;
    // Only the width is out of range (10000 is over 9999, 2.5 is fine), so the focus must be back
    // in the width edit.
    stayed = IsWindowVisible(d) && GetFocus() == GetDlgItem(d, CMarqueeOptionsDialog::kWidth);
    Type(d, CMarqueeOptionsDialog::kWidth, L"4.25");
    Click(d, IDOK);
  })});
  EXPECT_EQ(dialog.DoModal(nullptr), IDOK);
  EXPECT_EQ(message, L"Please enter a number from 0 to 9999.");
  EXPECT_TRUE(stayed);
  auto& s = theApp.Settings();
  EXPECT_TRUE(s.marqueeDimensions);
  // Exact comparison works because 4.25 and 2.5 have exact binary forms.
  EXPECT_EQ(s.marqueeWidth, 4.25);
  EXPECT_EQ(s.marqueeHeight, 2.5);
}

TEST_F(ValueDialogTest, NumberDialogsRefuseValuesOutsideTheirRange) {
  struct Case {
    const wchar_t* caption;
    int edit;
    const wchar_t* typed;
    // An empty string is not the same as null: OK is still refused but no text is recorded, as for
    // "x" in the zoom dialog.
    const wchar_t* message;  // null: accepted
    // Compared for accepted rows only; the 0 in refused rows is filler.
    int expected;
  } cases[] = {
      {L"ID_INDEXEDCOLORDLG", 1235, L"1", L"Please enter a number from 2 to 256.", 0},
      {L"ID_INDEXEDCOLORDLG", 1235, L"257", L"Please enter a number from 2 to 256.", 0},
      {L"ID_INDEXEDCOLORDLG", 1235, L"2", nullptr, 2},
      {L"ID_INDEXEDCOLORDLG", 1235, L"256", nullptr, 256},
      {L"ID_ZOOMDLG", 1163, L"0", L"Please enter a number from 1 to 10000.", 0},
      {L"ID_ZOOMDLG", 1163, L"10001", L"Please enter a number from 1 to 10000.", 0},
      {L"ID_ZOOMDLG", 1163, L"x", L"", 0},
      {L"ID_ZOOMDLG", 1163, L"250", nullptr, 250},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(qmtest::Narrow(c.typed));
    CIndexedColorDialog colors;
    CZoomDialog zoom;
    // 37 differs from the typed values, so seeing it in the edit shows that the dialog opens from
    // this field. The colour dialog is left at its own start value of 256.
    zoom.zoomPercent = 37;
    bool isZoom = std::wstring(c.caption) == L"ID_ZOOMDLG";
    std::wstring shown, message = L"";
    bool open = false;
    Script script({On(c.caption, [&](HWND d) {
      shown = ControlText(d, c.edit);
      Type(d, c.edit, c.typed);
      qmtest::Ui() = {};
      SendMessageW(d, WM_COMMAND, IDOK, 0);
      message = qmtest::Ui().lastText;
      // An accepted OK has hidden the dialog by now, so a visible window means a refusal.
      open = IsWindowVisible(d) != FALSE;
      // A refused dialog would keep DoModal from returning; Escape ends it with IDCANCEL, the
      // result expected for those rows.
      if (open) PressKey(d, VK_ESCAPE);
    })});
    INT_PTR result = isZoom ? zoom.DoModal(nullptr) : colors.DoModal(nullptr);
    EXPECT_EQ(shown, isZoom ? L"37" : L"256");
    EXPECT_EQ(result, c.message ? IDCANCEL : IDOK);
    EXPECT_EQ(open, c.message != nullptr);
    EXPECT_EQ(message, c.message ? c.message : L"");
    if (!c.message) EXPECT_EQ(isZoom ? zoom.zoomPercent : colors.colorCount, c.expected);
  }
}

TEST_F(ValueDialogTest, ImageSizeGivesTheResizeModeOfTheChoices) {
  // Sizing by percentage gives mode 1 whatever the fit choice. By dimensions without the constrain
  // box gives 0, even with fit 1 selected; with the box it gives fit + 2, so fit 2 becomes mode 4.
  struct Case {
    const char* name;
    bool byDimensions;
    bool constrain;
    int fit;
    int mode;
  } cases[] = {{"percentage", false, true, 2, 1},
               {"dimensions", true, false, 1, 0},
               {"fit both ways", true, true, 0, 2},
               {"shrink only", true, true, 1, 3},
               {"enlarge only", true, true, 2, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CImageSizeDialog dialog(3000, 2000);
    std::wstring width;
    bool percentEnabled = false, comboEnabled = false, comboOffWithoutConstrain = false;
    Script script({On(L"ID_IMAGESIZEDLG", [&](HWND d) {
      width = ControlText(d, CImageSizeDialog::kWidth);
      // Before any click the dialog is sizing by percentage, with the width edit disabled.
      percentEnabled = IsEnabled(d, CImageSizeDialog::kPercent) && !IsEnabled(d, CImageSizeDialog::kWidth);
      if (c.byDimensions) SendMessageW(GetDlgItem(d, CImageSizeDialog::kByDimensions), BM_CLICK, 0, 0);
      comboEnabled = IsEnabled(d, CImageSizeDialog::kFitMode);
      // A click toggles the box, so it is sent only when the current state differs from the wanted
      // one.
      if (c.constrain != IsChecked(d, CImageSizeDialog::kConstrain))
        SendMessageW(GetDlgItem(d, CImageSizeDialog::kConstrain), BM_CLICK, 0, 0);
      // Says something only for the row without constrain; the other rows make it true at once.
      comboOffWithoutConstrain = c.constrain || !IsEnabled(d, CImageSizeDialog::kFitMode);
      // CB_SETCURSEL sends the dialog no selection notification, so the fit choice has to be
      // picked up when OK is pressed.
      SendDlgItemMessageW(d, CImageSizeDialog::kFitMode, CB_SETCURSEL, c.fit, 0);
      // All three edits are filled in each row, including those the current mode disables, since
      // OK is expected to read them all.
      Type(d, CImageSizeDialog::kPercent, L"50");
      Type(d, CImageSizeDialog::kWidth, L"800");
      Type(d, CImageSizeDialog::kHeight, L"600");
      Click(d, IDOK);
    })});
    EXPECT_EQ(dialog.DoModal(nullptr), IDOK);
    EXPECT_EQ(width, L"3000");
    EXPECT_TRUE(percentEnabled);
    EXPECT_EQ(comboEnabled, c.byDimensions);
    EXPECT_TRUE(comboOffWithoutConstrain);
    EXPECT_EQ(dialog.resizeMode, c.mode);
    EXPECT_EQ(dialog.percent, 50);
    EXPECT_EQ(dialog.newWidth, 800);
    EXPECT_EQ(dialog.newHeight, 600);
  }
}

TEST_F(ValueDialogTest, RotateCanvasReadsAnyAngleAndDirection) {
  // No input is refused here: text that is not a number counts as angle 0, and a negative angle
  // keeps its sign instead of switching the direction.
  struct Case {
    const wchar_t* typed;
    bool counter;
    double angle;
  } cases[] = {{L"30", true, 30}, {L"-12.5", false, -12.5}, {L"abc", false, 0}, {L"0", true, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(qmtest::Narrow(c.typed));
    CRotateCanvasDialog dialog;
    std::wstring shown;
    Script script({On(L"ID_ROTATECANVASDLG", [&](HWND d) {
      shown = ControlText(d, CRotateCanvasDialog::kAngle);
      Type(d, CRotateCanvasDialog::kAngle, c.typed);
      if (c.counter) SendMessageW(GetDlgItem(d, CRotateCanvasDialog::kCounterClockwise), BM_CLICK, 0, 0);
      Click(d, IDOK);
    })});
    EXPECT_EQ(dialog.DoModal(nullptr), IDOK);
    EXPECT_EQ(shown, L"0");
    EXPECT_EQ(dialog.angle, c.angle);
    EXPECT_EQ(dialog.direction, c.counter ? 1 : 0);
  }
}

// The frames' requests run these dialogs once they are installed.
TEST_F(ValueDialogTest, InstalledDialogsAnswerTheFramesRequests) {
  // Puts in place the runners through which the request objects below reach the real dialogs.
  InstallEditingDialogs();
  CRotateCanvasDialogRequest rotate;
  CImageSizeDialogRequest size(640, 480);
  CIndexedColorDialogRequest colors;
  CZoomDialogRequest zoom;
  zoom.percent = 80;
  std::wstring zoomShown;
  // The steps stand in the same order as the DoModal calls below.
  Script script({On(L"ID_ROTATECANVASDLG",
                    [](HWND d) {
                      Type(d, CRotateCanvasDialog::kAngle, L"30");
                      SendMessageW(GetDlgItem(d, CRotateCanvasDialog::kCounterClockwise), BM_CLICK, 0, 0);
                      Click(d, IDOK);
                    }),
                 On(L"ID_IMAGESIZEDLG",
                    [](HWND d) {
                      // Only the percentage is changed, so the request comes back with mode 1 and
                      // its original width of 640.
                      Type(d, CImageSizeDialog::kPercent, L"25");
                      Click(d, IDOK);
                    }),
                 On(L"ID_INDEXEDCOLORDLG",
                    [](HWND d) {
                      Type(d, 1235, L"16");
                      Click(d, IDOK);
                    }),
                 On(L"ID_ZOOMDLG", [&](HWND d) {
                   zoomShown = ControlText(d, 1163);
                   Type(d, 1163, L"150");
                   Click(d, IDOK);
                 })});
  EXPECT_EQ(rotate.DoModal(nullptr), IDOK);
  EXPECT_EQ(size.DoModal(nullptr), IDOK);
  EXPECT_EQ(colors.DoModal(nullptr), IDOK);
  EXPECT_EQ(zoom.DoModal(nullptr), IDOK);
  // The runners are static and would outlast this test, so both are cleared; the zoom request has
  // one of its own.
  CDialogRequest::SetRunner(nullptr);
  CZoomDialogRequest::SetRunner(nullptr);
  EXPECT_EQ(rotate.angle, 30);
  EXPECT_EQ(rotate.direction, 1);
  EXPECT_EQ(size.mode, 1);
  EXPECT_EQ(size.percent, 25);
  EXPECT_EQ(size.width, 640);
  EXPECT_EQ(colors.colors, 16);
  // The request's 80 reached the edit, and the typed 150 came back in the same field.
  EXPECT_EQ(zoomShown, L"80");
  EXPECT_EQ(zoom.percent, 150);
}

}  // namespace
