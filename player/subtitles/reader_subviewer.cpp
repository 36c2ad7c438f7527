// The SubViewer reader: "[TAG]value" lines that set the look of every
// later entry, and entries of a timing line followed by one text line.
#include <windows.h>

#include <cstdint>
#include <cwchar>

#include "subtitle_document.h"
#include "subtitle_readers.h"
#include "scan_pattern.h"
#include "text_helpers.h"

using subtitle_text::Lower;
using subtitle_text::Milliseconds;
using subtitle_text::Trim;

namespace {

// Reads SubViewer text into entries that all use the "Default" style. Tag lines change a running
// look, and that look is written as an override block in front of the text of each later entry.
// Settings equal to the default style are left out of the block. Tag lines never fail the read,
// but any other non-empty line must be a complete timing line.
const RECT kNoMargins = {0, 0, 0, 0};

// The look set by tag lines, kept for the rest of the file. An empty
// string means "as the default style".
struct SubViewerLook {
  std::wstring font, colour, size;
  bool bold = false, italic = false, strikeOut = false, underline = false;

  // Font "Arial" with bold gives "{\fnArial\b1}"; a look with nothing set gives an empty string
  // rather than "{}".
  std::wstring Prefix() const {
    std::wstring tags;
    if (!font.empty()) tags += L"\\fn" + font;
    if (!colour.empty()) tags += L"\\c" + colour;
    if (!size.empty()) tags += L"\\fs" + size;
    if (bold) tags += L"\\b1";
    if (italic) tags += L"\\i1";
    if (strikeOut) tags += L"\\s1";
    if (underline) tags += L"\\u1";
    return tags.empty() ? tags : L"{" + tags + L"}";
  }
};

std::wstring TrimValue(const std::wstring& s) {
  size_t b = 0, e = s.size();
  // Commas are cut as well, since they may separate one tag's value from the next tag.
  auto cut = [](wchar_t c) { return c == L' ' || c == L'\t' || c == L','; };
  while (b < e && cut(s[b])) b++;
  while (e > b && cut(s[e - 1])) e--;
  return s.substr(b, e - b);
}

void ApplyTag(const std::wstring& name, const std::wstring& value, const STSStyle& def, SubViewerLook& look) {
  auto set = [&](std::wstring& field, bool asDefault) {
    if (asDefault) {
      // Clearing also undoes an earlier tag, so naming the default font returns later entries to
      // it.
      field.clear();
    } else {
      field = value;
    }
  };
  if (name == L"font") {
    set(look.font, _wcsicmp(value.c_str(), def.fontName.c_str()) == 0);
  } else if (name == L"colf") {
    // A value too short to hold "&H" and a colour stays as written.
    set(look.colour, value.size() > 2 && wcstoul(value.c_str() + 2, nullptr, 16) == def.colors[0]);
  } else if (name == L"size") {
    set(look.size, double(wcstol(value.c_str(), nullptr, 10)) == def.fontSize);
  } else if (name == L"style") {
    // The search is case-sensitive: ReadTagLine lower-cases the tag's name but not its value.
    auto has = [&](const wchar_t* word) { return value.find(word) != std::wstring::npos; };
    if (has(L"no")) {
      look.bold = look.italic = look.strikeOut = look.underline = false;
    } else {
      // All four flags are set anew by each style tag, so "bd" after "it" leaves bold only. A
      // property the default style already has needs no override.
      look.bold = has(L"bd") && def.fontWeight < FW_BOLD;
      look.italic = has(L"it") && !def.italic;
      look.strikeOut = has(L"st") && !def.strikeOut;
      look.underline = has(L"ud") && !def.underline;
    }
  }
}

// A line of one or more "[NAME]value" tags.
void ReadTagLine(const std::wstring& line, const STSStyle& def, SubViewerLook& look) {
  size_t at = 0;
  while (at < line.size() && line[at] == L'[') {
    size_t close = line.find(L']', at);
    if (close == std::wstring::npos) return;
    std::wstring name = line.substr(at + 1, close - at - 1);
    Trim(name);
    size_t next = line.find(L'[', close);
    // A value runs up to the next "[" or the end of the line: "[SIZE]18,[FONT]Arial" gives "18"
    // and "Arial".
    std::wstring value = TrimValue(line.substr(close + 1, next == std::wstring::npos ? next : next - close - 1));
    ApplyTag(Lower(name), value, def, look);
    if (next == std::wstring::npos) return;
    at = next;
  }
}

}  // namespace

bool ReadSubViewer(CTextFile& file, CSimpleTextSubtitle& doc, int) {
  const STSStyle def;
  SubViewerLook look;
  std::wstring line;
  int v[10];
  while (file.ReadLine(line)) {
    Trim(line);
    if (line.empty()) continue;
    if (line[0] == L'[') {
      ReadTagLine(line, def, look);
      continue;
    }
    // Ten values are stored because %c fills a slot too: v[3] and v[8] hold the characters before
    // the fractions.
    if (ScanPattern(line, "%d:%d:%d%c%d,%d:%d:%d%c%d\n", v, 10) != 10) return false;
    std::wstring text;
    file.ReadLine(text);
    // Four characters become two, and stepping by 2 resumes just behind the inserted "\N".
    for (size_t at = 0; (at = text.find(L"[br]", at)) != std::wstring::npos; at += 2) text.replace(at, 4, L"\\N");
    // Fractions are hundredths of a second: 50 becomes 500 ms. The product is computed in 64 bits
    // to avoid overflow.
    int32_t start = Milliseconds(v[0], v[1], v[2], int64_t(v[4]) * 10);
    int32_t end = Milliseconds(v[5], v[6], v[7], int64_t(v[9]) * 10);
    doc.InsertEntry(look.Prefix() + text, file.IsUnicode(), start, end, L"Default", L"", L"", kNoMargins, 0, -1);
  }
  return doc.GetEntryCount() > 0;
}
