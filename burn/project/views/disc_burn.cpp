/*
 * Turns the browser's Burn and rename requests into calls on the shared project controller, the
 * action manager and the view's window.
 */
#include "views/disc_burn.h"

#include "actions/action_manager.h"
#include "model/project_controller.h"

bool StartDiscBurn(HWND owner, const RecorderEntry& recorder) {
  if (!g_projectController.ConfirmProjectDepth(owner)) return false;
  if (recorder.kind == RecorderEntry::kImageRecorder) return g_actionManager.CreateImage(owner, false) == 1;
  if (!g_projectController.ConfirmProjectFits(owner)) return false;
  // Both fields are set before the burn starts, because the call itself names no drive.
  g_actionManager.hostAdapter = recorder.hostAdapter;
  g_actionManager.target = recorder.target;
  return g_actionManager.BurnCompilation(owner, false) == 1;
}

bool RenameInDiscView(CDiscRecordViewCtrl& view, HWND focus) {
  if (!focus || !view.m_hWnd || (focus != view.TreeView() && focus != view.ListView())) return false;
  SendMessageW(view.m_hWnd, WM_COMMAND, CProjectController::kRenameCommand, 0);
  return true;
}
