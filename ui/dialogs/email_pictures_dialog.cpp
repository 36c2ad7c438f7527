/*
 * Runs a modal dialog that turns a radio choice, a size list and two number fields into one
 * picture box for the caller. AskEmailPictureOptions sets the file count, starts the dialog and
 * copies the results out after IDOK. In between, the public members mirror the controls:
 * OnInitDialog loads them from the settings and pushes them out, UpdateControls pulls them back on
 * changes, and OnOK validates, works out the box and stores the choices.
 */
#include "ui/dialogs/email_pictures_dialog.h"

#include <string>

#include "app/application.h"
#include "ui/dialogs/dialog_texts.h"

namespace {

const DialogText kTexts[] = {{0, L"ID_EMAILPICTURESDLG"},
                             {CEmailPicturesDialog::kReduce, L"ID_YES"},
                             {CEmailPicturesDialog::kUnchanged, L"ID_NO"},
                             {IDOK, L"ID_OK"},
                             {IDCANCEL, L"ID_CANCEL"},
                             {1344, L"ID_EMAILPICTURESDLG_1"},
                             {1347, L"ID_SIZE_TITLE"},
                             {1345, L"ID_EMAILPICTURESDLG_3"},
                             {1346, L"ID_EMAILPICTURESDLG_4"}};

struct Box {
  const wchar_t* text;
  int width, height;
};
// The order must match both the list entries added in OnInitDialog and the stored index: entry 1
// is 800 x 600 in all three places. The custom entry comes after these, at index 3.
const Box kBoxes[3] = {{L"640 x 480", 640, 480}, {L"800 x 600", 800, 600}, {L"1024 x 768", 1024, 768}};

constexpr wchar_t kResizeValue[] = L"EmailPicturesResize";
constexpr wchar_t kSizeValue[] = L"EmailPicturesPictureSize";
constexpr wchar_t kWidthValue[] = L"EmailPicturesCustomWidth";
constexpr wchar_t kHeightValue[] = L"EmailPicturesCustomHeight";

// Leaves `value` as it was when the read fails, so the caller must put the default there first.
void ReadStored(const SettingsKey& key, const wchar_t* name, int* value) {
  DWORD stored = 0;
  if (key.ReadDword(name, &stored)) *value = int(stored);
}

}  // namespace

LRESULT CEmailPicturesDialog::OnInitDialog(UINT, WPARAM, LPARAM, BOOL& handled) {
  SetDialogTexts(m_hWnd, kTexts);
  resize = 0;
  size = 0;
  customWidth = 1280;
  customHeight = 1024;
  {
    SettingsKey key;
    ReadStored(key, kResizeValue, &resize);
    ReadStored(key, kSizeValue, &size);
    ReadStored(key, kWidthValue, &customWidth);
    ReadStored(key, kHeightValue, &customHeight);
  }
  // A stored entry outside the list would leave no box to reduce into.
  if (size < 0 || size >= kSizeCount) size = 0;
  // Pushes the loaded members into the controls before UpdateControls reads them back; in the
  // other order the stored choices would be overwritten by the blank controls.
  DoDataExchange(FALSE);
  ::SendDlgItemMessageW(m_hWnd, 1178, STM_SETICON, WPARAM(::LoadIconW(nullptr, IDI_QUESTION)), 0);
  HWND list = GetDlgItem(kSizes);
  for (const Box& box : kBoxes) ::SendMessageW(list, CB_ADDSTRING, 0, LPARAM(box.text));
  ::SendMessageW(list, CB_ADDSTRING, 0, LPARAM(theApp.GetLocalizedText(L"ID_CUSTOM").c_str()));
  ::SendMessageW(list, CB_SETCURSEL, WPARAM(size), 0);
  // Needs the list filled and its entry selected, because it replaces `size` with the list's
  // current selection.
  UpdateControls();
  SetDlgItemText(kCount, LocalizedFormat(L"ID_EMAILPICDLG_STRING1", {std::to_wstring(pictureCount)}).c_str());
  // Leaves the message unhandled so that the map goes on to the Template chain; the handlers below
  // that clear it do so for the same reason.
  handled = FALSE;
  return TRUE;
}

void CEmailPicturesDialog::UpdateControls() {
  DoDataExchange(TRUE);  // a size out of range is reported here too
  ::EnableWindow(GetDlgItem(kSizes), resize == 0);
  size = int(::SendMessageW(GetDlgItem(kSizes), CB_GETCURSEL, 0, 0));
  // The number fields open only when reducing is chosen and the list stands on its last entry:
  // with four sizes, `size` must be 3.
  bool custom = resize == 0 && size == kSizeCount - 1;
  ::EnableWindow(GetDlgItem(kWidth), custom);
  ::EnableWindow(GetDlgItem(kHeight), custom);
}

LRESULT CEmailPicturesDialog::OnChoiceChanged(WORD, WORD, HWND, BOOL& handled) {
  UpdateControls();
  handled = FALSE;
  return 0;
}

// Called by the data exchange when a field fails its check. Only integer fields get the range
// text, filled with the limits from the DDX map (1 and 9999 here); other types go to the base
// class.
void CEmailPicturesDialog::OnDataValidateError(UINT id, BOOL save, ATL::_XData& data) {
  if (data.nDataType != ATL::ddxDataInt) {
    ATL::CWinDataExchange<CEmailPicturesDialog>::OnDataValidateError(id, save, data);
    return;
  }
  std::wstring text = LocalizedFormat(L"ID_VALUE_RANGE", {std::to_wstring(data.intData.nMin),
                                                          std::to_wstring(data.intData.nMax)});
  theApp.ShowError(text.c_str(), ::GetActiveWindow());
  ::SetFocus(GetDlgItem(id));
}

LRESULT CEmailPicturesDialog::OnOK(WORD, WORD, HWND, BOOL& handled) {
  // `handled` stays TRUE on this return, so the Template chain never sees the OK and nothing is
  // stored.
  if (!DoDataExchange(TRUE)) return 0;  // reported; the dialog stays open
  size = int(::SendMessageW(GetDlgItem(kSizes), CB_GETCURSEL, 0, 0));
  if (size == kSizeCount - 1) {
    boxWidth = customWidth;
    boxHeight = customHeight;
  } else if (size >= 0 && size < kSizeCount - 1) {
    boxWidth = kBoxes[size].width;
    boxHeight = kBoxes[size].height;
  }
  SettingsKey key;
  key.WriteDword(kResizeValue, DWORD(resize));
  key.WriteDword(kSizeValue, DWORD(size));
  key.WriteDword(kWidthValue, DWORD(customWidth));
  key.WriteDword(kHeightValue, DWORD(customHeight));
  handled = FALSE;
  return 0;
}

// `options` is written only after IDOK; on any other result the caller's values stay untouched.
// The box is filled in even when `resize` comes out false.
INT_PTR AskEmailPictureOptions(HWND owner, int fileCount, EmailPictureOptions* options) {
  CEmailPicturesDialog dialog;
  dialog.pictureCount = fileCount;
  INT_PTR result = dialog.DoModal(owner);
  if (result == IDOK) {
    options->resize = dialog.resize == 0;
    options->maxWidth = dialog.boxWidth;
    options->maxHeight = dialog.boxHeight;
  }
  return result;
}
