/*
 * Supplies the cursors and drawing that splitter windows share: the skinned bar with its centred
 * grip, and a patterned ghost bar that shows a drag without moving the panes.
 */
#include "ui/skin/splitter.h"

#include "app/skin/skin_loader.h"
#include "ui/skin/skin_host.h"

namespace {
int W(const RECT& r) { return r.right - r.left; }
int H(const RECT& r) { return r.bottom - r.top; }

constexpr int kHorzHandle = 66;  // "SPLITTER_HORZ_HANDLE"
constexpr int kVertHandle = 67;  // "SPLITTER_VERT_HANDLE"
}  // namespace

HCURSOR SplitterCursor(bool vertical) {
  // Function statics: loaded once, under the compiler's initialisation lock.
  static const HCURSOR we = LoadCursorW(nullptr, IDC_SIZEWE);
  static const HCURSOR ns = LoadCursorW(nullptr, IDC_SIZENS);
  return vertical ? we : ns;
}

void DrawSplitterBar(HDC dc, const RECT& bar) {
  Skin* skin = CurrentSkin();
  if (!skin) {
    FillSolid(dc, bar.left, bar.top, W(bar), H(bar), GetSysColor(COLOR_BTNFACE));
    return;
  }
  FillSolid(dc, bar.left, bar.top, W(bar), H(bar), skin->records.values.splitterBarColor);
  // A bar at least as wide as it is tall, a square one included, takes the horizontal grip.
  const RECT& grip = skin->records.images[W(bar) >= H(bar) ? kHorzHandle : kVertHandle].rect;
  int halfW = W(grip) / 2 > 0 ? W(grip) / 2 : 1;
  int halfH = H(grip) / 2 > 0 ? H(grip) / 2 : 1;
  // With a bar 7 wide at left 100 and a grip 5 wide, the grip starts at 100 + 3 - 2 = 101.
  CSkinSourceLock source;
  BlendSkinPiece(source, dc, grip, bar.left + W(bar) / 2 - halfW, bar.top + H(bar) / 2 - halfH, W(grip), H(grip));
}

void DrawGhostSplitterBar(HWND window, const RECT& bar) {
  static const WORD rows[8] = {0x5555, 0xAAAA, 0x5555, 0xAAAA, 0x5555, 0xAAAA, 0x5555, 0xAAAA};
  HBITMAP pattern = CreateBitmap(8, 8, 1, 1, rows);
  if (!pattern) return;
  HBRUSH brush = CreatePatternBrush(pattern);
  // The brush keeps its own copy of the pattern, so the bitmap can go at once.
  DeleteObject(pattern);
  if (!brush) return;
  HDC dc = GetDC(window);
  HGDIOBJ old = SelectObject(dc, brush);
  PatBlt(dc, bar.left, bar.top, W(bar), H(bar), PATINVERT);
  SelectObject(dc, old);
  ReleaseDC(window, dc);
  DeleteObject(brush);
}
