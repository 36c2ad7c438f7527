// CMainFrame: always on top (compact mode only) and the hover-preview
// switches, each kept per mode in the settings.
#include "app/application.h"
#include "ui/browser/main_frame.h"
#include "ui/skin/skin_wnd.h"

void CMainFrame::SetAlwaysOnTop(bool on) {
  if (IsFullMode()) return;
  if (owner && owner->m_hWnd) {
    SetWindowPos(owner->m_hWnd, on ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
  }
  theApp.Settings().explorerAlwaysOnTop = on;
}

void CMainFrame::SetImagePreviewSetting(bool on) {
  AppSettings& settings = theApp.Settings();
  (IsFullMode() ? settings.explorerImagePreviewFull : settings.explorerImagePreviewCompact) = on;
}

void CMainFrame::SetFolderPreviewSetting(bool on) {
  AppSettings& settings = theApp.Settings();
  (IsFullMode() ? settings.explorerFolderPreviewFull : settings.explorerFolderPreviewCompact) = on;
  folderTree.SetHoverPreview(on);
}
