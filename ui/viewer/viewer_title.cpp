// CImageFrame: the window title, the zoom box and the zoom slider of the
// toolbar strip, and the navigator that follows the image view.
#include <windows.h>
#include <shlwapi.h>

#include <algorithm>
#include <cwchar>
#include <string>

#include "app/application.h"
#include "app/items/item_list.h"
#include "imaging/image.h"
#include "ui/skin/skin_wnd.h"
#include "ui/viewer/viewer_frame.h"

namespace {
constexpr int kTitleMargin = 100;
constexpr int kShortNameChars = 50;
constexpr int kNavigatorMinWidth = 180;
constexpr int kNavigatorMinHeight = 150;

std::wstring Format(const wchar_t* format, ...) {
  wchar_t text[1024];
  va_list args;
  va_start(args, format);
  // When the text fills the limit, _vsnwprintf writes no terminator, so the last element is set to
  // zero by hand below.
  _vsnwprintf(text, 1023, format, args);
  va_end(args);
  text[1023] = 0;
  return text;
}

// A file name cut to at most 50 characters with an ellipsis.
std::wstring ShortName(const wchar_t* name) {
  wchar_t out[kShortNameChars + 1];
  if (!PathCompactPathExW(out, name, kShortNameChars + 1, 0)) lstrcpynW(out, name, kShortNameChars + 1);
  return out;
}
}  // namespace

// Maps slider positions to zoom factors: 50 is exactly 1.0, the left half shrinks and the right
// half enlarges. Both halves use one curve of five bands, finer at the small end; the right half
// stretches it to between 1 and 32. Position 25 gives 0.1 + 0.1 / 9 * 5, about 0.156, and position
// 75 turns the same value into 0.156 * 31 + 1, about 5.82.
double CImageFrame::SliderPositionToZoom(int p) {
  if (p == 50) return 1.0;
  int c = p < 50 ? p : std::max(p - 50, 1);
  double low, high;
  int base;
  if (c <= 10) {
    low = 0.001, high = 0.03, base = 0;
  } else if (c <= 20) {
    low = 0.03, high = 0.1, base = 10;
  } else if (c <= 30) {
    low = 0.1, high = 0.2, base = 20;
  } else if (c <= 40) {
    low = 0.2, high = 0.5, base = 30;
  } else {
    low = 0.5, high = 1.0, base = 40;
  }
  // Nine steps a band, so that a band's last step passes just beyond its
  // high end and the curve still rises from band to band.
  double f = low + (high - low) / 9 * (c - base);
  if (p < 50) return f > 0.001 ? f : 0.001;
  return f * 31 + 1 < 32 ? f * 31 + 1 : 32;
}

// Returns the first position whose zoom reaches the given one, which relies on the curve not
// falling: 0.15 lies between positions 24 (0.144) and 25 (0.156) and gives 25. A zoom beyond the
// curve ends at 99.
int CImageFrame::ZoomToSliderPosition(double zoom) {
  for (int p = 0; p < 100; p++) {
    if (zoom <= SliderPositionToZoom(p)) return p;
  }
  return 99;
}

// Returns an empty string when neither a picture nor a player file is showing, and UpdateTitle
// then keeps the old title. While fullWidth is 0, a picture's title is just its name and the
// modified mark.
std::wstring CImageFrame::FormatTitle() {
  std::wstring text;
  CImage* image = imageView.GetImage();
  bool picture = image && clientPane != playerView.GetHwnd();
  if (picture) {
    double percent = imageView.zoom * 100.0;
    int pages = image->GetFrameCount();
    int page = imageView.m_frameIndex + 1;
    int index = currentIndex;
    if (items && index != -1 && index < items->GetCount()) {
      wchar_t path[MAX_PATH] = {};
      items->GetItemPath(path, MAX_PATH, index);
      wchar_t name[MAX_PATH];
      lstrcpynW(name, PathFindFileNameW(path), MAX_PATH);
      RECT window = {};
      if (m_hWnd) GetWindowRect(m_hWnd, &window);
      int width = window.right - window.left;
      if (width >= kTitleMargin && m_hWnd) {
        HDC dc = GetDC(m_hWnd);
        // PathCompactPathW shortens the buffer in place, so a failure copies the name afresh. An
        // 800 pixel wide window leaves 700 pixels for the name.
        if (!PathCompactPathW(dc, name, UINT(width - kTitleMargin))) lstrcpynW(name, PathFindFileNameW(path), MAX_PATH);
        ReleaseDC(m_hWnd, dc);
      }
      text = name;
      if (image->modified) text += L" * ";
      if (image->fullWidth > 0) {
        int count = theApp.CountViewableItems(items);
        text = pages > 1 ? Format(L"%s - %dx%d @ %.2f%% (%d of %d) [Page %d of %d]", text.c_str(), image->fullWidth,
                                  image->fullHeight, percent, currentPosition + 1, count, page, pages)
                         : Format(L"%s - %dx%d @ %.2f%% (%d of %d)", text.c_str(), image->fullWidth,
                                  image->fullHeight, percent, currentPosition + 1, count);
      }
    } else {
      text = ShortName(PathFindFileNameW(image->path));
      if (image->modified) text += L" * ";
      if (image->fullWidth > 0) {
        text = pages > 1 ? Format(L"%s @ %.2f%% [Page %d of %d]", text.c_str(), percent, page, pages)
                         : Format(L"%s @ %.2f%%", text.c_str(), percent);
      }
    }
  } else if (clientPane && clientPane == playerView.GetHwnd() && playerFile[0]) {
    text = ShortName(PathFindFileNameW(playerFile));
    if (items) text = Format(L"%s (%d of %d)", text.c_str(), currentPosition + 1, int(viewableCount));
  }
  return text;
}

void CImageFrame::UpdateTitle() {
  if (!owner || !owner->m_hWnd) return;
  std::wstring text = FormatTitle();
  if (text.empty()) return;
  owner->SetTitle(text.c_str(), !owner->IsFullScreen());
  if (imageView.GetImage()) {
    SyncZoomBox();
    zoomSlider.SetPos(uint64_t(ZoomToSliderPosition(imageView.zoom)));
  }
  if (m_hWnd) InvalidateRect(m_hWnd, nullptr, TRUE);
  UpdateWindow(owner->m_hWnd);
}

void CImageFrame::SyncZoomBox() {
  // A focused box is left alone, so the number being typed is not overwritten.
  if (!zoomBox.m_hWnd || GetFocus() == zoomBox.m_hWnd) return;
  zoomCommandRunning = true;  // the box's change notice is not a user's edit
  zoomBox.SetValue(imageView.zoom * 100.0, false);
  zoomCommandRunning = false;
}

void CImageFrame::OnZoomBoxChange() {
  if (imageView.GetImage() && zoomBox.m_hWnd && GetFocus() == zoomBox.m_hWnd && !zoomCommandRunning) {
    double percent = zoomBox.GetValue();
    // An unchanged value must not pass, since SetZoom here would turn a mode such as fit width
    // into a custom zoom.
    if (percent != imageView.zoom * 100.0) {
      imageView.SetZoom(kZoomCustom, percent / 100.0, nullptr);
      UpdateTitle();
    }
  }
  UpdateNavigator(false);
}

void CImageFrame::OnHScroll(LPARAM id) {
  if (UINT(id) == kViewerSliderId) {
    imageView.SetZoom(kZoomCustom, SliderPositionToZoom(int(zoomSlider.position)), nullptr);
    UpdateTitle();
  }
  if (imageView.GetHwnd()) SetFocus(imageView.GetHwnd());
}

void CImageFrame::SetNavigatorView() {
  if (!navigator.HasImage()) return;
  const RECT& c = imageView.client;
  navigator.SetView(imageView.zoom, imageView.scrollX, imageView.scrollY,
                    std::min(imageView.displayWidth, int(c.right - c.left)),
                    std::min(imageView.displayHeight, int(c.bottom - c.top)));
}

// A forced call lets the navigator appear whatever the setting and even if the whole picture fits;
// otherwise the setting must be on and the picture must be scrollable. No image, or the player
// pane, hides it in either case.
void CImageFrame::UpdateNavigator(bool force) {
  HWND window = navigator.GetHwnd();
  if (!window) return;
  CImage* image = imageView.GetImage();
  bool fits = imageView.maxScrollX <= 0 && imageView.maxScrollY <= 0;
  if (!image || clientPane == playerView.GetHwnd()) {
    navigator.Hide();
    navigator.ClearImage();
    return;
  }
  if (!force && !(theApp.Settings().viewerShowNetvigator && !fits)) {
    navigator.Hide();
    navigator.ClearImage();
    return;
  }
  if (!navigator.HasImage()) navigator.SetImage(image);
  KeepNavigatorInside();
  SetNavigatorView();
  RECT frame = {};
  GetWindowRect(m_hWnd, &frame);
  // In a small window the navigator is hidden but keeps its image, unlike the early exits above.
  if (frame.right - frame.left > kNavigatorMinWidth && frame.bottom - frame.top > kNavigatorMinHeight) {
    ShowWindow(window, SW_SHOWNA);
    UpdateWindow(window);
  } else {
    navigator.Hide();
  }
}

void CImageFrame::KeepNavigatorInside() {
  HWND window = navigator.GetHwnd();
  if (!window) return;
  RECT client, n;
  GetClientRect(m_hWnd, &client);
  GetWindowRect(window, &n);
  // From screen to this window's client coordinates, in which x and y are worked out. Only the
  // right and bottom edges are limited: a navigator 200 wide at 700 in an 800 wide client moves to
  // 600.
  MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&n), 2);
  int x = std::min(int(n.left), int(client.right) - int(n.right - n.left));
  int y = std::min(int(n.top), int(client.bottom) - StripHeight() - int(n.bottom - n.top));
  SetWindowPos(window, nullptr, x, y, 0, 0, SWP_NOSENDCHANGING | SWP_NOACTIVATE | SWP_NOSIZE | SWP_NOZORDER);
}

void CImageFrame::OnNavigatorDrag(void* data) {
  auto* frame = static_cast<CImageFrame*>(data);
  frame->imageView.ScrollTo(frame->navigator.targetX, frame->navigator.targetY, true);
  // Read back after ScrollTo, so the mark follows the scroll position the view now holds rather
  // than the dragged target.
  frame->SetNavigatorView();
}

void CImageFrame::OnViewNavigator() {
  AppSettings& settings = theApp.Settings();
  // Flips what is visible, not the stored setting: if the setting is on but the navigator is
  // hidden because the picture fits, the command shows it by force.
  settings.viewerShowNetvigator = !navigator.IsVisible();
  UpdateNavigator(settings.viewerShowNetvigator);
}
