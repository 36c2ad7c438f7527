/*
 * Builds the numbered file names for acquired pictures and runs the dialog that edits the settings
 * behind them. EditAcquisitionOutputSettings copies the settings into a COutputSettingDialog and
 * writes them back only when it ends with IDOK. The texts and numbers stay in the controls until
 * OnOK reads them, while outputFormat follows each selection at once. OnOK also strips the
 * folder's trailing backslash, because MakeAcquiredFileName adds its own.
 */
#include "ui/dialogs/acquisition_settings_dialog.h"

#include <commctrl.h>

#include "app/application.h"
#include "imaging/image_format.h"
#include "ui/dialogs/convert_dialog.h"
#include "ui/dialogs/dialog_texts.h"

namespace {

const DialogText kTexts[] = {{0, L"ID_OUTPUTSETTINGDLG"},
                             {1491, L"ID_OUTPUTSETTINGDLG_1"},
                             {1490, L"ID_OUTPUTSETTINGDLG_2"},
                             {COutputSettingDialog::kOptions, L"ID_OPTIONS_BTN"},
                             {1422, L"ID_OUTPUTSETTINGDLG_3"},
                             {1423, L"ID_PREFIX_TITLE"},
                             {1424, L"ID_OUTPUTSETTINGDLG_5"},
                             {1425, L"ID_OUTPUTSETTINGDLG_6"},
                             {1426, L"ID_OUTPUTSETTINGDLG_7"},
                             {COutputSettingDialog::kBrowse, L"ID_BROWSE_BTN"},
                             {COutputSettingDialog::kUseCurrent, L"ID_USECURRENT_BTN"},
                             {IDOK, L"ID_OK"},
                             {IDCANCEL, L"ID_CANCEL"}};

}  // namespace

std::wstring MakeAcquiredFileName(const wchar_t* folder, const wchar_t* prefix, int digits, int number,
                                  const wchar_t* extension) {
  bool negative = number < 0;
  // Widened to 64 bits before the sign is turned, because the lowest int has no positive
  // counterpart in 32 bits.
  std::wstring value = std::to_wstring(negative ? -int64_t(number) : int64_t(number));
  size_t width = digits > 0 ? size_t(digits) : 0;
  // The minus sign counts towards the width: with 4 digits, -7 has used 2, gets two zeros and
  // becomes "-007". A number that is already wider, such as 12345, keeps all its digits.
  size_t used = value.size() + (negative ? 1 : 0);
  // A width this large can never fit, so it is refused before any padding is built.
  if (width >= MAX_PATH) return std::wstring();
  if (width > used) value.insert(0, width - used, L'0');
  if (negative) value.insert(0, 1, L'-');
  std::wstring name = std::wstring(folder) + L"\\" + prefix + value + (extension ? extension : L"");
  if (name.size() >= MAX_PATH) return std::wstring();
  return name;
}

std::wstring FindFreeAcquiredFileName(const wchar_t* folder, const wchar_t* prefix, int digits, int start,
                                      const wchar_t* extension) {
  // The counter is 64-bit so that it can step past INT32_MAX and end the loop instead of
  // overflowing.
  for (int64_t number = start; number <= INT32_MAX; number++) {
    std::wstring name = MakeAcquiredFileName(folder, prefix, digits, int(number), extension);
    if (name.empty()) return name;
    // Whatever has readable attributes counts as taken, a directory included.
    if (GetFileAttributesW(name.c_str()) == INVALID_FILE_ATTRIBUTES) return name;
  }
  return std::wstring();
}

LRESULT COutputSettingDialog::OnInitDialog(UINT, WPARAM, LPARAM, BOOL& handled) {
  SetDialogTexts(m_hWnd, kTexts);
  ::SendMessageW(GetDlgItem(kPrefix), EM_LIMITTEXT, 200, 0);
  ::SendMessageW(GetDlgItem(kStartArrows), UDM_SETRANGE32, 0, 999999);
  ::SendMessageW(GetDlgItem(kDigitsArrows), UDM_SETRANGE32, 0, 10);
  // The ranges set above limit the arrows only; DDX_INT takes a typed number without checking it
  // against them.
  DoDataExchange(FALSE);
  // An id the list does not offer (3, 7, 8) selects nothing and stays the
  // dialog's format until another is chosen.
  FillFormatChooser(m_hWnd, outputFormat);
  outputFormat = ReadSelectedFormat(m_hWnd, outputFormat);
  UpdateOptionsButton(m_hWnd, outputFormat);
  handled = FALSE;
  return TRUE;
}

void COutputSettingDialog::ReadFields() {
  // If the exchange fails, the text is read directly and cut to fit the buffer, so the member
  // still follows the control.
  if (!DoDataExchange(TRUE, kPrefix)) GetDlgItemText(kPrefix, prefix, MAX_PATH);
  if (!DoDataExchange(TRUE, kFolder)) GetDlgItemText(kFolder, folder, MAX_PATH);
  if (!DoDataExchange(TRUE, kStart)) sequenceStart = 0;
  if (!DoDataExchange(TRUE, kDigits)) digits = 0;
}

LRESULT COutputSettingDialog::OnOK(WORD, WORD, HWND, BOOL& handled) {
  ReadFields();
  if (!PathExistsAtAll(folder)) {
    // handled stays set on this path, so IDOK does not reach the template and the dialog remains
    // open for another folder.
    ShowDialogMessage(m_hWnd, L"ID_PATHNOTEXISTS", MB_OK | MB_ICONINFORMATION);
    return 0;
  }
  outputFormat = ReadSelectedFormat(m_hWnd, outputFormat);
  lstrcpynW(folder, WithoutTrailingBackslash(folder).c_str(), MAX_PATH);
  // Passes IDOK on to the template's own handlers now that the members hold the final values.
  handled = FALSE;
  return 0;
}

LRESULT COutputSettingDialog::OnBrowse(WORD, WORD, HWND, BOOL&) {
  BrowseIntoField(m_hWnd, kFolder);
  return 0;
}

LRESULT COutputSettingDialog::OnUseCurrent(WORD, WORD, HWND, BOOL&) {
  // Only the control is changed; the folder member picks the text up in ReadFields.
  SetDlgItemText(kFolder, currentFolder);
  return 0;
}

LRESULT COutputSettingDialog::OnOptions(WORD, WORD, HWND, BOOL&) {
  theApp.ShowSaveOptions(ImageFormatFromOutputIndex(outputFormat));
  return 0;
}

LRESULT COutputSettingDialog::OnFormatChanged(WORD, WORD, HWND, BOOL&) {
  outputFormat = ReadSelectedFormat(m_hWnd, outputFormat);
  UpdateOptionsButton(m_hWnd, outputFormat);
  return 0;
}

bool EditAcquisitionOutputSettings(HWND owner, const wchar_t* currentFolder) {
  AppSettings& s = theApp.Settings();
  COutputSettingDialog dialog;
  dialog.outputFormat = s.outputEncoderType;
  lstrcpynW(dialog.prefix, s.outputFilenamePrefix, MAX_PATH);
  dialog.sequenceStart = s.outputSequenceStartAt;
  dialog.digits = s.outputPaddingZero;
  lstrcpynW(dialog.folder, s.outputFilenamePath, MAX_PATH);
  lstrcpynW(dialog.currentFolder, currentFolder ? currentFolder : L"", MAX_PATH);
  if (dialog.DoModal(owner) != IDOK) return false;
  s.outputEncoderType = dialog.outputFormat;
  // The setting has its own length limit, so a longer prefix is cut to kSettingTextMax - 1
  // characters and terminated.
  lstrcpynW(s.outputFilenamePrefix, dialog.prefix, kSettingTextMax);
  s.outputSequenceStartAt = dialog.sequenceStart;
  s.outputPaddingZero = dialog.digits;
  lstrcpynW(s.outputFilenamePath, dialog.folder, MAX_PATH);
  return true;
}
