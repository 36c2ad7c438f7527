// Case-blind equality of two names or paths by the locale's rule (what
// lstrcmpiW answers), without the locale's cost where the answer is sure.
// Under Wine every lstrcmpiW builds both strings' sort keys, microseconds
// for a path; a list looked through entry by entry for each file a search
// adds paid that for every entry.
#pragma once

// True when lstrcmpiW(a, b) would give 0.
bool SameTextNoCase(const wchar_t* a, const wchar_t* b);

// A name of letters, digits, '.' and '_' only: characters the locale's
// case-blind comparison weighs one by one, none ignored, none equal to
// another but for case. Two such names compare letter by letter with the
// locale's answer (SameAsciiNoCase).
bool IsPlainName(const wchar_t* name);
bool SameAsciiNoCase(const wchar_t* a, const wchar_t* b);
