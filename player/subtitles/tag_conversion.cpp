// Conversions between the override-tag language, other formats' tags, plain
// text, and the two stored forms of entry text.
#include "tag_conversion.h"
#include "text_helpers.h"

#include <windows.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cwchar>
#include <cwctype>
#include <mutex>
#include <string_view>
#include <unordered_map>

#include "html_colors.h"

namespace {

std::wstring Lower(std::wstring s) {
  for (wchar_t& c : s) c = wchar_t(towlower(c));
  return s;
}

std::wstring ReplaceAll(const std::wstring& text, const wchar_t* pattern, const wchar_t* replacement) {
  std::wstring p = pattern;
  size_t at = text.find(p);
  if (at == std::wstring::npos) return text;
  std::wstring out;
  out.reserve(text.size());
  size_t pos = 0;
  for (; at != std::wstring::npos; at = text.find(p, pos)) {
    out.append(text, pos, at - pos);
    out += replacement;
    pos = at + p.size();
  }
  out.append(text, pos, std::wstring::npos);
  return out;
}

// The lead bytes of a code page, asked of the system once per code page
// (the walks test every unit, and a system call each was most of their time).
struct LeadBytes {
  bool lead[256];
};

const LeadBytes& LeadBytesOf(unsigned codePage) {
  static std::mutex lock;
  static std::unordered_map<unsigned, LeadBytes> tables;
  std::lock_guard<std::mutex> hold(lock);
  auto found = tables.find(codePage);
  if (found != tables.end()) return found->second;
  LeadBytes table = {};
  for (int b = 0x80; b < 256; b++) table.lead[b] = IsDBCSLeadByteEx(codePage, BYTE(b)) != 0;
  return tables.emplace(codePage, table).first->second;
}

bool IsLeadByte(const LeadBytes& table, wchar_t unit) {
  return table.lead[unit & 0xFF];
}


// The character set named by the digits at `from`, or `fallback` when none.
int CharsetAfter(const std::wstring& text, size_t from, int fallback) {
  if (from >= text.size() || !iswdigit(text[from])) return fallback;
  return int(wcstol(text.c_str() + from, nullptr, 10));
}

std::string AsciiOf(const std::wstring& text) {
  std::string out;
  for (wchar_t c : text) out += c < 128 ? char(c) : '?';
  return out;
}

}  // namespace

unsigned CodePageOfCharset(int charset) {
  // TranslateCharsetInfo is asked once per small set number.
  static std::atomic<int> cache[256];
  static std::atomic<bool> ready[256];
  bool small = charset >= 0 && charset < 256;
  if (small && ready[charset].load(std::memory_order_acquire)) return unsigned(cache[charset].load());
  CHARSETINFO info = {};
  unsigned cp = 0;
  if (charset >= 0 &&
      TranslateCharsetInfo(reinterpret_cast<DWORD*>(static_cast<DWORD_PTR>(charset)), &info, TCI_SRCCHARSET)) {
    cp = info.ciACP;
  }
  if (small) {
    cache[charset].store(int(cp));
    ready[charset].store(true, std::memory_order_release);
  }
  return cp;
}

namespace {

// The walk over charset text that FindTextChar describes, resumable: it
// steps over trail bytes, counts brace depth and follows "\fe" blocks. A
// walk started at `from` treats that position as the start of the text.
class CharsetWalk {
 public:
  CharsetWalk(const std::wstring& text, size_t from, int charset)
      : text_(&text), base_(from), i_(from), charset_(charset), lead_(&LeadBytesOf(CodePageOfCharset(charset))) {}

  // The first `ch` at or after `minIndex` that is not a trail byte, or -1.
  // Calls must not go back to an index before the last result.
  int Find(wchar_t ch, size_t minIndex) {
    size_t n = text_->size();
    while (i_ < n) {
      size_t i = i_;
      wchar_t u = (*text_)[i];
      if (IsLeadByte(*lead_, u)) {
        i_ += 2;
        continue;
      }
      if (i >= minIndex && u == ch) return int(i);  // the state stays before i
      Track(i, u);
      i_++;
    }
    return -1;
  }
  // Steps over a unit Find returned.
  void Skip() {
    if (i_ < text_->size()) Track(i_, (*text_)[i_]);
    i_++;
  }
  size_t Position() const { return i_; }

 private:
  void Track(size_t i, wchar_t u) {
    if (u == L'{') {
      depth_++;
    } else if (depth_ > 0 && u == L'}') {
      depth_--;
    } else if (depth_ > 0 && u == L'e' && i - base_ >= 3 && i + 1 < text_->size() && (*text_)[i - 2] == L'\\' &&
               (*text_)[i - 1] == L'f') {
      lead_ = &LeadBytesOf(CodePageOfCharset(CharsetAfter(*text_, i + 1, charset_)));
    }
  }

  const std::wstring* text_;
  size_t base_;
  size_t i_;
  int charset_;
  const LeadBytes* lead_;
  int depth_ = 0;
};

// FindTextChar over the text from `from` on, as if it began there.
int FindInRest(const std::wstring& text, size_t from, wchar_t ch, bool isUnicode, int charset) {
  if (isUnicode) {
    size_t at = text.find(ch, from);
    return at == std::wstring::npos ? -1 : int(at);
  }
  return CharsetWalk(text, from, charset).Find(ch, from);
}

}  // namespace

int FindTextChar(const std::wstring& text, wchar_t ch, int start, bool isUnicode, int charset) {
  int n = int(text.size());
  if (isUnicode) {
    if (start < 0 || start >= n) return -1;
    size_t at = text.find(ch, size_t(start));
    return at == std::wstring::npos ? -1 : int(at);
  }
  return CharsetWalk(text, 0, charset).Find(ch, size_t(start < 0 ? 0 : start));
}

std::wstring ReplaceTextChar(const std::wstring& source, wchar_t from, wchar_t to, bool isUnicode, int charset) {
  std::wstring text = source;
  if (isUnicode) {
    for (wchar_t& c : text) {
      if (c == from) c = to;
    }
    return text;
  }
  CharsetWalk walk(source, 0, charset);
  for (int at = walk.Find(from, 0); at >= 0; at = walk.Find(from, walk.Position())) {
    text[size_t(at)] = to;
    walk.Skip();
  }
  return text;
}

namespace {

// Charset text one unit at a time: what cannot be converted stays as it is.
std::wstring CharsetBytesToUnicodeByUnit(const std::wstring& text, unsigned cp) {
  const LeadBytes& leads = LeadBytesOf(cp);
  std::wstring out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); i++) {
    wchar_t u = text[i];
    char bytes[2] = {char(u & 0xFF), 0};
    int count = 1;
    if (IsLeadByte(leads, u)) {
      if (i + 1 >= text.size()) {
        out += u;
        break;
      }
      bytes[1] = char(text[i + 1] & 0xFF);
      count = 2;
    }
    wchar_t wide[4];
    int got = MultiByteToWideChar(cp, MB_ERR_INVALID_CHARS, bytes, count, wide, 4);
    if (got > 0) {
      out.append(wide, size_t(got));
    } else {
      out += u;
    }
    i += size_t(count - 1);
  }
  return out;
}

// Whether the last unit is a lead byte that no trail byte follows.
bool EndsWithLoneLead(const std::wstring& text, unsigned cp) {
  const LeadBytes& leads = LeadBytesOf(cp);
  bool lead = false;
  for (size_t i = 0; i < text.size(); i++) {
    lead = IsLeadByte(leads, text[i]);
    if (lead && i + 1 < text.size()) {
      i++;
      lead = false;
    }
  }
  return lead;
}

}  // namespace

std::wstring CharsetBytesToUnicode(const std::wstring& text, int charset) {
  unsigned cp = CodePageOfCharset(charset);
  if (text.empty()) return text;
  // Valid text converts in one call, as it would pair by pair; only text
  // with bytes the code page rejects goes unit by unit.
  CPINFO info = {};
  bool doubleByte = GetCPInfo(cp, &info) && info.MaxCharSize > 1;
  size_t whole = text.size();
  if (doubleByte && EndsWithLoneLead(text, cp)) whole--;
  std::string bytes(whole, '\0');
  for (size_t i = 0; i < whole; i++) bytes[i] = char(text[i] & 0xFF);
  int units = whole ? MultiByteToWideChar(cp, MB_ERR_INVALID_CHARS, bytes.data(), int(whole), nullptr, 0) : 0;
  if (whole && units <= 0) return CharsetBytesToUnicodeByUnit(text, cp);
  std::wstring out(size_t(units), L'\0');
  if (units) MultiByteToWideChar(cp, MB_ERR_INVALID_CHARS, bytes.data(), int(whole), out.data(), units);
  if (whole < text.size()) out += text.back();
  return out;
}

std::wstring UnicodeToCharsetBytes(const std::wstring& text, int charset) {
  unsigned cp = CodePageOfCharset(charset);
  std::wstring out;
  out.reserve(text.size());
  for (wchar_t c : text) {
    if (c < 0x80) {  // ASCII is the same in every ANSI code page
      out += c;
      continue;
    }
    char bytes[8];
    int got = WideCharToMultiByte(cp, 0, &c, 1, bytes, sizeof bytes, nullptr, nullptr);
    if (got <= 0) {
      out += L'?';
      continue;
    }
    for (int k = 0; k < got; k++) out += wchar_t(static_cast<unsigned char>(bytes[k]));
  }
  return out;
}

namespace {

// The walk shared by the two override-text conversions: text outside blocks
// in the current character set, which "\fe" blocks change.
template <class Convert>
std::wstring ConvertSsa(const std::wstring& text, int charset, bool fromBytes, Convert convert) {
  int current = charset;
  std::wstring out;
  out.reserve(text.size());
  size_t pos = 0, n = text.size();
  // Each search runs over the rest of the text as if it began there.
  while (pos < n) {
    int open = FindInRest(text, pos, L'{', !fromBytes, current);
    if (open < 0) {
      out += convert(text.substr(pos), current);
      break;
    }
    out += convert(text.substr(pos, size_t(open) - pos), current);
    pos = size_t(open);
    int close = FindInRest(text, pos, L'}', !fromBytes, current);
    if (close < 0) {
      out += convert(text.substr(pos), current);
      break;
    }
    std::wstring_view block(text.data() + pos, size_t(close) - pos);
    size_t fe = block.find(L"\\fe");
    if (fe != std::wstring_view::npos) current = CharsetAfter(text, pos + fe + 3, charset);
    out += convert(text.substr(pos, size_t(close) + 1 - pos), charset);
    pos = size_t(close) + 1;
  }
  return out;
}

}  // namespace

std::wstring UnicodeSsaToCharsetBytes(const std::wstring& text, int charset) {
  return ConvertSsa(text, charset, false, UnicodeToCharsetBytes);
}

std::wstring CharsetBytesSsaToUnicode(const std::wstring& text, int charset) {
  return ConvertSsa(text, charset, true, CharsetBytesToUnicode);
}

std::wstring SsaToPlainText(const std::wstring& source, bool isUnicode, int charset) {
  std::wstring text = ReplaceAll(ReplaceAll(source, L"{\\i1}", L"<i>"), L"{\\i}", L"</i>");
  if (isUnicode) {
    // One pass: each "{" with a "}" after it goes with its block.
    std::wstring out;
    out.reserve(text.size());
    size_t pos = 0;
    for (;;) {
      size_t open = text.find(L'{', pos);
      size_t close = open == std::wstring::npos ? open : text.find(L'}', open);
      if (close == std::wstring::npos) break;
      out.append(text, pos, open - pos);
      pos = close + 1;
    }
    out.append(text, pos, std::wstring::npos);
    text.swap(out);
  } else {
    // Each removed block takes its "\fe" with it, so the text outside the
    // blocks is walked in the given character set throughout.
    std::wstring out;
    out.reserve(text.size());
    size_t pos = 0;
    for (;;) {
      int open = CharsetWalk(text, pos, charset).Find(L'{', pos);
      int close = open < 0 ? -1 : FindInRest(text, size_t(open), L'}', false, charset);
      if (close < 0) break;
      out.append(text, pos, size_t(open) - pos);
      pos = size_t(close) + 1;
    }
    out.append(text, pos, std::wstring::npos);
    text.swap(out);
  }
  text = ReplaceAll(text, L"\\N", L"\n");
  text = ReplaceAll(text, L"\\n", L"\n");
  return ReplaceAll(text, L"\\h", L" ");
}

std::wstring HtmlTagsToSsa(const std::wstring& source) {
  static const wchar_t* const kTags[][2] = {
      {L"<i>", L"{\\i1}"}, {L"</i>", L"{\\i}"}, {L"<b>", L"{\\b1}"},
      {L"</b>", L"{\\b}"}, {L"<u>", L"{\\u1}"}, {L"</u>", L"{\\u}"},
  };
  if (source.find(L'<') == std::wstring::npos) return source;
  std::wstring text = source;
  for (const auto& tag : kTags) text = ReplaceAll(text, tag[0], tag[1]);
  return text;
}

std::wstring ReplaceNoCase(const std::wstring& text, const std::wstring& pattern, const std::wstring& replacement) {
  if (pattern.empty()) return text;
  std::wstring lower = Lower(text);
  std::wstring out;
  size_t pos = 0;
  for (size_t at = lower.find(pattern); at != std::wstring::npos; at = lower.find(pattern, pos)) {
    out.append(text, pos, at - pos);
    out += replacement;
    pos = at + pattern.size();
  }
  if (pos == 0) return text;
  out.append(text, pos, std::wstring::npos);
  return out;
}

namespace {

// The colour blocks of one "<font ...>" tag (lower case), in attribute order.
std::wstring FontColorBlocks(const std::wstring& tag) {
  std::wstring attrs;
  for (size_t i = 6; i < tag.size(); i++) {
    if (tag[i] != L'"' && tag[i] != L'#') attrs += tag[i];
  }
  std::wstring blocks;
  size_t pos = 0;
  for (;;) {
    while (pos < attrs.size() && (attrs[pos] == L' ' || attrs[pos] == L'\t')) pos++;
    size_t end = attrs.find_first_of(L" \t>", pos);
    if (end == std::wstring::npos) end = attrs.size();
    if (end == pos) break;
    std::wstring attr = attrs.substr(pos, end - pos);
    pos = end;
    if (attr.compare(0, 6, L"color=") != 0 || attr.size() == 6) continue;
    std::wstring value = attr.substr(6);
    uint32_t rgb = 0;
    if (!LookupHtmlColor(value, rgb)) {
      rgb = uint32_t(wcstoul(value.c_str(), nullptr, 16));
      if (rgb == 0) rgb = 0xFFFFFF;
    }
    blocks += subtitle_text::FormatAscii("{\\c&H%02x%02x%02x&}", rgb & 0xFF, (rgb >> 8) & 0xFF, (rgb >> 16) & 0xFF);
  }
  return blocks;
}

}  // namespace

std::wstring SamiToSsa(const std::wstring& source) {
  std::wstring text = source;
  text = ReplaceNoCase(text, L"&nbsp;", L" ");
  text = ReplaceNoCase(text, L"&quot;", L"\"");
  text = ReplaceNoCase(text, L"<br>", L"\\N");
  text = ReplaceNoCase(text, L"<i>", L"{\\i1}");
  text = ReplaceNoCase(text, L"</i>", L"{\\i}");
  text = ReplaceNoCase(text, L"<b>", L"{\\b1}");
  text = ReplaceNoCase(text, L"</b>", L"{\\b}");
  std::wstring lower = Lower(text);
  std::wstring out;
  out.reserve(text.size());
  size_t pos = 0;
  for (size_t open = lower.find(L'<'); open != std::wstring::npos; open = lower.find(L'<', pos)) {
    out.append(text, pos, open - pos);
    size_t close = lower.find(L'>', open);
    size_t end = close == std::wstring::npos ? lower.size() : close + 1;
    std::wstring tag = lower.substr(open, end - open);
    if (tag.compare(0, 6, L"<font ") == 0) {
      out += FontColorBlocks(tag);
    } else if (tag.compare(0, 7, L"</font>") == 0) {
      out += L"{\\c}";
    }
    pos = end;
  }
  out.append(text, pos, std::wstring::npos);
  return out;
}

namespace {

enum MicroDvdFlag { kColor, kFont, kSize, kCharset, kBold, kItalic, kUnderline, kStrike, kFlagCount };

const wchar_t* const kClosingTags[kFlagCount] = {L"{\\c}",  L"{\\fn}", L"{\\fs}", L"{\\fe}",
                                                 L"{\\b}", L"{\\i}",  L"{\\u}",  L"{\\s}"};

// The override block of one control code (from "{" up to, not including,
// "}"); empty for a code it does not know. Lower-case codes set their
// flags, upper-case ones clear them.
std::wstring MicroDvdCode(const std::wstring& code, bool (&flags)[kFlagCount]) {
  if (code.size() < 3 || code[2] != L':') return L"";
  std::wstring lower = Lower(code);
  bool local = iswlower(code[1]) != 0;
  std::string ascii = AsciiOf(lower);
  switch (lower[1]) {
    case L'c': {
      unsigned color = 0;
      if (lower.size() < 4 || lower[3] != L'$' || sscanf(ascii.c_str(), "{c:$%x", &color) != 1) return L"";
      flags[kColor] = local;
      return subtitle_text::FormatAscii("{\\c&H%x&}", color);
    }
    case L'f': {
      std::wstring name;
      for (size_t i = 3; i < code.size(); i++) {
        if (code[i] != L'{' && code[i] != L'}') name += code[i];
      }
      flags[kFont] = local;
      return L"{\\fn" + name + L"}";
    }
    case L's': {
      float size = 0;
      if (sscanf(ascii.c_str(), "{s:%f", &size) != 1) return L"";
      flags[kSize] = local;
      return subtitle_text::FormatAscii("{\\fs%f}", double(size));
    }
    case L'h': {
      int set = 0;
      if (sscanf(ascii.c_str(), "{h:%d", &set) != 1) return L"";
      flags[kCharset] = local;
      return subtitle_text::FormatAscii("{\\fe%d}", set);
    }
    case L'y': {
      static const struct {
        wchar_t letter;
        MicroDvdFlag flag;
        const wchar_t* tag;
      } kStyles[] = {{L'b', kBold, L"\\b1"}, {L'i', kItalic, L"\\i1"}, {L'u', kUnderline, L"\\u1"},
                     {L's', kStrike, L"\\s1"}};
      std::wstring letters = lower.substr(3);
      std::wstring block = L"{";
      for (const auto& s : kStyles) {
        if (letters.find(s.letter) == std::wstring::npos) continue;
        block += s.tag;
        flags[s.flag] = local;
      }
      return block + L"}";
    }
    case L'o': {
      int x = 0, y = 0;
      char sep = 0;
      if (sscanf(ascii.c_str(), "{o:%d%c%d", &x, &sep, &y) != 3) return L"";
      return subtitle_text::FormatAscii("{\\move(%d,%d,0,0,0,0)}", x, y);
    }
  }
  return L"";
}

}  // namespace

std::wstring MicroDvdToSsa(const std::wstring& text, bool isUnicode, int charset) {
  bool flags[kFlagCount] = {};
  std::wstring out;
  out.reserve(text.size());
  int n = int(text.size());
  // One walk over the whole text serves every search, as they only go on.
  CharsetWalk walk(text, 0, charset), barWalk(text, 0, charset);
  auto find = [&](wchar_t ch, int start) {
    if (isUnicode) return FindTextChar(text, ch, start, true, charset);
    if (size_t(start) < walk.Position()) walk = CharsetWalk(text, 0, charset);
    return walk.Find(ch, size_t(start));
  };
  int pos = 0;
  for (;;) {
      int bar = isUnicode ? find(L'|', pos) : barWalk.Find(L'|', size_t(pos));
    int lineEnd = bar < 0 ? n : bar;
    int p = pos;
    while (p < lineEnd) {
      int open = find(L'{', p);
      if (open < 0 || open > lineEnd) open = lineEnd;
      out.append(text, size_t(p), size_t(open - p));
      if (open == lineEnd) break;
      int close = find(L'}', open);
      if (close < 0 || close > lineEnd) close = lineEnd;
      out += MicroDvdCode(text.substr(size_t(open), size_t(close - open)), flags);
      p = close + 1;
    }
    if (bar < 0) break;
    for (int f = 0; f < kFlagCount; f++) {
      if (flags[f]) out += kClosingTags[f];
      flags[f] = false;
    }
    out += L"\\N";
    pos = bar + 1;
  }
  return out;
}
