/*
 * Runs a property sheet of four pages over the settings object in theApp, the file associations,
 * the context-menu settings and the shortcuts. A page copies the present state into its controls
 * in OnInitDialog, and its own choices stay in the controls until OnApply reads them back and
 * stores them. The browser and viewer pages do this for their check boxes through tables of
 * control id and settings member, walked one way to show and the other way to store. Where a
 * change must reach open windows, the old value is taken before the store and the message goes out
 * after it.
 */
#include "ui/dialogs/options_sheet.h"

#include <commctrl.h>
#include <shlobj.h>

#include <atomic>

#include "app/application.h"
#include "app/desktop/file_associations.h"
#include "app/desktop/file_type_table.h"
#include "app/items/file_kinds.h"
#include "app/pictures/picture_saving.h"
#include "ui/dialogs/dialog_texts.h"

namespace {

// Written by SetSelectedTreeFolderQuery and read by OnUseCurrent. Being atomic, the pointer can be
// replaced on one thread while another reads it.
std::atomic<SelectedTreeFolderFn> g_treeFolderQuery{nullptr};

// Pairs a control id with the key of its localized text. The bare numbers are controls the page
// class has no name for, as the code touches them only here. The folder and image preview groups
// share their wording, so some keys appear twice.
const DialogText kExplorerTexts[] = {
    {CExplorerPage::kSaveConfirm, L"ID_OPTIONSEXPLORERDLG_PROMPTSAVEIMAGEFILE"},
    {CExplorerPage::kBatchConfirm, L"ID_OPTIONSEXPLORERDLG_PROMPTSAVEBATCHPROCESSED"},
    {CExplorerPage::kDeleteConfirm, L"ID_OPTIONSEXPLORERDLG_DELETECONFIRM"},
    {CExplorerPage::kDetectDevice, L"ID_OPTIONSEXPLORERDLG_DETECTNEWDEVICE"},
    {1403, L"ID_OPTIONSEXPLORERDLG_1"},
    {1311, L"ID_OPTIONSEXPLORERDLG_2"},
    {1404, L"ID_OPTIONSEXPLORERDLG_3"},
    {CExplorerPage::kFolderActivate, L"ID_OPTIONSEXPLORERDLG_ACTIVATE"},
    {CExplorerPage::kFolderCtrl, L"ID_OPTIONSEXPLORERDLG_CTRLACTIVATE"},
    {1405, L"ID_HOVERTIME_TITLE"},
    {1406, L"ID_MS"},
    {1407, L"ID_OPTIONSEXPLORERDLG_6"},
    {1408, L"ID_OPTIONSEXPLORERDLG_7"},
    {1409, L"ID_OPTIONSEXPLORERDLG_8"},
    {CExplorerPage::kImageActivate, L"ID_OPTIONSEXPLORERDLG_ACTIVATE"},
    {CExplorerPage::kImageCtrl, L"ID_OPTIONSEXPLORERDLG_CTRLACTIVATE"},
    {1410, L"ID_HOVERTIME_TITLE"},
    {1411, L"ID_MS"},
    {CExplorerPage::kUseCurrent, L"ID_USECURRENTLOCATION"},
    {CExplorerPage::kUseDefault, L"ID_USEDEFAULT"},
    {CExplorerPage::kBrowse, L"ID_BROWSE"},
};

const DialogText kViewerTexts[] = {
    {CViewerPage::kFullScreen, L"ID_FULLSCREENMODE_BTN"},
    {CViewerPage::kSaveConfirm, L"ID_OPTIONSVIEWERDLG_PROMPT_SAVE_IMAGE_FILE"},
    {CViewerPage::kDeleteConfirm, L"ID_OPTIONSVIEWERDLG_DELETECONFIRM"},
    {CViewerPage::kCloseReturn, L"ID_OPTIONSVIEWERDLG_CLOSERETURNEXPLORER"},
    {CViewerPage::kRepeat, L"ID_OPTIONSVIEWERDLG_REPEAT"},
    {CViewerPage::kShowShadow, L"ID_SHOW_SHADOW"},
    {1420, L"ID_OPTIONSVIEWERDLG_1"},
    {CViewerPage::kDblClickReturn, L"ID_OPTIONSVIEWERDLG_MOUSE_LDBLCLK_RETURN_EXPLORER"},
    {CViewerPage::kDblClickNext, L"ID_OPTIONSVIEWERDLG_MOUSE_LDBLCLK_BROWSE_NEXT_IMAGE"},
    {1421, L"ID_OPTIONSVIEWERDLG_2"},
    {CViewerPage::kWheelBrowse, L"ID_OPTIONSVIEWERDLG_MOUSE_WHEEL_BROWSE"},
    {CViewerPage::kWheelZoom, L"ID_OPTIONSVIEWERDLG_MOUSE_WHEEL_ZOOM"},
    {CViewerPage::kWheelMove, L"ID_OPTIONSVIEWERDLG_MOUSE_WHEEL_MOVE"},
};

const DialogText kAssociationTexts[] = {
    {1412, L"ID_OPTIONSFILEASSOCIATIONSDLG_1"},
    {1413, L"ID_OPTIONSFILEASSOCIATIONSDLG_2"},
    {CFileAssociationsPage::kSelectAll, L"ID_SELECTALL_BTN"},
    {CFileAssociationsPage::kRemoveAll, L"ID_REMOVEALL_BTN"},
    {CFileAssociationsPage::kOptions, L"ID_OPTIONS_BTN"},
};

const DialogText kSystemTexts[] = {
    {CSystemPage::kTray, L"ID_OPTIONSSYSTEMDLG_TRAYICON"},
    {CSystemPage::kStartMenu, L"ID_OPTIONSSYSTEMDLG_STARTMENUICON"},
    {CSystemPage::kDesktop, L"ID_OPTIONSSYSTEMDLG_DESKTOPICON"},
    {CSystemPage::kQuickLaunch, L"ID_OPTIONSSYSTEMDLG_QUICKLAUNCHBARICON"},
    {1418, L"ID_OPTIONSSYSTEMDLG_1"},
    {1419, L"ID_OPTIONSSYSTEMDLG_2"},
    {CSystemPage::kBrowse, L"ID_OPTIONSSYSTEMDLG_FOLDERCONTEXTMENUBROWSE"},
    {CSystemPage::kSubfolder, L"ID_OPTIONSSYSTEMDLG_IMAGECONTEXTMENUSUBFOLDER"},
    {CSystemPage::kView, L"ID_OPTIONSSYSTEMDLG_IMAGECONTEXTMENUVIEW"},
    {CSystemPage::kPrint, L"ID_OPTIONSSYSTEMDLG_IMAGECONTEXTMENUPRINT"},
    {CSystemPage::kEmail, L"ID_OPTIONSSYSTEMDLG_IMAGECONTEXTMENUEMAIL"},
    {CSystemPage::kPlay, L"ID_OPTIONSSYSTEMDLG_MEDIACONTEXTMENUPLAY"},
};

// Ties a check box to a bool of AppSettings by member pointer, so one table serves both ShowChecks
// and StoreChecks and the two directions cannot drift apart. A new plain check box needs only a
// row here, besides its id and text.
struct CheckSetting {
  int id;
  bool AppSettings::*setting;
};

// Holds only the bool settings; the home folder and the three numbers need validation and are
// handled by hand in OnInitDialog and OnApply.
const CheckSetting kExplorerChecks[] = {
    {CExplorerPage::kSaveConfirm, &AppSettings::explorerSaveConfirmation},
    {CExplorerPage::kBatchConfirm, &AppSettings::explorerBatchProcessedSaveConfirmation},
    {CExplorerPage::kDeleteConfirm, &AppSettings::explorerConfirmDeletion},
    {CExplorerPage::kDetectDevice, &AppSettings::explorerDetectNewDevice},
    {CExplorerPage::kFolderActivate, &AppSettings::folderPreviewActivate},
    {CExplorerPage::kFolderCtrl, &AppSettings::folderPreviewCtrlActivate},
    {CExplorerPage::kImageActivate, &AppSettings::imagePreviewActivate},
    {CExplorerPage::kImageCtrl, &AppSettings::imagePreviewCtrlActivate},
};

const CheckSetting kViewerChecks[] = {
    {CViewerPage::kFullScreen, &AppSettings::viewerFullscreen},
    {CViewerPage::kSaveConfirm, &AppSettings::viewerSaveConfirmation},
    {CViewerPage::kDeleteConfirm, &AppSettings::viewerConfirmDeletion},
    {CViewerPage::kCloseReturn, &AppSettings::viewerCloseReturnExplorer},
    {CViewerPage::kRepeat, &AppSettings::viewerRepeat},
    {CViewerPage::kShowShadow, &AppSettings::viewerShowShadow},
};

// Taking the array by reference lets N be deduced, so the loop covers the whole table without a
// count passed along.
template <size_t N>
void ShowChecks(HWND page, const CheckSetting (&checks)[N]) {
  const AppSettings& s = theApp.Settings();
  for (const CheckSetting& c : checks) CheckDlgButton(page, c.id, (s.*c.setting) ? BST_CHECKED : BST_UNCHECKED);
}

template <size_t N>
void StoreChecks(HWND page, const CheckSetting (&checks)[N]) {
  AppSettings& s = theApp.Settings();
  // Only BST_CHECKED counts as true, so an indeterminate box would be stored as false.
  for (const CheckSetting& c : checks) s.*c.setting = IsDlgButtonChecked(page, c.id) == BST_CHECKED;
}

// The index of the checked radio button of a group, or `fallback`.
int CheckedIndex(HWND page, int first, int last, int fallback) {
  // The ids from first to last must be consecutive and in the order of the stored values, as the
  // result is a plain difference: with the wheel group 1136 to 1138, a checked 1137 gives 1.
  for (int id = first; id <= last; id++) {
    if (IsDlgButtonChecked(page, id) == BST_CHECKED) return id - first;
  }
  return fallback;
}

std::wstring DocumentsFolder() {
  wchar_t path[MAX_PATH] = {};
  // CSIDL_FLAG_CREATE makes the documents folder if it does not exist yet, so the path offered as
  // default can be used at once.
  SHGetFolderPathW(nullptr, CSIDL_PERSONAL | CSIDL_FLAG_CREATE, nullptr, 0, path);
  return path;
}

// The sheet opening on this page is centred on the work area once.
void CentreSheetOnce(HWND page, bool* centre) {
  // The flag belongs to the page and is cleared before centring, so a sheet the user has moved is
  // not pulled back. The sheet itself is the page's parent window.
  if (!*centre) return;
  *centre = false;
  CenterWindowOn(GetParent(page), nullptr);
}

}  // namespace

void FillFileTypeList(HWND list, int columnWidth, bool (*checked)(int id, FileTypeTableKind group)) {
  ListView_SetExtendedListViewStyle(list, LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT);
  ListView_SetImageList(list, theApp.GetFileTypeImageList(), LVSIL_SMALL);
  ListView_EnableGroupView(list, TRUE);
  LVCOLUMNW column = {LVCF_WIDTH};
  column.cx = columnWidth;
  ListView_InsertColumn(list, 0, &column);
  // The order must match the values of FileTypeTableKind, because the index is used as group id
  // and also cast to that type to pick the table.
  const wchar_t* headers[3] = {L"ID_IMAGE_GROUP", L"ID_VIDEO_GROUP", L"ID_AUDIO_GROUP"};
  // Runs on across the groups, since list rows are numbered through the whole list: if the first
  // table had 40 entries, the second group would begin at row 40.
  int row = 0;
  for (int group = 0; group < 3; group++) {
    // A local copy is needed because pszHeader takes a non-const pointer, and the buffer must live
    // until ListView_InsertGroup returns.
    std::wstring header = theApp.GetLocalizedText(headers[group]);
    LVGROUP g = {sizeof(g)};
    g.mask = LVGF_HEADER | LVGF_GROUPID;
    g.pszHeader = header.data();
    g.iGroupId = group;
    ListView_InsertGroup(list, -1, &g);
    size_t count = 0;
    const FileTypeRow* rows = FileTypeTable(FileTypeTableKind(group), &count);
    // The tables' order, group after group.
    for (size_t i = 0; i < count; i++, row++) {
      std::wstring text = std::wstring(rows[i].extension) + L" (" + rows[i].description + L")";
      LVITEMW item = {LVIF_TEXT | LVIF_IMAGE | LVIF_PARAM | LVIF_GROUPID};
      item.iItem = row;
      item.pszText = text.data();
      item.iImage = GetFileTypeIconIndex(rows[i].id);
      // The id kept here is what FileTypeOfRow returns later; row numbers carry no meaning outside
      // the list.
      item.lParam = rows[i].id;
      item.iGroupId = group;
      int at = ListView_InsertItem(list, &item);
      // Set in a second step on the index the insert returned. On a page that handles
      // LVN_ITEMCHANGED, this already raises that notification.
      ListView_SetCheckState(list, at, checked(rows[i].id, FileTypeTableKind(group)));
    }
  }
}

// Relies on the item data written by FillFileTypeList. The callers here pass only rows the list
// itself has reported.
int FileTypeOfRow(HWND list, int row) {
  LVITEMW item = {LVIF_PARAM};
  item.iItem = row;
  ListView_GetItem(list, &item);
  return int(item.lParam);
}

void CheckAllRows(HWND list, bool on) {
  // Each row whose check really changes sends LVN_ITEMCHANGED, which is how the association page
  // gets flagged as changed by its two buttons.
  for (int row = 0, count = ListView_GetItemCount(list); row < count; row++) ListView_SetCheckState(list, row, on);
}

void ApplySystemChoices(int tray, int startMenu, int desktop, int quickLaunch) {
  // Any nonzero value counts as chosen, so an indeterminate box (2) acts like a checked one. The
  // shortcut is tested first, while the icon call is made on every run.
  if (tray) {
    if (!theApp.HasStartupShortcut()) theApp.CreateStartupShortcut();
    theApp.AddTrayIcon();
  } else {
    if (theApp.HasStartupShortcut()) theApp.DeleteStartupShortcut();
    theApp.RemoveTrayIcon();
  }
  theApp.Settings().trayIcon = tray != 0;
  // From here each pair compares the choice with what exists, so applying the same choices twice
  // creates and deletes nothing the second time.
  if (desktop && !theApp.HasDesktopShortcut()) theApp.CreateDesktopShortcut();
  if (!desktop && theApp.HasDesktopShortcut()) theApp.DeleteDesktopShortcut();
  if (startMenu && !theApp.HasStartMenuShortcut()) theApp.CreateStartMenuShortcut();
  if (!startMenu && theApp.HasStartMenuShortcut()) theApp.DeleteStartMenuShortcut();
  if (quickLaunch && !theApp.HasQuickLaunchShortcut()) theApp.CreateQuickLaunchShortcut();
  if (!quickLaunch && theApp.HasQuickLaunchShortcut()) theApp.DeleteQuickLaunchShortcut();
}

void SetSelectedTreeFolderQuery(SelectedTreeFolderFn query) { g_treeFolderQuery = query; }

// The three accepted values equal BST_UNCHECKED, BST_CHECKED and BST_INDETERMINATE, so the result
// can go straight to CheckDlgButton; 3 or -1 becomes unchecked.
int CheckStateOf(int value) { return value >= 0 && value <= 2 ? value : 0; }

// ---------------------------------------------------------------------------
// Browser options

CExplorerPage::CExplorerPage() : title_(theApp.GetLocalizedText(L"ID_OPTIONSEXPLORERDLG")) {
  // The text is kept in a member, so the pointer handed over here stays valid as long as the page
  // does.
  SetTitle(title_.c_str());
}

LRESULT CExplorerPage::OnInitDialog(UINT, WPARAM, LPARAM, BOOL& handled) {
  SetDialogTexts(m_hWnd, kExplorerTexts);
  CentreSheetOnce(m_hWnd, &centre);
  ::SendDlgItemMessageW(m_hWnd, kThumbnailsSpin, UDM_SETRANGE32, 1, 10);
  const AppSettings& s = theApp.Settings();
  ShowChecks(m_hWnd, kExplorerChecks);
  SetDlgItemTextW(kHomeFolder, s.homeFolder);
  // The cast and the signed flag belong together: a negative setting is shown with its minus sign,
  // not as a huge number.
  SetDlgItemInt(kFolderHover, UINT(s.folderPreviewHoverTime), TRUE);
  SetDlgItemInt(kThumbnails, UINT(s.folderPreviewThumbnails), TRUE);
  SetDlgItemInt(kImageHover, UINT(s.imagePreviewHoverTime), TRUE);
  // Leaves the message unhandled, so it goes on to the chained base class map.
  handled = FALSE;
  return TRUE;
}

LRESULT CExplorerPage::OnUseDefault(WORD, WORD, HWND, BOOL&) {
  // Changes the edit only; the home folder setting waits for OnApply, as with the other two folder
  // buttons.
  SetDlgItemTextW(kHomeFolder, DocumentsFolder().c_str());
  return 0;
}

LRESULT CExplorerPage::OnUseCurrent(WORD, WORD, HWND, BOOL&) {
  // With no browser nothing happens; a tag selected in its tree empties the
  // edit.
  wchar_t folder[MAX_PATH] = {};
  // Loaded once into a local, so the pointer tested is the pointer called even if the query is
  // replaced meanwhile.
  SelectedTreeFolderFn query = g_treeFolderQuery.load();
  if (query && query(folder)) SetDlgItemTextW(kHomeFolder, folder);
  return 0;
}

LRESULT CExplorerPage::OnBrowse(WORD, WORD, HWND, BOOL&) {
  BrowseIntoField(m_hWnd, kHomeFolder);
  return 0;
}

// Accepts a number from min to max inclusive. Empty, non-numeric or overflowing text clears ok and
// is refused like a value out of range: for 1 to 10, both an empty edit and 11 fail. On failure
// the focus moves to the edit and *value stays untouched.
bool CExplorerPage::ReadNumber(int id, int min, int max, int* value) {
  BOOL ok = FALSE;
  int read = int(GetDlgItemInt(id, &ok, TRUE));
  if (!ok || read < min || read > max) {
    MessageBeep(MB_OK);
    ::SetFocus(GetDlgItem(id));
    return false;
  }
  *value = read;
  return true;
}

// Checks every input before the first store, so a refused Apply leaves the settings as they were.
BOOL CExplorerPage::OnApply() {
  wchar_t folder[MAX_PATH + 1] = {};
  int length = ::GetWindowTextLengthW(GetDlgItem(kHomeFolder));
  // The setting takes 259 characters and a terminator. A longer path is refused here, as the copy
  // below would otherwise cut it silently.
  if (length > MAX_PATH - 1) {
    MessageBeep(MB_OK);
    ::SetFocus(GetDlgItem(kHomeFolder));
    return FALSE;
  }
  GetDlgItemTextW(kHomeFolder, folder, MAX_PATH);
  int folderHover = 0, thumbnails = 0, imageHover = 0;
  // The chain stops at the first bad number, so there is one beep and the focus lands on that
  // edit.
  if (!ReadNumber(kFolderHover, 0, 2000, &folderHover) || !ReadNumber(kThumbnails, 1, 10, &thumbnails) ||
      !ReadNumber(kImageHover, 0, 2000, &imageHover))
    return FALSE;  // nothing stored
  AppSettings& s = theApp.Settings();
  // Must be read before the assignments below, or the comparison that decides on the message would
  // never see a difference.
  int oldThumbnails = s.folderPreviewThumbnails;
  lstrcpynW(s.homeFolder, folder, MAX_PATH);
  s.folderPreviewHoverTime = folderHover;
  s.folderPreviewThumbnails = thumbnails;
  s.imagePreviewHoverTime = imageHover;
  StoreChecks(m_hWnd, kExplorerChecks);
  // Sent after all fields are stored, so a receiver that reads the settings finds the new values.
  if (thumbnails != oldThumbnails) theApp.SendToMainFrame(WM_OPTIONSCHANGED, 5, 0);
  theApp.SaveSettings();
  return TRUE;
}

// ---------------------------------------------------------------------------
// Viewer options

CViewerPage::CViewerPage() : title_(theApp.GetLocalizedText(L"ID_OPTIONSVIEWERDLG")) { SetTitle(title_.c_str()); }

LRESULT CViewerPage::OnInitDialog(UINT, WPARAM, LPARAM, BOOL& handled) {
  SetDialogTexts(m_hWnd, kViewerTexts);
  CentreSheetOnce(m_hWnd, &centre);
  ShowChecks(m_hWnd, kViewerChecks);
  const AppSettings& s = theApp.Settings();
  // Only 1 selects the second button; any other stored number falls back to the first.
  CheckRadioButton(kDblClickReturn, kDblClickNext, kDblClickReturn + (s.viewerMouseLDblClk == 1 ? 1 : 0));
  // The setting is an offset from the first id, so 2 checks 1136 + 2 = 1138; a value outside 0 to
  // 2 checks the first button.
  CheckRadioButton(kWheelBrowse, kWheelMove, kWheelBrowse + (s.viewerMouseWheel >= 0 && s.viewerMouseWheel <= 2
                                                                 ? s.viewerMouseWheel
                                                                 : 0));
  handled = FALSE;
  return TRUE;
}

BOOL CViewerPage::OnApply() {
  AppSettings& s = theApp.Settings();
  // With no button checked, the current value is passed as fallback and so survives.
  s.viewerMouseLDblClk = CheckedIndex(m_hWnd, kDblClickReturn, kDblClickNext, s.viewerMouseLDblClk);
  s.viewerMouseWheel = CheckedIndex(m_hWnd, kWheelBrowse, kWheelMove, s.viewerMouseWheel);
  // Taken before StoreChecks overwrites the setting, so viewers are told only of a real change.
  bool oldShadow = s.viewerShowShadow;
  StoreChecks(m_hWnd, kViewerChecks);
  if (s.viewerShowShadow != oldShadow) theApp.SendToViewers(WM_OPTIONSCHANGED, 7, 0);
  theApp.SaveSettings();
  return TRUE;
}

// ---------------------------------------------------------------------------
// File associations

CFileAssociationsPage::CFileAssociationsPage() : title_(theApp.GetLocalizedText(L"ID_OPTIONSFILEASSOCIATIONSDLG")) {
  SetTitle(title_.c_str());
}

LRESULT CFileAssociationsPage::OnInitDialog(UINT, WPARAM, LPARAM, BOOL& handled) {
  SetDialogTexts(m_hWnd, kAssociationTexts);
  // The lambda captures nothing and so converts to the plain function pointer the list helper
  // expects; this page needs no group to tell whether a type is associated.
  FillFileTypeList(GetDlgItem(kList), 300, [](int id, FileTypeTableKind) { return IsFileTypeAssociated(id); });
  ::EnableWindow(GetDlgItem(kOptions), FALSE);
  handled = FALSE;
  return TRUE;
}

// Searching from -1 starts at the top of the list and yields the first selected row. Without a
// selection the result is -1, which callers must test before using it as a type.
int CFileAssociationsPage::SelectedType() const {
  HWND list = GetDlgItem(kList);
  int row = ListView_GetNextItem(list, -1, LVNI_SELECTED);
  return row < 0 ? -1 : FileTypeOfRow(list, row);
}

// Arrives for selection changes as well as check changes, so merely selecting another row also
// flags the page.
LRESULT CFileAssociationsPage::OnItemChanged(int, NMHDR*, BOOL&) {
  SetModified(TRUE);
  int type = SelectedType();
  ::EnableWindow(GetDlgItem(kOptions), type >= 0 && HasSaveOptions(CApplication::GetImageFormatOfFileType(type)));
  return 0;
}

LRESULT CFileAssociationsPage::OnCheckAll(WORD, WORD id, HWND, BOOL&) {
  // Serves both buttons; the id of the clicked one decides between checking and clearing.
  CheckAllRows(GetDlgItem(kList), id == kSelectAll);
  return 0;
}

LRESULT CFileAssociationsPage::OnOptions(WORD, WORD, HWND, BOOL&) {
  int type = SelectedType();
  if (type >= 0) theApp.ShowSaveOptions(CApplication::GetImageFormatOfFileType(type));
  return 0;
}

// Checked types are associated again on every Apply, even if they already were. Unchecked ones are
// released only when associated now, so types this program does not hold are left alone.
BOOL CFileAssociationsPage::OnApply() {
  HWND list = GetDlgItem(kList);
  for (int row = 0, count = ListView_GetItemCount(list); row < count; row++) {
    int type = FileTypeOfRow(list, row);
    if (ListView_GetCheckState(list, row)) {
      AssociateFileType(type, true);
    } else if (IsFileTypeAssociated(type)) {
      AssociateFileType(type, false);
    }
  }
  return TRUE;
}

// ---------------------------------------------------------------------------
// System

CSystemPage::CSystemPage() : title_(theApp.GetLocalizedText(L"ID_OPTIONSSYSTEMDLG")) { SetTitle(title_.c_str()); }

LRESULT CSystemPage::OnInitDialog(UINT, WPARAM, LPARAM, BOOL& handled) {
  SetDialogTexts(m_hWnd, kSystemTexts);
  // The box shows checked only if the setting and the start-up shortcut agree; when the shortcut
  // has been deleted elsewhere, it opens unchecked.
  tray = theApp.Settings().trayIcon && theApp.HasStartupShortcut() ? 1 : 0;
  startMenu = theApp.HasStartMenuShortcut() ? 1 : 0;
  desktop = theApp.HasDesktopShortcut() ? 1 : 0;
  quickLaunch = theApp.HasQuickLaunchShortcut() ? 1 : 0;
  LoadContextMenuSettings(&menus);
  // Gathers the shortcut flags and menu states so that all ten boxes pass through CheckStateOf,
  // whatever numbers were loaded.
  const struct {
    int id;
    int value;
  } boxes[] = {{kTray, tray},           {kStartMenu, startMenu},   {kDesktop, desktop},
               {kQuickLaunch, quickLaunch}, {kBrowse, menus.browse}, {kSubfolder, menus.subfolder},
               {kView, menus.view},     {kPrint, menus.print},     {kEmail, menus.email},
               {kPlay, menus.play}};
  for (const auto& box : boxes) CheckDlgButton(box.id, UINT(CheckStateOf(box.value)));
  handled = FALSE;
  return TRUE;
}

BOOL CSystemPage::OnApply() {
  auto state = [&](int id) { return int(IsDlgButtonChecked(id)); };
  tray = state(kTray);
  startMenu = state(kStartMenu);
  desktop = state(kDesktop);
  quickLaunch = state(kQuickLaunch);
  // Filled by position, so the order must follow the members of CContextMenuSettings.
  menus = {state(kBrowse), state(kSubfolder), state(kView), state(kPrint), state(kEmail), state(kPlay)};
  SaveContextMenuSettings(menus);
  ApplySystemChoices(tray, startMenu, desktop, quickLaunch);
  return TRUE;
}

// ---------------------------------------------------------------------------
// The sheet

COptionsDlg::COptionsDlg(int startPage) : caption_(theApp.GetLocalizedText(L"ID_OPTIONS")) {
  SetTitle(caption_.c_str());
  // The order of these calls fixes the page numbers 0 to 3 that startPage refers to.
  AddPage(explorer);
  AddPage(viewer);
  AddPage(associations);
  AddPage(system);
  // Set before the sheet runs, as the page reads the flag in its OnInitDialog.
  explorer.centre = startPage == 0;
  viewer.centre = startPage == 1;
  // An index outside 0 to 3, such as 7, opens the first page.
  SetActivePage(startPage >= 0 && startPage <= 3 ? startPage : 0);
}

INT_PTR RunOptionsDialog(HWND owner, int startPage) {
  COptionsDlg sheet(startPage);
  return sheet.DoModal(owner);
}
