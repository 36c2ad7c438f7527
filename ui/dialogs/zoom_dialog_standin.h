// Stand-in for the zoom dialog (one integer percentage in and out, OK or
// Cancel) until the dialogs are built. It shows nothing: the answer comes
// from the modal seam ("CZoomDialog"), whose result is the dialog's, with the
// percentage as the answering hook left it; without a hook it is cancelled.
#pragma once

#include <windows.h>

class CZoomDialogStandIn {
 public:
  INT_PTR DoModal(HWND owner);

  int percent = 100;

  // The dialog open now, for the answering hook (null when none).
  static CZoomDialogStandIn* Current();

  // The real dialog behind the stand-in when no modal hook answers: the
  // runner shows `percent`, and at IDOK leaves the typed one there.
  using Runner = INT_PTR (*)(int* percent, HWND owner);
  static void SetRunner(Runner runner);
};
