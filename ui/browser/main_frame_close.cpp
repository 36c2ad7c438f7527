// CMainFrame: closing the browser, and the commands that belong to no larger
// feature: the slide show and the options. (The confirmation buttons of the
// disc view are dispatched in main_frame_map.cpp.)
#include <windows.h>

#include "app/application.h"
#include "app/core/wait_cursor.h"
#include "app/items/item_list.h"
#include "imaging/image_format.h"
#include "seams/seams.h"
#include "ui/browser/main_frame.h"
#include "ui/skin/skin_wnd.h"
#include "ui/dialogs/dialog_requests.h"
#include "ui/items/items.h"
#include "ui/viewer/viewer_frame.h"

namespace {
constexpr UINT kSlideShow = 207;
constexpr UINT kOptions = 201;

void ShowInformation(HWND owner, const wchar_t* key) {
  qm::seams::ShowMessageBox(owner, theApp.GetLocalizedText(key).c_str(), nullptr, MB_ICONINFORMATION);
}
}  // namespace

bool CMainFrame::OnRemainingCommand(UINT id) {
  switch (id) {
    case kSlideShow:
      OnSlideShow();
      return true;
    case kOptions: {
      FrameBusyGuard busy(*this);
      ShowOptionsDialogRequest(GetActiveWindow(), 0);
      return true;
    }
    default:
      return false;
  }
}

void CMainFrame::OnClose() {
  PromptSaveImage();
  theApp.CloseAllViewers();
  // Closing the browser leaves the folders window's setting as it was.
  if (CSkinWnd* folders = theApp.GetFoldersWindow()) {
    AppSettings& settings = theApp.Settings();
    bool shown = settings.explorerThumbnailShowFolderView;
    SendMessageW(folders->m_hWnd, WM_CLOSE, 0, 0);
    settings.explorerThumbnailShowFolderView = shown;
  }
  if (owner && owner->m_hWnd) PostMessageW(owner->m_hWnd, WM_CLOSE, 0, 0);
}

// The three play choices of the dialog are its entries 2 to 4: the shown
// list, the pictures of its folder and every subfolder, and the collections
// (which the folder tree does not offer).
void CMainFrame::OnSlideShow() {
  int kind = GetItemsType();
  bool offer[4] = {false, true, true, true};
  if (kind == kFolderItems) {
    offer[3] = false;
  } else if (kind == kTagItems || kind == kSearchItems || kind == kZipItems) {
    offer[2] = offer[3] = false;
  } else {
    return;
  }
  SlideShowChoice choice;
  if (RunSlideShowDialog(GetActiveWindow(), offer, choice) != IDOK) return;
  WaitCursor wait;
  const AppSettings& settings = theApp.Settings();
  const bool fullScreen = choice.fullScreen == 1;
  CFrameBase* viewer = nullptr;
  if (choice.playChoice == 0) {
    if (IsPrintViewOpen() && printListView.GetItemCount() > 0) {
      CViewerRequest request;
      request.list = printListView.Lists().GetAt(0);
      request.fullScreen = fullScreen;
      request.backgroundColour = settings.viewerBackgroundClr;
      request.newWindow = true;
      viewer = theApp.OpenViewer(request);
    } else if (itemsView.GetItemCount() > 0) {
      viewer = OpenFocusedItemInViewer(fullScreen, settings.viewerBackgroundClr, true);
    } else {
      ShowInformation(m_hWnd, L"ID_NO_IMAGE_CURRENT_FOLDER");
      return;
    }
  } else {
    viewer = OpenSubfolderPictures(fullScreen);
  }
  auto* frame = dynamic_cast<CImageFrame*>(viewer);
  if (!frame) return;
  frame->slideOrder = choice.order;
  frame->slideInterval = int(choice.interval * 1000);
  frame->slideLoop = choice.repeat == 1;
  SendMessageW(frame->GetHwnd(), WM_COMMAND, ViewerCmd::kZoomShrinkToFit, 0);
  frame->StartSlideShow();
}

// Every picture below the shown folder, in listing order, in a new viewer;
// null (after telling so) when there is none.
CFrameBase* CMainFrame::OpenSubfolderPictures(bool fullScreen) {
  CItems* first = itemsView.Lists().GetAt(0);
  if (!first || first->GetKind() != kFolderItems) return nullptr;
  auto* list = new CFileItems;
  AddFilesRecursive(static_cast<CFolderItemsData*>(first)->folderPath.c_str(), list);
  for (int i = list->GetCount() - 1; i >= 0; i--) {
    wchar_t path[MAX_PATH] = {};
    list->GetItemPath(path, MAX_PATH, i);
    if (GetImageFormatFromPath(path) == kFormatNone) list->RemoveAt(i);
  }
  CFrameBase* viewer = nullptr;
  if (list->GetCount() == 0) {
    ShowInformation(m_hWnd, L"ID_NO_IMAGE_CURRENT_SUBFOLDERS");
  } else {
    CViewerRequest request;
    request.list = list;
    request.fullScreen = fullScreen;
    request.backgroundColour = theApp.Settings().viewerBackgroundClr;
    request.newWindow = true;
    viewer = theApp.OpenViewer(request);
  }
  list->Release();  // the viewer holds its own reference
  return viewer;
}
