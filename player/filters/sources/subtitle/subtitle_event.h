// The dialogue event of one subtitle entry as an ASS stream carries it, and
// where a line too long for its sample is cut. No window code: the entry
// comes from the subtitle document, the bytes go to a sample.
#pragma once

#include <cstddef>
#include <string>

#include "subtitle_document.h"

// "ReadOrder,Layer,Style,Actor,MarginL,MarginR,MarginV,Effect,Text" in
// UTF-8, MarginV being the mean of the top and bottom margins; `ssaText`
// is the entry's text in script form.
std::string SubtitleEventLine(const STSEntry& entry, const std::wstring& ssaText);

// The longest prefix of UTF-8 text that fits `limit` bytes without
// splitting a character.
size_t Utf8CutLength(const std::string& text, size_t limit);
