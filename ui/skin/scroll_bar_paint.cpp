/*
 * Paints a scroll bar from a finished axis layout: PaintScrollBar derives the thumb from the bar's
 * values, cuts the inner part into arrow, track and thumb rectangles, and passes each one to a
 * helper. The helpers find their skin elements by name through a table kept per orientation and
 * ask for the current skin on each draw. Without a skin, or with an element missing, a skinned
 * piece is left undrawn. Thumbs are built off screen in a bitmap that paints share under a lock.
 */
#include "ui/skin/scroll_bar_paint.h"

#include <algorithm>
#include <cstring>

#include "app/skin/skin_elements.h"
#include "ui/skin/skin_bkgnd.h"
#include "app/skin/skin_loader.h"
#include "ui/skin/skin_host.h"

namespace {

// Null table entries are skipped. The -1 for an unknown name goes into BarElements as it is, so
// whoever indexes with it has to test for a negative value first.
int IndexOf(const char* const* table, int count, const char* name) {
  for (int i = 0; i < count; i++) {
    if (table[i] && std::strcmp(table[i], name) == 0) return i;
  }
  return -1;
}
int ImageIndex(const char* name) { return IndexOf(kSkinImageElements, kSkinImageCount, name); }
int ButtonIndex(const char* name) { return IndexOf(kSkinButtonElements, kSkinButtonCount, name); }
int BkgndIndex(const char* name) { return IndexOf(kSkinBkgndElements, kSkinBkgndCount, name); }

// The elements of one orientation, looked up once.
struct BarElements {
  int firstArrow, secondArrow;          // buttons
  int track, pressedTrack, grip;        // images
  int thumb, hoverThumb, draggedThumb;  // backgrounds
  UINT firstFrame, secondFrame;         // DrawFrameControl kinds for style 0
};

// Each table is filled on the first call and then reused. It holds indexes and not rectangles, so
// it stays valid when the current skin changes.
const BarElements& ElementsOf(bool vertical) {
  static const BarElements horizontal = {
      ButtonIndex("SCROLL_LEFT_ARROW_BTN"),  ButtonIndex("SCROLL_RIGHT_ARROW_BTN"),
      ImageIndex("SCROLL_HORZ_IMG"),         ImageIndex("SCROLL_HORZ_CLICKED_IMG"),
      ImageIndex("SCROLL_HORZ_THUMB_HANDLE_IMG"),
      BkgndIndex("SCROLL_HORZ_THUMB"),       BkgndIndex("SCROLL_HORZ_HOVER_THUMB"),
      BkgndIndex("SCROLL_HORZ_CLICKED_THUMB"), DFCS_SCROLLLEFT, DFCS_SCROLLRIGHT};
  static const BarElements verticalBar = {
      ButtonIndex("SCROLL_UP_ARROW_BTN"),    ButtonIndex("SCROLL_DOWN_ARROW_BTN"),
      ImageIndex("SCROLL_VERT_IMG"),         ImageIndex("SCROLL_VERT_CLICKED_IMG"),
      ImageIndex("SCROLL_VERT_THUMB_HANDLE_IMG"),
      BkgndIndex("SCROLL_VERT_THUMB"),       BkgndIndex("SCROLL_VERT_HOVER_THUMB"),
      BkgndIndex("SCROLL_VERT_CLICKED_THUMB"), DFCS_SCROLLUP, DFCS_SCROLLDOWN};
  return vertical ? verticalBar : horizontal;
}

int Width(const RECT& r) { return r.right - r.left; }
int Height(const RECT& r) { return r.bottom - r.top; }

// Copies the top-left of a sheet rectangle, `r`'s size, to `r`.
void CopyFromSheet(HDC dc, const RECT& r, const RECT& source) {
  // The source's right and bottom count only for this emptiness test; the copied extent comes from
  // `r`.
  if (IsRectEmpty(&r) || IsRectEmpty(&source)) return;
  CSkinSourceLock sheet;
  if (!sheet.dc()) return;
  BitBlt(dc, r.left, r.top, Width(r), Height(r), sheet.dc(), source.left, source.top, SRCCOPY);
}

void DrawArrow(HDC dc, const SkinScrollBarInfo& bar, bool first, const RECT& r, int state) {
  if (IsRectEmpty(&r)) return;
  const BarElements& e = ElementsOf(bar.orientation == 1);
  // This style returns before the skin is asked for, so its arrows appear even with no skin
  // loaded. `state` has no effect on them.
  if (bar.style == kBarStyleSystemArrows) {
    RECT box = r;
    DrawFrameControl(dc, &box, DFC_SCROLL, first ? e.firstFrame : e.secondFrame);
    return;
  }
  Skin* skin = CurrentSkin();
  int index = first ? e.firstArrow : e.secondArrow;
  if (!skin || index < 0) return;
  CopyFromSheet(dc, r, skin->records.buttons[index].stateRects[state]);
}

void DrawTrack(HDC dc, const SkinScrollBarInfo& bar, const RECT& r, bool pressed) {
  // An empty piece is normal: a thumb standing at either end of its run leaves a track of length 0
  // on that side.
  if (IsRectEmpty(&r)) return;
  const BarElements& e = ElementsOf(bar.orientation == 1);
  Skin* skin = CurrentSkin();
  int index = pressed ? e.pressedTrack : e.track;
  if (!skin || index < 0) return;
  const RECT& source = skin->records.images[index].rect;
  if (IsRectEmpty(&source)) return;
  CSkinSourceLock sheet;
  if (!sheet.dc()) return;
  // Whole pixels of the element, never a blend of two rows or columns.
  int oldMode = SetStretchBltMode(dc, COLORONCOLOR);
  StretchBlt(dc, r.left, r.top, Width(r), Height(r), sheet.dc(), source.left, source.top, Width(source),
             Height(source), SRCCOPY);
  // The DC belongs to the caller, so its stretch mode is put back.
  SetStretchBltMode(dc, oldMode);
}

// A bitmap of the thumb's size in a memory DC of its own. Making and freeing
// them costs more than drawing the thumb (a third of a millisecond a paint
// under Wine), so the last one is kept for the next paint of the same size;
// a paint on another thread while it is in use makes one for itself.
class ThumbBitmap {
 public:
  // The lock is only tried, so a paint never waits here. A nested use on the same thread fails the
  // try as well and gets its own bitmap. The kept one is remade whenever width or height differs,
  // for example when a 60 x 17 thumb is followed by a 17 x 40 one.
  ThumbBitmap(HDC dc, int w, int h) {
    if (TryAcquireSRWLockExclusive(&s_lock)) {
      kept_ = true;
      if (s_kept.width != w || s_kept.height != h || !s_kept.dc) {
        s_kept.Free();
        s_kept.Make(dc, w, h);
      }
      scratch_ = &s_kept;
    } else {
      own_.Make(dc, w, h);
      scratch_ = &own_;
    }
    // If Make failed, dc is null. The object still holds the lock until its destructor runs, and
    // the caller has to test dc() before drawing.
    if (!scratch_->dc) return;
    // The background is blended: it starts from clear pixels each time.
    GdiFlush();
    // GDI may still have batched drawing for this bitmap, hence the flush before its memory is
    // written directly. Rows of 32-bit pixels have no padding, so 60 x 17 is exactly 4080 bytes.
    std::memset(scratch_->bits, 0, size_t(w) * size_t(h) * 4);
    // The kept DC outlives this paint; saving its state stops clip or mode changes from leaking
    // into the next one.
    saved_ = SaveDC(scratch_->dc);
  }
  // The lock goes last, after the shared DC is back in its saved state. Freeing own_ does nothing
  // when the kept bitmap was used, since its handles are null.
  ~ThumbBitmap() {
    if (scratch_->dc && saved_) RestoreDC(scratch_->dc, saved_);
    own_.Free();
    if (kept_) ReleaseSRWLockExclusive(&s_lock);
  }
  ThumbBitmap(const ThumbBitmap&) = delete;
  ThumbBitmap& operator=(const ThumbBitmap&) = delete;

  HDC dc() const { return scratch_->dc; }

 private:
  // Has no destructor: its owner must call Free. For s_kept that happens only when another size is
  // needed, so its handles stay open between paints.
  struct Scratch {
    HDC dc = nullptr;
    HBITMAP bitmap = nullptr;
    HGDIOBJ replaced = nullptr;
    void* bits = nullptr;
    int width = 0, height = 0;

    void Make(HDC target, int w, int h) {
      BITMAPINFO bi = {};
      bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
      bi.bmiHeader.biWidth = w;
      // The negative height makes the rows run top-down.
      bi.bmiHeader.biHeight = -h;
      bi.bmiHeader.biPlanes = 1;
      bi.bmiHeader.biBitCount = 32;
      dc = CreateCompatibleDC(target);
      bitmap = CreateDIBSection(target, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
      // A partial failure releases whatever was made and resets the fields, so a null dc is the
      // one sign of failure.
      if (!dc || !bitmap || !bits) {
        Free();
        return;
      }
      replaced = SelectObject(dc, bitmap);
      width = w;
      height = h;
    }
    void Free() {
      // A bitmap cannot be deleted properly while it is selected into a DC, so the original goes
      // back in first.
      if (dc && replaced) SelectObject(dc, replaced);
      if (bitmap) DeleteObject(bitmap);
      if (dc) DeleteDC(dc);
      *this = Scratch();
    }
  };
  static SRWLOCK s_lock;
  // Touched only by the holder of s_lock.
  static Scratch s_kept;
  Scratch own_;
  Scratch* scratch_ = nullptr;
  bool kept_ = false;
  int saved_ = 0;
};
SRWLOCK ThumbBitmap::s_lock = SRWLOCK_INIT;
ThumbBitmap::Scratch ThumbBitmap::s_kept;

// The thumb in a bitmap of its own size: its background over the whole
// bitmap, the grip blended centred when the thumb is long enough, then one
// copy to the target.
void DrawThumb(HDC dc, const SkinScrollBarInfo& bar, const RECT& r, int background) {
  int w = Width(r), h = Height(r);
  Skin* skin = CurrentSkin();
  if (w <= 0 || h <= 0 || !skin || background < 0) return;
  const BarElements& e = ElementsOf(bar.orientation == 1);
  ThumbBitmap scratch(dc, w, h);
  HDC memory = scratch.dc();
  if (!memory) return;
  CSkinBkgnd thumb;
  thumb.SetPos(skin->records.backgrounds[background]);
  thumb.Draw(memory, 0, 0, w, h);
  if (e.grip >= 0) {
    const RECT& grip = skin->records.images[e.grip].rect;
    int gw = Width(grip), gh = Height(grip);
    // The thumb must be longer than twice the grip: a grip 8 long needs at least 17. The thickness
    // is not compared.
    bool fits = bar.orientation == 0 ? w > 2 * gw : h > 2 * gh;
    if (fits && gw > 0 && gh > 0) {
      CSkinSourceLock sheet;
      BlendSkinPiece(sheet, memory, grip, (w - gw) / 2, (h - gh) / 2, gw, gh);
    }
  }
  // The target sees only the finished thumb, so the steps of composing it do not flicker.
  BitBlt(dc, r.left, r.top, w, h, memory, 0, 0, SRCCOPY);
}

// Picks the index into stateRects: 4 pressed, 1 hovered, 0 otherwise. Pressed wins over hovered,
// and only the hover style on an active arrow shows 1.
int ArrowState(const SkinScrollBarInfo& bar, int part, const ScrollBarLook& look, bool active) {
  if (look.pressedPart == part) return 4;
  if (look.hotPart == part && look.hoverBar && bar.style == kBarStyleHover && active) return 1;
  return 0;
}

bool ArrowActive(const SkinScrollBarInfo& bar, bool first) {
  DWORD disabled = first ? kBarFirstArrowDisabled : kBarSecondArrowDisabled;
  if (bar.flags & disabled) return false;
  return ScrollBarHasSomethingToScroll(bar.values) || (bar.flags & kBarAlwaysShow);
}

}  // namespace

void PaintScrollBar(HDC dc, const SkinScrollBarInfo& bar, const ScrollBarAxis& axis, const ScrollBarLook& look) {
  int L = axis.inner0, R = axis.inner1;
  int W = R - L;
  if (W <= 0) return;
  int a = axis.arrow;
  // Too short for two full arrows, so they share the length and there is no thumb. With W = 25 and
  // a = 17 each arrow gets 12 and the odd pixel between them is filled with track.
  if (W <= 2 * a) {
    int half = W / 2;
    DrawArrow(dc, bar, true, AxisRect(axis, L, L + half),
              ArrowState(bar, kPartFirstArrow, look, ArrowActive(bar, true)));
    if (W % 2) DrawTrack(dc, bar, AxisRect(axis, L + half, L + half + 1), false);
    DrawArrow(dc, bar, false, AxisRect(axis, R - half, R),
              ArrowState(bar, kPartSecondArrow, look, ArrowActive(bar, false)));
    return;
  }
  DrawArrow(dc, bar, true, AxisRect(axis, L, L + a), ArrowState(bar, kPartFirstArrow, look, ArrowActive(bar, true)));
  const BarElements& e = ElementsOf(axis.vertical);
  ThumbGeometry thumb = ComputeThumb(bar.values, L, R, a, bar.minThumbLength);
  int track = W - 2 * a;
  const DWORD both = kBarFirstArrowDisabled | kBarSecondArrowDisabled;
  bool scrollable = ScrollBarHasSomethingToScroll(bar.values);
  // A thumb is drawn only if it fits the track and at least one arrow is enabled; otherwise the
  // last branch fills the run with plain track.
  if (thumb.length > 0 && thumb.length <= track && scrollable && (bar.flags & both) != both) {
    DrawTrack(dc, bar, AxisRect(axis, L + a, thumb.start), look.pressedPart == kPartPageBefore);
    DrawTrack(dc, bar, AxisRect(axis, thumb.start + thumb.length, R - a), look.pressedPart == kPartPageAfter);
    // A pressed thumb uses the hover image too; the dragged image appears only through
    // PaintDraggedThumb.
    bool hover = bar.style != kBarStyleSystemArrows &&
                 (look.pressedPart == kPartThumb || (look.hotPart == kPartThumb && look.hoverBar));
    DrawThumb(dc, bar, AxisRect(axis, thumb.start, thumb.start + thumb.length), hover ? e.hoverThumb : e.thumb);
  } else if (!scrollable && (bar.flags & kBarAlwaysShow) && track > bar.minThumbLength) {
    // Nothing to scroll but always shown: the thumb fills all but the last pixel of the run. With
    // L = 0, R = 100 and a = 17 it covers 17 to 82, and the track covers 82 to 83.
    DrawThumb(dc, bar, AxisRect(axis, L + a, R - a - 1), e.thumb);
    DrawTrack(dc, bar, AxisRect(axis, R - a - 1, R - a), false);
  } else {
    DrawTrack(dc, bar, AxisRect(axis, L + a, R - a), false);
  }
  DrawArrow(dc, bar, false, AxisRect(axis, R - a, R), ArrowState(bar, kPartSecondArrow, look, ArrowActive(bar, false)));
}

void PaintDraggedThumb(HDC dc, const SkinScrollBarInfo& bar, const ScrollBarAxis& axis, int start, int length) {
  int L = axis.inner0, R = axis.inner1, a = axis.arrow;
  const BarElements& e = ElementsOf(axis.vertical);
  // Arrows are not repainted here. `start` must lie between L + a and R - a - length, or the
  // pieces would run into them.
  DrawTrack(dc, bar, AxisRect(axis, L + a, start), false);
  DrawTrack(dc, bar, AxisRect(axis, start + length, R - a), false);
  DrawThumb(dc, bar, AxisRect(axis, start, start + length), e.draggedThumb);
}

void PaintScrollCorner(HDC dc, const RECT& corner) {
  Skin* skin = CurrentSkin();
  // Matched by exact comparison, so the spelling has to equal the table's entry.
  int index = ImageIndex("SCROLL_HORZ_VERT_SPACEING");
  if (!skin || index < 0) return;
  CopyFromSheet(dc, corner, skin->records.images[index].rect);
}
