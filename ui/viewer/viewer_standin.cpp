/*
 * Draws the open picture under its path, scaled down to fit the pane. OpenFile, ShowImage and
 * ShowCurrentItem set the path and then meet in Show, which swaps the held image, updates the
 * owner's title and starts a timer. The timer is there to bring Paint back while the image is
 * decoding, and Paint stops it once loading has ended. The image and the list are each given back
 * on replacement and on destruction.
 */
#include "ui/viewer/viewer_standin.h"

#include "app/application.h"
#include "app/items/item_list.h"
#include "imaging/image.h"
#include "ui/skin/skin_wnd.h"

namespace {
constexpr UINT_PTR kDecodeTimer = 1;  // repaints until the picture is decoded
}

CImageFrame::~CImageFrame() {
  if (image_) theApp.ReleaseImage(image_);
  if (list_) theApp.ReleaseItems(list_);
}

// Takes over the caller's reference without adding one. path_ must be set before the call, because
// the title is cut from it.
void CImageFrame::Show(CImage* image) {
  if (image_) theApp.ReleaseImage(image_);
  image_ = image;
  if (owner && owner->m_hWnd) {
    const wchar_t* name = path_.c_str();
    if (const wchar_t* slash = wcsrchr(name, L'\\')) name = slash + 1;
    owner->SetTitle(name, true);
  }
  if (GetHwnd() && image_) SetTimer(GetHwnd(), kDecodeTimer, 50, nullptr);
  Repaint();
}

void CImageFrame::OpenFile(const wchar_t* path) {
  path_ = path ? path : L"";
  Show(theApp.OpenImage(path_.c_str(), -1, -1, 0.0, false, false, true));
}

void CImageFrame::SetItemList(CItems* list, int index) {
  // The new reference comes first, so that passing the list already held cannot free it.
  if (list) list->AddRef();
  if (list_) theApp.ReleaseItems(list_);
  list_ = list;
  index_ = index;
}

void CImageFrame::ShowImage(CImage* image, int) {
  path_ = image ? image->path : L"";
  Show(image);
}

void CImageFrame::ShowCurrentItem(bool) {
  wchar_t path[MAX_PATH] = {};
  if (list_ && theApp.GetItemFilePath(path, MAX_PATH, list_, index_)) OpenFile(path);
}

void CImageFrame::RepaintImageView() {
  Repaint();
  if (GetHwnd()) UpdateWindow(GetHwnd());
}

void CImageFrame::SetFullScreen(bool on) {
  if (owner && owner->m_hWnd) owner->SetFullScreen(on);
}

void CImageFrame::Paint(HDC dc, const RECT& client) {
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, TextColor());
  HGDIOBJ oldFont = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
  RECT line = {client.left + 12, client.top + 8, client.right - 12, client.top + 26};
  std::wstring heading = L"Viewer (stand-in): " + path_;
  DrawTextW(dc, heading.c_str(), -1, &line, DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX);
  SelectObject(dc, oldFont);
  if (!image_) return;
  EnterCriticalSection(&image_->lock);
  int w = image_->width, h = image_->height;
  RECT box = {client.left + 12, client.top + 32, client.right - 12, client.bottom - 12};
  int bw = box.right - box.left, bh = box.bottom - box.top;
  if (image_->bitmap && w > 0 && h > 0 && bw > 0 && bh > 0) {
    // Fitted, never enlarged, centred.
    double scale = std::min({1.0, double(bw) / w, double(bh) / h});
    // An 800x200 picture in a 400x300 box gets scale 0.5 and is drawn 400x100, with 100 pixels
    // above and below. The lower limit of 1 keeps a very thin picture from rounding to nothing.
    int dw = std::max(1, int(w * scale)), dh = std::max(1, int(h * scale));
    int x = box.left + (bw - dw) / 2, y = box.top + (bh - dh) / 2;
    HDC memory = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(memory, image_->bitmap);
    int mode = SetStretchBltMode(dc, HALFTONE);
    StretchBlt(dc, x, y, dw, dh, memory, 0, 0, w, h, SRCCOPY);
    SetStretchBltMode(dc, mode);
    SelectObject(memory, old);
    DeleteDC(memory);
  }
  // Read under the same lock as the drawing, so the timer is not stopped on a state newer than the
  // one just drawn.
  bool done = image_->complete || !image_->loading;
  LeaveCriticalSection(&image_->lock);
  if (done && GetHwnd()) KillTimer(GetHwnd(), kDecodeTimer);
}

CFrameBase* NewViewerStandIn() { return new CImageFrame; }
