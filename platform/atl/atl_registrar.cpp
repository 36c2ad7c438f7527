// Registry scripts: a small tokenizer and a recursive walk that writes or
// removes keys as it reads them, stopping at the first failure.
#include "atl/atl_registrar.h"

#include <cwctype>
#include <string>
#include <vector>

namespace ATL {
namespace {

const HRESULT kBadScript = HRESULT_FROM_WIN32(ERROR_INVALID_DATA);

// One word, quoted text or punctuation mark of a script. The quoted flag outlives the quotes
// themselves, so '{' or 'val' in quotes is plain text and never opens a block or acts as a
// keyword.
struct Token {
  std::wstring text;
  bool quoted = false;
  bool IsPunct(wchar_t c) const { return !quoted && text.size() == 1 && text[0] == c; }
  bool Is(const wchar_t* word) const { return !quoted && lstrcmpiW(text.c_str(), word) == 0; }
};

// The length of "{...}" at p when it is one word (a class id as a key or
// value name); 0 for a block's opening brace, which a blank follows.
size_t BraceWordLength(const wchar_t* p) {
  // Counts from the character after the brace. For "{ab}" the closing brace is met at n = 3 and
  // the result is 4; "{}" gives 0, as does a blank, another brace, an equals sign or the end of
  // the script before the closing brace.
  size_t n = 1;
  while (p[n] && !iswspace(p[n]) && p[n] != L'{' && p[n] != L'=') {
    if (p[n] == L'}') return n > 1 ? n + 1 : 0;
    n++;
  }
  return 0;
}

// Splits the script into tokens; blanks only separate them. The one failure is a quoted text that
// never ends.
bool Tokenize(const wchar_t* script, std::vector<Token>* out) {
  const wchar_t* p = script;
  while (*p) {
    if (iswspace(*p)) {
      p++;
      continue;
    }
    Token t;
    if (*p == L'{' && BraceWordLength(p)) {
      // {guid}: a name in braces, written without blanks.
      size_t n = BraceWordLength(p);
      t.text.assign(p, n);
      p += n;
    } else if (*p == L'{' || *p == L'}' || *p == L'=') {
      t.text.assign(1, *p++);
    } else if (*p == L'\'') {
      // 'text', with '' standing for one quote.
      t.quoted = true;
      p++;
      for (;;) {
        if (!*p) return false;
        if (*p == L'\'') {
          // A quote followed by another quote is text: 'it''s' becomes it's. A quote followed by
          // anything else ends the token.
          if (p[1] != L'\'') break;
          p++;
        }
        t.text += *p++;
      }
      p++;
    } else {
      while (*p && !iswspace(*p) && *p != L'{' && *p != L'}' && *p != L'=') t.text += *p++;
    }
    out->push_back(std::move(t));
  }
  return true;
}

// Matches without regard to case. Null means that the word names no root, which ScriptRun::Run
// reports as a bad script.
HKEY RootKey(const Token& t) {
  static const struct {
    const wchar_t* shortName;
    const wchar_t* longName;
    HKEY key;
  } kRoots[] = {
      {L"HKCR", L"HKEY_CLASSES_ROOT", HKEY_CLASSES_ROOT},
      {L"HKCU", L"HKEY_CURRENT_USER", HKEY_CURRENT_USER},
      {L"HKLM", L"HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE},
      {L"HKU", L"HKEY_USERS", HKEY_USERS},
  };
  for (const auto& r : kRoots)
    if (t.Is(r.shortName) || t.Is(r.longName)) return r.key;
  return nullptr;
}

HRESULT FromWin32(LONG rc) { return rc == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(rc); }
// Removing something that is already absent counts as done, so unregistering twice gives no error.
bool Gone(LONG rc) { return rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND || rc == ERROR_PATH_NOT_FOUND; }

// Walks the tokens once with a single cursor, m_pos, which each method leaves behind the part it
// has read. Even entries that change nothing must be read in full, or the next entry would start
// in the wrong place. Changes already made stay when a later entry fails.
class ScriptRun {
 public:
  ScriptRun(std::vector<Token> tokens, bool doRegister) : m_tokens(std::move(tokens)), m_register(doRegister) {}

  HRESULT Run() {
    while (m_pos < m_tokens.size()) {
      HKEY root = RootKey(m_tokens[m_pos++]);
      if (!root || !Expect(L'{')) return kBadScript;
      // A root is passed as kept, so named values directly below it are deleted when
      // unregistering. Keys stops in front of the closing brace, which is taken two lines down.
      HRESULT hr = Keys(root, true, !m_register);
      if (FAILED(hr)) return hr;
      if (!Expect(L'}')) return kBadScript;
    }
    return S_OK;
  }

 private:
  struct Value {
    DWORD type = REG_SZ;
    std::vector<BYTE> bytes;
  };

  // Looks without moving the cursor. The pointers from Peek and Next stay good during the run
  // because m_tokens is not changed after construction.
  const Token* Peek() const { return m_pos < m_tokens.size() ? &m_tokens[m_pos] : nullptr; }
  const Token* Next() { return m_pos < m_tokens.size() ? &m_tokens[m_pos++] : nullptr; }
  bool Expect(wchar_t c) {
    const Token* t = Next();
    return t && t->IsPunct(c);
  }

  // "s 'text'", "d 123" or "d 0x7b", "b 00ff".
  bool ReadValue(Value* v) {
    // Both tokens are taken before either is checked. Kind letters match in either case, but must
    // not be quoted.
    const Token* kind = Next();
    const Token* data = Next();
    if (!kind || !data) return false;
    if (kind->Is(L"s") || kind->Is(L"e")) {
      v->type = kind->Is(L"s") ? REG_SZ : REG_EXPAND_SZ;
      const BYTE* b = reinterpret_cast<const BYTE*>(data->text.c_str());
      // The terminator is stored too, as the registry expects for text: 'abc' takes 4 characters,
      // 8 bytes.
      v->bytes.assign(b, b + (data->text.size() + 1) * sizeof(wchar_t));
      return true;
    }
    if (kind->Is(L"d")) {
      wchar_t* end = nullptr;
      // Base 0 picks the number base from the prefix: 0x7b is 123, 123 is itself, and 010 is octal
      // 8.
      DWORD n = wcstoul(data->text.c_str(), &end, 0);
      // The empty text needs its own test: nothing is converted, yet end points at a terminator as
      // it does after a good number.
      if (data->text.empty() || *end) return false;
      v->type = REG_DWORD;
      v->bytes.assign(reinterpret_cast<BYTE*>(&n), reinterpret_cast<BYTE*>(&n) + sizeof(n));
      return true;
    }
    if (kind->Is(L"b")) {
      // Two digits make one byte, so 00ff gives the bytes 0 and 255 and an odd count is refused.
      // An empty text gives a value of no bytes.
      if (data->text.size() % 2) return false;
      v->type = REG_BINARY;
      for (size_t i = 0; i < data->text.size(); i += 2) {
        wchar_t pair[3] = {data->text[i], data->text[i + 1], 0};
        wchar_t* end = nullptr;
        unsigned long byte = wcstoul(pair, &end, 16);
        if (*end) return false;
        v->bytes.push_back(BYTE(byte));
      }
      return true;
    }
    return false;
  }

  static HRESULT SetValue(HKEY key, const wchar_t* name, const Value& v) {
    return FromWin32(RegSetValueExW(key, name, 0, v.type, v.bytes.data(), DWORD(v.bytes.size())));
  }

  // The entries of one key until its closing brace. `key` is null when the
  // entries are only read (the key is being removed or was never there);
  // `kept` tells whether the key stays after unregistering.
  HRESULT Keys(HKEY key, bool kept, bool unregistering) {
    for (;;) {
      const Token* t = Peek();
      if (!t) return kBadScript;
      if (t->IsPunct(L'}')) return S_OK;
      // Only an unquoted val starts a named value; a key of that name has to be written in quotes.
      HRESULT hr = t->Is(L"val") ? NamedValue(key, kept, unregistering) : SubKey(key, unregistering);
      if (FAILED(hr)) return hr;
    }
  }

  HRESULT NamedValue(HKEY key, bool kept, bool unregistering) {
    m_pos++;  // "val"
    const Token* name = Next();
    if (!name || !Expect(L'=')) return kBadScript;
    std::wstring valueName = name->text;
    Value v;
    if (!ReadValue(&v)) return kBadScript;
    // The value has been read by now, so the cursor is right even though there is no key to
    // change.
    if (!key) return S_OK;
    if (!unregistering) return SetValue(key, valueName.c_str(), v);
    // A key that is not kept goes as a whole, values included, when SubKey deletes its tree.
    if (!kept) return S_OK;
    LONG rc = RegDeleteValueW(key, valueName.c_str());
    return Gone(rc) ? S_OK : FromWin32(rc);
  }

  HRESULT SubKey(HKEY parent, bool unregistering) {
    // Reads the flags, name, optional default value and optional body, and acts on the parent in
    // between. Registering creates the key before its body so that the children have a parent;
    // unregistering deletes after the body has been read.
    bool noRemove = false, forceRemove = false, remove = false;
    const Token* t = Next();
    // Flags may come in any order and number. The first token that is not a flag is the name, so a
    // key called Delete must be quoted.
    for (; t; t = Next()) {
      if (t->Is(L"NoRemove")) noRemove = true;
      else if (t->Is(L"ForceRemove")) forceRemove = true;
      else if (t->Is(L"Delete")) remove = true;
      else break;
    }
    // A bare punctuation mark here means that the name is missing.
    if (!t || (!t->quoted && t->text.size() == 1 && wcschr(L"{}=", t->text[0]))) return kBadScript;
    std::wstring name = t->text;
    bool hasDefault = false;
    Value defaultValue;
    // The default value is read in both directions but written only when registering.
    if (Peek() && Peek()->IsPunct(L'=')) {
      m_pos++;
      if (!ReadValue(&defaultValue)) return kBadScript;
      hasDefault = true;
    }
    bool hasBody = Peek() && Peek()->IsPunct(L'{');

    HKEY key = nullptr;
    HRESULT hr = S_OK;
    if (parent && !unregistering) {
      // Both flags clear the old tree first. With Delete no key is created, so key stays null and
      // a body below it is read without effect.
      if (remove || forceRemove) {
        LONG rc = RegDeleteTreeW(parent, name.c_str());
        if (!Gone(rc)) return FromWin32(rc);
      }
      if (!remove) {
        hr = FromWin32(RegCreateKeyExW(parent, name.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                                       nullptr, &key, nullptr));
        // A null value name addresses the default value of the key.
        if (SUCCEEDED(hr) && hasDefault) hr = SetValue(key, nullptr, defaultValue);
      }
    } else if (parent && noRemove) {
      // Unregistering opens only keys that stay, since their values and children are handled one
      // by one. For an absent key the handle is null and the body is just read.
      if (RegOpenKeyExW(parent, name.c_str(), 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) key = nullptr;
    }
    if (SUCCEEDED(hr) && hasBody) {
      m_pos++;
      hr = Keys(key, noRemove, unregistering);
      if (SUCCEEDED(hr) && !Expect(L'}')) hr = kBadScript;
    }
    // Reached after a failure in the body too, so the handle is closed before any error is
    // returned.
    if (key) RegCloseKey(key);
    if (FAILED(hr)) return hr;
    // One call removes the key with all its children, which is why the body was walked with a null
    // key. Keys marked Delete are left alone here. A null parent means that the branch above is
    // absent or is deleted as a whole.
    if (parent && unregistering && !noRemove && !remove) {
      LONG rc = RegDeleteTreeW(parent, name.c_str());
      if (!Gone(rc)) return FromWin32(rc);
    }
    return S_OK;
  }

  std::vector<Token> m_tokens;
  size_t m_pos = 0;
  bool m_register;
};

}  // namespace

HRESULT CRegObject::AddReplacement(const wchar_t* key, const wchar_t* item) {
  if (!key || !item) return E_INVALIDARG;
  // Names are case-sensitive, unlike the script's keywords. A second call with the same name
  // replaces the text.
  m_replacements[key] = item;
  return S_OK;
}

HRESULT CRegObject::ClearReplacements() {
  m_replacements.clear();
  return S_OK;
}

HRESULT CRegObject::Run(const wchar_t* script, bool doRegister) {
  if (!script) return E_INVALIDARG;
  // Replacements go in after tokenizing, so a module path with quotes or
  // braces in it stays the one token it stands in.
  std::vector<Token> tokens;
  if (!Tokenize(script, &tokens)) return kBadScript;
  // All tokens are expanded before the walk starts, so an unknown name or a lone percent sign
  // fails with the registry untouched.
  for (Token& t : tokens) {
    std::wstring out;
    for (size_t i = 0; i < t.text.size(); i++) {
      if (t.text[i] != L'%') {
        out += t.text[i];
        continue;
      }
      size_t end = t.text.find(L'%', i + 1);
      if (end == std::wstring::npos) return kBadScript;
      std::wstring name = t.text.substr(i + 1, end - i - 1);
      if (name.empty()) {
        out += L'%';
      } else {
        auto it = m_replacements.find(name);
        if (it == m_replacements.end()) return kBadScript;
        out += it->second;
      }
      // Goes on behind the closing percent sign. Inserted text is not searched for further names,
      // so a path containing percent signs stays as given.
      i = end;
    }
    t.text = std::move(out);
  }
  return ScriptRun(std::move(tokens), doRegister).Run();
}

HRESULT CRegObject::RunResource(HMODULE module, UINT id, const wchar_t* type, bool doRegister) {
  HRSRC info = FindResourceW(module, MAKEINTRESOURCEW(id), type);
  if (!info) return HRESULT_FROM_WIN32(GetLastError());
  HGLOBAL data = LoadResource(module, info);
  DWORD size = SizeofResource(module, info);
  // Resource data carries its size separately and need not end in a zero, so both branches below
  // work with the size.
  const char* bytes = static_cast<const char*>(LockResource(data));
  if (!bytes) return HRESULT_FROM_WIN32(GetLastError());
  std::wstring text;
  // The bytes FF FE mark UTF-16 text. They are skipped, so 10 bytes give (10 - 2) / 2 = 4
  // characters. Other data is converted from the ANSI code page.
  if (size >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF && static_cast<unsigned char>(bytes[1]) == 0xFE) {
    text.assign(reinterpret_cast<const wchar_t*>(bytes + 2), (size - 2) / sizeof(wchar_t));
  } else {
    int n = MultiByteToWideChar(CP_ACP, 0, bytes, int(size), nullptr, 0);
    text.resize(size_t(n));
    MultiByteToWideChar(CP_ACP, 0, bytes, int(size), text.data(), n);
  }
  // A resource may carry a terminator of its own.
  while (!text.empty() && text.back() == 0) text.pop_back();
  return Run(text.c_str(), doRegister);
}

HRESULT CRegObject::ResourceRegister(HMODULE module, UINT id, const wchar_t* type) {
  return RunResource(module, id, type, true);
}

HRESULT CRegObject::ResourceUnregister(HMODULE module, UINT id, const wchar_t* type) {
  return RunResource(module, id, type, false);
}

}  // namespace ATL
