// USF values and the conversion of the intermediate USF document into the
// subtitle document; the USF entry of the reader table.
#include <windows.h>

#include <cwchar>

#include "html_colors.h"
#include "subtitle_document.h"
#include "subtitle_readers.h"
#include "usf_subtitles.h"

namespace {

// Turns the strings of a parsed USF file into numbers, colours, styles and timed entries of the
// subtitle document. ReadUsf recognises the format, has CUSFSubtitles load the file by its path,
// and then calls FillDocument. That registers the styles first, through DocumentStyle, and
// afterwards inserts the texts, with placement and wrapping turned into override tags in front of
// the text. Percentage margins resolve against the 640 by 480 screen set here, which also becomes
// the document's script size.
constexpr int32_t kScreenWidth = 640, kScreenHeight = 480;

bool Same(const std::wstring& a, const wchar_t* b) { return _wcsicmp(a.c_str(), b) == 0; }

// A decimal number as the C library reads one (0 when there is none).
int32_t Decimal(const std::wstring& value) { return int32_t(wcstol(value.c_str(), nullptr, 10)); }

// Everything but "no" counts as 1, even an empty string, so callers test for an empty value first.
int WrapNumber(const std::wstring& wrap) { return Same(wrap, L"no") ? 2 : 1; }

// A word that is neither in the table nor a number gives 0, which DocumentStyle replaces with 400.
int FontWeight(const std::wstring& value) {
  struct {
    const wchar_t* name;
    int weight;
  } const names[] = {{L"normal", 400}, {L"bold", 700}, {L"lighter", 300}, {L"bolder", 600}};
  for (const auto& n : names) {
    if (Same(value, n.name)) return n.weight;
  }
  return Decimal(value);
}

// Splits each colour into its low 24 bits and an alpha, and moves the colour's own top byte
// towards 255 by the font's alpha percentage. With a top byte of 128 and 50 percent the result is
// 128 + 127 * 50 / 100 = 191; at 0 percent the top byte is kept, and at 100 it becomes 255.
void SetColours(const USFFontAttributes& font, STSStyle& style) {
  int32_t percent = Decimal(font.values[USFFontAttributes::kAlpha]) & 0xFF;
  if (percent > 100) percent = 100;
  for (int n = 0; n < 4; n++) {
    uint32_t colour = ParseUsfColour(font.values[size_t(USFFontAttributes::kColour1 + n)]);
    uint32_t base = colour >> 24;
    style.colors[n] = colour & 0xFFFFFF;
    style.alpha[n] = uint8_t(base + (255 - base) * uint32_t(percent) / 100);
  }
}

// Builds a new style that the caller must take over; FillDocument hands it straight to
// RegisterStyle. Most values are copied only when the USF string is not empty, so an absent one
// leaves the default of STSStyle in place. Alignment and colours are set in any case, through
// helpers that have their own fallback for empty input.
STSStyle* DocumentStyle(const USFStyle& usf) {
  const auto& f = usf.font.values;
  const auto& p = usf.placement.values;
  auto set = [](const std::wstring& v) { return !v.empty(); };
  STSStyle* style = new STSStyle;
  if (set(p[USFPlacement::kHorizontalMargin])) {
    style->marginRect.left = style->marginRect.right =
        ResolveUsfLength(p[USFPlacement::kHorizontalMargin], kScreenWidth);
  }
  if (set(p[USFPlacement::kVerticalMargin])) {
    style->marginRect.top = style->marginRect.bottom =
        ResolveUsfLength(p[USFPlacement::kVerticalMargin], kScreenHeight);
  }
  style->alignment = UsfAlignmentNumber(p[USFPlacement::kAlignment]);
  if (set(p[USFPlacement::kRelativeTo])) style->relativeTo = Same(p[USFPlacement::kRelativeTo], L"video") ? 1 : 0;
  style->borderStyle = 0;
  if (set(f[USFFontAttributes::kOutline])) {
    style->outlineWidthX = style->outlineWidthY = Decimal(f[USFFontAttributes::kOutline]);
  }
  if (set(f[USFFontAttributes::kShadow])) {
    style->shadowDepthX = style->shadowDepthY = Decimal(f[USFFontAttributes::kShadow]);
  }
  SetColours(usf.font, *style);
  if (set(f[USFFontAttributes::kFace])) style->fontName = f[USFFontAttributes::kFace];
  if (set(f[USFFontAttributes::kSize])) style->fontSize = Decimal(f[USFFontAttributes::kSize]);
  if (set(f[USFFontAttributes::kWeight])) style->fontWeight = FontWeight(f[USFFontAttributes::kWeight]);
  // Catches a weight that was given but not understood, as well as a plain "0".
  if (style->fontWeight == 0) style->fontWeight = 400;
  if (set(f[USFFontAttributes::kItalic])) style->italic = Same(f[USFFontAttributes::kItalic], L"yes");
  if (set(f[USFFontAttributes::kUnderline])) style->underline = Same(f[USFFontAttributes::kUnderline], L"yes");
  if (set(p[USFPlacement::kRotateZ])) style->angleZ = Decimal(p[USFPlacement::kRotateZ]);
  if (set(p[USFPlacement::kRotateX])) style->angleX = Decimal(p[USFPlacement::kRotateX]);
  if (set(p[USFPlacement::kRotateY])) style->angleY = Decimal(p[USFPlacement::kRotateY]);
  style->charSet = 1;
  return style;
}

// The format must take exactly one int and fit the 32-unit buffer with its terminator. The longest
// result of the tags used here, such as {\rz-2147483648}, is 16 units.
std::wstring Tag(const wchar_t* format, int value) {
  wchar_t tag[32];
  swprintf(tag, 32, format, value);
  return tag;
}

}  // namespace

// Splits at colons, points and commas and weighs the fields from the right as milliseconds,
// seconds, minutes and hours. "01:02:03.500" gives 500 + 3000 + 120000 + 3600000 = 3723500. More
// than four fields, or a field without a number, gives -1, while an empty string gives 0.
int32_t ParseUsfTime(const std::wstring& value) {
  std::vector<std::wstring> fields;
  size_t at = 0;
  while (at < value.size()) {
    size_t end = value.find_first_of(L":.,", at);
    if (end == std::wstring::npos) end = value.size();
    // Adjacent separators produce no field, so "1::5" has two fields, not three.
    if (end > at) fields.push_back(value.substr(at, end - at));
    at = end + 1;
  }
  if (fields.size() > 4) return -1;
  static const uint32_t kWeights[] = {1, 1000, 60000, 3600000};
  // The sum is unsigned so that very large fields wrap, where signed arithmetic would be
  // undefined.
  uint32_t total = 0;
  for (size_t i = 0; i < fields.size(); i++) {
    // Counting back from the last field pairs it with weight 1 however many fields there are.
    const wchar_t* text = fields[fields.size() - 1 - i].c_str();
    wchar_t* end = nullptr;
    long number = wcstol(text, &end, 10);
    // No digits read: wcstol leaves the end at the start.
    if (end == text) return -1;
    total += uint32_t(number) * kWeights[i];
  }
  return int32_t(total);
}

// Accepts hex digits after one or more # signs, or an HTML colour name. An empty string or an
// unknown name gives 0.
uint32_t ParseUsfColour(const std::wstring& value) {
  uint32_t rgb = 0;
  if (value.empty()) return 0;
  if (value[0] == L'#') {
    size_t digits = value.find_first_not_of(L'#');
    rgb = uint32_t(wcstol(digits == std::wstring::npos ? L"" : value.c_str() + digits, nullptr, 16));
  } else if (!LookupHtmlColor(value, rgb)) {
    return 0;
  }
  // Swaps the lowest and third bytes to get from RRGGBB to the BBGGRR order of Windows colours,
  // keeping green and the top byte: "#40FF8000" becomes 0x400080FF. SetColours later reads that
  // top byte as the base of the alpha.
  return (rgb & 0xFF00FF00u) | (rgb & 0xFF) << 16 | (rgb >> 16 & 0xFF);
}

// The result is the table index plus one, so the order of the names matters: "TopLeft" is at index
// 6 and gives 7. Unknown or empty values fall back to 2, bottom centre.
int UsfAlignmentNumber(const std::wstring& value) {
  static const wchar_t* const kNames[] = {L"BottomLeft", L"BottomCenter", L"BottomRight",
                                          L"MiddleLeft", L"MiddleCenter", L"MiddleRight",
                                          L"TopLeft",    L"TopCenter",    L"TopRight"};
  for (int i = 0; i < 9; i++) {
    if (Same(value, kNames[i])) return i + 1;
  }
  return 2;
}

int32_t ResolveUsfLength(const std::wstring& value, int32_t reference) {
  if (value.empty()) return 0;
  int32_t number = Decimal(value);
  if (value.find(L'%') == std::wstring::npos) return number;
  // The product is formed in 64 bits so a large percentage cannot overflow before the division.
  // "10%" of 640 gives 64, and fractions are cut off: "33%" of 480 gives 158.
  return int32_t(int64_t(number) * reference / 100);
}

bool CUSFSubtitles::FillDocument(CSimpleTextSubtitle& doc) const {
  doc.scriptWidth = kScreenWidth;
  doc.scriptHeight = kScreenHeight;
  doc.wrapStyle = 1;
  doc.scaledBorderAndShadow = true;
  for (const auto& s : styles) {
    const std::wstring& wrap = s->font.values[USFFontAttributes::kWrap];
    // The wrap of the Default style becomes that of the whole document. This loop has to finish
    // before the texts are handled, since they are compared with doc.wrapStyle.
    if (Same(s->name, L"Default") && !wrap.empty()) doc.wrapStyle = WrapNumber(wrap);
    doc.RegisterStyle(s->name, DocumentStyle(*s));
  }
  for (const auto& t : texts) {
    const auto& p = t->placement.values;
    std::wstring text = t->text;
    if (!p[USFPlacement::kAlignment].empty()) {
      // Each tag is put in front of what is already there, so the finished text starts with the
      // tag added last: \q, \ry, \rx, \rz and then \an.
      text = Tag(L"{\\an%d}", UsfAlignmentNumber(p[USFPlacement::kAlignment])) + text;
    }
    const struct {
      int index;
      const wchar_t* format;
    } rotations[] = {{USFPlacement::kRotateZ, L"{\\rz%d}"},
                     {USFPlacement::kRotateX, L"{\\rx%d}"},
                     {USFPlacement::kRotateY, L"{\\ry%d}"}};
    for (const auto& r : rotations) {
      // An absent rotation reads as 0 and adds no tag.
      int32_t angle = Decimal(p[size_t(r.index)]);
      if (angle != 0) text = Tag(r.format, angle) + text;
    }
    if (!Same(t->style, L"Default")) {
      for (const auto& s : styles) {
        const std::wstring& wrap = s->font.values[USFFontAttributes::kWrap];
        if (s->name != t->style || wrap.empty()) continue;
        // A tag is needed only where the text's style differs from the document: with
        // doc.wrapStyle at 1, a style whose wrap is "no" adds {\q2}.
        if (WrapNumber(wrap) != doc.wrapStyle) text = Tag(L"{\\q%d}", WrapNumber(wrap)) + text;
        break;
      }
    }
    RECT margins = {0, 0, 0, 0};
    if (!p[USFPlacement::kHorizontalMargin].empty()) {
      margins.left = margins.right = ResolveUsfLength(p[USFPlacement::kHorizontalMargin], kScreenWidth);
    }
    if (!p[USFPlacement::kVerticalMargin].empty()) {
      margins.top = margins.bottom = ResolveUsfLength(p[USFPlacement::kVerticalMargin], kScreenHeight);
    }
    doc.InsertEntry(text, true, t->start, t->stop, t->style, L"", L"", margins, 0, -1);
  }
  return true;
}

// Scans for the first line containing the USFSubtitles marker, in exactly that case, and lets that
// match decide. The lines read here only identify the format; the content is loaded separately
// from the path. FillDocument runs only after a successful load, so a failed one leaves the
// document untouched.
bool ReadUsf(CTextFile& file, CSimpleTextSubtitle& doc, int) {
  std::wstring line;
  while (file.ReadLine(line)) {
    if (line.find(L"USFSubtitles") == std::wstring::npos) continue;
    CUSFSubtitles usf;
    return usf.LoadFile(file.GetFilePath()) && usf.FillDocument(doc);
  }
  return false;
}
