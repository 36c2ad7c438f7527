/*
 * Runs five modal dialogs on one pattern: set-up puts the localized texts and the public fields
 * into the controls, and OK reads the controls back into those fields. ATL sets `handled` to TRUE
 * before a handler runs, so setting it to FALSE is what passes a message on to the CDialog base,
 * which ends the dialog on OK; returning without that keeps the dialog open. Parsing, and the
 * complaint about a bad entry, sit in value_fields. Only the marquee dialog also loads from and
 * saves to the application settings.
 */
#include "ui/dialogs/value_dialogs.h"

#include "app/application.h"
#include "ui/dialogs/dialog_texts.h"
#include "ui/dialogs/value_fields.h"

namespace {

// The tables pair control ids with text keys for SetDialogTexts. Ids given by name are also used
// by the handlers; the bare numbers occur only here.
const DialogText kMarqueeTexts[] = {
    {0, L"ID_MARQUEEOPTIONSDLG"},
    {1389, L"ID_MARQUEEOPTIONSDLG_1"},
    {CMarqueeOptionsDialog::kFree, L"ID_NO"},
    {CMarqueeOptionsDialog::kFixed, L"ID_YES"},
    {1390, L"ID_WIDTH_TITLE"},
    {1391, L"ID_HEIGHT_TITLE"},
    {IDOK, L"ID_OK"},
    {IDCANCEL, L"ID_CANCEL"},
};

const DialogText kIndexedColorTexts[] = {
    {0, L"ID_INDEXEDCOLORDLG"},
    {1384, L"ID_INDEXEDCOLORDLG_1"},
    {IDOK, L"ID_OK"},
    {IDCANCEL, L"ID_CANCEL"},
};

const DialogText kZoomTexts[] = {
    {0, L"ID_ZOOMDLG"},
    {1487, L"ID_ZOOMDLG_1"},
    {1486, L"ID_PERCENT"},
    {IDOK, L"ID_OK"},
    {IDCANCEL, L"ID_CANCEL"},
};

const DialogText kImageSizeTexts[] = {
    {0, L"ID_IMAGESIZEDLG"},
    {1375, L"ID_IMAGESIZEDLG_1"},
    {CImageSizeDialog::kByPercent, L"ID_IMAGESIZEDLG_PERCENTAGE"},
    {1489, L"ID_PERCENT"},
    {CImageSizeDialog::kByDimensions, L"ID_IMAGESIZEDLG_DIMENSIONS"},
    {1376, L"ID_WIDTH_TITLE"},
    {1377, L"ID_HEIGHT_TITLE"},
    {CImageSizeDialog::kConstrain, L"ID_IMAGESIZEDLG_CONSTRAINPROPORTIONS"},
    {IDOK, L"ID_OK"},
    {IDCANCEL, L"ID_CANCEL"},
};

const DialogText kRotateCanvasTexts[] = {
    {0, L"ID_ROTATECANVASDLG"},
    {1464, L"ID_ROTATECANVASDLG_1"},
    {CRotateCanvasDialog::kClockwise, L"ID_ROTATECANVASDLG_CW"},
    {CRotateCanvasDialog::kCounterClockwise, L"ID_ROTATECANVASDLG_CCW"},
    {IDOK, L"ID_OK"},
    {IDCANCEL, L"ID_CANCEL"},
};

}  // namespace

// ---------------------------------------------------------------------------
// Marquee options

LRESULT CMarqueeOptionsDialog::OnInitDialog(UINT, WPARAM, LPARAM, BOOL& handled) {
  SetDialogTexts(m_hWnd, kMarqueeTexts);
  const AppSettings& settings = theApp.Settings();
  fixedRatio = settings.marqueeDimensions ? 1 : 0;
  // A pair with a 0 in it counts as unset and the owner's seeds stay. OK accepts 0 as a side, so a
  // stored 0 by 3 is passed over at the next opening.
  if (settings.marqueeWidth != 0 && settings.marqueeHeight != 0) {
    ratioWidth = settings.marqueeWidth;
    ratioHeight = settings.marqueeHeight;
  }
  CheckRadioButton(kFree, kFixed, fixedRatio ? kFixed : kFree);
  ShowDoubleField(m_hWnd, kWidth, ratioWidth);
  ShowDoubleField(m_hWnd, kHeight, ratioHeight);
  // Called for its side effect: the two boxes are enabled or greyed to match the radio button just
  // checked.
  ReadControls(false);
  handled = FALSE;
  return TRUE;
}

// Takes the mode from the radio buttons and enables the ratio boxes to suit, which is why mode
// clicks call it too. The width is read first, and a refusal there skips the height. With
// checkRanges 9999 passes and 10000 is reported; without it any number is stored.
bool CMarqueeOptionsDialog::ReadControls(bool checkRanges) {
  fixedRatio = IsDlgButtonChecked(kFixed) == BST_CHECKED ? 1 : 0;
  ::EnableWindow(GetDlgItem(kWidth), fixedRatio);
  ::EnableWindow(GetDlgItem(kHeight), fixedRatio);
  return ReadDoubleField(m_hWnd, kWidth, &ratioWidth, checkRanges, 0, 9999) &&
         ReadDoubleField(m_hWnd, kHeight, &ratioHeight, checkRanges, 0, 9999);
}

LRESULT CMarqueeOptionsDialog::OnModeClicked(WORD code, WORD, HWND, BOOL& handled) {
  // The range handler matches the id alone, so notifications other than a click can arrive and are
  // passed on.
  if (code != BN_CLICKED) {
    handled = FALSE;
    return 0;
  }
  ReadControls(false);
  return 0;
}

LRESULT CMarqueeOptionsDialog::OnOK(WORD, WORD, HWND, BOOL& handled) {
  if (!ReadControls(true)) return 0;  // the dialog stays open
  AppSettings& settings = theApp.Settings();
  // Reached only when both sides were accepted, so a refused OK leaves the stored three as they
  // were.
  settings.marqueeDimensions = fixedRatio == 1;
  settings.marqueeWidth = ratioWidth;
  settings.marqueeHeight = ratioHeight;
  handled = FALSE;
  return 0;
}

// ---------------------------------------------------------------------------
// Indexed colour and zoom

template <WORD Template_, int Edit, int Min, int Max>
LRESULT CNumberDialog<Template_, Edit, Min, Max>::OnInitDialog(UINT, WPARAM, LPARAM, BOOL& handled) {
  SetTexts();
  ::SetDlgItemInt(this->m_hWnd, Edit, UINT(Value()), TRUE);
  handled = FALSE;
  return TRUE;
}

template <WORD Template_, int Edit, int Min, int Max>
LRESULT CNumberDialog<Template_, Edit, Min, Max>::OnOK(WORD, WORD, HWND, BOOL& handled) {
  // Value() is the derived class's own field, and ReadIntField writes it before it checks the
  // bounds: 300 colours are refused, yet colorCount holds 300 until the next read. The field
  // counts only after IDOK.
  if (!ReadIntField(this->m_hWnd, Edit, Min, Max, &Value())) return 0;  // the dialog stays open
  handled = FALSE;
  return 0;
}

// The template's handlers are defined in this file, so each set of arguments in use has to be
// instantiated here; a new number dialog without its own line would not link.
template class CNumberDialog<402, 1235, 2, 256>;
template class CNumberDialog<334, 1163, 1, 10000>;

void CIndexedColorDialog::SetTexts() { SetDialogTexts(m_hWnd, kIndexedColorTexts); }
void CZoomDialog::SetTexts() { SetDialogTexts(m_hWnd, kZoomTexts); }

// ---------------------------------------------------------------------------
// Image size

LRESULT CImageSizeDialog::OnInitDialog(UINT, WPARAM, LPARAM, BOOL& handled) {
  SetDialogTexts(m_hWnd, kImageSizeTexts);
  CheckRadioButton(kByPercent, kByDimensions, sizeBy ? kByDimensions : kByPercent);
  SetDlgItemInt(kPercent, UINT(percent), FALSE);
  SetDlgItemInt(kWidth, UINT(newWidth), FALSE);
  SetDlgItemInt(kHeight, UINT(newHeight), FALSE);
  CheckDlgButton(kConstrain, constrain ? BST_CHECKED : BST_UNCHECKED);
  // The order matters: OK adds the chosen entry's position to 2 to get the resize mode.
  for (const wchar_t* key : {L"ID_IMAGESIZEDLG_STRING1", L"ID_IMAGESIZEDLG_STRING2", L"ID_IMAGESIZEDLG_STRING3"})
    SendDlgItemMessage(kFitMode, CB_ADDSTRING, 0, LPARAM(theApp.GetLocalizedText(key).c_str()));
  SendDlgItemMessage(kFitMode, CB_SETCURSEL, 0, 0);
  // Has to follow the check box set-up, because it reads that box and not `constrain`.
  EnableControls();
  handled = FALSE;
  return TRUE;
}

// The fit list depends on two conditions, so a click on the check box must come through here as
// well as one on the radio buttons.
void CImageSizeDialog::EnableControls() {
  bool byDimensions = sizeBy == 1;
  ::EnableWindow(GetDlgItem(kPercent), !byDimensions);
  ::EnableWindow(GetDlgItem(kWidth), byDimensions);
  ::EnableWindow(GetDlgItem(kHeight), byDimensions);
  ::EnableWindow(GetDlgItem(kConstrain), byDimensions);
  ::EnableWindow(GetDlgItem(kFitMode), byDimensions && IsDlgButtonChecked(kConstrain) == BST_CHECKED);
}

LRESULT CImageSizeDialog::OnClicked(WORD, WORD id, HWND, BOOL& handled) {
  if (id == kByPercent) sizeBy = 0;
  if (id == kByDimensions) sizeBy = 1;
  // This handler gets the click of every button. The three mode controls end here, while others,
  // such as Cancel, go on to the base.
  if (id != IDOK) {
    EnableControls();
    handled = id == kByPercent || id == kByDimensions || id == kConstrain;
    return 0;
  }
  // No range here: the resize filter refuses sizes it cannot make.
  ReadIntField(m_hWnd, kPercent, &percent);
  ReadIntField(m_hWnd, kWidth, &newWidth);
  ReadIntField(m_hWnd, kHeight, &newHeight);
  constrain = IsDlgButtonChecked(kConstrain) == BST_CHECKED ? 1 : 0;
  // By percentage gives mode 1 and free dimensions give 0. Constrained dimensions give 2 to 4: the
  // third list entry is position 2, so 2 + 2 = 4, and no selection (-1) falls back to 2.
  if (sizeBy == 0) {
    resizeMode = 1;
  } else if (!constrain) {
    resizeMode = 0;
  } else {
    int fit = int(SendDlgItemMessage(kFitMode, CB_GETCURSEL, 0, 0));
    resizeMode = 2 + (fit >= 0 && fit <= 2 ? fit : 0);
  }
  handled = FALSE;  // the template ends the dialog
  return 0;
}

// ---------------------------------------------------------------------------
// Rotate canvas

LRESULT CRotateCanvasDialog::OnInitDialog(UINT, WPARAM, LPARAM, BOOL& handled) {
  SetDialogTexts(m_hWnd, kRotateCanvasTexts);
  ShowDoubleField(m_hWnd, kAngle, angle);
  CheckRadioButton(kClockwise, kCounterClockwise, direction == 1 ? kCounterClockwise : kClockwise);
  handled = FALSE;
  return TRUE;
}

LRESULT CRotateCanvasDialog::OnOK(WORD, WORD, HWND, BOOL& handled) {
  // No range is passed, so an angle of 450 or -90 is stored as typed.
  ReadDoubleField(m_hWnd, kAngle, &angle);
  direction = IsDlgButtonChecked(kCounterClockwise) == BST_CHECKED ? 1 : 0;
  handled = FALSE;
  return 0;
}
