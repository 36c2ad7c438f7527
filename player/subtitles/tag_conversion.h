// Conversions of subtitle text. Entries keep their text in the override-tag
// language ("\N" line breaks, "\h" hard spaces, "{...}" override blocks);
// readers of other formats turn their tags into it, writers of plain formats
// take it out again. Entry text is either Unicode or "charset text": one
// byte of 8-bit text per 16-bit unit, in the code page of a GDI character
// set, where a double-byte character takes two units. Inside an override
// block "\fe<digits>" switches the character set of the text after it
// ("\fe" alone returns to the one the conversion was given).
//
// All functions take text by value and return new text; none fails.
#pragma once

#include <string>

// The ANSI code page of a GDI character set; 0 (the system's ANSI code page)
// for a set the system does not know.
unsigned CodePageOfCharset(int charset);

// Position of `ch` at or after `start`, or -1. In charset text the walk
// starts at 0 and steps over the trail bytes of double-byte characters,
// following "\fe" blocks for the code page.
int FindTextChar(const std::wstring& text, wchar_t ch, int start, bool isUnicode, int charset);

// Every `from` that FindTextChar would find becomes `to`, in one pass.
std::wstring ReplaceTextChar(const std::wstring& text, wchar_t from, wchar_t to, bool isUnicode, int charset);

std::wstring UnicodeToCharsetBytes(const std::wstring& text, int charset);
std::wstring CharsetBytesToUnicode(const std::wstring& text, int charset);
std::wstring UnicodeSsaToCharsetBytes(const std::wstring& text, int charset);
std::wstring CharsetBytesSsaToUnicode(const std::wstring& text, int charset);

// Override text to plain text: "{\i1}"/"{\i}" become "<i>"/"</i>", other
// blocks go, "\N" and "\n" become line feeds and "\h" a space.
std::wstring SsaToPlainText(const std::wstring& text, bool isUnicode, int charset);
// "<i>", "<b>", "<u>" and their closing tags (exact case) to override tags.
std::wstring HtmlTagsToSsa(const std::wstring& text);
// SAMI entities, line breaks, font colours and tags to override text.
std::wstring SamiToSsa(const std::wstring& text);
// Replaces every case-insensitive match of the lower-case `pattern`.
std::wstring ReplaceNoCase(const std::wstring& text, const std::wstring& pattern, const std::wstring& replacement);
// MicroDVD control codes ("{y:i}", "{c:$BBGGRR}", ...) and "|" line breaks
// to override text. Codes it does not know are dropped, so every block the
// result holds is balanced.
std::wstring MicroDvdToSsa(const std::wstring& text, bool isUnicode, int charset);
