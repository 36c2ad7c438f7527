// CMainFrame: what the browser re-reads when the application tells it that
// options changed ("OptionsChanged" codes), and the full-screen strip's
// pop-down timer.
#include <windows.h>

#include "app/application.h"
#include "ui/browser/browser_skin.h"
#include "ui/browser/main_frame.h"
#include "ui/skin/skin_wnd.h"
#include "ui/viewer/image_view.h"

namespace {
constexpr UINT_PTR kPopDownTimer = 5;
constexpr UINT kPopDownPeriod = 300;  // ms: how soon the strip goes once the pointer left it

enum OptionsCode : WPARAM {
  kPreviewBackground = 0,
  kItemsColours = 1,
  kThumbnailSize = 2,
  kThumbnailSpacing = 3,
  kFileExtensions = 4,
  kFolderPreviewCount = 5,
  kFolderPreviewBackground = 6,
  kLanguage = 9,
  kSkin = 10,
};
}  // namespace

void CMainFrame::OnOptionsChanged(WPARAM code) {
  const AppSettings& settings = theApp.Settings();
  const SkinValues& values = theApp.GetSkin().records.values;
  switch (code) {
    case kPreviewBackground:
      if (previewView.background != settings.explorerPreviewBackgroundColor) {
        previewView.SetBackgroundColor(settings.explorerPreviewBackgroundColor, false);
        if (previewView.GetHwnd()) {
          InvalidateRect(previewView.GetHwnd(), nullptr, TRUE);
          UpdateWindow(previewView.GetHwnd());
        }
      }
      break;
    case kItemsColours:
      itemsView.colorText = printListView.colorText = values.itemsText;
      itemsView.colorText2 = printListView.colorText2 = values.itemsText2;
      itemsView.colorBackground = values.itemsBk;
      printListView.colorBackground = values.trayBk;
      if (itemsView.m_hWnd) itemsView.Refresh(true);
      if (printListView.m_hWnd) printListView.Refresh(false);
      break;
    case kThumbnailSize:
      // The options hold the new size: the slider follows them (from the
      // slider, the size it showed before would overwrite the new one).
      ApplyThumbnailSize(false);
      break;
    case kThumbnailSpacing:
      if (itemsView.GetViewMode() == IVM_THUMBNAILS) {
        itemsView.layout.hSpacing = settings.explorerThumbnailXSpace;
        itemsView.layout.vSpacing = settings.explorerThumbnailYSpace;
        itemsView.CalcItemSize();
        itemsView.UpdateScrollBars(false);
        if (itemsView.m_hWnd) itemsView.Refresh(true);
      }
      break;
    case kFileExtensions:
      SetShowCaptions((itemsView.GetViewStyle() & IVS_LABELS) != 0);
      break;
    case kFolderPreviewCount:
      if (folderTree.FolderPreview().m_hWnd) folderTree.FolderPreview().Clear();
      if (folderPopup.m_hWnd) folderPopup.Clear();
      folderPreviewIndex = -1;
      break;
    case kFolderPreviewBackground:
      if (folderTree.FolderPreview().m_hWnd) folderTree.FolderPreview().ApplyBkColor();
      break;
    case kLanguage:
      ReloadLeftPaneTabs();
      UpdateTitle();
      UpdatePropertiesPane();
      UpdateStatusText();
      RedrawSkinWindow();
      break;
    case kSkin:
      ReloadLeftPaneTabs();
      ApplySkinColors(0);
      RedrawSkinWindow();
      break;
    default:
      break;
  }
}

// The left pane's two tabs take the skin's look and the language's titles
// again; the selected one stays selected.
void CMainFrame::ReloadLeftPaneTabs() {
  static const wchar_t* const kTitles[2] = {L"ID_MAINFRAME_FOLDERTITLE", L"ID_MAINFRAME_PROPERTIESTITLE"};
  for (int i = 0; i < 2; i++) {
    leftPane.tabs[i].SetInfo(theApp.GetSkin().records.tabButton, false);
    leftPane.tabs[i].caption = theApp.GetLocalizedText(kTitles[i]);
  }
  if (leftPane.m_hWnd) {
    RECT area;
    GetClientRect(leftPane.m_hWnd, &area);
    SendMessageW(leftPane.m_hWnd, WM_SIZE, 0, MAKELPARAM(area.right, area.bottom));
  }
}

void CMainFrame::RedrawSkinWindow() {
  HWND window = owner && owner->m_hWnd ? owner->m_hWnd : m_hWnd;
  if (!window) return;
  RedrawWindow(window, nullptr, nullptr,
               RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW | RDW_ERASENOW | RDW_FRAME);
}

// In full screen the strip pops up while the pointer is in the top band; the
// timer hides it again once the pointer has left the band.
void CMainFrame::StartToolbarPopDown() { SetViewerTimer(m_hWnd, kPopDownTimer, kPopDownPeriod); }

void CMainFrame::OnToolbarPopDownTimer() {
  if (GetCapture()) return;
  if (!owner || !owner->IsFullScreen() || !toolbarPoppedUp) {
    SetViewerTimer(m_hWnd, kPopDownTimer, 0);
    return;
  }
  POINT cursor = {};
  if (!cursorHook(&cursor)) return;
  RECT frame;
  GetWindowRect(m_hWnd, &frame);
  int band = Height(theApp.GetSkin().records.images[kSkinToolbarBackground].rect);
  if (cursor.y < frame.top + band) return;
  toolbarPoppedUp = 0;
  SetViewerTimer(m_hWnd, kPopDownTimer, 0);
  UpdateLayout();
}
