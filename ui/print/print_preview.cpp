/*
 * Keeps the page model, its pictures and the page bitmap in step. Setting a printer context
 * measures the paper in twips and makes a bitmap of the same proportions; Refresh draws the page
 * into it, and painting just copies it out. In the template mode a slot, its entry in m_images and
 * its text in m_printItems share one index, so clicks, drops and removals have to keep the three
 * aligned. An entry of m_images holds one reference, given back through theApp.ReleaseImage. A
 * dragged slot travels as its index, and the drop looks up the picture in the model again.
 */
#include "ui/print/print_preview.h"

#include <shlwapi.h>
#include <windowsx.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/application.h"
#include "app/catalog/thumbnail_cache.h"
#include "imaging/image.h"
#include "imaging/image_format.h"
#include "ui/items/foldertree/transfer_blocks.h"

namespace {

// Pixels the pointer must move with the button down before a drag starts.
constexpr int kDragThreshold = 3;

// Shows the wait cursor for as long as the object lives and puts the previous one back on each way
// out of the scope, early returns included.
class WaitCursor {
 public:
  WaitCursor() : previous_(SetCursor(LoadCursorW(nullptr, IDC_WAIT))) {}
  ~WaitCursor() { SetCursor(previous_); }
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;

 private:
  HCURSOR previous_;
};

// The device context's mapping, as a size: device units to twips.
SIZE DeviceToTwips(HDC dc, int width, int height) {
  // Relies on the caller having set MM_TWIPS. That mode's y axis points up, so an extent can be
  // negative, hence the absolute values. With extents in the ratio 1440 to 600, 5100 device pixels
  // give 5100 * 1440 / 600 = 12240 twips, or 8.5 inches.
  SIZE window = {}, viewport = {};
  GetWindowExtEx(dc, &window);
  GetViewportExtEx(dc, &viewport);
  if (viewport.cx == 0 || viewport.cy == 0) return {0, 0};
  return {LONG(int64_t(width) * std::abs(window.cx) / std::abs(viewport.cx)),
          LONG(int64_t(height) * std::abs(window.cy) / std::abs(viewport.cy))};
}

}  // namespace

// When a window existed, OnDestroy has already freed all this and nulled the handles; the
// destructor serves a control that still holds them, such as one used without a window.
CPrintPreviewCtrl::~CPrintPreviewCtrl() {
  ReleaseImages();
  if (m_printerDC) DeleteDC(m_printerDC);
  if (m_pageBitmap) DeleteObject(m_pageBitmap);
}

HWND CPrintPreviewCtrl::Create(HWND parent, const RECT& rect, DWORD style, DWORD exStyle, UINT id) {
  // The rectangle is kept as the largest box for the page; UpdatePageSize later resizes the window
  // to the page's proportions.
  m_maxPreviewWidth = rect.right - rect.left;
  m_maxPreviewHeight = rect.bottom - rect.top;
  if (!style) style = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
  RECT box = rect;
  return CWindowImpl::Create(parent, box, nullptr, style, exStyle, id);
}

// --- Page model ---------------------------------------------------------------

void CPrintPreviewCtrl::SetPrinterDC(HDC dc, bool resetMargins, bool* changed) {
  if (dc) {
    // The control takes over the context and deletes the one it held, so the caller must not pass
    // the held one again. A null dc keeps it and just measures anew.
    if (m_printerDC) DeleteDC(m_printerDC);
    m_printerDC = dc;
  }
  // Must run before the margins are set: it reads the printer offsets they are copied from.
  UpdatePageSize(changed);
  if (resetMargins) {
    m_marginLeft = m_marginRight = m_printerOffsetX;
    m_marginTop = m_marginBottom = m_printerOffsetY;
  }
}

void CPrintPreviewCtrl::UpdatePageSize(bool* changed) {
  if (changed) *changed = false;
  if (!m_printerDC) return;
  SetMapMode(m_printerDC, MM_TWIPS);
  SIZE page = DeviceToTwips(m_printerDC, GetDeviceCaps(m_printerDC, PHYSICALWIDTH),
                            GetDeviceCaps(m_printerDC, PHYSICALHEIGHT));
  // On other paper the template's slots, laid out in the old page's units, are dropped with their
  // pictures. The other modes keep items and pictures and just go back to the first page.
  if (page.cx != m_pageWidth || page.cy != m_pageHeight) {
    m_pageWidth = page.cx;
    m_pageHeight = page.cy;
    if (changed) *changed = true;
    if (m_printMode == Template) {
      Reset();
    } else {
      m_selectedSlot = -1;
      m_currentPage = 1;
      m_picturesPerPage = 1;
    }
  }
  SIZE offset = DeviceToTwips(m_printerDC, GetDeviceCaps(m_printerDC, PHYSICALOFFSETX),
                              GetDeviceCaps(m_printerDC, PHYSICALOFFSETY));
  m_printerOffsetX = offset.cx;
  m_printerOffsetY = offset.cy;
  if (m_pageWidth <= 0 || m_pageHeight <= 0) return;  // a driver without paper

  // The page's longer side fills the box and the other follows in proportion; a square page takes
  // the second branch. A page of 12240 x 15840 twips with a box height of 400 becomes 400 high and
  // 400 / 15840 * 12240 = 309 wide.
  int width, height;
  if (m_pageHeight < m_pageWidth) {
    width = m_maxPreviewWidth;
    height = int(double(m_maxPreviewWidth) / m_pageWidth * m_pageHeight);
  } else {
    height = m_maxPreviewHeight;
    width = int(double(m_maxPreviewHeight) / m_pageHeight * m_pageWidth);
  }
  m_previewWidth = width;
  m_previewHeight = height;
  HDC screen = ::GetDC(m_hWnd);
  SetMapMode(screen, MM_ISOTROPIC);
  // In MM_ISOTROPIC the window extent must be set before the viewport extent, since GDI then trims
  // the viewport to keep both axes at one scale.
  SetWindowExtEx(screen, m_pageWidth, m_pageHeight, nullptr);
  SetViewportExtEx(screen, width, height, nullptr);
  POINT corner = {m_pageWidth, m_pageHeight};
  // The page's far corner in pixels is the size after that trimming, so bitmap and window match
  // the mapping HitTestSlot uses. If the conversion fails, the computed size stays.
  if (LPtoDP(screen, &corner, 1)) {
    m_previewWidth = corner.x;
    m_previewHeight = corner.y;
  }
  SetMapMode(screen, MM_TEXT);
  if (m_pageBitmap) DeleteObject(m_pageBitmap);
  // A zero width or height would yield a monochrome bitmap, hence at least one pixel each way.
  m_pageBitmap = CreateCompatibleBitmap(screen, std::max(m_previewWidth, 1), std::max(m_previewHeight, 1));
  if (m_pageBitmap) {
    HDC memory = CreateCompatibleDC(screen);
    HGDIOBJ old = SelectObject(memory, m_pageBitmap);
    // The new bitmap holds plain background until Refresh draws the page.
    HBRUSH brush = CreateSolidBrush(m_backgroundColor);
    RECT all = {0, 0, m_previewWidth, m_previewHeight};
    FillRect(memory, &all, brush);
    DeleteObject(brush);
    SelectObject(memory, old);
    DeleteDC(memory);
  }
  ::ReleaseDC(m_hWnd, screen);
  // Resizing sends WM_SIZE, through which OnSize updates m_clientRect.
  if (m_hWnd) {
    SetWindowPos(nullptr, 0, 0, m_previewWidth, m_previewHeight, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
}

PrintMode CPrintPreviewCtrl::SetPrintMode(PrintMode mode) {
  PrintMode previous = m_printMode;
  // A change of mode drops the items, slots and pictures; setting the current mode again keeps
  // them. Page size and margins stay in both cases.
  if (mode != m_printMode) {
    Reset();
    m_printMode = mode;
  }
  return previous;
}

void CPrintPreviewCtrl::Reset() {
  ReleaseImages();
  m_slots.RemoveAll();
  m_printItems.RemoveAll();
  m_selectedSlot = -1;
  // Pages count from 1.
  m_currentPage = 1;
  m_picturesPerPage = 1;
}

void CPrintPreviewCtrl::ReleaseImages() {
  for (int i = 0; i < m_images.GetSize(); i++) {
    if (m_images[i]) theApp.ReleaseImage(m_images[i]);
  }
  m_images.RemoveAll();
}

void CPrintPreviewCtrl::Refresh() {
  // Without a printer context there are no page measures to draw by, so the bitmap keeps what it
  // shows.
  if (!m_pageBitmap || !m_printerDC) return;
  HDC screen = ::GetDC(m_hWnd);
  HDC memory = CreateCompatibleDC(screen);
  HGDIOBJ old = SelectObject(memory, m_pageBitmap);
  DrawPage(memory, false, -1);
  // The bitmap must leave this context before UpdateWindow below: that paints at once, and OnPaint
  // selects the same bitmap, which GDI allows in one context at a time.
  SelectObject(memory, old);
  DeleteDC(memory);
  ::ReleaseDC(m_hWnd, screen);
  if (m_hWnd) {
    InvalidateRect(nullptr, TRUE);
    UpdateWindow();
  }
}

// --- Pictures -------------------------------------------------------------------

CImage* CPrintPreviewCtrl::LoadPreviewImage(const wchar_t* path) {
  // Tries the cheapest source first: a cached thumbnail, then metafiles opened as they are, then a
  // decode scaled to the client area. The caller takes over one reference, and null means the
  // picture couldn't be loaded.
  if (CImage* cached = theApp.GetCachedThumbnail(path, 0, 0, m_backgroundColor, false)) return cached;
  ImageFormat format = GetImageFormatFromPath(path);
  if (format == kFormatEmf || format == kFormatWmf) return theApp.OpenImage(path, -1, -1, 0.0, false, false, true);
  // The floor of 300 also covers a client area that is still empty before the first WM_SIZE.
  int width = std::max<int>(m_clientRect.right - m_clientRect.left, 300);
  int height = std::max<int>(m_clientRect.bottom - m_clientRect.top, 300);
  return LoadScaledImage(path, width, height, RGB(255, 255, 255), nullptr);
}

// Extends m_images up to count and never reloads what is there. Starting from an empty list with
// copies of 3 and 1, position 0 loads the first item, positions 1 and 2 share its picture, and
// position 3 loads the second item.
void CPrintPreviewCtrl::LoadPreviewImages(int count) {
  if (m_images.GetSize() >= count) return;
  WaitCursor wait;
  wchar_t path[MAX_PATH];
  for (int p = m_images.GetSize(); p < count;) {
    int item = GetItemIndex(p);
    path[0] = 0;
    if (item >= 0) m_printItems.GetItemPath(path, MAX_PATH, item);
    CImage* picture = path[0] ? LoadPreviewImage(path) : nullptr;
    // Null is added too, so that an entry's index stays its position.
    m_images.Add(picture);
    p++;
    if (m_printMode != Smart || item < 0 || size_t(item) >= m_printItems.copies.size()) continue;
    // The copies of one item share its picture, one reference each.
    for (int32_t copy = 1; copy < m_printItems.copies[item] && p < count; copy++, p++) {
      if (picture) theApp.AddImageRef(picture);
      m_images.Add(picture);
    }
  }
}

CImage* CPrintPreviewCtrl::LoadPrintImage(int position, HDC dc, const CPrintTemplateSlot* slot) {
  CImage* picture = OpenPrintImage(position, dc && slot ? GetPrintDecodeScale(position, dc, *slot) : 0.0);
  // OpenPrintImage may return while a thread still decodes; waiting here blocks the caller until
  // the picture is complete.
  if (picture && picture->decodeThread) WaitForSingleObject(picture->decodeThread, INFINITE);
  return picture;
}

double CPrintPreviewCtrl::GetPrintDecodeScale(int position, HDC dc, const CPrintTemplateSlot& slot) {
  wchar_t path[MAX_PATH] = L"";
  // The name is checked first because it costs no file access; the format read from the file then
  // decides, since a file can be named .jpg and hold something else. A result of 0.0 means the
  // picture is decoded whole.
  if (!GetPositionPath(position, path) || GetImageFormatFromPath(path) != kFormatJpeg) return 0.0;
  double scale = 0.0;
  if (CImage* info = theApp.ReadImageInfo(path)) {
    if (info->format == kFormatJpeg) {
      scale = PrinterDecodeScale(slot, info->fullWidth, info->fullHeight, GetDeviceCaps(dc, LOGPIXELSX),
                                 GetDeviceCaps(dc, LOGPIXELSY));
    }
    info->Release();
  }
  return scale;
}

CImage* CPrintPreviewCtrl::OpenPrintImage(int position, double scale) {
  wchar_t path[MAX_PATH] = L"";
  if (!GetPositionPath(position, path)) return nullptr;
  return theApp.OpenImage(path, -1, -1, scale, false, false, true);
}

// False for a position without an item and for an empty slot, whose item has an empty text. With
// no item the path isn't touched, so callers pass it in empty.
bool CPrintPreviewCtrl::GetPositionPath(int position, wchar_t (&path)[MAX_PATH]) {
  int item = GetItemIndex(position);
  if (item < 0 || item >= m_printItems.GetCount()) return false;
  m_printItems.GetItemPath(path, MAX_PATH, item);
  return path[0] != 0;
}

void CPrintPreviewCtrl::GetPositionFileName(int position, wchar_t* buffer, int bufferChars) {
  wchar_t path[MAX_PATH] = L"";
  // Without a path the buffer is left as it was, so the caller must initialise it. A longer name
  // is cut to fit and still terminated.
  if (bufferChars > 0 && GetPositionPath(position, path)) lstrcpynW(buffer, PathFindFileNameW(path), bufferChars);
}

bool CPrintPreviewCtrl::SlotHasPicture(int slot) const {
  return slot >= 0 && slot < m_images.GetSize() && m_images[slot] != nullptr;
}

void CPrintPreviewCtrl::SetSlotPicture(int slot, CImage* picture) {
  // The reference is taken over even when the slot doesn't exist, so the caller never releases the
  // picture itself.
  if (slot < 0 || slot >= m_slots.GetSize()) {
    if (picture) theApp.ReleaseImage(picture);
    return;
  }
  while (m_images.GetSize() <= slot) m_images.Add(nullptr);
  if (m_images[slot]) theApp.ReleaseImage(m_images[slot]);
  m_images[slot] = picture;
  while (m_printItems.GetCount() <= slot) m_printItems.AddFile(L"", -1);
}

// --- Slots ----------------------------------------------------------------------

int CPrintPreviewCtrl::HitTestSlot(POINT point) {
  if (m_pageWidth <= 0 || m_pageHeight <= 0) return -1;
  HDC screen = ::GetDC(m_hWnd);
  // Sets up the mapping of UpdatePageSize to turn the pixel into page units. On a page 12240 twips
  // wide shown 309 pixels wide, pixel 100 lies at about 3961 twips.
  SetMapMode(screen, MM_ISOTROPIC);
  SetWindowExtEx(screen, m_pageWidth, m_pageHeight, nullptr);
  SetViewportExtEx(screen, m_previewWidth, m_previewHeight, nullptr);
  DPtoLP(screen, &point, 1);
  SetMapMode(screen, MM_TEXT);
  ::ReleaseDC(m_hWnd, screen);
  // Slot positions count from the margins. The right and bottom edges are exclusive, so touching
  // slots don't both claim a point; where slots overlap, the lowest index wins.
  for (int i = 0; i < m_slots.GetSize(); i++) {
    const CPrintTemplateSlot& s = m_slots[i];
    int64_t left = int64_t(m_marginLeft) + s.x, top = int64_t(m_marginTop) + s.y;
    if (point.x >= left && point.x < left + s.width && point.y >= top && point.y < top + s.height) return i;
  }
  return -1;
}

void CPrintPreviewCtrl::Select(int slot) {
  // Choosing the selected slot again does nothing, but -1 is always reported and redrawn, so a
  // click beside the slots reaches the parent even when none was selected.
  if (slot == m_selectedSlot && slot != -1) return;
  m_selectedSlot = slot;
  NotifyChange();
  Refresh();
}

void CPrintPreviewCtrl::RemoveSelectedPicture() {
  int slot = m_selectedSlot;
  if (!SlotHasPicture(slot) || slot >= m_slots.GetSize()) return;
  theApp.ReleaseImage(m_images[slot]);
  m_images[slot] = nullptr;
  // The text is emptied and the item kept, because removing it would shift the items of the slots
  // behind it.
  if (slot < m_printItems.GetCount()) m_printItems.texts[size_t(slot)].clear();
  CPrintTemplateSlot& s = m_slots[slot];
  // Angle and crop belong to the picture and go with it; the slot's place, size and mode stay.
  s.angle = s.cropX = s.cropY = s.cropWidth = s.cropHeight = 0;
  Refresh();
  NotifyChange();
}

void CPrintPreviewCtrl::NotifyChange() {
  if (!m_hWnd) return;
  struct {
    NMHDR header;
    int32_t zero;
  } notice = {{m_hWnd, UINT_PTR(GetDlgCtrlID()), UINT(kChangeCode)}, 0};
  ::SendMessageW(GetParent(), WM_NOTIFY, notice.header.idFrom, LPARAM(&notice));
}

// --- Messages -------------------------------------------------------------------

LRESULT CPrintPreviewCtrl::OnCreate(UINT, WPARAM, LPARAM, BOOL&) {
  m_clientRect = {};
  m_dragPending = false;
  m_dragStartX = m_dragStartY = -1;
  SetTargetWindow(m_hWnd);
  if (SUCCEEDED(RegisterWindow(m_hWnd))) {
    AddAcceptedFormat(CF_HDROP);
    AddAcceptedFormat(CLIPFORMAT(CF_QM_PRINTTEMPLATE));
    AddAcceptedFormat(CLIPFORMAT(CF_QM_PRINTLIST));
  }
  return 0;
}

LRESULT CPrintPreviewCtrl::OnDestroy(UINT, WPARAM, LPARAM, BOOL&) {
  RevokeWindow();  // nothing may reach the control through OLE afterwards
  if (m_printerDC) DeleteDC(m_printerDC);
  // Nulled so that the destructor doesn't delete the handle a second time.
  m_printerDC = nullptr;
  if (m_pageBitmap) DeleteObject(m_pageBitmap);
  m_pageBitmap = nullptr;
  Reset();
  return 0;
}

LRESULT CPrintPreviewCtrl::OnPaint(UINT, WPARAM, LPARAM, BOOL&) {
  PAINTSTRUCT paint;
  // BeginPaint and EndPaint run even without a bitmap: they validate the window, and otherwise
  // WM_PAINT would keep coming.
  HDC dc = BeginPaint(&paint);
  if (m_pageBitmap) {
    HDC memory = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(memory, m_pageBitmap);
    BitBlt(dc, 0, 0, m_clientRect.right, m_clientRect.bottom, memory, 0, 0, SRCCOPY);
    SelectObject(memory, old);
    DeleteDC(memory);
  }
  EndPaint(&paint);
  return 0;
}

LRESULT CPrintPreviewCtrl::OnSize(UINT, WPARAM, LPARAM lParam, BOOL&) {
  m_clientRect = {0, 0, LOWORD(lParam), HIWORD(lParam)};
  return 0;
}

LRESULT CPrintPreviewCtrl::OnLButtonDown(UINT, WPARAM, LPARAM lParam, BOOL&) {
  if (m_printMode == Template) {
    POINT point = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    int slot = HitTestSlot(point);
    // After this m_selectedSlot equals slot, so the test below is about the slot just clicked.
    if (slot != m_selectedSlot || slot == -1) Select(slot);
    if (SlotHasPicture(m_selectedSlot)) {
      m_dragStartX = point.x;
      m_dragStartY = point.y;
      m_dragPending = true;
      // With the capture, moves and the button's release arrive even when the pointer has left the
      // window. The press only arms the drag; OnMouseMove starts it.
      SetCapture();
    }
  }
  SetFocus();
  return 0;
}

LRESULT CPrintPreviewCtrl::OnLButtonUp(UINT, WPARAM, LPARAM, BOOL&) {
  if (m_dragPending) {
    ReleaseCapture();
    m_dragPending = false;
  }
  return 0;
}

LRESULT CPrintPreviewCtrl::OnRButtonDown(UINT, WPARAM, LPARAM lParam, BOOL&) {
  if (m_printMode == Template) {
    POINT point = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    int slot = HitTestSlot(point);
    if (slot != m_selectedSlot || slot == -1) Select(slot);
    if (SlotHasPicture(m_selectedSlot)) {
      HMENU menu = CreatePopupMenu();
      AppendMenuW(menu, MF_STRING, kRemoveCommand, theApp.GetLocalizedText(L"ID_REMOVE").c_str());
      ClientToScreen(&point);
      INT_PTR answer = 0;
      // When AnswerModal returns true, its answer stands in for the menu's.
      if (!qm::seams::AnswerModal(L"PrintSlotMenu", m_hWnd, &answer)) {
        // TPM_RETURNCMD makes the menu return the chosen command and post no WM_COMMAND, so it is
        // carried out below. Dismissing the menu gives 0.
        answer = TrackPopupMenu(menu, TPM_RIGHTBUTTON | TPM_RETURNCMD, point.x, point.y, 0, m_hWnd, nullptr);
      }
      DestroyMenu(menu);
      if (answer == kRemoveCommand) RemoveSelectedPicture();
    }
  }
  SetFocus();
  return 0;
}

LRESULT CPrintPreviewCtrl::OnMouseMove(UINT, WPARAM, LPARAM lParam, BOOL&) {
  if (!m_dragPending) return 0;
  int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
  // Either axis is enough: a press at (50, 50) followed by a move to (53, 47) does nothing yet,
  // while (54, 50) starts the drag.
  if (std::abs(x - m_dragStartX) <= kDragThreshold && std::abs(y - m_dragStartY) <= kDragThreshold) return 0;
  // Cleared before StartDrag, whose loop runs until the drop, so that no later move starts a
  // second drag. If another window took the capture meanwhile, none starts at all.
  m_dragPending = false;
  if (::GetCapture() == m_hWnd) {
    ReleaseCapture();
    StartDrag();
  }
  return 0;
}

LRESULT CPrintPreviewCtrl::OnKeyDown(UINT, WPARAM wParam, LPARAM, BOOL& handled) {
  // Any other key stays unhandled and goes on to the default processing.
  handled = m_printMode == Template && wParam == VK_DELETE && SlotHasPicture(m_selectedSlot);
  if (handled) RemoveSelectedPicture();
  return 0;
}

LRESULT CPrintPreviewCtrl::OnRemoveCommand(WORD, WORD, HWND, BOOL&) {
  RemoveSelectedPicture();
  return 0;
}

// --- Drops and drags ------------------------------------------------------------

STDMETHODIMP CPrintPreviewCtrl::DragOver(DWORD keyState, POINTL point, DWORD* effect) {
  if (m_printMode != Template) {
    *effect = DROPEFFECT_NONE;
  } else {
    POINT client = {point.x, point.y};
    ScreenToClient(&client);
    int slot = HitTestSlot(client);
    // The slot under the pointer becomes the selected one, and DropSlot later takes m_selectedSlot
    // as its target.
    if (slot != m_selectedSlot) Select(slot);
    if (slot == -1) *effect = DROPEFFECT_NONE;
  }
  // The base tells the shell's drag image and chooses among what is left.
  return CIDropTarget::DragOver(keyState, point, effect);
}

bool CPrintPreviewCtrl::ChooseDropEffect(DWORD keyState, DWORD* effect) {
  if (!IsDropAllowed() || !GetMatchedFormat()) {
    *effect = DROPEFFECT_NONE;
    return false;
  }
  // The keys name one effect, which counts only if the source allows it; without keys move comes
  // before copy and copy before link. For a slot dragged by StartDrag, which allows move and copy,
  // no key gives move, Ctrl gives copy, and Ctrl with Shift asks for a link and gets none.
  DWORD allowed = *effect;
  bool ctrl = keyState & MK_CONTROL, shift = keyState & MK_SHIFT;
  DWORD wanted = ctrl && shift ? DROPEFFECT_LINK : ctrl ? DROPEFFECT_COPY : shift ? DROPEFFECT_MOVE : 0;
  if (wanted) {
    *effect = allowed & wanted ? wanted : DROPEFFECT_NONE;
  } else {
    *effect = allowed & DROPEFFECT_MOVE   ? DROPEFFECT_MOVE
              : allowed & DROPEFFECT_COPY ? DROPEFFECT_COPY
              : allowed & DROPEFFECT_LINK ? DROPEFFECT_LINK
                                          : DROPEFFECT_NONE;
  }
  return *effect != DROPEFFECT_NONE;
}

bool CPrintPreviewCtrl::HandleDrop(FORMATETC* format, STGMEDIUM& medium, DWORD* effect) {
  if (m_printMode != Template || medium.tymed != TYMED_HGLOBAL) return true;
  if (format->cfFormat == CF_HDROP || format->cfFormat == CF_QM_PRINTLIST) {
    std::vector<std::wstring> paths;
    // A slot takes one picture, so just the first path is used.
    if (ReadDropFilesBlock(medium.hGlobal, &paths) && !paths.empty()) DropFile(paths[0].c_str());
  } else if (format->cfFormat == CF_QM_PRINTTEMPLATE) {
    // Another process can put anything here: a 4-byte block naming a slot
    // of this page, or nothing happens.
    int32_t source = -1;
    if (GlobalSize(medium.hGlobal) == sizeof(source)) {
      if (const void* block = GlobalLock(medium.hGlobal)) {
        memcpy(&source, block, sizeof(source));
        GlobalUnlock(medium.hGlobal);
      }
    }
    if (source >= 0 && source < m_slots.GetSize()) DropSlot(source, *effect);
  }
  return true;
}

void CPrintPreviewCtrl::DropFile(const wchar_t* path) {
  POINT cursor;
  GetCursorPos(&cursor);
  ScreenToClient(&cursor);
  int slot = HitTestSlot(cursor);
  if (slot < 0) return;
  WaitCursor wait;
  CImage* picture = LoadPreviewImage(path);
  // The file is loaded before anything changes, so one that can't be read leaves the slot as it
  // was.
  if (!picture) return;
  // Has to come before the text is set, because it pads the items up to this slot.
  SetSlotPicture(slot, picture);
  m_printItems.texts[size_t(slot)] = path;
  CPrintTemplateSlot& s = m_slots[slot];
  s.angle = s.cropX = s.cropY = s.cropWidth = s.cropHeight = 0;
  Refresh();
  NotifyChange();
  SetFocus();
}

void CPrintPreviewCtrl::DropSlot(int source, DWORD effect) {
  int target = m_selectedSlot;
  if (target < 0 || target >= m_slots.GetSize() || target == source) return;
  // Both lists can be shorter than the slots; they are padded so that either index is valid below.
  int needed = std::max(source, target);
  while (m_images.GetSize() <= needed) m_images.Add(nullptr);
  while (m_printItems.GetCount() <= needed) m_printItems.AddFile(L"", -1);
  CPrintTemplateSlot& from = m_slots[source];
  CPrintTemplateSlot& to = m_slots[target];
  auto& texts = m_printItems.texts;
  if (effect == DROPEFFECT_COPY) {
    // The reference is added before the target's is released: both slots may show the same
    // picture, and releasing first could free it.
    if (m_images[source]) theApp.AddImageRef(m_images[source]);
    if (m_images[target]) theApp.ReleaseImage(m_images[target]);
    m_images[target] = m_images[source];
    texts[size_t(target)] = texts[size_t(source)];
    // What goes with the picture is mode, angle and crop. Position and size stay with the slot.
    to.mode = from.mode;
    to.angle = from.angle;
    to.cropX = from.cropX;
    to.cropY = from.cropY;
    to.cropWidth = from.cropWidth;
    to.cropHeight = from.cropHeight;
    Refresh();
    return;
  }
  // In a swap each list entry keeps exactly one reference, so no counts change.
  std::swap(m_images[source], m_images[target]);
  std::swap(texts[size_t(source)], texts[size_t(target)]);
  std::swap(from.mode, to.mode);
  std::swap(from.angle, to.angle);
  std::swap(from.cropX, to.cropX);
  std::swap(from.cropY, to.cropY);
  std::swap(from.cropWidth, to.cropWidth);
  std::swap(from.cropHeight, to.cropHeight);
  NotifyChange();
  SetFocus();
  Refresh();
}

bool CPrintPreviewCtrl::FillDragData(IDataObject* data, bool preferCopy) {
  FORMATETC slotFormat = {CLIPFORMAT(CF_QM_PRINTTEMPLATE), nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(int32_t));
  if (!block) return false;
  int32_t slot = m_selectedSlot;
  memcpy(GlobalLock(block), &slot, sizeof(slot));
  GlobalUnlock(block);
  STGMEDIUM medium = GlobalMedium(block);
  // With TRUE the data object owns the block once SetData succeeds; it is freed here only on
  // failure.
  if (FAILED(data->SetData(&slotFormat, &medium, TRUE))) {
    GlobalFree(block);
    return false;
  }
  static const CLIPFORMAT preferred = CLIPFORMAT(RegisterClipboardFormatW(L"Preferred DropEffect"));
  FORMATETC effectFormat = {preferred, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  HGLOBAL effect = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(DWORD));
  if (!effect) return false;
  DWORD value = preferCopy ? DROPEFFECT_COPY : DROPEFFECT_MOVE;
  memcpy(GlobalLock(effect), &value, sizeof(value));
  GlobalUnlock(effect);
  STGMEDIUM effectMedium = GlobalMedium(effect);
  if (FAILED(data->SetData(&effectFormat, &effectMedium, TRUE))) {
    GlobalFree(effect);
    return false;
  }
  return true;
}

void CPrintPreviewCtrl::StartDrag() {
  auto* source = new CIDropSource;
  // These references keep both objects alive until the drag loop has returned.
  source->AddRef();
  auto* data = new CIDataObject(source);
  data->AddRef();
  FillDragData(data, true);
  DWORD effect = 0;
  // Returns after the drop. A drop on this control has by then been carried out by HandleDrop, so
  // the resulting effect isn't needed here.
  DoDragDrop(data, source, DROPEFFECT_MOVE | DROPEFFECT_COPY, &effect);
  data->Release();
  source->Release();
}
