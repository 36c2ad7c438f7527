// The control bar and the video layout: the bar's skin elements by layout
// mode, where the picture, the buttons and the sliders go, painting, the
// mouse, tooltips and the message filter that hands the thread's mouse
// messages to the bar's controls.
#include <windows.h>
#include <commctrl.h>

#include <cstdio>

#include "app/skin/skin_loader.h"
#include "player_shared.h"
#include "player_view.h"
#include "ui/skin/skin_host.h"

namespace {

int Width(const RECT& r) { return r.right - r.left; }
int Height(const RECT& r) { return r.bottom - r.top; }

// Null while no skin is loaded, so callers test it before using a record.
const SkinRecords* Records() {
  Skin* skin = CurrentSkin();
  return skin ? &skin->records : nullptr;
}

// Returns a copy, and a default element when there is no skin, so callers can measure it without a
// null check.
CSkinImageInfo BarElement(int code, int mode) {
  const SkinRecords* records = Records();
  return records ? records->images[BarElementIndex(code, mode)] : CSkinImageInfo{};
}

// Rectangles that only share an edge do not meet, and neither does an empty one, which is how
// controls without a place are left out of painting.
bool Meets(const RECT& a, const RECT& b) {
  RECT overlap;
  return IntersectRect(&overlap, &a, &b) != FALSE;
}

// What each bar button sends: to the view, or (previous and next) to the
// parent window.
struct BarButtonCommand {
  UINT command;
  bool toParent;
};
// Indexed by button id, so the order must match the button images and the tooltip texts: entry 0
// is play or pause, entry 7 the sound button.
const BarButtonCommand kBarCommands[kBarButtonCount] = {
    {kCmdPlayPause, false}, {kCmdStop, false},     {kCmdPrevious, true}, {kCmdNext, true},
    {kCmdRateDown, false},  {kCmdRateUp, false},   {kCmdFrameStep, false}, {kCmdMute, false},
    {kCmdAutoPlay, false},  {kCmdRepeat, false},   {kCmdSaveFrame, false},
};

}  // namespace

// Each mode has its own block of 13 records: codes 35..47 stay as they are in mode 1, become
// 48..60 in mode 2 and 61..73 in mode 0. The play image 35 is thus record 35, 48 or 61.
int BarButtonInfoIndex(int code, int mode) { return mode == 0 ? code + 26 : mode == 2 ? code + 13 : code; }
// Blocks of seven: codes 42..48 are records 42..48 in mode 1, 49..55 in mode 2 and 56..62 in mode
// 0.
int BarElementIndex(int code, int mode) { return mode == 0 ? code + 14 : mode == 2 ? code + 7 : code; }
// Blocks of two: sliders 4 and 5 become 6 and 7 in mode 2, 8 and 9 in mode 0.
int BarSliderInfoIndex(int slider, int mode) { return mode == 0 ? slider + 4 : mode == 2 ? slider + 2 : slider; }

RECT FitVideoRect(SIZE video, SIZE area) {
  // The plain renderer reports a top-down picture's height negative.
  const int vw = abs(video.cx), vh = abs(video.cy), w = area.cx, h = area.cy;
  // Also keeps a zero out of the MulDiv divisors below.
  if (vw < 1 || vh < 1 || w < 1 || h < 1) return RECT{};
  // Tries the full height first and falls back to the full width when that is too wide. A
  // 1920x1080 video in an 800x600 area would be 1067 wide at height 600, so it becomes 800x450.
  int dh = h, dw = MulDiv(h, vw, vh);
  if (w < dw) {
    dw = w;
    dh = MulDiv(w, vh, vw);
  }
  const double zoom = 1.0, pan = 0.5;
  dw = static_cast<int>(dw * zoom);
  dh = static_cast<int>(dh * zoom);
  // Centres the picture in a span three areas long and shifts it back by one, which with pan 0.5
  // equals (w - dw) / 2. For 800x450 in 800x600, x is (2400 - 800) * 0.5 - 800 = 0 and y is (1800
  // - 450) * 0.5 - 600 = 75.
  const int x = static_cast<int>((3 * w - dw) * pan - w);
  const int y = static_cast<int>((3 * h - dh) * pan - h);
  return RECT{x, y, x + dw, y + dh};
}

POINT PlaceBarElement(const CSkinImageInfo& element, const RECT& bar) {
  const int sw = Width(element.rect), sh = Height(element.rect);
  POINT at = {bar.left + element.x, bar.top + element.y};
  // With right alignment x is the gap between the right edges: in a bar ending at 800, an element
  // 20 wide with x 10 starts at 770. Centring ignores the offset, and other values keep the
  // distance from the left.
  if (element.align == 2) at.x = bar.right - (sw + element.x);
  else if (element.align == 1) at.x = bar.left + (Width(bar) - sw) / 2;
  if (element.valign == 5) at.y = bar.bottom - (sh + element.y);
  else if (element.valign == 4) at.y = bar.top + (Height(bar) - sh) / 2;
  return at;
}

const wchar_t* BarButtonTooltip(int index, bool running, bool muted) {
  static const wchar_t* const kTexts[kBarButtonCount] = {
      L"Play", L"Stop", L"Previous", L"Next", L"Fast Forward", L"Rewind", L"Step", L"Mute", L"Auto Play",
      L"Repeat", L"Capture"};
  if (index < 0 || index >= kBarButtonCount) return L"";
  // Buttons 0 and 7 are named after what a click will do, so their text depends on the state.
  if (index == 0 && running) return L"Pause";
  if (index == 7 && muted) return L"Sound";
  return kTexts[index];
}

// The bar is as high as its background picture, so the height can change with the skin and the
// layout mode.
int CVideoView::BarHeight() { return Height(BarElement(42, layoutMode).rect); }

void CVideoView::SetButtonImage(int index, int code) {
  // Recorded before the skin is looked up, so the code is right even when there is no skin to take
  // a picture from.
  buttonImage[index] = code;
  const SkinRecords* records = Records();
  if (!records) return;
  CSkinButton& button = buttons[index];
  button.SetInfo(records->buttons[BarButtonInfoIndex(code, layoutMode)], false);
  // The new image may sit elsewhere in the skin: placed again at once.
  if (!m_hWnd || Headless) return;
  // An empty rectangle means the button has not been laid out; LayOutControlBar will place it.
  if (controlBarVisible && !IsRectEmpty(&button.rect)) PlaceButton(button, GetControlBarRect());
  button.Invalidate();
}

// The size comes from the picture of the button's current state, so the button must have its skin
// info first.
void CVideoView::PlaceButton(CSkinButton& button, const RECT& bar) {
  const RECT& image = button.stateRects[button.state];
  // For align 3, x runs from the bar's right edge to the button's left edge: with the edge at 800
  // and x 60, the button starts at 740. PlaceBarElement measures its right-aligned x differently,
  // between the right edges.
  const int left = button.align == 3 ? bar.right - button.x : bar.left + button.x;
  const int top = bar.top + button.y;
  button.rect = RECT{left, top, left + Width(image), top + Height(image)};
}

void CVideoView::SetButtonChecked(int index, bool checked) {
  // A checked button goes back to normal only through the uncheck request.
  buttons[index].SetState(checked ? CSkinButton::kChecked : CSkinButton::kUncheck);
}

// Exchanges the pictures but does not move the sliders or the video; OnCreate follows it with
// UpdateVideoLayout for that. A headless view keeps its old mode.
void CVideoView::SetLayoutMode(int mode) {
  if (Headless) return;
  layoutMode = mode;
  LoadBarImages();
}

void CVideoView::LoadBarImages() {
  if (const SkinRecords* records = Records()) {
    seekSlider.SetPieces(records->sliders[BarSliderInfoIndex(4, layoutMode)].pieces, false);
    volumeSlider.SetPieces(records->sliders[BarSliderInfoIndex(5, layoutMode)].pieces, false);
  }
  SetButtonImage(0, QueryGraphState() == State_Running ? 37 : 35);
  // The list begins with button 1, hence images[i - 1] below; button 0 was set above because its
  // picture depends on whether the graph runs.
  const int images[] = {36, 38, 39, 40, 41, 42, 43, 45, 46, 47};
  for (int i = 1; i < kBarButtonCount; i++) SetButtonImage(i, images[i - 1]);
  SetButtonChecked(8, autoPlay);
  SetButtonChecked(9, repeat);
  volumeSlider.SetPos(static_cast<uint64_t>(TheSharedPlayerAudio().volume.load()));
}

void CVideoView::SetSeekPosition(uint64_t position, uint64_t maximum) {
  // Measured before the maximum changes, so that it is the place where the thumb was last drawn.
  const RECT before = seekSlider.GetThumbRect(seekSlider.position);
  seekSlider.maximum = maximum;
  seekSlider.SetPos(position);
  const RECT after = seekSlider.GetThumbRect(seekSlider.position);
  // A step too small to move the thumb by a pixel asks for no repaint here.
  if (!m_hWnd || Headless || before.left == after.left || IsRectEmpty(&seekSlider.rect)) return;
  RECT track;
  // The thumb may reach beyond the track, so both of its places are joined to the track's
  // rectangle.
  UnionRect(&track, &seekSlider.rect, &before);
  UnionRect(&track, &track, &after);
  InvalidateRect(m_hWnd, &track, FALSE);
}

void CVideoView::SetControlBarVisible(bool visible) {
  const bool changed = visible != controlBarVisible;
  controlBarVisible = visible;
  if (changed) UpdateVideoLayout();
}

RECT CVideoView::GetControlBarRect() {
  RECT client{};
  if (m_hWnd) GetClientRect(m_hWnd, &client);
  RECT bar = client;
  // A hidden bar is an empty strip at the bottom edge, not a zero rectangle: in a client area 600
  // high with a bar of 40, top is 560 when shown and 600 when hidden.
  bar.top = controlBarVisible ? bar.bottom - BarHeight() : bar.bottom;
  return bar;
}

RECT CVideoView::GetStatusTextRect() {
  const RECT bar = GetControlBarRect();
  const CSkinImageInfo field = BarElement(48, layoutMode);
  const int x = bar.left + field.x, y = bar.top + field.y;
  return RECT{x, y, x + Width(field.rect), y + Height(field.rect)};
}

// Splits the client area into video and bar, fits the picture, and hands both rectangles to
// whatever draws the video: the presenter on its picture window, a presenter without one, or the
// system's renderer. It has to run again whenever the size, the bar's visibility or the graph's
// state changes the result.
void CVideoView::UpdateVideoLayout() {
  if (Headless || !m_hWnd) return;
  RECT window{};
  GetClientRect(m_hWnd, &window);
  if (controlBarVisible) window.bottom -= BarHeight();
  RECT video{};
  const int state = QueryGraphState();
  // In other states there is no picture to fit and the video rectangle stays empty.
  if (state == State_Paused || state == State_Running || (state == State_Stopped && quickTimeGraph)) {
    video = FitVideoRect(ComputeVideoSize(), SIZE{Width(window), Height(window)});
  }
  // A view lower than its bar gives a negative height, for example 30 - 40 = -10; the empty cases
  // become all zeros so that no negative size is passed on.
  if (IsRectEmpty(&window)) window = RECT{};
  if (IsRectEmpty(&video)) video = RECT{};
  if (presenter && !IsOutsideEngine() && m_pictureWindow) {
    // The presenter draws on the picture window, in that window's own
    // coordinates.
    SetWindowPos(m_pictureWindow, nullptr, window.left, window.top, Width(window), Height(window),
                 SWP_NOZORDER | SWP_NOACTIVATE | (IsRectEmpty(&window) ? SWP_HIDEWINDOW : SWP_SHOWWINDOW));
    RECT inside = video;
    OffsetRect(&inside, -window.left, -window.top);
    presenter->SetWindowAndVideoRects(RECT{0, 0, Width(window), Height(window)}, inside);
    presenter->SetVideoAngle(Vector3{0, 0, 0}, true);
  } else if (presenter) {
    presenter->SetWindowAndVideoRects(window, video);
    presenter->SetVideoAngle(Vector3{0, 0, 0}, true);
  } else if (state != -1 && basicVideo && videoWindow) {
    // Resets the source to the whole picture, so the destination set below scales all of it rather
    // than an earlier part.
    basicVideo->SetDefaultSourcePosition();
    videoWindow->SetWindowPosition(window.left, window.top, Width(window), Height(window));
    basicVideo->SetDestinationPosition(video.left, video.top, Width(video), Height(video));
    // A renderer drawing with GDI repaints only its picture: the rest of its
    // moved window would keep what was drawn there before.
    RedrawWindow(m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
  }
  // Kept for the mouse handlers, which convert points to the video window's coordinates, and for
  // OnPaint, which tests whether a paint reaches the video.
  videoWindowRect = window;
  videoRect = video;
  LayOutControlBar();
  InvalidateRect(m_hWnd, nullptr, FALSE);
  // Paints at once instead of waiting until the message queue is empty.
  UpdateWindow(m_hWnd);
}

void CVideoView::LayOutControlBar() {
  const RECT bar = GetControlBarRect();
  const SkinRecords* records = Records();
  if (!controlBarVisible || !records) {
    // Empty rectangles keep the controls out of PaintControlBar, and tell SetButtonImage not to
    // place a button.
    for (CSkinButton& button : buttons) button.rect = RECT{};
    seekSlider.rect = RECT{};
    volumeSlider.rect = RECT{};
    return;
  }
  for (CSkinButton& button : buttons) PlaceButton(button, bar);
  const CSkinSliderInfo& seek = records->sliders[BarSliderInfoIndex(4, layoutMode)];
  const int seekTop = bar.top + seek.position.top;
  // The seek slider stretches with the bar: position.left is its left margin and the width of
  // position its right margin. With left 10 and width 15, a bar from 0 to 800 gives a track from
  // 10 to 785. Its height is that of piece 4.
  seekSlider.rect = RECT{bar.left + seek.position.left, seekTop, bar.right - Width(seek.position),
                         seekTop + Height(seek.pieces[4])};
  const CSkinSliderInfo& volume = records->sliders[BarSliderInfoIndex(5, layoutMode)];
  // The volume slider keeps its size from the skin; with align 3 its left edge is measured from
  // the bar's right edge.
  const int left = volume.align == 3 ? bar.right - volume.position.left : bar.left + volume.position.left;
  const int top = bar.top + volume.position.top;
  volumeSlider.rect = RECT{left, top, left + Width(volume.position), top + Height(volume.position)};
}

// Draws from back to front: background, decorations, status field, buttons, sliders and last the
// text. Changing the order would let a later piece cover an earlier one.
void CVideoView::PaintControlBar(HDC dc, const RECT& update) {
  if (Headless || !controlBarVisible || !m_hWnd) return;
  RECT client;
  GetClientRect(m_hWnd, &client);
  const CSkinImageInfo background = BarElement(42, layoutMode);
  const RECT bar = {client.left, client.bottom - Height(background.rect), client.right, client.bottom};
  {
    // Held for this block, so it is released before the buttons and sliders draw themselves.
    CSkinSourceLock source;
    if (source.dc()) {
      // The background is stretched from its size in the skin to the bar's full width.
      BlendSkinPiece(source, dc, background.rect, bar.left, bar.top, Width(bar), Height(bar));
      for (int code = 43; code <= 46; code++) {
        const CSkinImageInfo element = BarElement(code, layoutMode);
        if (IsRectEmpty(&element.rect)) continue;
        const POINT at = PlaceBarElement(element, bar);
        const RECT placed = {at.x, at.y, at.x + Width(element.rect), at.y + Height(element.rect)};
        if (Meets(placed, update)) {
          BlendSkinPiece(source, dc, element.rect, at.x, at.y, Width(element.rect), Height(element.rect));
        }
      }
      const CSkinImageInfo field = BarElement(48, layoutMode);
      BlendSkinPiece(source, dc, field.rect, bar.left + field.x, bar.top + field.y, Width(field.rect),
                     Height(field.rect));
    }
  }
  for (CSkinButton& button : buttons) {
    if (Meets(button.rect, update)) button.DrawAt(dc, button.rect.left, button.rect.top);
  }
  for (CSkinSlider* slider : {&seekSlider, &volumeSlider}) {
    if (IsRectEmpty(&slider->rect)) continue;
    // The thumb can stick out of the track, so an update that touches just the thumb must still
    // draw the slider.
    RECT reach, thumb = slider->GetThumbRect(slider->position);
    UnionRect(&reach, &slider->rect, &thumb);
    if (Meets(reach, update)) slider->Draw(dc);
  }
  RECT text = GetStatusTextRect();
  if (Meets(text, update) && !statusText.empty()) {
    HGDIOBJ oldFont = font ? SelectObject(dc, font) : nullptr;
    const SkinRecords* records = Records();
    SetTextColor(dc, records ? records->values.mpTimerText : RGB(255, 255, 255));
    SetBkMode(dc, TRANSPARENT);
    DrawTextW(dc, statusText.c_str(), static_cast<int>(statusText.size()), &text,
              DT_SINGLELINE | DT_CENTER | DT_VCENTER | DT_NOPREFIX);
    // The font is taken out of the device context again because the view owns it and may delete
    // it.
    if (oldFont) SelectObject(dc, oldFont);
  }
}

// Paints the update rectangle offscreen: the video area stays black where
// no video window or presenter covers it.
void CVideoView::OnPaint(HDC target) {
  PAINTSTRUCT ps{};
  // A given target comes from WM_PRINTCLIENT: there is no update region then, so BeginPaint is
  // skipped and the whole client area is drawn.
  HDC dc = target ? target : BeginPaint(m_hWnd, &ps);
  RECT update = ps.rcPaint;
  if (target) GetClientRect(m_hWnd, &update);
  if (!IsRectEmpty(&update)) {
    HDC memory = CreateCompatibleDC(dc);
    HBITMAP bitmap = CreateCompatibleBitmap(dc, Width(update), Height(update));
    HGDIOBJ old = SelectObject(memory, bitmap);
    // Lets the painting below use client coordinates on a bitmap no larger than the update: with
    // an update starting at (100, 50), that client point lands on the bitmap's (0, 0).
    SetViewportOrgEx(memory, -update.left, -update.top, nullptr);
    PatBlt(memory, update.left, update.top, Width(update), Height(update), BLACKNESS);
    PaintLoadFailure(memory);
    PaintControlBar(memory, update);
    BitBlt(dc, update.left, update.top, Width(update), Height(update), memory, update.left, update.top, SRCCOPY);
    // A bitmap cannot be deleted while it is selected, so the old one goes back first.
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    // The presenter's picture lies over the black just painted, when the
    // paint reached its place: the seek slider's thumb and the position text
    // are repainted many times a second, and a present of the whole picture
    // each time kept the UI thread and Direct3D busy even while paused.
    RECT video;
    if (presenter && !target && IntersectRect(&video, &update, &videoWindowRect)) presenter->Paint(false);
  }
  if (!target) EndPaint(m_hWnd, &ps);
}

void CVideoView::ShowLoadFailure(const std::wstring& text) {
  {
    CAutoLock hold(&m_shownFailureLock);
    // The same text again needs no repaint. An empty text takes the message away, since
    // PaintLoadFailure then draws nothing.
    if (m_shownFailure == text) return;
    m_shownFailure = text;
  }
  if (m_hWnd && !Headless) InvalidateRect(m_hWnd, nullptr, FALSE);
}

void CVideoView::PaintLoadFailure(HDC dc) {
  std::wstring text;
  {
    CAutoLock hold(&m_shownFailureLock);
    // Copied so that the lock is not held while drawing.
    text = m_shownFailure;
  }
  // The text shows only while no media is loaded, so one left from an earlier failure does not
  // appear over a new load.
  if (text.empty() || GetLoadState() != Closed) return;
  RECT area{};
  GetClientRect(m_hWnd, &area);
  if (controlBarVisible) area.bottom -= BarHeight();
  HGDIOBJ oldFont = font ? SelectObject(dc, font) : nullptr;
  SetTextColor(dc, RGB(255, 255, 255));
  SetBkMode(dc, TRANSPARENT);
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &area,
            DT_SINGLELINE | DT_CENTER | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
  if (oldFont) SelectObject(dc, oldFont);
}

void CVideoView::OnCreate() {
  if (WTL::CAppModule* module = WTL::AtlAppModule()) {
    // From here PreTranslateMessage sees the thread's messages; OnDestroy takes the filter out
    // again.
    if (WTL::CMessageLoop* loop = module->GetMessageLoop()) loop->AddMessageFilter(this);
  }
  for (int i = 0; i < kBarButtonCount; i++) {
    buttons[i].owner = m_hWnd;
    // The id doubles as the index into the command and tooltip tables, and comes back as idFrom in
    // WM_NOTIFY.
    buttons[i].id = static_cast<UINT>(i);
  }
  seekSlider.owner = m_hWnd;
  volumeSlider.owner = m_hWnd;
  // Must come before the layout below, since PlaceButton takes each button's size from the picture
  // loaded here.
  SetLayoutMode(layoutMode);
  NONCLIENTMETRICSW metrics = {sizeof(metrics)};
  if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0)) {
    HFONT made = CreateFontIndirectW(&metrics.lfMessageFont);
    if (font) DeleteObject(font);
    font = made;
  }
  UpdateVideoLayout();
}

void CVideoView::NotifyParent(UINT code) {
  HWND parent = m_hWnd ? GetParent(m_hWnd) : nullptr;
  if (!parent) return;
  // The window field is null, so the parent has to tell the view by its control id.
  NMHDR header = {nullptr, static_cast<UINT_PTR>(GetDlgCtrlID(m_hWnd)), code};
  SendMessageW(parent, WM_NOTIFY, header.idFrom, reinterpret_cast<LPARAM>(&header));
}

void CVideoView::OnBarButtonClick(UINT id) {
  if (id >= kBarButtonCount) return;
  const BarButtonCommand& command = kBarCommands[id];
  HWND to = command.toParent ? GetParent(m_hWnd) : m_hWnd;
  if (to) SendMessageW(to, WM_COMMAND, command.command, 0);
}

void CVideoView::OnLButtonDblClk(POINT point) {
  RECT client;
  GetClientRect(m_hWnd, &client);
  if (point.y < client.bottom - Height(BarElement(42, layoutMode).rect)) NotifyParent(NM_DBLCLK);
  // Makes OnLButtonUp handle the release that follows. Over a file's video both releases of a
  // double click toggle playback, so it ends in the state it began with.
  mouseState = 1;
}

void CVideoView::OnLButtonUp(POINT point) {
  // Idle means the press did not reach the view, so a release dragged in from elsewhere does
  // nothing.
  if (mouseState == -1) return;
  bool used = false;
  if (playbackMode == Dvd && dvdControl) {
    const POINT at = {point.x - videoWindowRect.left, point.y - videoWindowRect.top};
    // In a menu domain the click counts as used even when it hits no menu button, so clicking
    // beside one does not pause the disc.
    used = SUCCEEDED(dvdControl->ActivateAtPosition(at)) || dvdDomain == DVD_DOMAIN_VideoManagerMenu ||
           dvdDomain == DVD_DOMAIN_VideoTitleSetMenu;
  }
  RECT client;
  GetClientRect(m_hWnd, &client);
  client.bottom -= Height(BarElement(42, layoutMode).rect);
  if (!used && PtInRect(&client, point)) SendCommand(kCmdPlayPause);
  NotifyParent(kViewClickNotify);
  mouseState = -1;
}

void CVideoView::OnMouseMove(POINT point) {
  if (playbackMode == Dvd && dvdControl) {
    dvdControl->SelectAtPosition(POINT{point.x - videoWindowRect.left, point.y - videoWindowRect.top});
  }
  lastPoint = point;
}

// Gets the thread's messages before they are dispatched and offers them to the bar's controls.
// Returning TRUE means one of them took the message, and it goes no further.
BOOL CVideoView::PreTranslateMessage(MSG* message) {
  if (!m_hWnd || Headless) return FALSE;
  // The tool is added without TTF_SUBCLASS, so the tooltip sees the mouse only through these
  // relayed messages.
  if (tooltip) SendMessageW(tooltip, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(message));
  // The button hovered before this message, compared below with the hovered one after it to notice
  // a change.
  int previousHot = -1;
  for (int i = 0; i < kBarButtonCount; i++) {
    if (buttons[i].hotState == CSkinButton::kHover) {
      previousHot = i;
      break;
    }
  }
  // Ids 11 and 12 lie outside the button indexes 0..10, so during a drag a hovered button never
  // equals previousHot and has its tooltip made again.
  if (previousHot != -1 && seekSlider.dragging) previousHot = kSeekSliderId;
  else if (previousHot != -1 && volumeSlider.dragging) previousHot = kVolumeSliderId;
  bool handled = seekSlider.OnMouseMessage(*message);
  if (!handled) handled = volumeSlider.OnMouseMessage(*message);
  // Calls each button before looking at handled: with the operands swapped, the short circuit
  // would skip the remaining buttons, and one the pointer has left could keep its hover state.
  for (CSkinButton& button : buttons) handled = button.OnMouseMessage(*message) || handled;
  bool shown = false;
  if (volumeSlider.dragging) {
    wchar_t text[24];
    swprintf(text, 24, L"%d", static_cast<int>(volumeSlider.position));
    // Does nothing when a tooltip already exists, which is why the current volume is also sent as
    // a text update below.
    ShowTooltip(text);
    SendMessageW(tooltip, TTM_ACTIVATE, TRUE, 0);
    TTTOOLINFOW tool = {TTTOOLINFOW_V2_SIZE, 0, m_hWnd, 0};
    tool.lpszText = text;
    SendMessageW(tooltip, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&tool));
    shown = true;
  }
  bool hovering = false;
  for (int i = 0; i < kBarButtonCount; i++) {
    if (buttons[i].hotState != CSkinButton::kHover) continue;
    hovering = true;
    if (i == previousHot) continue;
    // The old tooltip has to go first, because ShowTooltip returns early while one exists.
    HideTooltip();
    ShowTooltip(BarButtonTooltip(i, QueryGraphState() == State_Running, TheSharedPlayerAudio().mute));
    shown = true;
  }
  // A tooltip stays while its button is hovered: it goes when the pointer
  // leaves the buttons (not with the next message of the thread).
  if (!shown && !hovering) HideTooltip();
  return handled;
}

void CVideoView::ShowTooltip(const wchar_t* text) {
  // There is one tooltip at a time; HideTooltip clears the handle so that the next can be made.
  if (tooltip || !m_hWnd) return;
  static const bool registered = [] {
    INITCOMMONCONTROLSEX init = {sizeof(init), ICC_BAR_CLASSES};
    return InitCommonControlsEx(&init) != FALSE;
  }();
  (void)registered;
  tooltip = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX,
                            CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, m_hWnd, nullptr,
                            GetModuleHandleW(nullptr), nullptr);
  if (!tooltip) return;
  // The V2 size leaves out the structure's last field, which older versions of the common controls
  // do not know and would refuse.
  TTTOOLINFOW tool = {TTTOOLINFOW_V2_SIZE, 0, m_hWnd, 0};
  // The tool covers the whole client area, so the tooltip follows the pointer's place and the
  // caller decides which text it carries.
  GetClientRect(m_hWnd, &tool.rect);
  tool.lpszText = const_cast<wchar_t*>(L"");
  SendMessageW(tooltip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
  SendMessageW(tooltip, TTM_ACTIVATE, TRUE, 0);
  tool.lpszText = const_cast<wchar_t*>(text);
  SendMessageW(tooltip, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&tool));
}

void CVideoView::HideTooltip() {
  if (!tooltip) return;
  SendMessageW(tooltip, TTM_ACTIVATE, FALSE, 0);
  DestroyWindow(tooltip);
  tooltip = nullptr;
}
