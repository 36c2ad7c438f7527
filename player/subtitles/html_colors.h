// The colour names that subtitle text understands (SAMI font colours, the
// HTML-like tags of rendering, USF): lower-case name to 0xRRGGBB. Some
// values and two spellings differ from the web's names on purpose: stored
// subtitles rely on them.
#pragma once

#include <cstdint>
#include <string>

// The colour of `name` (exact, case-sensitive) into `rgb`; false when the
// name is not in the table.
bool LookupHtmlColor(const std::wstring& name, uint32_t& rgb);

struct HtmlColorName {
  const wchar_t* name;
  uint32_t rgb;
};
// The table itself, in its order, and its length.
const HtmlColorName* HtmlColorTable(size_t& count);
