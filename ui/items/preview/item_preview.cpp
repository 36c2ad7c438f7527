// The item preview: one picture large near the top of the monitor.
#include "ui/items/preview/item_preview.h"

#include <algorithm>

#include "app/application.h"
#include "imaging/codec.h"
#include "imaging/image.h"

namespace item_preview {

// Shows one picture in a pop-up window without activating it. ShowItem drives the rest: it hides
// the pop-up and empties the view, has UpdateMonitorInfo refresh the monitor numbers, asks
// WantedSize for the picture's size, fits that into the square given by BoxSide and lets Position
// choose the side. The image view is a child window which OnCreate makes, so m_popup must be set
// before that call; it stays registered with the application until OnDestroy.
int BoxSide(int monitorWidth, int monitorHeight) { return std::max(monitorWidth, monitorHeight) / 2 - 20; }

POINT Position(const RECT& monitor, SIZE size, int cursorX) {
  const int width = monitor.right - monitor.left;
  POINT at = {monitor.left + 20, monitor.top + 20};
  // The width is halved and doubled again, so an odd width loses a pixel. On a monitor from x 1920
  // and 1281 wide, a box of 940 goes to 1920 + 1280 - 940 - 20 = 2240.
  if (cursorX - monitor.left < width / 2) at.x = monitor.left + 2 * (width / 2) - size.cx - 20;
  return at;
}

}  // namespace item_preview

namespace {

bool (*g_cursorSource)(POINT*) = nullptr;

POINT Cursor() {
  POINT p = {};
  if (g_cursorSource && g_cursorSource(&p)) return p;
  GetCursorPos(&p);
  return p;
}

}  // namespace

void CItemPreviewCore::SetCursorSource(bool (*source)(POINT*)) { g_cursorSource = source; }

int CItemPreviewCore::OnCreate() {
  m_view.SetViewFlags(kViewPopupPreview, ~0);
  RECT none = {0, 0, 0, 0};
  m_view.Create(m_popup, none, WS_CHILD | WS_VISIBLE | WS_DISABLED | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0);
  const COLORREF background = theApp.Settings().explorerPreviewBackgroundColor;
  m_view.SetBackgroundColor(background, true);
  m_view.SetZoom(kZoomShrinkToFit, 1.0, nullptr);
  theApp.RegisterImageView(&m_view);
  return 0;
}

void CItemPreviewCore::OnDestroy() { theApp.UnregisterImageView(&m_view); }

void CItemPreviewCore::OnSize(int width, int height) {
  if (m_view.m_hWnd) MoveWindow(m_view.m_hWnd, 0, 0, width + 1, height + 1, TRUE);
}

void CItemPreviewCore::UpdateMonitorInfo() {
  HWND owner = m_popup ? GetWindow(m_popup, GW_OWNER) : nullptr;
  HMONITOR monitor = MonitorFromWindow(owner, MONITOR_DEFAULTTOPRIMARY);
  m_monitor = {};
  m_monitor.cbSize = sizeof(m_monitor);
  GetMonitorInfoW(monitor, &m_monitor);
  m_monitorWidth = m_monitor.rcMonitor.right - m_monitor.rcMonitor.left;
  m_monitorHeight = m_monitor.rcMonitor.bottom - m_monitor.rcMonitor.top;
  m_maxWidth = m_maxHeight = item_preview::BoxSide(m_monitorWidth, m_monitorHeight);
}

SIZE CItemPreviewCore::WantedSize(CImage* image) {
  HANDLE waits[2];
  DWORD count = 0;
  if (image->decodeThread) waits[count++] = image->decodeThread;
  if (image->readyEvent) waits[count++] = image->readyEvent;
  // Either handle ends the wait. A timeout or a failed wait returns a value past the last handle,
  // and with no handle at all the wait is skipped; both lead to the cached record.
  if (count && WaitForMultipleObjects(count, waits, FALSE, 100) < WAIT_OBJECT_0 + count) {
    return {image->width, image->height};
  }
  int32_t width = 0, height = 0, fullWidth = 0, fullHeight = 0;
  if (theApp.ReadCachedThumbnailInfo(image->path, &width, &height, &fullWidth, &fullHeight, true)) {
    return {fullWidth, fullHeight};
  }
  return {image->width, image->height};
}

void CItemPreviewCore::ShowItem(CImage* image) {
  if (!image) return;
  if (image == m_view.GetImage()) {
    m_view.ShowParentWhenLoaded();
    // The view already holds this picture, so the reference the caller handed over is surplus and
    // is given back here.
    theApp.ReleaseImage(image);
    return;
  }
  ShowWindow(m_popup, SW_HIDE);
  m_view.SetImage(nullptr, false, false);
  UpdateMonitorInfo();
  SIZE size = WantedSize(image);
  int32_t boxWidth = m_maxWidth, boxHeight = m_maxHeight;
  // The box sizes go in as limits and come back as the fitted size, which the placement then uses.
  FitSizeInBox(size.cx, size.cy, &boxWidth, &boxHeight);
  POINT at = item_preview::Position(m_monitor.rcMonitor, {boxWidth, boxHeight}, Cursor().x);
  SetWindowPos(m_popup, nullptr, at.x, at.y, boxWidth, boxHeight, SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW);
  RECT client;
  GetClientRect(m_popup, &client);
  OnSize(client.right, client.bottom);
  // The area under the old preview is drawn again before the new picture.
  if (HWND owner = GetWindow(m_popup, GW_OWNER)) UpdateWindow(owner);
  m_view.SetImage(image, false, false);
}

void CItemPreviewCore::HidePreview() {
  if (m_popup) ShowWindow(m_popup, SW_HIDE);
  m_view.SetImage(nullptr, false, false);
}
