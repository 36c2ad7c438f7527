// Readers of the plain text formats: SubRip, the brace-time format and SAMI.
#include <windows.h>

#include <cstdint>
#include <cwctype>

#include "subtitle_document.h"
#include "subtitle_readers.h"
#include "scan_pattern.h"
#include "tag_conversion.h"
#include "text_helpers.h"

using subtitle_text::Milliseconds;
using subtitle_text::Trim;

namespace {

const RECT kNoMargins = {0, 0, 0, 0};

std::wstring Upper(const std::wstring& s) {
  std::wstring u = s;
  for (wchar_t& c : u) c = wchar_t(towupper(c));
  return u;
}

}  // namespace

bool ReadSubRip(CTextFile& file, CSimpleTextSubtitle& doc, int) {
  std::wstring line;
  int v[14];
  while (file.ReadLine(line)) {
    Trim(line);
    if (line.empty()) continue;
    // The separators are scanned as characters, so a comma or a dot before the milliseconds passes
    // alike. They take slots of v too, which leaves the numbers of the first time at 0, 2, 4, 6
    // and those of the second at 7, 9, 11, 13.
    int count = ScanPattern(line, "%d%c%d%c%d%c%d --> %d%c%d%c%d%c%d\n", v, 14);
    if (count == 1 || count == -1) continue;  // a sequence number
    if (count != 14) return false;
    // Worked out before the text loop, whose probe for a sequence number writes over v[0] and
    // v[1].
    int32_t start = Milliseconds(v[0], v[2], v[4], v[6]);
    int32_t end = Milliseconds(v[7], v[9], v[11], v[13]);
    std::wstring text;
    bool blankSeen = false;
    // A blank line alone does not end an entry, so its text may contain some; the entry ends at a
    // lone number after a blank, or at the end of the file. That number is used up here, and the
    // outer loop goes on with the time line.
    while (file.ReadLine(line)) {
      Trim(line);
      if (line.empty()) {
        blankSeen = true;
      } else if (blankSeen && ScanPattern(line, "%d%c", v, 2) == 1) {
        break;  // the next entry's sequence number
      }
      text += line;
      text += L'\n';
    }
    doc.InsertEntry(HtmlTagsToSsa(text), file.IsUnicode(), start, end, L"Default", L"", L"", kNoMargins, 0, -1);
  }
  return doc.GetEntryCount() > 0;
}

bool ReadBraceTime(CTextFile& file, CSimpleTextSubtitle& doc, int charset) {
  std::wstring line;
  int v[6];
  while (file.ReadLine(line)) {
    Trim(line);
    if (line.empty()) continue;
    line = ReplaceTextChar(line, L'|', L'\n', file.IsUnicode(), charset);
    int count = ScanPattern(line, "{%d:%d:%d}{%d:%d:%d}", v, 6);
    if (count == -1) continue;
    if (count != 6) return false;
    // The text starts after the second closing brace: "{0:0:1}{0:0:3}Hi" gives "Hi" from 1000 to
    // 3000 ms.
    size_t first = line.find(L'}');
    size_t second = first == std::wstring::npos ? first : line.find(L'}', first + 1);
    std::wstring text = second == std::wstring::npos ? line : line.substr(second + 1);
    doc.InsertEntry(text, file.IsUnicode(), Milliseconds(v[0], v[1], v[2], 0), Milliseconds(v[3], v[4], v[5], 0),
                    L"Default", L"", L"", kNoMargins, 0, -1);
  }
  return doc.GetEntryCount() > 0;
}

bool ReadSami(CTextFile& file, CSimpleTextSubtitle& doc, int) {
  int64_t start = file.GetPosition();
  std::wstring line;
  bool found = false;
  auto sami = [](const std::wstring& l) {
    static const wchar_t kTag[] = L"<SAMI>";
    for (size_t at = l.find(L'<'); at != std::wstring::npos; at = l.find(L'<', at + 1)) {
      if (l.size() - at >= 6 && _wcsnicmp(l.c_str() + at, kTag, 6) == 0) return true;
    }
    return false;
  };
  while (file.ReadLine(line)) {
    if (sami(line)) {
      found = true;
      break;
    }
  }
  if (!found) return false;
  file.Seek(start, 0);

  std::wstring pending;
  int32_t pendingStart = 0;
  // Set before a line is handled and cleared after it, so the lines that open and close a comment
  // or title are skipped whole.
  bool comment = false;
  while (file.ReadLine(line)) {
    Trim(line);
    if (line.empty()) continue;
    std::wstring upper = Upper(line);
    if (upper.find(L"<!--") != std::wstring::npos || upper.find(L"<TITLE>") != std::wstring::npos) comment = true;
    if (!comment) {
      if (upper.find(L"<SYNC START=") != std::wstring::npos) {
        // Digits from just after "<SYNC START=" up to ">" or the "M" of a
        // unit; quotes and blanks between them are skipped.
        uint32_t t = 0;
        for (size_t i = 12; i < upper.size() && upper[i] != L'>' && upper[i] != L'M'; i++) {
          if (upper[i] >= L'0' && upper[i] <= L'9') t = t * 10u + uint32_t(upper[i] - L'0');
        }
        // A SYNC tag ends the text collected since the previous one: with tags at 1000 and 3000,
        // the lines from the first up to the second are stored as 1000 to 3000. What precedes the
        // first tag is stored from 0.
        doc.InsertEntry(SamiToSsa(pending), file.IsUnicode(), pendingStart, int32_t(t), L"Default", L"", L"",
                        kNoMargins, 0, -1);
        pendingStart = int32_t(t);
        pending.clear();
      }
      pending += line;
    }
    if (upper.find(L"-->") != std::wstring::npos || upper.find(L"</TITLE>") != std::wstring::npos) comment = false;
  }
  // No later tag closes the last text, so it runs to the largest time.
  doc.InsertEntry(SamiToSsa(pending), file.IsUnicode(), pendingStart, INT32_MAX, L"Default", L"", L"", kNoMargins,
                  0, -1);
  return true;
}
