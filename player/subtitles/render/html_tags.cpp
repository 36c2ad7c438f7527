// HTML-like tags inside entries: b/strong, i/em, u, s/strike/del, font with
// its attributes, k with a time, and comments. Unknown tags stay visible.
#include <algorithm>
#include <cwctype>
#include <utility>
#include <vector>

#include "html_colors.h"
#include "rendered_document.h"
#include "text_helpers.h"

namespace {

using subtitle_text::Lower;
std::wstring Trim(const std::wstring& s, const wchar_t* chars = L" ") { return subtitle_text::TrimChars(s, chars); }


// Reads name=value pairs from the front and lowers names and values: size=20 color="Red" gives
// (size, 20) and (color, red). Reading stops where no equals sign is left, or where one comes with
// no name before it; pairs found until then are kept.
std::vector<std::pair<std::wstring, std::wstring>> Attributes(std::wstring rest) {
  std::vector<std::pair<std::wstring, std::wstring>> out;
  while (!rest.empty()) {
    const size_t eq = rest.find(L'=');
    if (eq == std::wstring::npos || eq == 0) break;
    const std::wstring name = Lower(Trim(rest.substr(0, eq)));
    size_t p = rest.find_first_not_of(L' ', eq + 1);
    if (p == std::wstring::npos) p = rest.size();
    size_t end;
    std::wstring value;
    if (p < rest.size() && rest[p] == L'"') {
      end = rest.find(L'"', p + 1);
      value = rest.substr(p + 1, end == std::wstring::npos ? std::wstring::npos : end - p - 1);
    } else {
      end = rest.find(L' ', p);
      value = rest.substr(p, end == std::wstring::npos ? std::wstring::npos : end - p);
    }
    out.emplace_back(name, Lower(Trim(value)));
    rest = end == std::wstring::npos ? L"" : rest.substr(end + 1);
  }
  return out;
}

// Takes a colour name or hex digits, with leading # signs dropped, and returns the style's order
// with red in the low byte: "#ff8000" becomes 0x0080FF.
uint32_t HtmlColour(const std::wstring& value) {
  const std::wstring key = value.substr(value.find_first_not_of(L'#') == std::wstring::npos
                                            ? value.size()
                                            : value.find_first_not_of(L'#'));
  uint32_t rgb = 0;
  if (!LookupHtmlColor(key, rgb)) {
    rgb = uint32_t(wcstoul(key.c_str(), nullptr, 16));
    if (rgb == 0) rgb = 0xFFFFFF;
  }
  return ((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF);
}

void ApplyFont(STSStyle& style, const std::vector<std::pair<std::wstring, std::wstring>>& attributes) {
  for (const auto& [name, value] : attributes) {
    if (value.empty()) continue;
    if (name == L"face") {
      style.fontName = value;
    } else if (name == L"size") {
      const long n = wcstol(value.c_str(), nullptr, 10);
      // A sign makes the size relative: with a current size of 40, "-5" gives 35, while "30" gives
      // 30.
      if (value[0] == L'+')
        style.fontSize += n;
      else if (value[0] == L'-')
        style.fontSize -= wcstol(value.c_str() + 1, nullptr, 10);
      else
        style.fontSize = n;
    } else if (name == L"color" || name == L"outline-color" || name == L"shadow-color") {
      style.colors[name == L"color" ? 0 : name == L"outline-color" ? 2 : 3] = HtmlColour(value);
    } else if (name == L"outline-level") {
      style.outlineWidthX = style.outlineWidthY = wcstol(value.c_str(), nullptr, 10);
    } else if (name == L"shadow-level") {
      style.shadowDepthX = style.shadowDepthY = wcstol(value.c_str(), nullptr, 10);
    }
  }
}

}  // namespace

// Returns true when the tag was understood; on false WalkText leaves its characters in the text.
// style is changed for the runs that follow, base is only read.
bool CRenderedTextSubtitle::ParseHtmlTag(CSubtitle*, const std::wstring& text, STSStyle& style,
                                         const STSStyle& base) {
  if (text.compare(0, 3, L"!--") == 0) return true;
  // Checked on the raw text, because the trim below removes the slash. The trim also takes one at
  // the end, so "b/" reads as an opening b.
  const bool closing = !text.empty() && text[0] == L'/';
  const std::wstring tag = Trim(text, L" /");
  const size_t blank = tag.find(L' ');
  const std::wstring name = Lower(tag.substr(0, blank));
  const auto attributes = Attributes(blank == std::wstring::npos ? L"" : Trim(tag.substr(blank)));

  if (name == L"text") return true;
  if (name == L"b" || name == L"strong") {
    // A closing tag goes back to the entry's base style and not to an enclosing tag: with two
    // nested b tags, the first close already restores the base weight.
    style.fontWeight = closing ? base.fontWeight : FW_BOLD;
  } else if (name == L"i" || name == L"em") {
    style.italic = closing ? base.italic : 1;
  } else if (name == L"u") {
    style.underline = closing ? base.underline : 1;
  } else if (name == L"s" || name == L"strike" || name == L"del") {
    style.strikeOut = closing ? base.strikeOut : 1;
  } else if (name == L"font") {
    if (closing) {
      style.fontName = base.fontName;
      style.fontSize = base.fontSize;
      std::copy(std::begin(base.colors), std::end(base.colors), std::begin(style.colors));
    } else {
      ApplyFont(style, attributes);
    }
  } else if (name == L"k") {
    // Leaves before any karaoke member changes, so a k tag in another form stays visible without
    // moving the time.
    if (attributes.size() != 1 || attributes[0].first != L"t") return false;
    karaokeType = 1;
    // The new span starts where the last one ended: after times of 20 and 30 it runs from 20 to
    // 50. The sum is made in 64 bits and clamped, so it cannot overflow.
    karaokeStart = karaokeEnd;
    karaokeEnd = int(std::clamp<int64_t>(int64_t(karaokeEnd) + wcstol(attributes[0].second.c_str(), nullptr, 10),
                                         INT32_MIN, INT32_MAX));
  } else {
    return false;
  }
  return true;
}
