// The slide-show settings dialog (resource 329): which pictures to play (up
// to four entries that the caller offers), full screen, order, repeat and
// the seconds each picture stays. It opens with the application's slide-show
// settings and, at OK, writes the choices back and has every setting saved.
// The callers read its members after OK and start the show themselves.
#pragma once

#include <windows.h>

#include "atl/atl.h"
#include "ui/dialogs/dialog_requests.h"
#include "ui/skin/dialog.h"

class CSlideShowDialog : public CDialog<329, true>, public ATL::CWinDataExchange<CSlideShowDialog> {
 public:
  using Template = CDialog<329, true>;
  enum : int {
    kFullScreen = 1073,
    kPlayList = 1151,
    kForward = 1031,
    kBackward = 1032,
    kRandom = 1033,
    kRepeat = 1034,
    kInterval = 1035,
  };
  static constexpr double kMinInterval = 0.1;
  static constexpr double kMaxInterval = 1000.0;

  // Copies the application's slide-show settings.
  CSlideShowDialog();

  int playChoice = 0;   // the position of the chosen entry among those offered; -1 none
  int order = 0;        // 0 forward, 1 backward, 2 random; -1 none checked
  int repeat = 0;       // check state
  int fullScreen = 0;   // check state
  double interval = 0;  // seconds
  // Whether the play list offers the entries "ID_SLIDESHOWDLG_STRING1" .. 4.
  bool offer[4] = {false, true, true, true};

  BEGIN_DDX_MAP(CSlideShowDialog)
  DDX_RADIO(kForward, order)
  DDX_CHECK(kRepeat, repeat)
  DDX_CHECK(kFullScreen, fullScreen)
  DDX_FLOAT_P_RANGE(kInterval, interval, kMinInterval, kMaxInterval, 15)
  END_DDX_MAP()

  BEGIN_MSG_MAP(CSlideShowDialog)
  MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
  COMMAND_ID_HANDLER(IDOK, OnOK)
  COMMAND_CODE_HANDLER(BN_CLICKED, OnButtonClicked)
  CHAIN_MSG_MAP(Template)
  REFLECT_NOTIFICATIONS()
  END_MSG_MAP()

  // A number outside 0.1 to 1000: the range message, the focus on the field.
  void OnDataValidateError(UINT id, BOOL save, ATL::_XData& data);

 private:
  LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL& handled);
  LRESULT OnOK(WORD, WORD, HWND, BOOL& handled);
  LRESULT OnButtonClicked(WORD, WORD, HWND, BOOL& handled);
  void UpdateControls();
};

// The frames' slide-show runner (SetSlideShowDialogRunner): the dialog with
// the entries `offer`; after IDOK `choice` holds what it was left with.
INT_PTR RunSlideShowSettings(HWND owner, const bool offer[4], SlideShowChoice& choice);
