// CSkinSlider: the windowless skinned slider. Its owner window keeps it as a
// member, sets its rectangle (client coordinates), pieces, maximum and
// position, draws it from its painting code and hands it its mouse
// messages; the slider reports with WM_HSCROLL (the vertical form:
// WM_VSCROLL), lParam the owner's notify value: SB_THUMBTRACK with the low
// 16 bits of the position while it follows the mouse, SB_ENDSCROLL at the
// release. Positions and the maximum are unsigned 64-bit, so media
// positions are used as they are; the owner reads the whole position back.
//
// Pieces (in the order of the skin's slider pieces): 0 left (top) cap,
// 1 filled track, 2 empty track, 3 right (bottom) cap, 4 thumb. The vertical
// form runs from the top cap down and centres its thumb across the slider.
#pragma once

#include <windows.h>

#include <cstdint>

class CSkinSlider {
 public:
  explicit CSkinSlider(bool vertical = false) : vertical_(vertical) {}

  // Copies the five source rectangles; repaints when asked.
  void SetPieces(const RECT pieces[5], bool redraw);
  // Invalidates the slider grown by the thumb's size (erasing) and updates
  // the owner at once.
  void Redraw();
  RECT GetThumbRect(uint64_t pos) const;
  // Stores min(v, maximum), invalidates the old and new thumb; returns the
  // previous position. Sends nothing.
  uint64_t SetPos(uint64_t v);
  void Draw(HDC dc) const;
  bool OnMouseMessage(const MSG& m);

  bool IsVertical() const { return vertical_; }
  // The track span: the slider's length less the thumb's.
  int TrackSpan() const;
  // trunc(span / maximum * pos) and trunc(maximum / span * offset), taken
  // exactly; 0 when the span or the maximum is 0 or less.
  int OffsetOfPos(uint64_t pos) const;
  uint64_t PosOfOffset(int offset) const;
  // The offset of a client point along the slider, within 0 .. span.
  int OffsetOfPoint(POINT pt) const;

  RECT pieces[5]{};
  HWND owner = nullptr;
  UINT notifyValue = 0;
  RECT rect{};
  bool dragging = false;
  uint64_t position = 0;
  uint64_t maximum = 100;

 private:
  int ThumbAlong() const;   // the thumb's length along the slider
  int ThumbAcross() const;  // and across it
  void Notify(UINT code) const;
  void InvalidateThumb(uint64_t pos) const;

  bool vertical_;
};
