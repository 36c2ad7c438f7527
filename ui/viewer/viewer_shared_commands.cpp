// CImageFrame: the commands the viewer shares with the browser (sort and
// filter, external editors, languages and skins, window and help), Ctrl+Tab
// through the windows, and the player commands handed to the player view.
#include "app/application.h"
#include "app/core/critical_section_lock.h"
#include "ui/viewer/frame_editors.h"
#include "ui/viewer/frame_file_commands.h"
#include "ui/viewer/frame_sort_filter.h"
#include "ui/viewer/frame_window_help.h"
#include "ui/viewer/viewer_frame.h"

namespace {
bool IsPlayerCommand(UINT id) {
  static const UINT kForwarded[] = {500, 501, 503, 504, 507, 508, 520, 521, 522, 523, 524, 525};
  for (UINT forwarded : kForwarded) {
    if (forwarded == id) return true;
  }
  return false;
}
}  // namespace

bool CImageFrame::OnFramesSharedCommand(UINT id) {
  if (id >= kSortCommandFirst && id <= kSortCommandLast) {
    OnSortCommand(id);
    return true;
  }
  if (id >= kFilterCommandFirst && id <= kFilterCommandLast) {
    OnFilterCommand(id);
    return true;
  }
  if (frame_editors::EditorIndexOfCommand(id) >= 0) {
    OnEditWithEditor(id);
    return true;
  }
  if (id == frame_editors::kConfigureEditors) {
    FrameBusyGuard guard(*this);
    frame_editors::ConfigureEditors();
    return true;
  }
  if (frame_editors::SelectLanguage(id) || frame_editors::SelectSkin(id)) return true;
  if (id >= frame_window::kArrangeAuto && id <= frame_window::kArrangeCustom) {
    FrameBusyGuard guard(*this);
    frame_window::ArrangeViewers(id);
    return true;
  }
  if (id == frame_window::kSwitchWindow) {
    OnSwitchWindow();
    return true;
  }
  if (IsPlayerCommand(id)) {
    if (playerView.GetHwnd()) SendMessageW(playerView.GetHwnd(), WM_COMMAND, id, 0);
    return true;
  }
  return frame_window::RunWindowCommand(id);
}

void CImageFrame::OnEditWithEditor(UINT id) {
  if (!PromptSaveImage()) return;
  FrameBusyGuard guard(*this);
  frame_editors::LaunchEditorOn(frame_editors::EditorIndexOfCommand(id), frame_files::SelectedPaths(*this), false);
}

// Ctrl+Tab: the next viewer, after the last one the browser.
void CImageFrame::OnSwitchWindow() {
  CriticalSectionLock hold(theApp.ViewerListLock());
  int n = theApp.FindViewerIndex(m_hWnd);
  if (n + 1 == theApp.GetViewerCount()) {
    theApp.RevealMainFrame();
  } else {
    theApp.ShowViewer(n + 1, SW_SHOW);
  }
}
