// The three drawing passes of a line. Each walks the words from the first
// until a line break, placing each at the line's left plus the widths
// before it, its top lowered to the line's ascent; a word is prepared (its
// mask rendered for that subpixel phase) right before it is drawn.
#include <cmath>

#include "lines.h"

namespace {

// A style transparency with the fade laid over it, as an opacity.
uint32_t FadedOpacity(int alpha, int fade) {
  const int a = fade > 0 ? alpha + MulDiv(fade, 255 - alpha, 255) : alpha;
  return uint32_t(255 - a) & 0xFF;
}

uint32_t Colour(uint32_t styleColour, uint32_t opacity) { return SurfaceRgb(styleColour) | (opacity << 24); }

bool HasBorder(const STSStyle& s) { return s.outlineWidthX + s.outlineWidthY > 0; }

// Calls draw(word, x, y) for each word of the line until a line break.
template <typename Draw>
RECT WalkWords(CLine& line, int px, int py, Draw draw) {
  RECT drawn{0, 0, 0, 0};
  for (auto& w : line.words) {
    if (w->isLineBreak) break;
    UnionInto(drawn, draw(*w, px, py + line.ascent - w->ascent));
    px += w->width;
  }
  return drawn;
}

}  // namespace

void UnionInto(RECT& into, const RECT& r) {
  RECT both;
  if (IsRectEmpty(&r)) return;
  if (IsRectEmpty(&into)) {
    into = r;
    return;
  }
  UnionRect(&both, &into, &r);
  into = both;
}

RECT CLine::DrawShadowPass(const SubPicSurfaceDesc& surface, const RECT& clipRect, const BYTE* clipMask, int px,
                           int py, int ox, int oy, int t, int fade) {
  return WalkWords(*this, px, py, [&](CWord& w, int x, int y) {
    const STSStyle& s = w.style;
    if (s.shadowDepthX == 0 && s.shadowDepthY == 0) return RECT{0, 0, 0, 0};
    x += RoundHalfUp(s.shadowDepthX);
    y += RoundHalfUp(s.shadowDepthY);
    w.Prepare(POINT{x, y}, POINT{ox, oy});
    const uint32_t opacity = fade <= 0 ? 255u - s.alpha[3] : uint32_t(MulDiv(255 - s.alpha[3], 255 - fade, 255)) & 0xFF;
    const SwitchPoint sw[3] = {{Colour(s.colors[3], opacity), -1}, {0, 0}, {0, 0}};
    if (s.borderStyle == 0) {
      const bool body = w.karaokeType > 0 || s.alpha[0] < 255;
      const bool border = HasBorder(s) && (w.karaokeType != 2 || t >= w.karaokeStart);
      return w.DrawMask(surface, clipRect, clipMask, x, y, sw, body, border);
    }
    if (s.borderStyle == 1 && w.opaqueBox) return w.opaqueBox->DrawMask(surface, clipRect, clipMask, x, y, sw, true, false);
    return RECT{0, 0, 0, 0};
  });
}

RECT CLine::DrawBorderPass(const SubPicSurfaceDesc& surface, const RECT& clipRect, const BYTE* clipMask, int px,
                           int py, int ox, int oy, int t, int fade) {
  return WalkWords(*this, px, py, [&](CWord& w, int x, int y) {
    const STSStyle& s = w.style;
    if (!HasBorder(s) || (w.karaokeType == 2 && t < w.karaokeStart)) return RECT{0, 0, 0, 0};
    w.Prepare(POINT{x, y}, POINT{ox, oy});
    const SwitchPoint sw[3] = {{Colour(s.colors[2], FadedOpacity(s.alpha[2], fade)), -1}, {0, 0}, {0, 0}};
    if (s.borderStyle == 0) {
      const bool body = s.alpha[0] == 0 && s.alpha[1] == 0 && fade == 0;
      return w.DrawMask(surface, clipRect, clipMask, x, y, sw, body, true);
    }
    if (s.borderStyle == 1 && w.opaqueBox) return w.opaqueBox->DrawMask(surface, clipRect, clipMask, x, y, sw, true, false);
    return RECT{0, 0, 0, 0};
  });
}

RECT CLine::DrawFillPass(const SubPicSurfaceDesc& surface, const RECT& clipRect, const BYTE* clipMask, int px, int py,
                         int ox, int oy, int t, int fade) {
  return WalkWords(*this, px, py, [&](CWord& w, int x, int y) {
    const STSStyle& s = w.style;
    w.Prepare(POINT{x, y}, POINT{ox, oy});
    uint32_t c0 = Colour(s.colors[0], FadedOpacity(s.alpha[0], fade));
    uint32_t c1 = Colour(s.colors[1], FadedOpacity(s.alpha[1], fade));
    double u;
    if (w.karaokeType == 1) {
      if (t < w.karaokeStart) {
        u = 0;
      } else if (t >= w.karaokeEnd) {
        u = 1;
      } else {
        u = double(t - w.karaokeStart) / (w.karaokeEnd - w.karaokeStart);
        // A word turned upside down sweeps from its right edge.
        const double angle = std::fmod(s.angleZ, 360.0);
        if (angle > 90 && angle < 270) {
          std::swap(c0, c1);
          u = 1 - u;
        }
      }
    } else {
      u = t >= w.karaokeStart ? 1 : 0;
    }
    const int reached = TruncatedInt(u * w.width + s.outlineWidthX) >> 3;
    const SwitchPoint sw[3] = {{c0, u >= 1 ? -1 : 0}, {c1, reached}, {c1, 0x00FFFFFF}};
    return w.DrawMask(surface, clipRect, clipMask, x, y, sw, true, false);
  });
}
