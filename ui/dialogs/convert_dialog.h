// The convert dialog (resource 330): the output format and the folder into
// which the chosen pictures are converted, remembered in the settings key
// ("ConvertEncoderType" read at opening and written at OK, "ConvertPath"
// written at OK). Its upper half, the format chooser, is shared with the
// acquisition output settings.
#pragma once

#include <windows.h>

#include "atl/atl.h"
#include "imaging/image.h"
#include "ui/skin/dialog.h"

// The formats the chooser offers, by output format id (1 BMP ... 11 WBMP),
// in the order of its list. Ids 3, 7 and 8 are valid but not offered.
struct OutputFormatEntry {
  int id;
  const wchar_t* name;
};
extern const OutputFormatEntry kOutputFormatList[8];
// The list position of an output format id, -1 when the list lacks it.
int OutputFormatPosition(int id);

// The chooser on a dialog: list 1139 and its options button 1123.
void FillFormatChooser(HWND dialog, int outputFormat);
// The id of the selected entry; `current` when none is selected.
int ReadSelectedFormat(HWND dialog, int current);
// Enables the options button for the formats with save options (JPEG, PNG).
void UpdateOptionsButton(HWND dialog, int outputFormat);

class CConvertDialog : public CDialog<330, true>, public ATL::CWinDataExchange<CConvertDialog> {
 public:
  using Template = CDialog<330, true>;
  enum : int { kFormats = 1139, kOptions = 1123, kFolder = 1015, kBrowse = 1055, kUseDefault = 1070 };

  int outputFormat = 10;
  wchar_t targetFolder[MAX_PATH] = {};  // in: the first folder shown; out after OK: without a trailing backslash

  BEGIN_DDX_MAP(CConvertDialog)
  DDX_TEXT(kFolder, targetFolder)
  END_DDX_MAP()

  BEGIN_MSG_MAP(CConvertDialog)
  MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
  COMMAND_ID_HANDLER(IDOK, OnOK)
  COMMAND_ID_HANDLER(kBrowse, OnBrowse)
  COMMAND_ID_HANDLER(kUseDefault, OnUseDefault)
  COMMAND_ID_HANDLER(kOptions, OnOptions)
  COMMAND_HANDLER(kFormats, CBN_SELCHANGE, OnFormatChanged)
  CHAIN_MSG_MAP(Template)
  END_MSG_MAP()

 private:
  LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL& handled);
  LRESULT OnOK(WORD, WORD, HWND, BOOL& handled);
  LRESULT OnBrowse(WORD, WORD, HWND, BOOL&);
  LRESULT OnUseDefault(WORD, WORD, HWND, BOOL&);
  LRESULT OnOptions(WORD, WORD, HWND, BOOL&);
  LRESULT OnFormatChanged(WORD, WORD, HWND, BOOL&);
};
