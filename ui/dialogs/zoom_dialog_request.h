// The request through which the frames ask the zoom dialog (one integer
// percentage in and out, OK or Cancel): the modal seam ("CZoomDialog")
// answers first, with the percentage as the answering hook left it;
// otherwise the installed runner shows the real dialog; with neither it is
// cancelled.
#pragma once

#include <windows.h>

class CZoomDialogRequest {
 public:
  INT_PTR DoModal(HWND owner);

  int percent = 100;

  // The dialog open now, for the answering hook (null when none).
  static CZoomDialogRequest* Current();

  // The real dialog behind the request when no modal hook answers: the
  // runner shows `percent`, and at IDOK leaves the typed one there.
  using Runner = INT_PTR (*)(int* percent, HWND owner);
  static void SetRunner(Runner runner);
};
