/*
 * Settles the save mode and folder of a batch edit, asking the user only while the setting calls
 * for it. AskBatchSaveTarget runs the dialog and copies its public fields out after OK. Inside,
 * DoDataExchange(FALSE) writes the fields to the controls and DoDataExchange(TRUE) reads them
 * back, so each handler has to pick the right direction before it uses either side. OnOK checks
 * and stores the answer before it passes the click on.
 */
#include "ui/dialogs/save_images_dialog.h"

#include "app/application.h"
#include "app/items/item_list.h"
#include "ui/dialogs/dialog_texts.h"

namespace {

const DialogText kTexts[] = {
    {0, L"ID_SAVEIMAGESDLG"},
    {1465, L"ID_SAVEIMAGESDLG_1"},
    {CSaveImagesDialog::kReplace, L"ID_SAVEIMAGESDLG_REPLACEORIGINAL"},
    {CSaveImagesDialog::kRename, L"ID_SAVEIMAGESDLG_RENAMESAMEFOLDER"},
    {CSaveImagesDialog::kOtherFolder, L"ID_SAVEIMAGESDLG_DIFFERENTFOLDER"},
    {1466, L"ID_SAVEIMAGESDLG_2"},
    {CSaveImagesDialog::kBrowse, L"ID_BROWSE_BTN"},
    {CSaveImagesDialog::kUseCurrent, L"ID_USECURRENT_BTN"},
    {CSaveImagesDialog::kDoNotShowAgain, L"ID_SAVEIMAGESDLG_DONOTSHOWAGAIN"},
    {IDOK, L"ID_OK"},
    {IDCANCEL, L"ID_CANCEL"},
};

}  // namespace

LRESULT CSaveImagesDialog::OnInitDialog(UINT, WPARAM, LPARAM, BOOL& handled) {
  SetDialogTexts(m_hWnd, kTexts);
  saveChoice = 0;
  SettingsKey key;
  DWORD stored = 0;
  // A stored choice outside 0..2 would select no button and leave the batch
  // without a mode: it is ignored.
  if (key.ReadDword(L"SaveImagesSelection", &stored) && stored <= 2) saveChoice = int(stored);
  key.ReadText(L"SaveImagesPath", targetFolder, MAX_PATH - 1);
  DoDataExchange(FALSE);
  ::SendMessageW(GetDlgItem(kIcon), STM_SETICON, WPARAM(::LoadIconW(nullptr, IDI_QUESTION)), 0);
  // Comes after the exchange, because it reads the fields back from the controls.
  UpdateControls();
  handled = FALSE;
  return TRUE;
}

void CSaveImagesDialog::UpdateControls() {
  DoDataExchange(TRUE);
  bool asking = doNotShowAgain == 0;
  ::EnableWindow(GetDlgItem(kRename), asking);
  ::EnableWindow(GetDlgItem(kOtherFolder), asking);
  // The folder controls need both the third choice and a question that stays on. The replace
  // button is left enabled, as it is the one choice valid with the question off.
  bool folder = asking && saveChoice == 2;
  for (int id : {int(kFolder), int(kBrowse), int(kUseCurrent)}) ::EnableWindow(GetDlgItem(id), folder);
}

LRESULT CSaveImagesDialog::OnButtonClicked(WORD, WORD id, HWND, BOOL& handled) {
  handled = FALSE;
  // OK has checked and trimmed the fields already.
  if (id == IDOK) return 0;
  DoDataExchange(TRUE);
  // With the question off, later batches get mode 0, so ticking the box selects that mode now.
  if (id == kDoNotShowAgain && doNotShowAgain) {
    saveChoice = 0;
    // Writes this one control only; a full exchange is not needed for the changed choice.
    DoDataExchange(FALSE, kReplace);
  }
  // The range test relies on the three radio buttons having consecutive ids, 1175 to 1177.
  if (id == kDoNotShowAgain || (id >= kReplace && id <= kOtherFolder)) UpdateControls();
  return 0;
}

LRESULT CSaveImagesDialog::OnOK(WORD, WORD, HWND, BOOL& handled) {
  // A folder of more than 259 characters is refused, never cut.
  if (!DoDataExchange(TRUE)) return 0;
  // The exchange gives -1 when no radio button is selected; that counts as replace.
  if (saveChoice < 0) saveChoice = 0;
  // The folder matters only for the third choice, so a missing one does not hold up the others.
  if (saveChoice == 2 && !PathExistsAtAll(targetFolder)) {
    ShowDialogMessage(m_hWnd, L"ID_PATHNOTEXISTS", MB_OK | MB_ICONINFORMATION);
    return 0;
  }
  lstrcpynW(targetFolder, WithoutTrailingBackslash(targetFolder).c_str(), MAX_PATH);
  SettingsKey key;
  key.WriteDword(L"SaveImagesSelection", DWORD(saveChoice));
  key.WriteText(L"SaveImagesPath", targetFolder);
  // Until here the click counted as handled, which kept the dialog open on the early returns.
  // FALSE passes it on to the base class.
  handled = FALSE;
  return 0;
}

LRESULT CSaveImagesDialog::OnBrowse(WORD, WORD, HWND, BOOL&) {
  BrowseIntoField(m_hWnd, kFolder);
  return 0;
}

LRESULT CSaveImagesDialog::OnUseCurrent(WORD, WORD, HWND, BOOL&) {
  SetDlgItemText(kFolder, currentFolder);
  return 0;
}

bool AskBatchSaveTarget(HWND owner, CItems* shown, int* saveMode, wchar_t* targetFolder) {
  *saveMode = 0;
  // Both outputs are set before anything can return, so mode 0 with an empty folder holds when no
  // question is asked.
  targetFolder[0] = L'\0';
  auto& settings = theApp.Settings();
  if (!settings.explorerBatchProcessedSaveConfirmation) return true;
  CSaveImagesDialog dialog;
  // The kind test is what makes the downcast valid. Other lists leave the current folder empty.
  if (shown && shown->GetKind() == kFolderItems)
    lstrcpynW(dialog.currentFolder, static_cast<CFolderItemsData*>(shown)->folderPath.c_str(), MAX_PATH);
  // Cancel returns before the setting is touched, so a ticked box has no effect then.
  if (dialog.DoModal(owner) != IDOK) return false;
  *saveMode = dialog.saveChoice;
  lstrcpynW(targetFolder, dialog.targetFolder, MAX_PATH);
  settings.explorerBatchProcessedSaveConfirmation = dialog.doNotShowAgain != 1;
  return true;
}
