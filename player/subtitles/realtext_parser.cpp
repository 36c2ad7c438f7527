// The RealText parser (see realtext_parser.h). The text is read through a
// position instead of being shortened from the front, so long files stay
// linear; every look at the text checks the position against its end.
#include "realtext_parser.h"

#include <climits>
#include <cwctype>

namespace {

bool IsSpace(wchar_t c) { return iswspace(c) != 0; }

void SkipWhitespace(const std::wstring& s, size_t& pos) {
  while (pos < s.size() && IsSpace(s[pos])) pos++;
}

// Appends characters up to one of `stops` (or the end) to `out`.
void CollectUntil(const std::wstring& s, size_t& pos, std::wstring& out, const wchar_t* stops) {
  size_t end = s.find_first_of(stops, pos);
  if (end == std::wstring::npos) end = s.size();
  out.append(s, pos, end - pos);
  pos = end;
}

std::wstring Lowercase(std::wstring s) {
  for (wchar_t& c : s) c = wchar_t(towlower(c));
  return s;
}

bool IsQuote(wchar_t c) { return c == L'"' || c == L'\''; }

// An integer as the C library reads one from wide text (32-bit long):
// leading blanks and a sign, digits up to the first other character,
// saturating; 0 without digits.
int32_t ReadInteger(const std::wstring& s) {
  size_t i = 0;
  while (i < s.size() && IsSpace(s[i])) i++;
  bool negative = false;
  if (i < s.size() && (s[i] == L'+' || s[i] == L'-')) negative = s[i++] == L'-';
  int64_t value = 0;
  for (; i < s.size() && s[i] >= L'0' && s[i] <= L'9'; i++) {
    value = value * 10 + (s[i] - L'0');
    // Held at 2^31, one above the largest positive result, so further digits cannot overflow and a
    // negative number can still reach INT32_MIN.
    if (value > int64_t(INT32_MAX) + 1) value = int64_t(INT32_MAX) + 1;
  }
  if (negative) return value > INT32_MAX ? INT32_MIN : int32_t(-value);
  return value > INT32_MAX ? INT32_MAX : int32_t(value);
}

}  // namespace

// Each separator closes a component, and the multiplier steps from milliseconds to seconds, then
// by 60. "1:02:03.04" gives 40 + 3000 + 120000 + 3600000 = 3723040. Without a dot the last
// component is seconds, so "1:30" is 90000.
int32_t CRealTextParser::ParseTime(const std::wstring& value) {
  // Components from the last one backwards; times wrap to 32 bits as the
  // files' numbers may, and the multiplier with them.
  uint32_t multiplier = value.find(L'.') != std::wstring::npos ? 1u : 1000u;
  uint32_t total = 0;
  size_t end = value.size();
  for (size_t i = value.size(); i-- > 0;) {
    if (value[i] != L'.' && value[i] != L':') continue;
    std::wstring component = value.substr(i + 1, end - i - 1);
    // A fraction is padded on the right to milliseconds: "5" after the dot becomes "500".
    if (multiplier == 1 && component.size() < 3) component.append(3 - component.size(), L'0');
    total += uint32_t(ReadInteger(component)) * multiplier;
    multiplier = multiplier == 1 ? 1000u : multiplier * 60u;
    end = i;
  }
  total += uint32_t(ReadInteger(value.substr(0, end))) * multiplier;
  return int32_t(total);
}

// A text piece keeps its characters in name. Parse calls this only when pos is not on a "<", so at
// least one character is used up each time, even if it is only whitespace.
void CRealTextParser::ReadText(const std::wstring& text, size_t& pos, RealTextTag& tag) {
  SkipWhitespace(text, pos);
  CollectUntil(text, pos, tag.name, L"<");
  tag.isText = true;
}

// Reads name and value pairs and stops on the "/" or ">" that ends them, leaving it for ReadTag.
// Each round moves past an equals sign, so the loop ends.
bool CRealTextParser::ReadAttributes(const std::wstring& text, size_t& pos,
                                     std::map<std::wstring, std::wstring>& attributes) {
  for (;;) {
    SkipWhitespace(text, pos);
    if (pos >= text.size()) return false;  // the input ended inside the tag
    if (text[pos] == L'/' || text[pos] == L'>') return true;
    std::wstring name;
    CollectUntil(text, pos, name, L"\r\n\t =");
    SkipWhitespace(text, pos);
    if (pos >= text.size() || text[pos] != L'=') {
      pos = text.find(L'=', pos);
      if (pos == std::wstring::npos) return false;
    }
    pos++;
    SkipWhitespace(text, pos);
    bool quoted = pos < text.size() && IsQuote(text[pos]);
    if (quoted) pos++;
    SkipWhitespace(text, pos);
    std::wstring value;
    CollectUntil(text, pos, value, quoted ? L"\"'/>" : L" \t/>");
    attributes[Lowercase(name)] = value;
    SkipWhitespace(text, pos);
    if (pos < text.size() && IsQuote(text[pos])) pos++;
    SkipWhitespace(text, pos);
  }
}

// Expects pos on a "<" and moves it only once a whole tag has been read; false makes Parse stop.
// An opening tag with a slash at its end sets both isOpen and isClose.
bool CRealTextParser::ReadTag(const std::wstring& text, size_t& pos, RealTextTag& tag) {
  if (pos + 1 >= text.size()) return false;  // a lone "<"
  if (text[pos + 1] == L'!') {
    size_t close = text.find(L'>', pos + 1);
    if (close == std::wstring::npos) return false;
    tag.isComment = true;
    tag.name = text.substr(pos + 1, close - pos - 1);
    pos = close + 1;
    return true;
  }
  size_t p = pos + 1;
  SkipWhitespace(text, p);
  tag.isComment = false;
  tag.isClose = p < text.size() && text[p] == L'/';
  tag.isOpen = !tag.isClose;
  if (tag.isClose) p++;
  CollectUntil(text, p, tag.name, L"\r\n\t />");
  tag.name = Lowercase(tag.name);
  if (!ReadAttributes(text, p, tag.attributes)) return false;
  if (p < text.size() && text[p] == L'/') {
    tag.isClose = true;
    p++;
  }
  if (p < text.size() && text[p] == L'>') {
    pos = p + 1;
    return true;
  }
  size_t close = text.find(L'>', p);
  if (close == std::wstring::npos) return false;
  pos = close + 1;
  return true;
}

// Turns the window's tags into one string. Without a non-empty text piece the result is empty,
// however many tags there are, and Store then drops the span.
std::wstring CRealTextParser::BuildText(const TagList& tags) {
  std::wstring out;
  bool hasText = false;
  for (const RealTextTag& tag : tags) {
    if (tag.isText) {
      out += tag.name;
      hasText = hasText || !tag.name.empty();
    } else if (tag.name == L"br") {
      out += L'\n';
    } else if (tag.name == L"b" || tag.name == L"i") {
      if (tag.isOpen) {
        out += L"<" + tag.name + L">";
      } else if (tag.isClose) {
        out += L"</" + tag.name + L">";
      }
    } else if (tag.name == L"font") {
      if (tag.isOpen) {
        out += L"<font";
        for (const auto& attribute : tag.attributes) {
          // A plain number outside 14 to 25 loses the attribute while the rest of the tag stays:
          // 30 goes, 20 stays. 0 and signed sizes such as "+2" pass unchanged.
          if (attribute.first == L"size" && !attribute.second.empty() && iswdigit(attribute.second[0])) {
            int32_t size = ReadInteger(attribute.second);
            if ((size >= 1 && size < kMinFontSize) || size > kMaxFontSize) continue;
          }
          out += L" " + attribute.first + L"=\"" + attribute.second + L"\"";
        }
        out += L">";
      }
      if (tag.isClose) out += L"</font>";
    }
  }
  return hasText ? out : std::wstring();
}

void CRealTextParser::CloseOpenTag(TagList& open, const RealTextTag& closing) {
  // From the back, so the innermost open tag of that name goes; a close without a match changes
  // nothing.
  for (size_t i = open.size(); i-- > 0;) {
    if (open[i].name == closing.name) {
      open.erase(open.begin() + ptrdiff_t(i));
      return;
    }
  }
}

void CRealTextParser::Store(int32_t start, int32_t end, const std::wstring& text) {
  if (!text.empty()) document.timedText[{start, end}] = text;
}

bool CRealTextParser::Shown(const TagList& tags, std::wstring& text) {
  // Tags and characters are both charged, so neither many empty tags nor long text escapes the
  // limit. text is filled even when the result is false.
  workLeft_ -= int64_t(tags.size());
  text = BuildText(tags);
  workLeft_ -= int64_t(text.size());
  return workLeft_ >= 0;
}

// Each time tag closes the span of the one before it, because only then is the text shown in
// between complete. When pending is false and starts is not empty, the last elements of starts and
// ends belong to the same tag; pending means the last start has no end yet.
bool CRealTextParser::Parse(std::wstring text) {
  TagList current, open;
  std::vector<int32_t> starts, ends;
  bool pending = false;
  auto later = [](int32_t t) { return int32_t(uint32_t(t) + uint32_t(kDefaultDuration)); };
  size_t pos = 0;
  while (pos < text.size()) {
    RealTextTag tag;
    if (text[pos] != L'<') {
      ReadText(text, pos, tag);
      current.push_back(std::move(tag));
      continue;
    }
    if (!ReadTag(text, pos, tag)) break;
    if (tag.isComment) continue;
    if (tag.name == L"time") {
      auto value = [&](const wchar_t* name) {
        auto found = tag.attributes.find(name);
        return found == tag.attributes.end() ? 0 : ParseTime(found->second);
      };
      int32_t begin = value(L"begin"), end = value(L"end");
      std::wstring shown;
      if (!Shown(current, shown)) break;
      if (pending) {
        // An open span ends where the next begins, or after 4000 ms when that is not later: a
        // start at 2000 followed by 5000 gives 2000 to 5000, followed by 1000 it gives 2000 to
        // 6000.
        Store(starts.back(), starts.back() < begin ? begin : later(starts.back()), shown);
        pending = false;
      } else if (!starts.empty() && !ends.empty()) {
        Store(starts.back(), ends.back(), shown);
      }
      starts.push_back(begin);
      if (end > 0) {
        ends.push_back(end);
      } else {
        pending = true;
      }
    } else if (tag.name == L"b" || tag.name == L"i" || tag.name == L"font") {
      // Both calls need the tag, so they come before it is moved into current.
      if (tag.isOpen) open.push_back(tag);
      if (tag.isClose) CloseOpenTag(open, tag);
      current.push_back(std::move(tag));
    } else if (tag.name == L"clear") {
      // Drops the text but keeps the formatting that is still open, so text that follows inside an
      // open b is bold as well.
      current = open;
    } else if (tag.name == L"window") {
      if (tag.isOpen) document.windowTag = std::move(tag);
    } else if (tag.name == L"center") {
      document.centered = true;
    } else if (tag.name != L"required" && !tag.name.empty()) {
      current.push_back(std::move(tag));
    }
  }
  std::wstring shown;
  Shown(current, shown);
  if (pending) {
    Store(starts.back(), later(starts.back()), shown);
  } else if (!starts.empty() && !ends.empty()) {
    Store(starts.back(), ends.back(), shown);
  }
  return true;
}
