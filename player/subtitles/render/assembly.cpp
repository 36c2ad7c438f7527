// Subtitle assembly: one entry becomes a laid-out CSubtitle. Its text is
// walked block by block: override blocks ("{...}") and HTML-like tags
// ("<...>") change the current style, the text between them becomes words
// (or a drawing in drawing mode), then margins, effect clip and lines.
#include <algorithm>
#include <cwctype>

#include "rendered_document.h"
#include "text_helpers.h"

namespace {


// Goes on after the inserted text, so a replacement that contains from is not replaced again. from
// must not be empty, or the loop would not end.
void ReplaceAll(std::wstring& s, const std::wstring& from, const std::wstring& to) {
  for (size_t p = 0; (p = s.find(from, p)) != std::wstring::npos; p += to.size()) s.replace(p, from.size(), to);
}

void CompensateAspect(STSStyle& style, int mode, double r) {
  // Styles whose two scales already differ are left alone. Modes 1 and 2 both bring X over Y to r,
  // the first by shrinking one scale, the second by growing one: from 100 and 100 with r = 2, mode
  // 1 gives 100 and 50, mode 2 gives 200 and 100.
  if (style.fontScaleX / style.fontScaleY != 1 || r == 1) return;
  switch (mode) {
    case 1:
      if (r < 1) style.fontScaleX *= r;
      else if (r > 1) style.fontScaleY /= r;
      break;
    case 2:
      if (r < 1) style.fontScaleY /= r;
      else if (r > 1) style.fontScaleX *= r;
      break;
    case 3:
      style.fontScaleX *= r;
      break;
    default:
      break;
  }
}

}  // namespace

// Returns a pointer that subtitleCache owns. An animated entry is built anew on each call and
// replaces its cached subtitle, which ends the life of the pointer handed out before. An index out
// of range throws.
CSubtitle* CRenderedTextSubtitle::AssembleSubtitle(int i) {
  if (i < 0 || i >= GetEntryCount()) throw CSubtitleError{E_INVALIDARG};
  auto cached = subtitleCache.find(i);
  if (cached != subtitleCache.end() && !cached->second->isAnimated) return cached->second.get();

  auto sub = std::make_unique<CSubtitle>();
  std::wstring text = EntryTextWide(i, true);
  STSStyle style;
  CopyStyleOfEntry(i, style);
  CompensateAspect(style, aspectCompensation, aspectRatio);
  // Copied after the aspect change, so that base holds the same scales the walk starts with.
  const STSStyle base = style;

  sub->clipRect = RECT{0, 0, screenSize.cx >> 3, screenSize.cy >> 3};
  sub->alignment = -style.alignment;
  sub->wrapStyle = wrapStyle;
  sub->isAnimated = false;
  sub->relativeTo = style.relativeTo;
  const bool inVideo = sub->relativeTo == 1;
  const double w = inVideo ? videoRect.right - videoRect.left : screenSize.cx;
  const double h = inVideo ? videoRect.bottom - videoRect.top : screenSize.cy;
  // Pixels per script unit, since w is in 1/8 pixel: a 1920 pixel width is 15360, and a script 640
  // wide gives 15360 / 5120 = 3.
  sub->scaleX = scriptWidth <= 0 ? 1.0 : w / (scriptWidth * 8.0);
  sub->scaleY = scriptHeight <= 0 ? 1.0 : h / (scriptHeight * 8.0);

  // These members carry state from one run of text to the next, so leftovers of the previous entry
  // must go before the walk.
  animationEnd = animationStart = 0;
  animationAccel = 1.0;
  karaokeType = karaokeStart = karaokeEnd = 0;
  drawingLevel = drawingBaseline = 0;

  const STSEntry& entry = GetEntry(i);
  // Runs after the scales are set, which it uses, and before the walk, because a banner changes
  // the wrap style that SplitTextIntoWords reads.
  ParseEffect(sub.get(), entry.effect);
  WalkText(sub.get(), text, style, base);

  const auto& fx = sub->effects;
  if (fx[OriginEffect] && (fx[MoveEffect] || fx[BannerEffect] || fx[ScrollEffect])) sub->isAnimated = true;
  sub->alignment = std::abs(sub->alignment);

  RECT m = entry.marginRect;
  if (m.left == 0) m.left = base.marginRect.left;
  if (m.top == 0) m.top = base.marginRect.top;
  if (m.right == 0) m.right = base.marginRect.right;
  if (m.bottom == 0) m.bottom = base.marginRect.bottom;
  int left = TruncatedInt(m.left * sub->scaleX * 8), top = TruncatedInt(m.top * sub->scaleY * 8);
  int right = TruncatedInt(m.right * sub->scaleX * 8), bottom = TruncatedInt(m.bottom * sub->scaleY * 8);
  if (inVideo) {
    // Margins count from the video's edges here, so the gap between video and screen is added on
    // each side.
    left += videoRect.left;
    top += videoRect.top;
    right += screenSize.cx - videoRect.right;
    bottom += screenSize.cy - videoRect.bottom;
  }
  sub->BuildEffectClipper(screenSize.cx, screenSize.cy);
  sub->LayoutLines(screenSize.cx, screenSize.cy, left, top, right, bottom);
  CSubtitle* result = sub.get();
  subtitleCache[i] = std::move(sub);
  return result;
}

void CRenderedTextSubtitle::WalkText(CSubtitle* sub, std::wstring& text, STSStyle& style, const STSStyle& base) {
  // An HTML-like tag longer than this is text: no tag that is understood
  // comes near it, and re-reading long "<" runs would make the walk quadratic.
  constexpr size_t kMaxHtmlTag = 1024;
  const size_t length = text.size();
  // The next "}" and ">" at or after pos, found again only once pos passes
  // them, so that unclosed "{" and "<" cost no rescans.
  size_t braceClose = 0, angleClose = 0;
  bool braceFound = false, angleFound = false;
  auto nextClose = [&](wchar_t c, size_t pos, size_t& cache, bool& found) {
    if (!found || cache < pos) {
      // A missing close is cached as npos, which no pos exceeds, so it is searched for only once.
      cache = text.find(c, pos);
      found = true;
    }
    return cache;
  };
  size_t pos = 0;
  while (pos < length) {
    size_t n;
    bool tagDone = false;
    if (text[pos] == L'{') {
      const size_t close = nextClose(L'}', pos, braceClose, braceFound);
      if (close != std::wstring::npos) {
        ParseOverrideTags(sub, text.substr(pos + 1, close - pos - 1), style, base, false);
        pos = close + 1;
        tagDone = true;
      }
    } else if (text[pos] == L'<') {
      const size_t close = nextClose(L'>', pos, angleClose, angleFound);
      if (close != std::wstring::npos && close - pos <= kMaxHtmlTag &&
          ParseHtmlTag(sub, text.substr(pos + 1, close - pos - 1), style, base)) {
        pos = close + 1;
        tagDone = true;
      }
    }
    if (tagDone) {
      const size_t next = text.find_first_of(L"{<", pos);
      n = (next == std::wstring::npos ? length : next) - pos;
      if (n == 0) continue;
    } else {
      // When no tag was read, a brace or bracket at pos is kept as text; searching from the next
      // character keeps the run from being empty.
      const size_t next = text.find_first_of(L"{<", pos + 1);
      n = (next == std::wstring::npos ? length : next) - pos;
    }
    const std::wstring run = text.substr(pos, n);
    pos += n;
    // Scaled on a copy: style stays in script units for the tags and runs that follow, which would
    // otherwise be scaled twice.
    STSStyle screen = style;
    screen.fontSize = sub->scaleY * screen.fontSize * 64;
    screen.fontSpacing = sub->scaleX * screen.fontSpacing * 64;
    const double bx = scaledBorderAndShadow ? sub->scaleX : 1, by = scaledBorderAndShadow ? sub->scaleY : 1;
    screen.outlineWidthX *= bx * 8;
    screen.shadowDepthX *= bx * 8;
    screen.outlineWidthY *= by * 8;
    screen.shadowDepthY *= by * 8;
    if (drawingLevel != 0)
      AddDrawingWord(sub, run, screen);
    else
      SplitTextIntoWords(sub, run, screen);
  }
}

// Each blank and each line break becomes a word of its own, a break as an empty one: "Hi all\Nyou"
// gives "Hi", " ", "all", "" and "you".
void CRenderedTextSubtitle::SplitTextIntoWords(CSubtitle* sub, const std::wstring& input, const STSStyle& style) {
  std::wstring text = input;
  ReplaceAll(text, L"\\N", L"\n");
  ReplaceAll(text, L"\\n", sub->wrapStyle >= 2 && sub->wrapStyle != 3 ? L"\n" : L" ");
  ReplaceAll(text, L"\\h", L"\x00A0");
  size_t wordStart = 0;
  auto append = [&](const std::wstring& t) {
    sub->words.emplace_back(new CText(style, t, karaokeType, karaokeStart, karaokeEnd));
    // Only the first word after a karaoke tag gets the time span; the ones after it start and end
    // at karaokeEnd.
    karaokeStart = karaokeEnd;
  };
  // Goes one step past the end, where the zero character flushes the last word.
  for (size_t i = 0; i <= text.size(); ++i) {
    const wchar_t c = i < text.size() ? text[i] : L'\0';
    if (c != L' ' && c != L'\n' && c != L'\0') continue;
    if (i > wordStart) append(text.substr(wordStart, i - wordStart));
    if (c == L'\n') append(L"");
    else if (c == L' ') append(L" ");
    wordStart = i + 1;
    if (c == L'\0') break;
  }
}

void CRenderedTextSubtitle::ParseEffect(CSubtitle* sub, const std::wstring& field) {
  const std::wstring effect = subtitle_text::TrimChars(field, L" ");
  if (effect.empty()) return;
  const size_t semi = effect.find(L';');
  // The name keeps its semicolon, so an effect without parameters matches none of the names below.
  std::wstring name = semi == std::wstring::npos ? effect : effect.substr(0, semi + 1);
  const std::wstring numbers = semi == std::wstring::npos ? L"" : effect.substr(semi + 1);
  name = subtitle_text::Lower(name);
  int v[4] = {0, 0, 0, 0};
  if (name == L"banner;") {
    if (swscanf(numbers.c_str(), L"%d;%d;%d", &v[0], &v[1], &v[2]) < 1) return;
    auto e = std::make_unique<SubtitleEffect>();
    e->kind = BannerEffect;
    e->param[0] = std::max(TruncatedInt(v[0] / sub->scaleX), 1);
    e->param[1] = v[1];
    e->param[2] = TruncatedInt(v[2] * sub->scaleX);
    sub->effects[BannerEffect] = std::move(e);
    sub->wrapStyle = 2;
  } else if (name == L"scroll up;" || name == L"scroll down;") {
    if (swscanf(numbers.c_str(), L"%d;%d;%d;%d", &v[0], &v[1], &v[2], &v[3]) < 3) return;
    if (v[1] < v[0]) std::swap(v[0], v[1]);
    auto e = std::make_unique<SubtitleEffect>();
    e->kind = ScrollEffect;
    e->param[0] = TruncatedInt(v[0] * sub->scaleY * 8);
    e->param[1] = TruncatedInt(v[1] * sub->scaleY * 8);
    e->param[2] = std::max(TruncatedInt(v[2] / sub->scaleY), 1);
    // Tells the two names apart by length: "scroll down;" has 12 characters, "scroll up;" has 10.
    e->param[3] = name.size() == 12 ? 1 : 0;
    e->param[4] = TruncatedInt(v[3] * sub->scaleY);
    sub->effects[ScrollEffect] = std::move(e);
  }
}
