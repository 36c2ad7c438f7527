/*
 * Holds what the skinned edits share: their colours, the geometry of the frame around them, and
 * the conversion between text and number. The colours come from the current skin at each request,
 * while the frame's edge sizes turn an outer rectangle into the edit's own and back.
 */
#include "ui/skin/edit_controls.h"

#include <cmath>
#include <cstdio>
#include <cwchar>

#include "app/skin/skin_loader.h"
#include "ui/skin/skin_host.h"

namespace {
int W(const RECT& r) { return r.right - r.left; }
int H(const RECT& r) { return r.bottom - r.top; }
}  // namespace

HBRUSH SkinEditColors(HWND edit, HDC dc, HWND requester) {
  if (!edit || requester != edit) return nullptr;
  Skin* skin = CurrentSkin();
  if (!skin || !skin->editBrush) return nullptr;
  const CSkinBkgndPos& element = skin->records.backgrounds[kSkinBkgndEdit];
  // The DC colours cover the text and the cells behind it; the returned brush fills the rest of
  // the edit. The brush still belongs to the skin.
  SetTextColor(dc, element.textColor);
  SetBkColor(dc, element.fillColor);
  return skin->editBrush;
}

// With a left edge 4 wide and a right edge 6 wide, x = 10 and cx = 100 give 14 to 104;
// OutsetByFrame turns that back into 10 to 110.
RECT InsetByFrame(const CSkinBkgndPos& frame, int x, int y, int cx, int cy) {
  return {x + W(frame.leftEdge), y + H(frame.topEdge), x + cx - W(frame.rightEdge), y + cy - H(frame.bottomEdge)};
}

RECT OutsetByFrame(const CSkinBkgndPos& frame, const RECT& window) {
  return {window.left - W(frame.leftEdge), window.top - H(frame.topEdge), window.right + W(frame.rightEdge),
          window.bottom + H(frame.bottomEdge)};
}

void PlaceInFrame(HWND window, const CSkinBkgndPos& frame, int x, int y, int cx, int cy, bool show) {
  if (!window) return;
  RECT r = InsetByFrame(frame, x, y, cx, cy);
  SetWindowPos(window, HWND_TOP, r.left, r.top, W(r), H(r), SWP_NOACTIVATE | (show ? SWP_SHOWWINDOW : 0));
}

void DrawFrameAround(HWND window, const CSkinBkgnd& frame, HDC parentDc) {
  if (!window || !IsWindow(window)) return;
  RECT r;
  GetWindowRect(window, &r);
  // GetWindowRect gives screen coordinates, but parentDc draws in the parent's; the 2 converts
  // both corners.
  MapWindowPoints(nullptr, GetParent(window), reinterpret_cast<POINT*>(&r), 2);
  RECT outer = OutsetByFrame(frame, r);
  frame.Draw(parentDc, outer.left, outer.top, W(outer), H(outer));
}

LRESULT CSkinEdit::OnCtlColor(UINT, WPARAM wParam, LPARAM lParam, BOOL& handled) {
  HBRUSH brush = SkinEditColors(m_hWnd, reinterpret_cast<HDC>(wParam), reinterpret_cast<HWND>(lParam));
  if (!brush) handled = FALSE;
  return reinterpret_cast<LRESULT>(brush);
}

// A text that is no number reads as 0 (NaN included, which no range check
// could clamp).
DoubleEditTraits::Value DoubleEditTraits::Parse(const wchar_t* text) {
  double v = wcstod(text, nullptr);
  return std::isnan(v) ? 0.0 : v;
}

// Parsing stops at the first character that is no digit, so "640 px" reads as 640.
IntegerEditTraits::Value IntegerEditTraits::Parse(const wchar_t* text) { return int(wcstol(text, nullptr, 10)); }

// The unit is passed as an argument, never spliced into the format.
void DoubleEditTraits::Format(wchar_t* out, size_t size, Value v, const wchar_t* unit) {
  // Two decimals are all the text keeps: 1.234 shows as 1.23, and that is what Parse reads back.
  if (unit && *unit) {
    swprintf(out, size, L"%.2f%ls", v, unit);
  } else {
    swprintf(out, size, L"%.2f", v);
  }
}

void IntegerEditTraits::Format(wchar_t* out, size_t size, Value v, const wchar_t* unit) {
  if (unit && *unit) {
    swprintf(out, size, L"%d %ls", v, unit);
  } else {
    swprintf(out, size, L"%d", v);
  }
}
