// Where acquired pictures go: COutputSettingDialog (resource 324) edits the
// five acquisition output settings (format, file name prefix, sequence
// start, number of digits, folder); the caller copies them in, and back
// after OK. MakeAcquiredFileName names each acquired file from them.
#pragma once

#include <windows.h>

#include <string>

#include "atl/atl.h"
#include "ui/skin/dialog.h"

// "<folder>\<prefix><number><extension>": the number zero-padded to at
// least `digits` characters when `digits` > 0 (a minus sign goes before
// the zeros), folder and prefix taken literally. Empty when the name would
// not fit in 259 characters.
std::wstring MakeAcquiredFileName(const wchar_t* folder, const wchar_t* prefix, int digits, int number,
                                  const wchar_t* extension);

// The first name from `start` upward (by one) that names no file yet;
// nothing is reserved, so two acquisitions in a row each search again.
// Empty when no name fits or the numbers run out.
std::wstring FindFreeAcquiredFileName(const wchar_t* folder, const wchar_t* prefix, int digits, int start,
                                      const wchar_t* extension);

class COutputSettingDialog : public CDialog<324, true>, public ATL::CWinDataExchange<COutputSettingDialog> {
 public:
  using Template = CDialog<324, true>;
  enum : int {
    kFormats = 1139,
    kOptions = 1123,
    kPrefix = 1058,
    kStart = 1059,
    kStartArrows = 1215,
    kDigits = 1060,
    kDigitsArrows = 1216,
    kFolder = 1015,
    kBrowse = 1055,
    kUseCurrent = 1111,
  };

  int outputFormat = 1;                  // output format id, 1 to 11
  wchar_t prefix[MAX_PATH] = {};
  int sequenceStart = 1;
  int digits = 0;
  wchar_t folder[MAX_PATH] = {};         // out after OK: without a trailing backslash
  wchar_t currentFolder[MAX_PATH] = {};  // the caller's folder for "use current"

  BEGIN_DDX_MAP(COutputSettingDialog)
  DDX_TEXT(kPrefix, prefix)
  DDX_TEXT(kFolder, folder)
  DDX_INT(kStart, sequenceStart)
  DDX_INT(kDigits, digits)
  END_DDX_MAP()

  BEGIN_MSG_MAP(COutputSettingDialog)
  MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
  COMMAND_ID_HANDLER(IDOK, OnOK)
  COMMAND_ID_HANDLER(kBrowse, OnBrowse)
  COMMAND_ID_HANDLER(kUseCurrent, OnUseCurrent)
  COMMAND_ID_HANDLER(kOptions, OnOptions)
  COMMAND_HANDLER(kFormats, CBN_SELCHANGE, OnFormatChanged)
  CHAIN_MSG_MAP(Template)
  END_MSG_MAP()

 private:
  LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL& handled);
  LRESULT OnOK(WORD, WORD, HWND, BOOL& handled);
  LRESULT OnBrowse(WORD, WORD, HWND, BOOL&);
  LRESULT OnUseCurrent(WORD, WORD, HWND, BOOL&);
  LRESULT OnOptions(WORD, WORD, HWND, BOOL&);
  LRESULT OnFormatChanged(WORD, WORD, HWND, BOOL&);
  // Each field on its own: a failed one beeps (and a number reads 0), the
  // others are still read.
  void ReadFields();
};

// The browser's output settings command: runs the dialog on the
// application's five settings, with `currentFolder` for "use current", and
// copies them back after OK.
bool EditAcquisitionOutputSettings(HWND owner, const wchar_t* currentFolder);
