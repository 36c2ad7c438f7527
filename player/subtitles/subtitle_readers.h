// The format readers of the document's reader table. Each gets the text
// file at the start of the text, the empty document and a charset number,
// and returns true when it recognised and read its format.
#pragma once

#include <string>

class CTextFile;
class CSimpleTextSubtitle;

bool ReadSubRip(CTextFile& file, CSimpleTextSubtitle& doc, int charset);
bool ReadBraceTime(CTextFile& file, CSimpleTextSubtitle& doc, int charset);
bool ReadSami(CTextFile& file, CSimpleTextSubtitle& doc, int charset);
bool ReadSsaScript(CTextFile& file, CSimpleTextSubtitle& doc, int charset);
bool ReadXombieSub(CTextFile& file, CSimpleTextSubtitle& doc, int charset);
bool ReadTimedLines(CTextFile& file, CSimpleTextSubtitle& doc, int charset);
bool ReadMpl2(CTextFile& file, CSimpleTextSubtitle& doc, int charset);

// MPL2 text in override-tag form: "|" breaks lines, a part that begins
// with "/" is italic.
std::wstring Mpl2ToSsa(const std::wstring& text);
