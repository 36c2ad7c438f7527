/*
 * Asks for a zoom percentage through a hook or an installed runner, publishing the running request
 * in g_current meanwhile.
 */
#include "ui/dialogs/zoom_dialog_request.h"

#include "seams/seams.h"

namespace {
CZoomDialogRequest* g_current = nullptr;
CZoomDialogRequest::Runner g_runner = nullptr;
}

void CZoomDialogRequest::SetRunner(Runner runner) { g_runner = runner; }

CZoomDialogRequest* CZoomDialogRequest::Current() { return g_current; }

INT_PTR CZoomDialogRequest::DoModal(HWND owner) {
  INT_PTR result = IDCANCEL;
  // Kept and restored, so that a nested request leaves Current() naming the outer one.
  CZoomDialogRequest* outer = g_current;
  g_current = this;
  if (!qm::seams::AnswerModal(L"CZoomDialog", owner, &result)) result = g_runner ? g_runner(&percent, owner) : IDCANCEL;
  g_current = outer;
  return result;
}
