/*
 * Carries the JPEG and PNG save options from the application's settings to the dialogs and back at
 * OK. Values travel in two steps: settings to fields, then fields to controls through
 * DoDataExchange(FALSE), and OnOK goes the other way. JPEG quality is shown twice, as a slider and
 * as a number, with the quality field between them. The slider is outside the exchange map, so it
 * has to be moved by its own messages.
 */
#include "ui/dialogs/save_options_dialogs.h"

#include <commctrl.h>

#include <algorithm>

#include "app/application.h"
#include "ui/dialogs/dialog_texts.h"

namespace {

const DialogText kJpegTexts[] = {
    {0, L"ID_JPEGOPTIONSDLG"},
    {1385, L"ID_JPEGOPTIONSDLG_1"},
    {1386, L"ID_JPEGOPTIONSDLG_2"},
    {1387, L"ID_JPEGOPTIONSDLG_3"},
    {CJpegOptionsDialog::kOptimize, L"ID_JPEGOPTIONSDLG_OPTIMALCODING"},
    {CJpegOptionsDialog::kBaseline, L"ID_JPEGOPTIONSDLG_BASELINE"},
    {CJpegOptionsDialog::kProgressive, L"ID_JPEGOPTIONSDLG_PROGRESSIVE"},
    {CJpegOptionsDialog::kPreserveMetadata, L"ID_JPEGOPTIONSDLG_PRESERVEMETADATA"},
    {IDOK, L"ID_OK"},
    {IDCANCEL, L"ID_CANCEL"},
    {CJpegOptionsDialog::kRestoreDefaults, L"ID_RESTOREDEFAULTS_BTN"},
};

const DialogText kPngTexts[] = {
    {0, L"ID_PNGOPTIONSDLG"},
    {1429, L"ID_PNGOPTIONSDLG_1"},
    {CPngOptionsDialog::kInterlaceNone, L"ID_PNGOPTIONSDLG_INTERLACENONE"},
    {CPngOptionsDialog::kInterlaced, L"ID_PNGOPTIONSDLG_INTERLACED"},
    {IDOK, L"ID_OK"},
    {IDCANCEL, L"ID_CANCEL"},
};

}  // namespace

LRESULT CJpegOptionsDialog::OnInitDialog(UINT, WPARAM, LPARAM, BOOL& handled) {
  SetDialogTexts(m_hWnd, kJpegTexts);
  LoadOptions();
  DoDataExchange(FALSE);
  // Setting the buddy only places the number beside the slider and does not link their values;
  // OnHScroll does that. The range goes before the position, since a trackbar limits its position
  // to its range.
  HWND slider = GetDlgItem(kSlider);
  ::SendMessageW(slider, TBM_SETBUDDY, FALSE, LPARAM(GetDlgItem(kQuality)));
  ::SendMessageW(slider, TBM_SETRANGE, FALSE, MAKELPARAM(0, 100));
  ::SendMessageW(slider, TBM_SETPAGESIZE, 0, 5);
  ::SendMessageW(slider, TBM_SETLINESIZE, 0, 1);
  ::SendMessageW(slider, TBM_SETPOS, TRUE, quality);
  ::SendMessageW(slider, TBM_SETTICFREQ, 5, 0);
  handled = FALSE;
  return TRUE;
}

void CJpegOptionsDialog::LoadOptions() {
  const auto& s = theApp.Settings();
  quality = s.jpegQuality;
  optimizeCoding = s.jpegOptimizeCoding ? 1 : 0;
  // The setting says baseline while the field is a radio index with 1 for progressive, so the flag
  // is turned round here and back again in OnOK.
  progressive = s.jpegBaseline ? 0 : 1;
  preserveMetadata = s.jpegPreserveMetadata ? 1 : 0;
}

void CJpegOptionsDialog::UpdateQualityControls() {
  ::SendMessageW(GetDlgItem(kSlider), TBM_SETPOS, TRUE, quality);
  SetDlgItemInt(kQuality, UINT(quality), TRUE);
}

LRESULT CJpegOptionsDialog::OnHScroll(UINT, WPARAM, LPARAM, BOOL&) {
  // Asked of the slider itself, because the scroll message carries a position only while the thumb
  // is dragged or dropped.
  quality = int(::SendMessageW(GetDlgItem(kSlider), TBM_GETPOS, 0, 0));
  UpdateQualityControls();
  return 0;
}

void CJpegOptionsDialog::OnDataValidateError(UINT id, BOOL save, ATL::_XData& data) {
  // The data type tells which member of the data is filled in, so the integer limits may be read
  // only after this test.
  if (id != UINT(kQuality) || data.nDataType != ATL::ddxDataInt) {
    ATL::CWinDataExchange<CJpegOptionsDialog>::OnDataValidateError(id, save, data);
    return;
  }
  std::wstring text = LocalizedFormat(L"ID_VALUE_RANGE", {std::to_wstring(data.intData.nMin),
                                                          std::to_wstring(data.intData.nMax)});
  theApp.ShowError(text.c_str(), ::GetActiveWindow());
  ::SetFocus(GetDlgItem(kQuality));
}

LRESULT CJpegOptionsDialog::OnOK(WORD, WORD, HWND, BOOL& handled) {
  if (!DoDataExchange(TRUE)) return 0;  // the dialog stays open
  auto& s = theApp.Settings();
  // The exchange has already refused values outside the range; the clamp keeps the stored one
  // within 0 to 100 in any case.
  s.jpegQuality = std::clamp(quality, 0, 100);
  s.jpegOptimizeCoding = optimizeCoding == 1;
  s.jpegBaseline = progressive == 0;
  s.jpegPreserveMetadata = preserveMetadata == 1;
  handled = FALSE;
  return 0;
}

LRESULT CJpegOptionsDialog::OnRestoreDefaults(WORD, WORD, HWND, BOOL&) {
  // Changes the application's options at once, so a later cancel does not bring the old ones back.
  theApp.ResetJpegOptions();
  LoadOptions();
  // Moves the slider, which the exchange below does not reach.
  UpdateQualityControls();
  DoDataExchange(FALSE);
  return 0;
}

LRESULT CPngOptionsDialog::OnInitDialog(UINT, WPARAM, LPARAM, BOOL& handled) {
  SetDialogTexts(m_hWnd, kPngTexts);
  // The radio index: 0 selects no interlace, 1 interlaced.
  interlace = theApp.Settings().pngInterlace ? 1 : 0;
  DoDataExchange(FALSE);
  handled = FALSE;
  return TRUE;
}

LRESULT CPngOptionsDialog::OnOK(WORD, WORD, HWND, BOOL& handled) {
  DoDataExchange(TRUE);
  theApp.Settings().pngInterlace = interlace == 1;
  // Passes the click on to the base class once the option is stored.
  handled = FALSE;
  return 0;
}
