// The JPEG and PNG save options dialogs (resources 326 and 383). Both edit
// the application's save options, which every later JPEG or PNG file the
// program writes follows; they change them only at OK (and the JPEG dialog
// also at restore defaults).
#pragma once

#include <windows.h>

#include "atl/atl.h"
#include "ui/skin/dialog.h"

class CJpegOptionsDialog : public CDialog<326, true>, public ATL::CWinDataExchange<CJpegOptionsDialog> {
 public:
  using Template = CDialog<326, true>;
  enum : int { kSlider = 1141, kQuality = 1090, kOptimize = 1097, kBaseline = 1143, kProgressive = 1144,
               kPreserveMetadata = 1264, kRestoreDefaults = 1112 };

  int quality = 85;
  int optimizeCoding = 1;
  int progressive = 0;  // 0 baseline, 1 progressive
  int preserveMetadata = 1;

  BEGIN_DDX_MAP(CJpegOptionsDialog)
  DDX_INT_RANGE(kQuality, quality, 0, 100)
  DDX_RADIO(kBaseline, progressive)
  DDX_CHECK(kOptimize, optimizeCoding)
  DDX_CHECK(kPreserveMetadata, preserveMetadata)
  END_DDX_MAP()

  BEGIN_MSG_MAP(CJpegOptionsDialog)
  MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
  MESSAGE_HANDLER(WM_HSCROLL, OnHScroll)
  COMMAND_ID_HANDLER(IDOK, OnOK)
  COMMAND_ID_HANDLER(kRestoreDefaults, OnRestoreDefaults)
  CHAIN_MSG_MAP(Template)
  END_MSG_MAP()

  // A quality out of 0..100 gets the range message; other failures beep.
  void OnDataValidateError(UINT id, BOOL save, ATL::_XData& data);

 private:
  LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL& handled);
  LRESULT OnHScroll(UINT, WPARAM, LPARAM, BOOL& handled);
  LRESULT OnOK(WORD, WORD, HWND, BOOL& handled);
  LRESULT OnRestoreDefaults(WORD, WORD, HWND, BOOL& handled);
  void LoadOptions();
  void UpdateQualityControls();
};

class CPngOptionsDialog : public CDialog<383, true>, public ATL::CWinDataExchange<CPngOptionsDialog> {
 public:
  using Template = CDialog<383, true>;
  enum : int { kInterlaceNone = 1233, kInterlaced = 1234 };

  int interlace = 0;

  BEGIN_DDX_MAP(CPngOptionsDialog)
  DDX_RADIO(kInterlaceNone, interlace)
  END_DDX_MAP()

  BEGIN_MSG_MAP(CPngOptionsDialog)
  MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
  COMMAND_ID_HANDLER(IDOK, OnOK)
  CHAIN_MSG_MAP(Template)
  END_MSG_MAP()

 private:
  LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL& handled);
  LRESULT OnOK(WORD, WORD, HWND, BOOL& handled);
};
