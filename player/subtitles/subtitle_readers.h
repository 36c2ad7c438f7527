// The format readers of the document's reader table. Each gets the text
// file at the start of the text, the empty document and a charset number,
// and returns true when it recognised and read its format.
#pragma once

#include <string>

class CTextFile;
class CSimpleTextSubtitle;
struct STSStyle;

bool ReadSubRip(CTextFile& file, CSimpleTextSubtitle& doc, int charset);
bool ReadBraceTime(CTextFile& file, CSimpleTextSubtitle& doc, int charset);
bool ReadSubViewer(CTextFile& file, CSimpleTextSubtitle& doc, int charset);
bool ReadMicroDvd(CTextFile& file, CSimpleTextSubtitle& doc, int charset);
bool ReadSami(CTextFile& file, CSimpleTextSubtitle& doc, int charset);
bool ReadSsaScript(CTextFile& file, CSimpleTextSubtitle& doc, int charset);
bool ReadXombieSub(CTextFile& file, CSimpleTextSubtitle& doc, int charset);
bool ReadUsf(CTextFile& file, CSimpleTextSubtitle& doc, int charset);
bool ReadTimedLines(CTextFile& file, CSimpleTextSubtitle& doc, int charset);
bool ReadMpl2(CTextFile& file, CSimpleTextSubtitle& doc, int charset);
bool ReadRealText(CTextFile& file, CSimpleTextSubtitle& doc, int charset);

// MPL2 text in override-tag form: "|" breaks lines, a part that begins
// with "/" is italic.
std::wstring Mpl2ToSsa(const std::wstring& text);

// A style from MicroDVD style codes ("{c:$BBGGRR}", "{f:name}", "{s:size}",
// "{h:charset}", "{y:bius}", "{p:0}"), owned by the caller; null only when
// it cannot be allocated.
STSStyle* MicroDvdStyleFromText(const std::wstring& text);
