// CImageFrame: the commands on the shown file (print, rename, convert, open
// in a new viewer, delete, back to the browser), the page commands, the
// mouse wheel and Enter. The modal ones hold the busy flag so the
// application core hands no new picture to a viewer showing a dialog.
#include <windows.h>

#include <string>
#include <vector>

#include "app/application.h"
#include "app/core/wait_cursor.h"
#include "app/items/item_list.h"
#include "imaging/image.h"
#include "ui/dialogs/convert_progress_dialog.h"
#include "ui/dialogs/rename_dialogs.h"
#include "ui/dialogs/viewer_window_dialogs.h"
#include "ui/viewer/frame_convert.h"
#include "ui/viewer/frame_file_commands.h"
#include "ui/viewer/viewer_frame.h"

namespace {
constexpr UINT kOpenBrowser = 32853;
constexpr UINT kOpenBrowserKeepViewer = 180;
constexpr UINT kDelete = 196;
constexpr UINT kRename = 205;
constexpr UINT kNewViewer = 168;
constexpr UINT kConvert = 193;
constexpr UINT kGoToPage = 181;
constexpr UINT kPrint = 57607;
constexpr UINT kStudio = 262;
constexpr int kWheelScroll = 50;

bool RunGoToPageDialog(HWND owner, int* page, int pageCount) {
  CGotoPageDialog dialog;
  dialog.page = *page;
  dialog.pageCount = pageCount;
  if (dialog.DoModal(owner) != IDOK) return false;
  *page = dialog.page;
  return true;
}

}  // namespace

bool (*CImageFrame::goToPageRunner)(HWND owner, int* page, int pageCount) = RunGoToPageDialog;

bool CImageFrame::OnFileCommand(UINT id) {
  switch (id) {
    case kPrint:
      OnPrint();
      return true;
    case kOpenBrowser:
    case kOpenBrowserKeepViewer:
      ReturnToBrowser();
      if (id == kOpenBrowser && theApp.Settings().viewerCloseReturnExplorer) PostMessageW(m_hWnd, WM_CLOSE, 0, 0);
      return true;
    case kDelete:
      SendMessageW(m_hWnd, WM_COMMAND, FrameFileCommand::kDeleteSelected, 0);
      return true;
    case kRename:
      OnRename();
      return true;
    case kNewViewer:
      OnOpenNewViewer();
      return true;
    case kConvert:
      if (GetImage()) {
        FrameBusyGuard guard(*this);
        RunConvertCommand(GetImage(), this, CollectFrameSelection<CImageFrame>);
      }
      return true;
    case ViewerCmd::kNextPage:
    case ViewerCmd::kPreviousPage:
      if (id == ViewerCmd::kNextPage) {
        imageView.NextFrame(false);
      } else {
        imageView.PreviousFrame(false);
      }
      UpdateTitle();
      return true;
    case kGoToPage:
      OnGoToPage();
      return true;
    case kStudio:
      imageView.SetStudioFlag();
      return true;
    default:
      return false;
  }
}

// The current item's file; empty without a list (a single file whose
// folder could not be listed) or an item.
std::wstring CImageFrame::CurrentPath() {
  wchar_t path[MAX_PATH] = {};
  if (items && currentIndex >= 0) GetItemPath(path, MAX_PATH, currentIndex);
  return path;
}

void CImageFrame::OnPrint() {
  WaitForListing();
  std::wstring path = CurrentPath();
  // The browser prints: it opens on the file and puts it on its print list
  // (a new one, or the open print view's); without a printer a message says so.
  if (!path.empty()) theApp.PrintFiles(m_hWnd, {path}, false);
}

void CImageFrame::ReturnToBrowser() {
  WaitForListing();
  std::wstring path = CurrentPath();
  theApp.OpenBrowser(items ? path.c_str() : nullptr);
  PostMessageW(m_hWnd, WM_CLOSE, 0, 0);  // the save question comes with the close
}

void CImageFrame::OnRename() {
  CImage* image = GetImage();
  if (!image || !image->path[0]) return;
  FrameBusyGuard guard(*this);
  std::wstring path = image->path;  // the title follows through the file monitor's notice
  RenameShownFile(m_hWnd, path.c_str());
}

void CImageFrame::OnOpenNewViewer() {
  CImage* image = GetImage();
  if (!image || !items) return;
  theApp.ShowImageInViewer(items, currentIndex, image, theApp.Settings().viewerFullscreen, imageView.background,
                           true);
  if (theApp.GetViewerCount() > 1) theApp.ArrangeViewers(479, 0);
}

void CImageFrame::OnGoToPage() {
  CImage* image = GetImage();
  if (!image || image->GetFrameCount() < 2) return;
  FrameBusyGuard guard(*this);
  int page = imageView.m_frameIndex + 1;
  if (!goToPageRunner(GetActiveWindow(), &page, image->GetFrameCount())) return;
  if (page == imageView.m_frameIndex + 1 || page < 1 || page > image->GetFrameCount()) return;
  imageView.SetFrameIndex(page - 1);
  UpdateTitle();
}

// False leaves the wheel to the default processing (Shift held).
bool CImageFrame::OnMouseWheel(WPARAM wParam) {
  const int delta = GET_WHEEL_DELTA_WPARAM(wParam);
  const UINT keys = GET_KEYSTATE_WPARAM(wParam);
  if (keys & MK_SHIFT) return false;
  const int setting = theApp.Settings().viewerMouseWheel;
  const bool towardUser = delta < 0;
  if (setting == 1 || (keys & MK_CONTROL)) {
    SendMessageW(m_hWnd, WM_COMMAND, towardUser ? ViewerCmd::kZoomIn : ViewerCmd::kZoomOut, 0);
  } else if (setting == 0) {
    SendMessageW(m_hWnd, WM_COMMAND, towardUser ? ViewerCmd::kNext : ViewerCmd::kPrevious, 0);
  } else if (setting == 2) {
    imageView.ScrollTo(imageView.scrollX, imageView.scrollY + (towardUser ? kWheelScroll : -kWheelScroll), true);
  }
  return true;
}

void CImageFrame::OnFrameKeyDown(WPARAM key) {
  if (key == VK_RETURN) ReturnToBrowser();
}
