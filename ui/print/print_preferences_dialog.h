// The print preferences dialog (298): the printer, its driver's document
// settings, the panels' measurement unit and the page background colour.
// The caller fills the four values, runs the dialog and reads them back
// after IDOK. The settings buffer is handed in by the workspace or made by
// the dialog the first time the driver's settings are asked for; the
// driver edits it in place, so its changes stay even when the dialog is then
// cancelled (they take effect the next time the printer's context is made).
#pragma once

#include <windows.h>

#include <string>

#include "atl/atl.h"
#include "ui/skin/colour_button.h"
#include "ui/skin/dialog.h"

class CPrintPreferencesDialog : public CDialog<298, true> {
 public:
  using Template = CDialog<298, true>;
  enum : int { kPrinterList = 1113, kPrinterSettings = 1099, kUnitList = 1230, kColor = 1235 };

  CPrintPreferencesDialog() = default;
  CPrintPreferencesDialog(const CPrintPreferencesDialog&) = delete;
  CPrintPreferencesDialog& operator=(const CPrintPreferencesDialog&) = delete;

  int m_unit = 0;                 // 0 inch, 1 cm, 2 mm
  DEVMODEW* m_devMode = nullptr;  // malloc'ed; owned by whoever takes it after the dialog
  std::wstring m_printer;
  COLORREF m_backgroundColor = RGB(255, 255, 255);
  CColorButton m_colorButton;

  bool OpenSelectedPrinter(HANDLE* printer, std::wstring* name);
  static DEVMODEW* CreateDevMode(HANDLE printer, const wchar_t* name);

  // The driver's document settings call; its prompting form runs the
  // driver's own dialog, which tests replace.
  using DocumentPropertiesFunction = LONG(WINAPI*)(HWND, HANDLE, LPWSTR, PDEVMODEW, PDEVMODEW, DWORD);
  static DocumentPropertiesFunction s_documentProperties;

  BEGIN_MSG_MAP(CPrintPreferencesDialog)
  MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
  COMMAND_ID_HANDLER(IDOK, OnOK)
  COMMAND_ID_HANDLER(kPrinterSettings, OnPrinterProperties)
  CHAIN_MSG_MAP(Template)
  REFLECT_NOTIFICATIONS()
  END_MSG_MAP()

 private:
  LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL& handled);
  LRESULT OnOK(WORD, WORD, HWND, BOOL& handled);
  LRESULT OnPrinterProperties(WORD, WORD, HWND, BOOL&);
  void FillPrinterList();
  bool FitDevMode(HANDLE printer, const wchar_t* name);
};
