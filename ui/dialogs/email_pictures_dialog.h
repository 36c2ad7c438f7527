// The e-mail pictures dialog (resource 380): whether the pictures among the
// files to send go reduced, and into which box (640 x 480, 800 x 600,
// 1024 x 768 or a custom size of 1 to 9999 each way). It shows how many
// files go out and keeps its choices in the settings key
// ("EmailPicturesResize", "EmailPicturesPictureSize",
// "EmailPicturesCustomWidth", "EmailPicturesCustomHeight"), read at set-up
// and written at OK. It makes no copies: the e-mail thread does.
#pragma once

#include <windows.h>

#include "app/desktop/desktop_dialogs.h"
#include "atl/atl.h"
#include "ui/skin/dialog.h"

class CEmailPicturesDialog : public CDialog<380, true>, public ATL::CWinDataExchange<CEmailPicturesDialog> {
 public:
  using Template = CDialog<380, true>;
  enum : int { kReduce = 1208, kUnchanged = 1210, kSizes = 1211, kWidth = 1087, kHeight = 1091, kCount = 1217 };
  static constexpr int kSizeCount = 4;  // the last is the custom size

  int resize = 0;        // 0 reduced, 1 unchanged; -1 none checked
  int size = 0;          // the size list's entry
  int customWidth = 1280;
  int customHeight = 1024;
  int boxWidth = 0;      // results after OK
  int boxHeight = 0;
  int pictureCount = 0;  // set by the caller: the files to send

  BEGIN_DDX_MAP(CEmailPicturesDialog)
  DDX_RADIO(kReduce, resize)
  DDX_INT_RANGE(kWidth, customWidth, 1, 9999)
  DDX_INT_RANGE(kHeight, customHeight, 1, 9999)
  END_DDX_MAP()

  BEGIN_MSG_MAP(CEmailPicturesDialog)
  MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
  COMMAND_ID_HANDLER(IDOK, OnOK)
  COMMAND_HANDLER(kReduce, BN_CLICKED, OnChoiceChanged)
  COMMAND_HANDLER(kUnchanged, BN_CLICKED, OnChoiceChanged)
  COMMAND_CODE_HANDLER(CBN_SELCHANGE, OnChoiceChanged)
  CHAIN_MSG_MAP(Template)
  END_MSG_MAP()

  // A size outside 1 to 9999: the range message, the focus on the field.
  void OnDataValidateError(UINT id, BOOL save, ATL::_XData& data);

 private:
  LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL& handled);
  LRESULT OnOK(WORD, WORD, HWND, BOOL& handled);
  LRESULT OnChoiceChanged(WORD, WORD, HWND, BOOL& handled);
  void UpdateControls();
};

// The e-mail thread's question: runs the dialog for `fileCount` files and,
// after OK, tells whether to reduce and into which box.
INT_PTR AskEmailPictureOptions(HWND owner, int fileCount, EmailPictureOptions* options);
