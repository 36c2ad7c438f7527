// Subtitle styles: defaults, comparison, the text form and the tokenizer.
#include "sts_style.h"

#include "text_helpers.h"

#include <cstdarg>
#include <cstdio>
#include <cwchar>
#include <cwctype>

namespace {

// A fixed set of blanks, so parsing does not change with the locale as it could with iswspace.
bool IsBlank(wchar_t c) {
  return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n' || c == L'\v' || c == L'\f';
}

std::wstring Lower(std::wstring s) {
  for (wchar_t& c : s) c = wchar_t(towlower(c));
  return s;
}

}  // namespace

void STSStyle::SetDefault() {
  marginRect = RECT{20, 20, 20, 20};
  alignment = 2;
  borderStyle = 0;
  outlineWidthX = outlineWidthY = 2.0;
  shadowDepthX = shadowDepthY = 3.0;
  colors[0] = 0x00FFFFFF;
  colors[1] = 0x0000FFFF;
  colors[2] = colors[3] = 0;
  alpha[0] = alpha[1] = alpha[2] = 0;
  alpha[3] = 128;
  charSet = DEFAULT_CHARSET;
  fontName = L"Arial";
  fontSize = 18.0;
  fontScaleX = fontScaleY = 100.0;
  fontSpacing = 0.0;
  fontWeight = FW_BOLD;
  italic = underline = strikeOut = 0;
  edgeBlur = 0;
  gaussianBlur = 0.0;
  angleZ = angleX = angleY = 0.0;
  shearX = shearY = 0.0;
  relativeTo = 2;
}

// Compares the fields that describe the font, including its scale, spacing and rotation.
// operator== builds on this and adds colours, margins, outline, shadow and blur.
bool STSStyle::FontEquals(const STSStyle& o) const {
  return charSet == o.charSet && fontName == o.fontName && fontSize == o.fontSize && fontScaleX == o.fontScaleX &&
         fontScaleY == o.fontScaleY && fontSpacing == o.fontSpacing && fontWeight == o.fontWeight &&
         italic == o.italic && underline == o.underline && strikeOut == o.strikeOut && angleZ == o.angleZ &&
         angleX == o.angleX && angleY == o.angleY;
}

bool STSStyle::operator==(const STSStyle& o) const {
  for (int i = 0; i < 4; i++) {
    if (colors[i] != o.colors[i] || alpha[i] != o.alpha[i]) return false;
  }
  return marginRect.left == o.marginRect.left && marginRect.top == o.marginRect.top &&
         marginRect.right == o.marginRect.right && marginRect.bottom == o.marginRect.bottom &&
         alignment == o.alignment && borderStyle == o.borderStyle && outlineWidthX == o.outlineWidthX &&
         outlineWidthY == o.outlineWidthY && shadowDepthX == o.shadowDepthX && shadowDepthY == o.shadowDepthY &&
         edgeBlur == o.edgeBlur && gaussianBlur == o.gaussianBlur && relativeTo == o.relativeTo && FontEquals(o);
}

// The order of fields is the format and must match the reads in FromText, margins as left, right,
// top, bottom. Colours and alpha carry a 0x prefix, by which NextInt recognises hex, and the last
// field has no separator after it.
std::wstring STSStyle::ToText() const {
  std::wstring out;
  out += subtitle_text::FormatAscii("%d;%d;%d;%d;%d;%d;%f;%f;%f;%f;0x%06x;0x%06x;0x%06x;0x%06x;0x%02x;0x%02x;0x%02x;0x%02x;%d;",
               int(marginRect.left), int(marginRect.right), int(marginRect.top), int(marginRect.bottom), alignment,
               borderStyle, outlineWidthX, outlineWidthY, shadowDepthX, shadowDepthY, colors[0], colors[1],
               colors[2], colors[3], alpha[0], alpha[1], alpha[2], alpha[3], charSet);
  out += fontName;
  out += subtitle_text::FormatAscii(";%f;%f;%f;%f;%d;%d;%d;%d;%d;%f;%f;%f;%f;%d", fontSize, fontScaleX, fontScaleY, fontSpacing,
               fontWeight, italic ? 1 : 0, underline ? 1 : 0, strikeOut ? 1 : 0, edgeBlur, gaussianBlur, angleZ,
               angleX, angleY, relativeTo);
  return out;
}

// Each Next call cuts its field off the front of the local copy, so the order of these statements
// is the order of the format. A field that does not start with a number where one is due throws an
// int, and the handler restores the defaults, so a style is never left half read. Text without a
// semicolon gives the defaults at once.
void STSStyle::FromText(const std::wstring& source) {
  SetDefault();
  if (source.find(L';') == std::wstring::npos) return;
  std::wstring text = source;
  try {
    const wchar_t sep = L';';
    marginRect.left = NextInt(text, sep);
    marginRect.right = NextInt(text, sep);
    marginRect.top = NextInt(text, sep);
    marginRect.bottom = NextInt(text, sep);
    alignment = NextInt(text, sep);
    borderStyle = NextInt(text, sep);
    outlineWidthX = NextReal(text, sep);
    outlineWidthY = NextReal(text, sep);
    shadowDepthX = NextReal(text, sep);
    shadowDepthY = NextReal(text, sep);
    // NextInt returns a signed value; the cast keeps its 32 bits, so a colour with the top bit set
    // survives. For alpha only the low 8 bits are kept.
    for (uint32_t& c : colors) c = uint32_t(NextInt(text, sep));
    for (uint8_t& a : alpha) a = uint8_t(NextInt(text, sep));
    charSet = NextInt(text, sep);
    fontName = NextField(text, sep);
    fontSize = NextReal(text, sep);
    fontScaleX = NextReal(text, sep);
    fontScaleY = NextReal(text, sep);
    fontSpacing = NextReal(text, sep);
    fontWeight = NextInt(text, sep);
    italic = NextInt(text, sep) != 0;
    underline = NextInt(text, sep) != 0;
    strikeOut = NextInt(text, sep) != 0;
    edgeBlur = NextInt(text, sep);
    gaussianBlur = NextReal(text, sep);
    angleZ = NextReal(text, sep);
    angleX = NextReal(text, sep);
    angleY = NextReal(text, sep);
    relativeTo = NextInt(text, sep);
  } catch (int) {
    SetDefault();
  }
}

// The map owns its styles: they are deleted first and the entries removed after, so pointers
// obtained from Find are invalid once this returns.
void CSTSStyleMap::Free() {
  POSITION pos = GetStartPosition();
  while (pos) delete GetNextValue(pos);
  RemoveAll();
}

STSStyle* CSTSStyleMap::Find(const std::wstring& name) const {
  STSStyle* style = nullptr;
  return Lookup(name, style) ? style : nullptr;
}

// Skips leading blanks, then cuts the field and its separator off text: "  12; 7" returns "12" and
// leaves " 7". Blanks before the separator stay in the field. Throws when only blanks are left.
std::wstring NextField(std::wstring& text, wchar_t separator) {
  size_t lead = 0;
  while (lead < text.size() && IsBlank(text[lead])) lead++;
  text.erase(0, lead);
  if (text.empty()) throw 1;
  size_t at = text.find(separator);
  if (at == std::wstring::npos) return text;
  std::wstring field = text.substr(0, at);
  text.erase(0, at + 1);
  return field;
}

int32_t NextInt(std::wstring& text, wchar_t separator) {
  std::wstring field = Lower(NextField(text, separator));
  const wchar_t* start = field.c_str();
  int base = 10;
  // The field is already in lower case, so &HFF and 0XFF match as well and both give 255. At least
  // one character must follow the prefix; a bare "0x" is read as decimal and gives 0.
  if (field.size() >= 3 && (field.compare(0, 2, L"&h") == 0 || field.compare(0, 2, L"0x") == 0)) {
    start += 2;
    base = 16;
  }
  while (IsBlank(*start)) start++;
  wchar_t* end = nullptr;
  int32_t value;
  if (base == 16) {
    // A sign before the digits would be read by the C library; none is.
    if (!iswxdigit(*start)) throw 1;
    // Going through uint32_t keeps the bit pattern, so 0xFFFFFFFF comes back as -1 and the caller
    // can cast it back.
    value = int32_t(uint32_t(wcstoul(start, &end, 16)));
  } else {
    long v = wcstol(start, &end, 10);
    value = int32_t(v);
  }
  if (end == start) throw 1;
  return value;
}

double NextReal(std::wstring& text, wchar_t separator) {
  std::wstring field = Lower(NextField(text, separator));
  const wchar_t* start = field.c_str();
  while (IsBlank(*start)) start++;
  // Plain decimal reals only (the C library's %f): no "inf", "nan" or hex.
  const wchar_t* p = start;
  if (*p == L'+' || *p == L'-') p++;
  // Requires a digit, or a point followed by one, after the optional sign: "-.5" passes, while "."
  // and "inf" throw. Reading p[1] stays within the string, as a point is followed at least by the
  // terminator.
  if (!iswdigit(*p) && !(*p == L'.' && iswdigit(p[1]))) throw 1;
  wchar_t* end = nullptr;
  // The value is rounded to float before it is widened, so 0.1 comes back as about 0.100000001.
  float value = wcstof(start, &end);
  if (end == start) throw 1;
  return double(value);
}
