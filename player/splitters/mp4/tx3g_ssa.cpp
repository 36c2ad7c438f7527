// Timed text to SSA.
#include "tx3g_ssa.h"

#include <algorithm>
#include <cwchar>
#include <vector>

namespace {

// The result has to fit in 255 characters and a terminator, so use this for short tags only. The
// font name and the finished line have no such limit and are joined with + outside it.
std::wstring Format(const wchar_t* format, ...) {
  wchar_t text[256];
  va_list args;
  va_start(args, format);
  vswprintf(text, 256, format, args);
  va_end(args);
  return text;
}

// SSA colours are b, g, r with alpha inverted (0 is opaque).
std::wstring Colour(const wchar_t* which, const uint8_t rgba[4]) {
  // Opaque red, 255 0 0 255, as colour "1" becomes {\1c0000ff\1a00}.
  return Format(L"{\\%lsc%02x%02x%02x\\%lsa%02x}", which, rgba[2], rgba[1], rgba[0], which, 255 - rgba[3]);
}

std::wstring FaceTags(uint8_t flags) { return Format(L"{\\b%d\\i%d\\u%d}", flags & 1, (flags >> 1) & 1, (flags >> 2) & 1); }

// Box fields are big-endian: the bytes 2, 88 read as 600.
unsigned U16(const uint8_t* p) { return unsigned(p[0]) << 8 | p[1]; }
uint32_t U32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// Tags are gathered beside their character rather than inserted into the text, so the character
// offsets in later boxes stay valid.
struct Character {
  std::wstring prefix;
  wchar_t c;
  std::wstring suffix;
};

}  // namespace

std::wstring ConvertTx3gToSsa(const Tx3gCue& cue, const KX3_Tx3gDescription& d, const std::wstring& fontName, RECT& box) {
  const int n = int(cue.text.size());
  std::vector<Character> chars;
  for (wchar_t c : cue.text) chars.push_back({{}, c, {}});
  box = {LONG(d.left), LONG(d.top), LONG(d.right), LONG(d.bottom)};

  const int h = d.horizontal_justification, v = d.vertical_justification;
  // SSA numbers its alignments like a numeric keypad. Horizontal 0, positive and negative pick
  // columns 1, 2 and 3; vertical negative, positive and 0 pick the rows starting at 1, 4 and 7.
  // For example, h = 1 and v = -1 give 2, while h = -1 and v = 1 give 6.
  const int column = h == 0 ? 1 : h > 0 ? 2 : 3;
  const int alignment = (v < 0 ? 0 : v > 0 ? 3 : 6) + column;

  std::wstring font = fontName;
  if (_wcsicmp(font.c_str(), L"serif") == 0) font = L"Times New Roman";
  else if (_wcsicmp(font.c_str(), L"sans-serif") == 0) font = L"Arial";
  else if (_wcsicmp(font.c_str(), L"monospace") == 0) font = L"Courier New";

  // These three default tags serve twice: in the head of the line and as the suffix that restores
  // the defaults after a styled range.
  const std::wstring c0 = Colour(L"1", d.text_color);
  const std::wstring s0 = Format(L"{\\fs%d}", d.font_size);
  const std::wstring b0 = FaceTags(d.face_style_flags);
  std::wstring head = b0 + s0 + c0 + L"{\\fn" + font + L"}" + Format(L"{\\an%d}", alignment) + Colour(L"2", d.text_color);
  uint8_t highlight[4];
  // The highlight colour starts as the background colour. An "hclr" box replaces it for the boxes
  // that come after it, so the order of boxes matters.
  std::copy(d.background_color, d.background_color + 4, highlight);

  // A range applies when start < end, the end cut to the text.
  auto range = [&](unsigned start, unsigned end, auto&& apply) {
    end = std::min<unsigned>(end, unsigned(n));
    // `end` is exclusive. With three characters, 2 to 5 is cut to 2 to 3, and first and last are
    // then the same character. Empty text never gets here with start < end, so chars is not
    // indexed.
    if (start < end) apply(chars[start], chars[end - 1]);
  };

  const uint8_t* p = cue.modifiers;
  int left = cue.modifierBytes;
  while (p && left > 8) {
    const uint32_t size = U32(p), type = U32(p + 4);
    // A box shorter than its header or longer than what remains ends the scan.
    if (size < 8 || size > uint32_t(left)) break;
    const uint8_t* payload = p + 8;
    // Cannot wrap, as size is at least 8 here. The checks on length below keep reads inside the
    // payload.
    const uint32_t length = size - 8;
    if (type == KX3_Type("styl") && length >= 2) {
      // The stated count is capped by the 12-byte records that fit: a 14-byte payload holds (14 -
      // 2) / 12 = 1.
      const unsigned count = std::min<unsigned>(U16(payload), (length - 2) / 12);
      for (unsigned i = 0; i < count; ++i) {
        // A record is start, end, two bytes not read here, face flags, font size and r, g, b, a.
        const uint8_t* r = payload + 2 + 12 * i;
        range(U16(r), U16(r + 2), [&](Character& first, Character& last) {
          first.prefix += Colour(L"1", r + 8);
          last.suffix += c0;
          first.prefix += Format(L"{\\fs%d}", r[7]);
          last.suffix += s0;
          first.prefix += FaceTags(r[6]);
          last.suffix += b0;
        });
      }
    } else if (type == KX3_Type("hclr") && length >= 4) {
      std::copy(payload, payload + 4, highlight);
    } else if (type == KX3_Type("hlit") && length >= 4) {
      range(U16(payload), U16(payload + 2), [&](Character& first, Character& last) {
        first.prefix += Colour(L"3", highlight);
        last.suffix += c0;
        first.prefix += L"{\\bord0.1}";
        last.suffix += L"{\\bord}";
      });
    } else if (type == KX3_Type("blnk") && length >= 4) {
      range(U16(payload), U16(payload + 2), [&](Character& first, Character& last) {
        int alpha = 255;
        // One step per 750 ms, alternating between hidden and visible. A 2000 ms cue gets steps at
        // 0, 750 and 1500, the last running past its end to 2250. A duration of 0 gives none.
        for (int t = 0; t < cue.durationMs; t += 750) {
          first.prefix += Format(L"{\\t(%d, %d, \\alpha&H%02x&)}", t, t + 750, alpha);
          alpha = 255 - alpha;
        }
        last.suffix += L"{\\alpha}";
      });
    } else if (type == KX3_Type("tbox") && length >= 8) {
      // The box stores top, left, bottom, right, while RECT takes left, top, right, bottom.
      box = {LONG(U16(payload + 2)), LONG(U16(payload)), LONG(U16(payload + 6)), LONG(U16(payload + 4))};
    } else if (type == KX3_Type("krok") && length >= 6 && !(d.display_flags & 0x800)) {
      uint32_t start = U32(payload);
      const unsigned count = std::min<unsigned>(U16(payload + 4), (length - 6) / 8);
      for (unsigned i = 0; i < count; ++i) {
        const uint8_t* e = payload + 6 + 8 * i;
        const uint32_t end = U32(e);
        range(U16(e + 4), U16(e + 6), [&](Character& first, Character& last) {
          // The times are in milliseconds and the tags take hundredths of a second: 100 to 600
          // gives \kt10 and \kf50.
          first.prefix += Format(L"{\\kt%u\\kf%u}", start / 10, (end - start) / 10);
          first.prefix += Colour(L"1", highlight);
          last.suffix += L"{\\kt}" + c0;
        });
        // Entries store only their end, so each begins where the previous one ended, even if that
        // one's range covered no text.
        start = end;
      }
    }
    p += size;
    left -= int(size);
  }

  if (d.display_flags & 0x800) {
    // Continuous karaoke: each line sweeps over the cue's duration.
    head += Colour(L"1", highlight);
    const int breaks = int(std::count(cue.text.begin(), cue.text.end(), L'\n'));
    // Requires at least one character that is not a line break, which also keeps the divisor below
    // from being 0.
    if (n > breaks) {
      // The sweep time in hundredths of a second, less half a second at the end: 1500 ms gives
      // 100.
      const float x = float(std::max(cue.durationMs - 500, 0)) / 10.0f;
      int q = 0;
      // Runs one past the last character so that the final line is closed as well.
      for (int at = 0; at <= n; ++at) {
        if (at < n && cue.text[at] != L'\n') continue;
        // Each line gets time in proportion to its length. For "ab\ncd" and x = 100, both get 2 *
        // 100 / 4 = 50. The test on q skips the empty line after a trailing break.
        if (q < n) chars[q].prefix += Format(L"{\\kf%d}", int(float(at - q) * x / float(n - breaks)));
        q = at + 1;
      }
    }
  }

  std::wstring line = head;
  const bool vertical = (d.display_flags & 0x20000) != 0;
  for (const Character& c : chars) {
    line += c.prefix;
    line += c.c;
    // Vertical text is made by breaking the line after each character, so "ab" becomes a\Nb\N.
    if (vertical) line += L"\\N";
    line += c.suffix;
  }

  // Must come before the translation, so that a full-frame default is moved too.
  if (box.right - box.left <= 0 || box.bottom - box.top <= 0) box = {0, 0, cue.width, cue.height};
  OffsetRect(&box, cue.tx, cue.ty);
  // The margins use a box 2 units larger on each side, while the clip keeps the exact one. With
  // height 480 and a box from 400 to 880, the top margin is 398 and the bottom one 480 - 882 =
  // -402.
  RECT grown = box;
  InflateRect(&grown, 2, 2);
  int marginLeft = 0, marginRight = 0, marginTop = 0, marginBottom = 0;
  if (grown.bottom - grown.top > 0) marginTop = grown.top, marginBottom = cue.height - grown.bottom;
  if (grown.right - grown.left > 0) marginLeft = grown.left, marginRight = cue.width - grown.right;
  return Format(L"0,0,Text,,%d,%d,%d,%d,,{\\clip(%d,%d,%d,%d)}", marginLeft, marginRight, marginTop, marginBottom,
                int(box.left), int(box.top), int(box.right), int(box.bottom)) +
         line;
}
