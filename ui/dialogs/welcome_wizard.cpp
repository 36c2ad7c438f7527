/*
 * Builds a four-page wizard whose last three pages share one record of choices owned by the sheet.
 * Next on the file type and system pages copies the controls into the record, and Finish on the
 * last page carries the record out and saves the settings. The first page stays outside this: it
 * sends the browser's mode to the main frame on the click itself. Each page sets the wizard
 * buttons whenever it becomes active.
 */
#include "ui/dialogs/welcome_wizard.h"

#include <commctrl.h>
#include <prsht.h>

#include "app/application.h"
#include "app/desktop/desktop_dialogs.h"
#include "app/desktop/file_associations.h"
#include "app/desktop/file_type_table.h"
#include "ui/dialogs/dialog_texts.h"
#include "ui/dialogs/options_sheet.h"

namespace {

const DialogText kWelcomeTexts[] = {
    {1482, L"ID_WELCOME_WIZARD_WELCOME_DLG_1"},
    {1483, L"ID_WELCOME_WIZARD_WELCOME_DLG_2"},
    {1485, L"ID_WELCOME_WIZARD_WELCOME_DLG_4"},
    {CWelcomeWizardWelcomePage::kFullMode, L"ID_WELCOME_WIZARD_WELCOME_DLG_MODEADVANCED"},
    {CWelcomeWizardWelcomePage::kCompactMode, L"ID_WELCOME_WIZARD_WELCOME_DLG_MODECOMPACT"},
};

const DialogText kAssociationTexts[] = {
    {1479, L"ID_WELCOME_WIZARD_FILEASSOCIATIONS_DLG_1"},
    {CWelcomeWizardFileAssociationsPage::kSelectAll, L"ID_SELECTALL_BTN"},
    {CWelcomeWizardFileAssociationsPage::kRemoveAll, L"ID_REMOVEALL_BTN"},
};

const DialogText kSystemTexts[] = {
    {CWelcomeWizardSystemPage::kTray, L"ID_WELCOME_WIZARD_SYSTEM_DLG_TRAYICON"},
    {CWelcomeWizardSystemPage::kStartMenu, L"ID_WELCOME_WIZARD_SYSTEM_DLG_STARTMENUICON"},
    {CWelcomeWizardSystemPage::kDesktop, L"ID_WELCOME_WIZARD_SYSTEM_DLG_DESKTOPICON"},
    {CWelcomeWizardSystemPage::kQuickLaunch, L"ID_WELCOME_WIZARD_SYSTEM_DLG_QUICKLAUNCHBARICON"},
    {1481, L"ID_WELCOME_WIZARD_SYSTEM_DLG_1"},
    {1480, L"ID_WELCOME_WIZARD_SYSTEM_DLG_1"},
};

const DialogText kCompletionTexts[] = {
    {1476, L"ID_WELCOME_WIZARD_COMPLETION_DLG_1"},
    {1477, L"ID_WELCOME_WIZARD_COMPLETION_DLG_2"},
    {1478, L"ID_WELCOME_WIZARD_COMPLETION_DLG_3"},
};

// .jpg, .tif, .gif, .bmp, .png
constexpr int kWelcomeFileTypes[] = {31, 70, 26, 18, 53};

}  // namespace

// The ids are those of the file type table: 31 is in the list and gives true, 32 is not and gives
// false.
bool IsWelcomeFileType(int id) {
  for (int type : kWelcomeFileTypes) {
    if (type == id) return true;
  }
  return false;
}

// ---------------------------------------------------------------------------
// Welcome: the browser's mode

CWelcomeWizardWelcomePage::CWelcomeWizardWelcomePage()
    : title_(theApp.GetLocalizedText(L"ID_WELCOME_WIZARD_WELCOME_DLG")) {
  // The page structure keeps only the pointer, so the text has to live in title_ as long as the
  // page does; a temporary string would dangle.
  SetTitle(title_.c_str());
}

LRESULT CWelcomeWizardWelcomePage::OnInitDialog(UINT, WPARAM, LPARAM, BOOL& handled) {
  SetDialogTexts(m_hWnd, kWelcomeTexts);
  // Centres the whole sheet, not just this page. It is done here because this page is the first to
  // be created.
  CenterWindowOn(GetPropertySheet(), nullptr);
  // The lowest bit of `style` stands for the full mode.
  bool full = (theApp.Settings().style & 1) != 0;
  CheckRadioButton(kFullMode, kCompactMode, full ? kFullMode : kCompactMode);
  handled = FALSE;
  return TRUE;
}

BOOL CWelcomeWizardWelcomePage::OnSetActive() {
  SetWizardButtons(PSWIZB_NEXT);
  return TRUE;
}

// Full mode sends command 473, compact mode 474.
LRESULT CWelcomeWizardWelcomePage::OnMode(WORD code, WORD id, HWND, BOOL&) {
  // The browser changes at once (and ignores its own mode); the choice is
  // not kept for Finish. A radio button taking the focus unchecked also
  // reports a click: only a checked one counts.
  if (code == BN_CLICKED && IsDlgButtonChecked(id) == BST_CHECKED)
    theApp.SendToMainFrame(WM_COMMAND, id == kFullMode ? 473 : 474, 0);
  return 0;
}

// ---------------------------------------------------------------------------
// File types

CWelcomeWizardFileAssociationsPage::CWelcomeWizardFileAssociationsPage()
    : title_(theApp.GetLocalizedText(L"ID_WELCOME_WIZARD_FILEASSOCIATIONS_DLG")) {
  SetTitle(title_.c_str());
}

LRESULT CWelcomeWizardFileAssociationsPage::OnInitDialog(UINT, WPARAM, LPARAM, BOOL& handled) {
  SetDialogTexts(m_hWnd, kAssociationTexts);
  // A row starts checked if its type is already associated, or if it is one of the welcome types
  // in the picture group. This runs once, when the page is created, so going Back and returning
  // keeps the user's own ticks.
  FillFileTypeList(GetDlgItem(kList), 250, [](int id, FileTypeTableKind group) {
    return IsFileTypeAssociated(id) || (group == kPictureTypes && IsWelcomeFileType(id));
  });
  handled = FALSE;
  return TRUE;
}

BOOL CWelcomeWizardFileAssociationsPage::OnSetActive() {
  SetWizardButtons(PSWIZB_BACK | PSWIZB_NEXT);
  return TRUE;
}

int CWelcomeWizardFileAssociationsPage::OnWizardNext() {
  HWND list = GetDlgItem(kList);
  // Next can be pressed again after Back; without the clearing, each pass would add the same types
  // once more.
  choices->fileTypes.clear();
  for (int row = 0, count = ListView_GetItemCount(list); row < count; row++) {
    if (ListView_GetCheckState(list, row)) choices->fileTypes.push_back(FileTypeOfRow(list, row));
  }
  // Zero lets the sheet move to the following page; -1 would hold it here.
  return 0;
}

LRESULT CWelcomeWizardFileAssociationsPage::OnCheckAll(WORD, WORD id, HWND, BOOL&) {
  // Both buttons share this handler: Select all checks the rows, the other button unchecks them.
  CheckAllRows(GetDlgItem(kList), id == kSelectAll);
  return 0;
}

// ---------------------------------------------------------------------------
// System choices

CWelcomeWizardSystemPage::CWelcomeWizardSystemPage()
    : title_(theApp.GetLocalizedText(L"ID_WELCOME_WIZARD_SYSTEM_DLG")) {
  SetTitle(title_.c_str());
}

LRESULT CWelcomeWizardSystemPage::OnInitDialog(UINT, WPARAM, LPARAM, BOOL& handled) {
  SetDialogTexts(m_hWnd, kSystemTexts);
  handled = FALSE;
  return TRUE;
}

// Runs on each showing, not just the first. The record starts with 1 in all four fields, so that
// is what the first showing passes on; later ones show what the last Next stored.
BOOL CWelcomeWizardSystemPage::OnSetActive() {
  // The record, not the boxes: leaving with Back forgets what changed here.
  CheckDlgButton(kTray, UINT(CheckStateOf(choices->tray)));
  CheckDlgButton(kStartMenu, UINT(CheckStateOf(choices->startMenu)));
  CheckDlgButton(kDesktop, UINT(CheckStateOf(choices->desktop)));
  CheckDlgButton(kQuickLaunch, UINT(CheckStateOf(choices->quickLaunch)));
  SetWizardButtons(PSWIZB_BACK | PSWIZB_NEXT);
  return TRUE;
}

int CWelcomeWizardSystemPage::OnWizardNext() {
  // The state is kept as an int and not reduced to yes or no, so an indeterminate box (2) would
  // reach Finish unchanged.
  choices->tray = int(IsDlgButtonChecked(kTray));
  choices->startMenu = int(IsDlgButtonChecked(kStartMenu));
  choices->desktop = int(IsDlgButtonChecked(kDesktop));
  choices->quickLaunch = int(IsDlgButtonChecked(kQuickLaunch));
  return 0;
}

// ---------------------------------------------------------------------------
// Completion

CWelcomeWizardCompletionPage::CWelcomeWizardCompletionPage()
    : title_(theApp.GetLocalizedText(L"ID_WELCOME_WIZARD_COMPLETION_DLG")) {
  SetTitle(title_.c_str());
}

LRESULT CWelcomeWizardCompletionPage::OnInitDialog(UINT, WPARAM, LPARAM, BOOL& handled) {
  SetDialogTexts(m_hWnd, kCompletionTexts);
  handled = FALSE;
  return TRUE;
}

BOOL CWelcomeWizardCompletionPage::OnSetActive() {
  SetWizardButtons(PSWIZB_BACK | PSWIZB_FINISH);
  return TRUE;
}

// Finish is offered only on this page, and getting here takes a Next on both choice pages, so the
// record is filled by now. Returning TRUE lets the wizard close.
BOOL CWelcomeWizardCompletionPage::OnWizardFinish() {
  // Tray mode as the options' system page applies it (with the start-up
  // shortcut), so that page shows the same choice afterwards.
  ApplySystemChoices(choices->tray, choices->startMenu, choices->desktop, choices->quickLaunch);
  // Types not chosen stay as they are, associated or not.
  for (int type : choices->fileTypes) AssociateFileType(type, true);
  // Comes after both steps, so that settings they change are included in what is saved.
  theApp.SaveSettings();
  return TRUE;
}

// ---------------------------------------------------------------------------
// The wizard

CWelcomeWizard::CWelcomeWizard() {
  SetWizardMode();
  // The pages use `choices` without a null check, so the pointers must be set before the sheet is
  // shown. They point into this object, which is why the wizard cannot be copied: a copy's pages
  // would write to the original's record.
  associations.choices = &choices;
  system.choices = &choices;
  completion.choices = &choices;
  // The order added is the order shown. The buttons rely on it: the first page offers no Back, and
  // only the last one offers Finish.
  AddPage(welcome);
  AddPage(associations);
  AddPage(system);
  AddPage(completion);
}

INT_PTR RunWelcomeWizard(HWND owner) {
  // The wizard can live on the stack because DoModal returns only after the sheet has closed.
  CWelcomeWizard wizard;
  return wizard.DoModal(owner);
}
