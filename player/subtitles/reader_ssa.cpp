// Readers of SSA, ASS and v4++ scripts and of XombieSub scripts.
//
// Lines are "key: value" (SSA) or "key=value" (XombieSub); the key is
// lower-cased and not trimmed, so "PlayResX :" matches nothing. Field
// layouts follow the script version (3 until a ScriptType line or a style
// section header says otherwise), never a "Format:" line. A number that
// cannot be read in a play-resolution, wrap-style, style or event line
// fails the read; entries added before stay.
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cwctype>
#include <memory>

#include "embedded_fonts.h"
#include "subtitle_document.h"
#include "subtitle_readers.h"
#include "text_helpers.h"

using subtitle_text::Lower;
using subtitle_text::Milliseconds;
using subtitle_text::Trim;

namespace {

// Reads two related script formats into a document, one line at a time: the key before the
// separator selects the action, and the field helpers take values off the front of what remains.
// No section is tracked, so a key acts wherever it stands. The order of the reading calls is
// therefore the file's field layout and must not change. A helper reports a bad field by throwing
// an int, which the readers catch around each kind of line. Styles and entries meet by name only,
// so both sides build names alike.
bool EndsWithNoCase(const std::wstring& text, const wchar_t* tail) {
  size_t n = wcslen(tail);
  return text.size() >= n && _wcsicmp(text.c_str() + text.size() - n, tail) == 0;
}

// Reads "h:m:s.f," with the fraction scaled by `fractionUnit` ms.
int32_t ReadTime(std::wstring& rest, int fractionUnit) {
  // Each call removes its part from `rest`, so these must be separate statements: as arguments of
  // one call their order would be unspecified. With a unit of 10, the "50" in "0:01:02.50," counts
  // as 500 ms. The 64-bit values keep that product from overflowing.
  int64_t h = NextInt(rest, L':');
  int64_t m = NextInt(rest, L':');
  int64_t s = NextInt(rest, L'.');
  int64_t f = NextInt(rest, L',');
  return Milliseconds(h, m, s, f * fractionUnit);
}

// Drops leading asterisks, as ParseSsaStyle does for the names it defines, and gives "Default" one
// spelling. "*default" becomes "Default", and a name of asterisks only becomes empty.
std::wstring StyleNameOfEntry(const std::wstring& raw) {
  size_t stars = raw.find_first_not_of(L'*');
  std::wstring name = stars == std::wstring::npos ? std::wstring() : raw.substr(stars);
  if (_wcsicmp(name.c_str(), L"Default") == 0) name = L"Default";
  return name;
}

// The play resolution: the other side follows from the usual 4:3 (or
// 1280 x 1024) screens when it is not set yet. False when no number.
bool ReadPlayRes(std::wstring& rest, CSimpleTextSubtitle& doc, bool width) {
  try {
    int32_t value = NextInt(rest, L',');
    if (width) {
      doc.scriptWidth = value;
      // A width of 640 gives a height of 480, and 1280 gives 1024. A side that is already positive
      // is kept, and a later line for that side replaces the derived value. The product is 64-bit
      // so that large values do not overflow before the division.
      if (doc.scriptHeight <= 0) doc.scriptHeight = value == 1280 ? 1024 : int32_t(int64_t(value) * 3 / 4);
    } else {
      doc.scriptHeight = value;
      if (doc.scriptWidth <= 0) doc.scriptWidth = value == 1024 ? 1280 : int32_t(int64_t(value) * 4 / 3);
    }
    return true;
  } catch (int) {
    // Both sides are reset, including one that an earlier line had set.
    doc.scriptWidth = doc.scriptHeight = 0;
    return false;
  }
}

// Values that must not be negative in a style.
void ClampStyle(STSStyle& s) {
  // Reduces the file's number to two cases: 3 becomes 1, everything else 0. It must run once only,
  // as a second pass would turn the 1 into 0.
  s.borderStyle = s.borderStyle == 3 ? 1 : 0;
  for (double* v : {&s.outlineWidthX, &s.outlineWidthY, &s.shadowDepthX, &s.shadowDepthY}) {
    // Written as "not greater than" so that a NaN becomes 0 as well.
    if (!(*v > 0)) *v = 0;
  }
}

void ClampScales(STSStyle& s) {
  for (double* v : {&s.fontScaleX, &s.fontScaleY, &s.fontSpacing}) {
    if (!(*v > 0)) *v = 0;
  }
}

// One "Style:" line in the layout of `version`. Throws on a bad field.
std::unique_ptr<STSStyle> ParseSsaStyle(std::wstring& rest, int version, int& alphaLevel, std::wstring& name) {
  // Owned by a unique_ptr from the start, so a field that throws halfway frees the unfinished
  // style.
  auto st = std::make_unique<STSStyle>();
  const wchar_t sep = L',';
  name = NextField(rest, sep);
  st->fontName = NextField(rest, sep);
  st->fontSize = NextReal(rest, sep);
  for (uint32_t& c : st->colors) c = uint32_t(NextInt(rest, sep));
  st->fontWeight = NextInt(rest, sep) ? FW_BOLD : FW_NORMAL;
  st->italic = NextInt(rest, sep) != 0;
  // These six fields exist from version 5 on; older layouts keep the STSStyle defaults.
  if (version >= 5) {
    st->underline = NextInt(rest, sep) != 0;
    st->strikeOut = NextInt(rest, sep) != 0;
    st->fontScaleX = NextReal(rest, sep);
    st->fontScaleY = NextReal(rest, sep);
    st->fontSpacing = NextReal(rest, sep);
    st->angleZ = NextReal(rest, sep);
  }
  if (version >= 4) st->borderStyle = NextInt(rest, sep);
  st->outlineWidthX = st->outlineWidthY = NextReal(rest, sep);
  st->shadowDepthX = st->shadowDepthY = NextReal(rest, sep);
  st->alignment = NextInt(rest, sep);
  st->marginRect.left = NextInt(rest, sep);
  st->marginRect.right = NextInt(rest, sep);
  // Up to version 5 one vertical margin serves top and bottom; version 6 has a second field that
  // replaces the bottom one.
  st->marginRect.top = st->marginRect.bottom = NextInt(rest, sep);
  if (version >= 6) st->marginRect.bottom = NextInt(rest, sep);
  if (version <= 4) alphaLevel = NextInt(rest, sep);
  st->charSet = NextInt(rest, sep);
  if (version >= 6) st->relativeTo = NextInt(rest, sep);

  if (version <= 4) {
    st->colors[2] = st->colors[3];
    // Older layouts have one transparency for the whole style. It is clamped first, as the cast
    // alone would turn 256 into 0.
    uint8_t a = uint8_t(std::clamp(alphaLevel, 0, 255));
    st->alpha[0] = st->alpha[1] = st->alpha[2] = a;
    st->alpha[3] = 128;
  }
  if (version >= 5) {
    for (int i = 0; i < 4; i++) {
      // From version 5 the top byte of a colour is its alpha: 0x80FFFFFF becomes alpha 0x80 and
      // colour 0xFFFFFF. The alpha has to be taken before the mask clears it.
      st->alpha[i] = uint8_t(st->colors[i] >> 24);
      st->colors[i] &= 0x00FFFFFF;
    }
    ClampScales(*st);
  }
  st->angleX = st->angleY = 0;
  ClampStyle(*st);
  if (version <= 4) {
    // SSA's alignment (1-3 bottom, +4 top, +8 middle) on the numeric keypad.
    int a = st->alignment;
    // 2 stays 2, 6 (4 + 2) becomes 8, and 10 (8 + 2) becomes 5. From version 5 the number is
    // stored unchanged.
    st->alignment = (a & 4) ? (a & 3) + 6 : (a & 8) ? (a & 3) + 3 : (a & 3);
  }
  size_t stars = name.find_first_not_of(L'*');
  name = stars == std::wstring::npos ? std::wstring() : name.substr(stars);
  return st;
}

// One "Dialogue:" line in the layout of `version`. Throws on a bad field.
void ParseSsaDialogue(std::wstring& rest, int version, CTextFile& file, CSimpleTextSubtitle& doc) {
  const wchar_t sep = L',';
  if (version <= 4) {
    NextField(rest, L'=');  // "Marked="
    NextInt(rest, sep);
  }
  int32_t layer = version >= 5 ? NextInt(rest, sep) : 0;
  int32_t start = ReadTime(rest, 10);
  int32_t end = ReadTime(rest, 10);
  std::wstring style = NextField(rest, sep);
  std::wstring actor = NextField(rest, sep);
  RECT margins;
  margins.left = NextInt(rest, sep);
  margins.right = NextInt(rest, sep);
  margins.top = margins.bottom = NextInt(rest, sep);
  if (version >= 6) margins.bottom = NextInt(rest, sep);
  std::wstring effect = NextField(rest, sep);
  // The text is whatever the fields left over, so it may contain commas itself.
  const std::wstring& text = rest;
  // A line without an effect field gave the text itself as the effect.
  size_t shorter = std::min(effect.size(), text.size());
  // Only the shorter length is compared: effect "Hel" before text "Hello" is cleared, while
  // "Banner" before "Hello" is kept. When the text is empty the compared length is 0, which counts
  // as equal and clears the effect.
  if (effect.compare(0, shorter, text, 0, shorter) == 0) effect.clear();
  doc.InsertEntry(text, file.IsUnicode(), start, end, StyleNameOfEntry(style), actor, effect, margins, layer, -1);
}

}  // namespace

bool ReadSsaScript(CTextFile& file, CSimpleTextSubtitle& doc, int) {
  // Becomes true at the first known section header, so a script without a single entry can still
  // succeed.
  bool result = false;
  // Kept apart because a style section header changes only the layout of styles; the layout of
  // events follows ScriptType alone.
  int styleVersion = 3, eventVersion = 3, alphaLevel = 0;
  std::wstring line;
  while (file.ReadLine(line)) {
    Trim(line);
    if (line.empty() || line[0] == L';') continue;
    std::wstring rest = line;
    std::wstring key = Lower(NextField(rest, L':'));
    if (key == L"[script info]") {
      result = true;
    } else if (key == L"playresx" || key == L"playresy") {
      if (!ReadPlayRes(rest, doc, key == L"playresx")) return false;
    } else if (key == L"wrapstyle") {
      try {
        doc.wrapStyle = NextInt(rest, L',');
      } catch (int) {
        doc.wrapStyle = 1;
        return false;
      }
    } else if (key == L"scripttype") {
      // The tests look at the end of the value, so "v4.00+" does not match "4.00" and their order
      // does not matter. Any other value leaves both versions as they were.
      if (EndsWithNoCase(rest, L"4.00")) {
        styleVersion = eventVersion = 4;
      } else if (EndsWithNoCase(rest, L"4.00+")) {
        styleVersion = eventVersion = 5;
      } else if (EndsWithNoCase(rest, L"4.00++")) {
        styleVersion = eventVersion = 6;
      }
    } else if (key == L"collisions" || key == L"scaledborderandshadow") {
      // An empty value leaves the setting as it was.
      try {
        std::wstring value = Lower(NextField(rest, L','));
        if (key == L"collisions") {
          doc.collisionOrder = value.find(L"reverse") != std::wstring::npos ? 1 : 0;
        } else {
          doc.scaledBorderAndShadow = value.find(L"yes") != std::wstring::npos;
        }
      } catch (int) {
      }
    } else if (key == L"[v4 styles]") {
      result = true;
      styleVersion = 4;
    } else if (key == L"[v4+ styles]") {
      result = true;
      styleVersion = 5;
    } else if (key == L"[v4++ styles]") {
      result = true;
      styleVersion = 6;
    } else if (key == L"style") {
      try {
        std::wstring name;
        std::unique_ptr<STSStyle> style = ParseSsaStyle(rest, styleVersion, alphaLevel, name);
        // Reached only when every field was read, so a broken style line never registers a partial
        // style.
        doc.RegisterStyle(name, style.release());
      } catch (int) {
        return false;
      }
    } else if (key == L"[events]") {
      result = true;
    } else if (key == L"dialogue") {
      try {
        ParseSsaDialogue(rest, eventVersion, file, doc);
      } catch (int) {
        return false;
      }
    } else if (key == L"fontname") {
      // Reads on from the same file, so this loop resumes after the line that ended the fonts. The
      // document holds them through its embeddedFonts member.
      LoadEmbeddedFonts(file, doc.embeddedFonts);
    }
  }
  return result;
}

namespace {

std::unique_ptr<STSStyle> ParseXombieStyle(std::wstring& rest, std::wstring& name) {
  auto st = std::make_unique<STSStyle>();
  const wchar_t sep = L',';
  name = NextField(rest, sep);
  // The name is two fields joined by "_": "Main" and "Top" give "Main_Top". ParseXombieLine joins
  // its fields the same way, and the two must stay in step for entries to find their style.
  name += L"_";
  name += NextField(rest, sep);
  st->fontName = NextField(rest, sep);
  st->fontSize = NextReal(rest, sep);
  for (uint32_t& c : st->colors) c = uint32_t(NextInt(rest, sep));
  // Alpha has four fields of its own here, unlike the SSA layouts, and only the low 8 bits of each
  // are kept.
  for (uint8_t& a : st->alpha) a = uint8_t(NextInt(rest, sep) & 0xFF);
  st->fontWeight = NextInt(rest, sep) ? FW_BOLD : FW_NORMAL;
  st->italic = NextInt(rest, sep) != 0;
  st->underline = NextInt(rest, sep) != 0;
  st->strikeOut = NextInt(rest, sep) != 0;
  st->edgeBlur = NextInt(rest, sep) ? 1 : 0;
  st->fontScaleX = NextReal(rest, sep);
  st->fontScaleY = NextReal(rest, sep);
  st->fontSpacing = NextReal(rest, sep);
  st->angleX = NextReal(rest, sep);
  st->angleY = NextReal(rest, sep);
  st->angleZ = NextReal(rest, sep);
  st->borderStyle = NextInt(rest, sep);
  st->outlineWidthX = st->outlineWidthY = NextReal(rest, sep);
  st->shadowDepthX = st->shadowDepthY = NextReal(rest, sep);
  st->alignment = NextInt(rest, sep);
  st->marginRect.left = NextInt(rest, sep);
  st->marginRect.right = NextInt(rest, sep);
  st->marginRect.top = st->marginRect.bottom = NextInt(rest, sep);
  st->charSet = NextInt(rest, sep);
  ClampScales(*st);
  ClampStyle(*st);
  return st;
}

void ParseXombieLine(std::wstring& rest, CTextFile& file, CSimpleTextSubtitle& doc) {
  const wchar_t sep = L',';
  // Lines of another kind are skipped without an error, before any number in them is read.
  if (NextField(rest, sep) != L"D") return;
  NextField(rest, sep);
  int32_t layer = NextInt(rest, sep);
  // The fraction is already in milliseconds, so the unit is 1: ".500" is 500 ms, where SSA writes
  // ".50".
  int32_t start = ReadTime(rest, 1);
  int32_t end = ReadTime(rest, 1);
  std::wstring style = NextField(rest, sep);
  style += L"_";
  style += NextField(rest, sep);
  std::wstring actor = NextField(rest, sep);
  RECT margins;
  margins.left = NextInt(rest, sep);
  margins.right = NextInt(rest, sep);
  margins.top = margins.bottom = NextInt(rest, sep);
  doc.InsertEntry(rest, file.IsUnicode(), start, end, StyleNameOfEntry(style), actor, L"", margins, layer, -1);
}

}  // namespace

bool ReadXombieSub(CTextFile& file, CSimpleTextSubtitle& doc, int) {
  std::wstring line;
  while (file.ReadLine(line)) {
    Trim(line);
    if (line.empty() || line[0] == L';') continue;
    std::wstring rest = line;
    std::wstring key = Lower(NextField(rest, L'='));
    if (key == L"version") {
      try {
        // The number is read only to step through the field; no layout here depends on it.
        NextReal(rest, L',');
      } catch (int) {
        // Not kept: a version that cannot be read changes nothing.
      }
    } else if (key == L"screenhorizontal" || key == L"screenvertical") {
      if (!ReadPlayRes(rest, doc, key == L"screenhorizontal")) return false;
    } else if (key == L"style") {
      try {
        std::wstring name;
        std::unique_ptr<STSStyle> style = ParseXombieStyle(rest, name);
        doc.RegisterStyle(name, style.release());
      } catch (int) {
        return false;
      }
    } else if (key == L"line") {
      try {
        ParseXombieLine(rest, file, doc);
      } catch (int) {
        return false;
      }
    } else if (key == L"fontname") {
      LoadEmbeddedFonts(file, doc.embeddedFonts);
    }
  }
  // Unlike ReadSsaScript, success needs at least one entry; headers and styles alone are not
  // enough.
  return doc.GetEntryCount() > 0;
}
