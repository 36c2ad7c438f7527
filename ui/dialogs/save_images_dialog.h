// The save-edited-images dialog (resource 356): where a batch edit writes
// its pictures: over the sources (0), under new names beside them (1) or
// into another folder (2). Its do-not-show-again box turns the batch-edit
// save question off, after which batch edits replace the sources without
// asking. The choice and the folder are remembered in the settings key
// ("SaveImagesSelection", "SaveImagesPath"), written only at OK.
#pragma once

#include <windows.h>

#include "atl/atl.h"
#include "ui/skin/dialog.h"

class CItems;

class CSaveImagesDialog : public CDialog<356, true>, public ATL::CWinDataExchange<CSaveImagesDialog> {
 public:
  using Template = CDialog<356, true>;
  enum : int { kIcon = 1178, kReplace = 1175, kRename = 1176, kOtherFolder = 1177, kFolder = 1015, kBrowse = 1055,
               kUseCurrent = 1111, kDoNotShowAgain = 1083 };

  int saveChoice = 0;  // 0 replace, 1 new names, 2 other folder
  wchar_t targetFolder[MAX_PATH] = {};
  wchar_t currentFolder[MAX_PATH] = {};  // set by the caller; empty when the shown list is no folder
  int doNotShowAgain = 0;

  BEGIN_DDX_MAP(CSaveImagesDialog)
  DDX_RADIO(kReplace, saveChoice)
  DDX_TEXT(kFolder, targetFolder)
  DDX_CHECK(kDoNotShowAgain, doNotShowAgain)
  END_DDX_MAP()

  BEGIN_MSG_MAP(CSaveImagesDialog)
  MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
  COMMAND_ID_HANDLER(IDOK, OnOK)
  COMMAND_ID_HANDLER(kBrowse, OnBrowse)
  COMMAND_ID_HANDLER(kUseCurrent, OnUseCurrent)
  COMMAND_CODE_HANDLER(BN_CLICKED, OnButtonClicked)
  CHAIN_MSG_MAP(Template)
  END_MSG_MAP()

 private:
  LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL& handled);
  LRESULT OnOK(WORD, WORD, HWND, BOOL& handled);
  LRESULT OnBrowse(WORD, WORD, HWND, BOOL&);
  LRESULT OnUseCurrent(WORD, WORD, HWND, BOOL&);
  LRESULT OnButtonClicked(WORD, WORD id, HWND, BOOL& handled);
  void UpdateControls();
};

// What a batch edit does before it runs, while the batch-edit save question
// is on: asks with the dialog (the current folder from `shown` when it is a
// folder list). False when cancelled: the batch does not run. Otherwise the
// save mode and the target folder (MAX_PATH characters) for the batch, and
// the question stays on unless do-not-show-again was ticked. With the
// question off: mode 0 without asking.
bool AskBatchSaveTarget(HWND owner, CItems* shown, int* saveMode, wchar_t* targetFolder);
