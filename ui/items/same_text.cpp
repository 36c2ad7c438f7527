#include "ui/items/same_text.h"

#include <windows.h>

namespace {

// Printable ASCII: one weight of its own per character, the same for both
// cases of a letter, except the hyphen and the apostrophe, which the
// locale's word sort weighs apart from the rest of the string.
bool IsWeighedAscii(wchar_t c) { return c >= 0x20 && c < 0x7F && c != L'-' && c != L'\''; }
bool IsSetApart(wchar_t c) { return c == L'-' || c == L'\''; }
wchar_t FoldAscii(wchar_t c) { return c >= L'A' && c <= L'Z' ? wchar_t(c + (L'a' - L'A')) : c; }

// True when the locale is sure to tell the two apart: with hyphens and
// apostrophes left out, the two still differ at a printable ASCII
// character, letter case aside, before any other character. Whatever comes
// first (an accent, a character the locale ignores or expands) leaves the
// answer to the locale.
bool SurelyDiffer(const wchar_t* a, const wchar_t* b) {
  for (;;) {
    while (IsSetApart(*a)) a++;
    while (IsSetApart(*b)) b++;
    if (!*a && !*b) return false;  // alike but perhaps for the set-apart ones
    if (!*a) return IsWeighedAscii(*b);
    if (!*b) return IsWeighedAscii(*a);
    if (!IsWeighedAscii(*a) || !IsWeighedAscii(*b)) return false;
    if (FoldAscii(*a) != FoldAscii(*b)) return true;
    a++;
    b++;
  }
}

}  // namespace

bool SameTextNoCase(const wchar_t* a, const wchar_t* b) { return !SurelyDiffer(a, b) && lstrcmpiW(a, b) == 0; }

bool IsPlainName(const wchar_t* name) {
  for (; *name; ++name) {
    const wchar_t c = *name;
    if (!((c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') || c == L'.' || c == L'_'))
      return false;
  }
  return true;
}

bool SameAsciiNoCase(const wchar_t* a, const wchar_t* b) {
  for (; *a && *b; ++a, ++b)
    if (FoldAscii(*a) != FoldAscii(*b)) return false;
  return *a == *b;
}
