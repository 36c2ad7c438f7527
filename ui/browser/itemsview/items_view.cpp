// The items view's window, configuration, per-item state, focus and
// selection operations and notifications. Painting is items_view_paint.cpp
// and items_view_draw.cpp, adding and removing items items_view_items.cpp,
// thumbnail making thumbnails/.
#include "ui/browser/itemsview/items_view.h"
#include "ui/browser/itemsview/thumbnails/thumbnail_workers.h"

#include <shlwapi.h>

#include <algorithm>

#include "app/application.h"
#include "app/items/item_list.h"
#include "imaging/image.h"
#include "ui/browser/itemsview/shell_icons.h"
#include "ui/browser/itemsview/thumbnails/thumbnail_shared.h"
#include "ui/skin/scroll_bar.h"
#include "ui/skin/skin_host.h"

namespace {

// The signed coordinates of a mouse message and the wheel delta.
int PointX(LPARAM l) { return int(short(LOWORD(l))); }
// The cast to short restores the sign: 5 pixels above the window HIWORD yields 65531, which
// becomes -5.
int PointY(LPARAM l) { return int(short(HIWORD(l))); }
int WheelDelta(WPARAM w) { return int(short(HIWORD(w))); }

constexpr wchar_t kClassName[] = L"QuillmartenItemsView";
constexpr int kSelectionElement = 16;    // "SELECTION"
constexpr int kSelectionElement2 = 17;   // "SELECTION_2"
constexpr int kShadowElement = 18;       // "SHADOW"

ATOM RegisterViewClass(WNDPROC proc) {
  static ATOM atom = 0;
  // The atom is kept after the first success, so later calls do nothing; after a failure it is
  // still 0 and the next call tries again.
  if (atom) return atom;
  WNDCLASSEXW wc = {sizeof(wc)};
  wc.style = CS_DBLCLKS;
  wc.lpfnWndProc = proc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.lpszClassName = kClassName;
  atom = RegisterClassExW(&wc);
  return atom;
}

FrameEdges EdgesOf(const CSkinBkgndPos& element) {
  FrameEdges e;
  // An edge is as thick as its piece of the skin element: widths count for left and right, heights
  // for top and bottom.
  e.left = element.leftEdge.right - element.leftEdge.left;
  e.right = element.rightEdge.right - element.rightEdge.left;
  e.top = element.topEdge.bottom - element.topEdge.top;
  e.bottom = element.bottomEdge.bottom - element.bottomEdge.top;
  return e;
}

}  // namespace

CItemsViewCtrl::CItemsViewCtrl()
    : m_shared(std::make_shared<ThumbnailShared>()), m_headerIcons(std::make_unique<CHeaderIcons>()) {
  m_shared->view = this;
  layout.columns = 1;
}

CItemsViewCtrl::~CItemsViewCtrl() {
  // Destroying the window here runs OnDestroy while the members still exist, and that is where
  // threads, buffer and fonts are released.
  if (m_hWnd && IsWindow(m_hWnd)) DestroyWindow(m_hWnd);
}

HWND CItemsViewCtrl::Create(HWND parent, const RECT& rect, UINT id) {
  return Create(parent, rect, id, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN);
}

HWND CItemsViewCtrl::Create(HWND parent, const RECT& rect, UINT id, DWORD style) {
  RegisterViewClass(WindowProc);
  // The object travels as the creation parameter, so WindowProc can set m_hWnd on WM_NCCREATE,
  // before OnCreate needs it.
  return CreateWindowExW(0, kClassName, nullptr, style, rect.left, rect.top, rect.right - rect.left,
                         rect.bottom - rect.top, parent, reinterpret_cast<HMENU>(UINT_PTR(id)),
                         GetModuleHandleW(nullptr), this);
}

LRESULT CALLBACK CItemsViewCtrl::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  CItemsViewCtrl* view;
  if (message == WM_NCCREATE) {
    view = static_cast<CItemsViewCtrl*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
    view->m_hWnd = window;
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(view));
  } else {
    view = reinterpret_cast<CItemsViewCtrl*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  }
  // The pointer is null for messages that come before WM_NCCREATE; these get the default handling
  // alone.
  if (view) {
    LRESULT result = 0;
    if (view->ProcessWindowMessage(window, message, wParam, lParam, result, 0)) return result;
  }
  LRESULT result = DefWindowProcW(window, message, wParam, lParam);
  // The window's last message. Clearing m_hWnd here keeps the destructor from using a dead handle,
  // and the object must still exist at this point.
  if (message == WM_NCDESTROY && view) {
    SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    view->m_hWnd = nullptr;
  }
  return result;
}

bool CItemsViewCtrl::ProcessWindowMessage(HWND, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result,
                                          DWORD) {
  switch (message) {
    case WM_CREATE:
      result = OnCreate();
      return true;
    case WM_DESTROY:
      OnDestroy();
      return true;
    case WM_SIZE:
      OnSize(LOWORD(lParam), HIWORD(lParam));
      return true;
    case WM_ERASEBKGND:
      // A nonzero answer tells Windows that the background is done, so nothing is erased before
      // OnPaint draws.
      result = 1;
      return true;
    case WM_PAINT:
      OnPaint();
      return true;
    case WM_TIMER:
      OnTimer(wParam);
      return true;
    case WM_SETFOCUS:
      OnSetFocus();
      return true;
    case WM_KILLFOCUS:
      OnKillFocus();
      return true;
    case WM_LBUTTONDOWN:
      OnLButtonDown({PointX(lParam), PointY(lParam)});
      return true;
    case WM_LBUTTONUP:
      OnLButtonUp({PointX(lParam), PointY(lParam)});
      return true;
    case WM_LBUTTONDBLCLK:
      OnLButtonDblClk({PointX(lParam), PointY(lParam)});
      return true;
    case WM_RBUTTONDOWN:
      OnRButtonDown({PointX(lParam), PointY(lParam)});
      return true;
    case WM_MOUSEMOVE:
      OnMouseMove(message, wParam, {PointX(lParam), PointY(lParam)});
      return true;
    case WM_MOUSEHOVER:
      OnMouseHover({PointX(lParam), PointY(lParam)});
      return true;
    case WM_MOUSELEAVE:
      OnMouseLeave();
      return true;
    case WM_KEYDOWN:
      OnKeyDown(UINT(wParam));
      return true;
    case WM_CHAR:
      OnChar(wchar_t(wParam));
      return true;
    case WM_MOUSEWHEEL:
      OnMouseWheel(WheelDelta(wParam));
      return true;
    case WM_VSCROLL:
    case WM_HSCROLL:
      OnScroll(LOWORD(wParam), HIWORD(wParam), int(lParam));
      return true;
    case WM_USER:
      // Sent by CInPlaceEdit::EndEdit, which reads the result: zero ends the editing, anything
      // else leaves the editor open for another try.
      result = OnEndLabelEdit(wParam, lParam);
      return true;
    case kMessageScrollTo:
    case kMessageScrollBy:
      result = OnScrollStep(message, wParam);
      return true;
    case kMessageScrollEnded:
      StartThumbnailThread();
      return true;
    case WM_COMMAND:
      // The edit control sends EN_UPDATE before it draws changed text, so the editor already has
      // its new size when the text appears.
      if (LOWORD(wParam) == kEditorId && HIWORD(wParam) == EN_UPDATE) {
        m_editor.FitToText();
        return true;
      }
      return OnCommand(LOWORD(wParam));
    case WM_NOTIFY: {
      auto* header = reinterpret_cast<NMHDR*>(lParam);
      if (header->code == UINT(NM_CLICK) && (header->idFrom == 1000 || header->idFrom == 1001)) {
        OnScrollButtonClick(int(header->idFrom));
        return true;
      }
      return false;
    }
    case WM_DRAWCLIPBOARD:
      OnDrawClipboard(wParam, lParam);
      return true;
    case WM_CHANGECBCHAIN:
      // Keeping the next viewer up to date when the chain changes.
      if (reinterpret_cast<HWND>(wParam) == m_nextClipboardViewer) {
        m_nextClipboardViewer = reinterpret_cast<HWND>(lParam);
      } else if (m_nextClipboardViewer) {
        SendMessageW(m_nextClipboardViewer, message, wParam, lParam);
      }
      return true;
    case WM_ITEMSVIEW_REDRAWITEM:
      RedrawItem(int(wParam), false);
      return true;
    case WM_ITEMSVIEW_HEADERICON:
      TakeHeaderIcons();
      return true;
    case WM_ITEMSVIEW_GETNAME:
      // The sender passes its own buffer in wParam, and it must have room for 1024 characters.
      GetItemText(int(lParam), reinterpret_cast<wchar_t*>(wParam), 1024);
      return true;
    default:
      return false;
  }
}

// ---------------------------------------------------------------------------
// Creation and destruction

LRESULT CItemsViewCtrl::OnCreate() {
  // Read-aheads and the first jobs of a folder find a worker waiting.
  HoldThumbnailWorker();
  // Both the module and its loop are checked, so the view can also be created where no such loop
  // runs; OnDestroy takes the handler out in the same way.
  if (WTL::CAppModule* module = WTL::AtlAppModule()) {
    if (WTL::CMessageLoop* loop = module->GetMessageLoop()) loop->AddIdleHandler(this);
  }
  AttachSkinScrollBars(m_hWnd);
  SetSkinScrollBarStyle(m_hWnd, SB_BOTH, 2);
  SetSkinScrollBarMinThumbSize(m_hWnd, SB_BOTH, 2);
  SetSkinScrollBarSize(m_hWnd, SB_BOTH, 15, 15);
  IDropTargetHelper* helper = nullptr;
  if (SUCCEEDED(CoCreateInstance(CLSID_DragDropHelper, nullptr, CLSCTX_INPROC_SERVER, IID_IDropTargetHelper,
                                 reinterpret_cast<void**>(&helper))))
    SetDropTargetHelper(helper);
  if (helper) helper->Release();
  // Joining the clipboard chain obliges the view to pass messages on to the window returned here
  // and to hand it back on leaving, as OnDestroy does.
  m_nextClipboardViewer = SetClipboardViewer(m_hWnd);
  // A target set before Create is kept; otherwise the parent gets the notifications.
  if (!notifyWindow) notifyWindow = GetParent(m_hWnd);
  // The fonts must exist before the measuring below, which selects m_font for the line height and
  // m_headerFont for the group header's height.
  CreateFonts(0);
  HDC dc = GetDC(m_hWnd);
  HGDIOBJ old = SelectObject(dc, m_font);
  RECT r = {0, 0, 0, 0};
  DrawTextW(dc, L"", 0, &r, DT_EDITCONTROL | DT_CALCRECT | DT_SINGLELINE);
  layout.lineHeight = r.bottom - r.top;
  SelectObject(dc, m_headerFont);
  r = {0, 0, 0, 0};
  DrawTextW(dc, L"", 0, &r, DT_CALCRECT | DT_SINGLELINE);
  layout.groupHeaderHeight = r.bottom - r.top;
  SelectObject(dc, old);
  ReleaseDC(m_hWnd, dc);
  RECT client;
  GetClientRect(m_hWnd, &client);
  layout.clientWidth = client.right;
  layout.clientHeight = client.bottom;
  ReadFrameEdges();
  // Needs the line height, the client size and the frame edges, hence its place after all three.
  CalcItemSize();
  m_redraw = true;
  // -1 stands for no item in these index fields.
  m_focus = m_anchor = m_slowClick = -1;
  m_expandedLabel = {};
  m_focusList = 0;
  m_scrollX = m_scrollY = 0;
  RegisterDropTarget();
  if (bufferRule != 0) MakeBuffer(0, 0);
  m_highlightImage = new CImage();
  if (m_highlightImage->Create(1, 1, 24, 0)) {
    // The colour is set again because only now is there an image whose single pixel can take it.
    // When creation fails the pointer stays null, and its users test for that.
    SetSelectionColor(m_selectionColor);
  } else {
    m_highlightImage->Release();
    m_highlightImage = nullptr;
  }
  return 0;
}

void CItemsViewCtrl::OnDestroy() {
  // The order of the shutdown matters: first everything that starts new work is stopped, then the
  // scheduler thread and the running jobs are waited for, and only then are the items, buffer and
  // fonts freed.
  if (WTL::CAppModule* module = WTL::AtlAppModule()) {
    if (WTL::CMessageLoop* loop = module->GetMessageLoop()) loop->RemoveIdleHandler(this);
  }
  ChangeClipboardChain(m_hWnd, m_nextClipboardViewer);
  RevokeWindow();
  // Set before the waits below, so that running work can see it and finish early.
  m_shared->stop = true;
  m_shared->readAhead.End();
  ReleaseThumbnailWorker();
  m_scrollStop = true;
  m_thumbnailsWanted = false;
  StopScrollAnimation();
  m_editor.Destroy();
  HANDLE scheduler = nullptr;
  {
    CriticalSectionLock hold(m_threadLock);
    // The wait uses a duplicate, which stays valid even if the original handle is closed
    // meanwhile, and it takes place after m_threadLock has been released.
    if (m_thumbnailThread) DuplicateHandle(GetCurrentProcess(), m_thumbnailThread, GetCurrentProcess(), &scheduler, 0,
                                           FALSE, DUPLICATE_SAME_ACCESS);
  }
  if (scheduler) {
    WaitForSingleObject(scheduler, INFINITE);
    CloseHandle(scheduler);
  }
  // Jobs still running: wait for them, bounded; a job that outlives the wait
  // sees the stop flag and never reaches this view again.
  DWORD start = GetTickCount();
  for (;;) {
    {
      // The lock is held just for the look at the list and not during the sleep, so a finishing
      // job can get it in between.
      CriticalSectionLock hold(m_shared->itemLock);
      if (m_shared->jobs.empty()) break;
    }
    // Unsigned subtraction stays right when the tick counter wraps: from 0xFFFFFF00 to 0x100 is
    // 0x200, or 512 ms. The limit is 60 seconds, tested about every 100 ms.
    if (GetTickCount() - start > 60000) break;
    Sleep(100);
  }
  RemoveAllItems();
  {
    // FreeBuffer runs under the paint lock, which the drawing into the buffer holds too.
    CriticalSectionLock hold(m_paintLock);
    FreeBuffer();
  }
  for (HFONT* font : {&m_font, &m_boldFont, &m_headerFont}) {
    if (*font) DeleteObject(*font);
    *font = nullptr;
  }
  if (m_highlightImage) m_highlightImage->Release();
  m_highlightImage = nullptr;
  HideTooltip();
  columns.clear();
}

// ---------------------------------------------------------------------------
// CSkinCtrl

void CItemsViewCtrl::SetBounds(const RECT& rect) {
  if (m_hWnd)
    SetWindowPos(m_hWnd, nullptr, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

void CItemsViewCtrl::GetBounds(RECT* rect) {
  // These are screen coordinates, while SetBounds takes the parent's client coordinates for a
  // child window, so the two cannot be fed into each other. Without a window the rectangle is left
  // untouched.
  if (m_hWnd) GetWindowRect(m_hWnd, rect);
}

void CItemsViewCtrl::Focus(bool set) {
  // Focus(false) has no effect; the focus leaves only when another window takes it.
  if (set && m_hWnd) SetFocus(m_hWnd);
}

bool CItemsViewCtrl::ApplySkinColors(COLORREF background) {
  colorBackground = background;
  Refresh(true);
  return true;
}

void CItemsViewCtrl::OnSetFocus() {
  // With IVS_NOFOCUS the view neither reports the focus nor switches to its active look.
  if (layout.style & IVS_NOFOCUS) return;
  Notify(IVN_SETFOCUS, 0, 0);
  SetActive(true);
}

void CItemsViewCtrl::OnKillFocus() {
  // Losing the focus does not reset m_active, so the active look stays until SetActive(false) is
  // called.
  if (layout.style & IVS_ACTIVESELONLY) DeselectAll(-1);
}

void CItemsViewCtrl::Notify(int code, int item, int second, CItems* list) {
  if (!m_hWnd || !notifyWindow) return;
  NMITEMSVIEW record = {};
  record.hdr.hwndFrom = m_hWnd;
  record.hdr.idFrom = UINT_PTR(GetDlgCtrlID(m_hWnd));
  record.hdr.code = UINT(code);
  record.item = item;
  record.second = second;
  record.list = list;
  // Sent, not posted: the record lives on this stack frame, so a receiver must copy what it wants
  // to keep. The receiver may also call back into the view before this returns.
  SendMessageW(notifyWindow, WM_NOTIFY, record.hdr.idFrom, reinterpret_cast<LPARAM>(&record));
}

// ---------------------------------------------------------------------------
// Modes, styles and metrics

void CItemsViewCtrl::ReadFrameEdges() {
  // Zeroed first, so that without a skin the frames take up no room in the cells.
  layout.selection = {};
  layout.shadow = {};
  if (Skin* skin = CurrentSkin()) {
    // The active and the inactive selection frame can differ in thickness, so the cell size may
    // depend on m_active.
    layout.selection = EdgesOf(skin->records.backgrounds[m_active ? kSelectionElement : kSelectionElement2]);
    layout.shadow = EdgesOf(skin->records.backgrounds[kShadowElement]);
  }
}

void CItemsViewCtrl::SyncLayoutCounts() {
  SyncColumnRights();
  layout.counts.clear();
  for (int i = 0, n = m_lists.GetCount(); i < n; i++) {
    CItems* list = m_lists.GetAt(i);
    // A missing list still adds a 0, which keeps the positions in counts equal to those in
    // m_lists.
    layout.counts.push_back(list ? list->GetCount() : 0);
  }
}

void CItemsViewCtrl::CalcItemSize() {
  // The edges are read again each time, since both the skin and the active state may have changed
  // since the last measurement.
  ReadFrameEdges();
  layout.CalcItemSize();
}

void CItemsViewCtrl::SetViewMode(int mode) {
  m_thumbnailsWanted = false;
  StopScrollAnimation();
  // Drawing is held back while mode, style and buffer disagree with each other; the SetRedraw at
  // the end shows the finished state in one go.
  if (m_hWnd) SetRedraw(false, false);
  // Must be set before SetViewStyle, which picks the label height and vertical spacing by mode.
  layout.mode = mode;
  int oldRule = bufferRule;
  switch (mode) {
    case IVM_THUMBNAILS:
    case IVM_TILES: {
      layout.hSpacing = mode == IVM_TILES ? 10 : std::clamp(theApp.Settings().explorerThumbnailXSpace, 0, 10);
      layout.gap = 30;
      layout.marginLeft = layout.marginTop = layout.marginRight = layout.marginBottom = 5;
      uint32_t style = IVS_LABELS | IVS_GROUPS | IVS_HOVERNOTIFY;
      if (theApp.Settings().explorerThumbnailShadow) style |= IVS_SHADOW;
      // A mask of 0 replaces the whole style, so bits from the previous mode that are not listed
      // here are dropped.
      SetViewStyle(style, 0);
      m_backBuffer = true;
      bufferRule = -2;
      break;
    }
    case IVM_DETAILS:
    case IVM_PATHLIST:
      layout.boxHeight = 18;
      // A row is at least 18 high and grows with the font: a line height of 20 gives 22.
      layout.cellImageHeight = std::max(18, layout.lineHeight + 2);
      layout.cellHeight = layout.cellImageHeight;
      layout.hSpacing = layout.vSpacing = 0;
      layout.labelHeight = 0;
      layout.columns = 1;
      layout.gap = 30;
      layout.marginLeft = 4;
      layout.marginTop = layout.marginRight = layout.marginBottom = 2;
      SetViewStyle(IVS_GROUPS | IVS_HOVERNOTIFY, 0);
      m_backBuffer = true;
      bufferRule = 0;
      break;
    default:
      break;
  }
  // The buffer is made anew only when its rule changed, and under the paint lock so that no
  // drawing uses it meanwhile.
  if (m_hWnd && bufferRule != oldRule && mode >= IVM_THUMBNAILS && mode <= IVM_PATHLIST) {
    CriticalSectionLock hold(m_paintLock);
    FreeBuffer();
    MakeBuffer(layout.clientWidth, layout.clientHeight);
  }
  if (m_hWnd) {
    UpdateScrollBars(true);
    // Makes the SetRedraw below set the focus item again by force, which scrolls it into view in
    // the new layout.
    m_focusChangePending = true;
    SetRedraw(true, true);
  }
}

uint32_t CItemsViewCtrl::SetViewStyle(uint32_t style, uint32_t mask) {
  uint32_t old = layout.style;
  // With a mask only the masked bits change: old 0110, mask 0011 and style 0001 give 0101.
  layout.style = mask == 0 ? style : (old & ~mask) | (style & mask);
  if (layout.mode == IVM_THUMBNAILS || layout.mode == IVM_TILES) {
    if (layout.style & IVS_LABELS) {
      layout.labelHeight = layout.lineHeight + 2;
      layout.vSpacing = layout.lineHeight;
    } else {
      layout.labelHeight = 0;
      layout.vSpacing = 1;
    }
  }
  if (layout.mode == IVM_THUMBNAILS && (layout.style & IVS_FITALL)) {
    ReadFrameEdges();
    // The fitting depends on how many items each list holds, so the counts must be fresh before it
    // starts.
    SyncLayoutCounts();
    layout.FitAllThumbnails(70, 70);
    // FitAllThumbnails sets only the box; the cells and columns are measured here.
    CalcItemSize();
  }
  if (m_hWnd) Refresh(true);
  return old;
}

void CItemsViewCtrl::SetThumbnailSize(int width, int height) {
  layout.boxWidth = width;
  layout.boxHeight = height;
  SyncLayoutCounts();
  ReadFrameEdges();
  if (layout.style & IVS_FITALL) layout.FitAllThumbnails(width, height);
  CalcItemSize();
  int x = m_scrollX, y = m_scrollY;
  if (m_visibleFirst >= 0) {
    // The position is asked for after the new measurement, so the item that was first in view is
    // at the top again although its row has moved.
    int cx, cy;
    if (layout.GetItemPosition(m_visibleFirst, &cx, &cy)) y = cy;
  }
  // The items stay the same, only their cells change: what the user picked
  // (selection, focus, anchor) and the cut look survive the reload, which
  // otherwise forgets them for lists whose contents changed.
  std::vector<uint32_t> kept;
  {
    CriticalSectionLock hold(m_shared->itemLock);
    kept.reserve(m_states.size());
    // Only these two bits are carried over; everything else in the state is left to the reload.
    for (uint32_t state : m_states) kept.push_back(state & (IIS_SELECTED | IIS_CUT));
  }
  int focus = m_focus, anchor = m_anchor, count = m_itemCount;
  ReloadItems(x, y);
  // With a different number of items the saved states would land on the wrong ones, so they are
  // dropped.
  if (m_itemCount != count || kept.size() != size_t(count)) return;
  {
    CriticalSectionLock hold(m_shared->itemLock);
    // Combined with OR, so bits that the reload has set are not lost.
    for (size_t i = 0; i < kept.size() && i < m_states.size(); i++) m_states[i] |= kept[i];
  }
  m_focus = focus;
  m_anchor = anchor;
  if (m_redraw) Refresh(true);
}

void CItemsViewCtrl::CreateFonts(int delta) {
  // Freeing the old fonts first lets this be called again for another size.
  for (HFONT* font : {&m_font, &m_boldFont, &m_headerFont}) {
    if (*font) DeleteObject(*font);
    *font = nullptr;
  }
  NONCLIENTMETRICSW metrics = {};
  metrics.cbSize = sizeof(metrics);
  SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0);
  LOGFONTW font = metrics.lfMessageFont;
  // A negative lfHeight is a character height and a positive one a cell height, so a larger font
  // moves away from zero: with delta 2, -12 becomes -14 and 12 becomes 14.
  if (delta != 0) font.lfHeight = font.lfHeight < 0 ? font.lfHeight - delta : font.lfHeight + delta;
  m_font = CreateFontIndirectW(&font);
  font.lfWeight = FW_BOLD;
  m_boldFont = CreateFontIndirectW(&font);
  m_headerFont = CreateFontIndirectW(&font);
  if (m_hWnd) InvalidateRect(m_hWnd, nullptr, FALSE);
}

void CItemsViewCtrl::SetSelectionColor(COLORREF color) {
  // A selection in the background's own colour could not be seen, so its lightness is moved to the
  // middle.
  if (color == colorBackground) {
    HslColor hsl(color);
    hsl.SetLightness(0.5f);
    color = hsl.GetRgb();
  }
  m_selectionColor = color;
  if (m_highlightImage && !m_highlightImage->IsEmpty()) {
    uint8_t* p = m_highlightImage->GetPixel24(0, 0, true);
    // A 24-bit pixel is stored in the order blue, green, red.
    p[0] = GetBValue(color);
    p[1] = GetGValue(color);
    p[2] = GetRValue(color);
  }
}

void CItemsViewCtrl::SetRedraw(bool on, bool relayout) {
  // Calls are not counted: a second SetRedraw(false) does nothing and a single SetRedraw(true)
  // turns drawing on again. Callers that may be nested therefore remember the old state first.
  if (on == m_redraw) return;
  m_redraw = on;
  if (!on) return;
  if (m_focusChangePending) {
    m_focusChangePending = false;
    // Catches up on a focus change made while drawing was off. It has to be forced, because
    // m_focus already holds the index and SetFocusItem would otherwise treat it as unchanged and
    // send no notification.
    SetFocusItem(m_focus, false, true);
  }
  Refresh(relayout);
  StartThumbnailThread();
}

void CItemsViewCtrl::Refresh(bool repaintBuffer) {
  if (repaintBuffer) RepaintBuffer(true);
  if (m_hWnd) {
    InvalidateRect(m_hWnd, nullptr, FALSE);
    // Paints at once instead of waiting for the queue, so the window is up to date before the
    // visible range is worked out.
    UpdateWindow(m_hWnd);
  }
  UpdateVisibleRange();
}

void CItemsViewCtrl::SetActive(bool active) {
  if (active == m_active) return;
  m_active = active;
  bool wasOn = m_redraw;
  m_redraw = false;
  std::vector<int> selected;
  GetSelectedItems(selected);
  m_redraw = wasOn;
  // The selection frame depends on the active state, so redrawing the selected items is enough.
  for (int index : selected) RedrawItem(index, true);
}

void CItemsViewCtrl::UpdateScrollBars(bool reset) {
  static thread_local bool busy = false;  // ShowScrollBar sends WM_SIZE back
  // The guard is shared by the views of a thread and must be reset on each way out, or no bar
  // would be updated again.
  if (busy || !m_hWnd) return;
  busy = true;
  int bar = layout.Horizontal() ? SB_HORZ : SB_VERT;
  // Showing or hiding a bar changes the window's frame (a frame calculation,
  // a size message and a frame paint), also when the bar is already so:
  // only a change is asked for.
  auto show = [&](bool on) {
    bool shown = (GetWindowLongPtrW(m_hWnd, GWL_STYLE) & (bar == SB_HORZ ? WS_HSCROLL : WS_VSCROLL)) != 0;
    if (shown != on) ShowScrollBar(m_hWnd, bar, on);
  };
  SyncLayoutCounts();
  // An empty view loses its bar and scroll position whatever reset says. When there are items that
  // fit, reset decides whether the old range and position are cleared.
  if (m_lists.GetCount() == 0 || m_itemCount == 0) {
    m_scrollMax = 0;
    m_scrollX = m_scrollY = 0;
    show(false);
    busy = false;
    return;
  }
  CalcItemSize();
  int extent = layout.GetContentExtent();
  int page = layout.Horizontal() ? layout.clientWidth : layout.clientHeight;
  // The content must exceed the page by at least 2 pixels before a bar appears, and IVS_NOSCROLL
  // holds back only the vertical one.
  bool needed = page < extent - 1 && (layout.Horizontal() || !(layout.style & IVS_NOSCROLL));
  if (needed) {
    m_scrollForward = true;
    m_scrollMax = extent - page - 1;
    int& pos = layout.Horizontal() ? m_scrollX : m_scrollY;
    SCROLLINFO info = {sizeof(info), SIF_RANGE | SIF_PAGE | SIF_POS, 0, extent - 1, UINT(page),
                       std::min(pos, m_scrollMax), 0};
    SetScrollInfo(m_hWnd, bar, &info, TRUE);
    info.fMask = SIF_POS;
    // Windows may have corrected the position to its range, so the value it kept is read back.
    if (GetScrollInfo(m_hWnd, bar, &info)) pos = info.nPos;
    // With an extent of 1000 and a page of 400 Windows allows positions up to 999 - 399 = 600,
    // while m_scrollMax is 599, so the position is limited once more.
    pos = std::clamp(pos, 0, m_scrollMax);
    show(true);
  } else if (reset) {
    m_scrollMax = 0;
    m_scrollX = m_scrollY = 0;
    show(false);
  }
  // The bar's appearance changed the client: take the new size.
  RECT client;
  GetClientRect(m_hWnd, &client);
  if (client.right != layout.clientWidth || client.bottom != layout.clientHeight) {
    layout.clientWidth = client.right;
    layout.clientHeight = client.bottom;
    // A bar that appears narrows the client, which can cost a column and so add rows. Cells and
    // the largest scroll position are therefore computed again for the new size.
    CalcItemSize();
    if (needed) {
      int pageNow = layout.Horizontal() ? layout.clientWidth : layout.clientHeight;
      m_scrollMax = std::max(0, layout.GetContentExtent() - pageNow - 1);
    }
  }
  busy = false;
}

void CItemsViewCtrl::HitTest(ItemsHitTest& hit) {
  // Only the counts are refreshed here; the cell sizes are those of the last CalcItemSize.
  SyncLayoutCounts();
  layout.HitTest(hit, m_scrollX, m_scrollY, m_focus, m_expandedLabel, *this);
}

bool CItemsViewCtrl::GetItemPosition(int index, int* x, int* y, int* list) {
  return layout.GetItemPosition(index, x, y, list);
}

void CItemsViewCtrl::GetItemText(int index, wchar_t* buffer, int size) {
  if (size <= 0) return;
  // The buffer is made an empty string first, so a caller gets valid text even when no list holds
  // the index.
  buffer[0] = 0;
  int local = index;
  // Turns local from an index over all lists into one within the list returned. That list must be
  // given back with Release, as happens below.
  CItems* list = m_lists.LockItemsAt(local);
  if (!list) return;
  if (local >= 0) list->GetItemName(local, buffer, size);
  theApp.ItemsCache().Release(list);
  // Bit 0x2 of the options cuts the extension off, so report.txt is shown as report.
  if (options & 0x2) PathRemoveExtensionW(buffer);
}

CItems* CItemsViewCtrl::GetFirstItems() { return m_lists.GetAt(0); }

int CItemsViewCtrl::GetRunningIndex(CItems* list, int localIndex) {
  int position = m_lists.Find(list);
  if (position < 0 || localIndex < 0 || localIndex >= list->GetCount()) return -1;
  // With lists of 5 and 8 items, item 2 of the second one has the running index 5 + 2 = 7.
  return CountBefore(position) + localIndex;
}

int CItemsViewCtrl::CountBefore(int listIndex) {
  int sum = 0;
  for (int i = 0; i < listIndex; i++) {
    CItems* list = m_lists.GetAt(i);
    if (list) sum += list->GetCount();
  }
  return sum;
}

// ---------------------------------------------------------------------------
// Per-item state

uint32_t CItemsViewCtrl::GetItemState(int index) {
  CriticalSectionLock hold(m_shared->itemLock);
  // The range check and the read share one lock, so the array cannot shrink between them. An index
  // out of range simply has no state bits.
  return index >= 0 && size_t(index) < m_states.size() ? m_states[size_t(index)] : 0;
}

uint32_t CItemsViewCtrl::SizeWord(int index) {
  CriticalSectionLock hold(m_shared->itemLock);
  // Zero also stands for an unknown size, and the hit test then falls back to the whole image
  // cell.
  return index >= 0 && size_t(index) < m_sizes.size() ? m_sizes[size_t(index)] : 0;
}

RECT CItemsViewCtrl::LabelRect(int index) {
  CriticalSectionLock hold(m_shared->itemLock);
  // An index out of range gives an empty rectangle, which contains no point, so the hit test
  // passes over it.
  return index >= 0 && size_t(index) < m_labels.size() ? m_labels[size_t(index)] : RECT{};
}

void CItemsViewCtrl::StoreLabelRect(int index, const RECT& rect) {
  CriticalSectionLock hold(m_shared->itemLock);
  if (index >= 0 && size_t(index) < m_labels.size()) m_labels[size_t(index)] = rect;
}

void CItemsViewCtrl::SetItemState(int index, uint32_t bits, bool repaint) {
  bool changed = false;
  {
    CriticalSectionLock hold(m_shared->itemLock);
    if (index < 0 || size_t(index) >= m_states.size()) return;
    uint32_t old = m_states[size_t(index)];
    m_states[size_t(index)] = old | bits;
    changed = m_states[size_t(index)] != old;
  }
  // The redraw follows after the lock is released, and only for a real change, so setting a bit
  // that is already set costs no painting.
  if (changed && repaint) RedrawItem(index, bits == IIS_SELECTED);
}

void CItemsViewCtrl::ClearItemState(int index, uint32_t bits, bool repaint) {
  bool changed = false;
  {
    CriticalSectionLock hold(m_shared->itemLock);
    if (index < 0 || size_t(index) >= m_states.size()) return;
    uint32_t old = m_states[size_t(index)];
    m_states[size_t(index)] = old & ~bits;
    changed = m_states[size_t(index)] != old;
  }
  if (changed && repaint) RedrawItem(index, false);
}

void CItemsViewCtrl::GetSelectedItems(std::vector<int>& items) {
  items.clear();
  for (int i = 0; i < m_itemCount; i++) {
    // The lock is taken anew for each item, so the result, in ascending order, is not a snapshot
    // if another thread changes states meanwhile.
    if (GetItemState(i) & IIS_SELECTED) items.push_back(i);
  }
}

int CItemsViewCtrl::GetSelectedCount() {
  int n = 0;
  for (int i = 0; i < m_itemCount; i++) {
    if (GetItemState(i) & IIS_SELECTED) n++;
  }
  return n;
}

bool CItemsViewCtrl::IsHighlighted(int index, uint32_t state) const {
  // The target of a drag looks selected without having the state bit, so it is not counted by
  // GetSelectedItems.
  return (state & IIS_SELECTED) || index == m_dropHighlight;
}

// ---------------------------------------------------------------------------
// Focus and selection

int CItemsViewCtrl::SetFocusItem(int index, bool select, bool force) {
  // Here -1 is the answer to an invalid index, which changes nothing; it is also the answer when
  // the focus is cleared or there was none before.
  if (index < -1 || index >= m_itemCount) return -1;
  if (index == -1) {
    if (select && m_focus >= 0) ClearItemState(m_focus, IIS_SELECTED, true);
    m_focus = -1;
    return -1;
  }
  if (index == m_focus && !force) {
    if (select && !(GetItemState(index) & IIS_SELECTED)) SetItemState(index, IIS_SELECTED, true);
    // The focus stays where it is, so the item is only scrolled into view and no IVN_FOCUSCHANGED
    // is sent.
    if (m_redraw) EnsureVisible(index);
    return m_focus;
  }
  int previous = m_focus;
  RECT saved = {};
  if (index != m_focus) {
    // The old focus item's expanded label may cover its neighbours. Its area is remembered for
    // repainting, and the field is cleared before anything is drawn for the new focus.
    saved = m_expandedLabel;
    m_expandedLabel = {};
  }
  // Changed before the previous item is redrawn, so that item is already painted without the
  // focus.
  m_focus = index;
  m_dropHighlight = -1;
  if (previous >= 0 && previous != index) {
    m_suppressExpansion = true;
    if (!IsRectEmpty(&saved)) RedrawRect(saved);
    RedrawItem(previous, true);
    m_suppressExpansion = false;
  }
  if (select) {
    // Cleared silently first, so that SetItemState sees a change and repaints the item even if it
    // was selected before.
    ClearItemState(index, IIS_SELECTED, false);
    SetItemState(index, IIS_SELECTED, true);
  }
  if (m_redraw) {
    EnsureVisible(index);
    Notify(IVN_FOCUSCHANGED, index, 0);
  } else {
    // While drawing is off neither scrolling nor the notification happens; SetRedraw(true) makes
    // up for both.
    m_focusChangePending = true;
  }
  if (m_bufferDC && m_redraw) {
    if ((layout.style & IVS_LABELS) || layout.mode == IVM_DETAILS) {
      CriticalSectionLock hold(m_paintLock);
      POINT old;
      // The buffer holds a strip of the content starting at m_bufferOrigin. Shifting the origin
      // allows content coordinates to be used for drawing: y 1200 with an origin of 1000 lands at
      // 200. The old origin is put back afterwards.
      SetViewportOrgEx(m_bufferDC, 0, -m_bufferOrigin, &old);
      if (!IsRectEmpty(&saved)) PaintRange(m_bufferDC, saved, nullptr, 0, nullptr, nullptr);
      int x, y;
      if (layout.GetItemPosition(index, &x, &y)) DrawItemLabel(m_bufferDC, index, x, y, false);
      SetViewportOrgEx(m_bufferDC, old.x, old.y, nullptr);
    } else if (layout.mode == IVM_PATHLIST) {
      {
        // The inner block ends the hold on the paint lock before Refresh paints the whole buffer.
        CriticalSectionLock hold(m_paintLock);
        POINT old;
        SetViewportOrgEx(m_bufferDC, 0, -m_bufferOrigin, &old);
        if (!IsRectEmpty(&saved)) PaintRange(m_bufferDC, saved, nullptr, 0, nullptr, nullptr);
        int x, y;
        if (layout.GetItemPosition(index, &x, &y)) DrawItem(m_bufferDC, index, {x, y}, true);
        SetViewportOrgEx(m_bufferDC, old.x, old.y, nullptr);
      }
      Refresh(true);
    }
  }
  int list = m_lists.FindCollectionOf(index);
  // An index in no list falls back to list 0, so m_focusList is never negative here.
  m_focusList = list < 0 ? 0 : list;
  return previous;
}

void CItemsViewCtrl::DeselectAll(int except) {
  m_suppressExpansion = except != -1;
  int count = 0;
  for (int i = 0; i < m_itemCount; i++) {
    if (i != except && (GetItemState(i) & IIS_SELECTED)) count++;
  }
  // From three items on, drawing is switched off and the view painted once at the end; one or two
  // are redrawn singly. If drawing was off already, it stays off.
  bool toggled = m_redraw && count > 2;
  if (toggled) SetRedraw(false, false);
  for (int i = 0; i < m_itemCount; i++) {
    if (i == except || !(GetItemState(i) & IIS_SELECTED)) continue;
    // The expanded label reaches beyond the item's own cell, so its area is repainted separately.
    if (i == m_focus && !IsRectEmpty(&m_expandedLabel)) RedrawRect(m_expandedLabel);
    {
      CriticalSectionLock hold(m_shared->itemLock);
      m_states[size_t(i)] &= ~IIS_SELECTED;
    }
    if (i == m_dropHighlight) m_dropHighlight = -1;
    RedrawItem(i, true);
  }
  // The item that stays selected becomes the start for later range selections. No IVN_SELCHANGED
  // is sent here; that is left to the caller.
  if (except != -1) m_anchor = except;
  m_suppressExpansion = false;
  if (toggled) SetRedraw(true, false);
}

void CItemsViewCtrl::SelectAll() {
  // Drawing is turned on again only if it was on before, so a caller that works with drawing off
  // is not disturbed.
  bool wasOn = m_redraw;
  SetRedraw(false, false);
  for (int i = 0; i < m_itemCount; i++) SetItemState(i, IIS_SELECTED, true);
  if (wasOn) SetRedraw(true, false);
  // One notification covers the whole operation, however many items changed.
  NotifySelectionChanged();
}

void CItemsViewCtrl::ClearSelection() {
  bool wasOn = m_redraw;
  SetRedraw(false, false);
  for (int i = 0; i < m_itemCount; i++) {
    ClearItemState(i, IIS_SELECTED, true);
    // The drop highlight looks like a selection, so it has to go as well for the view to appear
    // cleared.
    if (i == m_dropHighlight) m_dropHighlight = -1;
  }
  if (wasOn) SetRedraw(true, false);
  NotifySelectionChanged();
}

void CItemsViewCtrl::InvertSelection() {
  bool wasOn = m_redraw;
  SetRedraw(false, false);
  for (int i = 0; i < m_itemCount; i++) {
    if (GetItemState(i) & IIS_SELECTED) {
      // Each item is read and flipped once in a single pass, so no list of the old selection is
      // needed.
      ClearItemState(i, IIS_SELECTED, true);
      if (i == m_dropHighlight) m_dropHighlight = -1;
    } else {
      SetItemState(i, IIS_SELECTED, true);
    }
  }
  if (wasOn) SetRedraw(true, false);
  NotifySelectionChanged();
}

void CItemsViewCtrl::NotifySelectionChanged() {
  Notify(IVN_SELCHANGED, 0, 0);
  // Expansion held back during the selection change is allowed again from here on.
  m_suppressExpansion = false;
}

void CItemsViewCtrl::NotifyActivate(int item, int second) { Notify(IVN_ACTIVATE, item, second); }

void CItemsViewCtrl::EnsureVisible(int index) {
  if ((layout.style & IVS_NOSCROLL) || index < 0 || index >= m_itemCount) return;
  int x, y;
  if (!layout.GetItemPosition(index, &x, &y)) return;
  // Along the scroll direction: the cell's start, the window's length and
  // one step of cells.
  bool horizontal = layout.Horizontal();
  // In details mode the column header covers the top of the window, so it is taken off both the
  // position and the page: with a header of 20, an item at y 22 counts as 2 and a page of 400 as
  // 380.
  int header = horizontal ? 0 : layout.DetailsHeader();
  int at = horizontal ? x : y - header;
  int page = PageLength() - header;
  int spacing = horizontal ? layout.hSpacing : layout.vSpacing;
  int row = (horizontal ? layout.cellWidth : layout.cellHeight) + spacing;
  int scroll = ScrollPosition();
  // Nothing moves when the whole step is in view. A window shorter than one step could never show
  // it all, so an item starting at or below the scroll position is left alone.
  if (at >= scroll && (at + row < scroll + page || page < row)) return;
  if (at < scroll) {
    // Scrolling back leaves one spacing free before the cell, where the content's start allows it.
    ScrollTo(std::clamp(at - spacing, 0, m_scrollMax));
  } else if (at + row > scroll + page) {
    // Scrolls just far enough to show the end of the step: position 900, step 120 and page 400
    // give 620.
    ScrollTo(std::clamp(at + row - page, 0, m_scrollMax));
  }
}
