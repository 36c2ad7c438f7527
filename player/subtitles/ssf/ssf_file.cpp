/*
 * Reads ssf text by recursive descent and builds the definition tree from it. Parse runs the
 * predefined text and then the real stream through ParseDefs under one root, and commits at the
 * end. ParseDefs reads the priority mark, types and name of each definition, then lets the first
 * character of the value choose a parser; ParseRefs comes back to ParseDefs for nested blocks. The
 * value parsers and ParseTypes reuse member buffers, so their contents do not outlast a nested
 * parse. Errors are thrown, and Nest limits how deep the recursion can go.
 */
#include "ssf_file.h"

#include <cwchar>
#include <cwctype>

namespace ssf {

namespace {

// ASCII without a call: the C library's classification is slow under Wine.
bool IsAlnum(int c) {
  // End of input, -1, also takes this branch and matches no range.
  if (c < 0x80) return (c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z');
  return c <= 0xFFFF && iswalnum(wchar_t(c));
}
bool IsDigit(int c) { return c >= L'0' && c <= L'9'; }
bool IsHexDigit(int c) { return IsDigit(c) || (c >= L'a' && c <= L'f') || (c >= L'A' && c <= L'F'); }
// wcschr would find the set's terminating zero for 0, so 0 is excluded along with -1.
bool IsIn(const wchar_t* set, int c) { return c > 0 && c <= 0xFFFF && wcschr(set, wchar_t(c)) != nullptr; }

// Names in messages are cut short: a hostile name may be megabytes long.
const wchar_t* Shown(std::wstring& keep, const std::wstring& text) {
  // The caller's string holds the cut text, so the returned pointer stays valid while the message
  // is formatted.
  keep = text.substr(0, 256);
  return keep.c_str();
}

// Counts one level of nesting for the life of a scope.
class Nest {
 public:
  Nest(int& nesting, int levels, InputStream& s) : m_nesting(nesting), m_levels(levels) {
    m_nesting += levels;
    // A constructor that throws gets no destructor call, so the levels are taken back by hand
    // first.
    if (m_nesting > File::kMaxNesting) {
      m_nesting -= levels;
      s.ThrowError(L"blocks nested too deeply");
    }
  }
  ~Nest() { m_nesting -= m_levels; }
  Nest(const Nest&) = delete;
  Nest& operator=(const Nest&) = delete;

 private:
  int& m_nesting;
  int m_levels;
};

}  // namespace

void File::Parse(InputStream& s, const std::wstring& predef) {
  Reference* root = CreateRootRef();
  m_nesting = 0;
  SetPredefined(true);
  try {
    WCharInputStream p(predef);
    ParseDefs(p, root);
  } catch (Exception&) {
    // The predefined text is the program's own; what it read stays.
  }
  // Outside the try block, so the mark is cleared even when the predefined text stopped with an
  // error.
  SetPredefined(false);
  m_nesting = 0;
  // An error in the real stream leaves through here, and Commit is not reached.
  ParseDefs(s, root);
  Commit();
}

void File::ParseDefs(InputStream& s, Reference* parent) {
  Nest nest(m_nesting, 1, s);
  for (;;) {
    int c = s.SkipSpace(L";");
    // The closing brace is consumed here; left in the stream, it would end the enclosing level
    // too.
    if (c == L'}' || c == -1) {
      s.GetChar();
      return;
    }
    NodePriority priority = PriorityNormal;
    c = s.SkipSpace();
    if (c == L'*') {
      s.GetChar();
      priority = PriorityLow;
    } else if (c == L'!') {
      s.GetChar();
      priority = PriorityHigh;
    }
    // Nested definitions write over this shared list, so it must not be read once a value parser
    // has been called.
    std::vector<std::wstring>& types = m_types;
    ParseTypes(s, types);
    std::wstring name;
    if (s.SkipSpace() == L'#') {
      s.GetChar();
      ParseName(s, name);
    }
    // A name alone is enough and gets the type "?"; with neither type nor name there is nothing to
    // define.
    if (types.empty()) {
      if (name.empty()) s.ThrowError(L"syntax error");
      types.push_back(L"?");
    }
    // a.b.c: the leading types are unnamed definitions holding one block each.
    Nest path(m_nesting, int(types.size()) - 1, s);
    Reference* ref = parent;
    // For "a.b.c" this creates a and, inside it, b; c then becomes the definition that gets the
    // name, the priority and the value.
    for (size_t i = 0; i + 1 < types.size(); ++i) ref = CreateRef(CreateDef(ref, types[i], L"", PriorityNormal));
    Definition* def = CreateDef(ref, types.back(), name, priority);

    // A quote or the start of a number decides first, whatever the type; only then does "@" select
    // a block kept as raw text.
    c = s.SkipSpace(L":=");
    if (c == L'"' || c == L'\'')
      ParseQuotedString(s, def);
    else if (IsDigit(c) || c == L'+' || c == L'-')
      ParseNumber(s, def);
    else if (def->m_type == L"@")
      ParseBlock(s, def);
    else
      ParseRefs(s, def);
  }
}

void File::ParseTypes(InputStream& s, std::vector<std::wstring>& types) {
  // The strings already in the list are written over, keeping their room.
  size_t count = 0;
  const auto next = [&]() -> std::wstring& {
    if (count == types.size()) types.emplace_back();
    types[count].clear();
    return types[count++];
  };
  std::wstring* type = &next();
  std::wstring shown;
  for (int c = s.SkipSpace(); IsAlnum(c) || c == L'_' || c == L'.' || c == L'@'; c = s.PeekChar()) {
    if (c == L'.') {
      if (type->empty()) s.ThrowError(L"'type' cannot be an empty string");
      s.GetChar();
      const int following = s.PeekChar();
      if (!IsAlnum(following) && following != L'_')
        s.ThrowError(L"unexpected dot after type '%ls'", Shown(shown, *type));
      // Adding a slot can move the strings in memory, so the pointer must be taken anew and the
      // old one dropped.
      type = &next();
      continue;
    }
    if (type->empty() && IsDigit(c)) s.ThrowError(L"'type' cannot start with a number");
    // "@" is accepted only as the first character of the first type.
    if (c == L'@' && (!type->empty() || count > 1)) s.ThrowError(L"unexpected @ in 'type'");
    *type += wchar_t(s.GetChar());
  }
  // The last slot is empty only when no type was read, and the list then ends up empty. Slots left
  // from a longer earlier list are cut off.
  types.resize(type->empty() ? count - 1 : count);
}

// Without a name character the result is an empty string and no error; the callers decide what
// that means.
void File::ParseName(InputStream& s, std::wstring& name) {
  name.clear();
  for (int c = s.SkipSpace(); IsAlnum(c) || c == L'_'; c = s.PeekChar()) {
    if (name.empty() && IsDigit(c)) s.ThrowError(L"'name' cannot start with a number");
    name += wchar_t(s.GetChar());
  }
}

// Either quote mark may open the string, and the other one is then ordinary text inside it.
void File::ParseQuotedString(InputStream& s, Definition* def) {
  const int quote = s.SkipSpace();
  if (quote != L'"' && quote != L'\'') s.ThrowError(L"expected qouted string");
  s.GetChar();
  std::wstring& text = m_text;
  text.clear();
  while (s.PeekChar() != -1) {
    int c = s.GetChar();
    if (c == quote) {
      def->SetAsValue(Definition::StringValue, text);
      return;
    }
    if (c == L'\n') s.ThrowError(L"qouted string terminated unexpectedly by a new-line character");
    if (c == L'\\') {
      // The backslash is dropped and the next character taken as it is: \" adds a quote, \n the
      // letter n. An escaped line break is kept, while a bare one is an error.
      c = s.GetChar();
      if (c == -1) s.ThrowError(L"qouted string terminated unexpectedly by EOS");
    }
    text += wchar_t(c);
  }
  s.ThrowError(L"unterminated quoted string");
}

void File::ParseNumber(InputStream& s, Definition* def) {
  std::wstring &number = m_text, &unit = m_unit;
  number.clear();
  unit.clear();
  for (int c = s.SkipSpace();; c = s.PeekChar()) {
    // The first character that cannot belong to a number ends it, and the unit follows: "12px"
    // gives "12" and "px". Since a to f count as hex digits, "10 em" needs its blank.
    if (!IsHexDigit(c) && !IsIn(L"+-.x:", c)) {
      if (number.empty()) s.ThrowError(L"invalid number");
      for (c = s.SkipSpace(); IsAlnum(c) || c == L'_'; c = s.PeekChar()) unit += wchar_t(s.GetChar());
      def->SetAsNumber(number, unit);
      return;
    }
    const bool hex = number.compare(0, 2, L"0x") == 0;
    // A sign may only come first; a dot needs something before it and may appear once, not in hex;
    // "x" must follow a single "0", so "-0x1" is refused; letters a to f need the "0x" prefix; a
    // colon cannot come first.
    if (((c == L'+' || c == L'-') && !number.empty()) ||
        (c == L'.' && (number.empty() || number.find_first_of(L".x") != std::wstring::npos)) ||
        (c == L'x' && number != L"0") || (((c >= L'a' && c <= L'f') || (c >= L'A' && c <= L'F')) && !hex) ||
        (c == L':' && number.empty()))
      s.ThrowError(L"unexpected character '%lc' in number", wint_t(c));
    number += wchar_t(s.GetChar());
  }
}

void File::ParseBlock(InputStream& s, Definition* def) {
  if (s.SkipSpace(L":=") != L'{') s.ThrowError(L"expected '{'");
  s.GetChar();
  std::wstring& text = m_text;
  text.clear();
  int depth = 0;
  while (s.PeekChar() != -1) {
    int c = s.GetChar();
    // Only the brace matching the opening one ends the block: "{a{b}c}" stores "a{b}c".
    if (c == L'}' && depth == 0) {
      def->SetAsValue(Definition::BlockValue, text);
      return;
    }
    // Unlike in a quoted string the backslash is kept, since the text is stored raw. The character
    // after it is copied without being counted, so "\}" does not close the block.
    if (c == L'\\') {
      text += L'\\';
      c = s.GetChar();
      if (c == -1) s.ThrowError(L"block terminated unexpectedly by EOS");
    } else if (c == L'{') {
      ++depth;
    } else if (c == L'}') {
      --depth;
    }
    text += wchar_t(c);
  }
  s.ThrowError(L"unterminated block");
}

void File::ParseRefs(InputStream& s, Definition* def, const wchar_t* terminators) {
  std::wstring shown;
  for (int c = s.SkipSpace();;) {
    // Tested on each turn, before anything is added, so a definition holds either a value or
    // references.
    if (def->IsValue()) s.ThrowError(L"cannot mix references with other values");
    if (c == L'{') {
      s.GetChar();
      ParseDefs(s, CreateRef(def));
    } else if (IsAlnum(c) || c == L'_') {
      std::wstring name;
      ParseName(s, name);
      // A name must already be defined when it is used, so references can only point back to
      // earlier text.
      Definition* target = GetDefByName(name);
      if (!target) s.ThrowError(L"cannot find definition of '%ls'", Shown(shown, name));
      if (!def->IsVisible(target)) s.ThrowError(L"cannot access '%ls' from here", Shown(shown, name));
      // Refusing cycles before the target is added keeps walks down the references finite.
      if (def->WouldCycle(target)) s.ThrowError(L"circular reference to '%ls'", Shown(shown, name));
      def->AddTail(target);
    } else if (c != -1 && !IsIn(terminators, c)) {
      s.ThrowError(L"unexpected character '%lc'", wint_t(c));
    }
    c = s.SkipSpace();
    // The terminator stays in the stream for ParseDefs to handle. One found right at the start
    // adds nothing, so a definition without references is accepted.
    if (c == -1 || IsIn(terminators, c)) return;
  }
}

}  // namespace ssf
