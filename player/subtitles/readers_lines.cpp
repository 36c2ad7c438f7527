// Readers of two one-line-per-entry formats: timed lines ("h:m:s:text",
// shown for a time that grows with the text) and MPL2 ("[start][end]text"
// in tenths of a second).
#include <windows.h>

#include <cstdint>

#include "subtitle_document.h"
#include "subtitle_readers.h"
#include "scan_pattern.h"
#include "tag_conversion.h"
#include "text_helpers.h"

using subtitle_text::Milliseconds;
using subtitle_text::Trim;

namespace {

const RECT kNoMargins = {0, 0, 0, 0};

// The rest of a line after the COUNT-th occurrence of MARK, or the whole
// line when it holds fewer.
std::wstring AfterNth(const std::wstring& line, wchar_t mark, int count) {
  size_t at = std::wstring::npos;
  for (int i = 0; i < count; i++) {
    at = line.find(mark, at == std::wstring::npos ? 0 : at + 1);
    if (at == std::wstring::npos) return line;
  }
  return line.substr(at + 1);
}

}  // namespace

// Splits the text at each bar, trims the parts and joins them with \N; a part that begins with a
// slash loses it and is wrapped in italics. "/Hello|world" becomes "{\i1}Hello{\i0}\Nworld".
std::wstring Mpl2ToSsa(const std::wstring& text) {
  std::wstring out;
  size_t begin = 0;
  for (;;) {
    size_t bar = text.find(L'|', begin);
    std::wstring part = text.substr(begin, bar == std::wstring::npos ? std::wstring::npos : bar - begin);
    Trim(part);
    // From the second part on, begin is past a bar, so the break is added even when the first part
    // was empty.
    if (begin > 0) out += L"\\N";
    if (!part.empty() && part[0] == L'/') {
      out += L"{\\i1}" + part.substr(1) + L"{\\i0}";
    } else {
      out += part;
    }
    if (bar == std::wstring::npos) break;
    begin = bar + 1;
  }
  return out;
}

bool ReadTimedLines(CTextFile& file, CSimpleTextSubtitle& doc, int charset) {
  std::wstring line;
  int v[3];
  while (file.ReadLine(line)) {
    Trim(line);
    if (line.empty()) continue;
    line = ReplaceTextChar(line, L'|', L'\n', file.IsUnicode(), charset);
    // One non-empty line without the time prefix fails the whole read; entries inserted before it
    // stay in doc.
    if (ScanPattern(line, "%d:%d:%d:", v, 3) != 3) return false;
    std::wstring text = AfterNth(line, L':', 3);
    int32_t start = Milliseconds(v[0], v[1], v[2], 0);
    // One second plus 50 ms per character: a five-letter text lasts 1250 ms. The sum is unsigned
    // so that huge times wrap instead of overflowing a signed integer.
    int32_t end = int32_t(uint32_t(start) + 1000u + 50u * uint32_t(text.size()));
    doc.InsertEntry(text, file.IsUnicode(), start, end, L"Default", L"", L"", kNoMargins, 0, -1);
  }
  return doc.GetEntryCount() > 0;
}

bool ReadMpl2(CTextFile& file, CSimpleTextSubtitle& doc, int) {
  std::wstring line;
  int v[2];
  while (file.ReadLine(line)) {
    Trim(line);
    if (line.empty()) continue;
    if (ScanPattern(line, "[%d][%d]", v, 2) != 2) return false;
    // Cuts only at the second bracket, so a later one survives: "[15][40]a]b" gives "a]b", shown
    // from 1500 to 4000 ms.
    std::wstring text = Mpl2ToSsa(AfterNth(line, L']', 2));
    doc.InsertEntry(text, file.IsUnicode(), int32_t(uint32_t(v[0]) * 100u), int32_t(uint32_t(v[1]) * 100u), L"Default",
                    L"", L"", kNoMargins, 0, -1);
  }
  return doc.GetEntryCount() > 0;
}
