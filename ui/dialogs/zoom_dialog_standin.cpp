/*
 * Gets a zoom percentage from a hook, or else from the runner, while g_current names the object
 * being answered.
 */
#include "ui/dialogs/zoom_dialog_standin.h"

#include "seams/seams.h"

namespace {
CZoomDialogStandIn* g_current = nullptr;
CZoomDialogStandIn::Runner g_runner = nullptr;
}

void CZoomDialogStandIn::SetRunner(Runner runner) { g_runner = runner; }

CZoomDialogStandIn* CZoomDialogStandIn::Current() { return g_current; }

INT_PTR CZoomDialogStandIn::DoModal(HWND owner) {
  INT_PTR result = IDCANCEL;
  // Restored afterwards, so that a nested call does not leave Current() null or dangling.
  CZoomDialogStandIn* outer = g_current;
  g_current = this;
  if (!qm::seams::AnswerModal(L"CZoomDialog", owner, &result)) result = g_runner ? g_runner(&percent, owner) : IDCANCEL;
  g_current = outer;
  return result;
}
