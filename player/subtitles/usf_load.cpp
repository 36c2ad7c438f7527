// Reading a USF file into the intermediate document through TinyXML.
#include <windows.h>

#include <tinyxml.h>

#include <cwctype>

#include "storage/ndb_file.h"
#include "usf_subtitles.h"

namespace {

std::wstring FromUtf8(const char* text) {
  if (!text || !*text) return std::wstring();
  // Text the parser did not take for UTF-8 (an 8-bit encoding declared) is
  // read as Windows-1252.
  UINT pages[] = {CP_UTF8, 1252};
  for (UINT page : pages) {
    // Without this flag, bytes that are not valid UTF-8 would convert to replacement characters,
    // the call would succeed and the second page would never be tried.
    DWORD flags = page == CP_UTF8 ? MB_ERR_INVALID_CHARS : 0;
    int n = MultiByteToWideChar(page, flags, text, -1, nullptr, 0);
    if (n <= 0) continue;
    std::wstring out(size_t(n), L'\0');
    MultiByteToWideChar(page, flags, text, -1, &out[0], n);
    // A length of -1 makes the count include the terminator: "abc" gives n = 4, and the string is
    // cut back to 3.
    out.resize(size_t(n - 1));
    return out;
  }
  return std::wstring();
}

std::wstring LowerName(const TiXmlNode* node) {
  std::wstring name = FromUtf8(node->Value());
  for (wchar_t& c : name) c = wchar_t(towlower(c));
  return name;
}

// Only the file's name is lowered, so wanted must already be lower case. The first match wins. An
// absent attribute and an empty one both give an empty string, which LoadBytes treats as not set
// when filling styles.
std::wstring Attribute(const TiXmlElement* element, const wchar_t* wanted) {
  for (const TiXmlAttribute* a = element->FirstAttribute(); a; a = a->Next()) {
    std::wstring name = FromUtf8(a->Name());
    for (wchar_t& c : name) c = wchar_t(towlower(c));
    if (name == wanted) return FromUtf8(a->Value());
  }
  return std::wstring();
}

// Indexed by the enum in USFFontAttributes, so the order must follow it. A name left out would
// leave a null pointer for Attribute to compare against.
const wchar_t* const kFontNames[USFFontAttributes::kCount] = {
    L"face", L"size", L"color", L"back-color", L"outline-color", L"shadow-color", L"weight",
    L"italic", L"underline", L"alpha", L"outline-level", L"shadow-level", L"wrap"};
const wchar_t* const kPlacementNames[USFPlacement::kCount] = {
    L"alignment", L"relative-to", L"horizontal-margin", L"vertical-margin", L"rotate-z", L"rotate-x", L"rotate-y"};

USFFontAttributes ReadFont(const TiXmlElement* e) {
  USFFontAttributes font;
  for (int i = 0; i < USFFontAttributes::kCount; i++) font.values[size_t(i)] = Attribute(e, kFontNames[i]);
  return font;
}

USFPlacement ReadPlacement(const TiXmlElement* e) {
  USFPlacement placement;
  for (int i = 0; i < USFPlacement::kCount; i++) placement.values[size_t(i)] = Attribute(e, kPlacementNames[i]);
  return placement;
}

// A text node as the XML serialises it: the characters XML requires to
// escape escaped, line ends turned into blanks, runs of blanks made one.
std::wstring SerialisedText(const TiXmlText* node) {
  std::wstring raw = FromUtf8(node->Value()), out;
  for (wchar_t c : raw) {
    const wchar_t* piece = nullptr;
    // A CRLF leaves just its line feed, which becomes a blank below: "a\r\n b" comes out as "a b".
    // Only this node's text is looked at, so blanks on both sides of a tag stay.
    if (c == L'\r') continue;
    if (c == L'&') piece = L"&amp;";
    if (c == L'<') piece = L"&lt;";
    if (c == L'>') piece = L"&gt;";
    if (c == L'\n') c = L' ';
    if (piece) {
      out += piece;
    } else if (!(c == L' ' && !out.empty() && out.back() == L' ')) {
      out += c;
    }
  }
  return out;
}

void ReadInlineText(const TiXmlNode* parent, std::wstring& out);

// Returns the tags that precede the element's content and appends to closing those that follow it.
// Closing tags carry no value, which in override syntax means back to the style's value: size="20"
// gives {\fs20} and {\fs}.
std::wstring FontTags(const TiXmlElement* e, std::wstring& closing) {
  USFFontAttributes font = ReadFont(e);
  std::wstring opening;
  struct {
    int index;
    const wchar_t* tag;
  } plain[] = {{USFFontAttributes::kFace, L"fn"},
               {USFFontAttributes::kSize, L"fs"},
               {USFFontAttributes::kOutline, L"bord"},
               {USFFontAttributes::kShadow, L"shad"}};
  for (const auto& p : plain) {
    const std::wstring& value = font.values[size_t(p.index)];
    if (value.empty()) continue;
    opening += L"{\\" + std::wstring(p.tag) + value + L"}";
    closing += L"{\\" + std::wstring(p.tag) + L"}";
  }
  for (int n = 1; n <= 4; n++) {
    const std::wstring& value = font.values[size_t(USFFontAttributes::kColour1 + n - 1)];
    if (value.empty()) continue;
    wchar_t tag[40];
    swprintf(tag, 40, L"{\\%dc&H%06x&}", n, ParseUsfColour(value));
    opening += tag;
    swprintf(tag, 40, L"{\\%dc}", n);
    closing += tag;
  }
  return opening;
}

void ReadInlineNode(const TiXmlNode* node, std::wstring& out) {
  if (const TiXmlText* text = node->ToText()) {
    if (!text->CDATA()) out += SerialisedText(text);
    return;
  }
  const TiXmlElement* e = node->ToElement();
  if (!e) return;
  std::wstring name = LowerName(e), opening, closing;
  if (name == L"k") {
    // \kf counts hundredths of a second, so t is divided by ten: "250" gives {\kf25}, and so does
    // "255". A missing t reads as 0. Anything nested in the element is not read.
    out += L"{\\kf" + std::to_wstring(wcstol(Attribute(e, L"t").c_str(), nullptr, 10) / 10) + L"}";
    return;
  }
  if (name == L"br") {
    out += L"\\N";
    return;
  }
  if (name == L"b" || name == L"i" || name == L"u") {
    opening = L"{\\" + name + L"1}";
    closing = L"{\\" + name + L"}";
  } else if (name == L"font") {
    opening = FontTags(e, closing);
  }
  // A b element around Hi becomes {\b1}Hi{\b}. Elements of other names leave both strings empty,
  // so their content is kept without tags.
  out += opening;
  ReadInlineText(e, out);
  out += closing;
}

void ReadInlineText(const TiXmlNode* parent, std::wstring& out) {
  for (const TiXmlNode* child = parent->FirstChild(); child; child = child->NextSibling()) ReadInlineNode(child, out);
}

// Searches through wrapper elements for fontstyle and position. Each one found replaces the whole
// set of values, so the last in document order counts.
void ReadStyleBody(const TiXmlElement* parent, USFStyle& style) {
  for (const TiXmlElement* e = parent->FirstChildElement(); e; e = e->NextSiblingElement()) {
    std::wstring name = LowerName(e);
    if (name == L"fontstyle") {
      style.font = ReadFont(e);
    } else if (name == L"position") {
      style.placement = ReadPlacement(e);
    } else {
      if (name == L"style") style.name = Attribute(e, L"name");
      ReadStyleBody(e, style);
    }
  }
}

// One subtitle can yield several entries, all with the same times. A text or karaoke element is
// not searched for further entries: whatever is nested in it goes into its own string.
void ReadTexts(const TiXmlElement* parent, int32_t start, int32_t stop, std::vector<std::unique_ptr<USFText>>& texts) {
  for (const TiXmlElement* e = parent->FirstChildElement(); e; e = e->NextSiblingElement()) {
    std::wstring name = LowerName(e);
    if (name != L"text" && name != L"karaoke") {
      ReadTexts(e, start, stop, texts);
      continue;
    }
    std::unique_ptr<USFText> text(new USFText);
    text->start = start;
    text->stop = stop;
    text->style = Attribute(e, L"style");
    text->placement = ReadPlacement(e);
    ReadInlineText(e, text->text);
    texts.push_back(std::move(text));
  }
}

// Depth-first, so the first match in document order wins. The pointer belongs to the TinyXML
// document and is good only while that lives.
const TiXmlElement* FindRoot(const TiXmlNode* node) {
  for (const TiXmlNode* child = node->FirstChild(); child; child = child->NextSibling()) {
    const TiXmlElement* e = child->ToElement();
    if (!e) continue;
    if (LowerName(e) == L"usfsubtitles") return e;
    if (const TiXmlElement* found = FindRoot(e)) return found;
  }
  return nullptr;
}

std::string ToUtf8(const std::wstring& text) {
  int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(size_t(n > 0 ? n : 0), '\0');
  if (n > 0) WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), &out[0], n, nullptr, nullptr);
  return out;
}

// UTF-16 files become UTF-8 for the parser, which reads 8-bit text only.
std::string ForParser(const std::string& bytes) {
  bool le = bytes.size() >= 2 && uint8_t(bytes[0]) == 0xFF && uint8_t(bytes[1]) == 0xFE;
  bool be = bytes.size() >= 2 && uint8_t(bytes[0]) == 0xFE && uint8_t(bytes[1]) == 0xFF;
  if (!le && !be) return bytes;
  std::wstring wide;
  wide.reserve(bytes.size() / 2);
  // Starts after the BOM; an odd last byte is left out. Little-endian 41 00 gives 0x0041.
  for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
    uint8_t a = uint8_t(bytes[i]), b = uint8_t(bytes[i + 1]);
    wide += wchar_t(le ? a | b << 8 : b | a << 8);
  }
  // The UTF-8 mark makes TinyXML read the text as UTF-8 even though the file's own declaration may
  // still say UTF-16.
  return "\xEF\xBB\xBF" + ToUtf8(wide);
}

// The parser's default white-space handling drops white space at either
// end of a text, so "Hello <b>big</b> world" would read "Hellobigworld".
// A run of white space between text and a tag is therefore written as one
// character reference, which the parser keeps as a blank; runs that stand
// alone between two tags are left for the parser to drop.
std::string KeepBlanksBesideTags(const std::string& s) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    if (!blank(s[i])) {
      out += s[i++];
      continue;
    }
    size_t end = i;
    while (end < s.size() && blank(s[end])) end++;
    bool afterTag = i > 0 && s[i - 1] == '>';
    bool beforeTag = end < s.size() && s[end] == '<';
    bool besideText = i > 0 && end < s.size();
    // True when just one side is a tag. Between two words or between two tags the flags agree and
    // the run is copied. A single blank grows to five bytes, so the result can be longer than the
    // input.
    if (besideText && afterTag != beforeTag) {
      out += "&#32;";
    } else {
      out.append(s, i, end - i);
    }
    i = end;
  }
  return out;
}

}  // namespace

// An opening tag goes one level down, a closing or self-closing one comes back up. For an a
// element holding an empty b, depth runs 1, 2, 1, 0 and the result is 2.
int XmlNestingDepth(const std::string& s) {
  int depth = 0, deepest = 0;
  size_t i = 0, n = s.size();
  auto skipTo = [&](const char* end) {
    size_t at = s.find(end, i);
    i = at == std::string::npos ? n : at + strlen(end);
  };
  while ((i = s.find('<', i)) != std::string::npos) {
    if (s.compare(i, 4, "<!--") == 0) {
      skipTo("-->");
    } else if (s.compare(i, 9, "<![CDATA[") == 0) {
      skipTo("]]>");
    } else if (i + 1 < n && (s[i + 1] == '!' || s[i + 1] == '?')) {
      skipTo(">");
    } else if (i + 1 < n && s[i + 1] == '/') {
      depth--;
      skipTo(">");
    } else {
      // An opening tag, to its ">" outside quoted values.
      deepest = std::max(deepest, ++depth);
      char quote = 0, last = 0;
      for (i++; i < n; i++) {
        char c = s[i];
        if (quote) {
          if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
          quote = c;
        } else if (c == '>') {
          break;
        }
        // Quotes are recorded as well, so a value ending in a slash leaves the closing quote in
        // last and is not taken for a self-closing tag.
        last = c;
      }
      if (i < n && last == '/') depth--;
      i = i < n ? i + 1 : n;
    }
    if (i >= n) break;
  }
  return deepest;
}

bool CUSFSubtitles::LoadFile(const std::wstring& path) {
  nDB::File file;
  if (path.empty() || !file.Open(path.c_str(), nDB::kFileReadOnly)) return false;
  int64_t size = file.GetSize();
  if (size < 0 || size > kMaxXmlBytes) return false;
  std::string bytes(size_t(size), '\0');
  size_t done = 0;
  // A read may return less than asked, so the loop goes on from done. Data ending before the
  // reported size is a failure; an empty file skips the loop.
  while (done < bytes.size()) {
    int32_t got = file.Read(&bytes[done], uint32_t(std::min<size_t>(bytes.size() - done, 1 << 20)));
    if (got <= 0) return false;
    done += size_t(got);
  }
  return LoadBytes(bytes);
}

bool CUSFSubtitles::LoadBytes(const std::string& bytes) {
  if (int64_t(bytes.size()) > kMaxXmlBytes) return false;
  // The blank and depth scans look at single bytes, so UTF-16 must be converted first. Depth is
  // measured on the very text the parser gets.
  std::string text = KeepBlanksBesideTags(ForParser(bytes));
  if (XmlNestingDepth(text) > kMaxXmlDepth) return false;
  TiXmlDocument xml;
  xml.Parse(text.c_str(), nullptr, TIXML_ENCODING_UNKNOWN);
  if (xml.Error()) return false;
  const TiXmlElement* root = FindRoot(&xml);
  if (!root) return false;
  // Every failing return lies above this point, which is what lets a failed load keep the earlier
  // lists.
  styles.clear();
  texts.clear();
  for (const TiXmlElement* section = root->FirstChildElement(); section; section = section->NextSiblingElement()) {
    if (LowerName(section) != L"styles") continue;
    for (const TiXmlElement* e = section->FirstChildElement(); e; e = e->NextSiblingElement()) {
      if (LowerName(e) != L"style") continue;
      std::unique_ptr<USFStyle> style(new USFStyle);
      style->name = Attribute(e, L"name");
      ReadStyleBody(e, *style);
      styles.push_back(std::move(style));
    }
  }
  for (const TiXmlElement* section = root->FirstChildElement(); section; section = section->NextSiblingElement()) {
    if (LowerName(section) != L"subtitles") continue;
    for (const TiXmlElement* e = section->FirstChildElement(); e; e = e->NextSiblingElement()) {
      if (LowerName(e) != L"subtitle") continue;
      std::wstring start = Attribute(e, L"start"), stop = Attribute(e, L"stop"), duration = Attribute(e, L"duration");
      if (start.empty() || (stop.empty() && duration.empty())) continue;
      int32_t from = ParseUsfTime(start);
      // stop wins when both are given. Otherwise a start of 2000 and a duration of 1500 give 3500,
      // added unsigned so that overflow wraps instead of being undefined.
      int32_t to = !stop.empty() ? ParseUsfTime(stop) : int32_t(uint32_t(from) + uint32_t(ParseUsfTime(duration)));
      ReadTexts(e, from, to, texts);
    }
  }
  // Every other style takes what it leaves empty from the Default style.
  const USFStyle* def = nullptr;
  for (const auto& s : styles) {
    if (_wcsicmp(s->name.c_str(), L"Default") == 0) {
      def = s.get();
      break;
    }
  }
  if (def) {
    for (auto& s : styles) {
      if (_wcsicmp(s->name.c_str(), L"Default") == 0) continue;
      // Only empty values are filled, and def itself is not changed, so the order of the styles
      // does not matter. Without a Default style the gaps stay.
      for (size_t i = 0; i < s->font.values.size(); i++) {
        if (s->font.values[i].empty()) s->font.values[i] = def->font.values[i];
      }
      for (size_t i = 0; i < s->placement.values.size(); i++) {
        if (s->placement.values[i].empty()) s->placement.values[i] = def->placement.values[i];
      }
    }
  }
  // Done whether or not the file defines a Default style, so the name may match no entry in
  // styles.
  for (auto& t : texts) {
    if (t->style.empty()) t->style = L"Default";
  }
  return true;
}
