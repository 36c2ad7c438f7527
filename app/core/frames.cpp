// The program's top-level windows: the browser and the viewers, each the
// main pane of a skinned window. The viewer list is read by other threads
// (decoder notices, the file-change processing), so every walk and change of
// it holds the viewer-list lock; windows are made and destroyed on the
// user-interface thread only.
#include <shlwapi.h>

#include <algorithm>
#include <string>

#include "app/application.h"
#include "app/core/frame_base.h"
#include "app/desktop/desktop_dialogs.h"
#include "seams/seams.h"
#include "ui/skin/skin_host.h"
#include "ui/skin/skin_wnd.h"

namespace {
// The frames' style: an overlapped window with caption, system menu, thick
// frame, minimise and maximise boxes, visible, clipping children and siblings.
constexpr DWORD kFrameStyle = 0x16CF0000;
constexpr DWORD kViewerPaneStyle = 0x56000000;  // child, visible, clipping siblings and children
constexpr UINT kViewerPaneId = 10001;

// What the skinned windows need of the application.
class ApplicationSkinHost : public CSkinHost {
 public:
  // Null until the skin's image is loaded, so a window must cope with having no skin.
  Skin* GetSkin() override { return theApp.GetSkin().image.IsLoaded() ? &theApp.GetSkin() : nullptr; }
  std::wstring GetLocalizedMenuText(const wchar_t* key) override { return theApp.GetLocalizedMenuText(key); }
  std::wstring GetLocalizedText(const wchar_t* key) override { return theApp.GetLocalizedText(key); }
  COLORREF GetPaneBackgroundColor() override { return theApp.GetSkin().records.values.itemsBk; }
  HWND GetHiddenWindow() override { return theApp.GetHiddenWindow(); }
  bool OnFrameDestroyed(CSkinWnd* window) override { return theApp.OnFrameDestroyed(window); }
};

// The host is a function static and lives until the program ends. A host that was set earlier is
// kept, so calling this before each window is made does no harm.
void UseApplicationSkinHost() {
  static ApplicationSkinHost host;
  if (!GetSkinHost()) SetSkinHost(&host);
}

bool SystemWorkArea(RECT* area) { return SystemParametersInfoW(SPI_GETWORKAREA, 0, area, 0) != FALSE; }

// Gives the top-level skinned window, not the pane's own; null for a null frame or one that has no
// owner yet.
HWND WindowOf(CFrameBase* frame) { return frame && frame->owner ? frame->owner->m_hWnd : nullptr; }
}  // namespace

void CApplication::ShowError(const wchar_t* text, HWND owner) {
  qm::seams::ShowMessageBox(owner, text, L"Quillmarten", MB_ICONERROR);
}

RECT CApplication::WorkArea() const {
  // The primary screen's size is filled in first because the source's result is not checked: a
  // source that fails without writing leaves these values standing.
  RECT area = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  (m_workAreaSource ? m_workAreaSource : SystemWorkArea)(&area);
  return area;
}

// ---------------------------------------------------------------------------
// Making the frames.

CSkinWnd* CApplication::CreateMainFrame(const RECT& rect) {
  if (!m_frameFactory) return nullptr;
  UseApplicationSkinHost();
  CFrameBase* frame = m_frameFactory(FrameKind::kBrowser);
  if (!frame) return nullptr;
  auto* window = new CSkinWnd;
  frame->owner = window;
  frame->backgroundColor = GetSkin().records.values.itemsBk;
  // The pane and both members are set before Create because making a window sends it messages
  // before the call returns, and code run by them may already look for the browser here.
  window->m_panes.push_back(frame);
  m_pMainFrame = frame;
  m_pMainFrameWnd = window;
  if (!window->Create(nullptr, &rect, L"", kFrameStyle, 0)) {
    // Both members go back to null, so nothing points at the deleted objects and the next
    // ShowMainFrame tries to make the browser again.
    m_pMainFrame = nullptr;
    m_pMainFrameWnd = nullptr;
    delete frame;
    delete window;
    return nullptr;
  }
  m_skinWindows.push_back(window);
  ShowWindow(window->m_hWnd, SW_SHOW);
  SetForegroundWindow(window->m_hWnd);
  return window;
}

// Takes over the pane in every case: it is deleted when a folders window is already open or the
// window cannot be made, and otherwise when OnFrameDestroyed sees the window go.
CSkinWnd* CApplication::OpenFoldersWindow(CSkinCtrl* pane, HWND owner, const RECT& rect, const wchar_t* title) {
  if (m_pFoldersWnd || !pane) {
    delete pane;
    return nullptr;
  }
  UseApplicationSkinHost();
  auto* window = new CSkinWnd;
  window->m_panes.push_back(pane);
  // Not shown yet, and owned by the browser: it stays above it and goes with it.
  if (!window->Create(owner, &rect, title, kFrameStyle & ~(WS_VISIBLE | WS_MINIMIZEBOX | WS_MAXIMIZEBOX),
                      WS_EX_TOOLWINDOW)) {
    delete pane;
    // Cleared before the window is deleted, so that it holds no pointer to the pane just freed.
    window->m_panes.clear();
    delete window;
    return nullptr;
  }
  m_pFoldersWnd = window;
  m_skinWindows.push_back(window);
  // This setting follows the window: true while it is open, false again from OnFrameDestroyed.
  m_settings.explorerThumbnailShowFolderView = true;
  // SW_SHOWNA shows the window without activating it, so the browser keeps the focus.
  ShowWindow(window->m_hWnd, SW_SHOWNA);
  return window;
}

// The skinned window comes first here, unlike for the browser, because the frame makes its own
// child window inside it and needs its client rectangle. GetViewer calls this with the viewer lock
// held and puts the frame on the viewer list itself.
CSkinWnd* CApplication::CreateViewerFrame(const RECT& rect, COLORREF background, HFONT font) {
  if (!m_frameFactory) return nullptr;
  UseApplicationSkinHost();
  auto* window = new CSkinWnd;
  if (!window->Create(nullptr, &rect, L"", kFrameStyle, 0)) {
    delete window;
    return nullptr;
  }
  CFrameBase* frame = m_frameFactory(FrameKind::kViewer);
  RECT client;
  GetClientRect(window->m_hWnd, &client);
  if (frame) {
    frame->owner = window;
    frame->viewerOption = m_viewerOption;
    frame->backgroundColor = background;
  }
  if (!frame || !frame->CreateFrame(window->m_hWnd, client, L"ImageFrame", kViewerPaneStyle, 0, kViewerPaneId)) {
    // The skinned window exists already: it goes again (deleting itself), so
    // a failed viewer leaves nothing behind.
    delete frame;
    DestroyWindow(window->m_hWnd);
    return nullptr;
  }
  // Added only once the frame's window exists, so the failure path above destroys a window whose
  // pane list never held the deleted frame.
  window->m_panes.push_back(frame);
  m_skinWindows.push_back(window);
  if (font) SendMessageW(frame->GetHwnd(), WM_SETFONT, WPARAM(font), TRUE);
  SetMenu(window->m_hWnd, frame->CreateMenuBar());
  window->UpdateLayout();
  // Topmost for a moment, so that it comes up over other programs.
  SetWindowPos(window->m_hWnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
  window->RedrawFrame();
  SetForegroundWindow(window->m_hWnd);
  SetWindowPos(window->m_hWnd, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  return window;
}

// ---------------------------------------------------------------------------
// The browser.

void CApplication::GetMainFrameRect(RECT* rect) const {
  *rect = (m_settings.style & 1) ? m_settings.explorerRect : m_settings.explorerCompactRect;
  // An empty rectangle, such as one of all zeros, would open a browser without a size.
  if (IsRectEmpty(rect)) *rect = WorkArea();
}

HWND CApplication::GetMainFrameWnd() const { return m_pMainFrameWnd ? m_pMainFrameWnd->m_hWnd : nullptr; }

bool CApplication::IsMainFrameFullScreen() const { return m_pMainFrameWnd && m_pMainFrameWnd->IsFullScreen(); }

// Shows the existing browser or makes one. False means that it is busy or could not be made; on
// true m_pMainFrameWnd is set, which OpenBrowser relies on.
bool CApplication::ShowMainFrame() {
  if (m_pMainFrame && m_pMainFrame->busy) {
    wchar_t app[512] = L"Quillmarten";
    GetResourceString(L"APP", app, 512);
    qm::seams::ShowMessageBox(GetActiveWindow(), L"Explorer is busy", app, MB_ICONINFORMATION);
    return false;
  }
  if (m_pMainFrameWnd) {
    HWND window = m_pMainFrameWnd->m_hWnd;
    ShowWindow(window, IsIconic(window) ? SW_SHOWNORMAL : SW_SHOW);
    // While a modal dialog has the browser disabled, the dialog is what must come to the front.
    SetForegroundWindow(FrontWindowOf(window));
  } else {
    RECT rect;
    GetMainFrameRect(&rect);
    if (!CreateMainFrame(rect)) return false;
  }
  UpdateWindow(m_pMainFrameWnd->m_hWnd);
  return true;
}

// Null means the home folder, and the pointer value -1 means show the browser where it is, without
// navigating. The -1 is only compared and never read as a string, so it has to be tested before
// each use of the path.
bool CApplication::OpenBrowser(const wchar_t* path) {
  if (path != reinterpret_cast<const wchar_t*>(-1)) TraceLine(L"browser", path ? path : m_settings.homeFolder);
  if (!ShowMainFrame()) return false;
  if (path != reinterpret_cast<const wchar_t*>(-1) && m_pMainFrame) {
    m_pMainFrame->OpenPath(path ? path : m_settings.homeFolder);
  }
  if (m_pMainFrame) m_pMainFrame->Focus(true);
  if (m_pFoldersWnd) ShowWindow(m_pFoldersWnd->m_hWnd, SW_SHOW);
  // Comes last, so the wizard opens over a browser that is already shown and has been told where
  // to go. Its result does not change the return value.
  RunWelcomeWizardOnce();
  return true;
}

// Null and existing folders go to the browser; anything else, a path that does not exist included,
// goes to a viewer. newWindow matters for viewers only.
HWND CApplication::OpenPath(const wchar_t* path, bool newWindow) {
  HWND window = nullptr;
  if (!path || PathIsDirectoryW(path)) {
    OpenBrowser(path);
    window = GetMainFrameWnd();
  } else {
    window = WindowOf(OpenFileInViewer(path, m_settings.viewerFullscreen, m_settings.viewerBackgroundClr, newWindow));
  }
  // Stored also when it is null because no window could be opened.
  m_hForeground = window;
  return window;
}

// ---------------------------------------------------------------------------
// The viewers.

CFrameBase* CApplication::GetViewer(bool& newWindow, COLORREF background, const RECT* rect) {
  CFrameBase* frame = nullptr;
  {
    CriticalSectionLock hold(m_csViewers);
    if (!newWindow) {
      newWindow = true;
      for (CFrameBase* viewer : m_viewers) {
        if (!viewer->busy) {
          newWindow = false;
          break;
        }
      }
    }
    if (newWindow) {
      RECT area = rect ? *rect : WorkArea();
      if (CSkinWnd* window = CreateViewerFrame(area, background, nullptr)) {
        frame = static_cast<CFrameBase*>(window->MainPane());
        m_viewers.push_back(frame);
        m_currentViewer = int(m_viewers.size()) - 1;
      }
    } else {
      // SetCurrentViewer leaves -1 for a viewer it does not know, which becomes 0 here. The list
      // cannot be empty at this point, because newWindow turned false only through a viewer in it,
      // so the upper bound is at least 0, as std::clamp requires.
      m_currentViewer = std::clamp(m_currentViewer, 0, int(m_viewers.size()) - 1);
      frame = m_viewers[size_t(m_currentViewer)];
      if (frame->backgroundColor != background) {
        frame->backgroundColor = background;
        frame->RepaintImageView();
      }
      SetWindowPos(WindowOf(frame), nullptr, 0, 0, 0, 0, SWP_SHOWWINDOW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER);
    }
  }
  // The tip shows the number of viewers, so it is renewed after the list may have grown.
  UpdateNotifyIconTip();
  return frame;
}

namespace {
void BringToFront(CFrameBase* frame) {
  HWND window = WindowOf(frame);
  if (!window) return;
  BringWindowToTop(window);
  SetForegroundWindow(window);
}
}  // namespace

CFrameBase* CApplication::OpenFileInViewer(const wchar_t* path, bool fullScreen, COLORREF background,
                                           bool newWindow) {
  // Traced before GetViewer can change newWindow, so the trace tells what was asked for, not
  // whether a window was made.
  TraceLine(newWindow ? L"viewer-new" : L"viewer", path);
  CFrameBase* frame = GetViewer(newWindow, background, nullptr);
  if (!frame) return nullptr;
  // False does not end the full screen of a reused viewer; it leaves its state alone.
  if (fullScreen) frame->SetFullScreen(true);
  frame->OpenFile(path);
  BringToFront(frame);
  return frame;
}

CFrameBase* CApplication::ShowImageInViewer(CItems* list, int index, CImage* image, bool fullScreen,
                                            COLORREF background, bool newWindow) {
  CFrameBase* frame = GetViewer(newWindow, background, nullptr);
  if (!frame) return nullptr;
  if (fullScreen) frame->SetFullScreen(true);
  frame->SetItemList(list, index);
  // ShowImage takes over one reference, so the caller keeps its own. Adding it only after a frame
  // was found means that the early return leaks none.
  if (image) image->AddRef();  // the viewer's reference
  frame->ShowImage(image, 0);
  return frame;
}

// The request is a copy, so GetViewer's change to newWindow does not reach the caller.
CFrameBase* CApplication::OpenViewer(CViewerRequest request) {
  CFrameBase* frame = GetViewer(request.newWindow, request.backgroundColour, request.rect);
  if (!frame) return nullptr;
  if (request.fullScreen) frame->SetFullScreen(true);
  frame->SetItemList(request.list, request.index);
  frame->ShowCurrentItem(true);
  return frame;
}

int CApplication::GetViewerCount() {
  CriticalSectionLock hold(m_csViewers);
  return int(m_viewers.size());
}

// An index outside the list gives null, so a walk using a count taken earlier can run past a
// shortened list. The frame stays owned by its window, and the lock covers only the lookup.
CFrameBase* CApplication::GetViewerAt(int index) {
  CriticalSectionLock hold(m_csViewers);
  return index >= 0 && index < int(m_viewers.size()) ? m_viewers[size_t(index)] : nullptr;
}

// An unknown viewer, or null, makes the index -1: GetViewer then falls back to the first viewer,
// and RemoveViewer to the browser.
void CApplication::SetCurrentViewer(CFrameBase* viewer) {
  CriticalSectionLock hold(m_csViewers);
  auto it = std::find(m_viewers.begin(), m_viewers.end(), viewer);
  m_currentViewer = it == m_viewers.end() ? -1 : int(it - m_viewers.begin());
}

// Accepts either the top-level skinned window or the pane inside it.
int CApplication::FindViewerIndex(HWND window) {
  CriticalSectionLock hold(m_csViewers);
  for (size_t i = 0; i < m_viewers.size(); i++) {
    if (WindowOf(m_viewers[i]) == window || m_viewers[i]->GetHwnd() == window) return int(i);
  }
  return -1;
}

// Takes a viewer off the list, destroys its window and chooses what comes to the front. A viewer
// that is not listed is ignored, so a second call for the same one does nothing.
void CApplication::RemoveViewer(CFrameBase* viewer) {
  CSkinWnd* removedWindow = viewer->owner;
  bool quit = false;
  {
    CriticalSectionLock hold(m_csViewers);
    auto it = std::find(m_viewers.begin(), m_viewers.end(), viewer);
    if (it == m_viewers.end()) return;
    // Erased before DestroyWindow below: when that reports back through OnFrameDestroyed, the
    // viewer is no longer found and this method is not entered again for it.
    m_viewers.erase(it);
    bool browserShown = m_pMainFrameWnd && IsWindowVisible(m_pMainFrameWnd->m_hWnd);
    // The last viewer has gone, the browser is hidden or absent, and no tray icon offers a way
    // back, so the program ends. A hidden browser has to be destroyed as well.
    if (m_viewers.empty() && !browserShown && !m_bTrayIcon) {
      if (m_pMainFrameWnd) DestroyWindow(m_pMainFrameWnd->m_hWnd);
      ReleaseItems(nullptr);
      quit = true;
    }
    // With three viewers and index 2 current, removing one leaves min(2, 1) = 1. An empty list
    // gives -1, and the browser is brought up instead.
    m_currentViewer = std::min(m_currentViewer, int(m_viewers.size()) - 1);
    HWND front = m_currentViewer >= 0 ? WindowOf(m_viewers[size_t(m_currentViewer)]) : GetMainFrameWnd();
    if (front) BringWindowToTop(FrontWindowOf(front));
    if (removedWindow && removedWindow->m_hWnd && !m_destroyingViewer) DestroyWindow(removedWindow->m_hWnd);
  }
  if (quit) QuitIfNothingOpen();
  UpdateNotifyIconTip();
  // Tested only now, because destroying the browser above clears m_pMainFrame through
  // OnFrameDestroyed.
  if (m_pMainFrame) {
    m_pMainFrame->ReloadSelectedFolder();
  } else {
    ReleaseImage(nullptr);
  }
}

// WM_CLOSE is posted, not sent: the windows close later from the message loop, so the list does
// not change while it is walked here.
void CApplication::CloseAllViewers() {
  CriticalSectionLock hold(m_csViewers);
  for (CFrameBase* viewer : m_viewers) {
    if (HWND window = WindowOf(viewer)) PostMessageW(window, WM_CLOSE, 0, 0);
  }
}

// Sorts a destroyed window into folders window, browser or viewer and clears what the application
// holds on it. Only the folders window has its panes deleted here.
bool CApplication::OnFrameDestroyed(CSkinWnd* window) {
  m_skinWindows.erase(std::remove(m_skinWindows.begin(), m_skinWindows.end(), window), m_skinWindows.end());
  if (window == m_pFoldersWnd) {
    m_pFoldersWnd = nullptr;
    m_settings.explorerThumbnailShowFolderView = false;
    for (CSkinCtrl* pane : window->m_panes) delete pane;  // gives the tree back
    window->m_panes.clear();
    return true;
  }
  if (window == m_pMainFrameWnd) {
    m_pMainFrameWnd = nullptr;
    m_pMainFrame = nullptr;
    // With the tray icon in use the program goes on without a browser, and ShowMainFrame can make
    // a new one.
    if (!m_bTrayIcon) QuitIfNothingOpen();
    return true;
  }
  // The loop only notes the viewer. RemoveViewer erases from the same vector, which would break
  // the walk if it were called inside it.
  CFrameBase* viewer = nullptr;
  {
    CriticalSectionLock hold(m_csViewers);
    for (CFrameBase* candidate : m_viewers) {
      if (candidate->owner == window) viewer = candidate;
    }
  }
  if (viewer) {
    // The window is being destroyed already: RemoveViewer must not destroy it again.
    m_destroyingViewer = true;
    RemoveViewer(viewer);
    m_destroyingViewer = false;
  }
  return true;
}

// Stops at the first viewer that refuses and brings it up, so the user sees what holds the program
// open; the viewers after it are not asked.
bool CApplication::ViewersLetQuit() {
  CriticalSectionLock hold(m_csViewers);
  for (CFrameBase* viewer : m_viewers) {
    if (!viewer->CanQuit()) {
      if (HWND window = WindowOf(viewer)) BringWindowToTop(window);
      return false;
    }
  }
  return true;
}

void CApplication::QuitIfNothingOpen() {
  {
    CriticalSectionLock hold(m_csViewers);
    bool browserShown = m_pMainFrameWnd && IsWindowVisible(m_pMainFrameWnd->m_hWnd);
    if (m_viewers.empty() && !browserShown) {
      if (m_pMainFrameWnd) PostMessageW(m_pMainFrameWnd->m_hWnd, WM_CLOSE, 0, 0);
      // WM_QUIT is handed out only after the posted messages, so the hidden browser still receives
      // its WM_CLOSE.
      PostQuitMessage(0);
    }
  }
  RemoveTrayIcon();
}

void CApplication::ExitApplication() {
  // A viewer whose save question is open keeps the program running.
  if (!ViewersLetQuit()) return;
  if (m_pMainFrameWnd) DestroyWindow(m_pMainFrameWnd->m_hWnd);
  // These are posted messages too and are therefore handled before the WM_QUIT of the next line.
  CloseAllViewers();
  PostQuitMessage(0);
  RemoveTrayIcon();
}

void CApplication::UpdateNotifyIconTip() {
  int count = GetViewerCount();
  wchar_t tip[512] = {};
  if (count > 0) {
    swprintf(tip, 512, L"%d Viewers", count);
  } else {
    GetResourceString(L"APP", tip, 512);
  }
  // Kept also while no icon is shown; the icon itself is changed only when there is one.
  m_notifyTip = tip;
  if (m_bTrayIconShown) SetNotifyIconTip(m_hHiddenWnd, 0, tip);
}

// Runs the wizard when the resource setting is 1 and the registry has no mark of an earlier run.
// While it is held, a call is only remembered (kHeld becomes kAsked) for RunHeldWelcomeWizard to
// carry out. Any other setting is returned unchanged.
int CApplication::RunWelcomeWizardOnce() {
  nDB::Stream work;
  int setting = ReadResourceInt("WELCOMEWIZARD", &work, 0, m_pResourceTable, nullptr);
  if (setting != 1) return setting;
  if (m_welcomeWizard == WizardState::kHeld) m_welcomeWizard = WizardState::kAsked;
  if (m_welcomeWizard != WizardState::kFree) return 1;
  CRegKey key = OpenProductKey(HKEY_CURRENT_USER, KEY_READ | KEY_WRITE, true);
  // Without the key a run could not be recorded, so the wizard is not shown.
  if (!key) return 0;
  wchar_t name[64];
  swprintf(name, 64, L"WELCOMEWIZARD%ls", L"10");
  DWORD type = 0, value = 0, size = sizeof(value);
  // The mark is the DWORD's presence under the name WELCOMEWIZARD10; its value is not looked at,
  // and the 0 written below counts as run.
  bool ran = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) == ERROR_SUCCESS &&
             type == REG_DWORD;
  if (!ran) {
    // Finish or Cancel alike: the wizard does not come back.
    m_welcomeWizard = WizardState::kRunning;
    RunWelcomeWizardDialog(GetActiveWindow());
    m_welcomeWizard = WizardState::kFree;
    DWORD zero = 0;
    RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&zero), sizeof(zero));
  }
  RegCloseKey(key);
  return 1;
}

// Only a free wizard can be held, so a running one or a remembered request is not overwritten.
void CApplication::HoldWelcomeWizard() {
  if (m_welcomeWizard == WizardState::kFree) m_welcomeWizard = WizardState::kHeld;
}

void CApplication::RunHeldWelcomeWizard() {
  bool asked = m_welcomeWizard == WizardState::kAsked;
  // The state must be free before the call below, which would otherwise return without showing
  // anything. A hold that nobody asked during is simply lifted.
  if (asked || m_welcomeWizard == WizardState::kHeld) m_welcomeWizard = WizardState::kFree;
  if (asked) RunWelcomeWizardOnce();
}

// A disabled window usually has a modal dialog over it. GetLastActivePopup gives the window itself
// when it has no popup, so the result is null only for a null window.
HWND FrontWindowOf(HWND window) {
  if (!window || IsWindowEnabled(window)) return window;
  HWND dialog = GetLastActivePopup(window);
  return dialog && IsWindowVisible(dialog) ? dialog : window;
}

// Centres the window on the reference, or on the work area when that is null, and keeps its size.
// False when the window's rectangle cannot be read or the move fails.
bool CenterWindowOn(HWND window, HWND reference) {
  RECT own, area;
  if (!GetWindowRect(window, &own)) return false;
  if (reference) {
    GetWindowRect(reference, &area);
  } else {
    area = theApp.WorkArea();
  }
  int w = own.right - own.left, h = own.bottom - own.top;
  int x = (area.left + area.right) / 2 - w / 2;
  int y = (area.top + area.bottom) / 2 - h / 2;
  // In an area from 0 to 1000 a width of 400 gives x = 500 - 200 = 300. A width of 1200 gives
  // -100, which becomes 0: a window too large for the area keeps its left and top edges inside.
  if (x < area.left) {
    x = area.left;
  } else if (x + w > area.right) {
    x = area.right - w;
  }
  if (y < area.top) {
    y = area.top;
  } else if (y + h > area.bottom) {
    y = area.bottom - h;
  }
  return SetWindowPos(window, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE) != FALSE;
}

// The result of OpenBrowser is not looked at, so the trace line is written even when the browser
// was busy.
void CApplication::StartAcquire() {
  OpenBrowser(m_settings.outputFilenamePath);
  TraceLine(L"acquire", m_settings.outputFilenamePath);
}
