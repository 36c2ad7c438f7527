/*
 * Edits the slide show settings and saves them at OK. The constructor copies the settings into the
 * fields before there is a window, OnInitDialog shows them and fills the play list with the
 * entries on offer, and OnOK reads everything back and stores it. The delay is kept in
 * milliseconds but edited in seconds. RunSlideShowSettings runs this class through the
 * RunSlideShowWith template.
 */
#include "ui/dialogs/slide_show_dialog.h"

#include <string>

#include "app/application.h"
#include "ui/dialogs/dialog_texts.h"

namespace {

const DialogText kTexts[] = {{0, L"ID_SLIDESHOWDLG"},
                             {CSlideShowDialog::kFullScreen, L"ID_FULLSCREENMODE_BTN"},
                             {CSlideShowDialog::kForward, L"ID_FORWARD_BTN"},
                             {CSlideShowDialog::kBackward, L"ID_BACKWARD_BTN"},
                             {CSlideShowDialog::kRandom, L"ID_RANDOM_BTN"},
                             {CSlideShowDialog::kRepeat, L"ID_REPEAT"},
                             {IDOK, L"ID_OK"},
                             {IDCANCEL, L"ID_CANCEL"},
                             {1472, L"ID_SLIDESHOWDLG_SECONDS"},
                             {1469, L"ID_SLIDESHOWDLG_SEQ"},
                             {1471, L"ID_SLIDESHOWDLG_DELAY"},
                             {1470, L"ID_SLIDESHOWDLG_TIMING"},
                             {1468, L"ID_SLIDESHOWDLG_PLAY"}};

// The order is fixed: entry i is added to the list only when offer[i] is set.
const wchar_t* const kPlayEntries[4] = {L"ID_SLIDESHOWDLG_STRING1", L"ID_SLIDESHOWDLG_STRING2",
                                        L"ID_SLIDESHOWDLG_STRING3", L"ID_SLIDESHOWDLG_STRING4"};

std::wstring DecimalText(double value) {
  wchar_t text[32];
  // Drops trailing zeros, so 10.0 reads "10" and 0.5 reads "0.5".
  swprintf(text, 32, L"%g", value);
  return text;
}

}  // namespace

CSlideShowDialog::CSlideShowDialog() {
  const AppSettings& s = theApp.Settings();
  playChoice = s.slideShowPlay;
  order = s.slideShowSequence;
  repeat = s.slideShowRepeat ? 1 : 0;
  fullScreen = s.slideShowFullscreen ? 1 : 0;
  // Dividing by a floating-point value keeps the fraction: 2500 becomes 2.5.
  interval = s.slideShowDelay / 1000.0;
}

LRESULT CSlideShowDialog::OnInitDialog(UINT, WPARAM, LPARAM, BOOL& handled) {
  SetDialogTexts(m_hWnd, kTexts);
  DoDataExchange(FALSE);
  HWND list = GetDlgItem(kPlayList);
  // Left-out entries move the later ones up. Without the second, the fourth stands at index 2, so
  // playChoice is a position in the list shown, not in kPlayEntries.
  for (int i = 0; i < 4; i++) {
    if (offer[i]) ::SendMessageW(list, CB_ADDSTRING, 0, LPARAM(theApp.GetLocalizedText(kPlayEntries[i]).c_str()));
  }
  // A stored choice beyond the list takes its last entry; a negative one
  // selects nothing.
  int count = int(::SendMessageW(list, CB_GETCOUNT, 0, 0));
  // With three entries a stored 3 becomes 2; an empty list gives -1, which selects nothing.
  if (playChoice >= count - 1) playChoice = count - 1;
  ::SendMessageW(list, CB_SETCURSEL, WPARAM(playChoice), 0);
  // Has to follow the exchange, since it looks at the state of the random button.
  UpdateControls();
  handled = FALSE;
  return TRUE;
}

void CSlideShowDialog::UpdateControls() {
  // Random order never ends, so repeating means nothing there; the check
  // state stays for the other orders.
  ::EnableWindow(GetDlgItem(kRepeat), ::IsDlgButtonChecked(m_hWnd, kRandom) != BST_CHECKED);
}

LRESULT CSlideShowDialog::OnButtonClicked(WORD, WORD, HWND, BOOL& handled) {
  // The id is not looked at: the state is worked out afresh on every click reported here, then the
  // click is passed on.
  UpdateControls();
  handled = FALSE;
  return 0;
}

void CSlideShowDialog::OnDataValidateError(UINT id, BOOL save, ATL::_XData& data) {
  // The limits of a decimal field are valid only for this data type; other failures keep the
  // default treatment.
  if (id != UINT(kInterval) || data.nDataType != ATL::ddxDataDouble) {
    ATL::CWinDataExchange<CSlideShowDialog>::OnDataValidateError(id, save, data);
    return;
  }
  std::wstring text = LocalizedFormat(L"ID_VALUE_RANGE_DECIMAL",
                                      {DecimalText(data.floatData.nMin), DecimalText(data.floatData.nMax)});
  theApp.ShowError(text.c_str(), ::GetActiveWindow());
  ::SetFocus(GetDlgItem(kInterval));
}

LRESULT CSlideShowDialog::OnOK(WORD, WORD, HWND, BOOL& handled) {
  if (!DoDataExchange(TRUE)) return 0;  // reported; the dialog stays open
  // Gives -1 when nothing is selected. That is stored as it is, and the next dialog then starts
  // without a selection.
  playChoice = int(::SendMessageW(GetDlgItem(kPlayList), CB_GETCURSEL, 0, 0));
  AppSettings& s = theApp.Settings();
  s.slideShowFullscreen = fullScreen == 1;
  // The cast cuts off what is below a millisecond: 1.2345 seconds is stored as 1234.
  s.slideShowDelay = int32_t(interval * 1000.0);
  s.slideShowSequence = order;
  s.slideShowRepeat = repeat == 1;
  s.slideShowPlay = playChoice;
  // Saved before the click is passed on to close the dialog.
  theApp.SaveSettings();
  handled = FALSE;
  return 0;
}

INT_PTR RunSlideShowSettings(HWND owner, const bool offer[4], SlideShowChoice& choice) {
  return RunSlideShowWith<CSlideShowDialog>(owner, offer, choice);
}
