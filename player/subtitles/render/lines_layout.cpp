// Breaking words into lines and placing the block of lines.
#include <algorithm>
#include <cstdlib>

#include "lines.h"

void CLine::Cover(const CWord& w) {
  ascent = std::max(ascent, w.ascent);
  descent = std::max(descent, w.descent);
  borderX = std::max(borderX, RoundHalfUp(w.style.outlineWidthX));
  borderY = std::max(borderY, RoundHalfUp(w.style.outlineWidthY));
}

// Rebuilds the kept words as clones, joining a word to the one before it when TryAppend accepts
// it, then recomputes the metrics from what is left, since Cover can only raise them.
void CLine::TrimAndMerge() {
  while (!words.empty() && words.front()->isWhitespace) {
    width -= words.front()->width;
    words.erase(words.begin());
  }
  while (!words.empty() && words.back()->isWhitespace) {
    width -= words.back()->width;
    words.pop_back();
  }
  // A line with nothing left keeps the ascent and descent gathered so far, so a blank line still
  // takes up height.
  if (words.empty()) return;
  std::vector<std::unique_ptr<CWord>> taken;
  taken.swap(words);
  for (const auto& w : taken) {
    if (words.empty() || !words.back()->TryAppend(w.get())) words.emplace_back(w->Clone());
  }
  ascent = descent = borderX = borderY = 0;
  for (const auto& w : words) Cover(*w);
}

CSubtitle::~CSubtitle() { Clear(); }

void CSubtitle::Clear() {
  lines.clear();
  words.clear();
  for (auto& e : effects) e.reset();
  clipper.reset();
}

// Styles 0 and 3 even out the lines: ten 90-wide words against maxWidth 400 give a target of 900 /
// 3 = 300, and adding words stops at 360. Style 3 then takes the last word off, giving 270, and
// leaves more for the lines below.
int CSubtitle::ComputeWrapWidth(size_t pos, int maxWidth) const {
  if (wrapStyle == 2) return 0x7FFFFFFF;
  if ((wrapStyle != 0 && wrapStyle != 3) || maxWidth <= 0) return maxWidth;
  int64_t full = 0;
  for (size_t i = pos; i < words.size() && !words[i]->isLineBreak; ++i) full += words[i]->width;
  const int64_t target = full / (std::llabs(full) / maxWidth + 1);
  int64_t w = 0, last = 0;
  size_t i = pos;
  for (; i < words.size() && w < target; ++i) {
    last = words[i]->width;
    if (std::llabs(w + last) < std::llabs(int64_t(maxWidth))) w += last;
  }
  if (wrapStyle == 3 && i < words.size()) w -= last;
  return int(w);
}

std::unique_ptr<CLine> CSubtitle::TakeNextLine(size_t& pos, int maxWidth) {
  if (pos >= words.size()) return nullptr;
  auto line = std::make_unique<CLine>();
  const int64_t wrap = ComputeWrapWidth(pos, maxWidth);
  bool empty = true;
  while (pos < words.size()) {
    const CWord& w = *words[pos++];
    line->Cover(w);
    if (w.isLineBreak) {
      if (empty) {
        line->ascent /= 2;
        line->descent /= 2;
        line->borderX = line->borderY = 0;
      }
      break;
    }
    // Neighbouring words of the same kind, such as one word split by a style change, move as one
    // group, so a line never wraps between them.
    size_t end = pos;
    int64_t groupWidth = w.width;
    while (end < words.size() && !words[end]->isLineBreak && words[end]->isWhitespace == w.isWhitespace)
      groupWidth += words[end++]->width;
    // The first group is taken even when too wide, so pos moves forward on each call; a later one
    // is put back and opens the next line.
    if (int64_t(line->width) + groupWidth > wrap && !empty) {
      --pos;
      break;
    }
    line->width = int32_t(line->width + groupWidth);
    for (size_t i = pos - 1; i < end; ++i) line->words.emplace_back(words[i]->Clone());
    pos = end;
    empty = false;
  }
  line->TrimAndMerge();
  return line;
}

void CSubtitle::LayoutLines(int W, int H, int L, int T, int R, int B) {
  topBorder = bottomBorder = 0;
  lines.clear();
  int widest = 0, height = 0;
  size_t pos = 0;
  while (auto line = TakeNextLine(pos, W - L - R)) {
    if (lines.empty()) topBorder = line->borderY;
    widest = std::max(widest, line->width + line->borderX);
    height += line->ascent + line->descent;
    const int border = line->borderY;
    lines.push_back(std::move(line));
    if (pos >= words.size()) {
      bottomBorder = border;
      break;
    }
  }
  int top, left;
  if (alignment <= 3)
    top = H - B - height;
  else if (alignment <= 6)
    top = (T + H - B - height + 1) / 2;
  else
    top = T;
  // The remainder picks left, centre or right. With W 640, side margins 20 and widest 200,
  // centring gives (20 + 640 - 200 - 20 + 1) / 2 = 220.
  switch (alignment % 3) {
    case 1:
      left = L;
      break;
    case 2:
      left = (L + W - widest - R + 1) / 2;
      break;
    default:
      left = W - widest - R;
      break;
  }
  rect = RECT{left, top, left + widest, top + height};
}
