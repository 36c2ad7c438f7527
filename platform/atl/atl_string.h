// CStringW: the wide string of the user interface and the player. It keeps
// its text in a std::wstring. Formatting follows the Microsoft convention
// (%s is a wide string in a wide format), as the program's format strings
// expect. A CStringW cannot go through "..." itself: pass GetString() or
// (LPCWSTR) to Format (the compiler rejects the object).
#pragma once

#include "atl/atl_base.h"

#include <cstdarg>
#include <cwchar>
#include <functional>
#include <string>

namespace ATL {

// A value type: copies have their own text. The length is stored, so zeros inside the text are
// possible; methods that take a plain pointer read up to the first zero, while those with a length
// take exactly that many characters. Null pointers count as empty text in most places, but not
// where a length is given.
class CStringW {
 public:
  CStringW() = default;
  CStringW(const wchar_t* text);  // MAKEINTRESOURCE(id) loads string resource id
  // The text must hold at least length characters, and length must not be negative.
  CStringW(const wchar_t* text, int length) : m_str(text, size_t(length)) {}
  // A repeat of zero or less gives an empty string.
  CStringW(wchar_t ch, int repeat = 1) : m_str(size_t(repeat > 0 ? repeat : 0), ch) {}
  CStringW(const char* text);  // converted from the ANSI code page
  CStringW(const std::wstring& text) : m_str(text) {}

  // Null empties the string. Unlike the constructor, assignment does not accept a resource id: the
  // pointer is read as text.
  CStringW& operator=(const wchar_t* text) { m_str = text ? text : L""; return *this; }
  CStringW& operator=(wchar_t ch) { m_str.assign(1, ch); return *this; }
  CStringW& operator+=(const CStringW& s) { m_str += s.m_str; return *this; }
  CStringW& operator+=(const wchar_t* text) { if (text) m_str += text; return *this; }
  CStringW& operator+=(wchar_t ch) { m_str += ch; return *this; }

  // The pointer belongs to the string and is good until the text is changed or the string is
  // destroyed. Keep no pointer from a temporary beyond its statement.
  operator const wchar_t*() const { return m_str.c_str(); }
  const wchar_t* GetString() const { return m_str.c_str(); }
  int GetLength() const { return int(m_str.size()); }
  bool IsEmpty() const { return m_str.empty(); }
  void Empty() { m_str.clear(); }
  // No range check here or in SetAt and operator[]: i must be from 0 to GetLength() - 1.
  wchar_t GetAt(int i) const { return m_str[size_t(i)]; }
  void SetAt(int i, wchar_t ch) { m_str[size_t(i)] = ch; }
  wchar_t operator[](int i) const { return m_str[size_t(i)]; }
  const std::wstring& str() const { return m_str; }

  // Compares by character code up to the first zero, with null equal to an empty string. The
  // result is negative, zero or positive, as for wcscmp.
  int Compare(const wchar_t* text) const { return wcscmp(m_str.c_str(), text ? text : L""); }
  int CompareNoCase(const wchar_t* text) const { return _wcsicmp(m_str.c_str(), text ? text : L""); }

  int Find(wchar_t ch, int start = 0) const;
  int Find(const wchar_t* sub, int start = 0) const;
  int FindOneOf(const wchar_t* chars) const;
  int ReverseFind(wchar_t ch) const;
  CStringW Left(int count) const;
  CStringW Right(int count) const;
  CStringW Mid(int first) const;
  CStringW Mid(int first, int count) const;
  CStringW SpanIncluding(const wchar_t* chars) const;
  CStringW SpanExcluding(const wchar_t* chars) const;
  CStringW Tokenize(const wchar_t* tokens, int& start) const;

  CStringW& MakeLower();
  CStringW& MakeUpper();
  CStringW& MakeReverse();
  // The right end goes first, so that TrimLeft has fewer characters to move.
  CStringW& Trim() { return TrimRight().TrimLeft(); }
  CStringW& Trim(const wchar_t* chars) { return TrimRight(chars).TrimLeft(chars); }
  // Builds a terminated set of one character for the pointer version. The array only has to live
  // through the call.
  CStringW& Trim(wchar_t ch) { const wchar_t s[2] = {ch, 0}; return Trim(s); }
  CStringW& TrimLeft(const wchar_t* chars = nullptr);
  CStringW& TrimRight(const wchar_t* chars = nullptr);
  CStringW& TrimLeft(wchar_t ch) { const wchar_t s[2] = {ch, 0}; return TrimLeft(s); }
  CStringW& TrimRight(wchar_t ch) { const wchar_t s[2] = {ch, 0}; return TrimRight(s); }
  CStringW& Truncate(int length);
  int Replace(wchar_t oldCh, wchar_t newCh);
  int Replace(const wchar_t* oldText, const wchar_t* newText);
  int Remove(wchar_t ch);
  int Insert(int index, wchar_t ch);
  int Insert(int index, const wchar_t* text);
  int Delete(int index, int count = 1);
  void Append(const wchar_t* text) { *this += text; }
  void Append(const wchar_t* text, int length) { m_str.append(text, size_t(length)); }
  void AppendChar(wchar_t ch) { m_str += ch; }
  void SetString(const wchar_t* text) { *this = text; }
  void SetString(const wchar_t* text, int length) { m_str.assign(text, size_t(length)); }

  void Format(const wchar_t* format, ...);
  void FormatV(const wchar_t* format, va_list args);
  void AppendFormat(const wchar_t* format, ...);
  void AppendFormatV(const wchar_t* format, va_list args);
  // Looks in the module set by AtlSetResourceInstance, or in its fallback when none was set.
  BOOL LoadString(UINT id) { return LoadString(AtlResourceInstance(), id); }
  BOOL LoadString(HINSTANCE instance, UINT id);

  // Direct buffer access for API calls: write at most the asked length (plus
  // the terminator), then ReleaseBuffer (-1: up to the first zero).
  wchar_t* GetBuffer() { return m_str.data(); }
  wchar_t* GetBuffer(int minLength);
  wchar_t* GetBufferSetLength(int length);
  void ReleaseBuffer(int newLength = -1);
  void ReleaseBufferSetLength(int newLength) { ReleaseBuffer(newLength); }
  // Reserves room without changing the length or the text.
  void Preallocate(int length) { m_str.reserve(size_t(length)); }
  // The caller owns the result and frees it with SysFreeString. The length is passed along, so
  // embedded zeros are kept.
  BSTR AllocSysString() const { return SysAllocStringLen(m_str.data(), UINT(m_str.size())); }

  friend CStringW operator+(const CStringW& a, const CStringW& b) { return CStringW(a.m_str + b.m_str); }
  // Works on a copy, so a is unchanged; a null b adds nothing.
  friend CStringW operator+(const CStringW& a, const wchar_t* b) { CStringW r(a); r += b; return r; }
  // The left side goes through the constructor, so null counts as empty here and a resource id
  // would be loaded.
  friend CStringW operator+(const wchar_t* a, const CStringW& b) { CStringW r(a); r += b; return r; }
  friend CStringW operator+(const CStringW& a, wchar_t b) { CStringW r(a); r += b; return r; }
  friend CStringW operator+(wchar_t a, const CStringW& b) { CStringW r(a); r += b; return r; }
  // Two strings are compared over their full length, embedded zeros included, whereas the pointer
  // version below stops at the first zero.
  friend bool operator==(const CStringW& a, const CStringW& b) { return a.m_str == b.m_str; }
  friend bool operator==(const CStringW& a, const wchar_t* b) { return a.Compare(b) == 0; }
  friend bool operator!=(const CStringW& a, const CStringW& b) { return a.m_str != b.m_str; }
  friend bool operator!=(const CStringW& a, const wchar_t* b) { return a.Compare(b) != 0; }
  // Orders by character code and not by language rules, so "Z" comes before "a". It agrees with ==
  // and can therefore order a map or a sort.
  friend bool operator<(const CStringW& a, const CStringW& b) { return a.m_str < b.m_str; }
  friend bool operator>(const CStringW& a, const CStringW& b) { return a.m_str > b.m_str; }
  friend bool operator<=(const CStringW& a, const CStringW& b) { return a.m_str <= b.m_str; }
  friend bool operator>=(const CStringW& a, const CStringW& b) { return a.m_str >= b.m_str; }

 private:
  // The only state. Its terminator is not part of the length.
  std::wstring m_str;
};

// The program is Unicode throughout.
using CString = CStringW;

}  // namespace ATL

// Lets the string be a key in unordered containers.
template <>
struct std::hash<ATL::CStringW> {
  // Hashes the same full text that == compares, so equal strings get equal hashes. Keep the two in
  // step if either changes.
  size_t operator()(const ATL::CStringW& s) const noexcept { return std::hash<std::wstring>()(s.str()); }
};
