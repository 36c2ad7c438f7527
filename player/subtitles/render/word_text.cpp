// The shared text DC, style fonts, the word base and text runs.
#include <cmath>

#include "words.h"

HDC sharedTextDC = nullptr;

namespace {
int sharedTextDCUsers = 0;

// Glyph by glyph when letters are spaced, and always on the Windows 9x
// family (its whole-string paths ignore character extra).
bool GlyphByGlyph(const STSStyle& style) { return style.fontSpacing != 0 || (GetVersion() & 0x80000000) != 0; }
}  // namespace

// Constructing a word measures its font on this DC, so a user must be added before the first word
// is made.
void AddSharedTextDCUser() {
  if (sharedTextDCUsers++ > 0) return;
  sharedTextDC = CreateCompatibleDC(nullptr);
  SetBkMode(sharedTextDC, TRANSPARENT);
  SetTextColor(sharedTextDC, 0xFFFFFF);
  SetMapMode(sharedTextDC, MM_TEXT);
}

void ReleaseSharedTextDCUser() {
  // The first test keeps a surplus release from taking the count below zero.
  if (sharedTextDCUsers <= 0 || --sharedTextDCUsers > 0) return;
  DeleteDC(sharedTextDC);
  sharedTextDC = nullptr;
}

StyleFont::StyleFont(const STSStyle& style) {
  LOGFONTW lf = {};
  style.ToLogFont(lf);
  // The cell height, not the point size: sizes are already device units.
  lf.lfHeight = RoundHalfUp(style.fontSize);
  // These settings follow ToLogFont so that they replace whatever the style put into the same
  // fields.
  lf.lfOutPrecision = OUT_TT_PRECIS;
  lf.lfClipPrecision = CLIP_DEFAULT_PRECIS;
  lf.lfQuality = ANTIALIASED_QUALITY;
  lf.lfPitchAndFamily = DEFAULT_PITCH | FF_DONTCARE;
  font = CreateFontIndirectW(&lf);
  // If the style's font cannot be created, Arial is tried with the same size and settings.
  if (!font) {
    wcscpy(lf.lfFaceName, L"Arial");
    font = CreateFontIndirectW(&lf);
  }
  SelectedFont selected(sharedTextDC, font);
  // Zeroed first, so failed metrics give an ascent and descent of 0 rather than stray values.
  TEXTMETRICW tm = {};
  GetTextMetricsW(sharedTextDC, &tm);
  // Rounds 1/64 pixel to 1/8: 820 gives 824 >> 3 = 103.
  ascent = (tm.tmAscent + 4) >> 3;
  descent = (tm.tmDescent + 4) >> 3;
}

StyleFont::~StyleFont() {
  if (font) DeleteObject(font);
}

CWord::CWord(const STSStyle& style, const std::wstring& text, int karaokeType, int karaokeStart, int karaokeEnd)
    : text(text), style(style), karaokeType(karaokeType), karaokeStart(karaokeStart), karaokeEnd(karaokeEnd) {
  isLineBreak = isWhitespace = text.empty();
  const StyleFont font(style);
  // The vertical scale is applied here and the fraction dropped: 103 at 150 percent gives 154.
  // CPolygon replaces both values once its drawing has been parsed.
  ascent = int32_t(font.ascent * style.fontScaleY / 100);
  descent = int32_t(font.descent * style.fontScaleY / 100);
}

CWord::~CWord() = default;

bool CWord::TryAppend(CWord* w) {
  // Words merge only when they share style and karaoke type, neither is a line break, and the
  // following one has no karaoke duration of its own.
  if (!(style == w->style) || isLineBreak || w->isLineBreak || w->karaokeStart != w->karaokeEnd ||
      karaokeType != w->karaokeType)
    return false;
  isWhitespace = isWhitespace && w->isWhitespace;
  text += w->text;
  width += w->width;
  // The path and mask covered only the old text; this makes the next Prepare trace the joined one.
  // The appended word itself is not changed.
  isPrepared = false;
  preparedAt = POINT{0x7FFFFFFF, 0x7FFFFFFF};
  return true;
}

CText::CText(const STSStyle& style, const std::wstring& text, int karaokeType, int karaokeStart, int karaokeEnd)
    : CWord(style, text, karaokeType, karaokeStart, karaokeEnd) {
  // One blank is whitespace (two are not); an empty text stays a line break
  // that is also whitespace.
  isWhitespace = isLineBreak || text == L" ";
  const StyleFont font(style);
  // Declared after the font, so it is destroyed first: the old font is back in the DC before this
  // one is deleted.
  SelectedFont selected(sharedTextDC, font.font);
  double raw = 0;
  if (GlyphByGlyph(style)) {
    for (wchar_t c : text) {
      SIZE extent = {};
      GetTextExtentPoint32W(sharedTextDC, &c, 1, &extent);
      // The spacing is truncated to whole units for each letter, exactly as in BuildPath, so the
      // measured width and the traced outline agree.
      raw += extent.cx + int(style.fontSpacing);
    }
  } else {
    SIZE extent = {};
    GetTextExtentPoint32W(sharedTextDC, text.c_str(), int(wcslen(text.c_str())), &extent);
    raw = extent.cx;
  }
  // The sum is in 1/64 pixel; the cast comes before the shift, so 1000 at 100 percent gives 1004
  // >> 3 = 125.
  width = int32_t(style.fontScaleX / 100 * raw + 4) >> 3;
}

bool CText::BuildPath() {
  const StyleFont font(style);
  SelectedFont selected(sharedTextDC, font.font);
  if (GlyphByGlyph(style)) {
    int x = 0;
    bool first = true;
    for (wchar_t c : text) {
      SIZE extent;
      // Measured before the path is opened, so a failure does not return with one half recorded.
      if (!GetTextExtentPoint32W(sharedTextDC, &c, 1, &extent)) return false;
      OpenPartialPath(sharedTextDC, first);
      first = false;
      TextOutW(sharedTextDC, 0, 0, &c, 1);
      // Each glyph is drawn at 0,0 and handed over with its pen offset: advances of 600 and 500
      // with spacing 64 put the first three glyphs at 0, 664 and 1228.
      AppendPartialPath(sharedTextDC, x, 0);
      x += int(style.fontSpacing) + extent.cx;
    }
    return true;
  }
  const int length = int(wcslen(text.c_str()));
  SIZE extent;
  if (!GetTextExtentPoint32W(sharedTextDC, text.c_str(), length, &extent)) return false;
  OpenPath(sharedTextDC);
  TextOutW(sharedTextDC, 0, 0, text.c_str(), length);
  ClosePath(sharedTextDC);
  return true;
}

CWord* CText::Clone() const { return new CText(style, text, karaokeType, karaokeStart, karaokeEnd); }

// The cast gives null for drawings and for a null pointer, so both are refused before
// CWord::TryAppend reads the word.
bool CText::TryAppend(CWord* following) {
  return dynamic_cast<CText*>(following) != nullptr && CWord::TryAppend(following);
}
