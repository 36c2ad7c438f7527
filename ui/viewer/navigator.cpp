/*
 * A small child window shows a reduced picture with a red frame around the part the main view
 * displays, and lets the user move that part with the mouse. Window messages go from the static
 * window procedure to the handlers of the object stored with the window. SetImage makes the
 * thumbnail, and SetView then places the red frame from the main view's zoom and scroll position.
 * A drag on the thumbnail runs the other way: it turns a mouse point into a scroll target and
 * calls the owner's callback. A press elsewhere moves the window itself within its parent.
 */
#include "ui/viewer/navigator.h"

#include <windowsx.h>

#include <algorithm>
#include <cmath>

#include "app/application.h"
#include "app/catalog/thumbnail_cache.h"
#include "app/skin/skin_elements.h"
#include "imaging/colors.h"
#include "imaging/image.h"
#include "ui/skin/skin_bkgnd.h"
#include "ui/viewer/viewer_frame.h"

namespace {
const wchar_t kClassName[] = L"QmNetvigator";
constexpr int kContentMargin = 5;
constexpr COLORREF kWhite = RGB(255, 255, 255);

int Width(const RECT& r) { return r.right - r.left; }
int Height(const RECT& r) { return r.bottom - r.top; }

// Empty slots in the table are skipped, and an unknown name gives -1, which DoPaint takes as no
// background to draw.
int SkinBkgndIndexOf(const char* name) {
  for (int i = 0; i < kSkinBkgndCount; i++) {
    if (kSkinBkgndElements[i] && std::strcmp(kSkinBkgndElements[i], name) == 0) return i;
  }
  return -1;
}

// Loaded once, on first use. Without the resource the system's four-way arrow stands in.
HCURSOR ClosedHand() {
  static const HCURSOR cursor = [] {
    HCURSOR shut = LoadCursorW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(218));
    return shut ? shut : LoadCursorW(nullptr, IDC_SIZEALL);
  }();
  return cursor;
}

// Null when there is no module, so callers test the result before they touch the message filters.
WTL::CMessageLoop* ThreadLoop() {
  WTL::CAppModule* module = WTL::AtlAppModule();
  return module ? module->GetMessageLoop() : nullptr;
}
}  // namespace

// The window goes first, because its WM_DESTROY handler still uses this object. ClearImage then
// runs a second time without effect, as it leaves the pointer null.
CNetvigatorCtrl::~CNetvigatorCtrl() {
  if (m_hWnd && IsWindow(m_hWnd)) DestroyWindow(m_hWnd);
  ClearImage();
  if (region) DeleteObject(region);
}

HWND CNetvigatorCtrl::Create(HWND parent, const RECT& rect, UINT id) {
  // The class is registered on the first call only. A failure is remembered too, and each later
  // Create then returns null.
  static const ATOM atom = [] {
    WNDCLASSW wc = {};
    wc.style = CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS;
    wc.lpfnWndProc = WindowProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = kClassName;
    return RegisterClassW(&wc);
  }();
  if (!atom) return nullptr;
  // Created without WS_VISIBLE, so the window stays hidden until it is shown. The last argument
  // carries this object to WM_NCCREATE, where m_hWnd is set.
  CreateWindowExW(0, kClassName, L"Netvigator", WS_CHILD | WS_CLIPCHILDREN | WS_CLIPSIBLINGS, rect.left, rect.top,
                  Width(rect), Height(rect), parent, reinterpret_cast<HMENU>(UINT_PTR(id)), GetModuleHandleW(nullptr),
                  this);
  return m_hWnd;
}

LRESULT CALLBACK CNetvigatorCtrl::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* self = reinterpret_cast<CNetvigatorCtrl*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  // The object is tied to the window here, before WM_CREATE, so that OnCreate already finds m_hWnd
  // set. A message that comes earlier finds no object and gets the default handling.
  if (message == WM_NCCREATE) {
    self = static_cast<CNetvigatorCtrl*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
    SetWindowLongPtrW(window, GWLP_USERDATA, LONG_PTR(self));
    self->m_hWnd = window;
  }
  if (self) {
    LRESULT result = 0;
    if (self->ProcessWindowMessage(window, message, wParam, lParam, result, 0)) return result;
    // The last message a window gets: both links are cut, so neither side keeps a stale pointer or
    // handle.
    if (message == WM_NCDESTROY) {
      SetWindowLongPtrW(window, GWLP_USERDATA, 0);
      self->m_hWnd = nullptr;
    }
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

bool CNetvigatorCtrl::ProcessWindowMessage(HWND, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result,
                                           DWORD) {
  result = 0;
  switch (message) {
    case WM_PAINT:
    case WM_PRINTCLIENT:
      OnPaint();
      return true;
    // Reports the background as erased. OnPaint covers the whole client area in one copy, and
    // erasing first would flicker.
    case WM_ERASEBKGND:
      result = 1;
      return true;
    case WM_CREATE:
      OnCreate();
      return true;
    case WM_DESTROY:
      // The loop holds a plain pointer to this object, so the filter added in OnCreate must come
      // off with the window.
      if (WTL::CMessageLoop* loop = ThreadLoop()) loop->RemoveMessageFilter(this);
      ClearImage();
      return true;
    case WM_SIZE:
      OnSize(LOWORD(lParam), HIWORD(lParam));
      return true;
    case WM_SETFOCUS:
      return true;  // the navigator never keeps the focus
    case WM_LBUTTONDOWN:
      OnLButtonDown({GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
      return true;
    case WM_NOTIFY: {
      auto* header = reinterpret_cast<NMHDR*>(lParam);
      // Control id 0 is the close button's, as set in OnCreate. The setting is cleared along with
      // hiding the window.
      if (header && header->code == UINT(NM_CLICK) && wParam == 0) {
        theApp.Settings().viewerShowNetvigator = false;
        Hide();
        return true;
      }
      return false;
    }
    default:
      return false;
  }
}

void CNetvigatorCtrl::OnCreate() {
  if (WTL::CMessageLoop* loop = ThreadLoop()) loop->AddMessageFilter(this);
  closeButton.owner = m_hWnd;
  closeButton.notifyWindow = m_hWnd;
  closeButton.id = 0;
  int index = ViewerSkinButtonIndex("NETVIGATOR_CLOSE_BTN");
  if (index >= 0) closeButton.SetInfo(theApp.GetSkin().records.buttons[index], false);
}

void CNetvigatorCtrl::OnSize(int width, int height) {
  client = {0, 0, width, height};
  if (region) DeleteObject(region);
  region = CreateRoundRectRgn(0, 0, width + 1, height + 1, 6, 6);
  // The window owns the region it is given; ours stays for the next size.
  SetWindowRgn(m_hWnd, CreateRoundRectRgn(0, 0, width + 1, height + 1, 6, 6), TRUE);
  // A state outside the table falls back to 0, so the index into stateRects stays valid.
  int state = closeButton.state >= 0 && closeButton.state < kSkinButtonStates ? closeButton.state : 0;
  const RECT& image = closeButton.stateRects[state];
  // With align 3 the offset counts back from the right edge: in a client 200 wide, an x of 20 puts
  // the button's left side at 180.
  int x = closeButton.align == 3 ? client.right - closeButton.x : client.left + closeButton.x;
  int y = client.top + closeButton.y;
  closeButton.rect = {x, y, x + Width(image), y + Height(image)};
}

// Runs before a message is dispatched. A mouse message the button takes never reaches
// OnLButtonDown, so pressing the button starts no drag. The drag loops below dispatch directly and
// skip this filter.
BOOL CNetvigatorCtrl::PreTranslateMessage(MSG* msg) {
  if (!m_hWnd || msg->hwnd != m_hWnd) return FALSE;
  return closeButton.OnMouseMessage(*msg) ? TRUE : FALSE;
}

void CNetvigatorCtrl::SetBounds(const RECT& rect) {
  if (m_hWnd) SetWindowPos(m_hWnd, nullptr, rect.left, rect.top, Width(rect), Height(rect), SWP_NOZORDER);
}

// Gives screen coordinates, whereas SetBounds takes the parent's client coordinates. Without a
// window the rectangle is left as it was.
void CNetvigatorCtrl::GetBounds(RECT* rect) {
  if (m_hWnd) GetWindowRect(m_hWnd, rect);
}

void CNetvigatorCtrl::Focus(bool set) {
  if (set && m_hWnd) SetFocus(m_hWnd);
}

// The colour passed in is not used: DoPaint reads the skin and the settings afresh, so a repaint
// is enough.
bool CNetvigatorCtrl::ApplySkinColors(COLORREF) {
  ReloadTexts();
  return true;
}

void CNetvigatorCtrl::ReloadTexts() {
  if (!m_hWnd) return;
  InvalidateRect(m_hWnd, nullptr, TRUE);
  UpdateWindow(m_hWnd);
}

// ---------------------------------------------------------------------------
// Thumbnail and view rectangle

void CNetvigatorCtrl::GetContentRect(RECT* rect) const {
  *rect = client;
  // The content starts below the close button, so OnSize must have placed the button before this
  // result means anything.
  rect->top = closeButton.rect.bottom + 1;
  InflateRect(rect, -kContentMargin, -kContentMargin);
}

// Centres the thumbnail in the content area at its own size. Without a thumbnail the result is an
// empty rectangle, which no point can hit.
void CNetvigatorCtrl::GetImageRect(RECT* rect) const {
  RECT content;
  GetContentRect(&content);
  int w = thumbnail ? thumbnail->width : 0, h = thumbnail ? thumbnail->height : 0;
  rect->left = content.left + (Width(content) - w) / 2;
  rect->top = content.top + (Height(content) - h) / 2;
  rect->right = rect->left + w;
  rect->bottom = rect->top + h;
}

double CNetvigatorCtrl::Scale() const {
  if (!thumbnail || thumbnail->fullWidth <= 0) return 1.0;
  return double(thumbnail->width) / thumbnail->fullWidth;
}

void CNetvigatorCtrl::SetImage(CImage* image) {
  ClearImage();
  if (!image) return;
  RECT content;
  GetContentRect(&content);
  // A picture with edits of its own shows its pixels; otherwise the file's
  // cached thumbnail is enough (and there before the picture is decoded).
  CImage* cached = nullptr;
  bool ownPixels = image->modified && !image->loading;
  // An edited picture that is still loading uses the cache only if its thumbnail is already there.
  // If no cached thumbnail comes back, the picture itself is the source.
  if (!ownPixels && (!image->modified || theApp.IsThumbnailCached(image->path, true))) {
    cached = theApp.GetCachedThumbnail(image->path, 0, 0, kWhite, false);
  }
  CThumbnailRequest request;
  request.source = cached ? cached : image;
  // A window too small for its margins gives a zero or negative size, so at least one pixel is
  // requested.
  request.width = std::max(1, Width(content));
  request.height = std::max(1, Height(content));
  request.background = kWhite;
  {
    // The source's pixels are read under its lock, as a decoder may still be writing them.
    CriticalSectionLock hold(&request.source->lock);
    thumbnail = MakeThumbnailImage(request);
  }
  if (thumbnail && cached) {
    // The thumbnail stands for the picture: its natural size is the picture's.
    thumbnail->fullWidth = image->fullWidth;
    thumbnail->fullHeight = image->fullHeight;
  }
  // Released only now, since the request pointed at it while the thumbnail was made.
  if (cached) theApp.ReleaseImage(cached);
}

void CNetvigatorCtrl::ClearImage() {
  if (thumbnail) thumbnail->Release();
  thumbnail = nullptr;
}

// Ignored without a thumbnail, so SetImage has to come first. A new image also needs a new call
// here, because SetImage leaves viewRect alone.
void CNetvigatorCtrl::SetView(double newZoom, int x, int y, int width, int height) {
  if (!thumbnail) return;
  zoom = newZoom;
  scrollX = x;
  scrollY = y;
  visibleWidth = width;
  visibleHeight = height;
  UpdateViewRect();
  if (m_hWnd) {
    InvalidateRect(m_hWnd, nullptr, TRUE);
    UpdateWindow(m_hWnd);
  }
}

void CNetvigatorCtrl::UpdateViewRect() {
  if (!thumbnail || zoom <= 0) return;
  RECT r;
  GetImageRect(&r);
  double s = Scale();
  // Scroll positions are in zoomed pixels: dividing by the zoom gives picture pixels, and the
  // scale turns those into thumbnail pixels. At zoom 0.5 and scale 0.05, a scroll of 400 becomes
  // 800 and then 40.
  double left = scrollX / zoom * s, top = scrollY / zoom * s;
  viewRect.left = int(left);
  viewRect.top = int(top);
  // A view larger than the picture would reach past the thumbnail, so the right and bottom edges
  // stop there.
  viewRect.right = int(std::min(left + visibleWidth / zoom * s, double(thumbnail->width)));
  viewRect.bottom = int(std::min(top + visibleHeight / zoom * s, double(thumbnail->height)));
  OffsetRect(&viewRect, r.left, r.top);
}

// ---------------------------------------------------------------------------
// Painting

void CNetvigatorCtrl::OnPaint() {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(m_hWnd, &ps);
  int w = Width(client), h = Height(client);
  if (w > 0 && h > 0) {
    // Everything is drawn into a bitmap in memory and copied once, so no half-drawn state shows.
    HDC memory = CreateCompatibleDC(dc);
    HBITMAP bitmap = CreateCompatibleBitmap(dc, w, h);
    HGDIOBJ old = SelectObject(memory, bitmap);
    DoPaint(memory);
    BitBlt(dc, 0, 0, w, h, memory, 0, 0, SRCCOPY);
    // GDI does not delete a bitmap that is still selected into a device context, so the old one
    // goes back first.
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
  }
  EndPaint(m_hWnd, &ps);
}

void CNetvigatorCtrl::DoPaint(HDC dc) {
  int index = SkinBkgndIndexOf("NETVIGATOR_BK");
  if (index >= 0) {
    CSkinBkgnd background;
    background.SetPos(theApp.GetSkin().records.backgrounds[index]);
    background.Draw(dc, 0, 0, Width(client), Height(client));
  }
  if (thumbnail && thumbnail->bitmap) {
    RECT r;
    GetImageRect(&r);
    HDC source = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(source, thumbnail->bitmap);
    BitBlt(dc, r.left, r.top, Width(r), Height(r), source, 0, 0, SRCCOPY);
    SelectObject(source, old);
    DeleteDC(source);
    HslColor frameColour(theApp.Settings().viewerBackgroundClr);
    frameColour.SetLightness(0.4f);
    HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
    HPEN pen = CreatePen(PS_INSIDEFRAME, 1, frameColour.GetRgb());
    HGDIOBJ oldPen = SelectObject(dc, pen);
    Rectangle(dc, r.left - 1, r.top - 1, r.right + 1, r.bottom + 1);
    HPEN red = CreatePen(PS_INSIDEFRAME, 2, RGB(255, 0, 0));
    SelectObject(dc, red);
    // The pen draws two pixels wide inside its rectangle. Growing that by two puts the red line
    // just around the visible part instead of over it.
    Rectangle(dc, viewRect.left - 2, viewRect.top - 2, viewRect.right + 2, viewRect.bottom + 2);
    SelectObject(dc, oldPen);
    SelectObject(dc, oldBrush);
    DeleteObject(pen);
    DeleteObject(red);
  }
  if (!IsRectEmpty(&closeButton.rect)) closeButton.DrawAt(dc, closeButton.rect.left, closeButton.rect.top);
}

// ---------------------------------------------------------------------------
// Dragging

void CNetvigatorCtrl::OnLButtonDown(POINT point) {
  RECT r;
  GetImageRect(&r);
  // A press on the thumbnail centres the view there at once, before any mouse movement.
  if (thumbnail && PtInRect(&r, point)) {
    OnDragTo(point.x, point.y);
    DragThumbnail();
  } else {
    DragWindow(point);
  }
}

void CNetvigatorCtrl::DragThumbnail() {
  SetCapture(m_hWnd);
  SetCursor(ClosedHand());
  // Zeroed because the loop may end before any message is read, and the WM_QUIT test below still
  // looks at it.
  MSG msg = {};
  // A loop of its own until the button is released or the capture is lost. Other messages are
  // still dispatched, so the main view can repaint during the drag.
  while (GetCapture() == m_hWnd && GetMessageW(&msg, nullptr, 0, 0)) {
    if (msg.message == WM_LBUTTONUP) {
      SetCursor(LoadCursorW(nullptr, IDC_ARROW));
      break;
    }
    if (msg.message == WM_MOUSEMOVE && msg.hwnd == m_hWnd) {
      OnDragTo(GET_X_LPARAM(msg.lParam), GET_Y_LPARAM(msg.lParam));
      continue;
    }
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  // This loop has swallowed the quit message, so it is posted again for the outer loop to end on.
  if (msg.message == WM_QUIT) PostQuitMessage(int(msg.wParam));
  if (GetCapture() == m_hWnd) ReleaseCapture();
}

void CNetvigatorCtrl::DragWindow(POINT pressed) {
  HWND parent = GetParent(m_hWnd);
  if (!parent) return;
  SetCapture(m_hWnd);
  POINT grabbed = pressed;  // the client point under the cursor
  RECT limit;
  GetClientRect(parent, &limit);
  MSG msg = {};
  while (GetCapture() == m_hWnd && GetMessageW(&msg, nullptr, 0, 0)) {
    if (msg.message == WM_LBUTTONUP) break;
    if (msg.message != WM_MOUSEMOVE || msg.hwnd != m_hWnd) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
      continue;
    }
    POINT now = {GET_X_LPARAM(msg.lParam), GET_Y_LPARAM(msg.lParam)};
    RECT window;
    GetWindowRect(m_hWnd, &window);
    MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&window), 2);
    // The grabbed point stays under the cursor, inside the parent and above
    // the toolbar strip.
    int x = window.left + now.x - grabbed.x;
    int y = window.top + now.y - grabbed.y;
    // In a parent smaller than this window the upper limit would turn negative. Holding it at 0
    // keeps the range valid and pins the window to the left edge.
    x = std::clamp(x, 0, std::max(0, int(limit.right) - Width(window) + 1));
    y = std::clamp(y, 0, std::max(0, int(limit.bottom) - stripHeight - Height(window) + 1));
    SetWindowPos(m_hWnd, nullptr, x, y, 0, 0, SWP_SHOWWINDOW | SWP_NOACTIVATE | SWP_NOSIZE | SWP_NOZORDER);
    // Where the limits stopped the window, the cursor has slid along it. Grabbed at 10, with the
    // mouse at 15 but only 2 pixels moved, the new grabbed point is 13, so a move back takes
    // effect at once.
    grabbed = {now.x - (x - window.left), now.y - (y - window.top)};
  }
  if (msg.message == WM_QUIT) PostQuitMessage(int(msg.wParam));
  if (GetCapture() == m_hWnd) ReleaseCapture();
}

void CNetvigatorCtrl::OnDragTo(int x, int y) {
  if (!thumbnail) return;
  RECT r;
  GetImageRect(&r);
  double s = Scale();
  int w = Width(viewRect), h = Height(viewRect);
  // The frame is centred on the cursor but kept inside the thumbnail: with a frame 80 wide, a
  // point 10 from the left edge would give -30 and is held at 0.
  int left = std::min(std::max(x - w / 2, int(r.left)), int(r.right) - w);
  int top = std::min(std::max(y - h / 2, int(r.top)), int(r.bottom) - h);
  // The reverse of UpdateViewRect: 40 thumbnail pixels at scale 0.05 and zoom 0.5 give a scroll of
  // 400.
  targetX = int((left - r.left) / s * zoom);
  targetY = int((top - r.top) / s * zoom);
  // Both targets are set before the call. The red frame itself does not move here; it follows when
  // SetView is called with the new position.
  if (callback) callback(callbackData);
}
