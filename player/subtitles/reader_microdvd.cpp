// The MicroDVD reader: "{start}{end}text" lines in frames, "{start}{}" for
// an entry that lasts until the next one (at most 60 frames), and
// "{NAME}{codes}" lines that define the style of the lines after them.
#include <windows.h>

#include <cstdint>
#include <cwchar>
#include <cwctype>
#include <memory>

#include "subtitle_document.h"
#include "subtitle_readers.h"
#include "scan_pattern.h"
#include "tag_conversion.h"
#include "text_helpers.h"

using subtitle_text::Trim;

namespace {

// Reads a MicroDVD file line by line into entries timed in frames. Each line is tried as a timed
// entry, then as one with an open end, and last as a style definition; a non-empty line that is
// none of these fails the read. The current style name and character set carry over from a
// definition to the entries below it. An open end is settled when the next entry's start is known.
const RECT kNoMargins = {0, 0, 0, 0};
constexpr uint32_t kOpenEndFrames = 60;

bool StartsNoCase(const std::wstring& tag, const wchar_t* prefix) {
  size_t n = wcslen(prefix);
  return tag.size() >= n && _wcsnicmp(tag.c_str(), prefix, n) == 0;
}

// The text after the second "}" of a line, or the whole line.
std::wstring AfterSecondBrace(const std::wstring& line) {
  size_t first = line.find(L'}');
  // When there is no first brace, npos is passed on, so one test below covers both missing braces.
  size_t second = first == std::wstring::npos ? first : line.find(L'}', first + 1);
  return second == std::wstring::npos ? line : line.substr(second + 1);
}

}  // namespace

STSStyle* MicroDvdStyleFromText(const std::wstring& text) {
  std::unique_ptr<STSStyle> style(new (std::nothrow) STSStyle);
  if (!style) return nullptr;
  size_t at = 0;
  while ((at = text.find(L'{', at)) != std::wstring::npos) {
    size_t close = text.find(L'}', at);
    std::wstring tag = text.substr(at, close == std::wstring::npos ? close : close - at);
    // A tag that is never closed runs to the end of the text and ends the loop.
    at = close == std::wstring::npos ? text.size() : close + 1;
    // Skips "{x:", three characters; the minimum keeps the pointer inside shorter tags such as
    // "{".
    const wchar_t* value = tag.c_str() + std::min<size_t>(tag.size(), 3);
    wchar_t* end = nullptr;
    if (StartsNoCase(tag, L"{c:$")) {
      unsigned long colour = wcstoul(tag.c_str() + 4, &end, 16);
      // When no digit was read, `end` has not moved and the default colour stays.
      if (end != tag.c_str() + 4) style->colors[0] = uint32_t(colour);
    } else if (StartsNoCase(tag, L"{f:")) {
      style->fontName = value;
    } else if (StartsNoCase(tag, L"{s:")) {
      double size = wcstod(value, &end);
      if (end != value) style->fontSize = size;
    } else if (StartsNoCase(tag, L"{h:")) {
      long charset = wcstol(value, &end, 10);
      if (end != value) style->charSet = int32_t(charset);
    } else if (StartsNoCase(tag, L"{y:")) {
      std::wstring lower = subtitle_text::Lower(tag);
      // The whole tag can be searched, as its opening "{y:" contains none of the four letters.
      if (lower.find(L'b') != std::wstring::npos) style->fontWeight = FW_BOLD;
      if (lower.find(L'i') != std::wstring::npos) style->italic = 1;
      if (lower.find(L'u') != std::wstring::npos) style->underline = 1;
      if (lower.find(L's') != std::wstring::npos) style->strikeOut = 1;
    } else if (StartsNoCase(tag, L"{p:")) {
      long place = wcstol(value, &end, 10);
      // Only an explicit 0 gives 8, top centre; other numbers or none give 2, bottom centre.
      style->alignment = end != value && place == 0 ? 8 : 2;
    }
  }
  return style.release();
}

bool ReadMicroDvd(CTextFile& file, CSimpleTextSubtitle& doc, int charset) {
  std::wstring styleName = L"Default";
  int currentCharset = charset;
  bool lastEndOpen = false;
  std::wstring line;
  int v[2];
  while (file.ReadLine(line)) {
    Trim(line);
    if (line.empty()) continue;
    bool noEnd = false;
    if (ScanPattern(line, "{%d}{%d}", v, 2) != 2) {
      if (ScanPattern(line, "{%d}{}", v, 1) == 1) {
        noEnd = true;
        // An entry starting at frame 100 ends at 160 for now. The unsigned addition avoids signed
        // overflow.
        v[1] = int(uint32_t(v[0]) + kOpenEndFrames);
      } else {
        size_t close = line.find(L'}');
        // The name needs at least one character: in "{}" the closing brace is at 1.
        if (line[0] != L'{' || close == std::wstring::npos || close < 2) return false;
        std::wstring name = line.substr(1, close - 1);
        // "DEFAULT" becomes "Default", the name in use before any definition.
        for (size_t i = 0; i < name.size(); i++) name[i] = wchar_t(i == 0 ? towupper(name[i]) : towlower(name[i]));
        STSStyle* style = MicroDvdStyleFromText(line.substr(close + 1));
        if (!style) return false;
        styleName = name;
        currentCharset = style->charSet;
        doc.RegisterStyle(styleName, style);
        continue;
      }
    }
    int32_t count = doc.GetEntryCount();
    if (lastEndOpen && count > 0) {
      STSEntry& last = doc.GetEntry(count - 1);
      // After an open entry 100 to 160, a start at 130 cuts it to 130, while a start at 200 leaves
      // 160.
      if (v[0] < last.end) last.end = v[0];
      lastEndOpen = false;
    }
    std::wstring text = MicroDvdToSsa(AfterSecondBrace(line), file.IsUnicode(), currentCharset);
    doc.InsertEntry(text, file.IsUnicode(), v[0], v[1], styleName, L"", L"", kNoMargins, 0, -1);
    // Only an entry that was added waits for the next start.
    lastEndOpen = noEnd && doc.GetEntryCount() > count;
  }
  return doc.GetEntryCount() > 0;
}
