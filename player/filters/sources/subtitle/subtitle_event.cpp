#include "subtitle_event.h"

#include "media_helpers.h"

std::string SubtitleEventLine(const STSEntry& entry, const std::wstring& ssaText) {
  // Built by concatenation: the texts have no length limit.
  const RECT& m = entry.marginRect;
  std::wstring line = std::to_wstring(entry.readOrder) + L',' + std::to_wstring(entry.layer) + L',' + entry.style +
                      L',' + entry.actor + L',' + std::to_wstring(m.left) + L',' + std::to_wstring(m.right) + L',' +
                      std::to_wstring((m.top + m.bottom) / 2) + L',' + entry.effect + L',' + ssaText;
  return WideToUtf8(line.c_str());
}

size_t Utf8CutLength(const std::string& text, size_t limit) {
  if (text.size() <= limit) return text.size();
  size_t length = limit;
  // Step back over continuation bytes (10xxxxxx) to the start of the
  // character the limit falls in; a character has at most 3 of them.
  for (int back = 0; back < 3 && length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80; ++back)
    --length;
  return length;
}
