// The rename dialog (resource 382: the new name of the file a viewer shows)
// and the replace confirmation (resource 332: yes, yes to all, no or cancel
// for a file that exists). Neither touches a file; the callers act on the
// name or the answer.
#pragma once

#include <windows.h>

#include <string>

#include "atl/atl.h"
#include "ui/skin/dialog.h"

class CRenameDialog : public CDialog<382, true>, public ATL::CWinDataExchange<CRenameDialog> {
 public:
  using Template = CDialog<382, true>;
  enum : int { kName = 1218 };

  wchar_t name[MAX_PATH] = {};  // in: the current name; out after OK: the typed one

  BEGIN_MSG_MAP(CRenameDialog)
  MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
  COMMAND_ID_HANDLER(IDOK, OnOK)
  CHAIN_MSG_MAP(Template)
  END_MSG_MAP()

 private:
  LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL& handled);
  LRESULT OnOK(WORD, WORD, HWND, BOOL& handled);
};

class CConfirmFileReplaceDialog : public CDialog<332, true> {
 public:
  using Template = CDialog<332, true>;
  enum : int { kQuestion = 1156, kYesToAll = 1154 };

  wchar_t fileName[MAX_PATH] = {};  // the name (no folder) of the file that exists

  BEGIN_MSG_MAP(CConfirmFileReplaceDialog)
  MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
  COMMAND_ID_HANDLER(IDYES, OnAnswer)
  COMMAND_ID_HANDLER(kYesToAll, OnAnswer)
  COMMAND_ID_HANDLER(IDNO, OnAnswer)
  COMMAND_ID_HANDLER(IDCANCEL, OnAnswer)
  CHAIN_MSG_MAP(Template)
  END_MSG_MAP()

 private:
  LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL& handled);
  LRESULT OnAnswer(WORD, WORD id, HWND, BOOL&);
};

// The viewer's rename command for the file at `path`: asks for the new name
// and renames the file (a name without extension keeps the file's). True
// when the file was renamed; `newPath` (MAX_PATH characters, optional) then
// holds its new path. A new path of 260 characters or more is refused.
bool RenameShownFile(HWND owner, const wchar_t* path, wchar_t* newPath = nullptr);
