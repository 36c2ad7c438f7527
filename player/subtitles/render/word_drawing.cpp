// Drawings: the command parser ("m", "n", "l", "b", "s", "p", "c" with
// integer coordinates), drawing words and clip masks made from drawings.
#include <algorithm>
#include <climits>
#include <cstring>
#include <cwchar>
#include <new>

#include "words.h"

int32_t TruncatedInt(double v) {
  // NaN is the one value unequal to itself. It would fail both range tests below, and casting it
  // to an integer is undefined.
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return int32_t(v);
}

// Leading blanks go with the number: " 12 7" gives 12 and leaves " 7". On failure neither argument
// is changed.
bool ReadDrawingNumber(std::wstring& text, int& value) {
  const wchar_t* start = text.c_str();
  wchar_t* end = nullptr;
  const long v = wcstol(start, &end, 10);
  if (end == start) return false;
  value = int(v);
  text.erase(0, size_t(end - start));
  return true;
}

CPolygon::CPolygon(const STSStyle& style, const std::wstring& drawing, int karaokeType, int karaokeStart,
                   int karaokeEnd, double scaleX, double scaleY, int baselineOffset)
    : CWord(style, drawing, karaokeType, karaokeStart, karaokeEnd),
      scaleX(scaleX),
      scaleY(scaleY),
      baselineOffset(baselineOffset) {
  ParseDrawing();
}

// Splits the text at its command letters, turns the number pairs of each token into typed points,
// then scales them to 1/64 pixel and derives the metrics. On false both lists are empty and the
// font metrics set by CWord stay.
bool CPolygon::ParseDrawing() {
  // Parsed points are already scaled; a second pass would append to them and scale them again.
  if (!commandTypes.empty()) return true;
  static const wchar_t kCommands[] = L"mnlbspc";
  std::wstring marked;
  marked.reserve(text.size() * 2);
  for (wchar_t c : text) {
    // wcschr also finds the terminating zero of its set, hence the extra test. "m 0 0l 8 0"
    // becomes "*m 0 0*l 8 0", so the letters need no blanks around them.
    if (wcschr(kCommands, c) && c != 0) marked += L'*';
    marked += c;
  }

  int firstMove = -1, splineStart = -1;
  bool sawMove = false;
  // Takes whole pairs: "1 2 3" gives one point and drops the 3. Types and points must grow
  // together, as they are matched by index.
  auto readPoints = [&](std::wstring& token, BYTE type, size_t most) {
    size_t read = 0;
    int x, y;
    while (read < most && ReadDrawingNumber(token, x) && ReadDrawingNumber(token, y)) {
      commandTypes.push_back(type);
      commandPoints.push_back(POINT{x, y});
      ++read;
    }
    return read;
  };
  size_t pos = 0;
  while (pos <= marked.size()) {
    size_t next = marked.find(L'*', pos);
    if (next == std::wstring::npos) next = marked.size();
    std::wstring token = marked.substr(pos, next - pos);
    pos = next + 1;
    if (token.empty()) continue;
    const wchar_t command = token[0];
    // When only letters and blanks are left, the search gives npos and the whole token is erased.
    token.erase(0, token.find_first_not_of(L"mnlbspc "));
    const size_t before = commandPoints.size();
    switch (command) {
      case L'm':
        if (!sawMove) firstMove = int(before);
        sawMove = true;
        readPoints(token, PT_MOVETO, SIZE_MAX);
        break;
      case L'n':
        readPoints(token, 0xFE, SIZE_MAX);
        break;
      case L'l':
        readPoints(token, PT_LINETO, SIZE_MAX);
        break;
      case L'b': {
        const size_t read = readPoints(token, PT_BEZIERTO, SIZE_MAX);
        // A Bezier segment takes three points, so a remainder is cut off: 7 points read leave 6.
        commandTypes.resize(before + read / 3 * 3);
        commandPoints.resize(before + read / 3 * 3);
        break;
      }
      case L's': {
        splineStart = int(before);
        // A spline needs three points to start. Fewer are taken back, and a later "c" then has
        // nothing to close.
        if (readPoints(token, 0xFC, 3) < 3) {
          commandTypes.resize(before);
          commandPoints.resize(before);
          splineStart = -1;
        }
        readPoints(token, 0xFA, SIZE_MAX);
        break;
      }
      case L'p':
        readPoints(token, 0xFA, SIZE_MAX);
        break;
      case L'c':
        // Closes the spline by repeating the point before it and its first two points: with
        // splineStart 1, points 0, 1 and 2. A spline at index 0 has no point before it and is left
        // as it is.
        if (splineStart > 0) {
          for (int i = splineStart - 1; i <= splineStart + 1; ++i) {
            commandTypes.push_back(0xFA);
            commandPoints.push_back(commandPoints[size_t(i)]);
          }
          splineStart = -1;
        }
        break;
      default:
        break;
    }
  }
  // firstMove is the number of points read before the first "m"; a drawing with points ahead of it
  // is rejected whole.
  if (!sawMove || firstMove != 0) {
    commandTypes.clear();
    commandPoints.clear();
    return false;
  }

  // The limits start inside out, so without points the spans come out negative and are raised to
  // 0. 64 bits keep the differences from overflowing.
  int64_t minX = 0x7FFFFFFF, minY = 0x7FFFFFFF, maxX = -0x7FFFFFFF, maxY = -0x7FFFFFFF;
  for (POINT& p : commandPoints) {
    p.x = TruncatedInt(scaleX * 64 * p.x);
    p.y = TruncatedInt(p.y * (scaleY * 64));
    minX = std::min<int64_t>(minX, p.x);
    maxX = std::max<int64_t>(maxX, p.x);
    minY = std::min<int64_t>(minY, p.y);
    maxY = std::max<int64_t>(maxY, p.y);
  }
  const double spanX = double(std::max<int64_t>(maxX - minX, 0));
  const double spanY = double(std::max<int64_t>(maxY - minY, 0));
  const double b = TruncatedInt(scaleY * 64 * baselineOffset);
  // Adding 4 and shifting by 3 rounds 1/64 pixel to 1/8: a span of 640 at 100 percent gives 644 >>
  // 3 = 80, ten pixels.
  width = TruncatedInt(TruncatedInt(style.fontScaleX / 100 * spanX) + 4.0) >> 3;
  ascent = TruncatedInt(TruncatedInt(style.fontScaleY / 100 * (spanY - b)) + 4.0) >> 3;
  descent = TruncatedInt(TruncatedInt(style.fontScaleY / 100 * b) + 4.0) >> 3;
  return true;
}

bool CPolygon::BuildPath() {
  const size_t count = commandPoints.size();
  if (count == 0) return false;
  try {
    if (pathTypes.size() != count) {
      pathTypes.resize(count);
      pathPoints.resize(count);
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  // Transform overwrites the path points in place, so it gets a copy and the parsed commands stay
  // intact.
  std::copy(commandTypes.begin(), commandTypes.end(), pathTypes.begin());
  std::copy(commandPoints.begin(), commandPoints.end(), pathPoints.begin());
  pathPointCount = int(count);
  return true;
}

CWord* CPolygon::Clone() const {
  return new CPolygon(style, text, karaokeType, karaokeStart, karaokeEnd, scaleX, scaleY, baselineOffset);
}

// CWord::TryAppend joins texts and adds widths but would not parse the points again, so drawings
// stay separate words.
bool CPolygon::TryAppend(CWord*) { return false; }

CClipper::CClipper(const std::wstring& drawing, int maskWidth, int maskHeight, double scaleX, double scaleY,
                   bool inverse)
    : CPolygon(STSStyle(), drawing, 0, 0, 0, scaleX, scaleY, 0) {
  // Negative sizes must be turned away before the unsigned casts below. Returning here leaves
  // alphaMask empty and maskSize 0 x 0.
  if (maskWidth < 0 || maskHeight < 0) return;
  if (uint64_t(maskWidth) * uint64_t(maskHeight) > kMaxMaskBytes) return;
  try {
    alphaMask.assign(size_t(maskWidth) * size_t(maskHeight), 0);
  } catch (const std::bad_alloc&) {
    return;
  }
  maskSize = SIZE{maskWidth, maskHeight};
  this->inverse = inverse;
  Prepare(POINT{0, 0}, POINT{0, 0});
  if (mask.empty()) return;

  // The body layer, its top left at the mask's rounded offset.
  int left = (maskOffsetX + 4) >> 3, top = (maskOffsetY + 4) >> 3;
  int skipX = 0, skipY = 0;
  // The part left of or above the surface is skipped in the source: left -3 skips three columns
  // and starts at 0.
  if (left < 0) skipX = -left, left = 0;
  if (top < 0) skipY = -top, top = 0;
  const int columns = std::min(this->maskWidth - skipX, maskWidth - left);
  const int rows = std::min(this->maskHeight - skipY, maskHeight - top);
  if (columns <= 0 || rows <= 0) return;
  for (int y = 0; y < rows; ++y) {
    // The rendered mask holds two bytes per pixel, the body layer first. this->maskWidth is the
    // rendered mask's width, plain maskWidth the parameter's.
    const BYTE* src = mask.data() + (size_t(skipY + y) * this->maskWidth + skipX) * 2;
    BYTE* dst = alphaMask.data() + size_t(top + y) * maskWidth + left;
    for (int x = 0; x < columns; ++x) dst[x] = src[x * 2];
  }
  if (inverse)
    for (BYTE& b : alphaMask) b = BYTE(64 - b);
}

CWord* CClipper::Clone() const {
  return new CClipper(text, int(maskSize.cx), int(maskSize.cy), scaleX, scaleY, inverse);
}

bool CClipper::TryAppend(CWord*) { return false; }
