// CMainFrame: the commands the browser shares with the viewers (sort and
// filter, external editors, languages and skins, window and help) and the
// browser's own neighbours of them (the items pane's drop-downs, move up).
#include "app/application.h"
#include "app/core/critical_section_lock.h"
#include "ui/browser/main_frame.h"
#include "ui/viewer/frame_editors.h"
#include "ui/viewer/frame_file_commands.h"
#include "ui/viewer/frame_sort_filter.h"
#include "ui/viewer/frame_window_help.h"

bool CMainFrame::OnFramesSharedCommand(UINT id) {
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
  if (frame_editors::SelectLanguage(id) || frame_editors::SelectSkin(id)) return true;
  if (id >= frame_window::kArrangeAuto && id <= frame_window::kArrangeCustom) {
    OpenSelectedInViewers(true);
    frame_window::ArrangeViewers(id);
    lastRoute = BrowserRoute::kArrangeViewers;
    return true;
  }
  switch (id) {
    case frame_editors::kConfigureEditors: {
      FrameBusyGuard guard(*this);
      frame_editors::ConfigureEditors();
      return true;
    }
    case frame_window::kSwitchWindow:
      OnSwitchWindow();
      return true;
    case CItemsPane::kSortCommand:
    case CItemsPane::kFilterCommand:
      OnItemsPaneButton(id);
      return true;
    case 236:
      OnMoveToParentFolder();
      return true;
    case 230:
      OnShowSubfolders();
      return true;
    default:
      return frame_window::RunWindowCommand(id);
  }
}

// Every selected item in the editor, half a second apart. The save question
// clears the busy flag with its own guard; the launches go on regardless.
void CMainFrame::OnEditWithEditor(UINT id) {
  FrameBusyGuard guard(*this);
  PromptSaveImage();
  frame_editors::LaunchEditorOn(frame_editors::EditorIndexOfCommand(id), frame_files::SelectedPaths(*this), true);
}

// Ctrl+Tab: the viewers to the front, the first one active.
void CMainFrame::OnSwitchWindow() {
  CriticalSectionLock hold(theApp.ViewerListLock());
  if (theApp.GetViewerCount() < 1) return;
  theApp.BringViewersToTop();
  theApp.ShowViewer(0, SW_SHOW);
}
