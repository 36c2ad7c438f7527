// A word's transform and preparation: traced, transformed and scan-converted
// once; later positions only render the mask again when their subpixel phase
// changes.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "words.h"

namespace {
// Degrees to radians as the renderer has always turned them (3.1415, not pi).
constexpr double kDegree = 3.1415 / 180;

}  // namespace

// 2.5 gives 3, while -2.7 becomes -2.2 and then -2.
int RoundHalfUp(double v) {
  v += 0.5;
  if (!(v == v)) return 0;
  return int(std::clamp(v, -2147483647.0, 2147483647.0));  // truncated toward zero
}

void CWord::Transform(POINT origin) {
  const double scaleX = style.fontScaleX / 100, scaleY = style.fontScaleY / 100;
  const double cz = std::cos(kDegree * style.angleZ), sz = std::sin(kDegree * style.angleZ);
  const double cx = std::cos(kDegree * style.angleX), sx = std::sin(kDegree * style.angleX);
  const double cy = std::cos(kDegree * style.angleY), sy = std::sin(kDegree * style.angleY);
  const double ox = origin.x, oy = origin.y;
  for (int i = 0; i < pathPointCount; ++i) {
    const double x = pathPoints[size_t(i)].x, y = pathPoints[size_t(i)].y;
    // Shear works on the unscaled x and y, scaling follows, and subtracting the origin makes it
    // the zero point of the turns about z, x and y, in that order.
    const double xx = (x + style.shearX * y) * scaleX - ox;
    const double yy = (y + style.shearY * x) * scaleY - oy;
    const double x1 = xx * cz + yy * sz;
    const double y1 = yy * cz - xx * sz;
    const double y2 = y1 * cx;
    const double z2 = y1 * sx;
    const double x2 = x1 * cy + z2 * sy;
    // The limit keeps the divisor below at 1000 or more, so it cannot reach zero or change sign.
    const double z3 = std::max(x1 * sy - z2 * cy, -19000.0);
    // A point at depth 0 keeps its place; at depth 20000 its distance from the origin is halved.
    pathPoints[size_t(i)].x = RoundHalfUp(ox + x2 * 20000 / (z3 + 20000));
    pathPoints[size_t(i)].y = RoundHalfUp(oy + y2 * 20000 / (z3 + 20000));
  }
}

bool CWord::BuildOpaqueBox() {
  if (opaqueBox) return true;
  STSStyle boxStyle = style;
  // Border style 0 keeps the box from building a box of its own when it is prepared.
  boxStyle.borderStyle = 0;
  boxStyle.outlineWidthX = boxStyle.outlineWidthY = 0;
  boxStyle.colors[0] = style.colors[2];
  boxStyle.alpha[0] = style.alpha[2];
  const int w = RoundHalfUp(style.outlineWidthX), h = RoundHalfUp(style.outlineWidthY);
  wchar_t drawing[160];
  // The corners are in 1/8 pixel, which the scale of 0.125 matches: with width 80 and w 8, x runs
  // from -8 to 88 and is parsed to -64 to 704 in 1/64 pixel. Eight numbers of at most 11
  // characters fit the buffer.
  swprintf(drawing, 160, L"m %d %d l %d %d %d %d %d %d", -w, -h, width + w, -h, width + w, ascent + descent + h, -w,
           ascent + descent + h);
  opaqueBox.reset(new CPolygon(boxStyle, drawing, 0, 0, 0, 0.125, 0.125, 0));
  return opaqueBox != nullptr;
}

void CWord::Prepare(POINT p, POINT o) {
  if (!isPrepared) {
    if (!BuildPath()) return;
    // Times 8 turns 1/8 pixel into 1/64. The origin is worked into the path here, so a later call
    // with another origin does not turn the word again.
    Transform(POINT{LONG((int64_t(o.x) - p.x) * 8), LONG((int64_t(o.y) - p.y) * 8)});
    // A failure up to here leaves isPrepared false, and the next call starts over from BuildPath.
    if (!BuildSpans()) return;
    if (style.borderStyle == 0) {
      if (style.outlineWidthX + style.outlineWidthY > 0)
        WidenSpans(RoundHalfUp(style.outlineWidthX), RoundHalfUp(style.outlineWidthY));
    } else if (style.borderStyle == 1) {
      if (!BuildOpaqueBox()) return;
    }
    isPrepared = true;
    if (!RenderMask(p.x & 7, p.y & 7, style.edgeBlur, style.gaussianBlur)) return;
  } else if ((preparedAt.x & 7) != (p.x & 7) || (preparedAt.y & 7) != (p.y & 7)) {
    // The low three bits are the subpixel phase: moving x from 16 to 24 keeps the mask, moving to
    // 17 renders it again from the same spans.
    RenderMask(p.x & 7, p.y & 7, style.edgeBlur, style.gaussianBlur);
  }
  preparedAt = p;
  if (opaqueBox) opaqueBox->Prepare(p, o);
}
