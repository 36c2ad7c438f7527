// Geometry (CPoint, CSize, CRect) and GDI wrappers: device contexts
// (CDCT with CDC owning and CDCHandle borrowing, CPaintDC, CClientDC,
// CWindowDC, CMemoryDC) and GDI objects (CBitmap, CBrush, CPen, CFont, CRgn),
// each an owning form and a Handle form that does not delete.
#pragma once

#include "atl/atl_base.h"

namespace WTL {

// Wraps Win32 rectangles, points, device contexts, GDI objects and menus in classes that add no
// state beyond the handle or coordinates, apart from what the window and memory DCs need for their
// cleanup. For handles, the t_bManaged flag is tested in Attach and in the destructor, and the
// Create and Load methods pass their result through Attach, so replacing a handle and releasing it
// follow one rule. The wrappers convert implicitly to the raw handle, which lets them be passed
// straight to Win32 calls. Errors are reported as the API reports them, by null or zero results,
// not by exceptions.
class CSize : public SIZE {
 public:
  CSize() { cx = cy = 0; }
  CSize(int x, int y) { cx = x; cy = y; }
  CSize(SIZE s) { cx = s.cx; cy = s.cy; }
  bool operator==(SIZE s) const { return cx == s.cx && cy == s.cy; }
  bool operator!=(SIZE s) const { return !(*this == s); }
  CSize operator+(SIZE s) const { return CSize(cx + s.cx, cy + s.cy); }
  CSize operator-(SIZE s) const { return CSize(cx - s.cx, cy - s.cy); }
};

class CPoint : public POINT {
 public:
  CPoint() { x = y = 0; }
  CPoint(int px, int py) { x = px; y = py; }
  CPoint(POINT p) { x = p.x; y = p.y; }
  // Unpacks mouse-message coordinates. The casts to short keep the sign, which matters on monitors
  // left of or above the primary one: 0x0014FFF6 gives x = -10, y = 20.
  explicit CPoint(LPARAM lParam) { x = short(LOWORD(lParam)); y = short(HIWORD(lParam)); }
  void Offset(int dx, int dy) { x += dx; y += dy; }
  bool operator==(POINT p) const { return x == p.x && y == p.y; }
  bool operator!=(POINT p) const { return !(*this == p); }
  CPoint operator+(SIZE s) const { return CPoint(x + s.cx, y + s.cy); }
  CPoint operator-(SIZE s) const { return CPoint(x - s.cx, y - s.cy); }
  // The difference of two points is a size, whereas subtracting a size from a point gives another
  // point.
  CSize operator-(POINT p) const { return CSize(x - p.x, y - p.y); }
};

class CRect : public RECT {
 public:
  CRect() { left = top = right = bottom = 0; }
  CRect(int l, int t, int r, int b) { SetRect(l, t, r, b); }
  CRect(const RECT& r) { ::CopyRect(this, &r); }
  // A null pointer gives the empty rectangle at the origin.
  CRect(const RECT* r) { if (r) ::CopyRect(this, r); else SetRectEmpty(); }
  CRect(POINT p, SIZE s) { SetRect(p.x, p.y, p.x + s.cx, p.y + s.cy); }
  // The corners are taken as given; call NormalizeRect if a may lie right of or below b.
  CRect(POINT a, POINT b) { SetRect(a.x, a.y, b.x, b.y); }

  // Negative when the edges are reversed; right and bottom are exclusive, so left 10 and right 15
  // give 5.
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  CSize Size() const { return CSize(Width(), Height()); }
  // Views the left/top pair in place as a CPoint, so writing through the reference moves that
  // corner of this rectangle. It depends on CPoint adding no data members to POINT.
  CPoint& TopLeft() { return *reinterpret_cast<CPoint*>(&left); }
  CPoint& BottomRight() { return *reinterpret_cast<CPoint*>(&right); }
  const CPoint& TopLeft() const { return *reinterpret_cast<const CPoint*>(&left); }
  const CPoint& BottomRight() const { return *reinterpret_cast<const CPoint*>(&right); }
  // Integer division drops the fraction: edges 0 and 5 give 2.
  CPoint CenterPoint() const { return CPoint((left + right) / 2, (top + bottom) / 2); }
  // Lets a CRect be passed directly where the API expects a RECT pointer, without taking its
  // address.
  operator RECT*() { return this; }
  operator const RECT*() const { return this; }

  // True whenever width or height is zero or negative, so {5, 5, 5, 9} is empty though IsRectNull
  // is false for it.
  bool IsRectEmpty() const { return ::IsRectEmpty(this) != FALSE; }
  bool IsRectNull() const { return left == 0 && right == 0 && top == 0 && bottom == 0; }
  // Points on the left and top edges count as inside, those on the right and bottom edges do not.
  // Reversed edges contain no point, so normalize first.
  bool PtInRect(POINT p) const { return ::PtInRect(this, p) != FALSE; }
  void SetRect(int l, int t, int r, int b) { left = l; top = t; right = r; bottom = b; }
  void SetRectEmpty() { SetRect(0, 0, 0, 0); }
  void CopyRect(const RECT* r) { ::CopyRect(this, r); }
  bool EqualRect(const RECT* r) const { return ::EqualRect(this, r) != FALSE; }
  void InflateRect(int x, int y) { ::InflateRect(this, x, y); }
  // Each field of r is the amount for that edge, not a coordinate: {1, 2, 3, 4} on {10, 10, 20,
  // 20} gives {9, 8, 23, 24}.
  void InflateRect(const RECT* r) { left -= r->left; top -= r->top; right += r->right; bottom += r->bottom; }
  void DeflateRect(int x, int y) { ::InflateRect(this, -x, -y); }
  void DeflateRect(const RECT* r) { left += r->left; top += r->top; right -= r->right; bottom -= r->bottom; }
  void OffsetRect(int x, int y) { ::OffsetRect(this, x, y); }
  void OffsetRect(POINT p) { ::OffsetRect(this, p.x, p.y); }
  void MoveToXY(int x, int y) { OffsetRect(x - left, y - top); }
  // The right edge must be computed first, since Width() still needs the old left. From 10..30,
  // MoveToX(50) sets right to 70, then left to 50.
  void MoveToX(int x) { right = Width() + x; left = x; }
  void MoveToY(int y) { bottom = Height() + y; top = y; }
  void NormalizeRect() {
    if (left > right) std::swap(left, right);
    if (top > bottom) std::swap(top, bottom);
  }
  // Returns false and sets this rectangle to all zeros when a and b do not overlap.
  bool IntersectRect(const RECT* a, const RECT* b) { return ::IntersectRect(this, a, b) != FALSE; }
  // An empty source rectangle is ignored, so a union can be accumulated starting from a default
  // CRect.
  bool UnionRect(const RECT* a, const RECT* b) { return ::UnionRect(this, a, b) != FALSE; }
  // The result must be a rectangle, so b is cut away only where it spans a completely in one
  // direction; otherwise the result is a itself.
  bool SubtractRect(const RECT* a, const RECT* b) { return ::SubtractRect(this, a, b) != FALSE; }
  bool operator==(const RECT& r) const { return EqualRect(&r); }
  bool operator!=(const RECT& r) const { return !EqualRect(&r); }
  CRect& operator+=(POINT p) { OffsetRect(p); return *this; }
  CRect& operator-=(POINT p) { OffsetRect(-p.x, -p.y); return *this; }
  CRect& operator&=(const RECT& r) { ::IntersectRect(this, this, &r); return *this; }
  CRect& operator|=(const RECT& r) { ::UnionRect(this, this, &r); return *this; }
  CRect operator&(const RECT& r) const { CRect c; ::IntersectRect(&c, this, &r); return c; }
  CRect operator|(const RECT& r) const { CRect c; ::UnionRect(&c, this, &r); return c; }
};

// ---------------------------------------------------------------------------
// GDI objects. t_bManaged: the owning form deletes its object.
template <class THandle, bool t_bManaged>
class CGdiObjectT {
 public:
  // Wrapping a raw handle in the owning form takes over its deletion, so nobody else may delete it
  // afterwards.
  CGdiObjectT(THandle h = nullptr) : m_hObject(h) {}
  // Copying is disabled because two owning wrappers would each delete the same handle.
  CGdiObjectT(const CGdiObjectT&) = delete;
  CGdiObjectT& operator=(const CGdiObjectT&) = delete;
  ~CGdiObjectT() {
    if (t_bManaged && m_hObject) ::DeleteObject(m_hObject);
  }
  CGdiObjectT& operator=(THandle h) {
    Attach(h);
    return *this;
  }
  void Attach(THandle h) {
    // Re-attaching the handle already held must not delete it. For a different handle the old
    // object goes first, and it should not be selected into a DC at that moment, since GDI cannot
    // properly delete a selected object.
    if (t_bManaged && m_hObject && m_hObject != h) ::DeleteObject(m_hObject);
    m_hObject = h;
  }
  // Hands the object to the caller, who must now delete it; the destructor then finds null and
  // does nothing.
  THandle Detach() {
    THandle h = m_hObject;
    m_hObject = nullptr;
    return h;
  }
  operator THandle() const { return m_hObject; }
  bool IsNull() const { return m_hObject == nullptr; }
  // Deletes in the Handle form too, as this is an explicit request. On failure the handle is kept,
  // so an owning wrapper tries again when destroyed.
  BOOL DeleteObject() {
    BOOL ok = ::DeleteObject(m_hObject);
    if (ok) m_hObject = nullptr;
    return ok;
  }
  THandle m_hObject;
};

// The creating methods follow one pattern: the new object is made first, then Attach drops the old
// one. If creation fails, the old object is still released and null is returned. In the Handle
// form nothing is released, so whoever creates through it must delete the result.
template <bool t_bManaged>
class CBitmapT : public CGdiObjectT<HBITMAP, t_bManaged> {
 public:
  using CGdiObjectT<HBITMAP, t_bManaged>::CGdiObjectT;
  using CGdiObjectT<HBITMAP, t_bManaged>::operator=;
  HBITMAP LoadBitmap(UINT id) {
    this->Attach(::LoadBitmapW(AtlResourceInstance(), MAKEINTRESOURCEW(id)));
    return this->m_hObject;
  }
  HBITMAP CreateCompatibleBitmap(HDC dc, int w, int h) {
    this->Attach(::CreateCompatibleBitmap(dc, w, h));
    return this->m_hObject;
  }
  HBITMAP CreateBitmap(int w, int h, UINT planes, UINT bpp, const void* bits) {
    this->Attach(::CreateBitmap(w, h, planes, bpp, bits));
    return this->m_hObject;
  }
  // The pixel memory returned through bits belongs to the bitmap when section is null, so the
  // pointer dies with the object, including when Attach replaces it.
  HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* bmi, UINT usage, void** bits, HANDLE section = nullptr,
                           DWORD offset = 0) {
    this->Attach(::CreateDIBSection(dc, bmi, usage, bits, section, offset));
    return this->m_hObject;
  }
  bool GetSize(SIZE& size) const {
    BITMAP bm = {};
    // Zero means the handle is not a usable bitmap; size is then left untouched.
    if (!::GetObjectW(this->m_hObject, sizeof(bm), &bm)) return false;
    size.cx = bm.bmWidth;
    size.cy = bm.bmHeight;
    return true;
  }
  int GetBitmap(BITMAP* bm) const { return ::GetObjectW(this->m_hObject, sizeof(BITMAP), bm); }
};
using CBitmap = CBitmapT<true>;
using CBitmapHandle = CBitmapT<false>;

template <bool t_bManaged>
class CBrushT : public CGdiObjectT<HBRUSH, t_bManaged> {
 public:
  using CGdiObjectT<HBRUSH, t_bManaged>::CGdiObjectT;
  using CGdiObjectT<HBRUSH, t_bManaged>::operator=;
  HBRUSH CreateSolidBrush(COLORREF c) {
    this->Attach(::CreateSolidBrush(c));
    return this->m_hObject;
  }
  HBRUSH CreatePatternBrush(HBITMAP bm) {
    this->Attach(::CreatePatternBrush(bm));
    return this->m_hObject;
  }
  HBRUSH CreateHatchBrush(int style, COLORREF c) {
    this->Attach(::CreateHatchBrush(style, c));
    return this->m_hObject;
  }
};
using CBrush = CBrushT<true>;
using CBrushHandle = CBrushT<false>;

template <bool t_bManaged>
class CPenT : public CGdiObjectT<HPEN, t_bManaged> {
 public:
  using CGdiObjectT<HPEN, t_bManaged>::CGdiObjectT;
  using CGdiObjectT<HPEN, t_bManaged>::operator=;
  HPEN CreatePen(int style, int width, COLORREF c) {
    this->Attach(::CreatePen(style, width, c));
    return this->m_hObject;
  }
};
using CPen = CPenT<true>;
using CPenHandle = CPenT<false>;

template <bool t_bManaged>
class CFontT : public CGdiObjectT<HFONT, t_bManaged> {
 public:
  using CGdiObjectT<HFONT, t_bManaged>::CGdiObjectT;
  using CGdiObjectT<HFONT, t_bManaged>::operator=;
  HFONT CreateFontIndirect(const LOGFONTW* lf) {
    this->Attach(::CreateFontIndirectW(lf));
    return this->m_hObject;
  }
  HFONT CreatePointFont(int pointTenths, const wchar_t* face, HDC dc = nullptr, bool bold = false,
                        bool italic = false) {
    LOGFONTW lf = {};
    // With no DC given, the screen's DC is borrowed just to read its vertical resolution, and only
    // that borrowed one is released below.
    HDC screen = dc ? dc : ::GetDC(nullptr);
    // Points are 1/72 inch and the argument is in tenths, hence 720. At 96 dpi, 90 (9 points)
    // gives 90 * 96 / 720 = 12, stored as -12; the negative sign asks for character height instead
    // of cell height.
    lf.lfHeight = -MulDiv(pointTenths, ::GetDeviceCaps(screen, LOGPIXELSY), 720);
    if (!dc) ::ReleaseDC(nullptr, screen);
    lf.lfWeight = bold ? FW_BOLD : FW_NORMAL;
    lf.lfItalic = italic;
    lf.lfCharSet = DEFAULT_CHARSET;
    // Cuts a long face name to 31 characters plus the terminator, the size of the field.
    lstrcpynW(lf.lfFaceName, face, LF_FACESIZE);
    return CreateFontIndirect(&lf);
  }
  int GetLogFont(LOGFONTW* lf) const { return ::GetObjectW(this->m_hObject, sizeof(LOGFONTW), lf); }
};
using CFont = CFontT<true>;
using CFontHandle = CFontT<false>;

template <bool t_bManaged>
class CRgnT : public CGdiObjectT<HRGN, t_bManaged> {
 public:
  using CGdiObjectT<HRGN, t_bManaged>::CGdiObjectT;
  using CGdiObjectT<HRGN, t_bManaged>::operator=;
  HRGN CreateRectRgn(int l, int t, int r, int b) {
    this->Attach(::CreateRectRgn(l, t, r, b));
    return this->m_hObject;
  }
  HRGN CreateRectRgnIndirect(const RECT* r) {
    this->Attach(::CreateRectRgnIndirect(r));
    return this->m_hObject;
  }
  HRGN CreateRoundRectRgn(int l, int t, int r, int b, int w, int h) {
    this->Attach(::CreateRoundRectRgn(l, t, r, b, w, h));
    return this->m_hObject;
  }
  // Stores the result in the region already held, so one must have been created first, even an
  // empty one; a null destination fails. The return value is the kind of region produced, or
  // ERROR.
  int CombineRgn(HRGN a, HRGN b, int mode) { return ::CombineRgn(this->m_hObject, a, b, mode); }
  bool PtInRegion(int x, int y) const { return ::PtInRegion(this->m_hObject, x, y) != FALSE; }
  int GetRgnBox(RECT* r) const { return ::GetRgnBox(this->m_hObject, r); }
};
using CRgn = CRgnT<true>;
using CRgnHandle = CRgnT<false>;

// ---------------------------------------------------------------------------
// Device contexts. The owning CDC deletes its DC (a memory DC); the others
// release or end it as their kind requires.
template <bool t_bManaged>
class CDCT {
 public:
  // In the owning form, pass only DCs that DeleteDC may end. DCs from GetDC or BeginPaint belong
  // in the classes below, which derive from CDCHandle.
  CDCT(HDC dc = nullptr) : m_hDC(dc) {}
  CDCT(const CDCT&) = delete;
  CDCT& operator=(const CDCT&) = delete;
  ~CDCT() {
    if (t_bManaged && m_hDC) ::DeleteDC(m_hDC);
  }
  operator HDC() const { return m_hDC; }
  void Attach(HDC dc) {
    if (t_bManaged && m_hDC && m_hDC != dc) ::DeleteDC(m_hDC);
    m_hDC = dc;
  }
  HDC Detach() {
    HDC dc = m_hDC;
    m_hDC = nullptr;
    return dc;
  }
  bool IsNull() const { return m_hDC == nullptr; }
  // A null argument makes a DC compatible with the screen. A new memory DC starts with a 1 by 1
  // monochrome bitmap, so select a real one before drawing.
  HDC CreateCompatibleDC(HDC dc = nullptr) {
    Attach(::CreateCompatibleDC(dc));
    return m_hDC;
  }

  // Returns the object previously selected, which the caller should select back before deleting
  // its own. For a region the return value is a complexity code, not a handle.
  HGDIOBJ SelectObject(HGDIOBJ h) { return ::SelectObject(m_hDC, h); }
  // A bitmap can be selected into only one DC at a time, and only into a memory DC; null signals
  // failure.
  HBITMAP SelectBitmap(HBITMAP h) { return static_cast<HBITMAP>(::SelectObject(m_hDC, h)); }
  HBRUSH SelectBrush(HBRUSH h) { return static_cast<HBRUSH>(::SelectObject(m_hDC, h)); }
  HPEN SelectPen(HPEN h) { return static_cast<HPEN>(::SelectObject(m_hDC, h)); }
  HFONT SelectFont(HFONT h) { return static_cast<HFONT>(::SelectObject(m_hDC, h)); }
  HGDIOBJ SelectStockObject(int i) { return ::SelectObject(m_hDC, ::GetStockObject(i)); }
  int SaveDC() { return ::SaveDC(m_hDC); }
  // A positive value names the level SaveDC returned; a negative one counts back, so -1 undoes the
  // latest save.
  BOOL RestoreDC(int saved) { return ::RestoreDC(m_hDC, saved); }

  COLORREF SetTextColor(COLORREF c) { return ::SetTextColor(m_hDC, c); }
  COLORREF SetBkColor(COLORREF c) { return ::SetBkColor(m_hDC, c); }
  int SetBkMode(int mode) { return ::SetBkMode(m_hDC, mode); }
  int SetStretchBltMode(int mode) { return ::SetStretchBltMode(m_hDC, mode); }
  int SetMapMode(int mode) { return ::SetMapMode(m_hDC, mode); }
  // Shifts where later drawing lands. The previous origin is stored in old when that is not null.
  BOOL SetViewportOrg(int x, int y, POINT* old = nullptr) { return ::SetViewportOrgEx(m_hDC, x, y, old); }
  BOOL GetViewportOrg(POINT* p) const { return ::GetViewportOrgEx(m_hDC, p); }
  BOOL SetBrushOrg(int x, int y, POINT* old = nullptr) { return ::SetBrushOrgEx(m_hDC, x, y, old); }
  int GetDeviceCaps(int index) const { return ::GetDeviceCaps(m_hDC, index); }
  int GetClipBox(RECT* r) const { return ::GetClipBox(m_hDC, r); }
  // The DC uses a copy, so the caller still owns rgn and may delete it right away. Null removes
  // the clip region.
  int SelectClipRgn(HRGN rgn) { return ::SelectClipRgn(m_hDC, rgn); }
  int IntersectClipRect(int l, int t, int r, int b) { return ::IntersectClipRect(m_hDC, l, t, r, b); }
  int ExcludeClipRect(int l, int t, int r, int b) { return ::ExcludeClipRect(m_hDC, l, t, r, b); }

  BOOL BitBlt(int x, int y, int w, int h, HDC src, int sx, int sy, DWORD rop) {
    return ::BitBlt(m_hDC, x, y, w, h, src, sx, sy, rop);
  }
  BOOL StretchBlt(int x, int y, int w, int h, HDC src, int sx, int sy, int sw, int sh, DWORD rop) {
    return ::StretchBlt(m_hDC, x, y, w, h, src, sx, sy, sw, sh, rop);
  }
  BOOL PatBlt(int x, int y, int w, int h, DWORD rop) { return ::PatBlt(m_hDC, x, y, w, h, rop); }
  BOOL AlphaBlend(int x, int y, int w, int h, HDC src, int sx, int sy, int sw, int sh, BLENDFUNCTION bf) {
    return ::GdiAlphaBlend(m_hDC, x, y, w, h, src, sx, sy, sw, sh, bf);
  }
  int FillRect(const RECT* r, HBRUSH brush) { return ::FillRect(m_hDC, r, brush); }
  // Paints by drawing an opaque rectangle with no text, which uses the background colour and saves
  // creating a brush. The old colour is put back so later text is unaffected.
  void FillSolidRect(const RECT* r, COLORREF c) {
    COLORREF old = ::SetBkColor(m_hDC, c);
    ::ExtTextOutW(m_hDC, 0, 0, ETO_OPAQUE, r, nullptr, 0, nullptr);
    ::SetBkColor(m_hDC, old);
  }
  int FrameRect(const RECT* r, HBRUSH brush) { return ::FrameRect(m_hDC, r, brush); }
  BOOL Rectangle(int l, int t, int r, int b) { return ::Rectangle(m_hDC, l, t, r, b); }
  BOOL Ellipse(int l, int t, int r, int b) { return ::Ellipse(m_hDC, l, t, r, b); }
  BOOL RoundRect(int l, int t, int r, int b, int w, int h) { return ::RoundRect(m_hDC, l, t, r, b, w, h); }
  BOOL MoveTo(int x, int y, POINT* old = nullptr) { return ::MoveToEx(m_hDC, x, y, old); }
  BOOL LineTo(int x, int y) { return ::LineTo(m_hDC, x, y); }
  BOOL Polygon(const POINT* pts, int n) { return ::Polygon(m_hDC, pts, n); }
  BOOL Polyline(const POINT* pts, int n) { return ::Polyline(m_hDC, pts, n); }
  BOOL DrawEdge(RECT* r, UINT edge, UINT flags) { return ::DrawEdge(m_hDC, r, edge, flags); }
  BOOL DrawFocusRect(const RECT* r) { return ::DrawFocusRect(m_hDC, r); }
  BOOL DrawIconEx(int x, int y, HICON icon, int w, int h, UINT step = 0, HBRUSH bg = nullptr, UINT flags = DI_NORMAL) {
    return ::DrawIconEx(m_hDC, x, y, icon, w, h, step, bg, flags);
  }
  int DrawText(const wchar_t* text, int n, RECT* r, UINT format) { return ::DrawTextW(m_hDC, text, n, r, format); }
  // A negative n means the text is zero-terminated and is measured here, as TextOutW itself needs
  // a real length. DrawText passes n on unchanged, because DrawTextW understands -1.
  BOOL TextOut(int x, int y, const wchar_t* text, int n = -1) {
    return ::TextOutW(m_hDC, x, y, text, n < 0 ? lstrlenW(text) : n);
  }
  BOOL ExtTextOut(int x, int y, UINT options, const RECT* r, const wchar_t* text, UINT n = UINT(-1),
                  const INT* dx = nullptr) {
    // Only UINT(-1) triggers measuring, since n is unsigned. When dx is given it needs an entry
    // for each character drawn.
    return ::ExtTextOutW(m_hDC, x, y, options, r, text, n == UINT(-1) ? UINT(lstrlenW(text)) : n, dx);
  }
  BOOL GetTextExtent(const wchar_t* text, int n, SIZE* size) const {
    return ::GetTextExtentPoint32W(m_hDC, text, n < 0 ? lstrlenW(text) : n, size);
  }
  BOOL GetTextMetrics(TEXTMETRICW* tm) const { return ::GetTextMetricsW(m_hDC, tm); }
  COLORREF GetPixel(int x, int y) const { return ::GetPixel(m_hDC, x, y); }
  COLORREF SetPixel(int x, int y, COLORREF c) { return ::SetPixel(m_hDC, x, y, c); }

  HDC m_hDC;
};
using CDC = CDCT<true>;
using CDCHandle = CDCT<false>;

// Use only while handling WM_PAINT: BeginPaint also marks the window's update region as valid, and
// the destructor must pair it with EndPaint. The rectangle to repaint is in m_ps.rcPaint, which
// COffscreenDrawBase reads.
class CPaintDC : public CDCHandle {
 public:
  explicit CPaintDC(HWND hWnd) : m_hWnd(hWnd) { m_hDC = ::BeginPaint(hWnd, &m_ps); }
  ~CPaintDC() {
    ::EndPaint(m_hWnd, &m_ps);
    m_hDC = nullptr;
  }
  HWND m_hWnd;
  PAINTSTRUCT m_ps;
};

// Draws in the client area outside WM_PAINT. The DC is borrowed from the system, so it goes back
// through ReleaseDC, not DeleteDC.
class CClientDC : public CDCHandle {
 public:
  explicit CClientDC(HWND hWnd) : m_hWnd(hWnd) { m_hDC = ::GetDC(hWnd); }
  ~CClientDC() {
    ::ReleaseDC(m_hWnd, m_hDC);
    m_hDC = nullptr;
  }
  HWND m_hWnd;
};

// Covers the whole window including caption and borders, with the origin at the window's top left
// corner instead of the client area's.
class CWindowDC : public CDCHandle {
 public:
  explicit CWindowDC(HWND hWnd) : m_hWnd(hWnd) { m_hDC = ::GetWindowDC(hWnd); }
  ~CWindowDC() {
    ::ReleaseDC(m_hWnd, m_hDC);
    m_hDC = nullptr;
  }
  HWND m_hWnd;
};

// Off-screen drawing: a memory DC with a bitmap covering `paint` (in the
// target's coordinates, so the caller draws as if on the target); copied to
// the target when the object goes.
class CMemoryDC : public CDC {
 public:
  CMemoryDC(HDC target, const RECT& paint) : m_hDCOriginal(target), m_rcPaint(paint) {
    CreateCompatibleDC(target);
    // Made compatible with the target and not with this DC, whose initial bitmap is monochrome and
    // would yield a monochrome buffer.
    m_bmp.CreateCompatibleBitmap(target, m_rcPaint.Width(), m_rcPaint.Height());
    m_hBmpOld = SelectBitmap(m_bmp);
    // Maps target coordinates onto the smaller bitmap. For paint {10, 20, 110, 70} the bitmap is
    // 100 by 50 and the origin is (-10, -20), so drawing at (10, 20) lands on pixel (0, 0).
    SetViewportOrg(-m_rcPaint.left, -m_rcPaint.top);
  }
  // The copy uses the same coordinates for source and destination because the shifted origin still
  // applies. It runs in this destructor, so the target DC must outlive this object.
  ~CMemoryDC() {
    ::BitBlt(m_hDCOriginal, m_rcPaint.left, m_rcPaint.top, m_rcPaint.Width(), m_rcPaint.Height(), m_hDC,
             m_rcPaint.left, m_rcPaint.top, SRCCOPY);
    // Must come before the members are destroyed: m_bmp is deleted next and the DC only after
    // that, so the bitmap may no longer be selected.
    SelectBitmap(m_hBmpOld);
  }
  HDC m_hDCOriginal;
  CRect m_rcPaint;
  CBitmap m_bmp;
  HBITMAP m_hBmpOld = nullptr;
};

// ---------------------------------------------------------------------------
template <bool t_bManaged>
class CMenuT {
 public:
  CMenuT(HMENU h = nullptr) : m_hMenu(h) {}
  CMenuT(const CMenuT&) = delete;
  CMenuT& operator=(const CMenuT&) = delete;
  // A menu that has been set on a window is destroyed along with that window. Detach it from an
  // owning wrapper once the window has it.
  ~CMenuT() {
    if (t_bManaged && m_hMenu) ::DestroyMenu(m_hMenu);
  }
  CMenuT& operator=(HMENU h) {
    Attach(h);
    return *this;
  }
  operator HMENU() const { return m_hMenu; }
  void Attach(HMENU h) {
    // Destroying a menu also destroys its submenus, so handles obtained from GetSubMenu die here
    // too.
    if (t_bManaged && m_hMenu && m_hMenu != h) ::DestroyMenu(m_hMenu);
    m_hMenu = h;
  }
  HMENU Detach() {
    HMENU h = m_hMenu;
    m_hMenu = nullptr;
    return h;
  }
  bool IsNull() const { return m_hMenu == nullptr; }
  BOOL IsMenu() const { return ::IsMenu(m_hMenu); }
  BOOL CreateMenu() {
    Attach(::CreateMenu());
    return m_hMenu != nullptr;
  }
  BOOL CreatePopupMenu() {
    Attach(::CreatePopupMenu());
    return m_hMenu != nullptr;
  }
  BOOL LoadMenu(UINT id) {
    Attach(::LoadMenuW(AtlResourceInstance(), MAKEINTRESOURCEW(id)));
    return m_hMenu != nullptr;
  }
  // Acts in both forms and clears the handle only on success.
  BOOL DestroyMenu() {
    BOOL ok = ::DestroyMenu(m_hMenu);
    if (ok) m_hMenu = nullptr;
    return ok;
  }
  BOOL AppendMenu(UINT flags, UINT_PTR id = 0, const wchar_t* text = nullptr) {
    return ::AppendMenuW(m_hMenu, flags, id, text);
  }
  BOOL InsertMenu(UINT pos, UINT flags, UINT_PTR id = 0, const wchar_t* text = nullptr) {
    return ::InsertMenuW(m_hMenu, pos, flags, id, text);
  }
  BOOL InsertMenuItem(UINT item, BOOL byPosition, const MENUITEMINFOW* mii) {
    return ::InsertMenuItemW(m_hMenu, item, byPosition, mii);
  }
  BOOL ModifyMenu(UINT pos, UINT flags, UINT_PTR id = 0, const wchar_t* text = nullptr) {
    return ::ModifyMenuW(m_hMenu, pos, flags, id, text);
  }
  // Also destroys the submenu an item opens, whereas RemoveMenu only detaches it and leaves it for
  // the caller to reuse or destroy.
  BOOL DeleteMenu(UINT pos, UINT flags) { return ::DeleteMenu(m_hMenu, pos, flags); }
  BOOL RemoveMenu(UINT pos, UINT flags) { return ::RemoveMenu(m_hMenu, pos, flags); }
  int GetMenuItemCount() const { return ::GetMenuItemCount(m_hMenu); }
  // Returns UINT(-1) for an item that opens a submenu, as such items have no command id.
  UINT GetMenuItemID(int pos) const { return ::GetMenuItemID(m_hMenu, pos); }
  UINT GetMenuState(UINT id, UINT flags) const { return ::GetMenuState(m_hMenu, id, flags); }
  // The submenu remains the parent's property, so hold it in a CMenuHandle; an owning CMenu would
  // destroy it under the parent.
  HMENU GetSubMenu(int pos) const { return ::GetSubMenu(m_hMenu, pos); }
  // The caller fills in cbSize and fMask beforehand; fMask selects which fields are read.
  BOOL GetMenuItemInfo(UINT item, BOOL byPosition, MENUITEMINFOW* mii) const {
    return ::GetMenuItemInfoW(m_hMenu, item, byPosition, mii);
  }
  BOOL SetMenuItemInfo(UINT item, BOOL byPosition, const MENUITEMINFOW* mii) {
    return ::SetMenuItemInfoW(m_hMenu, item, byPosition, mii);
  }
  int GetMenuString(UINT id, wchar_t* text, int max, UINT flags) const {
    return ::GetMenuStringW(m_hMenu, id, text, max, flags);
  }
  UINT EnableMenuItem(UINT id, UINT enable) { return ::EnableMenuItem(m_hMenu, id, enable); }
  DWORD CheckMenuItem(UINT id, UINT check) { return ::CheckMenuItem(m_hMenu, id, check); }
  // Checks item and unchecks the others from first to last, so the group must be a contiguous
  // range. The flags say whether the three values are ids or positions.
  BOOL CheckMenuRadioItem(UINT first, UINT last, UINT item, UINT flags) {
    return ::CheckMenuRadioItem(m_hMenu, first, last, item, flags);
  }
  // The default argument UINT(-1) removes the default item.
  BOOL SetMenuDefaultItem(UINT item = UINT(-1), BOOL byPos = FALSE) { return ::SetMenuDefaultItem(m_hMenu, item, byPos); }
  // Modal: callers that run in tests ask qm::seams::AnswerModal first.
  BOOL TrackPopupMenu(UINT flags, int x, int y, HWND owner, const RECT* rect = nullptr) {
    // With TPM_RETURNCMD in flags the result is the chosen command id, or 0 if none was chosen,
    // not a plain success value.
    return ::TrackPopupMenu(m_hMenu, flags, x, y, 0, owner, rect);
  }

  HMENU m_hMenu;
};
using CMenu = CMenuT<true>;
using CMenuHandle = CMenuT<false>;

}  // namespace WTL

using namespace WTL;
