// CMainFrame: always on top (compact mode only) and the hover-preview
// switches, each kept per mode in the settings; what compact mode asks of an
// open print or disc view; choosing a folder to show, or in compact mode the
// floating folders window (folders_window.h).
#include "app/application.h"
#include "seams/seams.h"
#include "ui/browser/folders_window.h"
#include "ui/browser/main_frame.h"
#include "ui/skin/skin_wnd.h"

bool CMainFrame::CloseSpecialViewForCompactMode() {
  bool disc = IsDiscViewOpen();
  if (!disc && !IsPrintViewOpen()) return true;
  int answer = qm::seams::ShowMessageBox(
      m_hWnd, theApp.GetLocalizedText(disc ? L"ID_DISCRECORD_EXIT" : L"ID_PRINTING_EXIT").c_str(),
      theApp.GetLocalizedText(L"ID_CONFIRMATION").c_str(), MB_OKCANCEL | MB_ICONQUESTION);
  if (answer != IDOK) return false;
  ShowContentView(disc ? 3 : 2);
  if (disc) ShowConfirmButtons(-1);
  return true;
}

void CMainFrame::OnBrowseForFolder() {
  if (!IsFullMode()) {
    // Compact mode: the floating folders window opens, or closes when open.
    if (CSkinWnd* window = theApp.GetFoldersWindow()) {
      PostMessageW(window->m_hWnd, WM_CLOSE, 0, 0);
      theApp.Settings().explorerThumbnailShowFolderView = false;
    } else if (OpenFoldersWindow(*this)) {
      itemsPane.SetDropDownWindow(nullptr);  // the tree is in the window now
    }
    return;
  }
  wchar_t folder[MAX_PATH] = {};
  if (folderTree.m_hWnd) folderTree.GetSelectedFolderPath(folder);
  if (theApp.BrowseForFolder(folder, theApp.GetLocalizedText(L"ID_MAINFRAME_MSG8").c_str()) && folder[0])
    OpenLocation(folder);
}

void CMainFrame::OnFoldersWindowClosed() {
  // Back in its pane: in compact mode the address bar drops it down again.
  if (!IsFullMode() && folderTree.m_hWnd) itemsPane.SetDropDownWindow(folderTree.m_hWnd);
  UpdateLayout();
}

void CMainFrame::CloseFoldersWindowNow() {
  CSkinWnd* window = theApp.GetFoldersWindow();
  if (!window) return;
  PostMessageW(window->m_hWnd, WM_CLOSE, 0, 0);
  theApp.OnFrameDestroyed(window);  // the tree comes back at once
}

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
