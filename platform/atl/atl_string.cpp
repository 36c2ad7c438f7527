/*
 * Implements the searching, cutting, editing, formatting and loading of strings over one
 * std::wstring. Positions and counts are int for callers: searches turn npos into -1, and the
 * cutting methods clamp their arguments to the text instead of failing. Cutting methods return new
 * strings, while the editing ones change the text in place and return either the string itself,
 * for chaining, or a count or length. Formatting ends up in AppendFormatV, which measures before
 * it writes. GetBuffer and ReleaseBuffer bracket direct writes by outside code.
 */
#include "atl/atl_string.h"

#include <algorithm>
#include <cwctype>

namespace ATL {

CStringW::CStringW(const wchar_t* text) {
  // A pointer value below 65536 is a resource id, not an address, and must not be read as text. If
  // the load fails the string is empty.
  if (text && IS_INTRESOURCE(text)) {
    LoadString(UINT(reinterpret_cast<UINT_PTR>(text)));
  } else if (text) {
    m_str = text;
  }
}

CStringW::CStringW(const char* text) {
  if (!text || !*text) return;
  // With -1 the count includes the terminator: "abc" gives n = 4 and a string of 3. The second
  // call writes its terminator onto the one the string already has.
  int n = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
  if (n <= 1) return;
  m_str.resize(size_t(n - 1));
  MultiByteToWideChar(CP_ACP, 0, text, -1, m_str.data(), n);
}

int CStringW::Find(wchar_t ch, int start) const {
  if (start < 0 || size_t(start) > m_str.size()) return -1;
  size_t pos = m_str.find(ch, size_t(start));
  return pos == std::wstring::npos ? -1 : int(pos);
}

int CStringW::Find(const wchar_t* sub, int start) const {
  if (!sub || start < 0 || size_t(start) > m_str.size()) return -1;
  size_t pos = m_str.find(sub, size_t(start));
  return pos == std::wstring::npos ? -1 : int(pos);
}

int CStringW::FindOneOf(const wchar_t* chars) const {
  size_t pos = m_str.find_first_of(chars ? chars : L"");
  return pos == std::wstring::npos ? -1 : int(pos);
}

int CStringW::ReverseFind(wchar_t ch) const {
  size_t pos = m_str.rfind(ch);
  return pos == std::wstring::npos ? -1 : int(pos);
}

CStringW CStringW::Left(int count) const {
  // Asking for too much gives the whole text, and a negative count gives an empty string.
  count = std::clamp(count, 0, GetLength());
  return CStringW(m_str.substr(0, size_t(count)));
}

CStringW CStringW::Right(int count) const {
  count = std::clamp(count, 0, GetLength());
  return CStringW(m_str.substr(m_str.size() - size_t(count)));
}

CStringW CStringW::Mid(int first) const { return Mid(first, GetLength()); }

CStringW CStringW::Mid(int first, int count) const {
  first = std::clamp(first, 0, GetLength());
  // Limited to what is left after first: Mid(4, 5) of "abcdef" has count 2 and gives "ef". The
  // one-argument form relies on this when it passes the full length.
  count = std::clamp(count, 0, GetLength() - first);
  return CStringW(m_str.substr(size_t(first), size_t(count)));
}

CStringW CStringW::SpanIncluding(const wchar_t* chars) const {
  // When all characters match, n is npos and substr returns the whole text.
  size_t n = m_str.find_first_not_of(chars ? chars : L"");
  return CStringW(m_str.substr(0, n));
}

CStringW CStringW::SpanExcluding(const wchar_t* chars) const {
  size_t n = m_str.find_first_of(chars ? chars : L"");
  return CStringW(m_str.substr(0, n));
}

// Skips leading delimiters, returns the next token and moves start past it;
// at the end returns an empty string and sets start to -1.
CStringW CStringW::Tokenize(const wchar_t* tokens, int& start) const {
  if (start < 0 || size_t(start) >= m_str.size()) {
    start = -1;
    return CStringW();
  }
  std::wstring delims = tokens ? tokens : L"";
  size_t from = m_str.find_first_not_of(delims, size_t(start));
  if (from == std::wstring::npos) {
    start = -1;
    return CStringW();
  }
  size_t to = m_str.find_first_of(delims, from);
  if (to == std::wstring::npos) to = m_str.size();
  // Steps over one delimiter. With "a,,b" and "," the calls return "a" (start 2), "b" (start 4)
  // and then an empty string (start -1). The last token still leaves start at the length, so a
  // loop has to run until start is -1.
  start = int(to < m_str.size() ? to + 1 : to);
  return CStringW(m_str.substr(from, to - from));
}

CStringW& CStringW::MakeLower() {
  if (!m_str.empty()) CharLowerBuffW(m_str.data(), DWORD(m_str.size()));
  return *this;
}

CStringW& CStringW::MakeUpper() {
  if (!m_str.empty()) CharUpperBuffW(m_str.data(), DWORD(m_str.size()));
  return *this;
}

CStringW& CStringW::MakeReverse() {
  std::reverse(m_str.begin(), m_str.end());
  return *this;
}

// Null means white space. wcschr also finds the terminator of the set, so the extra test on the
// character keeps an embedded zero from being trimmed.
CStringW& CStringW::TrimLeft(const wchar_t* chars) {
  size_t i = 0;
  while (i < m_str.size() && (chars ? wcschr(chars, m_str[i]) != nullptr && m_str[i] : iswspace(m_str[i]))) i++;
  m_str.erase(0, i);
  return *this;
}

CStringW& CStringW::TrimRight(const wchar_t* chars) {
  size_t n = m_str.size();
  while (n > 0 && (chars ? wcschr(chars, m_str[n - 1]) != nullptr && m_str[n - 1] : iswspace(m_str[n - 1]))) n--;
  m_str.resize(n);
  return *this;
}

CStringW& CStringW::Truncate(int length) {
  // Only shortens; a negative or larger length changes nothing.
  if (length >= 0 && size_t(length) < m_str.size()) m_str.resize(size_t(length));
  return *this;
}

int CStringW::Replace(wchar_t oldCh, wchar_t newCh) {
  int count = 0;
  for (wchar_t& c : m_str) {
    if (c == oldCh) {
      c = newCh;
      count++;
    }
  }
  return count;
}

int CStringW::Replace(const wchar_t* oldText, const wchar_t* newText) {
  if (!oldText || !*oldText) return 0;
  // Copies, because either argument may point into the text that is about to change.
  std::wstring from = oldText, to = newText ? newText : L"";
  int count = 0;
  // Continues behind the inserted text, so a replacement that contains the searched text cannot
  // loop forever: "a" to "ab" turns "aa" into "abab" and returns 2.
  for (size_t pos = m_str.find(from); pos != std::wstring::npos; pos = m_str.find(from, pos + to.size())) {
    m_str.replace(pos, from.size(), to);
    count++;
  }
  return count;
}

int CStringW::Remove(wchar_t ch) {
  size_t before = m_str.size();
  m_str.erase(std::remove(m_str.begin(), m_str.end(), ch), m_str.end());
  return int(before - m_str.size());
}

int CStringW::Insert(int index, wchar_t ch) {
  index = std::clamp(index, 0, GetLength());
  m_str.insert(size_t(index), 1, ch);
  return GetLength();
}

int CStringW::Insert(int index, const wchar_t* text) {
  index = std::clamp(index, 0, GetLength());
  if (text) m_str.insert(size_t(index), text);
  return GetLength();
}

int CStringW::Delete(int index, int count) {
  if (index < 0) index = 0;
  // An index at or past the end deletes nothing, and erase cuts a count that runs past the end.
  if (count > 0 && index < GetLength()) m_str.erase(size_t(index), size_t(count));
  return GetLength();
}

void CStringW::Format(const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  FormatV(format, args);
  va_end(args);
}

void CStringW::FormatV(const wchar_t* format, va_list args) {
  // The old text goes before the arguments are read, so none of them may point into this string.
  m_str.clear();
  AppendFormatV(format, args);
}

void CStringW::AppendFormat(const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  AppendFormatV(format, args);
  va_end(args);
}

// The CRT's own _vsnwprintf and _vscwprintf: they keep the Microsoft meaning
// of %s in wide formats whatever mingw's ANSI stdio setting is.
void CStringW::AppendFormatV(const wchar_t* format, va_list args) {
  if (!format) return;
  va_list count;
  // Measuring uses up an argument list, so it runs on a copy and args is left for the writing
  // call.
  va_copy(count, args);
  int n = _vscwprintf(format, count);
  va_end(count);
  // An error or an empty result leaves the existing text as it was.
  if (n <= 0) return;
  size_t old = m_str.size();
  m_str.resize(old + size_t(n));
  _vsnwprintf(m_str.data() + old, size_t(n) + 1, format, args);
}

BOOL CStringW::LoadString(HINSTANCE instance, UINT id) {
  const wchar_t* text = nullptr;
  // With a size of 0 LoadStringW copies nothing and stores a pointer to the resource itself in
  // text. That text need not end in a zero, so the returned length is used below.
  int n = ::LoadStringW(instance, id, reinterpret_cast<wchar_t*>(&text), 0);
  if (n <= 0 || !text) {
    m_str.clear();
    return FALSE;
  }
  m_str.assign(text, size_t(n));
  return TRUE;
}

wchar_t* CStringW::GetBuffer(int minLength) {
  // Grows but never shrinks. Until ReleaseBuffer the length includes the padding: after
  // GetBuffer(260) and a write of "abc" it is 260, and ReleaseBuffer() makes it 3.
  if (minLength > GetLength()) m_str.resize(size_t(minLength));
  return m_str.data();
}

wchar_t* CStringW::GetBufferSetLength(int length) {
  m_str.resize(size_t(length > 0 ? length : 0));
  return m_str.data();
}

void CStringW::ReleaseBuffer(int newLength) {
  // The search for the zero is bounded by the current length, and an explicit length is cut to it,
  // so this call cannot lengthen the string.
  if (newLength < 0) newLength = int(wcsnlen(m_str.c_str(), m_str.size()));
  m_str.resize(size_t(std::min(newLength, GetLength())));
}

}  // namespace ATL
