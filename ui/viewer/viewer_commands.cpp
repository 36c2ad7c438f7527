// CImageFrame: stepping through the item list, the zoom commands, copying
// the shown picture to the clipboard, the marquee's confirmation buttons,
// Escape, and the image view's double click and layout notices.
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "app/application.h"
#include "app/items/item_list.h"
#include "imaging/image.h"
#include "seams/seams.h"
#include "ui/dialogs/zoom_dialog_request.h"
#include "ui/skin/skin_wnd.h"
#include "ui/viewer/viewer_frame.h"

namespace {
// A browser that does not exist, or has no window yet, counts as not full screen; OnEscape then
// lets a full-screen viewer leave that state instead of closing it.
bool BrowserIsFullScreen() {
  CSkinWnd* browser = theApp.GetMainFrameSkinWnd();
  return browser && browser->m_hWnd && browser->IsFullScreen();
}

bool LoopOn(const CImageFrame& frame) {
  // A running slide show loops by its own setting.
  return frame.slideShowRunning ? frame.slideLoop : theApp.Settings().viewerRepeat;
}
}  // namespace

// The Go methods send their command rather than post it, so the step is complete when they return.
void CImageFrame::GoFirst() { SendMessageW(m_hWnd, WM_COMMAND, ViewerCmd::kFirst, 0); }
void CImageFrame::GoNext() { SendMessageW(m_hWnd, WM_COMMAND, ViewerCmd::kNext, 0); }
void CImageFrame::GoLast() { SendMessageW(m_hWnd, WM_COMMAND, ViewerCmd::kLast, 0); }
void CImageFrame::GoPrevious() { SendMessageW(m_hWnd, WM_COMMAND, ViewerCmd::kPrevious, 0); }
void CImageFrame::GoRandom() { SendMessageW(m_hWnd, WM_COMMAND, ViewerCmd::kRandom, 0); }

// Each case sets only a provisional currentPosition, which may lie one outside the list;
// NormalizePosition wraps or clamps it and derives currentIndex. The save prompt comes first, so a
// refusal leaves the position untouched.
void CImageFrame::OnNavigate(UINT id) {
  if (!items || items->IsEmpty() || !PromptSaveImage()) return;
  int before = currentIndex;
  switch (id) {
    case ViewerCmd::kFirst:
      currentPosition = 0;
      direction = 0;
      break;
    case ViewerCmd::kLast:
      // Counted anew, since viewableCount dates from the last normalization and the list may have
      // changed.
      viewableCount = theApp.CountViewableItems(items);
      currentPosition = viewableCount - 1;
      direction = 1;
      break;
    case ViewerCmd::kPrevious:
      currentPosition = currentPosition - 1;
      direction = 1;
      break;
    case ViewerCmd::kNext:
      currentPosition = currentPosition + 1;
      direction = 0;
      break;
    case ViewerCmd::kRandom: {
      std::srand(unsigned(std::time(nullptr)));
      // At least 1, because the remainder below would otherwise divide by zero when nothing is
      // viewable.
      int count = std::max(1, int(viewableCount));
      // Uses the position drawn last time and draws the following one now, so the next random
      // picture is known in advance. A stale draw does no harm: 9 in a list that now has 6
      // viewable items is clamped to 5.
      currentPosition = nextRandomPosition != -1 ? nextRandomPosition : std::rand() % count;
      nextRandomPosition = std::rand() % count;
      break;
    }
    default:
      return;
  }
  NormalizePosition();
  // A step that ends on the same item, such as Next on the last picture without looping, reloads
  // nothing.
  if (currentIndex != before) ShowCurrentItem(true);
}

// Brings currentPosition into the range of the viewable items and translates it to an index in the
// whole list. With 5 viewable items, position 5 becomes 0 when looping and 4 otherwise; -1 becomes
// 4 when looping and 0 otherwise.
int CImageFrame::NormalizePosition() {
  if (!items || items->IsEmpty()) {
    currentIndex = -1;
    currentPosition = -1;
    viewableCount = 0;
    return -1;
  }
  int n = theApp.CountViewableItems(items);
  viewableCount = n;
  int position = currentPosition;
  if (LoopOn(*this)) {
    if (position == n) position = 0;
    // Must follow the test for n: in the other order -1 would become n and then 0, the first item
    // instead of the last. The clamp below turns n into n - 1.
    if (position == -1) position = n;
  }
  // Catches a negative position and also n == 0, where n - 1 is -1.
  if (std::min(position, n - 1) < 0) {
    position = 0;
  } else if (position >= n - 1) {
    position = n - 1;
  }
  currentPosition = position;
  currentIndex = theApp.GetItemIndexOfViewable(items, position);
  return currentIndex;
}

// zoomCommandRunning is set for the whole command, so every way out has to clear it, the cancelled
// dialog included.
void CImageFrame::OnZoomCommand(UINT id) {
  zoomCommandRunning = true;
  switch (id) {
    case ViewerCmd::kZoomDialog: {
      CZoomDialogRequest dialog;
      // Whole percents, cut off: a zoom of 0.125 opens as 12.
      dialog.percent = int(imageView.zoom * 100.0);
      if (dialog.DoModal(GetActiveWindow()) != IDOK) {
        zoomCommandRunning = false;
        return;
      }
      imageView.SetZoom(kZoomCustom, dialog.percent / 100.0, nullptr);
      break;
    }
    case ViewerCmd::kZoomIn:
      imageView.ZoomIn();
      break;
    case ViewerCmd::kZoomOut:
      imageView.ZoomOut();
      break;
    case ViewerCmd::kZoom100:
    case ViewerCmd::kZoomCustom:
      imageView.SetZoom(kZoomCustom, 1.0, nullptr);
      break;
    case ViewerCmd::kZoomActual:
      imageView.SetZoom(kZoomActualSize, 1.0, nullptr);
      break;
    case ViewerCmd::kZoomFitOnScreen:
      imageView.SetZoom(kZoomFitOnScreen, 1.0, nullptr);
      break;
    case ViewerCmd::kZoomShrinkToFit:
      imageView.SetZoom(kZoomShrinkToFit, 1.0, nullptr);
      break;
    case ViewerCmd::kZoomEnlargeToFit:
      imageView.SetZoom(kZoomEnlargeToFit, 1.0, nullptr);
      break;
    case ViewerCmd::kZoomFitWidth:
      imageView.SetZoom(kZoomFitWidth, 1.0, nullptr);
      break;
    default:
      break;
  }
  // A custom factor is not remembered as the zoom type. The 100% command sets a custom 1.0 and so
  // leaves the setting alone, while actual size changes it.
  if (imageView.zoomMode != kZoomCustom) theApp.Settings().viewerZoomType = imageView.zoomMode;
  zoomCommandRunning = false;
  UpdateTitle();
}

// False means only that the focus is outside the frame; true is also returned when there was
// nothing to copy or the clipboard failed.
bool CImageFrame::OnCopyImage() {
  if (!IsFocusInFrame()) return false;
  CImage* image = imageView.GetImage();
  if (!image) return true;
  // The view may hold a picture still loading or decoded below its full size; the clipboard should
  // get every pixel, so it is opened again without a size limit.
  if (image->loading || image->width != image->fullWidth || image->height != image->fullHeight) {
    CImage* full = theApp.OpenImage(image->path, -1, -1, 0.0, false, false, true);
    if (full && full != image) {
      ShowImage(full, true);
    } else if (full) {
      // The same picture came back: only the extra reference has to go.
      theApp.ReleaseImage(full);
    }
    image = imageView.GetImage();
    if (!image) return true;
  }
  // Blocks until the decoder has finished, so no half-filled rows are copied; the bits are checked
  // only afterwards.
  if (image->decodeThread) WaitForSingleObject(image->decodeThread, INFINITE);
  if (!image->bits || image->width <= 0 || image->height <= 0) return true;
  // Four bytes per palette entry: 256 colours take 1024 bytes between the header and the pixels.
  size_t paletteBytes = size_t(image->colorCount) * 4;
  size_t pixelBytes = size_t(image->stride) * size_t(image->height);
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(BITMAPINFOHEADER) + paletteBytes + pixelBytes);
  if (!block) return true;
  auto* bytes = static_cast<uint8_t*>(GlobalLock(block));
  BITMAPINFOHEADER header = {};
  header.biSize = sizeof(header);
  header.biWidth = image->width;
  header.biHeight = image->height;
  header.biPlanes = 1;
  header.biBitCount = WORD(image->bitsPerPixel);
  header.biCompression = BI_RGB;
  header.biSizeImage = DWORD(pixelBytes);
  header.biClrUsed = DWORD(image->colorCount);
  std::memcpy(bytes, &header, sizeof(header));
  if (paletteBytes) std::memcpy(bytes + sizeof(header), image->palette, paletteBytes);
  uint8_t* rows = bytes + sizeof(header) + paletteBytes;
  for (int i = 0; i < image->height; i++) {
    std::memcpy(rows + size_t(i) * image->stride, image->GetScanLine(image->height - 1 - i, true), size_t(image->stride));
  }
  GlobalUnlock(block);
  if (OpenClipboard(m_hWnd)) {
    EmptyClipboard();
    // After success the system owns the block; it may be freed here only when the call fails.
    if (!SetClipboardData(CF_DIB, block)) GlobalFree(block);
    CloseClipboard();
  } else {
    GlobalFree(block);
  }
  return true;
}

void CImageFrame::OnMarqueeButton(UINT id) {
  if (!imageView.IsMarqueeEnabled()) return;
  if (id == ViewerCmd::kMarqueeOk) {
    // Sent, so the crop has ended before the layout is shown below.
    SendMessageW(m_hWnd, WM_COMMAND, kCmdImageCrop, 0);
  } else {
    imageView.EnableMarquee(false);
  }
  ShowEditedLayout();
}

// The marquee goes first: one Escape drops the selection, and only the next leaves full screen or
// closes.
void CImageFrame::OnEscape() {
  if (imageView.IsMarqueeEnabled()) {
    imageView.EnableMarquee(false);
    ShowEditedLayout();
  } else if (owner && owner->IsFullScreen() && !BrowserIsFullScreen()) {
    SendMessageW(m_hWnd, WM_COMMAND, ViewerCmd::kFullScreen, 0);
  } else {
    // A normal viewer closes; so does a full-screen one over a full-screen
    // browser, which Escape returns to.
    PostMessageW(m_hWnd, WM_CLOSE, 0, 0);
  }
}

// Leaving full screen and the player's switch to it take precedence; the double-click setting
// counts only for the remaining cases.
void CImageFrame::OnViewDoubleClick() {
  if (owner && owner->IsFullScreen()) {
    SetFullScreen(false);
    return;
  }
  if (clientPane && clientPane == playerView.GetHwnd()) {
    SendMessageW(m_hWnd, WM_COMMAND, ViewerCmd::kFullScreen, 0);
    return;
  }
  switch (theApp.Settings().viewerMouseLDblClk) {
    case 0:
      ReturnToBrowser();
      break;
    case 1:
      SendMessageW(m_hWnd, WM_COMMAND, ViewerCmd::kNext, 0);
      break;
    default:
      break;
  }
}

void CImageFrame::OnViewLayoutChanged() {
  CImage* image = imageView.GetImage();
  if (!image) return;
  UpdateTitle();
  int width, height;
  double factor;
  imageView.GetZoom(&width, &height, &factor);
  // Zooming in can ask for more pixels than were decoded to fit the window; the picture is then
  // opened again at the wanted size.
  if (theApp.NeedsLargerDecode(image, width, height, factor)) {
    CImage* larger = theApp.OpenImage(image->path, width, height, factor, false, false, true);
    if (larger && larger != image) {
      imageView.ReplaceImage(larger);
    } else if (larger) {
      theApp.ReleaseImage(larger);
    }
  }
}

// A side of -1 carries no limit and stays -1. Otherwise the size is at least the frame's: a 400 x
// 300 view in a 420 x 380 frame asks for 420 x 380.
void CImageFrame::GetRequestedImageSize(int* width, int* height, double* factor) {
  imageView.GetZoom(width, height, factor);
  // A lone viewer that resizes to its picture may grow, so the work area is the bound, not the
  // present window.
  if (theApp.Settings().viewerResizeFitImage && theApp.GetViewerCount() == 1) {
    RECT work = theApp.WorkArea();
    if (*width != -1) *width = work.right - work.left;
    if (*height != -1) *height = work.bottom - work.top;
    return;
  }
  RECT frame = {};
  if (m_hWnd) GetWindowRect(m_hWnd, &frame);
  if (*width != -1) *width = std::max(*width, int(frame.right - frame.left));
  if (*height != -1) *height = std::max(*height, int(frame.bottom - frame.top));
}
