// The skin's shadow frame around a picture (the "SHADOW" background of the
// skin: its corner and edge pieces give the frame's thickness).
#include <windows.h>

#include <cstring>

#include "app/application.h"
#include "app/skin/skin_elements.h"

namespace {

// The "SHADOW" background among the skin's backgrounds, found by name.
const CSkinBkgndPos* ShadowBackground(const Skin& skin) {
  for (int i = 0; i < kSkinBkgndCount; i++) {
    const char* name = kSkinBkgndElements[i];
    if (name && std::strcmp(name, "SHADOW") == 0) return &skin.records.backgrounds[i];
  }
  return nullptr;
}

int Width(const RECT& r) { return r.right - r.left; }
int Height(const RECT& r) { return r.bottom - r.top; }

// Blends one piece of the skin bitmap stretched over `to`; empty pieces and
// empty targets draw nothing.
void BlendPiece(HDC hdc, SkinImage& skinImage, const RECT& piece, int x, int y, int w, int h) {
  if (IsRectEmpty(&piece) || w <= 0 || h <= 0) return;
  BLENDFUNCTION blend = {AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
  AlphaBlend(hdc, x, y, w, h, skinImage.dc(), piece.left, piece.top, Width(piece), Height(piece), blend);
}

}  // namespace

bool CApplication::DrawImageFrame(HDC hdc, const RECT& rect, COLORREF color) {
  const CSkinBkgndPos* shadow = ShadowBackground(m_skin);
  if (!shadow) return false;
  int left = Width(shadow->leftEdge), top = Height(shadow->topEdge);
  int right = Width(shadow->rightEdge), bottom = Height(shadow->bottomEdge);
  if (Width(rect) < left + right || Height(rect) < top + bottom) return false;
  RECT frame = {rect.left - left, rect.top - top, rect.right + right, rect.bottom + bottom};
  if (color != 0) {
    HPEN pen = CreatePen(PS_INSIDEFRAME, left, color);
    HGDIOBJ oldPen = SelectObject(hdc, pen);
    HGDIOBJ oldBrush = SelectObject(hdc, GetStockObject(NULL_BRUSH));
    Rectangle(hdc, frame.left, frame.top, frame.right, frame.bottom);
    SelectObject(hdc, oldBrush);
    SelectObject(hdc, oldPen);
    DeleteObject(pen);
  }
  // The frame's eight border pieces; the centre is the picture's and is not
  // erased.
  SkinImage& skinImage = m_skin.image;
  if (!skinImage.IsLoaded()) return true;
  SkinImageLock hold(skinImage);
  const int fw = Width(frame), fh = Height(frame);
  const int tlw = Width(shadow->topLeft), tlh = Height(shadow->topLeft);
  const int trw = Width(shadow->topRight), trh = Height(shadow->topRight);
  const int blw = Width(shadow->bottomLeft), blh = Height(shadow->bottomLeft);
  const int brw = Width(shadow->bottomRight), brh = Height(shadow->bottomRight);
  BlendPiece(hdc, skinImage, shadow->topLeft, frame.left, frame.top, tlw, tlh);
  BlendPiece(hdc, skinImage, shadow->topRight, frame.right - trw, frame.top, trw, trh);
  BlendPiece(hdc, skinImage, shadow->bottomLeft, frame.left, frame.bottom - blh, blw, blh);
  BlendPiece(hdc, skinImage, shadow->bottomRight, frame.right - brw, frame.bottom - brh, brw, brh);
  BlendPiece(hdc, skinImage, shadow->topEdge, frame.left + tlw, frame.top, fw - tlw - trw, top);
  BlendPiece(hdc, skinImage, shadow->bottomEdge, frame.left + blw, frame.bottom - bottom, fw - blw - brw, bottom);
  BlendPiece(hdc, skinImage, shadow->leftEdge, frame.left, frame.top + tlh, left, fh - tlh - blh);
  BlendPiece(hdc, skinImage, shadow->rightEdge, frame.right - right, frame.top + trh, right, fh - trh - brh);
  return true;
}
