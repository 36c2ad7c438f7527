// The folder preview: a row of a folder's first thumbnails in a pop-up.
#include "ui/items/preview/folder_preview.h"

#include <algorithm>

#include "app/application.h"

namespace folder_preview {

// Both the limit and the result are raised to one: 12 items with limit 5 give 5, and no items or a
// limit of 0 give 1.
int Columns(int itemCount, int limit) { return std::max(1, std::min(itemCount, std::max(1, limit))); }

// Four columns of 100 by 120 give 400 + 4 + 5 = 409 by 126. The extra pixel per column matches the
// hSpacing of 1 set in OnCreate.
SIZE WindowSize(int columns, int cellWidth, int cellHeight) {
  return {columns * cellWidth + columns + 5, cellHeight + 6};
}

// Each side is capped by itself, so 200 by 100 becomes 150 by 100 and the proportions may change.
SIZE ThumbnailSize(int width, int height) { return {std::min(width, 150), std::min(height, 150)}; }

}  // namespace folder_preview

namespace {

COLORREF PreviewBackground() { return theApp.GetSkin().records.values.folderPreviewBk; }

void ReleaseList(CItems* list, void*) { theApp.ReleaseItems(list); }

}  // namespace

// Needs m_popup set, as the view is created as its child.
int CFolderPreviewCore::OnCreate() {
  const AppSettings& settings = theApp.Settings();
  m_view.SetViewMode(IVM_THUMBNAILS);
  m_view.colorBackground = PreviewBackground();
  m_view.layout.hSpacing = 1;
  m_view.layout.vSpacing = 0;
  m_view.layout.marginLeft = m_view.layout.marginTop = m_view.layout.marginRight = m_view.layout.marginBottom = 2;
  m_view.colorInsertMark = settings.thumbnailPaneInsertMarkColor;
  m_view.SetSelectionColor(settings.thumbnailPaneSelectionColor);
  m_view.releaseCallback = &ReleaseList;
  uint32_t style = IVS_NODROP | IVS_NODRAG | IVS_NOFRAME | IVS_NOSCROLL;
  if (settings.explorerThumbnailShadow) style |= IVS_SHADOW;
  m_view.SetViewStyle(style, ~0u);
  // The view starts empty and gets its real size from OnSize or UpdateWindowSize.
  RECT none = {0, 0, 0, 0};
  // 0x2000: the class bit the view's window carries in every preview.
  m_view.Create(m_popup, none, 0, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | 0x2000);
  ApplyThumbnailSize();
  return 0;
}

void CFolderPreviewCore::OnSize(int width, int height) {
  // A size message may come before the view's window exists.
  if (m_view.m_hWnd) MoveWindow(m_view.m_hWnd, 0, 0, width, height, TRUE);
}

void CFolderPreviewCore::OnEraseBackground(HDC dc) {
  RECT client;
  GetClientRect(m_popup, &client);
  HBRUSH brush = CreateSolidBrush(PreviewBackground());
  FillRect(dc, &client, brush);
  DeleteObject(brush);
}

void CFolderPreviewCore::CalcWindowSize(int* width, int* height) {
  CItems* first = m_view.GetFirstItems();
  const int count = first ? first->GetCount() : 0;
  const int columns = folder_preview::Columns(count, theApp.Settings().folderPreviewThumbnails);
  // The cell sizes read below must be brought up to date first.
  m_view.CalcItemSize();
  SIZE size = folder_preview::WindowSize(columns, m_view.layout.cellWidth, m_view.layout.cellHeight);
  *width = size.cx;
  *height = size.cy;
}

void CFolderPreviewCore::UpdateWindowSize() {
  // With no list to measure, the pop-up keeps its last size.
  if (!m_popup || m_view.GetListCount() == 0) return;
  int width = 0, height = 0;
  CalcWindowSize(&width, &height);
  SetWindowPos(m_popup, HWND_TOPMOST, 0, 0, width, height,
               SWP_NOMOVE | SWP_NOACTIVATE | SWP_NOSENDCHANGING);
  // The pop-up has a border, so the view is fitted to the client area, not to the width and height
  // just set.
  RECT client;
  GetClientRect(m_popup, &client);
  if (m_view.m_hWnd) MoveWindow(m_view.m_hWnd, 0, 0, client.right, client.bottom, TRUE);
  InvalidateRect(m_popup, nullptr, TRUE);
}

void CFolderPreviewCore::ApplyThumbnailSize() {
  const AppSettings& settings = theApp.Settings();
  SIZE size = folder_preview::ThumbnailSize(settings.explorerThumbnailWidth, settings.explorerThumbnailHeight);
  m_view.SetThumbnailSize(size.cx, size.cy);
}

void CFolderPreviewCore::SetFolderItems(CItems* list) {
  m_view.AddItems(list);
  // The size depends on the list's count, so it is worked out after adding.
  UpdateWindowSize();
}

void CFolderPreviewCore::Clear() {
  // Thumbnail work is stopped before the lists it draws on are removed.
  Hide();
  m_view.RemoveAllItems();
}

void CFolderPreviewCore::Hide() {
  m_view.SetRedraw(false, false);
  m_view.StopThumbnailWork();
  if (m_popup) ShowWindow(m_popup, SW_HIDE);
}

// Undoes Hide: redrawing and thumbnail work resume before the window appears. Only the position
// changes here; the size is the one UpdateWindowSize left.
void CFolderPreviewCore::ShowAt(int x, int y) {
  m_view.SetRedraw(true, false);
  m_view.StartThumbnailThread();
  if (m_popup) {
    SetWindowPos(m_popup, HWND_TOPMOST, x, y, 0, 0,
                 SWP_NOSIZE | SWP_NOACTIVATE | SWP_NOSENDCHANGING | SWP_SHOWWINDOW);
  }
}

void CFolderPreviewCore::ApplyBkColor() {
  // The view keeps its own copy of the colour, while OnEraseBackground reads the skin each time.
  m_view.colorBackground = PreviewBackground();
  m_view.Refresh(true);
  if (m_view.m_hWnd) UpdateWindow(m_view.m_hWnd);
}
