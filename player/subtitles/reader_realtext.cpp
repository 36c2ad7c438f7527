// The RealText reader: the file's lines joined into one text for the
// RealText parser, and one entry per time span it found.
#include <windows.h>

#include "realtext_parser.h"
#include "subtitle_document.h"
#include "subtitle_readers.h"
#include "tag_conversion.h"
#include "text_helpers.h"

bool ReadRealText(CTextFile& file, CSimpleTextSubtitle& doc, int) {
  std::wstring all, line;
  while (file.ReadLine(line)) {
    subtitle_text::Trim(line);
    if (line.empty()) continue;
    all += L'\n';
    all += line;
  }
  CRealTextParser parser;
  parser.Parse(std::move(all));
  for (const auto& timed : parser.document.timedText) {
    doc.InsertEntry(HtmlTagsToSsa(timed.second), file.IsUnicode(), timed.first.first, timed.first.second, L"Default",
                    L"", L"", RECT{0, 0, 0, 0}, 0, -1);
  }
  return doc.GetEntryCount() > 0;
}
