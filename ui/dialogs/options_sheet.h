// The options sheet: browser options (105), viewer options (107), file
// associations (206) and the system page (333). Each page reads the settings
// when it is first shown, flags itself changed on any click or edit, and on
// Apply stores, tells the windows ("OptionsChanged" 5 to the browser when the
// folder-preview thumbnail count changed, 7 to each viewer when the viewer's
// shadow switch changed) and saves the settings. Pages never shown are not
// applied.
#pragma once

#include <windows.h>

#include <string>

#include "app/desktop/file_type_table.h"
#include "atl/atl.h"
#include "ui/dialogs/context_menu_settings.h"

// Every click or edit change of a page's controls flags it changed.
#define QM_OPTIONS_PAGE_CHANGES() \
  if (uMsg == WM_COMMAND && (HIWORD(wParam) == BN_CLICKED || HIWORD(wParam) == EN_CHANGE)) SetModified(TRUE);

class CExplorerPage : public ATL::CPropertyPageImpl<CExplorerPage> {
 public:
  enum { IDD = 105 };
  enum : int { kSaveConfirm = 1096, kBatchConfirm = 1195, kDeleteConfirm = 1036, kDetectDevice = 1274,
               kHomeFolder = 1019, kFolderActivate = 1268, kFolderCtrl = 1269, kFolderHover = 1227,
               kThumbnails = 1265, kThumbnailsSpin = 1267, kImageActivate = 1271, kImageCtrl = 1273,
               kImageHover = 1229, kUseCurrent = 1071, kUseDefault = 1070, kBrowse = 1055 };
  CExplorerPage();
  bool centre = false;  // the sheet opens on this page

  BEGIN_MSG_MAP(CExplorerPage)
  QM_OPTIONS_PAGE_CHANGES()
  MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
  COMMAND_ID_HANDLER(kUseDefault, OnUseDefault)
  COMMAND_ID_HANDLER(kUseCurrent, OnUseCurrent)
  COMMAND_ID_HANDLER(kBrowse, OnBrowse)
  CHAIN_MSG_MAP(ATL::CPropertyPageImpl<CExplorerPage>)
  END_MSG_MAP()

  BOOL OnApply();

 private:
  LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL& handled);
  LRESULT OnUseDefault(WORD, WORD, HWND, BOOL&);
  LRESULT OnUseCurrent(WORD, WORD, HWND, BOOL&);
  LRESULT OnBrowse(WORD, WORD, HWND, BOOL&);
  bool ReadNumber(int id, int min, int max, int* value);
  std::wstring title_;
};

class CViewerPage : public ATL::CPropertyPageImpl<CViewerPage> {
 public:
  enum { IDD = 107 };
  enum : int { kFullScreen = 1073, kSaveConfirm = 1096, kDeleteConfirm = 1036, kCloseReturn = 1074,
               kRepeat = 1034, kShowShadow = 1147, kDblClickReturn = 1152, kDblClickNext = 1153,
               kWheelBrowse = 1136, kWheelZoom = 1137, kWheelMove = 1138 };
  CViewerPage();
  bool centre = false;

  BEGIN_MSG_MAP(CViewerPage)
  QM_OPTIONS_PAGE_CHANGES()
  MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
  CHAIN_MSG_MAP(ATL::CPropertyPageImpl<CViewerPage>)
  END_MSG_MAP()

  BOOL OnApply();

 private:
  LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL& handled);
  std::wstring title_;
};

class CFileAssociationsPage : public ATL::CPropertyPageImpl<CFileAssociationsPage> {
 public:
  enum { IDD = 206 };
  enum : int { kList = 1010, kSelectAll = 1110, kRemoveAll = 1122, kOptions = 1236 };
  CFileAssociationsPage();

  BEGIN_MSG_MAP(CFileAssociationsPage)
  MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
  NOTIFY_HANDLER(kList, LVN_ITEMCHANGED, OnItemChanged)
  COMMAND_ID_HANDLER(kSelectAll, OnCheckAll)
  COMMAND_ID_HANDLER(kRemoveAll, OnCheckAll)
  COMMAND_ID_HANDLER(kOptions, OnOptions)
  CHAIN_MSG_MAP(ATL::CPropertyPageImpl<CFileAssociationsPage>)
  END_MSG_MAP()

  BOOL OnApply();

 private:
  LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL& handled);
  LRESULT OnItemChanged(int, NMHDR*, BOOL&);
  LRESULT OnCheckAll(WORD, WORD id, HWND, BOOL&);
  LRESULT OnOptions(WORD, WORD, HWND, BOOL&);
  int SelectedType() const;
  std::wstring title_;
};

class CSystemPage : public ATL::CPropertyPageImpl<CSystemPage> {
 public:
  enum { IDD = 333 };
  enum : int { kTray = 1168, kStartMenu = 1196, kDesktop = 1157, kQuickLaunch = 1162, kBrowse = 1158,
               kSubfolder = 1159, kView = 1160, kPrint = 1161, kEmail = 1164, kPlay = 1163 };
  CSystemPage();

  int tray = 0, startMenu = 0, desktop = 0, quickLaunch = 0;
  CContextMenuSettings menus;

  BEGIN_MSG_MAP(CSystemPage)
  QM_OPTIONS_PAGE_CHANGES()
  MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
  CHAIN_MSG_MAP(ATL::CPropertyPageImpl<CSystemPage>)
  END_MSG_MAP()

  BOOL OnApply();

 private:
  LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL& handled);
  std::wstring title_;
};

class COptionsDlg : public ATL::CPropertySheetImpl<COptionsDlg> {
 public:
  explicit COptionsDlg(int startPage);

  CExplorerPage explorer;
  CViewerPage viewer;
  CFileAssociationsPage associations;
  CSystemPage system;

 private:
  std::wstring caption_;
};

// The sheet at a page (0 to 3), modal over the owner.
INT_PTR RunOptionsDialog(HWND owner, int startPage);

// A check box's state from a number: 0, 1 and 2 as they are, anything else 0.
int CheckStateOf(int value);

// The file-type list of the association pages: check boxes, the shared
// file-type icons, one untitled column, the three tables as groups (each
// row's item data its file-type id), each row checked as `checked` says.
void FillFileTypeList(HWND list, int columnWidth, bool (*checked)(int id, FileTypeTableKind group));
int FileTypeOfRow(HWND list, int row);
void CheckAllRows(HWND list, bool on);

// Tray mode (the start-up shortcut and the tray icon with it) and the three
// shortcuts: each created when chosen and missing, deleted when not chosen
// and present. The tray-mode setting takes the choice; nothing is saved.
void ApplySystemChoices(int tray, int startMenu, int desktop, int quickLaunch);

// How the browser page's "Use current location" reaches the browser: the
// folder selected in its tree into `path` (260 characters; empty when the
// selection is no folder), false when there is no browser. The browser
// installs it; without one the button does nothing.
using SelectedTreeFolderFn = bool (*)(wchar_t* path);
void SetSelectedTreeFolderQuery(SelectedTreeFolderFn query);
