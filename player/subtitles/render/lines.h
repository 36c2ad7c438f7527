// Lines, subtitles and the screen layout. An assembled subtitle holds the
// words of one entry in reading order, its effects and an optional clip;
// LayoutLines breaks the words into lines by the wrap style and places the
// block by alignment and margins. A line owns clones of the subtitle's words
// (merged where styles allow) and draws them in three passes: shadow,
// border, fill. The layout allocator keeps the subtitles of one layer apart.
//
// Lengths are in 1/8 pixel; clip rectangles and masks in screen pixels.
// Colour words handed to DrawMask are 0xAARRGGBB with AA the opacity; style
// colours hold red in the low byte and alphas are transparencies.
#pragma once

#include <windows.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "words.h"

class CLine {
 public:
  virtual ~CLine() = default;

  // Drops leading and trailing blanks and merges runs of mergeable words.
  void TrimAndMerge();

  // The three passes at line position p (left, top) with origin o, time t
  // (ms from the entry's start) and fade transparency 0..255; each returns
  // the union of the surface rectangles drawn.
  RECT DrawShadowPass(const SubPicSurfaceDesc& surface, const RECT& clipRect, const BYTE* clipMask, int px, int py,
                      int ox, int oy, int t, int fade);
  RECT DrawBorderPass(const SubPicSurfaceDesc& surface, const RECT& clipRect, const BYTE* clipMask, int px, int py,
                      int ox, int oy, int t, int fade);
  RECT DrawFillPass(const SubPicSurfaceDesc& surface, const RECT& clipRect, const BYTE* clipMask, int px, int py,
                    int ox, int oy, int t, int fade);

  // Raises ascent, descent and the borders to cover `word`.
  void Cover(const CWord& word);

  std::vector<std::unique_ptr<CWord>> words;
  int32_t width = 0;
  int32_t ascent = 0, descent = 0;
  int32_t borderX = 0, borderY = 0;
};

enum SubtitleEffectKind { MoveEffect = 0, OriginEffect = 1, FadeEffect = 2, BannerEffect = 3, ScrollEffect = 4 };

struct SubtitleEffect {
  int32_t kind = 0;
  int32_t param[8] = {};
  int32_t t[4] = {};
};

class CSubtitle {
 public:
  CSubtitle() = default;
  virtual ~CSubtitle();
  CSubtitle(const CSubtitle&) = delete;
  CSubtitle& operator=(const CSubtitle&) = delete;

  virtual void Clear();

  int ComputeWrapWidth(size_t position, int maxWidth) const;
  // The next line from `position` (advanced past it), or null at the end.
  std::unique_ptr<CLine> TakeNextLine(size_t& position, int maxWidth);
  void LayoutLines(int width, int height, int marginLeft, int marginTop, int marginRight, int marginBottom);
  // Fading masks of the banner and scroll effects (surface size in 1/8 pixel).
  void BuildEffectClipper(int width, int height);

  std::vector<std::unique_ptr<CLine>> lines;
  int32_t alignment = 2;
  int32_t wrapStyle = 0;
  bool isAnimated = false;
  int32_t relativeTo = 0;
  std::array<std::unique_ptr<SubtitleEffect>, 5> effects;
  std::vector<std::unique_ptr<CWord>> words;
  std::unique_ptr<CClipper> clipper;
  RECT rect{0, 0, 0, 0};
  RECT clipRect{0, 0, 0, 0};
  int32_t topBorder = 0, bottomBorder = 0;
  bool inverseClip = false;
  double scaleX = 1.0, scaleY = 1.0;
};

class CScreenLayoutAllocator {
 public:
  struct PlacedRect {
    RECT rect;  // widened by the subtitle's top and bottom borders
    int segment;
    int entry;
    int layer;
  };

  virtual ~CScreenLayoutAllocator() = default;
  virtual void Clear() { placed.clear(); }
  // Keeps the places of entries still shown in segment (from a neighbouring
  // segment), moved to it; forgets the rest.
  void KeepForSegment(int segment, const std::vector<int>& entries);
  // Where the subtitle goes: its own rectangle, pushed away from the places
  // taken on its layer (up for bottom alignments, down otherwise). The
  // collision order is passed along but placement does not depend on it.
  RECT PlaceSubtitle(const CSubtitle& subtitle, int segment, int entry, int layer, int collisionOrder);

  std::vector<PlacedRect> placed;
};

// into := the union of into and r; empty rectangles add nothing.
void UnionInto(RECT& into, const RECT& r);

// 0x00BBGGRR style colour to the surface's 0x00RRGGBB.
inline uint32_t SurfaceRgb(uint32_t c) { return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF); }
