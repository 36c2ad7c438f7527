/*
 * Runs a container that shows two painted tabs above one hosted pane. OnCreated registers the
 * message filter, prepares font and tabs, lays everything out and selects tab 0; OnDestroyed
 * undoes the registration and frees the font. Mouse messages reach the tabs through
 * PreTranslateMessage, and a tab's click notification comes back to OnTabNotify, which changes the
 * selection and sends a command. The tab rectangles set by Layout are shared by painting and by
 * the placing of the pane.
 */
#include "ui/skin/tags_container.h"

#include <algorithm>

#include "app/skin/skin_loader.h"
#include "ui/skin/skin_host.h"

namespace {
int W(const RECT& r) { return r.right - r.left; }
int H(const RECT& r) { return r.bottom - r.top; }

constexpr int kMainTagBk = 8;  // "MAIN_TAG_BK"
constexpr int kMainBk = 9;     // "MAIN_BK"
constexpr int kMinTabWidth = 80;
constexpr int kMaxTabWidth = 200;
constexpr int kFirstTabWidth = 100;

const CSkinBkgndPos& Background(int index) {
  // Static, so the returned reference stays valid when there is no skin.
  static const CSkinBkgndPos none;
  Skin* skin = CurrentSkin();
  return skin ? skin->records.backgrounds[index] : none;
}

WTL::CMessageLoop* ThreadLoop() {
  WTL::CAppModule* module = WTL::AtlAppModule();
  return module ? module->GetMessageLoop() : nullptr;
}

// A tab is as tall as the left piece of its current state.
int TabHeight(const CSkinTabButton& tab) {
  int state = tab.selection == CSkinTabButton::kSelected ? 0 : 1;
  return H(tab.parts[state][0]);
}
}  // namespace

RECT TagsHostedRect(const CSkinBkgndPos& frame, int tabHeight, int w, int h) {
  int x = W(frame.leftEdge);
  int y = tabHeight + H(frame.topEdge);
  int cx = w - W(frame.leftEdge) - W(frame.rightEdge);
  // As the layout has always placed it: the frame's top and bottom edges are
  // added, not taken away, so a band is left below the pane.
  int cy = h - 2 * tabHeight + H(frame.topEdge) + H(frame.bottomEdge);
  // With tabs 20 high, top and bottom edges of 5 and h = 300, y is 25 and cy is 300 - 40 + 10 =
  // 270, so the pane ends at 295 and the band is 5 high.
  return {x, y, x + cx, y + cy};
}

// A width of 300 gives 150, 100 is raised to 80 and 1000 is cut to 200.
int TagsTabWidth(int w) { return std::clamp(w / 2, kMinTabWidth, kMaxTabWidth); }

CTagsContainerBase::~CTagsContainerBase() {
  if (font) DeleteObject(font);
}

// The previous pane is only handed back, neither hidden nor destroyed here. Before the container
// has a window the new one is just stored, and OnCreated's layout places it.
HWND CTagsContainerBase::SetHostedWindow(HWND window) {
  HWND previous = hosted;
  hosted = window;
  HWND self = Window();
  if (self) {
    RECT client;
    GetClientRect(self, &client);
    Layout(client.right, client.bottom);
  }
  return previous;
}

BOOL CTagsContainerBase::PreTranslateMessage(MSG* msg) {
  // Two separate calls, so the second tab sees the message even when the first took it.
  bool first = tabs[0].OnMouseMessage(*msg);
  bool second = tabs[1].OnMouseMessage(*msg);
  return first || second;
}

void CTagsContainerBase::OnCreated() {
  HWND self = Window();
  if (WTL::CMessageLoop* loop = ThreadLoop()) loop->AddMessageFilter(this);
  NONCLIENTMETRICSW metrics = {sizeof(metrics)};
  if (font) DeleteObject(font);
  font = SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0)
             ? CreateFontIndirectW(&metrics.lfMessageFont)
             : nullptr;
  Skin* skin = CurrentSkin();
  static const wchar_t* const kTitles[2] = {L"ID_MAINFRAME_FOLDERTITLE", L"ID_MAINFRAME_PROPERTIESTITLE"};
  for (int i = 0; i < 2; i++) {
    CSkinTabButton& tab = tabs[i];
    if (skin) tab.SetInfo(skin->records.tabButton, false);
    tab.owner = self;
    tab.id = UINT(i);
    tab.caption = SkinLocalizedText(kTitles[i]);
    tab.showText = TRUE;
  }
  // Layout reads the first tab's height to place the pane before it sets the tab rectangles, so
  // they need a height beforehand. The starting width is replaced by that same call.
  tabs[0].rect = {tabs[0].x, tabs[0].y, tabs[0].x + kFirstTabWidth, tabs[0].y + TabHeight(tabs[0])};
  tabs[1].rect = {tabs[0].rect.right, tabs[1].y, tabs[0].rect.right + kFirstTabWidth, tabs[1].y + TabHeight(tabs[1])};
  RECT client;
  GetClientRect(self, &client);
  Layout(client.right, client.bottom);
  // Selecting directly sends no command; only a click handled by OnTabNotify does.
  Select(0);
}

void CTagsContainerBase::OnDestroyed() {
  if (WTL::CMessageLoop* loop = ThreadLoop()) loop->RemoveMessageFilter(this);
  if (font) DeleteObject(font);
  font = nullptr;
}

void CTagsContainerBase::Layout(int w, int h) {
  HWND self = Window();
  if (hosted) {
    RECT r = TagsHostedRect(Background(kMainBk), H(tabs[0].rect), w, h);
    SetWindowPos(hosted, nullptr, r.left, r.top, W(r), H(r), SWP_NOZORDER | SWP_NOACTIVATE);
  }
  int width = TagsTabWidth(w);
  int x = tabs[0].x;
  for (CSkinTabButton& tab : tabs) {
    tab.rect = {x, tabs[0].y, x + width, tabs[0].y + TabHeight(tab)};
    x += width;
  }
  if (self) RedrawWindow(self, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
}

void CTagsContainerBase::Paint(HDC dc, const RECT& area) {
  RECT client;
  GetClientRect(Window(), &client);
  CSkinBkgnd strip, body;
  strip.SetPos(Background(kMainTagBk));
  body.SetPos(Background(kMainBk));
  // The bottom of the first tab divides the two backgrounds: the strip is drawn above it and the
  // body from there down.
  int split = tabs[0].rect.bottom;
  strip.Draw(dc, 0, 0, W(client), split);
  body.Draw(dc, 0, split, W(client), client.bottom - split);
  HGDIOBJ old = SelectObject(dc, font ? font : GetStockObject(DEFAULT_GUI_FONT));
  for (CSkinTabButton& tab : tabs) {
    RECT overlap;
    if (!IsRectEmpty(&tab.rect) && IntersectRect(&overlap, &tab.rect, &area)) tab.Draw(dc);
  }
  // The font belongs to this object and may be deleted later, so it must not stay selected in the
  // DC.
  SelectObject(dc, old);
}

void CTagsContainerBase::Select(int tab) {
  for (int i = 0; i < 2; i++) {
    int state = i == tab ? CSkinTabButton::kSelected : CSkinTabButton::kNotSelected;
    if (tabs[i].SetState(state) != state) tabs[i].Invalidate();
  }
}

LRESULT CTagsContainerBase::OnTabNotify(const NMHDR* nm, BOOL& handled) {
  // The tabs are painted parts owned by the container, so their notifications carry its own handle
  // and the ids 0 or 1 from OnCreated. Others are left unhandled for the rest of the message map.
  if (nm->code != kTabClickCode || nm->idFrom > 1 || nm->hwndFrom != Window()) {
    handled = FALSE;
    return 0;
  }
  int tab = int(nm->idFrom);
  Select(tab);
  // Sent to the container itself, whose WM_COMMAND handler passes it to the parent with the
  // container as lParam. The parent may swap the pane during this call, when the new tab is
  // already selected.
  SendMessageW(Window(), WM_COMMAND, tab == 0 ? kTagsTabCommand0 : kTagsTabCommand1, 0);
  return 0;
}
