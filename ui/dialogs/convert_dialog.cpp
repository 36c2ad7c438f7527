/*
 * Lets the user choose an output format and a target folder, and provides the format chooser as
 * free functions that work on any dialog with the same control ids. List positions and format ids
 * are different numbers, and kOutputFormatList translates between them in both directions. The
 * outputFormat member follows the list selection, while targetFolder takes the edit field's text
 * only when OK is pressed.
 */
#include "ui/dialogs/convert_dialog.h"

#include "app/application.h"
#include "app/pictures/picture_saving.h"
#include "imaging/image_format.h"
#include "ui/dialogs/dialog_texts.h"

// The combo box is filled in this order and read back by position, so a row's index is its list
// position.
const OutputFormatEntry kOutputFormatList[8] = {
    {1, L"BMP (Windows Bitmap)"},  {2, L"GIF (CompuServe GIF)"}, {9, L"JPG (JPEG)"},
    {4, L"PNG (Portable Network Graphics)"}, {5, L"PSD (Photoshop)"}, {6, L"RAS (Sun Rasterfile)"},
    {10, L"TIF (TIFF)"},           {11, L"WBMP (Wireless Bitmap)"},
};

namespace {

const DialogText kTexts[] = {
    {0, L"ID_CONVERTPROGRESSDLG"},
    {1338, L"ID_CONVERTDLG_1"},
    {1339, L"ID_CONVERTDLG_2"},
    {CConvertDialog::kOptions, L"ID_OPTIONS_BTN"},
    {1340, L"ID_CONVERTDLG_3"},
    {1341, L"ID_PATH_TITLE"},
    {CConvertDialog::kBrowse, L"ID_BROWSE_BTN"},
    {CConvertDialog::kUseDefault, L"ID_USEDEFAULT"},
    {IDOK, L"ID_OK"},
    {IDCANCEL, L"ID_CANCEL"},
};

}  // namespace

// Id 10 stands at position 6 and id 9 at position 2; id 3 gives -1.
int OutputFormatPosition(int id) {
  for (int i = 0; i < int(std::size(kOutputFormatList)); i++) {
    if (kOutputFormatList[i].id == id) return i;
  }
  return -1;
}

void FillFormatChooser(HWND dialog, int outputFormat) {
  HWND list = GetDlgItem(dialog, 1139);
  SendMessageW(list, CB_RESETCONTENT, 0, 0);
  for (const OutputFormatEntry& entry : kOutputFormatList) SendMessageW(list, CB_ADDSTRING, 0, LPARAM(entry.name));
  // An id the list lacks sends -1, which leaves the combo box with no selection.
  SendMessageW(list, CB_SETCURSEL, WPARAM(OutputFormatPosition(outputFormat)), 0);
}

int ReadSelectedFormat(HWND dialog, int current) {
  LRESULT position = SendMessageW(GetDlgItem(dialog, 1139), CB_GETCURSEL, 0, 0);
  // CB_GETCURSEL answers CB_ERR, which is -1, when nothing is selected; the check keeps it from
  // becoming an array index.
  if (position < 0 || position >= LRESULT(std::size(kOutputFormatList))) return current;
  return kOutputFormatList[position].id;
}

void UpdateOptionsButton(HWND dialog, int outputFormat) {
  EnableWindow(GetDlgItem(dialog, 1123), HasSaveOptions(ImageFormatFromOutputIndex(outputFormat)));
}

LRESULT CConvertDialog::OnInitDialog(UINT, WPARAM, LPARAM, BOOL& handled) {
  SetDialogTexts(m_hWnd, kTexts);
  outputFormat = 10;
  SettingsKey key;
  DWORD stored = 0;
  // A stored id the list does not offer (3, 7, 8) is ignored like one out of range.
  if (key.ReadDword(L"ConvertEncoderType", &stored) && stored >= 1 && stored <= 11 &&
      OutputFormatPosition(int(stored)) >= 0)
    outputFormat = int(stored);
  DoDataExchange(FALSE);
  FillFormatChooser(m_hWnd, outputFormat);
  outputFormat = ReadSelectedFormat(m_hWnd, outputFormat);
  UpdateOptionsButton(m_hWnd, outputFormat);
  // Lets the message travel on through the map to Template's own handling.
  handled = FALSE;
  return TRUE;
}

LRESULT CConvertDialog::OnOK(WORD, WORD, HWND, BOOL& handled) {
  // A folder of more than 259 characters is refused, never cut to another path.
  if (!DoDataExchange(TRUE)) return 0;
  // Returning with handled still true stops IDOK here, so the dialog stays open and nothing is
  // stored.
  if (!PathExistsAtAll(targetFolder)) {
    ShowDialogMessage(m_hWnd, L"ID_PATHNOTEXISTS", MB_OK | MB_ICONINFORMATION);
    return 0;
  }
  outputFormat = ReadSelectedFormat(m_hWnd, outputFormat);
  // Trimmed before it is stored, so the registry and the caller get the same form of the path.
  lstrcpynW(targetFolder, WithoutTrailingBackslash(targetFolder).c_str(), MAX_PATH);
  SettingsKey key;
  key.WriteDword(L"ConvertEncoderType", DWORD(outputFormat));
  key.WriteText(L"ConvertPath", targetFolder);
  handled = FALSE;
  return 0;
}

LRESULT CConvertDialog::OnBrowse(WORD, WORD, HWND, BOOL&) {
  BrowseIntoField(m_hWnd, kFolder);
  return 0;
}

LRESULT CConvertDialog::OnUseDefault(WORD, WORD, HWND, BOOL&) {
  // Changes only the field's text; targetFolder receives it at OK, where the folder is checked
  // like a typed one.
  SetDlgItemText(kFolder, theApp.Settings().homeFolder);
  return 0;
}

LRESULT CConvertDialog::OnOptions(WORD, WORD, HWND, BOOL&) {
  theApp.ShowSaveOptions(ImageFormatFromOutputIndex(outputFormat));
  return 0;
}

LRESULT CConvertDialog::OnFormatChanged(WORD, WORD, HWND, BOOL&) {
  // The member must be updated first: the button state is derived from it, and OnOptions opens the
  // options of whatever format it holds.
  outputFormat = ReadSelectedFormat(m_hWnd, outputFormat);
  UpdateOptionsButton(m_hWnd, outputFormat);
  return 0;
}
