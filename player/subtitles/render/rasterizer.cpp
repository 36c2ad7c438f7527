// Path capture and scan conversion. Crossings are kept in one growing array
// of per-row singly linked lists, so an edge touches only the rows it crosses;
// each row's crossings are then sorted and walked with the non-zero winding
// rule into spans.
#include "rasterizer.h"

#include <algorithm>
#include <cmath>
#include <new>

Rasterizer::~Rasterizer() = default;

void Rasterizer::FreePath() {
  pathTypes.clear();
  pathPoints.clear();
  pathPointCount = 0;
}

bool Rasterizer::OpenPath(HDC dc) {
  FreePath();
  return BeginPath(dc) != FALSE;
}

bool Rasterizer::OpenPartialPath(HDC dc, bool discard) {
  if (discard) FreePath();
  return BeginPath(dc) != FALSE;
}

// Ends the DC's path and fetches its `count` points; false (path aborted)
// when GDI fails or hands back another count.
bool Rasterizer::FetchPath(HDC dc, int count, std::vector<BYTE>& types, std::vector<POINT>& points) {
  try {
    types.resize(count);
    points.resize(count);
  } catch (const std::bad_alloc&) {
    AbortPath(dc);
    return false;
  }
  if (GetPath(dc, points.data(), types.data(), count) != count) {
    AbortPath(dc);
    return false;
  }
  return true;
}

namespace {
// Closes the figure and ends the path; the point count, or -1 (path aborted).
int EndPathCount(HDC dc) {
  CloseFigure(dc);
  if (!EndPath(dc)) {
    AbortPath(dc);
    return -1;
  }
  const int count = GetPath(dc, nullptr, nullptr, 0);
  if (count < 0) AbortPath(dc);
  return count;
}
}  // namespace

bool Rasterizer::ClosePath(HDC dc) {
  const int count = EndPathCount(dc);
  if (count < 0) return false;
  if (count == 0) return true;
  if (!FetchPath(dc, count, pathTypes, pathPoints)) {
    FreePath();
    return false;
  }
  pathPointCount = count;
  return true;
}

bool Rasterizer::AppendPartialPath(HDC dc, int dx, int dy) {
  const int count = EndPathCount(dc);
  if (count < 0) return false;
  if (count == 0) return true;
  std::vector<BYTE> types;
  std::vector<POINT> points;
  if (!FetchPath(dc, count, types, points)) return false;
  try {
    pathTypes.resize(size_t(pathPointCount) + count);
    pathPoints.resize(size_t(pathPointCount) + count);
  } catch (const std::bad_alloc&) {
    return false;
  }
  for (int i = 0; i < count; ++i) {
    pathTypes[pathPointCount + i] = types[i];
    pathPoints[pathPointCount + i] = POINT{points[i].x + dx, points[i].y + dy};
  }
  pathPointCount += count;
  return true;
}

void Rasterizer::AddEdge(EdgeStore& store, int x0, int y0, int x1, int y1) {
  if (lastPoint.x != x0 || lastPoint.y != y0) AddEdge(store, lastPoint.x, lastPoint.y, x0, y0);
  if (!firstSet) {
    firstPoint = POINT{x0, y0};
    firstSet = true;
  }
  lastPoint = POINT{x1, y1};
  if (y0 == y1) return;

  const uint32_t down = y1 > y0 ? 1 : 0;
  const int64_t xa = down ? x0 : x1, ya = down ? y0 : y1;
  const int64_t xb = down ? x1 : x0, yb = down ? y1 : y0;
  // Rows whose sampling line y = 8r + 4 lies in [ya, yb).
  int64_t firstRow = (ya + 3) >> 3, lastRow = (yb - 5) >> 3;
  // Points stay inside the span grid; the clamp only guards the lists.
  firstRow = std::max<int64_t>(firstRow, 0);
  lastRow = std::min<int64_t>(lastRow, int64_t(store.heads.size()) - 1);
  if (firstRow > lastRow || store.overflow) return;

  const uint64_t rows = uint64_t(lastRow - firstRow + 1);
  if (store.used + rows > store.entries.size()) {
    size_t capacity = store.entries.size();
    while (store.used + rows > capacity) capacity *= 2;
    if (capacity > kMaxEdgeEntries) {
      store.overflow = true;
      return;
    }
    store.entries.resize(capacity);
  }
  const int64_t slope = ((xb - xa) << 16) / (yb - ya);  // 16.16 columns per row
  int64_t value = (xa << 13) + (((8 * firstRow + 4 - ya) * slope) >> 3);
  for (int64_t row = firstRow; row <= lastRow; ++row, value += slope) {
    const int32_t column = int32_t((value + 0x8000) >> 16);
    EdgeEntry& entry = store.entries[store.used];
    entry.next = store.heads[size_t(row)];
    entry.crossing = uint32_t(column) * 2 + down;
    store.heads[size_t(row)] = store.used++;
  }
}

void Rasterizer::AddCurve(EdgeStore& store, const POINT* p, bool spline) {
  double a[2][4];
  for (int axis = 0; axis < 2; ++axis) {
    double c[4];
    for (int i = 0; i < 4; ++i) c[i] = axis == 0 ? p[i].x : p[i].y;
    if (spline) {
      a[axis][0] = (c[0] + 4 * c[1] + c[2]) / 6;
      a[axis][1] = (3 * c[2] - 3 * c[0]) / 6;
      a[axis][2] = (3 * c[0] - 6 * c[1] + 3 * c[2]) / 6;
      a[axis][3] = (-c[0] + 3 * c[1] - 3 * c[2] + c[3]) / 6;
    } else {
      a[axis][0] = c[0];
      a[axis][1] = 3 * (c[1] - c[0]);
      a[axis][2] = 3 * c[0] - 6 * c[1] + 3 * c[2];
      a[axis][3] = -c[0] + 3 * c[1] - 3 * c[2] + c[3];
    }
  }
  auto at = [&](int axis, double t) {
    return int(a[axis][0] + t * (a[axis][1] + t * (a[axis][2] + t * a[axis][3])));
  };
  const double m = std::max(std::fabs(2 * a[0][2]) + std::fabs(6 * a[0][3]),
                            std::fabs(2 * a[1][2]) + std::fabs(6 * a[1][3]));
  const double dt = m > 8 ? std::sqrt(8 / m) : 1.0;
  if (!firstSet) {
    firstPoint = lastPoint = POINT{at(0, 0), at(1, 0)};
  }
  for (double t = 0; t < 1; t += dt) AddEdge(store, lastPoint.x, lastPoint.y, at(0, t), at(1, t));
  AddEdge(store, lastPoint.x, lastPoint.y, int(a[0][0] + a[0][1] + a[0][2] + a[0][3]),
          int(a[1][0] + a[1][1] + a[1][2] + a[1][3]));
}

// Closes the running figure with an edge back to its first point. A figure
// that never got an edge (a lone move-to) has no first point of its own and
// adds nothing.
void Rasterizer::CloseRunningFigure(EdgeStore& store, bool figureOpen) {
  if (figureOpen && firstSet && (lastPoint.x != firstPoint.x || lastPoint.y != firstPoint.y))
    AddEdge(store, lastPoint.x, lastPoint.y, firstPoint.x, firstPoint.y);
}

bool Rasterizer::BuildSpans() {
  outlineSpans.clear();
  wideSpans.clear();
  wideBorder = 0;
  spanWidth = spanHeight = 0;
  pathOffsetX = pathOffsetY = 0;
  if (pathPointCount <= 0) {
    FreePath();
    return false;
  }
  int minX = pathPoints[0].x, maxX = minX, minY = pathPoints[0].y, maxY = minY;
  for (int i = 1; i < pathPointCount; ++i) {
    minX = std::min<int>(minX, pathPoints[i].x);
    maxX = std::max<int>(maxX, pathPoints[i].x);
    minY = std::min<int>(minY, pathPoints[i].y);
    maxY = std::max<int>(maxY, pathPoints[i].y);
  }
  const int offsetX = (minX >> 3) & ~7, offsetY = (minY >> 3) & ~7;
  const int64_t width = ((int64_t(maxX) + 7) >> 3) - offsetX + 1;
  const int64_t height = ((int64_t(maxY) + 7) >> 3) - offsetY + 1;
  // An outline larger than any surface (a huge scale from a file) is not
  // rendered: its crossing lists alone could exhaust memory.
  if (width > kMaxSpanSide || height > kMaxSpanSide) {
    FreePath();
    return false;
  }
  if (width < 0 || height < 0) {
    FreePath();
    return true;
  }
  pathOffsetX = offsetX;
  pathOffsetY = offsetY;
  spanWidth = int(width);
  spanHeight = int(height);
  for (int i = 0; i < pathPointCount; ++i) {
    pathPoints[i].x -= 8 * offsetX;
    pathPoints[i].y -= 8 * offsetY;
  }

  EdgeStore store;
  store.entries.resize(2048);
  store.heads.assign(size_t(spanHeight), 0);
  firstSet = false;
  firstPoint = lastPoint = POINT{0, 0};
  bool figureOpen = false;
  for (int i = 0; i < pathPointCount; ++i) {
    const POINT* p = pathPoints.data();
    switch (pathTypes[i] & ~1) {
      case PT_MOVETO:
        CloseRunningFigure(store, figureOpen);
        figureOpen = true;
        firstSet = false;
        lastPoint = p[i];
        break;
      case PT_LINETO:
        if (i > 0) AddEdge(store, p[i - 1].x, p[i - 1].y, p[i].x, p[i].y);
        break;
      case PT_BEZIERTO:
      case 0xFC:
        if (i > 0 && pathPointCount - (i - 1) >= 4) {
          AddCurve(store, p + i - 1, (pathTypes[i] & ~1) == 0xFC);
          i += 2;
        }
        break;
      case 0xFA:
        if (i >= 3) AddCurve(store, p + i - 3, true);
        break;
      default:
        break;
    }
  }
  CloseRunningFigure(store, figureOpen);
  FreePath();
  if (store.overflow) {
    spanWidth = spanHeight = 0;
    return false;
  }

  outlineSpans.reserve(store.used / 2);
  std::vector<int32_t> crossings;
  for (int row = 0; row < spanHeight; ++row) {
    crossings.clear();
    for (uint32_t e = store.heads[size_t(row)]; e != 0; e = store.entries[e].next)
      crossings.push_back(int32_t(store.entries[e].crossing));
    std::sort(crossings.begin(), crossings.end());
    int winding = 0, start = 0;
    for (int32_t crossing : crossings) {
      const int column = crossing >> 1;
      if (winding == 0) start = column;
      winding += (crossing & 1) ? 1 : -1;
      if (winding == 0 && column > start) outlineSpans.push_back(Span{SpanKey(row, start), SpanKey(row, column)});
    }
  }
  return true;
}

// Joins the outline spans, shifted by dy rows and widened by d columns on
// each side, into the wide spans.
void Rasterizer::MergeWidened(int dy, int d) {
  const uint64_t shift = uint64_t(int64_t(dy)) << 32;
  // The result goes into the spare list, which then swaps with the wide one:
  // no allocation per merge once the lists have grown.
  std::vector<Span>& result = mergeSpare_;
  result.clear();
  result.reserve(wideSpans.size() + outlineSpans.size());
  size_t wi = 0, oi = 0;
  const size_t wn = wideSpans.size(), on = outlineSpans.size();
  auto shifted = [&](size_t i) {
    return Span{outlineSpans[i].start + shift - uint64_t(d), outlineSpans[i].end + shift + uint64_t(d)};
  };
  while (wi < wn || oi < on) {
    Span current;
    if (oi >= on || (wi < wn && wideSpans[wi].start <= shifted(oi).start))
      current = wideSpans[wi++];
    else
      current = shifted(oi++);
    for (;;) {
      if (wi < wn && wideSpans[wi].start <= current.end) {
        current.end = std::max(current.end, wideSpans[wi++].end);
      } else if (oi < on && shifted(oi).start <= current.end) {
        current.end = std::max(current.end, shifted(oi++).end);
      } else {
        break;
      }
    }
    result.push_back(current);
  }
  wideSpans.swap(result);
}

bool Rasterizer::WidenSpans(int rx, int ry) {
  // Radii beyond any sensible border only cost time: 256 pixels at most.
  constexpr int kMaxRadius = 8 * 256;
  rx = std::clamp(rx, 0, kMaxRadius);
  ry = std::clamp(ry, 0, kMaxRadius);
  wideBorder = std::max(rx, ry);
  wideSpans.clear();
  if (ry > 0) {
    for (int dy = -ry; dy <= ry; ++dy) {
      const float s = float(std::sqrt(double(ry) * ry - double(dy) * dy));
      const int dx = int(s * rx / ry + 0.5);
      MergeWidened(dy, dx);
    }
  } else if (rx > 0) {
    MergeWidened(0, rx);
  }
  std::vector<Span>().swap(mergeSpare_);
  return true;
}
