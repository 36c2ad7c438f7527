// Rasterizer: turns the outline of one rendered word into an anti-aliased
// coverage mask and blends colours through it into a 32-bit surface.
//
// Units: path points (after the word's transform) are in 1/64 pixel; the scan
// conversion works on a grid of 1/8 pixel (8 x 8 cells a pixel), so a pixel's
// coverage is the count of its covered cells, 0 to 64.
//
// States: empty -> path captured (OpenPath/ClosePath, or OpenPartialPath and
// AppendPartialPath repeated) -> spans built (BuildSpans consumes the path) ->
// spans widened (WidenSpans, only for a border) -> mask rendered (RenderMask,
// again for every new subpixel phase or blur; the spans stay) -> drawn
// (DrawMask, any number of times).
//
// Span keys: a span's start and end hold (row + 2^30) in the upper 32 bits and
// (column + 2^30) in the lower, so one 64-bit comparison orders them and
// negative rows and columns sort correctly. A span covers columns start to
// end - 1; both lists stay sorted, non-overlapping, with no empty spans.
//
// Mask: two bytes a pixel, byte 0 the body coverage (outline spans), byte 1
// the border coverage (widened spans, which include the body).
#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

#include "subpic_interfaces.h"

// A colour from a mask column on: colour word blue in bits 0-7, green 8-15,
// red 16-23, opacity 24-31 (255 opaque). The first pair's column -1 means one
// colour for the whole mask; otherwise the array ends with a pair whose column
// lies beyond every mask column.
struct SwitchPoint {
  uint32_t color;
  int32_t column;
};

// Integer Gaussian weights (width odd, at least 3) and their sum.
struct GaussianKernel {
  std::vector<int32_t> weights;
  int width = 0;
  int divisor = 0;
  explicit GaussianKernel(double sigma);
};

class Rasterizer {
 public:
  struct Span {
    uint64_t start;
    uint64_t end;
  };

  Rasterizer() = default;
  virtual ~Rasterizer();
  Rasterizer(const Rasterizer&) = delete;
  Rasterizer& operator=(const Rasterizer&) = delete;

  bool OpenPath(HDC dc);
  bool ClosePath(HDC dc);
  bool OpenPartialPath(HDC dc, bool discard);
  bool AppendPartialPath(HDC dc, int dx, int dy);

  bool BuildSpans();
  bool WidenSpans(int rx, int ry);
  bool RenderMask(int xsub, int ysub, int edgeBlurPasses, double gaussianBlur);
  RECT DrawMask(const SubPicSurfaceDesc& surface, const RECT& clipRect, const BYTE* clipMask, int x, int y,
                const SwitchPoint* switchPoints, bool body, bool border) const;

  // Forms a span key from a row and a column (both in 1/8 pixel).
  static uint64_t SpanKey(int row, int column) {
    return (uint64_t(uint32_t(row)) << 32) + uint64_t(int64_t(column)) + (uint64_t(1) << 30) * ((uint64_t(1) << 32) + 1);
  }

  // Read access for the word classes and the tests.
  const std::vector<Span>& OutlineSpans() const { return outlineSpans; }
  const std::vector<Span>& WideSpans() const { return wideSpans; }
  const BYTE* Mask() const { return mask.empty() ? nullptr : mask.data(); }
  int MaskWidth() const { return maskWidth; }
  int MaskHeight() const { return maskHeight; }
  int MaskOffsetX() const { return maskOffsetX; }
  int MaskOffsetY() const { return maskOffsetY; }
  int PathPointCount() const { return pathPointCount; }

  // Bounds that keep values from a file from asking for unbounded memory:
  // the scan-converted area per side (1/8 pixel), the crossing entries of one
  // outline, and the mask bytes.
  static constexpr int kMaxSpanSide = 8 * 16384;
  static constexpr uint32_t kMaxEdgeEntries = 1u << 23;
  static constexpr uint64_t kMaxMaskBytes = 64ull << 20;

 protected:
  // Frees the captured path (count 0).
  void FreePath();

  bool firstSet = false;
  POINT firstPoint{0, 0};
  POINT lastPoint{0, 0};
  // The captured path: GDI point types (2 line, 4 Bezier, 6 move; 0xFC and
  // 0xFA B-spline points from the drawing parser) and points in 1/64 pixel.
  std::vector<BYTE> pathTypes;
  std::vector<POINT> pathPoints;
  int pathPointCount = 0;

  int spanWidth = 0;
  int spanHeight = 0;
  std::vector<Span> outlineSpans;
  std::vector<Span> wideSpans;
  int wideBorder = 0;

  std::vector<BYTE> mask;
  int maskWidth = 0;
  int maskHeight = 0;
  int pathOffsetX = 0;
  int pathOffsetY = 0;
  int maskOffsetX = 0;
  int maskOffsetY = 0;

 private:
  struct EdgeEntry {
    uint32_t next;
    uint32_t crossing;  // column * 2 + 1 for a downward edge
  };
  // Crossing lists, alive only inside BuildSpans.
  struct EdgeStore {
    std::vector<EdgeEntry> entries;
    std::vector<uint32_t> heads;
    uint32_t used = 1;  // entry 0 ends a list
    bool overflow = false;
  };

  std::vector<Span> mergeSpare_;  // WidenSpans' second list

  bool FetchPath(HDC dc, int count, std::vector<BYTE>& types, std::vector<POINT>& points);
  void AddEdge(EdgeStore& store, int x0, int y0, int x1, int y1);
  void AddCurve(EdgeStore& store, const POINT* p, bool spline);
  void CloseRunningFigure(EdgeStore& store, bool figureOpen);
  void MergeWidened(int dy, int d);
  void AccumulateSpans(const std::vector<Span>& spans, int layer, int sx, int sy);
  bool GaussianBlurLayer(int layer, double sigma);
  void EdgeBlurLayer(int layer);
};
