// The batch rename dialog (resource 253): a prefix, a start number and a
// zero padding for the new names of several files, with a preview of the
// first three names. The values are read from the settings key at every
// opening and written only at OK. The renaming itself is
// BatchRenameFiles's.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "atl/atl.h"
#include "ui/skin/dialog.h"

class CBatchRenameDialog : public CDialog<253, true>, public ATL::CWinDataExchange<CBatchRenameDialog> {
 public:
  using Template = CDialog<253, true>;
  enum : int { kPrefix = 1058, kStart = 1059, kStartSpin = 1215, kPadding = 1060, kPaddingSpin = 1216,
               kPreview = 1217 };

  wchar_t prefix[MAX_PATH] = {};
  int startNumber = 1;
  int zeroPadding = 0;
  std::wstring namingPattern;  // the result: see sequence_names.h
  bool initialised = false;

  BEGIN_DDX_MAP(CBatchRenameDialog)
  DDX_TEXT(kPrefix, prefix)
  END_DDX_MAP()

  BEGIN_MSG_MAP(CBatchRenameDialog)
  MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
  COMMAND_ID_HANDLER(IDOK, OnOK)
  COMMAND_CODE_HANDLER(EN_CHANGE, OnEditChange)
  CHAIN_MSG_MAP(Template)
  END_MSG_MAP()

 private:
  LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL& handled);
  LRESULT OnOK(WORD, WORD, HWND, BOOL& handled);
  LRESULT OnEditChange(WORD, WORD, HWND, BOOL&);
  // The three edits into the fields; a number edit that holds no number
  // reads as 0, with a beep and the focus on it.
  void ReadFields();
  void UpdatePreview();
};

// The browser's rename of two or more selected files, in the view's order:
// runs the dialog and, after OK, gives each file the next name of the
// pattern in `listFolder` (or its own folder when empty), its extension in
// lower case. A name held by a later file of the selection is freed first
// (that file waits under a "qmrntmp" name); a name held by any other file
// is skipped with its number. True after OK; `failed` gets the files that
// could not be renamed (a new path too long, a rename the shell refused).
bool BatchRenameFiles(HWND owner, const std::vector<std::wstring>& paths, const std::wstring& listFolder,
                      std::vector<std::wstring>* failed = nullptr);
// The renaming alone, with the dialog's start number and pattern.
void RenameInSequence(HWND owner, const std::vector<std::wstring>& paths, const std::wstring& listFolder,
                      int startNumber, const std::wstring& pattern, std::vector<std::wstring>* failed);
