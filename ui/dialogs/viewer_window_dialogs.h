// Two small dialogs of the viewer's and the browser's window commands.
//
// CGotoPageDialog (resource 400): the page to show of a picture of several
// pages, 1 to the page count, with arrows; the caller sets both and reads
// the page after OK.
//
// CArrangeViewersDialog (resource 416): how the open viewers are tiled:
// automatically, in rows of at most a number side by side, or in columns
// of at most a number one above another (0 to 100; 0 no limit). Its choices
// are kept in the settings key ("ArrangeViewersSelection",
// "ArrangeViewersHorzMax", "ArrangeViewersVertMax"), read at set-up and
// written at OK. ArrangeViewersCommand tells what the caller then asks of
// the application.
#pragma once

#include <windows.h>

#include "atl/atl.h"
#include "ui/skin/dialog.h"

class CGotoPageDialog : public CDialog<400, true>, public ATL::CWinDataExchange<CGotoPageDialog> {
 public:
  using Template = CDialog<400, true>;
  enum : int { kPage = 1115, kArrows = 1260, kOfCount = 1129 };

  int page = 1;       // counted from 1
  int pageCount = 1;

  BEGIN_DDX_MAP(CGotoPageDialog)
  DDX_INT_RANGE(kPage, page, 1, pageCount)
  END_DDX_MAP()

  BEGIN_MSG_MAP(CGotoPageDialog)
  MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
  COMMAND_ID_HANDLER(IDOK, OnOK)
  CHAIN_MSG_MAP(Template)
  END_MSG_MAP()

  // A page outside 1 to the page count: the range message.
  void OnDataValidateError(UINT id, BOOL save, ATL::_XData& data);

 private:
  LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL& handled);
  LRESULT OnOK(WORD, WORD, HWND, BOOL& handled);
};

class CArrangeViewersDialog : public CDialog<416, true>, public ATL::CWinDataExchange<CArrangeViewersDialog> {
 public:
  using Template = CDialog<416, true>;
  enum : int { kAutomatic = 1278, kInRows = 1279, kInColumns = 1280, kRowMax = 1281, kColumnMax = 1282 };

  int arrangement = 0;  // 0 automatic, 1 in rows, 2 in columns; -1 none checked
  int rowMax = 0;       // viewers side by side at most; 0 no limit
  int columnMax = 0;    // viewers one above another at most; 0 no limit

  BEGIN_DDX_MAP(CArrangeViewersDialog)
  DDX_RADIO(kAutomatic, arrangement)
  DDX_INT_RANGE(kRowMax, rowMax, 0, 100)
  DDX_INT_RANGE(kColumnMax, columnMax, 0, 100)
  END_DDX_MAP()

  BEGIN_MSG_MAP(CArrangeViewersDialog)
  MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
  COMMAND_ID_HANDLER(IDOK, OnOK)
  COMMAND_CODE_HANDLER(BN_CLICKED, OnButtonClicked)
  CHAIN_MSG_MAP(Template)
  END_MSG_MAP()

 private:
  LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL& handled);
  LRESULT OnOK(WORD, WORD, HWND, BOOL& handled);
  LRESULT OnButtonClicked(WORD, WORD, HWND, BOOL& handled);
  void UpdateControls();
};

// The application's arrange call after the dialog's OK: the command (479
// automatic, 480 in rows, 481 in columns) and its count; false for an
// arrangement that arranges nothing.
bool ArrangeViewersCommand(const CArrangeViewersDialog& dialog, int* command, int* count);
