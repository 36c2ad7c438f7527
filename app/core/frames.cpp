// Opening windows for paths. The browser and the viewer are not built yet:
// until they are, a request to open one is recorded in the test trace and
// opens nothing, so a start runs every step up to its first window and then
// keeps running hidden (the hidden window, the tray and "/Shutdown" work).
#include "app/application.h"

#include <shlwapi.h>

#include "seams/seams.h"

void CApplication::ShowError(const wchar_t* text, HWND owner) {
  qm::seams::ShowMessageBox(owner, text, L"Quillmarten", MB_ICONERROR);
}

bool CApplication::OpenBrowser(const wchar_t* path) {
  TraceLine(L"browser", path ? path : m_settings.homeFolder);
  return true;
}

HWND CApplication::OpenPath(const wchar_t* path, bool newWindow) {
  if (!path || PathIsDirectoryW(path)) {
    OpenBrowser(path);
    m_hForeground = nullptr;  // no browser window exists to bring forward
    return nullptr;
  }
  OpenFileInViewer(path, m_settings.viewerFullscreen, m_settings.viewerBackgroundClr, newWindow);
  m_hForeground = nullptr;
  return nullptr;
}

bool CApplication::OpenFileInViewer(const wchar_t* path, bool, COLORREF, bool newWindow) {
  TraceLine(newWindow ? L"viewer-new" : L"viewer", path);
  return false;
}

void CApplication::CloseAllViewers() {}

void CApplication::ExitApplication() {
  CloseAllViewers();
  PostQuitMessage(0);
  RemoveTrayIcon();
}

void CApplication::StartAcquire() {
  OpenBrowser(m_settings.outputFilenamePath);
  TraceLine(L"acquire", m_settings.outputFilenamePath);
}
