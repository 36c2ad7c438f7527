// CMainFrame: the toolbar strip along the top (button groups with
// separators, the picture group only while a picture is previewed) and the
// status bar along the bottom (decorations, status text, thumbnail progress,
// busy animation), painted off screen from the skin.
#include <windows.h>

#include <algorithm>
#include <string>

#include "app/application.h"
#include "ui/browser/browser_skin.h"
#include "ui/browser/main_frame.h"
#include "ui/skin/skin_host.h"

namespace {
constexpr int kGap = 3;  // between button groups, where the separator goes

const RECT& SeparatorPiece() {
  // The index is looked up once, but the rectangle is read from the skin on each call. A skin
  // without the piece yields an empty rectangle, so separators then have zero width.
  static const int index = SkinImageIndex("MAIN_TOOLBAR_SPLITTER");
  static const RECT none = {};
  return index >= 0 ? theApp.GetSkin().records.images[index].rect : none;
}

// The status decorations of a mode, by skin image index.
int StatusDecoration(bool full, int n) {
  // Both tables are filled on the first call and kept. n must be 0 to 3, and the result can be
  // negative, which DoPaint skips.
  static const int fullIndex[4] = {SkinImageIndex("STATUS_BAR_BACKGROUND_1"), SkinImageIndex("STATUS_BAR_BACKGROUND_2"),
                                   SkinImageIndex("STATUS_BAR_BACKGROUND_3"), SkinImageIndex("STATUS_BAR_BACKGROUND_4")};
  static const int compactIndex[4] = {
      SkinImageIndex("STATUS_BAR_BACKGROUND_COMPACT_1"), SkinImageIndex("STATUS_BAR_BACKGROUND_COMPACT_2"),
      SkinImageIndex("STATUS_BAR_BACKGROUND_COMPACT_3"), SkinImageIndex("STATUS_BAR_BACKGROUND_COMPACT_4")};
  return full ? fullIndex[n] : compactIndex[n];
}
}  // namespace

// ---------------------------------------------------------------------------
// Layout of the strip

RECT CMainFrame::SeparatorRect(int x, const RECT& strip) const {
  const RECT& piece = SeparatorPiece();
  // The piece is centred vertically: in a strip 30 high, a piece 20 high starts 5 below the top.
  int top = strip.top + (Height(strip) - Height(piece)) / 2;
  return {x, top, x + Width(piece), top + Height(piece)};
}

// Old separator places are invalidated before the list is cleared, and the new ones once it is
// complete, so both get repainted. An empty button rectangle means not shown, and DoPaint relies
// on that.
void CMainFrame::LayoutToolbar() {
  if (!m_hWnd) return;
  RECT strip;
  GetToolbarRect(&strip);
  for (int x : separators) {
    RECT at = SeparatorRect(x, strip);
    InvalidateRect(m_hWnd, &at, TRUE);
  }
  separators.clear();
  if (!IsToolbarVisible()) {
    for (int i = 7; i <= 25; i++) buttons[i].rect = {};
    PlaceConfirmBar();
    return;
  }
  const int separatorWidth = Width(SeparatorPiece());
  int x = 2;
  auto place = [&](int index) {
    CSkinButton& button = buttons[index];
    // A state outside the image table falls back to image 0. The width comes from the current
    // state's image, so a button's state can affect where the following ones start.
    int state = button.state >= 0 && button.state < kSkinButtonStates ? button.state : 0;
    const RECT& image = button.stateRects[state];
    button.rect = {x, strip.top + button.y, x + Width(image), strip.top + button.y + Height(image)};
    x = button.rect.right;
  };
  auto group = [&](std::initializer_list<int> indices) {
    for (int index : indices) place(index);
    // The separator is centred in the gap after the group: one pixel wide, it lands at x + 1 of
    // the three.
    separators.push_back(x + (kGap - separatorWidth) / 2);
    x += kGap;
  };
  auto hide = [&](std::initializer_list<int> indices) {
    for (int index : indices) {
      // The area is invalidated while the rectangle still tells where it was; emptied first, there
      // would be nothing to repaint.
      InvalidateRect(m_hWnd, &buttons[index].rect, TRUE);
      buttons[index].rect = {};
    }
  };
  const bool picture = GetImage() != nullptr;
  const LONG R = strip.right;
  if (IsFullMode()) {
    group({7, 8, 9});
    group({10, 11, 12, 13, 14});
    group({15, 16, 17});
    leftButtonsEnd = x;
    // The right group, from the right edge inward.
    CSkinButton& last = buttons[25];
    int width25 = Width(last.stateRects[std::clamp(last.state, 0, kSkinButtonStates - 1)]);
    // With a right edge of 800 and a button 20 wide, left25 is 777, a separator one pixel wide
    // goes to 775, and the next button ends at 774.
    int left25 = R - kGap - width25;
    last.rect = {left25, strip.top + last.y, left25 + width25,
                 strip.top + last.y + Height(last.stateRects[std::clamp(last.state, 0, kSkinButtonStates - 1)])};
    separators.push_back(left25 - kGap + (kGap - separatorWidth) / 2);
    int right = left25 - kGap;
    // These two are placed from right to left, so 24 ends up directly to the right of 23.
    for (int index : {24, 23}) {
      CSkinButton& button = buttons[index];
      const RECT& image = button.stateRects[std::clamp(button.state, 0, kSkinButtonStates - 1)];
      button.rect = {right - Width(image), strip.top + button.y, right, strip.top + button.y + Height(image)};
      right = button.rect.left;
    }
    const int limit = right;
    // The picture group is placed first and measured afterwards. The separator count and x are
    // remembered so that it can be taken back as a whole.
    size_t before = separators.size();
    int start = x;
    if (picture) group({18, 19, 20, 21, 22});
    // x already includes the gap after the group, so that gap has to fit too. If it does not, all
    // five buttons disappear, never just some of them.
    if (!picture || x > limit) {
      hide({18, 19, 20, 21, 22});
      separators.resize(before);
      x = start;
    } else {
      leftButtonsEnd = x;
    }
  } else {
    group({7, 8, 9});
    group({10, 11, 13, 14});
    leftButtonsEnd = x;
    size_t before = separators.size();
    int start = x;
    if (picture) group({18, 19, 22});
    if (!picture || x > R) {
      hide({18, 19, 22});
      separators.resize(before);
      x = start;
    } else {
      leftButtonsEnd = x;
    }
    // Buttons that compact mode does not show lose their rectangles, or those left from full mode
    // would still be painted.
    for (int index : {15, 16, 17, 12, 20, 21, 23, 24, 25}) buttons[index].rect = {};
  }
  for (int sx : separators) {
    RECT at = SeparatorRect(sx, strip);
    InvalidateRect(m_hWnd, &at, TRUE);
  }
  PlaceConfirmBar();  // the bar starts where the left groups end now
}

void CMainFrame::GetToolbarRect(RECT* rect) const {
  GetClientRect(m_hWnd, rect);
  rect->bottom = rect->top + ToolbarHeight();
}

// Null means that there is no status bar or window, and the caller's rectangle is then left
// untouched. The right edge depends on button 28, which must have been placed before.
RECT* CMainFrame::GetStatusTextRect(RECT* rect) const {
  if (!IsStatusBarVisible() || !m_hWnd) return nullptr;
  RECT client;
  GetClientRect(m_hWnd, &client);
  rect->left = client.left + theApp.GetSkin().records.values.statusX;
  rect->right = buttons[28].rect.left - 5;
  rect->top = client.bottom - StatusBarHeight();
  rect->bottom = client.bottom;
  return rect;
}

void CMainFrame::GetBusyAnimationRect(RECT* rect) const {
  if (!GetStatusTextRect(rect)) return;
  int frameWidth = Width(busyAnimation.frameRect), frameHeight = Height(busyAnimation.frameRect);
  // Only left and top are moved: the area keeps the right end and the bottom of the status text,
  // without allowing for the percentage that DoPaint may put there.
  rect->left = rect->right - frameWidth;
  rect->top += (Height(*rect) - frameHeight) / 2;
}

// ---------------------------------------------------------------------------
// Painting

void CMainFrame::OnPaint() {
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(m_hWnd, &paint);
  const RECT& area = paint.rcPaint;
  // An empty area needs no buffer, but BeginPaint and EndPaint still run as a pair.
  if (Width(area) > 0 && Height(area) > 0) {
    // Buffered at the size of the part to paint, in client coordinates: the
    // status line is repainted after every change in the shown folder, and
    // a buffer of the whole window cost a fill of the whole window each time.
    HDC memory = CreateCompatibleDC(dc);
    HBITMAP bitmap = CreateCompatibleBitmap(dc, Width(area), Height(area));
    HGDIOBJ old = SelectObject(memory, bitmap);
    // The shift puts the area's corner at the bitmap's origin: with an area starting at (100,
    // 500), that client point is drawn at bitmap pixel (0, 0). DoPaint can therefore use client
    // coordinates throughout.
    SetViewportOrgEx(memory, -area.left, -area.top, nullptr);
    FillRect(memory, &area, GetSysColorBrush(COLOR_WINDOW));
    DoPaint(memory, area);
    // The origin goes back to zero so that the copy's source point (0, 0) is the first pixel of
    // the bitmap again.
    SetViewportOrgEx(memory, 0, 0, nullptr);
    BitBlt(dc, area.left, area.top, Width(area), Height(area), memory, 0, 0, SRCCOPY);
    // The bitmap has to be deselected before it is deleted, because GDI does not delete one that
    // is still selected into a device context.
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
  }
  EndPaint(m_hWnd, &paint);
}

void CMainFrame::DoPaint(HDC dc, const RECT& paint) {
  // While the layout is disabled nothing is drawn, and the window shows just the background that
  // OnPaint filled in.
  if (!layoutEnabled || !m_hWnd) return;
  const SkinRecords& skin = theApp.GetSkin().records;
  RECT client;
  GetClientRect(m_hWnd, &client);
  HGDIOBJ oldFont = SelectObject(dc, font ? font : GetStockObject(DEFAULT_GUI_FONT));
  RECT meet;
  {
    // The lock lasts for this block only, so it is released before the buttons and the slider draw
    // themselves below. Without a source the old font is restored before leaving.
    CSkinSourceLock source;
    if (!source.dc()) {
      SelectObject(dc, oldFont);
      return;
    }
    SetStretchBltMode(dc, COLORONCOLOR);
    auto stretch = [&](const RECT& piece, const RECT& to) {
      if (IsRectEmpty(&to) || IsRectEmpty(&piece)) return;
      StretchBlt(dc, to.left, to.top, Width(to), Height(to), source.dc(), piece.left, piece.top, Width(piece),
                 Height(piece), SRCCOPY);
    };
    // 1. The strip and its separators.
    if (IsToolbarVisible()) {
      RECT strip;
      GetToolbarRect(&strip);
      stretch(skin.images[kSkinToolbarBackground].rect, strip);
      const RECT& piece = SeparatorPiece();
      for (int x : separators) {
        RECT at = SeparatorRect(x, strip);
        if (IntersectRect(&meet, &at, &paint)) BlendSkinPiece(source, dc, piece, at.left, at.top, Width(at), Height(at));
      }
    }
    // 2. The status bar, its decorations, text, progress and animation.
    if (IsStatusBarVisible()) {
      RECT status = client;
      status.top = status.bottom - StatusBarHeight();
      stretch(skin.images[kSkinStatusBackground].rect, status);
      bool full = IsFullMode();
      for (int n = 0; n < 4; n++) {
        int index = StatusDecoration(full, n);
        if (index < 0) continue;
        const CSkinImageInfo& d = skin.images[index];
        if (IsRectEmpty(&d.rect)) continue;
        int w = Width(d.rect), h = Height(d.rect);
        // An align of 2 means the right edge and 1 the centre; any other value uses the piece's
        // own x. With valign 5, y counts up from the bottom: a bottom of 600 and y 22 give a top
        // of 578.
        int left = d.align == 2 ? status.right - w : d.align == 1 ? status.left + (Width(status) - w) / 2 : d.x;
        int top = d.valign == 5 ? status.bottom - d.y : status.top + (Height(status) - h) / 2;
        RECT at = {left, top, left + w, top + h};
        if (IntersectRect(&meet, &at, &paint)) BlendSkinPiece(source, dc, d.rect, left, top, w, h);
      }
      RECT text;
      if (GetStatusTextRect(&text)) {
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, skin.values.statusBarText);
        // DT_CALCRECT overwrites the rectangle it is given, so a copy is measured and text keeps
        // the full area for drawing.
        RECT measured = text;
        DrawTextW(dc, statusText.c_str(), -1, &measured, DT_SINGLELINE | DT_NOPREFIX | DT_CALCRECT);
        int textWidth = Width(measured);
        DrawTextW(dc, statusText.c_str(), -1, &text, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
        int percentWidth = 0;
        int viewable = 0, position = 0;
        // In the details view viewable stays 0, so no thumbnail percentage appears.
        if (itemsView.m_hWnd && itemsView.GetViewMode() != IVM_DETAILS) {
          ViewablePosition(itemsView, &position, &viewable);
        }
        if (viewable > 0 && !itemsView.AllThumbnailsDone()) {
          // 30 finished of 120 gives 25. The division rounds down, so 119 of 120 still shows 99,
          // and the clamp covers a finished count above the viewable one.
          int percent = std::clamp(itemsView.GetFinishedCount() * 100 / viewable, 0, 100);
          std::wstring label = std::to_wstring(percent) + L"%";
          RECT size = text;
          DrawTextW(dc, label.c_str(), -1, &size, DT_SINGLELINE | DT_NOPREFIX | DT_CALCRECT);
          percentWidth = Width(size);
          // The label is drawn only when it fits beside the status text. percentWidth keeps its
          // value either way and still moves the animation to the left.
          if (percentWidth < Width(text) - textWidth) {
            DrawTextW(dc, label.c_str(), -1, &text, DT_SINGLELINE | DT_VCENTER | DT_RIGHT | DT_NOPREFIX);
          }
        }
        if (busyAnimation.animating) {
          // at is a reference, so the computed place is stored in busyAnimation itself. With a
          // right edge of 700, a frame 16 wide and a label 30 wide, left becomes 700 - 16 - 30 - 3
          // = 651.
          RECT& at = busyAnimation.position;
          int frameWidth = Width(busyAnimation.frameRect), frameHeight = Height(busyAnimation.frameRect);
          at.left = text.right - frameWidth - percentWidth - kGap;
          at.right = at.left + frameWidth;
          at.top = text.top + (Height(text) - frameHeight) / 2;
          at.bottom = at.top + frameHeight;
          if (IntersectRect(&meet, &at, &paint)) busyAnimation.DrawAt(dc, at.left, at.top);
        }
      }
    }
  }
  for (CSkinButton& button : buttons) {
    if (!IsRectEmpty(&button.rect) && IntersectRect(&meet, &button.rect, &paint)) button.Draw(dc);
  }
  if (!IsRectEmpty(&zoomSlider.rect)) {
    RECT thumb = zoomSlider.GetThumbRect(zoomSlider.position), both;
    // The thumb can reach beyond the slider's own rectangle, so both are tested together;
    // otherwise a repaint touching only the thumb's edge would leave it out.
    UnionRect(&both, &zoomSlider.rect, &thumb);
    if (IntersectRect(&meet, &both, &paint)) zoomSlider.Draw(dc);
  }
  SelectObject(dc, oldFont);
}
